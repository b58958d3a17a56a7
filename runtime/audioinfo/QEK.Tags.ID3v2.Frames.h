#pragma once
// The ID3v2 frame layer, shared by the tag class and the tests: the tag header, the frame
// headers of versions 2.2 to 2.4, the walk over a tag body, the content of a frame, text
// decoding and encoding, the comment, link, genre and picture layouts, and the conversion of
// frames kept from a tag of another version into frames a version 2.3 tag may hold.
//
// Everything here works on bytes already in memory and checks every length against what is
// left; malformed input ends a walk or drops one frame, never more.
//
// Threading: stateless; safe on any thread.

#include "platform/rtl/System.h"

#include <string_view>
#include <vector>

// The 10-byte tag header as stored.
struct TID3v2TagInfo {
    char ID[3] = {0, 0, 0};
    Byte MajorVersion = 0;
    Byte Revision = 0;
    Byte Flags = 0;
    Byte Size[4] = {0, 0, 0, 0};

    static constexpr Byte FlagUnsynchronisation = 0x80;
    static constexpr Byte FlagExtendedHeader = 0x40; // compression in version 2.2
    static constexpr Byte FlagFooter = 0x10;         // version 2.4

    // Fewer than 10 bytes leave the header invalid.
    static TID3v2TagInfo FromBytes(std::string_view bytes);
    // The whole tag: the synchsafe size + 10, + 10 for a version 2.4 footer; 0 when the bytes are
    // not "ID3" or the size is not synchsafe.
    Int64 GetSize() const;
    bool IsValid() const { return GetSize() > 0; }
    bool HasExtendedHeader() const { return MajorVersion >= 3 && (Flags & FlagExtendedHeader); }
    bool IsUnsynchronised() const { return (Flags & FlagUnsynchronisation) != 0; }
    // The real length of the extended header at the start of the body (its own size field
    // counted), 0 without one; -1 when it does not fit into the body.
    Int64 GetExtendedHeaderSize(std::string_view body) const;
    // 10 + the extended header's size (-1 when that does not fit).
    Int64 GetHeadersSize(std::string_view body) const {
        const Int64 ext = GetExtendedHeaderSize(body);
        return ext < 0 ? -1 : 10 + ext;
    }
};

// One frame as the walk found it; the frame data lies at Position..Position+Size of the body.
struct TID3v2Frame {
    RawByteString ID; // 3 characters in version 2.2, else 4
    Byte Flags[2] = {0, 0};
    Int64 Position = 0;
    Integer Size = 0;
    Byte Version = 0;
};

constexpr std::size_t ID3v2MaxFrames = 65536;

// Frame identifiers: upper-case letters and digits, 3 of them in version 2.2, else 4.
bool ID3v2IsValidFrameID(std::string_view id, Byte version);
// In the lists of frames the standards and common writers define.
bool ID3v2IsKnownFrameID(std::string_view id, Byte version);

// Every FF 00 becomes FF.
RawByteString ID3v2RemoveUnsynchronisation(std::string_view data);

// The frames of a body from offset `start` (after the extended header). The walk stops at
// padding, at an identifier that is not well formed, or after ID3v2MaxFrames frames; a frame
// whose size is wrong is cut at the next frame header (so version 2.4 tags written with plain
// sizes read whole).
std::vector<TID3v2Frame> ID3v2ReadFrames(std::string_view body, std::size_t start, Byte version);

// A frame's content: the grouping byte and data length indicator removed, unsynchronisation
// undone (per frame in version 2.4, or for the whole tag when tagUnsync), a compressed frame
// inflated. False for encrypted frames and compressed ones that do not inflate: their content
// cannot be read here (the tag keeps them as they are).
bool ID3v2FrameContent(std::string_view body, const TID3v2Frame& frame, bool tagUnsync,
                       RawByteString& content);
// Compressed with zlib (version 2.3 or 2.4 flags).
bool ID3v2IsCompressed(const TID3v2Frame& frame);
// The same content where it stands in the body, without a copy; `unsynchronised` tells that it
// still has to be undone (ID3v2FrameContent does that). False also for compressed frames.
bool ID3v2FrameContentView(std::string_view body, const TID3v2Frame& frame, bool tagUnsync,
                           std::string_view& view, bool& unsynchronised);

// --- Texts ----------------------------------------------------------------------------------

// A text frame's content (encoding byte first) as text, untrimmed. UTF-16 with or without a byte
// order mark, big-endian UTF-16, UTF-8, or else UTF-8 when valid and the 8-bit tag code page
// otherwise.
UnicodeString ID3v2DecodeText(std::string_view content);
// The values of a text frame (several stand apart by their terminators), each cleaned up
// (TagsValidateValue); empty ones are dropped.
std::vector<UnicodeString> ID3v2DecodeTextValues(std::string_view content);
// Encoding 1 with a byte order mark and UTF-16 LE, no terminator; empty for an empty text.
RawByteString ID3v2EncodeText(const UnicodeString& text);
// COMM / USLT: the text after the language and the content descriptor, untrimmed.
UnicodeString ID3v2DecodeComment(std::string_view content);
// COMM / USLT: the content descriptor.
UnicodeString ID3v2CommentDescriptor(std::string_view content);
// 01 "eng", an empty UTF-16 descriptor, the text in UTF-16 LE; empty for an empty text.
RawByteString ID3v2EncodeComment(const UnicodeString& text);
// WXXX: the URL, its host decoded from Punycode.
UnicodeString ID3v2DecodeLink(std::string_view content);
RawByteString ID3v2EncodeLink(const UnicodeString& url);
// TCON: "(17)" and a bare "17" give the table's name, "(17)(18)" both names joined by "; ",
// "(17)Live" gives Live, other texts stay.
UnicodeString ID3v2DecodeGenre(const UnicodeString& text);
// 00 "(17)" for a name in the table, else a text body.
RawByteString ID3v2EncodeGenre(const UnicodeString& genre);

// The text strings of a content in encoding `encoding` (the byte itself not included), split at
// the encoding's terminators; a trailing terminator gives no empty string.
std::vector<UnicodeString> ID3v2DecodeStrings(Byte encoding, std::string_view bytes);
// The strings in encoding 1, each with its byte order mark, 00 00 between them (and after the
// last when terminated).
RawByteString ID3v2EncodeStrings(const std::vector<UnicodeString>& strings, bool terminated);

// --- Pictures -------------------------------------------------------------------------------

struct TID3v2Picture {
    std::size_t ImageOffset = 0; // of the image in the content
    std::size_t ImageSize = 0;   // 0: no picture
    Byte PictureType = 0;
};
// APIC (PIC in version 2.2): skips encoding, format or MIME type, picture type and description;
// the image starts at the first image signature within the next 256 bytes, or right there.
TID3v2Picture ID3v2ParsePicture(std::string_view content, Byte version);

// --- Version 2.3 output ---------------------------------------------------------------------

// An APIC content for version 2.3 from a picture frame read from a tag of `version` (PIC in
// version 2.2): its picture type and description, with `image` and `mime` in place of its own
// (its own where they are empty). Descriptions in UTF-8 or big-endian UTF-16 become UTF-16.
// Empty when the frame does not parse.
RawByteString ID3v2PictureToV23(std::string_view content, Byte version, std::string_view image = {},
                                const RawByteString& mime = {});

// The frame with its header as a tag of `version` (3 or 4) writes it: identifier, size (plain
// big-endian for 2.3, synchsafe for 2.4), the two flag bytes (none without), content.
void ID3v2AppendFrame(RawByteString& out, std::string_view id, std::string_view content, Integer version = 3,
                      const Byte* flags = nullptr);
// A frame kept from a tag of `sourceVersion` as a frame a version 2.3 tag may hold: version 2.2
// identifiers become their version 2.3 ones, UTF-8 and big-endian texts become UTF-16, several
// values are joined by "/", TDOR becomes TORY and TIPL/TMCL IPLS, chapter frames get their
// embedded frames converted. False when version 2.3 cannot hold the frame (it is then dropped).
bool ID3v2ConvertFrameToV23(std::string_view id, std::string_view content, Byte sourceVersion,
                            RawByteString& outId, RawByteString& outContent);
