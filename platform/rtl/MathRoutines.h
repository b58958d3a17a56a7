#pragma once
// Rounding, multiply-divide and the pseudo-random generator of the run-time library.
// The generator is one process-wide sequence guarded by a lock, so any thread may draw from it.

#include "platform/rtl/System.h"

// Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4); EInvalidOp when not finite or out of range.
Int64 Round(double value);
// Integer part toward zero; EInvalidOp when not finite or out of range.
Int64 Trunc(double value);

// a * b / c in 64 bits, rounded to nearest (halves away from zero); -1 when c is 0 or the
// result does not fit 32 bits.
Integer MulDiv(Integer a, Integer b, Integer c);

// A double in [0, 1).
double Random();
// An integer in [0, range); 0 when range is not positive.
Integer Random(Integer range);
// An integer in [min(a,b), max(a,b)).
Integer RandomRange(Integer a, Integer b);
// Seeds from the system's entropy; SetRandSeed gives a repeatable sequence.
void Randomize();
void SetRandSeed(UInt64 seed);
