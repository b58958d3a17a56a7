#pragma once
// The old core unit: the one object of the process through which add-ons of the 3100 API and
// visualizations of the third API send and hook core messages and reach the services the
// bridge registers; and the adapter that owns an old file-information record with its buffers.
//
// Threading: the service list is locked (registration on the main thread, lookups from any
// thread); everything else runs on the main thread.

#include "platform/rtl/SysUtils.h"
#include "player/legacy/apiLegacy.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"

#include <array>
#include <memory>
#include <vector>

// Core messages the unit answers itself.
constexpr Cardinal kOldCoreCommandToggleMainWindow = 10;
constexpr Cardinal kOldCorePropertyMainWindowShown = 4121;

class TZOLVOldCoreUnit : public TInterfacedObject, public IZOLVMessageHook, public IZOLVCoreUnit {
    ZOLV_CLASS(TZOLVOldCoreUnit, TInterfacedObject)
public:
    // The process's unit, made on first use (and then hooked into the core's dispatcher).
    static IZOLVCoreUnit* GetInstance();
    // The unit, or null when none exists.
    static TZOLVOldCoreUnit* Instance();
    // Makes the unit when there is none, then adds the service.
    static void ServiceRegister(IUnknown* service);
    static void ServiceUnregister(IUnknown* service);
    // Drops the process's reference and the dispatcher's hook; the unit goes with the last
    // reference a plug-in still holds.
    static void Unregister();

    ~TZOLVOldCoreUnit() override;

    // Its own interfaces, then the first registered service that supports the identifier.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return TInterfacedObject::AddRef(); }
    Integer Release() noexcept override { return TInterfacedObject::Release(); }

    // IZOLVMessageHook: command 10 (and its state) toggles property 4121.
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    // IZOLVCoreUnit
    HRESULT GetVersion(TZOLVCoreUnitVersion* version) noexcept override;
    HRESULT Hook(IZOLVMessageHook* hook) noexcept override;
    uint32_t RegisterMessage(const char16_t* name) noexcept override;
    HRESULT SendMessage(uint32_t message, int32_t param1, void* param2) noexcept override;
    HRESULT Unhook(IZOLVMessageHook* hook) noexcept override;

private:
    TVUXCriticalSection lock_;
    std::vector<ComPtr<IUnknown>> services_;
};

// The check every operation makes on a record it receives from a plug-in: not null and of this
// system's size.
bool ZOLVFileInfoCheck(const TZOLVFileInfo* info);

class EZOLVFileInfoAdapterError : public Exception {
public:
    using Exception::Exception;
};

// An old file-information record with buffers of its own. Texts are cut so that the
// terminating zero always fits; a buffer of capacity 0 is missing, and reading or writing its
// text raises EZOLVFileInfoAdapterError.
class TZOLVFileInfoAdapterOld {
public:
    enum TText { Album, Artist, Date, FileName, Genre, Title };

    // Album 128, artist 128, date 16, file name 260, genre 32, title 260 characters.
    TZOLVFileInfoAdapterOld();
    TZOLVFileInfoAdapterOld(Integer albumSize, Integer artistSize, Integer dateSize, Integer fileNameSize,
                            Integer genreSize, Integer titleSize);
    TZOLVFileInfoAdapterOld(const TZOLVFileInfoAdapterOld&) = delete;
    TZOLVFileInfoAdapterOld& operator=(const TZOLVFileInfoAdapterOld&) = delete;

    // Zeroes the numbers and every buffer; the size and the capacities stay.
    void Reset();

    UnicodeString GetText(TText text) const;
    void SetText(TText text, const UnicodeString& value);
    UnicodeString GetAlbum() const { return GetText(Album); }
    UnicodeString GetArtist() const { return GetText(Artist); }
    UnicodeString GetDate() const { return GetText(Date); }
    UnicodeString GetFileName() const { return GetText(FileName); }
    UnicodeString GetGenre() const { return GetText(Genre); }
    UnicodeString GetTitle() const { return GetText(Title); }
    void SetAlbum(const UnicodeString& v) { SetText(Album, v); }
    void SetArtist(const UnicodeString& v) { SetText(Artist, v); }
    void SetDate(const UnicodeString& v) { SetText(Date, v); }
    void SetFileName(const UnicodeString& v) { SetText(FileName, v); }
    void SetGenre(const UnicodeString& v) { SetText(Genre, v); }
    void SetTitle(const UnicodeString& v) { SetText(Title, v); }

    bool GetActive() const { return info_.Active != 0; }
    void SetActive(bool v) { info_.Active = v ? -1 : 0; }
    Integer GetBitRate() const { return info_.BitRate; }
    void SetBitRate(Integer v) { info_.BitRate = v; }
    Integer GetChannels() const { return info_.Channels; }
    void SetChannels(Integer v) { info_.Channels = v; }
    Integer GetDuration() const { return info_.Duration; }
    void SetDuration(Integer v) { info_.Duration = v; }
    Int64 GetFileSize() const { return info_.FileSize; }
    void SetFileSize(Int64 v) { info_.FileSize = v; }
    Integer GetSampleRate() const { return info_.SampleRate; }
    void SetSampleRate(Integer v) { info_.SampleRate = v; }
    Integer GetTrackNumber() const { return info_.TrackNumber; }
    void SetTrackNumber(Integer v) { info_.TrackNumber = v; }

    PZOLVFileInfo Handle() { return &info_; }

private:
    char16_t* Buffer(TText text, std::size_t& capacity) const;

    TZOLVFileInfo info_{};
    std::array<std::unique_ptr<char16_t[]>, 6> buffers_;
    std::array<std::size_t, 6> sizes_{};
};
