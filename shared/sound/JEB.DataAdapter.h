#pragma once
// The data adapter turns the raw bytes a decoder delivers into float frames of the pipeline's
// format: any of the six sample formats to float, the channel count by simple remapping or by a
// mixing matrix, and the sample rate through a resampler. The conversion is chosen once per
// format or setting change; the per-block path allocates nothing.
//
// Not thread-safe: its data stream guards it with its decoder lock.

#include "shared/sound/JEB.Buffer.h"
#include "shared/sound/JEB.Resampler.h"
#include "shared/sound/JEB.Types.h"

#include <memory>

// Sample conversion, also used by the encoders. The float product is taken in single precision
// and rounded to nearest, halves to even, then clamped to the format's range.
float SampleLoad(const void* p, TJEBSampleFormat format);
Integer SampleLoadTo32BitAlignedInteger(const void* p, TJEBSampleFormat format);
Integer Sample32ConvertTo08Bit(float x);
Integer Sample32ConvertTo16Bit(float x);
Integer Sample32ConvertTo24Bit(float x);
Integer Sample32ConvertTo32BitI(float x);
void SampleSave(void* p, TJEBSampleFormat format, float x);

struct TJEBDataAdapterChannelsMixingMatrixCell {
    float Gain = 0;
    bool Active = false;
};
// [output channel][input channel]
using TJEBDataAdapterChannelsMixingMatrix = TJEBDataAdapterChannelsMixingMatrixCell[8][8];

class TJEBDataAdapter {
public:
    using TransformProc = void (TJEBDataAdapter::*)(const Byte* input, Integer frames, float* output);

    TJEBDataAdapter(const TJEBStreamFormat& inputFormat, Integer length,
                    const TJEBStreamFormat& outputFormat);
    virtual ~TJEBDataAdapter();
    TJEBDataAdapter(const TJEBDataAdapter&) = delete;
    TJEBDataAdapter& operator=(const TJEBDataAdapter&) = delete;

    // Decoders write raw bytes here (behind Used) and then raise Used.
    TJEBBuffer& Buffer() { return buffer_; }
    TJEBSamples& Converted() { return *converted_; }
    const TJEBStreamFormat& InputFormat() const { return inputFormat_; }
    const TJEBStreamFormat& OutputFormat() const { return outputFormat_; }
    const TJEBDataAdapterChannelsMixingMatrix& Matrix() const { return matrix_; }
    TJEBCustomResampler* Resampler() const { return resampler_.get(); }
    TransformProc Transform() const { return transform_; }

    bool InputEnded() const { return inputEnded_; }
    void SetInputEnded(bool value) { inputEnded_ = value; }
    bool AdvancedChannelsMixing() const { return advancedChannelsMixing_; }
    void SetAdvancedChannelsMixing(bool value);
    TJEBResamplingQuality ResamplingQuality() const { return resamplingQuality_; }
    void SetResamplingQuality(TJEBResamplingQuality value);

    // Empties the input buffer and the converted block; the resampler keeps its state.
    void Flush();
    // Appends frames in the output format to samples.
    void GetData(TJEBSamples& samples);
    // Seconds still held before and after conversion.
    double GetDataAvailable() const;
    bool GetHasData() const;

    void InitializeResampler();
    void FinalizeResampler();
    void RebuildMixingMatrix();
    void UpdateTransformProc();

    void TransformSampleFormat(const Byte* input, Integer frames, float* output);
    void TransformRemapByMatrix(const Byte* input, Integer frames, float* output);
    void TransformRemapSimple(const Byte* input, Integer frames, float* output);
    void TransformRemapSimpleMonoToMulti(const Byte* input, Integer frames, float* output);

protected:
    virtual void PopulateMatrix();

private:
    void Convert();

    TJEBStreamFormat inputFormat_;
    TJEBStreamFormat outputFormat_;
    TJEBBuffer buffer_;
    bool inputEnded_ = false;
    std::unique_ptr<TJEBSamples> converted_;
    TJEBDataAdapterChannelsMixingMatrix matrix_{};
    std::unique_ptr<TJEBCustomResampler> resampler_;
    TransformProc transform_ = nullptr;
    bool advancedChannelsMixing_ = false;
    TJEBResamplingQuality resamplingQuality_ = rqHigh;
};
