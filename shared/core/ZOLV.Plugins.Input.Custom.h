#pragma once
// What the wrapped decoder plug-ins of outside decoder libraries (OptimFROG, TAK) share: the
// plug-in that announces a file format and a decoder factory once its library has every
// function, the factory that checks a file's four-byte signature before the library sees it,
// and the decoder over the library's frame reads.
//
// Threading: plug-ins belong to the main thread; a factory is called under the decoder manager's
// lock; a decoder is used by one thread at a time.

#include "shared/core/ZOLV.Plugins.Wrapped.h"
#include "zolv/apiDecoders.h"

#include <memory>
#include <string_view>

// The sample format code of a depth: 1, 2, 3, 4 for 8, 16, 24, 32 bits, else 0.
Integer ZOLVSampleFormatOfBits(Integer bits);
// Moves the stream and tells whether it is then at the position.
bool ZOLVStreamSeekExact(IZOLVStream* stream, Int64 position);

// A decoder library's calls, looked up by name.
class TZOLVCustomDecoderLibrary {
public:
    explicit TZOLVCustomDecoderLibrary(HMODULE module) : Module(module) {}
    virtual ~TZOLVCustomDecoderLibrary() = default;
    // Every call was found.
    bool Initialized() const { return initialized_; }
    // The library's version as the short description shows it.
    virtual UnicodeString VersionText() const = 0;

    HMODULE Module;

protected:
    template <class F> void Take(const char* name, F& function) {
        function = reinterpret_cast<F>(GetProcAddress(Module, name));
    }
    bool initialized_ = false;
};

class TZOLVCustomLibraryDecoder : public TInterfacedObject, public IZOLVAudioDecoder {
    ZOLV_CLASS(TZOLVCustomLibraryDecoder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAudioDecoder)
public:
    explicit TZOLVCustomLibraryDecoder(IZOLVStream* stream) : stream_(stream) {}

    // Tags come from the tag library.
    ZOLV_BOOL GetFileInfo(IZOLVFileInfo*) noexcept override { return ZOLV_FALSE; }
    ZOLV_BOOL GetStreamInfo(int32_t* sampleRate, int32_t* channels, int32_t* sampleFormat) noexcept override;
    ZOLV_BOOL IsSeekable() noexcept override { return ZOLV_TRUE; }
    ZOLV_BOOL IsRealTimeStream() noexcept override { return ZOLV_FALSE; }
    int64_t GetAvailableData() noexcept override;
    int64_t GetSize() noexcept override;
    int64_t GetPosition() noexcept override;
    ZOLV_BOOL SetPosition(int64_t position) noexcept override;
    // Whole frames only: at most Count div BytesPerBlock of them.
    int32_t Read(void* buffer, int32_t count) noexcept override;

    bool Initialized() const { return initialized_; }
    Integer BytesPerBlock() const { return bytesPerBlock_; }
    IZOLVStream* Stream() const { return stream_.Get(); }

protected:
    // The stream information; BytesPerBlock follows from it.
    void SetStreamInfo(Integer channels, Integer sampleRate, Integer bits, Int64 frames);
    virtual Int64 DoGetPosition() = 0; // frames
    virtual bool DoSeek(Int64 frame) = 0;
    virtual Int64 DoRead(void* buffer, Integer frames) = 0; // frames read

    bool initialized_ = false;

private:
    ComPtr<IZOLVStream> stream_;
    Integer bitsPerSample_ = 0;
    Integer bytesPerBlock_ = 0;
    Integer channels_ = 0;
    Integer sampleRate_ = 0;
    Int64 totalFrames_ = 0;
};

// Takes a stream only when its first four bytes are the signature; the decoder must then come
// up Initialized.
class TZOLVCustomLibraryDecoderExtension : public TInterfacedObject, public IZOLVExtensionAudioDecoder {
    ZOLV_CLASS(TZOLVCustomLibraryDecoderExtension, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAudioDecoder)
public:
    explicit TZOLVCustomLibraryDecoderExtension(std::string_view signature) : signature_(signature) {}
    HRESULT CreateDecoder(IZOLVStream* stream, Cardinal flags, IZOLVErrorInfo* errorInfo,
                          IZOLVAudioDecoder** decoder) noexcept override;

protected:
    // A decoder over the stream (at position 0).
    virtual ComPtr<TZOLVCustomLibraryDecoder> NewDecoder(IZOLVStream* stream) = 0;

private:
    std::string_view signature_;
};

class TZOLVCustomLibraryDecoderPlugin : public TZOLVCustomWrappedPlugin {
    ZOLV_CLASS(TZOLVCustomLibraryDecoderPlugin, TZOLVCustomWrappedPlugin)
public:
    // Name and full description (the extensions) as given; author and short description from
    // the library's details, with its version.
    TZOLVCustomLibraryDecoderPlugin(HMODULE module, const UnicodeString& fileName,
                                    TZOLVPluginManager* manager,
                                    std::unique_ptr<TZOLVCustomDecoderLibrary> library,
                                    const UnicodeString& name, const UnicodeString& extensions,
                                    const UnicodeString& formatName);
    // The factory goes before the library it calls into.
    ~TZOLVCustomLibraryDecoderPlugin() override;

    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_DECODER; }
    // The factory and the file format, when the library has every function.
    HRESULT Initialize(IZOLVCore* core) noexcept override;

    // Nil until Initialize found the library whole.
    IZOLVExtensionAudioDecoder* DecoderExtension() const { return extension_.Get(); }

protected:
    virtual ComPtr<IZOLVExtensionAudioDecoder> NewExtension() = 0;
    TZOLVCustomDecoderLibrary* BaseLibrary() const { return library_.get(); }

private:
    std::unique_ptr<TZOLVCustomDecoderLibrary> library_;
    ComPtr<IZOLVExtensionAudioDecoder> extension_;
    UnicodeString formatName_;
};
