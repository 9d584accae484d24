/*
 * Sends RTP and RTCP packets through pairs of CSRTPContext objects with mirrored keys, and checks
 * the parsing and wiping of keys and the parsing of suite names. The parameterized tests run once
 * per row of the suite table; the plain tests cover parsing and refusals. Protecting and
 * unprotecting work in place and update the length through a pointer, so clear or protected copies
 * are kept for comparison. Contexts carry replay and rollover state between packets, so call order
 * and sequence numbers within a test matter.
 */
#include "RTP/CSRTPContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// 30 bytes of key and salt for the AES-CM suites, 28 for GCM.
const char kCmKeyA[] = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
const char kCmKeyB[] = "inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj";
const char kGcmKeyA[] = "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGw==";
const char kGcmKeyB[] = "inline:ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ow==";

struct SuiteCase {
    const char* label;
    const char* name;
    const char* keyA;
    const char* keyB;
    int rtpTag;   // bytes an RTP packet grows by
    int rtcpTag;  // bytes an RTCP packet grows by (tag and the 4-byte index)
};

void PrintTo(const SuiteCase& c, std::ostream* os)
{
    *os << c.name;
}

// The short RTP tag of AES_CM_128_HMAC_SHA1_32 does not apply to RTCP, which keeps a 10-byte tag:
// 10 + 4 = 14 in both AES-CM rows. GCM has a 16-byte tag, so RTCP grows by 16 + 4 = 20.
const SuiteCase kSuiteCases[] = {
    {"AesCm80", "AES_CM_128_HMAC_SHA1_80", kCmKeyA, kCmKeyB, 10, 14},
    {"AesCm32", "AES_CM_128_HMAC_SHA1_32", kCmKeyA, kCmKeyB, 4, 14},
    {"Gcm", "AEAD_AES_128_GCM", kGcmKeyA, kGcmKeyB, 16, 20},
};

CSRTPMasterKey Key(SRTPSuite suite, const char* text)
{
    CSRTPMasterKey key;
    EXPECT_TRUE(key.Parse(suite, text)) << text;
    return key;
}

// A sender and a receiver whose keys match: what A sends, B takes.
struct Pair {
    // Init takes the sending key first and the receiving key second, so the receiver gets the same
    // two keys in the opposite order. With the same order it would check packets against the wrong
    // key.
    Pair(SRTPSuite suite, const char* sendText, const char* otherText)
    {
        const CSRTPMasterKey send = Key(suite, sendText);
        const CSRTPMasterKey other = Key(suite, otherText);
        EXPECT_EQ(0, sender.Init(suite, send, other));
        EXPECT_EQ(0, receiver.Init(suite, other, send));
    }
    CSRTPContext sender;
    CSRTPContext receiver;
};

// An RTP packet of the kind calls send: version 2, marker, the given sequence, SSRC 0, payload.
struct Packet {
    // The buffer has room for the trailer behind the payload, since protection grows the packet in
    // place. length counts only the valid part, 12 + 160 = 172 by default, while capacity()
    // reports the whole buffer.
    explicit Packet(uint16_t seq, size_t payload = 160) : bytes(12 + payload + CSRTPContext::kMaxTrailer, 0)
    {
        bytes[0] = 0x80;
        bytes[1] = 0x80;
        bytes[2] = static_cast<uint8_t>(seq >> 8);
        bytes[3] = static_cast<uint8_t>(seq);
        bytes[7] = static_cast<uint8_t>(seq);  // timestamp
        for (size_t i = 0; i < payload; ++i) {
            bytes[12 + i] = static_cast<uint8_t>(i * 7 + seq);
        }
        length = static_cast<int>(12 + payload);
        clear.assign(bytes.begin(), bytes.begin() + length);
    }
    uint8_t* data() { return bytes.data(); }
    int capacity() const { return static_cast<int>(bytes.size()); }
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> clear;
    int length;
};

// A receiver report of 32 bytes.
std::vector<uint8_t> ReceiverReport()
{
    std::vector<uint8_t> report(32 + CSRTPContext::kMaxTrailer, 0);
    // 0x81 is version 2 with one report block, and 201 is the receiver report type. The length
    // field counts 32-bit words less one: (7 + 1) * 4 = 32 bytes.
    report[0] = 0x81;
    report[1] = 201;
    report[3] = 7;
    for (int i = 8; i < 32; ++i) {
        report[i] = static_cast<uint8_t>(i);
    }
    return report;
}

class SuiteTest : public ::testing::TestWithParam<SuiteCase> {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no Pair is built for a suite that
        // ParseSuite refused.
        if (!CSRTPContext::ParseSuite(GetParam().name, &suite)) {
            GTEST_SKIP() << GetParam().name << " is not offered by this libsrtp";
        }
    }
    SRTPSuite suite = SRTPSuite::AesCm128HmacSha1_80;
};

}  // namespace

TEST_P(SuiteTest, RoundTripsRtpAndRtcpWithTheSuitesTag)
{
    Pair pair(suite, GetParam().keyA, GetParam().keyB);
    Packet packet(1);
    const int clearLength = packet.length;
    // The length goes in as the clear size and comes out as the protected size: 172 becomes 182
    // with a 10-byte tag.
    ASSERT_EQ(0, pair.sender.ProtectRTP(packet.data(), &packet.length, packet.capacity()));
    EXPECT_EQ(clearLength + GetParam().rtpTag, packet.length);
    EXPECT_EQ(0, memcmp(packet.data(), packet.clear.data(), 12)) << "the header stays in the clear";
    EXPECT_NE(0, memcmp(packet.data() + 12, packet.clear.data() + 12, clearLength - 12));
    ASSERT_EQ(CSRTPContext::kOk, pair.receiver.UnprotectRTP(packet.data(), &packet.length));
    ASSERT_EQ(clearLength, packet.length);
    EXPECT_EQ(0, memcmp(packet.data(), packet.clear.data(), clearLength));

    std::vector<uint8_t> report = ReceiverReport();
    const std::vector<uint8_t> clearReport(report.begin(), report.begin() + 32);
    int length = 32;
    ASSERT_EQ(0, pair.sender.ProtectRTCP(report.data(), &length, static_cast<int>(report.size())));
    EXPECT_EQ(32 + GetParam().rtcpTag, length);
    EXPECT_EQ(0x80, report[length - GetParam().rtcpTag] & 0x80) << "E flag: the report is encrypted";
    EXPECT_NE(0, memcmp(report.data() + 8, clearReport.data() + 8, 24));
    ASSERT_EQ(CSRTPContext::kOk, pair.receiver.UnprotectRTCP(report.data(), &length));
    ASSERT_EQ(32, length);
    EXPECT_EQ(0, memcmp(report.data(), clearReport.data(), 32));
}

TEST_P(SuiteTest, RefusesTamperedReplayedAndForeignPacketsAndGoesOn)
{
    Pair pair(suite, GetParam().keyA, GetParam().keyB);
    struct Damage {
        const char* what;
        int offset;  // from the end of the protected packet when negative
    };
    // Offset 20 is the ninth payload byte, -1 the last byte of the tag, and 5 lies in the
    // timestamp. The header is not encrypted but is authenticated, so a change there is refused
    // too.
    const Damage damages[] = {{"payload bit", 20}, {"tag bit", -1}, {"header bit", 5}};
    uint16_t seq = 1;
    for (const Damage& damage : damages) {
        Packet packet(seq++);
        ASSERT_EQ(0, pair.sender.ProtectRTP(packet.data(), &packet.length, packet.capacity()));
        packet.bytes[damage.offset >= 0 ? damage.offset : packet.length + damage.offset] ^= 0x01;
        EXPECT_EQ(CSRTPContext::kAuthFailure, pair.receiver.UnprotectRTP(packet.data(), &packet.length))
            << damage.what;
    }

    Packet good(seq++);
    ASSERT_EQ(0, pair.sender.ProtectRTP(good.data(), &good.length, good.capacity()));
    // The copy is taken before UnprotectRTP decrypts the packet in place, because a replay has to
    // present the protected bytes again.
    const std::vector<uint8_t> copy(good.bytes.begin(), good.bytes.begin() + good.length);
    ASSERT_EQ(CSRTPContext::kOk, pair.receiver.UnprotectRTP(good.data(), &good.length));
    std::vector<uint8_t> replay = copy;
    int replayLength = static_cast<int>(replay.size());
    EXPECT_EQ(CSRTPContext::kReplay, pair.receiver.UnprotectRTP(replay.data(), &replayLength));

    // Another sender under another key, with a sequence number the receiver has not seen.
    Pair stranger(suite, GetParam().keyB, GetParam().keyA);
    // seq is 5 here, giving 105. A number already accepted might be refused as a replay, which
    // would not show that the key is wrong.
    Packet foreign(seq + 100);
    ASSERT_EQ(0, stranger.sender.ProtectRTP(foreign.data(), &foreign.length, foreign.capacity()));
    EXPECT_EQ(CSRTPContext::kAuthFailure, pair.receiver.UnprotectRTP(foreign.data(), &foreign.length));

    std::vector<uint8_t> report = ReceiverReport();
    int length = 32;
    ASSERT_EQ(0, pair.sender.ProtectRTCP(report.data(), &length, static_cast<int>(report.size())));
    std::vector<uint8_t> reportCopy(report.begin(), report.begin() + length);
    report[12] ^= 0x10;
    int tampered = length;
    // The tampered report carries the same index as the untouched copies. The first copy is then
    // accepted, which shows that a failed check does not mark the index as seen; only the second
    // copy is a replay.
    EXPECT_EQ(CSRTPContext::kAuthFailure, pair.receiver.UnprotectRTCP(report.data(), &tampered));
    int first = length;
    std::vector<uint8_t> again = reportCopy;
    EXPECT_EQ(CSRTPContext::kOk, pair.receiver.UnprotectRTCP(reportCopy.data(), &first));
    EXPECT_EQ(CSRTPContext::kReplay, pair.receiver.UnprotectRTCP(again.data(), &length));

    // What follows the refused packets still gets through.
    Packet next(seq);
    ASSERT_EQ(0, pair.sender.ProtectRTP(next.data(), &next.length, next.capacity()));
    ASSERT_EQ(CSRTPContext::kOk, pair.receiver.UnprotectRTP(next.data(), &next.length));
    EXPECT_EQ(next.clear, std::vector<uint8_t>(next.bytes.begin(), next.bytes.begin() + next.length));
}

TEST_P(SuiteTest, RolloverCounterFollowsTheSequenceWrap)
{
    Pair pair(suite, GetParam().keyA, GetParam().keyB);
    // The sequence of a call: 65535 is never used, 65534 is followed by 0.
    std::vector<uint16_t> sequence;
    // 15 packets, 65520 to 65534, come before the wrap and 20 after it. The receiver must infer
    // the raised counter, as a packet carries only the 16-bit sequence.
    for (uint32_t s = 65520; s < 65535; ++s) {
        sequence.push_back(static_cast<uint16_t>(s));
    }
    for (uint16_t s = 0; s < 20; ++s) {
        sequence.push_back(s);
    }
    for (uint16_t seq : sequence) {
        Packet packet(seq);
        ASSERT_EQ(0, pair.sender.ProtectRTP(packet.data(), &packet.length, packet.capacity()));
        ASSERT_EQ(CSRTPContext::kOk, pair.receiver.UnprotectRTP(packet.data(), &packet.length)) << seq;
        EXPECT_EQ(packet.clear, std::vector<uint8_t>(packet.bytes.begin(), packet.bytes.begin() + packet.length));
    }
    // The argument is the SSRC, which Packet leaves at 0. The packet index is 65536 * counter +
    // sequence, so sequence 0 after the wrap has index 65536 and not 0.
    EXPECT_EQ(1u, pair.sender.SendRolloverCounter(0));

    // A receiver that did not follow the wrap (it starts after it) cannot read what came after it
    // under the old counter: the counter is part of the keystream and the tag.
    Pair fresh(suite, GetParam().keyA, GetParam().keyB);
    Packet late(20);
    // The sender protects sequence 20 under counter 1, index 65556, while the fresh receiver
    // begins at counter 0 and assumes index 20, so the tag does not match.
    ASSERT_EQ(0, pair.sender.ProtectRTP(late.data(), &late.length, late.capacity()));
    EXPECT_EQ(CSRTPContext::kAuthFailure, fresh.receiver.UnprotectRTP(late.data(), &late.length));
}

// Test names allow only letters, digits and underscores and must be unique, so each row supplies
// its label; PrintTo supplies the suite name when the parameter's value is printed.
INSTANTIATE_TEST_SUITE_P(CSRTPContext, SuiteTest, ::testing::ValuesIn(kSuiteCases),
                         [](const ::testing::TestParamInfo<SuiteCase>& info) { return std::string(info.param.label); });

TEST(CSRTPContext, ParsesSuiteNamesExactly)
{
    SRTPSuite suite = SRTPSuite::AeadAes128Gcm;
    ASSERT_TRUE(CSRTPContext::ParseSuite("AES_CM_128_HMAC_SHA1_80", &suite));
    EXPECT_EQ(SRTPSuite::AesCm128HmacSha1_80, suite);
    ASSERT_TRUE(CSRTPContext::ParseSuite("AES_CM_128_HMAC_SHA1_32", &suite));
    EXPECT_EQ(SRTPSuite::AesCm128HmacSha1_32, suite);
    EXPECT_STREQ("AES_CM_128_HMAC_SHA1_32", CSRTPContext::SuiteName(suite));
    for (const char* bad : {"", "aes_cm_128_hmac_sha1_80", "AES_CM_128_HMAC_SHA1_80 ", "F8_128_HMAC_SHA1_80",
                            "AES_256_CM_HMAC_SHA1_80", "NULL_HMAC_SHA1_80"}) {
        // Set again for each name, so that a write during an earlier refusal cannot carry over.
        suite = SRTPSuite::AeadAes128Gcm;
        EXPECT_FALSE(CSRTPContext::ParseSuite(bad, &suite)) << bad;
        EXPECT_EQ(SRTPSuite::AeadAes128Gcm, suite) << "unchanged on refusal";
    }
    EXPECT_FALSE(CSRTPContext::ParseSuite(nullptr, &suite));
}

TEST(CSRTPContext, RefusesBadKeyText)
{
    struct Row {
        const char* text;
        bool ok;
    };
    // A 30-byte key is exactly 40 base64 characters without padding, and a lifetime may follow
    // after a bar. The accepted rows show that the prefix and the lifetime are both optional.
    const Row rows[] = {
        {kCmKeyA, true},
        {kCmKeyA + 7, true},  // without "inline:"
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^31", true},
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|1048576", true},
        {"", false},
        {"inline:", false},
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGV", false},       // not whole groups
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVzAAAA", false},  // 33 bytes
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVu", false},          // 27 bytes
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubG!z", false},      // not base64
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVub=Vz", false},      // padding inside
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^31|1:4", false},  // key identifier
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|", false},
        {"inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^99", false},
        {" inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz", false},
        {kGcmKeyA, false},  // a GCM key is 28 bytes
    };
    for (const Row& row : rows) {
        CSRTPMasterKey key;
        EXPECT_EQ(row.ok, key.Parse(SRTPSuite::AesCm128HmacSha1_80, row.text)) << row.text;
        EXPECT_EQ(row.ok ? 30u : 0u, key.Length()) << row.text;
    }
    // 28 bytes are nine groups of three and one byte more, so the text ends in two padding
    // characters. The last character before them has four bits that belong to no byte, and they
    // must be zero.
    CSRTPMasterKey gcm;
    EXPECT_TRUE(gcm.Parse(SRTPSuite::AeadAes128Gcm, kGcmKeyA));
    EXPECT_FALSE(gcm.Parse(SRTPSuite::AeadAes128Gcm, kCmKeyA));
    // Trailing bits of the last group must be zero ("=" pads a 28-byte key after "w").
    EXPECT_FALSE(gcm.Parse(SRTPSuite::AeadAes128Gcm, "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGx=="));
    EXPECT_FALSE(gcm.Parse(SRTPSuite::AesCm128HmacSha1_80, nullptr));
}

TEST(CSRTPContext, ClearWipesTheKeyBytes)
{
    CSRTPMasterKey key = Key(SRTPSuite::AesCm128HmacSha1_80, kCmKeyA);
    // The pointer is read again after Clear(), so Clear() must wipe the storage in place and not
    // release it.
    const uint8_t* bytes = key.Bytes();
    // Without this check the loop below would also pass for a key that was zero from the start.
    ASSERT_NE(0, bytes[0] | bytes[1] | bytes[29]);
    key.Clear();
    EXPECT_TRUE(key.Empty());
    for (size_t i = 0; i < CSRTPMasterKey::kMaxLength; ++i) {
        EXPECT_EQ(0, bytes[i]) << i;
    }
}

TEST(CSRTPContext, UnreadyOrShortOfRoomRefuses)
{
    CSRTPContext silent;
    EXPECT_FALSE(silent.IsReady());
    Packet packet(1);
    EXPECT_EQ(-1, silent.ProtectRTP(packet.data(), &packet.length, packet.capacity()));
    EXPECT_EQ(CSRTPContext::kAuthFailure, silent.UnprotectRTP(packet.data(), &packet.length));

    CSRTPContext context;
    const CSRTPMasterKey cm = Key(SRTPSuite::AesCm128HmacSha1_80, kCmKeyA);
    EXPECT_EQ(-1, context.Init(SRTPSuite::AesCm128HmacSha1_80, cm, CSRTPMasterKey()));
    EXPECT_FALSE(context.IsReady());
    ASSERT_EQ(0, context.Init(SRTPSuite::AesCm128HmacSha1_80, cm, cm));
    const int clear = packet.length;
    // One byte short of the reserve: ProtectRTP asks for kMaxTrailer free bytes, even though this
    // suite adds only 10 to an RTP packet.
    EXPECT_EQ(-1, context.ProtectRTP(packet.data(), &packet.length, clear + CSRTPContext::kMaxTrailer - 1));
    EXPECT_EQ(clear, packet.length);
    // The comparison is with the bytes as first built, so it also catches a write by the refused
    // calls on silent.
    EXPECT_EQ(packet.clear, std::vector<uint8_t>(packet.bytes.begin(), packet.bytes.begin() + clear));
    int tiny = 11;
    EXPECT_EQ(CSRTPContext::kAuthFailure, context.UnprotectRTP(packet.data(), &tiny));
}
