#ifndef VTKIT_TESTS_TOOLS_CHILD_PROCESS_H
#define VTKIT_TESTS_TOOLS_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program run by a test, with its stdout and stderr collected. Every wait is bounded; a child
// still running when the object goes is killed and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for a stdout line containing `text`; true with the line in `line`.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout, std::string* line = nullptr);
  // Waits for the exit and returns its status (the exit code, or 128 + signal); on time-out the
  // child is killed and -1 returned.
  int Wait(std::chrono::milliseconds timeout);
  void Signal(int signal);

  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

 private:
  // Reads what the child writes until `deadline` or the end of its output; with `stopAtLine`,
  // also as soon as a line is complete that no waiter has looked at.
  void Pump(std::chrono::steady_clock::time_point deadline, bool stopAtLine);

  pid_t m_pid = -1;
  int m_outFd = -1;
  int m_errFd = -1;
  std::string m_out;
  std::string m_err;
  std::size_t m_scanned = 0;
  int m_status = -1;
};

#endif
