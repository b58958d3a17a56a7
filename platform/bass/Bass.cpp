// The library's C interface: set-up, configuration, the handle table, add-on loading and the
// calls every channel kind shares. Errors are per thread; every channel call takes the
// channel's own lock, so different channels decode on different threads at once.

#include "platform/bass/Channel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bass/FileNames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bass {
namespace {

thread_local int g_error = BASS_OK;
// The add-on whose StreamCreate is running on this thread: streams it makes carry its handle.
thread_local HPLUGIN g_callingPlugin = 0;

} // namespace

int SetError(int code) {
    g_error = code;
    return code;
}

// Builds a block of zero-ended strings closed by one more zero: the items a and b give a, 0, b, 0,
// 0. An empty list gives a single zero.
std::string NulList(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        out += s;
        out += '\0';
    }
    out += '\0';
    return out;
}

// Calls the procedures in list order. A one-time sync is erased by its id and not by its position,
// because its own procedure may have changed the list.
void Channel::FireSync(DWORD type, DWORD data) {
    const auto list = syncs; // a procedure may add or remove syncs
    for (const auto& s : list) {
        // The stored type may carry the one-time flag, so it is masked off before the comparison.
        if ((s.type & ~BASS_SYNC_ONETIME) != type) continue;
        s.proc(s.id, handle, data, s.user);
        if (s.type & BASS_SYNC_ONETIME)
            syncs.erase(
                std::remove_if(syncs.begin(), syncs.end(), [&](const SyncEntry& e) { return e.id == s.id; }),
                syncs.end());
    }
}

namespace {

HSTREAM AddonCreateCodecStream(const BASS_FILEPROCS* procs, void* user, DWORD flags,
                               const char* const* codecs);
HSTREAM AddonCreateDecoderStream(const BASS_ADDON_DECODER* decoder, void* inst,
                                 const BASS_ADDON_STREAMDESC* desc, DWORD flags);
void AddonSetError(int code) {
    g_error = code;
}
// An add-on gets this table from BASS_GetConfigPtr with BASS_CONFIG_ADDON and uses it to report
// errors and to create streams.
const BASS_ADDON_FUNCTIONS g_addon = {&AddonSetError, &AddonCreateCodecStream, &AddonCreateDecoderStream};

// Not recursive: code that holds it must not call Find, ConfigValue, RegisterChannel or anything
// else that locks it. Channels are therefore moved out of the table under the lock and destroyed
// after it.
std::mutex g_lock; // guards everything below
bool g_init = false;
std::map<DWORD, DWORD> g_config = {
    {BASS_CONFIG_BUFFER, 500},       {BASS_CONFIG_UPDATEPERIOD, 100}, {BASS_CONFIG_FLOATDSP, 0},
    {BASS_CONFIG_NET_TIMEOUT, 5000}, {BASS_CONFIG_NET_BUFFER, 5000},  {BASS_CONFIG_NET_PLAYLIST, 0},
    {BASS_CONFIG_VERIFY, 16000},
};
std::string g_agent;
std::string g_proxy;
bool g_hasProxy = false;
// The last number given out. 0 is never a handle, as it is the failure value.
DWORD g_nextHandle = 0;
DWORD g_nextId = 0; // syncs and DSPs
std::map<DWORD, std::shared_ptr<Channel>> g_channels;

// addon was handed over by the module's own code, so it must not be used once the module is
// closed. path is kept to recognise a second load.
struct Plugin {
    HPLUGIN handle;
    std::string path;
    void* module;
    const BASS_ADDON* addon;
};
std::vector<Plugin> g_plugins; // in load order
HPLUGIN g_nextPlugin = 0;

// Streams still open when the process exits are freed before the add-ons' own data goes: a
// channel an add-on made calls into it when freed, and the add-on's static data is destroyed
// before this library's (it was loaded later). Registered after each load, so it runs before
// the destructors of every add-on loaded so far.
void FreeStreamsAtExit() {
    // The local map dies after the inner block has released g_lock, so an add-on called while its
    // channel is freed can still use the library.
    std::map<DWORD, std::shared_ptr<Channel>> streams;
    {
        std::lock_guard<std::mutex> g(g_lock);
        streams.swap(g_channels);
    }
}

// The shared reference keeps the channel alive if another thread frees the handle meanwhile.
// g_lock is released before the caller takes the channel's lock: a procedure running under a
// channel's lock may need g_lock, and holding the two the other way round could deadlock.
std::shared_ptr<Channel> Find(DWORD handle) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_channels.find(handle);
    if (it == g_channels.end()) {
        SetError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool Initialised() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_init;
}

// An option that was never set reads as 0, since operator[] adds it with that value.
DWORD ConfigValue(DWORD option) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_config[option];
}

constexpr QWORD kFail = static_cast<QWORD>(-1);

// DSPs see the channel's own format; with BASS_CONFIG_FLOATDSP, 8- and 16-bit data goes to
// float for them and back, clipped, after the last one, so they may exceed the range between.
void RunDsps(Channel& s, void* buffer, DWORD bytes, bool floatDsp) {
    const auto dsps = s.dsps; // a procedure may add or remove DSPs
    BASS_CHANNELINFO info;
    s.Info(&info);
    if (!floatDsp || (info.flags & BASS_SAMPLE_FLOAT)) {
        for (const auto& d : dsps)
            d.proc(d.id, s.handle, buffer, bytes, d.user);
        return;
    }
    const bool eight = (info.flags & BASS_SAMPLE_8BITS) != 0;
    // Counts samples, not frames: 4096 bytes of 16-bit data are 2048 samples, which the procedures
    // see as 8192 bytes of float.
    const size_t count = eight ? bytes : bytes / 2;
    thread_local std::vector<float> scratch;
    scratch.resize(count);
    auto* u8 = static_cast<uint8_t*>(buffer);
    auto* s16 = static_cast<int16_t*>(buffer);
    // Unsigned 8-bit data is centred on 128, so 0 becomes -1.0 and 128 becomes 0.0. For 16-bit
    // data 16384 becomes 0.5.
    for (size_t i = 0; i < count; ++i)
        scratch[i] = eight ? (int(u8[i]) - 128) / 128.0f : s16[i] / 32768.0f;
    for (const auto& d : dsps)
        d.proc(d.id, s.handle, scratch.data(), static_cast<DWORD>(count * sizeof(float)), d.user);
    for (size_t i = 0; i < count; ++i) {
        // NaN becomes silence first, since lrint has no defined result for it. Clipping follows
        // the rounding: 1.0 gives 32768 in 16 bits and is held to 32767.
        const float x = std::isnan(scratch[i]) ? 0.0f : scratch[i];
        if (eight)
            u8[i] = static_cast<uint8_t>(std::clamp(std::lrint(x * 128.0f) + 128, 0L, 255L));
        else
            s16[i] = static_cast<int16_t>(std::clamp(std::lrint(x * 32768.0f), -32768L, 32767L));
    }
}

// A range of a file or of a memory block behind the file callbacks.
struct Source {
    int fd = -1;
    // Set for a memory source, and then used instead of fd. The block is borrowed, so it must
    // outlive this object.
    const uint8_t* mem = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    // Counts from the start of the range, not of the file; offset is added at each read.
    uint64_t pos = 0;

    // Deletes the object that BASS_StreamCreateFile allocated, so the pointer is dead after this
    // call and it must come exactly once.
    static void Close(void* u) {
        auto* s = static_cast<Source*>(u);
        if (s->fd >= 0) ::close(s->fd);
        delete s;
    }
    static QWORD Length(void* u) { return static_cast<Source*>(u)->size; }
    static DWORD Read(void* buf, DWORD n, void* u) {
        auto* s = static_cast<Source*>(u);
        // The inner min keeps the subtraction from wrapping. With a size of 1000 and a pos of 900,
        // a request for 256 bytes is cut to 100, and at the end of the range to 0.
        const uint64_t left = s->size - std::min(s->pos, s->size);
        n = static_cast<DWORD>(std::min<uint64_t>(n, left));
        if (n == 0) return 0;
        if (s->mem) {
            std::memcpy(buf, s->mem + s->offset + s->pos, n);
        } else {
            // pread takes its position as an argument and leaves the descriptor's own alone.
            // Getting nothing while the range still has bytes left counts as an error, just like a
            // failed read; a short read is passed on as it is.
            const ssize_t got = ::pread(s->fd, buf, n, static_cast<off_t>(s->offset + s->pos));
            if (got <= 0) return static_cast<DWORD>(-1);
            n = static_cast<DWORD>(got);
        }
        s->pos += n;
        return n;
    }
    static BOOL Seek(QWORD off, void* u) {
        auto* s = static_cast<Source*>(u);
        // Seeking to exactly the size is allowed, and the next read then returns 0.
        if (off > s->size) return 0;
        s->pos = off;
        return 1;
    }
};
const BASS_FILEPROCS kSourceProcs = {&Source::Close, &Source::Length, &Source::Read, &Source::Seek};

HSTREAM CreateFromProcs(const BASS_FILEPROCS& procs, void* user, DWORD flags) {
    auto s = OpenFromProcs(procs, user, flags);
    return s ? RegisterChannel(std::move(s)) : 0;
}

// Makes a stream for an add-on from file callbacks and a list of codec names ended by a null
// pointer. The names are copied into strings. The stream is marked with the running add-on's
// handle, by which BASS_PluginFree later finds it.
HSTREAM AddonCreateCodecStream(const BASS_FILEPROCS* procs, void* user, DWORD flags,
                               const char* const* codecs) {
    if (!procs || !procs->read || !codecs) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    std::vector<std::string> names;
    for (; *codecs; ++codecs)
        names.emplace_back(*codecs);
    int e = BASS_OK;
    auto s = OpenCodecStream(*procs, user, flags | BASS_STREAM_DECODE, &names,
                             ConfigValue(BASS_CONFIG_VERIFY), false, &e);
    if (!s) {
        SetError(e);
        return 0;
    }
    s->plugin = g_callingPlugin;
    SetError(BASS_OK);
    return RegisterChannel(std::move(s));
}

HSTREAM AddonCreateDecoderStream(const BASS_ADDON_DECODER* decoder, void* inst,
                                 const BASS_ADDON_STREAMDESC* desc, DWORD flags) {
    if (!decoder || !decoder->Read || !desc || desc->freq == 0 || desc->chans == 0 || desc->chans > 32) {
        // A refused decoder is released here through its own Free, so the add-on must not release
        // inst again after this error.
        if (decoder && decoder->Free) decoder->Free(inst);
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    auto s = MakeDecoderChannel(*decoder, inst, *desc, flags | BASS_STREAM_DECODE);
    s->plugin = g_callingPlugin;
    SetError(BASS_OK);
    return RegisterChannel(std::move(s));
}

} // namespace

// Tries the library's own decoders first, then the add-ons in load order, and returns the first
// channel made. The channel is not in the handle table on return; the caller registers it. When
// nothing opens the file, it is closed here.
std::shared_ptr<Channel> OpenFromProcs(const BASS_FILEPROCS& procs, void* user, DWORD flags) {
    int e = BASS_OK;
    auto s = OpenCodecStream(procs, user, flags, nullptr, ConfigValue(BASS_CONFIG_VERIFY), false, &e);
    if (s) {
        SetError(BASS_OK);
        return s;
    }
    int reported = e;
    // Only an unknown format is offered to the add-ons; any other error is final.
    if (e == BASS_ERROR_FILEFORM) {
        // Works on a copy, because StreamCreate runs add-on code that comes back through
        // RegisterChannel, which needs g_lock.
        std::vector<Plugin> plugins;
        {
            std::lock_guard<std::mutex> g(g_lock);
            plugins = g_plugins;
        }
        for (const auto& p : plugins) {
            if (!p.addon->StreamCreate) continue;
            // Earlier attempts have read from the file, so each add-on starts again from byte 0.
            // If the file cannot be rewound, the search ends.
            if (procs.seek && !procs.seek(0, user)) break;
            g_callingPlugin = p.handle;
            // Sets the answer beforehand: an add-on that returns 0 without naming an error counts
            // as not knowing the format.
            SetError(BASS_ERROR_FILEFORM);
            const HSTREAM h = p.addon->StreamCreate(&procs, user, flags);
            g_callingPlugin = 0;
            if (h) {
                // Add-ons register what they make; the caller decides where it goes.
                std::lock_guard<std::mutex> g(g_lock);
                auto it = g_channels.find(h);
                if (it != g_channels.end()) {
                    auto c = std::move(it->second);
                    g_channels.erase(it);
                    SetError(BASS_OK);
                    return c;
                }
            }
            // A format recognised but not decodable is worth more than "not mine".
            if (g_error != BASS_ERROR_FILEFORM && reported == BASS_ERROR_FILEFORM) reported = g_error;
        }
    }
    if (procs.close) procs.close(user);
    SetError(reported);
    return nullptr;
}

// Takes all the values under one lock, so a change of proxy on another thread cannot leave a mixed
// set.
NetConfig CurrentNetConfig() {
    std::lock_guard<std::mutex> g(g_lock);
    return {g_config[BASS_CONFIG_NET_TIMEOUT],
            g_config[BASS_CONFIG_NET_BUFFER],
            g_config[BASS_CONFIG_NET_PLAYLIST] != 0,
            g_agent,
            g_hasProxy,
            g_proxy};
}

DWORD RegisterChannel(std::shared_ptr<Channel> s) {
    std::lock_guard<std::mutex> g(g_lock);
    // A channel an add-on made and the library took back keeps the handle the add-on knows.
    if (s->handle == 0 || g_channels.count(s->handle)) {
        // The counter can wrap round, so 0 is skipped, and so are numbers still in use by older
        // channels.
        do {
            ++g_nextHandle;
        } while (g_nextHandle == 0 || g_channels.count(g_nextHandle));
        s->handle = g_nextHandle;
    }
    // Read before the move, since s is empty after it.
    const DWORD h = s->handle;
    g_channels[h] = std::move(s);
    return h;
}

} // namespace bass

using namespace bass;

extern "C" {

DWORD BASS_GetVersion() {
    return 0x02041100;
}

int BASS_ErrorGetCode() {
    return g_error;
}

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid) {
    // Only the "no sound" device exists: every channel decodes.
    if (device != 0) {
        SetError(BASS_ERROR_DEVICE);
        return 0;
    }
    std::lock_guard<std::mutex> g(g_lock);
    if (g_init) {
        SetError(BASS_ERROR_ALREADY);
        return 0;
    }
    g_init = true;
    SetError(BASS_OK);
    return 1;
}

// Empties the table under the lock and destroys the channels after it, because their end may run
// file callbacks or add-on code that needs g_lock. Settings and loaded add-ons stay as they are.
BOOL BASS_Free() {
    std::map<DWORD, std::shared_ptr<Channel>> streams;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_init) {
            SetError(BASS_ERROR_INIT);
            return 0;
        }
        g_init = false;
        streams.swap(g_channels);
    }
    streams.clear();
    SetError(BASS_OK);
    return 1;
}

BOOL BASS_Stop() {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    SetError(BASS_OK);
    return 1;
}

// Stores any option number, known or not; BASS_GetConfig can read it back from then on.
BOOL BASS_SetConfig(DWORD option, DWORD value) {
    std::lock_guard<std::mutex> g(g_lock);
    g_config[option] = value;
    SetError(BASS_OK);
    return 1;
}

DWORD BASS_GetConfig(DWORD option) {
    std::lock_guard<std::mutex> g(g_lock);
    // Looks the option up with find, so that asking for an unknown one does not add it. A stored
    // value can also equal the failure result; the error code tells the two apart.
    auto it = g_config.find(option);
    if (it == g_config.end()) {
        SetError(BASS_ERROR_ILLTYPE);
        return static_cast<DWORD>(-1);
    }
    SetError(BASS_OK);
    return it->second;
}

// The text is copied, so the caller may release it at once.
BOOL BASS_SetConfigPtr(DWORD option, const void* value) {
    std::lock_guard<std::mutex> g(g_lock);
    switch (option) {
    case BASS_CONFIG_NET_AGENT:
        g_agent = value ? static_cast<const char*>(value) : "";
        break;
    case BASS_CONFIG_NET_PROXY:
        // Null and empty text are different settings for the proxy, and this flag keeps them
        // apart. For the agent they mean the same.
        g_hasProxy = value != nullptr;
        g_proxy = value ? static_cast<const char*>(value) : "";
        break;
    default:
        SetError(BASS_ERROR_ILLTYPE);
        return 0;
    }
    SetError(BASS_OK);
    return 1;
}

// The agent and proxy pointers lead into strings kept here and hold only until that option is set
// again.
const void* BASS_GetConfigPtr(DWORD option) {
    std::lock_guard<std::mutex> g(g_lock);
    SetError(BASS_OK);
    switch (option) {
    case BASS_CONFIG_ADDON:
        return &g_addon;
    case BASS_CONFIG_NET_AGENT:
        return g_agent.empty() ? nullptr : g_agent.c_str();
    case BASS_CONFIG_NET_PROXY:
        return g_hasProxy ? g_proxy.c_str() : nullptr;
    default:
        SetError(BASS_ERROR_ILLTYPE);
        return nullptr;
    }
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
    (void)user;
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    if (freq == 0 || freq > 768000) {
        SetError(BASS_ERROR_FREQ);
        return 0;
    }
    if (chans == 0 || chans > 32) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    if (proc) { // callback-fed streams are not offered
        SetError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    // An empty channel: what the float-output check needs.
    static const BASS_ADDON_DECODER kEmpty = {[](void*, float*, DWORD) -> DWORD { return 0; },
                                              [](void*, QWORD f) -> BOOL { return f == 0; }, nullptr,
                                              nullptr};
    const BASS_ADDON_STREAMDESC desc = {freq, chans, BASS_CTYPE_STREAM, 0, 0};
    auto s = MakeDecoderChannel(kEmpty, nullptr, desc, flags | BASS_STREAM_DECODE);
    SetError(BASS_OK);
    return RegisterChannel(std::move(s));
}

// None of the checks calls the close procedure, so after an error from one of them the file is
// still the caller's.
HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* procs, void* user) {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    if (!procs || !procs->read) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    if (system != STREAMFILE_NOBUFFER) {
        SetError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    // The stream owns the caller's file from here: a failed open closes it too.
    return CreateFromProcs(*procs, user, flags | BASS_STREAM_DECODE);
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    if (!file) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    auto* src = new Source;
    if (mem) {
        // A memory block has no size of its own to ask for, so 0 cannot mean "to the end" as it
        // does for a file.
        if (length == 0) {
            delete src;
            SetError(BASS_ERROR_ILLPARAM);
            return 0;
        }
        src->mem = static_cast<const uint8_t*>(file);
        src->size = length;
    } else {
        src->fd = ::open(bass::FileNameUtf8(file, flags).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Only regular files pass: a directory can be opened for reading too, and a pipe has
        // neither a size nor reads at a position.
        if (src->fd < 0 || ::fstat(src->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            Source::Close(src);
            SetError(BASS_ERROR_FILEOPEN);
            return 0;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (offset > size) {
            Source::Close(src);
            SetError(BASS_ERROR_POSITION);
            return 0;
        }
        src->offset = offset;
        // A length of 0 runs to the end of the file, and a longer one is cut: size 1000, offset
        // 200 and length 900 give 800. The check above keeps the subtraction from wrapping.
        src->size = length ? std::min<uint64_t>(length, size - offset) : size - offset;
    }
    return CreateFromProcs(kSourceProcs, src, flags | BASS_STREAM_DECODE);
}

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    auto s = Find(handle);
    if (!s) return kFail;
    std::lock_guard<std::recursive_mutex> g(s->lock);
    const int64_t v = s->FilePosition(mode);
    if (v < 0) return kFail;
    SetError(BASS_OK);
    return static_cast<QWORD>(v);
}

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    if (!url) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    auto s = OpenUrl(bass::FileNameUtf8(url, flags), offset, flags | BASS_STREAM_DECODE, proc, user);
    return s ? RegisterChannel(std::move(s)) : 0;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    std::shared_ptr<Channel> s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_channels.find(handle);
        if (it == g_channels.end()) {
            SetError(BASS_ERROR_HANDLE);
            return 0;
        }
        s = std::move(it->second);
        g_channels.erase(it);
    }
    // A call running on another thread keeps its reference; the channel goes after it.
    s.reset();
    SetError(BASS_OK);
    return 1;
}

// Holds the whole module in memory for the length of this call and passes it to LoadMusic from
// there, so no file stays open afterwards. A freq of 0 means 44100.
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags, DWORD freq) {
    if (!Initialised()) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    if (!file || (mem && length == 0)) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    constexpr uint64_t kMaxModule = 64u << 20; // modules are small; more is not one
    std::string data;
    if (mem) {
        data.assign(static_cast<const char*>(file) + offset, length);
    } else {
        const int fd = ::open(bass::FileNameUtf8(file, flags).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            SetError(BASS_ERROR_FILEOPEN);
            return 0;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // An offset at or beyond the end gives 0, which is refused below as a bad format, just
        // like a file that is too large.
        uint64_t n = offset < size ? size - offset : 0;
        if (length) n = std::min<uint64_t>(n, length);
        if (n > kMaxModule || n == 0) {
            ::close(fd);
            SetError(BASS_ERROR_FILEFORM);
            return 0;
        }
        data.resize(n);
        size_t done = 0;
        // pread may give less than asked, so the loop goes on until n bytes are in. An error or an
        // early end stops it, and the part that was read is handed on.
        while (done < n) {
            const ssize_t got = ::pread(fd, data.data() + done, n - done, static_cast<off_t>(offset + done));
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        ::close(fd);
        data.resize(done);
    }
    auto m = LoadMusic(data.data(), data.size(), flags | BASS_STREAM_DECODE, freq ? freq : 44100);
    if (!m) return 0;
    // Tells music from streams in the shared handle table; BASS_MusicFree refuses a handle without
    // it.
    m->music = true;
    SetError(BASS_OK);
    return RegisterChannel(std::move(m));
}

BOOL BASS_MusicFree(HMUSIC handle) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_channels.find(handle);
        if (it == g_channels.end() || !it->second->music) {
            SetError(BASS_ERROR_HANDLE);
            return 0;
        }
    }
    // g_lock has to be free by now, since BASS_StreamFree takes it again.
    return BASS_StreamFree(handle);
}

HPLUGIN BASS_PluginLoad(const void* file, DWORD flags) {
    const std::string path = bass::FileNameUtf8(file, flags);
    if (path.empty()) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const auto& p : g_plugins)
            if (p.path == path) {
                SetError(BASS_ERROR_ALREADY);
                return 0;
            }
    }
    // Loading runs the add-on's static initialisers, which may call the library, so it happens
    // with g_lock free.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        SetError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    using Entry = const BASS_ADDON* (*)(DWORD);
    // The add-on is asked for its table through this one exported function. A library that lacks
    // it, or gives no table or no info, is unloaded again and reported as a wrong format.
    auto entry = reinterpret_cast<Entry>(::dlsym(module, "BASSplugin"));
    const BASS_ADDON* addon = entry ? entry(BASS_ADDON_FACE) : nullptr;
    if (!addon || !addon->info) {
        ::dlclose(module);
        SetError(BASS_ERROR_FILEFORM);
        return 0;
    }
    std::lock_guard<std::mutex> g(g_lock);
    do {
        ++g_nextPlugin;
    } while (g_nextPlugin == 0);
    g_plugins.push_back({g_nextPlugin, path, module, addon});
    std::atexit(&FreeStreamsAtExit);
    SetError(BASS_OK);
    return g_nextPlugin;
}

// Handle 0 unloads every add-on. Plugins and their channels are only taken out of the tables under
// g_lock; the destructors that follow run add-on code, which may call back into the library.
BOOL BASS_PluginFree(HPLUGIN handle) {
    std::vector<Plugin> gone;
    std::vector<std::shared_ptr<Channel>> channels;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto it = g_plugins.begin(); it != g_plugins.end();) {
            if (handle == 0 || it->handle == handle) {
                gone.push_back(*it);
                it = g_plugins.erase(it);
            } else {
                ++it;
            }
        }
        if (gone.empty()) {
            SetError(BASS_ERROR_HANDLE);
            return 0;
        }
        // Channels of an add-on run its code: they go before it is unloaded.
        for (auto it = g_channels.begin(); it != g_channels.end();) {
            const bool theirs = std::any_of(gone.begin(), gone.end(),
                                            [&](const Plugin& p) { return p.handle == it->second->plugin; });
            if (theirs) {
                channels.push_back(std::move(it->second));
                it = g_channels.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Must stay ahead of the dlclose calls, because a channel's end may run code in the module.
    channels.clear();
    for (const auto& p : gone)
        ::dlclose(p.module);
    SetError(BASS_OK);
    return 1;
}

// The returned data belongs to the add-on and must not be used after BASS_PluginFree.
const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle) {
    std::lock_guard<std::mutex> g(g_lock);
    for (const auto& p : g_plugins)
        if (p.handle == handle) {
            SetError(BASS_OK);
            return p.addon->info;
        }
    SetError(BASS_ERROR_HANDLE);
    return nullptr;
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    auto s = Find(handle);
    if (!s) return 0;
    if (!info) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> g(s->lock);
    s->Info(info);
    SetError(BASS_OK);
    return 1;
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    auto s = Find(handle);
    if (!s) return kFail;
    if (mode != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return kFail;
    }
    std::lock_guard<std::recursive_mutex> g(s->lock);
    // A negative count means the length is not known. Otherwise the result is whole frames times
    // the frame size: 48000 frames of 4 bytes give 192000.
    if (s->LengthFrames() < 0) {
        SetError(BASS_ERROR_NOTAVAIL);
        return kFail;
    }
    SetError(BASS_OK);
    return static_cast<QWORD>(s->LengthFrames()) * s->FrameBytes();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    auto s = Find(handle);
    if (!s) return kFail;
    if (mode != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return kFail;
    }
    std::lock_guard<std::recursive_mutex> g(s->lock);
    SetError(BASS_OK);
    return static_cast<QWORD>(s->PositionFrames()) * s->FrameBytes();
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    auto s = Find(handle);
    if (!s) return 0;
    // Positions are always reached exactly; the scan flag asks for nothing more.
    if ((mode & ~BASS_POS_SCAN) != BASS_POS_BYTE) {
        SetError(BASS_ERROR_NOTAVAIL);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> g(s->lock);
    // Values from 2^63 upwards turn negative as signed numbers and are refused before the frame is
    // worked out.
    if (static_cast<int64_t>(pos) < 0) {
        SetError(BASS_ERROR_POSITION);
        return 0;
    }
    // Rounds down to a whole frame: byte 1003 with 4-byte frames goes to frame 250.
    const int e = s->Seek(static_cast<int64_t>(pos / s->FrameBytes()));
    // A successful seek arms the end sync again, so it fires the next time the end is reached.
    if (e == BASS_OK) s->endSignalled = false;
    SetError(e);
    return e == BASS_OK;
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    auto s = Find(handle);
    if (!s) return -1;
    BASS_CHANNELINFO info;
    std::lock_guard<std::recursive_mutex> g(s->lock);
    s->Info(&info);
    if (static_cast<int64_t>(pos) < 0 || info.freq == 0) {
        SetError(BASS_ERROR_ILLPARAM);
        return -1;
    }
    SetError(BASS_OK);
    // The integer division drops a partial frame first: 192003 bytes of 4-byte frames are 48000
    // frames, exactly 1.0 second at 48000 Hz.
    return static_cast<double>(pos / s->FrameBytes()) / info.freq;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    auto s = Find(handle);
    if (!s) return kFail;
    BASS_CHANNELINFO info;
    std::lock_guard<std::recursive_mutex> g(s->lock);
    s->Info(&info);
    // Written as a negated comparison so that NaN is refused along with negative times. The upper
    // bound also keeps out infinity, which has no integer value.
    if (!(pos >= 0) || info.freq == 0 || pos > 1e12) {
        SetError(BASS_ERROR_ILLPARAM);
        return kFail;
    }
    SetError(BASS_OK);
    // Cuts to whole frames before multiplying, so the result lies on a frame boundary: 0.00005
    // seconds at 48000 Hz is 2.4 frames, which gives 2 frames or 8 bytes at 4 bytes each.
    return static_cast<QWORD>(pos * info.freq) * s->FrameBytes();
}

// Decodes into the caller's buffer and then runs the DSPs on just the bytes that were read, which
// is the count returned. The end of the data comes back as -1 with BASS_ERROR_ENDED, and the first
// such read fires the end syncs.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    auto s = Find(handle);
    if (!s) return static_cast<DWORD>(-1);
    if (length == BASS_DATA_AVAILABLE) {
        // Decode-only channels hold nothing beyond what the next call decodes.
        SetError(BASS_OK);
        return 0;
    }
    // Only plain byte counts are served; the level/FFT forms need a playing channel.
    if ((length & 0xF0000000u) != 0 || !buffer) {
        SetError(BASS_ERROR_ILLPARAM);
        return static_cast<DWORD>(-1);
    }
    const bool floatDsp = ConfigValue(BASS_CONFIG_FLOATDSP) != 0;
    std::lock_guard<std::recursive_mutex> g(s->lock);
    const int64_t n = s->Read(static_cast<uint8_t*>(buffer), length);
    if (n < 0) {
        // Kept aside because the sync procedures may call the library and change the thread's
        // error; it is set again after them.
        const int e = BASS_ErrorGetCode();
        if (e == BASS_ERROR_ENDED && !s->endSignalled) {
            // Set before the call, so a procedure that reads again does not fire the sync a second
            // time, and one that seeks back leaves the flag cleared.
            s->endSignalled = true;
            s->FireSync(BASS_SYNC_END, 0);
        }
        SetError(e);
        return static_cast<DWORD>(-1);
    }
    if (n > 0 && !s->dsps.empty()) RunDsps(*s, buffer, static_cast<DWORD>(n), floatDsp);
    SetError(BASS_OK);
    return static_cast<DWORD>(n);
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    auto s = Find(handle);
    if (!s) return nullptr;
    std::lock_guard<std::recursive_mutex> g(s->lock);
    const char* t = s->Tags(tags);
    SetError(t ? BASS_OK : BASS_ERROR_NOTAVAIL);
    return t;
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    (void)param;
    auto s = Find(handle);
    if (!s) return 0;
    constexpr DWORD kMixtime = 0x40000000;
    // The mixtime flag is accepted and dropped, so it never reaches the stored type.
    const DWORD kind = type & ~(BASS_SYNC_ONETIME | kMixtime);
    if (!proc || (kind != BASS_SYNC_END && kind != BASS_SYNC_META && kind != BASS_SYNC_OGG_CHANGE &&
                  kind != BASS_SYNC_WMA_CHANGE && kind != BASS_SYNC_WMA_META)) {
        // A missing procedure is reported first, even if the type is wrong as well.
        SetError(proc ? BASS_ERROR_ILLTYPE : BASS_ERROR_ILLPARAM);
        return 0;
    }
    HSYNC id;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Syncs and DSPs draw on one counter. g_lock is released again before the channel's lock
        // is taken.
        id = ++g_nextId;
    }
    std::lock_guard<std::recursive_mutex> g(s->lock);
    // The sync list matches on the kind; ONETIME is kept in the stored type's high bit.
    s->syncs.push_back({id, kind | (type & BASS_SYNC_ONETIME), proc, user});
    s->SyncsChanged();
    SetError(BASS_OK);
    return id;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    auto s = Find(handle);
    if (!s) return 0;
    std::lock_guard<std::recursive_mutex> g(s->lock);
    const auto before = s->syncs.size();
    s->syncs.erase(
        std::remove_if(s->syncs.begin(), s->syncs.end(), [&](const SyncEntry& e) { return e.id == sync; }),
        s->syncs.end());
    s->SyncsChanged();
    // The change in size shows whether the id was found; an unknown one is reported as a bad
    // handle.
    SetError(before != s->syncs.size() ? BASS_OK : BASS_ERROR_HANDLE);
    return before != s->syncs.size();
}

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
    auto s = Find(handle);
    if (!s) return 0;
    if (!proc) {
        SetError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    HDSP id;
    {
        std::lock_guard<std::mutex> g(g_lock);
        id = ++g_nextId;
    }
    std::lock_guard<std::recursive_mutex> g(s->lock);
    // Keeps the list in falling priority and puts a new entry after those of equal priority: with
    // 5, 3 and 1 present, a new 3 goes between 3 and 1. RunDsps calls them in this order.
    auto at = std::find_if(s->dsps.begin(), s->dsps.end(),
                           [&](const DspEntry& d) { return d.priority < priority; });
    s->dsps.insert(at, {id, priority, proc, user});
    SetError(BASS_OK);
    return id;
}

// May be called from inside a DSP procedure on the same thread, as the channel's lock is
// recursive. RunDsps works through a copy, so the removal takes effect with the next block.
BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) {
    auto s = Find(handle);
    if (!s) return 0;
    std::lock_guard<std::recursive_mutex> g(s->lock);
    const auto before = s->dsps.size();
    s->dsps.erase(
        std::remove_if(s->dsps.begin(), s->dsps.end(), [&](const DspEntry& d) { return d.id == dsp; }),
        s->dsps.end());
    SetError(before != s->dsps.size() ? BASS_OK : BASS_ERROR_HANDLE);
    return before != s->dsps.size();
}

} // extern "C"
