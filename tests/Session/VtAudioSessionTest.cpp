/*
 * Tests that the audio session puts an eight-byte header before each payload and hands the result
 * to the media callback at once. The header is a fixed four-byte start, a codec byte, a rate byte
 * and the payload length with its low byte first. Most tests feed packets directly through
 * AudioFixture; one calls BuildAudioFrame alone, and the last sends real datagrams over loopback
 * through the session's unit. Expected frames are built from a literal header and the payload.
 */
#include "Session/VtAudioSession.h"

#include "Session/AudioFrame.h"
#include "MediaSessionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VTKIT;
using sessiontest::Feed;
using sessiontest::MakePacket;
using sessiontest::Recorder;

namespace {

// Each byte is 7 more than the one before, wrapping at 256, so lost or shifted bytes show up in a
// comparison. Bytes(3, 'a') gives "aho".
std::string Bytes(int nLen, char cFirst)
{
    std::string s(static_cast<size_t>(nLen), '\0');
    for (int i = 0; i < nLen; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(cFirst + i * 7);
    return s;
}

std::vector<unsigned char> Frame(std::vector<unsigned char> header, const std::string& strPayload)
{
    header.insert(header.end(), strPayload.begin(), strPayload.end());
    return header;
}

// An audio session with a recording callback and the given call parameters.
struct AudioFixture {
    AudioFixture(int nCodec, int nRate)
    {
        rec.Attach(session);
        session.m_nAudioCodec = nCodec;
        session.m_nSampleRate = nRate;
    }

    // Must stay declared before session, whose initializer takes its address; it is also destroyed
    // after the session for the same reason.
    Recorder rec;
    VtAudioSession session{11, &rec};
};

}  // namespace

TEST(VtAudioSession, FramesEveryPayloadBehindTheCodecRateAndLengthHeader)
{
    struct Row { int nCodec; int nRate; int nLen; std::vector<unsigned char> header; };
    // The last two header bytes hold the length: 320 is 0x0140 and appears as 40 01, 5108 is
    // 0x13F4 and appears as F4 13. For the codecs 3 and -7 the last four bytes are all zero,
    // length included, yet the payload still follows. An empty payload gives the bare header.
    const Row rows[] = {
        {1, 8000, 160, {0x00, 0x00, 0x01, 0xF0, 0x0C, 0x02, 0xA0, 0x00}},
        {2, 16000, 320, {0x00, 0x00, 0x01, 0xF0, 0x0E, 0x04, 0x40, 0x01}},
        {4, 8000, 33, {0x00, 0x00, 0x01, 0xF0, 0x0A, 0x02, 0x21, 0x00}},
        {0, 44100, 5108, {0x00, 0x00, 0x01, 0xF0, 0x0E, 0x04, 0xF4, 0x13}},
        {3, 8000, 12, {0x00, 0x00, 0x01, 0xF0, 0x00, 0x00, 0x00, 0x00}},
        {-7, 16000, 1, {0x00, 0x00, 0x01, 0xF0, 0x00, 0x00, 0x00, 0x00}},
        {1, 8000, 0, {0x00, 0x00, 0x01, 0xF0, 0x0C, 0x02, 0x00, 0x00}},
    };
    for (const Row& r : rows) {
        AudioFixture f(r.nCodec, r.nRate);
        Recorder& rec = f.rec;
        VtAudioSession& session = f.session;
        session.SetMediaKey("key-7");
        const std::string strPayload = Bytes(r.nLen, 'a');
        CRTPPacket* p = MakePacket(5, 800, strPayload);
        EXPECT_EQ(0, Feed(session, p));
        ASSERT_EQ(1u, rec.deliveries.size()) << "codec " << r.nCodec;
        const sessiontest::Delivery& d = rec.deliveries[0];
        EXPECT_EQ(Frame(r.header, strPayload), d.data) << "codec " << r.nCodec << " rate " << r.nRate;
        EXPECT_EQ(RTSP_MEDIA_FUNC_VTCALL, d.nFunc);
        EXPECT_EQ("key-7", d.strKey);
        EXPECT_EQ(RTSP_DATA_AUDIO, d.nKind);
        EXPECT_EQ(&rec, d.pUser);
        p->Release();
    }
}

TEST(VtAudioSession, DeliversEveryPacketAsItArrivesWithTheCurrentParameters)
{
    AudioFixture f(1, 8000);
    Recorder& rec = f.rec;
    VtAudioSession& session = f.session;
    // Out of order, repeated and with a gap: the session must neither sort nor drop nor wait. Each
    // payload is the low byte of its sequence number, so 700 (0x2BC) arrives as 0xBC at index 8,
    // right behind the header.
    const uint16_t seqs[] = {9, 3, 3, 700};
    for (uint16_t nSeq : seqs) {
        CRTPPacket* p = MakePacket(nSeq, 1, std::string(1, static_cast<char>(nSeq)));
        Feed(session, p);
        p->Release();
    }
    // Changed between two packets without any restart, so the codec byte must turn from 0x0C to
    // 0x0A with the next frame.
    session.m_nAudioCodec = 4;
    CRTPPacket* p = MakePacket(701, 1, "z");
    Feed(session, p);
    p->Release();
    ASSERT_EQ(5u, rec.deliveries.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned char>(seqs[i]), rec.deliveries[i].data.at(8));
    EXPECT_EQ(0x0A, rec.deliveries[4].data.at(4));
}

// Lengths and pointers come from the network: anything that would read outside the packet is
// framed as an empty payload and does not count as first data.
TEST(VtAudioSession, AnUnreadablePayloadIsFramedAsEmpty)
{
    AudioFixture f(1, 8000);
    Recorder& rec = f.rec;
    VtAudioSession& session = f.session;

    CRTPPacket* pPadded = MakePacket(1, 1, std::string(8, 'p'));
    pPadded->GetBuffer()[0] |= 0x20;  // padding bit with a count far beyond the packet
    pPadded->GetBuffer()[pPadded->GetLength() - 1] = static_cast<char>(200);
    // The count of 200 exceeds the 8 payload bytes, so no positive length is left; the first Feed
    // below relies on that.
    ASSERT_LE(pPadded->GetPayloadLength(), 0);
    CRTPPacket* pPlain = MakePacket(2, 1, "0123456789");
    int nLen = 0;
    const char* pPayload = reinterpret_cast<const char*>(pPlain->GetPayload(&nLen));
    char outside[16] = {};

    Feed(session, pPadded);
    session.OnUnitData(11, pPayload, nLen + 1, pPlain);  // one byte past the valid bytes
    session.OnUnitData(11, pPayload, 100000, pPlain);
    session.OnUnitData(11, pPayload, -5, pPlain);
    session.OnUnitData(11, nullptr, 10, pPlain);
    session.OnUnitData(11, outside, 4, pPlain);  // not inside the packet at all
    // Without a packet there are no bounds to check the pointer against, so this too must become
    // an empty frame.
    session.OnUnitData(11, outside, 70000, nullptr);
    ASSERT_EQ(7u, rec.deliveries.size());
    for (const sessiontest::Delivery& d : rec.deliveries)
        EXPECT_EQ(std::vector<unsigned char>({0x00, 0x00, 0x01, 0xF0, 0x0C, 0x02, 0x00, 0x00}), d.data);
    EXPECT_TRUE(rec.notices.empty());

    // The same pointer with its true length is accepted, and the notice comes only now. The frame
    // has 8 + 10 = 18 bytes.
    session.OnUnitData(11, pPayload, nLen, pPlain);
    EXPECT_EQ(std::vector<int>({0}), rec.notices);
    EXPECT_EQ(18u, rec.deliveries.back().data.size());
    pPadded->Release();
    pPlain->Release();
}

TEST(AudioFrame, RefusesWhatDoesNotFit)
{
    char dst[20];
    std::memset(dst, 'x', sizeof dst);
    const char payload[16] = {};
    // With 8 header bytes, a 20-byte buffer has room for 12 payload bytes: 13 would need 21 and is
    // refused, 12 fills it exactly. A null payload is accepted only with length 0.
    EXPECT_EQ(-1, BuildAudioFrame(dst, sizeof dst, 1, 8000, payload, 13));
    EXPECT_EQ(-1, BuildAudioFrame(dst, sizeof dst, 1, 8000, payload, -1));
    EXPECT_EQ(-1, BuildAudioFrame(dst, sizeof dst, 1, 8000, nullptr, 1));
    EXPECT_EQ('x', dst[0]) << "a refused frame wrote into the buffer";
    EXPECT_EQ(20, BuildAudioFrame(dst, sizeof dst, 1, 8000, payload, 12));
    EXPECT_EQ(8, BuildAudioFrame(dst, sizeof dst, 1, 8000, nullptr, 0));
}

TEST(VtAudioSession, FramesWhatItsUnitReceivesOverLoopback)
{
    AudioFixture f(1, 8000);
    f.session.SetMediaKey("loop");
    // Creates the unit and starts listening in its constructor. It keeps a reference to the
    // session, so it has to be declared after the fixture and go first.
    sessiontest::LoopbackPeer peer(f.session);
    ASSERT_TRUE(peer.Ready());
    std::vector<std::string> sent;
    for (uint16_t nSeq = 1; nSeq <= 5; ++nSeq) {
        sent.push_back(Bytes(160, static_cast<char>(nSeq)));
        CRTPPacket* p = MakePacket(nSeq, nSeq * 160u, sent.back());
        // Differs from the 96 that MakePacket sets, yet the frames still carry 0x0C: the codec
        // byte follows m_nAudioCodec, not the payload type of the packet.
        p->SetPayloadType(97);
        peer.Send(p);
        p->Release();
    }
    ASSERT_TRUE(peer.PollUntil([&] { return f.rec.deliveries.size() >= sent.size(); }));
    // The wait above ends at five or more deliveries, so this equality is what catches a
    // duplicate.
    ASSERT_EQ(sent.size(), f.rec.deliveries.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(Frame({0x00, 0x00, 0x01, 0xF0, 0x0C, 0x02, 0xA0, 0x00}, sent[i]), f.rec.deliveries[i].data);
        EXPECT_EQ("loop", f.rec.deliveries[i].strKey);
    }
    EXPECT_EQ(std::vector<int>({0}), f.rec.notices);
}
