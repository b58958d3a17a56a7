// The BPM and ReplayGain analyser's workers on FLAC files sox made and mutagen tagged: the values
// it measures and writes are set against metaflac's on copies of the same files (per file, one
// album, and albums told apart by album artist); cancelling; the order of the files.

#include "tools/tageditor/tests/AnalyserFixture.h"
#include "tools/tageditor/zATEUtils.h"

#include "runtime/foundation/VUX.Classes.h"

#include <cmath>

using namespace atetest;
using analysertest::FileAnalyser;
using analysertest::kAlbums;

namespace {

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

TEST_F(FileAnalyser, CancellingEndsTheRunAsTerminated) {
    const fs::path f = MakeSox(dir / "long.flac", 44100, {"synth", "60", "pinknoise", "vol", "0.2"});
    TATEFileAnalyzer analyzer(nullptr);
    analyzer.Files = Entries({f});
    AnalysisRun run;
    ASSERT_TRUE(Analyze(analyzer, ateRGPerFile, false, &run, [](Integer) { return false; }));
    EXPECT_TRUE(run.terminated);
    EXPECT_FALSE(analyzer.Active());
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
