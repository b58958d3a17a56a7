#pragma once
// Shared by the encoder tests: sox-made PCM, a whole job through the encoding controller, and
// decoding what it wrote with tools no one here wrote.

#include "platform/rtl/UnicodeConv.h"
#include "shared/sound/JEB.Encoders.h"
#include "shared/sound/tests/SoundTestSupport.h"
#include "testing/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace enctest {

using soundtest::U;

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Raw little-endian PCM from sox: "synth" of two tones, or whatever effect arguments follow.
std::string SoxPcm(const std::filesystem::path& dir, int rate, int channels, const char* encoding, int bits,
                   double seconds);

// A record with a few tags, and album art (a small PNG) when asked.
std::unique_ptr<TNUQFileInfo> SampleInfo(bool withArt);
std::string SamplePng();

// Initialises, feeds pcm in the stream's block size, and finishes; returns whether every write
// succeeded (a failed job is cancelled).
bool RunJob(TJEBEncodingController& controller, const TJEBStreamFormat& format, const std::string& pcm,
            TNUQFileInfo* info);
bool EncodeFile(TJEBCustomEncoder* encoder, const std::filesystem::path& target,
                const TJEBStreamFormat& format, const std::string& pcm, TNUQFileInfo* info);

// The tool's output (stdout); fails the test when it does not exit with 0.
std::string ToolOutput(const std::vector<std::string>& argv);

// sox's decode to raw PCM of the given encoding (signed-integer, floating-point) and bits.
std::string SoxDecode(const std::filesystem::path& file, const char* encoding, int bits);

} // namespace enctest
