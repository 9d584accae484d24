/*
 * Sends deliberately broken or misleading datagrams to the ports of running soak pairs, to load
 * their receive paths. Start opens the socket and launches a thread; Run then goes round the
 * selected pairs at a fixed pace, and MakeGarbage builds a new packet for each port. Stop ends the
 * thread and may be called more than once.
 */
#include "HostileSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "SoakFrame.h"

namespace vtkitsoak {

namespace {

constexpr std::size_t kMaxGarbage = 6000;  // above the 5120 bytes a session takes in

sockaddr_in Loopback(const char* address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

}  // namespace

HostileSender::HostileSender(std::string address, const std::vector<std::unique_ptr<SoakPair>>& pairs, int every,
                             int rate, SoakTotals& totals)
    : m_strAddress(std::move(address)), m_pairs(pairs), m_nEvery(every), m_nRate(rate), m_totals(totals) {}

HostileSender::~HostileSender() {
  // The thread must have ended before the socket closes, or it could send on a closed descriptor.
  Stop();
  if (m_fd != -1) {
    close(m_fd);
  }
}

bool HostileSender::Start() {
  // Non-blocking, so a full send buffer makes sendto fail instead of stalling the thread; such a
  // packet is not counted.
  m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  // Port 0 lets the system choose a free source port.
  sockaddr_in local = Loopback(m_strAddress.c_str(), 0);
  if (m_fd == -1 || bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    return false;
  }
  m_thread = std::thread(&HostileSender::Run, this);
  return true;
}

void HostileSender::Stop() {
  m_bStop = true;
  // The thread looks at the flag once per round, so the join may last until the current sleep
  // ends. Without a started thread there is nothing to join.
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

// A xorshift generator: the same starting state gives the same sequence, and a state of zero would
// stay zero.
std::uint32_t HostileSender::Next() {
  m_nRandom ^= m_nRandom << 13;
  m_nRandom ^= m_nRandom >> 17;
  m_nRandom ^= m_nRandom << 5;
  return m_nRandom;
}

// Returns the length written to `out`, which must have room for kMaxGarbage bytes, the largest
// case.
std::size_t HostileSender::MakeGarbage(const SoakPair& target, std::uint8_t* out) {
  switch (Next() % 6) {
    case 0: {  // random bytes
      const std::size_t n = Next() % 1473;
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(Next());
      }
      return n;
    }
    case 1: {  // a well-formed RTP packet carrying a frame that looks like the pair's own
      std::memset(out, 0, 12);
      out[0] = 0x80;
      out[1] = 0x80;
      out[2] = static_cast<std::uint8_t>(Next());
      FrameId id;
      id.pair = target.Index();
      id.direction = static_cast<std::uint8_t>(Next() % 2);
      // Marks the frame, so that it can be told from one the pair sent itself.
      id.hostile = true;
      id.epoch = Next() % 4;
      id.sequence = Next() % 100;
      EncodeFrame(id, out + 12);
      return 12 + kFrameBytes;
    }
    case 2: {  // RTCP pieces whose length fields lie
      // The size is a multiple of 4 from 4 to 256 bytes, while the length field in bytes 2 and 3
      // stays random and so rarely matches it.
      const std::size_t n = 4 + 4 * (Next() % 64);
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(Next());
      }
      out[0] = 0x80;
      out[1] = 200;
      return n;
    }
    case 3:
      // Sends an empty datagram, which UDP allows.
      return 0;
    case 4:
      std::memset(out, 0x80, kMaxGarbage);
      return kMaxGarbage;
    default: {  // an RTP header announcing CSRC entries, an extension and padding that are not there
      // 0xB0 sets version 2 with the padding and extension bits; the low four bits announce 0 to
      // 15 CSRC entries. At most 7 bytes follow the 12-byte header, too few for two entries.
      out[0] = static_cast<std::uint8_t>(0xB0 | (Next() % 16));
      out[1] = 0;
      const std::size_t n = 12 + Next() % 8;
      for (std::size_t i = 2; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(Next());
      }
      return n;
    }
  }
}

void HostileSender::Run() {
  std::vector<std::uint8_t> buffer(kMaxGarbage);
  // The pause between rounds, not between packets: a rate of 50 gives 20000 microseconds, and each
  // round covers all ports of the selected pairs. A rate of zero or less counts as 1.
  const auto interval = std::chrono::microseconds(1000000 / (m_nRate > 0 ? m_nRate : 1));
  auto next = std::chrono::steady_clock::now();
  std::array<int, 8> ports{};
  while (!m_bStop) {
    // With m_nEvery at 3 this visits pairs 0, 3, 6 and so on; it must be at least 1 for the loop
    // to advance.
    for (std::size_t p = 0; p < m_pairs.size(); p += static_cast<std::size_t>(m_nEvery)) {
      const SoakPair& pair = *m_pairs[p];
      if (!pair.RunningPorts(ports)) {
        continue;
      }
      for (int port : ports) {
        const std::size_t n = MakeGarbage(pair, buffer.data());
        sockaddr_in to = Loopback("127.0.0.1", port);
        if (sendto(m_fd, buffer.data(), n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) {
          ++m_totals.hostileSent;
        }
      }
    }
    // Adding to the planned time rather than to the current one keeps the sending time from
    // slowing the pace.
    next += interval;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) {
      next = now;  // running late: no burst to catch up
    }
    std::this_thread::sleep_until(next);
  }
}

}  // namespace vtkitsoak
