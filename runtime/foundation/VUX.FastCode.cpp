/*
 * Small numeric and memory helpers; both truncations share one range check.
 */
#include "runtime/foundation/VUX.FastCode.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {
template <class F> Integer Truncated(F value) {
    // Negated so that NaN, which fails both comparisons, also gives INT_MIN; the double
    // 2147483647.9 still passes and gives 2147483647.
    if (!(value > F(INT_MIN) - F(1) && value < F(INT_MAX) + F(1))) return INT_MIN;
    return Integer(value);
}
} // namespace

float FastAbs(float value) {
    return std::fabs(value);
}

Integer FastSign(float value) {
    // NaN and both zeros give 0.
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}

Integer FastTrunc(float value) {
    return Truncated(value);
}

Integer FastTrunc(double value) {
    return Truncated(value);
}

void FastZeroMem(void* buffer, NativeInt count) {
    if (buffer && count > 0) std::memset(buffer, 0, std::size_t(count));
}
