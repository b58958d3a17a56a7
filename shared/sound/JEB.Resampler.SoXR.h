#pragma once
// The libsoxr resampler: interleaved 32-bit float frames in and out. The handle is made once per
// rate pair; processing allocates nothing. After a drain (the end of the input) new input starts
// the resampler afresh.

#include "shared/sound/JEB.Resampler.h"

class TJEBSOXRResampler : public TJEBCustomResampler {
public:
    // Raises EZOLVOutSystemException "TJEBSOXRResampler: <libsoxr's text>" when libsoxr refuses.
    TJEBSOXRResampler(Integer channels, Integer inputRate, Integer outputRate, TJEBResamplingQuality quality);
    ~TJEBSOXRResampler() override;

    bool GetHasData() override { return hasData_; }
    void Process(TJEBSamples& input, TJEBSamples& output) override;
    bool ProcessGetLeftData(TJEBSamples& output) override;
    // Forgets the frames held inside (a flush); the configuration stays.
    void Clear();

private:
    void* handle_ = nullptr; // soxr_t
    bool hasData_ = false;
    bool drained_ = false; // libsoxr was told the input ended
};
