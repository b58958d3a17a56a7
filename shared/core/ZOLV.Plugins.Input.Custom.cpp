/*
 * Supplies the common part of decoders built on external libraries. A plug-in registers a decoder
 * extension and a file format with the core; the extension checks a stream's signature and creates
 * the decoder. The decoder base converts between the byte counts of the decoder interface and the
 * frames its DoRead, DoSeek and DoGetPosition work in. SetStreamInfo has to supply the block size
 * first, because without it sizes and positions are 0 and reads and seeks fail.
 */
#include "shared/core/ZOLV.Plugins.Input.Custom.h"

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "zolv/apiWrappers.h"

#include <limits>

ZOLV_CLASS_IMPL(TZOLVCustomLibraryDecoder)
ZOLV_CLASS_IMPL(TZOLVCustomLibraryDecoderExtension)
ZOLV_CLASS_IMPL(TZOLVCustomLibraryDecoderPlugin)

Integer ZOLVSampleFormatOfBits(Integer bits) {
    switch (bits) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        // Marks a depth without a format code; GetStreamInfo then returns false, though it still
        // fills its outputs.
        return 0;
    }
}

bool ZOLVStreamSeekExact(IZOLVStream* stream, Int64 position) {
    // The position is read back because a successful Seek alone does not prove that the stream
    // landed there.
    return stream && SUCCEEDED(stream->Seek(position, 0)) && stream->GetPosition() == position;
}

// --- TZOLVCustomLibraryDecoder ----------------------------------------------------------------

void TZOLVCustomLibraryDecoder::SetStreamInfo(Integer channels, Integer sampleRate, Integer bits,
                                              Int64 frames) {
    // A block is one frame over all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes.
    channels_ = channels;
    sampleRate_ = sampleRate;
    bitsPerSample_ = bits;
    totalFrames_ = frames;
    // Outside values: a depth or channel count no frame can have gives no frame size.
    bytesPerBlock_ = channels > 0 && channels <= 64 && bits > 0 && bits <= 64 ? channels * bits / 8 : 0;
}

ZOLV_BOOL TZOLVCustomLibraryDecoder::GetStreamInfo(int32_t* sampleRate, int32_t* channels,
                                                   int32_t* sampleFormat) noexcept {
    const Integer format = ZOLVSampleFormatOfBits(bitsPerSample_);
    if (sampleRate) *sampleRate = sampleRate_;
    if (channels) *channels = channels_;
    if (sampleFormat) *sampleFormat = format;
    return format > 0 ? ZOLV_TRUE : ZOLV_FALSE;
}

int64_t TZOLVCustomLibraryDecoder::GetSize() noexcept {
    if (totalFrames_ <= 0 || bytesPerBlock_ <= 0) return 0;
    // Dividing the limit avoids the overflow that multiplying first could cause; a size that does
    // not fit is reported as 0, like an unknown one.
    if (totalFrames_ > std::numeric_limits<Int64>::max() / bytesPerBlock_) return 0;
    return totalFrames_ * bytesPerBlock_;
}

int64_t TZOLVCustomLibraryDecoder::GetAvailableData() noexcept {
    return GetSize() - GetPosition();
}

int64_t TZOLVCustomLibraryDecoder::GetPosition() noexcept {
    try {
        const Int64 frame = DoGetPosition();
        return frame > 0 ? frame * bytesPerBlock_ : 0;
    } catch (...) {
        return 0;
    }
}

ZOLV_BOOL TZOLVCustomLibraryDecoder::SetPosition(int64_t position) noexcept {
    if (bytesPerBlock_ <= 0 || position < 0) return ZOLV_FALSE;
    try {
        // Rounds down to a whole frame: with 4-byte blocks, byte 4099 seeks to frame 1024, which
        // is byte 4096.
        return DoSeek(position / bytesPerBlock_) ? ZOLV_TRUE : ZOLV_FALSE;
    } catch (...) {
        return ZOLV_FALSE;
    }
}

int32_t TZOLVCustomLibraryDecoder::Read(void* buffer, int32_t count) noexcept {
    if (!buffer || count <= 0 || bytesPerBlock_ <= 0) return 0;
    try {
        // Only whole frames are read: 4099 bytes at 4 per block ask for 1024 frames and return at
        // most 4096 bytes. A buffer smaller than one frame gives 0.
        const Integer frames = count / bytesPerBlock_;
        if (frames == 0) return 0;
        const Int64 read = DoRead(buffer, frames);
        // The cap keeps the result within count even if DoRead reports more frames than requested.
        return read > 0 ? int32_t(std::min<Int64>(read, frames) * bytesPerBlock_) : 0;
    } catch (...) {
        return 0;
    }
}

// --- TZOLVCustomLibraryDecoderExtension -------------------------------------------------------

HRESULT TZOLVCustomLibraryDecoderExtension::CreateDecoder(IZOLVStream* stream, Cardinal, IZOLVErrorInfo*,
                                                          IZOLVAudioDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    return ApiGuard([&] {
        if (!stream) return E_FAIL;
        char head[4];
        // The length is given explicitly, so zero bytes in the head compare like others, and only
        // a four-byte signature can match.
        if (stream->Read(head, 4) != 4 || std::string_view(head, 4) != signature_) return E_FAIL;
        // The decoder has to see the signature again, so the stream is rewound before it is handed
        // over.
        stream->Seek(0, 0);
        ComPtr<TZOLVCustomLibraryDecoder> made = NewDecoder(stream);
        if (!made || !made->Initialized()) return E_FAIL;
        *decoder = static_cast<IZOLVAudioDecoder*>(made.Detach());
        return S_OK;
    });
}

// --- TZOLVCustomLibraryDecoderPlugin ----------------------------------------------------------

TZOLVCustomLibraryDecoderPlugin::TZOLVCustomLibraryDecoderPlugin(
    HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager,
    std::unique_ptr<TZOLVCustomDecoderLibrary> library, const UnicodeString& name,
    const UnicodeString& extensions, const UnicodeString& formatName)
    : TZOLVCustomWrappedPlugin(module, fileName, manager), library_(std::move(library)),
      formatName_(formatName) {
    FName = name;
    FFullDescription = extensions;
    PluginGetFileDetails(module, FAuthor, FDescription);
    FDescription += u" v" + library_->VersionText();
}

TZOLVCustomLibraryDecoderPlugin::~TZOLVCustomLibraryDecoderPlugin() {
    try {
        TZOLVPlugin::Finalize();
    } catch (...) {
        // A destructor must not raise: the library is let go regardless.
    }
    // Dropped by hand so that this reference goes before library_ is destroyed, whatever the order
    // of the members.
    extension_ = nullptr;
}

HRESULT TZOLVCustomLibraryDecoderPlugin::Initialize(IZOLVCore* core) noexcept {
    const HRESULT result = TZOLVCustomWrappedPlugin::Initialize(core);
    // When the library did not load, the plug-in still starts with the base class's result but
    // registers neither decoder nor format.
    if (FAILED(result) || !library_->Initialized()) return result;
    return ApiGuard([&]() -> HRESULT {
        extension_ = NewExtension();
        core->RegisterExtension(IZOLVServiceAudioDecoders::IID, extension_.Get());
        ComPtr<IZOLVExtensionFileFormat> format =
            new TZOLVExtensionFileFormat(formatName_, FFullDescription, ZOLV_FILEFORMAT_AUDIO);
        core->RegisterExtension(IZOLVServiceFileFormats::IID, format.Get());
        return result;
    });
}
