#pragma once
// FLAC files through libFLAC (bound at run time), with the record's texts in a Vorbis-comment
// block and its album art in a picture block.

#include "shared/sound/JEB.Encoders.h"

#include <vector>

class TJEBFLACEncoderSettings : public TJEBCustomWaveEncoderSettings {
    ZOLV_CLASS(TJEBFLACEncoderSettings, TJEBCustomWaveEncoderSettings)
public:
    Integer Compression = 5; // 0..8

    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
};

class TJEBFLACEncoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBFLACEncoder, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return u"FLAC"; }
    UnicodeString GetFormatExtension() const override { return u".flac"; }
    void PopulateFormatList() override;
    static TJEBFormatCandidates Candidates();
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // options/JEB.Encoders.FLAC.SettingsDialog.
    bool ExecuteOptionsDialog(HWND parentWindow) override;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

class TJEBFLACEncoderStream : public TJEBCustomEncoderFileStream {
    ZOLV_CLASS(TJEBFLACEncoderStream, TJEBCustomEncoderFileStream)
public:
    // Raises EJEBEncoderStream when the file or the encoder cannot be set up.
    TJEBFLACEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                          TNUQFileInfo* fileInfo, Integer compression);
    ~TJEBFLACEncoderStream() override;

    // What the library was told (the tests read it back).
    Integer MetadataBlocks = 0;

protected:
    bool Write(const void* data, Integer length) override;

private:
    void SetupEncoder(Integer compression);

    void* encoder_ = nullptr;
    std::vector<Integer> samples_;

public:
    // The library's callbacks over the output file.
    static int WriteCallback(const void*, const Byte* buffer, std::size_t bytes, unsigned, unsigned,
                             void* self);
    static int SeekCallback(const void*, UInt64 offset, void* self);
    static int TellCallback(const void*, UInt64* offset, void* self);
};

// Binds libFLAC and registers the encoder; false (and no encoder) when the library or one of
// its functions is missing. The unit's start does this.
bool FLACEncoderRegister();
