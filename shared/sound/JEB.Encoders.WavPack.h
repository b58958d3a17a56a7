#pragma once
// WavPack files (lossless, or hybrid with an optional correction file) through libwavpack
// (bound at run time), tagged with APEv2.

#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "shared/sound/JEB.Encoders.h"

#include <vector>

enum TJEBWavPackMode : Byte { wpmLossless, wpmHybrid };

class TJEBWavPackEncoderSettings : public TJEBCustomWaveEncoderSettings {
    ZOLV_CLASS(TJEBWavPackEncoderSettings, TJEBCustomWaveEncoderSettings)
public:
    TJEBWavPackMode Mode = wpmLossless;
    Integer Compression = 1; // 0 Fast, 1 Normal, 2 High, 3 Very High
    bool CorrectionFile = false;
    bool IncludeMD5 = true;

    Integer GetBitrate() const { return bitrate_; }
    // Hybrid kbps, kept within 24..2048.
    void SetBitrate(Integer value);

    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;

private:
    Integer bitrate_ = 24;
};

class TJEBWavPackEncoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBWavPackEncoder, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return u"WavPack"; }
    UnicodeString GetFormatExtension() const override { return u".wv"; }
    void PopulateFormatList() override;
    static TJEBFormatCandidates Candidates();
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // options/JEB.Encoders.WavPack.SettingsDialog.
    bool ExecuteOptionsDialog(HWND parentWindow) override;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

// An output file that remembers the size of the first block written to it.
class TJEBWavPackWriteStream : public TVUXFileStream {
    ZOLV_CLASS(TJEBWavPackWriteStream, TVUXFileStream)
public:
    explicit TJEBWavPackWriteStream(const UnicodeString& fileName) : TVUXFileStream(fileName, fmCreate) {}
    Integer FirstBlockSize = 0;
};

class TJEBWavPackEncoderStream : public TJEBCustomEncoderStream {
    ZOLV_CLASS(TJEBWavPackEncoderStream, TJEBCustomEncoderStream)
public:
    // Raises EJEBEncoderStream when a file or the library's context cannot be set up.
    TJEBWavPackEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                             TNUQFileInfo* fileInfo, const TJEBWavPackEncoderSettings& settings);
    ~TJEBWavPackEncoderStream() override;

    Int64 GetOutputBytes() override;

    // The configuration's channel mask and flags (the tests read them back).
    Integer ChannelMask = 0;
    Integer Flags = 0;

protected:
    bool Write(const void* data, Integer length) override;

private:
    void SetupEncoder(const TJEBWavPackEncoderSettings& settings);
    void FinalizeEncoder();
    void UpdateSamplesCount();

    void* context_ = nullptr;
    std::unique_ptr<TJEBWavPackWriteStream> wv_, wvc_;
    std::vector<Integer> samples_;
    TVUXMD5 md5_;
    bool includeMD5_ = false;
};

bool WavPackEncoderRegister();
