#pragma once
// The pipeline stage that owns one opened decoder: it reads the decoder's raw bytes into its
// data adapter (conversion, channel layout, resampling to the pipeline's format), applies
// ReplayGain (stored values or measured on the fly), limits playback to a part of the file for a
// virtual track (a cue-sheet track or a chapter), seeks, reports duration and position and holds
// the track's file information. The crossfading stream keeps one per sounding track.
//
// Threading story: two locks, the stage lock (GetData, flush, format change, the block) and
// the decoder lock (the decoder, the adapter, the ReplayGain state); always the stage lock
// before the decoder lock. Prebuffering runs on the crossfading stream's prebuffer thread or, when
// the device outruns it, on the device thread; it takes the decoder lock with a bounded try, so a
// running seek (which holds it) skips a read instead of stalling the device thread. Options and
// tags change on the main thread. The block path allocates nothing; blocks, adapters and the
// calculator are made at format changes.

#include "platform/rtl/Delegates.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/sound/JEB.Analysis.ReplayGain.h"
#include "shared/sound/JEB.Data.h"
#include "shared/sound/JEB.DataAdapter.h"
#include "zolv/apiDecoders.h"

#include <memory>

class TJEBSourceParams;

class TJEBDataStream : public TJEBDataSource {
    ZOLV_CLASS(TJEBDataStream, TJEBDataSource)
public:
    // bufferLength: milliseconds of the block, 0 for 4096 frames. With params: the file name,
    // the virtual file (a part of the file), the user data and the start position.
    TJEBDataStream(IZOLVAudioDecoder* decoder, Integer bufferLength, const TJEBSourceParams* params,
                   const TJEBStreamFormat& format);
    ~TJEBDataStream() override;

    IZOLVAudioDecoder* Decoder() const { return decoder_.Get(); }
    TVUXCriticalSection& DecoderLock() { return decoderLock_; }
    const TJEBStreamFormat& InputFormat() const { return inputFormat_; }
    // The decoded frames ready for the crossfading stream (under the stage lock).
    TJEBSamples& Block() { return *block_; }
    const UnicodeString& FileURI() const { return fileURI_; }
    TNUQFileInfo& FileInfo() { return *fileInfo_; }
    IUnknown* UserData() const { return userData_.Get(); }
    bool IsFilePart() const { return isFilePart_; }
    double PartStart() const { return partStart_; }
    double PartFinish() const { return partFinish_; }
    bool RealTime() const { return realTime_; }
    bool ReplayGainActive() const { return replayGainActive_; }
    bool ReplayGainKnown() const { return replayGainKnown_; }
    float ReplayGainValue() const { return replayGainValue_; }
    // Fired after the file information changed (ReplayGain already recomputed).
    TNotifyEvent OnTagsChanged;

    // The given part of the same file (a virtual file with its clip times), or the whole file.
    void InitializeFilePart(IUnknown* virtualFile, IUnknown* userData);
    void GetData(TJEBSamples& samples) override;
    // Decodes ahead until the block is full or no progress is made.
    void Prebuffering() override;
    // False, without seeking, within 0.01 s of the current position or for a decoder that cannot
    // seek; the caller flushes afterwards.
    bool SetPosition(double seconds);

    void SetAdvancedChannelsMixing(bool value);
    void SetResamplingQuality(TJEBResamplingQuality value);
    void SetReplayGainOptions(const TJEBReplayGainOptions& options);

    double GetDuration();
    double GetPosition();
    bool GetHasData();
    // Bytes the decoder can still give (within the part), whole input frames.
    Int64 GetInputAvailableDataInBytes();
    bool GetSeekable();

protected:
    void SafeFlush() override;
    void SafeFormatChanged() override;
    void SafeReadTags();

private:
    void DecoderInitialize(IZOLVAudioDecoder* decoder);
    void DecoderFinalize();
    // The whole file's length, whatever part plays.
    double DecoderDuration();
    void SetupInputAdapter();
    void TagsChangeHandler(TObject* sender);
    void ReplayGainSettingsChangeHandler(TObject* sender);

    Integer bufferLength_;
    bool isFilePart_ = false;
    double partFinish_ = -1;
    double partStart_ = -1;
    std::unique_ptr<TJEBSamples> block_;
    ComPtr<IZOLVAudioDecoder> decoder_;
    TVUXCriticalSection decoderLock_;
    UnicodeString fileURI_;
    std::unique_ptr<TJEBDataAdapter> adapter_;
    TJEBStreamFormat inputFormat_;
    bool realTime_ = false;
    std::unique_ptr<TJEBAnalysisReplayGainCalculator> calculator_;
    std::unique_ptr<TJEBReplayGainOptions> replayGainOptions_;
    bool replayGainActive_ = false;
    float replayGainValue_ = 0;
    bool replayGainKnown_ = false;
    std::unique_ptr<TNUQFileInfo> fileInfo_;
    ComPtr<IUnknown> userData_;
    bool advancedChannelsMixing_ = false;
    TJEBResamplingQuality resamplingQuality_ = rqHigh;
};
