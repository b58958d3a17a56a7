// FLAC files built in memory: the block walk, what a save keeps and where it puts it, the tag's
// names, an ID3v2 tag in front, damaged block lists.

#include "runtime/audioinfo/QEK.FileFormats.FLAC.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include "OggTestSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace tagtest;

namespace {

std::string Block(int type, const std::string& body, bool last = false) {
    std::string b;
    b += char(type | (last ? 0x80 : 0));
    b += char(body.size() >> 16);
    b += char(body.size() >> 8);
    b += char(body.size());
    return b + body;
}

// STREAMINFO of 44100 Hz, 2 channels, 16 bits, 441000 samples.
std::string StreamInfoBody() {
    std::string s(34, '\0');
    s[0] = 0x10;
    s[2] = 0x10;
    const UInt64 rate = 44100, channels = 1, bits = 15, samples = 441000;
    const UInt64 packed = rate << 44 | channels << 41 | bits << 36 | samples;
    for (int i = 0; i < 8; ++i)
        s[10 + std::size_t(i)] = char(packed >> (56 - 8 * i));
    return s;
}

std::string Comments(const std::vector<std::string>& fields) {
    return oggtest::CommentBlock("vendor", fields);
}

std::string Picture(Cardinal type, const std::string& data) {
    std::string b;
    QEKPutBE32(b, type);
    QEKPutBE32(b, 10);
    b += "image/jpeg";
    QEKPutBE32(b, 0);
    for (int i = 0; i < 4; ++i)
        QEKPutBE32(b, 0);
    QEKPutBE32(b, Cardinal(data.size()));
    return b + data;
}

const std::string kAudio = "\xFF\xF8\x69\x08" + std::string(3000, '\x42');

std::string Flac(const std::vector<std::string>& blocks) {
    std::string f = "fLaC" + Block(0, StreamInfoBody(), blocks.empty());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string b = blocks[i];
        if (i + 1 == blocks.size()) b[0] = char(b[0] | 0x80);
        f += b;
    }
    return f + kAudio;
}

struct TWalked {
    int Type;
    bool Last;
    std::string Body;
};

// The blocks of a FLAC stream starting at offset.
std::vector<TWalked> Walk(const std::string& f, std::size_t offset = 0) {
    std::vector<TWalked> out;
    std::size_t at = offset + 4;
    bool last = false;
    while (!last && at + 4 <= f.size()) {
        const int type = Byte(f[at]) & 0x7F;
        last = (Byte(f[at]) & 0x80) != 0;
        const std::size_t len =
            std::size_t(Byte(f[at + 1])) << 16 | std::size_t(Byte(f[at + 2])) << 8 | Byte(f[at + 3]);
        out.push_back({type, last, f.substr(at + 4, len)});
        at += 4 + len;
    }
    return out;
}

std::vector<int> Types(const std::vector<TWalked>& w) {
    std::vector<int> t;
    for (const auto& b : w)
        t.push_back(b.Type);
    return t;
}

// Saves the container through a file, as the tag editor does, and gives the new bytes.
std::string Save(const std::string& bytes, const std::function<void(TQEKTagsContainerFLAC&)>& edit) {
    const auto dir = zolv::testing::MakeTempDir("flac");
    const auto path = dir / "a.flac";
    std::ofstream(path, std::ios::binary) << bytes;
    TQEKTagsContainerFLAC c;
    c.Load(rtl::Utf8ToUtf16(path.string()), nullptr);
    EXPECT_TRUE(c.Loaded);
    edit(c);
    EXPECT_TRUE(c.SaveChanges());
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kJpeg1 = "\xFF\xD8\xFF\xE0" + std::string(50, '1');
const std::string kJpeg2 = "\xFF\xD8\xFF\xE0" + std::string(50, '2');
const std::string kJpeg3 = "\xFF\xD8\xFF\xE0" + std::string(50, '3');

} // namespace

TEST(Flac, ReadsStreamInfoAndBlocks) {
    const std::string f = Flac(
        {Block(3, std::string(18, 's')),
         Block(4, Comments({"TITLE=T", "ALBUMARTIST=AA", "TRACKTOTAL=9", "TRACKNUMBER=2", "DiscTotal=3"})),
         Block(1, std::string(100, '\0'))});
    auto c = Read<TQEKTagsContainerFLAC>(f);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 16);
    EXPECT_EQ(c->StreamInfo.Duration, 10000u);
    EXPECT_EQ(c->StreamInfo.StreamSize, Int64(kAudio.size()));
    EXPECT_EQ(c->AudioStart, Int64(f.size() - kAudio.size()));
    EXPECT_EQ(c->Tag()->GetTitle(), u"T");
    EXPECT_EQ(c->Tag()->GetAlbumArtist(), u"AA");
    EXPECT_EQ(c->Tag()->GetTrack(), u"2/9");
    EXPECT_EQ(c->Tag()->GetDiskTotal(), u"3");
    EXPECT_EQ(c->CommentsIndex, 2);
    EXPECT_EQ(c->PaddingIndex, 3);
    EXPECT_EQ(c->PaddingSize, 100);
    EXPECT_TRUE(c->PaddingIsLast);
    ASSERT_EQ(c->OtherBlocks.size(), 1u);
    EXPECT_EQ(c->OtherBlocks[0].Type(), 3);

    // Not FLAC, no STREAMINFO first, a truncated header: not loaded.
    EXPECT_FALSE(Read<TQEKTagsContainerFLAC>("fLaX" + f.substr(4))->Loaded);
    EXPECT_FALSE(Read<TQEKTagsContainerFLAC>("fLaC" + Block(4, std::string(34, 'x')) + kAudio)->Loaded);
    EXPECT_FALSE(Read<TQEKTagsContainerFLAC>(f.substr(0, 30))->Loaded);
}

TEST(Flac, DamagedBlockListsEndTheWalk) {
    // A block that claims more than the file holds, and a list without a last block running into
    // the frames: both end where the audio is.
    std::string runaway = "fLaC" + Block(0, StreamInfoBody()) + Block(4, Comments({"TITLE=T"})) + kAudio;
    auto a = Read<TQEKTagsContainerFLAC>(runaway);
    ASSERT_TRUE(a->Loaded);
    EXPECT_EQ(a->Tag()->GetTitle(), u"T");
    EXPECT_EQ(a->AudioStart, Int64(runaway.size() - kAudio.size()));
    std::string cut = Flac({Block(2, std::string(40, 'a'))});
    cut = cut.substr(0, 42) + Block(2, std::string(40, 'a')).substr(0, 4) + std::string(10, 'a');
    auto b = Read<TQEKTagsContainerFLAC>(cut);
    EXPECT_TRUE(b->Loaded);
    EXPECT_TRUE(b->OtherBlocks.empty());
}

TEST(Flac, SaveKeepsBlocksInOrderAndPaddingLast) {
    const std::string seek = std::string(18, 's'), app = "abcd" + std::string(20, 'a');
    const std::string cue = std::string(396, 'c');
    const std::string f =
        Flac({Block(1, std::string(10, '\0')), Block(3, seek), Block(4, Comments({"TITLE=T"})), Block(2, app),
              Block(1, std::string(20, '\0')), Block(5, cue)});
    // The new blocks do not fit into the old area: the file is written anew with 4096 bytes of
    // padding.
    const std::string saved = Save(f, [](auto& c) {
        EXPECT_TRUE(c.HasExtraPadding);
        c.Tag()->SetLyrics(UnicodeString(500, u'l'));
    });
    // The blocks stay in the order read; the padding goes last.
    const auto blocks = Walk(saved);
    EXPECT_EQ(Types(blocks), (std::vector<int>{0, 3, 4, 2, 5, 1}));
    EXPECT_EQ(blocks[1].Body, seek);
    EXPECT_EQ(blocks[3].Body, app);
    EXPECT_EQ(blocks[4].Body, cue);
    EXPECT_EQ(blocks.back().Body.size(), 4096u);
    EXPECT_TRUE(blocks.back().Last);
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        EXPECT_FALSE(blocks[i].Last);
    EXPECT_EQ(saved.substr(saved.size() - kAudio.size()), kAudio);
    // A damaged cue sheet block gives no text.
    auto again = Read<TQEKTagsContainerFLAC>(saved);
    EXPECT_EQ(again->Tag()->GetCueSheet(), u"");
    EXPECT_EQ(again->Tag()->GetLyrics(), UnicodeString(500, u'l'));

    // A smaller change fits: the padding takes up the rest and the audio stays where it was.
    const std::string second = Save(saved, [](auto& c) { c.Tag()->SetTitle(u"Shorter"); });
    EXPECT_EQ(second.size(), saved.size());
    EXPECT_EQ(Walk(second).back().Body.size(), 4096u - 6);
}

TEST(Flac, PicturesAndTheirBlocks) {
    // Three PICTURE blocks: the front cover is the art, the others stay blocks of their own.
    const std::string f = Flac({Block(6, Picture(3, kJpeg1)), Block(6, Picture(4, kJpeg2)),
                                Block(4, Comments({"TITLE=T"})), Block(6, Picture(5, kJpeg3))});
    auto c = Read<TQEKTagsContainerFLAC>(f);
    ASSERT_TRUE(c->Tag()->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(c->Tag()->GetAlbumArt().Get()), kJpeg1);
    const auto kept = Walk(Save(f, [](auto&) {}));
    EXPECT_EQ(Types(kept), (std::vector<int>{0, 6, 6, 6, 4, 1}));
    EXPECT_EQ(kept[1].Body, Picture(3, kJpeg1));
    EXPECT_EQ(kept[2].Body, Picture(4, kJpeg2));
    EXPECT_EQ(kept[3].Body, Picture(5, kJpeg3));
    // Taking the art away removes only its block.
    const auto removed = Walk(Save(f, [](auto& c) { c.Tag()->SetAlbumArt(nullptr); }));
    EXPECT_EQ(Types(removed), (std::vector<int>{0, 6, 6, 4, 1}));
    EXPECT_EQ(Walk(Save(f, [](auto& c) { c.Tag()->SetAlbumArt(nullptr); }))[1].Body, Picture(4, kJpeg2));

    // Art in the comments moves into a PICTURE block; the comments no longer hold it.
    const std::string b64 =
        StreamBytes(*TVUXMimicode::Encode(Picture(3, kJpeg1).data(), Integer(Picture(3, kJpeg1).size())));
    const std::string inComments = Flac({Block(4, Comments({"TITLE=T", "METADATA_BLOCK_PICTURE=" + b64}))});
    const std::string moved = Save(inComments, [](auto& c) { EXPECT_TRUE(c.Tag()->GetAlbumArt()); });
    const auto blocks = Walk(moved);
    EXPECT_EQ(Types(blocks), (std::vector<int>{0, 6, 4, 1}));
    EXPECT_EQ(blocks[1].Body, Picture(3, kJpeg1));
    EXPECT_EQ(blocks[2].Body.find("METADATA_BLOCK_PICTURE"), std::string::npos);
}

TEST(Flac, AlbumArtistNamesAndTheId3v2InFront) {
    const std::string f =
        Flac({Block(4, Comments({"ALBUMARTIST=One", "ALBUM ARTIST=Two", "TOTALTRACKS=5"}))});
    auto c = Read<TQEKTagsContainerFLAC>(f);
    EXPECT_EQ(c->Tag()->GetAlbumArtist(), u"One; Two");
    c->Tag()->SetAlbumArtist(u"Three");
    TMemoryStream m;
    c->Tag()->WritePictures = false;
    c->Tag()->Write(&m);
    const std::string block = StreamBytes(m);
    EXPECT_NE(block.find("ALBUMARTIST=Three"), std::string::npos);
    EXPECT_EQ(block.find("ALBUM ARTIST"), std::string::npos);
    // The unedited total keeps its name.
    EXPECT_NE(block.find("TOTALTRACKS=5"), std::string::npos);

    // A 4096-byte ID3v2 tag in front: read past and kept as it was.
    std::string id3 = Tag(3, Frame(3, "TIT2", Latin1("Id3 title")), 0, 4096 - 10 - 20);
    ASSERT_EQ(id3.size(), 4096u);
    const std::string withId3 = id3 + f;
    auto d = Read<TQEKTagsContainerFLAC>(withId3);
    ASSERT_TRUE(d->Loaded);
    EXPECT_EQ(d->FlacStart, 4096);
    EXPECT_EQ(d->Tag()->GetAlbumArtist(), u"One; Two");
    const std::string saved = Save(withId3, [](auto& c) { c.Tag()->SetTitle(u"New"); });
    EXPECT_EQ(saved.substr(0, 4096), id3);
    EXPECT_EQ(saved.substr(4096, 4), "fLaC");
    EXPECT_EQ(saved.substr(saved.size() - kAudio.size()), kAudio);
    EXPECT_EQ(Read<TQEKTagsContainerFLAC>(saved)->Tag()->GetTitle(), u"New");
}

TEST(Flac, HostileFixturesAndTheManager) {
    const auto data = std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data" / "tags";
    // A comment count beyond the block: the fields there are read.
    auto a =
        Read<TQEKTagsContainerFLAC>(zolv::testing::ReadFileBytes(data / "flac-comment-count-overflow.flac"));
    ASSERT_TRUE(a->Loaded);
    EXPECT_EQ(a->Tag()->GetTitle(), u"Seed");
    // A picture whose MIME length is absurd: no art, the block is kept as it was.
    auto b = Read<TQEKTagsContainerFLAC>(
        zolv::testing::ReadFileBytes(data / "flac-picture-mime-length-huge.flac"));
    ASSERT_TRUE(b->Loaded);
    EXPECT_FALSE(b->Tag()->GetAlbumArt());
    EXPECT_EQ(b->Tag()->PictureBlocks().size(), 1u);
    // A block longer than the file ends the walk before it.
    const std::string past = zolv::testing::ReadFileBytes(data / "flac-block-length-past-end.flac");
    auto c = Read<TQEKTagsContainerFLAC>(past);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->Tag()->GetTitle(), u"Seed");
    EXPECT_EQ(c->AudioStart, 127);

    // A FLAC file named .mp3 is found by its content.
    TBytesStream s(Bytes(Flac({Block(4, Comments({"TITLE=T"}))})));
    std::unique_ptr<TQEKTagsContainer> found;
    ASSERT_TRUE(TagsManager()->Find(&s, found, nullptr, u"song.mp3", false));
    EXPECT_TRUE(dynamic_cast<TQEKTagsContainerFLAC*>(found.get()));
    EXPECT_NE(TagsManager()->GetSupportExts().find(u"*.flac;*.fla;"), UnicodeString::npos);
}

TEST(Flac, CueSheetBlockAsText) {
    // Track 1 at 0 and track 2 at 1.5 s with index 0 half a second earlier, then the lead-out.
    std::string cue(128 + 8 + 259, '\0');
    cue += char(3);
    auto track = [&](UInt64 offset, int number, const std::vector<std::pair<UInt64, int>>& indexes) {
        for (int i = 0; i < 8; ++i)
            cue += char(offset >> (56 - 8 * i));
        cue += char(number);
        cue += std::string(12 + 14, '\0');
        cue += char(indexes.size());
        for (const auto& [at, n] : indexes) {
            for (int i = 0; i < 8; ++i)
                cue += char(at >> (56 - 8 * i));
            cue += char(n);
            cue += std::string(3, '\0');
        }
    };
    track(0, 1, {{0, 1}});
    track(44100, 2, {{0, 0}, {22050, 1}});
    track(441000, 170, {});
    const std::string f = Flac({Block(4, Comments({"TITLE=T"})), Block(5, cue)});
    const UnicodeString text = u"FILE \"a.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                               u"  TRACK 02 AUDIO\r\n    INDEX 00 00:01:00\r\n    INDEX 01 00:01:37\r\n";
    // Unchanged, the text stays out of the comments; edited, it goes in; the block stays.
    const std::string same = Save(f, [&](auto& c) { EXPECT_EQ(c.Tag()->GetCueSheet(), text); });
    EXPECT_EQ(Walk(same)[1].Body.find("CUESHEET"), std::string::npos);
    const std::string edited = Save(f, [&](auto& c) { c.Tag()->SetCueSheet(text + u"REM edited\r\n"); });
    const auto blocks = Walk(edited);
    EXPECT_EQ(Types(blocks), (std::vector<int>{0, 4, 5, 1}));
    EXPECT_EQ(blocks[2].Body, cue);
    EXPECT_NE(blocks[1].Body.find("CUESHEET=FILE"), std::string::npos);
    // A cue sheet in the comments comes first (trimmed, as every comment is).
    EXPECT_EQ(Read<TQEKTagsContainerFLAC>(edited)->Tag()->GetCueSheet(), text + u"REM edited");
}

TEST(Flac, SavesIntoDamagedBlockListsAreRefused) {
    auto edit = [](TQEKTagsContainerFLAC& c) { c.Tag()->SetTitle(u"New"); };
    const std::string comments = Block(4, Comments({"TITLE=T"}));
    struct TCase {
        const char* Name;
        std::string File;
        const char* Damage;
    };
    std::string past = Flac({comments});
    past[4 + 4 + 34 + 1] = '\x7F'; // the comment block's length far past the end
    std::string noLast = Flac({comments});
    noLast[4 + 4 + 34] = '\x04'; // the last block not flagged as last
    std::string shortBlock = Flac({comments, Block(1, std::string(100, '\0'))});
    shortBlock[shortBlock.size() - kAudio.size() - 100 - 1] = 50; // the padding counts 50 of its 100 bytes
    const TCase cases[] = {
        {"block past the end", past, "metadata blocks are damaged"},
        {"no last block", noLast, "metadata blocks are damaged"},
        {"no frame after the blocks", shortBlock, "no FLAC audio frame follows"},
    };
    for (const TCase& k : cases)
        ExpectRefused<TQEKTagsContainerFLAC>(k.File, edit, k.Damage, k.Name);

    // Saved to disk: the error names the file and the file keeps its bytes.
    const auto path = zolv::testing::MakeTempDir("flac") / "damaged.flac";
    zolv::testing::WriteFileBytes(path, shortBlock);
    TQEKTagsContainerFLAC c;
    c.Load(rtl::Utf8ToUtf16(path.string()), nullptr);
    ASSERT_TRUE(c.Loaded);
    c.Tag()->SetTitle(u"New");
    try {
        c.SaveChanges();
        ADD_FAILURE() << "saved";
    } catch (const EQEKDamagedFile& e) {
        EXPECT_NE(U8(e.Message()).find("Cannot save \"" + path.string() + "\""), std::string::npos)
            << U8(e.Message());
    }
    EXPECT_EQ(zolv::testing::ReadFileBytes(path), shortBlock);
}
