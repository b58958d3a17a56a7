/*
 * Copies file details, statistics and playlist entries between the player's objects and the plain
 * records and buffers that add-ons pass in. Two functions convert a record in opposite directions,
 * and the file list uses both: entries are built from records when added and written into records
 * when asked for. Statistics have no record type here; the buffer's size picks one of two byte
 * layouts. The copying runs inside try blocks, so an exception becomes false or an error code
 * instead of reaching the add-on.
 */
#include "player/legacy/ZOLV.Plugins.Addons.Records.h"

#include "platform/rtl/NumberConv.h"
#include "player/legacy/ZOLV.Plugins.Addons.h"
#include "player/legacy/ZOLV.Plugins.OldCore.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "shared/core/ZOLV.FileManager.h"

#include <algorithm>
#include <cstring>

namespace {
// An add-on's text buffer: at most its capacity, up to the first zero.
UnicodeString AddonRecordText(const char16_t* buffer, int32_t capacity) {
    return AddonReadText(buffer, capacity);
}

void AddonRecordSetText(char16_t* buffer, int32_t capacity, const UnicodeString& text) {
    AddonWriteText(text, buffer, capacity);
}
} // namespace

// The mark and the switched-on state come from the caller, not from info. Fields are written one
// after another, so after an exception the record may be partly filled and false means its content
// must not be used.
bool AddonRecordFromFileInfo(TZOLVFileInfo* record, const TNUQCustomFileInfo& info, bool switchedOn,
                             double mark) {
    if (!ZOLVFileInfoCheck(record)) return false;
    try {
        record->Mark = FileMarkToInteger(mark);
        // True is written as -1, all bits set; the way back accepts any non-zero value.
        record->Active = switchedOn ? -1 : 0;
        const TNUQStreamInfo& stream = info.StreamInfo();
        record->BitRate = static_cast<int32_t>(stream.Bitrate);
        record->Channels = stream.Channels;
        record->Duration = static_cast<int32_t>(stream.Duration);
        record->SampleRate = static_cast<int32_t>(stream.SampleRate);
        record->FileSize = info.GetFileSize();
        Integer track = 0;
        // Text that is not a plain number, such as 3/12, gives track 0.
        record->TrackNumber = TryStrToInt(info.GetTrackNumber(), track) ? track : 0;
        AddonRecordSetText(record->AlbumBuffer, record->AlbumBufferSizeInChars, info.GetString(fisAlbum));
        AddonRecordSetText(record->ArtistBuffer, record->ArtistBufferSizeInChars, info.GetString(fisArtist));
        AddonRecordSetText(record->DateBuffer, record->DateBufferSizeInChars, info.GetString(fisDate));
        AddonRecordSetText(record->FileNameBuffer, record->FileNameBufferSizeInChars, info.GetFileName());
        AddonRecordSetText(record->GenreBuffer, record->GenreBufferSizeInChars, info.GetString(fisGenre));
        AddonRecordSetText(record->TitleBuffer, record->TitleBufferSizeInChars, info.GetString(fisTitle));
        return true;
    } catch (...) {
        return false;
    }
}

// With takeFileName false the item keeps the name it already has. The record's Mark is not carried
// over in this direction.
bool AddonFileInfoFromRecord(TZOLVPlaylistCustomItem& item, const TZOLVFileInfo* record, bool takeFileName) {
    if (!ZOLVFileInfoCheck(record)) return false;
    try {
        if (takeFileName)
            item.SetFileName(AddonRecordText(record->FileNameBuffer, record->FileNameBufferSizeInChars));
        item.SetString(fisAlbum, AddonRecordText(record->AlbumBuffer, record->AlbumBufferSizeInChars));
        item.SetString(fisArtist, AddonRecordText(record->ArtistBuffer, record->ArtistBufferSizeInChars));
        item.SetString(fisDate, AddonRecordText(record->DateBuffer, record->DateBufferSizeInChars));
        item.SetString(fisGenre, AddonRecordText(record->GenreBuffer, record->GenreBufferSizeInChars));
        item.SetString(fisTitle, AddonRecordText(record->TitleBuffer, record->TitleBufferSizeInChars));
        item.SetString(fisTrack, TrackFormat(record->TrackNumber));
        TNUQStreamInfo& stream = item.StreamInfo();
        // Add-ons may leave negative numbers here. Cast directly, -1 would become 4294967295, so
        // negatives are raised to 0 first.
        stream.Bitrate = static_cast<Cardinal>(std::max(record->BitRate, 0));
        stream.Channels = record->Channels;
        stream.Duration = static_cast<Cardinal>(std::max(record->Duration, 0));
        stream.SampleRate = static_cast<Cardinal>(std::max(record->SampleRate, 0));
        stream.StreamSize = record->FileSize;
        item.SetFileSize(record->FileSize);
        item.SetFlag(pifSwitchedOn, record->Active != 0);
        return true;
    } catch (...) {
        return false;
    }
}

// --- Statistics -------------------------------------------------------------------------------

namespace {
// Copies bytes because some offsets, such as 4 and 28, are not aligned for a double. Callers name
// T explicitly, which fixes the width written.
template <class T> void AddonPut(Byte* buffer, std::size_t offset, T value) {
    std::memcpy(buffer + offset, &value, sizeof value);
}
} // namespace

// The lookup comes before the size is examined, so a file without statistics gives E_FAIL even
// when the size is unknown.
HRESULT AddonStatisticsFill(IZOLVFileStatisticsLibrary* library, const UnicodeString& fileName, void* buffer,
                            int32_t size) {
    if (!library) return E_NOTIMPL;
    if (!buffer) return E_INVALIDARG;
    try {
        TZOLVFileStatistics statistics;
        if (!library->GetStatistics(fileName, statistics)) return E_FAIL;
        auto* bytes = static_cast<Byte*>(buffer);
        // The fields are packed without gaps and the mark is widened to a double: the rating
        // starts at 28 and ends at byte 36.
        if (size == kAddonStatisticsSize) {
            AddonPut<double>(bytes, 0, statistics.AddingDate);
            AddonPut<double>(bytes, 8, statistics.LastPlayDate);
            AddonPut<double>(bytes, 16, static_cast<double>(statistics.Mark));
            AddonPut<int32_t>(bytes, 24, statistics.PlayCount);
            AddonPut<double>(bytes, 28, statistics.Rating);
            return S_OK;
        }
        // The short layout has its own order, an integer mark and no rating; it ends at byte 24.
        if (size == kAddonStatisticsShortSize) {
            AddonPut<int32_t>(bytes, 0, statistics.Mark);
            AddonPut<double>(bytes, 4, statistics.AddingDate);
            AddonPut<int32_t>(bytes, 12, statistics.PlayCount);
            AddonPut<double>(bytes, 16, statistics.LastPlayDate);
            return S_OK;
        }
        return E_INVALIDARG;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT AddonStatisticsFill(const UnicodeString& fileName, void* buffer, int32_t size) {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // The ComPtr keeps the library alive during the call. Without a manager it stays null, and the
    // overload above answers E_NOTIMPL.
    ComPtr<IZOLVFileStatisticsLibrary> library = manager ? manager->StatisticsLibrary() : nullptr;
    return AddonStatisticsFill(library.Get(), fileName, buffer, size);
}

// --- File list --------------------------------------------------------------------------------

TZOLVAddonHelperPlaylistStrings* TZOLVAddonHelperPlaylistStrings::Create() {
    return new TZOLVAddonHelperPlaylistStrings();
}

HRESULT TZOLVAddonHelperPlaylistStrings::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid != IUnknown::IID && iid != IZOLVAddonsPlaylistStrings::IID) return E_NOINTERFACE;
    *obj = static_cast<IZOLVAddonsPlaylistStrings*>(this);
    AddRef();
    return S_OK;
}

int32_t TZOLVAddonHelperPlaylistStrings::Release() noexcept {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

// A given file name wins over the record's; the record's is taken only when fileName is null. A
// rejected record returns before the push, so the list is unchanged and the item is freed.
HRESULT TZOLVAddonHelperPlaylistStrings::Add(const char16_t* fileName, TZOLVFileInfo* info) {
    try {
        auto item = std::make_unique<TZOLVPlaylistCustomItem>();
        if (fileName) item->SetFileName(UnicodeString(fileName));
        if (info && !AddonFileInfoFromRecord(*item, info, fileName == nullptr)) return E_INVALIDARG;
        // Set after the record is copied, so an entry starts switched on even if the record's
        // Active was 0.
        item->SetFlag(pifSwitchedOn, true);
        items_.push_back(std::move(item));
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperPlaylistStrings::GetFileName(int32_t index, char16_t* buffer, int32_t bufferSize) {
    if (index < 0 || index >= GetCount()) return E_INVALIDARG;
    if (!buffer) return E_POINTER;
    try {
        AddonWriteText(Item(index)->GetFileName(), buffer, bufferSize);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperPlaylistStrings::GetFileInfo(int32_t index, TZOLVFileInfo* info) {
    if (index < 0 || index >= GetCount() || !ZOLVFileInfoCheck(info)) return E_INVALIDARG;
    try {
        TZOLVPlaylistCustomItem* item = Item(index);
        // The record has passed its check already, so false here means the copying threw. The mark
        // is reported as 0.
        return AddonRecordFromFileInfo(info, *item, item->GetFlag(pifSwitchedOn), 0) ? S_OK : E_FAIL;
    } catch (...) {
        return E_POINTER;
    }
}
