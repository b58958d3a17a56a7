/*
 * Gives plug-ins access to a file-information record through numbered properties. A typed getter
 * or setter switches on the identifier and goes to the record, while texts pass through one table
 * that reading and writing share. The rating mark and the play statistics come from the file
 * manager by file name, and the statistics are kept until the name may have changed. The helper
 * class goes the other way, from an API object back to the record behind it, and works only for
 * objects that answer to the internal adapter interface.
 */
#include "shared/core/ZOLV.FileInfo.Adapter.h"

#include "platform/rtl/MathRoutines.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

ZOLV_CLASS_IMPL(TZOLVFileInfoAdapter)

namespace {
enum class TTextField { None, String, DiskNumber, DiskTotal, FileName, TrackNumber, TrackTotal, Codec };

struct TTextProperty {
    TTextField Field = TTextField::None;
    Integer Index = 0; // of the record's texts, for TTextField::String
};

// Used by both the object getter and the object setter, so an indexed text added here becomes
// readable and writable at once. ZOLV_FILEINFO_ARTIST gives String with fisArtist;
// ZOLV_FILEINFO_CODEC gives Codec, and its index stays 0 and unread. An unknown identifier gives
// None.
TTextProperty TextProperty(Integer id) {
    switch (id) {
    case ZOLV_FILEINFO_ALBUM:
        return {TTextField::String, fisAlbum};
    case ZOLV_FILEINFO_ALBUMARTIST:
        return {TTextField::String, fisAlbumArtist};
    case ZOLV_FILEINFO_ARTIST:
        return {TTextField::String, fisArtist};
    case ZOLV_FILEINFO_COMMENT:
        return {TTextField::String, fisComment};
    case ZOLV_FILEINFO_COMPOSER:
        return {TTextField::String, fisComposer};
    case ZOLV_FILEINFO_COPYRIGHT:
        return {TTextField::String, fisCopyright};
    case ZOLV_FILEINFO_CUESHEET:
        return {TTextField::String, fisCueSheet};
    case ZOLV_FILEINFO_DATE:
        return {TTextField::String, fisDate};
    case ZOLV_FILEINFO_DISKNUMBER:
        return {TTextField::DiskNumber};
    case ZOLV_FILEINFO_DISKTOTAL:
        return {TTextField::DiskTotal};
    case ZOLV_FILEINFO_FILENAME:
        return {TTextField::FileName};
    case ZOLV_FILEINFO_GENRE:
        return {TTextField::String, fisGenre};
    case ZOLV_FILEINFO_LYRICS:
        return {TTextField::String, fisLyrics};
    case ZOLV_FILEINFO_PUBLISHER:
        return {TTextField::String, fisPublisher};
    case ZOLV_FILEINFO_TITLE:
        return {TTextField::String, fisTitle};
    case ZOLV_FILEINFO_TRACKNUMBER:
        return {TTextField::TrackNumber};
    case ZOLV_FILEINFO_TRACKTOTAL:
        return {TTextField::TrackTotal};
    case ZOLV_FILEINFO_WEBADDRESS:
        return {TTextField::String, fisLink};
    case ZOLV_FILEINFO_CODEC:
        return {TTextField::Codec};
    default:
        return {};
    }
}

// Saturates instead of wrapping: 40000 for a 16-bit SmallInt becomes 32767, where a plain cast
// would give -25536. The comparison is made in Int64, so the limits of T must fit there.
template <class T> T Clamped(Int64 v) {
    return T(std::clamp<Int64>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

TZOLVFileManager* Manager() {
    return TZOLVFileManager::Instance();
}
} // namespace

TZOLVFileInfoAdapter::TZOLVFileInfoAdapter() : TZOLVFileInfoAdapter(new TNUQFileInfo(), true) {}

// With ownsRecord false the record is only borrowed, so it must outlive the adapter; with true the
// destructor deletes it and nobody else may.
TZOLVFileInfoAdapter::TZOLVFileInfoAdapter(TNUQCustomFileInfo* record, bool ownsRecord, Integer fileIndex)
    : ownsFileInfo_(ownsRecord), fileInfo_(record), fileIndex_(fileIndex) {}

TZOLVFileInfoAdapter::~TZOLVFileInfoAdapter() {
    if (ownsFileInfo_) delete fileInfo_;
}

ComPtr<IZOLVFileInfo> TZOLVFileInfoAdapter::CreateObject() {
    return ComPtr<IZOLVFileInfo>(new TZOLVFileInfoAdapter());
}

// The checked flag covers failures too: when the manager is missing or has nothing for the file,
// later calls return false without asking again, until ForgetStatistics clears the flag. The float
// and integer getters share this one fetch.
bool TZOLVFileInfoAdapter::CheckStatistics() {
    if (!statisticsChecked_) {
        statisticsChecked_ = true;
        statistics_ = TZOLVFileStatistics();
        TZOLVFileManager* manager = Manager();
        statisticsAvailable_ = manager && manager->FileGetStatistics(fileInfo_->GetFileName(), statistics_);
    }
    return statisticsAvailable_;
}

void TZOLVFileInfoAdapter::DoBeginUpdate() {
    fileInfo_->BeginUpdate();
}

void TZOLVFileInfoAdapter::DoEndUpdate() {
    fileInfo_->EndUpdate();
}

// Returns E_INVALIDARG for an identifier that is not a float here, and E_FAIL for a known one
// whose statistics cannot be had, so a caller can tell the two apart.
HRESULT TZOLVFileInfoAdapter::DoGetValueAsFloat(Integer propID, double& value) {
    switch (propID) {
    case ZOLV_FILEINFO_ALBUMGAIN:
        value = fileInfo_->GetAlbumGain();
        return S_OK;
    case ZOLV_FILEINFO_ALBUMPEAK:
        value = fileInfo_->GetAlbumPeak();
        return S_OK;
    case ZOLV_FILEINFO_TRACKGAIN:
        value = fileInfo_->GetTrackGain();
        return S_OK;
    case ZOLV_FILEINFO_TRACKPEAK:
        value = fileInfo_->GetTrackPeak();
        return S_OK;
    case ZOLV_FILEINFO_DURATION:
        // The record counts milliseconds and the API seconds: 215500 becomes 215.5. The divisor is
        // a double because an integer division would drop the .5.
        value = fileInfo_->StreamInfo().Duration / 1000.0;
        return S_OK;
    case ZOLV_FILEINFO_MARK: {
        TZOLVFileManager* manager = Manager();
        // Asked from the manager on each read, unlike ZOLV_FILEINFO_STATS_MARK below, which comes
        // from the kept statistics. Without a manager the mark reads as 0 and the call still
        // succeeds.
        value = manager ? manager->FileGetMark(fileInfo_->GetFileName()) : 0.0;
        return S_OK;
    }
    case ZOLV_FILEINFO_STATS_ADDINGDATE:
    case ZOLV_FILEINFO_STATS_LASTPLAYDATE:
    case ZOLV_FILEINFO_STATS_MARK:
    case ZOLV_FILEINFO_STATS_RATING:
        if (!CheckStatistics()) return E_FAIL;
        value = propID == ZOLV_FILEINFO_STATS_ADDINGDATE     ? double(statistics_.AddingDate)
                : propID == ZOLV_FILEINFO_STATS_LASTPLAYDATE ? double(statistics_.LastPlayDate)
                : propID == ZOLV_FILEINFO_STATS_MARK         ? double(statistics_.Mark)
                                                             : statistics_.Rating;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVFileInfoAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    const TNUQStreamInfo& info = fileInfo_->StreamInfo();
    switch (propID) {
    case ZOLV_FILEINFO_BITRATE:
        value = Integer(info.Bitrate);
        return S_OK;
    case ZOLV_FILEINFO_BPM:
        value = fileInfo_->GetBPM();
        return S_OK;
    case ZOLV_FILEINFO_CHANNELS:
        value = info.Channels;
        return S_OK;
    case ZOLV_FILEINFO_SAMPLERATE:
        value = Integer(info.SampleRate);
        return S_OK;
    case ZOLV_FILEINFO_BITDEPTH:
        value = info.BitDepth.Value;
        return S_OK;
    case ZOLV_FILEINFO_STATS_PLAYCOUNT:
        if (!CheckStatistics()) return E_FAIL;
        value = statistics_.PlayCount;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVFileInfoAdapter::DoGetValueAsInt64(Integer propID, Int64& value) {
    if (propID != ZOLV_FILEINFO_FILESIZE) return E_INVALIDARG;
    value = fileInfo_->GetFileSize();
    return S_OK;
}

HRESULT TZOLVFileInfoAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    if (propID == ZOLV_FILEINFO_ALBUMART) {
        obj = TZOLVFileInfoHelper::GetAlbumArt(fileInfo_);
        return S_OK;
    }
    const TTextProperty text = TextProperty(propID);
    // Identifier 0 belongs to the base class in both directions. Other identifiers that are not
    // texts also go there on reading, while the setter answers a text for them with E_FAIL.
    if (propID == 0 || text.Field == TTextField::None)
        return TZOLVPropertyList::DoGetValueAsObject(propID, obj);
    UnicodeString value;
    switch (text.Field) {
    case TTextField::String:
        value = fileInfo_->GetString(text.Index);
        break;
    case TTextField::DiskNumber:
        value = fileInfo_->GetDiskNumber();
        break;
    case TTextField::DiskTotal:
        value = fileInfo_->GetDiskTotal();
        break;
    case TTextField::FileName:
        value = fileInfo_->GetFileName();
        break;
    case TTextField::TrackNumber:
        value = fileInfo_->GetTrackNumber();
        break;
    case TTextField::TrackTotal:
        value = fileInfo_->GetTrackTotal();
        break;
    case TTextField::Codec:
        value = fileInfo_->StreamInfo().Codec;
        break;
    case TTextField::None:
        break;
    }
    obj = MakeStringAdapter(value);
    return S_OK;
}

HRESULT TZOLVFileInfoAdapter::DoSetValueAsFloat(Integer propID, double value) {
    switch (propID) {
    case ZOLV_FILEINFO_ALBUMGAIN:
        fileInfo_->SetAlbumGain(float(value));
        return S_OK;
    case ZOLV_FILEINFO_ALBUMPEAK:
        fileInfo_->SetAlbumPeak(float(value));
        return S_OK;
    case ZOLV_FILEINFO_TRACKGAIN:
        fileInfo_->SetTrackGain(float(value));
        return S_OK;
    case ZOLV_FILEINFO_TRACKPEAK:
        fileInfo_->SetTrackPeak(float(value));
        return S_OK;
    case ZOLV_FILEINFO_DURATION: {
        // Out-of-range and NaN durations from a plug-in become 0 or the largest one.
        const double ms = std::isnan(value) ? 0.0 : std::clamp(value * 1000.0, 0.0, 4294967295.0);
        // The reverse of the getter: 215.5 seconds become 215500 milliseconds. The limit
        // 4294967295 is the largest 32-bit Cardinal, so the cast cannot overflow: 5000000 seconds
        // would be 5000000000 ms and is cut to the limit, and -1 becomes 0. NaN needs its own test
        // because std::clamp passes it through.
        fileInfo_->StreamInfo().Duration = Cardinal(Round(ms));
        return S_OK;
    }
    case ZOLV_FILEINFO_MARK: {
        TZOLVFileManager* manager = Manager();
        return manager && manager->FileSetMark(fileInfo_->GetFileName(), TZOLVFileMark(value)) ? S_OK
                                                                                               : E_FAIL;
    }
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVFileInfoAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    TNUQStreamInfo& info = fileInfo_->StreamInfo();
    switch (propID) {
    case ZOLV_FILEINFO_BITRATE:
        info.Bitrate = Cardinal(value);
        return S_OK;
    case ZOLV_FILEINFO_BPM:
        fileInfo_->SetBPM(Clamped<SmallInt>(value));
        return S_OK;
    case ZOLV_FILEINFO_CHANNELS:
        info.Channels = value;
        return S_OK;
    case ZOLV_FILEINFO_SAMPLERATE:
        info.SampleRate = Cardinal(value);
        return S_OK;
    case ZOLV_FILEINFO_BITDEPTH:
        // Keeps the low 16 bits and reads them as signed, so 24 stays 24 and 65504 (0xFFE0)
        // becomes -32. BPM above is clamped instead.
        info.BitDepth.Value = SmallInt(Word(value & 0xFFFF));
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVFileInfoAdapter::DoSetValueAsInt64(Integer propID, Int64 value) {
    if (propID != ZOLV_FILEINFO_FILESIZE) return E_INVALIDARG;
    fileInfo_->StreamInfo().StreamSize = value;
    fileInfo_->SetFileSize(value);
    return S_OK;
}

// The order of the tests matters: the base class for identifier 0, then a container for the album
// art, then an image under any other identifier, and last a text, which is the only case that
// looks the identifier up in the table.
HRESULT TZOLVFileInfoAdapter::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    if (propID == 0) return TZOLVPropertyList::DoSetValueAsObject(propID, obj);
    if (propID == ZOLV_FILEINFO_ALBUMART) {
        ComPtr<IZOLVImageContainer> container;
        // A nil object leaves the container nil as well, and that clears the cover. An object that
        // is not a container goes on to the image test below.
        if (!obj ||
            SUCCEEDED(obj->QueryInterface(IZOLVImageContainer::IID, container.ReleaseAndGetAddressOf()))) {
            TZOLVFileInfoHelper::SetAlbumArt(fileInfo_, container.Get());
            return S_OK;
        }
    }
    // Any property that receives an image takes it as the album art.
    ComPtr<IZOLVImage> image;
    if (obj && SUCCEEDED(obj->QueryInterface(IZOLVImage::IID, image.ReleaseAndGetAddressOf()))) {
        ComPtr<IZOLVImageContainer> container(new TZOLVImageContainerAdapter(image.Get(), -1));
        TZOLVFileInfoHelper::SetAlbumArt(fileInfo_, container.Get());
        return S_OK;
    }
    UnicodeString value;
    // An object that yields no text is refused with E_INVALIDARG; a text under an identifier that
    // is not in the table gets E_FAIL just below.
    if (!TZOLVStringHelper::TryGetData(obj, value)) return E_INVALIDARG;
    const TTextProperty text = TextProperty(propID);
    switch (text.Field) {
    case TTextField::None:
        return E_FAIL;
    case TTextField::String:
        fileInfo_->SetString(text.Index, value);
        break;
    case TTextField::DiskNumber:
        fileInfo_->SetDiskNumber(value);
        break;
    case TTextField::DiskTotal:
        fileInfo_->SetDiskTotal(value);
        break;
    case TTextField::FileName:
        fileInfo_->SetFileName(value);
        // Statistics are looked up by file name, so without this the play count of the old file
        // would be reported for the new one.
        ForgetStatistics();
        break;
    case TTextField::TrackNumber:
        fileInfo_->SetTrackNumber(value);
        break;
    case TTextField::TrackTotal:
        fileInfo_->SetTrackTotal(value);
        break;
    case TTextField::Codec:
        fileInfo_->StreamInfo().Codec = value;
        break;
    }
    return S_OK;
}

HRESULT TZOLVFileInfoAdapter::DoReset() {
    fileInfo_->Clear();
    ForgetStatistics();
    return S_OK;
}

HRESULT TZOLVFileInfoAdapter::Assign(IZOLVFileInfo* source) noexcept {
    return ApiGuard([&]() -> HRESULT {
        TNUQCustomFileInfo* record = TZOLVFileInfoHelper::GetData(source);
        if (!record) return E_INVALIDARG;
        // Two adapters may share one record, and source may be this very object; copying a record
        // onto itself is skipped.
        if (record != fileInfo_) fileInfo_->Assign(record);
        ForgetStatistics();
        return S_OK;
    });
}

HRESULT TZOLVFileInfoAdapter::Clone(IZOLVFileInfo** clone) noexcept {
    if (!clone) return E_INVALIDARG;
    *clone = nullptr;
    return ApiGuard([&]() -> HRESULT {
        // The copy stays in the unique_ptr until an adapter owns it, so it is freed if creating
        // the adapter throws; releasing it earlier would leak it then. The clone gets file index
        // 0, the constructor's default, and not the index of this adapter.
        std::unique_ptr<TNUQCustomFileInfo> copy = fileInfo_->Clone();
        ComPtr<IZOLVFileInfo> result(new TZOLVFileInfoAdapter(copy.get(), true));
        copy.release();
        *clone = result.Detach();
        return S_OK;
    });
}

// --- TZOLVFileInfoHelper ------------------------------------------------------------------------

ComPtr<IZOLVImageContainer> TZOLVFileInfoHelper::GetAlbumArt(TNUQCustomFileInfo* record) {
    auto* full = dynamic_cast<TNUQFileInfo*>(record);
    if (!full || !full->GetAlbumArt()) return {};
    return ComPtr<IZOLVImageContainer>(new TZOLVImageContainerAdapter(full->GetAlbumArt()));
}

void TZOLVFileInfoHelper::SetAlbumArt(TNUQCustomFileInfo* record, IUnknown* container) {
    if (auto* full = dynamic_cast<TNUQFileInfo*>(record))
        full->SetAlbumArt(TZOLVImageContainerHelper::GetContainer(container));
}

HRESULT TZOLVFileInfoHelper::Assign(IZOLVFileInfo* info, TNUQCustomFileInfo* record) {
    TNUQCustomFileInfo* target = GetData(info);
    if (!target) return E_INVALIDARG;
    if (target != record) target->Assign(record);
    return S_OK;
}

// Returns a plain pointer to a record that the adapter still manages, and the reference taken here
// ends with the call. The caller must keep info alive for as long as it uses the record.
TNUQCustomFileInfo* TZOLVFileInfoHelper::GetData(IUnknown* info) {
    ComPtr<IZOLVFileInfoAdapter> adapter;
    if (!info || FAILED(info->QueryInterface(IZOLVFileInfoAdapter::IID, adapter.ReleaseAndGetAddressOf())))
        return nullptr;
    return adapter->GetData();
}

void ZOLVFileInfoAdapterRegister(TZOLVCore* core) {
    core->RegisterObject(IZOLVFileInfo::IID,
                         [] { return ComPtr<IUnknown>(TZOLVFileInfoAdapter::CreateObject()); });
}
