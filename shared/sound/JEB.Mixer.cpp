/*
 * Turns float frames pulled from the source into bytes of the device's format and keeps recent
 * frames for visual analysis. GetData refills a block when it is empty, runs it through the mix
 * procedure chosen for the current settings, shows the same frames to the visualizer and removes
 * them. Volume, gains, limiter envelope and block are shared state under the stage lock, and the
 * format has to be set before any data can flow. The visualizer's ring has its own lock, taken
 * inside the stage lock when the mixer calls it.
 */
#include "shared/sound/JEB.Mixer.h"

#include "runtime/foundation/VUX.Complex.h"
#include "shared/sound/JEB.DataAdapter.h"
#include "shared/sound/JEB.Math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// --- Limiter and dither

void TJEBMixerLimiter::Calculate(double attackSeconds, double releaseSeconds, Integer sampleRate) {
    const auto coefficient = [&](double seconds) {
        // A one-pole smoothing factor per frame. 0.5 s at 44100 Hz gives exp(-1/22050), about
        // 0.99995, and a time of 0 gives 0, which makes the envelope follow at once.
        return seconds > 0 && sampleRate > 0 ? float(std::exp(-1.0 / (seconds * sampleRate))) : 0.0f;
    };
    AttackCoefficient = coefficient(attackSeconds);
    ReleaseCoefficient = coefficient(releaseSeconds);
}

TJEBMixerDitherGenerator::TJEBMixerDitherGenerator(TJEBSampleFormat format) {
    // The amplitude for the remaining formats, 10^-50 / 32768, is too small for a float and
    // becomes 0, so Generate then returns 0.
    const double dB = format == sf08 ? -48 : format == sf16 ? -86 : format == sf24 ? -130 : -1000;
    amplitude_ = float(std::pow(10.0, dB / 20) / 32768);
}

float TJEBMixerDitherGenerator::Generate() {
    state1_ = state1_ * 196314165u + 907633515u;
    state2_ = state2_ * 196314165u + 907633515u;
    // Each shifted state is a 14-bit number, 0..16383, so the sum of two has a triangular spread
    // up to 32766. Subtracting the previous sum centres it on 0 and takes out the low frequencies.
    // Dividing by 32768 in the constructor keeps the peak just below the chosen level.
    const Integer sum = Integer(state1_ >> Shift) + Integer(state2_ >> Shift);
    const float result = float(sum - previousSum_) * amplitude_;
    previousSum_ = sum;
    return result;
}

// --- Visualizer

TJEBMixerVisualizer::TJEBMixerVisualizer() : fft_(std::make_unique<TFastFourierTransform>(fs1024)) {}

TJEBMixerVisualizer::~TJEBMixerVisualizer() = default;

void TJEBMixerVisualizer::Initialize(const TJEBStreamFormat& format) {
    const Integer channels = std::max(format.Channels, 1), capacity = std::max(format.SampleRate, 0);
    // The new ring is allocated before the lock is taken, and the old one, swapped into this
    // local, is freed after the guard has let go. The device thread's short try is therefore not
    // spent on memory work.
    std::vector<float> ring(std::size_t(channels) * std::size_t(capacity));
    TVUXLockGuard guard(lock_);
    ring_.swap(ring);
    channels_ = channels;
    capacity_ = capacity;
    start_ = count_ = 0;
    // With one channel the right side reads the same sample as the left.
    rightOffset_ = format.Channels > 1 ? 1 : 0;
    advance_ = format.SampleRate / 30;
}

void TJEBMixerVisualizer::Mixed(const TJEBSamples& samples, Integer frames) {
    if (!lock_.TryEnter(15)) return;
    if (capacity_ > 0 && channels_ == samples.Channels()) {
        frames = std::min(frames, samples.Count());
        // More than a second at once: only its end is kept.
        const Integer skip = std::max(0, frames - capacity_);
        const Integer n = frames - skip;
        // Frames that must go to make room. With a capacity of 44100, 43000 held and 4096 new,
        // 2996 are dropped by moving start_, and the ring ends up full. As n is at most the
        // capacity, dropped never exceeds count_.
        const Integer dropped = std::max(0, count_ + n - capacity_);
        start_ = (start_ + dropped) % capacity_;
        count_ -= dropped;
        const float* from = samples.Items() + std::size_t(skip) * std::size_t(channels_);
        Integer at = (start_ + count_) % capacity_;
        for (Integer left = n; left > 0;) {
            // A block that reaches the end of the ring is copied in two pieces, the second from
            // index 0.
            const Integer piece = std::min(left, capacity_ - at);
            std::memcpy(ring_.data() + std::size_t(at) * std::size_t(channels_), from,
                        std::size_t(piece) * std::size_t(channels_) * sizeof(float));
            from += std::size_t(piece) * std::size_t(channels_);
            left -= piece;
            at = 0;
        }
        count_ += n;
    }
    lock_.Leave();
}

Integer TJEBMixerVisualizer::BufferedFrames() {
    TVUXLockGuard guard(lock_);
    return count_;
}

bool TJEBMixerVisualizer::Calculate(TZOLVVisualData& data, Integer heldFrames) {
    {
        TVUXLockGuard guard(lock_);
        // Checked before anything moves, so a refused call leaves the buffered frames as they
        // were.
        if (count_ < WindowLength || capacity_ <= 0) return false;
        // With 10000 frames buffered and 4000 held by the output, 4976 are skipped. That leaves
        // the 1024 to analyse followed by the 4000 not yet heard.
        if (const Integer skip = count_ - std::max<Integer>(heldFrames, 0) - WindowLength;
            heldFrames > 0 && skip > 0) {
            start_ = (start_ + skip) % capacity_;
            count_ -= skip;
        }
        for (Integer i = 0, f = start_; i < WindowLength; ++i, f = f + 1 == capacity_ ? 0 : f + 1) {
            const float* p = ring_.data() + std::size_t(f) * std::size_t(channels_);
            left_[i] = p[0];
            right_[i] = p[rightOffset_];
        }
        // The step differs from the window length: at 44100 Hz it is 1470 frames, while at 22050
        // Hz it is 735 and successive windows overlap. It is capped so that count_ cannot go below
        // 0.
        const Integer moved = std::min(advance_, count_);
        start_ = (start_ + moved) % capacity_;
        count_ -= moved;
    }
    // The transforms run outside the lock, so the device thread never waits for them.
    CalculateWaveData(data);
    for (Integer kind = 0; kind < 3; ++kind)
        CalculateSpectrum(data.Spectrum[kind], kind);
    return true;
}

void TJEBMixerVisualizer::CalculateWaveData(TZOLVVisualData& data) const {
    // The length comes from the waveform type and must not exceed WindowLength. The peaks cover
    // just these n samples.
    constexpr Integer n = Integer(sizeof(TZOLVVisualDataWaveform) / sizeof(float));
    float peaks[2] = {0, 0};
    for (Integer i = 0; i < n; ++i) {
        data.Waveform[0][i] = left_[i];
        data.Waveform[1][i] = right_[i];
        peaks[0] = std::max(peaks[0], std::fabs(left_[i]));
        peaks[1] = std::max(peaks[1], std::fabs(right_[i]));
    }
    data.Peaks[0] = peaks[0];
    data.Peaks[1] = peaks[1];
}

void TJEBMixerVisualizer::CalculateSpectrum(TZOLVVisualDataSpectrum& bands, Integer kind) {
    TComplex* x = fft_->Buffer();
    for (Integer i = 0; i < FFTSize; ++i) {
        // Kind 0 is left, 1 is right and 2 the mean of both, the order of data.Spectrum. The
        // buffer is refilled for each kind because the transform leaves its result in it.
        const float v = kind == 0 ? left_[i] : kind == 1 ? right_[i] : (left_[i] + right_[i]) * 0.5f;
        x[i].Re = v * SoundOutWindowBlackmanHarris(float(i), float(FFTSize));
        x[i].Im = 0;
    }
    fft_->Transform(false);
    constexpr Integer count = Integer(sizeof(TZOLVVisualDataSpectrum) / sizeof(float));
    for (Integer k = 0; k < count; ++k) {
        float sum = 0;
        for (Integer j = 0; j < BinsPerBand; ++j) {
            // Band k averages the magnitudes of bins 2k and 2k + 1, so band 3 takes bins 6 and 7.
            const TComplex& c = x[k * BinsPerBand + j];
            sum += std::sqrt(c.Re * c.Re + c.Im * c.Im);
        }
        bands[k] = sum / float(BinsPerBand);
    }
    // The first band contains bin 0, the constant part of the signal, and is scaled down to a
    // quarter.
    bands[0] *= 0.25f;
}

// --- Mixer

namespace {

// The Store types each write one sample and give its size, so the mix templates can be built for a
// format without a test per sample. Multi-byte values go through memcpy because the output address
// need not be aligned.
struct Store08 {
    static constexpr Integer Bytes = 1;
    static void Put(Byte* p, float y) { p[0] = Byte(Sample32ConvertTo08Bit(y)); }
};
struct Store16 {
    static constexpr Integer Bytes = 2;
    static void Put(Byte* p, float y) {
        const SmallInt v = SmallInt(Sample32ConvertTo16Bit(y));
        std::memcpy(p, &v, 2);
    }
};
struct Store24 {
    static constexpr Integer Bytes = 3;
    static void Put(Byte* p, float y) { TJEBSample24::Encode(p, Sample32ConvertTo24Bit(y)); }
};
struct Store32 {
    static constexpr Integer Bytes = 4;
    static void Put(Byte* p, float y) {
        const Integer v = Sample32ConvertTo32BitI(y);
        std::memcpy(p, &v, 4);
    }
};
struct StoreFloat {
    static constexpr Integer Bytes = 4;
    static void Put(Byte* p, float y) { std::memcpy(p, &y, 4); }
};

} // namespace

TJEBMixer::TJEBMixer() {
    // A rate of 0 makes both coefficients 0 until a format arrives. Choosing a procedure here
    // keeps mix_ from being null.
    limiter_.Calculate(0, 0.5, 0);
    SafeChooseMixProcedure();
}

TJEBMixer::TJEBMixer(TJEBDataSource* source, const TJEBStreamFormat& format) : TJEBMixer() {
    SetFormat(format);
    SetSource(source);
}

TJEBMixer::~TJEBMixer() = default;

Integer TJEBMixer::GetData(void* buffer, Integer bytes) {
    TVUXLockGuard guard(lock_);
    const Integer frameSize = format_.FrameSize;
    if (!block_ || frameSize <= 0 || !buffer) return 0;
    Byte* out = static_cast<Byte*>(buffer);
    Integer written = 0;
    // No pull once the buffer is full: a block pulled for nothing would sit in front of the next
    // seek or flush.
    while (bytes - written >= frameSize) {
        // The block is refilled only when it is empty, so frames left by the previous call go out
        // first. With 4-byte frames and a 10000-byte buffer, 2500 frames of a full 4096 are
        // written and 1596 wait for the next call.
        if (block_->Count() == 0 && source_) source_->GetData(*block_);
        const Integer n = std::min(block_->Count(), (bytes - written) / frameSize);
        // Reached when there is no source or it gave nothing; the short count tells the device.
        if (n <= 0) break;
        (this->*mix_)(block_->Items(), n, out + written);
        // The mix procedure only reads the block, so the visualizer gets the frames as they were
        // before volume, balance and limiter. It must come before Remove.
        if (visualizer_) visualizer_->Mixed(*block_, n);
        block_->Remove(n);
        written += n * frameSize;
    }
    return written;
}

// One frame of channels: y := x * volume * gain + dither, the limiter on the frame, stored.
template <bool Dithered, bool Clipped, class Store>
inline void TJEBMixer::MixFrame(const float* input, Integer channels, float v, const float* gains,
                                float& envelope, Byte*& output) {
    // Eight is enough because SafeFormatChanged clamps the block's channel count to 1..8.
    float y[8];
    const float d = Dithered ? ditherGenerator_.Generate() : 0.0f;
    for (Integer c = 0; c < channels; ++c)
        y[c] = input[c] * v * gains[c] + d;
    if constexpr (Clipped) {
        float peak = 0;
        for (Integer c = 0; c < channels; ++c)
            peak = std::max(peak, std::fabs(y[c]));
        // The envelope moves towards the frame's peak. The mixer sets the attack to 0, so a louder
        // peak is taken over at once, and a quieter one is approached over the release time.
        envelope = peak + (envelope - peak) *
                              (peak > envelope ? limiter_.AttackCoefficient : limiter_.ReleaseCoefficient);
        if (envelope > 1) {
            // A peak of 2 gives a gain of 0.5 for the whole frame, which brings it to full scale
            // and keeps the balance between channels.
            const float g = 1 / envelope;
            for (Integer c = 0; c < channels; ++c)
                y[c] *= g;
        }
    }
    for (Integer c = 0; c < channels; ++c, output += Store::Bytes)
        Store::Put(output, y[c]);
}

// A block at a steady volume (nothing changes it while the stage lock is held): the volume,
// gains and envelope in locals, the channel count a constant for stereo.
template <bool Dithered, bool Clipped, class Store, Integer FixedChannels>
void TJEBMixer::MixSteady(const float* input, Integer frames, Byte* output) {
    const Integer channels = FixedChannels > 0 ? FixedChannels : block_->Channels();
    const float v = volume_.Value();
    float gains[8];
    std::copy(std::begin(gains_), std::end(gains_), gains);
    float envelope = limiter_.Envelope;
    for (Integer f = 0; f < frames; ++f, input += channels)
        MixFrame<Dithered, Clipped, Store>(input, channels, v, gains, envelope, output);
    // Written back so that the release continues smoothly in the next block.
    limiter_.Envelope = envelope;
}

template <bool Dithered, bool Clipped, class Store>
void TJEBMixer::MixAs(const float* input, Integer frames, Byte* output) {
    // Decided once per block: a fade needs the volume stepped after each frame, so that all
    // channels of a frame share one value.
    if (!volume_.Fading()) {
        if (block_->Channels() == 2) return MixSteady<Dithered, Clipped, Store, 2>(input, frames, output);
        return MixSteady<Dithered, Clipped, Store, 0>(input, frames, output);
    }
    const Integer channels = block_->Channels();
    for (Integer f = 0; f < frames; ++f, input += channels) {
        MixFrame<Dithered, Clipped, Store>(input, channels, volume_.Value(), gains_, limiter_.Envelope,
                                           output);
        volume_.FadingCalculateNextValue();
    }
}

template <bool Dithered, bool Clipped> void TJEBMixer::Mix(const float* input, Integer frames, Byte* output) {
    switch (format_.SampleFormat) {
    case sf08:
        return MixAs<Dithered, Clipped, Store08>(input, frames, output);
    case sf16:
        return MixAs<Dithered, Clipped, Store16>(input, frames, output);
    case sf24:
        return MixAs<Dithered, Clipped, Store24>(input, frames, output);
    case sf24i32:
    case sf32Int:
        return MixAs<Dithered, Clipped, Store32>(input, frames, output);
    case sf32Float:
        return MixAs<Dithered, Clipped, StoreFloat>(input, frames, output);
    }
}

void TJEBMixer::FadeVolume(Integer ms, float value) {
    TVUXLockGuard guard(lock_);
    volume_.Fade(value, ms / 1000.0, format_.SampleRate, 0);
}

void TJEBMixer::SetBalance(float value) {
    TVUXLockGuard guard(lock_);
    // NaN is replaced first because clamp would let it through.
    balance_ = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
    SafeApplyBalance();
}

void TJEBMixer::SafeApplyBalance() {
    // Balance only lowers the opposite side: 0.25 gives left 0.75 and right 1.
    const float left = balance_ <= 0 ? 1 : 1 - balance_;
    const float right = balance_ >= 0 ? 1 : 1 + balance_;
    const bool centre = format_.Channels > 4;
    // Channels 1..8: front pair, centre and LFE (or the rear pair of quadro), the other pairs.
    const float gains[8] = {left, right, centre ? 1 : left, centre ? 1 : right, left, right, left, right};
    std::copy(std::begin(gains), std::end(gains), gains_);
}

void TJEBMixer::SetAnticlipping(bool value) {
    TVUXLockGuard guard(lock_);
    anticlipping_ = value;
    SafeChooseMixProcedure();
}

void TJEBMixer::SetDither(bool value) {
    TVUXLockGuard guard(lock_);
    dither_ = value;
    SafeChooseMixProcedure();
}

void TJEBMixer::SafeChooseMixProcedure() {
    const TJEBSampleFormat f = format_.SampleFormat;
    // Both flags become template arguments, so the per-frame code does not test them. This must
    // run again whenever the format, the dither or the limiter switch changes.
    ditherApplied_ = dither_ && (f == sf08 || f == sf16 || f == sf24) && format_.Channels > 0;
    if (ditherApplied_)
        mix_ = anticlipping_ ? &TJEBMixer::Mix<true, true> : &TJEBMixer::Mix<true, false>;
    else
        mix_ = anticlipping_ ? &TJEBMixer::Mix<false, true> : &TJEBMixer::Mix<false, false>;
}

void TJEBMixer::SetVisualizer(TJEBMixerVisualizer* visualizer) {
    TVUXLockGuard guard(lock_);
    visualizer_ = visualizer;
    if (visualizer_) visualizer_->Initialize(format_);
}

void TJEBMixer::SafeUpdateSourceFormat() {
    if (source_)
        source_->SetFormat(TJEBStreamFormat::Create(sf32Float, format_.Channels, format_.SampleRate));
}

void TJEBMixer::SafeFormatChanged() {
    TJEBDataTransmitter::SafeFormatChanged();
    const Integer channels = std::clamp(format_.Channels, 1, 8);
    // The block, and any frames in it, is kept when the channel count stays the same.
    if (!block_ || block_->Channels() != channels) block_ = std::make_unique<TJEBSamples>(channels, 4096);
    ditherGenerator_ = TJEBMixerDitherGenerator(format_.SampleFormat);
    limiter_.Calculate(0, 0.5, format_.SampleRate);
    SafeApplyBalance();
    if (visualizer_) visualizer_->Initialize(format_);
    SafeChooseMixProcedure();
}

void TJEBMixer::SafeFlush() {
    TJEBDataTransmitter::SafeFlush();
    // Without this, the gain reduction of the old material would carry over to what follows.
    limiter_.Flush();
    if (block_) block_->Flush(false);
}

ZOLV_CLASS_IMPL(TJEBMixer)
