#ifndef VTKIT_ENTITY_RTSPREQUEST_H
#define VTKIT_ENTITY_RTSPREQUEST_H

#include <cstdint>
#include <string>
#include <vector>

namespace VTKIT {

// Kinds of RTSP requests and responses (CRTSPRequest::m_nRequestType).
enum {
    RTSP_REQ_OPTIONS = 1,
    RTSP_REQ_DESCRIBE = 2,
    RTSP_REQ_SETUP = 3,
    RTSP_REQ_PLAY = 4,
    RTSP_REQ_PAUSE = 5,
    RTSP_REQ_TEARDOWN = 6
};

// Video format description carried in a request; the module alone gives it meaning.
struct tagRtspVideoFormat {
    std::string strCodec = "h264";
    std::string strSize = "CIF";
    int nFrameRate = 12;
    int nBitRate = 512;
    int nReserved = 0;
};

// One RTSP request or response exchanged with an RTSP module. Fields the entity does not use keep
// their initial values; their meaning belongs to the module.
class CRTSPRequest {
public:
    virtual ~CRTSPRequest() {}

    int m_nMediaFunc = 1;
    int m_nMediaSessionID = 0;
    int m_nReserved3 = 0;
    int m_nRequestType = 0;
    std::string m_strRtspText1;
    std::string m_strRtspText2;
    int m_nReserved7 = 0;
    std::string m_strSession;
    std::string m_strTransport;
    int64_t m_llReserved10 = 1;
    int64_t m_llReserved11 = 0;
    int64_t m_llReserved12 = 0;
    int m_nReserved13 = 0;
    float m_fReserved14 = 1.0f;
    uint8_t m_byReserved15 = 0;
    uint8_t m_byReserved16 = 1;
    bool m_bNeedTeardown = false;
    std::string m_strReserved18;
    int m_nReserved19 = 0;
    std::string m_strTrackUrl;
    int64_t m_llReserved21 = 0;
    int m_nReserved22 = 1;
    std::string m_strReserved23;
    uint8_t m_abyReserved24[3] = {0, 0, 0};
    int m_nReserved25 = 0;
    uint8_t m_byReserved26 = 0;
    std::string m_strReserved27;
    int m_nReserved28 = 0;
    std::string m_strReserved29;
    std::vector<std::string> m_vecTracks;
    uint8_t m_byReserved31 = 0;
    tagRtspVideoFormat m_stVideoFormat;
    uint8_t m_abyReserved33[2] = {0, 1};
    bool m_bMulticastMdl = false;
    int m_anReserved35[2] = {0, 0};
    int m_nResult = 0;
};

} // namespace VTKIT

#endif
