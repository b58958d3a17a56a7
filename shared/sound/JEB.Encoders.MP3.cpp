/*
 * Encodes 16-bit PCM to MP3 through the LAME library's Blade-style interface, bound at run time
 * from the program's own folder. Settings are turned into a LAME configuration when a stream is
 * created, and the stream then writes an ID3v2 tag, the encoded chunks and, on destruction, the
 * flushed remainder and an ID3v1 tag. For variable and average bitrate the library finally adds
 * its info frame to the closed file. The bound functions are shared by all streams, so they must
 * stay loaded while a stream exists.
 */
#include "shared/sound/JEB.Encoders.MP3.h"

#include "platform/lame/lame_enc.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/JEB.Encoders.Helpers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

ZOLV_CLASS_IMPL(TJEBMP3EncoderSettings)
ZOLV_CLASS_IMPL(TJEBMP3Encoder)
ZOLV_CLASS_IMPL(TJEBMP3EncoderStream)

const char16_t* const LameQualityStr[10] = {
    u"220-260 kbps", u"200-250 kbps", u"170-210 kbps", u"155-195 kbps", u"145-185 kbps",
    u"110-150 kbps", u"91-135 kbps",  u"80-120 kbps",  u"65-105 kbps",  u"45-85 kbps"};

namespace {

// The types come from the declarations in lame_enc.h through decltype, which does not evaluate its
// operand, so nothing here needs linking against the library.
struct TLameApi {
    decltype(&beInitStream) init;
    decltype(&beEncodeChunk) encode;
    decltype(&beDeinitStream) deinit;
    decltype(&beCloseStream) close;
    decltype(&beVersion) version;
    decltype(&beWriteInfoTag) writeInfoTag; // optional
};

// Null until BindLame succeeds and null again after FinalizeMP3; the stream constructor and
// GetLameVersion test it for that reason.
TLameApi lame{};

[[noreturn]] void LameFails(const char16_t* what, BE_ERR code) {
    throw Exception(u"LAME.%s fails with code: %d", {UnicodeString(what), Integer(code)});
}

} // namespace

// The names are indexed by the enum's value, so their order must follow the enum. A value past the
// last one gives an empty text.
UnicodeString BitrateModeToName(TLameBitrateMode mode) {
    static const char16_t* names[] = {u"VBR", u"ABR", u"CBR"};
    return mode <= lbmCBR ? names[mode] : u"";
}

UnicodeString ChannelsModeToName(TLameChannelsMode mode) {
    static const char16_t* names[] = {u"Stereo", u"Joint Stereo", u"Mono"};
    return mode <= lcmMono ? names[mode] : u"";
}

// --- Settings

UnicodeString TJEBMP3EncoderSettings::GetParamsInfo() const {
    UnicodeString result =
        ChannelsModeToName(ChannelsMode) + u" / " + BitrateModeToName(BitrateMode) + u" / ";
    // Variable bitrate has no single rate to show, so the quality picks a typical range: 0 gives
    // "~ 220-260 kbps". The other modes show the rate itself, such as "Stereo / CBR / 256 kbps".
    if (BitrateMode == lbmVBR) return result + u"~ " + LameQualityStr[std::clamp(Quality, 0, 9)];
    return result + IntToStr(Bitrate) + u" kbps";
}

void TJEBMP3EncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // Clamping keeps the enum casts and the later lookups by mode and quality within their tables,
    // even if the ini was edited by hand.
    Bitrate = Cardinal(std::clamp(ini->ReadInteger(section, u"Bitrate", 256), 8, 320));
    BitrateMode = TLameBitrateMode(std::clamp(ini->ReadInteger(section, u"BitrateMode", lbmCBR), 0, 2));
    ChannelsMode = TLameChannelsMode(std::clamp(ini->ReadInteger(section, u"ChannelsMode", lcmStereo), 0, 2));
    Quality = std::clamp(ini->ReadInteger(section, u"Quality", 0), 0, 9);
}

void TJEBMP3EncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    ini->WriteInteger(section, u"Bitrate", Integer(Bitrate));
    ini->WriteInteger(section, u"BitrateMode", Integer(BitrateMode));
    ini->WriteInteger(section, u"ChannelsMode", Integer(ChannelsMode));
    ini->WriteInteger(section, u"Quality", Quality);
}

// --- Encoder

std::unique_ptr<TJEBCustomEncoderSettings> TJEBMP3Encoder::CreateSettings() {
    return std::make_unique<TJEBMP3EncoderSettings>();
}

void TJEBMP3Encoder::PopulateFormatList() {
    const auto* s = static_cast<const TJEBMP3EncoderSettings*>(GetSettings());
    // The channel count follows the chosen mode, so the list has to be filled again after that
    // setting changes. Only 16-bit formats are offered because Write reads its data as 16-bit
    // integers.
    const Integer channels = s->ChannelsMode == lcmMono ? 1 : 2;
    formats_.Clear();
    for (Integer rate : {32000, 44100, 48000})
        formats_.Add(sf16, channels, rate);
}

std::unique_ptr<TJEBCustomEncoderStream> TJEBMP3Encoder::CreateEncoderStream(const UnicodeString& fileName,
                                                                             const TJEBStreamFormat& format,
                                                                             TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBMP3EncoderStream>(fileName, format, fileInfo,
                                                  *static_cast<const TJEBMP3EncoderSettings*>(GetSettings()));
}

std::vector<Byte> MP3BuildConfig(const TJEBMP3EncoderSettings& s, Integer sampleRate) {
    BE_CONFIG_LHV1 c;
    // Fields not set below stay zero, so each bitrate mode only has to fill in its own.
    std::memset(&c, 0, sizeof(c));
    c.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = 1;
    c.dwStructSize = sizeof(c);
    c.dwSampleRate = std::uint32_t(sampleRate);
    c.dwMpegVersion = 1;
    // "Stereo" is stereo for every bitrate mode: dual channel would code two unrelated mono
    // programmes and waste the bitrate on music.
    c.nMode = s.ChannelsMode == lcmMono          ? BE_MP3_MODE_MONO
              : s.ChannelsMode == lcmJointStereo ? BE_MP3_MODE_JSTEREO
                                                 : BE_MP3_MODE_STEREO;
    switch (s.BitrateMode) {
    case lbmVBR:
        c.nPreset = 0;
        c.bEnableVBR = -1;
        c.nVBRQuality = std::clamp(s.Quality, 0, 9);
        c.nVbrMethod = 1;
        break;
    case lbmABR:
        c.nPreset = 11;
        // This field takes bits per second while the setting is in kbps, so 192 becomes 192000.
        // The constant mode's dwBitrate takes the kbps value unchanged.
        c.dwVbrAbr_bps = s.Bitrate * 1000;
        break;
    case lbmCBR:
        c.dwBitrate = s.Bitrate;
        c.nPreset = 12;
        break;
    }
    // Without its Xing/Info frame a variable-bitrate file shows a wrong length and seeks badly.
    c.bWriteVBRHeader = s.BitrateMode != lbmCBR ? 1 : 0;
    std::vector<Byte> bytes(sizeof(c));
    std::memcpy(bytes.data(), &c, sizeof(c));
    return bytes;
}

// --- Stream

TJEBMP3EncoderStream::TJEBMP3EncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                           TNUQFileInfo* fileInfo, const TJEBMP3EncoderSettings& settings)
    : TJEBCustomEncoderFileStream(fileName, format, fileInfo) {
    OpenStream();
    if (!lame.init) RaiseError(u"the MP3 library is not loaded");
    const std::vector<Byte> config = MP3BuildConfig(settings, format.SampleRate);
    // Remembered for the destructor, which must know whether an info frame is due once the
    // configuration is gone.
    infoTag_ = reinterpret_cast<const BE_CONFIG_LHV1*>(config.data())->bWriteVBRHeader != 0;
    std::uint32_t outputSize = 0;
    HBE_STREAM handle = 0;
    const BE_ERR code = lame.init(reinterpret_cast<const BE_CONFIG_LHV1*>(config.data()), &samplesPerChunk_,
                                  &outputSize, &handle);
    if (code != BE_ERR_SUCCESSFUL) LameFails(u"Init", code);
    handle_ = handle;
    // If the library reports 2304 samples per chunk, 4-byte stereo frames give 9216 bytes. That is
    // 4608 samples, or two chunks, which Write passes on in a single call.
    BufferSize = Cardinal(format.FrameSize) * samplesPerChunk_;
    output_.resize(std::size_t(outputSize) * 2);

    // An ID3v2 tag stands at the start of the file, so it is written before any audio.
    TQEKTagID3v2 tag;
    tag.Assign(FileInfo.get());
    TMemoryStream data;
    tag.BuildData(&data, 0, true);
    stream_->Write(data.Memory(), data.Size());
    stream_->Seek(0, soEnd);
}

TJEBMP3EncoderStream::~TJEBMP3EncoderStream() {
    if (!handle_) return;
    std::uint32_t bytes = std::uint32_t(output_.size());
    // Deinit hands over the audio still held in the encoder. It must be written before the ID3v1
    // tag, which belongs at the very end of the file.
    if (lame.deinit(handle_, output_.data(), &bytes) == BE_ERR_SUCCESSFUL && bytes <= output_.size())
        stream_->Write(output_.data(), bytes);
    try {
        TQEKTagID3v1 tag;
        tag.Assign(FileInfo.get());
        tag.WriteData(stream_.get());
    } catch (...) {
        // The audio is complete; a missing ID3v1 tag is no reason to lose it.
    }
    if (infoTag_ && lame.writeInfoTag) {
        // The library receives the file by name, so the stream is closed first. Anything written
        // through stream_ has to come before this point.
        CloseStream();
        lame.writeInfoTag(handle_, U8(FileName).c_str());
    } else {
        lame.close(handle_);
    }
}

bool TJEBMP3EncoderStream::Write(const void* data, Integer length) {
    if (!handle_ || length < 0) return false;
    const auto* p = static_cast<const std::int16_t*>(data);
    std::uint32_t samples = std::uint32_t(length / 2);
    // The library takes two chunks at a time into an output buffer sized for that.
    const std::uint32_t most = std::max<std::uint32_t>(2 * samplesPerChunk_, 2);
    // With 2304 samples per chunk, 10000 samples go as 4608, 4608 and 784. The lower limit of 2 on
    // most keeps the loop advancing even if the chunk size were 0. A library error raises an
    // exception, while a short write to the file returns false.
    while (samples > 0) {
        const std::uint32_t n = std::min(samples, most);
        std::uint32_t bytes = 0;
        const BE_ERR code = lame.encode(handle_, n, p, output_.data(), &bytes);
        if (code != BE_ERR_SUCCESSFUL) LameFails(u"Encode", code);
        if (bytes > output_.size() || stream_->Write(output_.data(), bytes) != Int64(bytes)) return false;
        p += n;
        samples -= n;
    }
    return true;
}

// --- Library

bool LameIsLoaded() {
    // BindLame unloads the library when a required function is missing, so once binding is over,
    // loaded also means that those functions are bound.
    return EncoderLibrary<TLameApi>().Loaded();
}

UnicodeString GetLameVersion() {
    if (!lame.version) return {};
    BE_VERSION v{};
    lame.version(&v);
    return u"v" + IntToStr(v.byMajorVersion) + u"." + IntToStr(v.byMinorVersion) + u" (" + IntToStr(v.byDay) +
           u"/" + IntToStr(v.byMonth) + u"/" + IntToStr(v.wYear) + u")";
}

namespace {
bool BindLame() {
    TJEBEncoderLibrary& lib = EncoderLibrary<TLameApi>();
    const bool ok = lib.Load({ConfigProgramPath() + u"System/Encoders/lame_enc.so"}) &&
                    lib.Bind(lame.close, "beCloseStream") && lib.Bind(lame.encode, "beEncodeChunk") &&
                    lib.Bind(lame.deinit, "beDeinitStream") && lib.Bind(lame.init, "beInitStream") &&
                    lib.Bind(lame.version, "beVersion");
    // Clearing the table along with unloading keeps a partly bound library from looking usable.
    // The flag records that the codec is missing.
    if (!ok) {
        EncoderUnbind(lame);
        IsOneOfPatentedCodecsMissing = true;
        return false;
    }
    // Optional, so its result is ignored; without it the destructor just closes the encoder and no
    // info frame is added.
    lib.Bind(lame.writeInfoTag, "beWriteInfoTag");
    return true;
}
} // namespace

bool MP3EncoderRegister() {
    return EncoderRegisterOnce(u"MP3", &BindLame, [] { return rtl::Create<TJEBMP3Encoder>(); });
}

namespace {
void InitializeMP3() {
    MP3EncoderRegister();
}
// Streams must be gone by now, since their destructors call through the pointers cleared here.
void FinalizeMP3() {
    EncoderUnbind(lame);
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 612, "JEB.Encoders.MP3", &InitializeMP3, &FinalizeMP3);
