// Ogg Vorbis and Opus files built in memory: header packets spread over pages, comment
// rewrites with renumbering, the Opus output gain and R128 track gain, damaged streams.

#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.FileFormats.OPUS.h"
#include "runtime/audioinfo/QEK.FileFormats.OggVorbis.h"

#include "OggTestSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

using namespace tagtest;
using namespace oggtest;

namespace {

constexpr unsigned kSerial = 0x1234;

std::string VorbisIdent() {
    std::string p = "\x01vorbis"s;
    PutLE(p, 0, 4);
    p += char(2);
    PutLE(p, 44100, 4);
    PutLE(p, 0, 4);
    PutLE(p, 128000, 4);
    PutLE(p, 0, 4);
    return p + "\xB8\x01";
}

std::string Audio(unsigned& seq, int pages, long long samplesPerPage) {
    std::string s;
    for (int i = 0; i < pages; ++i) {
        const bool last = i + 1 == pages;
        s += PacketsPage(kSerial, seq++, last ? 4 : 0, samplesPerPage * (i + 1),
                         {std::string(200, char('a' + i)), std::string(50, char('A' + i))});
    }
    return s;
}

const std::string kSetup = "\x05vorbis"s + std::string(293, 's');

// Identification page, then the comment packet over three pages of two segments each with
// the setup header starting on the third and ending on a fourth, then three audio pages.
std::string VorbisFile(const std::vector<std::string>& fields) {
    unsigned seq = 0;
    std::string f = PacketsPage(kSerial, seq++, 2, 0, {VorbisIdent()});
    const std::string comment = "\x03vorbis"s + CommentBlock("vendor", fields) + "\x01";
    f += Paginate(kSerial, seq, {comment, kSetup}, 2);
    return f + Audio(seq, 3, 14700);
}

std::string OpusHead(SmallInt gain) {
    std::string p = "OpusHead";
    p += char(1);
    p += char(2);
    PutLE(p, 312, 2);
    PutLE(p, 44100, 4);
    PutLE(p, Word(gain), 2);
    return p + '\0';
}

std::string OpusFile(SmallInt gain, const std::vector<std::string>& fields) {
    unsigned seq = 0;
    std::string f = PacketsPage(kSerial, seq++, 2, 0, {OpusHead(gain)});
    f += PacketsPage(kSerial, seq++, 0, 0, {"OpusTags" + CommentBlock("opus vendor", fields)});
    return f + Audio(seq, 4, 24000 + 78);
}

std::string Payloads(const std::vector<TPageInfo>& pages, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < pages.size(); ++i)
        s += pages[i].Payload;
    return s;
}

SmallInt HeaderGain(const std::string& file) {
    return SmallInt(Word(LE(file, 28 + 16, 2)));
}

} // namespace

TEST(OggVorbis, CommentsOverThreePagesAreRewrittenAndRenumbered) {
    const std::string file = VorbisFile({"TITLE=Old", "PAD=" + std::string(1030, 'p')});
    const auto original = Pages(file);
    ASSERT_EQ(original.size(), 8u);
    EXPECT_EQ(original[3].Lacing, (std::vector<int>{53, 255}));

    auto c = Read<TQEKTagsContainerOggVorbis>(file);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->Tag()->GetTitle(), u"Old");
    EXPECT_EQ(c->Tag()->Vendor, "vendor");
    EXPECT_EQ(c->StreamInfo.Duration, 1000u);
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);

    // Shrunk to one page: the setup header keeps its two pieces and the pages after it are
    // numbered on.
    const std::string saved = Save<TQEKTagsContainerOggVorbis>(file, [](auto& c) {
        c.Tag()->CustomFields()->Clear();
        c.Tag()->SetTitle(u"New");
    });
    const auto pages = Pages(saved);
    ASSERT_EQ(pages.size(), 7u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].Sequence, i);
        EXPECT_TRUE(pages[i].CrcOk);
    }
    EXPECT_EQ(pages[2].Flags, 0);
    EXPECT_EQ(pages[2].Granule, -1);
    EXPECT_EQ(pages[2].Payload + pages[3].Payload, kSetup);
    EXPECT_EQ(pages[3].Flags, 1);
    EXPECT_EQ(Payloads(pages, 4), Payloads(original, 5));
    EXPECT_EQ(pages.back().Flags, 4);
    auto again = Read<TQEKTagsContainerOggVorbis>(saved);
    EXPECT_EQ(again->Tag()->GetTitle(), u"New");
    EXPECT_EQ(again->StreamInfo.Duration, 1000u);

    // Grown past a page of 51000 bytes.
    const std::string grown = Save<TQEKTagsContainerOggVorbis>(
        file, [](auto& c) { c.Tag()->SetLyrics(UnicodeString(60000, u'l')); });
    const auto big = Pages(grown);
    ASSERT_EQ(big.size(), 8u);
    for (std::size_t i = 0; i < big.size(); ++i)
        EXPECT_EQ(big[i].Sequence, i);
    EXPECT_EQ(big[1].Payload.size(), 51000u);
    EXPECT_EQ(big[2].Flags, 1);
    EXPECT_EQ(Payloads(big, 5), Payloads(original, 5));
    EXPECT_EQ(big[3].Payload + big[4].Payload, kSetup);
    EXPECT_EQ(Read<TQEKTagsContainerOggVorbis>(grown)->Tag()->GetLyrics().size(), 60000u);
}

TEST(OggVorbis, TrackStartsAndDamagedStreams) {
    const std::string file = VorbisFile({"TITLE=T"});
    TBytesStream s(Bytes("xx" + file));
    s.SetPosition(7);
    EXPECT_TRUE(OggVorbisIsTrackBeginsAt(&s, 2));
    EXPECT_FALSE(OggVorbisIsTrackBeginsAt(&s, 2 + Pages(file)[4].Position));
    EXPECT_EQ(s.Position(), 7);

    // Chained: two tracks.
    TBytesStream chained(Bytes(file + file));
    TQEKOggVorbisFile f;
    f.LoadFromStream(&chained);
    EXPECT_EQ(f.GetTrackCount(), 2);

    // Cut inside the comment pages, cut inside the audio, an Opus stream, junk.
    EXPECT_TRUE(Read<TQEKTagsContainerOggVorbis>(file.substr(0, 100))->Loaded);
    auto cut = Read<TQEKTagsContainerOggVorbis>(file.substr(0, file.size() - 30));
    EXPECT_EQ(cut->Tag()->GetTitle(), u"T");
    EXPECT_FALSE(Read<TQEKTagsContainerOggVorbis>(OpusFile(0, {}))->Loaded);
    EXPECT_FALSE(Read<TQEKTagsContainerOggVorbis>(std::string(300, 'x'))->Loaded);
    EXPECT_FALSE(Read<TQEKTagsContainerOpus>(file)->Loaded);
}

TEST(Opus, OutputGainAndTrackGain) {
    // Header gain 0 with an R128_TRACK_GAIN of -2 dB: a track gain of 3 dB at the ReplayGain
    // reference, and the field goes back as it was.
    const std::string plain = OpusFile(0, {"TITLE=T", "R128_TRACK_GAIN=-512"});
    auto c = Read<TQEKTagsContainerOpus>(plain);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->Tag()->GetAlbumGain(), 0.f);
    EXPECT_FLOAT_EQ(c->Tag()->GetTrackGain(), 3.f);
    EXPECT_EQ(c->StreamInfo.SampleRate, 48000u);
    EXPECT_EQ(c->StreamInfo.Duration, 2000u);
    const std::string same = Save<TQEKTagsContainerOpus>(plain, [](auto& c) { c.Tag()->SetTitle(u"U"); });
    EXPECT_EQ(HeaderGain(same), 0);
    EXPECT_NE(same.find("R128_TRACK_GAIN=-512"), std::string::npos);
    EXPECT_FLOAT_EQ(Read<TQEKTagsContainerOpus>(same)->Tag()->GetTrackGain(), 3.f);

    // Album -6.5 dB and track -8 dB.
    const std::string gained = Save<TQEKTagsContainerOpus>(plain, [](auto& c) {
        c.Tag()->SetAlbumGain(-6.5f);
        c.Tag()->SetTrackGain(-8.f);
    });
    EXPECT_EQ(HeaderGain(gained), -2944);
    for (const auto& p : Pages(gained))
        EXPECT_TRUE(p.CrcOk);
    auto g = Read<TQEKTagsContainerOpus>(gained);
    EXPECT_NE(gained.find("R128_TRACK_GAIN=-384"), std::string::npos);
    EXPECT_EQ(gained.find("R128_TRACK_GAIN=-512"), std::string::npos);
    EXPECT_FLOAT_EQ(g->Tag()->GetAlbumGain(), -6.5f);
    EXPECT_FLOAT_EQ(g->Tag()->GetTrackGain(), -8.f);
    EXPECT_EQ(g->Tag()->CustomFields()->Count(), 0);

    // Cleared: gain 0 and no R128_TRACK_GAIN.
    const std::string cleared = Save<TQEKTagsContainerOpus>(gained, [](auto& c) {
        c.Tag()->SetAlbumGain(0);
        c.Tag()->SetTrackGain(0);
    });
    EXPECT_EQ(HeaderGain(cleared), 0);
    EXPECT_EQ(cleared.find("R128_TRACK_GAIN"), std::string::npos);

    // Only a track gain: the header takes it instead of a cut of 5 dB.
    const std::string track =
        Save<TQEKTagsContainerOpus>(plain, [](auto& c) { c.Tag()->SetTrackGain(-3.f); });
    EXPECT_EQ(HeaderGain(track), -2048);
    EXPECT_FLOAT_EQ(Read<TQEKTagsContainerOpus>(track)->Tag()->GetTrackGain(), -3.f);

    // REPLAYGAIN comments count while the header gain is 0; unedited, they and the header stay as
    // they were, and an edited gain moves into the header.
    const std::string rg = OpusFile(0, {"REPLAYGAIN_ALBUM_GAIN=-2.00 dB", "REPLAYGAIN_TRACK_GAIN=-4.00 dB"});
    const std::string kept = Save<TQEKTagsContainerOpus>(rg, [](auto& c) { c.Tag()->SetTitle(u"T"); });
    EXPECT_EQ(HeaderGain(kept), 0);
    EXPECT_NE(kept.find("REPLAYGAIN_TRACK_GAIN=-4.00 dB"), std::string::npos);
    EXPECT_FLOAT_EQ(Read<TQEKTagsContainerOpus>(kept)->Tag()->GetTrackGain(), -4.f);
    const std::string moved = Save<TQEKTagsContainerOpus>(rg, [](auto& c) { c.Tag()->SetTrackGain(-5.f); });
    EXPECT_EQ(HeaderGain(moved), -1792);
    EXPECT_FLOAT_EQ(Read<TQEKTagsContainerOpus>(moved)->Tag()->GetAlbumGain(), -2.f);
    EXPECT_FLOAT_EQ(Read<TQEKTagsContainerOpus>(moved)->Tag()->GetTrackGain(), -5.f);
}

TEST(OggVorbis, HostileFixtures) {
    const auto data = std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data" / "tags";
    // Cut inside the comment page's lacing table: a stream without comments.
    auto a = Read<TQEKTagsContainerOggVorbis>(
        zolv::testing::ReadFileBytes(data / "ogg-lacing-table-truncated.ogg"));
    EXPECT_TRUE(a->Loaded);
    EXPECT_TRUE(a->Tag()->IsEmpty());
    // A vendor length beyond the packet: no fields, the stream properties still there.
    auto b = Read<TQEKTagsContainerOggVorbis>(
        zolv::testing::ReadFileBytes(data / "ogg-vendor-length-past-end.ogg"));
    ASSERT_TRUE(b->Loaded);
    EXPECT_EQ(b->Tag()->GetTitle(), u"");
    EXPECT_EQ(b->StreamInfo.SampleRate, 8000u);
    // Header pages without comments: the save is refused with the reason, the file stays as it was.
    for (const std::string& noComments :
         {PacketsPage(kSerial, 0, 2, 0, {OpusHead(0)}) + PacketsPage(kSerial, 1, 4, 960, {"audio"}),
          PacketsPage(kSerial, 0, 2, 0, {VorbisIdent()}) + PacketsPage(kSerial, 1, 4, 960, {"audio"})}) {
        TBytesStream s(Bytes(noComments));
        std::unique_ptr<TQEKTagsContainer> c;
        ASSERT_TRUE(TagsManager()->Find(&s, c, nullptr, u"", false));
        c->GetTagItem(0)->SetTitle(u"T");
        s.SetPosition(0);
        try {
            c->DataWrite(&s);
            ADD_FAILURE() << "saved";
        } catch (const EQEKDamagedFile& e) {
            EXPECT_NE(e.Message().find(u"header was not found"), UnicodeString::npos);
        }
        EXPECT_EQ(StreamBytes(s), noComments);
    }
    // An OpusHead too short for its fields is no Opus stream.
    EXPECT_FALSE(
        Read<TQEKTagsContainerOpus>(zolv::testing::ReadFileBytes(data / "opus-head-short.opus"))->Loaded);
}

TEST(OggVorbis, SavesIntoDamagedPagesAreRefused) {
    // A byte of a page's payload changed behind its checksum.
    auto damage = [](std::string file, std::size_t page) {
        const TPageInfo p = Pages(file)[page];
        file[p.Position + 27 + p.Lacing.size() + p.Payload.size() - 1] ^= 0x01;
        return file;
    };
    const std::string vorbis = VorbisFile({"TITLE=T", "ARTIST=A"});
    const std::size_t setupPage = Pages(vorbis).size() - 4; // the setup header's last page
    auto title = [](TQEKTagsContainerOggVorbis& c) { c.Tag()->SetTitle(u"New"); };
    auto lyrics = [](TQEKTagsContainerOggVorbis& c) { c.Tag()->SetLyrics(UnicodeString(70000, u'l')); };
    ExpectRefused<TQEKTagsContainerOggVorbis>(damage(vorbis, 1), title, "is damaged", "comment page");
    ExpectRefused<TQEKTagsContainerOggVorbis>(damage(vorbis, setupPage), title, "is damaged", "setup page");
    // Comments that grow renumber the pages after them: a damaged one is not renumbered.
    ExpectRefused<TQEKTagsContainerOggVorbis>(damage(vorbis, setupPage + 1), lyrics, "is damaged",
                                              "audio page");
    // A changed output gain rewrites the Opus header page.
    ExpectRefused<TQEKTagsContainerOpus>(
        damage(OpusFile(0, {"TITLE=T"}), 0), [](auto& c) { c.Tag()->SetTrackGain(-3.f); }, "is damaged",
        "Opus header page");
}

TEST(Opus, R128GainsAreReadAtTheReplayGainReference) {
    struct TCase {
        SmallInt Header;
        std::vector<std::string> Fields;
        float Album, Track;
    };
    const TCase cases[] = {
        {0, {"R128_TRACK_GAIN=-512"}, 0.f, 3.f},
        {0, {"R128_ALBUM_GAIN=256", "R128_TRACK_GAIN=-256"}, 6.f, 4.f},
        {-2944, {"R128_TRACK_GAIN=-384"}, -6.5f, -8.f},
        {-2944, {}, -6.5f, -6.5f},
        {0, {"REPLAYGAIN_TRACK_GAIN=-4.00 dB"}, 0.f, -4.f},
    };
    for (const TCase& k : cases) {
        auto c = Read<TQEKTagsContainerOpus>(OpusFile(k.Header, k.Fields));
        ASSERT_TRUE(c->Loaded);
        EXPECT_FLOAT_EQ(c->Tag()->GetAlbumGain(), k.Album) << k.Header << " " << k.Fields.size();
        EXPECT_FLOAT_EQ(c->Tag()->GetTrackGain(), k.Track) << k.Header << " " << k.Fields.size();
        // Unedited, the header gain and the fields stay as they were.
        const std::string file = OpusFile(k.Header, k.Fields);
        const std::string saved = Save<TQEKTagsContainerOpus>(file, [](auto& c) { c.Tag()->SetTitle(u"T"); });
        EXPECT_EQ(HeaderGain(saved), k.Header);
        for (const std::string& f : k.Fields)
            EXPECT_NE(saved.find(f), std::string::npos) << f;
    }
}

TEST(Opus, ImpossibleGranulePositionsAreIgnored) {
    // Pre-skip 312 at 48 kHz: the first audio page ends one second in.
    struct Case {
        const char* name;
        long long lastGranule;
        Cardinal duration;
    } cases[] = {
        {"plain", 96000 + 312, 2000},    {"no packet ends", -1, 1000},
        {"negative", -2, 1000},          {"most negative", std::numeric_limits<long long>::min(), 1000},
        {"before the pre-skip", 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned seq = 0;
        std::string f = PacketsPage(kSerial, seq++, 2, 0, {OpusHead(0)});
        f += PacketsPage(kSerial, seq++, 0, 0, {"OpusTags" + CommentBlock("opus vendor", {})});
        f += PacketsPage(kSerial, seq++, 0, 48000 + 312, {std::string(200, 'a')});
        f += PacketsPage(kSerial, seq++, 4, c.lastGranule, {std::string(200, 'b')});
        auto opus = Read<TQEKTagsContainerOpus>(f);
        ASSERT_TRUE(opus->Loaded);
        EXPECT_EQ(opus->StreamInfo.Duration, c.duration);
    }
}

// Files damaged anywhere in their header pages: a save either works (and the file reads back)
// or is refused with the reason, the file left as it was; it never fails unsaid.
TEST(OggVorbis, DamagedFilesAreSavedOrRefusedWithTheReason) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const auto dir = zolv::testing::MakeTempDir("oggdamage");
    for (const char* name : {"a.ogg", "a.opus"}) {
        SCOPED_TRACE(name);
        const auto f = dir / name;
        ASSERT_EQ(
            zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=1", "-metadata", "title=Title", f.string()}),
            0);
        const std::string good = zolv::testing::ReadFileBytes(f);
        int saved = 0, refused = 0;
        // Every few bytes of the first pages, and every byte of the first page headers.
        for (std::size_t at = 0; at < std::min<std::size_t>(good.size(), 8000); at += at < 120 ? 1 : 37) {
            std::string bad = good;
            bad[at] = char(bad[at] ^ 0x5A);
            std::ofstream(f, std::ios::binary | std::ios::trunc) << bad;
            std::unique_ptr<TQEKTagsContainer> c;
            if (!TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), c)) continue;
            c->GetTagItem(0)->SetArtist(u"Artist");
            try {
                EXPECT_TRUE(c->SaveChanges()) << at;
                std::unique_ptr<TQEKTagsContainer> back;
                EXPECT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(f.string()), back)) << at;
                ++saved;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message().rfind(u"Cannot save", 0), 0u)
                    << at << " " << rtl::Utf16ToUtf8(e.Message());
                EXPECT_EQ(zolv::testing::ReadFileBytes(f), bad) << at;
                ++refused;
            }
        }
        EXPECT_GT(saved, 0);
        EXPECT_GT(refused, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
