#pragma once
// The analyser tests' fixture: three albums of two tracks sox made (told apart by album
// artist, one album sharing another's title), tagged by mutagen, with metaflac's values of
// copies as one album each and as one album of all.

#include "tools/tageditor/tests/TagEditorTestSupport.h"

namespace analysertest {
using namespace atetest;

// Three albums of two tracks, told apart by album artist (one album shares another's title).
struct Album {
    std::string artist, album;
    std::vector<std::vector<std::string>> tracks;
};
inline const std::vector<Album> kAlbums = {
    {"Alpha",
     "Same Title",
     {{"synth", "3", "pinknoise", "vol", "0.3"}, {"synth", "2", "sine", "440", "vol", "0.2"}}},
    {"Beta",
     "Same Title",
     {{"synth", "2", "sine", "1000", "vol", "0.6"}, {"synth", "3", "brownnoise", "vol", "0.5"}}},
    {"Gamma",
     "Third",
     {{"synth", "2", "sine", "100-6000", "vol", "0.05"}, {"synth", "3", "whitenoise", "vol", "0.1"}}},
};

class FileAnalyser : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("sox");
        ZOLV_REQUIRE_TOOL("metaflac");
        ZOLV_REQUIRE_TOOL("ffmpeg");
        ZOLV_REQUIRE_TOOL("/usr/bin/python3");
        EnsureEngine();
        dir = zolv::testing::MakeTempDir("analyser");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The albums' files at the rate, tagged; their metaflac values as one album each and as one
    // album of all (on copies).
    void MakeAlbums(int rate) {
        files.clear();
        perAlbum.clear();
        allInOne.clear();
        std::vector<fs::path> all;
        for (const Album& a : kAlbums) {
            std::vector<fs::path> copies;
            for (std::size_t t = 0; t < a.tracks.size(); ++t) {
                const fs::path f = MakeSox(dir / "in" / (a.artist + "-" + std::to_string(t + 1) + ".flac"),
                                           rate, a.tracks[t]);
                Tag(f, {{"albumartist", a.artist},
                        {"album", a.album},
                        {"tracknumber", std::to_string(t + 1)},
                        {"title", "Track " + std::to_string(t + 1)}});
                files.push_back(f);
                fs::create_directories(dir / "album" / a.artist);
                copies.push_back(dir / "album" / a.artist / f.filename());
                fs::copy_file(f, copies.back());
                fs::create_directories(dir / "all");
                all.push_back(dir / "all" / f.filename());
                fs::copy_file(f, all.back());
            }
            for (auto& values : MetaflacReplayGain(copies))
                perAlbum.push_back(values);
        }
        allInOne = MetaflacReplayGain(all);
    }

    fs::path dir;
    std::vector<fs::path> files;
    std::vector<std::map<std::string, double>> perAlbum, allInOne;
};

} // namespace analysertest
