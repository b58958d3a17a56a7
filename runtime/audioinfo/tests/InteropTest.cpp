// The tag readers and writers against tools no one here wrote: MP3 files made by ffmpeg and
// lame, tagged by id3v2, eyeD3 and mutagen (and by hand for ID3v2.2 and Lyrics3), read into the
// record; tags we write read back by mutagen and TagLib; the audio frames' checksum, mp3val's
// verdict and ffprobe's stream properties compared.

#include "runtime/audioinfo/QEK.FileFormats.MP3.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "InteropSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

using namespace tagtest;
using zolv::testing::RunTool;
namespace fs = std::filesystem;

namespace {

using interop::TDump;

const std::string kMp3Helpers = std::string(ZOLV_TEST_SOURCE_DIR) + "/helpers/";

using interop::ParseDump;

// ParseDump runs without join, so a key that the script prints twice keeps its last value. A
// failed run is recorded but still returns a dump, possibly an empty one.
TDump Mp3Mutagen(const fs::path& f) {
    std::string out;
    EXPECT_EQ(RunTool({"/usr/bin/python3", kMp3Helpers + "mutagen_dump.py", f.string()}, &out), 0) << f;
    return ParseDump(out);
}

using interop::TagLib;

// The keys come back as bare names, such as "sample_rate", and CheckStreamProperties looks them up
// in that form. An entry it needs has to be added to this list first.
TDump Mp3Ffprobe(const fs::path& f) {
    return interop::Ffprobe(f, "stream=duration,bit_rate,sample_rate,channels");
}

using interop::AudioMd5;

// mp3val's warnings, without the file name and offsets.
std::set<std::string> Mp3valWarnings(const fs::path& f) {
    // The exit status is ignored on purpose of comparison: only the warning texts matter, and
    // files with warnings are expected here.
    std::string out;
    RunTool({"mp3val", f.string()}, &out);
    std::set<std::string> w;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("WARNING", 0) == 0) {
            // The inner find stops at the first quote and the outer one at the second, so the text
            // starts right behind the quoted file name. From WARNING: "a.mp3" (offset 0x1a2):
            // text, what is left after the erase below is " : text".
            std::string text = line.substr(line.find('"', line.find('"') + 1) + 1);
            if (const auto off = text.find("(offset "); off != std::string::npos)
                text.erase(off, text.find(')', off) + 1 - off);
            // Without offsets the same warning at two places becomes one entry. That lets the sets
            // from before and after a save be compared although the audio may have moved.
            w.insert(text);
        }
    return w;
}

// Each test gets its own fixture object and runs SetUp afresh, so the sources and tagged files are
// made again for every test. The helpers build files in dir; the Check functions hold expectations
// that more than one test shares.
struct Interop : ::testing::Test {
    fs::path dir;

    // The requirements come first and stand directly in this function, because skipping works by
    // returning from it. A skip or a fatal failure here keeps the test body from running.
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "lame", "mp3val", "id3v2", "eyeD3"})
            ZOLV_REQUIRE_TOOL(tool);
        ZOLV_REQUIRE_MUTAGEN();
        dir = zolv::testing::MakeTempDir("interop");
        // One second of a 440 Hz tone in stereo at 44100 Hz, the source of each MP3 the fixture
        // encodes. The short length keeps the runs quick and still gives some 38 frames of 1152
        // samples.
        ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                           "-ac", "2", "-ar", "44100", (dir / "a.wav").string()}),
                  0);
        // A single 16 by 16 frame. The tagging script gets this file as the cover, and the tests
        // compare the art they read with its bytes.
        ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v",
                           "1", (dir / "cover.jpg").string()}),
                  0);
    }

    // The arguments are taken by value because the command is built around them: program name in
    // front, input and output at the end. Options therefore always stand before the file names.
    fs::path Lame(const std::string& name, std::vector<std::string> args) {
        const fs::path out = dir / name;
        args.insert(args.begin(), {"lame", "--quiet"});
        args.push_back((dir / "a.wav").string());
        args.push_back(out.string());
        EXPECT_EQ(RunTool(args), 0);
        return out;
    }

    // The extra arguments follow the input, so ffmpeg applies them to the output: "-ar 22050"
    // resamples the result and does not reinterpret the source.
    fs::path Ffmpeg(const std::string& name, std::vector<std::string> args) {
        const fs::path out = dir / name;
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-i", (dir / "a.wav").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out.string());
        EXPECT_EQ(RunTool(argv), 0);
        return out;
    }

    // The script changes the file in place, so two calls with different modes stack their tags.
    // ASSERT ends only this function; the calling test carries on after a failure.
    void Tag(const std::string& mode, const fs::path& f) {
        ASSERT_EQ(RunTool({"/usr/bin/python3", kMp3Helpers + "mutagen_tag.py", mode, f.string(),
                           (dir / "cover.jpg").string()}),
                  0);
    }

    // Gives access to the separate tags and the stream data, where Info gives one record. The
    // result is null when nothing was found or the container is of another type, so the tests
    // assert it before use. Tag pointers obtained from it are used only while it lives.
    static std::unique_ptr<TQEKTagsContainerMP3> Open(const fs::path& f) {
        std::unique_ptr<TQEKTagsContainer> c;
        EXPECT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), c)) << f;
        return std::unique_ptr<TQEKTagsContainerMP3>(dynamic_cast<TQEKTagsContainerMP3*>(c.release()));
    }

    void CheckMutagenTags(const char* mode);
    struct TStreamCase {
        fs::path file;
        // Both the expected value of IsVBR and the choice of bitrate tolerance in
        // CheckStreamProperties.
        bool vbr;
    };
    void CheckStreamProperties(const std::vector<TStreamCase>& cases);
    // A VBR file tagged by mutagen (ID3v2.4 with every kind of frame, APEv2, ID3v1), with its
    // audio checksum and mp3val's warnings.
    fs::path Tagged(std::string& md5, std::set<std::string>& warnings) {
        const fs::path f = Lame("save.mp3", {"-V", "2"});
        Tag("rich24", f);
        Tag("ape", f);
        // Both values are taken after tagging. Warnings that mutagen's own tags cause are then
        // part of the baseline, and only what our save adds can fail a test.
        md5 = AudioMd5(f);
        warnings = Mp3valWarnings(f);
        return f;
    }

    // Reads through the manager into one record, without saying which tag a value came from. Use
    // Open where the tests need a particular tag.
    static std::unique_ptr<TQEKTag> Info(const fs::path& f) {
        std::unique_ptr<TQEKTag> info;
        EXPECT_TRUE(TagsManager()->GetInfo(rtl::Utf8ToUtf16(f.string()), info)) << f;
        return info;
    }
};

} // namespace

TEST_F(Interop, Id3v2ToolTagsRead) {
    const fs::path a = Lame("id3v2.mp3", {"-b", "128"});
    // The genre is given as number 17, which is Rock in the ID3v1 genre list; the reader has to
    // return the name and not the number.
    ASSERT_EQ(RunTool({"id3v2", "-a", "Artist", "-A", "Album", "-t", "Title", "-c", "A comment", "-g", "17",
                       "-y", "2004", "-T", "3/12", a.string()}),
              0);
    auto i = Info(a);
    EXPECT_EQ(U8(i->GetTitle()), "Title");
    EXPECT_EQ(U8(i->GetArtist()), "Artist");
    EXPECT_EQ(U8(i->GetAlbum()), "Album");
    EXPECT_EQ(U8(i->GetComment()), "A comment");
    EXPECT_EQ(U8(i->GetGenre()), "Rock");
    EXPECT_EQ(U8(i->GetDate()), "2004");
    EXPECT_EQ(U8(i->GetTrack()), "3/12");
}

TEST_F(Interop, EyeD3TagsRead) {
    // The same values are expected from both versions, although they store some fields
    // differently, the date among them.
    for (const char* version : {"--to-v2.3", "--to-v2.4"}) {
        const fs::path e = Lame(std::string("eyed3") + version + ".mp3", {"-V", "4"});
        ASSERT_EQ(RunTool({"eyeD3",
                           "-Q",
                           version,
                           "-a",
                           "\xC3\x84rtist",
                           "-A",
                           "Album",
                           "-t",
                           "Title",
                           "-b",
                           "Band",
                           "-n",
                           "3",
                           "-N",
                           "12",
                           "-G",
                           "Rock",
                           "--recording-date",
                           "2004",
                           "-c",
                           "Comment",
                           "--publisher",
                           "Pub",
                           "--bpm",
                           "120",
                           "-d",
                           "1",
                           "-D",
                           "2",
                           e.string()}),
                  0)
            << version;
        auto r = Info(e);
        EXPECT_EQ(U8(r->GetArtist()), "\xC3\x84rtist") << version;
        EXPECT_EQ(U8(r->GetAlbumArtist()), "Band");
        // eyeD3 was given 3 and 12, and the leading zeros come from its way of writing. The reader
        // keeps the text as stored, whereas the id3v2 test above gets "3/12".
        EXPECT_EQ(U8(r->GetTrack()), "03/12");
        EXPECT_EQ(U8(r->GetDisk()), "01/02");
        EXPECT_EQ(U8(r->GetGenre()), "Rock");
        EXPECT_EQ(U8(r->GetDate()), "2004");
        EXPECT_EQ(U8(r->GetComment()), "Comment");
        EXPECT_EQ(U8(r->GetPublisher()), "Pub");
        EXPECT_EQ(r->GetBPM(), 120);
    }
}

// Holds both tag versions to the same values, so a difference between the two readers shows at
// once. The mode names the output file as well as the tags to write. An ASSERT in here leaves only
// this function.
void Interop::CheckMutagenTags(const char* mode) {
    {
        const fs::path m = Lame(std::string(mode) + ".mp3", {"-V", "2"});
        Tag(mode, m);
        auto c = Open(m);
        ASSERT_TRUE(c);
        TQEKTagID3v2* t = c->ID3v2();
        // The title mixes accented Latin, Cyrillic and U+1D11E, which takes a surrogate pair in
        // UTF-16. A reader that handles only one code page or single units would damage it.
        EXPECT_EQ(U8(t->GetTitle()),
                  "Ti\xC5\xA3le \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9D\x84\x9E")
            << mode;
        EXPECT_EQ(U8(t->GetArtist()), "Artist");
        EXPECT_EQ(U8(t->GetAlbumArtist()), "Band");
        EXPECT_EQ(U8(t->GetComposer()), "Composer");
        EXPECT_EQ(U8(t->GetCopyright()), "2004 Label");
        EXPECT_EQ(U8(t->GetEncoder()), "Encoder");
        EXPECT_EQ(U8(t->GetGenre()), "Jazz");
        EXPECT_EQ(U8(t->GetTrack()), "3/12");
        EXPECT_EQ(U8(t->GetDisk()), "1/2");
        EXPECT_EQ(U8(t->GetPublisher()), "Publisher");
        // ID3v2.3 splits a date over a year frame and a day-and-month frame, ID3v2.4 keeps it in
        // one. Either way the record has to hold the full date.
        EXPECT_EQ(U8(t->GetDate()), "2004-05-12") << mode;
        EXPECT_EQ(U8(t->GetComment()), "A comment");
        EXPECT_EQ(U8(t->GetLyrics()), "Line one\r\nLine two\r\n");
        EXPECT_EQ(U8(t->GetLink()), "http://example.com/track");
        EXPECT_FLOAT_EQ(t->GetTrackGain(), -6.54f);
        EXPECT_FLOAT_EQ(t->GetTrackPeak(), 0.988553f);
        EXPECT_EQ(t->GetMark(), 4);
        EXPECT_EQ(t->GetBPM(), 120);
        ASSERT_TRUE(t->GetAlbumArt());
        // Compared byte by byte with the source, so a picture cut short or read from a wrong
        // offset is noticed.
        EXPECT_EQ(QEKImageBytes(t->GetAlbumArt().Get()), zolv::testing::ReadFileBytes(dir / "cover.jpg"));
        // Frames such as chapters and private data must still be found among the custom fields
        // after reading. TXXX and COMM are looked for too, although the typed getters also return
        // a comment.
        for (const char* kept : {"CHAP", "CTOC", "GRP1", "PCST", "PRIV", "TXXX", "COMM"})
            EXPECT_GE(t->CustomFields()->Find(kept), 0) << mode << " " << kept;
        EXPECT_EQ(U8(c->ID3v1()->GetArtist()), "Artist");
        EXPECT_TRUE(c->IsVBR);
    }
}

TEST_F(Interop, MutagenVersion24TagsRead) {
    CheckMutagenTags("rich24");
}

TEST_F(Interop, MutagenVersion23TagsRead) {
    CheckMutagenTags("rich23");
}

TEST_F(Interop, HandMadeVersion22AndLyrics3Read) {
    const fs::path v22 = Lame("v22.mp3", {"-b", "128"});
    Tag("v22", v22);
    auto r = Info(v22);
    EXPECT_EQ(U8(r->GetTitle()), "V2.2 T\xC3\xAFtle");
    EXPECT_EQ(U8(r->GetArtist()), "Old Artist");
    EXPECT_EQ(U8(r->GetGenre()), "Jazz");
    EXPECT_EQ(U8(r->GetDate()), "1999");
    EXPECT_EQ(U8(r->GetComment()), "Old comment");
    ASSERT_TRUE(r->GetAlbumArt());

    const fs::path v1 = Lame("v1.mp3", {"-b", "128"});
    Tag("v1lyrics", v1);
    r = Info(v1);
    // This title has 37 characters and the ID3v1 field holds 30, so the full text can only come
    // from the Lyrics3 block. The reader has to prefer it to the shortened one.
    EXPECT_EQ(U8(r->GetTitle()), "A title longer than thirty characters");
    EXPECT_EQ(U8(r->GetArtist()), "V1 Artist");
    EXPECT_EQ(U8(r->GetDate()), "1987");
    EXPECT_EQ(U8(r->GetTrack()), "07");
    EXPECT_EQ(U8(r->GetGenre()), "Pop");
    EXPECT_EQ(U8(r->GetLyrics()), "First line\r\nSecond line");
}

TEST_F(Interop, MutagenApeTagsRead) {
    const fs::path ape = Lame("ape.mp3", {"-b", "128"});
    Tag("rich24", ape);
    // The second call adds an APEv2 tag next to the ID3v2 one, which the mixed record below needs.
    Tag("ape", ape);
    auto c = Open(ape);
    ASSERT_TRUE(c);
    EXPECT_EQ(U8(c->APEv2()->GetTitle()),
              "\xD0\x97\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA");
    EXPECT_EQ(U8(c->APEv2()->GetAlbumArtist()), "Ape Band");
    // The item itself holds 70000 characters, as the save test shows, but the getter returns at
    // most 65535 of them. Nothing should write this shortened value back.
    EXPECT_EQ(c->APEv2()->GetLyrics().size(), 65535u);
    // The terms add up to 70012, the size that mutagen and TagLib report for the same item after a
    // save. Binary items thus come through whole, without the limit that applies to lyrics.
    EXPECT_EQ(c->APEv2()->CustomFields()->GetValue("Cover Art (Back)").size(), 9u + 3 + 70000);
    // Mixed: the Cyrillic APE title beats the ID3v2 one only when that has no such characters;
    // here both have, and the longer ID3v2 title stays.
    TNUQFileInfo mixed;
    // The choice is made field by field, so one record can hold the ID3v2 title and the APE
    // artist. Here the titles have 15 and 9 UTF-16 units.
    c->GetMixedInfo(&mixed);
    EXPECT_EQ(mixed.GetTitle(), c->ID3v2()->GetTitle());
    EXPECT_EQ(U8(mixed.GetArtist()), "Ape Artist");
}

TEST_F(Interop, LameStreamPropertiesAgreeWithFfprobe) {
    // The third file is written without the Info header, so length and bitrate have to be found
    // without its help. The average-bitrate file counts as variable, since its frames differ in
    // size.
    std::vector<TStreamCase> cases = {
        {Lame("lame-cbr.mp3", {"-b", "128"}), false},
        {Lame("lame-vbr.mp3", {"-V", "2"}), true},
        {Lame("lame-cbr-noxing.mp3", {"-t", "-b", "160"}), false},
        {Lame("lame-abr-mono.mp3", {"--abr", "96", "-m", "m"}), true},
    };
    // A VBRI header in place of the Info header, as Fraunhofer's encoder writes it.
    {
        const fs::path f = Lame("vbri.mp3", {"-b", "128"});
        std::string bytes = zolv::testing::ReadFileBytes(f);
        // 4 bytes of frame header and 32 of side information, as in MPEG-1 stereo, put the marker
        // at 36. The check also makes sure that no tag stands before the first frame, because the
        // replacement relies on this offset.
        ASSERT_EQ(bytes.substr(36, 4), "Info");
        std::string vbri = "VBRI\x00\x01\x04\x80\x00\x50"s;
        // The header states the file's size and then its frame count. One second is 44100 / 1152 =
        // 38.3 frames, hence 39. The size stays true because the replacement below does not change
        // the length.
        QEKPutBE32(vbri, Cardinal(bytes.size()));
        QEKPutBE32(vbri, 39);
        vbri += "\0\0\0\x01\0\x02\0\x01"s;
        // Exactly as many bytes are taken out as are put in, so the frame keeps its size and the
        // following frames stay where they are.
        bytes.replace(36, vbri.size(), vbri);
        zolv::testing::WriteFileBytes(f, bytes);
        // The frames still have a constant 128 kbps, but a VBRI header alone is enough for the
        // reader to report VBR.
        cases.push_back({f, true});
    }
    CheckStreamProperties(cases);
}

TEST_F(Interop, FfmpegStreamPropertiesAgreeWithFfprobe) {
    // These files cover MPEG-2, MPEG-2.5 and Layer II as well, which use other bitrate tables and
    // in part other frame lengths. The last one needs "-f mp2" because the .mp3 extension would
    // select a different muxer; the reader has to go by the frame header.
    std::vector<TStreamCase> cases = {
        {Ffmpeg("ff-vbr.mp3", {"-q:a", "4"}), true},
        {Ffmpeg("ff-mpeg2.mp3", {"-ar", "22050", "-ac", "1", "-b:a", "48k"}), false},
        {Ffmpeg("ff-mpeg25.mp3", {"-ar", "11025", "-b:a", "32k"}), false},
        {Ffmpeg("ff-layer2.mp3", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}), false},
    };
    CheckStreamProperties(cases);
}

void Interop::CheckStreamProperties(const std::vector<TStreamCase>& cases) {
    for (const auto& c : cases) {
        const TDump probe = Mp3Ffprobe(c.file);
        auto mp3 = Open(c.file);
        ASSERT_TRUE(mp3) << c.file;
        const TNUQStreamInfo& s = mp3->StreamInfo;
        // One frame is the allowed error in duration, as tools differ in how they count the ends.
        // It is 1152 * 1000 / 44100 = 26.1 ms for MPEG-1 Layer III, and 576 * 1000 / 11025 = 52.2
        // ms for MPEG-2.5.
        const double frameMs = mp3->FirstFrame().Header.SamplesPerFrame() * 1000.0 / s.SampleRate;
        EXPECT_EQ(std::to_string(s.SampleRate), probe.at("sample_rate")) << c.file;
        EXPECT_EQ(std::to_string(s.Channels), probe.at("channels")) << c.file;
        EXPECT_NEAR(double(s.Duration), std::stod(probe.at("duration")) * 1000, frameMs) << c.file;
        const double kbps = std::stod(probe.at("bit_rate")) / 1000;
        // At 190 kbps a variable file may be off by 3.8, and below 50 kbps the floor of 1 applies.
        // Constant files get 0.5, just enough for rounding.
        EXPECT_NEAR(double(s.Bitrate), kbps, c.vbr ? std::max(1.0, kbps * 0.02) : 0.5) << c.file;
        EXPECT_EQ(mp3->IsVBR, c.vbr) << c.file;
    }
}

TEST_F(Interop, SavedTagsReadBackByMutagenAndTagLib) {
    // Asserted first, so that a helper that was not built is reported as such and not as a long
    // list of missing keys.
    ASSERT_TRUE(fs::exists(ZOLV_TEST_BINARY_DIR "/audioinfo_helper_taglib"));
    std::string md5;
    std::set<std::string> warnings;
    const fs::path f = Tagged(md5, warnings);

    auto c = Open(f);
    ASSERT_TRUE(c);
    TQEKTagID3v2* t = c->ID3v2();
    // The edits go to three tags of one container and are written by a single SaveChanges. Fields
    // not set here, such as the album artist and disk, must keep what mutagen wrote.
    t->SetTitle(u"S\u00E4ved \u263A \U0001D11E");
    t->SetArtist(u"\u041D\u043E\u0432\u044B\u0439");
    t->SetAlbum(u"New Album");
    t->SetDate(u"2010-07-04");
    t->SetGenre(u"Rock");
    t->SetTrack(u"5/9");
    t->SetComment(u"New comment");
    t->SetLyrics(u"One\r\nTwo\r\n");
    // The host name is not ASCII, so it has to be saved in its punycode form, as the WXXX check
    // below expects.
    t->SetLink(u"http://b\u00FCcher.example/x");
    t->SetTrackGain(-6.5f);
    t->SetAlbumPeak(0.5f);
    t->SetMark(3);
    t->SetBPM(99);
    c->APEv2()->SetArtist(u"Ape \u00C4rtist");
    c->ID3v1()->SetTitle(u"V1 new");
    ASSERT_TRUE(c->SaveChanges());

    // The checksum covers the copied audio packets and not the tags, so it must stay equal however
    // much the tags change. The warnings are compared one way only: losing one is fine, gaining
    // one is not.
    EXPECT_EQ(AudioMd5(f), md5);
    for (const auto& w : Mp3valWarnings(f))
        EXPECT_TRUE(warnings.count(w)) << "new mp3val warning: " << w << " " << f;

    const TDump m = Mp3Mutagen(f), g = TagLib(f);
    // Both dumps use the same keys for nearly everything, so one set of checks serves two
    // independent readers, and a mistake that only one of them forgives still shows.
    for (const TDump* d : {&m, &g}) {
        const char* who = d == &m ? "mutagen" : "TagLib";
        // A missing key becomes a readable text instead of an exception, so the remaining checks
        // still run and the message names the key.
        auto at = [&](const std::string& k) { return d->count(k) ? d->at(k) : "<missing " + k + ">"; };
        EXPECT_EQ(at("version"), "4") << who; // the tag mutagen wrote stays version 2.4
        EXPECT_EQ(at("T:TIT2"), "S\xC3\xA4ved \xE2\x98\xBA \xF0\x9D\x84\x9E") << who;
        EXPECT_EQ(at("T:TPE1"), "\xD0\x9D\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9") << who;
        EXPECT_EQ(at("T:TALB"), "New Album") << who;
        EXPECT_EQ(at("T:TRCK"), "5/9") << who;
        EXPECT_EQ(at("T:TPE2"), "Band") << who;
        EXPECT_EQ(at("T:TPOS"), "1/2") << who;
        EXPECT_EQ(at("T:TBPM"), "99") << who;
        EXPECT_EQ(at("COMM:"), "New comment") << who;
        // Comments are told apart by their description: the new text went to the one without a
        // description, and this one still stands beside it.
        EXPECT_EQ(at("COMM:iTunNORM"), " 0000044E 00000061") << who;
        EXPECT_EQ(at("USLT"), "One\r\nTwo\r\n") << who;
        EXPECT_EQ(at("WXXX"), "http://xn--bcher-kva.example/x") << who;
        EXPECT_EQ(at("TXXX:replaygain_track_gain"), "-6.50 dB") << who;
        EXPECT_EQ(at("TXXX:replaygain_album_peak"), "0.500000") << who;
        EXPECT_EQ(at("TXXX:MusicBrainz Album Id"), "6f7a-album") << who;
        // A mark of 3 is stored as the rating byte 128.
        EXPECT_EQ(at("POPM"), "128") << who;
        EXPECT_EQ(at("APIC").substr(0, 13), "image/jpeg|3|") << who;
        EXPECT_EQ(at("ape:ARTIST"), "Ape \xC3\x84rtist") << who;
        EXPECT_EQ(at("ape:MUSICBRAINZ_TRACKID"), "7a-track") << who;
        // The full text is still there although GetLyrics returns at most 65535 characters:
        // changing the artist must not rewrite the other items from their shortened values.
        EXPECT_EQ(at("ape:LYRICS").size(), 70000u) << who;
        EXPECT_EQ(at("ape-binary:COVER ART (BACK)"), "70012") << who;
        EXPECT_EQ(at("v1:" + std::string(d == &m ? "TIT2" : "title")), "V1 new") << who;
    }
    // The remaining keys are checked in mutagen's dump alone. They show that chapters, private
    // data and the podcast frame, which the save did not edit, are still in the tag. A missing key
    // makes at() throw, which fails the test.
    EXPECT_EQ(m.at("T:TDRC"), "2010-07-04");
    EXPECT_EQ(m.at("T:TCON"), "Rock");
    EXPECT_EQ(m.at("CHAP:ch0"), "TIT2");
    EXPECT_EQ(m.at("CTOC:toc"), "TIT2");
    EXPECT_EQ(m.at("T:GRP1"), "Grouping");
    EXPECT_EQ(m.at("PRIV:com.example"), "000102ff");
    EXPECT_NE(m.at("frames").find("PCST"), std::string::npos);
}

TEST_F(Interop, TagThatOutgrowsItsSpaceLeavesTheAudioWhole) {
    std::string md5;
    std::set<std::string> warnings;
    const fs::path f = Tagged(md5, warnings);
    auto c = Open(f);
    ASSERT_TRUE(c);
    // A picture that does not fit the old space moves the audio: still the same frames.
    c->ID3v2()->SetAlbumArt(
        QEKImageFromBytes(zolv::testing::ReadFileBytes(dir / "cover.jpg") + std::string(300000, 'p')));
    ASSERT_TRUE(c->SaveChanges());
    EXPECT_EQ(AudioMd5(f), md5);
    // The size is that of cover.jpg, 225 bytes, plus the 300000 added, so this number depends on
    // what ffmpeg writes for the cover. The prefix is cut at 20 characters, just behind the size.
    EXPECT_EQ(Mp3Mutagen(f).at("APIC").substr(0, 20), "image/jpeg|3|300225|");
    EXPECT_EQ(TagLib(f).at("T:TIT2"),
              "Ti\xC5\xA3le \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9D\x84\x9E");
    for (const auto& w : Mp3valWarnings(f))
        EXPECT_TRUE(warnings.count(w)) << "new mp3val warning: " << w;
}

TEST_F(Interop, TagsMarkedForDeletionGoAndTheAudioStays) {
    std::string md5;
    std::set<std::string> warnings;
    const fs::path f = Tagged(md5, warnings);
    auto c = Open(f);
    ASSERT_TRUE(c);
    // Marked for deletion, every tag goes and the audio stays.
    for (Integer i = 0; i < c->GetCount(); ++i)
        c->GetTagItem(i)->MarkedForDeletion = true;
    // Marking alone changes nothing in the file; the tags are removed by this save.
    ASSERT_TRUE(c->SaveChanges());
    EXPECT_EQ(AudioMd5(f), md5);
    const TDump gone = Mp3Mutagen(f);
    // One key stands for each kind of tag: "version" for ID3v2, then one for APEv2 and one for
    // ID3v1. Counting them avoids the exception that at() would throw.
    EXPECT_EQ(gone.count("version"), 0u);
    EXPECT_EQ(gone.count("ape:ARTIST"), 0u);
    EXPECT_EQ(gone.count("v1:TIT2"), 0u);
}
