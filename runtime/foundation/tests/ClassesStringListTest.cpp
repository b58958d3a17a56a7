/*
 * These tests fix the behaviour of the string lists: how text is split into lines, how name and
 * value pairs are read, how items hold objects and interfaces, how sorting works, and which bytes
 * files and streams contain. Most tests fill a list, act on it and compare all items in order. The
 * file tests compare raw bytes, partly against the output of the iconv tool, so that the expected
 * result does not come from the code under test. Index arguments outside the list are ignored or
 * answered with an empty value, so callers get no exception for them.
 */
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/tests/PinnedLocaleTest.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/FileInfo.h"
#include "platform/win/Files.h"

#include "testing/TestSupport.h"

#include <sys/stat.h>

namespace {

using Strings = std::vector<UnicodeString>;

struct INothing : IUnknown {
    ZOLV_INTERFACE(INothing, "{7D0F2A61-3C4B-4E59-9A1D-2B6C8E4F0A13}")
};

Strings ItemsOf(const TVUXStringList& list) {
    Strings r;
    for (Integer i = 0; i < list.Count(); ++i)
        r.push_back(list.GetString(i));
    return r;
}

void Fill(TVUXStringList& list, const Strings& items) {
    for (const UnicodeString& s : items)
        list.Add(s);
}

class StringList : public PinnedLocaleTest {};

// Counts its own destruction, to show who releases interface references.
class Tracked : public TVUXInterfacedObject {
public:
    // The construction reference keeps the count above zero here, so releasing the temporary
    // pointer does not reach zero.
    explicit Tracked(int* destroyed) : destroyed_(destroyed) {
        // A reference taken and dropped while constructing must not free the object.
        ComPtr<IUnknown> self(static_cast<IUnknown*>(this));
    }
    ~Tracked() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// Counted objects come from rtl::New alone: a plain new, ::new, std::make_shared, std::make_unique
// or a variable of one would keep the construction reference, and none compiles.
template <class T>
concept GlobalNewCompiles = requires(int* p) {
    ::new T(p);
};
template <class T>
concept NewCompiles = requires(int* p) {
    new T(p);
};
// The class stays abstract until rtl::Made wraps it, which is why none of the usual ways to create
// an object accept it.
static_assert(std::is_abstract_v<Tracked> && !std::is_constructible_v<Tracked, int*>);
static_assert(!GlobalNewCompiles<Tracked> && !NewCompiles<Tracked>);
static_assert(!std::is_abstract_v<rtl::Made<Tracked>>);

// CR LF is one break, but LF CR is two, so a, LF, CR, b has an empty line in the middle. A line
// separator followed by CR LF also counts as one break. A break at the very end adds no empty
// item: CR LF alone gives one empty line and an empty text gives none.
TEST_F(StringList, TextSplitsAtCrLfAndLineSeparator) {
    const struct {
        UnicodeString text;
        Strings items;
    } cases[] = {
        {u"a\r\nb\r\n", {u"a", u"b"}},
        {u"a\n\rb", {u"a", u"", u"b"}},
        {u"\r\n", {u""}},
        {u"", {}},
        {u"a\u2028\r\nb", {u"a", u"b"}},
        {u"a\u2028b\rc\nd", {u"a", u"b", u"c", u"d"}},
        {u"a\n\nb", {u"a", u"", u"b"}},
        {u"last line", {u"last line"}},
        {u"\r\r", {u"", u""}},
    };
    for (const auto& c : cases) {
        TVUXStringList list;
        // Present beforehand to show that SetText replaces the items and does not append to them.
        list.Add(u"old");
        list.SetText(c.text);
        EXPECT_EQ(ItemsOf(list), c.items) << rtl::Utf16ToUtf8(c.text);
    }
    TVUXStringList list;
    list.SetText(u"a\r\nb\r\n");
    EXPECT_EQ(list.GetText(), u"a\r\nb\r\n");
    // The flag decides only whether the separator also follows the last item.
    EXPECT_EQ(list.GetAsText(u";", false), u"a;b");
    EXPECT_EQ(list.GetAsText(u";", true), u"a;b;");
}

TEST_F(StringList, NamesAndValues) {
    TVUXStringList list;
    Fill(list, {u"plain", u"k=v=w", u"x=1", u"X=2", u"=empty name"});
    // An item without the delimiter has no name, and its whole text is the value.
    EXPECT_EQ(list.GetName(0), u"");
    EXPECT_EQ(list.GetValue(0), u"plain");
    // Only the first delimiter splits, so k=v=w gives the name k and the value v=w.
    EXPECT_EQ(list.GetName(1), u"k");
    EXPECT_EQ(list.GetValue(1), u"v=w");
    // The last match wins, and case is ignored by default.
    EXPECT_EQ(list.IndexOfName(u"x"), 3);
    EXPECT_EQ(list.GetValueFromName(u"x"), u"2");
    EXPECT_EQ(list.IndexOfName(u""), 4);
    EXPECT_EQ(list.IndexOfName(u"missing"), -1);
    EXPECT_EQ(list.GetValueFromName(u"missing"), u"");

    list.SetValueFromName(u"x", u"3");
    // The write goes to the last match, item 3, and replaces the whole item, so X=2 becomes x=3
    // with the name as the caller spelled it.
    EXPECT_EQ(list.GetString(3), u"x=3");
    // A name that is not found is appended as a new item.
    list.SetValueFromName(u"new", u"4");
    EXPECT_EQ(list.Last(), u"new=4");

    list.IgnoreCase = false;
    EXPECT_EQ(list.IndexOfName(u"X"), -1); // item 3 now reads "x=3"
    list.Delimiter = u':';
    // With a colon as delimiter, k=v=w no longer contains one and so has no name.
    EXPECT_EQ(list.GetName(1), u"");
}

TEST_F(StringList, ReceivesStrings) {
    TVUXStringList list;
    ComPtr<IStringReceiver> receiver;
    ASSERT_TRUE(Supports(static_cast<TObject*>(&list), receiver));
    // What is sent through the interface lands in the list itself, in the order of the calls.
    receiver->DoAdd(u"one");
    receiver->DoAdd(u"two");
    EXPECT_EQ(ItemsOf(list), (Strings{u"one", u"two"}));
}

TEST_F(StringList, InvalidIndexesAreIgnored) {
    TVUXStringList list;
    Fill(list, {u"a", u"b"});
    // With two items, the valid insert positions are 0 to 2. Positions 3 and -1 do nothing, while
    // position 2 appends.
    list.Insert(3, u"c");
    list.Insert(-1, u"c");
    EXPECT_EQ(ItemsOf(list), (Strings{u"a", u"b"}));
    list.Insert(2, u"c");
    EXPECT_EQ(list.Last(), u"c");
    EXPECT_FALSE(list.Delete(3));
    EXPECT_FALSE(list.Exchange(0, 3));
    EXPECT_TRUE(list.Exchange(0, 2));
    EXPECT_EQ(ItemsOf(list), (Strings{u"c", u"b", u"a"}));
    // Reads outside the list give an empty string or null, and the writes below leave the list as
    // it is.
    EXPECT_EQ(list.GetString(7), u"");
    EXPECT_EQ(list.GetObject(-1), nullptr);
    EXPECT_EQ(list.GetInterface(3), nullptr);
    list.SetString(5, u"x");
    list.SetObject(5, &list);
    EXPECT_EQ(list.Count(), 3);
    TVUXStringList empty;
    EXPECT_EQ(empty.First(), u"");
    EXPECT_EQ(empty.Last(), u"");
}

TEST_F(StringList, RemoveAndDuplicates) {
    TVUXStringList list;
    Fill(list, {u"A", u"a", u"A"});
    // Returns how many items were removed. Case is ignored by default, so a and the second A are
    // both duplicates of the first.
    EXPECT_EQ(list.RemoveDuplicates(), 2);
    EXPECT_EQ(ItemsOf(list), (Strings{u"A"}));

    TObject marker;
    list.Add(u"b", &marker);
    list.Add(u"c");
    // Remove returns the index the item had, or -1 when nothing matches. It accepts a text, an
    // object, or the object's address as a number.
    EXPECT_EQ(list.Remove(u"C"), 2);
    EXPECT_EQ(list.Remove(&marker), 1);
    EXPECT_EQ(list.Remove(u"zzz"), -1);
    list.Add(u"d", &marker);
    EXPECT_EQ(list.Remove(reinterpret_cast<NativeUInt>(&marker)), 1);
    EXPECT_EQ(ItemsOf(list), (Strings{u"A"}));
}

TEST_F(StringList, CapacityGrowsInSteps) {
    TVUXStringList list;
    Strings seen;
    std::vector<Integer> capacities;
    for (int i = 0; i < 80; ++i) {
        list.Add(u"x");
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // The list grows by 4 up to 12, then by 16 up to 76, then by a quarter: 76 + 76 / 4 = 95.
    EXPECT_EQ(capacities, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95}));
    list.SetCapacity(10);
    // The capacity cannot fall below the item count, so asking for 10 with 80 items gives 80.
    EXPECT_EQ(list.Capacity(), 80);
    list.SetCapacity(200);
    EXPECT_EQ(list.Capacity(), 200);
    list.Clear();
    // Clearing gives the storage back as well, not just the items.
    EXPECT_EQ(list.Capacity(), 0);
}

TEST_F(StringList, ItemsHoldInterfacesNotObjects) {
    int destroyed = 0;
    {
        TVUXStringList list;
        auto* obj = rtl::New<Tracked>(&destroyed);
        list.Add(u"one", obj, ComPtr<IUnknown>(static_cast<IUnknown*>(obj)));
        // Only the interface argument takes a reference. The object pointer stored beside it does
        // not count.
        EXPECT_EQ(obj->RefCount(), 1);
        TVUXStringList copy;
        copy.Append(&list);
        // The list reads from itself while it grows, so it must add only the items it had at the
        // start.
        copy.Append(&copy); // appending a list to itself doubles it
        EXPECT_EQ(copy.Count(), 2);
        EXPECT_EQ(copy.GetObject(1), obj);
        // One reference from list and two from the doubled copy.
        EXPECT_EQ(obj->RefCount(), 3);
        copy.Assign(&list);
        EXPECT_EQ(copy.Count(), 1);
        EXPECT_TRUE(copy.Delete(0));
        // Assign cut the copy down to one item and Delete removed that one, so only the reference
        // held by list remains.
        EXPECT_EQ(obj->RefCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(StringList, CountedObjectRefusesToDieWithReferences) {
    int destroyed = 0;
    auto* obj = rtl::New<Tracked>(&destroyed);
    EXPECT_EQ(obj->RefCount(), 0);
    obj->AddRef();
    try {
        // One reference is still out, so Free throws and leaves the object alive. The Release
        // below then drops the count to zero and destroys it, after which obj must not be used.
        rtl::Free(obj);
        FAIL() << "no exception";
    } catch (const EInvalidPointer& e) {
        EXPECT_EQ(e.Message(), u"Invalid Pointer");
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(destroyed, 1);

    TVUXUnknownObject plain;
    // This base class does no counting: both calls return -1, and an object of it can live on the
    // stack.
    EXPECT_EQ(plain.AddRef(), -1);
    EXPECT_EQ(plain.Release(), -1);
    void* intf = nullptr;
    EXPECT_EQ(plain.QueryInterface(IUnknown::IID, &intf), S_OK);
    EXPECT_EQ(plain.QueryInterface(IIDOf<INothing>(), &intf), E_NOINTERFACE);
}

TEST_F(StringList, SortedStringsStayOrderedAndUnique) {
    TVUXSortedStrings list;
    EXPECT_FALSE(list.IgnoreCase);
    for (const char16_t* s : {u"pear", u"", u"apple", u"Apple", u"pear", u"fig", u"apple"})
        list.Add(s);
    // The empty string and the exact duplicates are dropped. Case matters by default here, so
    // apple and Apple both stay, with the lower case first.
    EXPECT_EQ(ItemsOf(list), (Strings{u"apple", u"Apple", u"fig", u"pear"}));
    Integer at = -1;
    EXPECT_TRUE(list.Find(u"fig", at));
    EXPECT_EQ(at, 2);
    EXPECT_FALSE(list.Find(u"grape", at));
    // Even when nothing is found, the index says where the text belongs: grape goes after fig at
    // 2, so at 3.
    EXPECT_EQ(at, 3);
    EXPECT_EQ(list.IndexOf(u"APPLE"), -1);
    EXPECT_EQ(list.Add(u"zebra"), 4);
    list.Insert(0, u"kiwi"); // the index is ignored
    // The order is apple, Apple, fig, kiwi, pear, zebra, which puts kiwi at 3 although 0 was asked
    // for.
    EXPECT_EQ(list.IndexOf(u"kiwi"), 3);
    list.SetString(0, u"zz");
    // Changing an item's text moves it to its sorted place, so the former first item is now last.
    EXPECT_EQ(list.Last(), u"zz");

    TVUXSortedStrings folded;
    // Set before the first Add, so that the order and the duplicate check follow one rule from the
    // start.
    folded.IgnoreCase = true;
    folded.Add(u"a");
    folded.Add(u"A");
    EXPECT_EQ(folded.Count(), 1);
    EXPECT_EQ(folded.IndexOf(u"A"), 0);
}

TEST_F(StringList, DefaultSortIsCaseSensitiveLogicalSortCountsNumbers) {
    TVUXStringList list;
    ASSERT_TRUE(list.IgnoreCase);
    Fill(list, {u"B", u"b", u"B", u"a", u"b"});
    list.Sort();
    // Sort keeps b and B apart even though IgnoreCase is on for this list.
    EXPECT_EQ(ItemsOf(list), (Strings{u"a", u"b", u"b", u"B", u"B"}));

    list.SetText(u"file10\nfile2\nFile1");
    list.SortLogical();
    // Digits compare as numbers, so 2 comes before 10. Plain text order would put file10 before
    // file2.
    EXPECT_EQ(ItemsOf(list), (Strings{u"File1", u"file2", u"file10"}));

    list.Sort(
        [](const TVUXStringListItem& x, const TVUXStringListItem& y) { return y.FString.compare(x.FString); },
        false);
    EXPECT_EQ(ItemsOf(list), (Strings{u"file2", u"file10", u"File1"}));
}

// --- Files ---------------------------------------------------------------------------------------

// The list's text and the same text as iconv writes it, with a byte order mark where the
// encoding has one.
struct EncodedFile {
    TStringEncoding encoding;
    const char* iconvTarget;
    std::string bom;
};

std::string Iconv(const std::string& utf8, const char* target) {
    const auto dir = zolv::testing::MakeTempDir("iconv");
    zolv::testing::WriteFileBytes(dir / "in.txt", utf8);
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool({"iconv", "-f", "UTF-8", "-t", target, (dir / "in.txt").string()}, &out),
              0);
    return out;
}

TEST_F(StringList, SavesAndLoadsFilesByteExactInEveryEncoding) {
    ZOLV_REQUIRE_TOOL("iconv");
    const std::string text = "Caf\xC3\xA9 au lait\r\n\xE2\x82\xAC 5\r\n\r\nend\r\n"; // é, €, an empty line
    const EncodedFile files[] = {
        {stUnicode, "UTF-16LE", "\xFF\xFE"},
        {stUTF8, "UTF-8", "\xEF\xBB\xBF"},
        {stANSI, "CP1252", ""},
    };
    const auto dir = zolv::testing::MakeTempDir("lists");
    for (const EncodedFile& f : files) {
        SCOPED_TRACE(f.iconvTarget);
        // A target with a fixed byte order makes iconv write no mark, so the mark is put in front
        // here.
        const std::string expected = f.bom + Iconv(text, f.iconvTarget);
        TVUXStringList list;
        list.SetText(rtl::Utf8ToUtf16(text));
        ASSERT_EQ(list.Count(), 4);
        const auto path = dir / (std::string("saved-") + f.iconvTarget);
        const UnicodeString name = rtl::Utf8ToUtf16(path.string());
        ASSERT_TRUE(list.SaveToFile(name, f.encoding));
        EXPECT_EQ(zolv::testing::ReadFileBytes(path), expected);

        // Loading the iconv file: the mark decides, else the caller's encoding.
        const auto fixture = dir / (std::string("iconv-") + f.iconvTarget);
        zolv::testing::WriteFileBytes(fixture, expected);
        TVUXStringList loaded;
        // The same encoding is passed for all three files, but it takes effect only for the CP1252
        // one, which has no mark.
        ASSERT_TRUE(loaded.LoadFromFile(rtl::Utf8ToUtf16(fixture.string()), stANSI));
        EXPECT_EQ(ItemsOf(loaded), ItemsOf(list));
    }
}

// A list expected as UTF-8 whose file is 8-bit text (here under a UTF-8 locale, as on Linux)
// saves back in the code page it was read in, byte for byte, unless the user asks for another
// encoding or the text no longer fits that code page.
TEST_F(StringList, TextReadInAFallbackCodePageSavesBackInIt) {
    rtl::SetSystemAnsiCodePage(CP_UTF8);
    // "Песня о любви" / "Вторая строка текста" in CP1251.
    const std::string first = "\xCF\xE5\xF1\xED\xFF \xEE \xEB\xFE\xE1\xE2\xE8\r\n";
    const std::string cp1251 =
        first + "\xC2\xF2\xEE\xF0\xE0\xFF \xF1\xF2\xF0\xEE\xEA\xE0 \xF2\xE5\xEA\xF1\xF2\xE0\r\n";
    const auto dir = zolv::testing::MakeTempDir("lists");
    const auto path = dir / "ru.txt";
    const UnicodeString name = rtl::Utf8ToUtf16(path.string());
    // In the first round no setting names 1251, so it can only be derived from the bytes of the
    // file.
    for (const Cardinal systemCodePage : {0u, 1251u}) {
        SCOPED_TRACE(systemCodePage);
        DefaultCodePage = systemCodePage;
        // Written again in each round, because the saves below leave a different file behind.
        zolv::testing::WriteFileBytes(path, cp1251);
        TVUXStringList list;
        ASSERT_TRUE(list.LoadFromFile(name, stUTF8));
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.GetString(0), u"Песня о любви");
        EXPECT_EQ(list.LoadedCodePage(), 1251u);
        ASSERT_TRUE(list.SaveToFile(name, stUTF8));
        EXPECT_EQ(zolv::testing::ReadFileBytes(path), cp1251);
        list.SetString(1, u"Другая");
        ASSERT_TRUE(list.SaveToFile(name, stANSI));
        EXPECT_EQ(zolv::testing::ReadFileBytes(path), first + "\xC4\xF0\xF3\xE3\xE0\xFF\r\n");
        // The user's own choice stands, and so does a character the code page cannot hold.
        ASSERT_TRUE(list.SaveToFile(name, stUnicode));
        // The mark FF FE is followed by 1F 04, the low byte first of U+041F, the first letter of
        // the text.
        EXPECT_EQ(zolv::testing::ReadFileBytes(path).substr(0, 4), "\xFF\xFE\x1F\x04");
        // CP1251 has no such character, so the save falls back to the UTF-8 that was asked for,
        // with its mark.
        list.SetString(1, u"日");
        ASSERT_TRUE(list.SaveToFile(name, stUTF8));
        EXPECT_EQ(zolv::testing::ReadFileBytes(path).substr(0, 3), "\xEF\xBB\xBF");
    }
    // Text that is UTF-8, or read in the ANSI code page it was asked in, remembers nothing.
    DefaultCodePage = 0;
    zolv::testing::WriteFileBytes(path, "caf\xC3\xA9\r\n");
    TVUXStringList list;
    ASSERT_TRUE(list.LoadFromFile(name, stUTF8));
    EXPECT_EQ(list.LoadedCodePage(), 0u);
    rtl::SetSystemAnsiCodePage(1252);
    // A lone E9 before a line break is not valid UTF-8, so the file is read in the ANSI code page,
    // where it is é.
    zolv::testing::WriteFileBytes(path, "caf\xE9\r\n");
    ASSERT_TRUE(list.LoadFromFile(name, stAuto));
    EXPECT_EQ(list.First(), u"caf\u00E9");
    EXPECT_EQ(list.LoadedCodePage(), 0u);
}

TEST_F(StringList, FilesThatCannotBeOpenedOrAreEmpty) {
    const auto dir = zolv::testing::MakeTempDir("lists");
    TVUXStringList list;
    list.Add(u"kept");
    // A file that cannot be opened leaves the list untouched, whereas an empty file loads
    // successfully and clears it. A missing resource throws instead of returning false.
    EXPECT_FALSE(list.LoadFromFile(rtl::Utf8ToUtf16((dir / "missing.txt").string())));
    EXPECT_EQ(list.Count(), 1);
    zolv::testing::WriteFileBytes(dir / "empty.txt", "");
    EXPECT_TRUE(list.LoadFromFile(rtl::Utf8ToUtf16((dir / "empty.txt").string())));
    EXPECT_EQ(list.Count(), 0);
    list.Add(u"x");
    EXPECT_THROW(list.LoadFromResource(rtl::MainInstance(), u"NO_SUCH_LIST", RT_RCDATA), EResNotFound);
    EXPECT_FALSE(list.SaveToFile(rtl::Utf8ToUtf16((dir / "no-such-folder" / "f.txt").string())));
}

TEST_F(StringList, SaveToFileReplacesAReadOnlyFile) {
    const auto dir = zolv::testing::MakeTempDir("lists");
    const auto path = dir / "ro.txt";
    zolv::testing::WriteFileBytes(path, "old");
    // Takes away write permission, so that saving has to deal with the read-only state; afterwards
    // the file must be writable again.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const UnicodeString name = rtl::Utf8ToUtf16(path.string());
    TVUXStringList list;
    list.Add(u"new");
    ASSERT_TRUE(list.SaveToFile(name, stANSI));
    EXPECT_EQ(zolv::testing::ReadFileBytes(path), "new\r\n");
    EXPECT_EQ(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(StringList, StreamsWithAndWithoutMark) {
    TVUXStringList list;
    list.SetText(u"x\u20ACy");
    TBytesStream out;
    ASSERT_TRUE(list.SaveToStream(&out, stAuto));
    // With stAuto, saving writes UTF-16 with a mark, low byte first, so U+20AC appears as AC 20.
    EXPECT_EQ(out.Bytes(), (TBytes{0xFF, 0xFE, 'x', 0, 0xAC, 0x20, 'y', 0, '\r', 0, '\n', 0}));

    // No mark: the caller's encoding; stAuto reads the ANSI code page.
    const TBytes utf8{'x', 0xE2, 0x82, 0xAC};
    TBytesStream asUtf8(utf8);
    list.LoadFromStream(&asUtf8, stUTF8);
    EXPECT_EQ(list.First(), u"x\u20AC");
    TBytesStream asAnsi(utf8);
    list.LoadFromStream(&asAnsi, stAuto);
    // The same three bytes that made one euro sign in UTF-8 are three separate characters in code
    // page 1252.
    EXPECT_EQ(list.First(), u"x\u00E2\u201A\u00AC");
}

} // namespace
