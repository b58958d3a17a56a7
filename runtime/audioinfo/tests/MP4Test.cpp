/*
 * Checks the reading and writing of MP4 atom trees and, on top of them, the mapping between M4A
 * tag fields and the items in a file's item list. Files are assembled in memory from nested atoms,
 * with chunk offsets that point into the media data. The tree tests parse and save directly; the
 * tag tests edit through the container, then parse the result again to look at items, padding and
 * offsets. A save may change the size of the movie atom, and the offsets must go on pointing at
 * the same media bytes.
 */
#include "runtime/audioinfo/NUQ.FileFormats.MP4.h"
#include "runtime/audioinfo/QEK.FileFormats.M4A.h"

#include "ContainersTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

constexpr TMP4AtomID kMoov = MP4AtomID("moov");

// The stream ends with this function, so callers can use only what Load has put into the tree.
std::unique_ptr<TMP4Container> Tree(const std::string& bytes) {
    TBytesStream s(Bytes(bytes));
    auto t = std::make_unique<TMP4Container>();
    t->Load(&s);
    return t;
}

std::string Saved(TMP4Container& tree) {
    TMemoryStream m;
    tree.Save(&m);
    return StreamBytes(m);
}

// Follows the path to a track's sample table and copies its chunk offsets, widened so that both
// table forms compare alike. An empty result means that the table or an atom on the way to it is
// missing.
std::vector<unsigned long long> Offsets(const std::string& file, const char* kind = "stco") {
    auto t = Tree(file);
    TMP4Atom* a = nullptr;
    if (!t->Find({kMoov, MP4AtomID("trak"), MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("stbl")}, a))
        return {};
    TMP4Atom* table = nullptr;
    // Only the first letter of kind is looked at: s asks for stco, another letter for co64.
    if (!a->Find(kind[0] == 's' ? MP4AtomID("stco") : MP4AtomID("co64"), table)) return {};
    const auto& o = static_cast<TMP4AtomSTCO*>(table)->Offsets;
    return {o.begin(), o.end()};
}

// A file: ftyp, then the movie atom and the media data in either order. The chunk offsets point
// at the media data's first and last 100 bytes.
struct TFile {
    std::string Bytes;
    Int64 MdatAt = 0;
};

// The layout matters to saves: a movie atom that grows in front of the media pushes the media
// along, and one behind it does not.
TFile M4a(const std::string& ilstItems, bool moovFirst, const std::string& moovExtra = "",
          const std::string& offsetsKind = "stco") {
    const std::string ftyp = Ftyp();
    const std::string media = std::string(4000, 'm');
    const std::string mdat = Atom("mdat", media);
    auto build = [&](Int64 mdatAt) {
        // Adding 8 skips the mdat header. The second chunk starts 3900 into the 4000 media bytes,
        // which leaves the last 100.
        const std::vector<unsigned long long> chunks = {(unsigned long long)mdatAt + 8,
                                                        (unsigned long long)mdatAt + 8 + 3900};
        return Atom("moov", Track(44100, 441000, chunks, offsetsKind) + Ilst(ilstItems) + moovExtra);
    };
    TFile f;
    if (moovFirst) {
        // The offsets depend on the size of the movie atom that holds them. Offset entries have a
        // fixed width, so building once with 0 gives the final size, and the second build fills in
        // the true position.
        const std::size_t moovSize = build(0).size();
        f.MdatAt = Int64(ftyp.size() + moovSize);
        f.Bytes = ftyp + build(f.MdatAt) + mdat;
    } else {
        f.MdatAt = Int64(ftyp.size());
        f.Bytes = ftyp + mdat + build(f.MdatAt);
    }
    return f;
}

std::unique_ptr<TQEKTagsContainerM4A> ReadM4a(const std::string& bytes) {
    return Read<TQEKTagsContainerM4A>(bytes);
}

// Saves through the container into a copy of the bytes.
std::string Save(const std::string& bytes, const std::function<void(TQEKTagM4A*)>& edit) {
    return tagtest::Save<TQEKTagsContainerM4A>(bytes, [&](TQEKTagsContainerM4A& c) { edit(c.Tag()); });
}

} // namespace

// --- Atoms ----------------------------------------------------------------------------------

TEST(MP4Atoms, TreesSaveBackAsRead) {
    const std::string file =
        Ftyp() +
        Atom("moov", Atom("mvhd", std::string(100, '\1')) + Ilst(TextItem("\xA9"
                                                                          "nam",
                                                                          "Title") +
                                                                 Atom("tmpo", DataAtom(21, "\0\x07"s)))) +
        Atom("free", std::string(30, '\0')) + Atom("mdat", "media");
    auto t = Tree(file);
    ASSERT_EQ(t->GetChildAtomCount(), 4);
    EXPECT_EQ(Saved(*t), file);
    EXPECT_EQ(t->CalculateSize(), Int64(file.size()));
    TMP4Atom* tmpo = nullptr;
    ASSERT_TRUE(
        t->Find({kMoov, MP4AtomID("udta"), MP4AtomID("meta"), MP4AtomID("ilst"), MP4AtomID("tmpo")}, tmpo));
    auto* data = dynamic_cast<TMP4AtomData*>(tmpo->GetChildAtom(0));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->DataGetAsInteger(), 7);
    EXPECT_EQ(U8(data->DataGetAsUnicodeString()), "7");
    EXPECT_EQ(static_cast<TMP4AtomFree*>(t->GetChildAtom(2))->PaddingSize, 30);
    auto* ftyp = dynamic_cast<TMP4AtomFTYP*>(t->GetChildAtom(0));
    ASSERT_NE(ftyp, nullptr);
    EXPECT_TRUE(ftyp->CheckBrand(MP4AtomID("isom")));
    EXPECT_FALSE(ftyp->CheckBrand(MP4AtomID("qt  ")));
    EXPECT_TRUE(t->Delete({kMoov, MP4AtomID("udta")}));
    EXPECT_FALSE(t->Find({kMoov, MP4AtomID("udta")}, tmpo));
}

TEST(MP4Atoms, BinaryContentIsNotTakenForAtoms) {
    // The content looks like an atom but its type has a byte below the space.
    const std::string content = Atom("ab\x01z", "xyz");
    auto t = Tree(Atom("uuid", content));
    ASSERT_EQ(t->GetChildAtomCount(), 1);
    auto* raw = dynamic_cast<TMP4AtomRaw*>(t->GetChildAtom(0));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetChildAtomCount(), 0);
    EXPECT_EQ(raw->Data, content);
    // A "data" atom too short for its type and locale makes the whole tree unreadable.
    EXPECT_EQ(Tree(Atom("moov", Atom("\xA9"
                                     "nam",
                                     Atom("data", "\0\0\0\1"s))))
                  ->GetChildAtomCount(),
              0);
}

TEST(MP4Atoms, SizeFormsAndDepthAreBounded) {
    // The 64-bit size form, and the last atom running to the end of the file (size 0).
    std::string large;
    // A size of 1 means that the real one follows the type as 64 bits, here written as two halves.
    // It counts the 16-byte header: 16 + 5 = 21.
    QEKPutBE32(large, 1);
    large += "mdat";
    QEKPutBE32(large, 0);
    QEKPutBE32(large, 16 + 5);
    large += "media";
    std::string toEnd(4, '\0');
    toEnd += "mdat12345";
    auto t = Tree(Ftyp() + large + toEnd);
    ASSERT_EQ(t->GetChildAtomCount(), 3);
    EXPECT_EQ(t->GetChildAtom(1)->Size, 21);
    // Size holds the length found, 8 + 5 = 13, and not the 0 stored in the file.
    EXPECT_EQ(t->GetChildAtom(2)->Size, 13);
    // Deep nesting is kept as bytes, not a deep stack. A file cut short ends in its last atom,
    // which is read as far as it goes.
    std::string deep = "payload";
    for (int i = 0; i < 2000; ++i)
        deep = Atom("nest", deep);
    t = Tree(deep + Atom("mdat", std::string(10, '\0')).substr(0, 12));
    ASSERT_EQ(t->GetChildAtomCount(), 2);
    EXPECT_FALSE(t->GetChildAtom(0)->Truncated);
    EXPECT_TRUE(t->GetChildAtom(1)->Truncated);
    // The 2000 headers of 8 bytes and the 7-byte payload make 16007, and the cut atom counts with
    // the 12 bytes present, not the 18 it claims: 16019.
    EXPECT_EQ(t->CalculateSize(), Int64(deep.size()) + 12);
    // Inside an atom that is whole, a child's size beyond its parent means no children at all.
    std::string inner = Atom("free", std::string(8, 'x'));
    // Byte 3 is the lowest of the big-endian size, so the 16 bytes of free now claim 40 inside a
    // moov that holds 16.
    inner[3] = 40;
    t = Tree(Atom("moov", inner));
    ASSERT_EQ(t->GetChildAtomCount(), 1);
    EXPECT_EQ(t->GetChildAtom(0)->GetChildAtomCount(), 0);
}

// AdjustPadding takes the size the tree should have and returns that target less the size reached:
// 0 for an exact fit, negative when the tree is still too big, positive when it is too small.
TEST(MP4Atoms, PaddingFollowsTheTreeSize) {
    auto tree = [](Int64 padding, std::size_t body) {
        auto t = std::make_unique<TMP4Container>();
        TMP4Atom* moov = t->Add(kMoov);
        static_cast<TMP4AtomRaw*>(moov->Add(MP4AtomID("mvhd")))->Data = std::string(body, 'x');
        // A negative argument leaves the free atom out, which differs from an empty one, as that
        // still takes 8 bytes.
        if (padding >= 0) static_cast<TMP4AtomFree*>(moov->Add(MP4AtomID("free")))->PaddingSize = padding;
        return t;
    };
    // Grown by 20 next to 100 bytes of padding: the padding gives them.
    auto t = tree(100, 120);
    const Int64 target = t->CalculateSize() - 20;
    EXPECT_EQ(t->AdjustPadding(target), 0);
    TMP4Atom* free = nullptr;
    ASSERT_TRUE(t->FindRecursive(MP4AtomID("free"), free));
    EXPECT_EQ(static_cast<TMP4AtomFree*>(free)->PaddingSize, 80);
    // Grown by 200: the padding goes, 4096 bytes are added for the next time, the rest is left.
    t = tree(100, 300);
    const Int64 before = t->CalculateSize();
    // In numbers: the tree has 8 + 308 + 108 = 424 bytes and the target is 224. Without the old
    // padding 316 remain, the new atom of 8 + 4096 makes 4420, and 224 - 4420 = -4196 is returned.
    EXPECT_EQ(t->AdjustPadding(before - 200), before - 200 - (before - 108 + 4104));
    ASSERT_TRUE(t->FindRecursive(MP4AtomID("free"), free));
    // The new padding belongs to the top level, while the old one sat inside moov.
    EXPECT_EQ(free->Parent, t.get());
    EXPECT_EQ(static_cast<TMP4AtomFree*>(free)->PaddingSize, 4096);
    // Shrunk by 5 without padding: too little for a padding atom.
    t = tree(-1, 100);
    // The smallest atom is its 8-byte header, so a gap of 5 cannot be filled and is handed back
    // with the tree unchanged.
    EXPECT_EQ(t->AdjustPadding(t->CalculateSize() + 5), 5);
    EXPECT_FALSE(t->FindRecursive(MP4AtomID("free"), free));
    // Shrunk by 50: a new padding atom fills it.
    EXPECT_EQ(t->AdjustPadding(t->CalculateSize() + 50), 0);
    ASSERT_TRUE(t->FindRecursive(MP4AtomID("free"), free));
    // The gap of 50 less the 8 bytes of the new atom's header.
    EXPECT_EQ(static_cast<TMP4AtomFree*>(free)->PaddingSize, 42);
}

// --- M4A tags -------------------------------------------------------------------------------

TEST(M4A, ItemsReadIntoTheRecord) {
    const std::string items = TextItem("\xA9"
                                       "nam",
                                       "T\xC3\xAFtle") +
                              TextItem("\xA9"
                                       "ART",
                                       "  Artist ") +
                              Atom("gnre", DataAtom(0, "\0\x12"s)) + Atom("trkn", DataAtom(0, Pair(3, 12))) +
                              Atom("disk", DataAtom(0, Pair(2, 0))) +
                              TextItem("\xA9"
                                       "lyr",
                                       "One\nTwo\rThree") +
                              Freeform("replaygain_track_gain", "-6.50 dB") +
                              Freeform("WWW", "http://x/\xC3\xBC") + Freeform("PUBLISHER", "Pub") +
                              Freeform("Other", "ignored") +
                              Atom("covr", DataAtom(13, "\xFF\xD8\xFF\xE0 jpeg"s));
    auto c = ReadM4a(M4a(items, true).Bytes);
    ASSERT_TRUE(c->Loaded);
    TQEKTagM4A* t = c->Tag();
    EXPECT_EQ(U8(t->GetTitle()), "T\xC3\xAFtle");
    EXPECT_EQ(U8(t->GetArtist()), "Artist");
    // gnre counts the ID3v1 genres from one: 0x12 is 18, which is number 17 in the list that
    // starts at 0, Rock.
    EXPECT_EQ(U8(t->GetGenre()), "Rock");
    EXPECT_EQ(U8(t->GetTrack()), "03/12");
    // A total of 0 means there is none, so no slash appears.
    EXPECT_EQ(U8(t->GetDisk()), "02");
    // A lone \n and a lone \r both become \r\n, and the last line gets an ending too.
    EXPECT_EQ(U8(t->GetLyrics()), "One\r\nTwo\r\nThree\r\n");
    EXPECT_NEAR(t->GetTrackGain(), -6.5, 1e-6);
    EXPECT_EQ(U8(t->GetLink()), "http://x/\xC3\xBC");
    EXPECT_EQ(U8(t->GetPublisher()), "Pub");
    ASSERT_TRUE(t->GetAlbumArt());
    EXPECT_EQ(t->GetAlbumArt()->GetDataSize(), 9);
    // The unknown freeform name is not offered as a custom field; the writing test below shows
    // that it survives a save.
    EXPECT_EQ(t->CustomFields()->Count(), 0);
    EXPECT_GT(t->Size, 0);
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    EXPECT_EQ(c->StreamInfo.Duration, 10000u);
    // The 4000 media bytes and the 8-byte mdat header.
    EXPECT_EQ(c->StreamInfo.StreamSize, 4008);
    EXPECT_EQ(U8(c->StreamInfo.Codec), "AAC");
}

TEST(M4A, StreamHeadersAndBrands) {
    // A version 1 media header (64-bit duration), an ALAC entry.
    const std::string moov =
        Atom("moov", Track(48000, 48000ull * 150, {100}, "stco", 1, "alac", 1) +
                         Atom("udta", Atom("chpl", "\1\0\0\0\0\0\0\0\3"s + "\0\0\0\0\0\0\0\0\5Intro"s +
                                                       "\0\0\0\0\x23\xC3\x46\0\3One"s +
                                                       "\0\0\0\0\x47\x86\x8C\0\3Two"s)));
    auto c = ReadM4a(Ftyp("mp42") + moov + Atom("mdat", std::string(100, '\0')));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 48000u);
    EXPECT_EQ(c->StreamInfo.Duration, 150000u);
    EXPECT_EQ(c->StreamInfo.Channels, 1);
    EXPECT_EQ(U8(c->StreamInfo.Codec), "ALAC");
    ASSERT_EQ(c->Chapters()->Count(), 3);
    // Chapter starts are stored in units of 100 ns: 0x23C34600 is 600000000, or 60 s, and
    // 0x47868C00 is 120 s. No ends are stored, so a chapter ends where the next begins and the
    // last one with the stream, at 150 s.
    const double expected[3][2] = {{0, 60}, {60, 120}, {120, 150}};
    for (Integer i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(c->Chapters()->Items(i)->Start, expected[i][0]);
        EXPECT_DOUBLE_EQ(c->Chapters()->Items(i)->Finish, expected[i][1]);
    }
    EXPECT_EQ(U8(c->Chapters()->Items(0)->Name), "Intro");

    // Brands other than the audio ones, and files that do not start with an atom, are not M4A.
    EXPECT_FALSE(ReadM4a(Ftyp("qt  ") + moov)->Loaded);
    EXPECT_FALSE(ReadM4a("ID3\x03" + moov)->Loaded);
}

TEST(M4A, WritingMapsTheRecordOntoItems) {
    const std::string items = Atom("gnre", DataAtom(0, "\0\x12"s)) + Atom("trkn", DataAtom(0, Pair(3, 12))) +
                              Freeform("Other", "kept") + Freeform("replaygain_track_gain", "-1.00 dB") +
                              Atom("\xA9too", DataAtom(1, "Encoder"));
    const std::string saved = Save(M4a(items, false).Bytes, [](TQEKTagM4A* t) {
        // The new text has no total, so the stored 12 goes too and the item becomes the pair 7 and
        // 0.
        t->SetTrack(u"7");
        t->SetTitle(u"\u00dcber");
        t->SetLink(u"http://example.com/\u00fc");
        t->SetBPM(0);
        t->SetTrackGain(-2.5f);
    });
    auto c = ReadM4a(saved);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(U8(c->Tag()->GetGenre()), "Rock");
    EXPECT_EQ(U8(c->Tag()->GetTrack()), "07");
    EXPECT_EQ(U8(c->Tag()->GetTitle()), "\u00dcber");
    EXPECT_EQ(U8(c->Tag()->GetLink()), "http://example.com/\u00fc");
    EXPECT_NEAR(c->Tag()->GetTrackGain(), -2.5, 1e-6);
    auto t = Tree(saved);
    TMP4Atom* ilst = nullptr;
    ASSERT_TRUE(t->Find({kMoov, MP4AtomID("udta"), MP4AtomID("meta"), MP4AtomID("ilst")}, ilst));
    TMP4Atom* a = nullptr;
    // The unedited genre keeps its item; an edited one is written as text.
    EXPECT_TRUE(ilst->Find(MP4AtomID("gnre"), a));
    EXPECT_FALSE(ilst->Find(MP4AtomID("\xA9"
                                      "gen"),
                            a));
    // Edits the file already saved once, so the genre item left alone by the first save is the one
    // replaced here.
    auto genre = Tree(Save(saved, [](TQEKTagM4A* t) { t->SetGenre(u"Jazz"); }));
    TMP4Atom* edited = nullptr;
    ASSERT_TRUE(genre->Find({kMoov, MP4AtomID("udta"), MP4AtomID("meta"), MP4AtomID("ilst")}, edited));
    EXPECT_FALSE(edited->Find(MP4AtomID("gnre"), a));
    ASSERT_TRUE(edited->Find(MP4AtomID("\xA9"
                                       "gen"),
                             a));
    EXPECT_EQ(U8(static_cast<TMP4AtomData*>(a->GetChildAtom(0))->DataGetAsUnicodeString()), "Jazz");
    ASSERT_TRUE(ilst->Find(MP4AtomID("trkn"), a));
    EXPECT_EQ(static_cast<TMP4AtomData*>(a->GetChildAtom(0))->Payload, Pair(7, 0));
    EXPECT_TRUE(ilst->Find(MP4AtomID("\xA9too"), a)); // not ours: untouched
    int gains = 0, others = 0;
    for (Integer i = 0; i < ilst->GetChildAtomCount(); ++i) {
        TMP4Atom* item = ilst->GetChildAtom(i);
        if (item->ID != MP4AtomID("----")) continue;
        // A ---- item holds its mean, name and data atoms in this order, so child 1 is the name.
        const RawByteString name = static_cast<TMP4AtomName*>(item->GetChildAtom(1))->Text;
        gains += name == "replaygain_track_gain";
        others += name == "Other";
    }
    // The edited gain takes the place of the old item; a second one would leave two values under
    // the same name.
    EXPECT_EQ(gains, 1);
    EXPECT_EQ(others, 1);
    // The link is UTF-8, as it is read.
    EXPECT_NE(saved.find("http://example.com/\xC3\xBC"), std::string::npos);
}

TEST(M4A, MovieBeforeTheMediaUsesItsPaddingAndMovesNoAudio) {
    const TFile f = M4a(TextItem("\xA9"
                                 "nam",
                                 "Short"),
                        true, Atom("free", std::string(2000, '\0')));
    // The item takes 8 + 16 + 500 = 524 bytes with its headers, well within the 2000 of padding,
    // so the file keeps its size and the offsets need no change.
    const std::string saved = Save(f.Bytes, [](TQEKTagM4A* t) { t->SetComment(std::u16string(500, u'c')); });
    EXPECT_EQ(saved.size(), f.Bytes.size());
    EXPECT_EQ(saved.substr(std::size_t(f.MdatAt)), f.Bytes.substr(std::size_t(f.MdatAt)));
    EXPECT_EQ(Offsets(saved), Offsets(f.Bytes));
    EXPECT_EQ(U8(ReadM4a(saved)->Tag()->GetComment()), std::string(500, 'c'));
}

TEST(M4A, MovieThatGrowsMovesTheChunkOffsetsAfterIt) {
    for (const char* kind : {"stco", "co64"}) {
        const TFile f = M4a(TextItem("\xA9"
                                     "nam",
                                     "Short"),
                            true, "", kind);
        const std::string cover(30000, 'p');
        const std::string saved =
            Save(f.Bytes, [&](TQEKTagM4A* t) { t->SetAlbumArt(QEKImageFromBytes(cover)); });
        const Int64 growth = Int64(saved.size()) - Int64(f.Bytes.size());
        // The cover does not fit, so the file grows by at least its bytes and by 4096 of padding
        // for later edits.
        EXPECT_GE(growth, 30000 + 4096) << kind;
        const auto before = Offsets(f.Bytes, kind);
        const auto after = Offsets(saved, kind);
        ASSERT_EQ(after.size(), 2u) << kind;
        // The media moves as one block, so each offset must shift by exactly the growth of the
        // file; otherwise a player would read the wrong bytes.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(Int64(after[i]), Int64(before[i]) + growth) << kind;
        EXPECT_EQ(saved.substr(std::size_t(f.MdatAt + growth)), f.Bytes.substr(std::size_t(f.MdatAt)));
        EXPECT_EQ(ReadM4a(saved)->Tag()->GetAlbumArt()->GetDataSize(), 30000);
    }
    // After the media, the file grows at its end and the offsets stay.
    const TFile last = M4a(TextItem("\xA9"
                                    "nam",
                                    "Short"),
                           false);
    const std::string saved =
        Save(last.Bytes, [](TQEKTagM4A* t) { t->SetAlbumArt(QEKImageFromBytes(std::string(30000, 'p'))); });
    EXPECT_GT(saved.size(), last.Bytes.size() + 30000);
    EXPECT_EQ(Offsets(saved), Offsets(last.Bytes));
    // The comparison runs to the end of mdat, 4008 bytes with its header, so only the movie atom
    // behind it may differ.
    EXPECT_EQ(saved.substr(0, std::size_t(last.MdatAt) + 4008),
              last.Bytes.substr(0, std::size_t(last.MdatAt) + 4008));
}

TEST(M4A, MarkedForDeletionRemovesTheMetadata) {
    const TFile f = M4a(TextItem("\xA9"
                                 "nam",
                                 "Title"),
                        false);
    const std::string saved = Save(f.Bytes, [](TQEKTagM4A* t) { t->MarkedForDeletion = true; });
    auto t = Tree(saved);
    TMP4Atom* a = nullptr;
    // Only meta goes; udta stays, since it can hold other data, such as a chapter list.
    EXPECT_TRUE(t->Find({kMoov, MP4AtomID("udta")}, a));
    EXPECT_FALSE(t->Find({kMoov, MP4AtomID("udta"), MP4AtomID("meta")}, a));
    EXPECT_TRUE(ReadM4a(saved)->Tag()->GetTitle().empty());
    // A file without a movie atom is not written.
    TBytesStream s(Bytes(Ftyp() + Atom("mdat", "x")));
    TQEKTagsContainerM4A c;
    c.Load(&s, nullptr);
    EXPECT_FALSE(c.DataWrite(&s));
}

TEST(M4A, UneditedItemsAndEveryCoverStayAsRead) {
    const std::string jpeg = "\xFF\xD8\xFF\xE0 jpeg"s, png = "\x89PNG\r\n\x1A\n png"s,
                      other = "\xFF\xD8\xFF\xE1 other"s;
    const std::string covr = Atom("covr", DataAtom(13, jpeg) + DataAtom(14, png));
    // The literal is split because A is a hex digit: in one piece, the escape would go on past A9
    // and take it in.
    const std::string artists = Atom("\xA9"
                                     "ART",
                                     DataAtom(1, "One") + DataAtom(1, "Two"));
    const std::string items = TextItem("\xA9"
                                       "nam",
                                       "Title") +
                              artists + Atom("gnre", DataAtom(0, "\0\x12"s)) + covr +
                              Atom("tmpo", DataAtom(21, "\0\x78"s)) + Freeform("Other", "kept");
    const std::string file = M4a(items, false).Bytes;
    auto c = ReadM4a(file);
    ASSERT_TRUE(c->Loaded);
    // Two values in one item are joined with "; " for the field, and the artists case below shows
    // the same separator splitting them again on the way out.
    EXPECT_EQ(U8(c->Tag()->GetArtist()), "One; Two");
    ASSERT_TRUE(c->Tag()->GetAlbumArt());
    EXPECT_EQ(QEKImageBytes(c->Tag()->GetAlbumArt().Get()), jpeg);

    // Each edit and the items after it: the others stay as they were, in their places.
    struct TCase {
        const char* Name;
        std::function<void(TQEKTagM4A*)> Edit;
        std::string Before, After; // the item the edit changes, before and after
    };
    const TCase cases[] = {
        {"title", [](auto* t) { t->SetTitle(u"New"); }, TextItem("\xA9nam", "Title"),
         TextItem("\xA9nam", "New")},
        {"artists", [](auto* t) { t->SetArtist(u"One; Three"); }, artists,
         Atom("\xA9"
              "ART",
              DataAtom(1, "One") + DataAtom(1, "Three"))},
        {"first cover only", [&](auto* t) { t->SetAlbumArt(QEKImageFromBytes(other)); }, covr,
         Atom("covr", DataAtom(13, other) + DataAtom(14, png))},
        {"first cover removed", [](auto* t) { t->SetAlbumArt(nullptr); }, covr,
         Atom("covr", DataAtom(14, png))},
    };
    for (const TCase& k : cases) {
        const std::string saved = Save(file, k.Edit);
        std::string expected = items;
        // Changes one item in the original list and keeps the rest, so the search below also
        // checks the order and the neighbours. An item missing from the list would make replace
        // throw, since find returns npos.
        expected.replace(expected.find(k.Before), k.Before.size(), k.After);
        const std::size_t at = saved.find(Atom("ilst", expected));
        EXPECT_NE(at, std::string::npos) << k.Name;
    }
}

TEST(M4A, SavesIntoDamagedTreesAreRefused) {
    const std::string items = TextItem("\xA9"
                                       "nam",
                                       "Title");
    const std::string file = M4a(items, false).Bytes;
    auto edit = [](TQEKTagsContainerM4A& c) { c.Tag()->SetTitle(u"New"); };
    // A chunk offset past the end of the file.
    const std::string ftyp = Ftyp(), mdat = Atom("mdat", std::string(4000, 'm'));
    // The first offset is right and the second, 1u << 30, is about a gigabyte into a file of a few
    // kilobytes. One bad entry is enough to refuse the save.
    const std::string offsetPast =
        ftyp + mdat + Atom("moov", Track(44100, 441000, {ftyp.size() + 8, 1u << 30}) + Ilst(items));
    ExpectRefused<TQEKTagsContainerM4A>(offsetPast, edit, "chunk offset points past", "offset past the end");
    // An item list that is no list of atoms.
    const std::string badList =
        ftyp + mdat +
        Atom("moov",
             Track(44100, 441000, {ftyp.size() + 8}) +
                 Atom("udta",
                      Atom("meta", "\0\0\0\0"s + Atom("hdlr", "\0\0\0\0\0\0\0\0mdirappl\0\0\0\0\0\0\0\0\0"s) +
                                       Atom("ilst", items + "\x01\x02garbage that is no atom"))));
    // Here the chunk offset is right and the first item is sound. Only the bytes after it fail:
    // read as an atom, they claim a size far beyond the list.
    ExpectRefused<TQEKTagsContainerM4A>(badList, edit, "is no list of atoms", "item list");
    // A movie atom cut short by the end of the file.
    const std::string cut = file.substr(0, file.size() - 30);
    // The movie atom is last in this file, so taking 30 bytes off the end cuts into it. A cut atom
    // can still be read, as the truncated mdat above shows, but a save is refused.
    ExpectRefused<TQEKTagsContainerM4A>(cut, edit, "atom tree is damaged", "cut movie atom");
}
