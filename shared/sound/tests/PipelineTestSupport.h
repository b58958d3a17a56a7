#pragma once
// Helpers of the pipeline tests: a stage that serves prepared frames, a stage that records what
// it is asked, signals, and pulling a whole stage into a vector as an offline sink does.

#include "shared/sound/JEB.Data.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pipetest {

// Serves interleaved frames from a vector, at most chunk frames per call (0 = as many as fit).
class TVectorSource : public TJEBDataSource {
public:
    TVectorSource(std::vector<float> frames, Integer channels, Integer chunk = 0)
        : frames_(std::move(frames)), channels_(channels), chunk_(chunk) {}

    Integer flushes = 0;
    Integer Position() const { return at_; }
    Integer Frames() const { return Integer(frames_.size()) / channels_; }
    void Rewind() { at_ = 0; }

    void GetData(TJEBSamples& samples) override {
        TVUXLockGuard guard(lock_);
        Integer n = std::min(samples.GetUnused(), Frames() - at_);
        if (chunk_ > 0) n = std::min(n, chunk_);
        if (n <= 0) return;
        samples.LoadFrom(frames_.data() + std::size_t(at_) * std::size_t(channels_), n);
        at_ += n;
    }

protected:
    void SafeFlush() override { ++flushes; }

private:
    std::vector<float> frames_;
    Integer channels_;
    Integer chunk_;
    Integer at_ = 0;
};

inline std::vector<float> Sine(double hz, Integer rate, Integer frames, Integer channels,
                               float amplitude = 0.5f, Integer startFrame = 0) {
    std::vector<float> v(std::size_t(frames) * std::size_t(channels));
    for (Integer f = 0; f < frames; ++f)
        for (Integer c = 0; c < channels; ++c)
            v[std::size_t(f) * std::size_t(channels) + std::size_t(c)] =
                amplitude * float(std::sin(2 * M_PI * hz * double(f + startFrame) / rate));
    return v;
}

// Pulls the stage dry in blocks of the given size; stops after a pull that gave nothing.
inline std::vector<float> PullAll(TJEBDataSource& stage, Integer channels, Integer block = 4096,
                                  Integer maxFrames = 1 << 24) {
    std::vector<float> out;
    TJEBSamples samples(channels, block);
    while (Integer(out.size()) / channels < maxFrames) {
        samples.Flush(false);
        stage.GetData(samples);
        if (samples.Count() == 0) break;
        out.insert(out.end(), samples.Items(), samples.Items() + std::size_t(samples.Count()) * channels);
    }
    return out;
}

// The largest difference between neighbouring samples of one channel.
inline float LargestStep(const std::vector<float>& v, Integer channels, Integer channel = 0) {
    float m = 0;
    for (std::size_t i = std::size_t(channel + channels); i < v.size(); i += std::size_t(channels))
        m = std::max(m, std::fabs(v[i] - v[i - std::size_t(channels)]));
    return m;
}

// Frequency of a sine by its rising zero crossings over frames [from, to) of one channel.
inline double ZeroCrossingHz(const std::vector<float>& v, Integer channels, Integer rate, Integer from,
                             Integer to, Integer channel = 0) {
    double first = -1, last = -1;
    Integer crossings = 0;
    for (Integer f = from + 1; f < to; ++f) {
        const float a = v[std::size_t(f - 1) * channels + channel],
                    b = v[std::size_t(f) * channels + channel];
        if (a < 0 && b >= 0) {
            const double at = f - 1 + double(-a) / double(b - a);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * double(rate) / (last - first) : 0;
}

// The strongest frequency between lo and hi (Hz) of one channel over frames [from, to), by a
// Hann-windowed DFT evaluated on a fine grid (Goertzel).
inline double PeakHz(const std::vector<float>& v, Integer channels, Integer rate, Integer from, Integer to,
                     double lo, double hi, Integer channel = 0) {
    const Integer n = to - from;
    std::vector<double> x(std::size_t(std::max(n, 0)));
    for (Integer i = 0; i < n; ++i)
        x[std::size_t(i)] =
            v[std::size_t(from + i) * channels + channel] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    double best = lo, bestPower = -1;
    for (double hz = lo; hz <= hi; hz += (hi - lo) / 400) {
        const double w = 2 * std::cos(2 * M_PI * hz / rate);
        double s1 = 0, s2 = 0;
        for (double xi : x) {
            const double s0 = xi + w * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - w * s1 * s2;
        if (power > bestPower) bestPower = power, best = hz;
    }
    return best;
}

} // namespace pipetest
