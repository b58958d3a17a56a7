/*
 * Moves blocks through a replaceable pointer to memmove, so overlapping ranges copy correctly.
 */
#include "runtime/foundation/VUX.FastCode.Move.h"

#include <cstring>

namespace {
void MemMove(const void* source, void* destination, NativeInt count) {
    // A negative count would wrap to a huge size_t.
    if (count > 0 && source != destination) std::memmove(destination, source, std::size_t(count));
}
} // namespace

TNUQMoveMethod FastMove = MemMove;

void FastMoveInitialize(TNUQMoveMethod& routine) {
    routine = MemMove;
}
