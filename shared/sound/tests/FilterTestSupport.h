#pragma once
// Helpers of the filter tests: an owner that records what its filters tell it, a filter run over
// a signal in blocks of chosen sizes, and white noise.

#include "shared/sound/JEB.Filters.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace filtertest {

class TRecordingOwner : public TJEBCustomFilterOwner {
public:
    std::vector<Integer> codes;
    Integer activating = 0, activated = 0;
    void FilterActivating(TJEBCustomFilter*) override { ++activating; }
    void FilterActivated(TJEBCustomFilter*) override { ++activated; }
    void FilterChanged(TJEBCustomFilter*, Integer code) override { codes.push_back(code); }
};

// Runs the filter over interleaved frames in place, in blocks cycling through the sizes.
inline void RunFilter(TJEBCustomFilter& filter, std::vector<float>& v, Integer channels,
                      const std::vector<Integer>& sizes = {4096}) {
    const Integer total = Integer(v.size()) / channels;
    const Integer capacity = std::max(8192, *std::max_element(sizes.begin(), sizes.end()));
    TJEBSamples block(channels, capacity);
    std::size_t k = 0;
    for (Integer at = 0; at < total;) {
        Integer n = std::min(sizes[k++ % sizes.size()], total - at);
        block.Flush(false);
        block.LoadFrom(v.data() + std::size_t(at) * std::size_t(channels), n);
        filter.Process(block);
        std::copy(block.Items(), block.Items() + std::size_t(n) * std::size_t(channels),
                  v.begin() + std::ptrdiff_t(at) * channels);
        at += n;
    }
}

// A filter of class T (owned by owner) in the format.
template <class T>
std::unique_ptr<T> Make(Integer channels, Integer rate, TJEBCustomFilterOwner* owner = nullptr) {
    auto f = rtl::Create<T>(owner);
    f->SetFormat(channels, rate);
    return f;
}

inline std::vector<float> Noise(std::size_t samples, unsigned seed, float amplitude = 1.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(samples);
    for (float& x : v)
        x = d(gen);
    return v;
}

} // namespace filtertest
