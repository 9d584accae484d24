/*
 * Checks that a multicast unit hands received data to its listener in one of three forms: the RTP
 * packet as it is, the packet behind a 4-byte frame header, or the payload alone. Two flags on the
 * unit choose the form. Data reaches the unit by two paths, a packet object from an RTP session
 * and a plain datagram from the multicast session, and both must give the listener the same bytes.
 * The unit is called directly here, so no socket or thread takes part.
 */
#include "Base/RTSPMulticastUnit.h"

#include "Base/RTSPMulticastSession.h"
#include "Base/UnitTestSupport.h"
#include "RTP/CRTPPacket.h"

#include <gtest/gtest.h>

using VTKIT::CRTSPMulticastUnit;
using unittest::RecordingListener;
using unittest::RtpDatagram;

namespace {

enum Form { kRaw, kFramed, kPlain };

// The unit's switches for a form of delivery.
void SetForm(CRTSPMulticastUnit& unit, Form form)
{
    unit.m_bRawFrame = form == kRaw;
    unit.m_bMulticast = form != kPlain;
}

// What the media session must receive for an RTP packet in each form.
std::string Expected(Form form, const std::string& strPacket)
{
    // The raw flag is tested first, since it wins whatever the multicast flag says.
    if (form == kRaw)
        return strPacket;
    if (form == kPlain)
        return strPacket.substr(12);
    const size_t n = strPacket.size();
    // The explicit length 2 keeps the zero byte after the dollar sign; the packet length follows,
    // high byte first. The 25-byte packet used below (12 header, 13 payload) gives 24 00 00 19 in
    // hex.
    return std::string("$\0", 2) + static_cast<char>(n >> 8) + static_cast<char>(n & 0xFF) + strPacket;
}

}  // namespace

TEST(CRTSPMulticastUnit, CreateRTPSessionMakesAMulticastSessionOnly)
{
    RecordingListener listener;
    CRTSPMulticastUnit unit(21, &listener);
    ASSERT_EQ(0, unit.CreateRTPSession());
    EXPECT_EQ(nullptr, unit.m_pRTPSession);
    EXPECT_TRUE(unit.m_bMulticast);
    VTKIT::CRTSPMulticastSession* pSession = unit.m_pMulticastSession;
    ASSERT_NE(nullptr, pSession);
    EXPECT_EQ(21, pSession->m_nSessionId);
    EXPECT_EQ(&unit, pSession->m_pListener);
    // A session built on its own starts with mode 1 and 32768-byte buffers, so these values show
    // what the unit sets itself.
    EXPECT_EQ(0, pSession->m_nMode);
    EXPECT_EQ(2097152, pSession->m_nSockBufA);
    EXPECT_EQ(2097152, pSession->m_nSockBufB);
    EXPECT_EQ(nullptr, pSession->m_pTransport);
    ASSERT_EQ(0, unit.CreateRTPSession());  // a second call replaces the session
    EXPECT_NE(nullptr, unit.m_pMulticastSession);
}

// Packets of an RTP session and datagrams of the multicast session go up in the same forms.
TEST(CRTSPMulticastUnit, HandsPacketsAndGroupDatagramsUpInItsForm)
{
    const std::string strPacket = RtpDatagram(96, 7, "payload-bytes");
    for (Form form : {kRaw, kFramed, kPlain}) {
        RecordingListener listener;
        CRTSPMulticastUnit unit(5, &listener);
        SetForm(unit, form);

        CRTPPacket* pPacket = GetRTPPacketPool()->Get();
        // This reference keeps the pooled packet alive until the unit has returned from
        // onRTPPacket.
        pPacket->AddRef();
        std::memcpy(pPacket->GetBuffer(), strPacket.data(), strPacket.size());
        pPacket->SetLength(static_cast<int32_t>(strPacket.size()));
        unit.onRTPPacket(5, 102, pPacket);
        pPacket->Release();
        ASSERT_EQ(0, unit.OnSessionData(5, strPacket.data(), static_cast<int>(strPacket.size())));

        // Entry 0 came by the packet object, entry 1 by the datagram.
        ASSERT_EQ(2u, listener.m_payloads.size()) << form;
        EXPECT_EQ(Expected(form, strPacket), listener.m_payloads[0]) << form;
        EXPECT_EQ(Expected(form, strPacket), listener.m_payloads[1]) << form;
        EXPECT_NE(nullptr, listener.m_packets[1]) << form;  // a packet a video session can keep
        EXPECT_EQ(std::vector<int>({5, 5}), listener.m_sessionIds);
    }
}

TEST(CRTSPMulticastUnit, RefusesDatagramsItCannotHold)
{
    RecordingListener listener;
    CRTSPMulticastUnit unit(5, &listener);
    SetForm(unit, kRaw);
    EXPECT_EQ(-1, unit.OnSessionData(5, nullptr, 3));
    EXPECT_EQ(-1, unit.OnSessionData(5, "x", -1));
    // One byte more than the multicast session's buffer size of 5120.
    const std::string strLong(5121, 'l');
    EXPECT_EQ(-1, unit.OnSessionData(5, strLong.data(), static_cast<int>(strLong.size())));
    EXPECT_TRUE(listener.m_payloads.empty());
    // Null is refused only together with a length above zero; an empty datagram still goes up as a
    // payload.
    EXPECT_EQ(0, unit.OnSessionData(5, nullptr, 0));
    EXPECT_EQ(1u, listener.m_payloads.size());

    CRTSPMulticastUnit silent(5, nullptr);
    EXPECT_EQ(0, silent.OnSessionData(5, "abc", 3));
}
