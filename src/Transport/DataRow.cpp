/*
 * Counts a row's references down and, at exactly zero, recycles or deletes the row.
 */
#include "Transport/DataRow.h"

int32_t DataRow::Release()
{
    const int32_t n = --_ref;
    if (n > 0) {
        return n;
    }
    if (n < 0) {
        return n;
    }
    if (m_pPool == nullptr) {
        delete this;
        return 0;
    }
    // Cleared before Put, since the row may be reused from then on.
    m_nBegun = 0;
    m_pPool->Put(this);
    return n;
}
