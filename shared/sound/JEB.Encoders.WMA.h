#pragma once
// Windows Media Audio files through the WMA add-on of the decoding library, which the encoder
// loads itself from the plug-ins folder.

#include "shared/sound/JEB.Encoders.h"

#include <vector>

class TJEBWMAEncoderSettings : public TJEBCustomEncoderSettings {
    ZOLV_CLASS(TJEBWMAEncoderSettings, TJEBCustomEncoderSettings)
public:
    Integer BitrateType = 0;       // 0 CBR, 1 VBR
    Integer BitrateValue = 128000; // CBR: bits per second; VBR: quality in percent
    Integer Channels = 2;
    Integer SampleRate = 44100;

    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
};

class TJEBWMAEncoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBWMAEncoder, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return u"WMA"; }
    UnicodeString GetFormatExtension() const override { return u".wma"; }
    // The one float format of the settings.
    void PopulateFormatList() override;
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // options/JEB.Encoders.WMA.SettingsDialog.
    bool ExecuteOptionsDialog(HWND parentWindow) override;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

class TJEBWMAEncoderStream : public TJEBCustomEncoderStream {
    ZOLV_CLASS(TJEBWMAEncoderStream, TJEBCustomEncoderStream)
public:
    // The format comes from the settings, not the caller. Raises EJEBEncoderStream when the
    // add-on refuses.
    TJEBWMAEncoderStream(const UnicodeString& fileName, TNUQFileInfo* fileInfo,
                         const TJEBWMAEncoderSettings& settings);
    ~TJEBWMAEncoderStream() override;

    Int64 GetOutputBytes() override;

protected:
    bool Write(const void* data, Integer length) override;

private:
    Cardinal handle_ = 0;
};

// The add-on's bitrates (or VBR qualities) for a rate and channel count; none without it.
std::vector<Cardinal> WMAEncoderGetRates(Integer sampleRate, Integer channels, Cardinal flags);
bool WMAEncoderRegister();
