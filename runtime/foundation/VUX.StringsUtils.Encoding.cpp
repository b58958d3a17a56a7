/*
 * Converts text and bytes between plain form and five coded forms: hexadecimal, HTML references,
 * base64, Punycode and Latin transliteration. The short forms of each coder narrow down to one
 * core routine that checks its input, and the stream, file and string forms wrap it. The Punycode
 * string forms call their core twice, first with no buffer to learn the length and then to fill a
 * string of that size, and the domain forms apply them label by label. Only constant tables are
 * shared, so calls do not depend on one another. Bad input is reported through a false, a status,
 * -1 or an empty or fallback result, depending on the form.
 */
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// -1 marks a character that is no digit, since 0 is a valid value; callers must test the sign
// before combining two digits.
int HexValue(WideChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

} // namespace

// ---- TVUXHexcode ------------------------------------------------------------------------------

UnicodeString TVUXHtmlcode::Escape(const UnicodeString& text) {
    // One pass over the input, so the ampersands of the references added here are not escaped
    // again. Text that already holds references gets their ampersands escaped a second time.
    UnicodeString out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool TVUXHexcode::Encode(Byte value, char& high, char& low) {
    high = kHexDigits[value >> 4];
    low = kHexDigits[value & 0x0F];
    return true;
}

UnicodeString TVUXHexcode::Encode(const void* buffer, NativeInt size) {
    if (!buffer || size <= 0) return {};
    const auto* p = static_cast<const Byte*>(buffer);
    UnicodeString s(std::size_t(size) * 2, u'0');
    for (NativeInt i = 0; i < size; ++i) {
        s[std::size_t(2 * i)] = WideChar(kHexDigits[p[i] >> 4]);
        s[std::size_t(2 * i + 1)] = WideChar(kHexDigits[p[i] & 0x0F]);
    }
    return s;
}

// An in-memory stream is encoded straight from its buffer and keeps its position. Any other stream
// is read in 64 KiB blocks from position 0 and is left where the last block ended.
UnicodeString TVUXHexcode::Encode(TStream* stream) {
    if (!stream) return {};
    if (auto* memory = dynamic_cast<TMemoryStream*>(stream))
        return Encode(memory->Memory(), NativeInt(memory->Size()));
    const Int64 size = stream->Size();
    if (size <= 0) return {};
    stream->SetPosition(0);
    UnicodeString text;
    text.reserve(std::size_t(size) * 2);
    std::array<Byte, 64 * 1024> block;
    for (Int64 left = size; left > 0;) {
        const Int64 n = std::min<Int64>(left, Int64(block.size()));
        stream->ReadBuffer(block.data(), n);
        text += Encode(block.data(), NativeInt(n));
        left -= n;
    }
    return text;
}

UnicodeString TVUXHexcode::Encode(const UnicodeString& fileName) {
    const std::filesystem::path path(rtl::Utf16ToUtf8(fileName));
    std::error_code ec;
    // Some platforms let a directory be opened as if it were a file, so directories are turned
    // away first. With the error code passed in, a failed query does not throw, and the open below
    // decides.
    if (fileName.empty() || std::filesystem::is_directory(path, ec)) return {};
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    const std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) return {};
    return Encode(bytes.data(), NativeInt(bytes.size()));
}

bool TVUXHexcode::Decode(WideChar high, WideChar low, Byte& value) {
    const int h = HexValue(high), l = HexValue(low);
    if (h < 0 || l < 0) return false;
    value = Byte(h << 4 | l);
    return true;
}

// A result of 0 can also come from the valid pair 00; use the form that returns bool where the
// difference matters.
Byte TVUXHexcode::Decode(WideChar high, WideChar low) {
    Byte b = 0;
    return Decode(high, low, b) ? b : 0;
}

bool TVUXHexcode::Decode(const UnicodeString& text, TStream* stream) {
    if (!stream || text.empty() || text.size() % 2 != 0) return false;
    const Int64 start = stream->Position();
    const Int64 count = Int64(text.size() / 2);
    // The stream is grown once for the whole result, and the position is then put back so that
    // writing begins at the old place. A stream that is already long enough is overwritten in
    // place and keeps its tail.
    if (stream->Size() < start + count) {
        stream->SetSize(start + count);
        stream->SetPosition(start);
    }
    std::array<Byte, 64 * 1024> block;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        if (!Decode(text[i], text[i + 1], block[used])) {
            // Blocks flushed before the bad pair was met are already in the stream, so the cut at
            // start removes them too, along with anything the stream held beyond start.
            stream->SetPosition(start);
            stream->SetSize(start);
            return false;
        }
        // Flushing as soon as the block is full keeps block[used] a valid slot for the next pair.
        if (++used == block.size()) {
            stream->WriteBuffer(block.data(), Int64(used));
            used = 0;
        }
    }
    stream->WriteBuffer(block.data(), Int64(used));
    return true;
}

// ---- TVUXMimicode -----------------------------------------------------------------------------

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds the reverse of the alphabet at compile time. Unlisted bytes hold -1 rather than 0,
// because 0 is the value of the letter A.
constexpr std::array<signed char, 256> MakeBase64Values() {
    std::array<signed char, 256> v{};
    for (auto& x : v)
        x = -1;
    for (int i = 0; i < 64; ++i)
        v[Byte(kBase64Alphabet[i])] = static_cast<signed char>(i);
    return v;
}
constexpr std::array<signed char, 256> kBase64Values = MakeBase64Values();

std::string Base64Encode(const Byte* p, std::size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indexes. Man is 4D 61 6E,
        // giving 19, 22, 5, 46 and so TWFu. The top index needs no mask because v stays below
        // 2^24.
        const Cardinal v = Cardinal(p[i]) << 16 | Cardinal(p[i + 1]) << 8 | p[i + 2];
        out += kBase64Alphabet[v >> 18];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    // One byte left over fills two characters and two left over fill three; the missing bits are
    // zero, and = brings the group up to four.
    if (n - i == 1) {
        const Cardinal v = Cardinal(p[i]) << 16;
        out += kBase64Alphabet[v >> 18];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        const Cardinal v = Cardinal(p[i]) << 16 | Cardinal(p[i + 1]) << 8;
        out += kBase64Alphabet[v >> 18];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// False when a character is outside the alphabet; "=" only as the last one or two characters.
bool Base64Decode(const char* p, std::size_t n, std::string& out) {
    std::size_t padding = 0;
    // At most two trailing = are taken as padding. One anywhere else reaches the value table,
    // where it is -1 and fails the decoding.
    while (padding < 2 && padding < n && p[n - 1 - padding] == '=')
        ++padding;
    const std::size_t data = n - padding;
    out.clear();
    out.reserve(data / 4 * 3 + 2);
    Cardinal acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data; ++i) {
        const int v = kBase64Values[Byte(p[i])];
        if (v < 0) return false;
        // Each character adds six bits, and a byte leaves as soon as eight are waiting. For TWE=
        // the values 19, 22, 4 give 77 with four bits kept, then 97, so the result is Ma. The mask
        // drops bits already written out, so the accumulator cannot overflow on long input.
        acc = (acc << 6 | Cardinal(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return true;
}

} // namespace

// The whole text is built in memory before a single write. The result is 0 for a missing buffer or
// stream as well as for an empty size.
Integer TVUXMimicode::Encode(const void* buffer, Integer size, TStream* stream) {
    if (!buffer || size <= 0 || !stream) return 0;
    const std::string text = Base64Encode(static_cast<const Byte*>(buffer), std::size_t(size));
    stream->WriteBuffer(text.data(), Int64(text.size()));
    return Integer(text.size());
}

std::unique_ptr<TMemoryStream> TVUXMimicode::Encode(const void* buffer, Integer size) {
    auto stream = std::make_unique<TMemoryStream>();
    // A generous first size, so that the write need not grow the stream: base64 needs four
    // characters for each three bytes begun, and 14/10 plus 4 covers that. The SetSize after
    // encoding trims it to what was written, which is nothing if the buffer was null.
    if (size > 0) stream->SetSize(Int64(size) * 14 / 10 + 4);
    Encode(buffer, size, stream.get());
    stream->SetSize(stream->Position());
    stream->SetPosition(0);
    return stream;
}

// Decoding finishes before anything is written, so a failure leaves the stream untouched. Failure
// is -1 because empty text decodes to a valid length of 0.
Integer TVUXMimicode::Decode(const char* buffer, Integer length, TStream* stream) {
    if (!stream || length < 0 || (!buffer && length > 0)) return -1;
    std::string bytes;
    if (!Base64Decode(buffer, std::size_t(length), bytes)) return -1;
    stream->WriteBuffer(bytes.data(), Int64(bytes.size()));
    return Integer(bytes.size());
}

bool TVUXMimicode::Decode(const RawByteString& text, TMemoryStream* stream) {
    if (!stream || text.size() > 0x7FFFFFFF) return false;
    const Integer n = Decode(text.data(), Integer(text.size()), stream);
    if (n < 0) return false;
    stream->SetSize(n);
    stream->SetPosition(0);
    return true;
}

// ---- TVUXPunycode -----------------------------------------------------------------------------
//
// RFC 3492 over whole code points: a surrogate pair is one code point, so labels with
// characters beyond the basic plane encode as every other IDNA implementation does. Overflow
// tests use the full 32-bit range.

namespace {

constexpr Cardinal kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr Cardinal kInitialBias = 72, kInitialN = 128;
constexpr Cardinal kMaxInt = 0xFFFFFFFFu;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Clamps k - bias to the range 1 to 26. The comparisons come first because the unsigned
// subtraction would wrap for k below bias. With bias 90, k = 36 and 72 give 1, k = 108 gives 18
// and k = 144 gives 26.
Cardinal Threshold(Cardinal k, Cardinal bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

// Code points of UTF-16 text; a lone surrogate stands for itself.
std::vector<char32_t> CodePoints(const WideChar* p, Cardinal n) {
    std::vector<char32_t> cps;
    cps.reserve(n);
    for (Cardinal i = 0; i < n; ++i) {
        const char32_t c = p[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            // Each surrogate carries ten bits above a base of 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            cps.push_back(0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00));
            ++i;
        } else {
            cps.push_back(c);
        }
    }
    return cps;
}

// Text longer than this is not worth the quadratic work of the string forms.
constexpr std::size_t kStringFormLimit = kPunycodeUnicodeBufferLength;

} // namespace

// Tunes the digit thresholds to the size of the last delta, so that deltas of similar size take
// few digits. For delta 1000, five points and not the first time: 500 + 100 = 600, above the limit
// of 455, so it becomes 17 with k = 36, and the result is 36 + 612 / 55 = 47. Encoder and decoder
// must call it with equal arguments at each step, or their digits stop matching.
Cardinal TVUXPunycode::AdaptBias(Cardinal delta, Cardinal numPoints, bool firstTime) {
    delta = firstTime ? delta / kDamp : delta / 2;
    if (numPoints != 0) delta += delta / numPoints;
    Cardinal k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Values 0 to 25 are a to z and 26 to 35 are 0 to 9; d must be below 36.
char TVUXPunycode::EncodeDigit(Cardinal d) {
    return d < 26 ? char('a' + d) : char('0' + (d - 26));
}

// Accepts letters of either case. The value 36 is outside the digit range and tells the caller the
// character is invalid.
Cardinal TVUXPunycode::DecodeDigit(char c) {
    if (c >= '0' && c <= '9') return Cardinal(c - '0') + 26;
    if (c >= 'A' && c <= 'Z') return Cardinal(c - 'A');
    if (c >= 'a' && c <= 'z') return Cardinal(c - 'a');
    return kBase;
}

// Writes the ASCII characters first, then describes where each other code point goes as a
// variable-length number. Traced on bücher: bcher and a hyphen are written, delta becomes 124 * 6
// + 1 = 745, and its digits 10, 21, 0 give bcher-kva. On failure outputLength keeps its entry
// value, though output may be partly filled.
TVUXPunycodeStatus TVUXPunycode::Encode(const WideChar* input, Cardinal inputLength, char* output,
                                        Cardinal& outputLength) {
    if (!input || inputLength == 0) return apcErrorBadInput;
    const std::vector<char32_t> cps = CodePoints(input, inputLength);
    const Cardinal room = output ? outputLength : kMaxInt;
    Cardinal out = 0;
    auto put = [&](char c) {
        if (out >= room) return false;
        if (output) output[out] = c;
        ++out;
        return true;
    };

    for (char32_t c : cps)
        if (c < 0x80 && !put(char(c))) return apcErrorInsufficientBuffer;
    const Cardinal basic = out;
    Cardinal handled = basic;
    // The hyphen parts the ASCII characters from the digits and is written only when there are
    // any; the decoder relies on this to find where the digits begin.
    if (basic > 0 && !put('-')) return apcErrorInsufficientBuffer;

    Cardinal n = kInitialN, delta = 0, bias = kInitialBias;
    const auto total = Cardinal(cps.size());
    while (handled < total) {
        // Finds the smallest code point not yet written. One exists because handled is below
        // total, so the starting value, one past the last code point, gets replaced.
        char32_t m = kMaxCodePoint + 1;
        for (char32_t c : cps)
            if (c >= n && c < m) m = c;
        // The product is tested by division, since computing it first could already wrap around 32
        // bits.
        if ((m - n) > (kMaxInt - delta) / (handled + 1)) return apcErrorOverflow;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : cps) {
            // Each smaller code point is a place the decoder steps over, so it counts one in
            // delta; reaching 0 means the counter wrapped.
            if (c < n && ++delta == 0) return apcErrorOverflow;
            if (c != n) continue;
            Cardinal q = delta;
            // Writes delta as digits with the lowest first. A digit below its threshold ends the
            // number, so no separator is needed between numbers.
            for (Cardinal k = kBase;; k += kBase) {
                const Cardinal t = Threshold(k, bias);
                if (q < t) break;
                if (!put(EncodeDigit(t + (q - t) % (kBase - t)))) return apcErrorInsufficientBuffer;
                q = (q - t) / (kBase - t);
            }
            if (!put(EncodeDigit(q))) return apcErrorInsufficientBuffer;
            bias = AdaptBias(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        // Steps past the end of the text and on to the next code point value, matching how the
        // decoder's index wraps into a rise of n.
        ++delta;
        ++n;
    }
    outputLength = out;
    return apcOK;
}

// Reverses the encoder: each number read advances an index that wraps at the current length, and
// each wrap raises the code point by one. Output is written only after the whole input has been
// accepted, so a failure leaves both output and outputLength unchanged.
TVUXPunycodeStatus TVUXPunycode::Decode(const char* input, Cardinal inputLength, WideChar* output,
                                        Cardinal& outputLength) {
    if (!input || inputLength == 0) return apcErrorBadInput;
    const Cardinal room = output ? outputLength : kMaxInt;

    Cardinal basic = 0;
    // The last hyphen is the delimiter, since the ASCII part may hold hyphens of its own. A hyphen
    // only at the very start leaves basic at 0 and is then refused as a digit.
    for (Cardinal j = 0; j < inputLength; ++j)
        if (input[j] == '-') basic = j;

    // Code points are collected only when there is a buffer to fill; counting needs no order.
    std::vector<char32_t> cps;
    Cardinal count = 0, units = 0;
    for (Cardinal j = 0; j < basic; ++j) {
        if (static_cast<unsigned char>(input[j]) >= 0x80) return apcErrorBadInput;
        if (++units > room) return apcErrorInsufficientBuffer;
        if (output) cps.push_back(char32_t(input[j]));
        ++count;
    }

    Cardinal n = kInitialN, i = 0, bias = kInitialBias;
    for (Cardinal in = basic > 0 ? basic + 1 : 0; in < inputLength;) {
        const Cardinal oldi = i;
        Cardinal w = 1;
        for (Cardinal k = kBase;; k += kBase) {
            if (in >= inputLength) return apcErrorBadInput;
            const Cardinal digit = DecodeDigit(input[in++]);
            if (digit >= kBase) return apcErrorBadInput;
            // Both overflow tests divide before the sum or product is formed, because unsigned
            // arithmetic would wrap without a sign.
            if (digit > (kMaxInt - i) / w) return apcErrorOverflow;
            i += digit * w;
            const Cardinal t = Threshold(k, bias);
            if (digit < t) break;
            if (w > kMaxInt / (kBase - t)) return apcErrorOverflow;
            w *= kBase - t;
        }
        // i was 0 only before the first insertion, as each one ends by stepping i past the new
        // character; so oldi == 0 picks out the first adaptation, as handled == basic does in the
        // encoder.
        bias = AdaptBias(i - oldi, count + 1, oldi == 0);
        if (i / (count + 1) > kMaxInt - n) return apcErrorOverflow;
        // For bcher-kva the digits give i = 745 with five characters present: 745 / 6 = 124 raises
        // n from 128 to 252, which is ü, and 745 % 6 = 1 places it after the b.
        n += i / (count + 1);
        i %= count + 1;
        if (n > kMaxCodePoint) return apcErrorOverflow;
        // Room is counted in UTF-16 units while count and i stay in code points; mixing the two
        // would misplace every insertion after a surrogate pair.
        units += n > 0xFFFF ? 2 : 1;
        if (units > room) return apcErrorInsufficientBuffer;
        if (output) cps.insert(cps.begin() + i, char32_t(n));
        ++count;
        ++i;
    }

    if (output) {
        Cardinal o = 0;
        for (char32_t c : cps) {
            if (c > 0xFFFF) {
                output[o++] = WideChar(0xD800 + ((c - 0x10000) >> 10));
                output[o++] = WideChar(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                output[o++] = WideChar(c);
            }
        }
    }
    outputLength = units;
    return apcOK;
}

namespace {

RawByteString ToAnsi(const UnicodeString& text) {
    return rtl::EncodeCodePage(text, CP_ACP);
}
UnicodeString FromAnsi(const RawByteString& text) {
    return rtl::DecodeCodePage(text, CP_ACP);
}

bool HasNonAscii(const UnicodeString& text) {
    return std::any_of(text.begin(), text.end(), [](WideChar c) { return c >= 0x80; });
}

// The decoded text when decoding succeeds and changes the length.
bool TryDecode(const RawByteString& text, UnicodeString& out) {
    if (text.empty() || text.size() > kStringFormLimit) return false;
    Cardinal len = 0;
    if (TVUXPunycode::Decode(text.data(), Cardinal(text.size()), nullptr, len) != apcOK) return false;
    // A result as long as the input is taken as plain text. The word aaa, for one, decodes without
    // error to three units of U+0080 and must be left alone.
    if (len > kPunycodeUnicodeBufferLength || len == text.size()) return false;
    UnicodeString decoded(len, u'\0');
    if (TVUXPunycode::Decode(text.data(), Cardinal(text.size()), decoded.data(), len) != apcOK) return false;
    out = std::move(decoded);
    return true;
}

bool StartsWithAcePrefix(std::string_view label) {
    if (label.size() < 4) return false;
    // Setting bit 0x20 folds the two letters to lower case, so XN-- is accepted as well.
    for (std::size_t i = 0; i < 2; ++i)
        if ((label[i] | 0x20) != "xn"[i]) return false;
    return label[2] == '-' && label[3] == '-';
}

} // namespace

// Text that is all ASCII, empty or over the length limit returns false with output empty, which
// callers take as a sign to use the text itself.
bool TVUXPunycode::Encode(const UnicodeString& text, RawByteString& output) {
    output.clear();
    if (!HasNonAscii(text) || text.size() > kStringFormLimit) return false;
    Cardinal len = 0;
    if (Encode(text.data(), Cardinal(text.size()), nullptr, len) != apcOK) return false;
    RawByteString out(len, '\0');
    if (Encode(text.data(), Cardinal(text.size()), out.data(), len) != apcOK) return false;
    out.resize(len);
    output = std::move(out);
    return true;
}

RawByteString TVUXPunycode::Encode(const UnicodeString& text) {
    RawByteString out;
    return Encode(text, out) ? out : ToAnsi(text);
}

UnicodeString TVUXPunycode::Decode(const RawByteString& text) {
    UnicodeString out;
    return TryDecode(text, out) ? out : FromAnsi(text);
}

// Splits at each full stop and codes every label alone, so bücher.de becomes xn--bcher-kva.de.
// Empty labels and a trailing dot come through unchanged.
RawByteString TVUXPunycode::EncodeDomain(const UnicodeString& domain) {
    RawByteString result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = domain.find(u'.', start);
        const UnicodeString label =
            domain.substr(start, dot == UnicodeString::npos ? UnicodeString::npos : dot - start);
        RawByteString encoded;
        result += Encode(label, encoded) ? "xn--" + encoded : ToAnsi(label);
        if (dot == UnicodeString::npos) break;
        result += '.';
        start = dot + 1;
    }
    return result;
}

UnicodeString TVUXPunycode::DecodeDomain(const RawByteString& domain) {
    UnicodeString result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = domain.find('.', start);
        const RawByteString label =
            domain.substr(start, dot == RawByteString::npos ? RawByteString::npos : dot - start);
        UnicodeString decoded;
        // A label that does not decode keeps its prefix, so the host survives being written back.
        if (StartsWithAcePrefix(label) && TryDecode(label.substr(4), decoded))
            result += decoded;
        else
            result += FromAnsi(label);
        if (dot == RawByteString::npos) break;
        result += u'.';
        start = dot + 1;
    }
    return result;
}

// ---- TVUXTranslit -----------------------------------------------------------------------------

namespace {

struct TranslitRow {
    WideChar cyrillic; // lower case
    const char* latin;
};

// Order matters: on decoding the first row with a matching Latin form wins.
constexpr TranslitRow kTranslit[33] = {
    {u'а', "a"},  {u'б', "b"}, {u'в', "v"},  {u'г', "g"},  {u'д', "d"},  {u'е', "e"},   {u'ё', "yo"},
    {u'ж', "zh"}, {u'з', "z"}, {u'и', "i"},  {u'й', "i'"}, {u'к', "k"},  {u'л', "l"},   {u'м', "m"},
    {u'н', "n"},  {u'о', "o"}, {u'п', "p"},  {u'р', "r"},  {u'с', "s"},  {u'т', "t"},   {u'у', "u"},
    {u'ф', "f"},  {u'х', "h"}, {u'ц', "ts"}, {u'ч', "ch"}, {u'ш', "sh"}, {u'щ', "sch"}, {u'ь', "'"},
    {u'ы', "y"},  {u'ъ', "'"}, {u'э', "e"},  {u'ю', "yu"}, {u'я', "ya"},
};

// Case mapping of the Russian letters; no other character lower-cases into the table.
WideChar CyrillicLower(WideChar c) {
    // The 32 capitals from U+0410 lie 0x20 below their small letters; Ё stands outside that block
    // and needs its own case.
    if (c >= 0x0410 && c <= 0x042F) return WideChar(c + 0x20);
    if (c == 0x0401) return 0x0451;
    return c;
}

WideChar CyrillicUpper(WideChar c) {
    if (c >= 0x0430 && c <= 0x044F) return WideChar(c - 0x20);
    if (c == 0x0451) return 0x0401;
    return c;
}

WideChar AsciiLower(WideChar c) {
    return c >= u'A' && c <= u'Z' ? WideChar(c + 32) : c;
}

const TranslitRow* FindCyrillic(WideChar lower) {
    for (const auto& row : kTranslit)
        if (row.cyrillic == lower) return &row;
    return nullptr;
}

// The first row whose Latin form equals text[pos, pos + len) ignoring case.
const TranslitRow* FindLatin(const UnicodeString& text, std::size_t pos, std::size_t len) {
    for (const auto& row : kTranslit) {
        const std::string_view latin(row.latin);
        if (latin.size() != len) continue;
        bool same = true;
        // Only the text is lowered, as the table's Latin forms are already lower case. The caller
        // must keep pos + len within the text.
        for (std::size_t k = 0; k < len && same; ++k)
            same = AsciiLower(text[pos + k]) == WideChar(latin[k]);
        if (same) return &row;
    }
    return nullptr;
}

} // namespace

UnicodeString TVUXTranslit::Encode(const UnicodeString& text) {
    UnicodeString out;
    out.reserve(text.size() + text.size() / 4);
    for (WideChar c : text) {
        const WideChar lower = CyrillicLower(c);
        const TranslitRow* row = FindCyrillic(lower);
        if (!row) {
            out += c;
            continue;
        }
        const std::size_t start = out.size();
        for (const char* p = row->latin; *p; ++p)
            out += WideChar(*p);
        // A capital raises only the first Latin letter, so Щ becomes Sch. The apostrophe has no
        // capital, so Ь and ь come out the same.
        if (lower != c && out[start] >= u'a' && out[start] <= u'z') out[start] = WideChar(out[start] - 32);
    }
    return out;
}

UnicodeString TVUXTranslit::Decode(const UnicodeString& text) {
    UnicodeString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const TranslitRow* row = nullptr;
        std::size_t len = 0;
        // Three is the longest Latin form in the table. Trying it first reads sch as щ instead of
        // с followed by ч, and i' as й instead of и followed by ь.
        for (std::size_t l = 3; l > 0 && !row; --l)
            if (i + l <= text.size() && (row = FindLatin(text, i, l))) len = l;
        if (!row) {
            out += text[i++];
            continue;
        }
        // Characters without case (the apostrophe) give the lower-case letter.
        const bool upper = text[i] >= u'A' && text[i] <= u'Z';
        out += upper ? CyrillicUpper(row->cyrillic) : row->cyrillic;
        i += len;
    }
    return out;
}
