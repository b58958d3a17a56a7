/*
 * Converts raw decoder bytes to float frames in two steps. Convert runs the transform picked by
 * UpdateTransformProc over the input buffer and fills converted_, which has the output channel
 * count but still the input rate. GetData then passes that block through the resampler, or
 * straight to the caller when both rates are equal. Once the input has ended and converted_ is
 * empty, GetData drains what the resampler still holds. The free functions at the top convert
 * single samples in both directions.
 */
#include "shared/sound/JEB.DataAdapter.h"

#include "shared/sound/JEB.Resampler.SoXR.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Round half to even in the current (nearest) rounding mode, then clamp; NaN counts as 0.
inline Integer RoundClamp(float product, double lo, double hi) {
    double v = std::nearbyint(double(product));
    // The negated test also catches NaN, for which every ordered comparison is false; a plain v <
    // lo would let it through to the integer conversion.
    if (!(v >= lo)) v = std::isnan(v) ? 0.0 : lo;
    if (v > hi) v = hi;
    return Integer(v);
}

inline Integer Load32(const Byte* p) {
    Integer v;
    // Copying bytes works for unaligned addresses, which packed sample data can produce.
    std::memcpy(&v, p, 4);
    return v;
}

inline SmallInt Load16(const Byte* p) {
    SmallInt v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

float SampleLoad(const void* p, TJEBSampleFormat format) {
    const Byte* b = static_cast<const Byte*>(p);
    switch (format) {
    case sf08:
        // 8-bit samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
        // becomes 127/128.
        return float(Integer(b[0]) - 128) / 128.0f;
    case sf16:
        return float(Load16(b)) / 32768.0f;
    case sf24:
        return float(TJEBSample24::Decode(b)) / 8388608.0f;
    case sf24i32:
    case sf32Int:
        // Both formats are scaled over the full 32-bit range. A double holds any 32-bit integer
        // exactly, so rounding happens just once, on the way to float.
        return float(double(Load32(b)) / 2147483648.0);
    case sf32Float: {
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
    }
    return 0;
}

// Integer formats keep their own range and are not scaled up: a 16-bit sample stays within -32768
// to 32767. Only float input is spread over the full 32-bit range.
Integer SampleLoadTo32BitAlignedInteger(const void* p, TJEBSampleFormat format) {
    const Byte* b = static_cast<const Byte*>(p);
    switch (format) {
    case sf08:
        return Integer(b[0]) - 128;
    case sf16:
        return Load16(b);
    case sf24:
        return TJEBSample24::Decode(b);
    case sf24i32:
    case sf32Int:
        return Load32(b);
    case sf32Float:
        return Sample32ConvertTo32BitI(SampleLoad(b, sf32Float));
    }
    return 0;
}

Integer Sample32ConvertTo08Bit(float x) {
    // Replaced before the offset is added, so NaN ends up at 128, the silent level. Left to
    // RoundClamp it would become 0, the lowest level.
    if (std::isnan(x)) x = 0;
    return RoundClamp((x + 1.0f) * 128.0f, 0, 255);
}

Integer Sample32ConvertTo16Bit(float x) {
    // The positive end needs the clamp: 1.0 gives 32768 and is stored as 32767, while -1.0 fits
    // exactly as -32768.
    return RoundClamp(x * 32768.0f, -32768, 32767);
}

Integer Sample32ConvertTo24Bit(float x) {
    return RoundClamp(x * 8388608.0f, -8388608, 8388607);
}

Integer Sample32ConvertTo32BitI(float x) {
    return RoundClamp(x * 2147483648.0f, -2147483648.0, 2147483647.0);
}

void SampleSave(void* p, TJEBSampleFormat format, float x) {
    Byte* b = static_cast<Byte*>(p);
    switch (format) {
    case sf08:
        b[0] = Byte(Sample32ConvertTo08Bit(x));
        break;
    case sf16: {
        const SmallInt v = SmallInt(Sample32ConvertTo16Bit(x));
        std::memcpy(b, &v, 2);
        break;
    }
    case sf24:
        TJEBSample24::Encode(b, Sample32ConvertTo24Bit(x));
        break;
    case sf24i32:
    case sf32Int: {
        const Integer v = Sample32ConvertTo32BitI(x);
        std::memcpy(b, &v, 4);
        break;
    }
    case sf32Float:
        std::memcpy(b, &x, 4);
        break;
    }
}

TJEBDataAdapter::TJEBDataAdapter(const TJEBStreamFormat& inputFormat, Integer length,
                                 const TJEBStreamFormat& outputFormat)
    : inputFormat_(inputFormat), outputFormat_(outputFormat) {
    // Frames travel as at most 8 channels; a decoder may offer more, which remapping drops.
    if (inputFormat.FrameSize <= 0 || outputFormat.FrameSize <= 0 || outputFormat.Channels > 8 || length <= 0)
        throw EZOLVOutSystemException(u"TJEBDataAdapter: unsupported format " + inputFormat.ToString() +
                                      u" to " + outputFormat.ToString());
    buffer_.SetSize(length * inputFormat.FrameSize);
    // Must exist before the three calls below, since each of them may read its channel count. It
    // holds as many frames as the input buffer.
    converted_ = std::make_unique<TJEBSamples>(outputFormat.Channels, length);
    InitializeResampler();
    RebuildMixingMatrix();
    UpdateTransformProc();
}

TJEBDataAdapter::~TJEBDataAdapter() {
    FinalizeResampler();
}

void TJEBDataAdapter::SetAdvancedChannelsMixing(bool value) {
    if (value == advancedChannelsMixing_) return;
    advancedChannelsMixing_ = value;
    UpdateTransformProc();
}

void TJEBDataAdapter::SetResamplingQuality(TJEBResamplingQuality value) {
    if (value == resamplingQuality_) return;
    resamplingQuality_ = value;
    if (inputFormat_.SampleRate != outputFormat_.SampleRate) {
        // The old resampler goes away together with any state it held, so a change during playback
        // starts the new one without history. At equal rates only the setting is stored.
        FinalizeResampler();
        InitializeResampler();
    }
}

void TJEBDataAdapter::Flush() {
    buffer_.Flush(true);
    converted_->Flush(false);
}

void TJEBDataAdapter::Convert() {
    if (transform_) {
        // Only whole frames are taken, and no more than converted_ has room for; a partial frame
        // stays in the buffer until the decoder delivers the rest.
        const Integer frames = std::min(buffer_.Used() / inputFormat_.FrameSize, converted_->GetUnused());
        if (frames <= 0) return;
        (this->*transform_)(buffer_.Data(), frames, converted_->FreeRoom());
        converted_->AddCount(frames);
        buffer_.Remove(frames * inputFormat_.FrameSize);
    } else {
        // Without a transform, channel count and sample format already agree, so the bytes are
        // loaded unconverted.
        converted_->LoadFrom(buffer_);
    }
}

void TJEBDataAdapter::GetData(TJEBSamples& samples) {
    if (converted_->Count() == 0) Convert();
    if (resampler_) {
        // An empty block alone does not mean the end, since the decoder may still deliver; the
        // resampler's tail is requested only after SetInputEnded(true).
        if (converted_->Count() > 0 || !inputEnded_)
            resampler_->Process(*converted_, samples);
        else
            resampler_->ProcessGetLeftData(samples);
    } else {
        samples.LoadFrom(*converted_);
    }
}

// Frames inside the resampler are not counted. At 44100 Hz, 4410 converted frames add 0.1 seconds.
double TJEBDataAdapter::GetDataAvailable() const {
    // Converted frames are still at the input rate: the resampler has not seen them yet.
    return double(buffer_.Used()) * inputFormat_.SecondsPerByte +
           double(converted_->Count()) / double(inputFormat_.SampleRate);
}

// Less than one whole input frame does not count as data. The resampler's remainder counts only
// after the input has ended, because GetData does not drain it earlier.
bool TJEBDataAdapter::GetHasData() const {
    return buffer_.Used() >= inputFormat_.FrameSize || converted_->Count() > 0 ||
           (inputEnded_ && resampler_ && resampler_->GetHasData());
}

void TJEBDataAdapter::InitializeResampler() {
    if (inputFormat_.SampleRate != outputFormat_.SampleRate)
        resampler_ = std::make_unique<TJEBSOXRResampler>(converted_->Channels(), inputFormat_.SampleRate,
                                                         outputFormat_.SampleRate, resamplingQuality_);
    else
        resampler_.reset();
}

void TJEBDataAdapter::FinalizeResampler() {
    resampler_.reset();
}

void TJEBDataAdapter::RebuildMixingMatrix() {
    for (auto& row : matrix_)
        for (auto& cell : row)
            cell = {};
    // Active is derived afterwards, so an override of PopulateMatrix needs to set gains only;
    // cells it leaves alone stay at zero and are skipped when mixing.
    PopulateMatrix();
    for (auto& row : matrix_)
        for (auto& cell : row)
            cell.Active = cell.Gain != 0;
}

void TJEBDataAdapter::PopulateMatrix() {
    const Integer in = std::min(inputFormat_.Channels, 8);
    const Integer out = converted_->Channels();
    if (in == 2 && out == 6) {
        matrix_[0][0].Gain = 1;
        matrix_[1][1].Gain = 1;
        matrix_[2][0].Gain = 0.5f;
        matrix_[2][1].Gain = 0.5f;
        matrix_[3][0].Gain = 0.4f;
        matrix_[3][1].Gain = 0.4f;
        matrix_[4][0].Gain = 1;
        matrix_[5][1].Gain = 1;
    } else if (in == 6 && out == 2) {
        // The weights of each output add up to 0.4 + 0.3 + 0.3 = 1, so input within full scale
        // stays within it. Input channel 3 is not mixed in.
        matrix_[0][0].Gain = 0.4f;
        matrix_[0][2].Gain = 0.3f;
        matrix_[0][4].Gain = 0.3f;
        matrix_[1][1].Gain = 0.4f;
        matrix_[1][2].Gain = 0.3f;
        matrix_[1][5].Gain = 0.3f;
    } else if (out < in) {
        // Inputs are dealt to the outputs in turn. For 4 to 2 the gain is 0.5: output 0 takes
        // inputs 0 and 2, output 1 takes 1 and 3.
        const float gain = std::min(float(out) / float(in), 1.0f);
        for (Integer j = 0; j < in; ++j)
            matrix_[j % out][j].Gain = gain;
    } else {
        // Extra outputs repeat the inputs in a cycle: 2 to 4 gives 0, 1, 0, 1.
        for (Integer j = 0; j < out; ++j)
            matrix_[j][j % in].Gain = 1;
    }
}

// Must run again whenever an input to this choice changes. Matrix mixing applies only when the
// channel counts differ; with equal counts the setting has no effect.
void TJEBDataAdapter::UpdateTransformProc() {
    const Integer in = inputFormat_.Channels, out = converted_->Channels();
    if (in == out && inputFormat_.SampleFormat == outputFormat_.SampleFormat)
        transform_ = nullptr;
    else if (in == out)
        transform_ = &TJEBDataAdapter::TransformSampleFormat;
    else if (advancedChannelsMixing_)
        transform_ = &TJEBDataAdapter::TransformRemapByMatrix;
    else if (in == 1)
        transform_ = &TJEBDataAdapter::TransformRemapSimpleMonoToMulti;
    else
        transform_ = &TJEBDataAdapter::TransformRemapSimple;
}

void TJEBDataAdapter::TransformSampleFormat(const Byte* input, Integer frames, float* output) {
    const TJEBSampleFormat f = inputFormat_.SampleFormat;
    const Integer bps = inputFormat_.BytesPerSample;
    const Integer n = frames * inputFormat_.Channels;
    switch (f) {
    case sf16:
        for (Integer i = 0; i < n; ++i)
            output[i] = float(Load16(input + 2 * i)) / 32768.0f;
        break;
    case sf32Float:
        std::memcpy(output, input, std::size_t(n) * 4);
        break;
    default:
        for (Integer i = 0; i < n; ++i)
            output[i] = SampleLoad(input + i * bps, f);
        break;
    }
}

void TJEBDataAdapter::TransformRemapByMatrix(const Byte* input, Integer frames, float* output) {
    const TJEBSampleFormat f = inputFormat_.SampleFormat;
    const Integer bps = inputFormat_.BytesPerSample, frameSize = inputFormat_.FrameSize;
    // The cap matches both x and the matrix width. The stride stays the real frame size, so
    // channels beyond the eighth are stepped over rather than read as the next frame.
    const Integer in = std::min(inputFormat_.Channels, 8), out = converted_->Channels();
    float x[8];
    for (Integer i = 0; i < frames; ++i) {
        const Byte* frame = input + std::size_t(i) * std::size_t(frameSize);
        for (Integer c = 0; c < in; ++c)
            x[c] = SampleLoad(frame + c * bps, f);
        for (Integer o = 0; o < out; ++o) {
            float sum = 0;
            for (Integer c = 0; c < in; ++c)
                if (matrix_[o][c].Active) sum += matrix_[o][c].Gain * x[c];
            *output++ = sum;
        }
    }
}

void TJEBDataAdapter::TransformRemapSimple(const Byte* input, Integer frames, float* output) {
    const TJEBSampleFormat f = inputFormat_.SampleFormat;
    const Integer bps = inputFormat_.BytesPerSample, frameSize = inputFormat_.FrameSize;
    // Surplus input channels are dropped and surplus output channels are filled with silence, so
    // each frame still writes exactly out values.
    const Integer out = converted_->Channels(), common = std::min(inputFormat_.Channels, out);
    for (Integer i = 0; i < frames; ++i) {
        const Byte* frame = input + std::size_t(i) * std::size_t(frameSize);
        Integer o = 0;
        for (; o < common; ++o)
            *output++ = SampleLoad(frame + o * bps, f);
        for (; o < out; ++o)
            *output++ = 0;
    }
}

void TJEBDataAdapter::TransformRemapSimpleMonoToMulti(const Byte* input, Integer frames, float* output) {
    const TJEBSampleFormat f = inputFormat_.SampleFormat;
    const Integer bps = inputFormat_.BytesPerSample;
    const Integer out = converted_->Channels();
    for (Integer i = 0; i < frames; ++i) {
        const float m = SampleLoad(input + i * bps, f);
        output[0] = m;
        // Written without a test because UpdateTransformProc picks this transform only for a mono
        // input whose output channel count differs from 1.
        output[1] = m;
        for (Integer o = 2; o < out; ++o)
            output[o] = 0;
        output += out;
    }
}
