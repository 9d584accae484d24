#ifndef VTKIT_CSINGLETON_H
#define VTKIT_CSINGLETON_H

#include "VTKITExport.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Common {

// Process-wide single instance of T, made with new on the first GetInstance() from any thread and
// deleted when the library is unloaded. T derives from CSingleton<T>, keeps its constructor private
// and befriends CSingleton<T>. The library compiles GetInstance() for the types it exports (see
// CRTSPManager.h), so a host and the library reach the same object.
template <class T>
class VTKIT_EXPORT CSingleton {
public:
    static T& GetInstance();

    CSingleton() {}
    CSingleton(const CSingleton&) {}
    CSingleton& operator=(const CSingleton&) { return *this; }
    virtual ~CSingleton() {}
};

template <class T>
T& CSingleton<T>::GetInstance()
{
    static std::mutex m_mutexInstance;
    static std::unique_ptr<T> s_ptrInstance;
    static std::atomic<T*> s_published(nullptr);
    T* instance = s_published.load(std::memory_order_acquire);
    if (instance == nullptr) {
        std::lock_guard<std::mutex> lock(m_mutexInstance);
        if (!s_ptrInstance)
            s_ptrInstance.reset(new T);
        instance = s_ptrInstance.get();
        s_published.store(instance, std::memory_order_release);
    }
    return *instance;
}

}  // namespace Common

#endif
