/*
 * Checks the bounded string copy on fitting, cut and empty input, using a prefilled buffer to
 * reveal stray writes.
 */
#include "platform/DStr.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DStr, CopiesAtMostSizeLessOneAndTerminates)
{
    struct Row { const char* src; int size; const char* expected; };
    const Row rows[] = {
        {"192.168.1.20", 64, "192.168.1.20"},
        {"server_port=5000-5001", 5, "serv"},  // token cut: length plus one
        {"abc", 1, ""},
        {"", 8, ""},
    };
    for (const Row& r : rows) {
        char dst[64];
        std::memset(dst, 'x', sizeof dst);
        nbase::DStr::strcpy_x(dst, r.size, r.src);
        EXPECT_STREQ(r.expected, dst) << r.src << " size " << r.size;
        // For "serv" with size 5 the terminator sits at index 4, so index 5 must still hold the
        // fill.
        EXPECT_EQ('x', dst[std::strlen(r.expected) + 1]) << "wrote past the terminator";
    }
}
