/*
 * Converts doubles to Int64 with a range check, scales integers through a 64-bit product, and
 * produces pseudo-random numbers from one shared engine. The functions that return random numbers
 * take their bits from Draw, which holds the generator's lock for one engine step. SetRandSeed
 * restarts the same sequence under that lock.
 */
#include "platform/rtl/MathRoutines.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <mutex>
#include <random>

namespace {

// Doubles in [-2^63, 2^63) convert to Int64 exactly.
Int64 CheckedInt64(double v) {
    // The negated range test also catches NaN, which fails every comparison.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) throw EInvalidOp();
    return static_cast<Int64>(v);
}

struct Generator {
    std::mutex lock;
    std::mt19937_64 engine{0};
};

Generator& Gen() {
    static Generator g;
    return g;
}

UInt64 Draw() {
    Generator& g = Gen();
    std::lock_guard<std::mutex> hold(g.lock);
    return g.engine();
}

} // namespace

Int64 Round(double value) {
    return CheckedInt64(std::nearbyint(value));
}

Int64 Trunc(double value) {
    return CheckedInt64(std::trunc(value));
}

Integer MulDiv(Integer a, Integer b, Integer c) {
    if (c == 0) return -1;
    const Int64 p = static_cast<Int64>(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const UInt64 up = p < 0 ? 0 - static_cast<UInt64>(p) : static_cast<UInt64>(p);
    const UInt64 uc = c < 0 ? 0 - static_cast<UInt64>(static_cast<Int64>(c)) : static_cast<UInt64>(c);
    // Adding half the divisor rounds the magnitude: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1 /
    // 2 gives -4.
    const UInt64 q = (up + uc / 2) / uc;
    if (q > (negative ? 2147483648ull : 2147483647ull)) return -1;
    return negative ? static_cast<Integer>(-static_cast<Int64>(q)) : static_cast<Integer>(q);
}

double Random() {
    return static_cast<double>(Draw() >> 11) * 0x1.0p-53;
}

Integer Random(Integer range) {
    if (range <= 0) return 0;
    // The high 32 bits act as a fraction of 2^32: with range 10, a high half of 2^31 gives 5.
    return static_cast<Integer>((Draw() >> 32) * static_cast<UInt64>(range) >> 32);
}

Integer RandomRange(Integer a, Integer b) {
    // Computed in 64 bits because the span can reach 2^32 - 1.
    const Int64 lo = std::min(a, b), span = static_cast<Int64>(std::max(a, b)) - lo;
    if (span == 0) return a;
    return static_cast<Integer>(lo + static_cast<Int64>((Draw() >> 32) * static_cast<UInt64>(span) >> 32));
}

void Randomize() {
    std::random_device rd;
    SetRandSeed((static_cast<UInt64>(rd()) << 32) ^ rd());
}

void SetRandSeed(UInt64 seed) {
    Generator& g = Gen();
    std::lock_guard<std::mutex> hold(g.lock);
    g.engine.seed(seed);
}
