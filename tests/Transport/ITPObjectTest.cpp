/*
 * Exercises what UDP clients, UDP servers and a minimal subclass share through their base: checked
 * settings, send ids, the queue of pooled rows, poller registration and the result of unsupported
 * operations. Socket buffer sizes are stored first and take effect when a socket opens, so they
 * are set before Listen. A posted row comes from the object's pool, waits in its queue, and goes
 * back when the queue is cleared.
 */
#include "Transport/ITPObject.h"

#include "Transport/TPUDPClient.h"
#include "Transport/TPUDPServer.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(ITPObject, SettersCheckTheirArguments)
{
    Probe<TPUDPClient> object(nullptr, TP_OBJECT_RTP_CLIENT);
    EXPECT_EQ(65536, object.m_nRecvBufLen);
    EXPECT_EQ(0, object.m_nTimeoutSec);
    EXPECT_EQ(1, object.m_nTimeoutUsec);
    EXPECT_EQ(65536, object.m_nSockRecvBuf);
    EXPECT_EQ(65536, object.m_nSockSendBuf);

    EXPECT_EQ(-1, object.SetRecvBufferSize(0));
    EXPECT_EQ(65536, object.m_nRecvBufLen);
    EXPECT_EQ(0, object.SetRecvBufferSize(1000));
    EXPECT_EQ(1000, object.m_nRecvBufLen);

    EXPECT_EQ(-1, object.SetSelectTimeout(0, -1));
    EXPECT_EQ(-1, object.SetSelectTimeout(-1, 0));
    EXPECT_EQ(1, object.m_nTimeoutUsec);
    EXPECT_EQ(0, object.SetSelectTimeout(3, 4));
    EXPECT_EQ(3, object.m_nTimeoutSec);
    EXPECT_EQ(4, object.m_nTimeoutUsec);

    struct {
        int32_t which, size, result, sendBuf, recvBuf;
    } cases[] = {
        {3, 1000, -1, 65536, 65536},
        {1, -5, -2, 65536, 65536},
        {1, 1000, 0, 1000, 65536},
        {2, 2000, 0, 1000, 2000},
        {2, 0, 0, 1000, 0},
    };
    // The rows run on the same object and build on each other: the send size of 1000 set by the
    // third row is still expected in the last two. Buffer 1 is the send side and 2 the receive
    // side; a size of 0 is accepted, a negative one is not.
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, object.SetSocketBufferSize(c.which, c.size)) << c.which << " " << c.size;
        EXPECT_EQ(c.sendBuf, object.m_nSockSendBuf);
        EXPECT_EQ(c.recvBuf, object.m_nSockRecvBuf);
    }
    EXPECT_EQ(0, object.SetNoDelay(1));
}

TEST(ITPObject, SocketBufferSizesApplyToSocketsOpenedAfterwards)
{
    TPUDPServer server(nullptr, TP_OBJECT_RTP_SERVER);
    ASSERT_EQ(0, server.SetSocketBufferSize(2, 200000));
    ASSERT_GE(server.Listen("127.0.0.1", 0, true), 0);
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(0, ::getsockopt(server.m_hSocket, SOL_SOCKET, SO_RCVBUF, &size, &len));
    // The system doubles the value it is given (up to its own maximum).
    EXPECT_GT(size, 65536 * 2);
}

TEST(ITPObject, SendIdsStartAtOneAndWrapBelowTheLimit)
{
    Probe<TPUDPServer> first(nullptr, TP_OBJECT_RTP_SERVER);
    Probe<TPUDPClient> second(nullptr, TP_OBJECT_RTP_CLIENT);
    static const char data[] = "d";
    EXPECT_EQ(1, first.PostSend(0, data, 1));
    EXPECT_EQ(2, first.PostSend(0, data, 1));
    EXPECT_EQ(1, second.PostSend(0, data, 1));

    // The counter holds the last id given out: from 0x7FFEFFFE the next id is 0x7FFEFFFF, and
    // after that it starts again at 1, so ids stay positive.
    first.m_nSendSeq = 0x7FFEFFFE;
    EXPECT_EQ(0x7FFEFFFF, first.PostSend(0, data, 1));
    EXPECT_EQ(1, first.PostSend(0, data, 1));
    EXPECT_EQ(2, first.PostSend(0, data, 1));

    // Rows are posted unchecked, also while the object has no socket.
    ASSERT_EQ(5u, first.GetSendQueue(12345)->size());
    const DataRow* row = first.GetSendQueue(0)->back();
    // The row points at the caller's bytes without copying them, so they must stay valid while the
    // row is queued.
    EXPECT_EQ(data, row->m_pData);
    EXPECT_EQ(1u, row->m_nLen);
    EXPECT_EQ(0u, row->m_nPeer);
    EXPECT_EQ(INVALID_SOCKET, row->m_hSocket);
    EXPECT_EQ(0, first.ClearSendQueue());
    EXPECT_TRUE(first.m_queSend.empty());
    // Clearing puts all five rows into the pool but leaves the id counter alone: the next post
    // gets id 3 and takes one row, leaving 4 free.
    EXPECT_EQ(5u, first.m_RowPool.FreeCount());
    EXPECT_EQ(3, first.PostSend(0, data, 1));
    EXPECT_EQ(4u, first.m_RowPool.FreeCount());
}

// A socket is registered under the attached token as it opens (or when the poller is attached
// to an open object), moves with a new token, and is gone from the poller once detached.
TEST(ITPObject, AttachPollerRegistersTheSocketUnderItsToken)
{
    SocketPoller poller;
    SocketPoller::Event events[4];
    bool woken = false;
    UdpTestSocket peer;
    TPUDPServer early(nullptr, TP_OBJECT_RTP_SERVER);
    TPUDPServer late(nullptr, TP_OBJECT_RTCP_SERVER);
    EXPECT_EQ(0, early.AttachPoller(&poller, 7ull << 32));
    ASSERT_GE(early.Listen("127.0.0.1", 0, true), 0);
    ASSERT_GE(late.Listen("127.0.0.1", 0, true), 0);
    int earlyPort = 0;
    int latePort = 0;
    BoundHost(early.m_hSocket, &earlyPort);
    BoundHost(late.m_hSocket, &latePort);
    ASSERT_TRUE(peer.SendTo(earlyPort, "e"));
    ASSERT_TRUE(peer.SendTo(latePort, "l"));
    // Both sockets were sent a datagram, but late is not attached yet, so one event is reported.
    ASSERT_EQ(1, poller.Wait(events, 4, 5000, &woken));
    EXPECT_EQ(7ull << 32, events[0].token);
    EXPECT_EQ(static_cast<uint32_t>(SocketPoller::kReadable), events[0].ready);

    late.AttachPoller(&poller, 8ull << 32);
    early.AttachPoller(&poller, 9ull << 32);
    // Neither datagram has been read, so both sockets are still readable and show up under the
    // tokens just attached. The order of the events is not relied on, hence the sort.
    ASSERT_EQ(2, poller.Wait(events, 4, 5000, &woken));
    std::vector<uint64_t> tokens{events[0].token, events[1].token};
    std::sort(tokens.begin(), tokens.end());
    EXPECT_EQ((std::vector<uint64_t>{8ull << 32, 9ull << 32}), tokens);

    early.AttachPoller(nullptr, 0);
    late.Close();
    EXPECT_EQ(0, poller.Wait(events, 4, 0, &woken));
}

TEST(ITPObject, DestructionReleasesEveryQueuedRowExactlyOnce)
{
    std::vector<DataRow*> rows;
    {
        RecordingListener listener;
        TPUDPClient client(&listener, TP_OBJECT_RTP_CLIENT);
        ASSERT_GE(client.Connect("127.0.0.1", 9), 0);
        static const char data[] = "abc";
        for (int i = 0; i < 3; ++i) {
            client.PostSend(0, data, 3);
        }
        // Two extra references and no pool: a row released once too often stays alive to be
        // counted, and the last of these Releases frees it.
        for (DataRow* row : *client.GetSendQueue(0)) {
            row->AddRef();
            row->AddRef();
            // Without this the last Release would hand the row to a pool that is destroyed
            // together with the client.
            row->m_pPool = nullptr;
            rows.push_back(row);
        }
        EXPECT_TRUE(listener.events.empty());
    }
    ASSERT_EQ(3u, rows.size());
    for (DataRow* row : rows) {
        // Each count was raised from 1 to 3 and the client's destruction takes one, leaving 2:
        // these calls return 1 and 0. A second release by the client would make the first call
        // return 0.
        EXPECT_EQ(1, row->Release());
        EXPECT_EQ(0, row->Release());
    }
}

TEST(ITPObject, OperationsAKindLacksAreNotSupported)
{
    // Overrides none of the operations checked below, so each call lands in the base class.
    struct Plain : ITPObject {
        Plain() : ITPObject(nullptr, 1) { InstallNullMutex(); }
        ~Plain() override { ReleaseMutex(); }
        int32_t PostSend(uint32_t, const char*, int32_t) override { return 0; }
        int32_t Poll() override { return 0; }
        int32_t PollNoSelect() override { return 0; }
        int32_t RawSend(uint32_t, const char*, int32_t) override { return 0; }
        int32_t OnReady(uint64_t, uint32_t, bool*) override { return 0; }
    } object;
    EXPECT_EQ(-101, object.Listen(nullptr, 1, true));
    EXPECT_EQ(-101, object.Connect("127.0.0.1", 1));
    EXPECT_EQ(-101, object.ConnectFrom(nullptr, 1, "127.0.0.1", 1));
    EXPECT_EQ(-101, object.ClosePeer(1));
    EXPECT_EQ(0, object.Close());
}
