#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"

#include "platform/rtl/ZLib.h"
#include "runtime/audioinfo/QEK.ByteView.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 64> kKnown22 = {
    "BUF", "CNT", "COM", "CRA", "CRM", "EQU", "ETC", "GEO", "IPL", "LNK", "MCI", "MLL", "PIC",
    "POP", "REV", "RVA", "SLT", "STC", "TAL", "TBP", "TCM", "TCO", "TCP", "TCR", "TDA", "TDY",
    "TEN", "TFT", "TIM", "TKE", "TLA", "TLE", "TMT", "TOA", "TOF", "TOL", "TOR", "TOT", "TP1",
    "TP2", "TP3", "TP4", "TPA", "TPB", "TRC", "TRD", "TRK", "TSI", "TSS", "TT1", "TT2", "TT3",
    "TXT", "TXX", "TYE", "UFI", "ULT", "WAF", "WAR", "WAS", "WCM", "WCP", "WPB", "WXX"};

// The standards' frames and those common writers add (chapters, podcasts, iTunes).
constexpr std::array<std::string_view, 113> kKnown23 = {
    "AENC", "APIC", "ASPI", "CHAP", "COMM", "COMR", "CTOC", "ENCR", "EQU2", "EQUA", "ETCO", "GEOB", "GRID",
    "GRP1", "IPLS", "ISRC", "LINK", "MCDI", "MLLT", "MVIN", "MVNM", "OWNE", "PCNT", "PCST", "POPM", "POSS",
    "PRIV", "RBUF", "RGAD", "RVA2", "RVAD", "RVRB", "SEEK", "SIGN", "SYLT", "SYTC", "TALB", "TBPM", "TCAT",
    "TCMP", "TCOM", "TCON", "TCOP", "TDAT", "TDEN", "TDES", "TDLY", "TDOR", "TDRC", "TDRL", "TDTG", "TENC",
    "TEXT", "TFLT", "TGID", "TIME", "TIPL", "TIT1", "TIT2", "TIT3", "TKEY", "TKWD", "TLAN", "TLEN", "TMCL",
    "TMED", "TMOO", "TOAL", "TOFN", "TOLY", "TOPE", "TORY", "TOWN", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS",
    "TPRO", "TPUB", "TRCK", "TRDA", "TRSN", "TRSO", "TSIZ", "TSO2", "TSOA", "TSOC", "TSOP", "TSOT", "TSRC",
    "TSSE", "TSST", "TXXX", "TYER", "UFID", "USER", "USLT", "WCOM", "WCOP", "WFED", "WOAF", "WOAR", "WOAS",
    "WORS", "WPAY", "WPUB", "WXXX", "XHD3", "XRVA", "XSOA", "XSOP", "XSOT"};

bool InSorted(std::string_view id, const std::string_view* begin, const std::string_view* end) {
    return std::binary_search(begin, end, id);
}

std::size_t HeaderSize(Byte version) {
    return version == 2 ? 6 : 10;
}

struct THeader {
    std::string_view id;
    Int64 size = 0;      // as declared (synchsafe in version 2.4 when it is synchsafe)
    Int64 plainSize = 0; // the four bytes read as a plain integer (version 2.4)
    Byte flags[2] = {0, 0};
};

// A header at pos whose identifier is well formed.
bool ReadHeader(std::string_view body, std::size_t pos, Byte version, THeader& h) {
    const std::size_t hs = HeaderSize(version);
    if (pos > body.size() || body.size() - pos < hs) return false;
    const std::size_t idLen = version == 2 ? 3 : 4;
    h.id = body.substr(pos, idLen);
    if (!ID3v2IsValidFrameID(h.id, version)) return false;
    TQEKByteView v(body.substr(pos + idLen, hs - idLen));
    Cardinal size = 0;
    if (version == 2) {
        v.BE24(size);
        h.size = h.plainSize = size;
        return true;
    }
    v.BE32(size);
    h.plainSize = size;
    if (version == 4) {
        TQEKByteView s(body.substr(pos + 4, 4));
        Cardinal safe = 0;
        // A size that is not synchsafe was written as a plain integer.
        h.size = s.Synchsafe32(safe) ? Int64(safe) : Int64(size);
    } else {
        h.size = size;
    }
    Byte f0 = 0, f1 = 0;
    v.U8(f0);
    v.U8(f1);
    h.flags[0] = f0;
    h.flags[1] = f1;
    return true;
}

// Another frame header could start at pos: well formed, and its size fits what is left.
bool PlausibleHeaderAt(std::string_view body, std::size_t pos, Byte version, bool known) {
    THeader h;
    if (!ReadHeader(body, pos, version, h)) return false;
    if (known && !ID3v2IsKnownFrameID(h.id, version)) return false;
    const Int64 left = Int64(body.size() - pos - HeaderSize(version));
    return h.size <= left || (version == 4 && h.plainSize <= left);
}

// The declared size is right when the frame ends at the end of the body, in its last bytes
// (where padding begins), at padding, or where another frame header starts.
bool SizeFits(std::string_view body, std::size_t dataStart, Int64 size, Byte version) {
    if (size < 0 || size > Int64(body.size() - dataStart)) return false;
    const std::size_t end = dataStart + std::size_t(size);
    if (body.size() - end <= 10) return true;
    if (body[end] == 0) return true;
    return PlausibleHeaderAt(body, end, version, false);
}

// The distance to the next position where a header with a known identifier starts, or -1.
Int64 RescanSize(std::string_view body, std::size_t dataStart, Byte version) {
    const std::size_t hs = HeaderSize(version);
    for (std::size_t p = dataStart; p + hs <= body.size(); ++p)
        if (PlausibleHeaderAt(body, p, version, true)) return Int64(p - dataStart);
    return -1;
}

} // namespace

TID3v2TagInfo TID3v2TagInfo::FromBytes(std::string_view bytes) {
    TID3v2TagInfo info;
    if (bytes.size() < 10) return info;
    std::memcpy(info.ID, bytes.data(), 3);
    info.MajorVersion = Byte(bytes[3]);
    info.Revision = Byte(bytes[4]);
    info.Flags = Byte(bytes[5]);
    std::memcpy(info.Size, bytes.data() + 6, 4);
    return info;
}

Int64 TID3v2TagInfo::GetSize() const {
    if (std::memcmp(ID, "ID3", 3) != 0) return 0;
    Int64 size = 0;
    for (Byte b : Size) {
        if (b & 0x80) return 0;
        size = (size << 7) | b;
    }
    size += 10;
    if (MajorVersion == 4 && (Flags & FlagFooter)) size += 10;
    return size;
}

Int64 TID3v2TagInfo::GetExtendedHeaderSize(std::string_view body) const {
    if (!HasExtendedHeader()) return 0;
    TQEKByteView v(body);
    Cardinal size = 0;
    Int64 total = 0;
    if (MajorVersion == 3) {
        // The size field does not count itself.
        if (!v.BE32(size)) return -1;
        total = Int64(size) + 4;
    } else {
        if (!v.Synchsafe32(size)) return -1;
        total = size;
        if (total < 6) return -1;
    }
    return total <= Int64(body.size()) ? total : -1;
}

bool ID3v2IsValidFrameID(std::string_view id, Byte version) {
    if (id.size() != (version == 2 ? 3u : 4u)) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool ID3v2IsKnownFrameID(std::string_view id, Byte version) {
    if (version == 2) return InSorted(id, kKnown22.data(), kKnown22.data() + kKnown22.size());
    return InSorted(id, kKnown23.data(), kKnown23.data() + kKnown23.size());
}

RawByteString ID3v2RemoveUnsynchronisation(std::string_view data) {
    RawByteString out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        if (Byte(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
    }
    return out;
}

std::vector<TID3v2Frame> ID3v2ReadFrames(std::string_view body, std::size_t start, Byte version) {
    std::vector<TID3v2Frame> frames;
    const std::size_t hs = HeaderSize(version);
    std::size_t pos = start;
    while (frames.size() < ID3v2MaxFrames) {
        THeader h;
        if (!ReadHeader(body, pos, version, h)) break;
        const std::size_t dataStart = pos + hs;
        Int64 size = h.size;
        const Int64 left = Int64(body.size() - dataStart);
        if (!SizeFits(body, dataStart, size, version)) {
            // An identifier no writer uses whose size runs past the tag: the bytes of padding
            // (or damage), not a frame.
            if (!ID3v2IsKnownFrameID(h.id, version) && size > left && (version != 4 || h.plainSize > left))
                break;
            if (version == 4 && h.plainSize != h.size && SizeFits(body, dataStart, h.plainSize, version)) {
                size = h.plainSize;
            } else if (const Int64 next = RescanSize(body, dataStart, version); next >= 0) {
                // A wrong size: the frame ends where the next one starts.
                size = next;
            } else {
                // No frame follows: what lies after the frame's own size is padding, whatever
                // its bytes, not more of the frame.
                size = size <= left ? size : left;
            }
        }
        if (size > 0) {
            TID3v2Frame f;
            f.ID.assign(h.id);
            f.Flags[0] = h.flags[0];
            f.Flags[1] = h.flags[1];
            f.Position = Int64(dataStart);
            f.Size = Integer(size);
            f.Version = version;
            frames.push_back(std::move(f));
        }
        pos = dataStart + std::size_t(size);
    }
    return frames;
}

bool ID3v2FrameContentView(std::string_view body, const TID3v2Frame& frame, bool tagUnsync,
                           std::string_view& view, bool& unsynchronised) {
    view = {};
    unsynchronised = false;
    if (frame.Position < 0 || frame.Size < 0 || frame.Position > Int64(body.size()) ||
        Int64(frame.Size) > Int64(body.size()) - frame.Position)
        return false;
    std::string_view data = body.substr(std::size_t(frame.Position), std::size_t(frame.Size));
    const Byte f = frame.Flags[1];
    if (frame.Version == 3) {
        if (f & 0xC0) return false; // compressed or encrypted
        if (f & 0x20) {             // grouping identity
            if (data.empty()) return false;
            data.remove_prefix(1);
        }
    } else if (frame.Version == 4) {
        if (f & 0x0C) return false; // compressed or encrypted
        if (f & 0x40) {
            if (data.empty()) return false;
            data.remove_prefix(1);
        }
        if (f & 0x01) { // data length indicator
            if (data.size() < 4) return false;
            data.remove_prefix(4);
        }
        unsynchronised = (f & 0x02) || tagUnsync;
    }
    view = data;
    return true;
}

namespace {

// A zlib-compressed frame (version 2.3 or 2.4, not encrypted): its data after the added header
// bytes, unsynchronisation undone, inflated to at most the size the frame declares.
bool CompressedContent(std::string_view body, const TID3v2Frame& frame, bool tagUnsync,
                       RawByteString& content) {
    if (frame.Position < 0 || frame.Size < 0 || frame.Position > Int64(body.size()) ||
        Int64(frame.Size) > Int64(body.size()) - frame.Position)
        return false;
    TQEKByteView v(body.substr(std::size_t(frame.Position), std::size_t(frame.Size)));
    const Byte f = frame.Flags[1];
    Cardinal declared = 0;
    bool unsync = false;
    if (frame.Version == 3) {
        if (!(f & 0x80) || (f & 0x40)) return false;
        if (!v.BE32(declared) || ((f & 0x20) && !v.Skip(1))) return false;
    } else if (frame.Version == 4) {
        // Compression needs the data length indicator, the inflated size.
        if (!(f & 0x08) || (f & 0x04) || !(f & 0x01)) return false;
        if (((f & 0x40) && !v.Skip(1)) || !v.Synchsafe32(declared)) return false;
        unsync = (f & 0x02) || tagUnsync;
    } else {
        return false;
    }
    constexpr Cardinal kLimit = 64u << 20;
    if (declared == 0 || declared > kLimit) return false;
    std::string_view data = v.Rest();
    RawByteString plain;
    if (unsync) {
        plain = ID3v2RemoveUnsynchronisation(data);
        data = plain;
    }
    try {
        const TBytes out = ZDecompress(data.data(), data.size(), declared);
        content.assign(reinterpret_cast<const char*>(out.data()), out.size());
    } catch (const EZLibError&) {
        return false;
    }
    return true;
}

} // namespace

bool ID3v2IsCompressed(const TID3v2Frame& frame) {
    return (frame.Version == 3 && (frame.Flags[1] & 0x80)) || (frame.Version == 4 && (frame.Flags[1] & 0x08));
}

bool ID3v2FrameContent(std::string_view body, const TID3v2Frame& frame, bool tagUnsync,
                       RawByteString& content) {
    content.clear();
    if (ID3v2IsCompressed(frame)) return CompressedContent(body, frame, tagUnsync, content);
    std::string_view view;
    bool unsynchronised = false;
    if (!ID3v2FrameContentView(body, frame, tagUnsync, view, unsynchronised)) return false;
    if (unsynchronised)
        content = ID3v2RemoveUnsynchronisation(view);
    else
        content.assign(view);
    return true;
}

void ID3v2AppendFrame(RawByteString& out, std::string_view id, std::string_view content, Integer version,
                      const Byte* flags) {
    out.append(id.substr(0, 4));
    if (version == 4)
        QEKPutSynchsafe32(out, Cardinal(content.size()));
    else
        QEKPutBE32(out, Cardinal(content.size()));
    out.push_back(char(flags ? flags[0] : 0));
    out.push_back(char(flags ? flags[1] : 0));
    out.append(content);
}
