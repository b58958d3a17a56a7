#pragma once
// Builders of small Ogg streams for the Ogg tests: pages with a given header and lacing table
// (CRC computed as RFC 3533 says), and packets laid out on pages.

#include "runtime/foundation/VUX.HashUtils.h"

#include <string>
#include <vector>

namespace oggtest {

inline void PutLE(std::string& out, unsigned long long v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(v >> (8 * i)));
}

// One page; the lacing table as given (its sum must be payload.size()).
inline std::string Page(unsigned serial, unsigned sequence, int flags, long long granule,
                        const std::vector<int>& lacing, const std::string& payload) {
    std::string p = "OggS";
    p += '\0';
    p += char(flags);
    PutLE(p, (unsigned long long)granule, 8);
    PutLE(p, serial, 4);
    PutLE(p, sequence, 4);
    PutLE(p, 0, 4);
    p += char(lacing.size());
    for (int v : lacing)
        p += char(v);
    p += payload;
    const Cardinal crc = CRC32(p.data(), NativeInt(p.size()));
    for (int i = 0; i < 4; ++i)
        p[22 + std::size_t(i)] = char(crc >> (8 * i));
    return p;
}

// The lacing of one whole packet of that size.
inline std::vector<int> PacketLacing(std::size_t size) {
    std::vector<int> l(size / 255, 255);
    l.push_back(int(size % 255));
    return l;
}

// One page holding whole packets.
inline std::string PacketsPage(unsigned serial, unsigned sequence, int flags, long long granule,
                               const std::vector<std::string>& packets) {
    std::vector<int> lacing;
    std::string payload;
    for (const auto& p : packets) {
        const auto l = PacketLacing(p.size());
        lacing.insert(lacing.end(), l.begin(), l.end());
        payload += p;
    }
    return Page(serial, sequence, flags, granule, lacing, payload);
}

// Packets laid out on pages of at most maxSegments lacing values, numbered from sequence; pages
// on which no packet ends get granule -1, the others `granule`. The first page gets firstFlags.
inline std::string Paginate(unsigned serial, unsigned& sequence, const std::vector<std::string>& packets,
                            std::size_t maxSegments, long long granule = 0, int firstFlags = 0) {
    std::vector<int> segments;
    std::string data;
    for (const auto& p : packets) {
        const auto l = PacketLacing(p.size());
        segments.insert(segments.end(), l.begin(), l.end());
        data += p;
    }
    std::string out;
    std::size_t at = 0, offset = 0;
    bool continued = false;
    while (at < segments.size()) {
        const std::size_t n = std::min(maxSegments, segments.size() - at);
        std::vector<int> lacing(segments.begin() + long(at), segments.begin() + long(at + n));
        std::size_t size = 0;
        bool ends = false;
        for (int v : lacing) {
            size += std::size_t(v);
            ends = ends || v < 255;
        }
        const int flags = (out.empty() ? firstFlags : 0) | (continued ? 1 : 0);
        out += Page(serial, sequence++, flags, ends ? granule : -1, lacing, data.substr(offset, size));
        continued = lacing.back() == 255;
        at += n;
        offset += size;
    }
    return out;
}

// A Vorbis comment block (vendor, count, fields); count ~0 counts the fields.
inline std::string CommentBlock(const std::string& vendor, const std::vector<std::string>& fields,
                                unsigned count = ~0u) {
    std::string b;
    PutLE(b, vendor.size(), 4);
    b += vendor;
    PutLE(b, count == ~0u ? fields.size() : count, 4);
    for (const auto& f : fields) {
        PutLE(b, f.size(), 4);
        b += f;
    }
    return b;
}

// A page's field at an offset of the stream.
inline unsigned long long LE(const std::string& s, std::size_t at, int bytes) {
    unsigned long long v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | (unsigned char)s[at + std::size_t(i)];
    return v;
}

struct TPageInfo {
    std::size_t Position;
    int Flags;
    long long Granule;
    unsigned Serial;
    unsigned Sequence;
    std::vector<int> Lacing;
    std::string Payload;
    bool CrcOk;
};

// Every page of a stream laid out back to back.
inline std::vector<TPageInfo> Pages(const std::string& s) {
    std::vector<TPageInfo> out;
    std::size_t at = 0;
    while (at + 27 <= s.size() && s.compare(at, 4, "OggS") == 0) {
        TPageInfo p;
        p.Position = at;
        p.Flags = (unsigned char)s[at + 5];
        p.Granule = (long long)LE(s, at + 6, 8);
        p.Serial = unsigned(LE(s, at + 14, 4));
        p.Sequence = unsigned(LE(s, at + 18, 4));
        const int n = (unsigned char)s[at + 26];
        std::size_t size = 0;
        for (int i = 0; i < n; ++i) {
            p.Lacing.push_back((unsigned char)s[at + 27 + std::size_t(i)]);
            size += std::size_t(p.Lacing.back());
        }
        p.Payload = s.substr(at + 27 + std::size_t(n), size);
        std::string copy = s.substr(at, 27 + std::size_t(n) + size);
        copy.replace(22, 4, std::string(4, '\0'));
        p.CrcOk = CRC32(copy.data(), NativeInt(copy.size())) == Cardinal(LE(s, at + 22, 4));
        out.push_back(p);
        at += 27 + std::size_t(n) + size;
    }
    return out;
}

} // namespace oggtest
