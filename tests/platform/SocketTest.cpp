/*
 * Exercises the Winsock-style socket functions on top of POSIX sockets: return values, error
 * numbers and blocking mode. Most tests provoke a failure and then read WSAGetLastError straight
 * away, because a later call could replace the number. Loopback UDP sockets and a local socket
 * pair stand in for the network.
 */
#include "platform/Socket.h"

#include "platform/SocketPoller.h"
#include "platform/SocketWaitList.h"
#include "platform/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

const timeval kWait{2, 0};

// Waits until the socket has a datagram to read.
bool WaitReadable(SOCKET s)
{
    uint32_t ready = 0;
    // A result of 1 means that the single socket became ready; a time-out or a failure gives
    // false.
    return SocketWaitList::WaitOne(s, SocketPoller::kReadable, &kWait, &ready) == 1;
}

}  // namespace

TEST(Socket, LastErrorTranslatesSystemErrorsAndKeepsSetNumbers)
{
    UdpTestSocket sock;
    unsigned long on = 1;
    // Non-blocking mode makes the read on the empty socket fail at once instead of hanging the
    // test.
    ASSERT_EQ(0, ioctlsocket(sock.Handle(), FIONBIO, &on));
    char buf[16];
    EXPECT_EQ(SOCKET_ERROR, SocketRecv(sock.Handle(), buf, sizeof buf, 0));
    // 10035 is WSAEWOULDBLOCK, written as a number to pin the value itself and not just the
    // constant's name.
    EXPECT_EQ(10035, WSAGetLastError());

    WSASetLastError(WSAHOST_NOT_FOUND);
    EXPECT_EQ(11001, WSAGetLastError());
    WSASetLastError(0);
    EXPECT_EQ(0, WSAGetLastError());

    EXPECT_EQ(SOCKET_ERROR, closesocket(-5));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
}

TEST(Socket, IoctlSwitchesBlockingModeAndRejectsOtherCommands)
{
    UdpTestSocket sock;
    unsigned long arg = 1;
    ASSERT_EQ(0, ioctlsocket(sock.Handle(), FIONBIO, &arg));
    EXPECT_NE(0, ::fcntl(sock.Handle(), F_GETFL) & O_NONBLOCK);
    arg = 0;
    ASSERT_EQ(0, ioctlsocket(sock.Handle(), FIONBIO, &arg));
    EXPECT_EQ(0, ::fcntl(sock.Handle(), F_GETFL) & O_NONBLOCK);

    EXPECT_EQ(SOCKET_ERROR, ioctlsocket(sock.Handle(), 0x7777, &arg));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());
    EXPECT_EQ(SOCKET_ERROR, ioctlsocket(sock.Handle(), FIONBIO, nullptr));
}

TEST(Socket, RecvFromReportsLongDatagramAsMessageSizeFailureAndConsumesIt)
{
    UdpTestSocket receiver;
    UdpTestSocket sender;
    // 100 bytes go towards a 50-byte buffer. POSIX would silently cut such a datagram, whereas the
    // wrapper must report it as a failure.
    ASSERT_TRUE(sender.SendTo(receiver.Port(), std::string(100, 'x')));
    ASSERT_TRUE(sender.SendTo(receiver.Port(), "next"));
    ASSERT_TRUE(WaitReadable(receiver.Handle()));

    char buf[50];
    sockaddr_storage from{};
    int fromLen = sizeof from;
    EXPECT_EQ(SOCKET_ERROR, SocketRecvFrom(receiver.Handle(), buf, sizeof buf, 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLen));
    EXPECT_EQ(WSAEMSGSIZE, WSAGetLastError());

    ASSERT_TRUE(WaitReadable(receiver.Handle()));
    // The length is both input and output, so it is reset to the full buffer size before it is
    // used again.
    fromLen = sizeof from;
    // Getting "next" proves that the oversized datagram was removed whole and its remaining 50
    // bytes were not delivered.
    ASSERT_EQ(4, SocketRecvFrom(receiver.Handle(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen));
    EXPECT_EQ(std::string("next"), std::string(buf, 4));
    EXPECT_EQ(static_cast<int>(sizeof(sockaddr_in)), fromLen);
    EXPECT_EQ(htons(sender.Port()), reinterpret_cast<sockaddr_in*>(&from)->sin_port);

    // A datagram that fills the buffer exactly is not a truncation.
    ASSERT_TRUE(sender.SendTo(receiver.Port(), std::string(50, 'y')));
    ASSERT_TRUE(WaitReadable(receiver.Handle()));
    EXPECT_EQ(50, SocketRecvFrom(receiver.Handle(), buf, sizeof buf, 0, nullptr, nullptr));
}

TEST(Socket, SendOnConnectionClosedByPeerFailsWithoutSignal)
{
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    ::close(pair[1]);
    // Writing to a closed peer normally raises SIGPIPE, which would end the whole test process;
    // here it must come back as an ordinary error.
    EXPECT_EQ(SOCKET_ERROR, SocketSend(pair[0], "abc", 3, 0));
    EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
    ::close(pair[0]);
}

TEST(Socket, NameResolutionReportsErrorNumbers)
{
    addrinfo hints{};
    // Restricts the lookup to numeric addresses, so the bad name fails without any DNS query.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    EXPECT_EQ(WSAHOST_NOT_FOUND, SocketGetAddrInfo("not an address", nullptr, &hints, &result));
    ASSERT_EQ(0, SocketGetAddrInfo("127.0.0.1", nullptr, &hints, &result));
    char host[4];
    EXPECT_EQ(WSAEFAULT, SocketGetNameInfo(result->ai_addr, static_cast<int>(result->ai_addrlen), host,
                                           sizeof host, nullptr, 0, NI_NUMERICHOST));
    freeaddrinfo(result);
}
