#pragma once
// Shared by the converter's tests: the process's decoders (the decoding library with its add-ons,
// the cue-sheet tracks of the file manager) and encoders, sources made by ffmpeg and sox and
// tagged by mutagen, a handler that records what the manager reports, a run of the manager
// until it has finished, and what ffprobe and mutagen see in an output.

#include "tools/converter/ZOLVConverterCore.h"

#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/PumpTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace convtest {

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
constexpr DWORD kBoundMs = 180000;
#endif

// Decoders (every add-on, the cue-sheet container), the known formats and every encoder whose
// library the machine has (MP3 through the program folder's lame_enc.so), once per process.
void EnsureEngine();
TJEBCustomEncoder* Encoder(const char16_t* name);

// What the manager reported.
class Recorder : public TInterfacedObject, public IZOLVConversionManagerHandler {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVConversionManagerHandler)
public:
    struct Status {
        void* item;
        Byte status;
    };
    std::vector<Status> statuses;
    std::vector<std::pair<void*, UnicodeString>> errors;
    std::vector<std::pair<void*, float>> progress;
    int finished = 0;
    // Runs in the handler's call of the first progress report (while the thread waits for it).
    std::function<void()> onProgress;

    void ItemStatusChanged(void* item, Byte status) override { statuses.push_back({item, status}); }
    void ItemError(const UnicodeString& report, void* item) override { errors.emplace_back(item, report); }
    void ItemProgress(void* item, float value) override {
        progress.emplace_back(item, value);
        if (onProgress) {
            auto f = std::move(onProgress);
            onProgress = nullptr;
            f();
        }
    }
    void Finished() override { ++finished; }

    // The last status reported for the row; -1 when none.
    int LastStatus(void* item) const {
        int s = -1;
        for (const Status& st : statuses)
            if (st.item == item) s = st.status;
        return s;
    }
    std::string ErrorsText() const {
        std::string all;
        for (const auto& e : errors)
            all += S(e.second) + "\n";
        return all;
    }
};

// The row of the i-th source: any distinct address.
inline void* Row(std::size_t i) {
    return reinterpret_cast<void*>(std::uintptr_t(0x1000 + i * 16));
}

// Queues the sources (rows Row(0), Row(1), …), starts the manager and serves it until it has
// finished.
bool RunConversion(TZOLVConversionManager& manager, Recorder& recorder, TJEBCustomEncoder* encoder,
                   const std::vector<fs::path>& sources);

// ffmpeg's lavfi source: "sine=frequency=440:sample_rate=44100" made into a file of the given
// channels, seconds and codec options (after "-ac N").
fs::path MakeSource(const fs::path& file, int rate, int channels, double seconds,
                    const std::vector<std::string>& codec = {});
// mutagen writes title, artist, album, track and (with a cover) a small PNG into the file.
void TagSource(const fs::path& file, const std::string& title, const std::string& artist,
               const std::string& album, bool cover);

struct Probe {
    std::string codec;
    int rate = 0;
    int channels = 0;
    // Bits of a lossless stream's samples (0 where the container does not say).
    int bits = 0;
    double duration = 0;
    // Seconds of samples ffmpeg decodes from it.
    double played = 0;
};
// ffprobe's view of the first audio stream.
Probe ProbeFile(const fs::path& file);
// mutagen's view: "title", "artist", "album", "tracknumber" and "cover" (the number of pictures).
std::map<std::string, std::string> ReadTags(const fs::path& file);

// A digest of the 16-bit samples ffmpeg decodes from the file.
std::string PcmMd5(const fs::path& file);
// The file's bytes' MD5 (md5sum).
std::string Md5(const fs::path& file);
// The regular files below a folder, relative, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder);

} // namespace convtest
