#pragma once
// Monkey's Audio files through the library's C interface, found in the encoders folder; the
// library writes the file and appends the APEv2 tag handed to it at the end. Without the
// library no encoder is registered.

#include "shared/sound/JEB.Encoders.h"

class TJEBAPEEncoderSettings : public TJEBCustomWaveEncoderSettings {
    ZOLV_CLASS(TJEBAPEEncoderSettings, TJEBCustomWaveEncoderSettings)
public:
    // 1000 Fast, 2000 Normal, 3000 High, 4000 Extra High, 5000 Insane.
    Integer Compression = 2000;

    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
};

class TJEBAPEEncoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBAPEEncoder, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return u"APE"; }
    UnicodeString GetFormatExtension() const override { return u".ape"; }
    void PopulateFormatList() override;
    static TJEBFormatCandidates Candidates();
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // options/JEB.Encoders.APE.SettingsDialog.
    bool ExecuteOptionsDialog(HWND parentWindow) override;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

class TJEBAPEEncoderStream : public TJEBCustomEncoderStream {
    ZOLV_CLASS(TJEBAPEEncoderStream, TJEBCustomEncoderStream)
public:
    // Raises EJEBEncoderStream with the library's error number.
    TJEBAPEEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                         TNUQFileInfo* fileInfo, Integer compression);
    ~TJEBAPEEncoderStream() override;

    Int64 GetOutputBytes() override;

protected:
    bool Write(const void* data, Integer length) override;

private:
    void* handle_ = nullptr;
};

// The library's file in the program's encoders folder.
UnicodeString APEEncoderLibraryFile();
// Binds the library and registers the encoder; false (no encoder) when it or a function is
// missing.
bool APEEncoderRegister();
