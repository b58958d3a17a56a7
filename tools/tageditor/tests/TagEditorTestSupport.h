#pragma once
// Shared by the tag editor's tests: the process's decoders and tag formats, files made by sox
// and ffmpeg and tagged by mutagen, mutagen's view of a file's tags, metaflac's ReplayGain of
// copies, and an analyser run until it has finished.
#include "tools/tageditor/zATEFileAnalyser.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace atetest {
namespace fs = std::filesystem;

inline UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
inline std::string S(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// ThreadSanitizer runs the codecs many times slower: the bounds stretch, they still fail.
#if defined(__SANITIZE_THREAD__)
constexpr DWORD kBoundMs = 600000;
#else
constexpr DWORD kBoundMs = 120000;
#endif

// Decoders (every add-on) and the known formats, once per process.
void EnsureEngine();

// sox: a FLAC (or any sox output) of the effect chain, 16-bit, both channels the same.
fs::path MakeSox(const fs::path& file, int rate, const std::vector<std::string>& synth);
// ffmpeg: the file converted (its codec options after the input).
fs::path Convert(const fs::path& from, const fs::path& to, const std::vector<std::string>& options);
// mutagen (easy keys: title, artist, album, albumartist, tracknumber, discnumber, bpm, ...).
void Tag(const fs::path& file, const std::map<std::string, std::string>& tags);
// mutagen's raw view: ID3 frames as "TIT2", "TBPM", "TXXX:<description>" (descriptions as
// written); Vorbis comments and the others by their lower-case keys.
std::map<std::string, std::string> ReadTags(const fs::path& file);
// metaflac --add-replay-gain over the files together (one album), then each file's
// REPLAYGAIN_* values by lower-case key.
std::vector<std::map<std::string, double>> MetaflacReplayGain(const std::vector<fs::path>& files);
// The number in a tag text ("-7.12 dB" -> -7.12); NaN when missing.
double Number(const std::map<std::string, std::string>& tags, const std::string& key);

// The entries of the files, from their tag records (as the window fills them).
TATEFileAnalyzerFileInfoList Entries(const std::vector<fs::path>& files);
// Starts and pumps until the analysis has finished; false when it did not in time.
struct AnalysisRun {
    bool finished = false;
    bool terminated = false;
    std::vector<Integer> totals;
};
bool Analyze(TATEFileAnalyzer& analyzer, TATEFileAnalyzerMode mode, bool skip, AnalysisRun* out = nullptr,
             std::function<bool(Integer total)> goOn = {});
// The entry of the file (by name).
const TATEFileAnalyzerFileInfo& EntryOf(const TATEFileAnalyzer& analyzer, const fs::path& file);
} // namespace atetest
