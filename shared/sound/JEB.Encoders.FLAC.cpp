#include "shared/sound/JEB.Encoders.FLAC.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/NUQ.Images.Container.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Encoders.FLAC.Api.h"
#include "shared/sound/JEB.Encoders.Helpers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

ZOLV_CLASS_IMPL(TJEBFLACEncoderSettings)
ZOLV_CLASS_IMPL(TJEBFLACEncoder)
ZOLV_CLASS_IMPL(TJEBFLACEncoderStream)

namespace {

using namespace flacApi;

TJEBEncoderLibrary& Library() {
    static TJEBEncoderLibrary library;
    return library;
}
TFLACApi api{};

bool BindApi() {
    TJEBEncoderLibrary& lib = Library();
    if (!lib.Loaded() && !lib.Load({u"libFLAC.so.12"}) && !lib.Load({u"libFLAC.so.8"})) return false;
    bool ok = lib.Bind(api.encoder_new, "FLAC__stream_encoder_new") &&
              lib.Bind(api.encoder_delete, "FLAC__stream_encoder_delete") &&
              lib.Bind(api.set_verify, "FLAC__stream_encoder_set_verify") &&
              lib.Bind(api.set_channels, "FLAC__stream_encoder_set_channels") &&
              lib.Bind(api.set_bits_per_sample, "FLAC__stream_encoder_set_bits_per_sample") &&
              lib.Bind(api.set_sample_rate, "FLAC__stream_encoder_set_sample_rate") &&
              lib.Bind(api.set_compression_level, "FLAC__stream_encoder_set_compression_level") &&
              lib.Bind(api.metadata_new, "FLAC__metadata_object_new") &&
              lib.Bind(api.metadata_delete, "FLAC__metadata_object_delete") &&
              lib.Bind(api.comment_append, "FLAC__metadata_object_vorbiscomment_append_comment") &&
              lib.Bind(api.picture_set_data, "FLAC__metadata_object_picture_set_data") &&
              lib.Bind(api.set_metadata, "FLAC__stream_encoder_set_metadata") &&
              lib.Bind(api.init_stream, "FLAC__stream_encoder_init_stream") &&
              lib.Bind(api.process_interleaved, "FLAC__stream_encoder_process_interleaved") &&
              lib.Bind(api.finish, "FLAC__stream_encoder_finish");
    if (!ok) {
        lib.Unload();
        return false;
    }
    lib.Bind(api.picture_set_mime_type, "FLAC__metadata_object_picture_set_mime_type");
    return true;
}

const char* MimeOf(INUQImageContainer* image) {
    TSize size{};
    switch (image->GetInfo(size)) {
    case ifJPG:
        return "image/jpeg";
    case ifPNG:
        return "image/png";
    case ifGIF:
        return "image/gif";
    case ifBMP:
        return "image/bmp";
    default:
        return nullptr;
    }
}

} // namespace

// --- Settings

UnicodeString TJEBFLACEncoderSettings::GetParamsInfo() const {
    return TJEBCustomWaveEncoderSettings::GetParamsInfo() + u" / Compression: " + IntToStr(Compression);
}

void TJEBFLACEncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigLoad(ini, section);
    Compression = std::clamp(ini->ReadInteger(section, u"Compression", 5), 0, 8);
}

void TJEBFLACEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigSave(ini, section);
    ini->WriteInteger(section, u"Compression", Compression);
}

// --- Encoder

std::unique_ptr<TJEBCustomEncoderSettings> TJEBFLACEncoder::CreateSettings() {
    return std::make_unique<TJEBFLACEncoderSettings>();
}

void TJEBFLACEncoder::PopulateFormatList() {
    static_cast<const TJEBFLACEncoderSettings*>(GetSettings())
        ->Populate(formats_, {8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000},
                   {sf16, sf24}, {1, 2, 4, 6});
}

std::unique_ptr<TJEBCustomEncoderStream> TJEBFLACEncoder::CreateEncoderStream(const UnicodeString& fileName,
                                                                              const TJEBStreamFormat& format,
                                                                              TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBFLACEncoderStream>(
        fileName, format, fileInfo, static_cast<const TJEBFLACEncoderSettings*>(GetSettings())->Compression);
}

// --- Stream

TJEBFLACEncoderStream::TJEBFLACEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                             TNUQFileInfo* fileInfo, Integer compression)
    : TJEBCustomEncoderFileStream(fileName, format, fileInfo) {
    BufferSize = Cardinal(format.FrameSize * 1024);
    OpenStream();
    encoder_ = api.encoder_new ? api.encoder_new() : nullptr;
    if (!encoder_) RaiseError(u"FLAC encoder cannot be created");
    samples_.resize(std::size_t(format.Channels) * 1024);
    try {
        SetupEncoder(compression);
    } catch (...) {
        api.encoder_delete(encoder_);
        encoder_ = nullptr;
        throw;
    }
}

TJEBFLACEncoderStream::~TJEBFLACEncoderStream() {
    if (encoder_) {
        api.finish(encoder_);
        api.encoder_delete(encoder_);
    }
}

void TJEBFLACEncoderStream::SetupEncoder(Integer compression) {
    void* comments = api.metadata_new(FLACMetadataVorbisComment);
    void* picture = nullptr;
    const auto release = [&] {
        if (comments) api.metadata_delete(comments);
        if (picture) api.metadata_delete(picture);
    };
    if (!comments) RaiseError(u"FLAC metadata cannot be created");
    for (auto& [name, value] : EncoderVorbisComments(FileInfo.get(), true)) {
        std::string entry = name + "=" + value;
        api.comment_append(comments, {std::uint32_t(entry.size()), reinterpret_cast<Byte*>(entry.data())}, 1);
    }
    if (INUQImageContainer* art = FileInfo->GetAlbumArt().Get();
        art && art->GetDataSize() > 0 && art->GetDataSize() < 0x1000000) {
        picture = api.metadata_new(FLACMetadataPicture);
        if (picture) {
            api.picture_set_data(picture, static_cast<Byte*>(art->GetDataPtr()),
                                 std::uint32_t(art->GetDataSize()), 1);
            // Players look for the picture by its type.
            if (const char* mime = MimeOf(art); mime && api.picture_set_mime_type)
                api.picture_set_mime_type(picture, const_cast<char*>(mime), 1);
        }
    }
    api.set_channels(encoder_, unsigned(Format.Channels));
    api.set_bits_per_sample(encoder_, unsigned(Format.BitDepth()));
    api.set_sample_rate(encoder_, unsigned(Format.SampleRate));
    api.set_compression_level(encoder_, unsigned(compression));
    api.set_verify(encoder_, 1);
    void* blocks[2] = {comments, picture};
    MetadataBlocks = picture ? 2 : 1;
    api.set_metadata(encoder_, blocks, unsigned(MetadataBlocks));
    const int status = api.init_stream(encoder_, &WriteCallback, &SeekCallback, &TellCallback, nullptr, this);
    // The encoder copied what it needs.
    release();
    if (status != FLACInitOk)
        throw EJEBEncoderStream(u"FLACStreamEncoderInitStream failed. Error code: %d", {status});
}

bool TJEBFLACEncoderStream::Write(const void* data, Integer length) {
    if (!encoder_ || length < 0) return false;
    const Byte* p = static_cast<const Byte*>(data);
    Integer frames = length / Format.FrameSize;
    // Blocks larger than the preferred size go in pieces.
    while (frames > 0) {
        const Integer n = std::min(frames, 1024);
        EncoderSamplesToInt32(p, n * Format.Channels, Format.SampleFormat, samples_.data());
        if (!api.process_interleaved(encoder_, samples_.data(), unsigned(n))) return false;
        p += std::size_t(n) * std::size_t(Format.FrameSize);
        frames -= n;
    }
    return true;
}

int TJEBFLACEncoderStream::WriteCallback(const void*, const Byte* buffer, std::size_t bytes, unsigned,
                                         unsigned, void* self) {
    auto* s = static_cast<TJEBFLACEncoderStream*>(self);
    return s->stream_ && s->stream_->Write(buffer, Int64(bytes)) == Int64(bytes) ? FLACWriteOk
                                                                                 : FLACWriteFatalError;
}

int TJEBFLACEncoderStream::SeekCallback(const void*, UInt64 offset, void* self) {
    auto* s = static_cast<TJEBFLACEncoderStream*>(self);
    return s->stream_ && s->stream_->Seek(Int64(offset), soBeginning) == Int64(offset) ? FLACSeekOk
                                                                                       : FLACSeekError;
}

int TJEBFLACEncoderStream::TellCallback(const void*, UInt64* offset, void* self) {
    auto* s = static_cast<TJEBFLACEncoderStream*>(self);
    *offset = s->stream_ ? UInt64(s->stream_->Position()) : 0;
    return FLACTellOk;
}

// --- Registration

bool FLACEncoderRegister() {
    return EncoderRegisterOnce(u"FLAC", &BindApi, [] { return rtl::Create<TJEBFLACEncoder>(); });
}

namespace {
void InitializeFLAC() {
    FLACEncoderRegister();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 611, "JEB.Encoders.FLAC", &InitializeFLAC, nullptr);
