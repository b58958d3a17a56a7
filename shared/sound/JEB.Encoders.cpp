/*
 * Provides the common ground for the audio encoders: settings, the shared list of encoders, base
 * output streams and the controller that drives an encoding run. Encoders register once with the
 * manager and derive their format lists from their settings. The controller has the chosen encoder
 * create a stream, feeds it data through Encode, and closes it and opens a numbered part when a
 * size limit comes near. Alongside it fills a cue sheet and records every file it starts, so that
 * a cancel can delete them. Its public methods work under one lock, and Initialize must come
 * before any data.
 */
#include "shared/sound/JEB.Encoders.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.FileFormats.CUE.h"

#include <algorithm>
#include <mutex>
#include <sys/vfs.h>

ZOLV_CLASS_IMPL(TJEBCustomEncoderSettings)
ZOLV_CLASS_IMPL(TJEBCustomWaveEncoderSettings)
ZOLV_CLASS_IMPL(TJEBCustomEncoder)
ZOLV_CLASS_IMPL(TJEBEncoderManager)
ZOLV_CLASS_IMPL(TJEBCustomEncoderStream)
ZOLV_CLASS_IMPL(TJEBCustomEncoderFileStream)
ZOLV_CLASS_IMPL(TJEBEncodingController)

bool IsOneOfPatentedCodecsMissing = false;

// --- Settings

void TJEBCustomEncoderSettings::ConfigLoad(TVUXIniFile*, const UnicodeString&) {}
void TJEBCustomEncoderSettings::ConfigSave(TVUXIniFile*, const UnicodeString&) {}

// Lists just the properties the user has fixed; with none fixed the output follows the source.
UnicodeString TJEBCustomWaveEncoderSettings::GetParamsInfo() const {
    UnicodeString result;
    const auto add = [&](const UnicodeString& part) {
        if (!result.empty()) result += u" / ";
        result += part;
    };
    if (SampleRateSet) add(SampleRateToString(SampleRate));
    if (SampleFormatSet) add(SampleFormatToString(SampleFormat));
    if (ChannelsSet) add(ChannelsToString(Channels));
    return result.empty() ? UnicodeString(u"<As Source>") : result;
}

void TJEBCustomWaveEncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // Whether a property is fixed depends on its key being present, not on its value. A format
    // number out of range loads as sf16 and still counts as fixed, while a rate or channel count
    // of 0 or less counts as not fixed.
    const Integer format = ini->ReadInteger(section, u"SampleFormat", Integer(sf16));
    SampleFormat = format >= sf08 && format <= sf32Float ? TJEBSampleFormat(format) : sf16;
    SampleFormatSet = ini->ExistsKey(section, u"SampleFormat");
    SampleRate = ini->ReadInteger(section, u"SampleRate", 44100);
    SampleRateSet = ini->ExistsKey(section, u"SampleRate") && SampleRate > 0;
    Channels = ini->ReadInteger(section, u"Channels", 2);
    ChannelsSet = ini->ExistsKey(section, u"Channels") && Channels > 0;
}

// An unset property must have its key deleted: writing its value would make the next ConfigLoad
// treat it as fixed.
void TJEBCustomWaveEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    const auto put = [&](const char16_t* key, bool set, Integer value) {
        if (set)
            ini->WriteInteger(section, key, value);
        else
            ini->DeleteKey(section, key);
    };
    put(u"SampleFormat", SampleFormatSet, Integer(SampleFormat));
    put(u"SampleRate", SampleRateSet, SampleRate);
    put(u"Channels", ChannelsSet, Channels);
}

// A property that is not fixed accepts any value.
bool TJEBCustomWaveEncoderSettings::Matches(TJEBSampleFormat format, Integer channels, Integer rate) const {
    return (!ChannelsSet || channels == Channels) && (!SampleRateSet || rate == SampleRate) &&
           (!SampleFormatSet || format == SampleFormat);
}

// Adds every combination of rate, format and channel count. A fixed property replaces its whole
// candidate list, even with a value the list lacks. With 3 rates, 4 formats and 2 channel counts,
// fixing the rate leaves 1 x 4 x 2 = 8 combinations.
void TJEBCustomWaveEncoderSettings::Populate(TJEBStreamFormatList& list, const std::vector<Integer>& rates,
                                             const std::vector<TJEBSampleFormat>& formats,
                                             const std::vector<Integer>& channels) const {
    list.Clear();
    const std::vector<Integer> r = SampleRateSet ? std::vector<Integer>{SampleRate} : rates;
    const std::vector<TJEBSampleFormat> f =
        SampleFormatSet ? std::vector<TJEBSampleFormat>{SampleFormat} : formats;
    const std::vector<Integer> c = ChannelsSet ? std::vector<Integer>{Channels} : channels;
    for (Integer rate : r)
        for (TJEBSampleFormat format : f)
            for (Integer count : c)
                list.Add(format, count, rate);
}

// --- Encoder

TJEBCustomEncoder::TJEBCustomEncoder() = default;
TJEBCustomEncoder::~TJEBCustomEncoder() = default;

std::unique_ptr<TJEBCustomEncoderSettings> TJEBCustomEncoder::CreateSettings() {
    return std::make_unique<TJEBCustomEncoderSettings>();
}

// CreateSettings and PopulateFormatList are overridden by the encoders, and virtual calls from the
// base constructor would not reach those overrides. The settings come first because format lists
// may be built from them.
void TJEBCustomEncoder::AfterConstruction() {
    if (!settings_) settings_ = CreateSettings();
    PopulateFormatList();
}

void TJEBCustomEncoder::ConfigLoad(TVUXIniFile* ini) {
    settings_->ConfigLoad(ini, GetSectionName());
    // The loaded settings may fix other properties, so the old list no longer applies.
    PopulateFormatList();
}

void TJEBCustomEncoder::ConfigSave(TVUXIniFile* ini) {
    settings_->ConfigSave(ini, GetSectionName());
}

// --- Manager

void TJEBEncoderManager::Add(std::unique_ptr<TJEBCustomEncoder> encoder) {
    items_.push_back(std::move(encoder));
    // Sorting moves the owning pointers, not the encoders, so pointers handed out by FindByName
    // survive an Add. Encoders with equal names keep the order in which they were added.
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return WideCompareStrings(a->GetName(), b->GetName(), true) < 0;
    });
}

// Returns null for an unknown name. The manager keeps ownership, and the pointer dies with Remove
// or with the manager.
TJEBCustomEncoder* TJEBEncoderManager::FindByName(const UnicodeString& name) const {
    for (const auto& item : items_)
        if (WideSameText(item->GetName(), name)) return item.get();
    return nullptr;
}

bool TJEBEncoderManager::Remove(const UnicodeString& name) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (WideSameText((*it)->GetName(), name)) {
            // Erasing invalidates the iterator, so the loop must end here; one call removes one
            // encoder.
            items_.erase(it);
            return true;
        }
    return false;
}

void TJEBEncoderManager::ConfigLoad(TVUXIniFile* ini) {
    for (const auto& item : items_)
        item->ConfigLoad(ini);
}

void TJEBEncoderManager::ConfigSave(TVUXIniFile* ini) {
    for (const auto& item : items_)
        item->ConfigSave(ini);
}

namespace {
// A static inside a function is built on first use, so units that register during start-up do not
// depend on the order in which files are initialized.
std::unique_ptr<TJEBEncoderManager>& EncoderManagerSlot() {
    static std::unique_ptr<TJEBEncoderManager> slot;
    return slot;
}
std::mutex& EncoderManagerMutex() {
    static std::mutex m;
    return m;
}
// Destroys the manager and its encoders while holding the mutex, so an encoder's destructor must
// not call EncoderManager(), which would lock it again.
void FinalizeEncoders() {
    std::lock_guard guard(EncoderManagerMutex());
    EncoderManagerSlot().reset();
}
} // namespace

// Creates the manager on first call. The mutex covers the slot alone, not later work on the
// returned list.
TJEBEncoderManager* EncoderManager() {
    std::lock_guard guard(EncoderManagerMutex());
    auto& slot = EncoderManagerSlot();
    if (!slot) slot = std::make_unique<TJEBEncoderManager>();
    return slot.get();
}

// Looks up, binds and adds as one step, so two threads cannot list the same encoder twice. Its
// mutex is separate from the manager's because EncoderManager() locks that one inside. The
// callbacks must not register another encoder through this function. After a failed bind nothing
// is listed, and a later call tries again.
bool EncoderRegisterOnce(const UnicodeString& name, const std::function<bool()>& bind,
                         const std::function<std::unique_ptr<TJEBCustomEncoder>()>& make) {
    static std::mutex m;
    std::lock_guard guard(m);
    if (EncoderManager()->FindByName(name)) return true;
    if (!bind()) return false;
    EncoderManager()->Add(make());
    return true;
}

RTL_REGISTER_UNIT("ZOLV.Shared", 600, "JEB.Encoders", nullptr, &FinalizeEncoders);

// --- Streams

TJEBCustomEncoderStream::TJEBCustomEncoderStream(const UnicodeString& fileName,
                                                 const TJEBStreamFormat& format, TNUQFileInfo* fileInfo)
    : FileName(fileName), Format(format), FileInfo(std::make_unique<TNUQFileInfo>()) {
    // The stream fills a record of its own, because the controller refills its record for each
    // track. Without a source the record stays empty.
    if (fileInfo) FileInfo->Assign(fileInfo);
}

TJEBCustomEncoderStream::~TJEBCustomEncoderStream() = default;

// Callers use this rather than Write, since the input limit and the track times depend on the byte
// count. The count grows before the write, so it includes data whose write failed.
bool TJEBCustomEncoderStream::Encode(const void* data, Integer length) {
    TotalInputBytes += length;
    return Write(data, length);
}

void TJEBCustomEncoderStream::RaiseError(const UnicodeString& reason) const {
    throw EJEBEncoderStream(u"The %s encoding stream failed, reason: %s", {ClassName(), reason});
}

TJEBCustomEncoderFileStream::TJEBCustomEncoderFileStream(const UnicodeString& fileName,
                                                         const TJEBStreamFormat& format,
                                                         TNUQFileInfo* fileInfo)
    : TJEBCustomEncoderStream(fileName, format, fileInfo) {
    BufferSize = 65535;
}

TJEBCustomEncoderFileStream::~TJEBCustomEncoderFileStream() = default;

std::unique_ptr<TStream> TJEBCustomEncoderFileStream::CreateStream(const UnicodeString& fileName) {
    auto stream = std::make_unique<TVUXFileStream>(fileName, fmCreate | fmShareDenyWrite);
    if (!stream->GetIsValid()) RaiseError(u"Cannot create file " + fileName);
    return stream;
}

// Separate from the constructor, which opens nothing. Until this has run, Write returns false and
// GetOutputBytes returns 0.
void TJEBCustomEncoderFileStream::OpenStream() {
    stream_ = CreateStream(FileName);
}

Int64 TJEBCustomEncoderFileStream::GetOutputBytes() {
    return stream_ ? stream_->Position() : 0;
}

// A partial write, as on a full disk, counts as failure.
bool TJEBCustomEncoderFileStream::Write(const void* data, Integer length) {
    return stream_ && length >= 0 && stream_->Write(data, length) == length;
}

// --- Volume limits

Int64 EncoderMaxFileSizeOf(const UnicodeString& path) {
    constexpr Int64 fatLimit = 4294967296LL;
    constexpr Int64 otherLimit = 17592185978881LL;
    struct statfs info {};
    UnicodeString folder = WideExtractFileDir(path);
    // A bare file name has no folder part and means the current directory.
    if (folder.empty()) folder = u".";
    // When the volume cannot be queried the smaller limit applies, which at worst splits a file
    // sooner than needed.
    if (statfs(U8(folder).c_str(), &info) != 0) return fatLimit;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x4d44UL:     // vfat, msdos
    case 0x2011BAB0UL: // exfat
        return fatLimit;
    default:
        return otherLimit;
    }
}

// --- Controller

TJEBEncodingController::TJEBEncodingController(const UnicodeString& targetFileName,
                                               TJEBCustomEncoder* encoder)
    : cueSheet_(std::make_unique<TZOLVCueSheetMaker>()), fileInfo_(std::make_unique<TNUQFileInfo>()),
      encoder_(encoder), targetFileName_(targetFileName) {}

TJEBEncodingController::~TJEBEncodingController() {
    // Deleting through a unique_ptr skips BeforeDestruction; the file must still be finished.
    try {
        Finish();
    } catch (...) {
        // A destructor must not raise: an unfinished file is what is left.
    }
}

// Unlike the destructor, this lets an error from Finish reach the caller.
void TJEBEncodingController::BeforeDestruction() {
    Finish();
}

// Works on the controller's own record, so dropping the cue sheet or the pictures leaves the
// caller's untouched. A null source clears it, or the previous track's tags would carry over.
void TJEBEncodingController::UpdateFileInfo(TNUQFileInfo* fileInfo) {
    if (fileInfo)
        fileInfo_->Assign(fileInfo);
    else
        fileInfo_->Clear();
    if (!TagsTransferOptions.Contains(ttoCueSheet)) fileInfo_->SetCueSheet(u"");
    if (!TagsTransferOptions.Contains(ttoAlbumArt)) fileInfo_->ClearAlbumArt();
}

void TJEBEncodingController::Initialize(TNUQFileInfo* fileInfo, const TJEBStreamFormat& format,
                                        Cardinal& bufferSize) {
    TVUXLockGuard guard(lock_);
    format_ = format;
    UpdateFileInfo(fileInfo);
    // The limits below are read from the stream, so it has to exist first; it in turn needs
    // format_ and fileInfo_ from the lines above.
    StreamInitialize(targetFileName_);
    bufferSize = stream_->BufferSize;
    // The size is checked after a write, so the margin leaves room for the last buffers and for
    // what a stream adds on closing. A 32768-byte buffer gives 131072 + 4194304 = 4325376, which
    // turns a limit of 4294967295 into 4290641919.
    const Int64 margin = 4 * Int64(bufferSize) + 4194304;
    // Takes the smaller of two limits, where 0 or less means no limit. If neither is set the
    // result is negative, which switches the check off; so does a limit no larger than the margin.
    const auto limit = [margin](Int64 a, Int64 b) {
        const Int64 v = a > 0 && b > 0 ? std::min(a, b) : a > 0 ? a : b;
        return v - margin;
    };
    inputLimit_ = limit(stream_->MaxInputBytes, -1);
    inputLimitActive_ = inputLimit_ > 0;
    const Int64 volume =
        FileSystemLimitOverride > 0 ? FileSystemLimitOverride : EncoderMaxFileSizeOf(targetFileName_);
    outputLimit_ = limit(stream_->MaxOutputBytes, volume);
    outputLimitActive_ = outputLimit_ > 0;
    CueSetAlbumInfo(fileInfo_.get());
}

// The open stream keeps the tags it was created with; the new record goes into the cue sheet and
// to any part started later.
void TJEBEncodingController::TrackBegin(TNUQFileInfo* fileInfo) {
    TVUXLockGuard guard(lock_);
    UpdateFileInfo(fileInfo);
    CueSetSubTrackInfo();
}

bool TJEBEncodingController::WriteData(const void* data, Integer length) {
    TVUXLockGuard guard(lock_);
    if (!stream_) return false;
    const bool result = stream_->Encode(data, length);
    // Splitting after the write keeps each buffer whole in one file.
    if (result && CheckNeedSplit()) SplitFile();
    return result;
}

bool TJEBEncodingController::CheckNeedSplit() {
    if (outputLimitActive_ && stream_->GetOutputBytes() >= outputLimit_) return true;
    return inputLimitActive_ && stream_->TotalInputBytes >= inputLimit_;
}

// The old stream must be closed first, as its destructor completes the file. The track being
// written is then entered in the cue sheet again, under the new file's name. The limits from
// Initialize go on applying to each part.
void TJEBEncodingController::SplitFile() {
    StreamFinalize();
    StreamInitialize(GenerateFileNameForNewPart());
    CueSetSubTrackInfo();
}

// Builds on the target name, not the current one, so suffixes do not pile up. With the counter at
// 0, "Mix.wv" gives "Mix Part1.wv", then "Mix Part2.wv".
UnicodeString TJEBEncodingController::GenerateFileNameForNewPart() {
    const UnicodeString ext = WideExtractFileExt(targetFileName_);
    const UnicodeString stem = targetFileName_.substr(0, targetFileName_.size() - ext.size());
    return stem + u" Part" + IntToStr(++partCounter_) + ext;
}

void TJEBEncodingController::CueSetAlbumInfo(TNUQFileInfo* fileInfo) {
    // The album artist is preferred, with the track's artist as fallback.
    const UnicodeString& performer =
        fileInfo->GetAlbumArtist().empty() ? fileInfo->GetArtist() : fileInfo->GetAlbumArtist();
    cueSheet_->AddAlbumInfo(fileInfo->GetAlbum(), performer, fileInfo->GetGenre(), fileInfo->GetDate(),
                            fileInfo->GetComposer(), fileInfo->GetAlbumGain(), fileInfo->GetAlbumPeak());
}

void TJEBEncodingController::CueSetSubTrackInfo() {
    cueSheet_->AddTrack(fileInfo_.get(), currentFileName_, InputSecondsLocked());
}

void TJEBEncodingController::StreamInitialize(const UnicodeString& fileName) {
    currentFileName_ = fileName;
    // Listed before the stream exists, so that a cancel also removes a file left half-made by a
    // stream that failed in its constructor.
    files_.push_back(fileName);
    stream_ = encoder_->CreateEncoderStream(fileName, format_, fileInfo_.get());
}

// The stream's destructor does the finishing work, such as flushing and tagging.
void TJEBEncodingController::StreamFinalize() {
    stream_.reset();
}

// Does nothing without an open stream, so Cancel, BeforeDestruction and the destructor can all
// call it in turn. The cue sheet is named after the target, not after a part, and is listed so
// that Cancel can delete it.
void TJEBEncodingController::Finish() {
    TVUXLockGuard guard(lock_);
    if (!stream_) return;
    StreamFinalize();
    if (WriteCueSheet) {
        const UnicodeString cueName = WideChangeFileExt(targetFileName_, u".cue");
        if (cueSheet_->SaveToFile(cueName) &&
            std::find(files_.begin(), files_.end(), cueName) == files_.end())
            files_.push_back(cueName);
    }
}

// Also deletes the files of a run that has already finished, since their names stay listed.
void TJEBEncodingController::Cancel() {
    TVUXLockGuard guard(lock_);
    try {
        // Files are closed before they are deleted. Finish takes lock_ again, so the lock must be
        // one that its holder can enter twice.
        Finish();
    } catch (...) {
        // The files go all the same.
    }
    for (const UnicodeString& file : files_)
        WideDeleteFile(file);
    files_.clear();
    cueSheet_->Clear();
}

bool TJEBEncodingController::GetInitialized() {
    TVUXLockGuard guard(lock_);
    return stream_ != nullptr;
}

// The caller must hold lock_. The time covers the current part alone, because each stream counts
// its own input.
double TJEBEncodingController::InputSecondsLocked() const {
    return stream_ ? stream_->Format.BytesToSeconds(stream_->TotalInputBytes) : 0;
}

double TJEBEncodingController::GetInputSeconds() {
    TVUXLockGuard guard(lock_);
    return InputSecondsLocked();
}

// Like the time, this is the size of the current part, and 0 once finished.
Int64 TJEBEncodingController::GetOutputBytes() {
    TVUXLockGuard guard(lock_);
    return stream_ ? stream_->GetOutputBytes() : 0;
}

// Returns a copy, so the caller can go through it without the lock while encoding adds more parts.
std::vector<UnicodeString> TJEBEncodingController::GetFiles() {
    TVUXLockGuard guard(lock_);
    return files_;
}

UnicodeString TJEBEncodingController::GetCueSheetText() {
    TVUXLockGuard guard(lock_);
    return cueSheet_->GetText();
}
