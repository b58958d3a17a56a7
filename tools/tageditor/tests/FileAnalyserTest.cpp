// The BPM and ReplayGain analyser on files sox made and mutagen tagged: the values it measures
// and writes are set against metaflac's on copies of the same files (per file, one album, and
// albums told apart by album artist), on MP3 and Ogg copies read back by mutagen, at 48 kHz;
// the skip option, removing the values, a corrupt file in the middle, cancelling, and sox
// click tracks for the tempo.

#include "tools/tageditor/tests/TagEditorTestSupport.h"
#include "tools/tageditor/zATEUtils.h"

#include "runtime/foundation/VUX.Classes.h"

#include <cmath>

using namespace atetest;

namespace {

// Three albums of two tracks, told apart by album artist (one album shares another's title).
struct Album {
    std::string artist, album;
    std::vector<std::vector<std::string>> tracks;
};
const std::vector<Album> kAlbums = {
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

TEST_F(FileAnalyser, ReplayGainModesAgreeWithMetaflacAndAreWritten) {
    MakeAlbums(44100);
    TATEFileAnalyzer analyzer(nullptr);
    analyzer.ThreadsNumber = 3;

    // Albums: each album its own album gain.
    analyzer.Files = Entries(files);
    ASSERT_TRUE(Analyze(analyzer, ateRGAlbums, false));
    EXPECT_TRUE(analyzer.Failures().empty());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TATEFileAnalyzerFileInfo& e = EntryOf(analyzer, files[i]);
        const auto& want = perAlbum[i];
        EXPECT_NEAR(e.TrackGain, want.at("replaygain_track_gain"), 0.1) << files[i];
        EXPECT_NEAR(e.TrackPeak, want.at("replaygain_track_peak"), 1e-4) << files[i];
        EXPECT_NEAR(e.AlbumGain, want.at("replaygain_album_gain"), 0.1) << files[i];
        EXPECT_NEAR(e.AlbumPeak, want.at("replaygain_album_peak"), 1e-4) << files[i];
    }
    // The albums differ from each other, so they were not measured as one.
    EXPECT_GT(std::fabs(EntryOf(analyzer, files[0]).AlbumGain - EntryOf(analyzer, files[2]).AlbumGain), 1.0);

    TVUXStringList messages;
    EXPECT_EQ(ATEWriteAnalysisResults(analyzer.Files, ateRGAlbums, &messages), Integer(files.size()));
    EXPECT_EQ(messages.GetCount(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto tags = ReadTags(files[i]);
        EXPECT_NEAR(Number(tags, "replaygain_track_gain"), perAlbum[i].at("replaygain_track_gain"), 0.1);
        EXPECT_NEAR(Number(tags, "replaygain_album_gain"), perAlbum[i].at("replaygain_album_gain"), 0.1);
        EXPECT_NEAR(Number(tags, "replaygain_track_peak"), perAlbum[i].at("replaygain_track_peak"), 1e-4);
        EXPECT_EQ(tags.at("albumartist"), kAlbums[i / 2].artist) << "other tags stay";
    }

    // One album: one common album gain for every file.
    analyzer.Files = Entries(files);
    ASSERT_TRUE(Analyze(analyzer, ateRGOneAlbum, false));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TATEFileAnalyzerFileInfo& e = EntryOf(analyzer, files[i]);
        EXPECT_NEAR(e.AlbumGain, allInOne[i].at("replaygain_album_gain"), 0.1) << files[i];
        EXPECT_NEAR(e.AlbumPeak, allInOne[i].at("replaygain_album_peak"), 1e-4) << files[i];
        EXPECT_EQ(e.AlbumGain, analyzer.Files[0].AlbumGain);
    }

    // Per file: track values only; the album values stay what the tags held.
    analyzer.Files = Entries(files);
    ASSERT_TRUE(Analyze(analyzer, ateRGPerFile, false));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TATEFileAnalyzerFileInfo& e = EntryOf(analyzer, files[i]);
        EXPECT_NEAR(e.TrackGain, perAlbum[i].at("replaygain_track_gain"), 0.1);
        EXPECT_NEAR(e.AlbumGain, perAlbum[i].at("replaygain_album_gain"), 0.1) << "as written before";
    }
}

TEST_F(FileAnalyser, At48kHzAndInMp3AndOggCopies) {
    MakeAlbums(48000);
    TATEFileAnalyzer analyzer(nullptr);
    analyzer.Files = Entries({files[0], files[1]});
    ASSERT_TRUE(Analyze(analyzer, ateRGAlbums, false));
    for (std::size_t i = 0; i < 2; ++i) {
        const TATEFileAnalyzerFileInfo& e = EntryOf(analyzer, files[i]);
        EXPECT_NEAR(e.TrackGain, perAlbum[i].at("replaygain_track_gain"), 0.2) << files[i];
        EXPECT_NEAR(e.AlbumGain, perAlbum[i].at("replaygain_album_gain"), 0.2) << files[i];
    }

    // MP3 and Ogg copies of the first album at 44.1 kHz, against metaflac on the FLAC files.
    fs::remove_all(dir / "in");
    fs::remove_all(dir / "album");
    fs::remove_all(dir / "all");
    MakeAlbums(44100);
    std::vector<fs::path> copies;
    for (std::size_t i = 0; i < 2; ++i) {
        copies.push_back(Convert(files[i], dir / "lossy" / (files[i].stem().string() + ".mp3"),
                                 {"-c:a", "libmp3lame", "-b:a", "256k"}));
        copies.push_back(Convert(files[i], dir / "lossy" / (files[i].stem().string() + ".ogg"),
                                 {"-c:a", "libvorbis", "-q:a", "8"}));
    }
    for (const fs::path& c : copies)
        Tag(c, {{"albumartist", "Alpha"}, {"album", "Same Title"}});
    analyzer.Files = Entries(copies);
    ASSERT_TRUE(Analyze(analyzer, ateRGAlbums, false));
    TVUXStringList messages;
    EXPECT_EQ(ATEWriteAnalysisResults(analyzer.Files, ateRGAlbums, &messages), 4);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const auto& want = perAlbum[i / 2];
        const auto tags = ReadTags(copies[i]);
        const bool mp3 = copies[i].extension() == ".mp3";
        const std::string track = mp3 ? "TXXX:replaygain_track_gain" : "replaygain_track_gain";
        const std::string album = mp3 ? "TXXX:replaygain_album_gain" : "replaygain_album_gain";
        EXPECT_NEAR(Number(tags, track), want.at("replaygain_track_gain"), 0.3) << copies[i];
        EXPECT_NEAR(Number(tags, album), want.at("replaygain_album_gain"), 0.3)
            << copies[i] << " " << ::testing::PrintToString(tags);
    }

    // Removing clears them.
    std::vector<UnicodeString> names;
    for (const fs::path& c : copies)
        names.push_back(U(c));
    EXPECT_EQ(ATERemoveReplayGain(names, &messages), 4);
    for (const fs::path& c : copies) {
        const auto tags = ReadTags(c);
        for (const auto& [key, value] : tags)
            EXPECT_EQ(key.find("REPLAYGAIN"), std::string::npos) << c << ": " << key << "=" << value;
        for (const auto& [key, value] : tags)
            EXPECT_EQ(key.find("replaygain"), std::string::npos) << c << ": " << key << "=" << value;
        EXPECT_FALSE(tags.empty()) << "the other tags stay";
    }
}

TEST_F(FileAnalyser, SkipsAnalysedFilesAndReportsACorruptOne) {
    MakeAlbums(44100);
    // The first album is analysed already; the second has album gains that disagree.
    TATEFileAnalyzer analyzer(nullptr);
    analyzer.Files = Entries({files[0], files[1], files[2], files[3]});
    ASSERT_TRUE(Analyze(analyzer, ateRGAlbums, false));
    TVUXStringList messages;
    ATEWriteAnalysisResults(analyzer.Files, ateRGAlbums, &messages);
    Tag(files[3], {{"replaygain_album_gain", "-1.00 dB"}});

    // A corrupt file between them, in the same album as the last ones.
    const fs::path bad = dir / "in" / "Beta-15.flac";
    zolv::testing::WriteFileBytes(bad, "fLaC" + std::string(4096, '\x55'));
    std::vector<fs::path> set = {files[0], files[1], files[2], bad, files[3], files[4], files[5]};
    analyzer.Files = Entries(set);
    for (auto& e : analyzer.Files)
        if (e.FileName == U(bad)) e.AlbumKey = u"Beta";
    ASSERT_TRUE(Analyze(analyzer, ateRGAlbums, true));
    EXPECT_TRUE(EntryOf(analyzer, files[0]).Skipped);
    EXPECT_TRUE(EntryOf(analyzer, files[1]).Skipped);
    EXPECT_FALSE(EntryOf(analyzer, files[2]).Skipped) << "the album disagrees, so all of it runs again";
    EXPECT_FALSE(EntryOf(analyzer, files[3]).Skipped);
    EXPECT_TRUE(EntryOf(analyzer, bad).Failed);
    const auto failures = analyzer.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(S(failures[0]).find("Beta-15.flac"), std::string::npos) << S(failures[0]);

    // The others are written; the skipped files stay byte for byte.
    const std::string before = zolv::testing::ReadFileBytes(files[0]);
    EXPECT_EQ(ATEWriteAnalysisResults(analyzer.Files, ateRGAlbums, &messages), 4);
    EXPECT_EQ(zolv::testing::ReadFileBytes(files[0]), before);
    EXPECT_NEAR(Number(ReadTags(files[3]), "replaygain_album_gain"), perAlbum[3].at("replaygain_album_gain"),
                0.1);
    EXPECT_NEAR(Number(ReadTags(files[5]), "replaygain_track_gain"), perAlbum[5].at("replaygain_track_gain"),
                0.1);
}

TEST_F(FileAnalyser, CancellingEndsTheRunAsTerminated) {
    const fs::path f = MakeSox(dir / "long.flac", 44100, {"synth", "60", "pinknoise", "vol", "0.2"});
    TATEFileAnalyzer analyzer(nullptr);
    analyzer.Files = Entries({f});
    AnalysisRun run;
    ASSERT_TRUE(Analyze(analyzer, ateRGPerFile, false, &run, [](Integer) { return false; }));
    EXPECT_TRUE(run.terminated);
    EXPECT_FALSE(analyzer.Active());
}

TEST_F(FileAnalyser, ClickTracksGetTheirTempo) {
    std::vector<fs::path> tracks;
    for (int bpm : {90, 120, 140}) {
        const int rate = 44100, period = rate * 60 / bpm, click = rate / 50;
        const fs::path f = MakeSox(dir / ("click" + std::to_string(bpm) + ".flac"), rate,
                                   {"synth", "0.02", "sine", "100", "fade", "0", "0.02", "0.015", "pad", "0",
                                    std::to_string(period - click) + "s", "repeat", "39"});
        tracks.push_back(f);
        tracks.push_back(Convert(f, dir / ("click" + std::to_string(bpm) + ".mp3"), {"-c:a", "libmp3lame"}));
    }
    // A file with a tempo already is passed over with the skip option.
    Tag(tracks[0], {{"bpm", "77"}});
    TATEFileAnalyzer analyzer(nullptr);
    analyzer.Files = Entries(tracks);
    ASSERT_TRUE(Analyze(analyzer, ateBPM, true));
    EXPECT_TRUE(EntryOf(analyzer, tracks[0]).Skipped);
    TVUXStringList messages;
    EXPECT_EQ(ATEWriteAnalysisResults(analyzer.Files, ateBPM, &messages), 5);
    EXPECT_EQ(ReadTags(tracks[0]).at("bpm"), "77");
    const int want[] = {90, 90, 120, 120, 140, 140};
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        const bool mp3 = tracks[i].extension() == ".mp3";
        EXPECT_NEAR(Number(ReadTags(tracks[i]), mp3 ? "TBPM" : "bpm"), want[i], 1.0) << tracks[i];
    }
}

TEST(FileAnalyserOrder, SortsByAlbumKeyThenDiskTrackThenName) {
    TATEFileAnalyzerFileInfoList files(4);
    files[0] = {u"b", u"/x/2.flac", u"/10"};
    files[1] = {u"a", u"/x/9.flac", u"1/2"};
    files[2] = {u"b", u"/x/1.flac", u"/9"};
    files[3] = {u"a", u"/y/10.flac", u"1/2"};
    TATEFileAnalyzer::Sort(files);
    std::vector<std::string> names;
    for (const auto& e : files)
        names.push_back(S(e.FileName));
    EXPECT_EQ(names, (std::vector<std::string>{"/x/9.flac", "/y/10.flac", "/x/1.flac", "/x/2.flac"}));
}

} // namespace
