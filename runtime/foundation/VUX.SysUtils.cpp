/*
 * Provides the platform-neutral helpers: sorting and shuffling pointer lists, clamping and scaling
 * numbers, converting small structures to and from comma-separated text, formatting values, and
 * querying interfaces and system names. The list operations rearrange the caller's array in place
 * and never touch the objects behind the pointers. The text forms share one integer reader and one
 * joiner, so points, sizes and rectangles follow the same rules in both directions. Failures are
 * mostly reported by a neutral result such as 0, false or an empty string, not by an exception.
 */
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const without one would be local to this file.
const bool IsWinVistaOrLater = true;
const bool IsWinSevenOrLater = true;
const bool IsWin8OrLater = true;
const bool IsWinSeven = false;
const bool IsWinXP = false;
const bool IsWINE = false;

// --- Lists --------------------------------------------------------------------------------

namespace {

// Working state of one ListSort call. positions[i] is the original index of items[i], so both
// arrays must always be swapped together.
struct SortState {
    void** items;
    Integer* positions;
    const TVUXListCompareMethod& compare;
    void* data;

    // Equal items keep their incoming order, which makes the quicksort stable.
    Integer Compare(Integer i, void* pivot, Integer pivotPos) const {
        Integer r = compare(items[i], pivot, data);
        // The original index breaks ties. Result 0 is thus left for the pivot meeting itself,
        // which is what stops the scans in Sort.
        if (r == 0) r = positions[i] < pivotPos ? -1 : (positions[i] > pivotPos ? 1 : 0);
        return r;
    }

    // Sorts the inclusive range low..high. For b1, a, b2 with equal b's, the pivot a swaps with
    // b1, giving a, b1, b2 with positions 1, 0, 2; the next round finds b2 after b1 by position
    // and leaves them so.
    void Sort(Integer low, Integer high) {
        while (low < high) {
            Integer i = low;
            Integer j = high;
            const Integer mid = low + (high - low) / 2;
            // Pivot and position are copied because the swaps below may move the middle element.
            void* pivot = items[mid];
            const Integer pivotPos = positions[mid];
            while (i <= j) {
                // Neither scan checks the array bounds: they stop at the pivot or at elements
                // already swapped. The comparer must therefore give a consistent order.
                while (Compare(i, pivot, pivotPos) < 0)
                    ++i;
                while (Compare(j, pivot, pivotPos) > 0)
                    --j;
                if (i <= j) {
                    std::swap(items[i], items[j]);
                    std::swap(positions[i], positions[j]);
                    ++i;
                    --j;
                }
            }
            // Recurses into the left part only; the right part is handled by the next turn of the
            // outer loop.
            if (low < j) Sort(low, j);
            low = i;
        }
    }
};

} // namespace

bool ListSort(void** list, Integer count, const TVUXListCompareMethod& compare, void* data) {
    if (count < 2 || !list || !compare) return false;
    std::vector<Integer> positions(static_cast<std::size_t>(count));
    for (Integer i = 0; i < count; ++i)
        positions[i] = i;
    SortState{list, positions.data(), compare, data}.Sort(0, count - 1);
    return true;
}

bool ListInvert(void** list, Integer count, const TVUXListCompareMethod&, void*) {
    // With an odd count the middle item stays in place; a count of 0 or 1 changes nothing.
    for (Integer i = 0, j = count - 1; i < j; ++i, --j)
        std::swap(list[i], list[j]);
    return true;
}

bool ListRandomize(void** list, Integer count, const TVUXListCompareMethod&, void*) {
    // Each slot draws from itself and the slots after it, so every order can occur. With count 5
    // and i = 3, Random(2) gives 0 or 1 and picks slot 3 or 4; the last slot has nothing left to
    // draw.
    for (Integer i = 0; i + 1 < count; ++i)
        std::swap(list[i], list[i + Random(count - i)]);
    return true;
}

// --- Numbers ------------------------------------------------------------------------------

namespace {
// The order of the two tests decides crossed bounds: value 5 with min 10 and max 3 becomes 3, then
// 10. With ordered bounds a NaN fails the first test and ends as maxValue.
template <class T> T MaxMinT(T value, T minValue, T maxValue) {
    T r = value < maxValue ? value : maxValue;
    return r < minValue ? minValue : r;
}
// The mirror case: value 5 with min 10 and max 3 becomes 10, then 3. With ordered bounds a NaN
// ends as minValue.
template <class T> T MinMaxT(T value, T minValue, T maxValue) {
    T r = value > minValue ? value : minValue;
    return r > maxValue ? maxValue : r;
}
} // namespace

Integer MaxMin(Integer v, Integer lo, Integer hi) {
    return MaxMinT(v, lo, hi);
}
Int64 MaxMin(Int64 v, Int64 lo, Int64 hi) {
    return MaxMinT(v, lo, hi);
}
float MaxMin(float v, float lo, float hi) {
    return MaxMinT(v, lo, hi);
}
double MaxMin(double v, double lo, double hi) {
    return MaxMinT(v, lo, hi);
}
Integer MinMax(Integer v, Integer lo, Integer hi) {
    return MinMaxT(v, lo, hi);
}
Int64 MinMax(Int64 v, Int64 lo, Int64 hi) {
    return MinMaxT(v, lo, hi);
}
float MinMax(float v, float lo, float hi) {
    return MinMaxT(v, lo, hi);
}
double MinMax(double v, double lo, double hi) {
    return MinMaxT(v, lo, hi);
}

Word Swap16(Word value) {
    return __builtin_bswap16(value);
}
Cardinal Swap32(Cardinal value) {
    return __builtin_bswap32(value);
}
UInt64 Swap64(UInt64 value) {
    return __builtin_bswap64(value);
}

Int64 MulDiv64(Int64 value, Int64 numerator, Int64 denominator) {
    if (denominator == 0) return 0;
    // Under the default rounding mode, 5 * (1 / 2) = 2.5 gives 2 and 7 * (1 / 2) = 3.5 gives 4. A
    // double holds 53 significant bits, so larger values can lose their low digits.
    const double r = std::nearbyint(double(value) * (double(numerator) / double(denominator)));
    // Out-of-range conversions are undefined; the bounds are the nearest answers.
    if (std::isnan(r)) return 0;
    // As a double this literal is 2^63, one more than the largest Int64, so the test must include
    // equality.
    if (r >= 9223372036854775807.0) return std::numeric_limits<Int64>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<Int64>::min();
    return static_cast<Int64>(r);
}

void FreeMemAndNil(void*& p) {
    std::free(p);
    p = nullptr;
}

// --- Text forms ---------------------------------------------------------------------------

namespace {

Integer PartToInt(const WideChar* start, const WideChar* end) {
    Int64 v = 0;
    if (!TryPWideCharToInt(start, Integer(end - start), v)) return 0;
    // Values outside Integer read as 0 instead of being truncated: "3000000000" gives 0.
    if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max()) return 0;
    return Integer(v);
}

// Reads up to `count` comma-separated integers into out; the rest stay as they are.
void ReadInts(const UnicodeString& text, Integer* out, Integer count) {
    const WideChar* p = text.data();
    const WideChar* end = p + text.size();
    // p may equal end, so an empty part after a trailing comma is still read. "10,,30" yields 10,
    // 0, 30, and text beyond the requested count is ignored.
    for (Integer i = 0; i < count && p <= end; ++i) {
        const WideChar* comma = p;
        while (comma < end && *comma != u',')
            ++comma;
        out[i] = PartToInt(p, comma);
        if (comma == end) break;
        p = comma + 1;
    }
}

UnicodeString JoinInts(std::initializer_list<Integer> values) {
    UnicodeString r;
    for (Integer v : values) {
        if (!r.empty()) r += u',';
        r += IntToStr(v);
    }
    return r;
}

} // namespace

UnicodeString WidePointToString(const TPoint& v) {
    return JoinInts({v.X, v.Y});
}
UnicodeString WideSizeToString(const TSize& v) {
    return JoinInts({v.cx, v.cy});
}
UnicodeString WideRectToString(const TRect& v) {
    return JoinInts({v.Left, v.Top, v.Right, v.Bottom});
}

TPoint WideStringToPoint(const UnicodeString& text) {
    Integer v[2] = {0, 0};
    ReadInts(text, v, 2);
    return {v[0], v[1]};
}

TSize WideStringToSize(const UnicodeString& text) {
    Integer v[2] = {0, 0};
    ReadInts(text, v, 2);
    return {v[0], v[1]};
}

TRect WideStringToRect(const UnicodeString& text) {
    Integer v[4] = {0, 0, 0, 0};
    ReadInts(text, v, 4);
    return {v[0], v[1], v[2], v[3]};
}

Integer FontStyleDecode(TFontStyles style) {
    Integer r = 0;
    if (style.Contains(fsItalic)) r |= 1;
    if (style.Contains(fsBold)) r |= 2;
    if (style.Contains(fsUnderline)) r |= 4;
    if (style.Contains(fsStrikeOut)) r |= 8;
    return r;
}

TFontStyles FontStyleEncode(Integer style) {
    // Bits above the four known ones are ignored; 6 gives bold and underline.
    TFontStyles r;
    if (style & 1) r += fsItalic;
    if (style & 2) r += fsBold;
    if (style & 4) r += fsUnderline;
    if (style & 8) r += fsStrikeOut;
    return r;
}

UnicodeString FontToString(const UnicodeString& name, Integer color, Integer height, TFontStyles style) {
    return name + u',' + JoinInts({color, height, FontStyleDecode(style)});
}

void StringToFontData(const UnicodeString& text, TVUXFontData& data) {
    // Clearing first leaves the parts that the text lacks empty: "Arial,255" fills only Name and
    // Color.
    data = TVUXFontData{};
    UnicodeString* parts[4] = {&data.Name, &data.Color, &data.Height, &data.Style};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(u',', start);
        if (comma == UnicodeString::npos) {
            *parts[i] = text.substr(start);
            return;
        }
        *parts[i] = text.substr(start, comma - start);
        start = comma + 1;
    }
    // Everything after the third comma goes here, including further commas.
    data.Style = text.substr(start);
}

// --- Formatting ---------------------------------------------------------------------------

UnicodeString SizeFormat(Int64 size, bool allowGB) {
    // The unit is chosen before rounding, so 1048575 bytes reads "1024.00 KB", not "1.00 MB".
    // Negative sizes fall into the bytes case.
    constexpr Int64 KB = 1024, MB = 1048576, GB = 1073741824;
    if (size < KB) return IntToStr(size) + u" B";
    if (size < MB) return FormatFloat(u"0.00", double(size) / KB) + u" KB";
    if (size < GB || !allowGB) return FormatFloat(u"0.00", double(size) / MB) + u" MB";
    return FormatFloat(u"0.00", double(size) / GB) + u" GB";
}

UnicodeString TrackFormat(Integer number) {
    if (number > 9) return IntToStr(number);
    return u"0" + IntToStr(number);
}

UnicodeString WideFormatFloat(const UnicodeString& pattern, double value, WideChar decimalSeparator) {
    // Starting from invariant settings keeps the user's locale out of the result; only the
    // separator varies.
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DecimalSeparator = decimalSeparator;
    return FormatFloat(pattern, value, fs);
}

UnicodeString WideFormatFloat(const UnicodeString& pattern, double value, bool showPlus) {
    // The character literal selects the separator overload above, not this one.
    UnicodeString r = WideFormatFloat(pattern, value, u'.');
    // The sign test uses the value itself, so zero also gets a plus.
    if (showPlus && value >= 0) r.insert(r.begin(), u'+');
    return r;
}

// --- Interfaces, GUIDs and names ----------------------------------------------------------

UnicodeString vuxGenerateGUID() {
    TGUID g{};
    CreateGUID(g);
    return GUIDToString(g);
}

bool acGetInterface(IUnknown* intf, const TGUID& iid, void** out) {
    *out = nullptr;
    // A success code with a null pointer still counts as failure. On success the caller owns the
    // reference that QueryInterface added.
    return intf && SUCCEEDED(intf->QueryInterface(iid, out)) && *out;
}

bool acGetInterface(TObject* obj, const TGUID& iid, void** out) {
    *out = nullptr;
    return obj && obj->GetInterface(iid, out) && *out;
}

HRESULT acGetInterfaceEx(IUnknown* intf, const TGUID& iid, void** out) {
    *out = nullptr;
    if (!intf) return E_NOINTERFACE;
    return intf->QueryInterface(iid, out);
}

HRESULT acBoolToHRESULT(bool value) {
    return value ? S_OK : E_FAIL;
}

UnicodeString WideComputerName() {
    char buf[256] = {};
    // The last byte is held back and stays zero, because gethostname may leave a cut name
    // unterminated.
    if (gethostname(buf, sizeof(buf) - 1) != 0) return {};
    UnicodeString r = rtl::Utf8ToUtf16(buf);
    return r.substr(0, std::min<std::size_t>(r.size(), 127));
}

UnicodeString WideUserName() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // The name points into buf, so buf must live until the conversion below. The lookup uses the
    // effective user, which can differ from the one who started the program.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    UnicodeString r = rtl::Utf8ToUtf16(found->pw_name);
    return r.substr(0, std::min<std::size_t>(r.size(), 127));
}
