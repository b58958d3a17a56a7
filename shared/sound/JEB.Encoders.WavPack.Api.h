#pragma once
// libwavpack's C interface as the WavPack encoder binds it at run time (the product reads no
// header of the library). tests/EncoderWavPackAbiTest.cpp checks every declaration here against
// the library's header at compile time.

#include "platform/rtl/System.h"

#include <cstddef>
#include <cstdint>

namespace wavpackApi {

// (stream, block, byte count): 1 when the block was written.
using TBlockOutput = int (*)(void* id, void* data, std::int32_t count);

// The context and the configuration record are opaque; the configuration is filled in by offset.
struct TWavPackApi {
    char* (*WavpackGetErrorMessage)(void*);
    void* (*WavpackOpenFileOutput)(TBlockOutput, void*, void*);
    int (*WavpackSetConfiguration)(void*, void*, std::uint32_t);
    int (*WavpackPackInit)(void*);
    int (*WavpackPackSamples)(void*, std::int32_t*, std::uint32_t);
    int (*WavpackFlushSamples)(void*);
    int (*WavpackStoreMD5Sum)(void*, unsigned char*);
    void (*WavpackUpdateNumSamples)(void*, void*);
    void* (*WavpackCloseFile)(void*);
    int (*WavpackAppendTagItem)(void*, const char*, const char*, int);
    int (*WavpackWriteTag)(void*);
};

// The configuration record: float bitrate at 0, then 32-bit fields. The record grew over the
// versions; what we do not set stays zero. It holds pointers, so it is aligned as they are.
constexpr std::size_t kConfigSize = 256, kConfigAlign = alignof(void*);
constexpr std::size_t kBitrate = 0, kBitsPerSample = 8, kBytesPerSample = 12, kFlags = 20, kChannels = 28,
                      kSampleRate = 44, kChannelMask = 48;
// The types stored at those offsets.
using TConfigBitrate = float;
using TConfigField = Integer;

// Configuration flags.
constexpr Integer kFastFlag = 0x200, kHighFlag = 0x800, kVeryHighFlag = 0x1000, kHybridKbps = 0x2008,
                  kCreateWvc = 0x80000, kMD5Flag = 0x8000000;

} // namespace wavpackApi
