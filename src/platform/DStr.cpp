/*
 * Copies text into a fixed buffer, cutting it to fit, and returns the length without the
 * terminator.
 */
#include "platform/DStr.h"

#include <cstring>

namespace nbase {

int DStr::strcpy_x(char* dst, int size, const char* src)
{
    if (dst == nullptr || size < 1)
        return 0;
    int n = 0;
    if (src != nullptr) {
        // With size 4 and "hello", n stops at 3 and dst[3] takes the zero byte.
        while (n < size - 1 && src[n] != '\0')
            ++n;
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
    dst[n] = '\0';
    return n;
}

}  // namespace nbase
