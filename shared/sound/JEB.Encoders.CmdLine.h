#pragma once
// Encoders that run an outside program: "Encoders.xml" in the encoders folder lists programs,
// their command-line presets and the PCM formats they take. The stream starts the program
// directly (never through a shell) with a pipe as its standard input, writes a WAVE header and
// the PCM into it, and once the program has ended successfully moves its output into place and
// tags it.

#include "shared/sound/JEB.Encoders.h"

#include <memory>
#include <vector>

namespace win {
class Process;
}
class TVUXXMLNode;

class TJEBCmdLineEncoderPreset : public TObject {
    ZOLV_CLASS(TJEBCmdLineEncoderPreset, TObject)
public:
    UnicodeString Name;
    UnicodeString CmdParams; // may hold "%output%"
    bool Default = false;
};

class TJEBCmdLineEncoderPresets {
public:
    TJEBCmdLineEncoderPreset* Add();
    Integer Count() const { return Integer(items_.size()); }
    TJEBCmdLineEncoderPreset* GetItem(Integer index) const { return items_.at(std::size_t(index)).get(); }
    void Clear() { items_.clear(); }
    // The first with Default; nil when none.
    TJEBCmdLineEncoderPreset* GetDefaultPreset() const;
    // By name ignoring case, else the default, else the first; nil for an empty list.
    TJEBCmdLineEncoderPreset* GetActualPreset(const UnicodeString& name) const;

private:
    std::vector<std::unique_ptr<TJEBCmdLineEncoderPreset>> items_;
};

enum TJEBCmdLineEncoderFormatsType : Byte { cleftAutogen, cleftList };

class TJEBCmdLineEncoderFormats {
public:
    TJEBCmdLineEncoderFormatsType Kind = cleftAutogen;
    std::vector<Integer> Channels;
    std::vector<Integer> SampleRates;
    TJEBSampleFormatList SampleFormats;
    TJEBStreamFormatList Formats;

    void Clear();
    bool GetValid() const;
};

class TJEBCmdLineEncoderSettings;

class TJEBCmdLineEncoder : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBCmdLineEncoder, TJEBCustomEncoder)
public:
    explicit TJEBCmdLineEncoder(const UnicodeString& encodersFolder) : EncodersFolder(encodersFolder) {}

    UnicodeString GetName() const override { return Name; }
    UnicodeString GetFormatExtension() const override { return Ext; }
    void PopulateFormatList() override;
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;
    // options/JEB.Encoders.CmdLine.SettingsDialog.
    bool ExecuteOptionsDialog(HWND parentWindow) override;

    // Resets, then reads one "encoder" element.
    void Load(TVUXXMLNode* node);
    // Presets, valid formats and the program file.
    bool GetReady() const;
    TJEBCmdLineEncoderSettings* Settings() const;
    UnicodeString ProgramFile() const { return EncodersFolder + App; }

    UnicodeString EncodersFolder;
    UnicodeString Name;
    UnicodeString App;
    UnicodeString Ext;
    Int64 InputMegaByteMax = 0;
    Int64 OutputMegaBytesMax = 0;
    TJEBCmdLineEncoderFormats Formats;
    TJEBCmdLineEncoderPresets Presets;

protected:
    std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings() override;
};

class TJEBCmdLineEncoderSettings : public TJEBCustomWaveEncoderSettings {
    ZOLV_CLASS(TJEBCmdLineEncoderSettings, TJEBCustomWaveEncoderSettings)
public:
    explicit TJEBCmdLineEncoderSettings(TJEBCmdLineEncoder* encoder) : Encoder(encoder) {}

    TJEBCmdLineEncoder* Encoder; // back reference
    UnicodeString Preset;
    Integer FormatIndex = -1; // -1: every format of a list

    // The actual preset's name.
    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;
};

// The program's argument vector for a preset: the program, then the preset's parameters split by
// the Windows rules with the first "%output%" replaced by outputName inside its argument.
std::vector<UnicodeString> CmdLineEncoderArguments(const UnicodeString& program,
                                                   const UnicodeString& cmdParams,
                                                   const UnicodeString& outputName);

class TJEBCmdLineEncoderStream : public TJEBCustomEncoderStream {
    ZOLV_CLASS(TJEBCmdLineEncoderStream, TJEBCustomEncoderStream)
public:
    // Raises Exception with the reason when the program cannot be started or ends at once.
    TJEBCmdLineEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                             TNUQFileInfo* fileInfo, TJEBCmdLineEncoder* encoder);
    ~TJEBCmdLineEncoderStream() override;

    Int64 GetOutputBytes() override;

    UnicodeString WorkFolder;
    UnicodeString TempName;
    // How long the program may take to finish after its input ends before it is killed.
    static inline DWORD FinishTimeoutMs = 120000;

protected:
    bool Write(const void* data, Integer length) override;

private:
    std::shared_ptr<win::Process> process_;
    bool started_ = false;
};

// Reads the definitions file and registers every ready encoder; returns how many joined.
Integer CmdLineEncodersLoad(const UnicodeString& xmlFileName, const UnicodeString& encodersFolder);
