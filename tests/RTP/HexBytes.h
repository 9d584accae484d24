/*
 * Formats bytes as text so that a failed packet comparison shows readable hexadecimal; a count of
 * 0 gives an empty string.
 */
#ifndef VTKIT_TESTS_RTP_HEXBYTES_H
#define VTKIT_TESTS_RTP_HEXBYTES_H

#include <cstddef>
#include <cstdio>
#include <string>

// "81 C9 00 07 ...": the bytes in upper-case hexadecimal, separated by blanks.
inline std::string HexBytes(const void* data, size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::string text;
    // Room for a blank, two digits and the terminating zero.
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", p[i]);
        text += byte;
    }
    return text;
}

#endif
