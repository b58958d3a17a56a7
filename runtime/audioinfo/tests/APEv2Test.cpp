#include "runtime/audioinfo/QEK.FileFormats.APE.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.Items.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"

#include "TagsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tagtest;

namespace {

std::unique_ptr<TQEKTagAPEv2> ReadAPEv2Tag(const std::string& bytes) {
    TBytesStream s(Bytes(bytes));
    return std::make_unique<TQEKTagAPEv2>(&s);
}

std::string Written(TQEKTagAPEv2& tag, const std::string& file) {
    TBytesStream s(Bytes(file));
    tag.WriteData(&s);
    return StreamBytes(s);
}

std::vector<TQEKAPEv2Item> ItemsOf(const std::string& file, std::size_t endBlock = 0) {
    TQEKAPEv2Footer f;
    const std::string footer = file.substr(file.size() - endBlock - 32, 32);
    EXPECT_TRUE(TQEKAPEv2Footer::Parse(footer, f));
    return QEKAPEv2ReadItems(
        std::string_view(file).substr(file.size() - endBlock - f.TagSize, f.TagSize - 32), f.ItemCount);
}

} // namespace

TEST(APEv2, ItemsMapOntoTheRecord) {
    const std::string tag = ApeTag({{"Title", "T\xC3\xAFtle"},
                                    {"ARTIST", "Artist"},
                                    {"ENSEMBLE", "Ensemble"},
                                    {"Album Artist", "Album Artist"},
                                    {"DISC", "1/2"},
                                    {"Year", "2001"},
                                    {"BPM", "98"},
                                    {"RATING", "4"},
                                    {"replaygain_track_gain", "-3.10 dB"},
                                    {"REPLAYGAIN_ALBUM_PEAK", "0.5"},
                                    {"Comment", "Caf\xE9"},
                                    {"MUSICBRAINZ_TRACKID", "abc"}});
    auto t = ReadAPEv2Tag("audio" + tag + Id3v1("v1 title"));
    EXPECT_EQ(t->Size, Integer(tag.size()));
    EXPECT_EQ(t->GetTitle(), u"T\u00EFtle");
    EXPECT_EQ(t->GetArtist(), u"Artist");
    // Both items of the field are values of it.
    EXPECT_EQ(t->GetAlbumArtist(), u"Ensemble; Album Artist");
    EXPECT_EQ(t->GetDisk(), u"1/2");
    EXPECT_EQ(t->GetDate(), u"2001");
    EXPECT_EQ(t->GetBPM(), 98);
    EXPECT_EQ(t->GetMark(), 4);
    EXPECT_FLOAT_EQ(t->GetTrackGain(), -3.1f);
    EXPECT_FLOAT_EQ(t->GetAlbumPeak(), 0.5f);
    EXPECT_EQ(t->GetComment(), u"Caf\u00E9"); // not UTF-8: the 8-bit code page
    EXPECT_EQ(t->CustomFields()->GetValue("MUSICBRAINZ_TRACKID"), "abc");
}

TEST(APEv2, WrittenBeforeTheId3v1AndLyrics3Block) {
    const std::string end = "LYRICSBEGININF00004Info000023LYRICS200"s + Id3v1("v1");
    auto t = ReadAPEv2Tag("audio" + ApeTag({{"ENSEMBLE", "Band"}, {"DISC", "2"}}, true) + end);
    EXPECT_EQ(t->GetAlbumArtist(), u"Band");
    const std::string out = Written(*t, "audio" + ApeTag({{"ENSEMBLE", "Band"}}, true) + end);
    // The old tag went with its header; the new one has a header and a footer, then the old
    // end block.
    EXPECT_EQ(out.substr(0, 5), "audio");
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    EXPECT_EQ(out.find("APETAGEX"), 5u);
    EXPECT_EQ(out.rfind("APETAGEX"), out.size() - end.size() - 32);
    // Keys as they were spelled; an edited value keeps its item's key and place.
    auto items = [&](const std::string& bytes) {
        std::vector<std::string> out;
        for (const auto& i : ItemsOf(bytes, end.size()))
            out.push_back(i.Key + "=" + i.Value);
        return out;
    };
    EXPECT_EQ(items(out), (std::vector<std::string>{"ENSEMBLE=Band", "DISC=2"}));
    t->SetAlbumArtist(u"Other; Second");
    t->SetTitle(u"New");
    EXPECT_EQ(items(Written(*t, "audio" + end)),
              (std::vector<std::string>{"ENSEMBLE=Other\0Second"s, "DISC=2", "TITLE=New"}));
}

// A tag of 131 bytes with its header would put the header's "TAG" where ID3v1 readers look, at
// the file's last 128 bytes: it is written with its footer only.
TEST(APEv2, NoTagLooksLikeAnId3v1Tag) {
    TQEKTagAPEv2 t;
    const std::string audio(300, 'a');
    t.SetTitle(UnicodeString(53, u't'));
    const std::string out = Written(t, audio);
    EXPECT_NE(out.compare(out.size() - 128, 3, "TAG"), 0);
    auto back = ReadAPEv2Tag(out);
    EXPECT_EQ(back->GetTitle(), UnicodeString(53, u't'));
    t.SetTitle(UnicodeString(54, u't'));
    EXPECT_EQ(Written(t, audio).find("APETAGEX"), audio.size()); // with its header otherwise
}

TEST(APEv2, LargeItemsAreKept) {
    const std::string lyrics(70000, 'l');
    const std::string back = "\x89PNG" + std::string(80000, 'b');
    auto t = ReadAPEv2Tag("audio" + ApeTag({{"LYRICS", lyrics}, {"Cover Art (Back)", "back.png\0"s + back}}));
    EXPECT_EQ(t->GetLyrics().size(), 65535u);
    EXPECT_EQ(t->CustomFields()->GetValue("Cover Art (Back)"), "back.png\0"s + back);
    const std::string out = Written(*t, "audio");
    for (const auto& i : ItemsOf(out)) {
        if (i.Key == "LYRICS") {
            EXPECT_EQ(i.Value, lyrics);
        }
        if (i.Key == "Cover Art (Back)") {
            EXPECT_EQ(i.Flags, 0u); // as read
        }
    }
}

TEST(APEv2, CoversAndBinaryItemsKeepTheirForm) {
    const std::string png = "\x89PNG\r\n\x1A\n-png-"s;
    auto t = ReadAPEv2Tag(
        "audio" +
        ApeTag({{"Cover Art (Front)", "front.jpg\0"s + png}, {"Binary", "\xFF\xFE\x01"s}}, false, 2));
    ASSERT_TRUE(t->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(t->GetAlbumArt().Get()), png);
    const std::string out = Written(*t, "audio");
    bool cover = false;
    for (const auto& i : ItemsOf(out)) {
        if (i.Key == "Cover Art (Front)") {
            cover = true;
            // Its embedded file name as it was.
            EXPECT_EQ(i.Value, "front.jpg\0"s + png);
            EXPECT_EQ(i.Flags, 2u);
        }
        if (i.Key == "Binary") {
            EXPECT_EQ(i.Flags, 2u);
        }
    }
    EXPECT_TRUE(cover);
    // A new picture keeps the name, with the extension of its own format.
    for (const auto& [image, name] :
         {std::pair{"\xFF\xD8\xFF\xE0jpeg"s, "front.jpg"s}, {png + "x", "front.png"s}}) {
        t->SetAlbumArt(QEKImageFromBytes(image));
        std::string value;
        for (const auto& i : ItemsOf(Written(*t, "audio")))
            if (i.Key == "Cover Art (Front)") value = i.Value;
        EXPECT_EQ(value, name + '\0' + image);
    }
    // A new binary field is marked binary, a new text one as text.
    TQEKTagAPEv2 n;
    n.CustomFields()->Add("Raw", "\xC3\x28"s);
    n.CustomFields()->Add("Text", "ok");
    const auto items = ItemsOf(Written(n, "a"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Flags, 2u);
    EXPECT_EQ(items[1].Flags, 0u);
}

TEST(APEv2, DamagedTagsReadWhatTheyCan) {
    // An item count larger than the items there are, and a value size past the tag.
    std::string tag = ApeTag({{"TITLE", "Good"}, {"ARTIST", "Cut"}});
    tag.replace(tag.size() - 16, 4, "\xFF\xFF\x00\x00"s);
    const std::size_t second = 4 + 4 + 6 + 4;
    tag.replace(second, 4, "\xFF\xFF\xFF\x0F"s);
    auto t = ReadAPEv2Tag("audio" + tag);
    EXPECT_EQ(t->GetTitle(), u"Good");
    EXPECT_EQ(t->GetArtist(), u"");
    // A tag size larger than the file is no tag, and writing leaves the bytes alone.
    std::string big = ApeTag({{"TITLE", "x"}});
    big.replace(big.size() - 20, 4, "\x00\x00\x10\x00"s);
    EXPECT_EQ(ReadAPEv2Tag("a" + big)->Size, 0);
    TQEKTagAPEv2 del;
    del.MarkedForDeletion = true;
    EXPECT_EQ(Written(del, "a" + big), "a" + big);
}

TEST(APEFile, OldAndNewHeadersGiveTheStreamProperties) {
    auto le16 = [](std::string& s, Cardinal v) {
        s += char(v);
        s += char(v >> 8);
    };
    // Old headers: 16 bits, 44100 Hz, stereo, 100 frames; the blocks of a frame by version and
    // compression level, as the encoders wrote them (and FFmpeg reads them).
    struct TOld {
        Cardinal Version, Level;
        double BlocksPerFrame;
    };
    for (const TOld& k : {TOld{3800, 2000, 9216}, TOld{3800, 4000, 73728}, TOld{3900, 2000, 73728},
                          TOld{3970, 2000, 73728 * 4}}) {
        std::string old = "MAC "s;
        le16(old, k.Version);
        le16(old, k.Level);
        le16(old, 0);
        le16(old, 2);
        QEKPutLE32(old, 44100);
        QEKPutLE32(old, 0);
        QEKPutLE32(old, 0);
        QEKPutLE32(old, 100);
        QEKPutLE32(old, 1000);
        old += std::string(64, '\0');
        auto c = Read<TQEKTagsContainerAPE>(old + ApeTag({{"TITLE", "Old"}}));
        ASSERT_TRUE(c->Loaded);
        EXPECT_EQ(c->StreamInfo.Duration,
                  Cardinal(std::llround((99.0 * k.BlocksPerFrame + 1000) * 1000 / 44100)))
            << k.Version << " " << k.Level;
        EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 16);
        if (k.Version != 3970) continue;
        EXPECT_EQ(c->StreamInfo.Codec, u"Monkey's Audio v3.970");
        TQEKTag* tag = nullptr;
        ASSERT_TRUE(c->GetTagByName(u"APE", tag));
        EXPECT_EQ(tag->GetTitle(), u"Old");
    }

    // Version 3990, descriptor and header.
    std::string nw = "MAC \x96\x0F\0\0"s;
    QEKPutLE32(nw, 52);
    QEKPutLE32(nw, 24);
    nw += std::string(52 - 16, '\0');
    le16(nw, 2000);
    le16(nw, 0);
    QEKPutLE32(nw, 73728);
    QEKPutLE32(nw, 5000);
    QEKPutLE32(nw, 10);
    le16(nw, 24);
    le16(nw, 1);
    QEKPutLE32(nw, 48000);
    auto n = Read<TQEKTagsContainerAPE>(nw + std::string(100, '\0'));
    ASSERT_TRUE(n->Loaded);
    EXPECT_EQ(n->StreamInfo.Codec, u"Monkey's Audio v3.990");
    EXPECT_EQ(n->StreamInfo.Channels, 1);
    EXPECT_EQ(n->StreamInfo.Duration, Cardinal(std::llround((9.0 * 73728 + 5000) * 1000 / 48000)));
    EXPECT_FALSE(Read<TQEKTagsContainerAPE>("MAC \x96\x0F"s)->Loaded);
    EXPECT_FALSE(Read<TQEKTagsContainerAPE>(MpegFrames(4))->Loaded);
}
