#pragma once
// The old records of the add-on API and the player's objects: an old file-information record
// from a file's information and back, and the file list handed to add-ons.
//
// Threading: main thread only; a list is used by one add-on call at a time.

#include "player/legacy/apiAddons.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include <atomic>
#include <memory>
#include <vector>

// Fills the record (checked first) from the information: the mark rounded into 0..5, Active
// from switchedOn, the stream's numbers, the track number (0 when not a number) and the six
// texts cut to their buffers. False for an invalid record or when anything raised.
bool AddonRecordFromFileInfo(TZOLVFileInfo* record, const TNUQCustomFileInfo& info, bool switchedOn,
                             double mark);
// Fills the item from the record (checked first): the file name when takeFileName, the five
// tags, the track, the stream's numbers and sizes, and the switch from Active.
bool AddonFileInfoFromRecord(TZOLVPlaylistCustomItem& item, const TZOLVFileInfo* record, bool takeFileName);

// The old statistics record of a file, 36 bytes (first and second date, mark as a float, plays,
// rating) or 24 (mark, first date, plays, second date; no rating), its 8-byte fields at the
// offsets the record has, aligned or not. E_NOTIMPL without a library, E_INVALIDARG for a nil
// buffer or another size, E_FAIL when the library has no record of the file.
constexpr int32_t kAddonStatisticsSize = 36;
constexpr int32_t kAddonStatisticsShortSize = 24;
HRESULT AddonStatisticsFill(IZOLVFileStatisticsLibrary* library, const UnicodeString& fileName, void* buffer,
                            int32_t size);
// The same with the file manager's library.
HRESULT AddonStatisticsFill(const UnicodeString& fileName, void* buffer, int32_t size);

class TZOLVAddonHelperPlaylistStrings : public IZOLVAddonsPlaylistStrings {
public:
    // With no reference: the first holder's release may free it.
    static TZOLVAddonHelperPlaylistStrings* Create();

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    int32_t AddRef() noexcept override { return ++refs_; }
    int32_t Release() noexcept override;

    // A name given wins over the record's; an invalid record adds nothing (E_INVALIDARG). The
    // entry is switched on whatever the record says.
    HRESULT Add(const char16_t* fileName, TZOLVFileInfo* info) override;
    int32_t GetCount() override { return static_cast<int32_t>(items_.size()); }
    // Cut to the buffer and terminated; E_INVALIDARG outside the list.
    HRESULT GetFileName(int32_t index, char16_t* buffer, int32_t bufferSize) override;
    HRESULT GetFileInfo(int32_t index, TZOLVFileInfo* info) override;

    void AddItem(std::unique_ptr<TZOLVPlaylistCustomItem> item) { items_.push_back(std::move(item)); }
    TZOLVPlaylistCustomItem* Item(int32_t index) const {
        return items_.at(static_cast<std::size_t>(index)).get();
    }

private:
    TZOLVAddonHelperPlaylistStrings() = default;
    ~TZOLVAddonHelperPlaylistStrings() = default;

    std::atomic<int32_t> refs_{0};
    std::vector<std::unique_ptr<TZOLVPlaylistCustomItem>> items_;
};
