/*
 * Feeds the pipeline from a decoder, for a whole file or for a part of one. Prebuffering reads
 * bytes into the adapter, converts them into block_ and applies replay gain to the new frames;
 * GetData hands block_ out and refills it first when it is empty. Positions and durations are
 * converted between decoder bytes and seconds, and for a file part they count from its start.
 * lock_ guards the stage and decoderLock_ the decoder; where both are needed, lock_ is taken
 * first.
 */
#include "shared/sound/JEB.DataStream.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/UpdateScope.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/JEB.Decoders.h"

#include <algorithm>
#include <cmath>

namespace {

// What the decoder's byte positions mean in seconds; 0 for a format without rate.
double SecondsPerByte(const TJEBStreamFormat& format) {
    return format.SecondsPerByte;
}

UnicodeString StringOf(IZOLVString* s) {
    return s && s->GetData() ? UnicodeString(s->GetData(), std::size_t(std::max(s->GetLength(), 0)))
                             : UnicodeString();
}

} // namespace

TJEBDataStream::TJEBDataStream(IZOLVAudioDecoder* decoder, Integer bufferLength,
                               const TJEBSourceParams* params, const TJEBStreamFormat& format)
    : bufferLength_(bufferLength), replayGainOptions_(std::make_unique<TJEBReplayGainOptions>()),
      fileInfo_(std::make_unique<TNUQFileInfo>()) {
    fileInfo_->OnChange = TNotifyEvent(this, &TJEBDataStream::TagsChangeHandler);
    replayGainOptions_->OnChanged = TNotifyEvent(this, &TJEBDataStream::ReplayGainSettingsChangeHandler);
    DecoderInitialize(decoder);
    // Has to follow DecoderInitialize, because SafeFormatChanged builds the adapter from the
    // inputFormat_ set there.
    SetFormat(format);
    if (params) {
        fileURI_ = params->FileName();
        InitializeFilePart(params->VirtualFile.Get(), params->UserData.Get());
        // Comes after InitializeFilePart, since the start position is relative to the part and
        // limited to its duration.
        SetPosition(params->StartPosition);
    }
}

TJEBDataStream::~TJEBDataStream() {
    // Detached first, so that a change of the tags can no longer call back into an object being
    // torn down.
    fileInfo_->OnChange = nullptr;
    DecoderFinalize();
}

void TJEBDataStream::DecoderInitialize(IZOLVAudioDecoder* decoder) {
    decoder_ = decoder;
    realTime_ = decoder && decoder->IsRealTimeStream();
    inputFormat_ = GetStreamFormat(decoder);
}

void TJEBDataStream::DecoderFinalize() {
    TVUXLockGuard guard(decoderLock_);
    decoder_ = nullptr;
}

void TJEBDataStream::SafeFormatChanged() {
    TVUXLockGuard guard(decoderLock_);
    const Integer rate = format_.SampleRate;
    if (format_.Channels <= 0 || rate <= 0) {
        adapter_.reset();
        calculator_.reset();
        return;
    }
    // A block with the right channel count is kept, together with its frames and its capacity,
    // even when the rate changes. A new one holds bufferLength_ milliseconds: 500 at 48000 Hz is
    // 24000 frames.
    if (!block_ || block_->Channels() != format_.Channels)
        block_ = std::make_unique<TJEBSamples>(format_.Channels,
                                               bufferLength_ > 0 ? MulDiv(rate, bufferLength_, 1000) : 4096);
    // 25 ms at the output rate, or 1200 frames at 48000 Hz; the adapter uses this count for both
    // its input buffer and its converted block.
    adapter_ = std::make_unique<TJEBDataAdapter>(inputFormat_, MulDiv(rate, 25, 1000), format_);
    // A new adapter starts with its own defaults, so the stream's settings have to be passed on
    // again.
    SetupInputAdapter();
    calculator_ = std::make_unique<TJEBAnalysisReplayGainCalculator>(format_);
    calculator_->SetOnTheFly(true);
}

void TJEBDataStream::SafeFlush() {
    TVUXLockGuard guard(decoderLock_);
    if (adapter_) adapter_->Flush();
    if (block_) block_->Flush(false);
}

void TJEBDataStream::SetupInputAdapter() {
    TVUXLockGuard guard(decoderLock_);
    if (!adapter_) return;
    adapter_->SetAdvancedChannelsMixing(advancedChannelsMixing_);
    adapter_->SetResamplingQuality(resamplingQuality_);
}

void TJEBDataStream::SetAdvancedChannelsMixing(bool value) {
    if (value == advancedChannelsMixing_) return;
    advancedChannelsMixing_ = value;
    SetupInputAdapter();
}

void TJEBDataStream::SetResamplingQuality(TJEBResamplingQuality value) {
    if (value == resamplingQuality_) return;
    resamplingQuality_ = value;
    SetupInputAdapter();
}

void TJEBDataStream::SetReplayGainOptions(const TJEBReplayGainOptions& options) {
    replayGainOptions_->Assign(const_cast<TJEBReplayGainOptions*>(&options));
}

void TJEBDataStream::InitializeFilePart(IUnknown* virtualFile, IUnknown* userData) {
    userData_ = userData;
    if (virtualFile) {
        isFilePart_ = false;
        ComPtr<IZOLVVirtualFile> file;
        virtualFile->QueryInterface(IZOLVVirtualFile::IID,
                                    reinterpret_cast<void**>(file.ReleaseAndGetAddressOf()));
        if (file) {
            ComPtr<IZOLVString> address;
            if (file->GetValueAsObject(ZOLV_VIRTUALFILE_ADDRESS, IZOLVString::IID,
                                       reinterpret_cast<void**>(address.ReleaseAndGetAddressOf())) == S_OK &&
                address)
                fileURI_ = StringOf(address.Get());
            // -1 marks a missing bound. Both bounds are needed for a part: a missing start fails
            // the test for partStart_ >= 0, and a missing finish stays below any valid start.
            double value = -1;
            partStart_ = file->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPSTART, &value) == S_OK ? value : -1;
            value = -1;
            partFinish_ = file->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPFINISH, &value) == S_OK ? value : -1;
        } else {
            partStart_ = partFinish_ = -1;
        }
    }
    const double duration = DecoderDuration();
    // A finish within a millisecond of the decoder's end is taken as that end, so rounded clip
    // times do not cut off the last frames. With a duration of 180.0004, a finish of 180 becomes
    // 180.0004.
    if (std::fabs(duration - partFinish_) < 0.001)
        partFinish_ = duration;
    else
        partFinish_ = std::min(duration, partFinish_);
    isFilePart_ = partFinish_ > partStart_ && partStart_ >= 0 && !realTime_;
    SafeReadTags();
}

void TJEBDataStream::SafeReadTags() {
    // One change notice for the whole read.
    const rtl::UpdateScope update(*fileInfo_);
    {
        TVUXLockGuard guard(decoderLock_);
        const ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter(fileInfo_.get(), false));
        // Sources are tried in turn: the decoder itself unless the address is virtual, then the
        // file manager, and last the properties of the audio stream.
        bool done = !TZOLVFileURI::IsVirtual(fileURI_) && decoder_ && decoder_->GetFileInfo(info.Get());
        if (!done) {
            TZOLVFileManager* manager = TZOLVFileManager::Instance();
            done = manager && manager->FileGetInfo(fileURI_, info.Get(),
                                                   {fgioAskCache, fgioAskVirtuals, fgioAskProviders});
        }
        if (!done) {
            // Removes whatever the failed attempts may have filled in.
            fileInfo_->Clear();
            TZOLVFileManagerHelper::GetFileInfoFromAudioStream(
                fileURI_, info.Get(), isFilePart_ ? partFinish_ - partStart_ : -1, decoder_.Get());
        }
        fileInfo_->SetFileName(fileURI_);
    }
}

void TJEBDataStream::TagsChangeHandler(TObject*) {
    ReplayGainSettingsChangeHandler(nullptr);
    if (OnTagsChanged) OnTagsChanged(this);
}

// Works out the gain in dB from options and tags. A gain of 0 counts as missing: with album gain
// 0, track gain -6.5 and preamp 2 the result is -4.5. The default applies only when on-the-fly
// measuring is off; otherwise the value stays unknown and Prebuffering measures it.
void TJEBDataStream::ReplayGainSettingsChangeHandler(TObject*) {
    TVUXLockGuard guard(decoderLock_);
    const TJEBReplayGainOptions& o = *replayGainOptions_;
    replayGainActive_ = false;
    replayGainKnown_ = false;
    if (!o.Active()) return;
    if (o.Settings().Contains(rgmPredefined)) {
        replayGainValue_ = o.Source() == rgsAlbum ? fileInfo_->GetAlbumGain() : 0;
        if (replayGainValue_ == 0) replayGainValue_ = fileInfo_->GetTrackGain();
        replayGainKnown_ = replayGainValue_ != 0;
    }
    if (!replayGainKnown_ && !o.Settings().Contains(rgmOnFly)) {
        replayGainValue_ = o.Default();
        replayGainKnown_ = true;
    }
    if (replayGainKnown_) replayGainValue_ += o.Preamp();
    replayGainActive_ = (replayGainKnown_ && replayGainValue_ != 0) || o.Settings().Contains(rgmOnFly);
}

void TJEBDataStream::GetData(TJEBSamples& samples) {
    TVUXLockGuard guard(lock_);
    if (!block_) return;
    // lock_ is held here and taken again inside, which works because stage locks are re-entrant.
    if (block_->Count() == 0) Prebuffering();
    samples.LoadFrom(*block_);
}

void TJEBDataStream::Prebuffering() {
    if (!block_ || !adapter_) return;
    while (block_->GetUnused() > 0) {
        // Reading: a seek holds the decoder lock, and then this round reads nothing.
        if (adapter_->Buffer().Used() < inputFormat_.FrameSize && decoderLock_.TryEnter(5)) {
            TJEBBuffer& input = adapter_->Buffer();
            const Integer room = input.GetUnused();
            const Int64 available = GetInputAvailableDataInBytes();
            const Integer wanted = Integer(std::min<Int64>(available, room));
            if (wanted > 0 && decoder_) {
                const Integer got = decoder_->Read(input.Data() + input.Used(), wanted);
                // Bounded by wanted, so a decoder reporting more than it was asked for cannot push
                // Used past the buffer.
                if (got > 0) input.SetUsed(input.Used() + std::min(got, wanted));
            }
            // Asked again after the read, so the adapter learns of the end in the same round and
            // can drain its resampler.
            adapter_->SetInputEnded(GetInputAvailableDataInBytes() <= 0);
            decoderLock_.Leave();
        }
        // The decoder lock was released above so that both can be taken in the usual order.
        // Waiting for lock_ while holding decoderLock_ could deadlock with GetPosition, which
        // takes them the other way round.
        TVUXLockGuard stage(lock_);
        TVUXLockGuard decoder(decoderLock_);
        // Remembered to tell new frames from earlier ones, which already carry their gain, and to
        // detect a round without progress.
        const Integer filled = block_->Count(), bytes = adapter_->Buffer().Used();
        while (adapter_->GetHasData() && block_->GetUnused() > 0) {
            const Integer before = block_->Count();
            adapter_->GetData(*block_);
            // The resampler may take input without giving output yet; leaving here lets the outer
            // loop read more instead of spinning.
            if (block_->Count() == before) break;
        }
        if (replayGainActive_ && block_->Count() > filled) {
            if (!replayGainKnown_) {
                calculator_->Calculate(*block_, filled);
                // The preamp is added here because the settings handler adds it only to a known
                // value.
                replayGainValue_ = calculator_->GetValue() + replayGainOptions_->Preamp();
            }
            // Turns dB into a factor: -6 dB gives about 0.501.
            block_->Scale(filled, float(std::pow(10.0, replayGainValue_ / 20.0)));
        }
        // Ends when the block is full, or when conversion neither added frames nor used bytes, as
        // at the end of the input or after a failed attempt at the decoder lock.
        if (block_->GetUnused() == 0 || (block_->Count() == filled && adapter_->Buffer().Used() == bytes))
            break;
    }
}

bool TJEBDataStream::SetPosition(double seconds) {
    if (!GetSeekable()) return false;
    // The stage lock first, as everywhere: the position below takes both.
    TVUXLockGuard stage(lock_);
    TVUXLockGuard guard(decoderLock_);
    double target = std::clamp(seconds, 0.0, std::max(GetDuration(), 0.0));
    // A target within 10 ms of the current position is not worth a seek; false therefore does not
    // necessarily mean failure.
    if (std::fabs(GetPosition() - target) < 0.01) return false;
    // Back to the decoder's timeline: 10 seconds into a part starting at 60 is 70.
    if (isFilePart_) target += partStart_;
    const double spb = SecondsPerByte(inputFormat_);
    if (spb <= 0) return false;
    return decoder_->SetPosition(Int64(std::llround(target / spb))) != 0;
}

double TJEBDataStream::DecoderDuration() {
    TVUXLockGuard guard(decoderLock_);
    return decoder_ ? double(decoder_->GetSize()) * SecondsPerByte(inputFormat_) : 0;
}

double TJEBDataStream::GetDuration() {
    if (isFilePart_) return partFinish_ - partStart_;
    return DecoderDuration();
}

double TJEBDataStream::GetPosition() {
    TVUXLockGuard stage(lock_);
    TVUXLockGuard guard(decoderLock_);
    if (!decoder_) return 0;
    // The decoder runs ahead of what has been handed out, so buffered audio is subtracted. With
    // the decoder at 10 s, 0.2 s in the adapter and 0.5 s in the block, the position is 9.3 s.
    double position = double(decoder_->GetPosition()) * SecondsPerByte(inputFormat_);
    if (adapter_) position -= adapter_->GetDataAvailable();
    if (block_) position -= double(block_->GetUsedInBytes()) * format_.SecondsPerByte;
    if (isFilePart_) position -= partStart_;
    return position;
}

bool TJEBDataStream::GetHasData() {
    TVUXLockGuard stage(lock_);
    TVUXLockGuard guard(decoderLock_);
    return (block_ && block_->Count() > 0) || GetInputAvailableDataInBytes() > 0 ||
           (adapter_ && adapter_->GetHasData());
}

Int64 TJEBDataStream::GetInputAvailableDataInBytes() {
    TVUXLockGuard guard(decoderLock_);
    if (!decoder_) return 0;
    Int64 available = decoder_->GetAvailableData();
    if (isFilePart_) {
        const double spb = SecondsPerByte(inputFormat_);
        const Int64 finish = spb > 0 ? Int64(std::llround(partFinish_ / spb)) : 0;
        // A decoder already past the end of the part yields 0 rather than a negative amount.
        available = std::min(available, std::max<Int64>(0, finish - decoder_->GetPosition()));
    }
    const Integer frame = std::max(inputFormat_.FrameSize, 1);
    // Rounded down to whole frames, so 1003 bytes with 4-byte frames give 1000 and a trailing
    // fragment does not keep the stream from ending.
    return std::max<Int64>(0, available) / frame * frame;
}

bool TJEBDataStream::GetSeekable() {
    TVUXLockGuard guard(decoderLock_);
    return decoder_ && decoder_->IsSeekable();
}

ZOLV_CLASS_IMPL(TJEBDataStream)
