#ifndef VTKIT_BASE_RTSPMULTICASTUNIT_H
#define VTKIT_BASE_RTSPMULTICASTUNIT_H

#include "Base/IRTSPMulticastSessionListener.h"
#include "Base/RTSPUDPUnit.h"

namespace VTKIT {

class CRTSPMulticastSession;

// The unit of a media session whose multicast switch is set. Its stream arrives through a
// multicast session (made by CreateRTPSession, given its socket by JoinGroup and serviced by a
// multicast driver); an RTP session it may also have hands its packets up in the same forms.
//
// Forms handed to the media session: raw (m_bRawFrame) the whole RTP packet as it came; framed
// (m_bMulticast) the packet behind a 4-byte interleaved-frame header ("$", channel 0, 16-bit
// length); otherwise the RTP payload, as any unit does.
class CRTSPMulticastUnit : public CRTSPUDPUnit, public IRTSPMulticastSessionListener {
public:
    CRTSPMulticastUnit(int nSessionId, IRTSPUnitListener* pListener);
    // Stops the unit's own thread and deletes the multicast session (leaving its group).
    ~CRTSPMulticastUnit() override;

    // Replaces the multicast session by a new one without socket (the unit must not be attached
    // to a multicast driver then) and sets m_bMulticast. Makes no RTP session. Returns 0.
    int CreateRTPSession() override;
    int OnPayload(const char* pData, int nLen, CRTPPacket* pPacket) override;
    // A datagram of the multicast session, handed up in the unit's form. 0 without listener;
    // -1 for a null pointer with bytes or a length outside 0 to 5120.
    int OnSessionData(int nSessionId, const char* pData, int nLen) override;

    CRTSPMulticastSession* m_pMulticastSession;  // owned
    bool m_bMulticast;
    bool m_bRawFrame;

private:
    // Hands the packet up in the unit's form; pPayload/nPayloadLen serve the plain form.
    int HandUp(int nSessionId, const char* pPayload, int nPayloadLen, CRTPPacket* pPacket);
};

}  // namespace VTKIT

#endif
