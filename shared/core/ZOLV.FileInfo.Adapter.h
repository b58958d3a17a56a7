#pragma once
// IZOLVFileInfo: the plug-in API's view of a file-information record. Property identifiers map
// onto the record's fields (ZOLV_FILEINFO_* of the API); the rating mark and the play statistics
// come from the file manager for the record's file name.
//
// Threading story: an adapter belongs to one thread at a time, like its record. The statistics
// are fetched once per file name and then kept.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "zolv/apiFileManager.h"

class TZOLVCore;

// The record behind the system's own IZOLVFileInfo objects (an internal interface).
struct IZOLVFileInfoAdapter : IUnknown {
    ZOLV_INTERFACE(IZOLVFileInfoAdapter, "{B7E0E7A4-8C1D-4E9B-A6F3-2D5C9081E4B6}")
    virtual TNUQCustomFileInfo* GetData() = 0;
    virtual Integer GetFileIndex() = 0;

protected:
    ~IZOLVFileInfoAdapter() = default;
};

class TZOLVFileInfoAdapter : public TZOLVPropertyList, public IZOLVFileInfo, public IZOLVFileInfoAdapter {
    ZOLV_CLASS(TZOLVFileInfoAdapter, TZOLVPropertyList)
    ZOLV_INTERFACES(TZOLVPropertyList, IZOLVFileInfo, IZOLVFileInfoAdapter)
public:
    // Owns a new empty TNUQFileInfo.
    TZOLVFileInfoAdapter();
    // record may be nil only when it is never read; owned when ownsRecord.
    TZOLVFileInfoAdapter(TNUQCustomFileInfo* record, bool ownsRecord, Integer fileIndex = 0);
    ~TZOLVFileInfoAdapter() override;

    // A new owning adapter, as the object factory hands it out.
    static ComPtr<IZOLVFileInfo> CreateObject();

    ZOLV_PROPERTY_LIST_METHODS
    // From another system adapter only (E_INVALIDARG otherwise).
    HRESULT Assign(IZOLVFileInfo* source) noexcept override;
    HRESULT Clone(IZOLVFileInfo** clone) noexcept override;

    TNUQCustomFileInfo* GetData() override { return fileInfo_; }
    Integer GetFileIndex() override { return fileIndex_; }

protected:
    void DoBeginUpdate() override;
    void DoEndUpdate() override;
    HRESULT DoGetValueAsFloat(Integer propID, double& value) override;
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoGetValueAsInt64(Integer propID, Int64& value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsFloat(Integer propID, double value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoSetValueAsInt64(Integer propID, Int64 value) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;
    HRESULT DoReset() override;

    void ForgetStatistics() { statisticsChecked_ = false; }

private:
    // The file manager's statistics for the current file name, fetched once.
    bool CheckStatistics();

    bool ownsFileInfo_;
    TZOLVFileStatistics statistics_;
    bool statisticsChecked_ = false;
    bool statisticsAvailable_ = false;
    TNUQCustomFileInfo* fileInfo_;
    Integer fileIndex_;
};

class TZOLVFileInfoHelper {
public:
    TZOLVFileInfoHelper() = delete;
    // A new API container over the record's album art; nil without one or for a record that
    // is not a full one.
    static ComPtr<IZOLVImageContainer> GetAlbumArt(TNUQCustomFileInfo* record);
    // For a full record: the album art behind the API object (nil, or a foreign object, clears).
    static void SetAlbumArt(TNUQCustomFileInfo* record, IUnknown* container);
    // Copies the record into the API object's record; E_INVALIDARG for a foreign object.
    static HRESULT Assign(IZOLVFileInfo* info, TNUQCustomFileInfo* record);
    // The record behind a system adapter; nil for a foreign object.
    static TNUQCustomFileInfo* GetData(IUnknown* info);
};

// The factory of IZOLVFileInfo.
void ZOLVFileInfoAdapterRegister(TZOLVCore* core);
