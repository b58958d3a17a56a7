#pragma once
// What the quick tag editor tests share: mutagen's view of a file's tags, files of every format
// the editor writes (made by ffmpeg, tagged by mutagen the way other programs leave them), and
// the keys whose values differ between two views.

#include "runtime/audioinfo/tests/EditorTestSupport.h"
#include "testing/TestSupport.h"

#include <set>
#include <string>

namespace qtetest {

using interop::Changed;

inline const std::string kHelpers = ZOLV_TEST_SOURCE_DIR "/../../../../runtime/audioinfo/tests/helpers/";

inline interop::TDump Mutagen(const std::filesystem::path& path) {
    return interop::RunDump({"/usr/bin/python3", kHelpers + "mutagen_fields.py", "dump", path.string()});
}

// Everything mutagen sees of the file: stream, every field with encoding and language, the
// pictures' bytes, the Vorbis comments' order.
inline interop::TDump MutagenAll(const std::filesystem::path& path) {
    return interop::RunDump({"/usr/bin/python3", kHelpers + "mutagen_roundtrip.py", "dump", path.string()});
}

enum class TFamily { Id3, Vorbis, Mp4 };

struct TFormat {
    const char* Name;
    TFamily Family;
    std::vector<std::string> Encoder; // ffmpeg's codec options
    const char* Tagging;              // "rich23", "rich24" (mutagen_tag.py) or "roundtrip"
};

// The formats the editor writes, as the tests make them.
inline const std::vector<TFormat>& Formats() {
    static const std::vector<TFormat> formats{
        {"id3v23.mp3", TFamily::Id3, {"-c:a", "libmp3lame", "-b:a", "128k"}, "rich23"},
        {"id3v24.mp3", TFamily::Id3, {"-c:a", "libmp3lame", "-b:a", "128k"}, "rich24"},
        {"flac.flac", TFamily::Vorbis, {"-c:a", "flac"}, "roundtrip"},
        {"vorbis.ogg", TFamily::Vorbis, {"-c:a", "libvorbis"}, "roundtrip"},
        {"opus.opus", TFamily::Vorbis, {"-c:a", "libopus"}, "roundtrip"},
        {"aac.m4a", TFamily::Mp4, {"-c:a", "aac", "-b:a", "96k"}, "roundtrip"},
    };
    return formats;
}

// The pictures the taggers embed.
inline void MakeCovers(const std::filesystem::path& dir) {
    ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=32x32",
                                      "-frames:v", "1", (dir / "cover.jpg").string()}),
              0);
    ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=blue:s=8x8",
                                      "-frames:v", "1", (dir / "back.png").string()}),
              0);
}

// Half a second of a tone in the format, tagged by mutagen; the covers must be in dir.
inline std::filesystem::path MakeTagged(const std::filesystem::path& dir, const TFormat& f,
                                        const std::string& prefix = std::string()) {
    const std::filesystem::path out = dir / (prefix + f.Name);
    // Opus takes 48 kHz.
    const std::string rate = out.extension() == ".opus" ? "48000" : "44100";
    std::vector<std::string> args{"ffmpeg", "-v",    "error", "-y",
                                  "-f",     "lavfi", "-i",    "sine=frequency=440:duration=0.5",
                                  "-ac",    "2",     "-ar",   rate};
    args.insert(args.end(), f.Encoder.begin(), f.Encoder.end());
    args.push_back(out.string());
    EXPECT_EQ(zolv::testing::RunTool(args), 0) << f.Name;
    const std::string tagging = f.Tagging;
    if (tagging == "roundtrip")
        EXPECT_EQ(
            zolv::testing::RunTool({"/usr/bin/python3", kHelpers + "mutagen_roundtrip.py", "tag",
                                    out.string(), (dir / "cover.jpg").string(), (dir / "back.png").string()}),
            0)
            << f.Name;
    else
        EXPECT_EQ(zolv::testing::RunTool({"/usr/bin/python3", kHelpers + "mutagen_tag.py", tagging,
                                          out.string(), (dir / "cover.jpg").string()}),
                  0)
            << f.Name;
    return out;
}

// Mutagen's keys of the title, album and artist in each family.
inline std::string TitleKey(TFamily f) {
    return f == TFamily::Id3 ? "id3:TIT2" : f == TFamily::Vorbis ? "vc:TITLE" : "mp4:\xC2\xA9nam";
}
inline std::string AlbumKey(TFamily f) {
    return f == TFamily::Id3      ? "id3:TALB"
           : f == TFamily::Vorbis ? "vc:ALBUM"
                                  : "mp4:\xC2\xA9"
                                    "alb";
}
inline std::string ArtistKey(TFamily f) {
    return f == TFamily::Id3      ? "id3:TPE1"
           : f == TFamily::Vorbis ? "vc:ARTIST"
                                  : "mp4:\xC2\xA9"
                                    "ART";
}

} // namespace qtetest
