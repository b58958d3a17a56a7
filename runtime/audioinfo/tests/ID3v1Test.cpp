/*
 * Checks how the 128-byte ID3v1 record at the end of a stream, and the Lyrics3 block that may
 * stand before it, are read into one tag object and written back. Streams are laid out by hand as
 * audio, block, record; a test then looks at the decoded values or at the raw bytes after
 * WriteData. Lyrics3 builds the input blocks as well as the expected ones. A loaded tag holds on
 * to its block, so repeated saves through the same object and stream depend on their order.
 */
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"

#include "TagsTestSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// The size before LYRICS200 counts LYRICSBEGIN and the fields, but not its own six digits or the
// end mark. A single IND field with value 11 takes 3 + 5 + 2 = 10 bytes, so the block size is 11 +
// 10 = 021, written as 000021.
std::string Lyrics3(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string block = "LYRICSBEGIN";
    for (const auto& [id, value] : fields) {
        char len[6];
        std::snprintf(len, sizeof len, "%05zu", value.size());
        block += id + len + value;
    }
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", block.size());
    return block + size + "LYRICS200";
}

std::string Written(TQEKTagID3v1& tag, const std::string& before = "audio") {
    TBytesStream s(Bytes(before));
    tag.WriteData(&s);
    return StreamBytes(s);
}

} // namespace

TEST(ID3v1, ReadsVersion11WithTrackAndGenre) {
    std::string t = Id3v1("Title", "Artist", 7, 17);
    // Each replacement is as long as the text it puts in, which keeps the record at 128 bytes and
    // the track and genre bytes in place.
    t.replace(63, 5, "Album");
    t.replace(93, 4, "1999");
    t.replace(97, 7, "Comment");
    TBytesStream s(Bytes("audio" + t));
    TQEKTagID3v1 tag(&s);
    EXPECT_EQ(tag.Size, 128);
    EXPECT_EQ(tag.GetTitle(), u"Title");
    EXPECT_EQ(tag.GetArtist(), u"Artist");
    EXPECT_EQ(tag.GetAlbum(), u"Album");
    EXPECT_EQ(tag.GetDate(), u"1999");
    EXPECT_EQ(tag.GetComment(), u"Comment");
    EXPECT_EQ(tag.GetTrack(), u"07");
    EXPECT_EQ(tag.GetGenre(), u"Rock");
    EXPECT_EQ(tag.GetSourceEncoding(), 2);
}

TEST(ID3v1, CommentAreaAndGenreEdgeCases) {
    TQEKTagID3v1 tag;
    // A track number needs a zero at index 28 of the comment area. Here that byte is the n of
    // "long", so index 29 belongs to the text as well.
    Byte area[30] = {};
    std::memcpy(area, "A comment of thirty bytes lon", 29);
    area[29] = 'g';
    tag.DecodeComment(area);
    EXPECT_EQ(tag.GetComment(), u"A comment of thirty bytes long");
    EXPECT_EQ(tag.GetTrack(), u"");
    std::string t = Id3v1("T", "", 0, 200);
    tag.DecodeTag(reinterpret_cast<const Byte*>(t.data()));
    EXPECT_EQ(tag.GetGenre(), u"");
}

TEST(ID3v1, WritesTracksGenresAndCutsTexts) {
    // The 30-character comment fills bytes 97 to 126, so a track has to take its last two: a zero,
    // then the number. "A1" holds no leading number and is stored as 0; an empty track, or 300,
    // which does not fit a byte, leaves the comment whole. Genres match without regard to case,
    // and 255 stands for none.
    struct Case {
        UnicodeString track, genre;
        Byte b125, b126, genreByte;
    } cases[] = {
        {u"7/12", u"Rock", 0, 7, 17},
        {u"A1", u"rock", 0, 0, 17},
        {u"", u"Not a genre", 'x', 'x', 255},
        {u"300", u"", 'x', 'x', 255},
    };
    for (const auto& c : cases) {
        TQEKTagID3v1 tag;
        tag.SetTitle(UnicodeString(31, u'T'));
        tag.SetComment(UnicodeString(30, u'x'));
        tag.SetTrack(c.track);
        tag.SetGenre(c.genre);
        const std::string out = Written(tag);
        ASSERT_EQ(out.size(), 5u + 128);
        const std::string rec = out.substr(5);
        EXPECT_EQ(rec.substr(0, 3), "TAG");
        EXPECT_EQ(rec.substr(3, 30), std::string(30, 'T'));
        EXPECT_EQ(Byte(rec[125]), c.b125) << U8(c.track);
        EXPECT_EQ(Byte(rec[126]), c.b126) << U8(c.track);
        EXPECT_EQ(Byte(rec[127]), c.genreByte) << U8(c.genre);
    }
    // An empty record still gets a tag; one marked for deletion removes it.
    TQEKTagID3v1 empty;
    // The size shows that the old record is replaced, not followed by a second one.
    EXPECT_EQ(Written(empty, "audio" + Id3v1("old")).size(), 5u + 128);
    empty.MarkedForDeletion = true;
    EXPECT_EQ(Written(empty, "audio" + Id3v1("old")), "audio");
}

TEST(ID3v1, Lyrics3FieldsAreReadAndKeptOnSave) {
    // ETT and EAR take precedence over the short fields of the record. The lone CR in LYR is read
    // as CR LF, yet the stored bytes come back unchanged when the lyrics are not edited.
    const std::string lyrics = Lyrics3({{"IND", "11"},
                                        {"ETT", "An extended title longer than thirty"},
                                        {"LYR", "line 1\rline 2\r\nline 3"},
                                        {"EAR", "Ext Artist"}});
    TBytesStream s(Bytes("audio" + lyrics + Id3v1("Short title", "Artist")));
    TQEKTagID3v1 tag(&s);
    EXPECT_EQ(tag.Size, Integer(128 + lyrics.size()));
    EXPECT_EQ(TQEKTagID3v1::GetTagSize(&s), Int64(128 + lyrics.size()));
    EXPECT_EQ(tag.GetTitle(), u"An extended title longer than thirty");
    EXPECT_EQ(tag.GetArtist(), u"Ext Artist");
    EXPECT_EQ(tag.GetLyrics(), u"line 1\r\nline 2\r\nline 3");
    // The block goes back before the new tag; an edited value changes its field only.
    tag.WriteData(&s);
    EXPECT_EQ(StreamBytes(s).substr(0, 5 + lyrics.size()), "audio" + lyrics);
    tag.SetTitle(u"Edited");
    // The block has no INF field, and setting a comment does not add one.
    tag.SetComment(u"No field of its own");
    tag.WriteData(&s);
    const std::string edited = Lyrics3(
        {{"IND", "11"}, {"ETT", "Edited"}, {"LYR", "line 1\rline 2\r\nline 3"}, {"EAR", "Ext Artist"}});
    EXPECT_EQ(StreamBytes(s).substr(0, 5 + edited.size()), "audio" + edited);
    // Without the ID3v1 tag the block stays at the end.
    tag.MarkedForDeletion = true;
    tag.WriteData(&s);
    EXPECT_EQ(StreamBytes(s), "audio" + edited);
}

TEST(ID3v1, Lyrics3WithoutAnId3v1TagAndDamagedBlocks) {
    const std::string lyrics = Lyrics3({{"INF", "Info"}});
    TBytesStream s(Bytes("audio" + lyrics));
    TQEKTagID3v1 tag(&s);
    EXPECT_EQ(tag.Size, Integer(lyrics.size()));
    EXPECT_EQ(tag.GetComment(), u"Info");
    // A footer whose size does not lead to LYRICSBEGIN is not a block: nothing is cut.
    for (const std::string& tail : {"999999LYRICS200"s, "000020LYRICS200"s, "xx0010LYRICS200"s}) {
        TBytesStream b(Bytes("audio of some length" + tail));
        EXPECT_EQ(TQEKTagID3v1::GetTagSize(&b), 0) << tail;
    }
    // A field length past the block ends the fields.
    std::string broken = Lyrics3({{"ETT", "Title"}});
    // Offset 14 skips LYRICSBEGIN and the identifier. Five digits replace five, so the footer
    // still leads to the block and just the field is damaged.
    broken.replace(14, 5, "99999");
    TBytesStream b(Bytes("audio" + broken));
    TQEKTagID3v1 t2(&b);
    EXPECT_EQ(t2.GetTitle(), u"");
}
