/*
 * Lets a test drive a real call entity while its RTSP requests end up in a plain record. A test
 * prepares a TestEntity, attaches a FakeModule built on a ModuleRecord, and feeds the entity
 * responses; what the entity sends in return is copied into the record. The entity destroys its
 * modules, so the record lives outside them and must outlive both.
 */
#ifndef VTKIT_TESTS_ENTITY_ENTITYTESTSUPPORT_H
#define VTKIT_TESTS_ENTITY_ENTITYTESTSUPPORT_H

// A call entity whose module references a test can set, an RTSP module double that records what
// the entity asks of it, and a capture of the entity's log lines.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Entity/RTSPEntityVtCall.h"
#include "Entity/RTSPModule.h"
#include "Entity/RTSPRequest.h"
#include "Session/VtAudioSession.h"
#include "Session/VtVideoSession.h"
#include "support/PrintLogCapture.h"

namespace entitytest {

// Set sendResult before the module is attached: SendRequest reads it under the mutex, but tests
// write it without locking.
struct ModuleRecord {
    std::mutex mutex;
    std::vector<VTKIT::CRTSPRequest> sent;
    std::atomic<int> clears{0};
    std::atomic<int> detaches{0};
    std::atomic<int> destroyed{0};
    int sendResult = 0;

    // Returns a copy made under the lock, so a test can inspect it while another thread is still
    // sending.
    std::vector<VTKIT::CRTSPRequest> Sent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
};

class FakeModule : public VTKIT::CRTSPModule {
public:
    FakeModule(ModuleRecord* record, int transport, int mediaSessionId)
        : m_record(record), m_transport(transport), m_mediaSessionId(mediaSessionId)
    {
    }
    ~FakeModule() override { ++m_record->destroyed; }
    void ClearRequests() override { ++m_record->clears; }
    int SendRequest(VTKIT::CRTSPRequest* request, int) override
    {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        m_record->sent.push_back(*request);
        return m_record->sendResult;
    }
    int DetachInterleaved(VTKIT::CRTSPBaseUnit*) override
    {
        ++m_record->detaches;
        return -1;
    }
    int GetMediaSessionId() const override { return m_mediaSessionId; }
    std::string GetServerAddr() const override { return "127.0.0.1"; }
    int GetTransport() const override { return m_transport; }

private:
    ModuleRecord* m_record;
    int m_transport;
    int m_mediaSessionId;
};

class TestEntity : public VTKIT::CRTSPEntityVtCall {
public:
    // Hands ownership to the entity. The assignment does not delete a module already held, so
    // attach one of each kind per call.
    void AttachModule(VTKIT::CRTSPModule* module, bool multicast = false)
    {
        nbase::DMutexGuard guard(&m_mutexRtspMdl);
        (multicast ? m_pMulticastRtspMdl : m_pRtspMdl) = module;
    }
    bool HasModule()
    {
        nbase::DMutexGuard guard(&m_mutexRtspMdl);
        return m_pRtspMdl != nullptr;
    }
    VTKIT::VtVideoSession* Video()
    {
        nbase::DMutexGuard guard(&m_mutex);
        // Unchecked cast: null stays null, and the pointer is good only until the media is
        // released.
        return static_cast<VTKIT::VtVideoSession*>(m_pSession);
    }
    VTKIT::VtAudioSession* Audio()
    {
        nbase::DMutexGuard guard(&m_mutex);
        return m_pAudioSession;
    }
    VTKIT::CRTSPDriver* AudioDriver() { return m_pAudioDriver; }
    VTKIT::CRTSPDriver* VideoDriver() { return m_pVideoDriver; }
};

inline boost::shared_ptr<TestEntity> NewEntity()
{
    return boost::shared_ptr<TestEntity>(new TestEntity);
}

// Creates the video and audio sessions but no module, so requests need AttachModule afterwards.
inline int PrepareEntity(TestEntity& entity)
{
    VTKIT::tagPreStartVtCallParam param;
    param.strCallId = "call";
    VTKIT::tagPreStartVtCallResp resp;
    return entity.PreStartVtCall(param, resp, nullptr, nullptr);
}

using LogCapture = PrintLogCapture;

} // namespace entitytest

#endif
