#ifndef VTKIT_CALL_MULAW_H
#define VTKIT_CALL_MULAW_H

#include <cstddef>
#include <cstdint>

namespace vtkitcall {

// G.711 mu-law: one byte per 16-bit linear sample, as carried by RTP payload type 0.
std::uint8_t MuLawEncode(std::int16_t sample);
std::int16_t MuLawDecode(std::uint8_t code);

void MuLawEncodeBlock(const std::int16_t* samples, std::size_t count, std::uint8_t* codes);
void MuLawDecodeBlock(const std::uint8_t* codes, std::size_t count, std::int16_t* samples);

}  // namespace vtkitcall

#endif
