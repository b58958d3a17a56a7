// The Vorbis comment block: the field map both ways, repeated fields and extra pictures kept,
// hostile counts and lengths, the picture block codec.

#include "runtime/audioinfo/QEK.Tags.VorbisComments.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include "OggTestSupport.h"
#include "TagsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tagtest;

namespace {

std::string Block(const std::string& vendor, const std::vector<std::string>& fields, Cardinal count = ~0u) {
    return oggtest::CommentBlock(vendor, fields, count);
}

// The stream lives only for the constructor call, while the tag is used long after it. So the
// tests also rely on the tag taking all it needs while it is being built and never going back to
// the stream.
std::unique_ptr<TQEKTagVorbisComments> ReadBlock(const std::string& bytes) {
    TBytesStream s(Bytes(bytes));
    return std::make_unique<TQEKTagVorbisComments>(&s);
}

// The fields a tag writes, in order.
std::vector<std::string> Fields(TQEKTagVorbisComments& tag, std::string* vendor = nullptr) {
    TMemoryStream m;
    tag.Write(&m);
    const std::string b = StreamBytes(m);
    TQEKByteView v(b);
    // Walks the written block by hand: vendor length, vendor, field count, then a length before
    // each field, all little-endian. For vendor "v" and one field "A=1" that is 1, "v", 1, 3,
    // "A=1", or 16 bytes.
    Cardinal n = 0, count = 0;
    std::string_view item;
    v.LE32(n);
    v.Bytes(n, item);
    if (vendor) *vendor = std::string(item);
    v.LE32(count);
    std::vector<std::string> out;
    // A failed read ends the loop early, so a count larger than the fields present cannot run on;
    // the check on the view after the loop then reports it.
    for (Cardinal i = 0; i < count && v.LE32(n) && v.Bytes(n, item); ++i)
        out.emplace_back(item);
    EXPECT_TRUE(v.Ok());
    // Bytes left over would mean a count or length that does not match what was written. As this
    // helper makes both checks, each test that calls it also tests the framing of the block.
    EXPECT_EQ(v.Left(), 0u);
    return out;
}

// Builds the expected picture block independently of the encoder under test. Its numbers are
// big-endian, unlike the little-endian lengths of the comment block around it. There are eight of
// them at four bytes each, so a block takes 32 bytes plus the MIME type, the description and the
// data.
std::string PictureBlock(const std::string& mime, const std::string& data, Cardinal type = 3,
                         const std::string& description = "") {
    std::string b;
    QEKPutBE32(b, type);
    QEKPutBE32(b, Cardinal(mime.size()));
    b += mime;
    QEKPutBE32(b, Cardinal(description.size()));
    b += description;
    // Width, height, colour depth and palette size, all left at zero. The encoder's output is
    // compared with this block byte for byte, so it has to write zeros here as well.
    for (int i = 0; i < 4; ++i)
        QEKPutBE32(b, 0);
    QEKPutBE32(b, Cardinal(data.size()));
    return b + data;
}

// Uses the library's own encoder, so comparisons against it show that the tag wraps the right
// bytes, not that the Base64 alphabet itself is right.
std::string Base64(const std::string& s) {
    const auto m = TVUXMimicode::Encode(s.data(), Integer(s.size()));
    return StreamBytes(*m);
}

// Each image is a real signature and filler, 64 bytes here and 48 for the PNG. The signature
// matters: an image made from bytes alone is expected to come out with the matching MIME type.
const std::string kJpeg = "\xFF\xD8\xFF\xE0" + std::string(60, 'j');
const std::string kPng = "\x89PNG\r\n\x1A\n" + std::string(40, 'p');

} // namespace

// Names are matched without regard to case, so "title" adds to "TITLE", and the blanks around
// "Second" are trimmed before joining. "noequals" has no separator and must yield neither a mapped
// value nor a custom field.
TEST(VorbisComments, ReadsTheFieldMap) {
    const std::string bytes =
        Block("vendor x",
              {"TITLE=First", "title=  Second  ", "Artist=", "noequals", "ENSEMBLE=Band", "Description=Desc",
               "location=http://x", "TrackNumber=3", "TOTALTRACKS=12", "DISCNUMBER=1", "TotalDiscs=2",
               "Organization=Label", "BPM=128", "RATING=4", "replaygain_track_gain=-6.50 dB",
               "REPLAYGAIN_TRACK_PEAK=0.98", "mood=calm", "CUESHEET=FILE \"a.wav\" WAVE", "ALBUM=\xD0\x90"});
    auto tag = ReadBlock(bytes);
    EXPECT_EQ(tag->Vendor, "vendor x");
    // Several values of one field are joined.
    EXPECT_EQ(tag->GetTitle(), u"First; Second");
    EXPECT_EQ(tag->GetArtist(), u"");
    EXPECT_EQ(tag->GetAlbumArtist(), u"Band");
    EXPECT_EQ(tag->GetComment(), u"Desc");
    EXPECT_EQ(tag->GetLink(), u"http://x");
    // Number and total come from two fields here, TRACKNUMBER 3 and TOTALTRACKS 12, and are joined
    // with a slash; the disc is put together the same way.
    EXPECT_EQ(tag->GetTrack(), u"3/12");
    EXPECT_EQ(tag->GetDisk(), u"1/2");
    EXPECT_EQ(tag->GetPublisher(), u"Label");
    EXPECT_EQ(tag->GetBPM(), 128);
    EXPECT_EQ(tag->GetMark(), 4);
    // The text "-6.50 dB" has to parse with its unit still attached.
    EXPECT_FLOAT_EQ(tag->GetTrackGain(), -6.5f);
    EXPECT_FLOAT_EQ(tag->GetTrackPeak(), 0.98f);
    EXPECT_EQ(tag->GetCueSheet(), u"FILE \"a.wav\" WAVE");
    // Values are UTF-8: the two bytes D0 90 are the single character U+0410.
    EXPECT_EQ(tag->GetAlbum(), u"\u0410");
    // Only "mood" is left over, which shows that every other name in the list was recognised or,
    // like "noequals", dropped.
    ASSERT_EQ(tag->CustomFields()->Count(), 1);
    EXPECT_EQ(tag->CustomFields()->Items(0)->Name, "mood");
    // The size is that of the whole block as read, including the fields that were dropped or had
    // no value.
    EXPECT_EQ(tag->Size, Integer(bytes.size()));
}

TEST(VorbisComments, WritesInOrderKeepingRepeatsAndCustomFields) {
    auto tag = ReadBlock(Block("v", {"TITLE=First", "TITLE=Second", "ARTIST=A", "ARTIST=B", "ARTIST=A",
                                     "LOCATION=http://x", "TRACKNUMBER=3/12", "mood=calm", "Album=Al"}));
    std::string vendor;
    // Unedited, every field goes back as it was read: names, order, values and repeats.
    EXPECT_EQ(Fields(*tag, &vendor),
              (std::vector<std::string>{"TITLE=First", "TITLE=Second", "ARTIST=A", "ARTIST=B", "ARTIST=A",
                                        "LOCATION=http://x", "TRACKNUMBER=3/12", "mood=calm", "Album=Al"}));
    EXPECT_EQ(vendor, "v");
    // A changed text replaces every value it stood for.
    tag->SetTitle(u"New");
    tag->SetBPM(90);
    tag->SetAlbumGain(-3.25f);
    const auto fields = Fields(*tag);
    EXPECT_EQ(std::count(fields.begin(), fields.end(), "TITLE=New"), 1);
    // The count above proves the new title is there once; this one proves that "First" and
    // "Second" are gone, since any field starting with TITLE= would raise it.
    EXPECT_EQ(std::count_if(fields.begin(), fields.end(), [](auto& f) { return f.rfind("TITLE=", 0) == 0; }),
              1);
    EXPECT_NE(std::find(fields.begin(), fields.end(), "BPM=90"), fields.end());
    EXPECT_NE(std::find(fields.begin(), fields.end(), "REPLAYGAIN_ALBUM_GAIN=-3.25 dB"), fields.end());

    // The values survive a copy into another tag (the Ogg containers copy the track's tag).
    TQEKTagVorbisComments copy;
    auto again = ReadBlock(Block("v", {"TITLE=First", "TITLE=Second"}));
    // The joined text alone would come back as one "TITLE=First; Second". Two fields show that
    // Assign carries the separate values along as well as the text.
    copy.Assign(again.get());
    EXPECT_EQ(Fields(copy), (std::vector<std::string>{"TITLE=First", "TITLE=Second"}));
}

TEST(VorbisComments, OneEditChangesOnlyItsField) {
    // The cases below name fields by their index in this list, for example the two artists at 1
    // and 3 and the disc total at 6. Inserting or moving a field here means renumbering them.
    const std::vector<std::string> read{"TITLE=Song",     "ARTIST=One",      "DESCRIPTION=Made by ffmpeg",
                                        "ARTIST=Two",     "TRACKNUMBER=2/5", "DISCNUMBER=1",
                                        "TOTALDISCS=2",   "genre=Jazz",      "RATING=4",
                                        "ENCODER=Lavf60", "mood=calm"};
    auto base = ReadBlock(Block("v", read));
    EXPECT_EQ(base->GetArtist(), u"One; Two");
    EXPECT_EQ(base->GetComment(), u"Made by ffmpeg");
    EXPECT_EQ(base->GetTrack(), u"2/5");
    EXPECT_EQ(base->GetDisk(), u"1/2");
    EXPECT_EQ(Fields(*base), read);
    // Each edit and what it changes; every other field stays as it was read.
    struct TCase {
        const char* Name;
        std::function<void(TQEKTagVorbisComments&)> Edit;
        std::vector<std::pair<std::size_t, std::string>> Changed; // index -> field ("" removed)
        std::vector<std::string> Added;
    };
    // An edited text is matched against the fields it came from. "One; Three" splits into two
    // artists, of which only the second differs, so only index 3 changes; "Solo" leaves the second
    // place without a value, so that field goes. The track was read as "2/5" and stays in one
    // field, while the disc total was read from its own field, so "1/3" leaves DISCNUMBER=1 alone.
    const TCase cases[] = {
        {"title", [](auto& t) { t.SetTitle(u"New"); }, {{0, "TITLE=New"}}, {}},
        {"comment keeps its name", [](auto& t) { t.SetComment(u"Mine"); }, {{2, "DESCRIPTION=Mine"}}, {}},
        {"artists keep their places", [](auto& t) { t.SetArtist(u"One; Three"); }, {{3, "ARTIST=Three"}}, {}},
        {"one artist left", [](auto& t) { t.SetArtist(u"Solo"); }, {{1, "ARTIST=Solo"}, {3, ""}}, {}},
        {"track in its combined form", [](auto& t) { t.SetTrack(u"3/5"); }, {{4, "TRACKNUMBER=3/5"}}, {}},
        {"disk total on its own", [](auto& t) { t.SetDisk(u"1/3"); }, {{6, "TOTALDISCS=3"}}, {}},
        {"genre keeps its case", [](auto& t) { t.SetGenre(u"Rock"); }, {{7, "genre=Rock"}}, {}},
        {"new field appended", [](auto& t) { t.SetAlbum(u"Album"); }, {}, {"ALBUM=Album"}},
        {"custom field kept in place", [](auto& t) { t.SetMark(5); }, {{8, "RATING=5"}}, {}},
    };
    for (const TCase& k : cases) {
        // A fresh tag for each case keeps the edits from adding up.
        auto tag = ReadBlock(Block("v", read));
        k.Edit(*tag);
        std::vector<std::string> expected = read;
        // The indexes refer to the list as read, so all replacements are made first and the
        // emptied entries are erased afterwards in one pass. Erasing inside the loop would shift
        // the later indexes.
        for (const auto& [at, field] : k.Changed)
            expected[at] = field;
        expected.erase(std::remove(expected.begin(), expected.end(), ""), expected.end());
        expected.insert(expected.end(), k.Added.begin(), k.Added.end());
        EXPECT_EQ(Fields(*tag), expected) << k.Name;
    }
}

TEST(VorbisComments, DeletionAndDefaults) {
    // A marked tag still writes a well-formed block, just with an empty vendor and a count of
    // zero, although a title is set.
    TQEKTagVorbisComments tag;
    tag.SetTitle(u"T");
    tag.MarkedForDeletion = true;
    // Starts non-empty so that the check below proves the vendor was really read back as empty.
    std::string vendor = "x";
    EXPECT_TRUE(Fields(tag, &vendor).empty());
    EXPECT_EQ(vendor, "");
}

TEST(VorbisComments, HostileBlocksKeepWhatWasRead) {
    // A count far beyond the fields, a field length beyond the end, a vendor length beyond it.
    auto a = ReadBlock(Block("v", {"TITLE=ok"}, 0xFFFFFFFF));
    EXPECT_EQ(a->GetTitle(), u"ok");
    std::string cut = Block("v", {"TITLE=ok", "ARTIST=whole"});
    // The last field still claims 12 bytes but only 9 remain. It is dropped as a whole, so the
    // artist is empty and not "wh", while the title before it stays.
    cut.resize(cut.size() - 3);
    auto b = ReadBlock(cut);
    EXPECT_EQ(b->GetTitle(), u"ok");
    EXPECT_EQ(b->GetArtist(), u"");
    // Read as little-endian this is a vendor length of 0x7FFFFFFF with a single byte behind it.
    std::string vendor = "\xFF\xFF\xFF\x7Fv";
    auto c = ReadBlock(vendor);
    EXPECT_EQ(c->Vendor, "");
    // No bytes at all, not even a vendor length, must give an empty tag.
    auto d = ReadBlock("");
    EXPECT_TRUE(d->IsEmpty());
}

TEST(VorbisComments, PicturesKeepEveryBlock) {
    const std::string front = PictureBlock("image/jpeg", kJpeg, 3, "front");
    const std::string back = PictureBlock("image/png", kPng, 4, "back");
    std::string bad = PictureBlock("image/jpeg", kJpeg);
    // Offset 4 is just past the picture type. The whole block is 32 + 10 + 64 = 106 bytes, so a
    // length of 300 runs past its end. The s suffix is needed because the literal starts with a
    // zero byte and would otherwise count as empty.
    bad.replace(4, 4, "\x00\x00\x01\x2C"s); // MIME length 300
    auto tag = ReadBlock(
        Block("v", {"METADATA_BLOCK_PICTURE=" + Base64(front), "METADATA_BLOCK_PICTURE=" + Base64(back)}));
    // The front cover is the art, wherever it stands.
    ASSERT_TRUE(tag->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(tag->GetAlbumArt().Get()), kJpeg);
    // The blocks are kept decoded from Base64 but otherwise raw, in the order they were read.
    EXPECT_EQ(tag->PictureBlocks(), (std::vector<RawByteString>{front, back}));
    // Unchanged, both go back exactly as they were.
    EXPECT_EQ(Fields(*tag), (std::vector<std::string>{"METADATA_BLOCK_PICTURE=" + Base64(front),
                                                      "METADATA_BLOCK_PICTURE=" + Base64(back)}));
    // A new art replaces only the art's image, keeping its type and description.
    tag->SetAlbumArt(QEKImageFromBytes(kPng));
    const auto fields = Fields(*tag);
    ASSERT_EQ(fields.size(), 2u);
    // The MIME type follows the new image, while type 3 and "front" are taken over from the block
    // it replaces.
    EXPECT_EQ(fields[0], "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock("image/png", kPng, 3, "front")));
    EXPECT_EQ(fields[1], "METADATA_BLOCK_PICTURE=" + Base64(back));
    // Without a front cover the first picture is the art.
    auto noFront =
        ReadBlock(Block("v", {"METADATA_BLOCK_PICTURE=" + Base64(back),
                              "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock("image/jpeg", kJpeg, 5))}));
    ASSERT_TRUE(noFront->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(noFront->GetAlbumArt().Get()), kPng);

    // A picture that does not decode is no art and is still written back.
    auto broken = ReadBlock(
        Block("v", {"METADATA_BLOCK_PICTURE=" + Base64(bad), "METADATA_BLOCK_PICTURE=" + Base64(front)}));
    // The undecodable picture stands first here, so it must not stop the search for the art.
    ASSERT_TRUE(broken->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(broken->GetAlbumArt().Get()), kJpeg);
    EXPECT_EQ(Fields(*broken).size(), 2u);
    EXPECT_FALSE(ReadBlock(Block("v", {"METADATA_BLOCK_PICTURE=" + Base64(bad)}))->GetAlbumArt());
    // The old bare-image field is read as the art and, unedited, kept as it was.
    auto old = ReadBlock(Block("v", {"COVERART=" + Base64(kPng)}));
    ASSERT_TRUE(old->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(old->GetAlbumArt().Get()), kPng);
    // The bare image is not turned into a METADATA_BLOCK_PICTURE field just by being read and
    // written.
    EXPECT_EQ(Fields(*old), (std::vector<std::string>{"COVERART=" + Base64(kPng)}));
}

TEST(VorbisPictureBlock, CodecAndSizes) {
    const auto art = QEKImageFromBytes(kPng);
    const std::string block = VorbisEncodeImageBlock(art.Get());
    // With only an image to go on, the encoder writes type 3, an empty description and the MIME
    // type that fits the bytes.
    EXPECT_EQ(block, PictureBlock("image/png", kPng));
    TBytesStream image(Bytes(kPng));
    // Nine bytes of MIME type, 48 of image and 32 of numbers make 89.
    EXPECT_EQ(VorbisImageBlockSize(&image, "image/png"), Integer(9 + kPng.size() + 32));
    EXPECT_EQ(Integer(block.size()), VorbisImageBlockSize(&image, "image/png"));
    TMemoryStream empty;
    // An empty image has no block at all, so the size is 0 and not the 41 bytes that the MIME type
    // and numbers would take.
    EXPECT_EQ(VorbisImageBlockSize(&empty, "image/png"), 0);
    const auto text = VorbisEncodeImageBlockToMimeStream(art.Get());
    EXPECT_EQ(StreamBytes(*text), Base64(block));

    TBytesStream s(Bytes("xx" + block));
    // The decoder starts at the stream's current position, so the two leading bytes must be
    // skipped first.
    s.SetPosition(2);
    const auto decoded = VorbisDecodeImageBlock(&s, Int64(block.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(QEKImageBytes(decoded.Get()), kPng);
    // A data length beyond the given size, a zero data length, a huge description.
    for (std::string b : {block.substr(0, block.size() - 1), PictureBlock("image/png", ""),
                          PictureBlock("image/png", kPng).replace(17, 4, "\x7F\xFF\xFF\xFF")}) {
        // In the first block the data length says 48 with 47 bytes left. In the last, offset 17 (4
        // + 4 + 9) is the description length, set to the largest signed 32-bit value, so adding
        // anything to it in 32 bits would overflow.
        TBytesStream h(Bytes(b));
        EXPECT_FALSE(VorbisDecodeImageBlock(&h, Int64(b.size())));
    }
}
