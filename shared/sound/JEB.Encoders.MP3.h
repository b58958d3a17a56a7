#pragma once
// MP3 files through the lame_enc library of the encoders folder, with an ID3v2 tag in front of
// the audio and an ID3v1 tag behind it.

#include "shared/sound/JEB.Encoders.h"

#include <vector>

enum TLameBitrateMode : Byte { lbmVBR, lbmABR, lbmCBR };
enum TLameChannelsMode : Byte { lcmStereo, lcmJointStereo, lcmMono };

extern const char16_t* const LameQualityStr[10];
UnicodeString BitrateModeToName(TLameBitrateMode mode);
UnicodeString ChannelsModeToName(TLameChannelsMode mode);

class TJEBMP3EncoderSettings : public TJEBCustomEncoderSettings {
    ZOLV_CLASS(TJEBMP3EncoderSettings, TJEBCustomEncoderSettings)
public:
    Cardinal Bitrate = 256; // kbps
    TLameBitrateMode BitrateMode = lbmCBR;
    TLameChannelsMode ChannelsMode = lcmStereo;
    Integer Quality = 0; // index into LameQualityStr

    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
};

class TJEBMP3Encoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBMP3Encoder, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return u"MP3"; }
    UnicodeString GetFormatExtension() const override { return u".mp3"; }
    // 16-bit at 32, 44.1 and 48 kHz; one channel in mono mode, else two.
    void PopulateFormatList() override;
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // options/JEB.Encoders.MP3.SettingsDialog.
    bool ExecuteOptionsDialog(HWND parentWindow) override;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

// The 331-byte configuration record the library is given (the tests read it back).
std::vector<Byte> MP3BuildConfig(const TJEBMP3EncoderSettings& settings, Integer sampleRate);

class TJEBMP3EncoderStream : public TJEBCustomEncoderFileStream {
    ZOLV_CLASS(TJEBMP3EncoderStream, TJEBCustomEncoderFileStream)
public:
    // Raises "LAME.Init fails with code: %d" when the library refuses the settings.
    TJEBMP3EncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                         TNUQFileInfo* fileInfo, const TJEBMP3EncoderSettings& settings);
    ~TJEBMP3EncoderStream() override;

protected:
    bool Write(const void* data, Integer length) override;

private:
    std::uintptr_t handle_ = 0;
    std::uint32_t samplesPerChunk_ = 0;
    std::vector<Byte> output_;
    bool infoTag_ = false;
};

// Whether the library is bound.
bool LameIsLoaded();
// "v3.100 (1/1/2017)"; empty without the library.
UnicodeString GetLameVersion();
// Binds System/Encoders/lame_enc.so of the program folder and registers the encoder; without
// it no encoder and IsOneOfPatentedCodecsMissing is set.
bool MP3EncoderRegister();
