#pragma once
// The player's playlists for plug-ins and the core's message dispatcher. One object, made by the
// main form once the playlist controller exists and freed before it, that
// - is a core service: plug-ins find the playlist manager and the play queue on it, and register
//   playlist-manager listeners with it;
// - is a hook of the dispatcher: it runs the playlist commands of menus, hotkeys and plug-ins,
//   answers their states and reads and writes the playlist properties;
// - listens to the playlist controller and tells the plug-ins' listeners of new, closed and
//   activated playlists.
//
// Threading story: main thread only. Plug-in calls from other threads answer E_ACCESSDENIED
// (PlaylistCount excepted). The listener list has a lock of its own, held while a listener is
// added, removed or called.

#include "player/app/services/zolv/apiPlayerServices.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "zolv/apiCore.h"
#include "zolv/apiMessages.h"

#include <functional>
#include <memory>
#include <vector>

// What the main form hands over of the playlist view: the counters this service needs.
struct TZOLVPlaylistViewSummary {
    Integer SelectedCount = 0;
    Integer Count = 0;
};

// The user interface the commands need, replaceable (tests, and until the class library has a
// file dialog). Each returns false when the user cancelled.
struct TZOLVPlaylistManagerDialogs {
    // filter: "Title|*.ext;...|..."; folder: the remembered folder (the program's LastDir for
    // audio files and folders, LastPlsDir for playlists), in and out.
    std::function<bool(const UnicodeString& filter, UnicodeString& folder, std::vector<UnicodeString>& files)>
        OpenFiles;
    std::function<bool(UnicodeString& folder)> ChooseFolder;
    std::function<bool(UnicodeString& link, UnicodeString& name)> AddLink;
    std::function<void(TZOLVPlaylistStorage* playlist)> SavePlaylist;
};

// The play queue for plug-ins, and as a property list its one switch (1: suspended).
class TZOLVPlaylistQueueAdapter : public TZOLVCustomPropertyListAdapter, public IZOLVPlaylistQueue {
    ZOLV_CLASS(TZOLVPlaylistQueueAdapter, TZOLVCustomPropertyListAdapter)
    ZOLV_INTERFACES(TZOLVCustomPropertyListAdapter, IZOLVPlaylistQueue)
public:
    explicit TZOLVPlaylistQueueAdapter(TZOLVPlaylistQueue* queue) : queue_(queue) {}
    // The queue is going: every later call answers E_HANDLE.
    void Unlink() { queue_ = nullptr; }

    HRESULT Enqueue(IZOLVPlaylistItem* item, ZOLV_BOOL atBeginning) noexcept override;
    HRESULT EnqueueList(IZOLVObjectList* items, ZOLV_BOOL atBeginning) noexcept override;
    HRESULT RemoveItem(IZOLVPlaylistItem* item) noexcept override;
    HRESULT RemovePlaylist(IZOLVPlaylist* playlist) noexcept override;
    HRESULT MoveItem(IZOLVPlaylistItem* item, int32_t newIndex) noexcept override;
    HRESULT MoveIndex(int32_t oldIndex, int32_t newIndex) noexcept override;
    HRESULT ItemAt(int32_t index, const TGUID& iid, void** obj) noexcept override;
    int32_t ItemCount() noexcept override;

protected:
    bool CheckAccess(HRESULT& result) override;
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;

private:
    template <class Work> HRESULT Guarded(Work work) noexcept;

    TZOLVPlaylistQueue* queue_;
};

class TZOLVServicePlaylistManager : public TVUXUnknownObject,
                                    public IZOLVMessageHook,
                                    public IZOLVServicePlaylistManager,
                                    public IZOLVServiceAttrExtendable,
                                    public IZOLVPlaylistStorageContainerListener,
                                    public IZOLVPlaylistControllerListener {
    ZOLV_CLASS(TZOLVServicePlaylistManager, TVUXUnknownObject)
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return TVUXUnknownObject::QueryInterface(iid, obj);
    }
    Integer AddRef() noexcept override { return TVUXUnknownObject::AddRef(); }
    Integer Release() noexcept override { return TVUXUnknownObject::Release(); }

    // Registers with the core and the controller and hooks the dispatcher.
    explicit TZOLVServicePlaylistManager(TZOLVPlaylistController* controller);
    ~TZOLVServicePlaylistManager() override;

    TZOLVPlaylistQueueAdapter* QueueAdapter() const { return queue_.Get(); }
    // The main form's view changed: the commands' states are announced again.
    void SetSummary(const TZOLVPlaylistViewSummary& summary);
    const TZOLVPlaylistViewSummary& Summary() const { return summary_; }
    // Returns the previous set; empty members do nothing.
    static TZOLVPlaylistManagerDialogs SetDialogs(TZOLVPlaylistManagerDialogs dialogs);

    // IZOLVServicePlaylistManager
    HRESULT NewPlaylist(IZOLVString* name, ZOLV_BOOL activate, IZOLVPlaylist** playlist) noexcept override;
    HRESULT OpenPlaylistFile(IZOLVString* fileName, ZOLV_BOOL activate,
                             IZOLVPlaylist** playlist) noexcept override;
    HRESULT ActivePlaylist(IZOLVPlaylist** playlist) noexcept override;
    HRESULT ActivatePlaylist(IZOLVPlaylist* playlist) noexcept override;
    HRESULT PlayingPlaylist(IZOLVPlaylist** playlist) noexcept override;
    HRESULT PlaylistByIndex(int32_t index, IZOLVPlaylist** playlist) noexcept override;
    HRESULT PlaylistByName(IZOLVString* name, IZOLVPlaylist** playlist) noexcept override;
    int32_t PlaylistCount() noexcept override;
    HRESULT PlaylistByID(IZOLVString* id, IZOLVPlaylist** playlist) noexcept override;

    // IZOLVServiceAttrExtendable: objects that are no playlist-manager listeners are ignored.
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    // IZOLVMessageHook
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override;

    // IZOLVPlaylistStorageContainerListener
    void StorageAdded(TZOLVPlaylistStorage* playlist) override;
    void StorageChanged(TZOLVPlaylistStorage*, TZOLVPlaylistStorageChanges, void*) override {}
    void StoragePositionChanged(TZOLVPlaylistStorage*, Integer) override {}
    void StorageRemoved(TZOLVPlaylistStorage* playlist) override;

    // IZOLVPlaylistControllerListener
    void ControllerChanged(TZOLVPlaylistControllerChanges changes) override;

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;

private:
    template <class Work> HRESULT InMain(Work work) noexcept;
    HRESULT HandOut(TZOLVPlaylistStorage* playlist, IZOLVPlaylist** out);
    using TNotify = HRESULT (IZOLVExtensionPlaylistManagerListener::*)(IZOLVPlaylist*);
    void NotifyListeners(TNotify method, TZOLVPlaylistStorage* playlist);
    void AnnounceCommandStates();
    bool IsCommand(Cardinal command) const;
    bool CommandEnabled(Cardinal command);
    void RunCommand(Cardinal command);
    void ProcessProperty(Cardinal property, Integer param1, void* param2, HRESULT& result);
    void OpenFiles(bool add);
    void OpenFolder(bool add);
    void OpenPlaylists(bool add);

    TZOLVPlaylistController* controller_;
    TZOLVPlaylistViewSummary summary_;
    TVUXListenerList listeners_;
    ComPtr<TZOLVPlaylistQueueAdapter> queue_;
};
