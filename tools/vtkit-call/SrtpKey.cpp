/*
 * Draws random bytes for an SRTP master key and salt and returns them as base64 text. An empty
 * string means failure, so callers must check for it before using the key.
 */
#include "SrtpKey.h"

#include <random>

namespace vtkitcall {

std::string Base64(const unsigned char* bytes, std::size_t length) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < length; i += 3) {
    const std::size_t left = length - i;
    // Packs up to three bytes into 24 bits and cuts them into four 6-bit digits. Missing bytes
    // count as zero and their digits become '=': 28 bytes give 38 digits and "==".
    const unsigned long group = (static_cast<unsigned long>(bytes[i]) << 16) |
                                (left > 1 ? static_cast<unsigned long>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<unsigned long>(bytes[i + 2]) : 0);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

std::string MakeSrtpKey(const std::string& suite) {
  unsigned char key[30];
  const std::size_t length = suite == "AEAD_AES_128_GCM" ? 28 : 30;
  try {
    std::random_device random;
    for (std::size_t i = 0; i < length; ++i) {
      key[i] = static_cast<unsigned char>(random());
    }
  } catch (...) {
    // std::random_device may throw when it is created or read.
    return std::string();
  }
  return Base64(key, length);
}

}  // namespace vtkitcall
