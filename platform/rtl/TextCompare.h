#pragma once
// Locale-aware comparison, case mapping and the logical (number-aware) comparison of the
// run-time library stand-in. Comparison is an ICU collator of the user's locale (LC_ALL,
// LC_COLLATE, LANG): case-sensitive at the tertiary strength, "ignore case" at the secondary
// (accents still count). Case mapping is ICU's simple, length-keeping mapping, with the
// Turkish and Azeri dotted and dotless i under those locales.
//
// Threading: every routine may be called from any thread. Collators are built once per locale
// and strength, then only read (ICU collators are safe for concurrent comparisons);
// SetUserLocale publishes a new set and keeps the old one alive until exit.

#include "platform/rtl/TextLocale.h"

#include <string>

// CompareStringW flags.
constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr DWORD NORM_IGNORENONSPACE = 0x00000002;
constexpr DWORD NORM_IGNORESYMBOLS = 0x00000004;
constexpr DWORD SORT_DIGITSASNUMBERS = 0x00000008;
constexpr DWORD LINGUISTIC_IGNORECASE = 0x00000010;
constexpr DWORD LINGUISTIC_IGNOREDIACRITIC = 0x00000020;
constexpr DWORD SORT_STRINGSORT = 0x00001000;
constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;
constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;
constexpr DWORD NORM_LINGUISTIC_CASING = 0x08000000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// A length of -1 means zero-terminated. 0 on bad arguments, else CSTR_*.
int CompareStringW(LCID locale, DWORD flags, const WideChar* a, int lenA, const WideChar* b, int lenB);
// Case mapping in place; returns the number of units processed.
DWORD CharUpperBuffW(WideChar* buffer, DWORD length);
DWORD CharLowerBuffW(WideChar* buffer, DWORD length);
// LCMapStringW flags this stand-in carries out.
constexpr DWORD LCMAP_LOWERCASE = 0x00000100;
constexpr DWORD LCMAP_UPPERCASE = 0x00000200;
constexpr DWORD LCMAP_LINGUISTIC_CASING = 0x01000000;
constexpr DWORD LCMAP_SIMPLIFIED_CHINESE = 0x02000000;
constexpr DWORD LCMAP_TRADITIONAL_CHINESE = 0x04000000;

// Case mapping (the Turkish i under LCMAP_LINGUISTIC_CASING with a Turkish or Azeri locale) or
// conversion between traditional and simplified Chinese (ICU's transliterators). Windows rules:
// -1 for zero-terminated (the terminator counted), size 0 asks for the size, 0 on failure
// (bad arguments, a destination too small, any other flag).
int LCMapStringW(LCID locale, DWORD flags, const WideChar* src, int srcLen, WideChar* dst, int dstLen);
// -1, 0, 1: runs of ASCII digits compare by their value, the rest as CompareStringW ignoring case.
int StrCmpLogicalW(const WideChar* a, const WideChar* b);

namespace rtl {

// -1, 0 or 1 in the user's locale.
int CompareText(UnicodeStringView a, UnicodeStringView b, bool ignoreCase);
// Equal ignoring case in the user's locale.
bool SameText(UnicodeStringView a, UnicodeStringView b);
int LogicalCompare(UnicodeStringView a, UnicodeStringView b);

UnicodeString UpperCase(UnicodeStringView text);
UnicodeString LowerCase(UnicodeStringView text);
WideChar UpperChar(WideChar c);
WideChar LowerChar(WideChar c);

// The character a list indexed by initials files the text under: its first letter upper-cased
// and without its diacritics (an e with an acute accent gives "E"), "#" for a digit, "!" for anything
// else and for an empty text.
UnicodeString IndexLetter(UnicodeStringView text);

// Replaces the user's locale for comparison and case mapping (tests; a POSIX name such as
// "sv_SE.UTF-8"); an empty name goes back to the environment.
void SetUserLocale(const std::string& posixName);
// The ICU locale id comparisons use now.
std::string UserCollationLocale();

} // namespace rtl
