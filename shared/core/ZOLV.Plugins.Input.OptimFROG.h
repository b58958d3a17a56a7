#pragma once
// The OptimFROG decoder library, when a user drops one into the plug-ins folder, becomes the
// decoder of "*.ofr;*.ofs;" files ("OptimFROG Files"). No such library exists for Linux, so
// normally the plug-in finds none; the calls below are the library's C interface as the
// plug-in uses it (the tests build a small library that speaks it).
//
// Threading: as the other wrapped decoders (ZOLV.Plugins.Input.Custom).

#include "shared/core/ZOLV.Plugins.Input.Custom.h"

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

class TZOLVOptimFromLibrary {
public:
    explicit TZOLVOptimFromLibrary(HMODULE module);

    bool Initialized() const { return Initialized_; }
    // "major.minor" of the version number (thousands, remainder).
    UnicodeString VersionText() const;

    HMODULE Module;
    bool Initialized_ = false;
    TOptimFROGClose Close = nullptr;
    TOptimFROGCreateInstance CreateInstance = nullptr;
    TOptimFROGDestroyInstance DestroyInstance = nullptr;
    TOptimFROGGetInfo GetInfo = nullptr;
    TOptimFROGGetPos GetPos = nullptr;
    TOptimFROGOpenExt OpenExt = nullptr;
    TOptimFROGRead ReadFrames = nullptr;
    TOptimFROGSeekPoint SeekPoint = nullptr;
    TOptimFROGGetVersion GetVersion = nullptr;
    TOptimFROGReadInterface Reader{};
};

class TZOLVOptimFROGDecoder : public TZOLVCustomLibraryDecoder {
    ZOLV_CLASS(TZOLVOptimFROGDecoder, TZOLVCustomLibraryDecoder)
public:
    TZOLVOptimFROGDecoder(TZOLVOptimFromLibrary* library, IZOLVStream* stream);
    ~TZOLVOptimFROGDecoder() override;

protected:
    Int64 DoGetPosition() override;
    bool DoSeek(Int64 frame) override;
    Int64 DoRead(void* buffer, Integer frames) override;

private:
    TZOLVOptimFromLibrary* library_;
    void* instance_ = nullptr;
    bool opened_ = false;
};

class TZOLVOptimFROGDecoderExtension : public TZOLVCustomLibraryDecoderExtension {
    ZOLV_CLASS(TZOLVOptimFROGDecoderExtension, TZOLVCustomLibraryDecoderExtension)
public:
    explicit TZOLVOptimFROGDecoderExtension(TZOLVOptimFromLibrary* library)
        : TZOLVCustomLibraryDecoderExtension("OFR "), library_(library) {}

protected:
    ComPtr<TZOLVCustomLibraryDecoder> NewDecoder(IZOLVStream* stream) override;

private:
    TZOLVOptimFromLibrary* library_;
};

class TZOLVOptimFROGPlugin : public TZOLVCustomLibraryDecoderPlugin {
    ZOLV_CLASS(TZOLVOptimFROGPlugin, TZOLVCustomLibraryDecoderPlugin)
public:
    TZOLVOptimFROGPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVOptimFROGPlugin() override;

    // Exports "OptimFROG_createInstance" and every other call.
    static bool IsSupported(HMODULE module);
    TZOLVOptimFromLibrary* Library() const { return library_.get(); }

protected:
    bool LibraryInitialized() const override { return library_->Initialized(); }
    ComPtr<IZOLVExtensionAudioDecoder> NewExtension() override;

private:
    std::unique_ptr<TZOLVOptimFromLibrary> library_;
};
