// The analyser on other inputs: 48 kHz FLAC files and MP3 and Ogg copies ffmpeg made (their
// values read back by mutagen, then removed), the skip option and a corrupt file in the middle,
// and sox click tracks for the tempo.

#include "tools/tageditor/tests/AnalyserFixture.h"
#include "tools/tageditor/zATEUtils.h"

#include "runtime/foundation/VUX.Classes.h"

#include <cmath>

using namespace atetest;
using analysertest::FileAnalyser;
using analysertest::kAlbums;

namespace {

// Two rounds through one analyser. The first checks the values in memory at 48 kHz. The second
// writes them into lossy copies, reads them back and removes them again, so it covers the tag
// formats as well as the measuring.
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
    // Each source adds its MP3 and then its Ogg, so copies holds 0.mp3, 0.ogg, 1.mp3, 1.ogg by
    // source index. The comparison below relies on that order.
    for (std::size_t i = 0; i < 2; ++i) {
        copies.push_back(Convert(files[i], dir / "lossy" / (files[i].stem().string() + ".mp3"),
                                 {"-c:a", "libmp3lame", "-b:a", "256k"}));
        copies.push_back(Convert(files[i], dir / "lossy" / (files[i].stem().string() + ".ogg"),
                                 {"-c:a", "libvorbis", "-q:a", "8"}));
    }
    // All four copies get one album artist and title, so they are measured as one album. Each
    // source counts twice in it, which leaves the loudness distribution, and so the expected album
    // gain, about as it was for the two FLAC files.
    for (const fs::path& c : copies)
        Tag(c, {{"albumartist", "Alpha"}, {"album", "Same Title"}});
    analyzer.Files = Entries(copies);
    ASSERT_TRUE(Analyze(analyzer, ateRGAlbums, false));
    TVUXStringList messages;
    EXPECT_EQ(ATEWriteAnalysisResults(analyzer.Files, ateRGAlbums, &messages), 4);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Two copies per source: i = 3, the Ogg of the second file, gives perAlbum[1].
        const auto& want = perAlbum[i / 2];
        const auto tags = ReadTags(copies[i]);
        const bool mp3 = copies[i].extension() == ".mp3";
        // ReadTags puts "TXXX:" before the description of an ID3 user text frame and keeps its
        // case, so for MP3 this also checks that the description is written in lower case.
        const std::string track = mp3 ? "TXXX:replaygain_track_gain" : "replaygain_track_gain";
        const std::string album = mp3 ? "TXXX:replaygain_album_gain" : "replaygain_album_gain";
        // The tolerance is wider than for FLAC because lossy coding changes the samples. A missing
        // tag gives NaN, which fails the comparison.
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
        // find is case-sensitive and TXXX descriptions come back as written, so both spellings are
        // looked for.
        for (const auto& [key, value] : tags)
            EXPECT_EQ(key.find("REPLAYGAIN"), std::string::npos) << c << ": " << key << "=" << value;
        for (const auto& [key, value] : tags)
            EXPECT_EQ(key.find("replaygain"), std::string::npos) << c << ": " << key << "=" << value;
        // Without this, a removal that wiped every tag would satisfy the two loops above.
        EXPECT_FALSE(tags.empty()) << "the other tags stay";
    }
}

TEST_F(FileAnalyser, SkipsAnalysedFilesAndReportsACorruptOne) {
    MakeAlbums(44100);
    // The first album is analysed already; the second has album gains that disagree.
    TATEFileAnalyzer analyzer(nullptr);
    // Only two albums are analysed and written here; files[4] and files[5] stay without results
    // for the second run.
    analyzer.Files = Entries({files[0], files[1], files[2], files[3]});
    ASSERT_TRUE(Analyze(analyzer, ateRGAlbums, false));
    TVUXStringList messages;
    ATEWriteAnalysisResults(analyzer.Files, ateRGAlbums, &messages);
    // Only files[3] changes, so it no longer agrees with files[2] on the album gain.
    Tag(files[3], {{"replaygain_album_gain", "-1.00 dB"}});

    // A corrupt file between them, in the same album as the last ones.
    const fs::path bad = dir / "in" / "Beta-15.flac";
    // The stream marker of FLAC, followed by bytes that form no valid STREAMINFO block.
    zolv::testing::WriteFileBytes(bad, "fLaC" + std::string(4096, '\x55'));
    std::vector<fs::path> set = {files[0], files[1], files[2], bad, files[3], files[4], files[5]};
    // Entries reads the tags again, so the skip option sees what was just written.
    analyzer.Files = Entries(set);
    for (auto& e : analyzer.Files)
        if (e.FileName == U(bad)) e.AlbumKey = u"Beta";
    // True means only that the run finished; the corrupt file shows up in its own entry and in
    // Failures().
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
    // Seven entries less two skipped and one failed leave files[2] to files[5].
    EXPECT_EQ(ATEWriteAnalysisResults(analyzer.Files, ateRGAlbums, &messages), 4);
    EXPECT_EQ(zolv::testing::ReadFileBytes(files[0]), before);
    // The planted -1.00 dB has given way to the measured album gain.
    EXPECT_NEAR(Number(ReadTags(files[3]), "replaygain_album_gain"), perAlbum[3].at("replaygain_album_gain"),
                0.1);
    EXPECT_NEAR(Number(ReadTags(files[5]), "replaygain_track_gain"), perAlbum[5].at("replaygain_track_gain"),
                0.1);
}

TEST_F(FileAnalyser, ClickTracksGetTheirTempo) {
    std::vector<fs::path> tracks;
    for (int bpm : {90, 120, 140}) {
        // At 90 bpm the period is 44100 * 60 / 90 = 29400 samples and the click 882 (0.02 s), so
        // the pad is 28518 samples. All three tempos divide evenly, so no rounding shifts the
        // beat. Repeating 39 times gives 40 clicks.
        const int rate = 44100, period = rate * 60 / bpm, click = rate / 50;
        const fs::path f = MakeSox(dir / ("click" + std::to_string(bpm) + ".flac"), rate,
                                   {"synth", "0.02", "sine", "100", "fade", "0", "0.02", "0.015", "pad", "0",
                                    std::to_string(period - click) + "s", "repeat", "39"});
        tracks.push_back(f);
        // Converted before the bpm tag is set below, so tracks[1] carries no tempo and is still
        // analysed.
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
    // Starts at 1 because tracks[0] keeps its 77 instead of the 90 listed for it.
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        const bool mp3 = tracks[i].extension() == ".mp3";
        EXPECT_NEAR(Number(ReadTags(tracks[i]), mp3 ? "TBPM" : "bpm"), want[i], 1.0) << tracks[i];
    }
}

} // namespace
