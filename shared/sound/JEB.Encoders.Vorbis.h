#pragma once
// Ogg Vorbis files through libvorbis, libvorbisenc and libogg (bound at run time); the stream
// drives the analysis and the Ogg page writer itself.

#include "platform/rtl/Streams.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/sound/JEB.Encoders.h"

#include <memory>

class TJEBVorbisEncoderSettings : public TJEBCustomWaveEncoderSettings {
    ZOLV_CLASS(TJEBVorbisEncoderSettings, TJEBCustomWaveEncoderSettings)
public:
    Integer Quality = 50; // 0..100, the library's base quality x 100

    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
};

class TJEBVorbisEncoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBVorbisEncoder, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return u"OGG Vorbis"; }
    UnicodeString GetFormatExtension() const override { return u".ogg"; }
    // Float samples only; the sample-format override does not apply.
    void PopulateFormatList() override;
    // No sample formats: float only.
    static TJEBFormatCandidates Candidates();
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // options/JEB.Encoders.Vorbis.SettingsDialog.
    bool ExecuteOptionsDialog(HWND parentWindow) override;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

// The output "stream": what is written to it is PCM, what reaches the file is Ogg pages.
class TJEBVorbisEncoderStreamWrapper : public TStream {
    ZOLV_CLASS(TJEBVorbisEncoderStreamWrapper, TStream)
public:
    TJEBVorbisEncoderStreamWrapper(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                   TNUQFileInfo* fileInfo, Integer quality);
    ~TJEBVorbisEncoderStreamWrapper() override;

    bool GetOk() const { return ok_; }
    Int64 Read(void*, Int64) override { return 0; }
    // length bytes of PCM; length when every page was written, else 0.
    Int64 Write(const void* buffer, Int64 count) override;
    // Only the current position can be asked.
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;

    Integer Serial = 0;

private:
    struct TRecords;
    void WriteHeaders(TNUQFileInfo* fileInfo);
    bool EncodeStep(Integer frames);
    bool WritePage();

    std::unique_ptr<TRecords> r_;
    std::unique_ptr<TVUXFileStream> file_;
    TJEBStreamFormat format_;
    bool ok_ = false;
    bool eos_ = false;
};

class TJEBVorbisEncoderStream : public TJEBCustomEncoderFileStream {
    ZOLV_CLASS(TJEBVorbisEncoderStream, TJEBCustomEncoderFileStream)
public:
    // Raises EJEBEncoderStream "Initialization fails" when the library refuses the format.
    TJEBVorbisEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                            TNUQFileInfo* fileInfo, Integer quality);

protected:
    std::unique_ptr<TStream> CreateStream(const UnicodeString& fileName) override;

private:
    Integer quality_;
};

bool VorbisEncoderRegister();
