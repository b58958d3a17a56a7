// Text, comment, link, genre and picture layouts of ID3v2 frames.

#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"

#include "platform/rtl/CodePages.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Strings.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns ID3v2 frame contents into UnicodeStrings and back, and finds the image inside a picture
// frame. ID3v2DecodeText picks the decoding from the leading encoding byte, though for values
// other than 2 and 3 a byte order mark in the data can overrule it; UTF-16 goes through
// DecodeUnits. The comment decoder strips its own leading fields and then hands the rest to
// ID3v2DecodeText. Encoders write little-endian UTF-16 through ID3v2EncodeStrings, except for
// links and table genres, which start with encoding byte 0. No state is kept between calls.
constexpr Cardinal kLatin1 = 28591;

// 16-bit units from `from` to the end. Byte order marks are dropped; a reversed one switches the
// order for what follows.
UnicodeString DecodeUnits(std::string_view b, std::size_t from, bool littleEndian, bool stopAtZero) {
    UnicodeString s;
    // The subtraction is unsigned and would wrap to a huge reserve if from lay past the end.
    s.reserve(b.size() > from ? (b.size() - from) / 2 : 0);
    // A unit needs both of its bytes, so an odd last byte is ignored.
    for (std::size_t i = from; i + 1 < b.size(); i += 2) {
        const Byte lo = Byte(b[littleEndian ? i : i + 1]);
        const Byte hi = Byte(b[littleEndian ? i + 1 : i]);
        const WideChar u = WideChar((hi << 8) | lo);
        if (u == 0xFEFF) continue;
        // Read as big-endian, the bytes FF FE give 0xFFFE; after the switch a following 41 00
        // comes out as 'A' instead of 0x4100.
        if (u == 0xFFFE) {
            littleEndian = !littleEndian;
            continue;
        }
        if (u == 0 && stopAtZero) break;
        s.push_back(u);
    }
    return s;
}

bool IsMark(Byte a, Byte b) {
    return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF);
}

// An image signature (BMP, JPEG, GIF, PNG) at p.
bool ImageStartsAt(std::string_view d, std::size_t p) {
    // p must not lie past the end, or n wraps and the length tests below pass; ID3v2ParsePicture
    // keeps p below content.size().
    const std::size_t n = d.size() - p;
    const auto* b = reinterpret_cast<const Byte*>(d.data() + p);
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return true;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
    if (n >= 3 && std::memcmp(b, "GIF", 3) == 0) return true;
    // The comparison starts at the second byte of the signature, hence four bytes for three
    // letters.
    return n >= 4 && std::memcmp(b + 1, "PNG", 3) == 0;
}

// Where the host of a URL lies: after "://" (or from the start) up to '/', ':', '?' or '#'.
void HostRange(std::string_view url, std::size_t& begin, std::size_t& end) {
    const std::size_t scheme = url.find("://");
    begin = scheme == std::string_view::npos ? 0 : scheme + 3;
    end = url.find_first_of("/:?#", begin);
    if (end == std::string_view::npos) end = url.size();
}

} // namespace

UnicodeString ID3v2DecodeText(std::string_view c) {
    if (c.empty()) return {};
    const Byte enc = Byte(c[0]);
    // Stops at the first zero unit, unlike the other UTF-16 paths here; ID3v2DecodeTextValues
    // therefore does not come this way for encoding 2.
    if (enc == 2) return DecodeUnits(c, 1, false, true);
    if (enc == 3) return rtl::DecodeCodePage(c.substr(1), CP_UTF8);
    // Writers that put UTF-16 behind any encoding byte are common: the first byte order mark
    // counts when the byte before it is 0 or 1 (as the encoding byte is) or when a zero byte
    // stands between its two bytes.
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const Byte a = Byte(c[i]), b = Byte(c[i + 1]);
        if (IsMark(a, b)) {
            // In 01 FF FE 41 00 the mark is found at i = 1 behind the byte 01, so decoding starts
            // at 3, little-endian because FF came first. A mark behind any byte above 1 ends the
            // search and leaves the choice to the encoding byte.
            if (i >= 1 && Byte(c[i - 1]) <= 1) return DecodeUnits(c, i + 2, a == 0xFF, false);
            break;
        }
        // FF 00 FE is a mark with the zero of unsynchronisation still inside it, so the text
        // starts three bytes on.
        if (b == 0 && i + 2 < c.size() && IsMark(a, Byte(c[i + 2])))
            return DecodeUnits(c, i + 3, a == 0xFF, false);
    }
    if (enc == 1) return DecodeUnits(c, 1, true, false);
    return TagsTryDecodeUTF8(RawByteString(c));
}

std::vector<UnicodeString> ID3v2DecodeTextValues(std::string_view content) {
    std::vector<UnicodeString> out;
    if (content.empty()) return out;
    // Encoding 2 is decoded here with its zero units kept, since ID3v2DecodeText would return just
    // the first value.
    const UnicodeString text =
        Byte(content[0]) == 2 ? DecodeUnits(content, 1, false, false) : ID3v2DecodeText(content);
    // "A", zero, "B" gives z = 1 and then z = 3, the size; from becomes 4 and the loop ends. When
    // no terminator is left, z + 1 passes the size, which is what stops the loop.
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t z = text.find(u'\0', from);
        if (z == UnicodeString::npos) z = text.size();
        UnicodeString v = TagsValidateValue(text.substr(from, z - from));
        if (!v.empty()) out.push_back(std::move(v));
        from = z + 1;
    }
    return out;
}

RawByteString ID3v2EncodeText(const UnicodeString& text) {
    if (text.empty()) return {};
    return RawByteString("\x01", 1) + ID3v2EncodeStrings({text}, false);
}

UnicodeString ID3v2DecodeComment(std::string_view c) {
    // One encoding byte and three language bytes come first; without more there is no text.
    if (c.size() <= 4) return {};
    const char enc = c[0];
    std::string_view rest = c.substr(4);
    if (Byte(enc) == 2) {
        // Big-endian UTF-16 has no mark to realign on: the descriptor ends at a zero unit.
        std::size_t i = 0;
        while (i + 1 < rest.size() && (rest[i] != 0 || rest[i + 1] != 0))
            i += 2;
        if (i + 1 < rest.size()) {
            i += 2;
            // Further zero units are skipped too, because ID3v2DecodeText stops at a zero unit in
            // encoding 2 and would return an empty text.
            while (i + 1 < rest.size() && rest[i] == 0 && rest[i + 1] == 0)
                i += 2;
            rest.remove_prefix(std::min(i, rest.size()));
        }
    } else {
        // The search is by bytes, so in UTF-16 it may stop inside the descriptor. With descriptor
        // "ab" the rest becomes 62 00 00 00 FF FE 41 00; ID3v2DecodeText then finds the text's own
        // mark behind a zero byte and returns "A". Without any zero byte the whole rest counts as
        // text.
        const std::size_t z = rest.find('\0');
        if (z != std::string_view::npos) {
            std::size_t p = z;
            while (p < rest.size() && rest[p] == 0)
                ++p;
            rest.remove_prefix(p);
        }
    }
    // The encoding byte goes back in front because ID3v2DecodeText expects it there.
    RawByteString text(1, enc);
    text.append(rest);
    return ID3v2DecodeText(text);
}

UnicodeString ID3v2CommentDescriptor(std::string_view c) {
    if (c.size() <= 4) return {};
    const auto parts = ID3v2DecodeStrings(Byte(c[0]), c.substr(4));
    return parts.empty() ? UnicodeString() : parts[0];
}

RawByteString ID3v2EncodeComment(const UnicodeString& text) {
    if (text.empty()) return {};
    // The literal is split because "\x01e" would be read as one longer hex escape. The length 8 is
    // given because the zero bytes would otherwise end the string early.
    RawByteString out("\x01"
                      "eng\xFF\xFE\x00\x00",
                      8);
    out += ID3v2EncodeStrings({text}, false);
    return out;
}

UnicodeString ID3v2DecodeLink(std::string_view c) {
    // A descriptor of its own stands before the URL: skip it.
    if (c.size() > 2) {
        const bool wide = c[0] == 1 || c[0] == 2;
        std::size_t end = std::string_view::npos;
        if (wide) {
            // Stepping by whole units from the byte after the encoding keeps the high byte of one
            // character and the low byte of the next from passing as a terminator.
            for (std::size_t k = 1; k + 1 < c.size(); k += 2)
                if (c[k] == 0 && c[k + 1] == 0) {
                    end = k;
                    break;
                }
        } else if (c[0] == 0 || c[0] == 3) {
            end = c.find('\0', 1);
        }
        const std::size_t width = wide ? 2 : 1;
        // An empty descriptor (end == 1) or one holding just a byte order mark (end == 3) is not
        // cut here; the steps below deal with both.
        const bool named =
            end != std::string_view::npos && end > 1 &&
            !(wide && end == 3 && (c.substr(1, 2) == "\xFF\xFE" || c.substr(1, 2) == "\xFE\xFF"));
        if (named && end + width < c.size()) c = c.substr(end + width);
    }
    std::size_t i = 0;
    // Drops the encoding byte and the zero of an empty descriptor, so 00 00 "http" starts at 'h'.
    while (i < c.size() && Byte(c[i]) < 16)
        ++i;
    const std::size_t z = c.find('\0', i);
    std::string_view url = c.substr(i, z == std::string_view::npos ? std::string_view::npos : z - i);
    if (url == "\xFF\xFE") {
        // An empty UTF-16 descriptor: the URL follows it, unless it is UTF-16 itself.
        if (c.size() > 6 && c[6] == 0) return TagsValidateValue(ID3v2DecodeText(c));
        url = c.size() > 5 ? c.substr(5) : std::string_view();
        const std::size_t e = url.find('\0');
        if (e != std::string_view::npos) url = url.substr(0, e);
    }
    std::size_t hb = 0, he = 0;
    HostRange(url, hb, he);
    // Just the host goes through Punycode; the scheme and the path are decoded as 8-bit text.
    return TagsDecodeAnsi(url.substr(0, hb)) +
           TVUXPunycode::DecodeDomain(RawByteString(url.substr(hb, he - hb))) +
           TagsDecodeAnsi(url.substr(he));
}

RawByteString ID3v2EncodeLink(const UnicodeString& url) {
    if (url.empty()) return {};
    // The host is found on the text itself so that a non-ASCII host is encoded whole.
    const std::size_t scheme = url.find(u"://");
    const std::size_t hb = scheme == UnicodeString::npos ? 0 : scheme + 3;
    std::size_t he = url.find_first_of(u"/:?#", hb);
    if (he == UnicodeString::npos) he = url.size();
    // Encoding byte 0, then the terminator of an empty descriptor.
    RawByteString out(2, '\0');
    out += TagsEncodeAnsi(url.substr(0, hb));
    out += TVUXPunycode::EncodeDomain(url.substr(hb, he - hb));
    out += TagsEncodeAnsi(url.substr(he));
    return out;
}

UnicodeString ID3v2DecodeGenre(const UnicodeString& text) {
    // A bare number is a genre of the table too (version 2.4 writes them so).
    if (!text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](WideChar c) { return c >= u'0' && c <= u'9'; })) {
        Int64 number = 0;
        // A number outside the table is no genre, so the digits are returned as they stand.
        if (TryPWideCharToInt(text.data(), Integer(text.size()), number) && number < TagsGenreCount())
            return TagsGetGenreByID(Integer(number));
        return text;
    }
    if (text.empty() || text[0] != u'(') return text;
    // "(17)(18)": one genre after the other.
    if (text.size() > 2 && text.back() == u')' && text.find(u")(") != UnicodeString::npos) {
        std::vector<UnicodeString> names;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t close = text.find(u')', at);
            if (text[at] != u'(' || close == UnicodeString::npos) return text;
            // Each piece, such as "(17)", ends at its first ')' and so cannot hold ")(", which
            // keeps the recursion one level deep. An empty name means a number outside the table,
            // and then the whole text is returned unchanged.
            const UnicodeString name = ID3v2DecodeGenre(text.substr(at, close - at + 1));
            if (name.empty()) return text;
            names.push_back(name);
            at = close + 1;
        }
        UnicodeString joined;
        for (const UnicodeString& n : names)
            joined += (joined.empty() ? u"" : u"; ") + n;
        return joined;
    }
    const std::size_t close = text.find(u')');
    if (close == UnicodeString::npos) return text;
    Int64 number = 0;
    // For "(17)" close is 3, so the two characters from index 1 are parsed.
    if (!TryPWideCharToInt(text.data() + 1, Integer(close - 1), number)) number = 0;
    const UnicodeString rest = text.substr(close + 1);
    // Text after the bracket wins over the number.
    if (!rest.empty()) return rest;
    return number >= 0 && number < TagsGenreCount() ? TagsGetGenreByID(Integer(number)) : UnicodeString();
}

RawByteString ID3v2EncodeGenre(const UnicodeString& genre) {
    if (genre.empty()) return {};
    const Integer id = TagsGetGenreID(genre);
    // A name that is not in the table is kept as free text.
    if (id < 0) return ID3v2EncodeText(genre);
    RawByteString out(1, '\0');
    out += "(" + std::to_string(id) + ")";
    return out;
}

std::vector<UnicodeString> ID3v2DecodeStrings(Byte encoding, std::string_view b) {
    std::vector<UnicodeString> out;
    if (encoding == 1 || encoding == 2) {
        std::size_t start = 0;
        while (start < b.size()) {
            std::size_t i = start;
            // Going by pairs keeps the search aligned: in 41 00 00 00 the terminator is found at
            // 2, not at 1.
            while (i + 1 < b.size() && (b[i] != 0 || b[i + 1] != 0))
                i += 2;
            const std::size_t end = i + 1 < b.size() ? i : b.size();
            const std::string_view part = b.substr(start, end - start);
            // The byte order is settled for each string separately, little-endian for encoding 1
            // unless the string has its own FE FF mark; DecodeUnits then drops the mark.
            const bool le =
                encoding == 1 && !(part.size() >= 2 && Byte(part[0]) == 0xFE && Byte(part[1]) == 0xFF);
            out.push_back(DecodeUnits(part, 0, le, false));
            // After a trailing terminator start equals the size, so no empty string is added; two
            // terminators in a row do give one.
            start = end + 2;
        }
        return out;
    }
    std::size_t start = 0;
    while (start < b.size()) {
        std::size_t z = b.find('\0', start);
        if (z == std::string_view::npos) z = b.size();
        const std::string_view part = b.substr(start, z - start);
        // Encoding values other than 1, 2 and 3 are read as Latin-1 along with 0.
        out.push_back(encoding == 3 ? rtl::DecodeCodePage(part, CP_UTF8)
                                    : rtl::DecodeCodePage(part, kLatin1));
        start = z + 1;
    }
    return out;
}

RawByteString ID3v2EncodeStrings(const std::vector<UnicodeString>& strings, bool terminated) {
    RawByteString out;
    for (std::size_t k = 0; k < strings.size(); ++k) {
        if (k > 0) out.append(2, '\0');
        out += "\xFF\xFE";
        for (WideChar u : strings[k]) {
            // Low byte first, to match the FF FE mark.
            out.push_back(char(u & 0xFF));
            out.push_back(char(u >> 8));
        }
    }
    // An empty list gives no bytes at all, not even a terminator.
    if (terminated && !strings.empty()) out.append(2, '\0');
    return out;
}

TID3v2Picture ID3v2ParsePicture(std::string_view content, Byte version) {
    TID3v2Picture pic;
    TQEKByteView v(content);
    Byte enc = 0;
    v.U8(enc);
    if (version == 2) {
        v.Skip(3);
        v.U8(pic.PictureType);
    } else {
        v.ZeroTerminated();
        v.U8(pic.PictureType);
    }
    v.ZeroTerminated();
    // The reads above are not tested one by one; if the view reports a failure here, ImageSize is
    // still 0, which means no picture.
    if (!v.Ok()) return pic;
    std::size_t start = v.Pos();
    const std::size_t limit = std::min(content.size(), start + 256);
    // The scan steps over bytes still standing before the image. Without a signature start stays
    // right after the description, so a format ImageStartsAt does not know is still returned.
    for (std::size_t p = start; p < limit; ++p)
        if (ImageStartsAt(content, p)) {
            start = p;
            break;
        }
    pic.ImageOffset = start;
    // When nothing follows the description this is 0, again no picture.
    pic.ImageSize = content.size() - start;
    return pic;
}
