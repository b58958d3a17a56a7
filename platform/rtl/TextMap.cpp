// LCMapStringW: case mapping and the Chinese script conversions.
//
// Threading: any thread. ICU transliterators are not safe for concurrent use, so each is
// opened once and used under its own lock.

#include "platform/rtl/TextCompare.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utrans.h>

#include <climits>
#include <mutex>

namespace {

// Wraps one ICU transliterator, opened by the first Apply. It keeps the id pointer without copying
// the text, so the id must outlive the object, as a string literal does.
class Transliterator {
public:
    explicit Transliterator(const char16_t* id) : id_(id) {}
    ~Transliterator() {
        if (t_) utrans_close(t_);
    }
    // False when ICU has no such transliterator.
    bool Apply(UnicodeString& text) {
        std::lock_guard lock(mutex_);
        if (!opened_) {
            // Set before the attempt, so a failed open is remembered and later calls return false
            // at once.
            opened_ = true;
            UErrorCode err = U_ZERO_ERROR;
            t_ = utrans_openU(reinterpret_cast<const UChar*>(id_), -1, UTRANS_FORWARD, nullptr, 0, nullptr,
                              &err);
            if (U_FAILURE(err)) t_ = nullptr;
        }
        // The limit keeps the capacities below within int32_t: the first is at most about INT_MAX
        // / 2, and doubling happens only below INT_MAX / 4.
        if (!t_ || text.size() > std::size_t(INT_MAX / 4)) return false;
        // The result may outgrow the source, so an overflow retries with twice the room: 10 units
        // start at 36, then 72. Each round starts from a fresh copy because ICU works in place,
        // and text itself changes only on success.
        for (std::size_t capacity = text.size() * 2 + 16;; capacity *= 2) {
            UnicodeString buf = text;
            buf.resize(capacity);
            int32_t length = int32_t(text.size()), limit = length;
            UErrorCode err = U_ZERO_ERROR;
            utrans_transUChars(t_, reinterpret_cast<UChar*>(buf.data()), &length, int32_t(capacity), 0,
                               &limit, &err);
            if (err == U_BUFFER_OVERFLOW_ERROR && capacity < std::size_t(INT_MAX / 4)) continue;
            if (U_FAILURE(err)) return false;
            buf.resize(std::size_t(length));
            text = std::move(buf);
            return true;
        }
    }

private:
    const char16_t* id_;
    std::mutex mutex_;
    bool opened_ = false;
    UTransliterator* t_ = nullptr;
};

Transliterator g_toSimplified(u"Hant-Hans");
Transliterator g_toTraditional(u"Hans-Hant");

bool TurkicLocale(LCID locale) {
    std::string lang;
    if (locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) {
        // Asks for the collation locale, so a locale set through SetUserLocale counts here too.
        const std::string id = rtl::UserCollationLocale();
        lang = id.substr(0, id.find('_'));
    } else {
        char name[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode err = U_ZERO_ERROR;
        uloc_getLocaleForLCID(locale, name, sizeof name, &err);
        const std::string id = U_SUCCESS(err) ? name : "";
        lang = id.substr(0, id.find('_'));
    }
    return lang == "tr" || lang == "az";
}

// Simple per-character case mapping that keeps the length.
void MapCase(UnicodeString& s, bool upper, bool turkic) {
    for (WideChar& c : s) {
        if (c >= 0xD800 && c <= 0xDFFF) continue; // pairs: the basic plane rules do not apply
        if (turkic && upper && c == u'i')
            c = 0x0130;
        else if (turkic && !upper && c == u'I')
            c = 0x0131;
        else {
            const UChar32 m = upper ? u_toupper(c) : u_tolower(c);
            // A mapping outside the basic plane would need two units, so such a character stays
            // unchanged.
            if (m <= 0xFFFF) c = WideChar(m);
        }
    }
}

} // namespace

int LCMapStringW(LCID locale, DWORD flags, const WideChar* src, int srcLen, WideChar* dst, int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return 0;
    std::size_t n = 0;
    if (srcLen == -1) {
        while (src[n])
            ++n;
    } else {
        n = std::size_t(srcLen);
    }
    UnicodeString text(src, n);
    // The casing flag is set aside so that the kind can be tested for equality. Asking for two
    // conversions at once, such as upper and lower case, matches no branch and fails.
    const DWORD kind = flags & ~LCMAP_LINGUISTIC_CASING;
    if (kind == LCMAP_UPPERCASE || kind == LCMAP_LOWERCASE) {
        const bool turkic = (flags & LCMAP_LINGUISTIC_CASING) && TurkicLocale(locale);
        MapCase(text, kind == LCMAP_UPPERCASE, turkic);
    } else if (kind == LCMAP_SIMPLIFIED_CHINESE && !(flags & LCMAP_LINGUISTIC_CASING)) {
        if (!g_toSimplified.Apply(text)) return 0;
    } else if (kind == LCMAP_TRADITIONAL_CHINESE && !(flags & LCMAP_LINGUISTIC_CASING)) {
        if (!g_toTraditional.Apply(text)) return 0;
    } else {
        return 0;
    }
    // Added after the conversion so that the terminator is counted: "abc" gives 4 with a length of
    // -1, but 3 with a length of 3.
    if (srcLen == -1) text.push_back(0);
    if (text.size() > std::size_t(INT_MAX)) return 0;
    // The size is answered only after converting, because the Chinese conversions may change the
    // length.
    if (dstLen == 0) return int(text.size());
    if (text.size() > std::size_t(dstLen)) return 0;
    // The output comes from the text copy, so src and dst may be the same buffer. Nothing is
    // written when the result does not fit.
    std::copy(text.begin(), text.end(), dst);
    return int(text.size());
}
