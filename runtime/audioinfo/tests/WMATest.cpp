/*
 * Builds small ASF files in memory and checks what TQEKTagsContainerWMA reads from them and writes
 * back. Wma puts the header objects in front of a fixed run of packet bytes, Read loads the
 * result, and Save loads, edits and saves in one step. Saved bytes are then either loaded again or
 * searched directly for object GUIDs and encoded attributes, which shows where a value was stored
 * and not just that it can be read. The packet size and the stream numbers in Wma are shared by
 * the duration tests, so changing them changes the expected results there.
 */
#include "runtime/audioinfo/QEK.FileFormats.WMA.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "ContainersTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

const char* const kMetadataLibrary = "44231C94-9498-49D1-A141-1D134E457054";
// Exactly 1000 bytes, 7 + 993; the expected durations are worked out from this size.
const std::string kPackets = "PACKETS" + std::string(993, 'p');

// The play duration is in units of 100 ns, so 30000000 is 3 s, and the preroll is 300 ms. The
// stream has 2 channels at 44100 Hz and 16000 bytes a second, which matches the default of 128000
// bits. Extra objects go after the extended content description.
std::string Wma(const std::vector<std::string>& attributes, const std::vector<std::string>& more = {},
                Cardinal maxBitrate = 128000) {
    std::vector<std::string> objects = {AsfFileProperties(30000000, 300, maxBitrate),
                                        AsfAudioStream(2, 44100, 16000), AsfContentEx(attributes)};
    objects.insert(objects.end(), more.begin(), more.end());
    return AsfFile(objects, kPackets);
}

// Attribute type 0 is text. The tests also use 1 for bytes, 2 for a flag, 3 for a 32-bit and 4 for
// a 64-bit number.
std::string Str(const std::u16string& name, const std::u16string& value) {
    return AsfAttribute(name, 0, Utf16(value));
}

// The length counts the image alone and is little-endian, unlike in a Vorbis picture block. The
// MIME type always says JPEG, even where a test puts PNG or GIF bytes behind it.
std::string PictureValue(const std::string& image, char type = 3) {
    std::string v(1, type);
    QEKPutLE32(v, Cardinal(image.size()));
    return v + Utf16(u"image/jpeg") + "\0\0"s + image;
}

std::string Save(const std::string& bytes, const std::function<void(TQEKTagWMA*)>& edit) {
    // The qualified name is needed: inside this namespace the function being defined hides the
    // template of the same name.
    return tagtest::Save<TQEKTagsContainerWMA>(bytes, [&](TQEKTagsContainerWMA& c) { edit(c.Tag()); });
}

// How often a GUID stands in the bytes.
int Count(const std::string& bytes, const char* guid) {
    const std::string g = AsfGuid(guid);
    int n = 0;
    // Moves on by one byte after each hit, as a GUID can start at any offset. The whole file is
    // searched, not only the places where objects begin.
    for (auto at = bytes.find(g); at != std::string::npos; at = bytes.find(g, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(WMA, AttributesReadIntoTheRecord) {
    std::string cd;
    const std::string title = Utf16(u"CD title"), author = Utf16(u"CD author");
    for (std::size_t n : {title.size(), author.size(), std::size_t(0), std::size_t(0), std::size_t(0)})
        QEKPutLE16(cd, unsigned(n));
    const std::string file =
        Wma({Str(u"WM/AlbumTitle", u"Album"), Str(u"wm/genre", u"Jazz"), Str(u"WM/TrackNumber", u"3"),
             Str(u"WM/Track", u"03"), AsfAttribute(u"WM/SharedUserRating", 3, AsfDWord(99)),
             AsfAttribute(u"WM/BeatsPerMinute", 3, AsfDWord(120)), Str(u"replaygain_album_gain", u"-4.25 dB"),
             Str(u"WM/GenreID", u"(8)"), Str(u"WM/Mood", u"\u5feb\u4e50"),
             AsfAttribute(u"WM/Picture", 1, PictureValue("\xFF\xD8\xFF small"))},
            {AsfObject("75B22633-668E-11CF-A6D9-00AA0062CE6C", cd + title + author)});
    auto c = Read<TQEKTagsContainerWMA>(file);
    ASSERT_TRUE(c->Loaded);
    TQEKTagWMA* t = c->Tag();
    EXPECT_EQ(U8(t->GetTitle()), "CD title");
    EXPECT_EQ(U8(t->GetArtist()), "CD author");
    EXPECT_EQ(U8(t->GetAlbum()), "Album");
    // "wm/genre" is matched in spite of its case, and the "(8)" of WM/GenreID must not add a
    // second genre to the text.
    EXPECT_EQ(U8(t->GetGenre()), "Jazz");
    // WM/TrackNumber counts from 1 and is the track; WM/Track counts from 0.
    EXPECT_EQ(U8(t->GetTrack()), "3");
    // Ratings are stored on a scale up to 100: 99 is read as 4, while 5 is written as 100.
    EXPECT_EQ(t->GetMark(), 4);
    EXPECT_EQ(t->GetBPM(), 120);
    EXPECT_NEAR(t->GetAlbumGain(), -4.25, 1e-6);
    // Only WM/Mood has no place in the record; the genre ID and the second track number must not
    // turn up as custom fields.
    ASSERT_EQ(t->CustomFields()->Count(), 1);
    EXPECT_EQ(t->CustomFields()->Items(0)->Name, "WM/Mood");
    EXPECT_EQ(t->CustomFields()->Items(0)->Data, "\u5feb\u4e50");
    ASSERT_TRUE(t->GetAlbumArt());
    // Three signature bytes and " small" make 9, so the type, length and MIME type in front are
    // not counted as image data.
    EXPECT_EQ(t->GetAlbumArt()->GetDataSize(), 9);
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.StreamSize, Int64(kPackets.size()));
    EXPECT_EQ(c->StreamInfo.Bitrate, 128u);
    // No SDK version: the play duration less the preroll, whatever the bitrate.
    EXPECT_EQ(c->StreamInfo.Duration, 2700u);
    // The tag's size is everything in the file that is not packet data, and so far more than the
    // attributes themselves.
    EXPECT_EQ(t->Size, Int64(file.size() - kPackets.size()));
}

// For version 8 the packets decide: 1000 / 16000 s is 62.5 ms, cut to 62. Version 9 at 128000
// takes one second of bytes off the size and 2 s off the result, which is negative here and
// becomes 0. At 300000, for version 10 and for an empty version, the header's 2700 ms stand.
TEST(WMA, DurationByTheSdkVersion) {
    struct TCase {
        const char16_t* Version;
        Cardinal MaxBitrate;
        Cardinal Duration;
    };
    // 1000 bytes of packets, 16000 bytes a second, a 3 s play duration less 0.3 s of preroll.
    const TCase cases[] = {
        {u"8.00.00.4477", 128000, 62},   {u"9.00.00.2980", 128000, 0}, // (1000 - 16000) / 16000 - 2 < 0
        {u"9.00.00.2980", 300000, 2700}, {u"10.0", 128000, 2700},      {u"8.0", 0, 0}, {u"", 128000, 2700}};
    for (const TCase& k : cases) {
        auto c = Read<TQEKTagsContainerWMA>(Wma({Str(u"WMFSDKVersion", k.Version)}, {}, k.MaxBitrate));
        ASSERT_TRUE(c->Loaded);
        EXPECT_EQ(c->StreamInfo.Duration, k.Duration) << U8(UnicodeString(k.Version)) << " " << k.MaxBitrate;
        EXPECT_EQ(U8(c->SDKVersion), U8(UnicodeString(k.Version)));
    }
    // Enough packets to make the version 9 formula positive: (1000000 - 16000) / 16000 is 61.5 s,
    // less 2 s is 59500 ms.
    const std::string packets(1000000, 'p');
    auto c = Read<TQEKTagsContainerWMA>(
        AsfFile({AsfFileProperties(30000000, 300, 128000), AsfAudioStream(2, 44100, 16000),
                 AsfContentEx({Str(u"WMFSDKVersion", u"9.00.00.2980")})},
                packets));
    EXPECT_EQ(c->StreamInfo.Duration,
              Cardinal((double(c->StreamInfo.StreamSize) - 16000) / 16000 * 1000 - 2000));
}

TEST(WMA, DamagedHeadersAreNotRead) {
    // A 32-bit number with only three bytes. One attribute of the wrong size makes the whole file
    // unreadable, not just that value.
    std::string badSize = Wma({AsfAttribute(u"WM/SharedUserRating", 3, "\1\2\3"s)});
    EXPECT_FALSE(Read<TQEKTagsContainerWMA>(badSize)->Loaded); // "Incorrect Field Size"
    std::string cut = Wma({Str(u"WM/AlbumTitle", u"Album")});
    // The cut falls inside the header, in the file properties object. The string itself stays
    // whole for the next check.
    EXPECT_FALSE(Read<TQEKTagsContainerWMA>(cut.substr(0, 100))->Loaded);
    // Changes one bit of the header object's GUID, so the file no longer starts as ASF.
    cut[0] ^= 1;
    EXPECT_FALSE(Read<TQEKTagsContainerWMA>(cut)->Loaded);
    // An object whose size overruns the header ends the walk; what came before stays.
    std::string overrun = AsfFile({AsfContentEx({Str(u"WM/AlbumTitle", u"Album")}),
                                   AsfObject("75B22633-668E-11CF-A6D9-00AA0062CE6C", std::string(10, '\0'))},
                                  kPackets);
    // Skips the 30-byte header, the first object and the second one's 16-byte GUID, to reach the
    // low byte of its size. The object really has 16 + 8 + 10 = 34 bytes; now it claims 127.
    overrun[30 + AsfContentEx({Str(u"WM/AlbumTitle", u"Album")}).size() + 16] = '\x7F';
    auto c = Read<TQEKTagsContainerWMA>(overrun);
    // Loading succeeds although this header has no file or stream properties at all.
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(U8(c->Tag()->GetAlbum()), "Album");
}

TEST(WMA, SavedTagsReadBackAndKeepWhatTheyDoNotMap) {
    const std::string file =
        Wma({Str(u"WM/AlbumTitle", u"Old"), AsfAttribute(u"IsVBR", 2, AsfDWord(1)),
             AsfAttribute(u"WM/EncodingTime", 4, std::string(8, '\x05')),
             Str(u"WM/Mood", u"\u5feb\u4e50 \U0001D11E"), Str(u"WMFSDKVersion", u"9.00.00.2980")},
            {AsfHeaderExtension(AsfObject(kMetadataLibrary, "\0\0"s)),
             AsfObject("1806D474-CADF-4509-A4BA-9AABCB96AAE8", std::string(50, '\0'))});
    std::string saved = Save(file, [](TQEKTagWMA* t) {
        t->SetTitle(u"Ti\u0163le");
        t->SetGenre(u"Rock");
        t->SetMark(5);
        t->SetTrack(u"4");
    });
    // The second save changes nothing, so everything checked below has survived the writer's own
    // output being read and written once more.
    saved = Save(saved, [](TQEKTagWMA*) {});
    // The packets must still end the file byte for byte, although the header before them changed
    // its length.
    EXPECT_EQ(saved.substr(saved.size() - kPackets.size()), kPackets);
    auto c = Read<TQEKTagsContainerWMA>(saved);
    ASSERT_TRUE(c->Loaded);
    TQEKTagWMA* t = c->Tag();
    EXPECT_EQ(U8(t->GetTitle()), "Ti\u0163le");
    EXPECT_EQ(U8(t->GetAlbum()), "Old");
    EXPECT_EQ(U8(t->GetGenre()), "Rock");
    EXPECT_EQ(U8(t->GetTrack()), "4");
    EXPECT_EQ(t->GetMark(), 5);
    EXPECT_EQ(U8(c->SDKVersion), "9.00.00.2980");
    // The last character lies beyond U+FFFF, so it is a surrogate pair in the file and four bytes
    // of UTF-8 in the field; both conversions have to keep it whole.
    EXPECT_EQ(t->CustomFields()->GetValue("WM/Mood"), "\u5feb\u4e50 \U0001D11E");
    // No attribute that was not there: the genre is a text, the track number one attribute.
    EXPECT_EQ(saved.find(Utf16(u"WM/GenreID")), std::string::npos);
    // The zero after the name keeps the search from matching the start of WM/TrackNumber.
    EXPECT_EQ(saved.find(Utf16(u"WM/Track\0"s)), std::string::npos);
    // Attributes without a meaning for the tag must come back with the same type and the same
    // bytes.
    EXPECT_NE(saved.find(AsfAttribute(u"IsVBR", 2, AsfDWord(1))), std::string::npos);
    EXPECT_NE(saved.find(AsfAttribute(u"WM/EncodingTime", 4, std::string(8, '\x05'))), std::string::npos);
    EXPECT_NE(saved.find(Utf16(u"100")), std::string::npos);            // the rating of 5
    EXPECT_EQ(Count(saved, "1806D474-CADF-4509-A4BA-9AABCB96AAE8"), 0); // padding dropped
    // The file had no content description at first; setting the title creates one, and the second
    // save must replace it and not add another. The same goes for the extended description on the
    // next line.
    EXPECT_EQ(Count(saved, "75B22633-668E-11CF-A6D9-00AA0062CE6C"), 1);
    EXPECT_EQ(Count(saved, "D2D0A440-E307-11D2-97F0-00A0C95EA850"), 1);
}

TEST(WMA, LargePicturesGoToTheMetadataLibrary) {
    // With 100003 bytes the picture cannot fit a 16-bit value length, which ends at 65535.
    const std::string big = "\xFF\xD8\xFF" + std::string(100000, 'b');
    for (const bool extension : {true, false}) {
        std::vector<std::string> more;
        // In one round the file already has a header extension with an empty library, which has to
        // be filled and not doubled; in the other both have to be created. Either way one of each
        // is expected.
        if (extension) more.push_back(AsfHeaderExtension(AsfObject(kMetadataLibrary, "\0\0"s)));
        const std::string saved = Save(Wma({Str(u"WM/AlbumTitle", u"Album")}, more),
                                       [&](TQEKTagWMA* t) { t->SetAlbumArt(QEKImageFromBytes(big)); });
        EXPECT_EQ(Count(saved, "5FBF03B5-A92E-11CF-8EE3-00C00C205365"), 1) << extension;
        EXPECT_EQ(Count(saved, kMetadataLibrary), 1) << extension;
        auto c = Read<TQEKTagsContainerWMA>(saved);
        ASSERT_TRUE(c->Loaded);
        ASSERT_TRUE(c->Tag()->GetAlbumArt()) << extension;
        EXPECT_EQ(c->Tag()->GetAlbumArt()->GetDataSize(), Int64(big.size()));
        EXPECT_EQ(U8(c->Tag()->GetAlbum()), "Album");
    }
    // Lyrics too long for a 16-bit value length go there too.
    const std::u16string lyrics(40000, u'l');
    const std::string withLyrics = Save(Wma({}), [&](TQEKTagWMA* t) {
        t->SetLyrics(lyrics);
        t->CustomFields()->Add("WM/Long", std::string(40000, 'x'));
    });
    // Both texts take 80000 bytes as UTF-16, above the 65535 limit, and they must share a single
    // library object.
    EXPECT_EQ(Count(withLyrics, kMetadataLibrary), 1);
    auto longer = Read<TQEKTagsContainerWMA>(withLyrics);
    EXPECT_EQ(longer->Tag()->GetLyrics(), lyrics);
    EXPECT_EQ(longer->Tag()->CustomFields()->GetValue("WM/Long"), std::string(40000, 'x'));
    // A small one stays in the extended content description.
    const std::string saved =
        Save(Wma({}), [](TQEKTagWMA* t) { t->SetAlbumArt(QEKImageFromBytes("\x89PNG small")); });
    EXPECT_EQ(Count(saved, kMetadataLibrary), 0);
    // The MIME type is written to fit the image bytes, here recognised by the four-byte PNG start.
    EXPECT_NE(saved.find(Utf16(u"image/png")), std::string::npos);
    EXPECT_EQ(Read<TQEKTagsContainerWMA>(saved)->Tag()->GetAlbumArt()->GetDataSize(), 10);
}

TEST(WMA, MarkedForDeletionWritesNoDescriptions) {
    // Large enough to be stored in the metadata library, so that the deletion has a library to
    // remove; the ASSERT below makes sure of that first.
    const std::string big = std::string(70000, 'b');
    std::string file = Save(Wma({Str(u"WM/AlbumTitle", u"Album")}, {AsfHeaderExtension("")}),
                            [&](TQEKTagWMA* t) { t->SetAlbumArt(QEKImageFromBytes(big)); });
    ASSERT_EQ(Count(file, kMetadataLibrary), 1);
    const std::string saved = Save(file, [](TQEKTagWMA* t) { t->MarkedForDeletion = true; });
    EXPECT_EQ(Count(saved, "75B22633-668E-11CF-A6D9-00AA0062CE6C"), 0);
    EXPECT_EQ(Count(saved, "D2D0A440-E307-11D2-97F0-00A0C95EA850"), 0);
    EXPECT_EQ(Count(saved, kMetadataLibrary), 0);
    // The file properties object has to survive the deletion, or the audio could no longer be
    // described.
    EXPECT_EQ(Count(saved, "8CABDCA1-A947-11CF-8EE4-00C00C205365"), 1);
    auto c = Read<TQEKTagsContainerWMA>(saved);
    ASSERT_TRUE(c->Loaded);
    EXPECT_TRUE(c->Tag()->IsEmpty());
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
}

TEST(WMA, EmbeddedId3TagIsMixedIn) {
    TQEKTagID3v2 id3;
    id3.SetTitle(u"Longer ID3 title");
    id3.SetComposer(u"Composer");
    TMemoryStream m;
    id3.BuildData(&m, 0, false);
    auto c = Read<TQEKTagsContainerWMA>(
        Wma({Str(u"WM/Title", u"Title"), AsfAttribute(u"ID3", 1, StreamBytes(m))}));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(U8(c->Tag()->GetTitle()), "Longer ID3 title");
    EXPECT_EQ(U8(c->Tag()->GetComposer()), "Composer");
    // The lowest mark is stored as 0, so a stored zero does not mean that no rating was given.
    EXPECT_EQ(U8(WmaEncodeRating(1)), "0");
    EXPECT_EQ(U8(WmaEncodeRating(5)), "100");
}

TEST(WMA, TheFrontCoverIsTheArt) {
    const std::string back = "\x89PNG\r\n\x1A\n back"s, front = "\xFF\xD8\xFF front"s, other = "GIF89a"s;
    struct TCase {
        std::vector<std::string> Pictures;
        std::string Art;
    };
    // In the first case two pictures have type 3, and the earlier of them wins even though a back
    // cover stands before it. In the second case none has type 3, so the first picture is taken.
    const TCase cases[] = {
        {{PictureValue(back, 4), PictureValue(front), PictureValue(other, 3)}, front},
        {{PictureValue(back, 4), PictureValue(other, 8)}, back},
    };
    for (const TCase& k : cases) {
        std::vector<std::string> attributes;
        for (const std::string& p : k.Pictures)
            attributes.push_back(AsfAttribute(u"WM/Picture", 1, p));
        auto c = Read<TQEKTagsContainerWMA>(Wma(attributes));
        ASSERT_TRUE(c->Loaded);
        ASSERT_TRUE(c->Tag()->GetAlbumArt());
        EXPECT_EQ(QEKImageBytes(c->Tag()->GetAlbumArt().Get()), k.Art);
    }
}
