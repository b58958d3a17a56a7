/*
 * Converts between sample rates by weighting a sliding window of recent input frames with rows of
 * precomputed kernel factors. The kernel object fills its table on construction, one row per
 * output phase; the resampler then shifts input into its history and picks a row for each output
 * frame. History, position and phase persist between calls, so a stream can arrive in blocks.
 */
#include "shared/sound/JEB.Resampler.Filtered.h"

#include "shared/sound/JEB.Math.h"
#include "shared/sound/JEB.Types.h"

#include <cmath>
#include <cstring>
#include <numeric>

void TJEBResamplingFilter::Initialize(Integer sourceRate, Integer targetRate) {
    if (sourceRate <= 0 || targetRate <= 0)
        throw EZOLVOutSystemException(u"TJEBResamplingFilter: invalid rates");
    const Integer g = std::gcd(sourceRate, targetRate);
    // 44100 to 48000 gives g = 300, so M = 147 and L = 160: 160 output frames for every 147 input
    // frames.
    m_ = sourceRate / g;
    l_ = targetRate / g;
    windowSize_ = GetWindowSize();
    Calculate();
}

void TJEBResamplingFilter::Calculate() {
    table_.assign(std::size_t(l_) * std::size_t(windowSize_), 0.0f);
    for (Integer i = 0; i < l_; ++i) {
        // The product is widened first because i * M can overflow Integer when the rates share
        // only a small divisor. With M = 147 and L = 160, row 2 gets 294 % 160 = 134, a fraction
        // of 134/160.
        const float fraction = float(double(Int64(i) * m_ % l_) / double(l_));
        for (Integer k = 0; k < windowSize_; ++k)
            table_[std::size_t(i) * std::size_t(windowSize_) + std::size_t(k)] = CalculateFactor(k, fraction);
    }
}

// Evaluates the Lagrange basis polynomial of this tap over nodes 0 to 4; at fraction 0, tap 0 gets
// 1 and the others 0.
float TJEBResamplingFilterLagrange::CalculateFactor(Integer tap, float fraction) const {
    float r = 1;
    for (Integer m = 0; m <= GetOrder(); ++m)
        if (m != tap) r *= (fraction - float(m)) / float(tap - m);
    return r;
}

float TJEBResamplingFilterSinc::CalculateFactor(Integer tap, float fraction) const {
    return SincN(float(GetOrder()) + fraction - float(tap));
}

float TJEBResamplingFilterLanczos::CalculateFactor(Integer tap, float fraction) const {
    const float a = float(GetOrder());
    const float y = a + fraction - float(tap);
    if (std::fabs(y) > a) return 0;
    return SincN(y) * SincN(y / a);
}

TJEBFilteredResampler::TJEBFilteredResampler(Integer channels, Integer sourceRate, Integer targetRate,
                                             TJEBResamplingKernel kernel)
    : TJEBCustomResampler(channels, sourceRate, targetRate) {
    switch (kernel) {
    case TJEBResamplingKernel::Lagrange:
        filter_ = std::make_unique<TJEBResamplingFilterLagrange>(sourceRate, targetRate);
        break;
    case TJEBResamplingKernel::Sinc:
        filter_ = std::make_unique<TJEBResamplingFilterSinc>(sourceRate, targetRate);
        break;
    case TJEBResamplingKernel::Lanczos:
        filter_ = std::make_unique<TJEBResamplingFilterLanczos>(sourceRate, targetRate);
        break;
    }
    history_.assign(std::size_t(filter_->WindowSize()) * std::size_t(channels_), 0.0f);
}

void TJEBFilteredResampler::Process(TJEBSamples& input, TJEBSamples& output) {
    const Integer ch = channels_;
    const Integer taps = filter_->WindowSize();
    const Integer l = filter_->L(), m = filter_->M();
    const Integer available = input.Count();
    const float* in = input.Items();
    float* out = output.FreeRoom();
    Integer consumed = 0, written = 0;
    const Integer room = output.GetUnused();
    float* h = history_.data();

    while (consumed < available && written < room) {
        bool exhausted = false;
        // Position counts in units of 1/L input frame, and each whole frame passed shifts one
        // frame into the history. With M = 147 and L = 160 it runs 0, 147, 294, then 134 after one
        // shift, matching the fraction of row 2.
        while (position_ >= l) {
            if (consumed >= available) {
                // Position stays at or above L, so the next call resumes fetching before it
                // writes.
                exhausted = true;
                break;
            }
            std::memmove(h, h + ch, std::size_t(taps - 1) * std::size_t(ch) * sizeof(float));
            std::memcpy(h + std::size_t(taps - 1) * std::size_t(ch),
                        in + std::size_t(consumed) * std::size_t(ch), std::size_t(ch) * sizeof(float));
            ++consumed;
            position_ -= l;
        }
        if (exhausted) break;
        const float* row = filter_->Row(phase_);
        for (Integer c = 0; c < ch; ++c) {
            float sum = 0;
            for (Integer k = 0; k < taps; ++k)
                sum += h[std::size_t(k) * std::size_t(ch) + std::size_t(c)] * row[k];
            out[std::size_t(written) * std::size_t(ch) + std::size_t(c)] = sum;
        }
        phase_ = (phase_ + 1) % l;
        position_ += m;
        ++written;
    }
    input.Remove(consumed);
    output.AddCount(written);
}
