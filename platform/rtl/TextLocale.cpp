/*
 * Works out ICU locale ids and Windows language numbers from the POSIX locale variables. A name
 * goes from PosixLocaleName to LangIdOfLocale, which has IcuLocaleId clean it up and then asks ICU
 * for the number; LangIdOr replaces a 0 with US English. The user routines differ in the category
 * variable they name, and the system ones forward to them.
 */
#include "platform/rtl/TextLocale.h"

#include <unicode/uloc.h>

#include <cstdlib>

namespace rtl {

namespace {

constexpr LANGID kEnglishUS = 0x0409;

LANGID LangIdOr(const std::string& posixName, LANGID fallback) {
    const LANGID id = LangIdOfLocale(posixName);
    return id ? id : fallback;
}

} // namespace

std::string PosixLocaleName(const char* categoryVariable) {
    for (const char* var : {"LC_ALL", categoryVariable, "LANG"}) {
        if (!var) continue;
        const char* v = std::getenv(var);
        // A variable that is set but empty counts as unset, and the search goes on to the next
        // one.
        if (v && *v) return v;
    }
    return "C";
}

std::string IcuLocaleId(const std::string& posixName) {
    std::string name = posixName;
    std::string modifier;
    // The modifier must be cut off before the encoding, since erasing from the dot would take it
    // along. "sr_RS.UTF-8@latin" leaves "sr_RS" and "latin", which become "sr_Latn_RS" below.
    // Modifiers other than the two script names are dropped.
    if (auto at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.erase(at);
    }
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    if (name.empty() || name == "C" || name == "POSIX") return "en_US";
    const char* script = modifier == "latin" ? "Latn" : modifier == "cyrillic" ? "Cyrl" : nullptr;
    if (script) {
        const auto us = name.find('_');
        const std::string lang = name.substr(0, us);
        const std::string region = us == std::string::npos ? "" : name.substr(us);
        name = lang + "_" + script + region;
    }
    return name;
}

LANGID LangIdOfLocale(const std::string& posixName) {
    const std::string id = IcuLocaleId(posixName);
    UErrorCode err = U_ZERO_ERROR;
    char country[ULOC_COUNTRY_CAPACITY] = {};
    uloc_getCountry(id.c_str(), country, sizeof country, &err);
    std::string full = id;
    if (U_SUCCESS(err) && country[0] == 0) {
        // "de" alone: Windows numbers name a language with its region, so take the likely one.
        char maximized[ULOC_FULLNAME_CAPACITY] = {};
        err = U_ZERO_ERROR;
        uloc_addLikelySubtags(id.c_str(), maximized, sizeof maximized, &err);
        if (U_SUCCESS(err)) {
            char lang[ULOC_LANG_CAPACITY] = {}, script[ULOC_SCRIPT_CAPACITY] = {};
            uloc_getLanguage(maximized, lang, sizeof lang, &err);
            uloc_getScript(maximized, script, sizeof script, &err);
            uloc_getCountry(maximized, country, sizeof country, &err);
            full = std::string(lang) + "_" + country;
            // Keep a script only where the language is written in more than one.
            if (id.find('_') != std::string::npos) full = std::string(lang) + "_" + script + "_" + country;
        }
    }
    const uint32_t lcid = uloc_getLCID(full.c_str());
    // The low 16 bits of an LCID are the language identifier; the sort order above them is
    // dropped.
    return LANGID(lcid & 0xFFFF);
}

} // namespace rtl

LANGID GetUserDefaultUILanguage() {
    return rtl::LangIdOr(rtl::PosixLocaleName("LC_MESSAGES"), rtl::kEnglishUS);
}

LANGID GetSystemDefaultUILanguage() {
    return GetUserDefaultUILanguage();
}

LANGID GetUserDefaultLangID() {
    // Reads the environment alone, so a locale given to SetUserLocale does not show here.
    return rtl::LangIdOr(rtl::PosixLocaleName("LC_COLLATE"), rtl::kEnglishUS);
}

LCID GetUserDefaultLCID() {
    return GetUserDefaultLangID();
}

LANGID GetSystemDefaultLangID() {
    return GetUserDefaultLangID();
}

LCID GetSystemDefaultLCID() {
    return GetUserDefaultLCID();
}
