#ifndef VTKIT_TESTS_SUPPORT_DESCRIPTORLIMIT_H
#define VTKIT_TESTS_SUPPORT_DESCRIPTORLIMIT_H

#include <sys/resource.h>

// Raises the process's descriptor limit, when needed and allowed, so that descriptor fd can be
// used. False when the hard limit is too low.
inline bool AllowDescriptor(int fd)
{
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return false;
    }
    if (lim.rlim_cur > static_cast<rlim_t>(fd)) {
        return true;
    }
    if (lim.rlim_max <= static_cast<rlim_t>(fd)) {
        return false;
    }
    lim.rlim_cur = static_cast<rlim_t>(fd) + 1;
    return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

#endif
