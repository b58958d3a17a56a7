#pragma once
// The built-in encoder of uncompressed RIFF WAVE files; always registered, and radio capture's
// default.

#include "shared/sound/JEB.Encoders.h"

class TJEBWaveEncoderSettings : public TJEBCustomWaveEncoderSettings {
    ZOLV_CLASS(TJEBWaveEncoderSettings, TJEBCustomWaveEncoderSettings)
};

class TJEBWaveEncoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBWaveEncoder, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return u"WAVE"; }
    UnicodeString GetFormatExtension() const override { return u".wav"; }
    // Every standard rate, all six sample formats, one and two channels, less what the
    // overrides exclude.
    void PopulateFormatList() override;
    static TJEBFormatCandidates Candidates();
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // The format override dialog (options/JEB.Encoders.WAV.SettingsDialog).
    bool ExecuteOptionsDialog(HWND parentWindow) override;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

class TJEBWaveEncoderStream : public TJEBCustomEncoderFileStream {
    ZOLV_CLASS(TJEBWaveEncoderStream, TJEBCustomEncoderFileStream)
public:
    // Creates the file; raises EJEBEncoderStream when it cannot.
    TJEBWaveEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                          TNUQFileInfo* fileInfo);

protected:
    std::unique_ptr<TStream> CreateStream(const UnicodeString& fileName) override;
};

// Adds the WAVE encoder to the manager unless it is there (the unit's start does this).
void WaveEncoderRegister();
