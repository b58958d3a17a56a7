#pragma once
// The lame_enc calls the MP3 encoder binds at run time. The configuration record is the
// 331-byte "LAME header" form (config kind 256); offsets are in the comments.

#include <cstdint>

using BE_ERR = std::uint32_t;
using HBE_STREAM = std::uintptr_t;

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

constexpr std::uint32_t BE_CONFIG_LAME = 256;

// Mode codes.
constexpr std::int32_t BE_MP3_MODE_STEREO = 0;
constexpr std::int32_t BE_MP3_MODE_JSTEREO = 1;
constexpr std::int32_t BE_MP3_MODE_DUALCHANNEL = 2;
constexpr std::int32_t BE_MP3_MODE_MONO = 3;

#pragma pack(push, 1)
struct BE_CONFIG_LHV1 {
    std::uint32_t dwConfig;        // 0: BE_CONFIG_LAME
    std::uint32_t dwStructVersion; // 4: 1
    std::uint32_t dwStructSize;    // 8: 331
    std::uint32_t dwSampleRate;    // 12
    std::uint32_t dwReSampleRate;  // 16: 0 = the input rate
    std::int32_t nMode;            // 20
    std::uint32_t dwBitrate;       // 24: kbps (CBR)
    std::uint32_t dwMaxBitrate;    // 28
    std::int32_t nPreset;          // 32
    std::uint32_t dwMpegVersion;   // 36
    std::uint32_t dwPsyModel;      // 40
    std::uint32_t dwEmphasis;      // 44
    std::int32_t bPrivate;         // 48
    std::int32_t bCRC;             // 52
    std::int32_t bCopyright;       // 56
    std::int32_t bOriginal;        // 60
    std::int32_t bWriteVBRHeader;  // 64: reserve the Xing/Info frame (beWriteInfoTag fills it)
    std::int32_t bEnableVBR;       // 68
    std::int32_t nVBRQuality;      // 72: 0 (best) .. 9
    std::uint32_t dwVbrAbr_bps;    // 76: ABR mean bitrate, bits per second
    std::int32_t nVbrMethod;       // 80
    std::int32_t bNoRes;           // 84
    std::int32_t bStrictIso;       // 88
    std::uint16_t nQuality;        // 92
    std::uint8_t btReserved[331 - 94];
};
static_assert(sizeof(BE_CONFIG_LHV1) == 331);

struct BE_VERSION {
    std::uint8_t byDLLMajorVersion; // 0
    std::uint8_t byDLLMinorVersion; // 1
    std::uint8_t byMajorVersion;    // 2: the engine
    std::uint8_t byMinorVersion;    // 3
    std::uint8_t byDay;             // 4
    std::uint8_t byMonth;           // 5
    std::uint16_t wYear;            // 6
    char zHomepage[129];
    std::uint8_t byAlphaLevel;
    std::uint8_t byBetaLevel;
    std::uint8_t byMMXEnabled;
    std::uint8_t btReserved[125];
};
#pragma pack(pop)

extern "C" {
// samples: 16-bit samples (all channels) per chunk; bufferSize: bytes one chunk can produce.
BE_ERR beInitStream(const BE_CONFIG_LHV1* config, std::uint32_t* samples, std::uint32_t* bufferSize,
                    HBE_STREAM* stream);
// Up to two chunks of interleaved samples; output must hold twice the reported buffer size.
BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t samples, const std::int16_t* input,
                     std::uint8_t* output, std::uint32_t* outputBytes);
// Flushes; *outputBytes is the output's capacity on entry and the bytes written on return.
BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* output, std::uint32_t* outputBytes);
BE_ERR beCloseStream(HBE_STREAM stream);
void beVersion(BE_VERSION* version);
// Fills the reserved Xing/Info frame of the closed file (the first audio frame after an ID3v2
// tag) and closes the stream.
BE_ERR beWriteInfoTag(HBE_STREAM stream, const char* fileName);
}
