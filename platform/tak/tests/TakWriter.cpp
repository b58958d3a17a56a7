/*
 * Builds whole TAK files in memory together with the PCM they must decode to. MakeTak makes up the
 * samples, writes them bit by bit through BitWriter and keeps the same values for the expected
 * PCM. A block is padded to whole bytes before its CRC is added, so WithCrc has to come after
 * Bytes. The stream information goes out twice through one function, in the metadata and in the
 * first unit's header.
 */
#include "platform/tak/tests/TakWriter.h"

#include <cmath>

namespace taktest {
namespace {

// Least significant bit first, as TAK reads.
class BitWriter {
public:
    void Put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bits_.push_back(uint8_t((v >> i) & 1));
    }
    // Two's complement in `n` bits: -1 in 4 bits goes out as 15. `n` must stay below 64 for the
    // shift.
    void PutSigned(int64_t v, int n) { Put(uint64_t(v) & ((uint64_t(1) << n) - 1), n); }
    void Align() {
        while (bits_.size() % 8)
            bits_.push_back(0);
    }
    std::string Bytes() {
        Align();
        std::string out(bits_.size() / 8, '\0');
        for (size_t i = 0; i < bits_.size(); ++i)
            out[i / 8] = char(uint8_t(out[i / 8]) | (bits_[i] << (i % 8)));
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

void WithCrc(std::string* s) {
    const uint32_t c = TakCrc(reinterpret_cast<const uint8_t*>(s->data()), s->size());
    s->push_back(char(c >> 16));
    s->push_back(char(c >> 8));
    s->push_back(char(c));
}

// The widths add up to 80 bits, so the metadata block is exactly 10 bytes without padding. Rate,
// depth and channels are stored less an offset: 44100 as 38100, 16 as 8, 2 as 1. A rate under 6000
// would wrap.
void StreamInfo(BitWriter& w, const TakSpec& s) {
    w.Put(2, 6); // mono/stereo codec
    w.Put(0, 4); // profile
    w.Put(uint64_t(s.sizeType), 4);
    w.Put(!s.knownLength ? 0 : uint64_t(s.statedFrames >= 0 ? s.statedFrames : s.frames), 35);
    w.Put(0, 3); // integer PCM
    w.Put(uint64_t(s.rate - 6000), 18);
    w.Put(uint64_t(s.bits - 8), 5);
    w.Put(uint64_t(s.channels - 1), 4);
    w.Put(0, 1); // no channel layout
}

// Types 0 to 3 are times in 1/32 s, rounded down: 44100 x 4 >> 5 = 5512. Higher types are fixed
// counts, and sizeType must not pass 9.
int64_t UnitFrames(const TakSpec& s) {
    static const int kQuants[] = {3, 4, 6, 8, 4096, 8192, 16384, 512, 1024, 2048};
    return s.sizeType <= 3 ? int64_t(s.rate) * kQuants[s.sizeType] >> 5 : kQuants[s.sizeType];
}

// Residue code 13: eight bits a value; values from 176 on carry one more (clear) bit.
constexpr int kMode = 13, kCodeBits = 8, kEscape = 0xB0;

} // namespace

uint32_t TakCrc(const uint8_t* data, size_t size) {
    // CRC-24 (polynomial 0x864CFB), kept byte-reversed with the start value 0xCE04B7 as
    // FFmpeg's table-driven form does; stored most significant byte first.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int j = 0; j < 8; ++j)
                c = (c << 1) ^ ((0x864CFBu << 8) & uint32_t(-int32_t(c >> 31)));
            // The swap moves the 24-bit value from the top three bytes to the low three, reversed,
            // so the loop below can index by the low byte and shift right.
            t[i] = __builtin_bswap32(c);
        }
        return t;
    }();
    uint32_t crc = 0xCE04B7;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc & 0xFF) ^ data[i]] ^ (crc >> 8);
    return crc & 0xFFFFFF;
}

TakFile MakeTak(const TakSpec& s) {
    TakFile f;
    f.unitFrames = UnitFrames(s);
    uint32_t rnd = s.seed * 2654435761u + 12345;
    auto next = [&] {
        rnd = rnd * 1664525u + 1013904223u;
        // Leaves 24 bits, just enough to cover the full range of 24-bit samples.
        return rnd >> 8;
    };
    std::vector<std::vector<int32_t>> samples(size_t(s.channels), std::vector<int32_t>(size_t(s.frames)));

    f.bytes = "tBaK";
    BitWriter si;
    StreamInfo(si, s);
    std::string payload = si.Bytes();
    WithCrc(&payload);
    const uint32_t size = uint32_t(payload.size());
    f.bytes += char(1); // stream information
    f.bytes += {char(size), char(size >> 8), char(size >> 16)};
    f.bytes += payload;
    f.bytes += std::string(4, '\0'); // end of the metadata

    const int shiftStep = s.bits == 8 ? 0 : s.bits == 16 ? 4 : 8;
    for (int64_t at = 0, unit = 0; at < s.frames; at += f.unitFrames, ++unit) {
        const int64_t count = std::min(f.unitFrames, s.frames - at);
        const bool last = at + count >= s.frames;
        BitWriter h;
        h.Put(0xA0FF, 16);
        h.Put((last ? 1 : 0) | (unit == 0 ? 2 : 0), 3);
        h.Put(uint64_t(unit), 21);
        if (last) {
            // Stored less one, so a full unit of 16384 frames fits 14 bits.
            h.Put(uint64_t(count - 1), 14);
            h.Put(0, 2);
        }
        if (unit == 0) {
            StreamInfo(h, s);
            h.Put(0, 6);
        }
        std::string head = h.Bytes();
        WithCrc(&head);

        BitWriter d;
        for (int c = 0; c < s.channels; ++c) {
            auto& out = samples[size_t(c)];
            if (count < 16) { // short last units are stored raw
                for (int64_t i = 0; i < count; ++i) {
                    const int32_t v = int32_t(next() % (1u << s.bits)) - (1 << (s.bits - 1));
                    out[size_t(at + i)] = v;
                    d.PutSigned(v, s.bits);
                }
                continue;
            }
            // The number of clear low bits changes with unit and channel: 16-bit audio cycles
            // through 0, 4 and 8. Values of -128 to 127 shifted by 8 still fit 16 bits.
            const int shift = int((unit + c) % 3) * shiftStep;
            const int firstBits = s.bits - shift;
            const int32_t first = int32_t(next() % (1u << firstBits)) - (1 << (firstBits - 1));
            out[size_t(at)] = first * (1 << shift);
            // The field holds shift - 1, so 0 needs the flag bit instead, and 16, the largest
            // shift, goes out as 15.
            if (shift) {
                d.Put(1, 1);
                d.Put(uint64_t(shift - 1), 4);
            } else {
                d.Put(0, 1);
            }
            d.PutSigned(first, firstBits);
            d.Put(0, 2); // no channel prediction
            d.Put(0, 3); // one sub-frame
            d.Put(0, 1); // no filter
            d.Put(0, 1); // one residue code
            d.Put(kMode, 6);
            for (int64_t i = 1; i < count; ++i) {
                const double wave = 90 * std::sin(double(at + i) * (0.013 + 0.007 * c) + c);
                int32_t v = int32_t(std::lround(wave)) + int32_t(next() % 61) - 30;
                v = std::max(-128, std::min(127, v));
                out[size_t(at + i)] = v * (1 << shift);
                // Folds the sign into the lowest bit: 5 becomes 10 and -5 becomes 9, so -128 to
                // 127 fill 0 to 255. 90 becomes 180, past kEscape, and takes the extra bit.
                const uint32_t x = v >= 0 ? uint32_t(v) << 1 : (uint32_t(-v) << 1) - 1;
                d.Put(x, kCodeBits);
                if (x >= kEscape) d.Put(0, 1);
            }
        }
        // Comes after the data of both channels; raw units carry none of it.
        if (s.channels == 2 && count >= 16) {
            d.Put(0, 1); // one decorrelation part
            d.Put(0, 3); // channels stored apart
        }
        std::string data = d.Bytes();
        WithCrc(&data);
        f.unitOffsets.push_back(f.bytes.size());
        f.bytes += head + data;
    }

    const int bytes = s.bits / 8;
    f.pcm.reserve(size_t(s.frames * s.channels * bytes));
    for (int64_t i = 0; i < s.frames; ++i)
        for (int c = 0; c < s.channels; ++c) {
            const int32_t v = samples[size_t(c)][size_t(i)];
            // 8-bit audio is unsigned, so -128 becomes 0; wider samples go out low byte first.
            if (bytes == 1)
                f.pcm += char(uint8_t(v + 128));
            else
                for (int b = 0; b < bytes; ++b)
                    f.pcm += char(uint8_t(uint32_t(v) >> (8 * b)));
        }
    return f;
}

} // namespace taktest
