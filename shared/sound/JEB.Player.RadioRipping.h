#pragma once
// The encoding side of radio capture: raw rippers (the downloaded bytes written unchanged, with
// an ID3v2 tag in front for MP3), the decoder that turns pushed PCM into a decoder for the
// conversion chain, and the ripping controller, which converts the stream's PCM to the encoder's
// format, splits by track, size or time and keeps the cue log up to date.
//
// Threading story: everything here runs under the capture's lock (its WriteData, TrackChanged,
// StartCapture and StopCapture), and the controller's own lock guards the conversion chain, the
// raw writer and splitting. A delayed split is due at a time of the windowing clock and is made
// by the first write after it, on the thread that writes (the library's threads have no timers).

#include "shared/sound/JEB.Encoders.h"
#include "zolv/apiDecoders.h"

#include <cstdint>
#include <vector>

class TJEBDataStream;
class TJEBMixer;
class TJEBRadioCapture;
class TJEBStationInfo;

// The raw-writing side of a raw ripper's file stream.
struct IJEBRadioRawRipper : IUnknown {
    ZOLV_INTERFACE(IJEBRadioRawRipper, "{D5EE712B-0972-4A19-9CEA-1328A7AC4CD8}")
    virtual bool EncodeRaw(const void* data, Integer size) = 0;
};

class TJEBRadioRawRippingStream : public TJEBCustomEncoderFileStream, public IJEBRadioRawRipper {
    ZOLV_CLASS(TJEBRadioRawRippingStream, TJEBCustomEncoderFileStream)
    ZOLV_INTERFACES(TJEBCustomEncoderFileStream, IJEBRadioRawRipper)
public:
    // Creates the file; with writeID3v2 a tag from the file information goes first.
    TJEBRadioRawRippingStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                              TNUQFileInfo* fileInfo, bool writeID3v2);
    // True when every byte was written.
    bool EncodeRaw(const void* data, Integer size) override;

protected:
    // PCM is not what this stream records.
    bool Write(const void* data, Integer length) override;
};

// Accepts every PCM format: the PCM only drives the time and the conversion chain.
class TJEBRadioRawRipper : public TJEBCustomEncoder {
    ZOLV_CLASS(TJEBRadioRawRipper, TJEBCustomEncoder)
public:
    UnicodeString GetName() const override { return {}; }
    UnicodeString GetFormatExtension() const override { return {}; }
    void PopulateFormatList() override;
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& fileName,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* fileInfo) override;

protected:
    virtual bool WritesID3v2() const { return false; }
};

class TJEBRadioRawRipperMP3 : public TJEBRadioRawRipper {
    ZOLV_CLASS(TJEBRadioRawRipperMP3, TJEBRadioRawRipper)
public:
    UnicodeString GetFormatExtension() const override { return u".mp3"; }

protected:
    bool WritesID3v2() const override { return true; }
};

class TJEBRadioRawRipperAAC : public TJEBRadioRawRipper {
    ZOLV_CLASS(TJEBRadioRawRipperAAC, TJEBRadioRawRipper)
public:
    UnicodeString GetFormatExtension() const override { return u".aac"; }
};

// Pushed PCM as a real-time decoder: what is buffered is what can be read.
class TJEBRadioRipperDecoder : public TInterfacedObject, public IZOLVAudioDecoder {
    ZOLV_CLASS(TJEBRadioRipperDecoder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAudioDecoder)
public:
    explicit TJEBRadioRipperDecoder(const TJEBStreamFormat& format) : format_(format) {}

    void PutData(const void* data, Integer size);

    ZOLV_BOOL GetFileInfo(IZOLVFileInfo*) noexcept override { return ZOLV_FALSE; }
    ZOLV_BOOL GetStreamInfo(Integer* sampleRate, Integer* channels, Integer* sampleFormat) noexcept override;
    ZOLV_BOOL IsSeekable() noexcept override { return ZOLV_FALSE; }
    ZOLV_BOOL IsRealTimeStream() noexcept override { return ZOLV_TRUE; }
    Int64 GetAvailableData() noexcept override { return Int64(buffer_.size() - head_); }
    Int64 GetSize() noexcept override { return GetAvailableData(); }
    Int64 GetPosition() noexcept override { return 0; }
    ZOLV_BOOL SetPosition(Int64) noexcept override { return ZOLV_FALSE; }
    Integer Read(void* buffer, Integer count) noexcept override;

private:
    TJEBStreamFormat format_;
    std::vector<Byte> buffer_;
    std::size_t head_ = 0;
};

class TJEBRadioRippingController : public TJEBEncodingController {
    ZOLV_CLASS(TJEBRadioRippingController, TJEBEncodingController)
public:
    // Owns the encoder when ownsEncoder (one that is not the encoder manager's). The target is
    // the capture's next output file name with the encoder's extension.
    TJEBRadioRippingController(TJEBCustomEncoder* encoder, bool ownsEncoder, TJEBRadioCapture* capture);
    ~TJEBRadioRippingController() override;

    using TJEBEncodingController::Initialize;
    // Opens the first part in the encoder's format nearest to the stream's and builds the
    // conversion chain from the stream's format.
    void Initialize(TNUQFileInfo* info, const TJEBStreamFormat& streamFormat);
    // PCM of the stream's format.
    void WriteData(const void* data, Integer size);
    void WriteRawData(const void* data, Integer size);
    // Now (delay of 9 ms or less) or once delay milliseconds have passed.
    void SplitFile(Integer delay);
    void Finish() override;
    // The information the next part is tagged and named with.
    void SetFileInfo(TNUQFileInfo* info);

    UnicodeString GetCurrentFileName();
    const TJEBStreamFormat& GetTargetFormat() const { return targetFormat_; }

protected:
    UnicodeString GenerateFileNameForNewPart() override;
    void CueSetAlbumInfo(TNUQFileInfo* fileInfo) override;
    void CueSetSubTrackInfo() override;
    void StreamInitialize(const UnicodeString& fileName) override;
    void StreamFinalize() override;
    bool CheckNeedSplit() override;

private:
    void SplitIfDue();
    void FreeChain();

    std::unique_ptr<TJEBCustomEncoder> ownedEncoder_;
    TJEBRadioCapture* capture_;
    TJEBStreamFormat targetFormat_;
    std::vector<Byte> pcmBuffer_;
    Integer pcmUsed_ = 0;
    ComPtr<TJEBRadioRipperDecoder> ripperDecoder_;
    std::unique_ptr<TJEBDataStream> dataStream_;
    std::unique_ptr<TJEBMixer> mixer_;
    IJEBRadioRawRipper* rawWriter_ = nullptr;
    std::uint64_t splitDueMs_ = 0; // 0: none pending
};
