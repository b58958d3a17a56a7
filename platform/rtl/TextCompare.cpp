/*
 * Compares and case-maps UTF-16 text through ICU. For a comparison, UserSet or SetOfLcid finds the
 * CollatorSet of a locale, Get picks or builds the collator for a combination of flags, and
 * Collate runs it and reduces the answer to -1, 0 or 1. Case mapping takes only the Turkic flag
 * from the user's set and ends in MapInPlace. g_mutex guards g_sets and g_override, while g_user
 * is an atomic shortcut to the current set that SetUserLocale clears.
 */
#include "platform/rtl/TextCompare.h"

#include "platform/rtl/AsciiText.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace rtl {

namespace {

// The flags are bits that add up to an index into the arrays of CollatorSet. The largest
// combination is 1 + 2 + 4 + 8 = 15, so kVariants is the array size; a new flag would take 16 and
// move kVariants to 32.
enum CollatorFlag : unsigned {
    kIgnoreCase = 1,
    kIgnoreNonspace = 2,
    kIgnoreSymbols = 4,
    kDigitsAsNumbers = 8,
    kVariants = 16,
};

// The collators of one locale, one per combination of comparison flags, made on first use.
class CollatorSet {
public:
    explicit CollatorSet(std::string locale) : locale_(std::move(locale)) {
        // The language is the part before the underscore: "tr_TR" gives "tr". Without an
        // underscore, find returns npos and the whole id is taken.
        const std::string lang = locale_.substr(0, locale_.find('_'));
        turkic_ = lang == "tr" || lang == "az";
    }
    ~CollatorSet() {
        for (UCollator* c : collators_)
            if (c) ucol_close(c);
    }
    const std::string& Locale() const { return locale_; }
    bool Turkic() const { return turkic_; }

    const UCollator* Get(unsigned variant) {
        // Each variant has its own once_flag, so threads asking for the same one wait for a single
        // build. The lambda returns normally even when no collator opens, so the attempt is not
        // repeated; the slot stays null and Collate handles that.
        std::call_once(once_[variant], [&] {
            UErrorCode err = U_ZERO_ERROR;
            UCollator* c = ucol_open(locale_.c_str(), &err);
            if (U_FAILURE(err)) {
                err = U_ZERO_ERROR;
                c = ucol_open("", &err);
            }
            if (!c) return;
            UColAttributeValue strength = UCOL_TERTIARY;
            // Primary strength drops accents and case together. When case must still count, the
            // separate case level brings it back: "e" then equals "e" with an accent but differs
            // from "E".
            if (variant & kIgnoreNonspace) {
                strength = UCOL_PRIMARY;
                if (!(variant & kIgnoreCase)) ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &err);
            } else if (variant & kIgnoreCase) {
                strength = UCOL_SECONDARY;
            }
            ucol_setAttribute(c, UCOL_STRENGTH, strength, &err);
            // Shifted handling makes spaces and punctuation ignorable at the strengths used here.
            if (variant & kIgnoreSymbols) ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &err);
            if (variant & kDigitsAsNumbers) ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &err);
            collators_[variant] = c;
        });
        return collators_[variant];
    }

private:
    std::string locale_;
    bool turkic_ = false;
    std::once_flag once_[kVariants];
    UCollator* collators_[kVariants] = {};
};

std::mutex g_mutex;
// Holding the sets by unique_ptr keeps their addresses fixed while the vector grows, so pointers
// handed out earlier stay valid.
std::vector<std::unique_ptr<CollatorSet>> g_sets; // every set made, alive until exit
std::string g_override;
std::atomic<CollatorSet*> g_user{nullptr};

// The caller must hold g_mutex. The mutex is not recursive, so UserSet, which already holds it,
// calls this and not SetFor.
CollatorSet* SetForLocked(const std::string& icuId) {
    for (auto& s : g_sets)
        if (s->Locale() == icuId) return s.get();
    g_sets.push_back(std::make_unique<CollatorSet>(icuId));
    return g_sets.back().get();
}

CollatorSet* SetFor(const std::string& icuId) {
    std::lock_guard lock(g_mutex);
    return SetForLocked(icuId);
}

CollatorSet* UserSet() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished set. The environment is read only when the pointer is null; a later change
    // to the variables goes unnoticed until SetUserLocale clears it. Two threads may both miss,
    // but the second finds the first one's set in g_sets.
    if (CollatorSet* s = g_user.load(std::memory_order_acquire)) return s;
    std::lock_guard lock(g_mutex);
    const std::string name = g_override.empty() ? PosixLocaleName("LC_COLLATE") : g_override;
    CollatorSet* s = SetForLocked(IcuLocaleId(name));
    g_user.store(s, std::memory_order_release);
    return s;
}

int Collate(const UCollator* c, UnicodeStringView a, UnicodeStringView b) {
    // Without a collator the order falls back to plain code unit order, so callers still get a
    // consistent answer.
    if (!c) return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    const UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                                            reinterpret_cast<const UChar*>(b.data()), int32_t(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
}

unsigned VariantOf(DWORD flags) {
    // Flags not tested here have no effect on the comparison. The result stays below kVariants, as
    // Get requires.
    unsigned v = 0;
    if (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) v |= kIgnoreCase;
    if (flags & (NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC)) v |= kIgnoreNonspace;
    if (flags & NORM_IGNORESYMBOLS) v |= kIgnoreSymbols;
    if (flags & SORT_DIGITSASNUMBERS) v |= kDigitsAsNumbers;
    return v;
}

bool PrintableAscii(UnicodeStringView s) {
    for (char16_t c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

char32_t MapUpper(char32_t c, bool turkic) {
    // ASCII is mapped without ICU, except for the Turkic "i", whose capital is the dotted U+0130
    // and not "I".
    if (c < 0x80 && !(turkic && c == U'i')) return c >= U'a' && c <= U'z' ? c - 32 : c;
    if (turkic && c == U'i') return 0x0130;
    return char32_t(u_toupper(UChar32(c)));
}

char32_t MapLower(char32_t c, bool turkic) {
    if (c < 0x80 && !(turkic && c == U'I')) return c >= U'A' && c <= U'Z' ? c + 32 : c;
    // The Turkic capital "I" pairs with the dotless U+0131.
    if (turkic && c == U'I') return 0x0131;
    return char32_t(u_tolower(UChar32(c)));
}

// Maps in place, keeping the length: a character whose mapping would need another number of
// code units stays as it is.
template <class Map> void MapInPlace(WideChar* s, std::size_t n, Map map) {
    for (std::size_t i = 0; i < n;) {
        const std::size_t start = i;
        UChar32 c;
        // U16_NEXT moves i past one whole character, so i - start is 1 or 2 units. An unpaired
        // surrogate comes back as itself.
        U16_NEXT(s, i, n, c);
        const char32_t m = map(char32_t(c));
        if (m == char32_t(c) || U16_LENGTH(m) != int(i - start)) continue;
        if (m <= 0xFFFF) {
            s[start] = char16_t(m);
        } else {
            s[start] = U16_LEAD(m);
            s[start + 1] = U16_TRAIL(m);
        }
    }
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Compares two runs of digits by value; any length.
int CompareNumbers(UnicodeStringView a, UnicodeStringView b) {
    auto strip = [](UnicodeStringView s) {
        std::size_t i = 0;
        // The last digit is kept even when it is zero, so "000" becomes "0" and not an empty run.
        while (i + 1 < s.size() && s[i] == u'0')
            ++i;
        return s.substr(i);
    };
    a = strip(a), b = strip(b);
    // Without leading zeros, the longer run is the larger number; at equal length, unit order is
    // numeric order. "007" and "10" become "7" and "10", and 1 digit against 2 gives -1. No
    // integer is formed, so nothing can overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Takes the longest stretch of all digits or all non-digits from pos and moves pos past it. pos
// must be inside the text, because s[pos] is read first.
UnicodeStringView NextRun(UnicodeStringView s, std::size_t& pos) {
    const std::size_t start = pos;
    const bool digits = IsDigit(s[pos]);
    while (pos < s.size() && IsDigit(s[pos]) == digits)
        ++pos;
    return s.substr(start, pos - start);
}

std::size_t TerminatedLength(const WideChar* s) {
    std::size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

} // namespace

int CompareText(UnicodeStringView a, UnicodeStringView b, bool ignoreCase) {
    return Collate(UserSet()->Get(ignoreCase ? unsigned(kIgnoreCase) : 0u), a, b);
}

bool SameText(UnicodeStringView a, UnicodeStringView b) {
    CollatorSet* set = UserSet();
    // The short way needs printable ASCII: a collator can ignore some control characters, so texts
    // of different length may still be equal to it. Turkic locales are kept out because "i" and
    // "I" are not a pair there.
    if (!set->Turkic() && PrintableAscii(a) && PrintableAscii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
        return true;
    }
    return Collate(set->Get(kIgnoreCase), a, b) == 0;
}

int LogicalCompare(UnicodeStringView a, UnicodeStringView b) {
    const UCollator* c = UserSet()->Get(kIgnoreCase);
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitsA = IsDigit(a[i]), digitsB = IsDigit(b[j]);
        const UnicodeStringView ra = NextRun(a, i), rb = NextRun(b, j);
        // Only two digit runs compare by value. "file10" and "file9" tie on "file", then 10
        // against 9 gives 1.
        const int r = digitsA && digitsB ? CompareNumbers(ra, rb) : Collate(c, ra, rb);
        if (r) return r;
    }
    // All runs so far were equal, so the text with something left sorts later: "a1" comes before
    // "a1b".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Equal run by run ("01" and "1"): the texts themselves decide, so the order is total.
    return Collate(c, a, b);
}

UnicodeString UpperCase(UnicodeStringView text) {
    UnicodeString s(text);
    CharUpperBuffW(s.data(), DWORD(s.size()));
    return s;
}

UnicodeString LowerCase(UnicodeStringView text) {
    UnicodeString s(text);
    CharLowerBuffW(s.data(), DWORD(s.size()));
    return s;
}

WideChar UpperChar(WideChar c) {
    CharUpperBuffW(&c, 1);
    return c;
}

WideChar LowerChar(WideChar c) {
    CharLowerBuffW(&c, 1);
    return c;
}

UnicodeString IndexLetter(UnicodeStringView text) {
    if (text.empty()) return u"!";
    UChar32 c = 0;
    int32_t at = 0;
    U16_NEXT(text.data(), at, int32_t(text.size()), c);
    if (u_isdigit(c)) return u"#";
    if (!u_isalpha(c)) return u"!";
    // The base letter leads the canonical decomposition (e with acute: e, then the accent).
    UErrorCode error = U_ZERO_ERROR;
    if (const UNormalizer2* nfd = unorm2_getNFDInstance(&error); U_SUCCESS(error)) {
        UChar parts[16];
        const int32_t n = unorm2_getDecomposition(nfd, c, parts, 16, &error);
        // A letter without a decomposition gives a negative count, and c stays as it was.
        if (U_SUCCESS(error) && n > 0) {
            int32_t first = 0;
            U16_NEXT(parts, first, n, c);
        }
    }
    UnicodeString letter;
    if (U_IS_BMP(c)) {
        letter.push_back(char16_t(c));
    } else {
        letter.push_back(char16_t(U16_LEAD(c)));
        letter.push_back(char16_t(U16_TRAIL(c)));
    }
    return UpperCase(letter);
}

void SetUserLocale(const std::string& posixName) {
    std::lock_guard lock(g_mutex);
    g_override = posixName;
    // Clearing the pointer makes the next UserSet work out the locale again. The lock keeps a
    // UserSet already under way from storing its older result after this.
    g_user.store(nullptr, std::memory_order_release);
}

std::string UserCollationLocale() {
    return UserSet()->Locale();
}

namespace detail {
// Returns null when ICU knows no locale for the number, which CompareStringW reports as 0.
CollatorSet* SetOfLcid(LCID locale) {
    if (locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) return UserSet();
    if (locale == LOCALE_INVARIANT) return SetFor("");
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    uloc_getLocaleForLCID(locale, name, sizeof name, &err);
    if (U_FAILURE(err) || !name[0]) return nullptr;
    return SetFor(name);
}
} // namespace detail

} // namespace rtl

int CompareStringW(LCID locale, DWORD flags, const WideChar* a, int lenA, const WideChar* b, int lenB) {
    if (!a || !b || lenA < -1 || lenB < -1) return 0;
    rtl::CollatorSet* set = rtl::detail::SetOfLcid(locale);
    if (!set) return 0;
    const UnicodeStringView va(a, lenA == -1 ? rtl::TerminatedLength(a) : std::size_t(lenA));
    const UnicodeStringView vb(b, lenB == -1 ? rtl::TerminatedLength(b) : std::size_t(lenB));
    // Adding 2 turns -1, 0 and 1 into CSTR_LESS_THAN, CSTR_EQUAL and CSTR_GREATER_THAN, leaving 0
    // to mean failure.
    return rtl::Collate(set->Get(rtl::VariantOf(flags)), va, vb) + 2;
}

DWORD CharUpperBuffW(WideChar* buffer, DWORD length) {
    if (!buffer) return 0;
    const bool turkic = rtl::UserSet()->Turkic();
    rtl::MapInPlace(buffer, length, [turkic](char32_t c) { return rtl::MapUpper(c, turkic); });
    return length;
}

DWORD CharLowerBuffW(WideChar* buffer, DWORD length) {
    if (!buffer) return 0;
    const bool turkic = rtl::UserSet()->Turkic();
    rtl::MapInPlace(buffer, length, [turkic](char32_t c) { return rtl::MapLower(c, turkic); });
    return length;
}

int StrCmpLogicalW(const WideChar* a, const WideChar* b) {
    // A null pointer compares as an empty text, since TerminatedLength gives 0 for it.
    return rtl::LogicalCompare(UnicodeStringView(a ? a : u"", rtl::TerminatedLength(a)),
                               UnicodeStringView(b ? b : u"", rtl::TerminatedLength(b)));
}
