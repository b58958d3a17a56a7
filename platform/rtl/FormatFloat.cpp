// FormatFloat: the platform's pattern formatting of floats.

#include "platform/rtl/NumberConv.h"

#include "platform/rtl/FloatDigits.h"

#include <cmath>
#include <vector>

namespace {

// Digit places are split by side of the point because Layout fills them differently: integer
// places are aligned to the right, decimal places are filled from the left.
enum class TokenKind { IntDigit, FracDigit, Point, Exponent, Literal };

struct Token {
    TokenKind kind;
    UnicodeString text; // literal text, or "E+"/"e-" for the exponent
};

// One parsed section: its tokens in pattern order plus the counts Render needs before any token is
// written. "#,##0.0#" gives intPlaces 4, minInt 1, fracMin 1, fracMax 2 and grouping.
struct Section {
    std::vector<Token> tokens;
    int intPlaces = 0, minInt = 0, fracMin = 0, fracMax = 0;
    bool grouping = false, exponent = false;
    int expDigits = 0;
};

// Cuts at the first two semicolons outside quotes; later ones stay in the third section. The
// result has at least one element, even for an empty pattern, and its views point into p.
std::vector<UnicodeStringView> SplitSections(UnicodeStringView p) {
    std::vector<UnicodeStringView> out;
    WideChar quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const WideChar c = p[i];
        if (quote) {
            // Only the same character closes a quote, so an apostrophe may stand inside double
            // quotes.
            if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';' && out.size() < 2) {
            out.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(p.substr(start));
    return out;
}

Section ParseSection(UnicodeStringView p) {
    Section s;
    bool afterPoint = false;
    int firstZero = -1, lastFracZero = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const WideChar c = p[i];
        if (c == u'"' || c == u'\'') {
            const size_t end = p.find(c, i + 1);
            const size_t stop = end == UnicodeStringView::npos ? p.size() : end;
            s.tokens.push_back({TokenKind::Literal, UnicodeString(p.substr(i + 1, stop - i - 1))});
            // Lands on the closing quote, which the loop's ++i then steps over. An unclosed quote
            // takes the rest of the section as literal text.
            i = stop;
        } else if ((c == u'0' || c == u'#') && !s.exponent) {
            if (afterPoint) {
                ++s.fracMax;
                // The last "0" decides, so a "#" before it is forced as well: "0.#0" shows at
                // least two decimals.
                if (c == u'0') lastFracZero = s.fracMax;
                s.tokens.push_back({TokenKind::FracDigit, {}});
            } else {
                // The first "0" decides, and the places after it count as forced: "0##" shows at
                // least three integer digits.
                if (c == u'0' && firstZero < 0) firstZero = s.intPlaces;
                ++s.intPlaces;
                s.tokens.push_back({TokenKind::IntDigit, {}});
            }
        } else if (c == u'.' && !afterPoint && !s.exponent) {
            afterPoint = true;
            s.tokens.push_back({TokenKind::Point, {}});
        } else if (c == u',' && !s.exponent) {
            // A comma leaves no token: before the point it switches on grouping for the whole
            // integer part, after it it is dropped.
            if (!afterPoint) s.grouping = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < p.size() && (p[i + 1] == u'+' || p[i + 1] == u'-') &&
                   !s.exponent) {
            s.exponent = true;
            s.tokens.push_back({TokenKind::Exponent, UnicodeString(p.substr(i, 2))});
            ++i;
            // The zeros after the sign set the least number of exponent digits. Those beyond four
            // are consumed without counting, so they do not turn into literals.
            while (i + 1 < p.size() && p[i + 1] == u'0') {
                if (s.expDigits < 4) ++s.expDigits;
                ++i;
            }
        } else {
            s.tokens.push_back({TokenKind::Literal, UnicodeString(1, c)});
        }
    }
    s.minInt = firstZero < 0 ? 0 : s.intPlaces - firstZero;
    s.fracMin = lastFracZero;
    return s;
}

struct Rendered {
    std::string intDigits, fracDigits;
    int exp10 = 0;
    bool zero = true;
};

// Turns a magnitude into the digit strings Layout places. The sign is left to FormatFloat.
Rendered Render(const Section& s, double magnitude) {
    Rendered r;
    rtl::detail::DecimalDigits d = rtl::detail::FullDigits(magnitude);
    if (s.exponent) {
        if (!d.IsZero()) {
            // Rounding must come before exp10 is taken, because a carry can raise the exponent.
            // 9.99 under "0.0E+0" rounds to 0.1 * 10^2, so exp10 is 2 - 1 = 1 and the result is
            // 1.0E+1.
            rtl::detail::RoundSignificant(d, std::max(1, s.intPlaces + s.fracMax));
            r.exp10 = d.exponent - s.intPlaces;
            d.exponent = s.intPlaces;
        }
    } else {
        rtl::detail::RoundDecimals(d, s.fracMax);
    }
    r.zero = d.IsZero();
    r.intDigits = rtl::detail::IntegerPart(d);
    // Without a "0" before the point a lone zero is not shown: 0.5 under "#.##" gives ".5".
    if (r.intDigits == "0" && s.minInt == 0) r.intDigits.clear();
    if (static_cast<int>(r.intDigits.size()) < s.minInt)
        r.intDigits.insert(0, static_cast<size_t>(s.minInt) - r.intDigits.size(), '0');
    r.fracDigits = rtl::detail::FractionPart(d, s.fracMax);
    // Drops the optional trailing zeros but keeps the forced ones: 1.5 under "0.0##" goes from
    // "500" to "5".
    while (static_cast<int>(r.fracDigits.size()) > s.fracMin && r.fracDigits.back() == '0')
        r.fracDigits.pop_back();
    return r;
}

UnicodeString Layout(const Section& s, const Rendered& r, WideChar decimalSep, WideChar thousandSep) {
    UnicodeString out;
    const int len = static_cast<int>(r.intDigits.size());
    const UnicodeString grouped =
        s.grouping ? rtl::detail::GroupThousands(r.intDigits, thousandSep) : UnicodeString();
    int intIndex = 0, fracIndex = 0;
    for (const Token& t : s.tokens) {
        switch (t.kind) {
        case TokenKind::IntDigit: {
            const int k = intIndex++;
            // With grouping the first place writes the whole integer part and the others write
            // nothing.
            if (s.grouping) {
                if (k == 0) out += grouped;
                break;
            }
            // With 2 digits in 4 places j runs -2, -1, 0, 1, so the first two places stay blank.
            // With 5 digits in 3 places the first place has j = 2 and writes the three leading
            // digits, so nothing is lost.
            const int j = len - s.intPlaces + k; // the digit this place shows, right-aligned
            if (k == 0 && j >= 0)
                out += rtl::detail::Ascii(r.intDigits.substr(0, static_cast<size_t>(j) + 1));
            else if (k > 0 && j >= 0)
                out += static_cast<WideChar>(r.intDigits[j]);
            break;
        }
        case TokenKind::Point:
            // A pattern such as ".00" has no integer place to carry the digits, so they are
            // written before the point: 12.5 gives "12.50".
            if (s.intPlaces == 0) out += s.grouping ? grouped : rtl::detail::Ascii(r.intDigits);
            // No separator is left dangling when all decimals were dropped: 3 under "0.##" gives
            // "3".
            if (!r.fracDigits.empty()) out += decimalSep;
            break;
        case TokenKind::FracDigit:
            if (fracIndex < static_cast<int>(r.fracDigits.size()))
                out += static_cast<WideChar>(r.fracDigits[fracIndex]);
            ++fracIndex;
            break;
        case TokenKind::Exponent: {
            out += t.text[0];
            // A minus is shown for either form; a plus needs "E+" in the pattern.
            if (r.exp10 < 0)
                out += u'-';
            else if (t.text[1] == u'+')
                out += u'+';
            std::string e = std::to_string(std::abs(r.exp10));
            if (static_cast<int>(e.size()) < s.expDigits)
                e.insert(0, static_cast<size_t>(s.expDigits) - e.size(), '0');
            out += rtl::detail::Ascii(e);
            break;
        }
        case TokenKind::Literal:
            out += t.text;
            break;
        }
    }
    return out;
}

} // namespace

UnicodeString FormatFloat(UnicodeStringView pattern, double value, const TFormatSettings& fs) {
    if (UnicodeString nf = rtl::detail::NonFiniteText(value); !nf.empty()) return nf;
    const auto parts = SplitSections(pattern);
    // An empty pattern asks for the general form.
    if (parts[0].empty() && parts.size() == 1) return FloatToStr(value, fs);

    const double magnitude = std::fabs(value);
    const Section first = ParseSection(parts[0]);
    // The first section is rendered even for negative values, because its rounding decides what
    // counts as zero: -0.01 under "0.0;(0.0);nil" gives "nil".
    const Rendered firstRendered = Render(first, magnitude);
    if (firstRendered.zero && parts.size() >= 3 && !parts[2].empty()) {
        const Section zero = ParseSection(parts[2]);
        return Layout(zero, Render(zero, 0.0), fs.DecimalSeparator, fs.ThousandSeparator);
    }
    // This section gets the magnitude and must show the sign by its own text: -2 under "0.0;(0.0)"
    // gives "(2.0)". An empty section falls through to the first one with a minus.
    if (value < 0 && parts.size() >= 2 && !parts[1].empty()) {
        const Section neg = ParseSection(parts[1]);
        return Layout(neg, Render(neg, magnitude), fs.DecimalSeparator, fs.ThousandSeparator);
    }
    UnicodeString text = Layout(first, firstRendered, fs.DecimalSeparator, fs.ThousandSeparator);
    // A value that rounded to zero gets no minus: -0.001 under "0.00" gives "0.00".
    if (value < 0 && !firstRendered.zero) text.insert(0, 1, u'-');
    return text;
}

UnicodeString FormatFloat(UnicodeStringView pattern, double value) {
    return FormatFloat(pattern, value, FormatSettings);
}
