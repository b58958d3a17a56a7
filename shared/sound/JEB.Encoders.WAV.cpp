/*
 * Writes uncompressed PCM or float samples to RIFF WAVE files without any external library. The
 * encoder offers the formats that its settings leave of the candidate list, and creates a file
 * stream for the chosen one. That stream sets its size limit, then opens a wave output stream,
 * which is given the rate, bit depth, channels and format tag.
 */
#include "shared/sound/JEB.Encoders.WAV.h"

#include "platform/rtl/ModuleInit.h"
#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"

ZOLV_CLASS_IMPL(TJEBWaveEncoderSettings)
ZOLV_CLASS_IMPL(TJEBWaveEncoder)
ZOLV_CLASS_IMPL(TJEBWaveEncoderStream)

std::unique_ptr<TJEBCustomEncoderSettings> TJEBWaveEncoder::CreateSettings() {
    return std::make_unique<TJEBWaveEncoderSettings>();
}

TJEBFormatCandidates TJEBWaveEncoder::Candidates() {
    return {StdSampleRateList(), {sf08, sf16, sf24, sf24i32, sf32Int, sf32Float}, {1, 2}};
}

void TJEBWaveEncoder::PopulateFormatList() {
    static_cast<const TJEBCustomWaveEncoderSettings*>(GetSettings())->Populate(formats_, Candidates());
}

std::unique_ptr<TJEBCustomEncoderStream> TJEBWaveEncoder::CreateEncoderStream(const UnicodeString& fileName,
                                                                              const TJEBStreamFormat& format,
                                                                              TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBWaveEncoderStream>(fileName, format, fileInfo);
}

TJEBWaveEncoderStream::TJEBWaveEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                             TNUQFileInfo* fileInfo)
    : TJEBCustomEncoderFileStream(fileName, format, fileInfo) {
    // The RIFF sizes are 32-bit.
    MaxOutputBytes = 4294967296LL;
    OpenStream();
}

std::unique_ptr<TStream> TJEBWaveEncoderStream::CreateStream(const UnicodeString& fileName) {
    // WAVE tag 3 marks IEEE float and 1 integer PCM. Bit depth alone could not separate sf32Float
    // from sf32Int, as both use 32 bits.
    const Word formatTag = Format.SampleFormat == sf32Float ? 3 : 1;
    auto stream = std::make_unique<TNUQWaveOutStream>(
        fileName, Cardinal(Format.SampleRate), Word(Format.BitDepth()), Word(Format.Channels), formatTag);
    if (!stream->GetIsValid()) RaiseError(u"Cannot create file " + fileName);
    return stream;
}

void WaveEncoderRegister() {
    // The binding step always succeeds, since there is no library to load.
    EncoderRegisterOnce(
        u"WAVE", [] { return true; }, [] { return rtl::Create<TJEBWaveEncoder>(); });
}

namespace {
void InitializeWave() {
    WaveEncoderRegister();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 610, "JEB.Encoders.WAV", &InitializeWave, nullptr);
