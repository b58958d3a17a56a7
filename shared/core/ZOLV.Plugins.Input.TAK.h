#pragma once
// The TAK decoder library dropped into the plug-ins folder becomes the decoder of "*.tak;"
// files ("TAK Files"). The library's nine calls are looked up by name; a library without every
// one of them is not taken.
//
// Threading: as the other wrapped decoders (ZOLV.Plugins.Input.Custom).

#include "platform/tak/tak.h"
#include "shared/core/ZOLV.Plugins.Input.Custom.h"

class TZOLVTakLibrary : public TZOLVCustomDecoderLibrary {
public:
    explicit TZOLVTakLibrary(HMODULE module);

    // The version as "major.minor.patch".
    UnicodeString VersionText() const override;

    decltype(&tak_SSD_Create_FromStream) FTakCreateFromStream = nullptr;
    decltype(&tak_SSD_Destroy) FTakDestroy = nullptr;
    decltype(&tak_SSD_GetErrorString) FTakGetErrorString = nullptr;
    decltype(&tak_GetLibraryVersion) FTakGetLibraryVersion = nullptr;
    decltype(&tak_SSD_GetReadPos) FTakGetReadPos = nullptr;
    decltype(&tak_SSD_GetStreamInfo) FTakGetStreamInfo = nullptr;
    decltype(&tak_SSD_ReadAudio) FTakReadAudio = nullptr;
    decltype(&tak_SSD_Seek) FTakSeek = nullptr;
    decltype(&tak_SSD_Valid) FTakValid = nullptr;
    // The stream callbacks handed to the library; the user data is the decoder.
    TakStreamIo FAdapter{};
};

class TZOLVTakDecoder : public TZOLVCustomLibraryDecoder {
    ZOLV_CLASS(TZOLVTakDecoder, TZOLVCustomLibraryDecoder)
public:
    TZOLVTakDecoder(TZOLVTakLibrary* library, IZOLVStream* stream);
    ~TZOLVTakDecoder() override;

protected:
    Int64 DoGetPosition() override;
    bool DoSeek(Int64 frame) override;
    Int64 DoRead(void* buffer, Integer frames) override;

private:
    TZOLVTakLibrary* library_;
    TakDecoder* handle_ = nullptr;
};

class TZOLVTAKDecoderExtension : public TZOLVCustomLibraryDecoderExtension {
    ZOLV_CLASS(TZOLVTAKDecoderExtension, TZOLVCustomLibraryDecoderExtension)
public:
    explicit TZOLVTAKDecoderExtension(TZOLVTakLibrary* library)
        : TZOLVCustomLibraryDecoderExtension("tBaK"), library_(library) {}

protected:
    ComPtr<TZOLVCustomLibraryDecoder> NewDecoder(IZOLVStream* stream) override;

private:
    TZOLVTakLibrary* library_;
};

class TZOLVTakPlugin : public TZOLVCustomLibraryDecoderPlugin {
    ZOLV_CLASS(TZOLVTakPlugin, TZOLVCustomLibraryDecoderPlugin)
public:
    TZOLVTakPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);

    // Exports "tak_SSD_Create_FromStream" and every other call.
    static bool IsSupported(HMODULE module);
    TZOLVTakLibrary* Library() const { return static_cast<TZOLVTakLibrary*>(BaseLibrary()); }

protected:
    ComPtr<IZOLVExtensionAudioDecoder> NewExtension() override;
};
