#ifndef VTKIT_PLATFORM_CTASK_H
#define VTKIT_PLATFORM_CTASK_H

#include <boost/function.hpp>

namespace Common {

// A unit of work posted to the thread pool, which runs Exec once and then deletes the task.
class CTask {
public:
    virtual ~CTask() {}
    virtual void Exec() = 0;
};

// A task that calls the function it was made with.
class CFunctionTask : public CTask {
public:
    explicit CFunctionTask(boost::function<void()> function);
    ~CFunctionTask() override;

    void Exec() override;

private:
    boost::function<void()> m_function;
};

}  // namespace Common

#endif
