/*
 * Checks how an ID3v2 tag is read from bytes, mapped onto the fields of the record, edited and
 * written back. The usual path is to compose frames from literal contents, parse them with
 * ReadID3v2Tag, serialise the tag with Build, then parse or search the result. Frames that the
 * record does not take over stay in CustomFields(), and the round trips compare those bytes with
 * the input. Later tests cover the size of the written tag, covers left in a file, and damaged
 * input.
 */
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "TagsTestSupport.h"
#include "runtime/audioinfo/NUQ.Images.FileContainer.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tagtest;

namespace {

// The stream ends with this call while the tag lives on, so whatever a test asks of the result
// later, cover bytes included, has to come from the tag itself. The test with covers in a file
// keeps its stream open instead.
std::unique_ptr<TQEKTagID3v2> ReadID3v2Tag(const std::string& bytes) {
    TBytesStream s(Bytes(bytes));
    return std::make_unique<TQEKTagID3v2>(&s);
}

// oldSize is the room the previous tag took, header included, and 0 means there was none. It
// steers the length of the result through padding, as PaddingAndReuseOfTheOldSpace shows.
std::string Build(TQEKTagID3v2& tag, Int64 oldSize = 0) {
    TMemoryStream m;
    tag.BuildData(&m, oldSize, true);
    return StreamBytes(m);
}

std::string ID3v2Text(const UnicodeString& s) {
    return ID3v2EncodeText(s);
}

// Gives a single value, so it suits names that occur once among the kept frames. Where a name
// repeats, as TXXX does, the test walks CustomFields() by index.
RawByteString Custom(TQEKTag& t, const RawByteString& name) {
    return t.CustomFields()->GetValue(name);
}

} // namespace

TEST(ID3v2Tag, FramesMapOntoTheRecord) {
    // The s suffix matters: these contents hold zero bytes, at which a plain literal would end.
    // Text starts with an encoding byte, which Latin1() puts in front. COMM and USLT go on with a
    // three-letter language and a description closed by a zero.
    const std::string body =
        Frame(3, "TIT2", Latin1("Title")) + Frame(3, "TIT2", Latin1("Second")) +
        Frame(3, "TPE1", ID3v2Text(u"Art\u00EFst")) + Frame(3, "TPE2", Latin1("Band")) +
        Frame(3, "TALB", Latin1("Album")) + Frame(3, "TCOM", Latin1("Comp")) +
        Frame(3, "TCOP", Latin1("(c)")) + Frame(3, "TENC", Latin1("Enc")) + Frame(3, "TCON", Latin1("(17)")) +
        Frame(3, "TRCK", Latin1("3/12")) + Frame(3, "TPOS", Latin1("2/3")) + Frame(3, "TPUB", Latin1("Pub")) +
        Frame(3, "TYER", Latin1("1999")) + Frame(3, "COMM", "\0engdesc\0First"s) +
        Frame(3, "COMM", "\0enghidden\0Second"s) + Frame(3, "USLT", "\0eng\0line 1\nline 2"s) +
        Frame(3, "USLT", "\0eng\0last\rone"s) + Frame(3, "WXXX", "\0\0http://example.com/"s) +
        Frame(3, "TBPM", Latin1("120")) + Frame(3, "POPM", "me@x\0\xC0\0\0\0\x01"s) +
        Frame(3, "TXXX", Latin1("replaygain_track_gain\0-6.54 dB"s)) +
        Frame(3, "TXXX",
              Latin1("REPLAYGAIN_ALBUM_PEAK\0"
                     "0.988"s)) +
        Frame(3, "TXXX", Latin1("Other\0value"s)) + Frame(3, "TXXX", Latin1("no value")) +
        Frame(3, "PRIV", "owner\0\x01\x02"s);
    auto t = ReadID3v2Tag(Tag(3, body, 0, 64));
    // The size covers the 10-byte header and the 64 bytes of padding as well as the frames.
    EXPECT_EQ(t->Size, Integer(10 + body.size() + 64));
    EXPECT_EQ(t->GetVersion(), 3);
    // A second frame of a text is a second value of it.
    EXPECT_EQ(t->GetTitle(), u"Title; Second");
    EXPECT_EQ(t->GetArtist(), u"Art\u00EFst");
    EXPECT_EQ(t->GetAlbumArtist(), u"Band");
    EXPECT_EQ(t->GetAlbum(), u"Album");
    EXPECT_EQ(t->GetComposer(), u"Comp");
    EXPECT_EQ(t->GetCopyright(), u"(c)");
    EXPECT_EQ(t->GetEncoder(), u"Enc");
    // "(17)" is an index into the ID3v1 genre list, where 17 is Rock.
    EXPECT_EQ(t->GetGenre(), u"Rock");
    EXPECT_EQ(t->GetTrack(), u"3/12");
    EXPECT_EQ(t->GetDisk(), u"2/3");
    EXPECT_EQ(t->GetPublisher(), u"Pub");
    EXPECT_EQ(t->GetDate(), u"1999");
    // Of two COMM frames the first gives the comment, but of two USLT frames the last gives the
    // lyrics. The other one of each pair must turn up among the kept frames below.
    EXPECT_EQ(t->GetComment(), u"First");
    // The lone \r becomes \r\n, and the last line gets a line end too.
    EXPECT_EQ(t->GetLyrics(), u"last\r\none\r\n");
    EXPECT_EQ(t->GetLink(), u"http://example.com/");
    EXPECT_EQ(t->GetBPM(), 120);
    // The rating byte is 0xC0, 192 of 255, which reads as 4. A mark of 5 is written as 0xFF, as a
    // later test checks.
    EXPECT_EQ(t->GetMark(), 4);
    // The names of these TXXX frames match in lower case here and in upper case for the album
    // peak, and the unit behind the number is ignored.
    EXPECT_FLOAT_EQ(t->GetTrackGain(), -6.54f);
    EXPECT_FLOAT_EQ(t->GetAlbumPeak(), 0.988f);
    // Kept: the comment with a descriptor of its own, the other lyrics, the other TXXX frames
    // (one without a value too) and the unknown frame.
    EXPECT_EQ(Custom(*t, "COMM"), "\0enghidden\0Second"s);
    EXPECT_EQ(Custom(*t, "USLT"), "\0eng\0line 1\nline 2"s);
    std::vector<RawByteString> userTexts;
    for (Integer i = 0; i < t->CustomFields()->Count(); ++i)
        if (t->CustomFields()->Items(i)->Name == "TXXX")
            userTexts.push_back(t->CustomFields()->Items(i)->Data);
    EXPECT_EQ(userTexts, (std::vector<RawByteString>{Latin1("Other\0value"s), Latin1("no value")}));
    EXPECT_EQ(Custom(*t, "PRIV"), "owner\0\x01\x02"s);
    // One COMM, one USLT, two TXXX and the PRIV make five. A higher count would mean that a frame
    // was both mapped and kept.
    EXPECT_EQ(t->CustomFields()->Count(), 5);
}

TEST(ID3v2Tag, UnknownFramesAreKeptAndWrittenBack) {
    // The chapter carries a complete TIT2 frame inside its own content, which has to travel along
    // untouched.
    const std::string chap = "ch0\0"s + std::string(16, '\x01') + Frame(3, "TIT2", Latin1("Intro"));
    const std::string body = Frame(3, "TIT2", Latin1("T")) + Frame(3, "CHAP", chap) +
                             Frame(3, "CTOC",
                                   "toc\0\x03\x01"
                                   "ch0\0"s) +
                             Frame(3, "GRP1", Latin1("Group")) + Frame(3, "PCST", "\0\0\0\0"s) +
                             Frame(3, "XABC", "private") + Frame(3, "TPE1", Latin1("After"));
    auto t = ReadID3v2Tag(Tag(3, body));
    // TPE1 stands last, so finding it shows that the unknown frames were stepped over by their
    // sizes.
    EXPECT_EQ(t->GetArtist(), u"After");
    const std::string built = Build(*t);
    auto back = ReadID3v2Tag(built);
    for (const char* id : {"CHAP", "CTOC", "GRP1", "PCST", "XABC"})
        EXPECT_EQ(Custom(*back, id), Custom(*t, id)) << id;
    // The loop above would also pass if both tags had lost the frame, so this ties the result to
    // the input.
    EXPECT_EQ(Custom(*back, "CHAP"), chap);
}

TEST(ID3v2Tag, Version22FramesBecomeTheirVersion23Names) {
    // Version 2.2 names have three letters, and PIC has a three-letter format where APIC has a
    // MIME type. Picture type 3, an empty description and the picture bytes follow.
    const std::string body = Frame(2, "TT2", Latin1("Title")) + Frame(2, "TBP", Latin1("128")) +
                             Frame(2, "TCP", Latin1("1")) + Frame(2, "CRM", "owner\0x"s) +
                             Frame(2, "PIC", "\0PNG\x03\0\x89PNGdata"s);
    auto t = ReadID3v2Tag(Tag(2, body));
    EXPECT_EQ(t->GetTitle(), u"Title");
    EXPECT_EQ(t->GetBPM(), 0); // TBP is not the BPM field...
    EXPECT_EQ(Custom(*t, "TBP"), Latin1("128"));
    ASSERT_TRUE(t->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(t->GetAlbumArt().Get()), "\x89PNGdata");
    // Saving turns the tag into version 2.3, and the names change with it: TBP becomes TBPM and
    // TCP becomes TCMP. CRM is not carried over.
    auto back = ReadID3v2Tag(Build(*t));
    EXPECT_EQ(back->GetBPM(), 128); // ...but its version 2.3 form is.
    EXPECT_EQ(Custom(*back, "TCMP"), Latin1("1"));
    EXPECT_EQ(Custom(*back, "CRM"), "");
    EXPECT_EQ(back->GetVersion(), 3);
}

TEST(ID3v2Tag, Version24TagsStayVersion24WithTheirFramesAsRead) {
    // Encoding byte 3 is UTF-8. Some literals are split behind it because a hex escape swallows
    // every hex digit that follows: \x032004 would be one oversized character.
    const std::string body = Frame(4, "TIT2", "\x03T\xC3\xAFtle"s) +
                             Frame(4, "TDRC",
                                   "\x03"
                                   "2004-05-12T10:20"s) +
                             Frame(4, "TOPE", "\x03One\0Two"s) +
                             Frame(4, "TDOR",
                                   "\x03"
                                   "1980-01-01"s) +
                             Frame(4, "RVA2", "track\0\x01\x00\x00\x00"s) + Frame(4, "TSOP", "\x03Sort"s);
    auto t = ReadID3v2Tag(Tag(4, body));
    EXPECT_EQ(t->GetTitle(), u"T\u00EFtle");
    EXPECT_EQ(t->GetDate(), u"2004-05-12T10:20");
    // Nothing edited: every frame goes back byte for byte, in the version it came in.
    const std::string built = Build(*t);
    // Byte 3 of the header, right after "ID3", is the major version.
    EXPECT_EQ(built[3], 4);
    std::vector<std::string> ids;
    // ID3v2ReadFrames gets the data without the 10-byte tag header. Each ID occurs once in body,
    // so the inner loop finds the one matching frame; without a match read stays empty and the
    // comparison fails.
    for (const auto& f : ID3v2ReadFrames(built.substr(10), 0, 4)) {
        ids.push_back(f.ID);
        RawByteString c;
        ASSERT_TRUE(ID3v2FrameContent(built.substr(10), f, false, c));
        RawByteString read;
        for (const auto& g : ID3v2ReadFrames(body, 0, 4))
            if (g.ID == f.ID) {
                ASSERT_TRUE(ID3v2FrameContent(body, g, false, read));
            }
        EXPECT_EQ(c, read) << f.ID;
    }
    // The order counts here, unlike in the version 2.3 test further down, which sorts the frames.
    EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "TDRC", "TOPE", "TDOR", "RVA2", "TSOP"}));
    // An edited date is one TDRC frame again; the frames around it stay.
    t->SetDate(u"2005-06-13");
    auto back = ReadID3v2Tag(Build(*t));
    EXPECT_EQ(back->GetVersion(), 4);
    EXPECT_EQ(back->GetDate(), u"2005-06-13");
    EXPECT_EQ(Custom(*back, "TOPE"), "\x03One\0Two"s);
    // TDOR holds a date as well, but setting the date of the record must not touch it.
    EXPECT_EQ(Custom(*back, "TDOR"), "\x03"
                                     "1980-01-01"s);
    EXPECT_EQ(Custom(*back, "RVA2"), "track\0\x01\x00\x00\x00"s);
}

TEST(ID3v2Tag, BigEndianUtf16KeepsEveryCharacter) {
    // Encoding 2 is big-endian UTF-16, here 00FF 01FF 4EFF 0021. The bytes 4E FF 00 21 contain FF
    // 00, which looks like unsynchronisation, but no flag announces that. Dropping the zero would
    // shift the rest of the text by a byte.
    auto t = ReadID3v2Tag(Tag(4, Frame(4, "TIT2", "\x02\x00\xFF\x01\xFF\x4E\xFF\x00!"s)));
    EXPECT_EQ(t->GetTitle(), u"\u00FF\u01FF\u4EFF!");
}

TEST(ID3v2Tag, ExtendedHeadersHaveTheirRealSize) {
    // Version 2.3: a 10-byte extended header (size field 6) with a CRC: 14 bytes in all.
    const std::string ext3 = "\x00\x00\x00\x0A\x80\x00\x00\x00\x00\x00\x12\x34\x56\x78"s;
    // The size field says 0x0A = 10 and leaves out its own 4 bytes, so the frames start 14 bytes
    // after the tag header. Flag 0x40 announces the extended header.
    EXPECT_EQ(ReadID3v2Tag(Tag(3, ext3 + Frame(3, "TIT2", Latin1("V3")), 0x40))->GetTitle(), u"V3");
    // Version 2.4: its size counts itself.
    const std::string ext4 = "\x00\x00\x00\x0C\x01\x20\x05\x11\x22\x33\x44\x55"s;
    // The field says 0x0C = 12 with its own 4 bytes included, so the frame starts at 12. By the
    // version 2.3 rule reading would start at 16, inside the header of TIT2.
    EXPECT_EQ(ReadID3v2Tag(Tag(4, ext4 + Frame(4, "TIT2", "\x03V4"s), 0x40))->GetTitle(), u"V4");
    // A size past the tag leaves no frames, not a crash.
    auto bad = ReadID3v2Tag(Tag(3, "\x7F\x00\x00\x00"s + Frame(3, "TIT2", Latin1("x")), 0x40));
    EXPECT_EQ(bad->GetTitle(), u"");
    // The tag still counts as present, with its space known, although no frame in it can be read.
    EXPECT_GT(bad->Size, 0);
}

TEST(ID3v2Tag, TagUnsynchronisationIsUndone) {
    // An APIC whose JPEG holds FF E0, stored unsynchronised for the whole tag (version 2.3).
    const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\xFF\xE1"s;
    // The frame size is set before the zeros go in, so it counts the original bytes. The reader
    // has to undo the whole tag before it walks the frames, or it would miss the TIT2 behind this
    // one.
    const std::string apic = Frame(3, "APIC", "\0image/jpeg\0\x03\0"s + jpeg);
    std::string synced;
    for (std::size_t i = 0; i < apic.size(); ++i) {
        synced += apic[i];
        // A zero goes behind an FF that ends the data or stands before 00 or a byte from E0 up. In
        // this JPEG FF D8 stays as it is, while FF E0 becomes FF 00 E0.
        if (Byte(apic[i]) == 0xFF && (i + 1 == apic.size() || Byte(apic[i + 1]) >= 0xE0 || apic[i + 1] == 0))
            synced += '\0';
    }
    auto t = ReadID3v2Tag(Tag(3, synced + Frame(3, "TIT2", Latin1("After")), 0x80));
    ASSERT_TRUE(t->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(t->GetAlbumArt().Get()), jpeg);
    EXPECT_EQ(t->GetTitle(), u"After");
    // Version 2.4 with the tag flag and frames that do not say so themselves.
    auto t4 = ReadID3v2Tag(Tag(4, Frame(4, "TIT2", "\x03\xC3\xBF\xFF\x00"s), 0x80));
    // C3 BF is the UTF-8 form of U+00FF. The stored FF 00 shrinks to a lone FF, which is not valid
    // UTF-8 and so reads as U+FFFD.
    EXPECT_EQ(t4->GetTitle(), u"\u00FF\uFFFD");
}

TEST(ID3v2Tag, FrontCoverIsTheArtAndOtherPicturesAreKept) {
    const std::string small = "\xFF\xD8\xFF small"s, big = "\x89PNG big picture"s;
    const std::string back = Frame(3, "APIC",
                                   "\0image/png\0\x04"
                                   "back\0"s +
                                       big);
    const std::string empty = Frame(3, "APIC", "\0image/jpeg\0\x03\0"s); // no picture bytes
    const std::string artist = Frame(3, "APIC",
                                     "\0image/jpeg\0\x03"
                                     "artist\0"s +
                                         small);
    // A back cover and a front cover without bytes both come before the usable front cover, so
    // neither the position nor the type alone leads to the art.
    const std::string body = back + empty + artist + Frame(3, "APIC", "\0image/jpeg\0\x08\0"s + small);
    auto t = ReadID3v2Tag(Tag(3, body));
    // The first front cover with picture bytes is the art; every other picture is kept.
    ASSERT_TRUE(t->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(t->GetAlbumArt().Get()), small);
    // The back cover, the empty front cover and the picture of type 8; the art itself is not among
    // the kept frames.
    EXPECT_EQ(t->CustomFields()->Count(), 3);
    // Unedited, every picture goes back as it was.
    const std::string built = Build(*t);
    for (const std::string& frame : {back, empty, artist, Frame(3, "APIC", "\0image/jpeg\0\x08\0"s + small)})
        EXPECT_NE(built.find(frame), std::string::npos);
    // A new art replaces only the art's picture, which keeps its type and description.
    t->SetAlbumArt(QEKImageFromBytes(big));
    // The MIME type follows the new bytes, from image/jpeg to image/png.
    const std::string edited = Build(*t);
    EXPECT_NE(edited.find(Frame(3, "APIC",
                                "\0image/png\0\x03"
                                "artist\0"s +
                                    big)),
              std::string::npos);
    EXPECT_EQ(edited.find(artist), std::string::npos);
    for (const std::string& frame : {back, empty, Frame(3, "APIC", "\0image/jpeg\0\x08\0"s + small)})
        EXPECT_NE(edited.find(frame), std::string::npos);
    // Without a front cover the first picture with bytes is the art.
    auto noFront = ReadID3v2Tag(Tag(3, empty + back));
    ASSERT_TRUE(noFront->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(noFront->GetAlbumArt().Get()), big);
}

TEST(ID3v2Tag, CoversInAFileStayThereUntilAskedFor) {
    // A front cover of 40 KB, a back cover beside it, and a version 2.4 tag whose cover frame is
    // unsynchronised (FF E0 stored as FF 00 E0), so its bytes must be copied out of the tag.
    const std::string front = "\xFF\xD8\xFF\xE0"s + std::string(40000, 'f');
    const std::string backFrame = Frame(3, "APIC",
                                        "\0image/png\0\x04"
                                        "back\0"s +
                                            "\x89PNG" + std::string(30000, 'b'));
    const std::filesystem::path dir = zolv::testing::MakeTempDir("id3-covers");
    zolv::testing::WriteFileBytes(
        dir / "a.mp3", Tag(3, Frame(3, "APIC", "\0image/jpeg\0\x03\0"s + front) + backFrame, 0, 100) +
                           std::string(500, 'x'));
    // A zero also stands behind the first FF, before D8, and has to come out like the other. Flag
    // 0x02 marks this one frame as unsynchronised, not the whole tag.
    const std::string stored = "\xFF\x00\xD8\xFF\x00\xE0"s + std::string(40000, 'u');
    zolv::testing::WriteFileBytes(dir / "b.mp3",
                                  Tag(4, Frame(4, "APIC", "\0image/jpeg\0\x03\0"s + stored, 0x02)) +
                                      std::string(500, 'x'));

    // The stream is declared before the tag and so outlives it, which matters because the cover is
    // still in the file when the tag is built.
    TVUXFileStream a(rtl::Utf8ToUtf16((dir / "a.mp3").string()), fmOpenRead | fmShareDenyNone);
    TQEKTagID3v2 t(&a);
    auto* place = dynamic_cast<TNUQImageFileContainer*>(t.GetAlbumArt().Get());
    ASSERT_NE(place, nullptr);
    // This check has to come before the next one, which asks for the bytes.
    EXPECT_FALSE(place->GetLoaded());
    EXPECT_EQ(QEKImageBytes(place), front);
    ASSERT_EQ(t.CustomFields()->Count(), 1);
    // Kept data is the content of the frame without its 10-byte header.
    EXPECT_EQ(t.CustomFields()->Items(0)->Data, backFrame.substr(10));
    // Unedited, the tag is written back with both pictures as they were.
    const std::string built = Build(t);
    EXPECT_NE(built.find(Frame(3, "APIC", "\0image/jpeg\0\x03\0"s + front)), std::string::npos);
    EXPECT_NE(built.find(backFrame), std::string::npos);

    TVUXFileStream b(rtl::Utf8ToUtf16((dir / "b.mp3").string()), fmOpenRead | fmShareDenyNone);
    TQEKTagID3v2 u(&b);
    ASSERT_TRUE(u.GetAlbumArt());
    // The picture does not lie in the file as one run of its own bytes, so a mere place in the
    // file cannot stand for it.
    EXPECT_EQ(dynamic_cast<TNUQImageFileContainer*>(u.GetAlbumArt().Get()), nullptr);
    EXPECT_EQ(QEKImageBytes(u.GetAlbumArt().Get()), "\xFF\xD8\xFF\xE0"s + std::string(40000, 'u'));
}

// The frames of a version 2.3 tag, whole, up to the padding.
static std::vector<std::string> TagFrames(const std::string& tag) {
    // Walks the frames without the reader under test. Sizes are plain 32-bit big-endian numbers,
    // which fits version 2.3 but not 2.4 with its 7 bits per byte. A zero where an ID would start
    // is padding and ends the walk, as do fewer than 10 remaining bytes.
    std::vector<std::string> out;
    std::size_t at = 10;
    while (at + 10 <= tag.size() && tag[at] != '\0') {
        const std::size_t size = std::size_t(Byte(tag[at + 4])) << 24 | std::size_t(Byte(tag[at + 5])) << 16 |
                                 std::size_t(Byte(tag[at + 6])) << 8 | Byte(tag[at + 7]);
        out.push_back(tag.substr(at, 10 + size));
        at += 10 + size;
    }
    return out;
}

TEST(ID3v2Tag, OneEditChangesOnlyItsFrame) {
    const std::string jpeg = "\xFF\xD8\xFF\xE0 jpeg"s, png = "\x89PNG\r\n\x1A\n png"s;
    // COMM, POPM and APIC occur more than once, so an edit has to find the one frame its field
    // came from.
    const std::vector<std::string> read{
        Frame(3, "TIT2", Latin1("Title")),
        Frame(3, "COMM", "\0eng\0First"s),
        Frame(3, "COMM", "\0deu\0Zweiter"s),
        Frame(3, "COMM", "\0engnote\0Note"s),
        Frame(3, "POPM", "me@x\0\xC4\0\0\x01\x02"s),
        Frame(3, "POPM", "other@x\0\x40\0\0\0\x07"s),
        Frame(3, "APIC",
              "\0image/jpeg\0\x03"
              "cover\0"s +
                  jpeg),
        Frame(3, "APIC",
              "\0image/jpeg\0\x04"
              "back\0"s +
                  jpeg),
        Frame(3, "WXXX", "\0site\0http://example.com/"s),
    };
    std::string body;
    for (const std::string& f : read)
        body += f;
    auto base = ReadID3v2Tag(Tag(3, body));
    EXPECT_EQ(base->GetComment(), u"First");
    EXPECT_EQ(base->GetLink(), u"http://example.com/");
    // Unedited, every frame goes back as it was read.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Sorting both sides leaves the order of the frames open and compares only which ones are
    // there.
    EXPECT_EQ(sorted(TagFrames(Build(*base))), sorted(read));
    struct TCase {
        const char* Name;
        std::function<void(TQEKTagID3v2&)> Edit;
        std::size_t Index;   // of the frame the edit changes
        std::string Changed; // that frame after the save
    };
    // Index counts from 0 in read: 1 is the first COMM, 5 the second POPM, 6 the front cover and 8
    // the link. The new comment is UTF-16 (encoding 1), so an FF FE mark stands before the empty
    // description and again before the text.
    const TCase cases[] = {
        {"comment keeps its language", [](auto& t) { t.SetComment(u"Mine"); }, 1,
         Frame(3, "COMM",
               "\x01"
               "eng\xFF\xFE\0\0\xFF\xFEM\0i\0n\0e\0"s)},
        {"rating keeps e-mail and counter", [](auto& t) { t.SetMark(5); }, 5,
         Frame(3, "POPM", "other@x\0\xFF\0\0\0\x07"s)},
        {"art keeps type and description", [&](auto& t) { t.SetAlbumArt(QEKImageFromBytes(png)); }, 6,
         Frame(3, "APIC",
               "\0image/png\0\x03"
               "cover\0"s +
                   png)},
        {"link keeps its description", [](auto& t) { t.SetLink(u"http://new/"); }, 8,
         Frame(3, "WXXX", "\0site\0http://new/"s)},
    };
    for (const TCase& k : cases) {
        // A fresh tag for each case keeps the edits from adding up. Since expected is read with
        // one entry swapped, a lost, added or otherwise altered frame fails as well.
        auto tag = ReadID3v2Tag(Tag(3, body));
        k.Edit(*tag);
        std::vector<std::string> expected = read;
        expected[k.Index] = k.Changed;
        EXPECT_EQ(sorted(TagFrames(Build(*tag))), sorted(expected)) << k.Name;
    }
}

TEST(ID3v2Tag, JpegArtIsWrittenAsImageJpeg) {
    TQEKTagID3v2 t;
    // There is no old picture frame to follow here, so type 3 and an empty description are the
    // defaults.
    t.SetAlbumArt(QEKImageFromBytes("\xFF\xD8\xFF\xE0 jpeg"s));
    EXPECT_NE(Build(t).find("\0image/jpeg\0\x03\0\xFF\xD8"s), std::string::npos);
}

TEST(ID3v2Tag, PaddingAndReuseOfTheOldSpace) {
    struct Case {
        // The size of the tag without padding, its own header included.
        std::size_t content;
        Int64 oldSize;
        std::size_t expected;
    } cases[] = {
        {3000, 0, 4096},        // a new tag gets padding
        {3500, 4096, 4096},     // and reuses its space
        {5000, 4096, 6024},     // grows past it: room to grow again
        {3000, 200000, 200000}, // a tag that fits keeps its space, also a large one
        {150000, 200000, 200000}, {0, 2000, 2000},
        {0, 10000, 10000},        {3000, 2000000, 4096}, // unless most of a megabyte would stay unused
    };
    // 5000 bytes do not fit into 4096 and get 5000 + 1024 = 6024, while 3000 bytes get 4096 rather
    // than 4024. In an old space of 200000 they leave 197000 unused and keep it; in 2000000 they
    // would leave 1997000, so the tag shrinks to the size of a new one.
    for (const auto& c : cases) {
        TQEKTagID3v2 t;
        // Header and frame header take 20 bytes.
        if (c.content) t.CustomFields()->Add("PRIV", std::string(c.content - 20, 'p'));
        const std::string built = Build(t, c.oldSize);
        const std::size_t expected = c.expected ? c.expected : c.content;
        EXPECT_EQ(built.size(), expected) << c.content << " " << c.oldSize;
        // The size in the header has to cover the padding too, because readers find the audio by
        // it.
        EXPECT_EQ(TID3v2TagInfo::FromBytes(built).GetSize(), Int64(built.size()));
    }
}

TEST(ID3v2Tag, WriteDataReplacesRemovesOrLeavesTheTag) {
    const std::string audio = MpegFrames(3);
    TQEKTagID3v2 t;
    t.SetTitle(u"New");
    // The tag header takes 10 bytes, the frame header 10, and the encoding byte with "Old" 4. The
    // padding fills these 24 up to 5000.
    TBytesStream file(Bytes(Tag(3, Frame(3, "TIT2", Latin1("Old")), 0, 5000 - 24) + audio));
    t.WriteData(&file, {});
    std::string bytes = StreamBytes(file);
    EXPECT_EQ(TID3v2TagInfo::FromBytes(bytes).GetSize(), 5000); // fits the old space
    // The new tag takes up the same 5000 bytes, so the audio keeps its offset.
    EXPECT_EQ(bytes.substr(5000), audio);
    EXPECT_EQ(ReadID3v2Tag(bytes)->GetTitle(), u"New");

    // The title is still set, but the mark wins: all 5000 bytes go and the file starts with the
    // audio.
    t.MarkedForDeletion = true;
    t.WriteData(&file, {});
    EXPECT_EQ(StreamBytes(file), audio);

    // With nothing to write and no tag in the file, not even padding is added.
    TQEKTagID3v2 empty;
    empty.WriteData(&file, {});
    EXPECT_EQ(StreamBytes(file), audio);
}

TEST(ID3v2Tag, TextsTheRecordCutAreWrittenBackWhole) {
    const UnicodeString lyrics(70000, u'a');
    // The record cuts the 70000 characters to 65535 and turns the tab into a space. Neither change
    // may reach the file while the field is unedited.
    auto t = ReadID3v2Tag(
        Tag(3, Frame(3, "USLT", ID3v2EncodeComment(lyrics)) + Frame(3, "TIT2", Latin1("Tab\there"))));
    EXPECT_EQ(t->GetLyrics().size(), 65535u);
    EXPECT_EQ(t->GetTitle(), u"Tab here");
    auto back = ReadID3v2Tag(Build(*t));
    // Read back through another tag, the frames are whole again, as they were read (and cut
    // again by its record).
    EXPECT_EQ(back->GetLyrics().size(), 65535u);
    const std::string again = Build(*back);
    EXPECT_NE(again.find(Frame(3, "USLT", ID3v2EncodeComment(lyrics))), std::string::npos);
    EXPECT_NE(again.find(Frame(3, "TIT2", Latin1("Tab\there"))), std::string::npos);
    // An edited field is written as edited.
    back->SetTitle(u"Edited");
    // The edit has to displace the full text kept from reading, or the old title would return on
    // saving.
    EXPECT_NE(Build(*back).find(ID3v2Text(u"Edited")), std::string::npos);
}

TEST(ID3v2Tag, Version24PlainSizesAndFootersRead) {
    // A writer that stored plain sizes: a 300-byte title.
    std::string title = "TIT2"s;
    // 301 is the encoding byte plus 300 letters, stored as 00 00 01 2D. Taken as 7 bits per byte
    // it would be 128 + 45 = 173 and end inside the title; taken plainly it ends where TPE1
    // begins.
    QEKPutBE32(title, 301);
    title += "\0\0"s + Latin1(std::string(300, 't'));
    std::string tag = Tag(4,
                          title + Frame(4, "TPE1",
                                        "\x03"
                                        "A"s),
                          0x10);
    // The footer is "3DI" followed by the header's version, flags and size bytes. Flag 0x10
    // announces it, and its 10 bytes count towards the size of the tag.
    tag += "3DI"s + tag.substr(3, 7);
    const std::string file = tag + MpegFrames(2);
    auto t = ReadID3v2Tag(file);
    EXPECT_EQ(t->GetTitle().size(), 256u);
    EXPECT_EQ(t->GetArtist(), u"A");
    EXPECT_EQ(t->Size, Integer(tag.size()));
}

TEST(ID3v2Tag, DamagedTagsAreNotTags) {
    // Size bytes carry 7 bits each, so 7F 7F is 127 * 128 + 127 = 16383 with no data behind it.
    // The second tag has a fitting size of 16 but major version 5, the third has a size byte with
    // its top bit set, and the last ends after the ID.
    for (const std::string& bytes : {"ID3\x03\x00\x00\x00\x00\x7F\x7F"s, // larger than the file
                                     "ID3\x05\x00\x00\x00\x00\x00\x10"s + std::string(16, 'x'),
                                     "ID3\x03\x00\x00\x00\x00\x80\x00"s + std::string(16, 'x'), "ID3"s}) {
        auto t = ReadID3v2Tag(bytes);
        EXPECT_EQ(t->Size, 0);
        EXPECT_TRUE(t->IsEmpty());
    }
}
