#pragma once
// Pictures made by ffmpeg, tagged audio files with attached pictures, the sqlite3 tool's view of
// a cache file and a receiver that records what it was handed.
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"
#include "testing/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace aatest {

namespace fs = std::filesystem;
using namespace zolv::testing;

inline UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// One frame of a colour, or of noise (large when encoded), at the size, as PNG or JPEG by the
// extension of out.
inline void MakePicture(const fs::path& out, int width, int height, bool noise = false,
                        const std::string& colour = "red") {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string source =
        noise ? "nullsrc=s=" + size + ",geq=r='random(1)*255':g='random(2)*255':b='random(3)*255'"
              : "color=c=" + colour + ":s=" + size;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y",        "-f",
                                     "lavfi",  "-i", source,  "-frames:v", "1"};
    if (out.extension() == ".jpg") {
        argv.insert(argv.end(), {"-q:v", "2"});
    }
    argv.push_back(out.string());
    ASSERT_EQ(RunTool(argv), 0) << out;
}

// 0.2 s of silence with the picture attached, in the format of out's extension (mp3, flac, m4a).
inline void MakeTaggedAudio(const fs::path& out, const fs::path& picture, const std::string& artist,
                            const std::string& album) {
    std::vector<std::string> argv = {"ffmpeg", "-v",    "error", "-y",
                                     "-f",     "lavfi", "-i",    "anullsrc=r=44100:cl=stereo"};
    if (!picture.empty()) argv.insert(argv.end(), {"-i", picture.string(), "-map", "0:a", "-map", "1:v"});
    const std::string ext = out.extension().string();
    if (ext == ".mp3") argv.insert(argv.end(), {"-c:a", "libmp3lame", "-id3v2_version", "3"});
    if (ext == ".flac") argv.insert(argv.end(), {"-c:a", "flac"});
    if (ext == ".m4a") argv.insert(argv.end(), {"-c:a", "aac"});
    if (!picture.empty()) argv.insert(argv.end(), {"-c:v", "copy", "-disposition:v", "attached_pic"});
    if (!artist.empty()) argv.insert(argv.end(), {"-metadata", "artist=" + artist});
    if (!album.empty()) argv.insert(argv.end(), {"-metadata", "album=" + album});
    // An output option: the silence source has no end of its own.
    argv.insert(argv.end(), {"-t", "0.2", out.string()});
    ASSERT_EQ(RunTool(argv), 0) << out;
}

// What the sqlite3 tool prints for the statement (rows of "|"-separated columns). The tool lacks
// the UNICODE collation: a statement that would use an index must say NOT INDEXED.
inline std::string Sqlite(const fs::path& db, const std::string& sql) {
    std::string out;
    EXPECT_EQ(RunTool({"sqlite3", db.string(), sql}, &out), 0) << sql;
    return out;
}

// Width and height by ffprobe of picture bytes written to a file.
inline std::string ProbeSize(const std::string& bytes) {
    const fs::path file = MakeTempDir("probe") / "picture";
    WriteFileBytes(file, bytes);
    std::string out;
    EXPECT_EQ(RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0:s=x",
                       file.string()},
                      &out),
              0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline std::string Bytes(IZOLVImageContainer* c) {
    return c ? std::string(static_cast<const char*>(c->GetData()), std::size_t(c->GetDataSize()))
             : std::string();
}

class TRecordingReceiver : public TInterfacedObject, public IZOLVAlbumArtReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtReceiver)
public:
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override {
        ++Calls;
        Image = image;
        Container = container;
        OnMainThread = GetCurrentThreadId() == MainThreadID;
    }
    int Calls = 0;
    bool OnMainThread = false;
    ComPtr<IZOLVImage> Image;
    ComPtr<IZOLVImageContainer> Container;
};

// Serves the calls queued for the main thread until done holds (at most a minute).
template <class F> bool PumpUntil(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        CheckSynchronize(10);
    }
    return true;
}

} // namespace aatest
