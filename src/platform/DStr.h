#ifndef VTKIT_PLATFORM_DSTR_H
#define VTKIT_PLATFORM_DSTR_H

namespace nbase {

// Bounded string helpers of the base library.
class DStr {
public:
    // Copies at most size - 1 characters of src into dst and terminates dst with a zero byte.
    // Does nothing when dst is null or size is below 1; a null src gives an empty dst.
    static int strcpy_x(char* dst, int size, const char* src);
};

}  // namespace nbase

#endif
