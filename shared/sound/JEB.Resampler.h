#pragma once
// The resampler interface of the data adapter and the speed control: frames in at one rate,
// frames out at another, one channel layout.

#include "shared/sound/JEB.Samples.h"

enum TJEBResamplingQuality : Byte { rqLowest, rqLow, rqMedium, rqHigh, rqHighest };

class TJEBCustomResampler {
public:
    TJEBCustomResampler(Integer channels, Integer inputRate, Integer outputRate)
        : channels_(channels), inputRate_(inputRate), outputRate_(outputRate) {}
    virtual ~TJEBCustomResampler() = default;
    TJEBCustomResampler(const TJEBCustomResampler&) = delete;
    TJEBCustomResampler& operator=(const TJEBCustomResampler&) = delete;

    Integer Channels() const { return channels_; }
    Integer InputRate() const { return inputRate_; }
    Integer OutputRate() const { return outputRate_; }

    // True while frames are held inside that a drain would deliver.
    virtual bool GetHasData() { return false; }
    // Consumes frames of input (removed from it) and appends frames to output.
    virtual void Process(TJEBSamples& input, TJEBSamples& output) = 0;
    // Drains held frames into output at the end of the input; true while more may follow.
    virtual bool ProcessGetLeftData(TJEBSamples& output) { return false; }

protected:
    Integer channels_;
    Integer inputRate_;
    Integer outputRate_;
};
