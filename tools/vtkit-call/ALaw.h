#ifndef VTKIT_CALL_ALAW_H
#define VTKIT_CALL_ALAW_H

#include <cstddef>
#include <cstdint>

namespace vtkitcall {

// G.711 A-law: one byte per 16-bit linear sample, as carried by RTP payload type 8 (PCMA).
std::int16_t ALawDecode(std::uint8_t code);
void ALawDecodeBlock(const std::uint8_t* codes, std::size_t count, std::int16_t* samples);

}  // namespace vtkitcall

#endif
