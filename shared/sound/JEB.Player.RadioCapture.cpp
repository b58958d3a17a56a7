/*
 * Records a playing radio stream to files, naming them from a template filled with station
 * metadata and handing the incoming audio to a ripping controller. UpdateStationInfo must store
 * the record first: StartCapture reads the format from stationInfo_ and starts nothing while the
 * format has no frame size. It then picks an encoder, builds the controller and raises capturing_
 * last, and from then on WriteData passes PCM or raw bytes on. TrackChanged marks a new track or
 * splits the file, and StopCapture destroys the controller, which finishes the file. The
 * controller and the station record are shared between threads and guarded by lock_.
 */
#include "shared/sound/JEB.Player.RadioCapture.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/sound/JEB.Encoders.WAV.h"
#include "shared/sound/JEB.Player.RadioRipping.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

ZOLV_CLASS_IMPL(TJEBStationInfo)
ZOLV_CLASS_IMPL(TJEBRadioCaptureSplitParams)
ZOLV_CLASS_IMPL(TJEBRadioCapture)

// --- Station information -----------------------------------------------------------------

void TJEBStationInfo::SetData(Integer index, const UnicodeString& value) {
    // A bad index is ignored here, whereas GetData indexes the array without any check, so its
    // callers must stay within 0 to 5.
    if (index < 0 || index >= JEBStationInfoCount) return;
    UnicodeString& slot = data_[std::size_t(index)];
    if (slot == value) return;
    slot = value;
    Changed();
}

void TJEBStationInfo::SetFormat(const TJEBStreamFormat& value) {
    if (format_ == value) return;
    format_ = value;
    Changed();
}

void TJEBStationInfo::Clear() {
    // The scope spans the whole reset, because the base fields, the format and each text can
    // signal a change of their own.
    const rtl::UpdateScope update(*this);
    TNUQFileInfo::Clear();
    SetFormat(SoundOutNullFormat);
    for (Integer i = 0; i < JEBStationInfoCount; ++i)
        SetData(i, {});
}

// Fields are copied directly, without the setters and their Changed calls. A source of another
// class supplies only what the base class can take from it.
void TJEBStationInfo::DoAssign(TNUQCustomFileInfo* source) {
    TNUQFileInfo::DoAssign(source);
    if (auto* station = dynamic_cast<TJEBStationInfo*>(source)) {
        format_ = station->format_;
        data_ = station->data_;
    }
}

void TJEBStationInfo::DoMix(TNUQCustomFileInfo* other, bool preferBetter) {
    TNUQFileInfo::DoMix(other, preferBetter);
    if (auto* station = dynamic_cast<TJEBStationInfo*>(other)) {
        const bool unsure = other->GetSourceEncoding() == NUQSourceEncodingUnsure;
        for (std::size_t i = 0; i < data_.size(); ++i)
            MixStrings(data_[i], station->data_[i], preferBetter, unsure);
        // The format is not weighed like the texts: the other record's value wins whatever
        // preferBetter says.
        format_ = station->format_;
    }
}

// --- Split parameters --------------------------------------------------------------------

void TJEBRadioCaptureSplitParams::Assign(TPersistent* source) {
    if (auto* other = dynamic_cast<TJEBRadioCaptureSplitParams*>(source)) {
        // The numbers are copied without clamping, since the source's own setters have already
        // kept them in range.
        Enabled = other->Enabled;
        Mode = other->Mode;
        trackDelay_ = other->trackDelay_;
        time_ = other->time_;
        size_ = other->size_;
        return;
    }
    TPersistent::Assign(source);
}

// Out-of-range values are pulled to the nearest limit rather than refused: 45000 becomes 30000 and
// -5 becomes 0. The two setters below work the same way with their own limits.
void TJEBRadioCaptureSplitParams::SetTrackDelay(Integer ms) {
    trackDelay_ = std::clamp(ms, 0, 30000);
}

void TJEBRadioCaptureSplitParams::SetTime(Integer minutes) {
    time_ = std::clamp(minutes, 0, 1440);
}

void TJEBRadioCaptureSplitParams::SetSize(Integer megabytes) {
    size_ = std::clamp(megabytes, 0, 4096);
}

// --- File name template ------------------------------------------------------------------

TJEBRadioMacrosExpander::TJEBRadioMacrosExpander() {
    MacroClosingTag = true;
    RaiseExceptions = false;
}

void TJEBRadioMacrosExpander::RegisterMacros() {
    // The base class registers its macros first, so a template can use them alongside the ones
    // added here.
    TVUXFormatString::RegisterMacros();
    using E = TJEBRadioMacrosExpander;
    RegisterMacro(u"album", TVUXFormatStringMacroProc(this, &E::Album));
    RegisterMacro(u"artist", TVUXFormatStringMacroProc(this, &E::Artist));
    RegisterMacro(u"date", TVUXFormatStringMacroProc(this, &E::Date));
    RegisterMacro(u"stationname", TVUXFormatStringMacroProc(this, &E::StationName));
    RegisterMacro(u"time", TVUXFormatStringMacroProc(this, &E::Time));
    RegisterMacro(u"title", TVUXFormatStringMacroProc(this, &E::Title));
}

UnicodeString TJEBRadioMacrosExpander::Expand(const UnicodeString& text, const TJEBStationInfo* info) {
    // The macro methods take no arguments, so the record reaches them through info_ for the length
    // of one evaluation. One expander therefore serves one Expand call at a time.
    info_ = info;
    UnicodeString result;
    try {
        result = TVUXCustomExpression::Evaluate(text).AsString();
    } catch (...) {
        // A failed evaluation is reduced to empty text here, and GetOutputFileName then falls back
        // to "Unknown".
        result.clear();
    }
    // Reached after a failure too, so the expander never keeps a pointer to a record it does not
    // own.
    info_ = nullptr;
    return result;
}

UnicodeString TJEBRadioMacrosExpander::MacroValue(const UnicodeString& text) {
    if (text.empty()) return u"Unknown";
    // Station metadata is remote text: it names one file, never a folder.
    UnicodeString value = WideFixupFileName(text);
    // Control characters left in the text are replaced as well, so a title holding a tab between A
    // and B gives "A_B".
    for (WideChar& c : value)
        if (c < 32 || c == 127) c = u'_';
    return value;
}

UnicodeString TJEBRadioMacrosExpander::Album() {
    return MacroValue(info_ ? info_->GetAlbum() : UnicodeString());
}
UnicodeString TJEBRadioMacrosExpander::Artist() {
    return MacroValue(info_ ? info_->GetArtist() : UnicodeString());
}
UnicodeString TJEBRadioMacrosExpander::Date() {
    // Date and Time skip MacroValue because their fixed patterns yield neither separators nor
    // empty text.
    return FormatDateTime(u"yyyy.MM.dd", Now());
}
UnicodeString TJEBRadioMacrosExpander::StationName() {
    return MacroValue(info_ ? info_->GetData(sidName) : UnicodeString());
}
UnicodeString TJEBRadioMacrosExpander::Time() {
    // Hyphens stand in for colons, which Windows does not allow in file names: 14:05:09 gives
    // "14-05-09".
    return FormatDateTime(u"hh-mm-ss", Now());
}
UnicodeString TJEBRadioMacrosExpander::Title() {
    return MacroValue(info_ ? info_->GetTitle() : UnicodeString());
}

// --- Capture -----------------------------------------------------------------------------

namespace {
constexpr const char16_t* kStreamAsIs = u"CaptureStreamAsIs";
constexpr const char16_t* kCueLogging = u"CaptureCueLogging";
constexpr const char16_t* kDestFolder = u"CaptureDestFolder";
constexpr const char16_t* kRipTemplate = u"CaptureRipTemplate";
constexpr const char16_t* kFileTemplate = u"CaptureFileTemplate";
constexpr const char16_t* kBreakFiles = u"CaptureBreakFiles";
constexpr const char16_t* kBreakType = u"CaptureBreakType";
constexpr const char16_t* kBreakSize = u"CaptureBreakSizeInMB";
constexpr const char16_t* kBreakTime = u"CaptureBreakTimeInMin";
constexpr const char16_t* kBreakDelay = u"CaptureBreakTimeDelay";

bool ForceFolder(const UnicodeString& path) {
    std::error_code ec;
    const std::filesystem::path p(rtl::Utf16ToUtf8(path));
    // create_directories also returns false when the folder already exists, so its result is
    // ignored and is_directory gives the answer. Both calls report through ec instead of throwing,
    // and a plain file of that name yields false.
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec);
}

// Whether name lies below folder (both absolute, folder ending with '/').
bool InsideFolder(const UnicodeString& folder, const UnicodeString& name) {
    // Both paths are compared as text after resolving "." and "..", without touching the disk.
    // With folder "/m/", the name "/m/a/b.wav" gives "a/b.wav" and passes, while "/m/../x.wav"
    // becomes "/x.wav", gives "../x.wav" and is rejected.
    const std::filesystem::path base = std::filesystem::path(rtl::Utf16ToUtf8(folder)).lexically_normal();
    const std::filesystem::path full = std::filesystem::path(rtl::Utf16ToUtf8(name)).lexically_normal();
    const auto rel = full.lexically_relative(base);
    return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}
} // namespace

TJEBRadioCapture::TJEBRadioCapture(TObject* owner) : owner_(owner), destinationFolder_(ShellGetMyMusic()) {}

TJEBRadioCapture::~TJEBRadioCapture() {
    // Stopping here closes the file while lock_ and the station record, which the controller may
    // still need, are alive.
    StopCapture();
}

void TJEBRadioCapture::Lock() {
    // The flag only lets writers turn back early. Exclusion itself comes from lock_, so a writer
    // that still saw the flag set simply waits for the holder.
    canWriteData_.store(false, std::memory_order_release);
    lock_.Enter();
}

void TJEBRadioCapture::Unlock() {
    canWriteData_.store(true, std::memory_order_release);
    lock_.Leave();
}

void TJEBRadioCapture::SetCapturing(bool value) {
    // The exchange makes the notification fire once per real change, even if two threads set the
    // same value. Callers here hold the capture lock, so the handler runs under it, on whichever
    // thread caused the change, and must not wait for a thread that needs that lock.
    if (capturing_.exchange(value) == value) return;
    if (OnCapturingChanged) OnCapturingChanged(owner_);
}

void TJEBRadioCapture::UpdateStationInfo(const TJEBStationInfo* info) {
    // Entering lock_ directly leaves canWriteData_ set, so audio arriving during this short copy
    // waits instead of being dropped.
    lock_.Enter();
    stationInfo_.Assign(const_cast<TJEBStationInfo*>(info));
    lock_.Leave();
}

void TJEBRadioCapture::SetDestinationFolder(const UnicodeString& path) {
    UnicodeString folder = path.empty() ? path : WideIncludeTrailingPathDelimiter(path);
    // Storing Documents as empty means the setting follows that folder if its location changes,
    // since GetDestinationFolder asks for it afresh each time.
    if (WideSameText(folder, WideIncludeTrailingPathDelimiter(ShellGetMyDocuments()))) folder.clear();
    destinationFolder_ = folder;
}

UnicodeString TJEBRadioCapture::GetDestinationFolder() {
    if (!destinationFolder_.empty()) {
        if (WideDirectoryExists(destinationFolder_) || ForceFolder(destinationFolder_))
            return destinationFolder_;
        // A folder that cannot be made is forgotten, not retried: later calls go straight to
        // Documents, and ConfigSave then writes an empty entry.
        destinationFolder_.clear();
    }
    return WideIncludeTrailingPathDelimiter(ShellGetMyDocuments());
}

// Reads stationInfo_, so the capture lock must be held. A '/' in the template itself makes
// subfolders, while one inside a metadata value does not: with "%stationname%/%title%", a station
// called "Radio/One" and no title, the result is "Radio_One/Unknown" plus the extension.
UnicodeString TJEBRadioCapture::GetOutputFileName(const UnicodeString& extension) {
    const UnicodeString folder = GetDestinationFolder();
    TJEBRadioMacrosExpander expander;
    UnicodeString name = WideValidateFoldersNames(expander.Expand(CaptureFileTemplate, &stationInfo_));
    // A template that names nothing (or only folders) still gives a file.
    if (name.empty() || name.back() == u'/') name += u"Unknown";
    UnicodeString full = folder + name + extension;
    // Last check on the finished path: if ".." parts of the template would lead out of the
    // destination, the whole name is given up for "Unknown" in the destination folder itself.
    if (!InsideFolder(folder, full)) full = folder + u"Unknown" + extension;
    ForceFolder(WideExtractFilePath(full));
    // The free name is sought last, once the path is final, so an earlier recording of the same
    // name is not overwritten.
    return WideGetFreeFileName(full);
}

void TJEBRadioCapture::SetCanCaptureStreamAsIs(bool value) {
    // A change of mode needs a different encoder, so a running capture is restarted, which begins
    // a new file. Without a capture the flag just waits for the next CreateEncoder.
    if (canCaptureStreamAsIs_.exchange(value) == value) return;
    // Raw or re-encoded recording follows what the stream delivers.
    if (GetCapturing()) StartCapture();
}

TJEBCustomEncoder* TJEBRadioCapture::CreateEncoder(bool& owned) {
    owned = true;
    // As-is recording needs both the user's setting and a stream that can deliver raw bytes, and
    // works only for the content types below. An "audio/ogg" stream, for instance, falls through
    // to the chosen encoder even with the setting on.
    if (CaptureStreamAsIs && GetCanCaptureStreamAsIs()) {
        const UnicodeString& type = stationInfo_.GetData(sidContentType);
        if (WideSameText(type, u"audio/aac") || WideSameText(type, u"audio/aacp"))
            return rtl::Create<TJEBRadioRawRipperAAC>().release();
        if (WideSameText(type, u"audio/mpeg")) return rtl::Create<TJEBRadioRawRipperMP3>().release();
    }
    if (TJEBCustomEncoder* encoder = EncoderManager()->FindByName(CaptureRipTemplate)) {
        // The manager keeps its encoders, so the caller must not delete this one. The raw rippers
        // above and the WAVE fallback below are created for a single capture and belong to the
        // caller.
        owned = false;
        return encoder;
    }
    return rtl::Create<TJEBWaveEncoder>().release();
}

void TJEBRadioCapture::Initialize(const TJEBStreamFormat& format, TJEBStationInfo* info) {
    bool owned = false;
    TJEBCustomEncoder* encoder = CreateEncoder(owned);
    // Holds an owned encoder until the controller has taken it over, so a throwing constructor,
    // which also generates the file name, does not leak it.
    std::unique_ptr<TJEBCustomEncoder> guard(owned ? encoder : nullptr);
    auto controller = std::make_unique<TJEBRadioRippingController>(encoder, owned, this);
    guard.release();
    controller->WriteCueSheet = CaptureCueLogging;
    try {
        controller_ = std::move(controller);
        controller_->Initialize(info, format);
        controller_->TrackBegin(info);
    } catch (...) {
        // A half-started recording is cancelled and removed before the error goes on, leaving
        // controller_ empty and capturing_ false.
        controller_->Cancel();
        controller_.reset();
        throw;
    }
    // Raised only once the controller is ready, because WriteData turns data away until then.
    SetCapturing(true);
}

void TJEBRadioCapture::StartCapture() {
    StopCapture();
    Lock();
    try {
        const TJEBStreamFormat format = stationInfo_.GetFormat();
        // A zero frame size means the format is not known yet; the call then returns quietly with
        // nothing recording.
        if (format.FrameSize > 0) Initialize(format, &stationInfo_);
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void TJEBRadioCapture::StopCapture() {
    if (!GetCapturing()) return;
    // A write holds the lock while it runs, so none is left once the lock is ours.
    Lock();
    // Cleared before the controller goes, so writers waiting for the lock find capturing off and
    // leave.
    SetCapturing(false);
    std::unique_ptr<TJEBRadioRippingController> controller = std::move(controller_);
    try {
        // Destruction writes the last partial block and closes the file. It happens under the lock
        // because finishing can still read the station record.
        controller.reset();
    } catch (...) {
        // Capture stops regardless: an unfinished file is what is left.
    }
    Unlock();
}

// New names and cue entries come from stationInfo_, so UpdateStationInfo has to run before this
// for the new title to count.
void TJEBRadioCapture::TrackChanged() {
    Lock();
    try {
        if (controller_) {
            if (!splitParams_.Enabled || splitParams_.Mode != rsmByTrack) {
                // Without splitting by track the new track is only announced to the controller;
                // size and time limits are checked as data arrives.
                controller_->TrackBegin(&stationInfo_);
            } else {
                // The new information goes in before the split is requested, so it is in place
                // whether the split happens now or after the delay.
                controller_->SetFileInfo(&stationInfo_);
                controller_->SplitFile(splitParams_.GetTrackDelay());
            }
        }
    } catch (...) {
        // A part that cannot be opened ends the recording, not the stream's thread.
        controller_.reset();
        SetCapturing(false);
    }
    Unlock();
}

void TJEBRadioCapture::WriteData(const void* data, Integer size, bool isPCM) {
    if (!canWriteData_.load(std::memory_order_acquire) || !GetCapturing()) return;
    lock_.Enter();
    writing_.store(true);
    try {
        // Both conditions are tested again under the lock, since a stop may have finished while
        // this thread was waiting.
        if (controller_ && GetCapturing()) {
            if (isPCM)
                controller_->WriteData(data, size);
            else
                controller_->WriteRawData(data, size);
        }
    } catch (...) {
        // A failed write ends the recording but does not reach the calling stream thread as an
        // exception.
        controller_.reset();
        SetCapturing(false);
    }
    writing_.store(false);
    lock_.Leave();
}

UnicodeString TJEBRadioCapture::MakeCapturingHint() {
    lock_.Enter();
    UnicodeString hint;
    if (controller_) {
        // For example, 125 seconds and 3145728 bytes read as 2:05 and 3 MB; seconds below ten get
        // a leading zero.
        const Int64 seconds = Int64(controller_->GetInputSeconds());
        const Int64 bytes = controller_->GetOutputBytes();
        hint = controller_->GetCurrentFileName() + u"\r\n" + IntToStr(Integer(seconds / 60)) + u":" +
               (seconds % 60 < 10 ? u"0" : u"") + IntToStr(Integer(seconds % 60)) + u" / " +
               FormatFloat(u"0.00", double(bytes) / 1048576.0) + u" MB";
    }
    lock_.Leave();
    return hint;
}

void TJEBRadioCapture::ConfigLoad(TVUXIniFile* ini) {
    const UnicodeString s = SoundOutSection;
    CaptureStreamAsIs = ini->ReadBool(s, kStreamAsIs, true);
    CaptureCueLogging = ini->ReadBool(s, kCueLogging, false);
    // An empty entry selects Documents and replaces the Music folder set by the constructor.
    SetDestinationFolder(ini->ReadString(s, kDestFolder, {}));
    CaptureRipTemplate = ini->ReadString(s, kRipTemplate, u"WAVE");
    CaptureFileTemplate = ini->ReadString(s, kFileTemplate, u"%time%. %stationname%");
    splitParams_.Enabled = ini->ReadBool(s, kBreakFiles, false);
    // Clamped before the cast, so a stray number still names a real mode: 7 becomes 2, splitting
    // by time.
    splitParams_.Mode = TJEBRadioCaptureSplitMode(std::clamp(ini->ReadInteger(s, kBreakType, 0), 0, 2));
    splitParams_.SetSize(ini->ReadInteger(s, kBreakSize, 512));
    splitParams_.SetTime(ini->ReadInteger(s, kBreakTime, 60));
    splitParams_.SetTrackDelay(ini->ReadInteger(s, kBreakDelay, 0));
    EncoderManager()->ConfigLoad(ini);
}

void TJEBRadioCapture::ConfigSave(TVUXIniFile* ini) {
    const UnicodeString s = SoundOutSection;
    ini->WriteBool(s, kStreamAsIs, CaptureStreamAsIs);
    ini->WriteBool(s, kCueLogging, CaptureCueLogging);
    ini->WriteString(s, kDestFolder, destinationFolder_);
    ini->WriteString(s, kRipTemplate, CaptureRipTemplate);
    ini->WriteString(s, kFileTemplate, CaptureFileTemplate);
    ini->WriteBool(s, kBreakFiles, splitParams_.Enabled);
    ini->WriteInteger(s, kBreakType, Integer(splitParams_.Mode));
    ini->WriteInteger(s, kBreakSize, splitParams_.GetSize());
    ini->WriteInteger(s, kBreakTime, splitParams_.GetTime());
    ini->WriteInteger(s, kBreakDelay, splitParams_.GetTrackDelay());
    EncoderManager()->ConfigSave(ini);
}
