#pragma once
// The user's locale as the run-time library stand-in sees it: the POSIX locale variables
// stand for the Windows user settings, and Windows language identifiers (LANGID, LCID) are
// worked out from them through ICU's table.
//
// Threading: every routine may be called from any thread. The environment is read on each
// call; nothing here caches it (the collators of TextCompare.h keep their own copy).

#include "platform/rtl/System.h"

#include <string>

using LANGID = Word;
using LCID = DWORD;

constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr LANGID MAKELANGID(Word primary, Word sub) {
    return LANGID((sub << 10) | primary);
}
constexpr Word PRIMARYLANGID(LANGID id) {
    return Word(id & 0x3FF);
}
constexpr Word SUBLANGID(LANGID id) {
    return Word(id >> 10);
}

// The language of the user interface: LC_ALL, else LC_MESSAGES, else LANG; en-US (0x0409) for
// the C locale and for a language Windows has no number for.
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
// The user's locale for sorting and formats: LC_ALL, else LC_COLLATE, else LANG.
LANGID GetUserDefaultLangID();
LCID GetUserDefaultLCID();
LANGID GetSystemDefaultLangID();
LCID GetSystemDefaultLCID();

namespace rtl {

// The POSIX locale name that governs a category: LC_ALL when set, else the category's own
// variable ("LC_CTYPE", "LC_COLLATE", "LC_MESSAGES"), else LANG; "C" when none is set.
std::string PosixLocaleName(const char* categoryVariable);

// A POSIX locale name ("sr_RS.UTF-8@latin") as an ICU locale id ("sr_Latn_RS"); "en_US" for
// the C and POSIX locales.
std::string IcuLocaleId(const std::string& posixName);

// The Windows language identifier of a POSIX locale name; 0 when Windows has none.
LANGID LangIdOfLocale(const std::string& posixName);

} // namespace rtl
