/*
 * Converts text between byte encodings and UTF-16, and offers the Windows code page functions on
 * top of that. A call first resolves aliases such as CP_ACP to a real number, then takes one of
 * three routes: built-in code for UTF-8, prebuilt tables for single-byte pages, or an ICU
 * converter opened for that call. What ICU can do for each page is learned once and kept in slots
 * parallel to the code page table. The system code page comes from the locale unless an override
 * is set, and detection guesses candidates for bytes of unknown encoding.
 */
#include "platform/rtl/CodePages.h"

#include "platform/rtl/CodePageTable.h"
#include "platform/rtl/SingleByteCodec.h"
#include "platform/rtl/TextLocale.h"
#include "platform/rtl/UnicodeConv.h"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>

namespace rtl {

namespace {

using detail::CodePageEntry;
using detail::kCodePageTable;
using detail::kCodePageTableSize;

// Counts the UTF-32 pages 12000 and 12001 too; for this group the encoder ignores best fit and
// default characters, and the decoder does not decompose.
bool IsUtfCodePage(Cardinal cp) {
    return cp == CP_UTF8 || cp == CP_UTF7 || cp == CP_UTF16LE || cp == CP_UTF16BE || cp == 12000 ||
           cp == 12001;
}

// What the platform learns about a code page: whether ICU has it (checked on first use), and
// for single-byte pages the conversion tables (built on the first conversion).
struct CodecSlot {
    // Guards the three fields below it; the tables have a flag of their own, so that listing the
    // code pages does not build them.
    std::once_flag once;
    bool available = false;
    bool singleByte = false;
    Cardinal maxCharSize = 1;
    std::once_flag tablesOnce;
    std::unique_ptr<detail::SingleByteCodec> single;
};

// One slot per table row, in the same order. Slots hold once_flags and cannot be moved, so the
// array is allocated at its final size.
CodecSlot* Slots() {
    static const std::unique_ptr<CodecSlot[]> slots(new CodecSlot[kCodePageTableSize]);
    return slots.get();
}

// The entry must point into kCodePageTable, since its distance from the start picks the slot.
// Returns nullptr for a null entry and for a page ICU cannot open; that failure is remembered and
// not tried again.
CodecSlot* SlotFor(const CodePageEntry* e) {
    if (!e) return nullptr;
    CodecSlot& s = Slots()[e - kCodePageTable];
    std::call_once(s.once, [&] {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open(e->icuName, &err);
        if (U_FAILURE(err) || !c) return;
        s.available = true;
        const UConverterType type = ucnv_getType(c);
        s.singleByte = type == UCNV_SBCS || type == UCNV_LATIN_1 || type == UCNV_US_ASCII;
        s.maxCharSize = std::max<Cardinal>(1, Cardinal(ucnv_getMaxCharSize(c)));
        // ICU counts bytes per UTF-16 unit, which gives 3 for UTF-8, while callers want bytes per
        // character: one outside the BMP takes 4.
        if (e->id == CP_UTF8 || e->id == CP_UTF7 || e->id == 54936 || e->id == 12000 || e->id == 12001)
            s.maxCharSize = 4;
        ucnv_close(c);
    });
    return s.available ? &s : nullptr;
}

// The tables of a single-byte code page, nullptr for the others.
const detail::SingleByteCodec* TablesFor(CodecSlot* s, const CodePageEntry* e) {
    // A null result sends the caller to the ICU converter, so a page whose tables could not be
    // built still converts that way.
    if (!s || !s->singleByte) return nullptr;
    std::call_once(s->tablesOnce, [&] {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open(e->icuName, &err);
        if (U_FAILURE(err) || !c) return;
        s->single = detail::SingleByteCodec::Build(c);
        ucnv_close(c);
    });
    return s->single.get();
}

// --- UTF-8, the common case under a UTF-8 locale, without a converter ---------------------

// Decodes with the replacement of each maximal ill-formed subpart by U+FFFD.
bool DecodeUtf8(std::string_view s, bool failOnInvalid, UnicodeString& out) {
    // Enough for every input: a UTF-8 sequence never yields more UTF-16 units than it has bytes
    // (four bytes give two units).
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const rtl::Utf8Sequence seq = rtl::ScanUtf8(s, i);
        if (!seq.valid) {
            // Leaves what was decoded so far in the output; DecodeCodePage clears it on failure.
            if (failOnInvalid) return false;
            out.push_back(u'\uFFFD');
        } else {
            rtl::AppendUtf16(out, seq.cp);
        }
        i += seq.length;
    }
    return true;
}

bool EncodeUtf8(UnicodeStringView s, bool failOnInvalid, std::string& out) {
    // Only a first guess, as a BMP character can need three bytes per unit; the string grows when
    // it must.
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = rtl::NextUtf16(s, i);
        // A proper pair has been joined by now, so a value in this range is a lone surrogate. It
        // becomes U+FFFD, the bytes EF BF BD.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (failOnInvalid) return false;
            cp = 0xFFFD;
        }
        rtl::AppendUtf8(out, cp);
    }
    return true;
}

// --- Other code pages through an ICU converter --------------------------------------------

struct ToUContext {
    bool failOnInvalid;
};

// ICU calls this with the error already set: returning without a change stops the conversion, and
// clearing it lets the conversion go on after the replacement is written.
void ToUCallback(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                 UConverterCallbackReason reason, UErrorCode* err) {
    // This test has to stay ahead of any use of the context: IcuDecode's context is gone by the
    // time its converter closes and calls back once more.
    if (reason > UCNV_IRREGULAR) return;                                // reset, close, clone
    if (static_cast<const ToUContext*>(context)->failOnInvalid) return; // keep the error: stop
    *err = U_ZERO_ERROR;
    static const UChar kReplacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

// Lives through one IcuEncode call, which fills in the probe. The probe pointer is not valid after
// that call, while usedDefault is read by the caller.
struct FromUContext {
    UConverter* probe;       // same code page, stops at what it cannot map
    const char* defaultChar; // the caller's, or nullptr for the code page's own
    bool bestFit;
    bool failOnInvalid;
    bool usedDefault = false;
};

// Tells whether the whole text converts without a substitute. The probe's callback must be the
// stopping one, as IcuEncode sets it. A result over 64 bytes is an error to ICU and so counts as
// not mappable.
bool Mappable(UConverter* probe, UnicodeStringView text) {
    char buf[64];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_resetFromUnicode(probe);
    ucnv_fromUChars(probe, buf, sizeof buf, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                    &err);
    return U_SUCCESS(err);
}

// Tries a best-fit text first and then the default character. Only ill-formed input, such as a
// lone surrogate, can make the conversion fail here; a character the page lacks is always
// replaced, even with failOnInvalid.
void FromUCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                   UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;
    auto* ctx = static_cast<FromUContext*>(const_cast<void*>(context));
    if (reason != UCNV_UNASSIGNED && ctx->failOnInvalid) return;
    if (reason == UCNV_UNASSIGNED && ctx->bestFit) {
        UnicodeString candidate = detail::BestFitCandidate(char32_t(codePoint));
        // Probed before writing, so a candidate goes out whole or not at all. A best-fit result
        // does not count as use of the default character.
        if (!candidate.empty() && Mappable(ctx->probe, candidate)) {
            *err = U_ZERO_ERROR;
            const UChar* src = reinterpret_cast<const UChar*>(candidate.data());
            ucnv_cbFromUWriteUChars(args, &src, src + candidate.size(), 0, err);
            return;
        }
    }
    *err = U_ZERO_ERROR;
    ctx->usedDefault = true;
    if (ctx->defaultChar) {
        // The caller's default need not end in a zero when it fills all MAX_DEFAULTCHAR bytes,
        // hence the bounded length.
        const std::size_t n = strnlen(ctx->defaultChar, MAX_DEFAULTCHAR);
        ucnv_cbFromUWriteBytes(args, ctx->defaultChar, int32_t(n), 0, err);
    } else {
        const UChar q = u'?';
        const UChar* src = &q;
        ucnv_cbFromUWriteUChars(args, &src, src + 1, 0, err);
    }
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Null on failure. Each conversion opens its own converter, because a converter carries state and
// cannot be shared between threads in use.
ConverterPtr OpenConverter(const CodePageEntry* e) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open(e->icuName, &err));
    if (U_FAILURE(err)) c.reset();
    return c;
}

bool IcuDecode(const CodePageEntry* e, std::string_view bytes, bool failOnInvalid, UnicodeString& out) {
    ConverterPtr c = OpenConverter(e);
    if (!c) return false;
    ToUContext ctx{failOnInvalid};
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), ToUCallback, &ctx, nullptr, nullptr, &err);
    // No byte sequence of any code page gives more than two UTF-16 units per byte.
    out.resize(bytes.size() * 2 + 2);
    // ICU moves both pointers as it converts, so the distance target has covered gives the final
    // length.
    UChar* target = reinterpret_cast<UChar*>(out.data());
    const char* source = bytes.data();
    // The true argument marks the end of the input: a multi-byte character cut off at the end is
    // then reported to the callback and not held back for more bytes.
    ucnv_toUnicode(c.get(), &target, target + out.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                   &err);
    if (U_FAILURE(err)) return false;
    out.resize(std::size_t(target - reinterpret_cast<UChar*>(out.data())));
    return true;
}

bool IcuEncode(const CodePageEntry* e, UnicodeStringView text, FromUContext& ctx, std::string& out) {
    ConverterPtr c = OpenConverter(e);
    ConverterPtr probe = OpenConverter(e);
    if (!c || !probe) return false;
    UErrorCode err = U_ZERO_ERROR;
    // Both converters get the same fallback setting, so that the probe's answer also holds for the
    // converter that writes.
    ucnv_setFallback(c.get(), ctx.bestFit);
    ucnv_setFallback(probe.get(), ctx.bestFit);
    ucnv_setFromUCallBack(probe.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ctx.probe = probe.get();
    ucnv_setFromUCallBack(c.get(), FromUCallback, &ctx, nullptr, nullptr, &err);
    const int maxChar = std::max<int>(ucnv_getMaxCharSize(c.get()), MAX_DEFAULTCHAR);
    // With 5 units and a maxChar of 2 this gives 30 bytes; the 10 spare units leave room for shift
    // sequences and short best-fit texts.
    std::size_t cap = (text.size() + 10) * std::size_t(maxChar);
    out.resize(cap);
    char* target = out.data();
    const UChar* source = reinterpret_cast<const UChar*>(text.data());
    const UChar* sourceEnd = source + text.size();
    for (;;) {
        // On overflow ICU has moved source past what it consumed and keeps the bytes that did not
        // fit, so the next round continues without loss or repetition.
        ucnv_fromUnicode(c.get(), &target, out.data() + out.size(), &source, sourceEnd, nullptr, true, &err);
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
        // A best-fit text of several characters can outgrow the estimate: grow and go on.
        const std::size_t used = std::size_t(target - out.data());
        out.resize(out.size() * 2);
        // Growing may move the storage, so the write position is rebuilt from its offset. The
        // error is reset because ICU functions do nothing when entered with a failure code.
        target = out.data() + used;
        err = U_ZERO_ERROR;
    }
    if (U_FAILURE(err)) return false;
    out.resize(std::size_t(target - out.data()));
    return true;
}

// Gives NFD or NFC; whenever ICU reports an error the text comes back unchanged, so a conversion
// does not fail for this step.
UnicodeString Normalized(UnicodeStringView text, bool decompose) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* n = decompose ? unorm2_getNFDInstance(&err) : unorm2_getNFCInstance(&err);
    if (U_FAILURE(err)) return UnicodeString(text);
    const auto* src = reinterpret_cast<const UChar*>(text.data());
    const int32_t len = int32_t(text.size());
    // Text already in the wanted form, as plain ASCII is, skips the larger buffer and the second
    // pass.
    if (unorm2_isNormalized(n, src, len, &err) && U_SUCCESS(err)) return UnicodeString(text);
    err = U_ZERO_ERROR;
    UnicodeString out(text.size() * 3 + 4, u'\0');
    const int32_t m =
        unorm2_normalize(n, src, len, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &err);
    if (U_FAILURE(err)) return UnicodeString(text);
    out.resize(std::size_t(m));
    return out;
}

// --- The system ANSI code page ------------------------------------------------------------

std::atomic<Cardinal> g_ansiOverride{0};

// The Windows number of a character-set name such as "UTF-8", "KOI8-R" or "ISO-8859-1".
// The Windows number of an ICU or locale character set name; `unknown` when there is none.
Cardinal CodePageOfCharsetOr(const std::string& charset, Cardinal unknown) {
    // The folding serves only the shortcut below, where "UTF-8", "utf8" and "utf_8" match without
    // opening a converter; other spellings are left to ICU's aliases.
    std::string folded;
    for (char ch : charset)
        if (ch != '-' && ch != '_') folded.push_back(char(std::tolower(static_cast<unsigned char>(ch))));
    if (folded == "utf8") return CP_UTF8;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(charset.c_str(), &err);
    if (U_FAILURE(err) || !c) return unknown;
    const std::string canonical = ucnv_getName(c, &err);
    ucnv_close(c);
    if (canonical == "UTF-8") return CP_UTF8;
    // Names only: building every code page's tables here would slow down each start.
    for (std::size_t i = 0; i < kCodePageTableSize; ++i) {
        err = U_ZERO_ERROR;
        UConverter* e = ucnv_open(kCodePageTable[i].icuName, &err);
        if (!e) continue;
        const bool same = U_SUCCESS(err) && canonical == ucnv_getName(e, &err);
        ucnv_close(e);
        if (same) return kCodePageTable[i].id;
    }
    return unknown;
}

Cardinal CodePageOfCharset(const std::string& charset) {
    // Plain ASCII names, among them the one glibc reports for the C locale, are widened to 1252,
    // of which ASCII is a subset.
    if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "US-ASCII" || charset == "ASCII")
        return 1252; // the C locale
    return CodePageOfCharsetOr(charset, 1252);
}

} // namespace

// Asks the C library for the locale's character set, or reads it from the name when the locale
// cannot be opened. A name without a dot then leaves it empty, which gives 1252.
Cardinal AnsiCodePageOfLocale(const std::string& name) {
    if (name == "C" || name == "POSIX") return 1252;
    std::string charset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t(0))) {
        // Copied into a string before freelocale, since the returned pointer may belong to the
        // locale object.
        charset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    } else {
        // Not installed here: the name still says which character set it means.
        const auto dot = name.find('.');
        // For "de_DE.ISO-8859-15@euro" the dot is at 5 and the @ at 17, so 11 characters from 6 on
        // give "ISO-8859-15". Without an @ the count is huge and substr stops at the end.
        if (dot != std::string::npos) charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    }
    return CodePageOfCharset(charset);
}

namespace {

// uchardet names an ISO 8859 set for text that holds bytes 0x80 to 0x9F, which those sets leave to
// control characters and Windows code pages fill with letters and marks: such text is in the
// Windows code page of the same script (Latin-1 is always read as 1252, as browsers do).
Cardinal WindowsFormOf(Cardinal cp, std::string_view bytes) {
    if (cp == 28591) return 1252;
    const bool c1 = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x80 && b <= 0x9F;
    });
    // Without such bytes the two sets cannot be told apart this way, and the detector's answer
    // stands: 28597 stays 28597, but becomes 1253 once a byte like 0x93 occurs.
    if (!c1) return cp;
    switch (cp) {
    case 28592:
        return 1250;
    case 28597:
        return 1253;
    case 28598:
        return 1255;
    case 28599:
        return 1254;
    case 28603:
        return 1257;
    default:
        return cp;
    }
}

// Zero stands for a name with no known number. Multi-byte pages such as 932 pass this test.
bool IsEightBitCandidate(Cardinal cp) {
    return cp != 0 && cp != CP_UTF8 && cp != CP_UTF7 && cp != CP_UTF16LE && cp != CP_UTF16BE;
}

} // namespace

// Returns candidates in order of preference without duplicates. Empty input gives none, and
// neither does input longer than INT32_MAX, as ICU takes 32-bit lengths.
std::vector<Cardinal> DetectCodePages(std::string_view bytes) {
    std::vector<Cardinal> found;
    if (bytes.empty() || bytes.size() > std::size_t(INT32_MAX)) return found;
    auto add = [&](Cardinal cp) {
        if (IsEightBitCandidate(cp) && std::find(found.begin(), found.end(), cp) == found.end())
            found.push_back(cp);
    };
    // uchardet first: made for 8-bit text, it tells short Cyrillic texts apart where ICU's
    // detector offers no 1251 at all; ICU's matches follow as further candidates.
    if (uchardet_t detector = uchardet_new()) {
        if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
            uchardet_data_end(detector);
            // The name belongs to the detector, so it is used up before uchardet_delete.
            const char* name = uchardet_get_charset(detector);
            if (name && *name) {
                const Cardinal cp = CodePageOfCharsetOr(name, 0);
                if (IsEightBitCandidate(cp)) {
                    // The Windows form goes ahead of the set uchardet named: 28597 with bytes from
                    // 0x80 to 0x9F gives 1253, then 28597. When both are the same number, add
                    // drops the second.
                    const Cardinal windows = WindowsFormOf(cp, bytes);
                    add(windows);
                    add(cp);
                }
            }
        }
        uchardet_delete(detector);
    }
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&err);
    if (U_FAILURE(err) || !detector) return found;
    // ICU keeps a pointer to the bytes and does not copy them; the matches belong to the detector
    // in turn, so everything is read before ucsdet_close.
    ucsdet_setText(detector, bytes.data(), int32_t(bytes.size()), &err);
    int32_t count = 0;
    const UCharsetMatch** matches = U_SUCCESS(err) ? ucsdet_detectAll(detector, &count, &err) : nullptr;
    for (int32_t i = 0; matches && U_SUCCESS(err) && i < count; ++i) {
        UErrorCode e = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &e);
        if (U_FAILURE(e) || !name) continue;
        // UTF-8 and the wide forms are not what 8-bit text is read in.
        add(CodePageOfCharsetOr(name, 0));
    }
    ucsdet_close(detector);
    return found;
}

namespace {

// Picks the DOS page for the same script, so 1251 and KOI8-R (20866) both give 866. The East Asian
// pages, Thai, Vietnamese and UTF-8 serve as their own OEM page; the rest, 1252 among them, fall
// to 437.
Cardinal OemFor(Cardinal ansi) {
    switch (ansi) {
    case 1250:
    case 28592:
        return 852;
    case 1251:
    case 20866:
    case 21866:
    case 28595:
        return 866;
    case 1253:
    case 28597:
        return 737;
    case 1254:
    case 28599:
        return 857;
    case 1255:
    case 28598:
    case 38598:
        return 862;
    case 1256:
    case 28596:
        return 720;
    case 1257:
    case 28594:
    case 28603:
        return 775;
    case 28591:
    case 28605:
        return 850;
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1258:
    case CP_UTF8:
        return ansi;
    default:
        return 437;
    }
}

} // namespace

Cardinal SystemAnsiCodePage() {
    // A nonzero override wins on each call. The locale is read once, on the first call that finds
    // no override, so later changes to the environment have no effect.
    if (Cardinal cp = g_ansiOverride.load(std::memory_order_relaxed)) return cp;
    static const Cardinal fromLocale = AnsiCodePageOfLocale(PosixLocaleName("LC_CTYPE"));
    return fromLocale;
}

// Zero takes the override away again. Other values are used as they are, without resolving
// aliases, so this needs a real code page number. Relaxed order is enough because no other data is
// published along with the number.
void SetSystemAnsiCodePage(Cardinal codePage) {
    g_ansiOverride.store(codePage, std::memory_order_relaxed);
}

// Numbers that are not aliases pass through unchecked; an unknown one fails later, when the table
// is searched.
Cardinal ResolveCodePage(Cardinal codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_MACCP:
    case CP_THREAD_ACP:
        return SystemAnsiCodePage();
    case CP_OEMCP:
        return OemFor(SystemAnsiCodePage());
    default:
        return codePage;
    }
}

// On failure the result is empty and *ok is false; since empty input also gives an empty string,
// only ok tells the two apart.
UnicodeString DecodeCodePage(std::string_view bytes, Cardinal codePage, DWORD flags, bool* ok) {
    const Cardinal cp = ResolveCodePage(codePage);
    const bool failOnInvalid = (flags & MB_ERR_INVALID_CHARS) != 0;
    UnicodeString out;
    bool good;
    if (cp == CP_UTF8) {
        good = DecodeUtf8(bytes, failOnInvalid, out);
    } else {
        const CodePageEntry* e = detail::FindCodePageEntry(cp);
        CodecSlot* s = SlotFor(e);
        const detail::SingleByteCodec* single = TablesFor(s, e);
        if (!s)
            good = false;
        else if (single)
            good = single->Decode(bytes, failOnInvalid, out);
        else
            good = IcuDecode(e, bytes, failOnInvalid, out);
    }
    // Decomposition works on the finished UTF-16 text, so "é" from 1252 comes out as "e" and
    // U+0301.
    if (good && (flags & MB_COMPOSITE) && !IsUtfCodePage(cp)) out = Normalized(out, true);
    if (!good) out.clear();
    if (ok) *ok = good;
    return out;
}

std::string EncodeCodePage(UnicodeStringView text, Cardinal codePage, DWORD flags, const char* defaultChar,
                           bool* usedDefaultChar, bool* ok) {
    const Cardinal cp = ResolveCodePage(codePage);
    const bool failOnInvalid = (flags & WC_ERR_INVALID_CHARS) != 0;
    std::string out;
    bool good;
    bool usedDefault = false;
    if (IsUtfCodePage(cp)) {
        // Flags and default characters have no meaning for the Unicode forms; they are ignored.
        if (cp == CP_UTF8) {
            good = EncodeUtf8(text, failOnInvalid, out);
        } else {
            // Skips SlotFor: if ICU lacks the converter, IcuEncode fails by itself. The context's
            // usedDefault is not passed on, so the Unicode forms report false.
            FromUContext ctx{nullptr, nullptr, false, failOnInvalid};
            good = IcuEncode(detail::FindCodePageEntry(cp), text, ctx, out);
        }
    } else {
        const CodePageEntry* e = detail::FindCodePageEntry(cp);
        CodecSlot* s = SlotFor(e);
        const detail::SingleByteCodec* single = TablesFor(s, e);
        // Declared out here because text is a view that may point into it until the encoding is
        // done.
        UnicodeString composed;
        if (s && (flags & WC_COMPOSITECHECK)) {
            composed = Normalized(text, false);
            // Composition has joined the marks it could, so this step sees those with no
            // precomposed form. For multi-byte pages single is null here.
            if (flags & (WC_DISCARDNS | WC_DEFAULTCHAR))
                composed = detail::HandleLeftoverMarks(composed, (flags & WC_DISCARDNS) != 0, single);
            text = composed;
        }
        const bool bestFit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
        if (!s) {
            good = false;
        } else if (single) {
            good = single->Encode(text, bestFit, failOnInvalid, defaultChar, usedDefault, out);
        } else {
            FromUContext ctx{nullptr, defaultChar, bestFit, failOnInvalid};
            good = IcuEncode(e, text, ctx, out);
            usedDefault = ctx.usedDefault;
        }
    }
    // Failure also resets the flag, so a default character written before the error is not
    // reported.
    if (!good) out.clear(), usedDefault = false;
    if (usedDefaultChar) *usedDefaultChar = usedDefault;
    if (ok) *ok = good;
    return out;
}

// The first call makes ICU open every page in the table, which is the slow part; later calls
// return the same list. It keeps the table's ascending order, which FindCodePage needs for its
// binary search.
const std::vector<CodePageInfo>& AvailableCodePages() {
    static const std::vector<CodePageInfo> list = [] {
        std::vector<CodePageInfo> v;
        for (std::size_t i = 0; i < kCodePageTableSize; ++i) {
            const CodePageEntry& e = kCodePageTable[i];
            const CodecSlot* s = SlotFor(&e);
            if (!s) continue;
            // Gives names such as "1252 (Western European - Windows)".
            std::string name = std::to_string(e.id) + " (" + e.description + ")";
            v.push_back({e.id, UnicodeString(name.begin(), name.end()), s->maxCharSize});
        }
        return v;
    }();
    return list;
}

// Takes real numbers only, without resolving aliases. The pointer stays valid because the list
// does not change once built.
const CodePageInfo* FindCodePage(Cardinal codePage) {
    const auto& list = AvailableCodePages();
    auto it = std::lower_bound(list.begin(), list.end(), codePage,
                               [](const CodePageInfo& i, Cardinal v) { return i.id < v; });
    return it != list.end() && it->id == codePage ? &*it : nullptr;
}

} // namespace rtl

// Returns the number of units, or 0 for every kind of failure. With srcLen -1 the terminating zero
// is converted and counted, so "ab" in 1252 gives 3; with an explicit length no terminator is
// added.
int MultiByteToWideChar(Cardinal codePage, DWORD flags, const char* src, int srcLen, WideChar* dst,
                        int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return 0;
    const std::size_t n = srcLen == -1 ? std::strlen(src) + 1 : std::size_t(srcLen);
    bool ok = false;
    const UnicodeString out = rtl::DecodeCodePage(std::string_view(src, n), codePage, flags, &ok);
    if (!ok || out.size() > std::size_t(INT_MAX)) return 0;
    // A dstLen of 0 asks for the size needed. A buffer that is too small gets nothing at all, not
    // a cut text.
    if (dstLen == 0) return int(out.size());
    if (out.size() > std::size_t(dstLen)) return 0;
    std::copy(out.begin(), out.end(), dst);
    return int(out.size());
}

int WideCharToMultiByte(Cardinal codePage, DWORD flags, const WideChar* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefaultChar) {
    // Cleared before the arguments are checked, so that a rejected call does not leave the
    // caller's old value standing.
    if (usedDefaultChar) *usedDefaultChar = 0;
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return 0;
    std::size_t n = 0;
    if (srcLen == -1) {
        while (src[n])
            ++n;
        ++n;
    } else {
        n = std::size_t(srcLen);
    }
    bool ok = false, used = false;
    const std::string out =
        rtl::EncodeCodePage(UnicodeStringView(src, n), codePage, flags, defaultChar, &used, &ok);
    if (!ok || out.size() > std::size_t(INT_MAX)) return 0;
    // Set ahead of the size checks, so a call that only asks for the size also learns whether a
    // default character was needed.
    if (usedDefaultChar) *usedDefaultChar = used ? 1 : 0;
    if (dstLen == 0) return int(out.size());
    if (out.size() > std::size_t(dstLen)) return 0;
    std::memcpy(dst, out.data(), out.size());
    return int(out.size());
}

Cardinal GetACP() {
    return rtl::SystemAnsiCodePage();
}

Cardinal GetOEMCP() {
    return rtl::ResolveCodePage(CP_OEMCP);
}

// Aliases such as CP_ACP are not valid here, as they have no row in the table, though the
// conversion functions accept them.
BOOL IsValidCodePage(Cardinal codePage) {
    return rtl::FindCodePage(codePage) ? 1 : 0;
}

BOOL GetCPInfoExW(Cardinal codePage, DWORD flags, CPINFOEXW* info) {
    if (!info || flags != 0) return 0;
    // Aliases are accepted here, and the structure reports the number they stand for.
    const Cardinal cp = rtl::ResolveCodePage(codePage);
    const rtl::CodePageInfo* ci = rtl::FindCodePage(cp);
    if (!ci) return 0;
    // The zeros matter later: they end both the lead-byte pairs and the name, neither of which is
    // copied with a terminator.
    std::memset(info, 0, sizeof *info);
    info->MaxCharSize = ci->maxCharSize;
    info->DefaultChar[0] = '?';
    info->UnicodeDefaultChar = rtl::IsUtfCodePage(cp) ? u'\uFFFD' : u'?';
    info->CodePage = cp;
    if (cp == 932 || cp == 936 || cp == 949 || cp == 950) {
        // Lead-byte ranges as pairs, ending with a zero pair.
        static const Byte k932[] = {0x81, 0x9F, 0xE0, 0xFC};
        static const Byte kOther[] = {0x81, 0xFE};
        const Byte* r = cp == 932 ? k932 : kOther;
        // For 932 this copies the ranges 81-9F and E0-FC; the others have the single range 81-FE.
        std::memcpy(info->LeadByte, r, cp == 932 ? sizeof k932 : sizeof kOther);
    }
    // Cuts a long name to leave at least one zero at the end.
    const std::size_t len = std::min<std::size_t>(ci->name.size(), MAX_PATH_CPNAME - 1);
    std::copy_n(ci->name.data(), len, info->CodePageName);
    return 1;
}

// Both flags list the same pages. A false result from proc ends the listing early but still counts
// as success.
BOOL EnumSystemCodePagesW(CODEPAGE_ENUMPROCW proc, DWORD flags) {
    if (!proc || (flags != CP_INSTALLED && flags != CP_SUPPORTED)) return 0;
    for (const rtl::CodePageInfo& ci : rtl::AvailableCodePages()) {
        // Zero-filled, so the digits are terminated. The buffer lasts for one call of proc, which
        // must copy the text to keep it.
        WideChar text[16] = {};
        const std::string digits = std::to_string(ci.id);
        std::copy(digits.begin(), digits.end(), text);
        if (!proc(text)) break;
    }
    return 1;
}
