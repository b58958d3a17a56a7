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
#include "runtime/foundation/VUX.Classes.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include <functional>
#include <memory>
#include <mutex>

class TZOLVPlaylistItem;
class TZOLVPlaylistGroup;
class TZOLVPlaylistGroups;
class TZOLVPlaylistStorage;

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

struct IZOLVPlaylistStorageListener : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistStorageListener, "{DFF76F14-6D11-4A2F-AC00-52AEE41352A9}")
    virtual void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                                void* data) = 0;

protected:
    ~IZOLVPlaylistStorageListener() = default;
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

    TZOLVPlaylistGroup* group_ = nullptr;
    UnicodeString mainLine_;
    UnicodeString secondLine_;
    TZOLVPlaylistStorage* storage_ = nullptr;
    IZOLVPlaylistAdapterLink* adapter_ = nullptr;
    float mark_ = -1.0f;
    bool markIsAuto_ = false;
    Integer playbackIndex_ = -1;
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
    explicit TZOLVPlaylistStorage(IZOLVPlaylistStorageEventsHandler* owner = nullptr);
    ~TZOLVPlaylistStorage() override;

    IZOLVPlaylistStorageEventsHandler* Owner() const { return owner_; }
    TZOLVPlaylistItems* Items() const { return items_.get(); }
    TZOLVPlaylistItems* VisibleItems() const { return visibleItems_.get(); }
    TZOLVPlaylistGroups* Groups() const { return groups_.get(); }
    TZOLVPlaylistSettings* Settings() const { return settings_.get(); }

    Integer GetItemsCount() const { return items_->Count(); }
    TZOLVPlaylistItem* GetItem(Integer index) const { return items_->GetItem(index); }
    bool IsValid(const TZOLVPlaylistItem* entry) const { return entry && entry->GetStorage() == this; }
    bool IsValid(const TZOLVPlaylistGroup* group) const;

    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool GetModified() const { return modified_; }
    void SetModified(bool value);
    Integer GetPlaybackCursor() const { return playbackCursor_; }
    void SetPlaybackCursor(Integer index);
    TObject* GetFocusedObject() const { return focusedObject_; }
    void SetFocusedObject(TObject* object);
    TZOLVPlaylistStorageStates GetState() const { return state_; }

    // Creates an entry with a copy of info (when given) and the name: below -1 at a random
    // place, -1 at the end, else at the index clamped to 0..count.
    TZOLVPlaylistItem* InternalAddItem(const UnicodeString& fileName, TNUQCustomFileInfo* info, Integer index);
    // Tells the owner, then takes the entry out of the list (not freed).
    void InternalRemoveItem(TZOLVPlaylistItem* entry);
    // Frees every entry (the owner is told).
    void InternalClear();
    void DoChangeItemPosition(TZOLVPlaylistItem* entry, Integer index);
    // Deletes the entries the filter holds for, after the owner agreed; never files.
    void Delete(const std::function<bool(TZOLVPlaylistItem*)>& filter);
    void Select(TZOLVPlaylistSelectionMode mode);

    // --- Changes and locks
    void Changed(TZOLVPlaylistStorageChanges changes);
    void NotificationLock() { ++notificationLockCount_; }
    void NotificationUnlock();
    void ContentLock();
    void ContentUnlock();
    bool GetIsContentLocked() const { return contentLockCount_ > 0; }
    bool GetIsNotificationLocked() const { return notificationLockCount_ > 0; }
    void ChangeListState(TZOLVPlaylistStorageStates states);
    void ValidateListState(bool force);
    void UpdateItemsVisibility();
    void DoGroupExpanded();

    void ListenerAdd(IZOLVPlaylistStorageListener* listener);
    void ListenerRemove(IZOLVPlaylistStorageListener* listener);
    // The playlist's settings changed (own or followed).
    void SettingsChanged(TZOLVPlaylistSettingsChanges changes) override;

private:
    void DoItemListChanged(TObject* sender);
    void ClearVisibleItems();

    TZOLVPlaylistStorageChanges changes_ = 0;
    IZOLVPlaylistStorageEventsHandler* owner_;
    Integer contentLockCount_ = 0;
    TObject* focusedObject_ = nullptr;
    std::unique_ptr<TZOLVPlaylistGroups> groups_;
    std::vector<IZOLVPlaylistStorageListener*> listeners_;
    bool modified_ = false;
    Integer notificationLockCount_ = 0;
    bool readOnly_ = false;
    std::unique_ptr<TZOLVPlaylistSettings> settings_;
    std::unique_ptr<TZOLVPlaylistItems> items_;
    Integer playbackCursor_ = -1;
    TZOLVPlaylistStorageStates state_ = 0;
    std::unique_ptr<TZOLVPlaylistItems> visibleItems_;
};

// --- Entry texts --------------------------------------------------------------------------

// The one formatter of entry texts; evaluations are serialized behind its lock.
class TZOLVPlaylistItemFormatter : public TNUQFileInfoFormatter {
public:
    UnicodeString Evaluate(const UnicodeString& text, TNUQCustomFileInfo* entry,
                           TNUQFileInfoFormatterSettings settings);

private:
    std::mutex lock_;
};

void FormatTemplate(const UnicodeString& text, TNUQCustomFileInfo* entry, TNUQFileInfoFormatterSettings settings,
                    UnicodeString& result);
