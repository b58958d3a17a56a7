// FLAC, Ogg Vorbis and Opus tags against tools no one here wrote: files made by flac, oggenc,
// ffmpeg and opusenc, tagged by metaflac, vorbiscomment and mutagen, read into the record; after
// our saves flac -t, metaflac --list, ogginfo, oggz-validate and opusinfo judge the files,
// mutagen and TagLib read the values back, the decoded audio is unchanged and ffprobe agrees on the
// stream properties.

#include "runtime/audioinfo/QEK.FileFormats.FLAC.h"
#include "runtime/audioinfo/QEK.FileFormats.OPUS.h"
#include "runtime/audioinfo/QEK.FileFormats.OggVorbis.h"
#include "runtime/foundation/VUX.HashUtils.h"

#include "InteropSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace tagtest;
using zolv::testing::RunTool;
namespace fs = std::filesystem;

namespace {

using interop::TDump;

// One script serves both directions: "dump" prints a file's tags for VorbisMutagen, "tag" writes
// the set that CheckMutagenFile expects. The path comes from the source directory, so the working
// directory does not matter.
const std::string kVorbisHelper = std::string(ZOLV_TEST_SOURCE_DIR) + "/helpers/mutagen_vorbis.py";

// key -> value; repeated keys (pictures) joined by line breaks.
TDump VorbisMutagen(const fs::path& f) {
    std::string out;
    EXPECT_EQ(RunTool({"/usr/bin/python3", kVorbisHelper, "dump", f.string()}, &out), 0) << f;
    return interop::ParseDump(out, true);
}

TDump VorbisFfprobe(const fs::path& f) {
    // Asks for the duration of the whole container, which ffprobe gives in seconds;
    // ExpectProperties multiplies it by 1000.
    return interop::Ffprobe(f, "stream=sample_rate,channels:format=duration");
}

// The md5 of the decoded samples.
std::string Pcm(const fs::path& f) {
    // ffmpeg writes headerless 16-bit samples to its standard output, so tags and container layout
    // cannot influence the hash.
    std::string out;
    EXPECT_EQ(RunTool({"ffmpeg", "-v", "error", "-i", f.string(), "-map", "0:a", "-f", "s16le", "-"}, &out),
              0);
    // Guards against comparing nothing: two failed decodes would both hash an empty string and
    // agree. One second of 44.1 kHz stereo at 16 bits is 176400 bytes, far above this limit.
    EXPECT_GT(out.size(), 10000u);
    return U8(MD5(out.data(), NativeInt(out.size())));
}

// The block types metaflac lists, in order.
std::vector<int> MetaflacBlocks(const fs::path& f) {
    std::string out;
    EXPECT_EQ(RunTool({"metaflac", "--list", f.string()}, &out), 0);
    std::vector<int> types;
    std::istringstream in(out);
    std::string line;
    // Set by a block header and cleared by the first type line after it. A PICTURE block prints a
    // second "type: " line with the picture type, which must not be counted as a block.
    bool next = false;
    while (std::getline(in, line)) {
        if (line.rfind("METADATA block #", 0) == 0) {
            next = true;
        } else if (next && line.find("type: ") != std::string::npos) {
            // Skips the six characters of "type: "; stoi then stops at the first non-digit, so "4
            // (VORBIS_COMMENT)" gives 4.
            types.push_back(std::stoi(line.substr(line.find("type: ") + 6)));
            next = false;
        }
    }
    return types;
}

// flac -t decodes the whole file and compares the samples with the MD5 in STREAMINFO, so it
// notices damaged audio as well as broken metadata.
void ExpectFlacValid(const fs::path& f) {
    std::string out;
    EXPECT_EQ(RunTool({"flac", "-t", "-s", f.string()}, &out), 0) << out;
}

void ExpectOggValid(const fs::path& f) {
    std::string out;
    // Both the exit code and the report text are examined, so a printed warning fails the test
    // whatever status ogginfo ends with.
    EXPECT_EQ(RunTool({"ogginfo", f.string()}, &out), 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // Starts afresh, so that a failure message for oggz-validate does not carry the ogginfo
    // report.
    out.clear();
    EXPECT_EQ(RunTool({"oggz-validate", f.string()}, &out), 0) << out;
}

// Lets the tags manager choose the container for the file, then checks that the choice is the
// class the test expects. A mismatch is reported here and returns null, so callers assert on the
// result before using it.
template <class C> std::unique_ptr<C> Open(const fs::path& f) {
    std::unique_ptr<TQEKTagsContainer> c;
    EXPECT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), c)) << f;
    auto* typed = dynamic_cast<C*>(c.get());
    EXPECT_TRUE(typed) << f;
    if (!typed) return nullptr;
    // Ownership moves only after the cast has succeeded. On the null path above, c still owns the
    // container and destroys it; without the release two pointers would delete the same object.
    c.release();
    return std::unique_ptr<C>(typed);
}

// ffprobe counts the pre-skip of Opus streams into the duration; the playback length (opusinfo,
// mutagen, ours) does not.
void ExpectProperties(const fs::path& f, const TNUQStreamInfo& info, double tolerance = 2) {
    // The dump holds text, so the integer properties are compared as strings and only the
    // durations are converted to numbers.
    const TDump p = VorbisFfprobe(f);
    EXPECT_EQ(std::to_string(info.SampleRate), p.at("sample_rate")) << f;
    EXPECT_EQ(std::to_string(info.Channels), p.at("channels")) << f;
    EXPECT_NEAR(info.Duration, std::stod(p.at("duration")) * 1000, tolerance) << f;
    // The caller's tolerance is for ffprobe alone; against mutagen the limit stays at 2 ms for
    // every format.
    EXPECT_NEAR(double(info.Duration), std::stod(VorbisMutagen(f).at("length_ms")), 2) << f;
    EXPECT_GT(info.Bitrate, 0u) << f;
}

// googletest builds a new fixture for each test, so SetUp makes the source audio and cover anew
// every time. The two Check functions are members because they need the files in dir; they are
// defined further down, beside the tests that use them.
struct OggFlacInterop : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "flac", "metaflac", "oggenc", "vorbiscomment",
                                 "ogginfo", "oggz-validate", "opusenc", "opusinfo"})
            ZOLV_REQUIRE_TOOL(tool);
        ZOLV_REQUIRE_MUTAGEN();
        dir = zolv::testing::MakeTempDir("oggflac");
        // One second of a 440 Hz tone, stereo at 44.1 kHz. ffmpeg writes WAV as 16-bit PCM by
        // default, which the FLAC test relies on when it checks the bit depth. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                           "-ac", "2", "-ar", "44100", (dir / "a.wav").string()}),
                  0);
        ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32", "-frames:v",
                           "1", (dir / "cover.jpg").string()}),
                  0);
    }

    fs::path Wav() const { return dir / "a.wav"; }

    // A JPEG of noise, large enough that a comment packet holding it spans several pages.
    fs::path BigJpeg() {
        // Call this once per test and keep the path: ffmpeg is run without -y, so it would not
        // quietly overwrite an existing big.jpg.
        const fs::path f = dir / "big.jpg";
        EXPECT_EQ(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                           "nullsrc=s=320x320,geq=random(1)*255:128:128", "-frames:v", "1", "-q:v", "1",
                           f.string()}),
                  0);
        // An Ogg page carries at most 255 * 255 = 65025 bytes. A picture comment is base64, four
        // characters for three bytes, so 60000 bytes become 80000 and cannot fit on one page.
        EXPECT_GT(fs::file_size(f), 60000u);
        return f;
    }

    // Reads the file's bytes unchanged and leaves decoding to QEKImageFromBytes. A file that
    // cannot be opened yields an empty string here, not an error.
    static ComPtr<INUQImageContainer> Image(const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return QEKImageFromBytes(std::string((std::istreambuf_iterator<char>(in)), {}));
    }

    void CheckVorbisSaves(const fs::path& f);
    void CheckMutagenFile(const fs::path& f);

    void MutagenTag(const fs::path& f) {
        // A fatal assertion needs a function returning void, and it ends only this helper, not the
        // function that called it.
        ASSERT_EQ(
            RunTool({"/usr/bin/python3", kVorbisHelper, "tag", f.string(), (dir / "cover.jpg").string()}), 0);
    }
};

// Mixes two-byte UTF-8 sequences with a four-byte one, U+1D11E, which needs a surrogate pair in
// UTF-16, so a conversion that handles only single units would show. No hex escape may be followed
// directly by a hex digit, or the compiler would read it as part of the escape.
const char* kTitle = "Ti\xC5\xA3le \xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9D\x84\x9E";

} // namespace

TEST_F(OggFlacInterop, FlacByFlacAndMetaflac) {
    // The temporary stream closes at the end of this statement, so the sheet is on disk before
    // flac reads it. Times are in frames of 1/75 second: track 2 starts at frame 40, about 0.53 s,
    // inside the one-second file.
    std::ofstream(dir / "a.cue") << "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    ISRC USXXX0000001\n"
                                    "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:30\n"
                                    "    INDEX 01 00:00:40\n";
    const fs::path f = dir / "a.flac";
    ASSERT_EQ(RunTool({"flac", "-s", "-f", "--cuesheet=" + (dir / "a.cue").string(), "-o", f.string(),
                       Wav().string()}),
              0);
    // ARTIST is given twice to make two separate entries. The plain picture path defaults to type
    // 3, front cover, while the long form sets type 4 and the description "back".
    ASSERT_EQ(
        RunTool({"metaflac", "--set-tag=TITLE=First", "--set-tag=ARTIST=One", "--set-tag=ARTIST=Two",
                 "--set-tag=ALBUMARTIST=Band", "--set-tag=TRACKNUMBER=2", "--set-tag=TRACKTOTAL=9",
                 "--set-tag=REPLAYGAIN_TRACK_GAIN=-6.50 dB", "--set-tag=MOOD=calm",
                 "--import-picture-from=" + (dir / "cover.jpg").string(),
                 "--import-picture-from=4|image/jpeg|back||" + (dir / "cover.jpg").string(), f.string()}),
        0);
    // Samples and block order are recorded before our first save, as the reference for both saves
    // below.
    const std::string pcm = Pcm(f);
    const std::vector<int> layout = MetaflacBlocks(f);
    // In order: STREAMINFO, SEEKTABLE, CUESHEET, VORBIS_COMMENT, two PICTURE blocks and PADDING.
    // The padding is what lets the first save below keep the file size.
    ASSERT_EQ(layout, (std::vector<int>{0, 3, 5, 4, 6, 6, 1}));
    {
        // The inner scope destroys the container before the outside tools open the file.
        auto c = Open<TQEKTagsContainerFLAC>(f);
        ASSERT_TRUE(c);
        TQEKTagFLAC* t = c->Tag();
        EXPECT_EQ(U8(t->GetTitle()), "First");
        EXPECT_EQ(U8(t->GetArtist()), "One; Two");
        EXPECT_EQ(U8(t->GetAlbumArtist()), "Band");
        // TRACKNUMBER and TRACKTOTAL are read as one "2/9"; after the save mutagen must still find
        // them as two fields.
        EXPECT_EQ(U8(t->GetTrack()), "2/9");
        EXPECT_FLOAT_EQ(t->GetTrackGain(), -6.5f);
        // The CUESHEET block as cue-sheet text, as metaflac renders it (but for its FILE line).
        std::string exported;
        ASSERT_EQ(RunTool({"metaflac", "--export-cuesheet-to=-", f.string()}, &exported), 0);
        std::string expected = "FILE \"a.flac\" WAVE\r\n";
        std::istringstream lines(exported);
        // getline strips the line feed and each kept line gets CR LF back. The FILE line is
        // replaced by the one above, and metaflac's own "REM FLAC__" lines are dropped because the
        // text we produce has none.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("FILE ", 0) != 0 && line.rfind("REM FLAC__", 0) != 0) expected += line + "\r\n";
        EXPECT_EQ(U8(t->GetCueSheet()), expected);
        ASSERT_TRUE(t->GetAlbumArt());
        ExpectProperties(f, c->StreamInfo);
        EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 16);

        // Fits into the padding: written in place.
        t->SetTitle(rtl::Utf8ToUtf16(kTitle));
        t->SetAlbum(u"Album");
        // Taken before the save: an unchanged size afterwards shows that the padding shrank by as
        // much as the comments grew.
        const auto size = fs::file_size(f);
        ASSERT_TRUE(c->SaveChanges());
        EXPECT_EQ(fs::file_size(f), size);
    }
    ExpectFlacValid(f);
    EXPECT_EQ(MetaflacBlocks(f), layout); // the blocks stay in their order
    EXPECT_EQ(Pcm(f), pcm);
    TDump m = VorbisMutagen(f);
    EXPECT_EQ(m["title"], kTitle);
    EXPECT_EQ(m["album"], "Album");
    // The helper joins repeated values with "|", so this proves that two ARTIST entries were
    // written back, not the single text "One; Two" that GetArtist shows.
    EXPECT_EQ(m["artist"], "One|Two");
    EXPECT_EQ(m["albumartist"], "Band");
    EXPECT_EQ(m["tracknumber"], "2");
    EXPECT_EQ(m["tracktotal"], "9");
    EXPECT_EQ(m["mood"], "calm");
    // The cue sheet was read from its own block, and a save must not copy it into the comments as
    // a CUESHEET field.
    EXPECT_EQ(m.count("cuesheet"), 0u);
    EXPECT_EQ(m["replaygain_track_gain"], "-6.50 dB");
    EXPECT_NE(m["picture"].find("4|image/jpeg|back|"), std::string::npos) << m["picture"];
    EXPECT_NE(m["picture"].find("3|image/jpeg||"), std::string::npos) << m["picture"];

    // Beyond the padding: a new file with the audio moved.
    {
        auto c = Open<TQEKTagsContainerFLAC>(f);
        ASSERT_TRUE(c);
        // All ASCII, so 20000 UTF-16 units become 20000 bytes of UTF-8, the size checked below.
        c->Tag()->SetLyrics(UnicodeString(20000, u'l'));
        c->Tag()->SetAlbumArt(Image(BigJpeg()));
        ASSERT_TRUE(c->SaveChanges());
    }
    ExpectFlacValid(f);
    // The same list also means that the new cover replaced the front picture, since a third
    // PICTURE block would show, and that the rewritten file again ends in padding.
    EXPECT_EQ(MetaflacBlocks(f), layout); // the blocks stay in their order
    EXPECT_EQ(Pcm(f), pcm);
    m = VorbisMutagen(f);
    EXPECT_EQ(m["lyrics"].size(), 20000u);
    EXPECT_EQ(m["artist"], "One|Two");
    EXPECT_NE(m["picture"].find("3|image/jpeg||" + std::to_string(fs::file_size(dir / "big.jpg")) + "|"),
              std::string::npos)
        << m["picture"];
    EXPECT_EQ(U8(Open<TQEKTagsContainerFLAC>(f)->Tag()->GetTitle()), kTitle);
}

// A Vorbis file tagged by vorbiscomment: read, saved with a new title, with a picture of some
// 100 KB that spreads the comments over several pages, and without it again.
void OggFlacInterop::CheckVorbisSaves(const fs::path& f) {
    // -a appends, so the encoder's tags stay and ARTIST becomes a repeated field.
    ASSERT_EQ(RunTool({"vorbiscomment", "-a", "-t", "ARTIST=Second", "-t", "COMMENT=Made", f.string()}), 0);
    const std::string pcm = Pcm(f);
    {
        auto c = Open<TQEKTagsContainerOggVorbis>(f);
        ASSERT_TRUE(c);
        EXPECT_EQ(U8(c->Tag()->GetTitle()), "Title");
        EXPECT_EQ(U8(c->Tag()->GetArtist()), "Artist; Second");
        EXPECT_EQ(U8(c->Tag()->GetComment()), "Made");
        ExpectProperties(f, c->StreamInfo);
        c->Tag()->SetTitle(rtl::Utf8ToUtf16(kTitle));
        ASSERT_TRUE(c->SaveChanges());
    }
    ExpectOggValid(f);
    TDump m = VorbisMutagen(f);
    EXPECT_EQ(m["title"], kTitle);
    EXPECT_EQ(m["artist"], "Artist|Second");
    // No setter touches MOOD, so this shows that unknown fields survive a save.
    EXPECT_EQ(m["mood"], "calm");

    const fs::path big = BigJpeg();
    {
        // Each step opens the file again, so the reader also has to cope with what our previous
        // save wrote.
        auto c = Open<TQEKTagsContainerOggVorbis>(f);
        ASSERT_TRUE(c);
        c->Tag()->SetAlbumArt(Image(big));
        ASSERT_TRUE(c->SaveChanges());
    }
    ExpectOggValid(f);
    EXPECT_EQ(Pcm(f), pcm);
    m = VorbisMutagen(f);
    EXPECT_NE(m["picture"].find("3|image/jpeg||" + std::to_string(fs::file_size(big)) + "|"),
              std::string::npos);
    EXPECT_EQ(m["title"], kTitle);
    {
        auto c = Open<TQEKTagsContainerOggVorbis>(f);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Tag()->GetAlbumArt());
        // A null image removes the cover. The comment packet shrinks from several pages again, so
        // the pages after it need new sequence numbers, which the validators then judge.
        c->Tag()->SetAlbumArt(nullptr);
        ASSERT_TRUE(c->SaveChanges());
    }
    ExpectOggValid(f);
    EXPECT_EQ(Pcm(f), pcm);
    EXPECT_EQ(VorbisMutagen(f).count("picture"), 0u);
}

TEST_F(OggFlacInterop, OggVorbisByOggenc) {
    const fs::path f = dir / "oggenc.ogg";
    // Title, artist and mood must match what CheckVorbisSaves expects; the ffmpeg test below sets
    // the same three.
    ASSERT_EQ(RunTool({"oggenc", "-Q", "-q", "2", "-t", "Title", "-a", "Artist", "-c", "MOOD=calm", "-o",
                       f.string(), Wav().string()}),
              0);
    CheckVorbisSaves(f);
}

TEST_F(OggFlacInterop, OggVorbisByFfmpeg) {
    const fs::path f = dir / "ffmpeg.ogg";
    // The keys are in lower case here; Vorbis comment names compare without regard to case, so the
    // shared checks still hold.
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-i", Wav().string(), "-c:a", "libvorbis", "-metadata",
                       "title=Title", "-metadata", "artist=Artist", "-metadata", "mood=calm", f.string()}),
              0);
    CheckVorbisSaves(f);
}

TEST_F(OggFlacInterop, OpusOutputGain) {
    const fs::path f = dir / "a.opus";
    ASSERT_EQ(
        RunTool({"opusenc", "--quiet", "--title", "Title", "--artist", "Artist", Wav().string(), f.string()}),
        0);
    const std::string pcm = Pcm(f);
    {
        auto c = Open<TQEKTagsContainerOpus>(f);
        ASSERT_TRUE(c);
        EXPECT_EQ(U8(c->Tag()->GetTitle()), "Title");
        // A header gain of zero must read as no gain, not as zero shifted by the 5 dB between the
        // two reference levels.
        EXPECT_EQ(c->Tag()->GetAlbumGain(), 0.f);
        // The wider tolerance covers the pre-skip in ffprobe's figure: 312 samples at 48 kHz, for
        // instance, are 6.5 ms.
        ExpectProperties(f, c->StreamInfo, 7);
        c->Tag()->SetAlbumGain(-6.5f);
        c->Tag()->SetTrackGain(-8.f);
        c->Tag()->SetTitle(rtl::Utf8ToUtf16(kTitle));
        ASSERT_TRUE(c->SaveChanges());
    }
    ExpectOggValid(f);
    std::string info;
    EXPECT_EQ(RunTool({"opusinfo", f.string()}, &info), 0);
    // The album gain goes into the Opus header. R128 gains refer to a level 5 dB below that of
    // ReplayGain, so -6.5 becomes -11.5.
    EXPECT_NE(info.find("Playback gain: -11.5 dB"), std::string::npos) << info;
    TDump m = VorbisMutagen(f);
    // The track gain is stored relative to the header gain, in 1/256 dB: -8 - 5 = -13, less -11.5
    // leaves -1.5, and -1.5 * 256 = -384.
    EXPECT_EQ(m["r128_track_gain"], "-384");
    EXPECT_EQ(m["title"], kTitle);
    EXPECT_EQ(m.count("replaygain_track_gain"), 0u);
    {
        auto c = Open<TQEKTagsContainerOpus>(f);
        ASSERT_TRUE(c);
        EXPECT_FLOAT_EQ(c->Tag()->GetAlbumGain(), -6.5f);
        EXPECT_FLOAT_EQ(c->Tag()->GetTrackGain(), -8.f);
        // Zero clears a gain: the header returns to 0 dB and the R128 track field disappears, as
        // checked below.
        c->Tag()->SetAlbumGain(0);
        c->Tag()->SetTrackGain(0);
        ASSERT_TRUE(c->SaveChanges());
    }
    ExpectOggValid(f);
    info.clear();
    RunTool({"opusinfo", f.string()}, &info);
    EXPECT_NE(info.find("Playback gain: 0 dB"), std::string::npos) << info;
    EXPECT_EQ(VorbisMutagen(f).count("r128_track_gain"), 0u);
    // Compared only now, with the gain back at zero, because ffmpeg applies the header gain while
    // decoding and the samples would have differed in between.
    EXPECT_EQ(Pcm(f), pcm);
}

// A file tagged by mutagen (repeated artists, two pictures, a UTF-8 title beyond the basic
// plane) read, saved with one change and read back by mutagen.
void OggFlacInterop::CheckMutagenFile(const fs::path& f) {
    MutagenTag(f);
    // Taken after mutagen has tagged the file and before our save, as the reference for every
    // field that must not change.
    const TDump before = VorbisMutagen(f);
    std::unique_ptr<TQEKTagsContainer> c;
    ASSERT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), c)) << f;
    // Works through the base classes, so one check serves FLAC, Vorbis and Opus. The tag is
    // reached through c, which has to stay alive while t is used.
    TQEKTag* t = c->GetTagItem(0);
    EXPECT_EQ(U8(t->GetTitle()), "Mutagen \xD0\xA2\xD0\xB8\xD1\x82\xD1\x83\xD0\xBB \xF0\x9D\x84\x9E");
    EXPECT_EQ(U8(t->GetArtist()), "First Artist; Second Artist");
    EXPECT_EQ(U8(t->GetDate()), "2011-02-03");
    EXPECT_EQ(U8(t->GetGenre()), "Jazz");
    ASSERT_TRUE(t->GetAlbumArt());
    EXPECT_EQ(t->CustomFields()->GetValue("MUSICBRAINZ_TRACKID"), "abc-123");
    EXPECT_FLOAT_EQ(t->GetTrackGain(), -7.25f);
    t->SetAlbum(u"Changed");
    ASSERT_TRUE(c->SaveChanges());
    TDump after = VorbisMutagen(f);
    EXPECT_EQ(after["album"], "Changed");
    // Everything but the album must come back exactly as mutagen wrote it, with both pictures and
    // the repeated artists in their order.
    for (const char* key :
         {"title", "artist", "date", "genre", "tracknumber", "musicbrainz_trackid", "picture"})
        EXPECT_EQ(after[key], before.at(key)) << key;
    // TagLib reads the same.
    const TDump taglib = interop::TagLib(f);
    EXPECT_EQ(taglib.at("prop:ALBUM"), "Changed");
    EXPECT_EQ(taglib.at("prop:TITLE"), before.at("title"));
    EXPECT_EQ(taglib.at("prop:ARTIST"), "First Artist|Second Artist");
    EXPECT_EQ(taglib.at("pictures"), "2");
}

TEST_F(OggFlacInterop, MutagenFlac) {
    const fs::path f = dir / "m.flac";
    // No tags are passed to the encoder in the three mutagen tests; the helper script supplies
    // them all.
    ASSERT_EQ(RunTool({"flac", "-s", "-f", "-o", f.string(), Wav().string()}), 0);
    CheckMutagenFile(f);
    // The total is not among the keys CheckMutagenFile compares, so its survival is checked here.
    EXPECT_EQ(VorbisMutagen(f)["tracktotal"], "11");
    ExpectFlacValid(f);
}

TEST_F(OggFlacInterop, MutagenOggVorbis) {
    const fs::path f = dir / "m.ogg";
    ASSERT_EQ(RunTool({"oggenc", "-Q", "-o", f.string(), Wav().string()}), 0);
    CheckMutagenFile(f);
    ExpectOggValid(f);
}

TEST_F(OggFlacInterop, MutagenOpus) {
    const fs::path f = dir / "m.opus";
    ASSERT_EQ(RunTool({"opusenc", "--quiet", Wav().string(), f.string()}), 0);
    CheckMutagenFile(f);
    ExpectOggValid(f);
}
