#ifndef VTKIT_ENTITY_VTCALLSTATS_H
#define VTKIT_ENTITY_VTCALLSTATS_H

#include <memory>
#include <mutex>

#include "api/VTKITTypes.h"

struct RTPStreamStats;

namespace VTKIT {

// The figures of a call's two streams as the host reads them. The call points it at its RTP
// sessions' figures while it has media; a reader copies the two pointers under a lock of its own
// that nothing else is done under, so it never waits for the call's threads or locks and may run
// inside a callback or during StopVtCall. The figures stay alive while a reader holds them.
class CVtCallStats {
public:
    static const unsigned int kAudioClockRate = 8000;
    static const unsigned int kVideoClockRate = 90000;

    // Sets the streams' clock rates and publishes them for readers.
    void Attach(const std::shared_ptr<RTPStreamStats>& audio, const std::shared_ptr<RTPStreamStats>& video);
    void Detach();
    // 0, or RTSP_ERR_STATE while nothing is attached (stats unchanged).
    int Read(tagVtCallStats& stats) const;

    // One stream's record from its figures.
    static void Fill(const RTPStreamStats& from, tagVtStreamStats& to);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<RTPStreamStats> m_pAudio;
    std::shared_ptr<RTPStreamStats> m_pVideo;
};

} // namespace VTKIT

#endif
