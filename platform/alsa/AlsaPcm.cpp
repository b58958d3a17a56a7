/*
 * Lists playback devices, maps wave-format records to ALSA sample formats, and opens and feeds
 * PCMs. Calls into libasound depend on Ready(), which loads the library once; the Pcm instance
 * methods rely on Open having passed it. KindFromWave validates a format record, FormatFromWave
 * turns its answer into ALSA's code, and Open configures the device with that code. Open also
 * stores the frame size by which Write later advances through the caller's data.
 */
#include "platform/alsa/AlsaPcm.h"

#include "platform/alsa/Asound.h"

#include <alloca.h>

#include <cerrno>
#include <cstring>

namespace alsa {

namespace {

// The header keeps the handle as void* so that its includers don't need ALSA's headers; the cast
// back happens here.
snd_pcm_t* AsPcm(void* p) {
    return static_cast<snd_pcm_t*>(p);
}

void DropLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

// Opens the library (false when it is missing). It prints every configuration it fails to open
// (no card, no sound server) on the program's standard error; its callers here report failures
// by their codes instead.
bool Ready() {
    // The static runs the lambda once, even with several threads calling, and keeps the result. A
    // failed load is therefore remembered too, and not tried again while the program runs.
    static const bool ready = [] {
        if (!asound::Library().Open()) return false;
        asound::snd_lib_error_set_handler(&DropLibraryMessage);
        return true;
    }();
    return ready;
}

// Hardware parameters on the caller's stack (snd_pcm_hw_params_alloca, through the late library).
#define ZOLV_HW_PARAMS_ALLOCA(hw)                                                                            \
    do {                                                                                                     \
        const std::size_t size = asound::snd_pcm_hw_params_sizeof();                                         \
        hw = static_cast<snd_pcm_hw_params_t*>(alloca(size));                                                \
        std::memset(hw, 0, size);                                                                            \
    } while (0)

} // namespace

std::vector<DeviceHint> PlaybackDevices() {
    std::vector<DeviceHint> out;
    if (!Ready()) return out;
    void** hints = nullptr;
    // Card -1 asks for the hints of all cards. The array returned ends with a null pointer, which
    // stops the loop below.
    if (asound::snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
    for (void** h = hints; *h; ++h) {
        char* name = asound::snd_device_name_get_hint(*h, "NAME");
        char* desc = asound::snd_device_name_get_hint(*h, "DESC");
        char* ioid = asound::snd_device_name_get_hint(*h, "IOID");
        // A hint without IOID serves both directions, so it counts as playable; "Input" is
        // skipped.
        if (name && std::strcmp(name, "null") != 0 && (!ioid || std::strcmp(ioid, "Output") == 0)) {
            DeviceHint d;
            d.name = name;
            d.description = desc ? desc : name;
            if (auto nl = d.description.find('\n'); nl != std::string::npos) d.description.resize(nl);
            out.push_back(std::move(d));
        }
        // The library hands out each hint string as malloc memory owned by the caller. d holds
        // copies, and free accepts the null of an absent hint.
        std::free(name);
        std::free(desc);
        std::free(ioid);
    }
    asound::snd_device_name_free_hint(hints);
    return out;
}

SampleKind KindFromWave(const WAVEFORMATEX& wave) {
    WORD tag = wave.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // The extensible record adds 22 bytes to the 18 of WAVEFORMATEX. This check must come
        // before the copy, which reads all 40 through a reference to the shorter struct.
        if (wave.cbSize < 22) return SampleKind::None;
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(static_cast<void*>(&ext), &wave, sizeof ext);
        if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
            tag = WAVE_FORMAT_PCM;
        else if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            tag = WAVE_FORMAT_IEEE_FLOAT;
        else
            return SampleKind::None;
        if (ext.wValidBitsPerSample > wave.wBitsPerSample) return SampleKind::None;
    }
    // Rejects empty formats and padded frames: 24-bit stereo must have nBlockAlign 2 * (24 / 8) =
    // 6, so 8 gives None. Write depends on this, since it steps by nBlockAlign.
    if (wave.nChannels == 0 || wave.nSamplesPerSec == 0 ||
        wave.nBlockAlign != wave.nChannels * (wave.wBitsPerSample / 8))
        return SampleKind::None;
    if (tag == WAVE_FORMAT_IEEE_FLOAT) {
        if (wave.wBitsPerSample == 32) return SampleKind::Float32;
        if (wave.wBitsPerSample == 64) return SampleKind::Float64;
        return SampleKind::None;
    }
    if (tag != WAVE_FORMAT_PCM) return SampleKind::None;
    switch (wave.wBitsPerSample) {
    case 8:
        return SampleKind::U8;
    case 16:
        return SampleKind::S16;
    case 24:
        return SampleKind::S24Packed;
    case 32:
        // Fewer valid bits sit in the high bits of the container, as in S32.
        return SampleKind::S32;
    default:
        return SampleKind::None;
    }
}

int FormatFromWave(const WAVEFORMATEX& wave) {
    switch (KindFromWave(wave)) {
    case SampleKind::U8:
        return SND_PCM_FORMAT_U8;
    case SampleKind::S16:
        return SND_PCM_FORMAT_S16_LE;
    case SampleKind::S24Packed:
        return SND_PCM_FORMAT_S24_3LE;
    case SampleKind::S32:
        return SND_PCM_FORMAT_S32_LE;
    case SampleKind::Float32:
        return SND_PCM_FORMAT_FLOAT_LE;
    case SampleKind::Float64:
        return SND_PCM_FORMAT_FLOAT64_LE;
    case SampleKind::None:
        break;
    }
    // Negative, so it can't collide with a real ALSA format; Open tests for it.
    return -1;
}

Pcm::~Pcm() {
    if (pcm_) asound::snd_pcm_close(AsPcm(pcm_));
}

std::unique_ptr<Pcm> Pcm::Open(const std::string& name, const WAVEFORMATEX& wave, unsigned bufferUs,
                               unsigned periodUs, int& err) {
    const int format = FormatFromWave(wave);
    if (format < 0) {
        err = -EINVAL;
        return nullptr;
    }
    if (!Ready()) {
        err = -ENOENT;
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    // Opened without waiting, so a device another program holds fails at once.
    err = asound::snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return nullptr;
    // The object owns the handle from here on, so each early return below closes it through the
    // destructor.
    std::unique_ptr<Pcm> p(new Pcm);
    p->pcm_ = pcm;
    // Only the opening should be non-blocking; back in blocking mode, snd_pcm_writei waits for
    // room in the buffer.
    asound::snd_pcm_nonblock(pcm, 0);
    snd_pcm_hw_params_t* hw;
    // A macro, because alloca memory lives until the function that called it returns; a helper
    // function would hand back a dead pointer.
    ZOLV_HW_PARAMS_ALLOCA(hw);
    unsigned rate = wave.nSamplesPerSec;
    unsigned buffer = bufferUs, period = periodUs;
    int dir = 0;
    // The first call fills hw with everything the device can do and each setter narrows it, so
    // order matters: the buffer time is settled before the period, which then takes the nearest
    // value still possible. With resampling off, the exact rate fails on a device that lacks it,
    // for example 44100 on one fixed at 48000. The chain stops at the first failure, leaving its
    // code in err.
    if ((err = asound::snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (err = asound::snd_pcm_hw_params_set_rate_resample(pcm, hw, 0)) < 0 ||
        (err = asound::snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = asound::snd_pcm_hw_params_set_format(pcm, hw, snd_pcm_format_t(format))) < 0 ||
        (err = asound::snd_pcm_hw_params_set_channels(pcm, hw, wave.nChannels)) < 0 ||
        (err = asound::snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0 ||
        (err = asound::snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir)) < 0 ||
        (err = asound::snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir)) < 0 ||
        (err = asound::snd_pcm_hw_params(pcm, hw)) < 0)
        return nullptr;
    // The times were only requests, so the sizes actually granted are read back in frames.
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    asound::snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
    asound::snd_pcm_hw_params_get_period_size(hw, &periodFrames, &dir);
    p->buffer_ = std::uint32_t(bufferFrames);
    p->period_ = std::uint32_t(periodFrames ? periodFrames : bufferFrames);
    p->frameBytes_ = wave.nBlockAlign;
    err = 0;
    return p;
}

bool Pcm::Rates(const std::string& name, RateRange& range, int& err) {
    if (!Ready()) {
        err = -ENOENT;
        return false;
    }
    snd_pcm_t* pcm = nullptr;
    err = asound::snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return false;
    snd_pcm_hw_params_t* hw;
    ZOLV_HW_PARAMS_ALLOCA(hw);
    int dir = 0;
    err = asound::snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0) err = asound::snd_pcm_hw_params_get_rate_min(hw, &range.min, &dir);
    if (err >= 0) err = asound::snd_pcm_hw_params_get_rate_max(hw, &range.max, &dir);
    // Closed before err is tested, so both outcomes release the device. range is meaningful only
    // when true is returned.
    asound::snd_pcm_close(pcm);
    if (err < 0) return false;
    err = 0;
    return true;
}

// data must hold frames * FrameBytes() bytes. The loop goes on until all are accepted; zero frames
// returns 0 without touching the device.
int Pcm::Write(const void* data, std::uint32_t frames) {
    const Byte* p = static_cast<const Byte*>(data);
    while (frames > 0) {
        snd_pcm_sframes_t n = asound::snd_pcm_writei(AsPcm(pcm_), p, frames);
        if (n == -EAGAIN) continue;
        if (n < 0) {
            // Underruns and suspends are recovered; anything else means the device is gone.
            if (asound::snd_pcm_recover(AsPcm(pcm_), int(n), 1) < 0) return int(n);
            // Nothing was consumed, so the same frames are offered again after recovery.
            continue;
        }
        // A write may be partial: with 480 frames of 4 bytes and n = 160, p moves 640 bytes and
        // 320 frames remain.
        p += std::size_t(n) * frameBytes_;
        frames -= std::uint32_t(n);
    }
    return 0;
}

void Pcm::Reset() {
    // Dropping stops the PCM at once and leaves it unable to accept writes until it is prepared,
    // hence this order.
    asound::snd_pcm_drop(AsPcm(pcm_));
    asound::snd_pcm_prepare(AsPcm(pcm_));
}

} // namespace alsa
