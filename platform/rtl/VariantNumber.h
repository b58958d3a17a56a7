#pragma once
// The numeric view of a Variant that its operators work on. Internal to the run-time library.

#include "platform/rtl/Variants.h"

namespace rtl::detail {

struct VariantNumber {
    bool isDouble = false;
    bool narrow = true; // from a 32-bit or smaller integer (or Empty, boolean, short integer text)
    Int64 i = 0;
    double d = 0;

    double AsDouble() const { return isDouble ? d : static_cast<double>(i); }
};

[[noreturn]] void VariantCastError(TVarType from, TVarType to);
// Empty as 0, booleans as -1/0, texts parsed; `target` names the type in the error.
VariantNumber ToNumber(const Variant& v, TVarType target);
// Doubles round half to even; EVariantOverflowError beyond Int64.
Int64 ToInt64(const VariantNumber& n);
// An Integer when narrow and it fits, else an Int64.
Variant MakeInteger(Int64 v, bool narrow);

} // namespace rtl::detail
