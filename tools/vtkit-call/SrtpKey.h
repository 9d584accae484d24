#ifndef VTKIT_CALL_SRTP_KEY_H
#define VTKIT_CALL_SRTP_KEY_H

#include <string>

namespace vtkitcall {

// A fresh master key and salt for the suite, from the system's random source, as the base64 text
// that follows "inline:" in SDP: 30 bytes, 28 for AEAD_AES_128_GCM. Empty when no random source
// could be read.
std::string MakeSrtpKey(const std::string& suite);

// The base64 text (with padding) of the bytes.
std::string Base64(const unsigned char* bytes, std::size_t length);

}  // namespace vtkitcall

#endif
