// What an encrypted call takes from outside: the key text a host passes on from its signalling,
// and datagrams that claim to be SRTP or SRTCP. The first byte picks the case.
//   0: key text for each suite: a key that parses has exactly the suite's length.
//   1, 2: a datagram checked as SRTP (1) or SRTCP (2): it never authenticates by chance, and a
//      refusal leaves its length as it was.
//   3: the bytes as a clear RTP packet: protected and checked again, they come back unchanged.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "RTP/CSRTPContext.h"

namespace {

const char kKeyA[] = "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
const char kKeyB[] = "inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj";

struct Pair {
    Pair()
    {
        CSRTPMasterKey a;
        CSRTPMasterKey b;
        FUZZ_CHECK(a.Parse(SRTPSuite::AesCm128HmacSha1_80, kKeyA) && b.Parse(SRTPSuite::AesCm128HmacSha1_80, kKeyB));
        FUZZ_CHECK(sender.Init(SRTPSuite::AesCm128HmacSha1_80, a, b) == 0);
        FUZZ_CHECK(receiver.Init(SRTPSuite::AesCm128HmacSha1_80, b, a) == 0);
    }
    CSRTPContext sender;
    CSRTPContext receiver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) {
        return 0;
    }
    const uint8_t mode = data[0] % 4;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    if (mode == 0) {
        const std::string text(reinterpret_cast<const char*>(body), length);
        for (SRTPSuite suite : {SRTPSuite::AesCm128HmacSha1_80, SRTPSuite::AeadAes128Gcm}) {
            CSRTPMasterKey key;
            if (key.Parse(suite, text.c_str())) {
                FUZZ_CHECK(key.Length() == CSRTPContext::KeyLength(suite));
            } else {
                FUZZ_CHECK(key.Empty());
            }
        }
        return 0;
    }
    static Pair* pair = new Pair();
    std::vector<uint8_t> buffer(body, body + length);
    buffer.resize(length + CSRTPContext::kMaxTrailer);
    int size32 = static_cast<int>(length);
    if (mode == 1 || mode == 2) {
        const CSRTPContext::Result result = mode == 1 ? pair->receiver.UnprotectRTP(buffer.data(), &size32)
                                                      : pair->receiver.UnprotectRTCP(buffer.data(), &size32);
        FUZZ_CHECK(result != CSRTPContext::kOk);
        FUZZ_CHECK(size32 == static_cast<int>(length));
        return 0;
    }
    // A fresh pair for each packet keeps the replay windows out of the round trip.
    if (length < 12) {
        return 0;
    }
    Pair fresh;
    buffer[0] = 0x80;  // version 2, no padding, extension or CSRC
    const std::vector<uint8_t> clear(buffer.begin(), buffer.begin() + static_cast<long>(length));
    FUZZ_CHECK(fresh.sender.ProtectRTP(buffer.data(), &size32, static_cast<int>(buffer.size())) == 0);
    FUZZ_CHECK(fresh.receiver.UnprotectRTP(buffer.data(), &size32) == CSRTPContext::kOk);
    FUZZ_CHECK(size32 == static_cast<int>(length));
    FUZZ_CHECK(std::memcmp(buffer.data(), clear.data(), length) == 0);
    return 0;
}
