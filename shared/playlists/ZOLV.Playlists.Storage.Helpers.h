#pragma once
// The workers of a playlist: its playback order, its grouping, the receivers of a playlist
// file's content or head, the template sort, the deletion filters, the state kept across a
// reload from the preimage, and the background tasks that add files and reread tags.
//
// Threading: the order, grouping, sort and receivers run on the main thread. The adding task
// expands files on a task thread and the rescan reads tags on one (with helper tasks that read
// the same block of files); both touch the playlist only through calls run in the main thread,
// a block of entries per call (the rescan also reads the entry list, which stays unchanged
// because every change of it stops the rescan first and waits).

#include "shared/playlists/ZOLV.FilesScanner.Dialog.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/core/ZOLV.FileManager.Extensions.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

// Cancels the adding tasks of a playlist that is going away.
void PlaylistStorageGone(TZOLVPlaylistStorage* playlist);

// True when the entry's duration or file size is unknown.
bool NeedUpdateItemInfo(TZOLVPlaylistItem* entry);

class TZOLVPlaylistStoragePlaybackQueueHelper {
public:
    TZOLVPlaylistStoragePlaybackQueueHelper() = delete;

    // True when building again, with entries appended or not, leaves the numbers it gave.
    static bool BuildIndexesForNormalMode(TZOLVPlaylistItems* entries, Integer& cursor);
    static void BuildIndexesForShuffleMode(TZOLVPlaylistItems* entries, Integer& cursor, bool reset,
                                           bool playingFirst);
    // Moves the entry in the order to directly after the order position.
    static void ReindexCursorInShuffleMode(TZOLVPlaylistItems* entries, Integer position,
                                           TZOLVPlaylistItem* entry);
    static bool IsShuffled(TZOLVPlaylistItems* entries);
    static bool HasUndefinedItems(TZOLVPlaylistItems* entries);
    // The entries not placed yet or placed at nextIndex or later, in list order.
    static std::unique_ptr<TZOLVPlaylistItems> GetItemsForReindexForShuffleMode(TZOLVPlaylistItems* entries,
                                                                                Integer nextIndex);
};

class TZOLVPlaylistStorageGroupHelper {
public:
    TZOLVPlaylistStorageGroupHelper() = delete;

    static void RegroupFreeMode(TZOLVPlaylistStorage* playlist);
    static void RegroupMergeMode(TZOLVPlaylistStorage* playlist);
    // Free mode over the entries [from, to) only, with the same result as a whole regroup: the
    // range is widened to the groups it touches, and returned widened.
    static void RegroupFreeModeRange(TZOLVPlaylistStorage* playlist, Integer& from, Integer& to);
    // After a range regroup: drops emptied groups and moves the groups made from index `made`
    // on to their place after `before` (the group of the entry before the range at `from`).
    static void PlaceGroups(TZOLVPlaylistGroups* groups, Integer made, TZOLVPlaylistGroup* before,
                            Integer from);
    // Each group's entries together, groups in the order of their first appearance.
    static void ReorderItems(TZOLVPlaylistStorage* playlist);
    // Moves an entry into a group without searching the old group's list twice.
    static void MoveToGroup(TZOLVPlaylistItem* entry, TZOLVPlaylistGroup* group);
    // The entry's group pointer only (its group's list is being emptied).
    static void Forget(TZOLVPlaylistItem* entry);
    // The group template formatted for the entry, from its cache while the template is the one
    // the playlist's keys were made with.
    static const UnicodeString& GroupKey(const UnicodeString& groupTemplate, TZOLVPlaylistItem* entry);
    // Drops every entry's key when the template is not the one they were made with.
    static void CheckGroupKeys(TZOLVPlaylistStorage* playlist, const UnicodeString& groupTemplate);
};

class TZOLVPlaylistStorageSortByTemplateHelper {
public:
    explicit TZOLVPlaylistStorageSortByTemplateHelper(TZOLVPlaylistStorage* playlist) : playlist_(playlist) {}
    // True for a descending sort (the template holds "%!").
    bool Initialize(const UnicodeString& sortTemplate);
    Integer CompareByTemplate(TZOLVPlaylistItem* a, TZOLVPlaylistItem* b);

private:
    const UnicodeString& Key(TZOLVPlaylistItem* entry);

    std::unordered_map<TZOLVPlaylistItem*, UnicodeString> keys_;
    bool descending_ = false;
    UnicodeString template_;
    TZOLVPlaylistStorage* playlist_;
};

// Deletion filters; one helper serves one deletion (the duplicates filter remembers names).
class TZOLVPlaylistStorageRemovingHelper {
public:
    bool FilterDeleteDuplicates(TZOLVPlaylistItem* entry);
    static bool FilterDeleteNonActive(TZOLVPlaylistItem* entry);
    static bool FilterDeleteNonExists(TZOLVPlaylistItem* entry);
    static bool FilterDeleteNonSelected(TZOLVPlaylistItem* entry);
    static bool FilterDeleteSelected(TZOLVPlaylistItem* entry);

private:
    std::unordered_map<UnicodeString, bool> seen_;
};

// Takes a storage file's content into its playlist.
class TZOLVPlaylistStoragePlaylistLoadingHelper : public TNoRefCountObject, public IZOLVPlaylistReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistReceiver)
public:
    explicit TZOLVPlaylistStoragePlaylistLoadingHelper(TZOLVPlaylistStorage* playlist)
        : playlist_(playlist) {}
    // The received sort template is applied last: adding entries clears it.
    ~TZOLVPlaylistStoragePlaylistLoadingHelper();

    void PlaylistReceiveGroup(const UnicodeString& title, bool expanded) override;
    void PlaylistReceiveItem(const UnicodeString& fileName, Integer index, INUQFileInfo* info) override;
    void PlaylistReceiveMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) override;

private:
    TZOLVPlaylistStorage* playlist_;
    TZOLVPlaylistGroup* group_ = nullptr;
    UnicodeString sortTemplate_;
};

// Takes a playlist file's head.
class TZOLVPlaylistStorageSummaryHelper : public TNoRefCountObject, public IZOLVPlaylistReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistReceiver)
public:
    TZOLVPlaylistStorageSummary Summary;

    void PlaylistReceiveGroup(const UnicodeString&, bool) override {}
    void PlaylistReceiveItem(const UnicodeString&, Integer, INUQFileInfo*) override {}
    void PlaylistReceiveMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) override;
};

// What a reload from the preimage keeps: the playing file, the switched-off files, the sort.
class TZOLVPlaylistStorageReloadFromPreimageHelper {
public:
    explicit TZOLVPlaylistStorageReloadFromPreimageHelper(TZOLVPlaylistStorage* playlist)
        : playlist_(playlist) {}
    void SaveState();
    void RestoreState();

private:
    TZOLVPlaylistStorage* playlist_;
    std::unordered_map<UnicodeString, Integer> switchedOff_;
    UnicodeString sortTemplate_;
    UnicodeString playingFileName_;
};

// Collects the files an expansion yields, with their information.
class TZOLVPlaylistStorageFileAddingHelper : public TNoRefCountObject, public IZOLVFileManagerFilesReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVFileManagerFilesReceiver)
public:
    explicit TZOLVPlaylistStorageFileAddingHelper(TVUXStringList* target);
    void AddFile(const UnicodeString& fileName, INUQFileInfo* keeper, bool& stop) override;

private:
    TVUXStringList* target_;
};

// Expands files on the files scanner's task thread and adds them in the main thread, showing
// the scanner's progress window when it takes longer than a second; cancelled when its playlist
// is removed.
class TZOLVPlaylistStorageAsyncFileAddingTask : public TZOLVFilesScanner,
                                                public IZOLVPlaylistStorageContainerListener {
    ZOLV_CLASS(TZOLVPlaylistStorageAsyncFileAddingTask, TZOLVFilesScanner)
    ZOLV_INTERFACES(TZOLVFilesScanner, IZOLVPlaylistStorageContainerListener)
public:
    // Main thread: the progress window's title is "<playlist name> - <message 93>".
    TZOLVPlaylistStorageAsyncFileAddingTask(TZOLVPlaylistStorage* playlist,
                                            TZOLVPlaylistStorageAddingOptions options,
                                            TZOLVFileManagerExpandAttributes* attributes, Integer index,
                                            TVUXStringList* files);
    ~TZOLVPlaylistStorageAsyncFileAddingTask() override;

    void Complete() override;

    void StorageAdded(TZOLVPlaylistStorage*) override {}
    void StorageChanged(TZOLVPlaylistStorage*, TZOLVPlaylistStorageChanges, void*) override {}
    void StoragePositionChanged(TZOLVPlaylistStorage*, Integer) override {}
    void StorageRemoved(TZOLVPlaylistStorage* playlist) override;

    // Only what the file manager's information cache knows: the rescan reads the rest.
    ComPtr<INUQFileInfo> GetFileInfo(const UnicodeString& fileName) const override;
    // The progress window's helper (its receiver).
    TfrmFilesScannerDialogHelper* DialogHelper() const { return dialogHelper_; }

    // The tasks not completed yet (main thread).
    static Integer LiveCount();
    // Queues the task; its handle.
    static TVUXTaskHandle Start(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageAddingOptions options,
                                TZOLVFileManagerExpandAttributes* attributes, Integer index,
                                TVUXStringList* files);

protected:
    void DoProcessFile(const UnicodeString& fileName, INUQFileInfo* info) override;

private:
    TZOLVPlaylistStorageAsyncFileAddingTask(TfrmFilesScannerDialogHelper* helper,
                                            TZOLVPlaylistStorage* playlist,
                                            TZOLVPlaylistStorageAddingOptions options,
                                            TZOLVFileManagerExpandAttributes* attributes, Integer index,
                                            TVUXStringList* files);
    void SyncComplete();

    TfrmFilesScannerDialogHelper* dialogHelper_; // held by the scanner as its receiver
    std::unique_ptr<TVUXStringList> result_;
    Integer index_;
    TZOLVPlaylistStorageAddingOptions options_;
    // Main thread only (cleared there when the playlist goes).
    TZOLVPlaylistStorage* playlist_;
    bool listening_ = false;
    // Entries handed over so far, and whether another block follows (main thread).
    static constexpr Integer AddingBlock = 512;
    Integer sent_ = 0;
    bool more_ = false;
};

// Rereads the entries' information on a task thread, a block of entries at a time.
class TZOLVPlaylistStorageTagsScanTask : public TVUXTask {
    ZOLV_CLASS(TZOLVPlaylistStorageTagsScanTask, TVUXTask)
public:
    TZOLVPlaylistStorageTagsScanTask(bool onlyMissing, TZOLVPlaylistStorage* playlist, Integer startIndex);
    ~TZOLVPlaylistStorageTagsScanTask() override;

    void Execute() override;
    bool IsNeedUpdateInfo(TZOLVPlaylistItem* entry) const;

private:
    // One entry of a block: read on task threads, handed over in the main thread.
    struct TRead {
        TZOLVPlaylistItem* Entry;
        UnicodeString FileName;
        std::unique_ptr<TNUQFileInfo> Info;
        bool Ok;
        Integer Index;
    };

    static std::size_t BlockLimit(Integer count);
    // Reads the block's files here and on helper tasks of the dispatcher, returning when all
    // are read (or the rescan was cancelled).
    void ReadBlock();
    // The block's records into their entries (inside the hand-over's bracket).
    void SetData();
    // Main thread: the block's records into their entries, inside one content bracket.
    void SyncSetData();
    void SyncScanEnd();

    std::vector<TRead> block_;
    bool onlyMissing_;
    bool changed_ = false;
    Integer startIndex_;
    TZOLVPlaylistStorage* playlist_;
};
