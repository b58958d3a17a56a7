#pragma once
// Writes small TAK files for the tests: no TAK encoder is packaged, so the units are written
// here in TAK's simplest coding (no prediction, one residue code per channel, a shift per unit
// and channel), which FFmpeg's decoder reads bit-exactly.

#include <cstdint>
#include <string>
#include <vector>

namespace taktest {

struct TakSpec {
    int rate = 44100;
    int bits = 16;    // 8, 16 or 24
    int channels = 2; // 1 or 2
    int64_t frames = 3000;
    int sizeType = 7;          // frame-size code: 7 = 512 frames a unit
    bool knownLength = true;   // else the stream information says 0 frames
    int64_t statedFrames = -1; // when set, the length the stream information gives instead
    uint32_t seed = 1;
};

struct TakFile {
    std::string bytes;
    std::string pcm; // what a decoder gives: interleaved, 8-bit unsigned, 16/24-bit little-endian
    std::vector<size_t> unitOffsets;
    int64_t unitFrames = 0;
};

TakFile MakeTak(const TakSpec& spec);

// TAK's CRC-24 (as stored: big-endian after the data) over `data`.
uint32_t TakCrc(const uint8_t* data, size_t size);

} // namespace taktest
