#ifndef VTKIT_CSINGLETON_H
#define VTKIT_CSINGLETON_H

/// @file
/// @brief The single-instance template through which the call manager is reached.

#include "VTKITExport.h"

#include <atomic>
#include <memory>
#include <mutex>

/// @brief The namespace of the single-instance template.
namespace Common {

/// @brief Process-wide single instance of @p T.
///
/// Made with new on the first GetInstance() from any thread and deleted when the library is
/// unloaded. @p T derives from CSingleton<T>, keeps its constructor private and befriends
/// CSingleton<T>. The library compiles GetInstance() for the types it exports (see
/// CRTSPManager.h), so a host, any module of the host and the library reach the same object.
/// @tparam T The class of the single instance.
template <class T>
class VTKIT_EXPORT CSingleton {
public:
    /// @brief The instance, made on the first call; safe from any thread.
    /// @return The one instance of @p T for the whole process.
    static T& GetInstance();

    CSingleton() {}                                             ///< For the derived class only.
    CSingleton(const CSingleton&) {}                            ///< Copies nothing.
    /// @brief Copies nothing.
    /// @return This object.
    CSingleton& operator=(const CSingleton&) { return *this; }
    virtual ~CSingleton() {}                                    ///< Destroys the instance's base.
};

/// @cond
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
/// @endcond

}  // namespace Common

#endif
