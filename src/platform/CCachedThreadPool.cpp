/*
 * Runs posted tasks on one thread per queue name, with the single mutex in State guarding the stop
 * flag, the queue map and the task lists. PostTask finds or makes the queue, appends the task and
 * wakes its thread; RunQueue takes tasks from the front and runs them with the mutex released.
 * Shutdown sets the flag, empties the map and joins the threads, which drain their lists before
 * they return.
 */
#include "platform/CCachedThreadPool.h"

#include "platform/CTask.h"
#include "platform/DPrintLog.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Common {

struct CCachedThreadPool::Queue {
    std::deque<CTask*> tasks;
    std::condition_variable wake;
    std::thread thread;
};

struct CCachedThreadPool::State {
    std::mutex mutex;
    bool stopping = false;
    std::map<std::string, std::shared_ptr<Queue>> queues;
};

CCachedThreadPool::CCachedThreadPool() : m_state(std::make_shared<State>())
{
}

CCachedThreadPool::~CCachedThreadPool()
{
    Shutdown();
}

bool CCachedThreadPool::PostTask(const std::string& queue, CTask* task)
{
    if (task == nullptr)
        return false;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    std::shared_ptr<Queue>& slot = m_state->queues[queue];
    if (!m_state->stopping && !slot) {
        std::shared_ptr<Queue> created = std::make_shared<Queue>();
        try {
            // RunQueue starts by locking the mutex held here, so it looks at the queue only after
            // the first task has been pushed.
            created->thread = std::thread(&CCachedThreadPool::RunQueue, m_state, created);
            slot = created;
        } catch (const std::system_error&) {
        }
    }
    if (m_state->stopping || !slot) {
        // The lookup above inserted a null entry; left in the map, it would be dereferenced by
        // Shutdown.
        if (!slot)
            m_state->queues.erase(queue);
        // Unlocked first, so that a task whose destructor posts to the pool does not deadlock.
        lock.unlock();
        delete task;
        return false;
    }
    slot->tasks.push_back(task);
    slot->wake.notify_one();
    return true;
}

void CCachedThreadPool::RunQueue(std::shared_ptr<State> state, std::shared_ptr<Queue> queue)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        queue->wake.wait(lock, [&] { return state->stopping || !queue->tasks.empty(); });
        // An empty list after the wait means the pool is stopping. With three tasks left at
        // shutdown, the loop runs three more rounds before it returns here.
        if (queue->tasks.empty())
            return;
        CTask* task = queue->tasks.front();
        queue->tasks.pop_front();
        lock.unlock();
        try {
            task->Exec();
        } catch (...) {
            // A failing task must not take the queue's thread, and every later task, with it.
            nbase::DPrintLog::instance().LogCurrentException("platform\\CCachedThreadPool", __LINE__,
                                                             "Common::CCachedThreadPool::RunQueue", 4, "a task");
        }
        delete task;
        lock.lock();
    }
}

void CCachedThreadPool::Shutdown()
{
    // The queues are joined from this copy after the mutex is released, because the threads need
    // it to drain their tasks. A second call finds the map empty and returns without waiting.
    std::vector<std::shared_ptr<Queue>> queues;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        for (auto& entry : m_state->queues) {
            entry.second->wake.notify_one();
            queues.push_back(entry.second);
        }
        m_state->queues.clear();
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const std::shared_ptr<Queue>& queue : queues) {
        if (queue->thread.get_id() == self)
            queue->thread.detach();
        else if (queue->thread.joinable())
            queue->thread.join();
    }
}

}  // namespace Common
