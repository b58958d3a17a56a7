// The objects of unit VUX.StringsUtils: the code-page list, the duration formatter, the word
// mask, and the stream form of DetectEncoding.

#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"

#include <algorithm>
#include <cmath>
#include <mutex>

// --- Code pages ---------------------------------------------------------------------------

namespace {
// The list being filled, for the enumeration callback (which carries no context). Set only
// while g_fillLock is held.
std::mutex g_fillLock;
TVUXCodePages* g_filling = nullptr;
} // namespace

// Fills the list by system enumeration and then sorts it by name. The callback has no context
// argument, so it finds this object through g_filling, and the lock makes a second list built on
// another thread wait its turn.
TVUXCodePages::TVUXCodePages() {
    {
        std::lock_guard lock(g_fillLock);
        g_filling = this;
        EnumSystemCodePagesW(&TVUXCodePages::EnumCodePagesProc, CP_INSTALLED);
        // Cleared while the lock is still held, so no pointer to this list outlives the fill.
        g_filling = nullptr;
    }
    // The sort needs no lock, since the callback no longer reaches entries_. Being stable, it
    // leaves entries with equal names in the order they were enumerated.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return CompareCodePages(a.name, b.name) < 0; });
}

TVUXCodePages::~TVUXCodePages() = default;

Integer TVUXCodePages::GetCount() const {
    return Integer(entries_.size());
}

Cardinal TVUXCodePages::GetID(Integer index) const {
    return index >= 0 && index < GetCount() ? entries_[std::size_t(index)].id : 0;
}

UnicodeString TVUXCodePages::GetName(Integer index) const {
    return index >= 0 && index < GetCount() ? entries_[std::size_t(index)].name : UnicodeString();
}

// The list is ordered by name, so an id needs a linear search; -1 means it is not listed.
Integer TVUXCodePages::IndexOf(Cardinal id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == id) return Integer(i);
    return -1;
}

void TVUXCodePages::AddCodePage(const UnicodeString& name, Cardinal id) {
    entries_.push_back({name, id});
}

Integer TVUXCodePages::CompareCodePages(const UnicodeString& a, const UnicodeString& b) {
    return WideLogicalCompare(a, b);
}

// The id arrives as decimal text, such as "1252". Every path returns 1, which tells the system to
// continue, so an id that cannot be parsed or described is skipped without ending the enumeration.
BOOL TVUXCodePages::EnumCodePagesProc(WideChar* codePageText) {
    Int64 id = 0;
    const Integer length = WStrLength(codePageText, 16);
    if (!g_filling || !TryPWideCharToInt(codePageText, length, id) || id <= 0 || id > 0xFFFFFFFF) return 1;
    CPINFOEXW info;
    if (GetCPInfoExW(Cardinal(id), 0, &info))
        g_filling->AddCodePage(
            UnicodeString(info.CodePageName, std::size_t(WStrLength(info.CodePageName, 260))), Cardinal(id));
    return 1;
}

// The static owns the list and is initialised once even when threads race for it, so callers must
// not delete the pointer.
TVUXCodePages* CodePages() {
    static const std::unique_ptr<TVUXCodePages> list = std::make_unique<TVUXCodePages>();
    return list.get();
}

// --- Encoding of a stream -----------------------------------------------------------------

TStringEncoding DetectEncoding(TStream* stream) {
    if (!stream) return stANSI;
    // The stream may stand anywhere: from position 100 it ends at 103 after a UTF-8 mark, at 102
    // after a UTF-16 one, and back at 100 when there is none.
    const Int64 start = stream->Position();
    unsigned char head[3] = {};
    const Int64 got = stream->Read(head, 3);
    Integer bomLength = 0;
    TStringEncoding encoding = stANSI;
    // Two bytes FF FE are an empty UTF-16 text, not two ANSI characters.
    if (got >= 2) DetectEncoding(head, NativeInt(got), bomLength, encoding);
    stream->SetPosition(start + bomLength);
    return encoding;
}

// --- Durations ----------------------------------------------------------------------------

namespace {

UnicodeString Digits(Int64 n) {
    const std::string s = std::to_string(n);
    return UnicodeString(s.begin(), s.end());
}

// A leading part that was suppressed leaves the result empty, so no separator appears in front of
// the next part.
void Append(UnicodeString& result, const UnicodeString& separator, const UnicodeString& part) {
    result = result.empty() ? part : result + separator + part;
}

} // namespace

// A time from 1 to 999 ms counts as a full second: 400 ms with minutes and seconds gives "00:01".
// Zero and negative times give "00:00".
UnicodeString TVUXTimeFormat::Format(Int64 milliseconds, TVUXFormatTimeParts parts) {
    float seconds = 0;
    if (milliseconds > 0) seconds = milliseconds < 1000 ? 1.0f : float(double(milliseconds) / 1000.0);
    return FormatEx(seconds, parts, u":", false);
}

// A unit that is not shown passes its amount down to the next smaller one shown: 3725 s is
// "01:02:05" with hours, minutes and seconds, but "62:05" without hours.
UnicodeString TVUXTimeFormat::FormatEx(float seconds, TVUXFormatTimeParts parts,
                                       const UnicodeString& separator, bool suppressZeroValues) {
    const bool negative = seconds < 0;
    double value = std::fabs(double(seconds));
    // NaN and infinity have no Int64 value, so they must leave before the casts below.
    if (!std::isfinite(value)) return {};

    // Cut to the smallest unit shown, as durations and clocks are read: rounded up, a track of
    // 10.0009 s showed 00:11 beside a display that counts to 00:10, and a clock the next minute.
    // (The tiny allowance keeps a value that float arithmetic left just below a whole unit.)
    static const struct {
        TVUXFormatTimePart part;
        double nextSize;
    } kRounding[] = {{ftpMilliSeconds, 1}, {ftpSeconds, 60}, {ftpMinutes, 3600}, {ftpHours, 86400}};
    // Each pass drops one unit that is not shown. For 119 s in minutes alone, the first pass keeps
    // 119, the second cuts it to 60, and the third stops at minutes, giving "01".
    for (const auto& r : kRounding) {
        if (parts.Contains(r.part)) break;
        value = r.nextSize * std::floor(value / r.nextSize + 1e-6);
    }

    static const struct {
        TVUXFormatTimePart part;
        double size;
    } kUnits[] = {{ftpDays, 86400}, {ftpHours, 3600}, {ftpMinutes, 60}, {ftpSeconds, 1}};
    UnicodeString result;
    for (const auto& u : kUnits) {
        if (!parts.Contains(u.part)) continue;
        const Int64 n = Int64(std::trunc(value / u.size));
        value -= double(n) * u.size;
        UnicodeString text;
        // Zero days and hours vanish just at the front, and the first part written has no padding:
        // 65 s gives "1:05", while 3600 s keeps its later zeros as "1:00:00".
        if (suppressZeroValues && result.empty() && n == 0 && (u.part == ftpDays || u.part == ftpHours)) {
            text.clear();
        } else if (n > 9 || (suppressZeroValues && result.empty())) {
            text = Digits(n);
        } else {
            text = u"0" + Digits(n);
        }
        Append(result, separator, text);
    }
    // With no larger unit shown, the whole duration lands here: 1.5 s in milliseconds alone gives
    // "1500".
    if (parts.Contains(ftpMilliSeconds)) {
        // The pattern "000": at least three digits, rounded half away from zero.
        const Int64 ms = Int64(std::floor(value * 1000.0 + 0.5));
        UnicodeString text = Digits(ms);
        while (text.size() < 3)
            text.insert(text.begin(), u'0');
        Append(result, separator, text);
    }
    if (negative && !result.empty()) result.insert(result.begin(), u'-');
    return result;
}

// Letters select parts in any order, must be upper case, and are ignored when unknown. "HMS;:;Z"
// turns 65 s into "1:05".
UnicodeString TVUXTimeFormat::FormatEx(float seconds, const UnicodeString& format) {
    TStringArray fields;
    WideExplodeString(format, u';', fields);
    TVUXFormatTimeParts parts;
    // The first field exists even for an empty format, because WideExplodeString makes at least
    // one element.
    for (WideChar c : fields[0]) {
        switch (c) {
        case u'Z':
            parts += ftpMilliSeconds;
            break;
        case u'S':
            parts += ftpSeconds;
            break;
        case u'M':
            parts += ftpMinutes;
            break;
        case u'H':
            parts += ftpHours;
            break;
        case u'D':
            parts += ftpDays;
            break;
        default:
            break;
        }
    }
    const UnicodeString separator = fields.size() > 1 ? fields[1] : UnicodeString(u":");
    const bool suppress = fields.size() > 2 && fields[2].find(u'Z') != UnicodeString::npos;
    return FormatEx(seconds, parts, separator, suppress);
}

// --- Word mask ----------------------------------------------------------------------------

TVUXStringMask::TVUXStringMask(const UnicodeString& mask) : empty_(mask.empty()) {
    // Upper-casing here and in Compare makes the match ignore case. Repeated spaces produce empty
    // words, which Compare skips, so a mask of spaces accepts every text although IsEmpty is
    // false.
    WideExplodeString(vuxUpperCase(mask), u' ', words_);
}

TVUXStringMask::~TVUXStringMask() = default;

bool TVUXStringMask::Compare(const UnicodeString& text) const {
    UnicodeString rest = vuxUpperCase(text);
    for (const UnicodeString& word : words_) {
        if (word.empty()) continue;
        const std::size_t at = rest.find(word);
        if (at == UnicodeString::npos) return false;
        // A found word is used up, so "la la" matches "lala" but not "la". The order of the words
        // in the text does not matter.
        rest.erase(at, word.size());
    }
    return true;
}
