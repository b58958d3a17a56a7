#pragma once
// Blocking ALSA playback for the sound stand-ins: device hints, the mapping of wave-format records
// to ALSA's sample formats, and an opened PCM that writes interleaved frames and recovers from
// underruns.
//
// Threading: a Pcm is used by one thread at a time (its owner's feeding thread); the free
// functions may be called from any thread.

#include "platform/win/MMReg.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace alsa {

struct DeviceHint {
    std::string name;        // what snd_pcm_open takes ("default", "hw:CARD=PCH,DEV=0", ...)
    std::string description; // the first line of the hint's description, else the name
};

// PCMs that can play (hints with no direction or "Output"); "null" is left out.
std::vector<DeviceHint> PlaybackDevices();

// The sample layout of a plain or extensible wave format (consistent sizes checked).
enum class SampleKind { None, U8, S16, S24Packed, S32, Float32, Float64 };
SampleKind KindFromWave(const WAVEFORMATEX& wave);
// ALSA's sample format for a plain or extensible wave format; -1 when it has none.
int FormatFromWave(const WAVEFORMATEX& wave);

struct RateRange {
    unsigned min = 0;
    unsigned max = 0;
};

class Pcm {
public:
    ~Pcm();
    // Opens a playback PCM for exactly the wave format (no resampling, no format conversion of
    // ALSA's own) with about the given buffer and period lengths. nullptr with err set to the
    // negative errno on failure (-EBUSY when another program holds it).
    static std::unique_ptr<Pcm> Open(const std::string& name, const WAVEFORMATEX& wave, unsigned bufferUs,
                                     unsigned periodUs, int& err);
    // The rates the device accepts; false with err when it cannot be opened.
    static bool Rates(const std::string& name, RateRange& range, int& err);

    // Writes all frames, blocking; recovers from underruns. 0, or the negative errno of a lost
    // device (-ENODEV, -EBADFD, ...).
    int Write(const void* data, std::uint32_t frames);
    // Drops what is queued and makes the PCM ready for the next Write.
    void Reset();
    std::uint32_t PeriodFrames() const { return period_; }
    std::uint32_t BufferFrames() const { return buffer_; }
    unsigned FrameBytes() const { return frameBytes_; }

private:
    Pcm() = default;
    void* pcm_ = nullptr;
    std::uint32_t period_ = 0;
    std::uint32_t buffer_ = 0;
    unsigned frameBytes_ = 0;
};

} // namespace alsa
