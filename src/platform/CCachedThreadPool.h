#ifndef VTKIT_PLATFORM_CCACHEDTHREADPOOL_H
#define VTKIT_PLATFORM_CCACHEDTHREADPOOL_H

#include <memory>
#include <string>

namespace Common {

class CTask;

// Worker threads with named queues. Each queue has a thread of its own, made on the first task
// posted to it; the tasks of one queue run one after another in the order they were posted, each
// once, and are deleted after running. Safe from any thread.
class CCachedThreadPool {
public:
    CCachedThreadPool();
    // Shuts the pool down (see Shutdown).
    ~CCachedThreadPool();
    CCachedThreadPool(const CCachedThreadPool&) = delete;
    CCachedThreadPool& operator=(const CCachedThreadPool&) = delete;

    // Takes ownership of the task and queues it. Returns false, deleting the task unrun, when the
    // task is null or the pool has been shut down.
    bool PostTask(const std::string& queue, CTask* task);

    // Refuses new tasks, lets every queue finish the tasks it holds and joins the threads. A task
    // that shuts the pool down from one of its own threads leaves that thread to end by itself.
    void Shutdown();

private:
    struct Queue;
    struct State;

    static void RunQueue(std::shared_ptr<State> state, std::shared_ptr<Queue> queue);

    // Shared with the threads, so that a thread left to end by itself never outlives what it uses.
    std::shared_ptr<State> m_state;
};

}  // namespace Common

#endif
