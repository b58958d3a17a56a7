/*
 * Checks the numeric, list, text form, formatting and interface helpers, mainly by comparing
 * single calls with fixed results. The list helpers work on arrays of untyped pointers, so the
 * tests pass either pointers to items or plain integers of pointer size. Two pieces of shared
 * state are touched: FormatSettings, which is saved and put back, and the random seed, which is
 * set to make shuffles repeatable.
 */
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Both take the value, the low bound and the high bound, and differ only when the bounds cross.
// MaxMin applies the low bound last: 5 is cut to 0 and then raised to 10. MinMax applies the high
// bound last and ends at 0.
TEST(SysUtilsNumbers, ClampingLetsTheNamedBoundWin) {
    EXPECT_EQ(MaxMin(5, 10, 0), 10);
    EXPECT_EQ(MinMax(5, 10, 0), 0);
    EXPECT_EQ(MaxMin(5, 0, 10), 5);
    EXPECT_EQ(MinMax(-3, 0, 10), 0);
    // 2^40 does not fit in 32 bits; cut to that width it would be 0 and not reach the upper bound
    // of 7.
    EXPECT_EQ(MaxMin(Int64(1) << 40, Int64(0), Int64(7)), 7);
    EXPECT_FLOAT_EQ(MaxMin(5.0f, 10.0f, 0.0f), 10.0f);
    EXPECT_DOUBLE_EQ(MinMax(5.0, 10.0, 0.0), 0.0);
}

TEST(SysUtilsNumbers, SwapAndMulDiv) {
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    EXPECT_EQ(Swap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(Swap64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(MulDiv64(10, 1, 3), 3);
    // A zero divisor gives 0 instead of a division fault.
    EXPECT_EQ(MulDiv64(10, 5, 0), 0);
    EXPECT_EQ(MulDiv64(5, 1, 2), 2); // 2.5 halves to even
    EXPECT_EQ(MulDiv64(7, 1, 2), 4); // 3.5 halves to even
    // A result too large for 64 bits stops at the largest value and does not wrap around.
    EXPECT_EQ(MulDiv64(INT64_MAX, 4, 1), INT64_MAX);
    EXPECT_EQ(MulDiv64(44100LL * 3600, 1000, 44100), 3600000);
}

TEST(SysUtilsLists, SortIsStable) {
    struct Item {
        // order keeps the original index, which is the only way to tell items with equal keys
        // apart.
        int key, order;
    };
    std::vector<Item> items;
    // 7919 leaves 4 when divided by 5, so the keys run 0, 4, 3, 2, 1 and repeat, giving 40 items
    // for each key.
    for (int i = 0; i < 200; ++i)
        items.push_back({(i * 7919) % 5, i});
    std::vector<void*> list;
    for (auto& it : items)
        list.push_back(&it);
    auto byKey = [](void* a, void* b, void* data) -> Integer {
        // The caller's data pointer has to reach the comparer unchanged; 42 is just a recognisable
        // value and is never dereferenced.
        EXPECT_EQ(data, reinterpret_cast<void*>(42));
        return static_cast<Item*>(a)->key - static_cast<Item*>(b)->key;
    };
    ASSERT_TRUE(ListSort(list.data(), Integer(list.size()), byKey, reinterpret_cast<void*>(42)));
    for (std::size_t i = 1; i < list.size(); ++i) {
        auto* a = static_cast<Item*>(list[i - 1]);
        auto* b = static_cast<Item*>(list[i]);
        // Equal keys must keep a rising order, which an unstable sort would break.
        ASSERT_TRUE(a->key < b->key || (a->key == b->key && a->order < b->order)) << i;
    }
    // A list of one item leaves nothing to sort and reports false.
    EXPECT_FALSE(ListSort(list.data(), 1, byKey, nullptr));
}

TEST(SysUtilsLists, InvertAndRandomize) {
    std::vector<intptr_t> v(9);
    std::iota(v.begin(), v.end(), 1);
    // The integers stand in for pointers. This works because the list routines move the slots
    // without following them.
    auto** list = reinterpret_cast<void**>(v.data());
    EXPECT_TRUE(ListInvert(list, 9, nullptr, nullptr));
    EXPECT_EQ(v, (std::vector<intptr_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));

    // A fixed seed makes the run repeatable. With a random one the shuffle could return the same
    // order again, once in 9! = 362880 times.
    SetRandSeed(7);
    EXPECT_TRUE(ListRandomize(list, 9, nullptr, nullptr));
    std::vector<intptr_t> first = v;
    EXPECT_NE(first, (std::vector<intptr_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Sorting the copy shows that the shuffle neither lost nor doubled an item.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Every position is reachable: over many shuffles item 1 lands everywhere.
    std::vector<int> seen(5);
    // 400 rounds over 5 places give about 80 hits each, so the bound of 30 leaves wide room for
    // chance.
    for (int round = 0; round < 400; ++round) {
        std::vector<intptr_t> w{1, 2, 3, 4, 5};
        ListRandomize(reinterpret_cast<void**>(w.data()), 5, nullptr, nullptr);
        ++seen[std::find(w.begin(), w.end(), 1) - w.begin()];
    }
    for (int n : seen)
        EXPECT_GT(n, 30);
}

TEST(SysUtilsTextForms, ReadAndWrite) {
    EXPECT_EQ(WidePointToString({-3, 7}), u"-3,7");
    EXPECT_EQ(WideSizeToString({640, 480}), u"640,480");
    EXPECT_EQ(WideRectToString({1, 2, 3, 4}), u"1,2,3,4");

    struct Case {
        const char16_t* text;
        TRect rect;
    };
    // Reading never fails: a missing, empty, non-numeric or too large number becomes 0 and the
    // others keep their places. Numbers after the fourth are ignored.
    for (const Case& c : {Case{u"1,2", {1, 2, 0, 0}}, Case{u"a,2,3,4", {0, 2, 3, 4}}, Case{u"", {0, 0, 0, 0}},
                          Case{u"1,2,3,4,5,6", {1, 2, 3, 4}}, Case{u"-1,,x,99999999999", {-1, 0, 0, 0}},
                          Case{u"5,6,7,8", {5, 6, 7, 8}}})
        EXPECT_EQ(WideStringToRect(c.text), c.rect) << U8(c.text);
    EXPECT_EQ(WideStringToPoint(u"12"), TPoint(12, 0));
    EXPECT_EQ(WideStringToPoint(u"3,4"), TPoint(3, 4));
    EXPECT_EQ(WideStringToSize(u"x,9"), TSize(0, 9));
}

TEST(SysUtilsTextForms, Fonts) {
    // The styles are written as a sum of bits: bold and underline together make 6, and italic is
    // 1.
    EXPECT_EQ(FontToString(u"Tahoma", 0, -11, TFontStyles{fsBold, fsUnderline}), u"Tahoma,0,-11,6");
    // The colour is written as a signed 32-bit number: 4278190335 - 4294967296 = -16776961.
    EXPECT_EQ(FontToString(u"Arial", 0xFF0000FF - 0x100000000LL, 9, {}), u"Arial,-16776961,9,0");
    // Runs through all 16 combinations of the four style bits, there and back.
    for (int bits = 0; bits < 16; ++bits)
        EXPECT_EQ(FontStyleDecode(FontStyleEncode(bits)), bits);
    EXPECT_EQ(FontStyleEncode(1), TFontStyles{fsItalic});

    TVUXFontData d;
    StringToFontData(u"Segoe UI,255,-12,3", d);
    EXPECT_EQ(d.Name, u"Segoe UI");
    EXPECT_EQ(d.Color, u"255");
    EXPECT_EQ(d.Height, u"-12");
    EXPECT_EQ(d.Style, u"3");
    // Only the first three commas divide the text; whatever follows stays together in the last
    // field.
    StringToFontData(u"a,b,c,d,e", d);
    EXPECT_EQ(d.Style, u"d,e");
    // d still holds the previous font, so the empty colour shows that missing fields are cleared.
    StringToFontData(u"Only", d);
    EXPECT_EQ(d.Name, u"Only");
    EXPECT_EQ(d.Color, u"");
}

TEST(SysUtilsFormatting, SizesTracksAndFloats) {
    // The separator is shared by the whole process, so the old settings are put back before the
    // test goes on.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u'.';
    EXPECT_EQ(SizeFormat(1023, true), u"1023 B");
    EXPECT_EQ(SizeFormat(-5, true), u"-5 B");
    EXPECT_EQ(SizeFormat(1536, true), u"1.50 KB");
    EXPECT_EQ(SizeFormat(3 * 1048576LL / 2, true), u"1.50 MB");
    // 2^31 bytes are 2048 MB. The flag decides whether gigabytes may be used; without it the units
    // end at MB.
    EXPECT_EQ(SizeFormat(2LL << 30, false), u"2048.00 MB");
    EXPECT_EQ(SizeFormat(2LL << 30, true), u"2.00 GB");
    FormatSettings.DecimalSeparator = u',';
    EXPECT_EQ(SizeFormat(1536, true), u"1,50 KB");
    FormatSettings = saved;

    EXPECT_EQ(TrackFormat(7), u"07");
    EXPECT_EQ(TrackFormat(12), u"12");
    EXPECT_EQ(TrackFormat(0), u"00");
    // Any number below 10 gets a zero put in front, the minus sign notwithstanding.
    EXPECT_EQ(TrackFormat(-3), u"0-3");

    EXPECT_EQ(WideFormatFloat(u"0.00", 1.5, u','), u"1,50");
    // The flag asks for a plus sign on positive numbers. 2.25 is exact in binary, so this is a
    // true half, and it rounds up.
    EXPECT_EQ(WideFormatFloat(u"0.0", 2.25, true), u"+2.3");
    EXPECT_EQ(WideFormatFloat(u"0.0", -2.0, true), u"-2.0");
    EXPECT_EQ(WideFormatFloat(u"0.0", 0.0, false), u"0.0");
}

// Carries two interfaces beside its object base, so a query has to find the right one of several.
struct TReceiver : TInterfacedObject, IStringReceiver, IObject {
    ZOLV_INTERFACES(TInterfacedObject, IStringReceiver, IObject)
public:
    std::vector<UnicodeString> items;
    void DoAdd(const UnicodeString& text) override { items.push_back(text); }
    TObject* GetObject() override { return this; }
};

TEST(SysUtilsInterfaces, QueriesAndGuids) {
    ComPtr<IStringReceiver> r(new TReceiver);
    void* out = nullptr;
    // A successful query hands out a counted reference, which the test gives back with Release
    // further down.
    EXPECT_TRUE(acGetInterface(r.Get(), IObject::IID, &out));
    ASSERT_NE(out, nullptr);
    // Compared as TObject pointers because the interface parts of an object can lie at other
    // addresses than the object itself.
    EXPECT_EQ(static_cast<IObject*>(out)->GetObject(),
              static_cast<TObject*>(static_cast<TReceiver*>(r.Get())));
    static_cast<IObject*>(out)->Release();
    // A null source is answered with an error code, and the old pointer in out is cleared so that
    // it cannot be used by mistake.
    EXPECT_EQ(acGetInterfaceEx(nullptr, IObject::IID, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(acBoolToHRESULT(true), S_OK);
    EXPECT_EQ(acBoolToHRESULT(false), E_FAIL);

    const UnicodeString g1 = vuxGenerateGUID(), g2 = vuxGenerateGUID();
    // 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(g1.size(), 38u);
    EXPECT_EQ(g1.front(), u'{');
    EXPECT_EQ(g1.back(), u'}');
    EXPECT_NE(g1, g2);
    EXPECT_FALSE(WideUserName().empty());
    EXPECT_FALSE(WideComputerName().empty());
}

TEST(SysUtilsConstants, VersionFlagsAndSigns) {
    EXPECT_TRUE(IsWinVistaOrLater && IsWinSevenOrLater && IsWin8OrLater);
    // The names without "OrLater" stand for exactly one version, so IsWinSeven is false while
    // IsWinSevenOrLater is true.
    EXPECT_FALSE(IsWinXP || IsWINE || IsWinSeven);
    // Indexed by a bool, which turns a condition into a factor of -1 or 1.
    EXPECT_EQ(Signs[false], -1);
    EXPECT_EQ(Signs[true], 1);
    EXPECT_EQ(InvalidPoint, TPoint(-1, -1));
    EXPECT_TRUE(NullRect.IsEmpty());
}

} // namespace
