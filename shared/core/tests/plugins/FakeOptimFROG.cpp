// A stand-in OptimFROG library for the plug-in's tests. Its "files" are "OFR " + channels,
// rate, bits (32-bit little-endian each) + frames (64-bit) + raw PCM, read through the caller's
// reader. With FAKE_OFR_PARTIAL defined it lacks OptimFROG_seekPoint.
#include "shared/core/apiOptimFROG.h"

#include <cstring>
#include <new>

namespace {
// State behind the opaque handle: openExt fills in the caller's reader and the parsed header, and
// the other calls work from them. The position counts frames, not bytes. The header takes 4 + 3 *
// 4 + 8 = 24 bytes.
struct Instance {
    const TOptimFROGReadInterface* reader = nullptr;
    void* user = nullptr;
    TOptimFROGInfo info{};
    int64_t position = 0;
    int64_t frameBytes = 0;
    static constexpr int64_t kHeader = 24;
};

// A short read counts as failure, just like an error.
bool ReadExact(Instance* f, void* buffer, uint32_t count) {
    return f->reader->Read(f->user, buffer, count) == int32_t(count);
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) void* OptimFROG_createInstance() {
    return new (std::nothrow) Instance();
}

__attribute__((visibility("default"))) void OptimFROG_destroyInstance(void* instance) {
    delete static_cast<Instance*>(instance);
}

__attribute__((visibility("default"))) int32_t
OptimFROG_openExt(void* instance, const TOptimFROGReadInterface* reader, void* user, int32_t) {
    auto* f = static_cast<Instance*>(instance);
    f->reader = reader;
    f->user = user;
    unsigned char head[Instance::kHeader];
    // The checks stop at the first failure, so the header is compared only after all 24 bytes have
    // arrived.
    if (!reader->Seekable(user) || !reader->Seek(user, 0) || !ReadExact(f, head, sizeof head) ||
        std::memcmp(head, "OFR ", 4) != 0)
        return 0;
    std::memcpy(&f->info.Channels, head + 4, 4);
    std::memcpy(&f->info.SampleRate, head + 8, 4);
    std::memcpy(&f->info.BitsPerSample, head + 12, 4);
    std::memcpy(&f->info.TotalFrames, head + 16, 8);
    // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes per frame.
    f->frameBytes = int64_t(f->info.Channels) * f->info.BitsPerSample / 8;
    // A frame size of zero is refused because reading divides by it. The data must also be
    // complete: 10 frames of 4 bytes need a length of at least 24 + 40 = 64.
    return f->frameBytes > 0 &&
           reader->Length(user) >= Instance::kHeader + f->info.TotalFrames * f->frameBytes;
}

__attribute__((visibility("default"))) int32_t OptimFROG_close(void* instance) {
    auto* f = static_cast<Instance*>(instance);
    // There is no reader to close when the instance was never opened.
    return f->reader ? f->reader->Close(f->user) : 0;
}

__attribute__((visibility("default"))) int32_t OptimFROG_getInfo(void* instance, TOptimFROGInfo* info) {
    *info = static_cast<Instance*>(instance)->info;
    return 1;
}

__attribute__((visibility("default"))) int64_t OptimFROG_getPos(void* instance) {
    return static_cast<Instance*>(instance)->position;
}

__attribute__((visibility("default"))) int32_t OptimFROG_read(void* instance, void* buffer, uint32_t frames) {
    auto* f = static_cast<Instance*>(instance);
    const int64_t left = f->info.TotalFrames - f->position;
    const int64_t n = frames < left ? frames : left;
    // Seeks before every read, which is why seekPoint need only change the position.
    if (n <= 0 || !f->reader->Seek(f->user, Instance::kHeader + f->position * f->frameBytes)) return 0;
    const int32_t got = f->reader->Read(f->user, buffer, uint32_t(n * f->frameBytes));
    // Only whole frames count: 10 bytes at 4 per frame advance by 2.
    f->position += got / f->frameBytes;
    return int32_t(got / f->frameBytes);
}

#ifndef FAKE_OFR_PARTIAL
__attribute__((visibility("default"))) int32_t OptimFROG_seekPoint(void* instance, int64_t frame) {
    auto* f = static_cast<Instance*>(instance);
    // The frame just past the last one is a valid target; the next read there returns 0.
    if (frame < 0 || frame > f->info.TotalFrames) return 0;
    f->position = frame;
    return 1;
}
#endif

__attribute__((visibility("default"))) uint32_t OptimFROG_getVersion() {
    return 5100;
}
}
