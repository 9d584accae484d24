/*
 * Atomic updates give concurrent callers distinct counts, so only one reaches zero.
 */
#include "AX_API/AX_IAddRefAble.h"

int32_t AX_IAddRefAble::AddRef()
{
    return _ref.fetch_add(1) + 1;
}

int32_t AX_IAddRefAble::Release()
{
    const int32_t left = _ref.fetch_sub(1) - 1;
    if (left > 0)
        return left;
    delete this;
    return 0;
}
