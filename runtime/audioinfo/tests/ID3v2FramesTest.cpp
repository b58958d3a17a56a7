/*
 * Exercises the frame layer of ID3v2 from the tag header down to single values, and then the
 * conversion of frames to version 2.3. Bodies are assembled as byte strings and walked by
 * ID3v2ReadFrames; the frames it returns describe places in that body, so the same body has to be
 * handed to ID3v2FrameContent to get the data. The text, picture and conversion tests skip the
 * walk and pass frame content directly. Literals with zero bytes carry the s suffix, as they would
 * otherwise end at the first zero.
 */
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"

#include "TagsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using tagtest::Frame;

namespace {

RawByteString Text(const std::string& latin) {
    return tagtest::Latin1(latin);
}

// Reduces a walk to its identifiers, so that one comparison checks which frames were found and in
// what order.
std::vector<std::string> Ids(const std::vector<TID3v2Frame>& frames) {
    std::vector<std::string> ids;
    for (const auto& f : frames)
        ids.push_back(f.ID);
    return ids;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the caller goes on with whatever c holds.
RawByteString Content(std::string_view body, const TID3v2Frame& f, bool tagUnsync = false) {
    RawByteString c;
    EXPECT_TRUE(ID3v2FrameContent(body, f, tagUnsync, c));
    return c;
}

} // namespace

TEST(ID3v2Header, SizeIsSynchsafeAndCountsTheFooter) {
    // Synchsafe bytes carry seven bits each: 02 01 is 2 * 128 + 1 = 257, and the ten header bytes
    // come on top.
    auto info = TID3v2TagInfo::FromBytes("ID3\x03\x00\x00\x00\x00\x02\x01"s);
    EXPECT_EQ(info.GetSize(), 257 + 10);
    EXPECT_TRUE(info.IsValid());
    // Flag 10 announces a footer, another ten bytes, so 16 becomes 36.
    info = TID3v2TagInfo::FromBytes("ID3\x04\x00\x10\x00\x00\x00\x10"s);
    EXPECT_EQ(info.GetSize(), 16 + 20);
    // A size byte with its top bit set is no synchsafe size: not a tag.
    EXPECT_FALSE(TID3v2TagInfo::FromBytes("ID3\x03\x00\x00\x00\x00\x80\x00"s).IsValid());
    EXPECT_FALSE(TID3v2TagInfo::FromBytes("ID2\x03\x00\x00\x00\x00\x01\x00"s).IsValid());
    EXPECT_FALSE(TID3v2TagInfo::FromBytes("ID3"s).IsValid());
}

TEST(ID3v2Header, ExtendedHeaderHasItsRealSizeInEachVersion) {
    // In version 2.3 the stored size leaves out its own four bytes: 6 gives 10 and 10 gives 14. A
    // size of 4096 runs past the tag and is reported as -1.
    auto v3 = TID3v2TagInfo::FromBytes("ID3\x03\x00\x40\x00\x00\x01\x00"s);
    EXPECT_EQ(v3.GetExtendedHeaderSize("\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00TIT2"s), 10);
    EXPECT_EQ(v3.GetExtendedHeaderSize("\x00\x00\x00\x0A"s + std::string(10, '\0')), 14);
    EXPECT_EQ(v3.GetExtendedHeaderSize("\x00\x00\x10\x00"s), -1);
    // In version 2.4 the size includes its own four bytes, so 6 and 12 are returned as they are,
    // and 2 is too small to be possible.
    auto v4 = TID3v2TagInfo::FromBytes("ID3\x04\x00\x40\x00\x00\x01\x00"s);
    EXPECT_EQ(v4.GetExtendedHeaderSize("\x00\x00\x00\x06\x01\x00TIT2"s), 6);
    EXPECT_EQ(v4.GetExtendedHeaderSize("\x00\x00\x00\x0C\x01\x20\x00\x00\x00\x00\x00\x00"s), 12);
    EXPECT_EQ(v4.GetExtendedHeaderSize("\x00\x00\x00\x02"s), -1);
    // Version 2.2 has no extended header (the flag means compression there).
    auto v2 = TID3v2TagInfo::FromBytes("ID3\x02\x00\x40\x00\x00\x01\x00"s);
    EXPECT_EQ(v2.GetExtendedHeaderSize("\x00\x00\x00\x06"s), 0);
}

TEST(ID3v2Frames, WalkKeepsUnknownFramesAndStopsAtPadding) {
    // The walk goes by the shape of an identifier, not by a list, so ZZZ9 is kept. Zero bytes
    // cannot start an identifier and end the walk. Reading the last frame's content proves that
    // the offsets stayed right across the others.
    const RawByteString body = Frame(3, "TIT2", Text("Title")) +
                               Frame(3, "CHAP", "ch1\0"s + std::string(16, 'x')) +
                               Frame(3, "GRP1", Text("Group")) + Frame(3, "ZZZ9", "z") +
                               Frame(3, "TPE1", Text("A")) + std::string(40, '\0');
    const auto frames = ID3v2ReadFrames(body, 0, 3);
    EXPECT_EQ(Ids(frames), (std::vector<std::string>{"TIT2", "CHAP", "GRP1", "ZZZ9", "TPE1"}));
    EXPECT_EQ(Content(body, frames[4]), Text("A"));
}

TEST(ID3v2Frames, WalkStopsAtAnIdentifierThatIsNotWellFormed) {
    // With no good frame before it, a malformed identifier ends the walk at once, even though a
    // valid TPE1 follows.
    EXPECT_TRUE(ID3v2ReadFrames(Frame(3, "tit2", Text("x")) + Frame(3, "TPE1", Text("A")), 0, 3).empty());
    // Behind a good frame the garbage is taken as part of it, up to the next known header.
    const RawByteString body =
        Frame(3, "TIT2", Text("T")) + Frame(3, "t\x01t2", Text("x")) + Frame(3, "TPE1", Text("A"));
    EXPECT_EQ(Ids(ID3v2ReadFrames(body, 0, 3)), (std::vector<std::string>{"TIT2", "TPE1"}));
}

TEST(ID3v2Frames, PlainSizesInVersion24AreRepaired) {
    // Some frames here store a plain size where version 2.4 wants a synchsafe one. A plain 300 is
    // 01 2C, which read as synchsafe gives 172 and would end the frame inside its text. The 205
    // bytes of COMM are CD, whose top bit no synchsafe byte has. Below 128 both forms are the
    // same, so TPE1 between them reads correctly either way.
    const RawByteString longText = Text(std::string(300, 'a'));
    const RawByteString body = Frame(4, "TIT2", longText, 0, true) + Frame(4, "TPE1", Text("Artist")) +
                               Frame(4, "COMM", "\0eng\0"s + std::string(200, 'c'), 0, true) +
                               std::string(20, '\0');
    const auto frames = ID3v2ReadFrames(body, 0, 4);
    ASSERT_EQ(Ids(frames), (std::vector<std::string>{"TIT2", "TPE1", "COMM"}));
    EXPECT_EQ(Content(body, frames[0]), longText);
    EXPECT_EQ(frames[2].Size, 205);
}

TEST(ID3v2Frames, SizePastTheBodyIsCutAtTheNextHeader) {
    // The size 7F 00 is 32512, far more than the body holds; the two zeros after it are the flags.
    RawByteString bad = "TIT2"s + "\x00\x00\x7F\x00"s + "\0\0"s + Text("Broken");
    const RawByteString body = bad + Frame(3, "TPE1", Text("Artist"));
    const auto frames = ID3v2ReadFrames(body, 0, 3);
    ASSERT_EQ(Ids(frames), (std::vector<std::string>{"TIT2", "TPE1"}));
    EXPECT_EQ(Content(body, frames[0]), Text("Broken"));
    // With nothing known after it, the frame runs to the end of the body.
    const auto alone = ID3v2ReadFrames(bad, 0, 3);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].Size, Integer(Text("Broken").size()));
}

TEST(ID3v2Frames, Version22HeadersAreSixBytes) {
    // These headers have a three-letter identifier and a three-byte size, with no flags.
    const RawByteString body = Frame(2, "TT2", Text("Title")) + Frame(2, "TBP", Text("120")) +
                               Frame(2, "XYZ", "raw") + std::string(8, '\0');
    const auto frames = ID3v2ReadFrames(body, 0, 2);
    EXPECT_EQ(Ids(frames), (std::vector<std::string>{"TT2", "TBP", "XYZ"}));
    EXPECT_EQ(Content(body, frames[2]), "raw");
}

TEST(ID3v2Frames, ContentUndoesUnsynchronisationGroupingAndLengthIndicator) {
    // Version 2.4: data length indicator, then unsynchronised data.
    const RawByteString v4 = Frame(4, "PRIV", "\x00\x00\x00\x03"s + "\xFF\x00\xE0\x01"s, 0x03);
    auto frames = ID3v2ReadFrames(v4, 0, 4);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Content(v4, frames[0]), "\xFF\xE0\x01"s);
    // The tag-level flag undoes it for frames that do not say so themselves.
    const RawByteString v4tag = Frame(4, "PRIV", "a\xFF\x00"s);
    EXPECT_EQ(Content(v4tag, ID3v2ReadFrames(v4tag, 0, 4)[0], true), "a\xFF"s);
    // Version 2.3 grouping identity byte.
    const RawByteString v3 = Frame(3, "TIT2", "\x07"s + Text("T"), 0x20);
    EXPECT_EQ(Content(v3, ID3v2ReadFrames(v3, 0, 3)[0]), Text("T"));
    // Compressed and encrypted frames cannot be read.
    RawByteString c;
    const RawByteString z = Frame(3, "TIT2", "\x00\x00\x00\x05xxxxx"s, 0x80);
    EXPECT_FALSE(ID3v2FrameContent(z, ID3v2ReadFrames(z, 0, 3)[0], false, c));
    const RawByteString e = Frame(4, "TIT2", "\x01xxxx"s, 0x04);
    EXPECT_FALSE(ID3v2FrameContent(e, ID3v2ReadFrames(e, 0, 4)[0], false, c));
    // One zero is removed directly after each FF. The second zero in a row is real data and stays.
    EXPECT_EQ(ID3v2RemoveUnsynchronisation("\xFF\x00\x00\xFF\x00\xFF"s), "\xFF\x00\xFF\xFF"s);
}

TEST(ID3v2Text, DecodesEveryEncoding) {
    // The first byte selects the encoding. Encoding 1 follows its byte order mark and is read as
    // little-endian without one. A zero unit ends UTF-16 text, so the B behind it in the second 02
    // row is dropped. Some literals are split because a hex escape would otherwise swallow a
    // following letter such as A or B as another digit.
    struct Case {
        RawByteString content;
        UnicodeString text;
    } cases[] = {
        {"\x00Plain"s, u"\0Plain"s},
        {"\x01\xFF\xFE"
         "A\x00\xE9\x00"s,
         u"A\u00E9"},
        {"\x01\xFE\xFF\x00"
         "A\x4E\x2D"s,
         u"A\u4E2D"},
        {"\x01"
         "A\x00"
         "B\x00"s,
         u"AB"},
        // Big-endian UTF-16 keeps characters whose low byte is FF; only the mark goes.
        {"\x02\xFE\xFF\x00\xFF\x01\xFF\x4E\xFF\x00"
         "A"s,
         u"\u00FF\u01FF\u4EFFA"},
        {"\x02\x00\xFF\x00\x00\x00"
         "B"s,
         u"\u00FF"},
        {"\x03\xC3\xA9t\xC3\xA9"s, u"\u00E9t\u00E9"},
        // UTF-16 behind encoding byte 0, as some writers store it.
        {"\x00\xFF\xFE"
         "H\x00i\x00"s,
         u"Hi"},
        {"\x00\xC3\xA9"s, u"\0\u00E9"s},
        {""s, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ID3v2DecodeText(c.content), c.text) << c.content;
    // The guitar lies outside the basic plane, so the round trip also covers a surrogate pair.
    EXPECT_EQ(ID3v2DecodeText(ID3v2EncodeText(u"R\u00F6ck \U0001F3B8")), u"R\u00F6ck \U0001F3B8");
    // Empty text encodes to no bytes at all, not to a lone encoding byte.
    EXPECT_EQ(ID3v2EncodeText(u""), "");
}

TEST(ID3v2Text, CommentSkipsLanguageAndDescriptor) {
    EXPECT_EQ(ID3v2DecodeComment("\x00"
                                 "engdesc\0Hello"s),
              u"\0Hello"s);
    EXPECT_EQ(ID3v2DecodeComment(ID3v2EncodeComment(u"Comment \u00E9")), u"Comment \u00E9");
    // In encoding 1 the descriptor and the text each bring their own byte order mark, and the
    // terminator is two zero bytes wide.
    EXPECT_EQ(ID3v2DecodeComment("\x01"
                                 "eng\xFF\xFE"
                                 "d\x00\x00\x00\xFF\xFE"
                                 "x\x00"s),
              u"x");
    // Big-endian: the descriptor ends at a zero unit, so a text starting with 00 stays aligned.
    EXPECT_EQ(ID3v2DecodeComment("\x02"
                                 "eng\x00"
                                 "d\x00\x00\x00"
                                 "A\x00"
                                 "B"s),
              u"AB");
    // Content that ends right after the language gives an empty comment.
    EXPECT_EQ(ID3v2DecodeComment("\x00"
                                 "eng"s),
              u"");
}

TEST(ID3v2Text, GenreReferencesResolve) {
    // A number in brackets at the start is an index into the genre table, and text behind it wins
    // over the looked-up name. Brackets further on are ordinary text. An index outside the table
    // gives nothing.
    EXPECT_EQ(ID3v2DecodeGenre(u"(17)"), u"Rock");
    EXPECT_EQ(ID3v2DecodeGenre(u"(17)Live"), u"Live");
    EXPECT_EQ(ID3v2DecodeGenre(u"Rock (live)"), u"Rock (live)");
    EXPECT_EQ(ID3v2DecodeGenre(u"(200)"), u"");
    // A known genre is written as its reference, matched without regard to case; others are
    // written as text.
    EXPECT_EQ(ID3v2EncodeGenre(u"rock"), "\0(17)"s);
    EXPECT_EQ(ID3v2DecodeText(ID3v2EncodeGenre(u"Nu Metal")), u"Nu Metal");
}

TEST(ID3v2Text, LinksDecodeHostsAndUtf16Descriptors) {
    EXPECT_EQ(ID3v2DecodeLink("\x00\x00http://example.com/a"s), u"http://example.com/a");
    // The description's terminator is as wide as its encoding, two bytes here, while the address
    // behind it remains single-byte text.
    EXPECT_EQ(ID3v2DecodeLink("\x01\xFF\xFE\x00\x00http://x.org/"s), u"http://x.org/");
    // The host is converted between its xn-- form in the file and readable letters in memory.
    EXPECT_EQ(ID3v2DecodeLink("\x00\x00http://xn--bcher-kva.example/p"s), u"http://b\u00FCcher.example/p");
    EXPECT_EQ(ID3v2EncodeLink(u"http://b\u00FCcher.example/p"), "\x00\x00http://xn--bcher-kva.example/p"s);
}

TEST(ID3v2Text, StringsSplitAtTheirTerminators) {
    // The encoding is passed separately, so the data has no leading encoding byte. A terminator at
    // the end does not add an empty string, and a last string without one still counts.
    EXPECT_EQ(ID3v2DecodeStrings(0, "a\0b\0"s), (std::vector<UnicodeString>{u"a", u"b"}));
    EXPECT_EQ(ID3v2DecodeStrings(3, "\xC3\xA9\0x"s), (std::vector<UnicodeString>{u"\u00E9", u"x"}));
    // Each string follows its own mark: the first is little-endian, the second big-endian.
    EXPECT_EQ(ID3v2DecodeStrings(1, "\xFF\xFE"
                                    "a\0\0\0\xFE\xFF\0b"s),
              (std::vector<UnicodeString>{u"a", u"b"}));
    EXPECT_EQ(ID3v2DecodeStrings(2, "\0a\0\0"s), (std::vector<UnicodeString>{u"a"}));
}

TEST(ID3v2Picture, ImageStartsAtItsSignature) {
    const RawByteString jpeg = "\xFF\xD8\xFF\xE0jpegdata"s;
    auto pic = ID3v2ParsePicture("\x00image/jpeg\0\x03\0"s + jpeg, 3);
    EXPECT_EQ(pic.PictureType, 3);
    EXPECT_EQ(pic.ImageSize, jpeg.size());
    // A UTF-16 description that the zero search ends too early: the signature finds the image.
    const RawByteString c = "\x01image/png\0\x04\xFF\xFE"
                            "d\x00\x00\x00"s +
                            "\x89PNG\r\n"s;
    pic = ID3v2ParsePicture(c, 3);
    EXPECT_EQ(c.substr(pic.ImageOffset), "\x89PNG\r\n"s);
    // Version 2.2 has a fixed three-letter format in place of a terminated MIME type.
    pic = ID3v2ParsePicture("\x00JPG\x03\0"s + jpeg, 2);
    EXPECT_EQ(pic.ImageSize, jpeg.size());
    // Content without image data is reported by a size of zero.
    EXPECT_EQ(ID3v2ParsePicture("\x00image/jpeg"s, 3).ImageSize, 0u);
}

// A false result means the frame is dropped: it has no counterpart in version 2.3, cannot be
// carried over, or has an identifier that is not well formed, such as tit2 or MUSICBRAINZ.
TEST(ID3v2Convert, FramesBecomeWhatVersion23Holds) {
    // Encodings 2 and 3 do not exist in version 2.3, so such text is encoded anew. Several values
    // in TOPE are joined by a slash, but a mere terminator at the end is no second value and the
    // content passes unchanged. TDOR shrinks to its year as TORY. The flag of ID3v2EncodeStrings
    // says whether the last string is terminated too: the IPLS list and the WXXX description need
    // that, the final value of TXXX or COMM does not.
    struct Case {
        RawByteString id, content;
        Byte version;
        bool kept;
        RawByteString outId, outContent;
    } cases[] = {
        {"TBP", Text("120"), 2, true, "TBPM", Text("120")},
        {"COM", "\0engd\0c"s, 2, true, "COMM", "\0engd\0c"s},
        {"CRM", "x", 2, false, "", ""},
        {"PRIV", "owner\0data"s, 4, true, "PRIV", "owner\0data"s},
        {"TPE3", "\x03\xC3\xA9"s, 4, true, "TPE3", ID3v2EncodeText(u"\u00E9")},
        {"TPE3",
         "\x02\x00"
         "A"s,
         4, true, "TPE3", ID3v2EncodeText(u"A")},
        {"TOPE", "\0One\0Two"s, 4, true, "TOPE", ID3v2EncodeText(u"One/Two")},
        {"TOPE", "\0One\0"s, 4, true, "TOPE", "\0One\0"s},
        {"TDOR",
         "\x03"
         "1999-02-03"s,
         4, true, "TORY", ID3v2EncodeText(u"1999")},
        {"TDRC", Text("2001"), 4, false, "", ""},
        {"RVA2", "track\0"s, 4, false, "", ""},
        {"TIPL", "\x03producer\0me"s, 4, true, "IPLS",
         "\x01"s + ID3v2EncodeStrings({u"producer", u"me"}, true)},
        {"TXXX",
         "\x03"
         "desc\0val"s,
         4, true, "TXXX", "\x01"s + ID3v2EncodeStrings({u"desc", u"val"}, false)},
        {"COMM",
         "\x03"
         "engd\0t"s,
         4, true, "COMM",
         "\x01"
         "eng"s +
             ID3v2EncodeStrings({u"d", u"t"}, false)},
        {"WXXX", "\x03\0http://a/"s, 4, true, "WXXX",
         "\x01"s + ID3v2EncodeStrings({u""}, true) + "http://a/"},
        {"GEOB", "\x03mime\0f\0d\0data"s, 4, false, "", ""},
        {"tit2", Text("x"), 4, false, "", ""},
        {"MUSICBRAINZ", "x", 4, false, "", ""},
    };
    for (const auto& c : cases) {
        RawByteString id, content;
        EXPECT_EQ(ID3v2ConvertFrameToV23(c.id, c.content, c.version, id, content), c.kept) << c.id;
        // For a dropped frame the outputs are not checked, so callers should not rely on them.
        if (!c.kept) continue;
        EXPECT_EQ(id, c.outId) << c.id;
        EXPECT_EQ(content, c.outContent) << c.id;
    }
}

TEST(ID3v2Convert, ChapterFramesGetVersion23Subframes) {
    // A chapter starts with a terminated name and sixteen bytes of fixed fields; subframes with
    // headers of their own follow.
    const RawByteString fields = "ch0\0"s + std::string(16, '\x01');
    // 130 letters push the size past 127, where the versions differ: 131 is 01 03 in synchsafe
    // form and 83 as a plain number. A subframe copied with its old header would therefore have
    // the wrong length.
    const RawByteString chap = fields + Frame(4, "TIT2", "\x03" + std::string(130, 'c'));
    RawByteString id, out;
    ASSERT_TRUE(ID3v2ConvertFrameToV23("CHAP", chap, 4, id, out));
    RawByteString expected = fields;
    ID3v2AppendFrame(expected, "TIT2", ID3v2EncodeText(UnicodeString(130, u'c')));
    EXPECT_EQ(out, expected);
    // From a version 2.3 tag they are already right.
    const RawByteString chap3 = fields + Frame(3, "TIT2", Text("c"));
    ASSERT_TRUE(ID3v2ConvertFrameToV23("CHAP", chap3, 3, id, out));
    EXPECT_EQ(out, chap3);
}
