#include "runtime/foundation/VUX.Complex.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxOrder = 15;
// Entries (16 KiB) that a block of stages works on while it stays in the first-level cache.
constexpr std::int32_t kCacheBlock = 2048;

// Tables per order: the bit-reversal swaps, and one stage-table map per direction.
struct TableCache {
    std::mutex lock;
    std::vector<std::int32_t> swaps[kMaxOrder + 1];
    std::unique_ptr<TComplex[]> stages[2][kMaxOrder + 1];
    TFFTTablesMap maps[2][kMaxOrder + 1] = {};
};

std::unique_ptr<TableCache>& CacheSlot() {
    static std::unique_ptr<TableCache> cache;
    return cache;
}

std::mutex& CacheCreationLock() {
    static std::mutex m;
    return m;
}

TableCache& Cache() {
    std::lock_guard<std::mutex> g(CacheCreationLock());
    auto& slot = CacheSlot();
    if (!slot) slot = std::make_unique<TableCache>();
    return *slot;
}

void FreeCache() {
    std::lock_guard<std::mutex> g(CacheCreationLock());
    CacheSlot().reset();
}

RTL_REGISTER_UNIT("ZOLV.Runtime", 900, "VUX.Complex", nullptr, &FreeCache);

// The pairs (i, j), i < j, that the bit-reversal permutation swaps (j is i with its order bits
// reversed, by the usual counter): a list without a test per entry.
std::vector<std::int32_t> MakeBitReverseSwaps(int order) {
    const std::int32_t n = std::int32_t(1) << order;
    std::vector<std::int32_t> swaps;
    std::int32_t j = 0;
    for (std::int32_t i = 0; i < n - 1; ++i) {
        if (i < j) {
            swaps.push_back(i);
            swaps.push_back(j);
        }
        std::int32_t k = n / 2;
        while (k >= 1 && k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    return swaps;
}

// Stage s has h = 2^s entries e^(iσπk/h), by recurrence in double precision.
std::unique_ptr<TComplex[]> MakeStage(int s, int sigma) {
    const std::int32_t h = std::int32_t(1) << s;
    auto t = TComplex::AllocArray(std::size_t(h));
    const double c = std::cos(M_PI / h), d = sigma * std::sin(M_PI / h);
    double wr = 1, wi = 0;
    for (std::int32_t k = 0; k < h; ++k) {
        t[std::size_t(k)] = {float(wr), float(wi)};
        const double nr = wr * c - wi * d;
        wi = wr * d + wi * c;
        wr = nr;
    }
    return t;
}

// The tables of an order, computed on first need (under the cache lock).
void TablesFor(int order, const std::vector<std::int32_t>*& swaps, PFFTTablesMap& plus,
               PFFTTablesMap& minus) {
    TableCache& c = Cache();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.swaps[order].empty()) c.swaps[order] = MakeBitReverseSwaps(order);
    for (int dir = 0; dir < 2; ++dir) {
        // Missing stages are made from the highest downwards until one that exists is met.
        for (int s = order - 1; s >= 0 && !c.stages[dir][s]; --s)
            c.stages[dir][s] = MakeStage(s, dir == 0 ? +1 : -1);
        for (int s = 0; s < order; ++s)
            c.maps[dir][order].Stage[s] = c.stages[dir][s].get();
    }
    swaps = &c.swaps[order];
    plus = &c.maps[0][order];
    minus = &c.maps[1][order];
}

// Four floats in one register where the machine has them (the compiler splits them otherwise):
// two complex numbers [re0, im0, re1, im1].
using TVec4 = float __attribute__((vector_size(16)));

inline TVec4 Load(const TComplex* p) {
    TVec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(TComplex* p, TVec4 v) {
    std::memcpy(p, &v, sizeof v);
}

// Two stages in one pass: kernel(p0, p1, p2, p3, k) for the four quarters of every block of 4h
// entries at offset k of each, k stepping by the two complex numbers of a vector.
template <class Kernel> inline void ForQuarters(TComplex* a, std::int32_t n, std::int32_t h, Kernel kernel) {
    for (std::int32_t q = 0; q < n; q += 4 * h)
        for (std::int32_t k = 0; k < h; k += 2)
            kernel(a + q + k, a + q + h + k, a + q + 2 * h + k, a + q + 3 * h + k, k);
}

// The transform of 2 points (order 1; order 0 leaves its point).
inline void TwoPoints(TComplex* a, std::int32_t order) {
    if (order != 1) return;
    const TComplex x = a[0], y = a[1];
    a[0] = {x.Re + y.Re, x.Im + y.Im};
    a[1] = {x.Re - y.Re, x.Im - y.Im};
}

// Stages 0 and 1 over four points in bit-reversed order (twiddles 1 and σ·i): out in natural order.
inline void FourPoints(TComplex x0, TComplex x1, TComplex x2, TComplex x3, float sigma, TComplex (&out)[4]) {
    const TComplex b0 = {x0.Re + x1.Re, x0.Im + x1.Im}, b1 = {x0.Re - x1.Re, x0.Im - x1.Im};
    const TComplex b2 = {x2.Re + x3.Re, x2.Im + x3.Im}, b3 = {x2.Re - x3.Re, x2.Im - x3.Im};
    const TComplex t3 = {-sigma * b3.Im, sigma * b3.Re}; // b3 · (±i)
    out[0] = {b0.Re + b2.Re, b0.Im + b2.Im};
    out[2] = {b0.Re - b2.Re, b0.Im - b2.Im};
    out[1] = {b1.Re + t3.Re, b1.Im + t3.Im};
    out[3] = {b1.Re - t3.Re, b1.Im - t3.Im};
}

// Both products y · w at once: y · [wr0, wr0, wr1, wr1] + swap(y) · [-wi0, wi0, -wi1, wi1].
inline TVec4 Twiddle(TVec4 y, TVec4 w) {
    const TVec4 wr = __builtin_shufflevector(w, w, 0, 0, 2, 2);
    const TVec4 wi = __builtin_shufflevector(w, w, 1, 1, 3, 3) * TVec4{-1, 1, -1, 1};
    return y * wr + __builtin_shufflevector(y, y, 1, 0, 3, 2) * wi;
}

inline TComplex Mul(const TComplex& a, const TComplex& b) {
    const long double ar = a.Re, ai = a.Im, br = b.Re, bi = b.Im;
    return {float(ar * br - ai * bi), float(ar * bi + ai * br)};
}

} // namespace

void ComplexMultiply(TComplex* a, const TComplex* b, std::int32_t count) {
    std::int32_t i = 0;
    for (; i + 2 <= count; i += 2)
        Store(a + i, Twiddle(Load(a + i), Load(b + i)));
    for (; i < count; ++i)
        a[i] = {a[i].Re * b[i].Re - a[i].Im * b[i].Im, a[i].Re * b[i].Im + a[i].Im * b[i].Re};
}

std::unique_ptr<TComplex[]> TComplex::AllocArray(std::size_t count) {
    return std::unique_ptr<TComplex[]>(new TComplex[count]);
}

TFastFourierTransform::TFastFourierTransform(TFFTSize size) {
    Initialize(FFTSizePowerOfTwo[size], FFTSizeToInteger[size]);
}

TFastFourierTransform::~TFastFourierTransform() = default;

void TFastFourierTransform::Initialize(std::int32_t order, std::int32_t bufferLength) {
    if (order > kMaxOrder || order < 0) throw Exception(u"Buffer length too long");
    buffer_ = TComplex::AllocArray(std::size_t(bufferLength > 0 ? bufferLength : 0));
    bufferLength_ = bufferLength;
    order_ = order;
    n_ = std::int32_t(1) << order;
    const std::vector<std::int32_t>* swaps = nullptr;
    TablesFor(order, swaps, tables_, scaledTables_);
    swaps_ = swaps->data();
    swapCount_ = std::int32_t(swaps->size() / 2);
}

void TFastFourierTransform::Flush() {
    if (bufferLength_ > 0) std::memset(buffer_.get(), 0, sizeof(TComplex) * std::size_t(bufferLength_));
}

void TFastFourierTransform::BitReverse(TComplex* a) const {
    for (std::int32_t i = 0; i < swapCount_; ++i)
        std::swap(a[swaps_[2 * i]], a[swaps_[2 * i + 1]]);
}

// Decimation in time over bit-reversed input: stage s pairs a[p + k] with a[p + k + h]
// (h = 2^s) and the twiddle of stage s, k; natural order out. The stages whose blocks fit the
// first-level cache run block by block (the same butterflies in each block, so the same
// result), so that a large transform is not streamed through the cache once per pass.
void TFastFourierTransform::StagesInTime(TComplex* a, bool flag) const {
    const TFFTTablesMap& map = flag ? *scaledTables_ : *tables_;
    if (order_ < 2) return TwoPoints(a, order_);
    const float sigma = flag ? -1.0f : 1.0f;
    // Stage pairs s, s + 1 work on blocks of 4h = 2^(s + 2) entries.
    const auto pairs = [&map](TComplex* b, std::int32_t len, std::int32_t s) {
        const std::int32_t h = std::int32_t(1) << s;
        const TComplex* ws = map.Stage[s];
        const TComplex* wt = map.Stage[s + 1];
        ForQuarters(b, len, h,
                    [ws, wt, h](TComplex* p0, TComplex* p1, TComplex* p2, TComplex* p3, std::int32_t k) {
                        const TVec4 w = Load(ws + k);
                        const TVec4 x0 = Load(p0), x2 = Load(p2);
                        const TVec4 t1 = Twiddle(Load(p1), w), t3 = Twiddle(Load(p3), w);
                        const TVec4 b0 = x0 + t1, b1 = x0 - t1, b2 = x2 + t3, b3 = x2 - t3;
                        const TVec4 u2 = Twiddle(b2, Load(wt + k)), u3 = Twiddle(b3, Load(wt + h + k));
                        Store(p0, b0 + u2);
                        Store(p2, b0 - u2);
                        Store(p1, b1 + u3);
                        Store(p3, b1 - u3);
                    });
    };
    // The pairs whose blocks fit kCacheBlock, block by block: stages 0 and 1 (twiddles 1 and
    // ±i) in one pass without multiplications, then the pairs from stage 2.
    std::int32_t inner = 2;
    while (inner + 1 < order_ && (std::int32_t(4) << inner) <= kCacheBlock)
        inner += 2;
    const std::int32_t block = std::min(n_, std::max<std::int32_t>(4, std::int32_t(1) << inner));
    for (std::int32_t b = 0; b < n_; b += block) {
        TComplex* const x = a + b;
        for (std::int32_t p = 0; p < block; p += 4) {
            TComplex out[4];
            FourPoints(x[p], x[p + 1], x[p + 2], x[p + 3], sigma, out);
            std::copy(out, out + 4, x + p);
        }
        for (std::int32_t s = 2; s < inner; s += 2)
            pairs(x, block, s);
    }
    // The other stages two at a time (one pass over the data per pair), two butterflies per
    // vector.
    std::int32_t s = inner;
    for (; s + 1 < order_; s += 2)
        pairs(a, n_, s);
    if (s < order_) {
        const std::int32_t h = std::int32_t(1) << s;
        const TComplex* w = map.Stage[s];
        for (std::int32_t p = 0; p < n_; p += 2 * h)
            for (std::int32_t k = 0; k < h; k += 2) {
                const TVec4 x = Load(a + p + k), t = Twiddle(Load(a + p + h + k), Load(w + k));
                Store(a + p + k, x + t);
                Store(a + p + h + k, x - t);
            }
    }
}

// Decimation in frequency, the same stages from the top down with the twiddle after the
// difference: natural order in, bit-reversed order out; the stages whose blocks fit the cache
// block by block, as above.
void TFastFourierTransform::StagesInFrequency(TComplex* a, bool flag) const {
    const TFFTTablesMap& map = flag ? *scaledTables_ : *tables_;
    if (order_ < 2) return TwoPoints(a, order_);
    const float sigma = flag ? -1.0f : 1.0f;
    // Stage pairs s, s - 1 work on blocks of 4h = 2^(s + 1) entries.
    const auto pairs = [&map](TComplex* b, std::int32_t len, std::int32_t s) {
        const std::int32_t h = std::int32_t(1) << (s - 1);
        const TComplex* ws = map.Stage[s - 1];
        const TComplex* wt = map.Stage[s];
        ForQuarters(b, len, h,
                    [ws, wt, h](TComplex* p0, TComplex* p1, TComplex* p2, TComplex* p3, std::int32_t k) {
                        const TVec4 x0 = Load(p0), x1 = Load(p1), x2 = Load(p2), x3 = Load(p3);
                        const TVec4 b0 = x0 + x2, b2 = Twiddle(x0 - x2, Load(wt + k));
                        const TVec4 b1 = x1 + x3, b3 = Twiddle(x1 - x3, Load(wt + h + k));
                        const TVec4 w = Load(ws + k);
                        Store(p0, b0 + b1);
                        Store(p1, Twiddle(b0 - b1, w));
                        Store(p2, b2 + b3);
                        Store(p3, Twiddle(b2 - b3, w));
                    });
    };
    std::int32_t s = order_ - 1;
    for (; s - 1 >= 2 && (std::int32_t(2) << s) > kCacheBlock; s -= 2)
        pairs(a, n_, s);
    // What is left works within blocks of 2^(s + 1) entries.
    const std::int32_t block = std::min(n_, std::int32_t(2) << s);
    for (std::int32_t b = 0; b < n_; b += block) {
        TComplex* const x = a + b;
        std::int32_t t = s;
        for (; t - 1 >= 2; t -= 2)
            pairs(x, block, t);
        if (t >= 2) {
            const std::int32_t h = std::int32_t(1) << t;
            const TComplex* w = map.Stage[t];
            for (std::int32_t p = 0; p < block; p += 2 * h)
                for (std::int32_t k = 0; k < h; k += 2) {
                    const TVec4 u = Load(x + p + k), v = Load(x + p + h + k);
                    Store(x + p + k, u + v);
                    Store(x + p + h + k, Twiddle(u - v, Load(w + k)));
                }
        }
        // Stages 1 and 0 without multiplications: the same four-point network over the inputs
        // in bit-reversed order, its outputs stored so.
        for (std::int32_t p = 0; p < block; p += 4) {
            TComplex out[4];
            FourPoints(x[p], x[p + 2], x[p + 1], x[p + 3], sigma, out);
            x[p] = out[0], x[p + 1] = out[2], x[p + 2] = out[1], x[p + 3] = out[3];
        }
    }
}

void TFastFourierTransform::TransformStep(TComplex* a, bool flag) const {
    BitReverse(a);
    StagesInTime(a, flag);
}

void TFastFourierTransform::Scale() {
    const float scale = 1.0f / float(n_);
    for (std::int32_t i = 0; i < n_ && i < bufferLength_; ++i) {
        buffer_[std::size_t(i)].Re *= scale;
        buffer_[std::size_t(i)].Im *= scale;
    }
}

void TFastFourierTransform::TransformToBitReversed(bool flag) {
    StagesInFrequency(buffer_.get(), flag);
    if (flag) Scale();
}

void TFastFourierTransform::TransformFromBitReversed(bool flag) {
    StagesInTime(buffer_.get(), flag);
    if (flag) Scale();
}

void TFastFourierTransform::TransformFromBitReversedUnscaled(bool flag) {
    StagesInTime(buffer_.get(), flag);
}

void TFastFourierTransform::Transform(bool flag) {
    TransformStep(buffer_.get(), flag);
    if (flag) Scale();
}

TFastFourierTransformUniversal::TFastFourierTransformUniversal(std::int32_t n) {
    std::int32_t order = 0;
    while ((std::int64_t(1) << order) < 2 * std::int64_t(n) && order <= kMaxOrder)
        ++order;
    Initialize(order, n);
}

TFastFourierTransformUniversal::~TFastFourierTransformUniversal() = default;

void TFastFourierTransformUniversal::Initialize(std::int32_t order, std::int32_t n) {
    if (n < 1) throw Exception(u"Buffer length too long");
    TFastFourierTransform::Initialize(order, n);
    const std::int32_t bigN = Length();
    scale_[0] = 1.0f / float(bigN);
    scale_[1] = 1.0f / (float(bigN) * float(n));
    outputOffset_ = 2 * n - 2;
    work_ = TComplex::AllocArray(std::size_t(bigN));
    // Angles π·m²/n reduced modulo 2n in integers first, so that large lengths keep their
    // precision (m² mod 2n gives the same point on the circle).
    auto angle = [n](std::int64_t m) { return M_PI * double((m * m) % (2 * std::int64_t(n))) / double(n); };
    for (int d = 0; d < 2; ++d) {
        const double sigma = d == 0 ? 1.0 : -1.0;
        chirp_[d] = TComplex::AllocArray(std::size_t(n));
        for (std::int32_t k = 0; k < n; ++k) {
            const double a = sigma * angle(k);
            chirp_[d][std::size_t(k)] = {float(std::cos(a)), float(std::sin(a))};
        }
        filter_[d] = TComplex::AllocArray(std::size_t(bigN));
        for (std::int32_t i = 0; i < bigN; ++i) {
            const double a = -sigma * angle(std::int64_t(outputOffset_) - i);
            filter_[d][std::size_t(i)] = {float(std::cos(a)), float(std::sin(a))};
        }
        TransformStep(filter_[d].get(), false);
    }
}

void TFastFourierTransformUniversal::Transform(bool flag) {
    const int d = flag ? 1 : 0;
    const std::int32_t n = BufferLength(), bigN = Length();
    TComplex* buf = Buffer();
    TComplex* work = work_.get();
    const TComplex* v = chirp_[d].get();
    const TComplex* w = filter_[d].get();
    for (std::int32_t k = 0; k < n; ++k)
        work[k] = Mul(buf[k], v[k]);
    for (std::int32_t k = n; k < bigN; ++k)
        work[k] = {0, 0};
    TransformStep(work, false);
    for (std::int32_t k = 0; k < bigN; ++k)
        work[k] = Mul(work[k], w[k]);
    TransformStep(work, true);
    const float scale = scale_[d];
    for (std::int32_t k = 0; k < n; ++k) {
        const TComplex r = Mul(work[outputOffset_ - k], v[k]);
        buf[k] = {r.Re * scale, r.Im * scale};
    }
}
