#include "runtime/foundation/VUX.Complex.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxOrder = 15;

// Tables per order: bit reversal, and one stage-table map per direction.
struct TableCache {
    std::mutex lock;
    std::unique_ptr<std::int32_t[]> bitReverse[kMaxOrder + 1];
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

// The usual counter: entry i is i with its order bits reversed.
std::unique_ptr<std::int32_t[]> MakeBitReverse(int order) {
    const std::int32_t n = std::int32_t(1) << order;
    auto t = std::make_unique<std::int32_t[]>(std::size_t(n));
    std::int32_t j = 0;
    for (std::int32_t i = 0; i < n - 1; ++i) {
        t[std::size_t(i)] = j;
        std::int32_t k = n / 2;
        while (k >= 1 && k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    if (n >= 1) t[std::size_t(n - 1)] = n - 1;
    return t;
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
void TablesFor(int order, const std::int32_t*& bitReverse, PFFTTablesMap& plus, PFFTTablesMap& minus) {
    TableCache& c = Cache();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.bitReverse[order]) c.bitReverse[order] = MakeBitReverse(order);
    for (int dir = 0; dir < 2; ++dir) {
        // Missing stages are made from the highest downwards until one that exists is met.
        for (int s = order - 1; s >= 0 && !c.stages[dir][s]; --s)
            c.stages[dir][s] = MakeStage(s, dir == 0 ? +1 : -1);
        for (int s = 0; s < order; ++s)
            c.maps[dir][order].Stage[s] = c.stages[dir][s].get();
    }
    bitReverse = c.bitReverse[order].get();
    plus = &c.maps[0][order];
    minus = &c.maps[1][order];
}

inline TComplex Mul(const TComplex& a, const TComplex& b) {
    const long double ar = a.Re, ai = a.Im, br = b.Re, bi = b.Im;
    return {float(ar * br - ai * bi), float(ar * bi + ai * br)};
}

} // namespace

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
    TablesFor(order, bitReverse_, tables_, scaledTables_);
}

void TFastFourierTransform::Flush() {
    if (bufferLength_ > 0) std::memset(buffer_.get(), 0, sizeof(TComplex) * std::size_t(bufferLength_));
}

void TFastFourierTransform::TransformStep(TComplex* a, bool flag) const {
    for (std::int32_t i = 0; i < n_ - 1; ++i) {
        const std::int32_t j = bitReverse_[i];
        if (i < j) std::swap(a[i], a[j]);
    }
    const TFFTTablesMap& map = flag ? *scaledTables_ : *tables_;
    for (std::int32_t s = 0; s < order_; ++s) {
        const std::int32_t h = std::int32_t(1) << s;
        const TComplex* w = map.Stage[s];
        for (std::int32_t k = 0; k < h; ++k) {
            for (std::int32_t p = k; p < n_; p += 2 * h) {
                const TComplex t = Mul(a[p + h], w[k]);
                a[p + h] = {a[p].Re - t.Re, a[p].Im - t.Im};
                a[p] = {a[p].Re + t.Re, a[p].Im + t.Im};
            }
        }
    }
}

void TFastFourierTransform::Transform(bool flag) {
    TransformStep(buffer_.get(), flag);
    if (flag) {
        const float scale = 1.0f / float(n_);
        for (std::int32_t i = 0; i < n_ && i < bufferLength_; ++i) {
            buffer_[std::size_t(i)].Re *= scale;
            buffer_[std::size_t(i)].Im *= scale;
        }
    }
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
