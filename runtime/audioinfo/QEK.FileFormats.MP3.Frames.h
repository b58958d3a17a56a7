#pragma once
// MPEG audio frame layer: the 4-byte frame header with its tables, the Xing/Info, VBRI and LAME
// headers, and the search for the first frame of a stream (two valid headers one frame apart).
// Nothing here decodes audio.
//
// Threading: stateless; a stream belongs to one thread at a time.

#include "platform/rtl/System.h"

#include <string_view>

class TStream;

// Header fields as stored (version 0 = MPEG 2.5, 2 = MPEG 2, 3 = MPEG 1; layer 1 = III, 2 = II,
// 3 = I; channel mode 3 = mono).
struct TQEKMPEGHeader {
    Byte Version = 0;
    Byte Layer = 0;
    bool Protection = false; // a CRC follows the header
    Byte BitrateIndex = 0;
    Byte SampleRateIndex = 0;
    bool Padding = false;
    bool Private = false;
    Byte ChannelMode = 0;
    Byte ModeExtension = 0;
    bool Copyright = false;
    bool Original = false;
    Byte Emphasis = 0;

    // The header test: sync, no reserved version, layer, bitrate (free format is refused),
    // sample rate or emphasis.
    static bool Decode(const Byte* b, std::size_t size, TQEKMPEGHeader& h);
    Cardinal Bitrate() const; // kbit/s
    Cardinal SampleRate() const;
    // 48 or 144 in MPEG 1, 24, 144 or 72 in MPEG 2 and 2.5.
    Cardinal Coefficient() const;
    Cardinal SamplesPerFrame() const { return Coefficient() * 8; }
    Cardinal FrameLength() const;
    // Where a Xing or Info header starts, from the frame start.
    Cardinal XingOffset() const;
    Integer Channels() const { return ChannelMode == 3 ? 1 : 2; }
};

// The LAME extension of a Xing or Info header.
struct TQEKLameInfo {
    bool Present = false;
    RawByteString Encoder; // "LAME3.100"
    Integer EncoderDelay = 0;
    Integer EncoderPadding = 0;
};

struct TQEKMPEGFrameInfo {
    bool Found = false;
    Integer Offset = 0; // of the first frame within the scanned block
    TQEKMPEGHeader Header;
    Integer Frames = 0; // from a Xing or VBRI header
    bool HasVBRHeader = false;
    // Beyond the scanner's own fields: the kind of the header that gave Frames ("Xing", "Info",
    // "VBRI"), the stream bytes it states, the LAME extension, and the first frame's position
    // in the stream.
    RawByteString VBRKind;
    Cardinal VBRBytes = 0;
    TQEKLameInfo Lame;
    Int64 FramePosition = -1;
};

constexpr std::size_t QEKMPEGBlockSize = 3458;
constexpr std::size_t QEKMPEGBlockScanEnd = 1728;
constexpr Int64 QEKMPEGScanBudget = 262144;

// Reads a Xing/Info header (a frame count only when its flag says one is there), a VBRI header,
// and the LAME extension behind a Xing/Info header. False when none starts at p.
bool QEKMPEGReadVBRHeader(std::string_view block, std::size_t p, TQEKMPEGFrameInfo& info);

// One block: the first offset up to QEKMPEGBlockScanEnd where a valid header is followed by
// another one frame length later.
void QEKMPEGScanBlock(std::string_view block, TQEKMPEGFrameInfo& info);

// From the stream's position: ID3v2 tags on the way are skipped, a stream that starts with
// "OggS" is refused, and at most QEKMPEGScanBudget bytes are searched. Blocks overlap so every
// offset is tried. Leaves the stream after the last block read.
bool QEKMPEGScanStream(TStream* stream, TQEKMPEGFrameInfo& info);
