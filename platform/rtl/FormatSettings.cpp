/*
 * Builds number and date settings from a system locale. CreateFor opens the locale, and FromLocale
 * starts from the English defaults and replaces what the locale supplies in a usable form,
 * translating its strftime patterns on the way. A locale that cannot be opened, or one recognised
 * as C or POSIX, yields the plain defaults. The global FormatSettings at the end runs this whole
 * path while the library is being loaded.
 */
#include "platform/rtl/FormatSettings.h"

#include "platform/rtl/UnicodeConv.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// The locale's text for an item, or empty.
UnicodeString Info(locale_t loc, nl_item item) {
    // The text belongs to the C library and may be overwritten by a later call, so it is converted
    // into a string of our own at once.
    const char* s = nl_langinfo_l(item, loc);
    return s ? rtl::Utf8ToUtf16(s) : UnicodeString();
}

// A strftime date or time pattern in the platform's pattern letters; empty when it uses
// something we do not translate (the defaults then stay).
UnicodeString FromStrftime(const UnicodeString& p) {
    UnicodeString out;
    for (size_t i = 0; i < p.size(); ++i) {
        const WideChar c = p[i];
        if (c != u'%') {
            // A bare letter would be taken for a pattern letter, so each one is quoted. The test
            // for c < 128 comes first because std::isalpha is undefined for values outside
            // unsigned char.
            if (c == u'"' || c == u'\'' || (c < 128 && std::isalpha(static_cast<int>(c)))) {
                out += u'"';
                out += c;
                out += u'"';
            } else {
                out += c;
            }
            continue;
        }
        // A lone "%" at the end makes the whole pattern unusable.
        if (++i >= p.size()) return {};
        WideChar f = p[i];
        // Skips modifiers and padding flags, so "%Ey" is read as "%y" and "%-d" as "%d". The bound
        // keeps the read inside the text when nothing follows the flag.
        while ((f == u'E' || f == u'O' || f == u'-' || f == u'_' || f == u'0') && i + 1 < p.size())
            f = p[++i];
        switch (f) {
        case u'd':
            out += u"dd";
            break;
        case u'e':
            out += u"d";
            break;
        case u'm':
            out += u"MM";
            break;
        case u'b':
        case u'h':
            out += u"MMM";
            break;
        case u'B':
            out += u"MMMM";
            break;
        case u'Y':
            out += u"yyyy";
            break;
        case u'y':
            out += u"yy";
            break;
        case u'a':
            out += u"ddd";
            break;
        case u'A':
            out += u"dddd";
            break;
        case u'H':
            out += u"hh";
            break;
        case u'k':
            out += u"h";
            break;
        case u'I':
            // The same letters as for %H: the AMPM marker, not the hour letters, tells a 12-hour
            // pattern from a 24-hour one.
            out += u"hh";
            break;
        case u'l':
            out += u"h";
            break;
        case u'M':
            // Minutes get a letter of their own, apart from the MM written for months.
            out += u"nn";
            break;
        case u'S':
            out += u"ss";
            break;
        case u'p':
        case u'P':
            out += u"AMPM";
            break;
        case u'T':
            out += u"hh:nn:ss";
            break;
        case u'R':
            out += u"hh:nn";
            break;
        case u'D':
            out += u"MM/dd/yy";
            break;
        case u'F':
            out += u"yyyy-MM-dd";
            break;
        case u'r':
            out += u"hh:nn:ss AMPM";
            break;
        case u'n':
        case u't':
            out += u' ';
            break;
        case u'%':
            out += u'%';
            break;
        default:
            return {};
        }
    }
    return out;
}

// The first character between pattern letters, or 0.
WideChar SeparatorOf(const UnicodeString& pattern) {
    bool quoted = false;
    for (WideChar c : pattern) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && !(c < 128 && std::isalpha(static_cast<int>(c))) && c != u' ')
            return c;
    }
    return 0;
}

TFormatSettings FromLocale(locale_t loc) {
    TFormatSettings fs;
    if (!loc) return fs;
    const UnicodeString radix = Info(loc, RADIXCHAR);
    // The field holds one UTF-16 unit, so an empty or longer text leaves the default.
    if (radix.size() == 1) fs.DecimalSeparator = radix[0];
    const UnicodeString thousands = Info(loc, THOUSEP);
    // The two separators must differ. When the locale offers no usable thousands separator and the
    // decimal one is a comma, the default comma would clash with it, so a point is used.
    if (thousands.size() == 1 && thousands[0] != fs.DecimalSeparator)
        fs.ThousandSeparator = thousands[0];
    else if (fs.DecimalSeparator == u',')
        fs.ThousandSeparator = u'.';

    // Counts on the month constants being consecutive, from January on.
    for (int i = 0; i < 12; ++i) {
        UnicodeString s = Info(loc, static_cast<nl_item>(ABMON_1 + i));
        if (!s.empty()) fs.ShortMonthNames[i] = std::move(s);
        UnicodeString l = Info(loc, static_cast<nl_item>(MON_1 + i));
        if (!l.empty()) fs.LongMonthNames[i] = std::move(l);
    }
    // ABDAY_1 and DAY_1 are Sunday, which matches the Sunday-first arrays.
    for (int i = 0; i < 7; ++i) {
        UnicodeString s = Info(loc, static_cast<nl_item>(ABDAY_1 + i));
        if (!s.empty()) fs.ShortDayNames[i] = std::move(s);
        UnicodeString l = Info(loc, static_cast<nl_item>(DAY_1 + i));
        if (!l.empty()) fs.LongDayNames[i] = std::move(l);
    }
    const UnicodeString am = Info(loc, AM_STR), pm = Info(loc, PM_STR);
    // Unlike the names above, these are stored even when empty, replacing "AM" and "PM".
    fs.TimeAMString = am;
    fs.TimePMString = pm;

    if (UnicodeString d = FromStrftime(Info(loc, D_FMT)); !d.empty()) {
        fs.ShortDateFormat = d;
        if (WideChar sep = SeparatorOf(d)) fs.DateSeparator = sep;
    }
    if (UnicodeString t = FromStrftime(Info(loc, T_FMT)); !t.empty()) {
        // Without AM/PM texts the locale counts hours 0..23.
        if (am.empty()) {
            size_t pos;
            // The form with the space goes first, so "hh:nn:ss AMPM" becomes "hh:nn:ss" with no
            // blank left at the end.
            while ((pos = t.find(u" AMPM")) != UnicodeString::npos)
                t.erase(pos, 5);
            while ((pos = t.find(u"AMPM")) != UnicodeString::npos)
                t.erase(pos, 4);
        }
        fs.LongTimeFormat = t;
        if (WideChar sep = SeparatorOf(t)) fs.TimeSeparator = sep;
        // The short form drops the seconds.
        UnicodeString shortT = t;
        // The forms with a separator are tried first so that it goes together with the seconds:
        // "hh:nn:ss" becomes "hh:nn", not "hh:nn:". Only the first match is removed.
        for (const UnicodeString& secs : {UnicodeString(u":ss"), UnicodeString(u".ss"), UnicodeString(u"ss")})
            if (size_t pos = shortT.find(secs); pos != UnicodeString::npos) {
                shortT.erase(pos, secs.size());
                break;
            }
        fs.ShortTimeFormat = shortT;
    }
    return fs;
}

// The C and POSIX locales (and C.UTF-8) stand for "no locale chosen": the English defaults.
bool IsCLocale(locale_t loc) {
#ifdef _NL_LOCALE_NAME
    // The name query is a glibc extension; where the macro is missing, C and POSIX go through
    // FromLocale like other locales.
    const char* n = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc);
    if (!n) return false;
    const std::string name(n);
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
#else
    return false;
#endif
}

TFormatSettings CreateFor(const char* name) {
    // A separate locale object leaves the process's own locale untouched. An empty name selects
    // the one set by the environment, and null means it could not be opened.
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (!loc) return TFormatSettings::Invariant();
    TFormatSettings fs = IsCLocale(loc) ? TFormatSettings::Invariant() : FromLocale(loc);
    // May be freed here because the settings hold converted strings, not pointers into the locale.
    freelocale(loc);
    return fs;
}

} // namespace

TFormatSettings TFormatSettings::Create() {
    return CreateFor("");
}

TFormatSettings TFormatSettings::Create(const std::string& localeName) {
    return CreateFor(localeName.c_str());
}

TFormatSettings TFormatSettings::Invariant() {
    return TFormatSettings{};
}

// Depends on nothing else in the library, so it may be set up at load time.
TFormatSettings FormatSettings = TFormatSettings::Create();
