// Tracker modules over libopenmpt: rendered to float stereo at the asked rate and handed to
// the float-decoder channel. Seeks are exact: a seek back loads the module again and renders
// up to the target, so the output equals a straight render.

#include "platform/bass/Channel.h"
#include "platform/rtl/LateLibrary.h"

#include <libopenmpt/libopenmpt.h>

#include <cstring>
#include <string>
#include <vector>

namespace bass {
namespace {

// libopenmpt, opened at the first module (a player that plays none never loads it).
namespace openmpt {
// A function-local static, so the object is built on the first call and every wrapper below shares
// it.
inline rtl::LateLibrary& Library() {
    static rtl::LateLibrary library{"libopenmpt.so.0"};
    return library;
}
ZOLV_LATE_FUNCTION(Library(), openmpt_free_string)
ZOLV_LATE_FUNCTION(Library(), openmpt_module_create_from_memory2)
ZOLV_LATE_FUNCTION(Library(), openmpt_module_destroy)
ZOLV_LATE_FUNCTION(Library(), openmpt_module_get_duration_seconds)
ZOLV_LATE_FUNCTION(Library(), openmpt_module_get_metadata)
ZOLV_LATE_FUNCTION(Library(), openmpt_module_read_interleaved_float_stereo)
ZOLV_LATE_FUNCTION(Library(), openmpt_module_set_render_param)
ZOLV_LATE_FUNCTION(Library(), openmpt_module_set_repeat_count)
} // namespace openmpt

// Holds the file's bytes for as long as it lives, because SeekTo needs them to load the module
// again. position_ counts the frames rendered since the last Load.
class Module {
public:
    Module(std::string data, DWORD flags, DWORD freq) : data_(std::move(data)), flags_(flags), freq_(freq) {}
    ~Module() { Unload(); }

    // Serves both the first open and a rewind, so it drops the old handle first. After a failure
    // mod_ is null and Render returns 0.
    bool Load() {
        Unload();
        int error = 0;
        // Playback ends at the song's end instead of looping (the library's own loop
        // detection stops at a backward jump to a played row).
        const openmpt_module_initial_ctl ctls[] = {
            {"play.at_end", "stop"},
            {"render.resampler.emulate_amiga", (flags_ & BASS_MUSIC_PT1MOD) ? "1" : "0"},
            {nullptr, nullptr},
        };
        // The two callbacks are passed by address, not called here, so they are looked up as plain
        // symbols and cast.
        const auto silent =
            reinterpret_cast<openmpt_log_func>(openmpt::Library().Symbol("openmpt_log_func_silent"));
        const auto ignore =
            reinterpret_cast<openmpt_error_func>(openmpt::Library().Symbol("openmpt_error_func_ignore"));
        mod_ = openmpt::openmpt_module_create_from_memory2(data_.data(), data_.size(), silent, nullptr,
                                                           ignore, nullptr, &error, nullptr, ctls);
        if (!mod_) return false;
        // No repeats: Render must reach 0 at some point, or the prescan loop in LoadMusic would
        // not end.
        openmpt::openmpt_module_set_repeat_count(mod_, 0);
        int taps = 2; // linear unless asked otherwise
        // With both flags set, the sinc flag wins.
        if (flags_ & BASS_MUSIC_SINCINTER)
            taps = 8;
        else if (flags_ & BASS_MUSIC_NONINTER)
            taps = 1;
        openmpt::openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                                 taps);
        int ramp = 0;
        // The same precedence here: BASS_MUSIC_RAMPS beats BASS_MUSIC_RAMP, and with neither
        // ramping is off.
        if (flags_ & BASS_MUSIC_RAMPS)
            ramp = 5;
        else if (flags_ & BASS_MUSIC_RAMP)
            ramp = -1; // libopenmpt's normal ramping
        openmpt::openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, ramp);
        position_ = 0;
        return true;
    }

    void Unload() {
        if (mod_) openmpt::openmpt_module_destroy(mod_);
        mod_ = nullptr;
    }

    // Needs a loaded module. The text belongs to libopenmpt, so it is copied before being given
    // back to the library's own free function.
    std::string Meta(const char* key) const {
        const char* v = openmpt::openmpt_module_get_metadata(mod_, key);
        std::string out = v ? v : "";
        openmpt::openmpt_free_string(v);
        return out;
    }

    // Counts are in frames, so out must have room for 2 * frames floats. Fewer may come back near
    // the end, and 0 means the end or no module.
    DWORD Render(float* out, DWORD frames) {
        if (!mod_) return 0;
        const size_t got = openmpt::openmpt_module_read_interleaved_float_stereo(
            mod_, static_cast<int32_t>(freq_), frames, out);
        position_ += got;
        return static_cast<DWORD>(got);
    }

    // Going from frame 10000 to 9000 reloads, then renders and discards 4096, 4096 and 808 frames.
    // A target past the end returns false with the module left at its end; the current position
    // costs no rendering.
    bool SeekTo(uint64_t frame) {
        if (frame < position_ && !Load()) return false;
        std::vector<float> scratch(4096 * 2);
        while (position_ < frame) {
            const DWORD want = static_cast<DWORD>(std::min<uint64_t>(4096, frame - position_));
            if (Render(scratch.data(), want) == 0) return false;
        }
        return true;
    }

    std::string data_;
    DWORD flags_;
    DWORD freq_;
    openmpt_module* mod_ = nullptr;
    uint64_t position_ = 0;
    std::string name_;
};

// Types without a constant of their own here are reported as MOD, and mptm counts as IT.
DWORD ModuleType(const std::string& type) {
    if (type == "mtm") return BASS_CTYPE_MUSIC_MTM;
    if (type == "s3m") return BASS_CTYPE_MUSIC_S3M;
    if (type == "xm") return BASS_CTYPE_MUSIC_XM;
    if (type == "it" || type == "mptm") return BASS_CTYPE_MUSIC_IT;
    return BASS_CTYPE_MUSIC_MOD;
}

// The void pointer in each entry is the Module made in LoadMusic, and the third entry frees it.
// The name pointer handed out is valid only while that Module lives.
const BASS_ADDON_DECODER kModuleDecoder = {
    [](void* m, float* out, DWORD frames) -> DWORD { return static_cast<Module*>(m)->Render(out, frames); },
    [](void* m, QWORD frame) -> BOOL { return static_cast<Module*>(m)->SeekTo(frame); },
    [](void* m) { delete static_cast<Module*>(m); },
    [](void* m, DWORD type) -> const char* {
        return type == BASS_TAG_MUSIC_NAME ? static_cast<Module*>(m)->name_.c_str() : nullptr;
    },
};

} // namespace

std::shared_ptr<Channel> LoadMusic(const void* data, size_t size, DWORD flags, DWORD freq) {
    if (!openmpt::Library().Open()) {
        SetError(BASS_ERROR_NOTAVAIL);
        return nullptr;
    }
    if (freq < 1000 || freq > 384000) {
        SetError(BASS_ERROR_FREQ);
        return nullptr;
    }
    // A raw pointer until MakeDecoderChannel gets it, so each early return below has to delete it.
    auto* m = new Module(std::string(static_cast<const char*>(data), size), flags, freq);
    if (!m->Load()) {
        delete m;
        SetError(BASS_ERROR_FILEFORM);
        return nullptr;
    }
    // Copied once: reloads during seeks leave name_ alone, so a pointer given out earlier stays
    // good.
    m->name_ = m->Meta("title");
    // The length starts as all ones and keeps that value when no positive duration is found below.
    BASS_ADDON_STREAMDESC desc = {freq, 2, ModuleType(m->Meta("type")), 0, static_cast<QWORD>(-1)};
    if (flags & BASS_MUSIC_PRESCAN) {
        // The length is what renders; then start over.
        std::vector<float> scratch(4096 * 2);
        uint64_t frames = 0;
        while (DWORD n = m->Render(scratch.data(), 4096))
            frames += n;
        // The counting pass left the module at its end, so a fresh load puts it back at frame 0.
        if (!m->Load()) {
            delete m;
            SetError(BASS_ERROR_FILEFORM);
            return nullptr;
        }
        desc.length = frames;
    } else {
        const double seconds = openmpt::openmpt_module_get_duration_seconds(m->mod_);
        // Adding 0.5 rounds to the nearest frame: 1.00002 s at 44100 is 44100.882, stored as 44101
        // instead of 44100.
        if (seconds > 0) desc.length = static_cast<QWORD>(seconds * freq + 0.5);
    }
    return MakeDecoderChannel(kModuleDecoder, m, desc, flags);
}

} // namespace bass
