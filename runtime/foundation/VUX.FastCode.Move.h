#pragma once
// The choice of the memory move. The C library's memmove already picks the widest
// instructions the processor offers, so it is the one variant here.

#include "runtime/foundation/VUX.FastCode.h"

void FastMoveInitialize(TNUQMoveMethod& routine);
