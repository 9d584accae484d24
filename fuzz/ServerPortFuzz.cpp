// The transport text of a peer's SETUP answer, read for its server ports. Arbitrary text must
// give one of the documented results, and the ports are written only on success.
#include <cstdint>
#include <cstring>
#include <memory>

#include "Base/RTSPUDPUnit.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The answer reaches the parser as a C string: it ends at the first NUL. The copy is exactly
    // as long as the text and its NUL, so a read past the end is caught.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const char* transport = text.get();
    const bool named = std::strstr(transport, "server_port") != nullptr;

    int rtp = -12345;
    int rtcp = -12345;
    const int result = VTKIT::ParseServerPort(transport, &rtp, &rtcp);
    FUZZ_CHECK(result == 0 || result == -1 || result == -2);
    FUZZ_CHECK((result == -1) == !named);
    if (result != 0) {
        FUZZ_CHECK(rtp == -12345 && rtcp == -12345);
    }
    // Without a range the RTCP port is not announced.
    if (result == 0 && std::strchr(std::strchr(std::strstr(transport, "server_port"), '='), '-') == nullptr) {
        FUZZ_CHECK(rtcp == 0);
    }
    FUZZ_CHECK(VTKIT::ParseServerPort(transport, nullptr, nullptr) == result);
    return 0;
}
