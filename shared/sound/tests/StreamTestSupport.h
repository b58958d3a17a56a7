#pragma once
// Byte sources for the cache and decoder tests: a stream whose bytes are computed from their
// offset (any size without memory or disk), which counts its reads, can be told to stop
// delivering or to block on an event at an offset.

#include "platform/rtl/Interfaces.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/apiCore.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace soundtest {

// Eight bytes at a time, so that large sources stay quick under the sanitizers.
inline std::uint64_t PatternWord(Int64 index) {
    std::uint64_t z = std::uint64_t(index) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    return z ^ (z >> 31);
}
inline void FillPattern(Int64 offset, Byte* out, Int64 count) {
    Int64 i = 0;
    while (i < count && (offset + i) % 8 != 0) {
        out[i] = Byte(PatternWord((offset + i) / 8) >> (8 * ((offset + i) % 8)));
        ++i;
    }
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t w = PatternWord((offset + i) / 8);
        std::memcpy(out + i, &w, 8);
    }
    for (; i < count; ++i)
        out[i] = Byte(PatternWord((offset + i) / 8) >> (8 * ((offset + i) % 8)));
}
inline std::string Pattern(Int64 offset, Int64 count) {
    std::string s(std::size_t(count), '\0');
    FillPattern(offset, reinterpret_cast<Byte*>(s.data()), count);
    return s;
}

class TPatternStream : public TInterfacedObject, public IZOLVStream {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVStream)
public:
    explicit TPatternStream(Int64 size) : size_(size) {}

    // Reads at or beyond this offset wait for Unblock (at most a minute, then they go on).
    void BlockFrom(Int64 offset) { blockFrom_ = offset; }
    void Unblock() { release_.Signal(); }
    TVUXEvent& Entered() { return entered_; }
    bool Blocked() const { return blocked_.load(); }
    // Offsets from here on read as the end.
    void DeliverUpTo(Int64 offset) { deliverUpTo_ = offset; }
    void FailSeeks(bool fail) { failSeeks_ = fail; }

    int Reads() const { return reads_.load(); }

    Int64 GetSize() noexcept override { return size_; }
    HRESULT SetSize(Int64) noexcept override { return E_NOTIMPL; }
    Int64 GetPosition() noexcept override {
        std::lock_guard<std::mutex> g(lock_);
        return position_;
    }
    HRESULT Seek(Int64 offset, Integer mode) noexcept override {
        if (failSeeks_) return E_FAIL;
        std::lock_guard<std::mutex> g(lock_);
        const Int64 base = mode == 0 ? 0 : mode == 1 ? position_ : size_;
        if (base + offset < 0) return E_FAIL;
        position_ = base + offset;
        return S_OK;
    }
    Int64 Read(void* buffer, Int64 count) noexcept override {
        Int64 at;
        {
            std::lock_guard<std::mutex> g(lock_);
            at = position_;
        }
        ++reads_;
        if (at >= blockFrom_.load()) {
            blocked_ = true;
            entered_.Signal();
            release_.WaitFor(60000);
            blocked_ = false;
        }
        const Int64 n = std::max<Int64>(0, std::min(count, std::min(size_, deliverUpTo_.load()) - at));
        FillPattern(at, static_cast<Byte*>(buffer), n);
        std::lock_guard<std::mutex> g(lock_);
        position_ = at + n;
        return n;
    }
    HRESULT Write(const void*, Int64, Int64*) noexcept override { return E_NOTIMPL; }

private:
    const Int64 size_;
    std::mutex lock_;
    Int64 position_ = 0;
    std::atomic<int> reads_{0};
    std::atomic<Int64> blockFrom_{INT64_MAX};
    std::atomic<Int64> deliverUpTo_{INT64_MAX};
    std::atomic<bool> failSeeks_{false};
    std::atomic<bool> blocked_{false};
    TVUXEvent entered_{true, false};
    TVUXEvent release_{true, false};
};

} // namespace soundtest
