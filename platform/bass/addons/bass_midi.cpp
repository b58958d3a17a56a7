// MIDI add-on: Standard MIDI files (and RIFF RMID) played by FluidSynth's sequencer on its
// sample clock and rendered in 64-frame blocks, the way FluidSynth's own file renderer does. The
// length comes from the song's events and tempo map (rendering a long song to count its frames
// took minutes at open), and the stream gives exactly that many frames; a seek back renders
// again from the start, so output never depends on where it was read from. FluidSynth and its
// fonts are set up at the first read, so that opening a file only reads and checks it.

#include "platform/bass/addons/bass_midi.h"

#include "platform/rtl/LateLibrary.h"

#include <fluidsynth.h>

#include "platform/bass/FileNames.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// FluidSynth is opened at the first MIDI stream, not when the add-on loads (the decoding library
// loads its add-ons at start-up; FluidSynth brings some twenty-five libraries with it).
namespace fluid {

rtl::LateLibrary& Library() {
    static rtl::LateLibrary library{"libfluidsynth.so.3", "libfluidsynth.so.2"};
    return library;
}

ZOLV_LATE_FUNCTION(Library(), delete_fluid_player)
ZOLV_LATE_FUNCTION(Library(), delete_fluid_settings)
ZOLV_LATE_FUNCTION(Library(), delete_fluid_synth)
ZOLV_LATE_FUNCTION(Library(), fluid_player_add_mem)
ZOLV_LATE_FUNCTION(Library(), fluid_player_get_status)
ZOLV_LATE_FUNCTION(Library(), fluid_player_play)
ZOLV_LATE_FUNCTION(Library(), fluid_player_seek)
ZOLV_LATE_FUNCTION(Library(), fluid_player_stop)
ZOLV_LATE_FUNCTION(Library(), fluid_set_log_function)
ZOLV_LATE_FUNCTION(Library(), fluid_settings_setint)
ZOLV_LATE_FUNCTION(Library(), fluid_settings_setnum)
ZOLV_LATE_FUNCTION(Library(), fluid_settings_setstr)
ZOLV_LATE_FUNCTION(Library(), fluid_synth_get_active_voice_count)
ZOLV_LATE_FUNCTION(Library(), fluid_synth_sfload)
ZOLV_LATE_FUNCTION(Library(), fluid_synth_write_float)
ZOLV_LATE_FUNCTION(Library(), new_fluid_player)
ZOLV_LATE_FUNCTION(Library(), new_fluid_settings)
ZOLV_LATE_FUNCTION(Library(), new_fluid_synth)

// Whether the library opened; its log is silenced once (it would print on standard error).
bool Ready() {
    static const bool ready = [] {
        if (!Library().Open()) return false;
        for (int level = 0; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
        return true;
    }();
    return ready;
}

} // namespace fluid

namespace {

const BASS_ADDON_FUNCTIONS* Table() {
    return static_cast<const BASS_ADDON_FUNCTIONS*>(BASS_GetConfigPtr(BASS_CONFIG_ADDON));
}
void SetError(int code) {
    if (auto* t = Table()) t->SetError(code);
}

struct Font {
    std::string path;
    std::string name, copyright, comment;
    DWORD presets = 0;
    DWORD samples = 0;
};

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// Reads the INFO texts and the preset count of a SoundFont (SF2 or SF3: the same RIFF
// layout); false when the file is not one.
bool ReadFont(const std::string& path, Font* font) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, &std::fclose);
    uint8_t h[12];
    if (std::fread(h, 1, 12, f) != 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "sfbk", 4) != 0)
        return false;
    const uint64_t end = 8 + uint64_t(Le32(h + 4));
    uint64_t pos = 12;
    bool sawInfo = false;
    while (pos + 12 <= end) {
        uint8_t c[12];
        if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(c, 1, 12, f) != 12 ||
            std::memcmp(c, "LIST", 4) != 0)
            break;
        const uint32_t size = Le32(c + 4);
        const uint64_t listEnd = pos + 8 + size;
        uint64_t sub = pos + 12;
        while (sub + 8 <= listEnd) {
            uint8_t s[8];
            if (std::fseek(f, static_cast<long>(sub), SEEK_SET) != 0 || std::fread(s, 1, 8, f) != 8) break;
            const uint32_t n = Le32(s + 4);
            auto text = [&]() {
                std::string t(std::min<uint32_t>(n, 65536), '\0');
                t.resize(std::fread(t.data(), 1, t.size(), f));
                return t.substr(0, t.find('\0'));
            };
            if (std::memcmp(c + 8, "INFO", 4) == 0) {
                sawInfo = true;
                if (std::memcmp(s, "INAM", 4) == 0)
                    font->name = text();
                else if (std::memcmp(s, "ICOP", 4) == 0)
                    font->copyright = text();
                else if (std::memcmp(s, "ICMT", 4) == 0)
                    font->comment = text();
            } else if (std::memcmp(c + 8, "pdta", 4) == 0 && std::memcmp(s, "phdr", 4) == 0) {
                font->presets = n / 38 > 0 ? n / 38 - 1 : 0; // the last record closes the list
            } else if (std::memcmp(c + 8, "pdta", 4) == 0 && std::memcmp(s, "shdr", 4) == 0) {
                font->samples = n / 46 > 0 ? n / 46 - 1 : 0;
            }
            sub += 8 + n + (n & 1);
        }
        pos = listEnd + (size & 1);
    }
    return sawInfo;
}

class Midi;

std::mutex g_lock; // guards everything below
std::map<HSOUNDFONT, std::shared_ptr<Font>> g_fonts;
HSOUNDFONT g_nextFont = 0;
std::vector<BASS_MIDI_FONT> g_defaultFonts;
std::map<HSTREAM, Midi*> g_streams;

constexpr int kBlock = 64; // FluidSynth's period: the renderer's step
constexpr int kRate = 44100;

// The song's length in frames at kRate, from its events: the tempo map turns the tick of the
// last event into time as FluidSynth's player counts it (milliseconds), and the player holds
// 2 s after the last event before it ends (voices that still sound after that are cut). False
// for data that is no Standard MIDI file, or a song longer than a day (a damaged delta time).
// The tempo map as breakpoints (tick, milliseconds), and where notes start: what a seek needs to
// jump over silence instead of rendering it.
struct SongMap {
    std::vector<std::pair<uint64_t, double>> points; // (tick, ms), from (0, 0), ascending
    std::vector<double> msPerTick;                   // from each point on
    std::vector<uint64_t> notes;                     // ticks of note-ons, ascending
    double MsAt(uint64_t tick) const {
        const auto it = std::upper_bound(points.begin(), points.end(), tick,
                                         [](uint64_t t, const auto& p) { return t < p.first; });
        const size_t i = size_t(it - points.begin()) - 1;
        return points[i].second + double(tick - points[i].first) * msPerTick[i];
    }
    uint64_t TickAt(double ms) const {
        const auto it = std::upper_bound(points.begin(), points.end(), ms,
                                         [](double m, const auto& p) { return m < p.second; });
        const size_t i = size_t(it - points.begin()) - 1;
        return points[i].first + uint64_t((ms - points[i].second) / msPerTick[i]);
    }
};

bool SongFrames(const std::string& smf, uint64_t& frames, SongMap& map) {
    const auto* b = reinterpret_cast<const uint8_t*>(smf.data());
    const size_t n = smf.size();
    auto be = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | b[at + i];
        return v;
    };
    if (n < 14 || smf.compare(0, 4, "MThd") != 0) return false;
    const uint32_t headerSize = be(4, 4);
    if (headerSize < 6 || headerSize > n - 8) return false;
    const uint32_t tracks = be(10, 2), division = be(12, 2);
    if (division == 0) return false;
    // Milliseconds a tick: from the tempo (microseconds a quarter note), or fixed for SMPTE time.
    const bool smpte = (division & 0x8000) != 0;
    const double smpteMs = smpte ? 1000.0 / (double(256 - (division >> 8)) * double(division & 0xFF)) : 0;
    if (smpte && !(smpteMs > 0)) return false;
    std::vector<std::pair<uint64_t, uint32_t>> tempos; // (tick, tempo)
    uint64_t lastTick = 0;
    size_t at = 8 + headerSize;
    for (uint32_t t = 0; t < tracks && at + 8 <= n;) {
        const uint32_t size = be(at + 4, 4);
        const bool track = smf.compare(at, 4, "MTrk") == 0;
        if (size > n - at - 8) return false;
        const size_t end = at + 8 + size;
        at += 8;
        if (!track) {
            at = end;
            continue;
        }
        ++t;
        uint64_t tick = 0;
        uint8_t status = 0;
        auto vlq = [&](uint64_t& v) {
            v = 0;
            for (int i = 0; i < 4; ++i) {
                if (at >= end) return false;
                const uint8_t c = b[at++];
                v = v << 7 | (c & 0x7F);
                if (!(c & 0x80)) return true;
            }
            return false;
        };
        while (at < end) {
            uint64_t delta, length;
            if (!vlq(delta)) return false;
            tick += delta;
            if (at >= end) return false;
            uint8_t c = b[at];
            if (c & 0x80) {
                ++at;
            } else {
                if (!status) return false; // a data byte with no running status
                c = status;
            }
            if (c == 0xFF) {
                if (at >= end) return false;
                const uint8_t type = b[at++];
                if (!vlq(length) || length > end - at) return false;
                if (type == 0x51 && length >= 3) tempos.emplace_back(tick, be(at, 3));
                at += size_t(length);
                if (type == 0x2F) break;
            } else if (c == 0xF0 || c == 0xF7) {
                if (!vlq(length) || length > end - at) return false;
                at += size_t(length);
            } else if (c >= 0x80 && c < 0xF0) {
                status = c;
                const size_t data = (c & 0xF0) == 0xC0 || (c & 0xF0) == 0xD0 ? 1 : 2;
                if (data > end - at) return false;
                if ((c & 0xF0) == 0x90 && b[at + 1] != 0) map.notes.push_back(tick);
                at += data;
            } else {
                return false; // system common and real-time bytes have no place in a file
            }
        }
        lastTick = std::max(lastTick, tick);
        at = end;
    }
    // Time of the last event through the tempo map (the default tempo is 120 beats a minute).
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& c) { return a.first < c.first; });
    double ms = 0, msPerTick = smpte ? smpteMs : 500000.0 / 1000.0 / division;
    uint64_t from = 0;
    map.points = {{0, 0.0}};
    map.msPerTick = {msPerTick};
    for (const auto& [tick, tempo] : tempos) {
        if (tick >= lastTick) break;
        ms += double(tick - from) * msPerTick;
        from = tick;
        if (!smpte && tempo > 0) msPerTick = double(tempo) / 1000.0 / division;
        map.points.emplace_back(tick, ms);
        map.msPerTick.push_back(msPerTick);
    }
    std::sort(map.notes.begin(), map.notes.end());
    ms += double(lastTick - from) * msPerTick + 2000.0;
    constexpr double kDayMs = 24.0 * 3600.0 * 1000.0;
    if (!(ms <= kDayMs)) return false;
    // Whole blocks: the renderer's step.
    const uint64_t blocks = uint64_t(std::ceil(ms * kRate / 1000.0 / kBlock));
    frames = blocks * kBlock;
    return true;
}

class Midi {
public:
    Midi(std::string data, std::vector<std::shared_ptr<Font>> fonts, uint64_t length, SongMap map)
        : data_(std::move(data)), fonts_(std::move(fonts)), length_(length), map_(std::move(map)) {}
    ~Midi() { Unload(); }

    bool Load() {
        Unload();
        if (!fluid::Ready()) return false;
        settings_ = fluid::new_fluid_settings();
        if (!settings_) return false;
        fluid::fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        fluid::fluid_settings_setstr(settings_, "player.timing-source", "sample");
        fluid::fluid_settings_setint(settings_, "synth.lock-memory", 0);
        synth_ = fluid::new_fluid_synth(settings_);
        if (!synth_) return false;
        for (const auto& f : fonts_)
            fluid::fluid_synth_sfload(synth_, f->path.c_str(), 1);
        player_ = fluid::new_fluid_player(synth_);
        if (!player_ || fluid::fluid_player_add_mem(player_, data_.data(), data_.size()) != FLUID_OK ||
            fluid::fluid_player_play(player_) != FLUID_OK)
            return false;
        position_ = 0;
        blockPos_ = kBlock;
        done_ = false;
        silent_ = 0;
        loaded_ = true;
        return true;
    }

    void Unload() {
        if (player_) {
            fluid::fluid_player_stop(player_);
            fluid::delete_fluid_player(player_);
        }
        if (synth_) fluid::delete_fluid_synth(synth_);
        if (settings_) fluid::delete_fluid_settings(settings_);
        player_ = nullptr;
        synth_ = nullptr;
        settings_ = nullptr;
        // Without a synthesizer the song plays as silence, from the start.
        position_ = 0;
        blockPos_ = kBlock;
        done_ = true;
        loaded_ = true;
    }

    // Exactly the song's length: frames past the synthesizer's end are silence.
    DWORD Render(float* out, DWORD frames) {
        ApplyPendingFonts();
        if (!loaded_ && !Load()) Unload();
        frames = DWORD(std::min<uint64_t>(frames, length_ - std::min(length_, position_)));
        DWORD done = 0;
        while (done < frames) {
            if (blockPos_ >= kBlock) {
                if (done_ || !player_ || fluid::fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) {
                    done_ = true;
                    std::fill(block_, block_ + kBlock * 2, 0.0f);
                } else {
                    fluid::fluid_synth_write_float(synth_, kBlock, block_, 0, 2, block_, 1, 2);
                    silent_ = fluid::fluid_synth_get_active_voice_count(synth_) == 0 ? silent_ + kBlock : 0;
                }
                blockPos_ = 0;
            }
            const DWORD n = std::min<DWORD>(frames - done, kBlock - blockPos_);
            std::memcpy(out + done * 2, block_ + blockPos_ * 2, n * 2 * sizeof(float));
            blockPos_ += static_cast<int>(n);
            done += n;
        }
        position_ += done;
        return done;
    }

    bool SeekTo(uint64_t frame) {
        ApplyPendingFonts();
        if (frame > length_) return false;
        if ((frame < position_ || !loaded_) && !Load()) Unload();
        std::vector<float> scratch(4096 * 2);
        while (position_ < frame) {
            SkipSilence(frame);
            if (position_ >= frame) break;
            if (Render(scratch.data(), static_cast<DWORD>(std::min<uint64_t>(4096, frame - position_))) == 0)
                return false;
        }
        return true;
    }

    // Long stretches without a note are jumped over instead of rendered (a seek into a long
    // song took minutes): once nothing has sounded for a while (the reverb has died away), the
    // player moves on to the frame, or to just before the next note, whichever comes first.
    void SkipSilence(uint64_t frame) {
        constexpr uint64_t kQuiet = 5 * kRate;
        if (done_ || !player_ || silent_ < kQuiet || blockPos_ < kBlock) return;
        if (fluid::fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) return;
        const double msNow = double(position_) * 1000.0 / kRate;
        const uint64_t tickNow = map_.TickAt(msNow);
        const auto next = std::upper_bound(map_.notes.begin(), map_.notes.end(), tickNow);
        uint64_t to = frame - frame % kBlock;
        if (next != map_.notes.end()) {
            const double msNote = map_.MsAt(*next);
            const uint64_t before = uint64_t(msNote * kRate / 1000.0);
            to = std::min(to, before - before % kBlock);
        }
        if (to < position_ + kQuiet) return;
        const uint64_t tick = map_.TickAt(double(to) * 1000.0 / kRate);
        if (tick > uint64_t(INT32_MAX) || fluid::fluid_player_seek(player_, int(tick)) != FLUID_OK) return;
        position_ = to;
    }

    // Fonts set from another thread take effect at the next read or seek, on the thread
    // that decodes (under the channel's lock): the output goes on from the same position.
    void ApplyPendingFonts();
    std::vector<std::shared_ptr<Font>> pendingFonts_; // guarded by g_lock
    bool fontsPending_ = false;                       // guarded by g_lock

    std::string data_;
    std::vector<std::shared_ptr<Font>> fonts_;
    uint64_t length_ = 0;
    SongMap map_;
    uint64_t silent_ = 0; // frames rendered since a voice last sounded
    bool loaded_ = false; // Load ran (successfully or not) since the stream was made
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
    float block_[kBlock * 2] = {};
    int blockPos_ = kBlock;
    bool done_ = false;
    uint64_t position_ = 0;
    HSTREAM handle_ = 0;
};

void Midi::ApplyPendingFonts() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!fontsPending_) return;
        fonts_ = std::move(pendingFonts_);
        fontsPending_ = false;
    }
    const uint64_t at = position_;
    if (!Load()) Unload();
    if (at > 0) SeekTo(at);
}

std::vector<std::shared_ptr<Font>> Resolve(const std::vector<BASS_MIDI_FONT>& list) {
    std::vector<std::shared_ptr<Font>> out;
    for (const auto& f : list) {
        auto it = g_fonts.find(f.font);
        if (it != g_fonts.end()) out.push_back(it->second);
    }
    return out;
}

const BASS_ADDON_DECODER kDecoder = {
    [](void* m, float* out, DWORD frames) -> DWORD { return static_cast<Midi*>(m)->Render(out, frames); },
    [](void* m, QWORD frame) -> BOOL { return static_cast<Midi*>(m)->SeekTo(frame); },
    [](void* m) {
        auto* midi = static_cast<Midi*>(m);
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_streams.erase(midi->handle_);
        }
        delete midi;
    },
    nullptr,
};

// The SMF inside a file: plain, or the data chunk of a RIFF RMID file.
bool FindMidi(std::string& data) {
    if (data.size() >= 14 && data.compare(0, 4, "MThd") == 0) return true;
    if (data.size() >= 34 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "RMID") == 0) {
        const size_t at = data.find("MThd", 12);
        if (at != std::string::npos && at < 64) {
            data.erase(0, at);
            return true;
        }
    }
    return false;
}

HSTREAM StreamCreate(const BASS_FILEPROCS* procs, void* user, DWORD flags) {
    constexpr size_t kMax = 16u << 20; // a MIDI file is small; more is not one
    std::string data;
    char buf[16384];
    for (;;) {
        const DWORD got = procs->read(buf, sizeof(buf), user);
        if (got == 0 || got == 0xFFFFFFFFu) break;
        data.append(buf, std::min<DWORD>(got, sizeof(buf)));
        if (data.size() > kMax ||
            (data.size() >= 12 && !(data.compare(0, 4, "MThd") == 0 || data.compare(0, 4, "RIFF") == 0)))
            break;
    }
    if (data.size() > kMax || !FindMidi(data)) {
        SetError(BASS_ERROR_FILEFORM);
        return 0;
    }
    std::vector<std::shared_ptr<Font>> fonts;
    {
        std::lock_guard<std::mutex> g(g_lock);
        fonts = Resolve(g_defaultFonts);
    }
    uint64_t frames = 0;
    SongMap map;
    if (!SongFrames(data, frames, map)) {
        SetError(BASS_ERROR_FILEFORM);
        return 0;
    }
    auto* midi = new Midi(std::move(data), std::move(fonts), frames, std::move(map));
    const BASS_ADDON_STREAMDESC desc = {kRate, 2, BASS_CTYPE_STREAM_MIDI, 0, frames};
    const auto* table = Table();
    if (!table) {
        delete midi;
        return 0;
    }
    const HSTREAM h = table->CreateDecoderStream(&kDecoder, midi, &desc, flags);
    if (!h) return 0; // the library freed the instance
    // The library owns the file now; it is read already.
    std::lock_guard<std::mutex> g(g_lock);
    midi->handle_ = h;
    g_streams[h] = midi;
    if (procs->close) procs->close(user);
    return h;
}

const BASS_PLUGINFORM kFormats[] = {
    {BASS_CTYPE_STREAM_MIDI, "MIDI", "*.mid;*.midi;*.rmi;*.kar"},
};
const BASS_PLUGININFO kInfo = {BASSVERSION, 1, kFormats};
const BASS_ADDON kAddon = {&kInfo, &StreamCreate};

} // namespace

extern "C" {

const BASS_ADDON* BASSplugin(DWORD face) {
    return face == BASS_ADDON_FACE ? &kAddon : nullptr;
}

HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags) {
    if (!file) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    auto font = std::make_shared<Font>();
    font->path = bass::FileNameUtf8(file, flags);
    if (FILE* f = std::fopen(font->path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        SetError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    if (!ReadFont(font->path, font.get())) {
        SetError(BASS_ERROR_FILEFORM);
        return 0;
    }
    std::lock_guard<std::mutex> g(g_lock);
    do {
        ++g_nextFont;
    } while (g_nextFont == 0 || g_fonts.count(g_nextFont));
    g_fonts[g_nextFont] = std::move(font);
    SetError(BASS_OK);
    return g_nextFont;
}

BOOL BASS_MIDI_FontFree(HSOUNDFONT handle) {
    std::lock_guard<std::mutex> g(g_lock);
    // Streams that use the font keep it until they go.
    if (!g_fonts.erase(handle)) {
        SetError(BASS_ERROR_HANDLE);
        return 0;
    }
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_MIDI_FontGetInfo(HSOUNDFONT handle, BASS_MIDI_FONTINFO* info) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_fonts.find(handle);
    if (it == g_fonts.end() || !info) {
        SetError(info ? BASS_ERROR_HANDLE : BASS_ERROR_ILLPARAM);
        return 0;
    }
    const Font& f = *it->second;
    *info = {f.name.c_str(), f.copyright.c_str(), f.comment.c_str(), f.presets, f.samples, f.samples, 0};
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_MIDI_StreamSetFonts(HSTREAM handle, const void* fonts, DWORD count) {
    if (!fonts && count) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    const auto* list = static_cast<const BASS_MIDI_FONT*>(fonts);
    std::vector<BASS_MIDI_FONT> wanted(list, list + count);
    std::lock_guard<std::mutex> g(g_lock);
    for (const auto& f : wanted)
        if (!g_fonts.count(f.font)) {
            SetError(BASS_ERROR_HANDLE);
            return 0;
        }
    if (handle == 0) {
        g_defaultFonts = std::move(wanted);
        SetError(BASS_OK);
        return 1;
    }
    auto it = g_streams.find(handle);
    if (it == g_streams.end()) {
        SetError(BASS_ERROR_HANDLE);
        return 0;
    }
    it->second->pendingFonts_ = Resolve(wanted);
    it->second->fontsPending_ = true;
    SetError(BASS_OK);
    return 1;
}

} // extern "C"
