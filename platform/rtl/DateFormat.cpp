// FormatDateTime and the short conversions built on it.

#include "platform/rtl/DateUtils.h"

#include "platform/rtl/AsciiText.h"

#include <cmath>
#include <string>

namespace {

// Pads with leading zeros up to width but never cuts: 7 at width 2 gives "07", while 123 at width
// 2 stays "123".
UnicodeString Num(unsigned v, size_t width) {
    std::string s = std::to_string(v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return UnicodeString(s.begin(), s.end());
}

// i must not exceed s.size(), because the subtraction is unsigned and would wrap to a huge
// remainder. Both callers pass an index inside the pattern.
bool StartsNoCase(UnicodeStringView s, size_t i, UnicodeStringView word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (rtl::AsciiUpper(s[i + k]) != rtl::AsciiUpper(word[k])) return false;
    return true;
}

// Whether the pattern holds an am/pm specifier, so hours count 1..12.
bool HasAmPm(UnicodeStringView p) {
    // Holds the quote character that is open, or 0 outside a literal. Only the same character
    // closes it, so an am/pm inside quoted text does not switch the hours to 1..12.
    WideChar quote = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (quote) {
            if (p[i] == quote) quote = 0;
        } else if (p[i] == u'"' || p[i] == u'\'') {
            quote = p[i];
        } else if (rtl::AsciiUpper(p[i]) == u'A' &&
                   (StartsNoCase(p, i, u"AM/PM") || StartsNoCase(p, i, u"A/P") ||
                    StartsNoCase(p, i, u"AMPM"))) {
            return true;
        }
    }
    return false;
}

// Decodes the value once, then walks a pattern and appends each piece to out_. Append calls itself
// for letters that stand for a whole format from the settings, so nested output lands in the same
// buffer in order. The settings are held by reference and must outlive the formatter.
class DateFormatter {
public:
    DateFormatter(TDateTime v, const TFormatSettings& fs) : fs_(fs), value_(v) {
        DecodeDate(v, year_, month_, day_);
        DecodeTime(v, hour_, min_, sec_, msec_);
    }

    // depth bounds the nesting of c, ddddd, t ... through settings that name each other.
    void Append(UnicodeStringView p, int depth) {
        // Levels 0, 1 and 2 produce text; a deeper call adds nothing, which ends the recursion
        // when, say, ShortDateFormat itself contains "c".
        if (depth > 2) return;
        // The whole pattern is scanned up front because the hour usually precedes the marker, as
        // in "h:nn am/pm". A nested format is scanned by itself, so its marker does not affect the
        // outer pattern.
        const bool twelve = HasAmPm(p);
        WideChar last = 0;
        size_t i = 0;
        while (i < p.size()) {
            const WideChar c = p[i];
            const WideChar u = rtl::AsciiUpper(c);
            // A run counts equal letters regardless of case, so "Mm" is a run of two.
            size_t run = 1;
            while (i + run < p.size() && rtl::AsciiUpper(p[i + run]) == u)
                ++run;
            WideChar token = u;
            if (u >= u'A' && u <= u'Z') {
                // After an hour, M means minutes. Only letters update last, so the colon in
                // "hh:mm" does not break the link, but in "hh:ss mm" the S does and mm is the
                // month. Minutes store N in last, so a second mm is a month again.
                if (u == u'M' && last == u'H') token = u'N';
                last = token;
            }
            switch (token) {
            case u'"':
            case u'\'': {
                // The search uses the character that opened the literal, so the other kind of
                // quote can appear inside. Without a closing quote the rest of the pattern is
                // literal. The run length is ignored here, hence the direct jump past the end.
                const size_t end = p.find(c, i + 1);
                const size_t stop = end == UnicodeStringView::npos ? p.size() : end;
                out_.append(p.substr(i + 1, stop - i - 1));
                i = stop + 1;
                continue;
            }
            case u'Y':
                // One or two letters give two digits and three or more give four: 2024 becomes
                // "24" or "2024".
                out_ += run <= 2 ? Num(year_ % 100, 2) : Num(year_, 4);
                break;
            case u'M':
                if (run == 1)
                    out_ += Num(month_, 1);
                else if (run == 2)
                    out_ += Num(month_, 2);
                else if (run == 3)
                    out_ += fs_.ShortMonthNames[month_ - 1];
                else
                    out_ += fs_.LongMonthNames[month_ - 1];
                break;
            case u'N':
                out_ += Num(min_, run >= 2 ? 2 : 1);
                break;
            case u'D': {
                // DayOfWeek returns 1..7 from Sunday, so the name arrays are read at dow - 1 with
                // Sunday first.
                const Word dow = DayOfWeek(value_);
                if (run == 1)
                    out_ += Num(day_, 1);
                else if (run == 2)
                    out_ += Num(day_, 2);
                else if (run == 3)
                    out_ += fs_.ShortDayNames[dow - 1];
                else if (run == 4)
                    out_ += fs_.LongDayNames[dow - 1];
                else if (run == 5)
                    Append(fs_.ShortDateFormat, depth + 1);
                else
                    Append(fs_.LongDateFormat, depth + 1);
                break;
            }
            case u'H': {
                unsigned h = hour_;
                // Midnight and noon both show as 12: hour 0 gives 12, 12 stays 12 and 13 gives 1.
                if (twelve) h = h % 12 == 0 ? 12 : h % 12;
                out_ += Num(h, run >= 2 ? 2 : 1);
                break;
            }
            case u'S':
                out_ += Num(sec_, run >= 2 ? 2 : 1);
                break;
            case u'Z':
                out_ += Num(msec_, run >= 2 ? 3 : 1);
                break;
            case u'T':
                Append(run == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, depth + 1);
                break;
            case u'C':
                Append(fs_.ShortDateFormat, depth + 1);
                // A value at exactly midnight has no fraction and shows the date alone.
                if (value_ != std::trunc(value_)) {
                    out_ += u' ';
                    Append(fs_.LongTimeFormat, depth + 1);
                }
                break;
            case u'A':
                // The marker lengths differ from the run of A's, so each branch moves i itself and
                // skips the common advance below. An A that starts no marker is copied as it
                // stands.
                if (StartsNoCase(p, i, u"AM/PM")) {
                    out_ += AmPm(p, i, 0, 3);
                    i += 5;
                } else if (StartsNoCase(p, i, u"A/P")) {
                    out_ += AmPm(p, i, 0, 2);
                    i += 3;
                } else if (StartsNoCase(p, i, u"AMPM")) {
                    out_ += hour_ < 12 ? fs_.TimeAMString : fs_.TimePMString;
                    i += 4;
                } else {
                    out_ += c;
                    i += 1;
                }
                continue;
            case u'/':
                out_.append(run, fs_.DateSeparator);
                break;
            case u':':
                out_.append(run, fs_.TimeSeparator);
                break;
            default:
                // Copied from the pattern rather than from the upper-cased letter, so the original
                // case survives.
                out_.append(p.substr(i, run));
                break;
            }
            i += run;
        }
    }

    UnicodeString Take() { return std::move(out_); }

private:
    // "am/pm" and "a/p" take their case from the pattern: the am half at i, the pm half at i+off.
    UnicodeString AmPm(UnicodeStringView p, size_t i, size_t amOffset, size_t pmOffset) const {
        // The half before the slash is pmOffset - 1 characters long, and the other half has the
        // same length. For "AM/PM" the offset 3 gives two characters; for "a/p" the offset 2 gives
        // one.
        if (hour_ < 12) return UnicodeString(p.substr(i + amOffset, pmOffset - 1));
        const size_t len = pmOffset - 1;
        return UnicodeString(p.substr(i + pmOffset, len));
    }

    const TFormatSettings& fs_;
    TDateTime value_;
    Word year_, month_, day_, hour_, min_, sec_, msec_;
    UnicodeString out_;
};

} // namespace

UnicodeString FormatDateTime(UnicodeStringView pattern, TDateTime value, const TFormatSettings& fs) {
    DateFormatter f(value, fs);
    f.Append(pattern.empty() ? UnicodeStringView(u"c") : pattern, 0);
    return f.Take();
}

UnicodeString FormatDateTime(UnicodeStringView pattern, TDateTime value) {
    return FormatDateTime(pattern, value, FormatSettings);
}

UnicodeString DateTimeToStr(TDateTime value) {
    return FormatDateTime(u"c", value);
}
UnicodeString DateToStr(TDateTime value) {
    return FormatDateTime(u"ddddd", value);
}
UnicodeString TimeToStr(TDateTime value) {
    return FormatDateTime(u"tt", value);
}
