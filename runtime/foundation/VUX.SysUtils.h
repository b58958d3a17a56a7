#pragma once
// Small system-level helpers: version flags, pointer-list operations, clamping and byte
// swapping, the text forms of points, sizes, rectangles and fonts, size and number formatting,
// module, window and message helpers, and the process runner that captures a child's output.
//
// Linux answers for Windows-only questions: the version flags answer as a current Windows
// would (Vista, 7 and 8 or later: true; XP, 7 exactly and Wine: false); there is no WOW64, so
// the WOW64 queries say false and redirection cannot be switched; there are no critical-error
// boxes, so the error mode is only remembered per thread.
//
// Threading: everything may run on any thread except WndCreate (main thread only) and the
// message helpers, which act on the calling thread's queue. Execute blocks its caller while it
// waits for the child.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Types.h"

#include <array>
#include <functional>

class TStream;

// --- Version flags (fixed: the answers of a current Windows) -------------------------------

extern const bool IsWinVistaOrLater;
extern const bool IsWinSevenOrLater;
extern const bool IsWin8OrLater;
extern const bool IsWinSeven;
extern const bool IsWinXP;
extern const bool IsWINE;

// --- Constants and shared types -----------------------------------------------------------

constexpr TPoint InvalidPoint{-1, -1};
constexpr TPoint NullPoint{0, 0};
constexpr TSize NullSize{0, 0};
constexpr TRect NullRect{0, 0, 0, 0};
// Indexed by a boolean: -1 for false, 1 for true.
constexpr std::array<Integer, 2> Signs{-1, 1};

enum TVUXBoolean : Byte { vuxUndefined, vuxFalse, vuxTrue };

using TVUXProgressEvent = TDelegate<void(TObject* sender, float progress)>;

// Compares two items of a pointer list (negative, 0 or positive), with the caller's data.
using TVUXListCompareMethod = std::function<Integer(void* item1, void* item2, void* data)>;
using TVUXListOperationMethod = bool (*)(void** list, Integer count, const TVUXListCompareMethod& compare,
                                         void* data);

// The four parts of a font's text form, as text.
struct TVUXFontData {
    UnicodeString Name;
    UnicodeString Color;
    UnicodeString Height;
    UnicodeString Style;
};

// Receives texts one at a time (file names of a search, lines of a child's output).
struct IStringReceiver : IUnknown {
    ZOLV_INTERFACE(IStringReceiver, "{7C1E0B52-3F4A-4E61-9B57-2D6A10C4E801}")
    virtual void DoAdd(const UnicodeString& text) = 0;
};

// Gives the object behind an interface.
struct IObject : IUnknown {
    ZOLV_INTERFACE(IObject, "{7C1E0B52-3F4A-4E61-9B57-2D6A10C4E802}")
    virtual TObject* GetObject() = 0;
};

enum TExecuteOption { eoWaitForTerminate, eoShowGUI };
using TExecuteOptions = TSet<TExecuteOption, Byte>;

// --- Lists and numbers --------------------------------------------------------------------

// Stable quicksort of the first count pointers; false for a count below 2.
bool ListSort(void** list, Integer count, const TVUXListCompareMethod& compare, void* data);
bool ListInvert(void** list, Integer count, const TVUXListCompareMethod& compare, void* data);
// Shuffles with the run-time library's generator (SetRandSeed gives a repeatable order).
bool ListRandomize(void** list, Integer count, const TVUXListCompareMethod& compare, void* data);

// min(value, max), then at least min: min wins when it exceeds max.
Integer MaxMin(Integer value, Integer minValue, Integer maxValue);
Int64 MaxMin(Int64 value, Int64 minValue, Int64 maxValue);
float MaxMin(float value, float minValue, float maxValue);
double MaxMin(double value, double minValue, double maxValue);
// max(value, min), then at most max: max wins when min exceeds it.
Integer MinMax(Integer value, Integer minValue, Integer maxValue);
Int64 MinMax(Int64 value, Int64 minValue, Int64 maxValue);
float MinMax(float value, float minValue, float maxValue);
double MinMax(double value, double minValue, double maxValue);

Word Swap16(Word value);
Cardinal Swap32(Cardinal value);
UInt64 Swap64(UInt64 value);

// value * (numerator / denominator) in floating point, rounded half to even; 0 for a zero
// denominator, and the nearest Int64 bound for a result beyond them.
Int64 MulDiv64(Int64 value, Int64 numerator, Int64 denominator);
// Frees a block from std::malloc and clears the pointer.
void FreeMemAndNil(void*& p);

// --- Text forms (no spaces; missing or non-numeric parts read as 0) -----------------------

UnicodeString WidePointToString(const TPoint& value);
TPoint WideStringToPoint(const UnicodeString& text);
UnicodeString WideSizeToString(const TSize& value);
TSize WideStringToSize(const UnicodeString& text);
UnicodeString WideRectToString(const TRect& value);
TRect WideStringToRect(const UnicodeString& text);

// Style number: 1 italic, 2 bold, 4 underline, 8 strike-out.
Integer FontStyleDecode(TFontStyles style);
TFontStyles FontStyleEncode(Integer style);
// "name,colour,height,style"; the colour as a signed integer.
UnicodeString FontToString(const UnicodeString& name, Integer color, Integer height, TFontStyles style);
// Splits at the first three commas (the name cannot hold one).
void StringToFontData(const UnicodeString& text, TVUXFontData& data);

// --- Formatting ---------------------------------------------------------------------------

// "1023 B", "1.50 KB", "2048.00 MB" (without GB), "2.00 GB"; the user's decimal separator.
UnicodeString SizeFormat(Int64 size, bool allowGB);
// Two digits at least: "07", "12" ("0-3" for negatives).
UnicodeString TrackFormat(Integer number);
UnicodeString WideFormatFloat(const UnicodeString& pattern, double value, WideChar decimalSeparator);
// With "." as separator; showPlus puts "+" before values that are not negative.
UnicodeString WideFormatFloat(const UnicodeString& pattern, double value, bool showPlus);

// --- Interfaces, GUIDs and names ----------------------------------------------------------

UnicodeString vuxGenerateGUID();
bool acGetInterface(IUnknown* intf, const TGUID& iid, void** out);
bool acGetInterface(TObject* obj, const TGUID& iid, void** out);
// The query's result, E_NOINTERFACE when intf is null.
HRESULT acGetInterfaceEx(IUnknown* intf, const TGUID& iid, void** out);
HRESULT acBoolToHRESULT(bool value);
// Empty on failure.
UnicodeString WideComputerName();
UnicodeString WideUserName();
