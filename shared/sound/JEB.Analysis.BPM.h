#pragma once
// Tempo estimation in beats per minute. The audio is decimated to about 1 kHz mono (the mean of
// rate div 1000 frames), turned into an envelope that keeps only moments louder than half the
// running RMS, and the envelope's autocorrelation is summed over the lags of 29..200 BPM. At the
// end the strongest peak is taken, or a peak at a fraction of its lag (1/1.5 .. 1/4.5) that is
// at least 40 % as strong and sits within 4 % of that fraction.
//
// One thread uses a calculator at a time. PutData allocates nothing; the buffers are made by
// the constructor.

#include "shared/sound/JEB.Samples.h"

#include <memory>

// The autocorrelation values by lag: Count() = Capacity() = the window length.
class TJEBAutoCorrelationFunction : public TJEBSamples {
public:
    // Lags windowStart..windowLength-1 are accumulated.
    TJEBAutoCorrelationFunction(Integer windowLength, Integer windowStart);

    Integer WindowLength() const { return Capacity(); }
    Integer WindowStart() const { return start_; }
    float Value(Integer lag) const { return Items()[lag]; }

    void Clear();
    // value[L] += sum over j < n of buffer[j] * buffer[j + L]; the buffer holds at least
    // n + windowLength - 1 values.
    void Update(const TJEBSamples& buffer, Integer n);
    // Subtracts the smallest accumulated value from all of them.
    void RemoveBias();

private:
    Integer start_;
};

class TJEBPeakAnalyser {
public:
    TJEBPeakAnalyser(const float* values, Integer minPos, Integer maxPos)
        : values_(values), minPos_(minPos), maxPos_(maxPos) {}

    // The lag of the beat peak (fractional), 0 when none.
    double CalculatePeak() const;

    // The lowest point of the valley beside a peak, walking away from it (direction -1 or +1)
    // until the values have risen for more than 5 steps.
    Integer FindGround(Integer peak, Integer direction) const;
    // The last position from peak on whose value is at least level; -1 when the range ends first.
    Integer FindCrossingPosition(Integer peak, Integer direction, double level) const;
    // The largest value within 10 lags of k (k wins ties); 0 when it lies at the range's edge.
    Integer FindTop(Integer k) const;
    // The mass centre of the part of the peak above 70 % of its height over its valleys.
    double FindCenter(Integer peak) const;
    double CalculateMassCenter(Integer first, Integer last) const;

private:
    const float* values_;
    Integer minPos_;
    Integer maxPos_;
};

class TJEBBPMCalculator {
public:
    // Rates below 8000 Hz raise "Unsupported SampleRate".
    explicit TJEBBPMCalculator(Integer sampleRate);
    ~TJEBBPMCalculator();

    Integer Decimation() const { return decimation_; }
    double Scale() const { return scale_; }
    const TJEBAutoCorrelationFunction& Function() const { return *acf_; }

    void Reset();
    // Feeds a block of any channel count.
    void PutData(const TJEBSamples& samples);
    // The tempo of everything fed; 0 when no beat was found.
    double Calculate();

private:
    void ProcessBlock(const float* frames, Integer count, Integer channels);

    std::unique_ptr<TJEBAutoCorrelationFunction> acf_;
    std::unique_ptr<TJEBSamples> buffer_;
    double decimationSum_ = 0;
    Integer decimationCount_ = 0;
    Integer decimation_;
    double envelope_ = 0;
    double scale_;
    double rms_ = 0;
};
