#ifndef VTKIT_API_CRTSPVTCALLPRIVATE_H
#define VTKIT_API_CRTSPVTCALLPRIVATE_H

#include <atomic>

#include <boost/shared_ptr.hpp>

namespace VTKIT {

class CRTSPEntityVtCall;

// The private object of a CRTSPVtCall handle: owns the call's entity through a shared pointer, so
// that close tasks can hold the entity weakly. Copies of the handle share it by reference count.
class CRTSPVtCallPrivate {
public:
    CRTSPVtCallPrivate();
    virtual ~CRTSPVtCallPrivate();
    CRTSPVtCallPrivate(const CRTSPVtCallPrivate&) = delete;
    CRTSPVtCallPrivate& operator=(const CRTSPVtCallPrivate&) = delete;

    void AddRef();
    // Destroys the object when the last handle lets go of it.
    void Release();

    boost::shared_ptr<CRTSPEntityVtCall> m_pEntity;

private:
    std::atomic<int> m_nHandles;
};

} // namespace VTKIT

#endif
