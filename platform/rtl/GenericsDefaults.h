#pragma once
// The generic comparer interfaces of the run-time library stand-in, for hash-keyed and sorted
// containers. A class implements IEqualityComparer for one element type at most (the
// identifier does not depend on it).

#include "platform/rtl/Interfaces.h"

template <class T> struct IEqualityComparer : IUnknown {
    ZOLV_INTERFACE(IEqualityComparer, "{BB6B0506-EA7E-4612-AFCC-6C4411E39FFD}")
    virtual bool Equals(const T& left, const T& right) = 0;
    virtual Integer GetHashCode(const T& value) = 0;

protected:
    ~IEqualityComparer() = default;
};
