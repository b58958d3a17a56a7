#pragma once
// The one manager of all open playlists: creates, opens, finds, moves and closes them, knows the
// active playlist (the one the user sees) and the playing one, owns the play queue, answers the
// playlists' owner interface by asking the player's events handler, tells its listeners, and
// loads and saves the set of playlists with the configuration.
//
// Threading: main thread only.

#include "shared/playlists/ZOLV.Playlists.Queue.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "shared/playlists/ZOLV.Playlists.Strs.h"

#include <memory>
#include <vector>

class TMenuItem;
class TVUXIniFile;

enum TZOLVPlaylistPlaybackMode : Byte { ppmJumpToNext, ppmRepeat, ppmStopOnEnd };

enum TZOLVPlaylistControllerChange : Byte {
    pccActiveStorage = 1,
    pccQueue = 2,
    pccPlayingItem = 4,
};
using TZOLVPlaylistControllerChanges = Byte;

enum TZOLVPlaylistClosingMode { cmDefault, cmRemove, cmUnload };

struct IZOLVPlaylistControllerListener : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistControllerListener, "{4C6F1E2A-7B35-4D1E-9A0C-52E1B7D3F830}")
    virtual void ControllerChanged(TZOLVPlaylistControllerChanges changes) = 0;

protected:
    ~IZOLVPlaylistControllerListener() = default;
};

// The player's side: asking the user, starting and stopping playback.
struct IZOLVPlaylistControllerEventsHandler : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistControllerEventsHandler, "{4C6F1E2A-7B35-4D1E-9A0C-52E1B7D3F831}")
    // A new playlist could not be made.
    virtual void PlaylistCreateError() = 0;
    virtual void PlaylistConfirmPhysicalRemove(TVUXStringList* files, bool& allow) = 0;
    virtual void PlaylistModified() = 0;
    // index -1: the playlist from its start.
    virtual void PlaylistStartPlayback(TZOLVPlaylistStorage* playlist, Integer index) = 0;
    virtual void PlaylistDeletePlayingItem(TZOLVPlaylistStorage* playlist, bool physically,
                                           TZOLVPlaylistItem* entry, bool& restart) = 0;
    // The set of playlists, or a playlist's read-only or preimage state, changed.
    virtual void PlaylistUpdate() = 0;

protected:
    ~IZOLVPlaylistControllerEventsHandler() = default;
};

// One item of the menu that lists the open playlists (the menu control shows these).
struct TZOLVPlaylistMenuItem {
    UnicodeString Caption;
    bool Checked = false;
    bool Default = false;
    bool RadioItem = true;
    Integer Tag = 0;
};

class TZOLVPlaylistController : public TVUXUnknownObject,
                                public IZOLVPlaylistStorageContainer,
                                public IZOLVPlaylistStorageListener,
                                public IZOLVPlaylistQueueListener {
    ZOLV_CLASS(TZOLVPlaylistController, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVPlaylistStorageContainer, IZOLVPlaylistStorageEventsHandler,
                    IZOLVPlaylistStorageListener, IZOLVPlaylistQueueListener)
public:
    TZOLVPlaylistController();
    // Frees the playlists without saving them.
    ~TZOLVPlaylistController() override;

    // --- Access and queries
    Integer GetStorageCount() const { return playlists_->Count(); }
    TZOLVPlaylistStorage* GetStorageItem(Integer index) const { return playlists_->GetItem(index); }
    Integer GetIndex(TZOLVPlaylistStorage* playlist) override;
    bool IsValid(Integer index) const { return playlists_->IsValid(index); }
    bool IsValid(const TZOLVPlaylistStorage* playlist) const;
    bool IsValid(const TZOLVPlaylistGroup* group) const;
    // Compares pointers only, so a stale entry is never followed.
    bool IsValid(const TZOLVPlaylistItem* entry) const;
    TZOLVPlaylistItem* GetPlayingItem() const;
    TZOLVPlaylistStorage* GetActiveStorage() const { return active_; }
    void SetActiveStorage(TZOLVPlaylistStorage* playlist);
    TZOLVPlaylistStorage* GetPlayingStorage() const { return playing_; }
    TZOLVPlaylistQueue* Queue() const { return queue_.get(); }

    bool FindStorageByID(const UnicodeString& id, TZOLVPlaylistStorage*& playlist) override;
    bool FindStorageByName(const UnicodeString& name, TZOLVPlaylistStorage*& playlist) const;
    bool FindStorageByFileName(const UnicodeString& fileName, TZOLVPlaylistStorage*& playlist) const;
    bool FindStorageByPreimage(const UnicodeString& fileName, TZOLVPlaylistStorage*& playlist) const;
    bool FindStorageByShortFileName(const UnicodeString& shortName, TZOLVPlaylistStorage*& playlist) const;
    void GetStoragePath(UnicodeString& folder) override { folder = storagePath_; }
    const UnicodeString& GetStoragePath() const { return storagePath_; }
    void SetStoragePath(const UnicodeString& folder) { storagePath_ = folder; }
    void SetEventsHandler(IZOLVPlaylistControllerEventsHandler* handler) { handler_ = handler; }

    // --- Creating, opening, activating
    virtual TZOLVPlaylistStorage* AddStorage(const UnicodeString& fileName, const UnicodeString& name);
    TZOLVPlaylistStorage* AddStorage(const UnicodeString& name, bool activate);
    TZOLVPlaylistStorage* AddStorageFromFile(const UnicodeString& fileName, bool activate);
    TZOLVPlaylistStorage* GetStorage(const UnicodeString& name, bool activate, bool clear, bool create);
    TZOLVPlaylistStorage* GetStorage(const UnicodeString& name, bool clear) {
        return GetStorage(name, false, clear, true);
    }
    TZOLVPlaylistStorage* GetStorageDefault(bool activate, bool clear, bool create) {
        return GetStorage(u"Default", activate, clear, create);
    }
    bool AddFiles(TVUXStringList* files, bool startPlayback, TZOLVPlaylistStorage* playlist = nullptr,
                  Integer index = -1, bool activate = false);
    void SetCursorTo(TZOLVPlaylistItem* entry);
    void SetCursorToPlayingItem() { SetCursorTo(GetPlayingItem()); }

    // --- Closing
    void CloseStorage(TZOLVPlaylistStorage* playlist, TZOLVPlaylistClosingMode mode);
    bool CloseActiveStorage();
    bool CloseAnotherStorages();
    bool CanCloseAnotherStorages() const;
    void CloseStorages(const std::vector<TZOLVPlaylistStorage*>& list);
    bool GetSinglePlaylistMode() const { return singlePlaylistMode_; }
    void SetSinglePlaylistMode(bool value);
    void CheckPlaylistManagerForEmpty();

    // --- Order and insertion
    void SetIndex(TZOLVPlaylistStorage* playlist, Integer index) override;
    bool CanInsertAfterCurrentItem(TZOLVPlaylistItem* entry) const;
    void InsertAfterCurrentItem(TZOLVPlaylistItem* entry);
    void InsertSelectedToQueueBeginning();

    // --- Shuffle and the player's notices
    bool GetShuffleMode() const { return shuffleMode_; }
    void SetShuffleMode(bool value);
    void NotifyPlayableItemChanged(IZOLVPlaybackQueueItemEx* queueItem);
    void NotifyFileMarkChanged(const UnicodeString& fileName, Cardinal hash, float mark);
    void NotifyFileMarkFlushCache();
    // Controller listeners and container listeners share one list.
    void ListenerAdd(IUnknown* listener);
    void ListenerRemove(IUnknown* listener);

    // --- Options
    TZOLVPlaylistPlaybackMode PlaybackMode = ppmJumpToNext;
    bool PhysicalRemoveConfirmation = true;
    bool RepeatSingleFilePlaylists = false;

    // --- Configuration
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    // A name without a folder is a file of the storage folder; others are taken from the
    // program's folder.
    UnicodeString ExpandFileName(const UnicodeString& name) const;
    bool GetLoading() const { return loading_; }

    // --- Owner interface of the playlists
    void DoAddInQueue(TVUXList* entries) override;
    bool DoDelete(TZOLVPlaylistStorage* playlist, TVUXStringList* files, bool physically) override;
    void DoDeleteAll(TZOLVPlaylistStorage* playlist) override;
    void DoDeleteItem(TZOLVPlaylistItem* entry) override;
    void DoDeletePlayingItem(bool physically, TZOLVPlaylistItem* entry, bool& restart) override;
    void DoStartPlayback(TObject* object) override;

    // --- Listener sides
    void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                        void* data) override;
    void QueueChanged() override;
    void QueueStateChanged() override { QueueChanged(); }

    // Marks the controller as going: closing the last playlist makes no "Default" any more.
    void PrepareForDestroying();

private:
    void DoChanged(TZOLVPlaylistControllerChanges changes);
    void DoStorageAdded(TZOLVPlaylistStorage* playlist);
    void DoStorageRemoved(TZOLVPlaylistStorage* playlist);
    void DoStoragePositionChanged(TZOLVPlaylistStorage* playlist, Integer index);
    void DoBeforeStorageRemove(TZOLVPlaylistStorage* playlist);
    void UpdateStorageSettings(TZOLVPlaylistStorage* playlist);
    void PlaylistUpdate();
    bool IsWorthKeeping(TZOLVPlaylistStorage* playlist) const;
    // Files of old names of renamed playlists, removed once saved settings name the new ones.
    void CollectSuperseded(TZOLVPlaylistStorage* playlist);
    void RemoveSupersededOnLoad(TVUXIniFile* ini);
    template <class Intf, class F> void EnumListeners(F&& f);

    TZOLVPlaylistStorage* active_ = nullptr;
    bool loading_ = false;
    bool destroying_ = false;
    TZOLVPlaylistStorage* playing_ = nullptr;
    std::unique_ptr<TZOLVPlaylistQueue> queue_;
    std::unique_ptr<TZOLVPlaylistStorages> playlists_;
    UnicodeString storagePath_;
    // Shared with the action that removes them after the settings are written.
    std::shared_ptr<std::vector<UnicodeString>> superseded_ = std::make_shared<std::vector<UnicodeString>>();
    bool shuffleMode_ = false;
    bool singlePlaylistMode_ = false;
    IZOLVPlaylistControllerEventsHandler* handler_ = nullptr;
    bool forcedClosing_ = false;
    TVUXListenerList listeners_;
};

class TZOLVPlaylistControllerHelper {
public:
    TZOLVPlaylistControllerHelper() = delete;

    // One radio item per open playlist, "» " before the playing one, " [Locked]" after a
    // read-only one, the active one checked and default; the tag is the index.
    static void BuildPlaylistListMenu(std::vector<TZOLVPlaylistMenuItem>& menu);
    // The same as the menu item's children (the old ones freed), each bound to the handler.
    static void BuildPlaylistListMenu(TMenuItem* menu, TNotifyEvent onClick);
    // Writes the playlist's ID under the key, or deletes the key for a playlist that is not open.
    static bool StorageReferenceStore(TVUXIniFile* ini, const UnicodeString& section,
                                      TZOLVPlaylistStorage* playlist, const UnicodeString& key);
    static TZOLVPlaylistStorage* StorageReferenceRestore(TVUXIniFile* ini, const UnicodeString& section,
                                                         const UnicodeString& key);
};

// The process-wide controller, made on first use.
TZOLVPlaylistController* PlaylistController();
TZOLVPlaylistController* PlaylistControllerIfExists();
void PlaylistControllerFree();
