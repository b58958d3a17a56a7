#pragma once
// The common body of the built-in effects: media types, in-place processing of 32-bit float
// frames, parameter records handed between threads, and delay lines.
//
// Threading story: one thread (the one that pulls samples) sets the types, flushes and
// processes; any thread may set or read the parameter record. Records go through a
// ParameterSlot: the setter stores the words and bumps a version, the processing thread copies
// the record at the start of its next block when the version moved. No locks, no allocation
// and no system call on the block path; buffers are made when the input type is set.

#include "platform/dmo/DSoundFX.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace dmo {

// Tiny values (denormals on the way to silence) and values that are not finite become 0, so
// a feedback loop can neither crawl through denormal arithmetic nor carry a NaN forever.
inline float Sane(float v) {
    const float a = std::fabs(v);
    return a > 1e-20f && a < 1e20f ? v : 0.0f;
}

// A record of 32-bit fields passed from any thread to the processing thread. A read that
// overlaps a write may mix fields of both records (each one valid); the moved version makes
// the next block read again.
template <class T> class ParameterSlot {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    static constexpr std::size_t kWords = sizeof(T) / 4;

public:
    explicit ParameterSlot(const T& initial) { Store(initial); }

    void Store(const T& value) {
        std::uint32_t w[kWords];
        std::memcpy(w, &value, sizeof(T));
        for (std::size_t i = 0; i < kWords; ++i)
            words_[i].store(w[i], std::memory_order_relaxed);
        version_.fetch_add(1, std::memory_order_release);
    }
    T Load() const {
        std::uint32_t w[kWords];
        for (std::size_t i = 0; i < kWords; ++i)
            w[i] = words_[i].load(std::memory_order_relaxed);
        T value;
        std::memcpy(&value, w, sizeof(T));
        return value;
    }
    // True, with the record, when it was stored since the version in seen.
    bool Take(T& value, std::uint32_t& seen) const {
        const std::uint32_t v = version_.load(std::memory_order_acquire);
        if (v == seen) return false;
        value = Load();
        seen = v;
        return true;
    }

private:
    std::atomic<std::uint32_t> words_[kWords];
    std::atomic<std::uint32_t> version_{0};
};

// A ring of samples; its size is a power of two at least the longest delay asked for plus two.
class DelayLine {
public:
    void Allocate(Integer maxDelay);
    void Clear();
    // The sample written delay samples ago (1 = the previous one).
    float Tap(Integer delay) const { return buffer_[(write_ - std::uint32_t(delay)) & mask_]; }
    // Linear interpolation between whole taps; delay at least 1.
    float TapFrac(float delay) const {
        const Integer whole = Integer(delay);
        const float frac = delay - float(whole);
        return Tap(whole) + frac * (Tap(whole + 1) - Tap(whole));
    }
    void Push(float v) {
        buffer_[write_ & mask_] = Sane(v);
        ++write_;
    }

private:
    std::vector<float> buffer_ = std::vector<float>(4, 0.0f);
    std::uint32_t mask_ = 3;
    std::uint32_t write_ = 0;
};

// Milliseconds to samples, at least one.
inline Integer MsToSamples(float ms, Integer rate) {
    return std::max<Integer>(1, Integer(std::lround(double(ms) * rate / 1000.0)));
}

// The clamped copy of a field; false for a value that is not a number.
inline bool ClampField(float& field, float lo, float hi) {
    if (std::isnan(field)) return false;
    field = std::fmin(std::fmax(field, lo), hi);
    return true;
}
inline void ClampField(LONG& field, LONG lo, LONG hi) {
    field = std::min(std::max(field, lo), hi);
}

class TAudioEffect : public TInterfacedObject, public IMediaObject, public IMediaObjectInPlace {
    ZOLV_CLASS(TAudioEffect, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IMediaObject, IMediaObjectInPlace)
public:
    ~TAudioEffect() override;

    HRESULT GetStreamCount(DWORD* inputStreams, DWORD* outputStreams) noexcept override;
    HRESULT SetInputType(DWORD stream, const DMO_MEDIA_TYPE* pmt, DWORD flags) noexcept override;
    HRESULT SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* pmt, DWORD flags) noexcept override;
    HRESULT GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* pmt) noexcept override;
    HRESULT GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* pmt) noexcept override;
    HRESULT Flush() noexcept override;
    HRESULT Discontinuity(DWORD stream) noexcept override;
    HRESULT AllocateStreamingResources() noexcept override;
    HRESULT FreeStreamingResources() noexcept override;

    HRESULT Process(ULONG size, BYTE* data, REFERENCE_TIME start, DWORD flags) noexcept override;
    HRESULT Clone(IMediaObjectInPlace** clone) noexcept override;
    HRESULT GetLatency(REFERENCE_TIME* latency) noexcept override;

protected:
    Integer Channels() const { return channels_; }
    Integer Rate() const { return rate_; }

    // Makes the state for a new format (buffers are allocated here, never while processing).
    virtual void Configure(Integer channels, Integer rate) = 0;
    // Forgets the history.
    virtual void Reset() = 0;
    // Takes up a new parameter record, if one came; runs at the start of every block.
    virtual void Update() = 0;
    // count interleaved frames in place.
    virtual void Render(float* frames, Integer count) = 0;
    // A new object of the same class with the same parameters.
    virtual TAudioEffect* NewClone() const = 0;

private:
    // S_OK when the type is 32-bit float audio, 1 to 8 channels, 1 Hz to 768 kHz.
    static HRESULT CheckType(const DMO_MEDIA_TYPE* pmt, WAVEFORMATEX& wave);

    bool typeSet_ = false;
    WAVEFORMATEX wave_{};
    Integer channels_ = 0;
    Integer rate_ = 0;
};

// An effect with one parameter record behind its parameter interface Interface.
template <class Record, class Interface> class TParameterisedEffect : public TAudioEffect, public Interface {
public:
    explicit TParameterisedEffect(const Record& defaults) : slot_(defaults) {}

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return TAudioEffect::QueryInterface(iid, obj);
    }
    Integer AddRef() noexcept override { return TAudioEffect::AddRef(); }
    Integer Release() noexcept override { return TAudioEffect::Release(); }

    HRESULT SetAllParameters(const Record* params) noexcept override {
        if (!params) return E_POINTER;
        Record p = *params;
        if (!Clamp(p)) return E_INVALIDARG;
        slot_.Store(p);
        return S_OK;
    }
    HRESULT GetAllParameters(Record* params) noexcept override {
        if (!params) return E_POINTER;
        *params = slot_.Load();
        return S_OK;
    }

protected:
    void* GetInterfaceEntry(const TGUID& iid) override {
        if (iid == Interface::IID) return static_cast<Interface*>(this);
        return TAudioEffect::GetInterfaceEntry(iid);
    }
    // Brings every field into its range; false for a field that is not a number.
    virtual bool Clamp(Record& p) const = 0;
    // The working values of a record for the current format.
    virtual void Derive(const Record& p) = 0;
    // After a new format: the current record's working values.
    void DeriveCurrent() { Derive(slot_.Load()); }
    void Update() override {
        Record p;
        if (slot_.Take(p, seen_)) Derive(p);
    }
    // A new Self (a descendant) with this effect's record.
    template <class Self> TAudioEffect* CloneWithRecord() const {
        auto* copy = new Self;
        copy->slot_.Store(slot_.Load());
        return copy;
    }

    ParameterSlot<Record> slot_;

private:
    std::uint32_t seen_ = 0;
};

// One delay line per channel, each for delays up to maxDelay samples.
std::vector<DelayLine> MakeDelayLines(Integer channels, Integer maxDelay);

TAudioEffect* NewWavesReverb();
TAudioEffect* NewEcho();
TAudioEffect* NewChorus();
TAudioEffect* NewFlanger();

} // namespace dmo
