#pragma once
// Small numeric helpers and the process-wide memory move of the packages.

#include "platform/rtl/System.h"

// Moves count bytes; overlapping ranges are allowed.
using TNUQMoveMethod = void (*)(const void* source, void* destination, NativeInt count);

// Set before any other unit runs (constant initialization), read only afterwards.
extern TNUQMoveMethod FastMove;

float FastAbs(float value);
// -1, 0 or 1 (0 for NaN).
Integer FastSign(float value);
// Truncated toward zero; NaN and values outside 32 bits give -2147483648, as the processor's
// truncating conversion does.
Integer FastTrunc(float value);
Integer FastTrunc(double value);
void FastZeroMem(void* buffer, NativeInt count);
