/*
 * Checks the tag record, its base class and the helpers around them by setting values and reading
 * them back. Most record tests go through the setters, which cut, clean and report; a few
 * subclasses write straight into the protected texts instead, to show that Assign and Mix pass on
 * what a setter would have changed. Notices are counted by hooking a counter to OnChange, so where
 * a test hooks it decides which changes count. Assign, Mix and Generalize each take a second
 * record and differ in what wins: the other's values, the missing or better ones, or the common
 * ones.
 */
#include "runtime/audioinfo/NUQ.FileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

// Counts the record's change notices.
struct ChangeCounter : TObject {
    int count = 0;
    void OnChange(TObject*) { ++count; }
};

// The counter is hooked before each test body runs, so the first set in a test already counts. It
// is declared before the record and so destroyed after it: a notice raised while the record goes
// away would still find a live target.
class FileInfoTest : public ::testing::Test {
protected:
    void SetUp() override { info.OnChange = TNotifyEvent(&counter, &ChangeCounter::OnChange); }
    ChangeCounter counter;
    TNUQFileInfo info;
};

// A tag record whose texts came from an 8-bit source of unknown code page.
class UnsureInfo : public TNUQFileInfo {
public:
    // Mix treats such a source differently: its texts fill empty ones but do not replace a text
    // that is there, even with preferBetter.
    Integer GetSourceEncoding() const override { return NUQSourceEncodingUnsure; }
};

// The bytes merely start like an image; no test here decodes them. Two calls with equal bytes give
// two objects, which lets the tests tell a shared container from an equal one. The stream ends
// with the call, so the container cannot go back to it later.
ComPtr<INUQImageContainer> Container(const std::string& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), Int64(bytes.size()));
    return ComPtr<INUQImageContainer>(new TNUQImageContainer(&s));
}

// Four letters, as many as in "Kino", so that in the Mix cases length cannot be what decides
// between the two.
const UnicodeString Cyrillic = u"\u041A\u0438\u043D\u043E"; // code page 1250 cannot carry it

} // namespace

TEST_F(FileInfoTest, SetStringCutsToTheFieldLimitAndBlanksControlCharacters) {
    // Short fields such as the title end at 256 characters, while lyrics, comment and cue sheet
    // end at 65535. The comment is tried with 65536, just one too many, to pin the limit exactly.
    info.SetTitle(UnicodeString(300, u'x'));
    EXPECT_EQ(info.GetTitle().size(), 256u);
    info.SetLyrics(UnicodeString(70000, u'y'));
    EXPECT_EQ(info.GetLyrics().size(), 65535u);
    info.SetComment(UnicodeString(65536, u'c'));
    EXPECT_EQ(info.GetComment().size(), 65535u);
    info.SetCueSheet(UnicodeString(65600, u'q'));
    EXPECT_EQ(info.GetCueSheet().size(), 65535u);
    // The zero character is joined on as a counted string, because a plain literal would end
    // there. Tab and zero each become one blank, so the text keeps its five characters.
    info.SetArtist(UnicodeString(u"a\tb", 3) + UnicodeString(1, u'\0') + u"c");
    EXPECT_EQ(info.GetArtist(), u"a b c");
    // Indexes outside 0..15 read empty and write nothing.
    info.SetString(16, u"x");
    // A negative index has to be caught as well as one past the end.
    info.SetString(-1, u"x");
    EXPECT_EQ(info.GetString(16), u"");
    EXPECT_EQ(info.GetString(fisArtist), info.GetArtist());

    // Assign stores the texts as they are: neither cut nor cleaned.
    class RawFill : public TNUQFileInfo {
    public:
        // Writing to strings_ goes round the setter, the way to get an overlong text with a tab
        // into a record.
        void Put(Integer i, const UnicodeString& s) { strings_.Set(std::size_t(i), s); }
    } long_;
    TNUQFileInfo raw;
    long_.Put(fisTitle, UnicodeString(300, u't') + u"\t");
    raw.Assign(&long_);
    EXPECT_EQ(raw.GetTitle().size(), 301u);
    EXPECT_EQ(raw.GetTitle().back(), u'\t');
}

TEST_F(FileInfoTest, NotificationsFireOncePerEffectiveChange) {
    // Setting an equal value is silent. By the check for 4 the artist, the album gain, the file
    // size and the file name have each been set twice and counted once.
    info.SetArtist(u"A");
    info.SetArtist(u"A");
    EXPECT_EQ(counter.count, 1);
    info.SetAlbumGain(-3.5f);
    info.SetAlbumGain(-3.5f);
    info.SetFileSize(10);
    info.SetFileSize(10);
    info.SetFileName(u"/m/a.mp3");
    info.SetFileName(u"/m/a.mp3");
    EXPECT_EQ(counter.count, 4);
    // The file name compares case-sensitively.
    info.SetFileName(u"/m/A.mp3");
    EXPECT_EQ(counter.count, 5);

    // BeginUpdate nests: ten changes of tempo stay silent through the inner EndUpdate, and the
    // outer one reports them together as a single notice.
    counter.count = 0;
    info.BeginUpdate();
    info.BeginUpdate();
    for (int i = 0; i < 10; ++i)
        info.SetBPM(SmallInt(100 + i));
    info.EndUpdate();
    EXPECT_EQ(counter.count, 0);
    info.EndUpdate();
    EXPECT_EQ(counter.count, 1);
    // An unmatched EndUpdate is harmless.
    info.EndUpdate();
    // The count goes from 1 to 2 here, so the surplus EndUpdate neither raised a notice itself nor
    // left the record holding back later ones.
    info.SetBPM(1);
    EXPECT_EQ(counter.count, 2);

    // A negative tempo is stored as 0, the value that stands for none.
    info.SetBPM(-5);
    EXPECT_EQ(info.GetBPM(), 0);
}

TEST_F(FileInfoTest, AssignCopiesEverythingWithAtMostOneNotice) {
    TNUQFileInfo source;
    source.SetFileName(u"/music/a.flac");
    source.SetAlbum(u"Album");
    source.SetTrack(u"3/9");
    source.SetFileSize(1234);
    source.SetTrackGain(-6.5f);
    source.SetTrackPeak(0.9f);
    source.SetAlbumGain(-7.f);
    source.SetAlbumPeak(1.f);
    source.SetBPM(120);
    source.SetMark(4);
    // StreamInfo() gives a reference, so its fields are filled in place rather than through
    // setters.
    source.StreamInfo().Codec = u"FLAC";
    source.StreamInfo().Duration = 1000;
    source.SetAlbumArt(Container("BMxx"));
    source.CustomFields()->Add("MOOD", "calm");

    // More than a dozen values change, yet the listener hears once.
    info.Assign(&source);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(info.GetFileName(), u"/music/a.flac");
    EXPECT_EQ(info.GetAlbum(), u"Album");
    EXPECT_EQ(info.GetTrackNumber(), u"3");
    EXPECT_EQ(info.GetFileSize(), 1234);
    EXPECT_EQ(info.GetTrackGain(), -6.5f);
    EXPECT_EQ(info.GetTrackPeak(), 0.9f);
    EXPECT_EQ(info.GetAlbumGain(), -7.f);
    EXPECT_EQ(info.GetAlbumPeak(), 1.f);
    EXPECT_EQ(info.GetBPM(), 120);
    EXPECT_EQ(info.GetMark(), 4);
    EXPECT_TRUE(info.StreamInfo() == source.StreamInfo());
    EXPECT_EQ(info.GetAlbumArt().Get(), source.GetAlbumArt().Get()); // shared, not copied
    // Added as "MOOD" and found as "mood": field names ignore case in the copy too.
    EXPECT_EQ(info.CustomFields()->GetValue("mood"), "calm");

    // The same record again changes nothing and says nothing.
    info.Assign(&source);
    EXPECT_EQ(counter.count, 1);
    // A mark alone is a change too.
    source.SetMark(5);
    info.Assign(&source);
    EXPECT_EQ(counter.count, 2);

    // A base record fills the base fields and leaves the full record's own.
    TNUQCustomFileInfo base;
    base.SetTitle(u"T");
    base.SetFileName(u"/music/a.flac");
    // The base record has no album, and its empty text replaces "Album": base fields are
    // overwritten, not merged. The mark belongs to the full record and stays at 5.
    info.Assign(&base);
    EXPECT_EQ(info.GetTitle(), u"T");
    EXPECT_EQ(info.GetAlbum(), u"");
    EXPECT_EQ(info.GetMark(), 5);

    // nil clears but keeps the file name.
    info.Assign(nullptr);
    EXPECT_TRUE(info.IsEmpty());
    EXPECT_EQ(info.GetFileName(), u"/music/a.flac");
    EXPECT_EQ(info.GetFileSize(), 0);
}

TEST_F(FileInfoTest, CloneMakesTheRecordsOwnClass) {
    UnsureInfo source;
    source.SetArtist(u"Artist");
    source.SetMark(3);
    // Clone is called on a class derived from the full record. The cast accepts TNUQFileInfo or
    // anything below it, and the mark coming over shows that more than the base fields were
    // copied.
    std::unique_ptr<TNUQCustomFileInfo> copy = source.Clone();
    ASSERT_NE(dynamic_cast<TNUQFileInfo*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetArtist(), u"Artist");
    EXPECT_EQ(static_cast<TNUQFileInfo*>(copy.get())->GetMark(), 3);
    TNUQCustomFileInfo base;
    base.SetTitle(u"x");
    auto baseCopy = base.Clone();
    EXPECT_EQ(baseCopy->ClassType(), ClassOf<TNUQCustomFileInfo>());
    EXPECT_EQ(baseCopy->GetTitle(), u"x");
}

TEST(FileInfo, NumberAndTotalTexts) {
    // Each row sets one half of a "number/total" text and gives the whole text expected. Emptying
    // the total drops the slash ("8/12" becomes "8"), while emptying the number keeps it ("/10"),
    // since the total could not be told from a number otherwise. A value with a slash of its own,
    // "3/9", replaces both halves.
    struct Case {
        const char16_t* start;
        enum { Number, Total } what;
        const char16_t* value;
        const char16_t* result;
    } cases[] = {
        {u"7/12", Case::Number, u"8", u"8/12"},  {u"8/12", Case::Total, u"", u"8"},
        {u"7/12", Case::Number, u"3/9", u"3/9"}, {u"", Case::Total, u"12", u"/12"},
        {u"5", Case::Total, u"10", u"5/10"},     {u"5/10", Case::Number, u"", u"/10"},
        {u"", Case::Number, u"4", u"4"},
    };
    for (const auto& c : cases) {
        // Track and disk follow the same rules, so every row runs for both.
        for (Integer field : {Integer(fisTrack), Integer(fisDisk)}) {
            TNUQCustomFileInfo info;
            info.SetString(field, c.start);
            const bool track = field == fisTrack;
            if (c.what == Case::Number)
                track ? info.SetTrackNumber(c.value) : info.SetDiskNumber(c.value);
            else
                track ? info.SetTrackTotal(c.value) : info.SetDiskTotal(c.value);
            // The pointer difference prints the index of the failing row.
            EXPECT_EQ(info.GetString(field), c.result) << (&c - cases) << " " << field;
        }
    }
    TNUQCustomFileInfo info;
    info.SetTrack(u"7/12");
    EXPECT_EQ(info.GetTrackNumber(), u"7");
    EXPECT_EQ(info.GetTrackTotal(), u"12");
    info.SetDisk(u"2");
    EXPECT_EQ(info.GetDiskNumber(), u"2");
    EXPECT_EQ(info.GetDiskTotal(), u"");
}

TEST(FileInfo, MixFillsWhatIsMissing) {
    // With preferBetter, letters that code page 1250 lacks count before length: the Cyrillic text
    // stays against the longer "Kino and more". Length decides between two plain texts, and a tie
    // leaves the own one. Without preferBetter a text that is there stays, even if shorter.
    struct Case {
        UnicodeString own, other;
        bool preferBetter, unsure;
        UnicodeString result;
    } cases[] = {
        {u"Kino", Cyrillic, true, false, Cyrillic}, // the other carries what 1250 cannot
        {Cyrillic, u"Kino and more", true, false, Cyrillic},
        {u"Short", u"Longer one", true, false, u"Longer one"}, // two plain texts: the longer
        {u"Same1", u"Same2", true, false, u"Same1"},           // equally long: the own
        {u"Kino", Cyrillic, true, true, u"Kino"},              // an unsure source only fills
        {u"", Cyrillic, true, true, Cyrillic},
        {u"Short", u"Longer one", false, false, u"Short"},
        {u"", u"x", false, false, u"x"},
        {u"Own", u"", true, false, u"Own"},
    };
    for (const auto& c : cases) {
        TNUQFileInfo own;
        own.SetArtist(c.own);
        std::unique_ptr<TNUQFileInfo> other(c.unsure ? new UnsureInfo : new TNUQFileInfo);
        other->SetArtist(c.other);
        own.Mix(other.get(), c.preferBetter);
        EXPECT_TRUE(own.GetArtist() == c.result) << c.preferBetter << c.unsure;
    }

    // Numbers have no better or worse: the own track gain of -2 stays against -3, and the values
    // still unset are taken from the other record.
    TNUQFileInfo own, other;
    own.SetTrackGain(-2.f);
    other.SetTrackGain(-3.f);
    other.SetAlbumGain(-4.f);
    other.SetTrackPeak(0.5f);
    other.SetAlbumPeak(0.7f);
    other.SetBPM(128);
    other.SetMark(2);
    other.SetAlbumArt(Container("GIF8"));
    other.SetFileName(u"/other");
    other.SetFileSize(99);
    other.CustomFields()->Add("X", "1");
    ChangeCounter counter;
    // Hooked after the own gain was set, so the single notice stands for the six values Mix takes
    // over.
    own.OnChange = TNotifyEvent(&counter, &ChangeCounter::OnChange);
    own.Mix(&other, true);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(own.GetTrackGain(), -2.f);
    EXPECT_EQ(own.GetAlbumGain(), -4.f);
    EXPECT_EQ(own.GetTrackPeak(), 0.5f);
    EXPECT_EQ(own.GetAlbumPeak(), 0.7f);
    EXPECT_EQ(own.GetBPM(), 128);
    EXPECT_EQ(own.GetMark(), 2);
    EXPECT_EQ(own.GetAlbumArt().Get(), other.GetAlbumArt().Get());
    // Not mixed: file name, size, stream info, custom fields.
    EXPECT_EQ(own.GetFileName(), u"");
    EXPECT_EQ(own.GetFileSize(), 0);
    EXPECT_EQ(own.CustomFields()->Count(), 0);
    // Mix writes texts directly: no cut applies.
    class Long : public TNUQFileInfo {
    public:
        // Longer than the 256 characters a setter would leave, so a cut inside Mix would show.
        Long() { strings_.Set(fisTitle, UnicodeString(400, u'l')); }
    } longer;
    own.Mix(&longer, true);
    EXPECT_EQ(own.GetTitle().size(), 400u);
}

TEST(FileInfo, GeneralizeKeepsOnlyCommonValues) {
    // The tolerance grows with the value: at 5 a difference of 0.0004 still counts as equal and
    // 0.0006 does not, while at -12 a difference of 0.001 passes.
    struct GainCase {
        float a, b;
        bool kept;
    } gains[] = {
        {0.5f, 0.6f, false},   {5.0f, 5.0004f, true},   {5.0f, 5.0006f, false}, {0.f, 0.00005f, true},
        {0.f, 0.0002f, false}, {-12.f, -12.001f, true}, {1.f, 1.f, true},
    };
    for (const auto& g : gains) {
        TNUQFileInfo a, b;
        a.SetTrackGain(g.a);
        a.SetAlbumGain(g.a);
        a.SetTrackPeak(g.a);
        a.SetAlbumPeak(g.a);
        b.SetTrackGain(g.b);
        b.SetAlbumGain(g.b);
        b.SetTrackPeak(g.b);
        b.SetAlbumPeak(g.b);
        a.Generalize(&b);
        // Where the two agree, the record keeps its own number rather than the other's; where they
        // differ, the field goes back to 0.
        const float expected = g.kept ? g.a : 0.f;
        EXPECT_EQ(a.GetTrackGain(), expected) << g.a << " " << g.b;
        EXPECT_EQ(a.GetAlbumGain(), expected);
        EXPECT_EQ(a.GetTrackPeak(), expected);
        EXPECT_EQ(a.GetAlbumPeak(), expected);
    }

    TNUQFileInfo a, b;
    // Texts are compared without regard to case, and the spelling of the record being generalized
    // survives.
    a.SetGenre(u"Rock");
    b.SetGenre(u"rock");
    a.SetArtist(u"One");
    b.SetArtist(u"Two");
    a.SetBPM(120);
    b.SetBPM(121);
    a.SetMark(3);
    b.SetMark(3);
    a.SetAlbumArt(Container("BM123"));
    b.SetAlbumArt(Container("BM123")); // equal bytes, another object
    a.SetFileName(u"/a");
    b.SetFileName(u"/b");
    a.Generalize(&b);
    EXPECT_EQ(a.GetGenre(), u"Rock");
    EXPECT_EQ(a.GetArtist(), u"");
    EXPECT_EQ(a.GetBPM(), 0);
    EXPECT_EQ(a.GetMark(), 3);
    EXPECT_TRUE(a.GetAlbumArt());
    EXPECT_EQ(a.GetFileName(), u"/a");
    // One byte differs now, which is enough to drop the art: the comparison above was by content,
    // not by object.
    b.SetAlbumArt(Container("BM124"));
    b.SetMark(1);
    a.Generalize(&b);
    EXPECT_FALSE(a.GetAlbumArt());
    EXPECT_EQ(a.GetMark(), 0);
}

TEST(FileInfo, EmptinessAndClearing) {
    TNUQFileInfo info;
    EXPECT_TRUE(info.IsEmpty());
    info.SetFileName(u"/x.mp3");
    info.SetFileSize(5);
    info.StreamInfo().Bitrate = 128;
    EXPECT_TRUE(info.IsEmpty()); // name, size and stream info do not count
    info.CustomFields()->Add("A", "b");
    EXPECT_FALSE(info.IsEmpty());
    // The qualified name bypasses the virtual call and asks the base version, which does not look
    // at custom fields.
    EXPECT_TRUE(static_cast<TNUQCustomFileInfo&>(info).TNUQCustomFileInfo::IsEmpty());
    info.CustomFields()->Clear();
    info.SetMark(1);
    EXPECT_FALSE(info.IsEmpty());
    info.SetMark(0);
    info.SetAlbumArt(Container("BM"));
    EXPECT_FALSE(info.IsEmpty());
    info.SetTrackPeak(0.1f);

    ChangeCounter counter;
    // Hooked only after the record is filled, so the count covers Clear alone.
    info.OnChange = TNotifyEvent(&counter, &ChangeCounter::OnChange);
    info.Clear();
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(info.IsEmpty());
    EXPECT_EQ(info.GetFileName(), u"/x.mp3");
    EXPECT_EQ(info.GetFileSize(), 0);
    EXPECT_TRUE(info.StreamInfo() == TNUQStreamInfo());

    info.SetAlbumArt(Container("BM"));
    counter.count = 0;
    // Unlike Clear, this drops the art without a notice, so a listener does not learn of it from
    // here.
    info.ClearAlbumArt();
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(info.GetAlbumArt());
}

TEST(FileInfo, CustomFieldsFindTheLastOfANameIgnoringCase) {
    TNUQFileInfo info;
    ChangeCounter counter;
    info.OnChange = TNotifyEvent(&counter, &ChangeCounter::OnChange);
    TNUQFileInfoCustomFields& f = *info.CustomFields();
    // Add returns the new item's index, and each Add is reported through the record that owns the
    // list.
    EXPECT_EQ(f.Add("Mood", "calm"), 0);
    EXPECT_EQ(f.Add("Other", "x"), 1);
    EXPECT_EQ(f.Add("MOOD", "wild"), 2);
    EXPECT_EQ(counter.count, 3);
    EXPECT_EQ(f.Find("mood"), 2);
    EXPECT_EQ(f.GetValue("mOOd"), "wild");
    EXPECT_EQ(f.Find("absent"), -1);
    EXPECT_EQ(f.GetValue("absent"), "");
    TNUQFileInfoCustomField* item = nullptr;
    EXPECT_TRUE(f.Find("other", item));
    EXPECT_EQ(item->Data, "x");
    // Remove takes the last match, as Find does. "MOOD" at index 2 goes, and the earlier "Mood"
    // with "calm" shows again.
    f.Remove("mood");
    EXPECT_EQ(f.GetValue("mood"), "calm");
    EXPECT_EQ(f.Count(), 2);
    // Names differ in length or letters.
    EXPECT_FALSE(TNUQFileInfoCustomFields::SameName("MOODS", "mood"));
    EXPECT_TRUE(TNUQFileInfoCustomFields::SameName("", ""));

    TNUQFileInfoCustomFields copy;
    // A leftover item that Assign has to throw away: the copy ends with two items, not three.
    copy.Add("z", "z");
    copy.Assign(&f);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(0)->Name, "Mood");
    EXPECT_EQ(copy.Items(1)->Name, "Other");
    EXPECT_TRUE(copy.Equals(&f));
}

TEST(FileInfo, ChaptersKnowTheirPlace) {
    TNUQChapters chapters;
    EXPECT_EQ(chapters.Add(UnicodeString(u"Intro"), 0.0, 12.5), 0);
    // The raw bytes are the UTF-8 form of the Cyrillic constant, so this overload has to decode
    // them. A finish of -1 is kept as given.
    EXPECT_EQ(chapters.Add(RawByteString("\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"), 12.5, -1), 1);
    EXPECT_EQ(chapters.Items(1)->Name, Cyrillic);
    EXPECT_EQ(chapters.Items(1)->GetIndex(), 1);
    EXPECT_EQ(chapters.Items(1)->Finish, -1);
    EXPECT_EQ(chapters.Items(0)->Owner, &chapters);
    TNUQChapter loose;
    EXPECT_EQ(loose.GetIndex(), -1);
}

TEST(FileInfo, KeeperOwnsItsRecordUntilTheLastReference) {
    // Reports its own destruction through a flag that lives outside it, since the object cannot be
    // asked once it is gone.
    struct Watch : TNUQCustomFileInfo {
        bool* gone;
        explicit Watch(bool* g) : gone(g) {}
        ~Watch() override { *gone = true; }
    };
    bool gone = false;
    {
        ComPtr<INUQFileInfo> keeper(new TNUQFileInfoKeeper(std::make_unique<Watch>(&gone)));
        ComPtr<INUQFileInfo> second = keeper;
        // One of two references goes; the record has to live on through the other until the block
        // ends.
        keeper = nullptr;
        EXPECT_FALSE(gone);
        second->GetData()->SetTitle(u"kept");
        EXPECT_EQ(second->GetData()->GetTitle(), u"kept");
    }
    EXPECT_TRUE(gone);
    // Made without a record, the keeper supplies a full one, not just the base class.
    ComPtr<INUQFileInfo> empty(new TNUQFileInfoKeeper());
    EXPECT_NE(dynamic_cast<TNUQFileInfo*>(empty->GetData()), nullptr);
    EXPECT_TRUE(empty.As<INUQFileInfo>());
}

TEST(FileInfo, TitlesFromTagsOrTheFileName) {
    // The title decides: with it the artist is put in front if known, without it the artist is
    // ignored and the file name with its extension is used. For a stream address that is the part
    // after the last slash.
    EXPECT_EQ(TNUQFileInfoUtils::GetFileTitle(u"/m/x.mp3", u"A", u"T"), u"A - T");
    EXPECT_EQ(TNUQFileInfoUtils::GetFileTitle(u"/m/x.mp3", u"", u"T"), u"T");
    EXPECT_EQ(TNUQFileInfoUtils::GetFileTitle(u"/m/x.mp3", u"A", u""), u"x.mp3");
    EXPECT_EQ(TNUQFileInfoUtils::GetFileTitle(u"http://radio/stream", u"", u""), u"stream");
    TNUQCustomFileInfo info;
    info.SetFileName(u"/m/y.ogg");
    info.SetArtist(u"B");
    EXPECT_EQ(TNUQFileInfoUtils::GetFileTitle(&info), u"y.ogg");
    info.SetTitle(u"S");
    EXPECT_EQ(TNUQFileInfoUtils::GetFileTitle(&info), u"B - S");

    // Marker values, to show that a failed split leaves both outputs untouched.
    UnicodeString artist = u"keep", title = u"keep";
    // The split is at the first " - ", so later dashes stay in the title. The blanks are part of
    // the separator: "Artist-Song" is not split.
    EXPECT_TRUE(TNUQFileInfoUtils::ExtractArtistAndTitleFromFileName(u"/Music/Artist - Song - Live.mp3",
                                                                     artist, title));
    EXPECT_EQ(artist, u"Artist");
    EXPECT_EQ(title, u"Song - Live");
    artist = title = u"keep";
    EXPECT_FALSE(
        TNUQFileInfoUtils::ExtractArtistAndTitleFromFileName(u"/Music/Artist-Song.mp3", artist, title));
    EXPECT_EQ(artist, u"keep");
    EXPECT_EQ(title, u"keep");
    // The dash in the folder does not count.
    EXPECT_FALSE(TNUQFileInfoUtils::ExtractArtistAndTitleFromFileName(u"/A - B/Song.mp3", artist, title));
}

// The texts keep only what is set: every order of setting, replacing and emptying reads back as a
// plain array of sixteen would, also through copies and moves.
TEST(FileInfo, TextsReadBackAsAPlainArrayWould) {
    std::array<UnicodeString, NUQFileInfoStringCount> expected;
    TNUQFileInfoTexts texts;
    unsigned seed = 7;
    for (int step = 0; step < 2000; ++step) {
        // A fixed seed makes each run take the same steps, so a failure can be repeated. The
        // product wraps, which is well defined for unsigned.
        seed = seed * 1103515245u + 12345u;
        // Index and length come from higher bits, because the lowest bits of such a generator
        // repeat after a few steps.
        const std::size_t index = (seed >> 8) % NUQFileInfoStringCount;
        // One pick in four empties the text; the others give 5, 10 or 15 characters, with a letter
        // that changes from step to step.
        const unsigned pick = (seed >> 16) % 4;
        const UnicodeString value =
            pick == 0 ? UnicodeString() : UnicodeString(pick * 5, char16_t(u'a' + step % 26));
        expected[index] = value;
        texts.Set(index, value);
        if (step % 97 == 0) {
            // Copied and then moved back, so the following steps work on storage that has been
            // through both.
            TNUQFileInfoTexts copy(texts);
            texts = std::move(copy);
        }
        if (step % 401 == 0) {
            texts.Clear();
            expected.fill(UnicodeString());
        }
        // All texts are compared after each step, not just the one set, so a change that disturbs
        // a neighbour is caught where it happens.
        for (std::size_t i = 0; i < NUQFileInfoStringCount; ++i)
            ASSERT_EQ(texts[i], expected[i]) << "step " << step << ", text " << i;
        ASSERT_EQ(texts.Empty(),
                  std::all_of(expected.begin(), expected.end(), [](auto& s) { return s.empty(); }));
    }
    // One past the last index reads as empty instead of failing.
    EXPECT_TRUE(texts[NUQFileInfoStringCount].empty());
}
