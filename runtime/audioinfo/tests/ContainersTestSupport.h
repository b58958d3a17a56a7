/*
 * Builds small container files as byte strings, from the inside out: a payload is made first, then
 * wrapped by Atom, AsfObject or Chunk, which put a header with the size in front. The size is
 * taken from the finished content, so nothing may be appended to a part once it is wrapped. MP4
 * numbers are written high byte first, ASF and RIFF numbers low byte first. The functions share no
 * state and check none of their input, so a test can also put together odd or incomplete files.
 */
#pragma once
// Builders of small container files for the container tests: MP4 atoms, ASF objects and
// attributes, RIFF chunks.

#include "TagsTestSupport.h"

#include <string>
#include <vector>

namespace tagtest {

// The low half goes first, which together with the low-byte-first halves gives one 64-bit
// little-endian number.
inline void PutLE64(std::string& out, unsigned long long v) {
    QEKPutLE32(out, Cardinal(v));
    QEKPutLE32(out, Cardinal(v >> 32));
}

// --- MP4 ------------------------------------------------------------------------------------

inline std::string Atom(const std::string& type, const std::string& content) {
    std::string out;
    // The size includes the eight bytes of the header itself, so three bytes of content give 11.
    // The type must be exactly four characters, or the content starts at the wrong place.
    QEKPutBE32(out, Cardinal(content.size() + 8));
    return out + type + content;
}

inline std::string DataAtom(Cardinal type, const std::string& payload) {
    std::string c;
    // The value type comes first and four zero bytes follow it; type 1, used for the texts below,
    // is UTF-8. A two-byte text gives an atom of 8 + 8 + 2 = 18 bytes.
    QEKPutBE32(c, type);
    QEKPutBE32(c, 0);
    return Atom("data", c + payload);
}

inline std::string TextItem(const std::string& type, const std::string& utf8) {
    return Atom(type, DataAtom(1, utf8));
}

inline std::string Freeform(const std::string& name, const std::string& value) {
    // The s suffix is needed: without it the literals would be C strings and end at their first
    // zero byte, losing the four bytes that must precede the name.
    return Atom("----", Atom("mean", "\0\0\0\0com.apple.iTunes"s) + Atom("name", "\0\0\0\0"s + name) +
                            DataAtom(1, value));
}

// Eight bytes in all: 3 of 12 gives 00 00 00 03 00 0C 00 00.
inline std::string Pair(unsigned number, unsigned total) {
    std::string p(2, '\0');
    QEKPutBE16(p, number);
    QEKPutBE16(p, total);
    return p + std::string(2, '\0');
}

// A track of an audio sample entry ("mp4a", "alac"), its media header (version 0 or 1) and a
// chunk-offset table of the kind ("stco", "co64").
inline std::string Track(Cardinal timeScale, unsigned long long units,
                         const std::vector<unsigned long long>& chunks,
                         const std::string& offsetsKind = "stco", int mdhdVersion = 0,
                         const std::string& format = "mp4a", unsigned channels = 2) {
    std::string mdhd = std::string(1, char(mdhdVersion)) + std::string(3, '\0');
    // Version 1 widens the two dates in front to eight bytes each and the duration to 64 bits,
    // while the time scale stays at 32. In version 0 a duration beyond 32 bits loses its upper
    // half. The length in seconds is units / timeScale, so 88200 units at 44100 are 2 s.
    if (mdhdVersion == 1) {
        mdhd += std::string(16, '\0');
        QEKPutBE32(mdhd, timeScale);
        QEKPutBE32(mdhd, Cardinal(units >> 32));
        QEKPutBE32(mdhd, Cardinal(units));
    } else {
        mdhd += std::string(8, '\0');
        QEKPutBE32(mdhd, timeScale);
        QEKPutBE32(mdhd, Cardinal(units));
    }
    mdhd += std::string(4, '\0');
    std::string entry = format + std::string(6, '\0') + "\0\1"s + std::string(8, '\0');
    QEKPutBE16(entry, channels);
    QEKPutBE16(entry, 16);
    entry += std::string(4, '\0');
    // The rate is stored as 16.16 fixed point, so 44100 becomes AC440000 in hex. Only rates below
    // 65536 fit.
    QEKPutBE32(entry, timeScale << 16);
    std::string entrySized;
    // The entry already begins with its format name, so only the four bytes of the size field
    // itself are added: 32 + 4 = 36.
    QEKPutBE32(entrySized, Cardinal(entry.size() + 4));
    std::string stsd = std::string(4, '\0');
    QEKPutBE32(stsd, 1);
    stsd += entrySized + entry;
    std::string offsets = std::string(4, '\0');
    QEKPutBE32(offsets, Cardinal(chunks.size()));
    for (const auto c : chunks) {
        // A wide entry gets its upper half first; in the narrow table only the lower 32 bits of an
        // offset are kept.
        if (offsetsKind == "co64") QEKPutBE32(offsets, Cardinal(c >> 32));
        QEKPutBE32(offsets, Cardinal(c));
    }
    const std::string stbl = Atom("stbl", Atom("stsd", stsd) + Atom(offsetsKind, offsets));
    return Atom("trak", Atom("mdia", Atom("mdhd", mdhd) + Atom("minf", stbl)));
}

inline std::string Ftyp(const std::string& major = "M4A ") {
    return Atom("ftyp", major + std::string(4, '\0') + "isom" + major);
}

inline std::string Ilst(const std::string& items) {
    // The meta atom has four bytes of version and flags before its children, unlike udta around
    // it. A reader that skips them wrongly misses the handler and the item list.
    const std::string hdlr = Atom("hdlr", "\0\0\0\0\0\0\0\0mdirappl\0\0\0\0\0\0\0\0\0"s);
    return Atom("udta", Atom("meta", std::string(4, '\0') + hdlr + Atom("ilst", items)));
}

// --- ASF ------------------------------------------------------------------------------------

inline std::string AsfGuid(const char* text) {
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    auto hex = [&](std::size_t at) { return char(nib(text[at]) << 4 | nib(text[at + 1])); };
    // Where each byte's two digits stand in the 36-character text. The first three groups are
    // stored low byte first, the last two as written, so 75B22630-668E becomes 30 26 B2 75 8E 66.
    // The dashes are stepped over.
    static constexpr std::size_t kOrder[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    std::string g;
    for (std::size_t at : kOrder)
        g += hex(at);
    return g;
}

inline std::string AsfObject(const char* guid, const std::string& body) {
    std::string out = AsfGuid(guid);
    // The size covers the 16-byte GUID and these eight bytes as well as the body.
    PutLE64(out, body.size() + 24);
    return out + body;
}

inline std::string Utf16(const std::u16string& s, bool terminator = true) {
    std::string out;
    for (char16_t c : s)
        QEKPutLE16(out, c);
    if (terminator) out += std::string(2, '\0');
    return out;
}

// An Extended Content Description attribute of any type.
inline std::string AsfAttribute(const std::u16string& name, unsigned type, const std::string& value) {
    std::string out;
    const std::string n = Utf16(name);
    // Lengths are in bytes and include the terminator: the seven characters of "WM/Mood" give 16.
    // Both length fields have 16 bits, so a longer value cannot be described.
    QEKPutLE16(out, unsigned(n.size()));
    out += n;
    QEKPutLE16(out, type);
    QEKPutLE16(out, unsigned(value.size()));
    return out + value;
}

inline std::string AsfDWord(Cardinal v) {
    std::string out;
    QEKPutLE32(out, v);
    return out;
}

inline std::string AsfContentEx(const std::vector<std::string>& attributes) {
    std::string body;
    QEKPutLE16(body, unsigned(attributes.size()));
    for (const auto& a : attributes)
        body += a;
    return AsfObject("D2D0A440-E307-11D2-97F0-00A0C95EA850", body);
}

inline std::string AsfFileProperties(unsigned long long duration100ns, unsigned long long prerollMs,
                                     Cardinal maxBitrate) {
    std::string b(16 + 8 + 8 + 8, '\0');
    PutLE64(b, duration100ns);
    // The same duration is written as play and as send duration. ASF counts the preroll within the
    // play duration, so 2 s of sound behind 3000 ms of preroll needs 50000000 units.
    PutLE64(b, duration100ns);
    PutLE64(b, prerollMs);
    b += std::string(12, '\0');
    QEKPutLE32(b, maxBitrate);
    return AsfObject("8CABDCA1-A947-11CF-8EE4-00C00C205365", b);
}

inline std::string AsfAudioStream(unsigned channels, Cardinal rate, Cardinal bytesPerSecond) {
    std::string b = AsfGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B") + std::string(16 + 8, '\0');
    QEKPutLE32(b, 18);
    QEKPutLE32(b, 0);
    b += std::string(2 + 4, '\0');
    QEKPutLE16(b, 0x161);
    QEKPutLE16(b, channels);
    QEKPutLE32(b, rate);
    QEKPutLE32(b, bytesPerSecond);
    b += std::string(8, '\0');
    return AsfObject("B7DC0791-A9B7-11CF-8EE6-00C00C205365", b);
}

inline std::string AsfHeaderExtension(const std::string& inner) {
    std::string b = AsfGuid("ABD3D211-A9BA-11CF-8EE6-00C00C205365") + "\x06\x00"s;
    QEKPutLE32(b, Cardinal(inner.size()));
    return AsfObject("5FBF03B5-A92E-11CF-8EE3-00C00C205365", b + inner);
}

// The header object around the objects, then `data` standing for the data packets.
inline std::string AsfFile(const std::vector<std::string>& objects, const std::string& data) {
    std::string body;
    for (const auto& o : objects)
        body += o;
    std::string out = AsfGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
    // The 30 bytes are the GUID (16), this size (8), the object count (4) and the two bytes after
    // it. The data is not counted, so it begins exactly where the header says it ends.
    PutLE64(out, body.size() + 30);
    QEKPutLE32(out, Cardinal(objects.size()));
    out += "\x01\x02"s;
    return out + body + data;
}

// --- RIFF -----------------------------------------------------------------------------------

// A chunk; odd contents get no pad byte unless asked.
inline std::string Chunk(const std::string& id, const std::string& content, bool pad = false) {
    std::string out = id;
    // Neither the header nor a pad byte is counted: "abc" with padding has size 3 but takes 12
    // bytes.
    QEKPutLE32(out, Cardinal(content.size()));
    out += content;
    if (pad && content.size() % 2) out += '\0';
    return out;
}

// bytesPerSecond 0: the PCM rate.
inline std::string WaveFmt(unsigned tag, unsigned channels, Cardinal rate, unsigned bits,
                           Cardinal bytesPerSecond = 0) {
    std::string f;
    QEKPutLE16(f, tag);
    QEKPutLE16(f, channels);
    QEKPutLE32(f, rate);
    // For 44100 Hz, two channels and 16 bits this is 44100 * 2 * 2 = 176400.
    QEKPutLE32(f, bytesPerSecond ? bytesPerSecond : rate * channels * (bits / 8));
    QEKPutLE16(f, channels * (bits / 8));
    QEKPutLE16(f, bits);
    return Chunk("fmt ", f);
}

inline std::string Riff(const std::string& type, const std::string& chunks) {
    std::string out = "RIFF";
    // The four extra bytes are the form type, which lies inside the counted part; "RIFF" and the
    // size field do not.
    QEKPutLE32(out, Cardinal(chunks.size() + 4));
    return out + type + chunks;
}

} // namespace tagtest
