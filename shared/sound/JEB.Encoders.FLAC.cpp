/*
 * Encodes PCM to FLAC by calling libFLAC through a table of function pointers filled at run time.
 * At program start the registration binds that table, and the encoder object then offers formats
 * and creates streams with the configured compression. A stream opens its file, sets up the
 * library encoder with tags and cover art, then converts incoming PCM to 32-bit samples and passes
 * them on in pieces. The library sends its output back through static callbacks that write to the
 * stream's file, so that file must be open from before the encoder's setup until after its finish.
 */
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

// One table shared by all FLAC streams. Its pointers are null until BindFLAC succeeds, which is
// why the stream constructor tests encoder_new before calling it.
flacApi::TFLACApi flac{};

// Tries the newer soname first and the older one only if that fails to load. A library that loads
// but lacks a required function fails the whole binding, and EncoderUnbind then clears the
// pointers already set, so none is left pointing into an unloaded library. The MIME setter is
// bound afterwards because it is optional: its absence leaves a null pointer that SetupEncoder
// tests.
bool BindFLAC() {
    TJEBEncoderLibrary& lib = EncoderLibrary<flacApi::TFLACApi>();
    if (!lib.Loaded() && !lib.Load({u"libFLAC.so.12"}) && !lib.Load({u"libFLAC.so.8"})) return false;
    bool ok = lib.Bind(flac.encoder_new, "FLAC__stream_encoder_new") &&
              lib.Bind(flac.encoder_delete, "FLAC__stream_encoder_delete") &&
              lib.Bind(flac.set_verify, "FLAC__stream_encoder_set_verify") &&
              lib.Bind(flac.set_channels, "FLAC__stream_encoder_set_channels") &&
              lib.Bind(flac.set_bits_per_sample, "FLAC__stream_encoder_set_bits_per_sample") &&
              lib.Bind(flac.set_sample_rate, "FLAC__stream_encoder_set_sample_rate") &&
              lib.Bind(flac.set_compression_level, "FLAC__stream_encoder_set_compression_level") &&
              lib.Bind(flac.metadata_new, "FLAC__metadata_object_new") &&
              lib.Bind(flac.metadata_delete, "FLAC__metadata_object_delete") &&
              lib.Bind(flac.comment_append, "FLAC__metadata_object_vorbiscomment_append_comment") &&
              lib.Bind(flac.picture_set_data, "FLAC__metadata_object_picture_set_data") &&
              lib.Bind(flac.set_metadata, "FLAC__stream_encoder_set_metadata") &&
              lib.Bind(flac.init_stream, "FLAC__stream_encoder_init_stream") &&
              lib.Bind(flac.process_interleaved, "FLAC__stream_encoder_process_interleaved") &&
              lib.Bind(flac.finish, "FLAC__stream_encoder_finish");
    if (!ok) {
        EncoderUnbind(flac);
        return false;
    }
    lib.Bind(flac.picture_set_mime_type, "FLAC__metadata_object_picture_set_mime_type");
    return true;
}

// Null for an image kind not listed here; the picture is then still embedded, but its MIME type is
// not set.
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
    // Keeps the level within 0 to 8 whatever the ini holds: 12 becomes 8, -1 becomes 0, and a
    // missing key gives 5.
    Compression = std::clamp(ini->ReadInteger(section, u"Compression", 5), 0, 8);
}

void TJEBFLACEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigSave(ini, section);
    ini->WriteInteger(section, u"Compression", Compression);
}

// --- Encoder

std::unique_ptr<TJEBCustomEncoderSettings> TJEBFLACEncoder::CreateSettings() {
    // PopulateFormatList and CreateEncoderStream cast GetSettings() to this class without a check,
    // so the type made here must stay the same or derive from it.
    return std::make_unique<TJEBFLACEncoderSettings>();
}

TJEBFormatCandidates TJEBFLACEncoder::Candidates() {
    return {
        {8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000}, {sf16, sf24}, {1, 2, 4, 6}};
}

void TJEBFLACEncoder::PopulateFormatList() {
    static_cast<const TJEBFLACEncoderSettings*>(GetSettings())->Populate(formats_, Candidates());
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
    // 1024 frames is the piece size shared by BufferSize, samples_ and the loop in Write. For
    // 16-bit stereo a frame is 4 bytes, so BufferSize is 4096 and samples_ holds 2048 integers.
    // Raising the limit in Write alone would overrun samples_.
    BufferSize = Cardinal(format.FrameSize * 1024);
    OpenStream();
    encoder_ = flac.encoder_new ? flac.encoder_new() : nullptr;
    if (!encoder_) RaiseError(u"FLAC encoder cannot be created");
    samples_.resize(std::size_t(format.Channels) * 1024);
    try {
        // A constructor that throws does not get its destructor run, so the library encoder has to
        // be deleted here before the error goes on to the caller.
        SetupEncoder(compression);
    } catch (...) {
        flac.encoder_delete(encoder_);
        encoder_ = nullptr;
        throw;
    }
}

TJEBFLACEncoderStream::~TJEBFLACEncoderStream() {
    if (encoder_) {
        // Finishing flushes the last samples and goes back to the start of the file to complete
        // the STREAMINFO block, so it calls the write and seek callbacks. That works here because
        // stream_ belongs to the base class, which is destroyed only after this body.
        flac.finish(encoder_);
        flac.encoder_delete(encoder_);
    }
}

void TJEBFLACEncoderStream::SetupEncoder(Integer compression) {
    void* comments = flac.metadata_new(flacApi::FLACMetadataVorbisComment);
    void* picture = nullptr;
    const auto release = [&] {
        if (comments) flac.metadata_delete(comments);
        if (picture) flac.metadata_delete(picture);
    };
    if (!comments) RaiseError(u"FLAC metadata cannot be created");
    for (auto& [name, value] : EncoderVorbisComments(FileInfo.get(), true)) {
        // A Vorbis comment is one "name=value" text with an explicit length: "Title" and "Intro"
        // give "Title=Intro", 11 bytes. The final 1 asks the library to copy it, needed because
        // entry dies at the end of each pass.
        std::string entry = name + "=" + value;
        flac.comment_append(comments, {std::uint32_t(entry.size()), reinterpret_cast<Byte*>(entry.data())},
                            1);
    }
    // FLAC stores the length of a metadata block in 24 bits, so image data of 0x1000000 bytes (16
    // MiB) or more cannot fit. Such art is left out and the audio is encoded without it.
    if (INUQImageContainer* art = FileInfo->GetAlbumArt().Get();
        art && art->GetDataSize() > 0 && art->GetDataSize() < 0x1000000) {
        picture = flac.metadata_new(flacApi::FLACMetadataPicture);
        if (picture) {
            flac.picture_set_data(picture, static_cast<Byte*>(art->GetDataPtr()),
                                  std::uint32_t(art->GetDataSize()), 1);
            // Players look for the picture by its type.
            if (const char* mime = MimeOf(art); mime && flac.picture_set_mime_type)
                flac.picture_set_mime_type(picture, const_cast<char*>(mime), 1);
        }
    }
    // libFLAC accepts these settings only before init_stream, so a new one belongs above that
    // call.
    flac.set_channels(encoder_, unsigned(Format.Channels));
    flac.set_bits_per_sample(encoder_, unsigned(Format.BitDepth()));
    flac.set_sample_rate(encoder_, unsigned(Format.SampleRate));
    flac.set_compression_level(encoder_, unsigned(compression));
    // With verify on, the library decodes its own output and compares it with the input; a
    // mismatch makes process_interleaved fail, and Write then returns false.
    flac.set_verify(encoder_, 1);
    void* blocks[2] = {comments, picture};
    MetadataBlocks = picture ? 2 : 1;
    flac.set_metadata(encoder_, blocks, unsigned(MetadataBlocks));
    // This call already writes the stream header and metadata through WriteCallback, so OpenStream
    // must have run before it.
    const int status =
        flac.init_stream(encoder_, &WriteCallback, &SeekCallback, &TellCallback, nullptr, this);
    // The encoder copied what it needs.
    release();
    if (status != flacApi::FLACInitOk)
        throw EJEBEncoderStream(u"FLACStreamEncoderInitStream failed. Error code: %d", {status});
}

// Counts in whole frames, so bytes after the last complete frame are not encoded, and a zero
// length succeeds without calling the library. A block of 2500 frames goes as 1024, 1024 and 452.
bool TJEBFLACEncoderStream::Write(const void* data, Integer length) {
    if (!encoder_ || length < 0) return false;
    const Byte* p = static_cast<const Byte*>(data);
    Integer frames = length / Format.FrameSize;
    // Blocks larger than the preferred size go in pieces.
    while (frames > 0) {
        const Integer n = std::min(frames, 1024);
        EncoderSamplesToInt32(p, n * Format.Channels, Format.SampleFormat, samples_.data());
        if (!flac.process_interleaved(encoder_, samples_.data(), unsigned(n))) return false;
        p += std::size_t(n) * std::size_t(Format.FrameSize);
        frames -= n;
    }
    return true;
}

// A short write counts as a fatal error, which stops the encoder and surfaces as a false result
// from Write.
int TJEBFLACEncoderStream::WriteCallback(const void*, const Byte* buffer, std::size_t bytes, unsigned,
                                         unsigned, void* self) {
    auto* s = static_cast<TJEBFLACEncoderStream*>(self);
    return s->stream_ && s->stream_->Write(buffer, Int64(bytes)) == Int64(bytes)
               ? flacApi::FLACWriteOk
               : flacApi::FLACWriteFatalError;
}

int TJEBFLACEncoderStream::SeekCallback(const void*, UInt64 offset, void* self) {
    auto* s = static_cast<TJEBFLACEncoderStream*>(self);
    return s->stream_ && s->stream_->Seek(Int64(offset), soBeginning) == Int64(offset)
               ? flacApi::FLACSeekOk
               : flacApi::FLACSeekError;
}

int TJEBFLACEncoderStream::TellCallback(const void*, UInt64* offset, void* self) {
    auto* s = static_cast<TJEBFLACEncoderStream*>(self);
    *offset = s->stream_ ? UInt64(s->stream_->Position()) : 0;
    return flacApi::FLACTellOk;
}

// --- Registration

bool FLACEncoderRegister() {
    return EncoderRegisterOnce(u"FLAC", &BindFLAC, [] { return rtl::Create<TJEBFLACEncoder>(); });
}

namespace {
void InitializeFLAC() {
    FLACEncoderRegister();
}
} // namespace

// No finalizer is given: the library stays loaded until the static object in EncoderLibrary is
// destroyed at exit.
RTL_REGISTER_UNIT("ZOLV.Shared", 611, "JEB.Encoders.FLAC", &InitializeFLAC, nullptr);
