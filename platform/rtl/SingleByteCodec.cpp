/*
 * Converts between UTF-16 and a single-byte code page with tables filled once from an ICU
 * converter. Build asks ICU for the character of each byte, enters the reverse mappings, then adds
 * one-way mappings marked as fallbacks. Decode is a plain table lookup. Encode tries the table
 * first, then with best fit a replacement text from BestFitCandidate, and last the default byte.
 * Since the first entry for a character stays, the order in which Build fills the map decides
 * which byte wins.
 */
#include "platform/rtl/SingleByteCodec.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>

namespace rtl::detail {

namespace {

constexpr std::uint16_t kFallbackBit = 0x8000;

// Letters and signs without a decomposition whose usual stand-in is plain ASCII.
struct BestFit {
    char16_t from;
    const char16_t* to;
};
constexpr BestFit kBestFit[] = {
    {0x00AB, u"\""}, {0x00BB, u"\""}, {0x00C6, u"AE"}, {0x00D0, u"D"},  {0x00D7, u"x"},  {0x00D8, u"O"},
    {0x00DE, u"Th"}, {0x00DF, u"ss"}, {0x00E6, u"ae"}, {0x00F0, u"d"},  {0x00F8, u"o"},  {0x00FE, u"th"},
    {0x0110, u"D"},  {0x0111, u"d"},  {0x0126, u"H"},  {0x0127, u"h"},  {0x0131, u"i"},  {0x0141, u"L"},
    {0x0142, u"l"},  {0x0152, u"OE"}, {0x0153, u"oe"}, {0x0166, u"T"},  {0x0167, u"t"},  {0x2010, u"-"},
    {0x2011, u"-"},  {0x2012, u"-"},  {0x2013, u"-"},  {0x2014, u"-"},  {0x2015, u"-"},  {0x2018, u"'"},
    {0x2019, u"'"},  {0x201A, u"'"},  {0x201B, u"'"},  {0x201C, u"\""}, {0x201D, u"\""}, {0x201E, u"\""},
    {0x201F, u"\""}, {0x2022, u"*"},  {0x2032, u"'"},  {0x2033, u"\""}, {0x2039, u"<"},  {0x203A, u">"},
    {0x2212, u"-"},
};

// Spacing and enclosing marks do not count, only the non-spacing category.
bool IsMark(char32_t c) {
    return u_charType(UChar32(c)) == U_NON_SPACING_MARK;
}

} // namespace

std::unique_ptr<SingleByteCodec> SingleByteCodec::Build(UConverter* c) {
    auto codec = std::make_unique<SingleByteCodec>();
    UErrorCode err = U_ZERO_ERROR;
    // With the stop callbacks an unmapped byte or character reports an error instead of yielding a
    // substitute, which would look like a real mapping. The converter keeps these settings after
    // Build.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        UChar u[4];
        // ICU functions do nothing when err already holds a failure, so it is cleared for each
        // byte.
        err = U_ZERO_ERROR;
        ucnv_resetToUnicode(c);
        const int32_t n = ucnv_toUChars(c, u, 4, &byte, 1, &err);
        if (U_SUCCESS(err) && n == 1) {
            codec->decode_[b] = u[0];
            codec->defined_[b] = true;
        } else {
            codec->decode_[b] = char16_t(b < 0xA0 ? b : 0xF700 + b);
        }
    }
    // ICU's tables of the PC code pages swap 0x1A, 0x1C and 0x7F the IBM way; here, as in
    // every Windows code page built on ASCII, the lower half is ASCII itself.
    if (codec->decode_['A'] == u'A' && codec->decode_['0'] == u'0') {
        for (int b = 0; b < 0x80; ++b) {
            codec->decode_[b] = char16_t(b);
            codec->defined_[b] = true;
        }
    }
    // Defined bytes go in first, so a real mapping to U+0081, say, beats the placeholder of an
    // undefined byte 0x81. Among defined bytes with the same character the lowest wins.
    for (int b = 0; b < 256; ++b)
        if (codec->defined_[b]) codec->Set(codec->decode_[b], Byte(b), false);
    for (int b = 0; b < 256; ++b)
        if (!codec->defined_[b]) codec->Set(codec->decode_[b], Byte(b), false);

    // ICU's one-way mappings (fullwidth forms and the like) serve as best fit.
    err = U_ZERO_ERROR;
    USet* set = uset_openEmpty();
    ucnv_getUnicodeSet(c, set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &err);
    ucnv_setFallback(c, true);
    const int32_t ranges = U_SUCCESS(err) ? uset_getItemCount(set) : 0;
    for (int32_t r = 0; r < ranges; ++r) {
        UChar32 start, end;
        err = U_ZERO_ERROR;
        // A result other than 0 is an error or a multi-character string, which a one-unit map
        // cannot hold.
        if (uset_getItem(set, r, &start, &end, nullptr, 0, &err) != 0) continue;
        for (UChar32 cp = start; cp <= end && cp <= 0xFFFF; ++cp) {
            // Characters that already have a byte keep it; only the gaps are filled.
            if (codec->EncodeChar(char32_t(cp), true) >= 0) continue;
            const UChar u = UChar(cp);
            char out[4];
            err = U_ZERO_ERROR;
            ucnv_resetFromUnicode(c);
            if (ucnv_fromUChars(c, out, 4, &u, 1, &err) == 1 && U_SUCCESS(err))
                codec->Set(char16_t(cp), Byte(out[0]), true);
        }
    }
    uset_close(set);
    const int q = codec->EncodeChar(U'?', false);
    codec->defaultByte_ = Byte(q >= 0 ? q : '?');
    return codec;
}

void SingleByteCodec::Set(char16_t c, Byte b, bool fallback) {
    auto& page = pages_[c >> 8];
    if (!page) page = std::make_unique<std::array<std::uint16_t, 256>>();
    std::uint16_t& v = (*page)[c & 0xFF];
    // Stores byte + 1 because 0 means no entry, which is also what a new page is filled with. Byte
    // 0x41 is stored as 0x0042, or as 0x8042 when it is a fallback.
    if (v == 0) v = std::uint16_t((b + 1) | (fallback ? kFallbackBit : 0));
}

int SingleByteCodec::EncodeChar(char32_t c, bool bestFit) const {
    if (c > 0xFFFF) return -1;
    const auto& page = pages_[c >> 8];
    if (!page) return -1;
    const std::uint16_t v = (*page)[c & 0xFF];
    if (v == 0 || ((v & kFallbackBit) && !bestFit)) return -1;
    // The mask keeps nine bits because byte 0xFF is stored as 0x100.
    return int(v & 0x1FF) - 1;
}

bool SingleByteCodec::Decode(std::string_view bytes, bool failOnInvalid, UnicodeString& out) const {
    out.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // A failure returns with out already resized and partly filled, so its text counts only on
        // true.
        if (failOnInvalid && !defined_[b]) return false;
        out[i] = decode_[b];
    }
    return true;
}

bool SingleByteCodec::Encode(UnicodeStringView text, bool bestFit, bool failOnInvalid,
                             const char* defaultChar, bool& usedDefault, std::string& out) const {
    // Bytes are appended to whatever out holds, and usedDefault is only ever set, so the caller
    // must initialize both.
    out.reserve(text.size());
    const char def = defaultChar && defaultChar[0] ? defaultChar[0] : char(defaultByte_);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The pair counts as one character
            // and takes at most one default byte.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Only an unpaired surrogate fails the conversion; a valid character without a byte
            // gets the default below.
            if (failOnInvalid) return false;
            usedDefault = true;
            out.push_back(def);
            continue;
        }
        const int b = EncodeChar(c, bestFit);
        if (b >= 0) {
            out.push_back(char(b));
            continue;
        }
        if (bestFit) {
            const UnicodeString candidate = BestFitCandidate(c);
            std::string bytes;
            // The replacement is all or nothing: bytes gather aside, so a text whose second
            // character has no byte leaves no half in out.
            bool all = !candidate.empty();
            for (char16_t u : candidate) {
                const int cb = EncodeChar(u, true);
                if (cb < 0) {
                    all = false;
                    break;
                }
                bytes.push_back(char(cb));
            }
            if (all) {
                out += bytes;
                continue;
            }
        }
        usedDefault = true;
        out.push_back(def);
    }
    return true;
}

UnicodeString BestFitCandidate(char32_t c) {
    // The table comes first because its characters have no decomposition that would lead to ASCII.
    for (const BestFit& f : kBestFit)
        if (f.from == c) return f.to;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
    if (U_FAILURE(err)) return {};
    UChar buf[32];
    const int32_t n = unorm2_getDecomposition(nfkd, UChar32(c), buf, 32, &err);
    // A negative n means that the character has no decomposition.
    if (U_FAILURE(err) || n <= 0) return {};
    UnicodeString out;
    for (int32_t i = 0; i < n;) {
        UChar32 cp;
        U16_NEXT(buf, i, n, cp);
        // U+01D5 decomposes into U, U+0308 and U+0304; dropping both marks leaves "U". If nothing
        // but marks comes out, the result is empty, which Encode treats as no candidate.
        if (IsMark(char32_t(cp))) continue;
        if (cp > 0xFFFF) return {};
        out.push_back(char16_t(cp));
    }
    return out;
}

UnicodeString HandleLeftoverMarks(const UnicodeString& text, bool discard, const SingleByteCodec* codec) {
    UnicodeString out;
    out.reserve(text.size());
    for (char16_t u : text) {
        // Without a codec every non-spacing mark counts as left over. Fallback bytes do not save a
        // mark, since the lookup is made without best fit.
        if (IsMark(u) && !(codec && codec->EncodeChar(u, false) >= 0)) {
            if (!discard) out.push_back(u'\uFFFF');
            continue;
        }
        out.push_back(u);
    }
    return out;
}

} // namespace rtl::detail
