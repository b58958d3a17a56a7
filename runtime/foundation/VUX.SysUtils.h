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
#include "platform/win/Modules.h"
#include "platform/win/ObjectInstance.h"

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

// --- Modules and processes ----------------------------------------------------------------

// LoadLibraryW: an absolute path or a bare soname; the loader finds a library's dependencies by
// its run path, so no current-folder switch is needed (and none is made: it is process-wide).
HMODULE WideLoadLibrary(const UnicodeString& fileName);

// A loaded library held for a scope: freed on every way out of it unless Release hands it on.
class TVUXLibraryScope {
public:
    explicit TVUXLibraryScope(HMODULE module = nullptr) : module_(module) {}
    explicit TVUXLibraryScope(const UnicodeString& fileName) : module_(WideLoadLibrary(fileName)) {}
    ~TVUXLibraryScope() {
        if (module_) FreeLibrary(module_);
    }
    TVUXLibraryScope(const TVUXLibraryScope&) = delete;
    TVUXLibraryScope& operator=(const TVUXLibraryScope&) = delete;

    HMODULE Get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    // The new owner frees it.
    HMODULE Release() {
        HMODULE m = module_;
        module_ = nullptr;
        return m;
    }

private:
    HMODULE module_;
};
// Clears ok when the routine is missing; never sets it.
FARPROC WideGetProcAddress(HMODULE module, const RawByteString& name, bool& ok);
HMODULE WideModuleHandle(const UnicodeString& name);
UnicodeString WideModuleFileName(HMODULE module);
// There are no critical-error boxes to suppress: the mode is only kept, per thread.
UINT vuxSetThreadErrorMode(UINT mode);
// The program file of the process that owns a window; empty on any failure.
UnicodeString vuxGetProcessFileName(HWND window);
// Gives freed heap memory back to the system.
void MinimizeMemoryUsage();

// --- Windows and messages -----------------------------------------------------------------

// A hidden tool window for receiving messages (popup, tool-window style, no parent, no size).
// Main thread only: elsewhere raises EInvalidOperation "Cannot create window in non-main
// thread". With a method, the window's messages go to it.
HWND WndCreate(const TWndMethod& method, const UnicodeString& className, const UnicodeString& caption);
void WndDefaultProc(HWND window, TMessage& message);
void WndFree(HWND window);
HWND WideFindWindow(const UnicodeString& className);
UnicodeString WideGetClassName(HWND window);
UnicodeString WideGetWindowText(HWND window);
void WideSetWindowText(HWND window, const UnicodeString& text);
// The window's rectangle in screen coordinates; NullRect when there is no such window.
TRect acGetWindowRect(HWND window);

// The calling thread's queue.
class TMessagesHelper {
public:
    TMessagesHelper() = delete;

    static bool IsInQueue(HWND window, UINT message);
    // Removes and dispatches every waiting message in the range (of any window of the thread).
    static void Process(UINT message);
    static void Process(UINT first, UINT last);
    // Removes waiting messages of that number without dispatching them.
    static void Remove(UINT message, HWND window);
};

// The application's windows.
class TVUXAppUtils {
public:
    TVUXAppUtils() = delete;

    // The main form's window (the headless application has no window of its own).
    static HWND GetHandle();
    static bool IsMinimized();
    static void ExecCommand(WPARAM command);
    static void Minimize();
    static void RestoreIfMinimized();
    // A close request to the main form, or the end of the main loop when there is none.
    static void PostTerminate();
};

// The system's text for an error code (an English sentence, or "System Error.  Code: <n>.").
UnicodeString SystemErrorMessage(DWORD code);

// --- Child processes ----------------------------------------------------------------------

class TProcessHelper {
public:
    TProcessHelper() = delete;

    // Runs a command line (split into arguments, never through a shell). With
    // eoWaitForTerminate and a stream, the child's standard output and error are captured
    // separately and in full (a null stream drops its part); without waiting the child runs
    // on. True when it started (and, when waiting, has ended); false with the last error.
    static bool Execute(const UnicodeString& commandLine, TExecuteOptions options, TStream* output,
                        TStream* errors);
    // Hands the receiver "Executing: <command line>", then the output text and the error text
    // (ANSI code page), or the system's message when the start fails.
    static bool Execute(const UnicodeString& commandLine, IStringReceiver* receiver, TExecuteOptions options);

    // There is no WOW64 here: false.
    static bool IsWow64(HANDLE process);
    static bool IsWow64();
    static bool IsWow64Window(HWND window);
    // Nothing to switch: false.
    static bool Wow64SetFileSystemRedirection(bool enable);
};
