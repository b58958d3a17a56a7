#pragma once
// Files for the tag editor tests: short silent MP3 and FLAC files with tags written by ffmpeg,
// an APEv2 tag added by mutagen, and mutagen's view of a file's tags afterwards.

#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/tests/InteropSupport.h"

#include <utility>

namespace editortest {

using TMeta = std::vector<std::pair<std::string, std::string>>;

// Both test folders that use it are three levels below the top.
inline const std::string kFieldsScript =
    ZOLV_TEST_SOURCE_DIR "/../../../runtime/audioinfo/tests/helpers/mutagen_fields.py";

// An MP3 (ID3v2.3, with ID3v1 when asked) or FLAC file by the extension of path.
inline void MakeAudio(const std::filesystem::path& path, const TMeta& meta, bool id3v1 = false) {
    std::vector<std::string> args{
        "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "0.3"};
    const bool mp3 = path.extension() == ".mp3";
    if (mp3)
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-write_id3v1",
                                 id3v1 ? "1" : "0"});
    else
        args.insert(args.end(), {"-c:a", "flac"});
    for (const auto& [k, v] : meta)
        args.insert(args.end(), {"-metadata", k + "=" + v});
    args.push_back(path.string());
    ASSERT_EQ(zolv::testing::RunTool(args), 0) << path;
}

inline void AddApe(const std::filesystem::path& path, const std::string& title, const std::string& artist) {
    ASSERT_EQ(
        zolv::testing::RunTool({"/usr/bin/python3", kFieldsScript, "ape", path.string(), title, artist}), 0);
}

inline interop::TDump Fields(const std::filesystem::path& path) {
    return interop::RunDump({"/usr/bin/python3", kFieldsScript, "dump", path.string()});
}

inline std::string JpegBytes(const std::filesystem::path& dir) {
    const auto p = dir / "cover.jpg";
    EXPECT_EQ(zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=8x8",
                                      "-frames:v", "1", p.string()}),
              0);
    return zolv::testing::ReadFileBytes(p);
}

inline UnicodeString W(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

} // namespace editortest

#define ZOLV_REQUIRE_EDITOR_TOOLS()                                                                          \
    ZOLV_REQUIRE_TOOL("ffmpeg");                                                                             \
    ZOLV_REQUIRE_MUTAGEN()
