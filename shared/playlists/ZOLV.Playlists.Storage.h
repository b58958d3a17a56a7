#pragma once
// One playlist: its entries, the groups that gather consecutive entries under a title, and the
// playlist object that owns both with its settings. An entry is a file-information record that
// knows its playlist, its group, whether it is selected and switched on, its place in the
// playback order, a cached rating mark and two cached display lines. A group lists its entries
// without owning them.
//
// Changes are gathered while the playlist is locked (NotificationLock, ContentLock, counters on
// the main thread, not thread locks) and reach the listeners as one notice at the outermost
// unlock, where the visible list and the group list are validated once.
//
// Threading: main-thread objects. FormatTemplate may be called from any thread: the one shared
// formatter serializes evaluations behind its lock.

#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"
#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include <functional>
#include <memory>
#include <mutex>

class TZOLVPlaylistItem;
class TZOLVPlaylistGroup;
class TZOLVPlaylistGroups;
class TZOLVPlaylistStorage;
class TZOLVFileManagerExpandAttributes;

enum TZOLVPlaylistStorageChange : Word {
    pscName = 1,
    pscSelection = 2,
    pscPlaybackCursor = 4,
    pscVisibleItems = 8,
    pscTrackInfo = 16,
    pscReadOnly = 32,
    pscSwitch = 64,
    pscDeadState = 128,
    pscFocus = 256,
    pscStatistic = 512,
    pscPreimage = 1024,
    pscModified = 2048,
};
using TZOLVPlaylistStorageChanges = Word;
// The changes that make a playlist modified.
constexpr TZOLVPlaylistStorageChanges PlaylistModifyingChanges = 0x47D;

// What the change of the visible entries in the notice being delivered touched. Numbered by
// the notices that carry pscVisibleItems: unless Whole, the entries outside [From, To) kept
// their index, their group, whether they start it and whether they are visible since the
// notice numbered Generation - 1 (entries appended since lie inside the range).
struct TZOLVPlaylistVisibleChange {
    UInt64 Generation = 0;
    bool Whole = true;
    Integer From = 0;
    Integer To = 0;
};

enum TZOLVPlaylistStorageState : Byte {
    pssDestroying = 1,
    pssValidating = 2,
    pssRemoving = 4,
    pssScanning = 8,
    pssRegroupNeeded = 16,
    pssUpdateVisibleItemsNeeded = 32,
    pssRescanNeeded = 64,
};
using TZOLVPlaylistStorageStates = Byte;

enum TZOLVPlaylistGroupSwitchState { gssUnchecked, gssChecked, gssUndefined };
enum TZOLVPlaylistSelectionMode { mpsmUnselect, mpsmSelect, mpsmInverse };

enum TZOLVPlaylistStorageAddingOption : Byte {
    psaoStartPlayback = 1,
    psaoSortItems = 2,
    psaoRecursive = 4,
    psaoFocusFirstAdded = 8,
    psaoNoThreading = 16,
    psaoAddInQueue = 32,
};
using TZOLVPlaylistStorageAddingOptions = Byte;

enum TZOLVPlaylistGetFilesOption : Byte {
    gfoCheckExists = 1,
    gfoCollapseVirtualFiles = 2,
    gfoExcludeURL = 4,
    gfoFileInfo = 8,
    gfoSelected = 16,
    gfoVisible = 32,
};
using TZOLVPlaylistGetFilesOptions = Byte;

enum TZOLVPlaylistNextTrackSearchMode { ntsmNextAfterItem, ntsmNextAfterCursor, ntsmGetFirst };

struct TZOLVPlaylistStorageContentInfo {
    Integer Count = 0;
    Int64 Duration = 0; // milliseconds
    Int64 Size = 0;     // bytes
    // "12 / 3:25 / 40.00 MB"
    UnicodeString Summary() const;
};

struct TZOLVPlaylistStorageContentInfoEx {
    UInt64 LongestDuration = 0;
    TZOLVPlaylistStorageContentInfo Selected;
    TZOLVPlaylistStorageContentInfo All;
    void Reset() { *this = {}; }
};

struct TZOLVPlaylistStorageFocusedObjectInfo {
    TObject* FocusedObject = nullptr;
    TZOLVPlaylistGroup* FocusedGroup = nullptr;
    TZOLVPlaylistItem* FocusedItem = nullptr;
    TZOLVPlaylistItem* FirstItem = nullptr;
    Integer FirstItemAbsoluteIndex = -1;
    bool Selected = false;
    void Reset() { *this = {}; }
};

struct TZOLVPlaylistStorageSavedState {
    TZOLVPlaylistStorageFocusedObjectInfo Info;
    Integer Count = 0;
};

// The head of a playlist file, read without its entries.
struct TZOLVPlaylistStorageSummary {
    UnicodeString Summary;
    Integer PlaybackCursor = -1;
    UnicodeString Preimage;
    UnicodeString ID;
    UnicodeString Name;
    bool ReadOnly = false;

    void Reset() { *this = {}; }
    // False when no reader knows the file.
    bool LoadFromFile(const UnicodeString& fileName);
    // The playlist's head (its content is loaded); the ID is not filled.
    void Assign(TZOLVPlaylistStorage* playlist);
};

// What a playlist asks of its owner (the controller) about deletion and playback.
struct IZOLVPlaylistStorageEventsHandler : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistStorageEventsHandler, "{D5582690-C030-4AA0-BB13-8ACDFC1EA98D}")
    virtual void DoAddInQueue(TVUXList* entries) = 0;
    // May the deletion go on.
    virtual bool DoDelete(TZOLVPlaylistStorage* playlist, TVUXStringList* files, bool physically) = 0;
    virtual void DoDeleteAll(TZOLVPlaylistStorage* playlist) = 0;
    // Before an entry leaves its playlist (the play queue drops it).
    virtual void DoDeleteItem(TZOLVPlaylistItem* entry) = 0;
    virtual void DoDeletePlayingItem(bool physically, TZOLVPlaylistItem* entry, bool& restart) = 0;
    virtual void DoStartPlayback(TObject* object) = 0;

protected:
    ~IZOLVPlaylistStorageEventsHandler() = default;
};

// The controller as a playlist sees it.
struct IZOLVPlaylistStorageContainer : IZOLVPlaylistStorageEventsHandler {
    ZOLV_INTERFACE(IZOLVPlaylistStorageContainer, "{4C6F1E2A-7B35-4D1E-9A0C-52E1B7D3F810}")
    virtual bool FindStorageByID(const UnicodeString& id, TZOLVPlaylistStorage*& playlist) = 0;
    virtual Integer GetIndex(TZOLVPlaylistStorage* playlist) = 0;
    virtual void GetStoragePath(UnicodeString& folder) = 0;
    virtual void SetIndex(TZOLVPlaylistStorage* playlist, Integer index) = 0;

protected:
    ~IZOLVPlaylistStorageContainer() = default;
};

// The view that shows a playlist.
struct IZOLVPlaylistStorageViewer : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistStorageViewer, "{4C6F1E2A-7B35-4D1E-9A0C-52E1B7D3F811}")
    // When the outermost content lock begins and when it ends.
    virtual void StorageContentOperation() = 0;
    // When a rescan begins, progresses and ends.
    virtual void StorageScanning() = 0;

protected:
    ~IZOLVPlaylistStorageViewer() = default;
};

// What the player plays next: the entry and who produced it (a playlist or the play queue).
struct IZOLVPlaybackQueueItemEx : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaybackQueueItemEx, "{4C6F1E2A-7B35-4D1E-9A0C-52E1B7D3F812}")
    virtual bool CheckOwner(TObject* object) = 0;
    virtual TZOLVPlaylistItem* GetItem() = 0;
    virtual bool GetItemIsLastInPlaylist() = 0;
    virtual bool GetItemIsLastInQueue() = 0;
    virtual Integer GetTag() = 0;
    virtual void SetItem(TZOLVPlaylistItem* entry, TObject* owner) = 0;
    virtual void SetTag(Integer value) = 0;
    virtual void UnlinkOwner() = 0;

protected:
    ~IZOLVPlaybackQueueItemEx() = default;
};

struct IZOLVPlaylistStorageListener : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistStorageListener, "{DFF76F14-6D11-4A2F-AC00-52AEE41352A9}")
    virtual void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                                void* data) = 0;

protected:
    ~IZOLVPlaylistStorageListener() = default;
};

// Hears of the controller's set of playlists (declared here so the playlist's own tasks can
// listen without the controller's unit).
struct IZOLVPlaylistStorageContainerListener : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistStorageContainerListener, "{4C6F1E2A-7B35-4D1E-9A0C-52E1B7D3F813}")
    virtual void StorageAdded(TZOLVPlaylistStorage* playlist) = 0;
    virtual void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                                void* data) = 0;
    virtual void StoragePositionChanged(TZOLVPlaylistStorage* playlist, Integer index) = 0;
    virtual void StorageRemoved(TZOLVPlaylistStorage* playlist) = 0;

protected:
    ~IZOLVPlaylistStorageContainerListener() = default;
};

// The plug-in API object of an entry or group: it only points at its object and is unlinked
// when the object dies.
struct IZOLVPlaylistAdapterLink {
    virtual void Unlink() = 0;

protected:
    ~IZOLVPlaylistAdapterLink() = default;
};

// --- Entries ------------------------------------------------------------------------------

class TZOLVPlaylistItem : public TZOLVPlaylistCustomItem {
    ZOLV_CLASS(TZOLVPlaylistItem, TZOLVPlaylistCustomItem)
public:
    explicit TZOLVPlaylistItem(TZOLVPlaylistStorage* storage);
    // Unlinks its adapter, leaves its playlist (the owner hears of it first) and its group.
    ~TZOLVPlaylistItem() override;

    TZOLVPlaylistStorage* GetStorage() const { return storage_; }
    void SetStorage(TZOLVPlaylistStorage* storage);
    TZOLVPlaylistGroup* GetGroup() const { return group_; }
    void SetGroup(TZOLVPlaylistGroup* group);
    IZOLVPlaylistAdapterLink* GetAdapter() const { return adapter_; }
    void SetAdapter(IZOLVPlaylistAdapterLink* adapter) { adapter_ = adapter; }

    bool CanBeAddedToPlayingQueue() const { return GetFlag(pifSwitchedOn); }
    void FlushFormattingCache();
    void Changed(TZOLVPlaylistStorageChanges changes);

    // The rating mark through the file manager's statistics library (0 without one).
    void FetchActualMarkValue();
    float GetMark();
    bool GetMarkIsAutoSet();
    void SetMark(float value);
    // Lets the playlist store a mark it was told of (a negative value is fetched anew).
    void SetCachedMark(float mark, bool automatic) { mark_ = mark, markIsAuto_ = automatic; }
    float GetCachedMark() const { return mark_; }
    bool GetMarkIsAutoSetCached() const { return markIsAuto_; }

    const UnicodeString& GetMainLineText();
    const UnicodeString& GetSecondaryLineText();
    UnicodeString GetTimeColumnData() const;

    Integer GetAbsoluteIndex() const;
    void SetAbsoluteIndex(Integer index);
    Integer GetVisibleIndex() const;
    Integer GetGroupIndex() const;
    Integer GetIndexInGroup() const;
    bool GetIsFirstInGroup() const;
    bool GetIsLastInGroup() const;
    Integer GetPaintingIndex() const;
    bool GetIsPlayingItem() const;

    Integer GetPlaybackIndex() const { return playbackIndex_; }
    void SetPlaybackIndex(Integer index) { playbackIndex_ = index; }

    bool GetSelected() const { return selected_; }
    void SetSelected(bool value);
    void Select(TZOLVPlaylistSelectionMode mode);
    void SetCursorTo();
    void ToggleSwitch();

protected:
    void DoChanged() override;
    void FlagChanged(TZOLVPlaylistItemFlag flag) override;

private:
    friend class TZOLVPlaylistItems;
    friend class TZOLVPlaylistGroup;
    friend class TZOLVPlaylistStorageGroupHelper;
    friend class TZOLVPlaylistStorage;

    TZOLVPlaylistGroup* group_ = nullptr;
    // The two display lines, formatted when first asked for: most entries of a long playlist
    // are never shown, so they hold a pointer, not two texts.
    struct TLines {
        UnicodeString Main, Second;
    };
    TLines& Lines();
    std::unique_ptr<TLines> lines_;
    // The group template's text for this entry, kept until the entry's information changes or
    // the playlist drops every key (another template, marks): a regroup formats only these.
    UnicodeString groupKey_;
    TZOLVPlaylistStorage* storage_ = nullptr;
    IZOLVPlaylistAdapterLink* adapter_ = nullptr;
    float mark_ = -1.0f;
    Integer playbackIndex_ = -1;
    // The flags side by side: an entry is one of many thousands.
    bool groupKeyValid_ = false;
    bool markIsAuto_ = false;
    bool selected_ = false;
    // Set by an owning list that is freeing the entry: it is out of the list already.
    bool leftList_ = false;
};

// A list of entries; the playlist's own list owns them, other lists only point at them.
// OnChanged fires whenever an entry is added, inserted, removed or extracted.
class TZOLVPlaylistItems : public TVUXObjectList {
    ZOLV_CLASS(TZOLVPlaylistItems, TVUXObjectList)
public:
    TZOLVPlaylistItems(TObject* owner, bool ownObjects);

    TObject* Owner() const { return owner_; }
    // Nil outside the range.
    TZOLVPlaylistItem* GetItem(Integer index) const;
    TZOLVPlaylistItem* First() const { return GetItem(0); }
    TZOLVPlaylistItem* Last() const { return GetItem(Count() - 1); }
    void Append(const TZOLVPlaylistItems* list);
    void Select(TZOLVPlaylistSelectionMode mode);
    void FlushFormattingCache();
    // The deepest folder that holds the real files of all entries.
    bool CalcCommonPath(UnicodeString& path) const;

    TZOLVPlaylistItem* GetByPlaybackQueueIndex(Integer index) const;
    TZOLVPlaylistItem* GetNextInPlaybackQueue(Integer index) const;
    TZOLVPlaylistItem* GetPrevInPlaybackQueue(Integer index) const;

protected:
    void Notify(void* item, TListNotification action) override;

private:
    using Measure = Integer (*)(Integer target, Integer index);
    TZOLVPlaylistItem* FindByPlaybackQueueIndex(Integer target, Measure measure) const;

    TObject* owner_;
};

// --- Groups -------------------------------------------------------------------------------

class TZOLVPlaylistGroup : public TObject {
    ZOLV_CLASS(TZOLVPlaylistGroup, TObject)
public:
    explicit TZOLVPlaylistGroup(TZOLVPlaylistGroups* owner);
    ~TZOLVPlaylistGroup() override;

    TZOLVPlaylistGroups* Owner() const { return owner_; }
    TZOLVPlaylistItems* Items() const { return items_.get(); }
    IZOLVPlaylistAdapterLink* GetAdapter() const { return adapter_; }
    void SetAdapter(IZOLVPlaylistAdapterLink* adapter) { adapter_ = adapter; }

    Int64 GetDuration();
    Integer GetIndex() const;
    TZOLVPlaylistStorage* GetStorage() const;
    bool GetSelected() const;
    Integer GetSortingData();
    void FlushSortingCache() { sortingData_ = -1; }
    void ResetInfo() { duration_ = -1; }
    // The group template formatted for the first entry.
    UnicodeString GetTitle() const;
    // The stored key (the title it was made with).
    const UnicodeString& Title() const { return title_; }
    Cardinal TitleHash() const { return titleHash_; }

    TZOLVPlaylistGroupSwitchState GetSwitchStateEx() const;
    bool GetSwitchState() const { return GetSwitchStateEx() == gssChecked; }
    void SetSwitchState(bool value);
    void SetSelected(bool value);
    bool GetExpanded() const { return expanded_; }
    void SetExpanded(bool value);
    void ToggleExpand() { SetExpanded(!expanded_); }
    void ToggleSelected() { SetSelected(!GetSelected()); }
    void ToggleSwitch() { SetSwitchState(!GetSwitchState()); }
    // Deletes the group's entries from the playlist (never files).
    void Delete();
    // Detaches every entry, the last first.
    void Ungroup();

private:
    friend class TZOLVPlaylistGroups;
    friend class TZOLVPlaylistStorageGroupHelper;
    void ItemsChanged(TObject* sender);

    Int64 duration_ = -1;
    std::unique_ptr<TZOLVPlaylistItems> items_;
    TZOLVPlaylistGroups* owner_;
    Integer sortingData_ = -1;
    IZOLVPlaylistAdapterLink* adapter_ = nullptr;
    bool expanded_ = true;
    UnicodeString title_;
    Cardinal titleHash_ = 0;
};

class TZOLVPlaylistGroups : public TVUXObjectList {
    ZOLV_CLASS(TZOLVPlaylistGroups, TVUXObjectList)
public:
    explicit TZOLVPlaylistGroups(TZOLVPlaylistStorage* storage);
    ~TZOLVPlaylistGroups() override;

    TZOLVPlaylistStorage* Storage() const { return storage_; }
    // A hash of 0 is computed from the title (ignoring case).
    TZOLVPlaylistGroup* Add(const UnicodeString& title, Cardinal hash);
    TZOLVPlaylistGroup* Find(const UnicodeString& title, Cardinal hash) const;
    TZOLVPlaylistGroup* GetItem(Integer index) const;
    TZOLVPlaylistGroup* Last() const { return GetItem(Count() - 1); }
    bool GetHasCollapsed() const;
    bool GetHasExpanded() const;
    // Ungroups and frees every group.
    void Clear() override;
    void CollapseExpandAll(bool expanded);
    void ResetInfo();
    // Drops empty groups and orders the rest by their first entries.
    void ValidateState();

private:
    TZOLVPlaylistStorage* storage_;
};

// --- The playlist -------------------------------------------------------------------------

class TZOLVPlaylistStorage : public TVUXUnknownObject, public IZOLVPlaylistSettingsListener {
    ZOLV_CLASS(TZOLVPlaylistStorage, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVPlaylistSettingsListener)
public:
    // The owner may be the controller (a container) or a bare events handler.
    explicit TZOLVPlaylistStorage(IZOLVPlaylistStorageEventsHandler* owner = nullptr);
    ~TZOLVPlaylistStorage() override;

    IZOLVPlaylistStorageEventsHandler* Owner() const { return owner_; }
    IZOLVPlaylistStorageContainer* Container() const { return container_; }
    TZOLVPlaylistItems* Items() const { return items_.get(); }
    TZOLVPlaylistItems* VisibleItems() const { return visibleItems_.get(); }
    TZOLVPlaylistGroups* Groups() const { return groups_.get(); }
    TZOLVPlaylistSettings* Settings() const { return settings_.get(); }

    // --- Identity
    // Opens the playlist: with a file only its head is read; the entries come on first use.
    void Initialize(const UnicodeString& name, const UnicodeString& fileName);
    const UnicodeString& GetID() const { return id_; }
    void SetID(const UnicodeString& id);
    const UnicodeString& GetName() const { return name_; }
    void SetName(const UnicodeString& name);
    const UnicodeString& GetFileName() const { return fileName_; }
    const UnicodeString& GetFilePreimage() const { return preimage_; }
    void SetFilePreimage(const UnicodeString& value);
    bool GetFileHasID() const { return fileHasID_; }
    bool GetIsDefault() const;
    Integer GetIndex() const;
    void SetIndex(Integer index);
    bool CanClose() const { return !readOnly_; }
    bool GetIsEmpty() const { return contentLoaded_ && items_->Count() == 0; }
    bool GetIsInternalPlaylist() const;
    UnicodeString GetFileNameShort() const;
    bool GetContentLoaded() const { return contentLoaded_; }
    const UnicodeString& GetSortTemplate() const { return sortTemplate_; }
    IZOLVPlaylistStorageViewer* GetViewer() const { return viewer_; }
    void SetViewer(IZOLVPlaylistStorageViewer* viewer) { viewer_ = viewer; }
    TPoint ViewPosition{0, 0};
    bool ViewPositionSaved = false;
    IZOLVPlaylistAdapterLink* GetAdapter() const { return adapter_; }
    void SetAdapter(IZOLVPlaylistAdapterLink* adapter) { adapter_ = adapter; }
    // The owner's storage folder (empty without owner).
    UnicodeString GetStoragePath() const;

    // --- Content and saving
    void ContentNeeded();
    // False when the file could not be written: the playlist then stays modified. A renamed
    // playlist is written whole to a file of its new name; the file of the old name stays, for
    // the owner to remove once the settings that name the new file are on disk.
    bool ContentSave();
    // The files of old names that ContentSave left (each handed over once).
    std::vector<UnicodeString> TakeSupersededFiles();
    // Absolute names as the common setting says.
    bool ExportToFile(const UnicodeString& fileName);
    // False when no writer knows the name or the file could not be written.
    bool ExportToFile(const UnicodeString& fileName, bool absolutePaths);
    void DeleteStorageFile();
    bool AllowSaveContent() const;
    bool ReloadFromPreimage();

    // --- Adding (all refuse a read-only playlist)
    bool Add(const UnicodeString& file, TZOLVPlaylistStorageAddingOptions options, Integer index = -1);
    bool Add(TVUXStringList* files, TZOLVPlaylistStorageAddingOptions options, Integer index = -1);
    bool Add(TVUXStringList* files, TZOLVPlaylistStorageAddingOptions options, Integer index,
             TZOLVFileManagerExpandAttributes* attributes);
    bool AddNoExpand(const UnicodeString& file, TZOLVPlaylistStorageAddingOptions options,
                     Integer index = -1);
    // Each item's interface may carry file information.
    bool AddNoExpand(TVUXStringList* files, TZOLVPlaylistStorageAddingOptions options, Integer index = -1);
    bool AddURL(const UnicodeString& address, const UnicodeString& title);
    // Creates an entry with a copy of info (when given) and the name: below -1 at a random
    // place, -1 at the end, else at the index clamped to 0..count.
    TZOLVPlaylistItem* InternalAddItem(const UnicodeString& fileName, TNUQCustomFileInfo* info,
                                       Integer index);

    // --- Deleting (all refuse a read-only playlist)
    // Deletes the entries the filter holds for, after the owner agreed.
    void Delete(const std::function<bool(TZOLVPlaylistItem*)>& filter, bool physically = false);
    // Each list item: a file name and its entry.
    virtual void DoDelete(TVUXStringList* files, bool physically);
    void DeleteItem(TZOLVPlaylistItem* entry, bool physically = false);
    void DeleteAll();
    void DeleteSelected(bool physically = false);
    void DeleteNonActive(bool physically = false);
    void DeleteNonExists();
    void DeleteNonSelected();
    void DeleteDuplicates();
    // Tells the owner, then takes the entry out of the list (not freed).
    void InternalRemoveItem(TZOLVPlaylistItem* entry);
    // Frees every entry (the owner is told).
    void InternalClear();

    // --- Order
    void MoveItems(Integer index, TZOLVPlaylistItems* entries);
    void DoChangeItemPosition(TZOLVPlaylistItem* entry, Integer index);
    void Sort(const TVUXListCompareMethod& compare, void* data);
    void SortByTemplate(const UnicodeString& sortTemplate);
    void SortByArtist() { SortByTemplate(u"%R"); }
    void SortByTitle() { SortByTemplate(u"%T"); }
    void SortByDuration() { SortByTemplate(u"%L"); }
    void SortByFileName() { SortByTemplate(u"%D %DN %TN %F"); }
    void SortInvert();
    void SortRandomize();

    // --- Groups, visibility, selection, focus, switches, marks
    void Regroup();
    void MergeGroup(TZOLVPlaylistGroup* group);
    void ExpandCollapseAll(bool expanded) { groups_->CollapseExpandAll(expanded); }
    void UpdateItemsGroup();
    void Select(TZOLVPlaylistSelectionMode mode);
    void GetSelection(TZOLVPlaylistItems* list);
    TObject* GetFocusedObject() const { return focusedObject_; }
    void SetFocusedObject(TObject* object);
    void GetFocusedObjectInfo(TZOLVPlaylistStorageFocusedObjectInfo& info) const;
    void SwitchStateQuery(bool selectedOnly, bool& anyOn, bool& anyOff);
    void SwitchStateSet(bool value, bool selectedOnly);
    void MarkSetToSelected(float mark);
    void FileMarkChanged();
    void FileMarkChanged(const UnicodeString& fileName, Cardinal hash, float mark);

    // --- Playback order
    TZOLVPlaylistItem* FindNext(TZOLVPlaylistItem* entry, TZOLVPlaylistNextTrackSearchMode mode,
                                bool forward);
    void UpdatePlaybackQueueIndexes(bool reset, bool playingFirst);
    bool GetPlaybackQueueShuffled() const { return shuffled_; }
    void SetPlaybackQueueShuffled(bool value);
    Integer GetPlaybackCursor() const { return playbackCursor_; }
    void SetPlaybackCursor(Integer index);
    TZOLVPlaylistItem* GetPlayingItem() const;
    Integer GetPlayingItemIndex() const;
    void SetPlayingItem(TZOLVPlaylistItem* entry);
    void SetPlayingItemIndex(Integer index);
    void NotifyPlayableItemChanged(IZOLVPlaybackQueueItemEx* queueItem);

    // --- Queries
    Integer GetItemsCount() const { return items_->Count(); }
    TZOLVPlaylistItem* GetItem(Integer index) const { return items_->GetItem(index); }
    Integer GetVisibleItemsCount() const { return visibleItems_->Count(); }
    TZOLVPlaylistItem* GetVisibleItem(Integer index) const { return visibleItems_->GetItem(index); }
    bool IsValid(Integer index) const { return items_->IsValid(index); }
    bool IsValid(const TZOLVPlaylistItem* entry) const { return entry && entry->GetStorage() == this; }
    bool IsValid(const TZOLVPlaylistGroup* group) const;
    bool FindFile(const UnicodeString& fileName, TZOLVPlaylistItem*& entry);
    bool CalcCommonPath(UnicodeString& path) const { return items_->CalcCommonPath(path); }
    void GetContentInfo(TZOLVPlaylistStorageContentInfoEx& info);
    // Valid while a notice with pscVisibleItems is delivered (and until the next one).
    const TZOLVPlaylistVisibleChange& GetVisibleChange() const { return visibleChange_; }
    void GenerateAutoName(UnicodeString& name);
    void GetFiles(TVUXStringList* list, TZOLVPlaylistGetFilesOptions options);
    // The selected entries' existing local files (virtual files as their real source) on the clipboard.
    void CopySelectedToClipBoard();
    bool GetIsScanning() const { return (state_ & pssScanning) != 0; }

    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool GetModified() const { return modified_; }
    void SetModified(bool value);
    TZOLVPlaylistStorageStates GetState() const { return state_; }

    // --- Rescan of tags
    void Scan(Integer startIndex, bool onlyMissing);
    void ScanStop();
    void ScanBegin();
    void ScanProgress(float percent);
    void ScanEnd(bool changed);
    float GetScanProgress() const { return scanProgress_; }

    // --- Changes and locks
    void Changed(TZOLVPlaylistStorageChanges changes);
    void NotificationLock() { ++notificationLockCount_; }
    void NotificationUnlock();
    void ContentLock();
    void ContentUnlock();
    void StateLock(TZOLVPlaylistStorageSavedState& state);
    void StateUnlock(const TZOLVPlaylistStorageSavedState& state);
    bool GetIsContentLocked() const { return contentLockCount_ > 0; }
    bool GetIsNotificationLocked() const { return notificationLockCount_ > 0; }
    void ChangeListState(TZOLVPlaylistStorageStates states);
    void ValidateListState(bool force);
    void UpdateItemsVisibility();
    void DoGroupExpanded();
    // Runs `update` inside one content bracket; it may change the information of the entries
    // [from, to) and nothing else, so only their part of the groups and visible rows is redone.
    void UpdateInPlace(Integer from, Integer to, const std::function<void()>& update);
    // Sets pssDestroying (the controller is going).
    void PrepareForDestroying() { state_ |= pssDestroying; }

    void ListenerAdd(IZOLVPlaylistStorageListener* listener);
    void ListenerRemove(IZOLVPlaylistStorageListener* listener);
    // The playlist's settings changed (own or followed).
    void SettingsChanged(TZOLVPlaylistSettingsChanges changes) override;

    // "Pls at hh-mm-ss".
    static UnicodeString GenerateAutomaticName();
    // The name a file gives a playlist: a playlist file's bare name, else its folder's name.
    static UnicodeString GeneratePlaylistName(const UnicodeString& fileName);

private:
    friend class TZOLVPlaylistStorageTagsScanTask;
    friend class TZOLVPlaylistStoragePlaylistLoadingHelper;
    friend class TZOLVPlaylistStorageGroupHelper;
    friend class TZOLVPlaylistStorageAsyncFileAddingTask;
    friend class TZOLVPlaylistItem;

    void DoItemListChanged(TObject* sender);
    void ClearVisibleItems();
    void CheckAutoName();
    void CheckStorageFileName();
    void UpdateAutoNameBit();
    void InternalSort(const std::function<void()>& sorter);
    void ValidateTagsDataState();
    void InternalProcessFileMarkChanges();
    UnicodeString GenerateStorageFileName() const;
    void SetPlaybackCursorSilently(Integer index) { playbackCursor_ = index < -1 ? -1 : index; }
    void SetSortTemplate(const UnicodeString& value) { sortTemplate_ = value; }

    TZOLVPlaylistStorageChanges changes_ = 0;
    IZOLVPlaylistStorageEventsHandler* owner_;
    IZOLVPlaylistStorageContainer* container_ = nullptr;
    Integer contentLockCount_ = 0;
    UnicodeString fileName_;
    bool renamed_ = false; // fileName_ still follows an older name
    std::vector<UnicodeString> superseded_;
    UnicodeString preimage_;
    TObject* focusedObject_ = nullptr;
    std::unique_ptr<TZOLVPlaylistGroups> groups_;
    UnicodeString id_;
    bool fileHasID_ = false;
    TVUXObserverList<IZOLVPlaylistStorageListener*> listeners_;
    bool contentLoaded_ = true;
    bool modified_ = false;
    UnicodeString name_;
    Integer notificationLockCount_ = 0;
    bool shuffled_ = false;
    bool readOnly_ = false;
    std::unique_ptr<TZOLVPlaylistSettings> settings_;
    std::unique_ptr<TZOLVPlaylistItems> items_;
    UnicodeString sortTemplate_;
    Integer playbackCursor_ = -1;
    float scanProgress_ = 0;
    TVUXTaskHandle scanTask_ = 0;
    TZOLVPlaylistStorageStates state_ = 0;
    std::unique_ptr<TZOLVPlaylistItems> visibleItems_;
    // The group template the entries' cached group keys were made with.
    UnicodeString groupKeyTemplate_;
    // Set while a background add hands over a block that more follow: the automatic rescan
    // waits for the last one, since each hand-over stops a running scan and waits for it.
    bool rescanHeld_ = false;
    // What changed since the last validation when only part of the playlist needs it: entries
    // appended past `validatedCount_` and entries [touchedFrom_, touchedTo_) whose information
    // changed. Anything else (a move, a removal, a sort, new settings) clears `partial_`, and
    // the next validation rebuilds the whole list.
    bool partial_ = false;
    bool visibleFull_ = true;
    Integer validatedCount_ = 0;
    Integer touchedFrom_ = 0;
    Integer touchedTo_ = 0;
    // Set while entries are appended at the end, or while a rescan hands over entries whose
    // places it has checked (only their information changes).
    bool appending_ = false;
    bool touching_ = false;
    void LosePartial() { partial_ = false; }
    // The groups and visible entries of the changed part only; false when it cannot be done.
    bool ValidatePartially();
    // Set while the pending notice's change of the visible entries came from anything but
    // partial validations: only then are every entry's display lines dropped and the whole
    // playback order rebuilt.
    bool wholeVisibleChange_ = false;
    bool partialNotice_ = false;
    // The entries the last partial validation redid ([validatedFrom_, validatedTo_)), what the
    // validations since the last notice of the visible entries touched, and that notice's record.
    Integer validatedFrom_ = 0;
    Integer validatedTo_ = 0;
    bool visiblePendingWhole_ = true;
    Integer visiblePendingFrom_ = 0;
    Integer visiblePendingTo_ = 0;
    TZOLVPlaylistVisibleChange visibleChange_;
    // The playback order as the last whole build in normal mode left it: entries [0,
    // orderCount_) are numbered as another build would number them again, the next entry takes
    // `orderNext_`, and the cursor was `orderCursor_` (-1: the next build is a whole one).
    Integer orderCount_ = -1;
    Integer orderNext_ = 0;
    Integer orderCursor_ = -1;
    void RememberPlaybackQueue(bool stable);
    // Numbers entries appended since as a whole build would; false when it cannot tell.
    bool AppendToPlaybackQueue();
    IZOLVPlaylistStorageViewer* viewer_ = nullptr;
    IZOLVPlaylistAdapterLink* adapter_ = nullptr;
};

// The controller's playlists, owned.
class TZOLVPlaylistStorages : public TVUXObjectList {
    ZOLV_CLASS(TZOLVPlaylistStorages, TVUXObjectList)
public:
    TZOLVPlaylistStorages() : TVUXObjectList(true) {}
    TZOLVPlaylistStorage* GetItem(Integer index) const {
        return IsValid(index) ? static_cast<TZOLVPlaylistStorage*>(Get(index)) : nullptr;
    }
    void PrepareForDestroying();
};

// --- Entry texts --------------------------------------------------------------------------

// The one formatter of entry texts; evaluations are serialized behind its lock. Over an entry,
// the dates are its cached ones, the file number (%in) its place in its playlist counted from 1,
// the mark (%M) its own cached mark, and the title (%T) its tag's title or, when that is empty,
// a title made from its file name.
class TZOLVPlaylistItemFormatter : public TZOLVFileInfoFormatter {
public:
    UnicodeString Evaluate(const UnicodeString& text, TNUQCustomFileInfo* entry,
                           TNUQFileInfoFormatterSettings settings);

private:
    std::mutex lock_;
};

void FormatTemplate(const UnicodeString& text, TNUQCustomFileInfo* entry,
                    TNUQFileInfoFormatterSettings settings, UnicodeString& result);
