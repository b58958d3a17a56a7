#pragma once
// Inside the decoding library: the channel base shared by FFmpeg streams, add-on decoders and
// tracker modules. Not part of the C interface.

#include "platform/bass/bass.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bass {

int SetError(int code);

// Builds a tag list: "a\0b\0\0".
std::string NulList(const std::vector<std::string>& items);

struct SyncEntry {
    HSYNC id;
    DWORD type;
    SYNCPROC* proc;
    void* user;
};

struct DspEntry {
    HDSP id;
    int priority;
    DSPPROC* proc;
    void* user;
};

class Channel {
public:
    virtual ~Channel() = default;

    // Held by every call on the channel. Recursive: sync and DSP procedures run under it and
    // may call back into the library.
    std::recursive_mutex lock;
    DWORD handle = 0;
    HPLUGIN plugin = 0;
    bool music = false;
    std::vector<SyncEntry> syncs;
    std::vector<DspEntry> dsps; // by priority, highest first
    bool endSignalled = false;

    virtual void Info(BASS_CHANNELINFO* info) const = 0;
    virtual DWORD FrameBytes() const = 0;
    virtual int64_t LengthFrames() const = 0; // -1 when unknown
    virtual int64_t PositionFrames() const = 0;
    virtual int Seek(int64_t frame) = 0;                  // error code
    virtual int64_t Read(uint8_t* out, DWORD length) = 0; // bytes, or -1 with the error set
    virtual const char* Tags(DWORD /*type*/) { return nullptr; }
    // BASS_StreamGetFilePosition; -1 with the error set when the mode means nothing here.
    virtual int64_t FilePosition(DWORD mode) {
        (void)mode;
        SetError(BASS_ERROR_NOTAVAIL);
        return -1;
    }

    // The sync list changed (lock held).
    virtual void SyncsChanged() {}

    // Runs the syncs of a type (lock held). ONETIME syncs go after their first call.
    void FireSync(DWORD type, DWORD data);
};

// Opens a file through the caller's callbacks with FFmpeg. `codecs` lists the FFmpeg codec
// names taken (null: the built-in formats). On failure returns null with `*error` set; the
// file is closed only when `closeOnFail`.
std::shared_ptr<Channel> OpenCodecStream(const BASS_FILEPROCS& procs, void* user, DWORD flags,
                                         const std::vector<std::string>* codecs, DWORD verify,
                                         bool closeOnFail, int* error);

// A channel over an add-on decoder delivering float frames; the instance is freed with it.
std::shared_ptr<Channel> MakeDecoderChannel(const BASS_ADDON_DECODER& decoder, void* inst,
                                            const BASS_ADDON_STREAMDESC& desc, DWORD flags);

// Loads a tracker module with libopenmpt; null with the error set.
std::shared_ptr<Channel> LoadMusic(const void* data, size_t size, DWORD flags, DWORD freq);

// Adds a channel to the handle table; its handle is set.
DWORD RegisterChannel(std::shared_ptr<Channel> channel);

// Opens a file through the built-in decoders, then the add-ons in load order; the channel is
// not in the handle table. The file is closed here when nothing takes it.
std::shared_ptr<Channel> OpenFromProcs(const BASS_FILEPROCS& procs, void* user, DWORD flags);

struct NetConfig {
    DWORD timeoutMs;
    DWORD bufferMs;
    bool playlists;
    std::string agent;
    bool proxySet; // false: no proxy; true with "" : the system's settings
    std::string proxy;
};
NetConfig CurrentNetConfig();

// A stream from an http(s) address (NetStream.cpp); null with the error set.
std::shared_ptr<Channel> OpenUrl(const std::string& url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                                 void* user);

} // namespace bass
