#ifndef VTKIT_TESTS_CALLTESTSUPPORT_H
#define VTKIT_TESTS_CALLTESTSUPPORT_H

// Helpers for the tests that run whole calls: counting the process's threads and descriptors, a
// plain UDP peer on loopback, and reading RTP headers.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/VTKITTypes.h"

namespace calltest {

inline int CountDirEntries(const char* path)
{
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    int n = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            ++n;
    }
    closedir(dir);
    return n;
}

// Open descriptors of this process (the directory stream's own one is counted every time alike).
inline int CountOpenFds() { return CountDirEntries("/proc/self/fd"); }

#if defined(__SANITIZE_THREAD__)
#define VTKIT_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VTKIT_TEST_THREAD_SANITIZER 1
#endif
#endif

// Threads of this process. ThreadSanitizer starts a thread of its own when the process creates
// its first thread: under it, one thread is started and joined before the first count, so that
// the sanitizer's thread is already there in every baseline.
inline int CountThreads()
{
#ifdef VTKIT_TEST_THREAD_SANITIZER
    static const bool sanitizerThreadRunning = (std::thread([] {}).join(), true);
    (void)sanitizerThreadRunning;
#endif
    return CountDirEntries("/proc/self/task");
}

// True when the only network interface is loopback: the private namespace the test scripts make,
// where no name query can leave the machine.
inline bool InPrivateNetwork()
{
    // /proc/net/dev lists the interfaces of this process's own namespace (sysfs may show the host's).
    FILE* f = std::fopen("/proc/net/dev", "r");
    if (!f)
        return false;
    char line[512];
    int interfaces = 0;
    bool onlyLo = true;
    while (std::fgets(line, sizeof line, f)) {
        const char* colon = std::strchr(line, ':');
        if (!colon)
            continue; // the two heading lines
        ++interfaces;
        const char* name = line;
        while (*name == ' ')
            ++name;
        if (std::string(name, colon) != "lo")
            onlyLo = false;
    }
    std::fclose(f);
    return interfaces > 0 && onlyLo;
}

// Polls the predicate every few milliseconds until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct RtpHeader {
    bool marker;
    int payloadType;
    uint16_t sequence;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
};

inline RtpHeader ParseRtp(const std::vector<uint8_t>& d)
{
    RtpHeader h{};
    if (d.size() < 12)
        return h;
    h.marker = (d[1] & 0x80) != 0;
    h.payloadType = d[1] & 0x7F;
    h.sequence = static_cast<uint16_t>((d[2] << 8) | d[3]);
    h.timestamp = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
    h.payload.assign(d.begin() + 12, d.end());
    return h;
}

inline std::vector<uint8_t> BuildRtp(int payloadType, uint16_t sequence, uint32_t timestamp,
                                     const std::string& payload)
{
    std::vector<uint8_t> d(12, 0);
    d[0] = 0x80;
    d[1] = static_cast<uint8_t>(payloadType);
    d[2] = static_cast<uint8_t>(sequence >> 8);
    d[3] = static_cast<uint8_t>(sequence);
    d[4] = static_cast<uint8_t>(timestamp >> 24);
    d[5] = static_cast<uint8_t>(timestamp >> 16);
    d[6] = static_cast<uint8_t>(timestamp >> 8);
    d[7] = static_cast<uint8_t>(timestamp);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// A UDP port pair on 127.0.0.1 taken from the system (RTP port and the port above it for RTCP).
class UdpPeer {
public:
    UdpPeer()
    {
        for (int attempt = 0; attempt < 50 && m_rtp < 0; ++attempt) {
            int a = Bind(0);
            if (a < 0)
                continue;
            int b = Bind(PortOf(a) + 1);
            if (b < 0) {
                close(a);
                continue;
            }
            m_rtp = a;
            m_rtcp = b;
        }
    }
    ~UdpPeer()
    {
        if (m_rtp >= 0)
            close(m_rtp);
        if (m_rtcp >= 0)
            close(m_rtcp);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool Ok() const { return m_rtp >= 0; }
    int RtpPort() const { return PortOf(m_rtp); }

    // One datagram from the RTP port, waiting at most timeoutMs; false when none came. The
    // sender's port goes to *fromPort when asked for.
    bool Receive(std::vector<uint8_t>* out, int timeoutMs = 10000, int* fromPort = nullptr)
    {
        pollfd p{m_rtp, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        uint8_t buf[65536];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(m_rtp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            return false;
        out->assign(buf, buf + n);
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return true;
    }

    bool SendTo(int port, const std::vector<uint8_t>& data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(m_rtp, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(data.size());
    }

    static int PortOf(int fd)
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return -1;
        return ntohs(a.sin_port);
    }

    // A UDP socket on the given port (0: any) of loopback or of every address, without address
    // reuse, or -1.
    static int Bind(int port, bool anyAddress = false)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

private:
    int m_rtp = -1;
    int m_rtcp = -1;
};

// Peer parameters of a call towards 127.0.0.1 (call type 2, 8000 Hz audio).
inline VTKIT::tagStartVtCallParam StartParam(int remoteAudioPort, int remoteVideoPort, int codec = 1)
{
    VTKIT::tagStartVtCallParam p;
    p.nCallType = 2;
    p.nAudioCodec = codec;
    p.nAudioSampleRate = 8000;
    p.strRemoteIP = "127.0.0.1";
    p.nRemoteAudioPort = remoteAudioPort;
    p.nRemoteVideoPort = remoteVideoPort;
    return p;
}

inline VTKIT::tagInviteVtCallParam InviteParam(int remoteAudioPort, int remoteVideoPort)
{
    VTKIT::tagInviteVtCallParam p;
    static_cast<VTKIT::tagStartVtCallParam&>(p) = StartParam(remoteAudioPort, remoteVideoPort);
    return p;
}

} // namespace calltest

#endif
