#pragma once
// How the engine writes audio files: an encoder (one per output format) makes an encoder stream
// for a target file; the encoding controller drives one job over such streams, starts a numbered
// part file before a size limit is reached and keeps a cue sheet of the tracks it was given.
//
// Threading story: the encoder manager is filled while the units initialise and is read by the
// converter's and radio capture's threads afterwards. A controller belongs to one job; its lock
// guards every operation, because radio capture feeds it from the decoding thread while the
// user interface reads its progress, and a split must never interleave with a write or a read.
// An encoder stream is used by the thread of its controller only.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Types.h"

#include <functional>
#include <memory>
#include <vector>

class TVUXIniFile;
class TZOLVCueSheetMaker;
class TStream;

class EJEBEncoderStream : public Exception {
public:
    using Exception::Exception;
};

// Set when an encoder whose library is patent-encumbered could not be loaded; the converter
// warns the user about it.
extern bool IsOneOfPatentedCodecsMissing;

class TJEBCustomEncoderSettings : public TObject {
    ZOLV_CLASS(TJEBCustomEncoderSettings, TObject)
public:
    // One line for lists of encoders.
    virtual UnicodeString GetParamsInfo() const { return {}; }
    virtual void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    virtual void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);
};

// What an encoder takes: every combination of these, less what the overrides exclude. Its
// settings dialog offers the same values. No sample formats: the encoder's own format only.
struct TJEBFormatCandidates {
    std::vector<Integer> Rates;
    std::vector<TJEBSampleFormat> Formats;
    std::vector<Integer> Channels;
};

// The optional output-format override: a value counts only while its "set" flag is on, else
// the source's value is kept.
class TJEBCustomWaveEncoderSettings : public TJEBCustomEncoderSettings {
    ZOLV_CLASS(TJEBCustomWaveEncoderSettings, TJEBCustomEncoderSettings)
public:
    Integer Channels = 2;
    bool ChannelsSet = false;
    TJEBSampleFormat SampleFormat = sf16;
    bool SampleFormatSet = false;
    Integer SampleRate = 44100;
    bool SampleRateSet = false;

    // "<As Source>", or the set values as "rate / format / channels".
    UnicodeString GetParamsInfo() const override;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) override;
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) override;

    // Whether a format passes every override that is set.
    bool Matches(TJEBSampleFormat format, Integer channels, Integer rate) const;
    // Every combination of the candidates that the overrides leave, nested rate, sample format,
    // channels; a set override replaces its candidates.
    void Populate(TJEBStreamFormatList& list, const std::vector<Integer>& rates,
                  const std::vector<TJEBSampleFormat>& formats, const std::vector<Integer>& channels) const;
    void Populate(TJEBStreamFormatList& list, const TJEBFormatCandidates& candidates) const {
        Populate(list, candidates.Rates, candidates.Formats, candidates.Channels);
    }
};

class TJEBCustomEncoderStream;

class TJEBCustomEncoder : public TObject {
    ZOLV_CLASS(TJEBCustomEncoder, TObject)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    TJEBCustomEncoder();
    ~TJEBCustomEncoder() override;
    void AfterConstruction() override;

    virtual UnicodeString GetName() const = 0;
    virtual void PopulateFormatList() = 0;
    // The settings section "Encoders." + name; refills the format list.
    virtual void ConfigLoad(TVUXIniFile* ini);
    virtual void ConfigSave(TVUXIniFile* ini);
    virtual std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                         const TJEBStreamFormat& format,
                                                                         TNUQFileInfo* fileInfo) = 0;
    // Shows the encoder's settings dialog; true (and the format list refilled) when OK closed it.
    // The base has none.
    virtual bool ExecuteOptionsDialog(HWND parentWindow) { return false; }
    // With its dot.
    virtual UnicodeString GetFormatExtension() const = 0;

    TJEBCustomEncoderSettings* GetSettings() const { return settings_.get(); }
    const TJEBStreamFormatList& GetFormats() const { return formats_; }
    UnicodeString GetSectionName() const { return u"Encoders." + GetName(); }

protected:
    // Called once, from AfterConstruction (the constructor cannot reach the override).
    virtual std::unique_ptr<TJEBCustomEncoderSettings> CreateSettings();

    TJEBStreamFormatList formats_;
    std::unique_ptr<TJEBCustomEncoderSettings> settings_;
};

// The one list of registered encoders, sorted by name ignoring case; it owns them.
class TJEBEncoderManager : public TObject {
    ZOLV_CLASS(TJEBEncoderManager, TObject)
public:
    void Add(std::unique_ptr<TJEBCustomEncoder> encoder);
    Integer Count() const { return Integer(items_.size()); }
    TJEBCustomEncoder* GetItem(Integer index) const { return items_.at(std::size_t(index)).get(); }
    // The first whose name equals name ignoring case; nil when none.
    TJEBCustomEncoder* FindByName(const UnicodeString& name) const;
    // Frees the encoder of that name; true when there was one.
    bool Remove(const UnicodeString& name);
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);

private:
    std::vector<std::unique_ptr<TJEBCustomEncoder>> items_;
};

TJEBEncoderManager* EncoderManager();

// Adds the encoder make() gives unless one of that name is registered, once bind() has bound its
// library; whether one is registered afterwards. Serialised, so units and tests may race.
bool EncoderRegisterOnce(const UnicodeString& name, const std::function<bool()>& bind,
                         const std::function<std::unique_ptr<TJEBCustomEncoder>()>& make);

// The 13 standard rates as a candidate list.
inline std::vector<Integer> StdSampleRateList() {
    return std::vector<Integer>(std::begin(StdSampleRates), std::end(StdSampleRates));
}

// One output file being written.
class TJEBCustomEncoderStream : public TVUXUnknownObject {
    ZOLV_CLASS(TJEBCustomEncoderStream, TVUXUnknownObject)
public:
    TJEBCustomEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                            TNUQFileInfo* fileInfo);
    ~TJEBCustomEncoderStream() override;

    virtual Int64 GetOutputBytes() { return 0; }
    // True when the whole block went out.
    bool Encode(const void* data, Integer length);

    UnicodeString FileName;
    TJEBStreamFormat Format;
    std::unique_ptr<TNUQFileInfo> FileInfo;
    Int64 TotalInputBytes = 0;
    Cardinal BufferSize = 0;
    Int64 MaxInputBytes = -1;  // -1: no limit
    Int64 MaxOutputBytes = -1; // -1: no limit

protected:
    virtual bool Write(const void* data, Integer length) = 0;
    [[noreturn]] void RaiseError(const UnicodeString& reason) const;
};

// A stream that writes through one output stream of its own.
class TJEBCustomEncoderFileStream : public TJEBCustomEncoderStream {
    ZOLV_CLASS(TJEBCustomEncoderFileStream, TJEBCustomEncoderStream)
public:
    TJEBCustomEncoderFileStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                TNUQFileInfo* fileInfo);
    ~TJEBCustomEncoderFileStream() override;

    Int64 GetOutputBytes() override;

protected:
    // Opens the output (base: a new file); called by the concrete stream's constructor, since
    // the override is not reachable from here. Raises when the file cannot be created.
    virtual std::unique_ptr<TStream> CreateStream(const UnicodeString& fileName);
    void OpenStream();
    bool Write(const void* data, Integer length) override;
    // Closes the output now (streams that patch the file after closing it).
    void CloseStream() { stream_.reset(); }

    std::unique_ptr<TStream> stream_;
};

enum TJEBEncodingTagsTransferOption : Byte { ttoCueSheet, ttoAlbumArt };
using TJEBEncodingTagsTransferOptions = TSet<TJEBEncodingTagsTransferOption>;

// The largest file the volume holding path can keep: 4 GiB on FAT-type file systems (and when
// the volume cannot be asked), 16 TiB - 65535 elsewhere.
Int64 EncoderMaxFileSizeOf(const UnicodeString& path);

class TJEBEncodingController : public TObject {
    ZOLV_CLASS(TJEBEncodingController, TObject)
public:
    TJEBEncodingController(const UnicodeString& targetFileName, TJEBCustomEncoder* encoder);
    ~TJEBEncodingController() override;
    void BeforeDestruction() override;

    bool WriteCueSheet = false;
    TJEBEncodingTagsTransferOptions TagsTransferOptions{ttoAlbumArt};

    // Raises what the encoder stream raises; bufferSize gets the stream's block size.
    virtual void Initialize(TNUQFileInfo* fileInfo, const TJEBStreamFormat& format, Cardinal& bufferSize);
    virtual void TrackBegin(TNUQFileInfo* fileInfo);
    // False when the stream failed.
    bool WriteData(const void* data, Integer length);
    virtual void Finish();
    // Finishes and deletes every file of the job.
    virtual void Cancel();

    bool GetInitialized();
    double GetInputSeconds();
    Int64 GetOutputBytes();
    // Every file written so far (parts and cue sheet).
    std::vector<UnicodeString> GetFiles();
    UnicodeString GetCueSheetText();

    // Stands in for the file system's limit (tests, odd volumes); 0 asks the volume.
    Int64 FileSystemLimitOverride = 0;

protected:
    virtual UnicodeString GenerateFileNameForNewPart();
    virtual void CueSetAlbumInfo(TNUQFileInfo* fileInfo);
    virtual void CueSetSubTrackInfo();
    virtual void StreamFinalize();
    virtual void StreamInitialize(const UnicodeString& fileName);
    virtual void SplitFile();
    virtual bool CheckNeedSplit();
    void UpdateFileInfo(TNUQFileInfo* fileInfo);
    double InputSecondsLocked() const;

    std::unique_ptr<TZOLVCueSheetMaker> cueSheet_;
    TJEBStreamFormat format_;
    std::unique_ptr<TJEBCustomEncoderStream> stream_;
    std::unique_ptr<TNUQFileInfo> fileInfo_;
    Int64 inputLimit_ = 0;
    bool inputLimitActive_ = false;
    Int64 outputLimit_ = 0;
    bool outputLimitActive_ = false;
    std::vector<UnicodeString> files_;
    TJEBCustomEncoder* encoder_; // not owned
    UnicodeString currentFileName_;
    UnicodeString targetFileName_;
    Integer partCounter_ = 1;
    TVUXCriticalSection lock_;
};
