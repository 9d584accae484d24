#ifndef VTKIT_BASE_IRTSPUNITLISTENER_H
#define VTKIT_BASE_IRTSPUNITLISTENER_H

class CRTPPacket;

namespace VTKIT {

// How a unit reports to its media session. Both operations run on the thread that polls the unit.
class IRTSPUnitListener {
public:
    virtual ~IRTSPUnitListener() {}

    // One received RTP payload; pPacket is the whole packet, valid only during the call unless the
    // receiver takes a reference.
    virtual int OnUnitData(int nSessionId, const char* pData, int nLen, CRTPPacket* pPacket) = 0;

    // The unit's connection was lost (only units over TCP report it).
    virtual int OnUnitClose(int nSessionId) = 0;
};

}  // namespace VTKIT

#endif
