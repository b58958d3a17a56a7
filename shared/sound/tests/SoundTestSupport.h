#pragma once
// Small helpers of the sound tests: paths as texts, raw float files in and out, feeding frames in
// blocks, and numpy's view of a signal.

#include "platform/rtl/UnicodeConv.h"
#include "shared/sound/JEB.Samples.h"
#include "testing/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace soundtest {

inline UnicodeString U(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

inline std::vector<float> ReadFloats(const std::filesystem::path& p) {
    const std::string bytes = zolv::testing::ReadFileBytes(p);
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

inline void WriteFloats(const std::filesystem::path& p, const std::vector<float>& v) {
    zolv::testing::WriteFileBytes(p, std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4));
}

// Hands interleaved frames to fn in blocks of at most 4096 frames, as the data stream does.
template <class F> void FeedBlocks(const std::vector<float>& frames, Integer channels, F&& fn) {
    TJEBSamples block(channels, 4096);
    const Integer total = Integer(frames.size()) / channels;
    for (Integer at = 0; at < total;) {
        const Integer n = std::min(4096, total - at);
        Integer loaded = n;
        block.Flush(false);
        block.LoadFrom(frames.data() + std::size_t(at) * std::size_t(channels), loaded);
        fn(block);
        at += n;
    }
}

// Runs a Python script with numpy/scipy; its stdout as numbers (empty on failure).
inline std::vector<double> PythonNumbers(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (zolv::testing::RunTool(argv, &out) != 0) return {};
    std::istringstream in(out);
    std::vector<double> numbers;
    for (double d; in >> d;)
        numbers.push_back(d);
    return numbers;
}

} // namespace soundtest
