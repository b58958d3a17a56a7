#pragma once
// String helpers used by every unit: 8-bit text in a code page and UTF-8, encodings by byte
// order mark, splitting, searching, comparison and case, small parsers, the code-page list,
// the duration formatter, the quick-search word mask and a reversible XOR scramble.
//
// Threading: every routine is safe on any thread. DefaultCodePage is atomic, so components
// may change it while others convert; the code-page list is built once under a lock.

#include "platform/rtl/Sets.h"
#include "platform/rtl/System.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class TStream;

enum TStringEncoding : Byte {
    stAuto = 0,
    stUnicode = 1, // UTF-16 little endian
    stANSI = 2,    // 8-bit text in a code page
    stUTF8 = 3,
};
// The sub-range stUnicode..stUTF8.
using TStringEncodingType = TStringEncoding;

// The code page of every conversion that names none; 0 is the system ANSI code page.
extern std::atomic<Cardinal> DefaultCodePage;

using TStringArray = std::vector<UnicodeString>;

// One part of a split: its first character, just past its last, and the caller's data cursor.
using TWideExplodeStringReceiveResultProc =
    std::function<void(const WideChar* start, const WideChar* end, void*& data)>;
using TAnsiExplodeStringReceiveResultProc =
    std::function<void(const char* start, const char* end, void*& data)>;

// The standard delimiter set (37 characters, the character 0 among them): whole-word search,
// word capitals, the tokenizer's default delimiters and the expression compilers.
extern const UnicodeStringView vuxStandardDelimiters;
bool vuxIsStandardDelimiter(WideChar c);

// --- Conversions and encodings ------------------------------------------------------------

RawByteString AnsiFromWide(const UnicodeString& text);
RawByteString AnsiFromWide(const UnicodeString& text, Cardinal codePage);
UnicodeString WideFromAnsi(const RawByteString& text);
UnicodeString WideFromAnsi(const RawByteString& text, Cardinal codePage);
WideChar WideFromAnsi(char c);

// Standard UTF-8: a surrogate pair is one four-byte sequence, a lone surrogate U+FFFD.
RawByteString EncodeUTF8(const UnicodeString& text);
// Empty when the bytes are not UTF-8 (overlong forms and stray continuation bytes are not);
// surrogate pairs written as two three-byte sequences are accepted.
UnicodeString DecodeUTF8(const RawByteString& text);
// UTF-8 that holds at least one non-ASCII character and encodes back to the same bytes.
bool IsUTF8(const RawByteString& text);
UnicodeString TryDecodeUTF8(const RawByteString& text);

// The code page 8-bit text that is not UTF-8 is read in: DefaultCodePage when it is set to an
// 8-bit code page, else the system ANSI code page when it is one, else the likeliest that charset
// detection finds for the bytes, else 1252. (Under a UTF-8 locale the ANSI code page cannot read
// such text: it would turn every 8-bit character into U+FFFD.)
Cardinal AnsiFallbackCodePage(const RawByteString& bytes);
// That code page first, then every other one detection finds plausible, then 1252; each once.
std::vector<Cardinal> AnsiCandidateCodePages(const RawByteString& bytes);

// Only EF BB BF (UTF-8) and FF FE (UTF-16 LE) are recognised.
bool DetectEncoding(const void* buffer, NativeInt size, Integer& bomLength, TStringEncoding& encoding);
// From the stream's position; it is left just after the mark, or where it was.
TStringEncoding DetectEncoding(TStream* stream);

// Holds characters code page 1250 cannot carry.
bool WideIsRealUnicode(const UnicodeString& text);
// 8-bit characters that look like another code page read as Latin-1.
bool IsAnsiWithNonStandardEncoding(const UnicodeString& text);
Integer StrToIntDefA(const RawByteString& text, Integer defaultValue);
// Its own inverse; an empty key leaves the text as it is.
void WideCryptStringXOR(UnicodeString& text, const UnicodeString& key);

// --- Splitting and building ---------------------------------------------------------------

Integer WideExplodeString(const UnicodeString& text, WideChar delimiter, TStringArray& parts);
Integer WideExplodeStringEx(const WideChar* buffer, Integer length, WideChar delimiter, void* data,
                            Integer maxParts, const TWideExplodeStringReceiveResultProc& receive);
Integer AnsiExplodeStringEx(const char* buffer, Integer length, char delimiter, void* data, Integer maxParts,
                            const TAnsiExplodeStringReceiveResultProc& receive);
Integer WideExplodeStringAsIntegerArray(const UnicodeString& text, WideChar delimiter, Integer* buffer,
                                        Integer maxCount);
Integer WideGetSymbolCount(const UnicodeString& text, WideChar c);
Integer WideGetSymbolCount(const WideChar* buffer, Integer length, WideChar c);
UnicodeString WideDupeString(const UnicodeString& text, Integer count);
UnicodeString WideMakeString(const WideChar* buffer, Integer length);
// A zero-filled buffer of length + 1 characters holding the text; free it with std::free.
WideChar* WideAllocStr(const UnicodeString& text);
WideChar* WideAllocStr(const UnicodeString& text, Integer& length);
void WideStrLCopy(WideChar* buffer, const UnicodeString& text, Integer max);
UnicodeString ExtractString(const WideChar* end, const WideChar* start);
UnicodeString IfThenW(bool condition, const UnicodeString& a, const UnicodeString& b);
UnicodeString IfThenW(const UnicodeString& a, const UnicodeString& b);

// --- Searching ----------------------------------------------------------------------------

// 1-based positions, 0 when absent.
Integer WidePos(WideChar c, const UnicodeString& text);
Integer WidePos(const UnicodeString& substring, const UnicodeString& text, bool ignoreCase = false,
                Integer offset = 1);
Integer WidePos(const UnicodeString& substring, const UnicodeString& text, bool ignoreCase, bool wholeWord,
                Integer offset);
bool FindStringInMemoryA(const RawByteString& pattern, const void* buffer, NativeInt bufferSize,
                         NativeInt startOffset, NativeInt& offset);
bool FindStringInMemoryW(const UnicodeString& pattern, const void* buffer, NativeInt bufferSize,
                         NativeInt startOffset, NativeInt& offset);
Integer WStrLength(const WideChar* buffer, Integer max);
const WideChar* WStrScan(const WideChar* buffer, WideChar c);
const WideChar* WStrScan(const WideChar* buffer, Integer count, WideChar c);

// --- Comparisons and case -----------------------------------------------------------------

// -1, 0 or 1 in the user's locale.
Integer WideCompareStrings(const UnicodeString& a, const UnicodeString& b, bool ignoreCase);
Integer WideCompareStrings(const WideChar* a, const WideChar* b, Integer lengthA, Integer lengthB,
                           bool ignoreCase);
bool WideSameText(const UnicodeString& a, const UnicodeString& b);
bool WideSameTextEx(const UnicodeString& text, std::initializer_list<UnicodeString> items);
bool WideSameTextEx(const UnicodeString& text, const TStringArray& items);
bool WideIsSubString(const UnicodeString& text, const UnicodeString& prefix);
Integer WideLogicalCompare(const UnicodeString& a, const UnicodeString& b);
bool WideCompareStringByMask(const UnicodeString& mask, const UnicodeString& text);
UnicodeString vuxLowerCase(const UnicodeString& text);
UnicodeString vuxUpperCase(const UnicodeString& text);
WideChar vuxLowerCase(WideChar c);
WideChar vuxUpperCase(WideChar c);
UnicodeString vuxFirstWordWithCaptialLetter(const UnicodeString& text);
UnicodeString vuxAllWordsWithCaptialLetter(const UnicodeString& text);
UnicodeString WideTrim(const UnicodeString& text);

enum TReplaceFlag { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag>;
UnicodeString WideStringReplace(const UnicodeString& text, const UnicodeString& oldPattern,
                                const UnicodeString& newPattern, TReplaceFlags flags);
void WideReplaceChars(UnicodeString& text, const UnicodeString& characters, WideChar replacement);
bool TryPWideCharToInt(const WideChar* buffer, Integer length, Int64& value);
Int64 PWideCharToIntDef(const WideChar* buffer, Integer length, Int64 defaultValue);

// --- Objects ------------------------------------------------------------------------------

// The installed code pages sorted by display name.
class TVUXCodePages {
public:
    TVUXCodePages();
    ~TVUXCodePages();

    Integer GetCount() const;
    Cardinal GetID(Integer index) const;        // 0 for an invalid index
    UnicodeString GetName(Integer index) const; // empty for an invalid index
    Integer IndexOf(Cardinal id) const;

    void AddCodePage(const UnicodeString& name, Cardinal id);
    static Integer CompareCodePages(const UnicodeString& a, const UnicodeString& b);
    static BOOL EnumCodePagesProc(WideChar* codePageText);

private:
    struct Entry {
        UnicodeString name;
        Cardinal id;
    };
    std::vector<Entry> entries_;
};

// The process-wide list, made on first use (safe from any thread).
TVUXCodePages* CodePages();

enum TVUXFormatTimePart { ftpMilliSeconds, ftpSeconds, ftpMinutes, ftpHours, ftpDays };
using TVUXFormatTimeParts = TSet<TVUXFormatTimePart, Byte>;

class TVUXTimeFormat {
public:
    TVUXTimeFormat() = delete;

    static UnicodeString Format(Int64 milliseconds, TVUXFormatTimeParts parts);
    static UnicodeString FormatEx(float seconds, TVUXFormatTimeParts parts, const UnicodeString& separator,
                                  bool suppressZeroValues);
    // "HMS;:;Z": parts by letters (Z S M H D), separator, "Z" in the third field suppresses zeros.
    static UnicodeString FormatEx(float seconds, const UnicodeString& format);
};

// Words of a quick-search mask: each must occur in the text, each at its own place.
class TVUXStringMask {
public:
    explicit TVUXStringMask(const UnicodeString& mask);
    ~TVUXStringMask();

    bool Compare(const UnicodeString& text) const;
    bool IsEmpty() const { return empty_; }

private:
    bool empty_;
    TStringArray words_;
};
