/*
 * Writes radio audio to files, either as the raw bytes received or as PCM passed through an
 * encoder. PCM enters the controller's WriteData, waits in the ripper decoder, is pulled through
 * the data stream and mixer into the target format, and leaves in full blocks for the base
 * controller. Raw bytes skip that chain and go through rawWriter_ straight into the open stream.
 * Initialize must come before PCM is written, and Finish flushes and takes the chain down. Calls
 * are serialised by lock_, and splits are carried out on the thread that delivers data, or at once
 * when no delay is asked for.
 */
#include "shared/sound/JEB.Player.RadioRipping.h"

#include "platform/rtl/Streams.h"
#include "platform/win/Clock.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/playlists/ZOLV.FileFormats.CUE.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.RadioCapture.h"

#include <algorithm>
#include <cstring>

ZOLV_CLASS_IMPL(TJEBRadioRawRippingStream)
ZOLV_CLASS_IMPL(TJEBRadioRawRipper)
ZOLV_CLASS_IMPL(TJEBRadioRawRipperMP3)
ZOLV_CLASS_IMPL(TJEBRadioRawRipperAAC)
ZOLV_CLASS_IMPL(TJEBRadioRipperDecoder)
ZOLV_CLASS_IMPL(TJEBRadioRippingController)

// --- Raw rippers ---------------------------------------------------------------------------

TJEBRadioRawRippingStream::TJEBRadioRawRippingStream(const UnicodeString& fileName,
                                                     const TJEBStreamFormat& format, TNUQFileInfo* fileInfo,
                                                     bool writeID3v2)
    : TJEBCustomEncoderFileStream(fileName, format, fileInfo) {
    OpenStream();
    // The tag is written before any audio because an ID3v2 tag belongs at the start of the file.
    // An empty tag adds nothing.
    if (writeID3v2 && FileInfo) {
        TQEKTagID3v2 tag;
        tag.Assign(FileInfo.get());
        TMemoryStream data;
        tag.BuildData(&data, 0, false);
        if (data.Size() > 0) stream_->WriteBuffer(data.Memory(), data.Size());
    }
}

// Decoded PCM may still arrive during a raw recording; reporting success lets the encoding path
// run on while EncodeRaw alone adds audio to the file.
bool TJEBRadioRawRippingStream::Write(const void*, Integer) {
    return true;
}

bool TJEBRadioRawRippingStream::EncodeRaw(const void* data, Integer size) {
    if (size <= 0) return true;
    // A short write counts as failure, as does a missing stream.
    return stream_ && stream_->Write(data, size) == size;
}

void TJEBRadioRawRipper::PopulateFormatList() {
    // The format does not affect the bytes stored, so the list is broad, 6 sample formats by 7
    // channel counts for each rate, letting the controller's GetNearest stay close to the stream's
    // own format.
    formats_.Clear();
    for (Integer rate : StdSampleRates)
        for (TJEBSampleFormat format : {sf08, sf16, sf24, sf24i32, sf32Int, sf32Float})
            for (Integer channels = 1; channels <= 7; ++channels)
                formats_.Add(format, channels, rate);
}

std::unique_ptr<TJEBCustomEncoderStream>
TJEBRadioRawRipper::CreateEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                        TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBRadioRawRippingStream>(fileName, format, fileInfo, WritesID3v2());
}

// --- Ripper decoder ------------------------------------------------------------------------

void TJEBRadioRipperDecoder::PutData(const void* data, Integer size) {
    if (size <= 0) return;
    // Drop what was read before growing, so the buffer holds only what waits.
    if (head_ > 0 && head_ >= buffer_.size() / 2) {
        // Waiting for at least half the buffer to be read keeps moves cheap, as no more bytes are
        // shifted than are dropped. With 1000 bytes held, 400 read ones stay put, while at 500
        // they are erased.
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    const auto* p = static_cast<const Byte*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
}

ZOLV_BOOL TJEBRadioRipperDecoder::GetStreamInfo(Integer* sampleRate, Integer* channels,
                                                Integer* sampleFormat) noexcept {
    // A zero frame size means there is no format to report. Callers must check the result before
    // using the outputs, because a refused sample format below returns after the rate and channels
    // have been written.
    if (!sampleRate || !channels || !sampleFormat || format_.FrameSize == 0) return ZOLV_FALSE;
    *sampleRate = format_.SampleRate;
    *channels = format_.Channels;
    switch (format_.SampleFormat) {
    case sf08:
        *sampleFormat = ZOLV_SAMPLE_FORMAT_8BIT;
        break;
    case sf16:
        *sampleFormat = ZOLV_SAMPLE_FORMAT_16BIT;
        break;
    case sf24:
        *sampleFormat = ZOLV_SAMPLE_FORMAT_24BIT;
        break;
    case sf24i32:
        return ZOLV_FALSE; // no decoder code for it
    case sf32Int:
        *sampleFormat = ZOLV_SAMPLE_FORMAT_32BIT;
        break;
    case sf32Float:
        *sampleFormat = ZOLV_SAMPLE_FORMAT_FLOAT;
        break;
    }
    return ZOLV_TRUE;
}

Integer TJEBRadioRipperDecoder::Read(void* buffer, Integer count) noexcept {
    const Integer n = Integer(std::min<Int64>(count, GetAvailableData()));
    // Zero means nothing is waiting at present, not the end of the stream: the next PutData can
    // supply more.
    if (n <= 0 || !buffer) return 0;
    std::memcpy(buffer, buffer_.data() + head_, std::size_t(n));
    head_ += std::size_t(n);
    // Once everything is read, both are reset together, which spares PutData the erase.
    if (head_ == buffer_.size()) buffer_.clear(), head_ = 0;
    return n;
}

// --- Ripping controller --------------------------------------------------------------------

TJEBRadioRippingController::TJEBRadioRippingController(TJEBCustomEncoder* encoder, bool ownsEncoder,
                                                       TJEBRadioCapture* capture)
    : TJEBEncodingController(capture->GetOutputFileName(encoder->GetFormatExtension()), encoder),
      ownedEncoder_(ownsEncoder ? encoder : nullptr), capture_(capture) {}

TJEBRadioRippingController::~TJEBRadioRippingController() {
    try {
        // Finishing must happen in this destructor: by the time the base destructor runs, the
        // overrides are out of reach and an owned encoder is already gone.
        Finish();
    } catch (...) {
        // A destructor must not raise: an unfinished file is what is left.
    }
}

void TJEBRadioRippingController::Initialize(TNUQFileInfo* info, const TJEBStreamFormat& streamFormat) {
    TVUXLockGuard guard(lock_);
    // The encoder may not support the stream's format, so the nearest one it lists becomes the
    // target and the chain below converts to it.
    targetFormat_ = encoder_->GetFormats().GetNearest(streamFormat);
    Cardinal bufferSize = 0;
    TJEBEncodingController::Initialize(info, targetFormat_, bufferSize);
    Integer size = Integer(std::max<Cardinal>(bufferSize, Cardinal(targetFormat_.FrameSize)));
    targetFormat_.AlignBufferSize(size);
    // Repeated after aligning to keep room for at least one frame. With an empty pcmBuffer_ the
    // loop in WriteData would never meet its break condition.
    size = std::max(size, targetFormat_.FrameSize);

    // The decoder keeps the incoming format; conversion to targetFormat_ happens further along.
    // Each stage is handed a pointer to the one before it, which fixes the order of creation.
    ripperDecoder_ = rtl::New<TJEBRadioRipperDecoder>(streamFormat);
    dataStream_ = std::make_unique<TJEBDataStream>(ripperDecoder_.Get(), 0, nullptr, targetFormat_);
    dataStream_->SetAdvancedChannelsMixing(true);
    mixer_ = std::make_unique<TJEBMixer>(dataStream_.get(), targetFormat_);
    // A recording keeps the samples as they came.
    mixer_->SetDither(false);
    mixer_->SetAnticlipping(false);
    pcmBuffer_.assign(std::size_t(size), 0);
    pcmUsed_ = 0;
}

void TJEBRadioRippingController::WriteData(const void* data, Integer size) {
    TVUXLockGuard guard(lock_);
    if (!ripperDecoder_ || !mixer_ || size <= 0) return;
    ripperDecoder_->PutData(data, size);
    // Only full blocks are passed on, and a remainder waits for the next call or for Finish. If
    // the buffer holds 4096 bytes and the mixer yields 10000, two blocks go out and 1808 bytes
    // stay in pcmUsed_.
    for (;;) {
        const Integer room = Integer(pcmBuffer_.size()) - pcmUsed_;
        const Integer got = room > 0 ? mixer_->GetData(pcmBuffer_.data() + pcmUsed_, room) : 0;
        pcmUsed_ += std::max(got, 0);
        if (got <= 0 && pcmUsed_ < Integer(pcmBuffer_.size())) break;
        if (pcmUsed_ == Integer(pcmBuffer_.size())) {
            TJEBEncodingController::WriteData(pcmBuffer_.data(), pcmUsed_);
            pcmUsed_ = 0;
        }
    }
    SplitIfDue();
}

void TJEBRadioRippingController::WriteRawData(const void* data, Integer size) {
    TVUXLockGuard guard(lock_);
    // A set rawWriter_ implies an open stream_, which CheckNeedSplit relies on. When the encoder
    // is not a raw ripper it is null and raw bytes are ignored.
    if (rawWriter_ && rawWriter_->EncodeRaw(data, size) && CheckNeedSplit())
        TJEBEncodingController::SplitFile();
    SplitIfDue();
}

void TJEBRadioRippingController::SplitFile(Integer delay) {
    TVUXLockGuard guard(lock_);
    // A new request replaces a pending one, so quick track changes lead to a single split. With a
    // delay of 2000, requests at 50000 and 51000 give one split, due at 53000.
    splitDueMs_ = 0;
    if (delay > 9) {
        // Zero marks "nothing pending", so the due time is kept at 1 or more. Delays of 9 ms or
        // less skip the timer and split at once.
        splitDueMs_ = std::max<std::uint64_t>(win::GetClock().NowMs() + std::uint64_t(delay), 1);
        return;
    }
    if (stream_) TJEBEncodingController::SplitFile();
}

void TJEBRadioRippingController::SplitIfDue() {
    // No timer thread exists: the due time is looked at only when data arrives, so the split comes
    // with the first write after it.
    if (splitDueMs_ == 0 || win::GetClock().NowMs() < splitDueMs_) return;
    splitDueMs_ = 0;
    if (stream_) TJEBEncodingController::SplitFile();
}

bool TJEBRadioRippingController::CheckNeedSplit() {
    const TJEBRadioCaptureSplitParams* split = capture_->SplitParams();
    // Widened before multiplying, since the largest setting, 4096 MB, is 4294967296 bytes and does
    // not fit in 32 bits.
    if (split->Enabled && split->Mode == rsmBySize)
        return stream_->GetOutputBytes() >= Int64(split->GetSize()) * 1048576;
    // Measured by the audio received, not by the clock: a setting of 60 asks for a split at 3600
    // seconds of input. The caller must hold lock_.
    if (split->Enabled && split->Mode == rsmByTime)
        return InputSecondsLocked() >= double(split->GetTime()) * 60;
    return TJEBEncodingController::CheckNeedSplit();
}

UnicodeString TJEBRadioRippingController::GenerateFileNameForNewPart() {
    // The template is expanded again for each part, picking up the current title and time. This
    // reads the station record, so the capture lock must be held as well.
    return capture_->GetOutputFileName(encoder_->GetFormatExtension());
}

void TJEBRadioRippingController::CueSetAlbumInfo(TNUQFileInfo*) {
    // The sheet's heading describes the station, not the current track, so the passed info is
    // unused and the capture's record is read instead.
    const TJEBStationInfo* station = capture_->StationInfo();
    cueSheet_->AddAlbumInfo(station->GetData(sidDescription), station->GetData(sidName),
                            station->GetData(sidGenre), {}, {}, 0, 0);
}

void TJEBRadioRippingController::CueSetSubTrackInfo() {
    TJEBEncodingController::CueSetSubTrackInfo();
    if (!WriteCueSheet) return;
    // Saved at every entry, so a capture that ends abruptly keeps its log.
    const UnicodeString cueName = WideChangeFileExt(targetFileName_, u".cue");
    // The sheet is saved repeatedly under one name, for example "Song.cue" beside "Song.mp3", so
    // it is added to files_ only the first time.
    if (cueSheet_->SaveToFile(cueName) && std::find(files_.begin(), files_.end(), cueName) == files_.end())
        files_.push_back(cueName);
}

void TJEBRadioRippingController::StreamInitialize(const UnicodeString& fileName) {
    TJEBEncodingController::StreamInitialize(fileName);
    // Looked up for every new stream, as each part of a split recording has its own. The result is
    // null when the stream does not take raw data.
    rawWriter_ = dynamic_cast<IJEBRadioRawRipper*>(stream_.get());
}

void TJEBRadioRippingController::StreamFinalize() {
    // Cleared before the base class closes the stream, because it points into that object and must
    // not outlive it.
    rawWriter_ = nullptr;
    TJEBEncodingController::StreamFinalize();
}

void TJEBRadioRippingController::FreeChain() {
    // Taken down in the reverse order of creation, as the mixer holds a pointer to the data stream
    // and the data stream one to the decoder.
    mixer_.reset();
    dataStream_.reset();
    ripperDecoder_ = nullptr;
}

void TJEBRadioRippingController::Finish() {
    TVUXLockGuard guard(lock_);
    // The last, partly filled block belongs to the recording too.
    if (stream_ && pcmUsed_ > 0) TJEBEncodingController::WriteData(pcmBuffer_.data(), pcmUsed_);
    // Reset so that a second Finish, such as the one from the destructor, does not write the same
    // block twice.
    pcmUsed_ = 0;
    rawWriter_ = nullptr;
    FreeChain();
    TJEBEncodingController::Finish();
}

void TJEBRadioRippingController::SetFileInfo(TNUQFileInfo* info) {
    TVUXLockGuard guard(lock_);
    UpdateFileInfo(info);
}

UnicodeString TJEBRadioRippingController::GetCurrentFileName() {
    TVUXLockGuard guard(lock_);
    // The copy is made while the lock is held, so a split on another thread cannot change the name
    // midway.
    return currentFileName_;
}
