#pragma once
// Code pages of the run-time library stand-in: conversions between UTF-16 and 8-bit text in a
// Windows code page, the system ANSI and OEM code pages, and the list of code pages with their
// display names. Code pages keep their Windows numbers, since settings files, tags and peers
// store them. The conversions are ICU's; single-byte code pages go through tables built once.
//
// Threading: every routine may be called from any thread. The system ANSI code page is worked
// out once from the locale (or set by SetSystemAnsiCodePage) and read atomically.

#include "platform/rtl/System.h"

#include <string>
#include <string_view>
#include <vector>

// Code-page numbers with a meaning of their own.
constexpr Cardinal CP_ACP = 0;        // the system ANSI code page
constexpr Cardinal CP_OEMCP = 1;      // the system OEM code page
constexpr Cardinal CP_MACCP = 2;      // taken as the ANSI code page
constexpr Cardinal CP_THREAD_ACP = 3; // taken as the ANSI code page
constexpr Cardinal CP_UTF16LE = 1200;
constexpr Cardinal CP_UTF16BE = 1201;
constexpr Cardinal CP_UTF7 = 65000;
constexpr Cardinal CP_UTF8 = 65001;

// MultiByteToWideChar flags.
constexpr DWORD MB_PRECOMPOSED = 0x01;
constexpr DWORD MB_COMPOSITE = 0x02;
constexpr DWORD MB_USEGLYPHCHARS = 0x04;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;

// WideCharToMultiByte flags.
constexpr DWORD WC_DISCARDNS = 0x10;
constexpr DWORD WC_SEPCHARS = 0x20;
constexpr DWORD WC_DEFAULTCHAR = 0x40;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_COMPOSITECHECK = 0x200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// EnumSystemCodePagesW flags.
constexpr DWORD CP_INSTALLED = 1;
constexpr DWORD CP_SUPPORTED = 2;

constexpr int MAX_DEFAULTCHAR = 2;
constexpr int MAX_LEADBYTES = 12;
constexpr int MAX_PATH_CPNAME = 260;

struct CPINFOEXW {
    Cardinal MaxCharSize;
    Byte DefaultChar[MAX_DEFAULTCHAR];
    Byte LeadByte[MAX_LEADBYTES];
    WideChar UnicodeDefaultChar;
    Cardinal CodePage;
    WideChar CodePageName[MAX_PATH_CPNAME];
};

// Windows semantics: a source length of -1 means zero-terminated (the terminator is converted
// and counted); a destination size of 0 asks for the needed size; the result is the number of
// units written (or needed), 0 on failure (unknown code page, bad arguments, a destination too
// small, or invalid input under MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS).
// Bytes that a single-byte code page does not define decode to the character of the same
// number (0x81 -> U+0081), so they survive a round trip; invalid UTF-8 decodes to U+FFFD.
int MultiByteToWideChar(Cardinal codePage, DWORD flags, const char* src, int srcLen, WideChar* dst,
                        int dstLen);
// Characters the code page cannot hold become a close character (é -> e) unless
// WC_NO_BEST_FIT_CHARS is given, else the default character (the code page's own, normally '?',
// or *defaultChar); *usedDefaultChar tells whether that happened. UTF-7 and UTF-8 take neither
// a default character nor the flag (the call fails when they are given).
int WideCharToMultiByte(Cardinal codePage, DWORD flags, const WideChar* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefaultChar);

Cardinal GetACP();
Cardinal GetOEMCP();
BOOL IsValidCodePage(Cardinal codePage);
BOOL GetCPInfoExW(Cardinal codePage, DWORD flags, CPINFOEXW* info);

// The callback gets each code page's number as zero-terminated decimal text and returns
// nonzero to go on.
using CODEPAGE_ENUMPROCW = BOOL (*)(WideChar* codePageText);
BOOL EnumSystemCodePagesW(CODEPAGE_ENUMPROCW proc, DWORD flags);

namespace rtl {

// The code page a number stands for: CP_ACP (and CP_MACCP, CP_THREAD_ACP) the system ANSI code
// page, CP_OEMCP the OEM one, any other number itself.
Cardinal ResolveCodePage(Cardinal codePage);

// Whole-string forms of the two conversions (no flags unless given). Unknown code pages give
// an empty result and *ok false.
UnicodeString DecodeCodePage(std::string_view bytes, Cardinal codePage, DWORD flags = 0, bool* ok = nullptr);
std::string EncodeCodePage(UnicodeStringView text, Cardinal codePage, DWORD flags = 0,
                           const char* defaultChar = nullptr, bool* usedDefaultChar = nullptr,
                           bool* ok = nullptr);

// The system ANSI code page (GetACP): the locale's character set (LC_ALL, LC_CTYPE, LANG), 65001 under
// a UTF-8 locale, 1252 under the C locale. A nonzero value set here replaces it (tests, and a
// user who wants another); 0 goes back to the locale.
Cardinal SystemAnsiCodePage();
// The ANSI code page a POSIX locale name stands for ("ru_RU.KOI8-R" -> 20866).
Cardinal AnsiCodePageOfLocale(const std::string& posixName);
void SetSystemAnsiCodePage(Cardinal codePage);
// The code pages plausible for 8-bit bytes, the likeliest first: uchardet's answer (an ISO 8859
// set as its Windows code page when the bytes use 0x80 to 0x9F), then ICU's matches (Windows
// numbers; UTF-8, the wide forms and character sets without a number are left out). Empty when
// nothing matches.
std::vector<Cardinal> DetectCodePages(std::string_view bytes);

// One code page the platform knows.
struct CodePageInfo {
    Cardinal id;
    UnicodeString name; // display name, "1252 (Western European - Windows)"
    Cardinal maxCharSize;
};
// Every code page the conversions accept, by ascending number.
const std::vector<CodePageInfo>& AvailableCodePages();
// Nullptr when the code page is unknown.
const CodePageInfo* FindCodePage(Cardinal codePage);

} // namespace rtl
