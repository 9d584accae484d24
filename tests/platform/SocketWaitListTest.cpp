/*
 * Tests waiting on several sockets at once. Entries are added with the events wanted, Wait fills
 * in the results, and Ready reads them by the index that Add returned. WaitOne does the same for a
 * single socket. The cases cover time-outs, waits that are refused, closed descriptors, high
 * descriptor numbers and failed connects.
 */
#include "platform/SocketWaitList.h"

#include "platform/SocketPoller.h"
#include "platform/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

namespace {

const timeval kWait{2, 0};
const uint32_t kRead = SocketPoller::kReadable;
const uint32_t kWrite = SocketPoller::kWritable;

}  // namespace

TEST(SocketWaitList, ReportsOnlyReadySocketsAndWhatEachIsReadyFor)
{
    UdpTestSocket quiet;
    UdpTestSocket busy;
    ASSERT_TRUE(quiet.SendTo(busy.Port(), "ping"));
    uint32_t ready = 0;
    // Waits for the datagram to arrive first, so that the list below finds the busy socket
    // readable on its first look.
    ASSERT_EQ(1, SocketWaitList::WaitOne(busy.Handle(), kRead, &kWait, &ready));
    EXPECT_EQ(kRead, ready);

    SocketWaitList list;
    EXPECT_EQ(0, list.Add(quiet.Handle(), kRead));
    EXPECT_EQ(1, list.Add(busy.Handle(), kRead | kWrite));
    EXPECT_EQ(2, list.Add(quiet.Handle(), kWrite));
    // Counts entries, not sockets: the quiet one is listed twice and is ready only in its write
    // entry, which with the busy one makes 2.
    EXPECT_EQ(2, list.Wait(&kWait));
    EXPECT_EQ(0u, list.Ready(0));
    EXPECT_EQ(kRead | kWrite, list.Ready(1));
    EXPECT_EQ(kWrite, list.Ready(2));

    // Refilled after Clear, the list reports for its new entries only.
    list.Clear();
    EXPECT_EQ(0, list.Add(quiet.Handle(), kRead));
    const timeval zero{0, 0};
    EXPECT_EQ(0, list.Wait(&zero));
    EXPECT_EQ(1, list.Count());
    EXPECT_EQ(0u, list.Ready(0));
    // Index 1 was valid before Clear; now it is past the end and must read as 0, not as the old
    // result.
    EXPECT_EQ(0u, list.Ready(1));
}

TEST(SocketWaitList, TimesOutAndRejectsWhatCannotEnd)
{
    UdpTestSocket quiet;
    SocketWaitList list;
    const timeval shortWait{0, 1000};
    EXPECT_EQ(0, list.Wait(&shortWait)) << "an empty list with a time-out only sleeps";
    // With no sockets and no time-out nothing could ever end the wait, so it is refused.
    EXPECT_EQ(SOCKET_ERROR, list.Wait(nullptr));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());

    list.Add(quiet.Handle(), kRead);
    EXPECT_EQ(0, list.Wait(&shortWait));
    const timeval negative{0, -1};
    EXPECT_EQ(SOCKET_ERROR, list.Wait(&negative));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());
}

TEST(SocketWaitList, FailsOnSocketThatIsNotOpen)
{
    // Keeps only the number; the inner scope closes the socket, so the descriptor is no longer
    // open when it is waited on.
    int closedFd;
    {
        UdpTestSocket gone;
        closedFd = gone.Handle();
    }
    // Starts nonzero so that the check for 0 shows the failing call cleared it.
    uint32_t ready = 7;
    const timeval zero{0, 0};
    EXPECT_EQ(SOCKET_ERROR, SocketWaitList::WaitOne(closedFd, kRead, &zero, &ready));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ(0u, ready);
}

TEST(SocketWaitList, ServesDescriptorAboveSystemSetLimit)
{
    // Lies above the usual FD_SETSIZE of 1024, beyond what select can handle in an fd_set.
    const int high = 4000;
    if (!AllowDescriptor(high)) {
        GTEST_SKIP() << "descriptor limit too low to reach " << high;
    }
    UdpTestSocket receiver;
    UdpTestSocket sender;
    // The duplicate refers to the same socket, so a datagram sent to the receiver's port is
    // readable through the high number too.
    ASSERT_EQ(high, ::dup2(receiver.Handle(), high));
    ASSERT_TRUE(sender.SendTo(receiver.Port(), "high"));
    SocketWaitList list;
    list.Add(sender.Handle(), kRead);
    list.Add(high, kRead);
    EXPECT_EQ(1, list.Wait(&kWait));
    EXPECT_EQ(kRead, list.Ready(1));
    char buf[8];
    EXPECT_EQ(4, SocketRecv(high, buf, sizeof buf, 0));
    ::close(high);
}

TEST(SocketWaitList, RefusedConnectIsReportedAsAnError)
{
    UdpTestSocket portSource;  // a loopback port number with no TCP listener behind it
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    unsigned long on = 1;
    ASSERT_EQ(0, ioctlsocket(s, FIONBIO, &on));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(portSource.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect may still be in progress or be refused at once; both are accepted,
    // since the outcome is checked after the wait.
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        EXPECT_TRUE(WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAECONNREFUSED);
    }
    uint32_t ready = 0;
    // Only writability is asked for, yet the error flag must be reported as well.
    EXPECT_EQ(1, SocketWaitList::WaitOne(s, kWrite, &kWait, &ready));
    EXPECT_NE(0u, ready & SocketPoller::kError);
    int error = -1;
    socklen_t len = sizeof error;
    ASSERT_EQ(0, ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len));
    // SO_ERROR hands back a system error number without setting errno, so it is placed there for
    // WSAGetLastError to translate.
    errno = error;
    EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
    closesocket(s);
}
