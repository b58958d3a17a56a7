// The containers against tools no one here wrote: M4A files made by ffmpeg (movie atom first and
// last) and tagged by AtomicParsley and mutagen, WMA files made by ffmpeg and tagged by mutagen,
// WAVE and AIFF files with INFO texts and ID3 chunks; what we save read back by mutagen and
// ffprobe with the decoded audio unchanged.

#include "runtime/audioinfo/NUQ.FileFormats.MP4.h"
#include "runtime/audioinfo/NUQ.Images.FileContainer.h"
#include "runtime/audioinfo/QEK.FileFormats.AIFF.h"
#include "runtime/audioinfo/QEK.FileFormats.M4A.h"
#include "runtime/audioinfo/QEK.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.FileFormats.WMA.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "InteropSupport.h"
#include "TagsTestSupport.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tagtest;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
namespace fs = std::filesystem;

namespace {

using interop::AudioMd5;
using interop::RunDump;
using interop::TDump;

const std::string kContainersHelpers = std::string(ZOLV_TEST_SOURCE_DIR) + "/helpers/";

TDump ContainersFfprobe(const fs::path& f, const std::string& entries = "duration") {
    return interop::Ffprobe(f, "stream=" + entries);
}

// The keys follow the format's own naming: atom names for M4A, attribute names for WMA and "T:"
// with the frame name for the ID3 chunk in AIFF.
TDump ContainersMutagen(const fs::path& f) {
    return RunDump({"/usr/bin/python3", kContainersHelpers + "mutagen_containers.py", "dump", f.string()});
}

// The checksum of the decoded audio: a container that points its decoder at the wrong bytes
// changes it.
std::string DecodedMd5(const fs::path& f) {
    // Mapping only the audio leaves an embedded cover, which ffmpeg shows as a video stream, out
    // of the checksum. Changing the picture therefore cannot alter the result, while wrong chunk
    // offsets do.
    std::string out;
    EXPECT_EQ(RunTool({"ffmpeg", "-v", "error", "-i", f.string(), "-map", "0:a", "-f", "md5", "-"}, &out), 0);
    return out;
}

// ffprobe's format tags.
TDump ContainersFfprobeTags(const fs::path& f) {
    std::string out;
    RunTool({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", f.string()},
            &out);
    TDump d;
    std::istringstream in(out);
    std::string line;
    // ffprobe prints lines such as "TAG:title=New", where the equals sign is at 9: the four
    // characters of "TAG:" are skipped and the next 9 - 4 = 5 give "title". The split is at the
    // first equals sign, so a value may contain more of them. Lines without one are dropped.
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos)
            d[line.substr(4, eq - 4)] = line.substr(eq + 1);
    return d;
}

// A field missing from a dump arrives as an empty string, for which std::stod would throw. The -1
// lets the duration comparison fail as an ordinary check instead.
double Seconds(const std::string& s) {
    return s.empty() ? -1 : std::stod(s);
}

// The tests make their audio with ffmpeg, tag it with mutagen or AtomicParsley, then open it with
// our containers. They share the one cover picture made in SetUp, whose bytes and size serve as
// the expected values when the tag is read back.
struct ContainersInterop : ::testing::Test {
    fs::path dir;
    fs::path cover;

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "AtomicParsley"})
            ZOLV_REQUIRE_TOOL(tool);
        ZOLV_REQUIRE_MUTAGEN();
        dir = zolv::testing::MakeTempDir("containers");
        cover = dir / "cover.jpg";
        // A noisy picture, so that the JPEG stays large (about 70 KB).
        ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                           "nullsrc=s=256x256,geq=random(1)*255:128:128", "-frames:v", "1", "-q:v", "1",
                           cover.string()}),
                  0);
    }

    // The arguments land between the input and the output name, so ffmpeg applies them to the
    // output. The default source is two seconds of a mono sine at 44100 Hz. No -y is passed, so a
    // name must not be used twice in the same directory.
    fs::path Make(const std::string& name, std::vector<std::string> args,
                  const char* source = "sine=f=440:d=2") {
        const fs::path out = dir / name;
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out.string());
        EXPECT_EQ(RunTool(argv), 0);
        return out;
    }

    // The mode names the tag format to write: mp4, asf or id3. The cover is passed whatever the
    // mode. A failed ASSERT_ leaves only this helper, and the calling test goes on.
    void MutagenTag(const std::string& mode, const fs::path& f) {
        ASSERT_EQ(RunTool({"/usr/bin/python3", kContainersHelpers + "mutagen_containers.py", mode, f.string(),
                           cover.string()}),
                  0);
    }

    // The manager chooses the container class, and the cast checks that it chose the one the test
    // is about. Ownership then moves from the base pointer to the typed one: release comes first,
    // so that two unique_ptrs never own the same object. The result is null when the class is
    // another one.
    template <class C> static std::unique_ptr<C> Open(const fs::path& f) {
        std::unique_ptr<TQEKTagsContainer> c;
        EXPECT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), c)) << f;
        auto* typed = dynamic_cast<C*>(c.get());
        EXPECT_NE(typed, nullptr) << f;
        c.release();
        return std::unique_ptr<C>(typed);
    }

    // The filler goes in front of the last two bytes, the JPEG end marker, so the data still
    // starts and ends like a picture. A 70000-byte cover asked to be 300000 gets 230000 filler
    // bytes; a cover already larger than the size asked for is returned unchanged. The subtraction
    // is signed, as an unsigned one would wrap around in that case. Different fill characters make
    // pictures that differ in content.
    std::string Picture(Int64 size, char fill) const {
        std::string jpeg = ReadFileBytes(cover);
        jpeg.insert(jpeg.size() - 2,
                    std::string(std::size_t(std::max<Int64>(0, size - Int64(jpeg.size()))), fill));
        return jpeg;
    }
};

// --- M4A --------------------------------------------------------------------------------------

TEST_F(ContainersInterop, M4aTaggedByMutagenAndAtomicParsleyRead) {
    // The faststart flag makes ffmpeg put the movie atom before the media data; without it the
    // atom comes last. The same checks run on both, since the tag must be found either way.
    const fs::path first = Make("first.m4a", {"-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"});
    const fs::path last = Make("last.m4a", {"-c:a", "aac", "-b:a", "96k"});
    for (const fs::path& f : {first, last}) {
        MutagenTag("mp4", f);
        auto c = Open<TQEKTagsContainerM4A>(f);
        ASSERT_TRUE(c);
        TNUQFileInfo i;
        c->GetMixedInfo(&i);
        EXPECT_EQ(U8(i.GetTitle()), "Ti\u0163le \u041f\u0440\u0438\u0432\u0435\u0442") << f;
        EXPECT_EQ(U8(i.GetArtist()), "Artist");
        EXPECT_EQ(U8(i.GetAlbum()), "Album");
        EXPECT_EQ(U8(i.GetAlbumArtist()), "Band");
        EXPECT_EQ(U8(i.GetComposer()), "Composer");
        EXPECT_EQ(U8(i.GetDate()), "2004-05-12");
        EXPECT_EQ(U8(i.GetComment()), "A comment");
        EXPECT_EQ(U8(i.GetGenre()), "Jazz");
        EXPECT_EQ(U8(i.GetCopyright()), "2004 Label");
        EXPECT_EQ(U8(i.GetLyrics()), "Line one\r\nLine two\r\n");
        // Track and disk numbers are filled up to two digits when read; the file itself holds
        // plain numbers, as the "3/12" from mutagen in the saving test shows.
        EXPECT_EQ(U8(i.GetTrack()), "03/12");
        EXPECT_EQ(U8(i.GetDisk()), "01/02");
        EXPECT_EQ(U8(i.GetPublisher()), "Publisher");
        EXPECT_EQ(i.GetBPM(), 120);
        EXPECT_NEAR(i.GetTrackGain(), -6.54, 1e-4);
        // The cover stays in the file until its bytes are asked for; they are mutagen's cover.
        auto* place = dynamic_cast<TNUQImageFileContainer*>(i.GetAlbumArt().Get());
        ASSERT_NE(place, nullptr) << f;
        // This has to be asked before the next line, which fetches the bytes and so ends the state
        // being tested.
        EXPECT_FALSE(place->GetLoaded());
        EXPECT_EQ(QEKImageBytes(place), ReadFileBytes(cover));
        TDump probe = ContainersFfprobe(f, "duration,channels");
        EXPECT_EQ(i.StreamInfo().SampleRate, 44100u);
        // The decoder configuration's count (the sample entry holds a fixed 2 for AAC).
        EXPECT_EQ(std::to_string(i.StreamInfo().Channels), probe["channels"]);
        EXPECT_EQ(U8(i.StreamInfo().Codec), "AAC");
        EXPECT_NEAR(i.StreamInfo().Duration / 1000.0, Seconds(probe["duration"]), 0.05);
        // Bitrates are in kbit/s. The 96k given to the encoder is a target and not an exact rate,
        // hence the wide allowance.
        EXPECT_NEAR(double(i.StreamInfo().Bitrate), 96, 20);
    }

    const fs::path ap = Make("ap.m4a", {"-c:a", "aac", "-movflags", "+faststart"});
    std::string progress;
    // AtomicParsley normally writes a new file beside the old one; with --overWrite the result
    // replaces the original, so the same path is read below. Its progress output is captured only
    // to keep it out of the test log.
    ASSERT_EQ(RunTool({"AtomicParsley", ap.string(), "--title", "AP Title", "--artist", "AP Artist",
                       "--tracknum", "4/10", "--disk", "2/3", "--genre", "Rock", "--bpm", "98", "--comment",
                       "AP comment", "--artwork", cover.string(), "--overWrite"},
                      &progress),
              0);
    std::unique_ptr<TQEKTag> i;
    ASSERT_TRUE(TagsManager()->GetInfo(rtl::Utf8ToUtf16(ap.string()), i));
    EXPECT_EQ(U8(i->GetTitle()), "AP Title");
    EXPECT_EQ(U8(i->GetArtist()), "AP Artist");
    EXPECT_EQ(U8(i->GetTrack()), "04/10");
    EXPECT_EQ(U8(i->GetDisk()), "02/03");
    EXPECT_EQ(U8(i->GetGenre()), "Rock"); // AtomicParsley writes a standard genre as gnre
    EXPECT_EQ(U8(i->GetComment()), "AP comment");
    EXPECT_EQ(i->GetBPM(), 98);
    ASSERT_TRUE(i->GetAlbumArt());
    EXPECT_EQ(i->GetAlbumArt()->GetDataSize(), Int64(fs::file_size(cover)));
}

// Name serves twice: as the file name, whose extension tells ffmpeg the format, and, up to the
// dot, as the name of the test case.
struct TM4aLayout {
    const char* Name;
    std::vector<std::string> Args;
};

struct M4aSave : ContainersInterop, ::testing::WithParamInterface<TM4aLayout> {};

TEST_P(M4aSave, WithAGrowingCoverKeepsTheAudio) {
    const TM4aLayout& k = GetParam();
    const fs::path f = Make(k.Name, k.Args);
    MutagenTag("mp4", f);
    // Taken after mutagen has tagged the file, so a difference later on can come only from our own
    // saving.
    const std::string md5 = DecodedMd5(f);
    // The cover grows from about 70 KB to 300000 bytes. When the movie atom is in front, the media
    // data behind it has to move and the chunk offsets with it, or the decoder reads the wrong
    // bytes.
    const std::string big = Picture(300000, 'q');
    {
        auto c = Open<TQEKTagsContainerM4A>(f);
        ASSERT_TRUE(c);
        c->Tag()->SetTitle(u"New title \u00fc");
        c->Tag()->SetLink(u"http://example.com/\u00fc");
        c->Tag()->SetAlbumArt(QEKImageFromBytes(big));
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(DecodedMd5(f), md5);
    TDump m = ContainersMutagen(f);
    EXPECT_EQ(m["\u00a9nam"], "New title \u00fc");
    EXPECT_EQ(m["----:com.apple.iTunes:WWW"], "http://example.com/\u00fc");
    EXPECT_EQ(m["----:com.apple.iTunes:MusicBrainz Album Id"], "6f7a-album"); // not ours, kept
    EXPECT_EQ(m["\u00a9ART"], "Artist");
    EXPECT_EQ(m["trkn"], "3/12");
    // The dumped cover begins with its size in bytes, followed by a bar; only the size is
    // compared, here 300000.
    EXPECT_EQ(m["covr"].substr(0, m["covr"].find('|')), std::to_string(big.size()));
    EXPECT_EQ(ContainersFfprobeTags(f)["title"], "New title \u00fc");

    // Shrinking back: the padding takes the difference, the audio stays where it is.
    const auto sizeBefore = fs::file_size(f);
    {
        auto c = Open<TQEKTagsContainerM4A>(f);
        // The new picture is 10000 bytes smaller than the one just saved and has another filler,
        // so the tag really is rewritten although the file must keep its length.
        c->Tag()->SetAlbumArt(QEKImageFromBytes(Picture(290000, 'r')));
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(fs::file_size(f), sizeBefore);
    EXPECT_EQ(DecodedMd5(f), md5);
}

// Two positions of the movie atom with AAC, and ALAC as a second kind of sample entry.
INSTANTIATE_TEST_SUITE_P(
    Layouts, M4aSave,
    ::testing::Values(TM4aLayout{"first.m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
                      TM4aLayout{"last.m4a", {"-c:a", "aac"}},
                      TM4aLayout{"alac.m4a", {"-c:a", "alac", "-movflags", "+faststart"}}),
    [](const auto& info) {
        // gtest does not accept a dot in a parameter name, so "first.m4a" becomes "first".
        const std::string name = info.param.Name;
        return name.substr(0, name.find('.'));
    });

// A movie atom with 64-bit chunk offsets (made here from ffmpeg's 32-bit ones, as files over
// 4 GB have them) moves its media data just the same.
TEST_F(ContainersInterop, M4aWith64BitChunkOffsetsKeepsTheAudio) {
    const fs::path f = Make("co64.m4a", {"-c:a", "aac", "-movflags", "+faststart"});
    const std::string md5 = DecodedMd5(f);
    {
        TVUXFileStream in(rtl::Utf8ToUtf16(f.string()), fmOpenRead);
        TMP4Container tree;
        tree.Load(&in);
        TMP4Atom* moov = nullptr;
        TMP4Atom* stbl = nullptr;
        ASSERT_TRUE(tree.Find(MP4AtomID("moov"), moov));
        // The chunk offsets belong to a track, so the path goes down from the movie atom through
        // the track to its sample table. The file has a single audio track, which makes the first
        // match the right one.
        ASSERT_TRUE(
            moov->Find({MP4AtomID("trak"), MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("stbl")}, stbl));
        TMP4Atom* stco = nullptr;
        ASSERT_TRUE(stbl->Find(MP4AtomID("stco"), stco));
        // A copy and not a reference, because the atom that holds the offsets is deleted before
        // they are put into its replacement.
        auto offsets = static_cast<TMP4AtomSTCO*>(stco)->Offsets;
        // Remembering the index lets the new atom take the place of the old one among the children
        // of the sample table.
        const Integer at = stco->GetIndex();
        stbl->Delete(at);
        auto* co64 = static_cast<TMP4AtomSTCO*>(stbl->Insert(at, MP4AtomID("co64")));
        // The same class serves both widths; this confirms that the atom made under the 64-bit
        // name really writes wide entries.
        ASSERT_TRUE(co64->IsWide());
        co64->Offsets = offsets;
        // Each entry grows from four bytes to eight, so a table of 20 chunks adds 80 bytes. The
        // movie atom is in front, so the media data moves by the same amount and all the offsets
        // must be raised by it. The size can be calculated only once the new table holds its
        // entries.
        const Int64 growth = tree.CalculateSize() - Int64(fs::file_size(f));
        co64->AdjustOffsets(growth);
        // The whole file is put together in memory first, because it then goes over the very path
        // the tree was loaded from.
        TMemoryStream out;
        tree.Save(&out);
        out.SaveToFile(rtl::Utf8ToUtf16(f.string()));
    }
    // Fatal on purpose: if the conversion itself had broken the offsets, the checks of our saving
    // below would prove nothing.
    ASSERT_EQ(DecodedMd5(f), md5);
    MutagenTag("mp4", f);
    {
        auto c = Open<TQEKTagsContainerM4A>(f);
        ASSERT_TRUE(c);
        c->Tag()->SetAlbumArt(QEKImageFromBytes(Picture(200000, 's')));
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(DecodedMd5(f), md5);
    EXPECT_EQ(ContainersMutagen(f)["\u00a9ART"], "Artist");
}

// --- WMA --------------------------------------------------------------------------------------

TEST_F(ContainersInterop, WmaTaggedByMutagenRoundTrips) {
    const fs::path f = Make("a.wma", {"-c:a", "wmav2", "-b:a", "128k"});
    MutagenTag("asf", f);
    const std::string md5 = AudioMd5(f);
    // The full dump before our edit is kept, so that the comparison after it can show unwanted
    // changes in attributes the test does not name.
    TDump before = ContainersMutagen(f);
    {
        auto c = Open<TQEKTagsContainerWMA>(f);
        ASSERT_TRUE(c);
        TNUQFileInfo i;
        c->GetMixedInfo(&i);
        EXPECT_EQ(U8(i.GetTitle()), "Ti\u0163le \u041f\u0440\u0438\u0432\u0435\u0442");
        EXPECT_EQ(U8(i.GetArtist()), "Artist");
        EXPECT_EQ(U8(i.GetAlbum()), "Album");
        EXPECT_EQ(U8(i.GetAlbumArtist()), "Band");
        EXPECT_EQ(U8(i.GetGenre()), "Jazz");
        EXPECT_EQ(U8(i.GetDate()), "2004");
        EXPECT_EQ(U8(i.GetTrack()), "3");
        EXPECT_EQ(i.GetMark(), 4);
        EXPECT_NEAR(i.GetTrackGain(), -6.54, 1e-4);
        // The last character lies outside the 16-bit range and takes a surrogate pair in the
        // UTF-16 text of ASF; it must come out as one character and not as two halves.
        EXPECT_EQ(c->Tag()->CustomFields()->GetValue("WM/Mood"), "\u5feb\u4e50 \U0001D11E");
        ASSERT_TRUE(i.GetAlbumArt());
        EXPECT_EQ(i.GetAlbumArt()->GetDataSize(), Int64(fs::file_size(cover)));
        TDump probe = ContainersFfprobe(f);
        EXPECT_EQ(i.StreamInfo().SampleRate, 44100u);
        EXPECT_EQ(i.StreamInfo().Channels, 1);
        EXPECT_NEAR(i.StreamInfo().Duration / 1000.0, Seconds(probe["duration"]), 0.25);

        c->Tag()->SetTitle(u"New title");
        c->Tag()->SetComposer(u"Composer \u00e9");
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(AudioMd5(f), md5);
    TDump after = ContainersMutagen(f);
    EXPECT_EQ(after["Title"], "0:New title");
    EXPECT_EQ(after["WM/Composer"], "0:Composer \u00e9");
    // Everything else as mutagen wrote it: names, types and values (the numbers stay numbers,
    // no attribute is added).
    EXPECT_EQ(interop::Changed(before, after), (std::set<std::string>{"Title", "WM/Composer"}));

    // Saved again by us, the file reads the same.
    {
        // Nothing is edited this time. A save that reordered, converted or doubled attributes
        // would show up as a difference from the previous dump.
        auto c = Open<TQEKTagsContainerWMA>(f);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(ContainersMutagen(f), after);
    EXPECT_EQ(AudioMd5(f), md5);
}

// --- WAVE and AIFF ----------------------------------------------------------------------------

TEST_F(ContainersInterop, WaveInfoTextsAndId3ChunksRead) {
    const fs::path f = Make("info.wav", {"-metadata", "title=T\u00eftle", "-metadata", "artist=Artist",
                                         "-metadata", "album=Album", "-metadata", "genre=Rock", "-metadata",
                                         "track=7", "-ac", "2", "-ar", "48000"});
    std::unique_ptr<TQEKTag> i;
    ASSERT_TRUE(TagsManager()->GetInfo(rtl::Utf8ToUtf16(f.string()), i));
    EXPECT_EQ(U8(i->GetTitle()), "T\u00eftle");
    EXPECT_EQ(U8(i->GetArtist()), "Artist");
    EXPECT_EQ(U8(i->GetAlbum()), "Album");
    EXPECT_EQ(U8(i->GetGenre()), "Rock");
    EXPECT_EQ(U8(i->GetTrack()), "7");
    EXPECT_EQ(U8(i->StreamInfo().Codec), "WAVE (PCM)");
    EXPECT_EQ(i->StreamInfo().SampleRate, 48000u);
    EXPECT_EQ(i->StreamInfo().Channels, 2);
    // Uncompressed, so the rate is exact: 48000 samples * 2 channels * 16 bits = 1536000 bit/s, or
    // 1536 kbit/s.
    EXPECT_EQ(i->StreamInfo().Bitrate, 1536u);
    EXPECT_NEAR(i->StreamInfo().Duration / 1000.0, Seconds(ContainersFfprobe(f)["duration"]), 0.002);

    // The INFO texts stay in the file and an ID3 chunk joins them, so the next read has two tags
    // to merge.
    MutagenTag("id3", f);
    ASSERT_TRUE(TagsManager()->GetInfo(rtl::Utf8ToUtf16(f.string()), i));
    EXPECT_EQ(U8(i->GetTitle()), "Chunk T\u00eftle"); // the longer text of the two tags
    // The track follows the same rule as the title: "5/9" is longer than the "7" of the INFO text.
    EXPECT_EQ(U8(i->GetTrack()), "5/9");
    EXPECT_EQ(i->StreamInfo().SampleRate, 48000u);

    // Extensible headers, as sox writes them for more than 16 bits, name their real format.
    ZOLV_REQUIRE_TOOL("sox");
    const fs::path fl = dir / "float.wav";
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-e", "floating-point", "-b", "32", fl.string(),
                       "synth", "0.5", "sine", "300"}),
              0);
    ASSERT_TRUE(TagsManager()->GetInfo(rtl::Utf8ToUtf16(fl.string()), i));
    EXPECT_EQ(U8(i->StreamInfo().Codec), "WAVE (IEEE Float)");
    EXPECT_EQ(U8(i->StreamInfo().BitDepth.ToString()), "32 bit float");
    // Half a second at 8000 Hz is exactly 4000 samples, so no allowance is needed.
    EXPECT_EQ(i->StreamInfo().Duration, 500u);

    // WAVE files are only read. The file has both kinds of tag at this point, and a refused save
    // must return false and leave every byte as it was.
    const std::string bytes = ReadFileBytes(f);
    auto c = Open<TQEKTagsContainerWave>(f);
    EXPECT_FALSE(c->SaveChanges());
    EXPECT_EQ(ReadFileBytes(f), bytes);
}

TEST_F(ContainersInterop, AiffId3ChunkReadAndWritten) {
    // ffmpeg writes an ID3 chunk into AIFF only when told to with -write_id3v2; the plain file
    // further down omits it and so starts without a tag.
    const fs::path f = Make("a.aiff", {"-metadata", "title=Title", "-metadata", "artist=Artist",
                                       "-write_id3v2", "1", "-ar", "22050"});
    const std::string md5 = AudioMd5(f);
    {
        auto c = Open<TQEKFileContainerAIFF>(f);
        ASSERT_TRUE(c);
        EXPECT_EQ(U8(c->ID3v2()->GetTitle()), "Title");
        EXPECT_EQ(U8(c->ID3v2()->GetArtist()), "Artist");
        EXPECT_EQ(c->StreamInfo.SampleRate, 22050u);
        EXPECT_EQ(c->StreamInfo.Channels, 1);
        EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 16);
        EXPECT_NEAR(c->StreamInfo.Duration / 1000.0, Seconds(ContainersFfprobe(f)["duration"]), 0.002);
        // The longer title and the added album change the size of the tag, so saving has to cope
        // with more than overwriting a few bytes.
        c->ID3v2()->SetTitle(u"New title \u00e9 with an odd length");
        c->ID3v2()->SetAlbum(u"Album");
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(AudioMd5(f), md5);
    TDump m = ContainersMutagen(f);
    EXPECT_EQ(m["T:TIT2"], "New title \u00e9 with an odd length");
    EXPECT_EQ(m["T:TALB"], "Album");
    EXPECT_EQ(ContainersFfprobeTags(f)["title"], "New title \u00e9 with an odd length");

    // A file without a tag gets an ID3 chunk, which mutagen and ffprobe find.
    const fs::path plain = Make("plain.aif", {"-f", "aiff"});
    const std::string plainMd5 = AudioMd5(plain);
    {
        auto c = Open<TQEKFileContainerAIFF>(plain);
        ASSERT_TRUE(c);
        c->ID3v2()->SetArtist(u"Added");
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(ContainersMutagen(plain)["T:TPE1"], "Added");
    EXPECT_EQ(AudioMd5(plain), plainMd5);
}

} // namespace
