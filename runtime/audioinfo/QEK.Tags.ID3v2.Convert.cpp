// Frames kept from tags of other versions, turned into frames a version 2.3 tag may hold.

#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"

#include "runtime/audioinfo/QEK.ByteView.h"

#include <algorithm>
#include <array>

namespace {

// One row of the renaming table: the three-letter name and its four-letter counterpart.
struct TIdPair {
    std::string_view from, to;
};

// Version 2.2 frames whose content has the version 2.3 layout, by their 2.3 names. CRM, LNK and
// PIC have no such twin (PIC is read as the album art).
constexpr TIdPair k22To23[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"EQU", "EQUA"}, {"ETC", "ETCO"},
    {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"POP", "POPM"}, {"REV", "RVRB"},
    {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"},
    {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"},
    {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"},
    {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"},
    {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
    {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"},
    {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
};

// Version 2.4 frames without a version 2.3 form. TDRC is written from the record's date.
constexpr std::array<std::string_view, 12> kV24Only = {"ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN",
                                                       "TDRC", "TDRL", "TDTG", "TMOO", "TPRO", "TSST"};

// Frames with an encoding byte whose layout is not converted here: in UTF-8 or big-endian UTF-16
// they are dropped.
constexpr std::array<std::string_view, 5> kOtherEncoded = {"APIC", "COMR", "GEOB", "OWNE", "SYLT"};

template <std::size_t N> bool Contains(const std::array<std::string_view, N>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Returns an empty view for a name without a counterpart, which Convert takes as a reason to drop
// the frame.
std::string_view Map22(std::string_view id) {
    for (const auto& p : k22To23)
        if (p.from == id) return p.to;
    return {};
}

// Version 2.3 has no lists of values in a text frame, so several become one text: "Rock" and "Pop"
// give "Rock/Pop".
UnicodeString Join(const std::vector<UnicodeString>& parts) {
    UnicodeString s;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) s += u'/';
        s += parts[i];
    }
    return s;
}

// Puts encoding byte 1, UTF-16 with a byte order mark, in front of the strings. Version 2.3 knows
// only encodings 0 and 1, so texts in the others go through here.
RawByteString Utf16(const std::vector<UnicodeString>& strings, bool terminated) {
    return RawByteString("\x01", 1) + ID3v2EncodeStrings(strings, terminated);
}

// The first string of a content in its encoding, and where the rest begins.
std::size_t EndOfFirstString(Byte enc, std::string_view b) {
    if (enc == 1 || enc == 2) {
        std::size_t i = 0;
        // Moves in whole two-byte units, since zeros of neighbouring characters can touch: in 41
        // 00 00 01 the two middle bytes are zero but belong to different characters. The result
        // lies past the terminator, or at the end of the content if there is none.
        while (i + 1 < b.size() && (b[i] != 0 || b[i + 1] != 0))
            i += 2;
        return i + 1 < b.size() ? i + 2 : b.size();
    }
    const std::size_t z = b.find('\0');
    return z == std::string_view::npos ? b.size() : z + 1;
}

// Declared ahead because Convert and ConvertChapter call each other for frames nested in chapters.
bool Convert(std::string_view id, std::string_view content, Byte sourceVersion, RawByteString& outId,
             RawByteString& out, int depth);

// CHAP and CTOC of a version 2.4 tag hold version 2.4 frames (synchsafe sizes) after their own
// fields.
bool ConvertChapter(std::string_view id, std::string_view c, RawByteString& out, int depth) {
    // The depth grows by one for each level of nesting. A chapter frame in the tag and one
    // directly inside it are converted; one nested deeper is dropped, which bounds the recursion
    // on hostile or damaged input.
    if (depth > 1) return false;
    TQEKByteView v(c);
    v.ZeroTerminated();
    if (id == "CHAP") {
        // Four 32-bit numbers follow the element ID of a CHAP: start and end time, then start and
        // end offset. A CTOC has flags and a count there, followed by that many zero-terminated
        // child IDs.
        v.Skip(16);
    } else {
        Byte flags = 0, count = 0;
        v.U8(flags);
        v.U8(count);
        for (int i = 0; i < count && v.Ok(); ++i)
            v.ZeroTerminated();
    }
    if (!v.Ok()) return false;
    // The chapter's own fields have the same layout in both versions and are copied byte for byte;
    // only the embedded frames behind them are rebuilt.
    out.assign(c.substr(0, v.Pos()));
    const std::string_view frames = c.substr(v.Pos());
    for (const TID3v2Frame& f : ID3v2ReadFrames(frames, 0, 4)) {
        RawByteString content, subId, sub;
        if (!ID3v2FrameContent(frames, f, false, content)) continue;
        // An embedded frame that cannot be converted is left out by itself, and the chapter stays
        // even if none remain.
        if (Convert(f.ID, content, 4, subId, sub, depth + 1)) ID3v2AppendFrame(out, subId, sub);
    }
    return true;
}

// The order of the tests matters. Pictures come first because PIC has no row in the renaming
// table; after that, three-letter names are mapped, so the later branches see four-letter names
// only. A false result means the frame is to be dropped.
bool Convert(std::string_view id, std::string_view c, Byte sourceVersion, RawByteString& outId,
             RawByteString& out, int depth) {
    // An APIC in encoding 0 or 1 skips this branch and is copied unchanged at the end.
    if (id == "PIC" || (id == "APIC" && !c.empty() && Byte(c[0]) >= 2)) {
        outId = "APIC";
        out = ID3v2PictureToV23(c, id == "PIC" ? 2 : sourceVersion);
        return !out.empty();
    }
    std::string_view name = id;
    if (id.size() == 3) {
        name = Map22(id);
        if (name.empty()) return false;
    } else if (!ID3v2IsValidFrameID(id, 3)) {
        return false;
    }
    // The code below reads the encoding byte without another check, so empty content has to stop
    // here.
    if (c.empty() || Contains(kV24Only, name)) return false;
    outId.assign(name);
    const Byte enc = Byte(c[0]);
    const std::string_view rest = c.substr(1);

    if (name == "TDOR") {
        // Only the year fits TORY.
        const auto parts = ID3v2DecodeStrings(enc, rest);
        // A date such as "1987-05-01" becomes "1987"; anything that does not begin with four
        // digits is dropped.
        if (parts.empty() || parts[0].size() < 4) return false;
        const UnicodeString year = parts[0].substr(0, 4);
        if (!std::all_of(year.begin(), year.end(), [](WideChar ch) { return ch >= u'0' && ch <= u'9'; }))
            return false;
        outId = "TORY";
        out = ID3v2EncodeText(year);
        return true;
    }
    // Version 2.3 keeps both credit lists, involved people and musicians, in IPLS. The pairs of
    // role and name stay separate strings, so they are not joined as other texts are.
    if (name == "TIPL" || name == "TMCL") {
        outId = "IPLS";
        out = enc <= 1 ? RawByteString(c) : Utf16(ID3v2DecodeStrings(enc, rest), true);
        return true;
    }
    if (name[0] == 'T' && name != "TXXX") {
        const auto parts = enc <= 3 ? ID3v2DecodeStrings(enc, rest) : std::vector<UnicodeString>{};
        // Content is rebuilt when its encoding is unknown to version 2.3 or when a version 2.4
        // frame holds several values. Anything else is copied with its original bytes.
        if (enc >= 2 || (sourceVersion == 4 && parts.size() > 1)) {
            if (enc > 3) return false;
            out = Utf16({Join(parts)}, false);
        } else {
            out.assign(c);
        }
        return true;
    }
    if (name == "TXXX" || name == "COMM" || name == "USLT" || name == "USER" || name == "WXXX") {
        if (enc <= 1) {
            out.assign(c);
            return true;
        }
        if (enc > 3) return false;
        if (name == "WXXX") {
            // Only the description follows the encoding byte. The address after it is always
            // Latin-1, so its bytes are carried over as they are.
            const std::size_t e = EndOfFirstString(enc, rest);
            const auto desc = ID3v2DecodeStrings(enc, rest.substr(0, e));
            out = Utf16({desc.empty() ? UnicodeString() : desc[0]}, true);
            out.append(rest.substr(e));
            return true;
        }
        if (name == "TXXX") {
            auto parts = ID3v2DecodeStrings(enc, rest);
            if (parts.empty()) return false;
            // The first string is the description and must stay apart; the strings after it are
            // values and are joined into one.
            const UnicodeString desc = parts[0];
            parts.erase(parts.begin());
            out = Utf16({desc, Join(parts)}, false);
            return true;
        }
        // A three-byte language code, never encoded, stands between the encoding byte and the
        // strings.
        if (rest.size() < 3) return false;
        const std::string_view lang = rest.substr(0, 3);
        auto parts = ID3v2DecodeStrings(enc, rest.substr(3));
        out = RawByteString("\x01", 1);
        out.append(lang);
        // USER has no description, so all its strings are text. COMM and USLT have a description
        // first and then one text, and a missing one is written as an empty string.
        if (name == "USER") {
            out += ID3v2EncodeStrings({Join(parts)}, false);
        } else {
            const UnicodeString desc = parts.empty() ? UnicodeString() : parts[0];
            const UnicodeString text = parts.size() > 1 ? parts[1] : UnicodeString();
            out += ID3v2EncodeStrings({desc, text}, false);
        }
        return true;
    }
    if ((name == "CHAP" || name == "CTOC") && sourceVersion == 4) return ConvertChapter(name, c, out, depth);
    // In encoding 0 or 1 these frames already fit version 2.3 and are copied below.
    if (Contains(kOtherEncoded, name) && enc >= 2) return false;
    out.assign(c);
    return true;
}

} // namespace

// Rebuilds a picture frame as encoding, MIME type, picture type, description and image. A nonempty
// image or mime replaces the one in the content, while type and description still come from it.
// The result is empty when the content is malformed or there is no image from either source.
RawByteString ID3v2PictureToV23(std::string_view c, Byte version, std::string_view image,
                                const RawByteString& mime) {
    if (c.size() < 2) return {};
    const Byte enc = Byte(c[0]);
    if (enc > 3) return {};
    RawByteString ownMime;
    std::size_t at = 1;
    if (version == 2) {
        // Encoding, three letters of format and the picture type make five bytes. The format
        // becomes a MIME type: "PNG" gives "image/png", and "JPG" gives "image/jpeg".
        if (c.size() < 5) return {};
        std::string format(c.substr(1, 3));
        for (char& ch : format)
            ch = char(std::tolower(Byte(ch)));
        ownMime = format == "jpg" ? "image/jpeg" : "image/" + format;
        at = 4;
    } else {
        const std::size_t z = c.find('\0', 1);
        if (z == std::string_view::npos) return {};
        ownMime.assign(c.substr(1, z - 1));
        at = z + 1;
    }
    if (at >= c.size()) return {};
    const char type = c[at++];
    const std::string_view rest = c.substr(at);
    // The description without its terminator.
    std::size_t end = 0;
    if (enc == 1 || enc == 2) {
        while (end + 1 < rest.size() && (rest[end] != 0 || rest[end + 1] != 0))
            end += 2;
        end = std::min(end, rest.size());
    } else {
        // Without a terminator find returns npos, and the minimum turns that into the whole rest.
        end = std::min(rest.find('\0'), rest.size());
    }
    const TID3v2Picture pic = ID3v2ParsePicture(c, version);
    if (pic.ImageSize == 0 && image.empty()) return {};
    RawByteString out(1, enc == 0 ? '\0' : '\x01');
    out += mime.empty() ? ownMime : mime;
    out.push_back('\0');
    out.push_back(type);
    if (enc <= 1) {
        out.append(rest.substr(0, end));
        // The terminator is as wide as a character of the encoding: one byte for Latin-1, two for
        // UTF-16.
        out.append(enc == 0 ? 1 : 2, '\0');
    } else {
        const auto desc = ID3v2DecodeStrings(enc, rest.substr(0, end));
        out += ID3v2EncodeStrings({desc.empty() ? UnicodeString() : desc[0]}, true);
    }
    if (image.empty())
        out.append(c.substr(pic.ImageOffset, pic.ImageSize));
    else
        out.append(image);
    return out;
}

// Both outputs start empty, but a conversion may set outId before it fails, so they count only
// when the result is true.
bool ID3v2ConvertFrameToV23(std::string_view id, std::string_view content, Byte sourceVersion,
                            RawByteString& outId, RawByteString& outContent) {
    outId.clear();
    outContent.clear();
    return Convert(id, content, sourceVersion, outId, outContent, 0);
}
