/*
 * Encodes PCM to WavPack through library functions bound at run time into one shared table.
 * Registration at start-up binds that table and lists the encoder, whose settings decide the
 * offered formats and configure each new stream. A stream opens its output files, sets up a
 * library context and converts incoming frames to 32-bit integers for packing; the library hands
 * finished blocks back through a callback that writes them to disk. Destroying the stream
 * completes the file: samples are flushed, the digest is stored, the first block is rewritten with
 * the sample count, and the APEv2 tag is added after the files are closed.
 */
#include "shared/sound/JEB.Encoders.WavPack.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Encoders.Helpers.h"
#include "shared/sound/JEB.Encoders.WavPack.Api.h"

#include <algorithm>
#include <cstring>
#include <mutex>

ZOLV_CLASS_IMPL(TJEBWavPackEncoderSettings)
ZOLV_CLASS_IMPL(TJEBWavPackEncoder)
ZOLV_CLASS_IMPL(TJEBWavPackWriteStream)
ZOLV_CLASS_IMPL(TJEBWavPackEncoderStream)

namespace {

// Shared by all streams. It starts out all null, which lets the stream constructor detect that
// binding has not happened.
wavpackApi::TWavPackApi wavpack{};

// Succeeds only when every function is found. The chain of && stops at the first missing name and
// can leave the table half filled, so on failure the whole table goes to EncoderUnbind.
bool BindWavPack() {
    TJEBEncoderLibrary& lib = EncoderLibrary<wavpackApi::TWavPackApi>();
    if (!lib.Loaded() && !lib.Load({u"libwavpack.so.1"})) return false;
#define BIND(name) lib.Bind(wavpack.name, #name)
    const bool ok = BIND(WavpackGetErrorMessage) && BIND(WavpackOpenFileOutput) &&
                    BIND(WavpackSetConfiguration) && BIND(WavpackPackInit) && BIND(WavpackPackSamples) &&
                    BIND(WavpackFlushSamples) && BIND(WavpackStoreMD5Sum) && BIND(WavpackUpdateNumSamples) &&
                    BIND(WavpackCloseFile) && BIND(WavpackAppendTagItem) && BIND(WavpackWriteTag);
#undef BIND
    if (!ok) EncoderUnbind(wavpack);
    return ok;
}

// The library's way out to disk. The id is the pointer given to WavpackOpenFileOutput, so it must
// be exactly a TJEBWavPackWriteStream*, as the cast back from void* relies on that. A short write
// returns 0, which tells the library that the block failed.
int BlockOutput(void* id, void* data, std::int32_t count) {
    auto* stream = static_cast<TJEBWavPackWriteStream*>(id);
    if (!stream || count < 0) return 0;
    // UpdateSamplesCount later needs this size to read the first block back whole.
    if (stream->FirstBlockSize == 0) stream->FirstBlockSize = count;
    return stream->Write(data, count) == count ? 1 : 0;
}

// The template argument sets how many bytes are stored, so callers name the field's type
// explicitly. Copying bytes avoids writing through a pointer of the wrong type.
template <class T> void Put(Byte* record, std::size_t at, T value) {
    std::memcpy(record + at, &value, sizeof(T));
}

} // namespace

// --- Settings

void TJEBWavPackEncoderSettings::SetBitrate(Integer value) {
    bitrate_ = std::clamp(value, 24, 2048);
}

UnicodeString TJEBWavPackEncoderSettings::GetParamsInfo() const {
    static const char16_t* names[] = {u"Fast", u"Normal", u"High", u"Very High"};
    const UnicodeString base = TJEBCustomWaveEncoderSettings::GetParamsInfo();
    // Compression is a public field that can be assigned unchecked, so it is clamped again before
    // it indexes the names.
    if (Mode == wpmLossless)
        return base + u" / Lossless / Compression: " + names[std::clamp(Compression, 0, 3)];
    // Maps the allowed 24..2048 kbps onto 0..100 percent: 24 gives (2400 - 2400) / 2024 = 0, and
    // 2048 gives (204800 - 2400) / 2024 = 100.
    return base + u" / Hybrid / Quality: " + FormatFloat(u"0.00", (bitrate_ * 100.0 - 2400) / 2024) + u"%";
}

void TJEBWavPackEncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigLoad(ini, section);
    // Any stored number other than 1 loads as lossless, so an unknown mode cannot get into the
    // enum.
    Mode = ini->ReadInteger(section, u"Mode", 0) == 1 ? wpmHybrid : wpmLossless;
    SetBitrate(ini->ReadInteger(section, u"Bitrate", 24));
    Compression = std::clamp(ini->ReadInteger(section, u"Compression", 1), 0, 3);
    CorrectionFile = ini->ReadBool(section, u"CorrectionFile", false);
    IncludeMD5 = ini->ReadBool(section, u"IncludeMD5", true);
}

void TJEBWavPackEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigSave(ini, section);
    ini->WriteInteger(section, u"Mode", Integer(Mode));
    ini->WriteInteger(section, u"Bitrate", bitrate_);
    ini->WriteInteger(section, u"Compression", Compression);
    ini->WriteBool(section, u"CorrectionFile", CorrectionFile);
    ini->WriteBool(section, u"IncludeMD5", IncludeMD5);
}

// --- Encoder

std::unique_ptr<TJEBCustomEncoderSettings> TJEBWavPackEncoder::CreateSettings() {
    return std::make_unique<TJEBWavPackEncoderSettings>();
}

TJEBFormatCandidates TJEBWavPackEncoder::Candidates() {
    return {StdSampleRateList(), {sf08, sf16, sf24, sf32Int}, {1, 2}};
}

void TJEBWavPackEncoder::PopulateFormatList() {
    // The cast holds because CreateSettings makes this very type.
    static_cast<const TJEBWavPackEncoderSettings*>(GetSettings())->Populate(formats_, Candidates());
}

std::unique_ptr<TJEBCustomEncoderStream>
TJEBWavPackEncoder::CreateEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                        TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBWavPackEncoderStream>(
        fileName, format, fileInfo, *static_cast<const TJEBWavPackEncoderSettings*>(GetSettings()));
}

// --- Stream

TJEBWavPackEncoderStream::TJEBWavPackEncoderStream(const UnicodeString& fileName,
                                                   const TJEBStreamFormat& format, TNUQFileInfo* fileInfo,
                                                   const TJEBWavPackEncoderSettings& settings)
    : TJEBCustomEncoderStream(fileName, format, fileInfo) {
    // One buffer of 8192 frames is also the largest chunk that Write packs in one call.
    BufferSize = Cardinal(format.FrameSize * 8192);
    // The encoding controller starts a new part before the output reaches this size.
    MaxOutputBytes = 4294967295LL;
    wv_ = std::make_unique<TJEBWavPackWriteStream>(fileName);
    if (!wv_->GetIsValid()) RaiseError(u"Cannot create file " + fileName);
    // SetupEncoder asks for a correction file under the same two conditions; the flag and the
    // second stream must stay in step.
    if (settings.Mode == wpmHybrid && settings.CorrectionFile) {
        const UnicodeString wvcName = WideChangeFileExt(fileName, u".wvc");
        wvc_ = std::make_unique<TJEBWavPackWriteStream>(wvcName);
        if (!wvc_->GetIsValid()) RaiseError(u"Cannot create file " + wvcName);
    }
    if (!wavpack.WavpackOpenFileOutput) RaiseError(u"FWavPackOpenFileOutput failed");
    context_ = wavpack.WavpackOpenFileOutput(&BlockOutput, wv_.get(), wvc_.get());
    if (!context_) throw EJEBEncoderStream(u"FWavPackOpenFileOutput failed");
    samples_.resize(std::size_t(format.Channels) * 8192);
    // A constructor that throws does not run its own destructor, so the context has to be closed
    // here. The file streams are members and are released by themselves, after the context that
    // points at them.
    try {
        SetupEncoder(settings);
    } catch (...) {
        wavpack.WavpackCloseFile(context_);
        context_ = nullptr;
        throw;
    }
}

void TJEBWavPackEncoderStream::SetupEncoder(const TJEBWavPackEncoderSettings& s) {
    alignas(wavpackApi::kConfigAlign) Byte config[wavpackApi::kConfigSize] = {};
    Put<wavpackApi::TConfigField>(config, wavpackApi::kBitsPerSample, Format.BytesPerSample * 8);
    Put<wavpackApi::TConfigField>(config, wavpackApi::kBytesPerSample, Format.BytesPerSample);
    Put<wavpackApi::TConfigField>(config, wavpackApi::kChannels, Format.Channels);
    Put<wavpackApi::TConfigField>(config, wavpackApi::kSampleRate, Format.SampleRate);
    ChannelMask = Format.Channels == 2 ? 3 : 4;
    Put<wavpackApi::TConfigField>(config, wavpackApi::kChannelMask, ChannelMask);
    Integer flags = 0;
    if (s.Mode == wpmLossless) {
        // Indexed by Compression; Normal is the library's default and needs no flag.
        static const Integer byCompression[] = {wavpackApi::kFastFlag, 0, wavpackApi::kHighFlag,
                                                wavpackApi::kVeryHighFlag};
        flags = byCompression[std::clamp(s.Compression, 0, 3)];
    } else {
        // Hybrid mode ignores Compression. With a correction file and MD5 the flags come to 0x2008
        // | 0x80000 | 0x8000000 = 0x8082008.
        flags = wavpackApi::kHybridKbps | (s.CorrectionFile ? wavpackApi::kCreateWvc : 0);
        Put<wavpackApi::TConfigBitrate>(config, wavpackApi::kBitrate, float(s.GetBitrate()));
    }
    includeMD5_ = s.IncludeMD5;
    if (includeMD5_) flags |= wavpackApi::kMD5Flag;
    Flags = flags;
    Put<wavpackApi::TConfigField>(config, wavpackApi::kFlags, flags);
    // A sample count of -1 tells the library that the length is not known yet, which is why
    // UpdateSamplesCount must patch the first block at the end.
    if (!wavpack.WavpackSetConfiguration(context_, config, std::uint32_t(-1)))
        throw EJEBEncoderStream(UnicodeString(u"WavpackSetConfiguration failed: ") +
                                U16(wavpack.WavpackGetErrorMessage(context_)));
    if (!wavpack.WavpackPackInit(context_)) throw EJEBEncoderStream(u"FWavPackPackInit failed");
}

// Packs whole frames in chunks that fit samples_; bytes of an incomplete last frame are dropped.
// For example, 20000 frames go out as 8192, 8192 and 3616.
bool TJEBWavPackEncoderStream::Write(const void* data, Integer length) {
    if (!context_ || length < 0) return false;
    const Byte* p = static_cast<const Byte*>(data);
    Integer frames = length / Format.FrameSize;
    while (frames > 0) {
        const Integer n = std::min(frames, 8192);
        const Integer count = n * Format.Channels;
        EncoderSamplesToInt32(p, count, Format.SampleFormat, samples_.data());
        // The stored digest is the one a decoder checks: that of the PCM in the stored sample
        // size (floats are stored as the integers they became).
        if (includeMD5_) {
            if (Format.SampleFormat == sf32Float)
                md5_.Update(samples_.data(), NativeInt(count) * 4);
            else
                md5_.Update(p, NativeInt(n) * Format.FrameSize);
        }
        if (!wavpack.WavpackPackSamples(context_, samples_.data(), std::uint32_t(n))) return false;
        p += std::size_t(n) * std::size_t(Format.FrameSize);
        frames -= n;
    }
    return true;
}

// Each file has to stay under the size limit by itself, so the larger one counts, not the sum.
Int64 TJEBWavPackEncoderStream::GetOutputBytes() {
    const Int64 wv = wv_ ? wv_->GetSize() : 0;
    const Int64 wvc = wvc_ ? wvc_->GetSize() : 0;
    return std::max(wv, wvc);
}

// Reads the first block of the .wv file back, lets the library put the final sample count into it
// and writes it over the old one. The size does not change, so the blocks behind it stay intact.
// Nothing is done if no block was written, and a short read leaves the file as it was.
void TJEBWavPackEncoderStream::UpdateSamplesCount() {
    const Integer size = wv_->FirstBlockSize;
    if (size <= 0) return;
    std::vector<Byte> block(static_cast<std::size_t>(size));
    const Int64 position = wv_->Position();
    wv_->Seek(0, soBeginning);
    if (wv_->Read(block.data(), size) == size) {
        wavpack.WavpackUpdateNumSamples(context_, block.data());
        wv_->Seek(0, soBeginning);
        wv_->Write(block.data(), size);
    }
    wv_->Seek(position, soBeginning);
}

// Needs the context and wv_ still open, so it runs before the destructor releases the files.
// Clearing context_ makes a second call do nothing.
void TJEBWavPackEncoderStream::FinalizeEncoder() {
    if (!context_) return;
    wavpack.WavpackFlushSamples(context_);
    wavpack.WavpackWriteTag(context_);
    if (includeMD5_) {
        TMD5Byte16 digest = md5_.Final();
        wavpack.WavpackStoreMD5Sum(context_, digest.data());
        // The digest is stored as a new piece of metadata after the audio, and this second flush
        // is what writes it out.
        wavpack.WavpackFlushSamples(context_);
    }
    UpdateSamplesCount();
    wavpack.WavpackCloseFile(context_);
    context_ = nullptr;
}

TJEBWavPackEncoderStream::~TJEBWavPackEncoderStream() {
    const bool wrote = context_ != nullptr;
    FinalizeEncoder();
    // Both files are closed before the .wv file is opened again by name for its tag.
    wv_.reset();
    wvc_.reset();
    if (!wrote) return;
    try {
        TVUXFileStream file(FileName, fmOpenReadWrite);
        if (file.GetIsValid()) {
            TQEKTagAPEv2 tag;
            tag.Assign(FileInfo.get());
            tag.WriteData(&file);
        }
    } catch (...) {
        // The audio is complete without its tag.
    }
}

// Returns false when the library or one of its functions is missing; the encoder is then not
// listed.
bool WavPackEncoderRegister() {
    return EncoderRegisterOnce(u"WavPack", &BindWavPack, [] { return rtl::Create<TJEBWavPackEncoder>(); });
}

namespace {
// The result is dropped on purpose: without the library the program starts normally, just without
// this format.
void InitializeWavPack() {
    WavPackEncoderRegister();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 614, "JEB.Encoders.WavPack", &InitializeWavPack, nullptr);
