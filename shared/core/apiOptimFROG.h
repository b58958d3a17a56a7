#pragma once
// The OptimFROG decoder library's C interface as the OptimFROG input plug-in calls it: plain
// types only, so a library can be built against it without the rest of the system.

#include <stdint.h>

extern "C" {
// The reader the library reads the file through, in the library's order; `user` is the
// decoder.
struct TOptimFROGReadInterface {
    int32_t (*Close)(void* user);
    int32_t (*Read)(void* user, void* buffer, uint32_t count); // bytes read, never below 0
    int32_t (*Eof)(void* user);
    int32_t (*Seekable)(void* user);
    int64_t (*Length)(void* user);
    int64_t (*Position)(void* user);
    int32_t (*Seek)(void* user, int64_t position);
};

struct TOptimFROGInfo {
    uint32_t Channels;
    uint32_t SampleRate;
    uint32_t BitsPerSample;
    uint32_t Bitrate;
    uint32_t Version;
    int64_t TotalFrames; // frames of the whole stream
    int64_t LengthMs;
};

using TOptimFROGCreateInstance = void* (*)();
using TOptimFROGDestroyInstance = void (*)(void* instance);
using TOptimFROGOpenExt = int32_t (*)(void* instance, const TOptimFROGReadInterface* reader, void* user,
                                      int32_t readTags);
using TOptimFROGClose = int32_t (*)(void* instance);
using TOptimFROGGetInfo = int32_t (*)(void* instance, TOptimFROGInfo* info);
using TOptimFROGGetPos = int64_t (*)(void* instance);                              // frames
using TOptimFROGRead = int32_t (*)(void* instance, void* buffer, uint32_t frames); // frames read
using TOptimFROGSeekPoint = int32_t (*)(void* instance, int64_t frame);
using TOptimFROGGetVersion = uint32_t (*)(); // e.g. 5100 for 5.100
}
