/*
 * Keeps the gains and preamp of a graphic equalizer, turns the gains into an FIR filter and
 * convolves blocks of samples with it by FFT. Setters and loading write the atomics first, then
 * raise the bands-changed flag and notify the owner. The base Process takes the flag, has
 * CalculateBands rebuild the spectrum and applies the preamp, so the FFT Process calls it before
 * using the spectrum. The overlap buffer carries each channel pair's tail from one block to the
 * next.
 */
#include "shared/sound/JEB.Filters.Equalizer.h"

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// 18 gains of 8 bytes make 144. Loading accepts just this count, so with another BandCount the
// streams saved before are ignored.
constexpr Integer kStreamBytes = TJEBCustomEqualizer::BandCount * 8;

float ClampBandGain(float value) {
    return std::clamp(value, -TJEBCustomEqualizer::MaxGain, TJEBCustomEqualizer::MaxGain);
}

} // namespace

// --- TJEBCustomEqualizer

void TJEBCustomEqualizer::SetEqBand(Integer index, float value) {
    value = ClampBandGain(value);
    auto& gain = gains_[std::size_t(index)];
    if (gain.load(std::memory_order_relaxed) == double(value)) return;
    gain.store(value, std::memory_order_relaxed);
    MarkBandsChanged();
    DoChanged(-1);
}

void TJEBCustomEqualizer::SetEQBandsArr(const double (&bands)[BandCount]) {
    for (Integer i = 0; i < BandCount; ++i)
        gains_[std::size_t(i)].store(bands[i], std::memory_order_relaxed);
    // The flag goes up after the gains: its release store pairs with the acquire exchange in
    // Process, so a rebuild that sees the flag sees these gains too.
    MarkBandsChanged();
    DoChanged(-1);
}

void TJEBCustomEqualizer::GetEQBandsArr(double (&bands)[BandCount]) const {
    for (Integer i = 0; i < BandCount; ++i)
        bands[i] = gains_[std::size_t(i)].load(std::memory_order_relaxed);
}

void TJEBCustomEqualizer::SetPreamp(float value) {
    value = ClampBandGain(value);
    if (jebSameValue(value, Preamp())) return;
    preamp_.store(value, std::memory_order_relaxed);
    preampLevel_.store(DBToLevel(value), std::memory_order_relaxed);
    DoChanged(2);
}

void TJEBCustomEqualizer::ResetBands() {
    // Notifies with code 2 if the preamp changes, while the old gains are still in place; the
    // bands follow with their own notice.
    SetPreamp(0);
    for (auto& gain : gains_)
        gain.store(0, std::memory_order_relaxed);
    MarkBandsChanged();
    DoChanged(-1);
}

void TJEBCustomEqualizer::ResetToDefaults() {
    TJEBCustomFilter::ResetToDefaults();
    ResetBands();
}

void TJEBCustomEqualizer::ConfigLoad(TVUXIniFile& ini) {
    const UnicodeString stem = KeyStem();
    TMemoryStream stream;
    ini.ReadStream(SoundOutSection, stem, &stream);
    stream.SetPosition(0);
    // An empty stream fails the first read and leaves the gains as they are, whereas a missing
    // preamp or active key falls back to 0 or false.
    LoadParamsFromStream(&stream);
    SetPreamp(float(ini.ReadFloat(SoundOutSection, stem + u"Preamp", 0)));
    SetActive(ini.ReadBool(SoundOutSection, stem + u"Active", false));
}

void TJEBCustomEqualizer::ConfigSave(TVUXIniFile& ini) {
    const UnicodeString stem = KeyStem();
    TMemoryStream stream;
    SaveParamsToStream(&stream);
    stream.SetPosition(0);
    ini.WriteStream(SoundOutSection, stem, &stream);
    jebWriteFloat(ini, SoundOutSection, stem + u"Preamp", Preamp(), 0);
    ini.WriteBool(SoundOutSection, stem + u"Active", Active(), false);
}

// Stored little-endian; the machines we build for are.
static_assert(std::endian::native == std::endian::little);

void TJEBCustomEqualizer::LoadParamsFromStream(TStream* stream) {
    std::int32_t count = 0;
    if (stream->Read(&count, 4) != 4 || count != kStreamBytes) return;
    // Read into a local array first, so a stream that ends early changes no gain.
    double bands[BandCount] = {};
    if (stream->Read(bands, kStreamBytes) != kStreamBytes) return;
    for (Integer i = 0; i < BandCount; ++i)
        gains_[std::size_t(i)].store(bands[i], std::memory_order_relaxed);
    MarkBandsChanged();
    DoChanged(-1);
}

void TJEBCustomEqualizer::SaveParamsToStream(TStream* stream) const {
    const std::int32_t count = kStreamBytes;
    double bands[BandCount];
    for (Integer i = 0; i < BandCount; ++i)
        bands[i] = Gain(i);
    stream->WriteBuffer(&count, 4);
    stream->WriteBuffer(bands, kStreamBytes);
}

void TJEBCustomEqualizer::DoFormatChanged() {
    // A bin's frequency depends on the sample rate, so another rate needs another spectrum for the
    // same gains.
    MarkBandsChanged();
}

void TJEBCustomEqualizer::DoSaveStateAndReinitialize(TJEBCustomFilter& target) {
    auto& eq = static_cast<TJEBCustomEqualizer&>(target);
    for (Integer i = 0; i < BandCount; ++i)
        eq.gains_[std::size_t(i)].store(Gain(i), std::memory_order_relaxed);
    eq.preamp_.store(Preamp(), std::memory_order_relaxed);
    eq.preampLevel_.store(PreampLevel(), std::memory_order_relaxed);
    // The spectrum is not copied; the copy computes its own at its first block.
    eq.MarkBandsChanged();
}

void TJEBCustomEqualizer::Process(TJEBSamples& samples) {
    // Cleared before the rebuild, not after: a gain set meanwhile raises the flag again and is
    // taken up at the next block.
    if (bandsChanged_.exchange(false, std::memory_order_acquire)) CalculateBands();
    const float level = PreampLevel();
    if (PreampInUse() && !jebSameValue(level, 1.0f))
        jebScale(samples.Items(), samples.Count() * samples.Channels(), level);
}

ZOLV_CLASS_IMPL(TJEBCustomEqualizer)

// --- TJEBFFTEqualizer

TJEBFFTEqualizer::TJEBFFTEqualizer(TJEBCustomFilterOwner* manager)
    : TJEBCustomEqualizer(manager), work_(std::make_unique<TFastFourierTransform>(FFTSize)),
      overlap_(TComplex::AllocArray(OverlapLength)),
      filter_(std::make_unique<TFastFourierTransform>(FFTSize)) {
    // The first block adds the overlap to its output, so it must start as zeros.
    Flush();
}

TJEBFFTEqualizer::~TJEBFFTEqualizer() = default;

void TJEBFFTEqualizer::Flush() {
    std::fill(overlap_.get(), overlap_.get() + OverlapLength, TComplex{0, 0});
}

double TJEBFFTEqualizer::GetFreqEnhance(double f) const {
    Integer a = -1;
    while (a + 1 < BandCount && EQ_BANDS[a + 1] <= f)
        ++a;
    double f0, g0, f1, g1;
    if (a < 0) {
        f0 = 0, g0 = 0, f1 = EQ_BANDS[0], g1 = Gain(0);
    } else if (a < BandCount - 1) {
        f0 = EQ_BANDS[a], g0 = Gain(a), f1 = EQ_BANDS[a + 1], g1 = Gain(a + 1);
    } else {
        const double fmax = std::min(2.0 * EQ_BANDS[17] - EQ_BANDS[16], SampleRate() / 2.0);
        // Also where half the rate lies below the last band: nothing to interpolate to.
        if (f >= fmax) return 0;
        f0 = EQ_BANDS[17], g0 = Gain(17), f1 = fmax, g1 = 0;
    }
    // In the last branch f0 <= f < fmax, so the divisor is positive there. Halfway between a band
    // at 6 dB and one at 0 dB the result is 6 + (0 - 6) * 0.5 = 3 dB.
    return g0 + (g1 - g0) * (f - f0) / (f1 - f0);
}

void TJEBFFTEqualizer::CalculateBands() {
    // Clears the last build: the bins above N/2 are not written below and must be zero for the
    // one-sided form.
    filter_->Flush();
    TComplex* h = filter_->Buffer();
    const double rate = SampleRate();
    // The one-sided spectrum of the wanted zero-phase response: the inner bins doubled, the
    // zero-frequency and half-rate bins single, so that the real part of the inverse transform
    // is exactly the symmetric response.
    for (Integer i = 0; i <= N / 2; ++i) {
        // Bin i stands for i * rate / 8192: at 44100 Hz bin 1 is about 5.4 Hz and bin 4096 is
        // 22050 Hz.
        const double frequency = double(i) / (N / 2) * rate / 2;
        const double weight = i == 0 || i == N / 2 ? 1 : 2;
        h[i].Re = float(weight * std::pow(10.0, GetFreqEnhance(frequency) / 20));
    }
    filter_->Transform(true);
    // Centre the response on tap N/8 and keep taps 0..N/4 (2049, no taper).
    TComplex* w = work_->Buffer();
    // Time 0 moves to tap 1024, and time -1, at index 8191, wraps to 1023. work_ is free as
    // scratch because Process refills it for every block.
    for (Integer j = 0; j < N; ++j)
        w[(j + Delay) % N] = TComplex{h[j].Re, 0};
    for (Integer j = 0; j < N; ++j)
        h[j] = j < Taps ? w[j] : TComplex{0, 0};
    // In bit-reversed order, as the blocks' spectra are: the product needs no natural order.
    filter_->TransformToBitReversed(false);
    // The inverse transform's 1/N, here once instead of over every block.
    constexpr float scale = 1.0f / float(N);
    for (Integer j = 0; j < N; ++j)
        h[j] = TComplex{h[j].Re * scale, h[j].Im * scale};
}

void TJEBFFTEqualizer::Process(TJEBSamples& samples) {
    TJEBCustomEqualizer::Process(samples);
    const Integer stride = samples.Channels();
    const Integer channels = std::min(stride, 2 * MaxPairs);
    const TComplex* h = filter_->Buffer();
    TComplex* w = work_->Buffer();
    // Two channels at a time: one in the real parts, one in the imaginary parts. The filter is
    // real, so the two convolutions stay apart.
    for (Integer c = 0; c < channels; c += 2) {
        const bool pair = c + 1 < channels;
        TComplex* ov = overlap_.get() + std::size_t(c / 2) * (N / 4);
        float* x = samples.Items();
        for (Integer remaining = samples.Count(); remaining > 0;
             remaining -= BlockLength, x += BlockLength * stride) {
            // A full block of 6144 frames with 2049 taps gives 6144 + 2048 = 8192 results, exactly
            // N, so the circular convolution does not wrap. 10000 frames run as 6144 and 3856.
            const Integer count = std::min(BlockLength, remaining);
            // Stereo frames are already the pairs of floats the complex numbers are.
            const bool interleaved = pair && stride == 2;
            if (interleaved)
                std::memcpy(w, x, std::size_t(count) * sizeof(TComplex));
            else
                for (Integer i = 0; i < count; ++i)
                    w[i] = TComplex{x[i * stride + c], pair ? x[i * stride + c + 1] : 0.0f};
            std::fill(w + count, w + N, TComplex{0, 0});
            work_->TransformToBitReversed(false);
            ComplexMultiply(w, h, N);
            work_->TransformFromBitReversedUnscaled(true);
            // A lone channel's imaginary parts are never read out.
            for (Integer i = 0; i < N / 4; ++i)
                w[i] = TComplex{w[i].Re + ov[i].Re, w[i].Im + ov[i].Im};
            // The tail starts at count, not at BlockLength. After a block of 100 frames, entries
            // 100 to 2047 still hold the rest of the earlier tail, added just above, so short
            // blocks lose nothing.
            std::memcpy(ov, w + count, std::size_t(N / 4) * sizeof(TComplex));
            if (interleaved)
                std::memcpy(x, w, std::size_t(count) * sizeof(TComplex));
            else
                for (Integer i = 0; i < count; ++i) {
                    x[i * stride + c] = w[i].Re;
                    if (pair) x[i * stride + c + 1] = w[i].Im;
                }
        }
    }
}

void TJEBFFTEqualizer::DoSaveStateAndReinitialize(TJEBCustomFilter& target) {
    TJEBCustomEqualizer::DoSaveStateAndReinitialize(target);
    // Lets the copy ring out the last block's tail while the old chain fades. Activating the copy
    // does not flush it, since it is marked as reinitializing.
    std::copy(overlap_.get(), overlap_.get() + OverlapLength,
              static_cast<TJEBFFTEqualizer&>(target).overlap_.get());
}

ZOLV_CLASS_IMPL(TJEBFFTEqualizer)
