#pragma once
// The OptimFROG decoder library, when a user drops one into the plug-ins folder, becomes the
// decoder of "*.ofr;*.ofs;" files ("OptimFROG Files"). No such library exists for Linux, so
// normally the plug-in finds none; apiOptimFROG.h holds the library's C interface as the
// plug-in uses it (the tests build a small library that speaks it).
//
// Threading: as the other wrapped decoders (ZOLV.Plugins.Input.Custom).

#include "shared/core/ZOLV.Plugins.Input.Custom.h"
#include "shared/core/apiOptimFROG.h"

class TZOLVOptimFromLibrary : public TZOLVCustomDecoderLibrary {
public:
    explicit TZOLVOptimFromLibrary(HMODULE module);

    // "major.minor" of the version number (thousands, remainder).
    UnicodeString VersionText() const override;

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

    // Exports "OptimFROG_createInstance" and every other call.
    static bool IsSupported(HMODULE module);
    TZOLVOptimFromLibrary* Library() const { return static_cast<TZOLVOptimFromLibrary*>(BaseLibrary()); }

protected:
    ComPtr<IZOLVExtensionAudioDecoder> NewExtension() override;
};
