#pragma once
// Playlists, entries and groups as plug-ins see them. Each model object gets at most one
// adapter, made on first request and kept by the object (the object holds a reference); the
// adapter holds a plain link that the object cuts when it is destroyed, after which every call
// answers E_HANDLE. Calls from other threads answer E_ACCESSDENIED; a failure inside the work
// answers E_UNEXPECTED. Objects handed in by a caller count as this system's only when they
// offer the private extension interfaces; foreign ones are refused with E_INVALIDARG.
//
// Threading: main thread only, enforced by every access check; no locks.

#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "zolv/apiPlayer.h"
#include "zolv/apiPlaylists.h"

#include "platform/rtl/SourceLocation.h"
#include <vector>

// The model object behind an API object (private identifiers).
struct IZOLVPlaylistItemEx : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistItemEx, "{6B1F0D3C-52A7-4E89-B3C4-1D7E9A2F6C01}")
    virtual TZOLVPlaylistItem* GetEntry() = 0;

protected:
    ~IZOLVPlaylistItemEx() = default;
};

struct IZOLVPlaylistGroupEx : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistGroupEx, "{6B1F0D3C-52A7-4E89-B3C4-1D7E9A2F6C02}")
    virtual TZOLVPlaylistGroup* GetGroup() = 0;

protected:
    ~IZOLVPlaylistGroupEx() = default;
};

struct IZOLVPlaylistEx : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistEx, "{6B1F0D3C-52A7-4E89-B3C4-1D7E9A2F6C03}")
    virtual TZOLVPlaylistStorage* GetPlaylist() = 0;

protected:
    ~IZOLVPlaylistEx() = default;
};

// The two extra operations of a queue item.
struct IZOLVPlaybackQueueItemEx2 : IZOLVPlaybackQueueItemEx {
    ZOLV_INTERFACE(IZOLVPlaybackQueueItemEx2, "{6B1F0D3C-52A7-4E89-B3C4-1D7E9A2F6C04}")
    virtual void SetIsLastInPlaylist(bool value) = 0;
    virtual void SetIsLastInQueue(bool value) = 0;

protected:
    ~IZOLVPlaybackQueueItemEx2() = default;
};

// The link of a model object to its adapter, which the object keeps alive until it cuts it.
class TZOLVPlaylistCustomAdapter : public TZOLVCustomComponentAdapter, public IZOLVPlaylistAdapterLink {
    ZOLV_CLASS(TZOLVPlaylistCustomAdapter, TZOLVCustomComponentAdapter)
public:
    explicit TZOLVPlaylistCustomAdapter(TObject* link);
    // The object is going: every later call answers E_HANDLE, and the object's reference goes.
    void Unlink() override;
};

class TZOLVPlaylistItemAdapter : public TZOLVPlaylistCustomAdapter,
                                 public IZOLVPlaylistItem,
                                 public IZOLVPlaylistItemEx {
    ZOLV_CLASS(TZOLVPlaylistItemAdapter, TZOLVPlaylistCustomAdapter)
    ZOLV_INTERFACES(TZOLVPlaylistCustomAdapter, IZOLVPlaylistItem, IZOLVPlaylistItemEx)
public:
    explicit TZOLVPlaylistItemAdapter(TZOLVPlaylistItem* entry) : TZOLVPlaylistCustomAdapter(entry) {}

    ZOLV_PROPERTY_LIST_METHODS
    HRESULT RereadFileInfo() noexcept override;
    TZOLVPlaylistItem* GetEntry() override { return static_cast<TZOLVPlaylistItem*>(Link()); }

protected:
    HRESULT DoGetValueAsFloat(Integer propID, double& value) override;
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsFloat(Integer propID, double value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;
};

class TZOLVPlaylistGroupAdapter : public TZOLVPlaylistCustomAdapter,
                                  public IZOLVPlaylistGroup,
                                  public IZOLVPlaylistGroupEx {
    ZOLV_CLASS(TZOLVPlaylistGroupAdapter, TZOLVPlaylistCustomAdapter)
    ZOLV_INTERFACES(TZOLVPlaylistCustomAdapter, IZOLVPlaylistGroup, IZOLVPlaylistGroupEx)
public:
    explicit TZOLVPlaylistGroupAdapter(TZOLVPlaylistGroup* group) : TZOLVPlaylistCustomAdapter(group) {}

    ZOLV_PROPERTY_LIST_METHODS
    HRESULT GetItem(int32_t index, const TGUID& iid, void** obj) noexcept override;
    int32_t GetItemCount() noexcept override;
    TZOLVPlaylistGroup* GetGroup() override { return static_cast<TZOLVPlaylistGroup*>(Link()); }

protected:
    HRESULT DoGetValueAsFloat(Integer propID, double& value) override;
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
};

// BeginUpdate and EndUpdate of the playlist interface under other names, so that one class can
// be both the playlist and a property list (whose BeginUpdate returns nothing).
struct TZOLVPlaylistApi : IZOLVPlaylist {
    HRESULT BeginUpdate() noexcept final { return PlaylistBeginUpdate(); }
    HRESULT EndUpdate() noexcept final { return PlaylistEndUpdate(); }
    virtual HRESULT PlaylistBeginUpdate() noexcept = 0;
    virtual HRESULT PlaylistEndUpdate() noexcept = 0;

protected:
    ~TZOLVPlaylistApi() = default;
};

// While it has listeners, the adapter listens to the playlist controller that holds its playlist
// (a playlist outside the controller is heard directly).
class TZOLVPlaylistStorageAdapter : public TZOLVPlaylistCustomAdapter,
                                    public TZOLVPlaylistApi,
                                    public IZOLVPlaylistEx,
                                    public IZOLVPlaylistStorageListener {
    ZOLV_CLASS(TZOLVPlaylistStorageAdapter, TZOLVPlaylistCustomAdapter)
    ZOLV_INTERFACES(TZOLVPlaylistCustomAdapter, IZOLVPlaylist, IZOLVPlaylistEx, IZOLVPlaylistStorageListener)
public:
    explicit TZOLVPlaylistStorageAdapter(TZOLVPlaylistStorage* playlist);
    ~TZOLVPlaylistStorageAdapter() override;

    // The playlist is going: its listeners hear Removed first.
    void Unlink() override;
    TZOLVPlaylistStorage* GetPlaylist() override { return static_cast<TZOLVPlaylistStorage*>(Link()); }

    HRESULT AddObject(IUnknown* obj, uint32_t flags, int32_t index) noexcept override;
    HRESULT AddObjects(IZOLVObjectList* list, uint32_t flags, int32_t index) noexcept override;
    HRESULT DeleteItem(IZOLVPlaylistItem* item) noexcept override;
    HRESULT DeleteByIndex(int32_t index) noexcept override;
    HRESULT DeleteByFilter(ZOLV_BOOL physically, TZOLVPlaylistFilterProc filter,
                           void* data) noexcept override;
    HRESULT DeleteAll() noexcept override;
    HRESULT SortByMode(int32_t mode) noexcept override;
    HRESULT SortByTemplate(IZOLVString* sortTemplate) noexcept override;
    HRESULT SortByCompare(TZOLVPlaylistCompareProc compare, void* data) noexcept override;
    HRESULT PlaylistBeginUpdate() noexcept override;
    HRESULT PlaylistEndUpdate() noexcept override;
    HRESULT Close(int32_t mode) noexcept override;
    HRESULT GetFiles(uint32_t flags, IZOLVObjectList** list) noexcept override;
    HRESULT MergeGroup(IZOLVPlaylistGroup* group) noexcept override;
    HRESULT ReloadFromPreimage() noexcept override;
    HRESULT RescanInfo(ZOLV_BOOL all) noexcept override;
    HRESULT GetItem(int32_t index, const TGUID& iid, void** obj) noexcept override;
    int32_t GetItemCount() noexcept override;
    HRESULT GetGroup(int32_t index, const TGUID& iid, void** obj) noexcept override;
    int32_t GetGroupCount() noexcept override;
    HRESULT ListenerAdd(IZOLVPlaylistListener* listener) noexcept override;
    HRESULT ListenerRemove(IZOLVPlaylistListener* listener) noexcept override;

    // The playlist's notices as the API's change flags (from the playlist or the controller).
    void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                        void* data) override;
    void StorageRemoved(TZOLVPlaylistStorage* playlist);
    // The controller's active playlist changed: Activated when it is this one.
    void ControllerChanged(TZOLVPlaylistControllerChanges changes);

    // The API flags of a set of playlist changes (0 when none maps).
    static Cardinal TranslateChanges(TZOLVPlaylistStorageChanges changes);

protected:
    HRESULT DoGetValueAsFloat(Integer propID, double& value) override;
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoGetValueAsInt64(Integer propID, Int64& value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;

private:
    // The access check, then the work under the guard.
    template <class Op>
    HRESULT Checked(Op op, const rtl::SourceLocation& where = rtl::SourceLocation::current());
    HRESULT Add(TVUXStringList* files, uint32_t flags, int32_t index);
    // Each listener, on a copy of the list (a listener may remove itself).
    template <class Call> void Notify(Call call);
    void StartListening();
    void StopListening();
    void NotifyRemoved();

    // What the controller calls: not counted, so the controller's list holds no reference that
    // would keep the adapter alive.
    class TControllerSink : public TNoRefCountObject,
                            public IZOLVPlaylistStorageContainerListener,
                            public IZOLVPlaylistControllerListener {
        ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistStorageContainerListener,
                        IZOLVPlaylistControllerListener)
    public:
        explicit TControllerSink(TZOLVPlaylistStorageAdapter* owner) : owner_(owner) {}
        void StorageAdded(TZOLVPlaylistStorage*) override {}
        void StorageChanged(TZOLVPlaylistStorage* p, TZOLVPlaylistStorageChanges c, void* d) override {
            owner_->StorageChanged(p, c, d);
        }
        void StoragePositionChanged(TZOLVPlaylistStorage*, Integer) override {}
        void StorageRemoved(TZOLVPlaylistStorage* p) override { owner_->StorageRemoved(p); }
        void ControllerChanged(TZOLVPlaylistControllerChanges c) override { owner_->ControllerChanged(c); }

    private:
        TZOLVPlaylistStorageAdapter* owner_;
    };

    TControllerSink sink_{this};
    std::vector<ComPtr<IZOLVPlaylistListener>> listeners_;
    enum class TSource { None, Playlist, Controller } source_ = TSource::None;
    bool removed_ = false;
};

// What the player plays next, handed between the player, the playlists and the play queue.
class TZOLVPlaybackQueueItem : public TZOLVCustomPropertyListAdapter,
                               public IZOLVPlaybackQueueItem,
                               public IZOLVPlaybackQueueItemEx2 {
    ZOLV_CLASS(TZOLVPlaybackQueueItem, TZOLVCustomPropertyListAdapter)
    ZOLV_INTERFACES(TZOLVCustomPropertyListAdapter, IZOLVPlaybackQueueItem, IZOLVPlaybackQueueItemEx,
                    IZOLVPlaybackQueueItemEx2)
public:
    ZOLV_PROPERTY_LIST_METHODS

    bool CheckOwner(TObject* object) override { return owner_ == object; }
    TZOLVPlaylistItem* GetItem() override;
    bool GetItemIsLastInPlaylist() override { return lastInPlaylist_; }
    bool GetItemIsLastInQueue() override { return lastInQueue_; }
    Integer GetTag() override { return tag_; }
    void SetItem(TZOLVPlaylistItem* entry, TObject* owner) override;
    void SetTag(Integer value) override { tag_ = value; }
    void UnlinkOwner() override { owner_ = nullptr; }
    void SetIsLastInPlaylist(bool value) override { lastInPlaylist_ = value; }
    void SetIsLastInQueue(bool value) override { lastInQueue_ = value; }

protected:
    // The main thread only; no link to lose.
    bool CheckAccess(HRESULT& result) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;

private:
    ComPtr<IZOLVPlaylistItemEx> item_;
    TObject* owner_ = nullptr; // not counted
    Integer tag_ = 0;
    bool lastInPlaylist_ = false;
    bool lastInQueue_ = false;
};

class TZOLVPlaylistAdapters {
public:
    TZOLVPlaylistAdapters() = delete;
    // The object's adapter (nil for nil), made and kept on first use; a playlist's adapter
    // loads its content.
    static ComPtr<TZOLVPlaylistItemAdapter> Get(TZOLVPlaylistItem* entry);
    static ComPtr<TZOLVPlaylistGroupAdapter> Get(TZOLVPlaylistGroup* group);
    static ComPtr<TZOLVPlaylistStorageAdapter> Get(TZOLVPlaylistStorage* playlist);
    // The entry behind an API item: E_HANDLE for a cut link, E_INVALIDARG for a foreign object.
    static bool GetItem(IUnknown* item, TZOLVPlaylistItem*& entry, HRESULT& result);
    static bool GetGroup(IUnknown* group, TZOLVPlaylistGroup*& model, HRESULT& result);
    static bool GetPlaylist(IUnknown* playlist, TZOLVPlaylistStorage*& model, HRESULT& result);
};
