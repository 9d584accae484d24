/*
 * Checks the conversion of host texts to socket addresses and back, and the comparison of two
 * addresses. Resolving fills an address and its length, which then feed the text conversion; the
 * comparison tests build their inputs through the same resolver. Failures give -1 and leave the
 * checked outputs as they were.
 */
#include "Transport/TPAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct ResolveCase {
    const char* host;
    uint16_t port;
    int family;
    int length;
    const char* text;
};

sockaddr_storage Resolved(const char* host, uint16_t port)
{
    sockaddr_storage addr{};
    int len = 0;
    // ASSERT cannot be used in a function that returns a value, so after a failure the test goes
    // on with whatever the zeroed address holds.
    EXPECT_EQ(0, TPResolveAddress(host, port, &addr, &len)) << host;
    return addr;
}

const sockaddr* Sa(const sockaddr_storage& s)
{
    return reinterpret_cast<const sockaddr*>(&s);
}

}  // namespace

TEST(TPAddress, ResolvesNumericTextsWithPortInNetworkOrder)
{
    const ResolveCase cases[] = {
        {"0.0.0.0", 5000, AF_INET, 16, "0.0.0.0"},
        {"192.0.2.5", 6000, AF_INET, 16, "192.0.2.5"},
        {"::1", 7000, AF_INET6, 28, "::1"},
        {"::", 0, AF_INET6, 28, "::"},
    };
    for (const ResolveCase& c : cases) {
        sockaddr_storage addr{};
        int len = 0;
        ASSERT_EQ(0, TPResolveAddress(c.host, c.port, &addr, &len)) << c.host;
        EXPECT_EQ(c.family, addr.ss_family) << c.host;
        EXPECT_EQ(c.length, len) << c.host;
        const uint16_t netPort = c.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                                     : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port;
        // The stored port is in network order, while TPAddressToText gives it back in host order,
        // so it is compared through htons here and directly below.
        EXPECT_EQ(htons(c.port), netPort) << c.host;

        char text[TP_ADDRESS_TEXT_LEN];
        int port = -1;
        ASSERT_EQ(0, TPAddressToText(Sa(addr), len, text, &port));
        EXPECT_STREQ(c.text, text);
        EXPECT_EQ(c.port, port);
    }
}

TEST(TPAddress, ResolvesHostNamesAndLeavesOutputsOnFailure)
{
    sockaddr_storage addr{};
    int len = 0;
    ASSERT_EQ(0, TPResolveAddress("localhost", 80, &addr, &len));
    EXPECT_TRUE(addr.ss_family == AF_INET || addr.ss_family == AF_INET6);

    sockaddr_storage kept = addr;
    int keptLen = len;
    // The .invalid top-level domain is reserved and has no hosts, so the lookup is expected to
    // fail. Address and length must still hold the values for localhost.
    EXPECT_EQ(-1, TPResolveAddress("no-such-host.invalid", 80, &addr, &len));
    EXPECT_NE(0, WSAGetLastError());
    EXPECT_EQ(0, std::memcmp(&kept, &addr, sizeof addr));
    EXPECT_EQ(keptLen, len);
    EXPECT_EQ(-1, TPResolveAddress(nullptr, 80, &addr, &len));
}

TEST(TPAddress, SameAddressComparesFamilyAddressAndPortOnly)
{
    const sockaddr_storage v4 = Resolved("127.0.0.1", 5000);
    const sockaddr_storage v6 = Resolved("::1", 5000);
    sockaddr_storage v6Scoped = v6;
    // Flow info and scope id take no part in the comparison, so this copy still has to equal the
    // original.
    reinterpret_cast<sockaddr_in6*>(&v6Scoped)->sin6_flowinfo = 9;
    reinterpret_cast<sockaddr_in6*>(&v6Scoped)->sin6_scope_id = 3;

    struct {
        sockaddr_storage a, b;
        int expected;
    } cases[] = {
        {v4, Resolved("127.0.0.1", 5000), 0},
        {v4, Resolved("127.0.0.1", 5001), -1},
        {v4, Resolved("127.0.0.2", 5000), -1},
        {v4, v6, -1},
        {v6, v6Scoped, 0},
        {v6, Resolved("::2", 5000), -1},
        {v6, Resolved("::1", 5001), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, TPSameAddress(Sa(c.a), Sa(c.b)));
    }
    sockaddr_storage local{};
    local.ss_family = AF_UNIX;
    // Equal bytes are not enough: an address of this family does not match even itself.
    EXPECT_EQ(-1, TPSameAddress(Sa(local), Sa(local)));
}

TEST(TPAddress, TextConversionFailsForUnknownFamily)
{
    sockaddr_storage unknown{};
    unknown.ss_family = 250;
    char text[TP_ADDRESS_TEXT_LEN];
    int port = 77;
    EXPECT_EQ(-1, TPAddressToText(Sa(unknown), sizeof(sockaddr_in), text, &port));
    EXPECT_EQ(77, port);
    EXPECT_NE(0, WSAGetLastError());

    const sockaddr_storage v4 = Resolved("10.1.2.3", 1);
    // A null port pointer is accepted when just the text is wanted.
    EXPECT_EQ(0, TPAddressToText(Sa(v4), sizeof(sockaddr_in), text, nullptr));
    EXPECT_STREQ("10.1.2.3", text);
}
