// The Ogg page layer: page reading and resynchronisation, lacing, page building with checksums,
// replacing header pages with renumbering, tracks over chained streams, chapters.

#include "runtime/audioinfo/NUQ.FileFormats.OGG.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include "OggTestSupport.h"

#include <gtest/gtest.h>

using namespace oggtest;

namespace {

TBytes B(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// Returns the whole stream wherever it was positioned, and leaves the position at the end.
std::string S(TStream& s) {
    std::string out(std::size_t(s.Size()), '\0');
    s.SetPosition(0);
    s.ReadBuffer(out.data(), s.Size());
    return out;
}

// A track that takes a BOS page with "head" and stops at the first page that does not start
// with "hdr".
class TTestTrack : public TNUQOggTrack {
public:
    using TNUQOggTrack::TNUQOggTrack;
    // Reads without resynchronising, so anything but a page at the current position means that
    // there is no track here. The size is tested before the comparison because a page may carry
    // fewer than four bytes.
    bool ReadHeader(TNUQOggStream* s) override {
        if (!s->ReadNextPage(false, true) || !s->Page->GetTestFlag(NUQOggBOS)) return false;
        if (s->PageData->Size < 4 || std::memcmp(s->PageData->Data.data(), "head", 4) != 0) return false;
        // The rate turns granules into time in the tests below: 441000 / 44100 is 10 seconds.
        SampleRate = 44100;
        Channels = 2;
        StartPosition = s->Page->Position;
        return true;
    }
    bool CheckPageContent(TNUQOggStream* s) override {
        return s->PageData->Size >= 3 && std::memcmp(s->PageData->Data.data(), "hdr", 3) == 0;
    }
};

class TTestContainer : public TNUQOggContainer {
public:
    // The container obtains its tracks through this hook, which is how the test format gets into
    // the general loading code.
    std::unique_ptr<TNUQOggTrack> AddTrack() override { return std::make_unique<TTestTrack>(this); }
};

// Builds one logical stream: a BOS page, a header page and audioPages pages numbered from 2.
// Granules rise by 4410 per page except on the last, which takes lastGranule: Stream(1, 3, 441000)
// gives 4410, 8820 and 441000. With eos false the last page has no end flag.
std::string Stream(unsigned serial, int audioPages, long long lastGranule, bool eos = true) {
    std::string s = PacketsPage(serial, 0, NUQOggBOS, 0, {"head"});
    s += PacketsPage(serial, 1, 0, 0, {"hdr-comments"});
    for (int i = 0; i < audioPages; ++i) {
        const bool last = i + 1 == audioPages;
        s += PacketsPage(serial, unsigned(2 + i), last && eos ? NUQOggEOS : 0,
                         last ? lastGranule : 4410 * (i + 1), {std::string(300, char('a' + i % 26))});
    }
    return s;
}

} // namespace

TEST(OggPage, ReadsHeaderLacingAndSizes) {
    // The lacing values add up to the payload: 255 + 255 + 10 = 520. The three bytes put in front
    // below make sure that positions count from the start of the stream, not of the page.
    const std::string page = Page(7, 3, 0, 1234, {255, 255, 10}, std::string(520, 'x'));
    TBytesStream s(B("abc" + page));
    s.SetPosition(3);
    TNUQOggPage p;
    ASSERT_TRUE(p.Read(&s));
    EXPECT_TRUE(p.GetValid());
    EXPECT_EQ(p.ContentSize, 520);
    EXPECT_EQ(p.Position, 3);
    // 27 fixed bytes and three lacing values make 30, so the content starts at 3 + 30 = 33.
    EXPECT_EQ(p.GetHeaderSize(), 30);
    EXPECT_EQ(p.GetContentPosition(), 33);
    EXPECT_EQ(p.GetEndPosition(), 3 + 30 + 520);
    EXPECT_EQ(p.Serial(), 7u);
    EXPECT_EQ(p.Sequence(), 3u);
    EXPECT_EQ(p.Granule(), 1234);
    // The payload is handed over separately because the page object holds only the header and the
    // lacing.
    EXPECT_TRUE(p.CheckCRC(reinterpret_cast<const Byte*>(page.data() + 30)));

    // A truncated lacing table is no page.
    TBytesStream cut(B(page.substr(0, 28)));
    // 28 bytes hold the fixed header and one of the three lacing values. The object was valid
    // before, so a failed read must also reset that state.
    EXPECT_FALSE(p.Read(&cut));
    EXPECT_FALSE(p.GetValid());
}

TEST(OggPage, AddSizeAndPacketStarts) {
    TNUQOggPage p;
    // A packet is laced in steps of 255 and ends with a smaller value: 600 = 255 + 255 + 90.
    p.AddSize(600);
    EXPECT_EQ(std::vector<int>(p.Lacing.begin(), p.Lacing.begin() + 4), (std::vector<int>{255, 255, 90, 0}));
    EXPECT_EQ(p.ContentSize, 600);
    // A second packet goes after the first one's closing value and adds to the content size.
    p.AddSize(10);
    EXPECT_EQ(p.Lacing[3], 10);
    EXPECT_EQ(p.ContentSize, 610);

    TBytesStream s(B(Page(1, 0, NUQOggContinued, 0, {255, 20, 255, 255, 3, 7}, std::string(795, 'p'))));
    ASSERT_TRUE(p.Read(&s));
    // The page begins with the rest of an earlier packet, 255 + 20 = 275 bytes, so offset 0 is not
    // a start. The next packet takes 255 + 255 + 3 = 513 bytes, which puts the last one at 788.
    EXPECT_EQ(p.PacketStarts(), (std::vector<Integer>{275, 788}));
}

TEST(OggStream, ResynchronisesOnlyWhenAsked) {
    const std::string data = "junk!" + PacketsPage(5, 0, NUQOggBOS, 0, {"head"});
    {
        TBytesStream s(B(data));
        TNUQOggStream ogg(&s);
        // The first argument allows the search for the next page; without it the five junk bytes
        // end the read.
        EXPECT_FALSE(ogg.ReadNextPage(false, true));
    }
    TBytesStream s(B(data));
    TNUQOggStream ogg(&s);
    ASSERT_TRUE(ogg.ReadNextPage(true, true));
    EXPECT_EQ(ogg.Page->Position, 5);
    EXPECT_EQ(ogg.Serial, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ogg.PageData->Data.data()), ogg.PageData->Size),
              "head");
    // After a read the stream stands just behind the page, ready for the next one.
    EXPECT_EQ(s.Position(), Int64(data.size()));
    // A page whose payload runs past the end is truncated.
    TBytesStream cut(B(data.substr(0, data.size() - 1)));
    TNUQOggStream c(&cut);
    EXPECT_FALSE(c.ReadNextPage(true, true));
}

TEST(OggPage, BuildsLacingAndChecksum) {
    struct TCase {
        int Size;
        TNUQOggPacketEnd End;
        std::size_t Segments;
        int Last;
    };
    // A closed packet whose size is a multiple of 255 needs a final 0: 510 gives 255, 255, 0, and
    // 51000 = 200 * 255 gives 201 values. Left open, 51000 ends in 255, which tells a reader that
    // the packet goes on in the next page. An empty closed packet still takes one lacing value of
    // 0.
    const TCase cases[] = {
        {510, TNUQOggPacketEnd::Close, 3, 0},      {51000, TNUQOggPacketEnd::Close, 201, 0},
        {51000, TNUQOggPacketEnd::Open, 200, 255}, {600, TNUQOggPacketEnd::Close, 3, 90},
        {0, TNUQOggPacketEnd::Close, 1, 0},
    };
    for (const TCase& c : cases) {
        TNUQOggPage p;
        TNUQOggPageData d;
        d.Size = Word(c.Size);
        std::fill_n(d.Data.begin(), c.Size, Byte('z'));
        const auto built = p.Build(&d, 9, true, NUQOggContinued, c.End);
        const auto pages = Pages(S(*built));
        ASSERT_EQ(pages.size(), 1u) << c.Size;
        EXPECT_TRUE(pages[0].CrcOk);
        EXPECT_EQ(pages[0].Sequence, 9u);
        EXPECT_EQ(pages[0].Flags, NUQOggContinued);
        EXPECT_EQ(pages[0].Lacing.size(), c.Segments) << c.Size;
        EXPECT_EQ(pages[0].Lacing.back(), c.Last) << c.Size;
        EXPECT_EQ(pages[0].Payload.size(), std::size_t(c.Size));
    }
}

TEST(OggStream, ReplaceDataSplitsPacketsAndRenumbers) {
    // Header page, a comment page, then three audio pages numbered 2..4.
    const std::string head = PacketsPage(3, 0, NUQOggBOS, 0, {"head"});
    const std::string comments = PacketsPage(3, 1, 0, 0, {"old comments"});
    std::string audio;
    for (unsigned i = 0; i < 3; ++i)
        audio += PacketsPage(3, 2 + i, i == 2 ? NUQOggEOS : 0, 1000 * (i + 1), {std::string(100, 'a')});
    TBytesStream s(B(head + comments + audio));
    TNUQOggStream ogg(&s);
    TMemoryStream packet;
    const std::string big(60000, 'c');
    packet.WriteBuffer(big.data(), Int64(big.size()));
    // Writing left the position at the end; the packet has to be rewound before each ReplaceData
    // call.
    packet.SetPosition(0);
    TNUQOggPageData extra;
    extra.Size = 5;
    std::memcpy(extra.Data.data(), "setup", 5);
    ogg.ReplaceData(Int64(head.size()), Int64(head.size() + comments.size()), &packet, &extra);

    const auto pages = Pages(S(s));
    // The header page, two pages for the packet, one for the extra data and three of audio. The
    // audio pages move from 2..4 to 4..6.
    ASSERT_EQ(pages.size(), 7u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].Sequence, i) << i;
        EXPECT_TRUE(pages[i].CrcOk) << i;
    }
    // 60000 bytes split into 51000 and 9000. The first page is left open, so its last lacing value
    // is 255, and the second carries the continued flag.
    EXPECT_EQ(pages[1].Payload.size(), 51000u);
    EXPECT_EQ(pages[1].Flags, 0);
    EXPECT_EQ(pages[1].Lacing.back(), 255);
    EXPECT_EQ(pages[2].Payload.size(), 9000u);
    EXPECT_EQ(pages[2].Flags, NUQOggContinued);
    EXPECT_EQ(pages[2].Payload + pages[1].Payload, std::string(60000, 'c'));
    EXPECT_EQ(pages[3].Payload, "setup");
    EXPECT_EQ(pages[3].Flags, 0);
    // Renumbering must leave the flags and granule of the audio pages as they were.
    EXPECT_EQ(pages[6].Flags, NUQOggEOS);
    EXPECT_EQ(pages[6].Granule, 3000);

    // A page of another stream inside the region is refused, leaving the stream alone.
    const std::string foreign = head + comments + PacketsPage(8, 1, 0, 0, {"theora"}) + audio;
    TBytesStream mixed(B(foreign));
    TNUQOggStream m(&mixed);
    packet.SetPosition(0);
    EXPECT_THROW(m.ReplaceData(Int64(head.size()), Int64(foreign.size() - audio.size()), &packet, nullptr),
                 Exception);
    // The bytes are identical, so the foreign page has to be found before anything is written.
    EXPECT_EQ(S(mixed), foreign);

    // Garbage instead of a page at the start of the region is refused, leaving the stream alone.
    TBytesStream bad(B("xxxx" + head));
    TNUQOggStream b(&bad);
    packet.SetPosition(0);
    EXPECT_THROW(b.ReplaceData(0, 4, &packet, nullptr), Exception);
    EXPECT_EQ(bad.Size(), Int64(4 + head.size()));
}

TEST(OggStream, RenumberingStopsAtExpectedNumberAndSparesOtherStreams) {
    // Page 3 of serial 3 is followed by a page of serial 9 (multiplexed) and one that already
    // carries the number the shrunk region leads to.
    const std::string head = PacketsPage(3, 0, NUQOggBOS, 0, {"head"});
    const std::string c1 = PacketsPage(3, 1, 0, 0, {"comment part one"});
    const std::string c2 = PacketsPage(3, 2, 0, 0, {"comment part two"});
    const std::string a1 = PacketsPage(3, 3, 0, 100, {"audio1"});
    const std::string other = PacketsPage(9, 7, 0, 100, {"video"});
    const std::string a2 = PacketsPage(3, 3, NUQOggEOS, 200, {"audio2"});
    // Two comment pages shrink to one, so audio1 goes from 3 to 2 and the next number due is 3.
    // audio2 already has it, which is where renumbering can stop.
    TBytesStream s(B(head + c1 + c2 + a1 + other + a2));
    TNUQOggStream ogg(&s);
    TMemoryStream packet;
    packet.WriteBuffer("short", 5);
    packet.SetPosition(0);
    ogg.ReplaceData(Int64(head.size()), Int64(head.size() + c1.size() + c2.size()), &packet, nullptr);
    const auto pages = Pages(S(s));
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[1].Payload, "short");
    EXPECT_EQ(pages[2].Sequence, 2u);
    EXPECT_EQ(pages[2].Payload, "audio1");
    EXPECT_EQ(pages[3].Serial, 9u);
    // Sequence numbers count per serial, so the interleaved page keeps its 7.
    EXPECT_EQ(pages[3].Sequence, 7u);
    EXPECT_EQ(pages[4].Sequence, 3u);
    // The checksum covers the header too, so a renumbered page needs a new one.
    for (const auto& p : pages)
        EXPECT_TRUE(p.CrcOk);
}

TEST(OggTrack, DurationLastPageAndChainedStreams) {
    const std::string first = Stream(1, 3, 441000);
    // 500 pages of 329 bytes put the last granule more than 160 KB behind the start of this
    // stream.
    const std::string second = Stream(2, 500, 88200);
    TBytesStream s(B(first + second));
    TTestContainer c;
    c.LoadFromStream(&s);
    ASSERT_EQ(c.GetTrackCount(), 2);
    TNUQOggTrack* t = c.GetTrack(0);
    EXPECT_EQ(t->Granule, 441000);
    EXPECT_EQ(t->EndPosition, Int64(first.size()));
    // Durations are in milliseconds: 441000 / 44100 is 10 seconds, hence 10000.
    EXPECT_EQ(t->GetTag()->StreamInfo().Duration, 10000u);
    EXPECT_EQ(t->GetTag()->StreamInfo().SampleRate, 44100u);
    EXPECT_EQ(t->GetIndex(), 0);
    TNUQOggTrack* u = c.GetTrack(1);
    EXPECT_EQ(u->Granule, 88200);
    // In a chained file the second stream starts exactly where the first one ends.
    EXPECT_EQ(u->StartPosition, Int64(first.size()));
    EXPECT_EQ(u->EndPosition, Int64(first.size() + second.size()));
    EXPECT_EQ(u->GetTag()->StreamInfo().Duration, 2000u);
    EXPECT_EQ(u->GetIndex(), 1);

    // Without an EOS page the last good page counts; a truncated tail is passed by.
    const std::string open = Stream(4, 5, 22050, false);
    // The tail page would be 32 bytes long, so 30 bytes keep its header with the tempting granule
    // 999999 but cut its payload. That granule must not be used.
    TBytesStream o(B(open + PacketsPage(4, 99, 0, 999999, {"tail"}).substr(0, 30)));
    TTestTrack track;
    ASSERT_TRUE(track.LoadFromStream(&o, 0));
    EXPECT_EQ(track.Granule, 22050);
    EXPECT_EQ(track.GetTag()->StreamInfo().Duration, 500u);

    // Not this format: no track.
    TBytesStream junk(B(std::string(100, 'j')));
    // The container still holds two tracks, so loading must drop them even when it finds none.
    c.LoadFromStream(&junk);
    EXPECT_EQ(c.GetTrackCount(), 0);
}

TEST(OggTrack, ReadTagsDataStopsAtTheEnd) {
    const std::string head = PacketsPage(1, 0, NUQOggBOS, 0, {"head"});
    const std::string p1 = PacketsPage(1, 1, 0, 0, {"0123456789"});
    const std::string p2 = PacketsPage(1, 2, 0, 0, {"abcdefghij"});
    TBytesStream s(B(head + p1 + p2 + p2));
    TTestTrack t;
    // Set by hand because nothing is loaded here, and so ReadHeader never runs.
    t.Serial = 1;
    // Up to the fourth byte of p2's payload.
    const auto data = t.ReadTagsData(&s, Int64(head.size() + p1.size() + 28 + 4), Int64(head.size()));
    // The payloads are joined without their page headers. The end position falls inside a page,
    // after 28 header bytes and four of payload, and nothing beyond it may be returned.
    EXPECT_EQ(S(*data), "0123456789abcd");
}

TEST(OggChapters, TimesAndFields) {
    struct TCase {
        const char16_t* Text;
        double Seconds;
    };
    // The fraction is a decimal one: ".25" is a quarter of a second, not 25 ms. It may be missing,
    // as in 2 * 60 + 3 = 123, and unreadable text gives 0.
    const TCase cases[] = {{u"00:01:30.500", 90.5},
                           {u"01:00:00.000", 3600},
                           {u"00:00:05.25", 5.25},
                           {u"garbage", 0},
                           {u"00:02:03", 123}};
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(NUQOggParseChapterTime(c.Text), c.Seconds) << rtl::Utf16ToUtf8(c.Text);

    TNUQFileInfo tag;
    tag.CustomFields()->Add("CHAPTER001", "00:00:10.000 --> 00:00:20.000");
    // Lower case, to show that field names are matched without regard to case.
    tag.CustomFields()->Add("chapter001name", "Intro \xC3\xA9");
    tag.CustomFields()->Add("CHAPTER002", "00:00:30.000");
    // Number 003 is missing, so the list ends after 002 and this entry is not taken up.
    tag.CustomFields()->Add("CHAPTER004", "00:00:50.000");
    TNUQChapters chapters;
    NUQOggParseChapters(&tag, 60, &chapters);
    ASSERT_EQ(chapters.Count(), 2);
    EXPECT_EQ(chapters.Items(0)->Name, u"Intro \u00E9");
    EXPECT_DOUBLE_EQ(chapters.Items(0)->Start, 10);
    // An explicit end after the arrow wins over the start of the next chapter, which is 30.
    EXPECT_DOUBLE_EQ(chapters.Items(0)->Finish, 20);
    EXPECT_DOUBLE_EQ(chapters.Items(1)->Start, 30);
    // The last chapter has no end of its own and runs to the duration passed in, 60 seconds.
    EXPECT_DOUBLE_EQ(chapters.Items(1)->Finish, 60);

    // Numbering from CHAPTER000 keeps the first chapter.
    TNUQFileInfo zero;
    zero.CustomFields()->Add("CHAPTER000", "00:00:00.000");
    zero.CustomFields()->Add("CHAPTER000NAME", "Start");
    zero.CustomFields()->Add("CHAPTER001", "00:00:15.000");
    // The list from the first part is reused; a count of 2 shows that parsing replaces the old
    // chapters.
    NUQOggParseChapters(&zero, 40, &chapters);
    ASSERT_EQ(chapters.Count(), 2);
    EXPECT_EQ(chapters.Items(0)->Name, u"Start");
    // With no arrow in the field, a chapter ends where the next one starts.
    EXPECT_DOUBLE_EQ(chapters.Items(0)->Finish, 15);
    EXPECT_DOUBLE_EQ(chapters.Items(1)->Finish, 40);
}
