/*
 * Runs a program with fork and execv and collects its output through two pipes. Pump is the one
 * place that reads them; WaitForLine and Wait call it in a loop, so output keeps flowing while
 * they wait and the child does not stall on a full pipe. A descriptor of -1 marks a stream that
 * has ended, and a negative m_status a child whose exit status has not been collected.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes for
  // stdout and stderr do not inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  m_pid = fork();
  if (m_pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv failed. _exit leaves the test program's exit handlers and buffered
    // output alone.
    _exit(127);
  }
  // While the parent held a write end open, reading would never reach the end of the output.
  close(out[1]);
  close(err[1]);
  m_outFd = out[0];
  m_errFd = err[0];
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && m_status < 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  CloseFd(m_outFd);
  CloseFd(m_errFd);
}

void ChildProcess::Pump(std::chrono::steady_clock::time_point deadline, bool stopAtLine) {
  while (m_outFd >= 0 || m_errFd >= 0) {
    // poll ignores negative descriptors, so a stream already closed can keep its slot.
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready <= 0) {
      return;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? m_outFd : m_errFd;
      if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? m_out : m_err).append(buffer, static_cast<std::size_t>(n));
        } else {
          CloseFd(fd);
        }
      }
    }
    if (stopAtLine && m_out.find('\n', m_scanned) != std::string::npos) {
      return;  // let a line waiter look at the new line
    }
  }
}

bool ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout, std::string* line) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t end;
    // Lines looked at are used up, matching or not, so successive waits must follow the order of
    // the output.
    while ((end = m_out.find('\n', m_scanned)) != std::string::npos) {
      const std::string current = m_out.substr(m_scanned, end - m_scanned);
      m_scanned = end + 1;
      if (current.find(text) != std::string::npos) {
        if (line != nullptr) {
          *line = current;
        }
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline || m_outFd < 0) {
      return false;
    }
    Pump(deadline, true);
  }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (m_pid <= 0) {
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (m_status < 0) {
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      // A child ended by signal 9, for example, gives 137.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_status = -1;
      m_pid = -1;
      return -1;
    }
    // Short slices, so that the exit is noticed soon even when the child is silent.
    Pump(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), false);
    if (m_outFd < 0 && m_errFd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Collects what was still in the pipes at exit. The limit matters if a grandchild holds them
  // open.
  Pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(500), false);
  return m_status;
}

void ChildProcess::Signal(int signal) {
  if (m_pid > 0 && m_status < 0) {
    kill(m_pid, signal);
  }
}
