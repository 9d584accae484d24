#include "Transport/ITPObject.h"

#include "Transport/TPUDPClient.h"
#include "Transport/TPUDPServer.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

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

    first.m_nSendSeq = 0x7FFEFFFE;
    EXPECT_EQ(0x7FFEFFFF, first.PostSend(0, data, 1));
    EXPECT_EQ(1, first.PostSend(0, data, 1));
    EXPECT_EQ(2, first.PostSend(0, data, 1));

    // Rows are posted unchecked, also while the object has no socket.
    ASSERT_EQ(5u, first.GetSendQueue(12345)->size());
    const DataRow* row = first.GetSendQueue(0)->back();
    EXPECT_EQ(data, row->m_pData);
    EXPECT_EQ(1u, row->m_nLen);
    EXPECT_EQ(0u, row->m_nPeer);
    EXPECT_EQ(INVALID_SOCKET, row->m_hSocket);
    EXPECT_EQ(0, first.ClearSendQueue());
    EXPECT_TRUE(first.m_queSend.empty());
    EXPECT_EQ(5u, first.m_RowPool.FreeCount());
    EXPECT_EQ(3, first.PostSend(0, data, 1));
    EXPECT_EQ(4u, first.m_RowPool.FreeCount());
}

TEST(ITPObject, FillFdSetsAddsTheOpenSocketOnceAndRespectsCapacity)
{
    TPUDPServer closed(nullptr, TP_OBJECT_RTP_SERVER);
    TPFdSet readSet(2);
    TPFdSet writeSet(1);
    int maxSocket = -7;
    EXPECT_EQ(0, closed.FillFdSets(&maxSocket, &readSet, &writeSet));
    EXPECT_EQ(0u, readSet.Count());
    EXPECT_EQ(0u, writeSet.Count());
    EXPECT_EQ(-7, maxSocket);

    TPUDPServer first(nullptr, TP_OBJECT_RTP_SERVER);
    TPUDPServer second(nullptr, TP_OBJECT_RTCP_SERVER);
    ASSERT_GE(first.Listen("127.0.0.1", 0, true), 0);
    ASSERT_GE(second.Listen("127.0.0.1", 0, true), 0);
    maxSocket = 0;
    first.FillFdSets(&maxSocket, &readSet, &writeSet);
    first.FillFdSets(&maxSocket, &readSet, &writeSet);
    EXPECT_EQ(1u, readSet.Count());
    EXPECT_EQ(1u, writeSet.Count());
    EXPECT_EQ(first.m_hSocket, maxSocket);

    second.FillFdSets(&maxSocket, &readSet, &writeSet);
    EXPECT_TRUE(readSet.IsSet(second.m_hSocket));
    EXPECT_FALSE(writeSet.IsSet(second.m_hSocket));
    EXPECT_EQ(std::max(first.m_hSocket, second.m_hSocket), maxSocket);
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
            row->m_pPool = nullptr;
            rows.push_back(row);
        }
        EXPECT_TRUE(listener.events.empty());
    }
    ASSERT_EQ(3u, rows.size());
    for (DataRow* row : rows) {
        EXPECT_EQ(1, row->Release());
        EXPECT_EQ(0, row->Release());
    }
}

TEST(ITPObject, BaseOnSelectCountsTheSocketInEachSet)
{
    struct Plain : ITPObject {
        Plain() : ITPObject(nullptr, 1) { InstallNullMutex(); }
        ~Plain() override { ReleaseMutex(); }
        int32_t PostSend(uint32_t, const char*, int32_t) override { return 0; }
        int32_t Poll() override { return 0; }
        int32_t PollNoSelect() override { return 0; }
        int32_t RawSend(uint32_t, const char*, int32_t) override { return 0; }
    } object;
    EXPECT_EQ(-101, object.Listen(nullptr, 1, true));
    EXPECT_EQ(-101, object.Connect("127.0.0.1", 1));
    EXPECT_EQ(-101, object.ConnectFrom(nullptr, 1, "127.0.0.1", 1));
    EXPECT_EQ(-101, object.ClosePeer(1));
    EXPECT_EQ(0, object.Close());

    object.m_hSocket = 42;
    TPFdSet both;
    both.Add(42);
    TPFdSet none;
    bool changed = false;
    struct {
        int ready;
        TPFdSet* readSet;
        TPFdSet* writeSet;
        int left;
    } cases[] = {
        {2, &both, &both, 0},
        {1, &both, &both, 0},
        {3, &none, &both, 2},
        {0, &both, &both, 0},
    };
    for (const auto& c : cases) {
        int ready = c.ready;
        EXPECT_EQ(0, object.OnSelect(&ready, c.readSet, c.writeSet, &changed));
        EXPECT_EQ(c.left, ready) << c.ready;
    }
    EXPECT_FALSE(changed);
    object.m_hSocket = INVALID_SOCKET;
}
