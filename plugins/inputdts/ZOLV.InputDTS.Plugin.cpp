/*
 * Connects the DTS parser and decoder to the host's plug-in interfaces. The exported function
 * makes the plug-in, and its Initialize registers a decoder extension and a file format with the
 * core. The host then calls CreateDecoder for each stream and gets an object that forwards its
 * calls to the TDCADecoder it owns. GetSize, GetPosition and SetPosition count bytes of decoded
 * floats, not bytes of the file. Creating and reading catch exceptions, because one leaving a
 * noexcept method would end the process.
 */
#include "plugins/inputdts/ZOLV.InputDTS.Plugin.h"

namespace dts {

// --- TZOLVDCAPlugin ------------------------------------------------------------------------

const char16_t* TZOLVDCAPlugin::InfoGet(int32_t index) noexcept {
    switch (index) {
    case ZOLV_PLUGIN_INFO_NAME:
        return u"Digital Theater System (DTS) v1.21";
    case ZOLV_PLUGIN_INFO_AUTHOR:
        return u"The ZOLV3 developers";
    case ZOLV_PLUGIN_INFO_DESCRIPTION:
        return u"Based on the libdca.dll";
    case ZOLV_PLUGIN_INFO_FULL_DESCRIPTION:
        return u"Decodes with libdca; see https://www.videolan.org/developers/libdca.html for more "
               u"information.";
    default:
        return nullptr;
    }
}

HRESULT TZOLVDCAPlugin::Initialize(IZOLVCore* core) noexcept {
    const HRESULT result = TZOLVCustomPlugin::Initialize(core);
    // A core that the base class refuses gets no extensions.
    if (FAILED(result)) return result;
    try {
        TZOLVPtr<IZOLVExtensionAudioDecoder> decoders(new TZOLVDCADecoderExtension(this));
        core->RegisterExtension(IZOLVServiceAudioDecoders::IID, decoders.Get());
        // WAV is listed because DTS also travels inside WAV files. Whether a given one holds DTS
        // is settled by the frame scan in CreateDecoder.
        TZOLVPtr<IZOLVExtensionFileFormat> format(new TZOLVExtensionFileFormat(
            u"Digital Theater System (DTS)", u"*.dts;*.wav;", ZOLV_FILEFORMAT_AUDIO));
        core->RegisterExtension(IZOLVServiceFileFormats::IID, format.Get());
    } catch (...) {
        // Out of memory: the plug-in stays without extensions, as the base's result says nothing of them.
    }
    return result;
}

// --- TZOLVDCADecoderExtension --------------------------------------------------------------

HRESULT TZOLVDCADecoderExtension::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return zolv::sdk::Answer(iid, obj, static_cast<IZOLVExtensionAudioDecoder*>(this));
}

HRESULT TZOLVDCADecoderExtension::CreateDecoder(IZOLVStream* stream, uint32_t, IZOLVErrorInfo*,
                                                IZOLVAudioDecoder** decoder) noexcept {
    // The out pointer is cleared before anything can fail, so the caller finds null after each
    // later error.
    if (!decoder) return E_POINTER;
    *decoder = nullptr;
    if (!stream) return E_FAIL;
    try {
        auto parser = std::make_unique<TDCAParser>(stream);
        // Without a DTS frame in the scan window the stream is refused, which leaves a PCM WAV to
        // another decoder.
        if (!parser->Initialize()) return E_FAIL;
        // Ownership moves inwards to outwards, from parser to decoder to interface object; Detach
        // then passes the reference on to the caller.
        TZOLVPtr<IZOLVAudioDecoder> result(
            new TZOLVDCADecoder(std::make_unique<TDCADecoder>(std::move(parser))));
        *decoder = result.Detach();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

// --- TZOLVDCADecoder -----------------------------------------------------------------------

HRESULT TZOLVDCADecoder::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return zolv::sdk::Answer(iid, obj, static_cast<IZOLVAudioDecoder*>(this));
}

ZOLV_BOOL TZOLVDCADecoder::GetFileInfo(IZOLVFileInfo* info) noexcept {
    if (info) {
        info->SetValueAsFloat(ZOLV_FILEINFO_DURATION, decoder_->Duration());
        // In kbit/s: 1411200 bit/s is reported as 1411.
        info->SetValueAsInt32(ZOLV_FILEINFO_BITRATE, decoder_->Bitrate());
        info->SetValueAsInt32(ZOLV_FILEINFO_CHANNELS, decoder_->Channels());
        info->SetValueAsInt32(ZOLV_FILEINFO_SAMPLERATE, decoder_->SampleRate());
        // The size of the source, unlike GetSize, which tells the decoded size.
        info->SetValueAsInt64(ZOLV_FILEINFO_FILESIZE, decoder_->StreamSize());
    }
    return ZOLV_TRUE;
}

ZOLV_BOOL TZOLVDCADecoder::GetStreamInfo(int32_t* sampleRate, int32_t* channels,
                                         int32_t* sampleFormat) noexcept {
    if (sampleRate) *sampleRate = decoder_->SampleRate();
    if (channels) *channels = decoder_->Channels();
    if (sampleFormat) *sampleFormat = ZOLV_SAMPLE_FORMAT_FLOAT;
    return ZOLV_TRUE;
}

int64_t TZOLVDCADecoder::GetSize() noexcept {
    return decoder_->RawSize();
}

int64_t TZOLVDCADecoder::GetPosition() noexcept {
    return decoder_->RawPosition();
}

ZOLV_BOOL TZOLVDCADecoder::SetPosition(int64_t position) noexcept {
    decoder_->SetRawPosition(position);
    return ZOLV_TRUE;
}

int32_t TZOLVDCADecoder::Read(void* buffer, int32_t count) noexcept {
    if (!buffer || count <= 0) return 0;
    try {
        return decoder_->Read(buffer, count);
    } catch (...) {
        // The caller can't tell this from the end of the stream.
        return 0;
    }
}

} // namespace dts

// Stands outside the namespace because hosts look it up by this exact name.
ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    return ZOLVPluginMakeHeader<dts::TZOLVDCAPlugin>(header);
}
