#include "platform/Socket.h"

#include "Transport/TPFdSet.h"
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
    TPFdSet set(1);
    set.Add(s);
    timeval tv = kWait;
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

}  // namespace

TEST(Socket, LastErrorTranslatesSystemErrorsAndKeepsSetNumbers)
{
    UdpTestSocket sock;
    unsigned long on = 1;
    ASSERT_EQ(0, ioctlsocket(sock.Handle(), FIONBIO, &on));
    char buf[16];
    EXPECT_EQ(SOCKET_ERROR, SocketRecv(sock.Handle(), buf, sizeof buf, 0));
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
    fromLen = sizeof from;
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
    EXPECT_EQ(SOCKET_ERROR, SocketSend(pair[0], "abc", 3, 0));
    EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
    ::close(pair[0]);
}

TEST(Socket, SelectKeepsOnlyReadySocketsAndCountsEachSet)
{
    UdpTestSocket quiet;
    UdpTestSocket busy;
    ASSERT_TRUE(quiet.SendTo(busy.Port(), "ping"));
    ASSERT_TRUE(WaitReadable(busy.Handle()));

    TPFdSet readSet(8);
    TPFdSet writeSet(8);
    readSet.Add(quiet.Handle());
    readSet.Add(busy.Handle());
    writeSet.Add(busy.Handle());
    timeval tv = kWait;
    EXPECT_EQ(2, select(0, &readSet, &writeSet, nullptr, &tv));
    EXPECT_EQ(1u, readSet.Count());
    EXPECT_TRUE(readSet.IsSet(busy.Handle()));
    EXPECT_FALSE(readSet.IsSet(quiet.Handle()));
    EXPECT_TRUE(writeSet.IsSet(busy.Handle()));
}

TEST(Socket, SelectTimesOutAndRejectsWhatCannotEnd)
{
    UdpTestSocket quiet;
    TPFdSet readSet(4);
    readSet.Add(quiet.Handle());
    timeval zero{0, 0};
    EXPECT_EQ(0, select(0, &readSet, nullptr, nullptr, &zero));
    EXPECT_EQ(0u, readSet.Count());

    TPFdSet empty(4);
    timeval shortWait{0, 1000};
    EXPECT_EQ(0, select(0, &empty, nullptr, nullptr, &shortWait));
    EXPECT_EQ(SOCKET_ERROR, select(0, &empty, nullptr, nullptr, nullptr));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());

    timeval negative{0, -1};
    readSet.Add(quiet.Handle());
    EXPECT_EQ(SOCKET_ERROR, select(0, &readSet, nullptr, nullptr, &negative));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());
}

TEST(Socket, SelectFailsOnSocketThatIsNotOpen)
{
    int closedFd;
    {
        UdpTestSocket gone;
        closedFd = gone.Handle();
    }
    TPFdSet readSet(4);
    readSet.Add(closedFd);
    timeval zero{0, 0};
    EXPECT_EQ(SOCKET_ERROR, select(0, &readSet, nullptr, nullptr, &zero));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
}

TEST(Socket, SelectServesDescriptorAboveSystemSetLimit)
{
    const int high = 4000;
    if (!AllowDescriptor(high)) {
        GTEST_SKIP() << "descriptor limit too low to reach " << high;
    }
    UdpTestSocket receiver;
    UdpTestSocket sender;
    ASSERT_EQ(high, ::dup2(receiver.Handle(), high));

    TPFdSet readSet(4);
    readSet.Add(sender.Handle());
    readSet.Add(high);
    timeval zero{0, 0};
    EXPECT_EQ(0, select(0, &readSet, nullptr, nullptr, &zero));

    ASSERT_TRUE(sender.SendTo(receiver.Port(), "high"));
    readSet.Add(sender.Handle());
    readSet.Add(high);
    timeval tv = kWait;
    EXPECT_EQ(1, select(high + 1, &readSet, nullptr, nullptr, &tv));
    EXPECT_TRUE(readSet.IsSet(high));
    EXPECT_FALSE(readSet.IsSet(sender.Handle()));
    char buf[8];
    EXPECT_EQ(4, SocketRecv(high, buf, sizeof buf, 0));
    ::close(high);
}

TEST(Socket, NameResolutionReportsErrorNumbers)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    EXPECT_EQ(WSAHOST_NOT_FOUND, SocketGetAddrInfo("not an address", nullptr, &hints, &result));
    ASSERT_EQ(0, SocketGetAddrInfo("127.0.0.1", nullptr, &hints, &result));
    char host[4];
    EXPECT_EQ(WSAEFAULT, SocketGetNameInfo(result->ai_addr, static_cast<int>(result->ai_addrlen), host,
                                           sizeof host, nullptr, 0, NI_NUMERICHOST));
    freeaddrinfo(result);
}

TEST(Socket, RefusedConnectIsReportedInTheExceptionSet)
{
    UdpTestSocket portSource;  // a loopback port number with no TCP listener behind it
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    unsigned long on = 1;
    ASSERT_EQ(0, ioctlsocket(s, FIONBIO, &on));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(portSource.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        EXPECT_TRUE(WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAECONNREFUSED);
    }
    TPFdSet writeSet(1);
    TPFdSet exceptSet(1);
    writeSet.Add(s);
    exceptSet.Add(s);
    timeval tv = kWait;
    EXPECT_GE(select(0, nullptr, &writeSet, &exceptSet, &tv), 1);
    EXPECT_TRUE(exceptSet.IsSet(s));
    int error = -1;
    socklen_t len = sizeof error;
    ASSERT_EQ(0, ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len));
    errno = error;
    EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
    closesocket(s);
}
