#ifndef VTKIT_TESTS_API_VTCALLTESTSUPPORT_H
#define VTKIT_TESTS_API_VTCALLTESTSUPPORT_H

// What the call tests share: a host's sink of media and events, the call parameters towards a peer
// on loopback, audio blocks and the frames they arrive as.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/CRTSPVtCall.h"
#include "support/CallTestSupport.h"

namespace vtcalltest {

using namespace VTKIT;
using calltest::InviteParam;
using calltest::StartParam;
using calltest::WaitFor;

// Set on a thread, makes that thread's next allocation throw std::bad_alloc (the test program
// replaces operator new).
extern thread_local bool t_failNextAllocation;

struct Frame {
    int func;
    std::string key;
    int kind;
    std::vector<uint8_t> data;
};

// What one call hands to the host.
struct Sink {
    std::mutex mutex;
    std::vector<Frame> frames;
    std::atomic<int> mediaArrived{0};

    std::vector<Frame> Of(int kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Frame> out;
        for (const Frame& f : frames) {
            if (f.kind == kind)
                out.push_back(f);
        }
        return out;
    }
};

inline int OnMedia(rtsp_media_func_e func, const char* key, int kind, char* data, int len, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    if (!sink)
        return 0;
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->frames.push_back(Frame{func, key ? key : "<null>", kind, std::vector<uint8_t>(data, data + len)});
    return 0;
}

inline void OnEvent(int event, void*, unsigned int, void* user)
{
    if (event == RTSP_EVENT_MEDIA_ARRIVED)
        ++static_cast<Sink*>(user)->mediaArrived;
}

inline std::vector<char> AudioBlock(int index)
{
    std::vector<char> block(160);
    for (size_t j = 0; j < block.size(); ++j)
        block[j] = static_cast<char>(index * 7 + j);
    block[0] = static_cast<char>(index);
    block[1] = static_cast<char>(index >> 8);
    return block;
}

inline std::vector<uint8_t> AudioFrame(const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame(8 + payload.size());
    const uint8_t header[8] = {0x00, 0x00, 0x01, 0xF0, 0x0C, 0x02, static_cast<uint8_t>(payload.size()),
                               static_cast<uint8_t>(payload.size() >> 8)};
    std::copy(header, header + 8, frame.begin());
    std::copy(payload.begin(), payload.end(), frame.begin() + 8);
    return frame;
}

// The audio frames one call received from the other: the peer's opening packet, then every block
// once and in order, each behind the header for codec 1 at 8000 Hz.
inline void ExpectAudioBlocks(Sink& sink, const std::string& key, int blocks)
{
    ASSERT_TRUE(WaitFor([&] { return static_cast<int>(sink.Of(RTSP_DATA_AUDIO).size()) >= blocks + 1; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<Frame> audio = sink.Of(RTSP_DATA_AUDIO);
    ASSERT_EQ(static_cast<size_t>(blocks + 1), audio.size());
    const std::string tunnel = "tunnel";
    EXPECT_EQ(AudioFrame(std::vector<uint8_t>(tunnel.begin(), tunnel.end())), audio[0].data);
    for (int i = 0; i < blocks; ++i) {
        const Frame& f = audio[i + 1];
        std::vector<char> block = AudioBlock(i);
        ASSERT_EQ(AudioFrame(std::vector<uint8_t>(block.begin(), block.end())), f.data) << "block " << i;
    }
    for (const Frame& f : audio) {
        EXPECT_EQ(RTSP_MEDIA_FUNC_VTCALL, f.func);
        EXPECT_EQ(key, f.key);
    }
    EXPECT_EQ(1, sink.mediaArrived.load());
}

inline void SendBlocksBothWays(CRTSPVtCall& a, CRTSPVtCall& b, int blocks)
{
    for (int i = 0; i < blocks; ++i) {
        std::vector<char> block = AudioBlock(i);
        ASSERT_EQ(0, a.SendAudioData(block.data(), static_cast<int>(block.size())));
        ASSERT_EQ(0, b.SendAudioData(block.data(), static_cast<int>(block.size())));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Prepares the call under the media key "key" and starts it towards a peer on loopback.
inline ::testing::AssertionResult PrepareAndStart(CRTSPVtCall& call, int remoteAudioPort, int remoteVideoPort,
                                           Sink* sink = nullptr, int codec = 1,
                                           tagPreStartVtCallResp* respOut = nullptr)
{
    tagPreStartVtCallParam p{"key"};
    tagPreStartVtCallResp r;
    int result = call.PreStartVtCall(p, r, OnMedia, sink);
    if (result != 0)
        return ::testing::AssertionFailure() << "PreStartVtCall returned " << result;
    result = call.StartVtCall(StartParam(remoteAudioPort, remoteVideoPort, codec));
    if (result != 0)
        return ::testing::AssertionFailure() << "StartVtCall returned " << result;
    if (respOut)
        *respOut = r;
    return ::testing::AssertionSuccess();
}

} // namespace vtcalltest

#endif
