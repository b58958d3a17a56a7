#pragma once
// A polyphase resampler of our own with interchangeable interpolation kernels (Lagrange, sinc,
// Lanczos). Coefficients are computed once per rate pair: L phases of window-size taps, where
// L and M are the target and source rates reduced by their greatest common divisor.

#include "shared/sound/JEB.Resampler.h"

#include <memory>
#include <vector>

class TJEBResamplingFilter {
public:
    virtual ~TJEBResamplingFilter() = default;

    Integer M() const { return m_; }
    Integer L() const { return l_; }
    Integer WindowSize() const { return windowSize_; }
    const float* Row(Integer phase) const {
        return table_.data() + std::size_t(phase) * std::size_t(windowSize_);
    }

    virtual float CalculateFactor(Integer tap, float fraction) const = 0;
    virtual Integer GetOrder() const = 0;
    virtual Integer GetWindowSize() const { return 2 * GetOrder() + 1; }

protected:
    TJEBResamplingFilter() = default;
    // Reduces the rates and fills the table; called by the concrete kernel's constructor, since
    // the kernel's virtuals are not reachable from here.
    void Initialize(Integer sourceRate, Integer targetRate);
    void Calculate();

private:
    Integer m_ = 1;
    Integer l_ = 1;
    Integer windowSize_ = 1;
    std::vector<float> table_;
};

class TJEBResamplingFilterLagrange : public TJEBResamplingFilter {
public:
    TJEBResamplingFilterLagrange(Integer sourceRate, Integer targetRate) {
        Initialize(sourceRate, targetRate);
    }
    float CalculateFactor(Integer tap, float fraction) const override;
    Integer GetOrder() const override { return 4; }
    Integer GetWindowSize() const override { return GetOrder() + 1; }
};

class TJEBResamplingFilterSinc : public TJEBResamplingFilter {
public:
    TJEBResamplingFilterSinc(Integer sourceRate, Integer targetRate) { Initialize(sourceRate, targetRate); }
    float CalculateFactor(Integer tap, float fraction) const override;
    Integer GetOrder() const override { return 3; }
};

class TJEBResamplingFilterLanczos : public TJEBResamplingFilter {
public:
    TJEBResamplingFilterLanczos(Integer sourceRate, Integer targetRate) {
        Initialize(sourceRate, targetRate);
    }
    float CalculateFactor(Integer tap, float fraction) const override;
    Integer GetOrder() const override { return 7; }
};

enum class TJEBResamplingKernel { Lagrange, Sinc, Lanczos };

class TJEBFilteredResampler : public TJEBCustomResampler {
public:
    TJEBFilteredResampler(Integer channels, Integer sourceRate, Integer targetRate,
                          TJEBResamplingKernel kernel);

    const TJEBResamplingFilter& Filter() const { return *filter_; }
    void Process(TJEBSamples& input, TJEBSamples& output) override;

private:
    std::unique_ptr<TJEBResamplingFilter> filter_;
    std::vector<float> history_; // window-size frames, oldest first
    Integer position_ = 0;
    Integer phase_ = 0;
};
