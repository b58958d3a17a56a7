#pragma once
// Recording of the internet radio stream being played: the station-information record shared
// with the radio stream, the capture settings, file naming from a template over the station's
// metadata, and the capture itself (raw bytes as they arrive, or decoded PCM re-encoded).
//
// Threading story: WriteData and TrackChanged come from the decoding library's threads (through
// the radio stream, which holds its own lock while calling in); StartCapture, StopCapture and the
// settings from the player's thread. The capture lock serialises them. Lock() first clears
// rcsCanWriteData, so data arriving while another operation holds the lock is dropped rather than
// queued behind it; WriteData itself takes the lock without clearing the flag, so the download
// thread's raw bytes and the decoding thread's PCM wait for each other but do not drop each
// other. Lock order: radio stream lock, capture lock, controller lock.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Expressions.FormatString.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Types.h"

#include <array>
#include <atomic>
#include <memory>

class TVUXIniFile;
class TJEBCustomEncoder;
class TJEBRadioRippingController;

// Indexes of the station texts.
enum TJEBStationInfoIndex : Integer {
    sidContentType = 0,
    sidGenre = 1,
    sidURL = 2,
    sidName = 3,
    sidServer = 4,
    sidDescription = 5,
};
constexpr Integer JEBStationInfoCount = 6;

class TJEBStationInfo : public TNUQFileInfo {
    ZOLV_CLASS(TJEBStationInfo, TNUQFileInfo)
public:
    TJEBStationInfo() = default;

    const UnicodeString& GetData(Integer index) const { return data_[std::size_t(index)]; }
    // Both signal a change only when the value really differs.
    void SetData(Integer index, const UnicodeString& value);
    const TJEBStreamFormat& GetFormat() const { return format_; }
    void SetFormat(const TJEBStreamFormat& value);

    void Clear() override;

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;
    void DoMix(TNUQCustomFileInfo* other, bool preferBetter) override;

private:
    std::array<UnicodeString, JEBStationInfoCount> data_;
    TJEBStreamFormat format_;
};

enum TJEBRadioCaptureSplitMode : Byte { rsmByTrack = 0, rsmBySize = 1, rsmByTime = 2 };

class TJEBRadioCaptureSplitParams : public TPersistent {
    ZOLV_CLASS(TJEBRadioCaptureSplitParams, TPersistent)
public:
    void Assign(TPersistent* source) override;

    bool Enabled = false;
    TJEBRadioCaptureSplitMode Mode = rsmByTrack;

    Integer GetTrackDelay() const { return trackDelay_; }
    void SetTrackDelay(Integer ms); // 0..30000
    Integer GetTime() const { return time_; }
    void SetTime(Integer minutes); // 0..1440
    Integer GetSize() const { return size_; }
    void SetSize(Integer megabytes); // 0..4096

private:
    Integer trackDelay_ = 0;
    Integer time_ = 60;
    Integer size_ = 512;
};

// The capture file template: album, artist, date, stationname, time, title. Remote texts are
// made into single file-name parts before they go in, so a title cannot name a folder.
class TJEBRadioMacrosExpander : public TVUXFormatString {
public:
    TJEBRadioMacrosExpander();
    // The template over the record; a template that does not compile gives empty text.
    UnicodeString Expand(const UnicodeString& text, const TJEBStationInfo* info);
    // The file-name part a macro value becomes: "Unknown" when empty; separators and
    // characters names cannot hold become '_'.
    static UnicodeString MacroValue(const UnicodeString& text);

protected:
    void RegisterMacros() override;

private:
    UnicodeString Album();
    UnicodeString Artist();
    UnicodeString Date();
    UnicodeString StationName();
    UnicodeString Time();
    UnicodeString Title();

    const TJEBStationInfo* info_ = nullptr;
};

enum TJEBRadioCaptureState : Byte { rcsCanWriteData, rcsWriting };

class TJEBRadioCapture : public TVUXUnknownObject {
    ZOLV_CLASS(TJEBRadioCapture, TVUXUnknownObject)
public:
    // owner is the data of the capturing-changed notification (the player).
    explicit TJEBRadioCapture(TObject* owner = nullptr);
    ~TJEBRadioCapture() override;

    void StartCapture();
    void StopCapture();
    bool GetCapturing() const { return capturing_.load(std::memory_order_acquire); }

    // From the radio stream's threads.
    void TrackChanged();
    void WriteData(const void* data, Integer size, bool isPCM);
    void SetCanCaptureStreamAsIs(bool value);
    bool GetCanCaptureStreamAsIs() const { return canCaptureStreamAsIs_.load(); }
    // Copies the record into the capture's own station information (under the lock). The
    // player fills a record of its own from the radio stream first: asking the stream while
    // holding this lock would nest the locks against the stream's order.
    void UpdateStationInfo(const TJEBStationInfo* info);

    void Lock();
    void Unlock();

    // Stored with a trailing '/'; the Documents folder itself is stored as empty.
    void SetDestinationFolder(const UnicodeString& path);
    // The stored folder when it exists or can be made, else the Documents folder.
    UnicodeString GetDestinationFolder();
    // A free file name in the destination folder from the template, with extension.
    UnicodeString GetOutputFileName(const UnicodeString& extension);
    // "<file>\r\n<duration> / <size>"; empty while not capturing.
    UnicodeString MakeCapturingHint();

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);

    bool CaptureStreamAsIs = true;
    bool CaptureCueLogging = false;
    UnicodeString CaptureRipTemplate = u"WAVE";
    UnicodeString CaptureFileTemplate = u"%time%. %stationname%";
    TJEBRadioCaptureSplitParams* SplitParams() { return &splitParams_; }
    // Read and written under the lock only.
    TJEBStationInfo* StationInfo() { return &stationInfo_; }
    TNotifyEvent OnCapturingChanged;

    // Under the lock.
    TJEBRadioRippingController* Controller() { return controller_.get(); }

private:
    void SetCapturing(bool value);
    // The encoder and whether the caller owns it.
    TJEBCustomEncoder* CreateEncoder(bool& owned);
    void Initialize(const TJEBStreamFormat& format, TJEBStationInfo* info);

    TObject* owner_;
    TVUXCriticalSection lock_;
    std::atomic<bool> canWriteData_{true};
    std::atomic<bool> writing_{false};
    std::atomic<bool> capturing_{false};
    std::atomic<bool> canCaptureStreamAsIs_{false};
    UnicodeString destinationFolder_;
    TJEBRadioCaptureSplitParams splitParams_;
    TJEBStationInfo stationInfo_;
    std::unique_ptr<TJEBRadioRippingController> controller_;
};
