/*
 * Presents playlists, their groups and their entries to plug-ins as interface objects.
 * TZOLVPlaylistAdapters maps both ways: from a model to the one adapter it keeps, and from a
 * plug-in's interface back to the model. Calls check access first and then run under ApiGuard, and
 * properties are read and written by numeric id in the DoGetValue and DoSetValue methods. The
 * playlist adapter also forwards changes to its listeners and is hooked to the controller or the
 * playlist only while it has some. When a model goes, Unlink cuts the adapter loose, and plug-ins
 * may still hold it after that.
 */
#include "shared/playlists/ZOLV.Playlists.Adapters.h"

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPlaylistCustomAdapter)
ZOLV_CLASS_IMPL(TZOLVPlaylistItemAdapter)
ZOLV_CLASS_IMPL(TZOLVPlaylistGroupAdapter)
ZOLV_CLASS_IMPL(TZOLVPlaylistStorageAdapter)
ZOLV_CLASS_IMPL(TZOLVPlaybackQueueItem)

namespace {

// Returns S_OK so that a property case can fill the object and finish in one statement.
HRESULT SetString(ComPtr<IUnknown>& obj, const UnicodeString& text) {
    obj = MakeStringAdapter(text);
    return S_OK;
}

// A value of the API that is a string object of this system.
bool ReadString(IUnknown* obj, UnicodeString& text) {
    return obj && TZOLVStringHelper::TryGetData(obj, text);
}

// Clears the output before the query, so the caller finds null after a failure. On success
// QueryInterface gives the caller a reference of its own, and the local pointer at the call site
// can be released.
HRESULT QueryOut(IUnknown* obj, const TGUID& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!obj) return E_NOINTERFACE;
    return obj->QueryInterface(iid, out);
}

// The entry's record as a live view that goes dead with the entry: a plug-in that keeps it
// after the entry was deleted gets E_HANDLE instead of a freed record.
class TZOLVPlaylistItemFileInfo : public TZOLVFileInfoAdapter {
    ZOLV_CLASS(TZOLVPlaylistItemFileInfo, TZOLVFileInfoAdapter)
public:
    explicit TZOLVPlaylistItemFileInfo(TZOLVPlaylistItemAdapter* owner)
        : TZOLVFileInfoAdapter(owner->GetEntry(), false), owner_(owner) {}
    // The entry is asked for again on every call, because it may have been deleted since the view
    // was made.
    TNUQCustomFileInfo* GetData() override {
        return owner_->GetEntry() ? TZOLVFileInfoAdapter::GetData() : nullptr;
    }

protected:
    // The only condition here is that the entry still exists.
    bool CheckAccess(HRESULT& result) override {
        result = owner_->GetEntry() ? S_OK : E_HANDLE;
        return result == S_OK;
    }

private:
    // This keeps the adapter alive, not the entry. The adapter has to outlive the entry so that it
    // can answer that the entry is gone.
    ComPtr<TZOLVPlaylistItemAdapter> owner_;
};

} // namespace
ZOLV_CLASS_IMPL(TZOLVPlaylistItemFileInfo)

// --- TZOLVPlaylistCustomAdapter -----------------------------------------------------------

TZOLVPlaylistCustomAdapter::TZOLVPlaylistCustomAdapter(TObject* link) : TZOLVCustomComponentAdapter(link) {
    // The object's reference: it lives as long as the object, so the object always hands out
    // the same adapter.
    AddRef();
}

void TZOLVPlaylistCustomAdapter::Unlink() {
    // A second call must stop here, because the Release below balances the single AddRef of the
    // constructor.
    if (!Link()) return;
    TZOLVCustomComponentAdapter::Unlink();
    // This comes last because it may drop the final reference and destroy the object.
    Release();
}

// --- TZOLVPlaylistAdapters ----------------------------------------------------------------

namespace {
// The adapter the object keeps, made on first use.
template <class Adapter, class Model> ComPtr<Adapter> KeptAdapter(Model* model) {
    // A null model gives a null adapter, which SetItem of the queue item relies on.
    if (!model) return nullptr;
    if (auto* adapter = dynamic_cast<Adapter*>(model->GetAdapter())) return ComPtr<Adapter>(adapter);
    // The constructor takes the model's reference itself, and the returned pointer adds one for
    // the caller. When the caller lets go, the adapter therefore stays with the model, and the
    // next call finds it through GetAdapter.
    auto* adapter = new Adapter(model);
    model->SetAdapter(adapter);
    return ComPtr<Adapter>(adapter);
}
} // namespace

ComPtr<TZOLVPlaylistItemAdapter> TZOLVPlaylistAdapters::Get(TZOLVPlaylistItem* entry) {
    return KeptAdapter<TZOLVPlaylistItemAdapter>(entry);
}

ComPtr<TZOLVPlaylistGroupAdapter> TZOLVPlaylistAdapters::Get(TZOLVPlaylistGroup* group) {
    return KeptAdapter<TZOLVPlaylistGroupAdapter>(group);
}

ComPtr<TZOLVPlaylistStorageAdapter> TZOLVPlaylistAdapters::Get(TZOLVPlaylistStorage* playlist) {
    // The content is requested only while no adapter is kept yet; later calls go straight to the
    // kept one.
    if (playlist && !playlist->GetAdapter()) playlist->ContentNeeded();
    return KeptAdapter<TZOLVPlaylistStorageAdapter>(playlist);
}

namespace {
// Finds the model behind a plug-in's object and tells two failures apart. A null object or one
// without the Ex interface gives E_INVALIDARG; one of the right kind whose model is gone gives
// E_HANDLE. Both model and result are set on every path, so callers can return result as it is.
template <class Ex, class Model, class Fetch>
bool GetModel(IUnknown* obj, Model*& model, HRESULT& result, Fetch fetch) {
    model = nullptr;
    ComPtr<Ex> ex;
    if (!obj || FAILED(obj->QueryInterface(Ex::IID, ex.ReleaseAndGetAddressOf()))) {
        result = E_INVALIDARG;
        return false;
    }
    model = fetch(ex.Get());
    result = model ? S_OK : E_HANDLE;
    return model != nullptr;
}
} // namespace

bool TZOLVPlaylistAdapters::GetItem(IUnknown* item, TZOLVPlaylistItem*& entry, HRESULT& result) {
    return GetModel<IZOLVPlaylistItemEx>(item, entry, result,
                                         [](IZOLVPlaylistItemEx* e) { return e->GetEntry(); });
}

bool TZOLVPlaylistAdapters::GetGroup(IUnknown* group, TZOLVPlaylistGroup*& model, HRESULT& result) {
    return GetModel<IZOLVPlaylistGroupEx>(group, model, result,
                                          [](IZOLVPlaylistGroupEx* e) { return e->GetGroup(); });
}

bool TZOLVPlaylistAdapters::GetPlaylist(IUnknown* playlist, TZOLVPlaylistStorage*& model, HRESULT& result) {
    return GetModel<IZOLVPlaylistEx>(playlist, model, result,
                                     [](IZOLVPlaylistEx* e) { return e->GetPlaylist(); });
}

// --- TZOLVPlaylistItemAdapter -------------------------------------------------------------

HRESULT TZOLVPlaylistItemAdapter::RereadFileInfo() noexcept {
    HRESULT result;
    if (!CheckAccess(result)) return result;
    // The method is noexcept, so an exception that got out of it would end the process; the work
    // therefore runs inside ApiGuard.
    return ApiGuard([&] {
        TZOLVPlaylistItem* entry = GetEntry();
        // The file is read into a temporary record first, so a failed read leaves the entry's data
        // untouched.
        TNUQFileInfo info;
        if (!FileManager()->FileGetInfo(entry->GetFileName(), &info, AllFileGetInfoOptions())) return E_FAIL;
        entry->Assign(&info);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistItemAdapter::DoGetValueAsFloat(Integer propID, double& value) {
    if (propID != ZOLV_PLITEM_MARK) return E_INVALIDARG;
    value = GetEntry()->GetMark();
    return S_OK;
}

HRESULT TZOLVPlaylistItemAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    TZOLVPlaylistItem* entry = GetEntry();
    switch (propID) {
    case ZOLV_PLITEM_INDEX:
        value = entry->GetAbsoluteIndex();
        return S_OK;
    case ZOLV_PLITEM_SWITCH:
        value = entry->GetFlag(pifSwitchedOn) ? 1 : 0;
        return S_OK;
    case ZOLV_PLITEM_SELECTED:
        value = entry->GetSelected() ? 1 : 0;
        return S_OK;
    // This property can only be read: DoSetValueAsInt32 answers E_INVALIDARG for it.
    case ZOLV_PLITEM_PLAYBACKINDEX:
        value = entry->GetPlaybackIndex();
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVPlaylistItemAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    TZOLVPlaylistItem* entry = GetEntry();
    // Cleared first, so an entry without a group or playlist yields S_OK with nil.
    obj = nullptr;
    switch (propID) {
    case ZOLV_PLITEM_TITLE:
        return SetString(obj, entry->GetMainLineText());
    case ZOLV_PLITEM_FILEINFO:
        // Each read makes a new view, and each view holds a reference to this adapter.
        obj = ComPtr<IUnknown>(static_cast<IZOLVFileInfo*>(new TZOLVPlaylistItemFileInfo(this)));
        return S_OK;
    case ZOLV_PLITEM_FILENAME:
        return SetString(obj, entry->GetFileName());
    case ZOLV_PLITEM_GROUP:
        if (TZOLVPlaylistGroup* group = entry->GetGroup())
            obj = ComPtr<IUnknown>(static_cast<IZOLVPlaylistGroup*>(TZOLVPlaylistAdapters::Get(group).Get()));
        return S_OK;
    case ZOLV_PLITEM_PLAYLIST:
        if (TZOLVPlaylistStorage* playlist = entry->GetStorage())
            obj = ComPtr<IUnknown>(static_cast<IZOLVPlaylist*>(TZOLVPlaylistAdapters::Get(playlist).Get()));
        return S_OK;
    default:
        return S_OK; // nil for ids it does not know
    }
}

HRESULT TZOLVPlaylistItemAdapter::DoSetValueAsFloat(Integer propID, double value) {
    if (propID != ZOLV_PLITEM_MARK) return E_INVALIDARG;
    // Values outside the range are pulled in and not refused: 7.5 is stored as 5 and -1 as 0.
    GetEntry()->SetMark(float(std::clamp(value, 0.0, 5.0)));
    return S_OK;
}

HRESULT TZOLVPlaylistItemAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    TZOLVPlaylistItem* entry = GetEntry();
    switch (propID) {
    case ZOLV_PLITEM_INDEX:
        entry->SetAbsoluteIndex(value);
        return S_OK;
    case ZOLV_PLITEM_SWITCH:
        // A nonzero value of either sign switches the flag on, while the getter returns exactly 0
        // or 1.
        entry->SetFlag(pifSwitchedOn, value != 0);
        return S_OK;
    case ZOLV_PLITEM_SELECTED:
        entry->SetSelected(value != 0);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVPlaylistItemAdapter::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    TZOLVPlaylistItem* entry = GetEntry();
    if (propID == ZOLV_PLITEM_FILENAME) {
        UnicodeString name;
        // A null object or one that is not a string of this system is refused before the entry is
        // touched.
        if (!ReadString(obj, name)) return E_INVALIDARG;
        entry->SetFileName(name);
        return S_OK;
    }
    if (propID == ZOLV_PLITEM_PLAYLIST) {
        TZOLVPlaylistStorage* playlist;
        HRESULT result;
        // The result is passed on unchanged, so the plug-in can tell a foreign object from a
        // playlist that no longer exists.
        if (!TZOLVPlaylistAdapters::GetPlaylist(obj, playlist, result)) return result;
        entry->SetStorage(playlist);
        return S_OK;
    }
    return E_INVALIDARG;
}

// --- TZOLVPlaylistGroupAdapter ------------------------------------------------------------

HRESULT TZOLVPlaylistGroupAdapter::GetItem(int32_t index, const TGUID& iid, void** obj) noexcept {
    // Done before the access check, so the caller's pointer is null even when access is denied.
    if (obj) *obj = nullptr;
    HRESULT result;
    if (!CheckAccess(result)) return result;
    return ApiGuard([&] {
        TZOLVPlaylistItems* items = GetGroup()->Items();
        // The index is checked here because GetItem below is called without a further test.
        if (!obj || !items->IsValid(index)) return E_INVALIDARG;
        ComPtr<TZOLVPlaylistItemAdapter> adapter = TZOLVPlaylistAdapters::Get(items->GetItem(index));
        return QueryOut(static_cast<IZOLVPlaylistItem*>(adapter.Get()), iid, obj);
    });
}

// A plain count cannot carry an error code, so a group that is gone counts as empty.
int32_t TZOLVPlaylistGroupAdapter::GetItemCount() noexcept {
    TZOLVPlaylistGroup* group = GetGroup();
    return group ? group->Items()->Count() : 0;
}

HRESULT TZOLVPlaylistGroupAdapter::DoGetValueAsFloat(Integer propID, double& value) {
    if (propID != ZOLV_PLGROUP_DURATION) return E_INVALIDARG;
    // Milliseconds become seconds. Converting to double before the division keeps the fraction:
    // 245500 gives 245.5.
    value = double(GetGroup()->GetDuration()) / 1000.0;
    return S_OK;
}

HRESULT TZOLVPlaylistGroupAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    TZOLVPlaylistGroup* group = GetGroup();
    switch (propID) {
    case ZOLV_PLGROUP_EXPANDED:
        value = group->GetExpanded() ? 1 : 0;
        return S_OK;
    // The index is missing from DoSetValueAsInt32, so a plug-in can read a group's position but
    // not set it.
    case ZOLV_PLGROUP_INDEX:
        value = group->GetIndex();
        return S_OK;
    case ZOLV_PLGROUP_SELECTED:
        value = group->GetSelected() ? 1 : 0;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVPlaylistGroupAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    obj = nullptr;
    if (propID == ZOLV_PLGROUP_TITLE) return SetString(obj, GetGroup()->GetTitle());
    // An unknown id is no error here: it yields nil with S_OK, as in the entry adapter. The
    // numeric getters answer E_INVALIDARG instead.
    return S_OK;
}

HRESULT TZOLVPlaylistGroupAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    TZOLVPlaylistGroup* group = GetGroup();
    switch (propID) {
    case ZOLV_PLGROUP_EXPANDED:
        group->SetExpanded(value != 0);
        return S_OK;
    case ZOLV_PLGROUP_SELECTED:
        group->SetSelected(value != 0);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

// --- TZOLVPlaylistStorageAdapter ----------------------------------------------------------

namespace {

// Playlist setting bits behind the properties: inverted ones say "overrides the global".
struct TSettingProperty {
    Integer id;
    Cardinal bit;
    enum Kind { Group, Layout, Override } kind;
};
// A new boolean setting needs only a row here: the integer getter and setter both look ids up in
// this table before they reach their own switch.
constexpr TSettingProperty SettingProperties[] = {
    {ZOLV_PL_GROUPING, psbGroupMode, TSettingProperty::Group},
    {ZOLV_PL_GROUPING_OVERRIDE, psbFollowGlobalGrouping, TSettingProperty::Override},
    {ZOLV_PL_GROUPING_MERGE, psbMergeGroups, TSettingProperty::Group},
    {ZOLV_PL_LINES_OVERRIDE, psbFollowGlobalFormats, TSettingProperty::Override},
    {ZOLV_PL_LAYOUT_OVERRIDE, psbFollowGlobalLayout, TSettingProperty::Override},
    {ZOLV_PL_SHOW_DURATION, psbShowDuration, TSettingProperty::Layout},
    {ZOLV_PL_SHOW_EXPANDBUTTONS, psbShowExpandButtons, TSettingProperty::Layout},
    {ZOLV_PL_SHOW_MARKS, psbShowMarks, TSettingProperty::Layout},
    {ZOLV_PL_SHOW_NUMBERS, psbShowNumbers, TSettingProperty::Layout},
    {ZOLV_PL_ABSOLUTE_NUMERATION, psbAbsoluteNumeration, TSettingProperty::Layout},
    {ZOLV_PL_SHOW_SECONDLINE, psbShowSecondLine, TSettingProperty::Layout},
    {ZOLV_PL_SHOW_SWITCHES, psbShowSwitches, TSettingProperty::Layout},
};

// Null means that the id is not a setting, and the caller goes on to its switch.
const TSettingProperty* FindSetting(Integer id) {
    for (const TSettingProperty& p : SettingProperties)
        if (p.id == id) return &p;
    return nullptr;
}

struct TChangeFlag {
    TZOLVPlaylistStorageChanges change;
    Cardinal flag;
};
// A change without a row here does not reach plug-ins: TranslateChanges leaves it out, and
// StorageChanged stays silent when no flag is left.
constexpr TChangeFlag ChangeFlags[] = {
    {pscName, ZOLV_PL_CHANGE_NAME},
    {pscSelection, ZOLV_PL_CHANGE_SELECTION},
    {pscPlaybackCursor, ZOLV_PL_CHANGE_PLAYBACKCURSOR},
    {pscReadOnly, ZOLV_PL_CHANGE_READONLY},
    {pscFocus, ZOLV_PL_CHANGE_FOCUS},
    {pscVisibleItems, ZOLV_PL_CHANGE_VISIBLEITEMS},
    {pscTrackInfo, ZOLV_PL_CHANGE_TRACKINFO},
    {pscStatistic, ZOLV_PL_CHANGE_STATISTIC},
    {pscSwitch, ZOLV_PL_CHANGE_SWITCH},
    {pscPreimage, ZOLV_PL_CHANGE_PREIMAGE},
};

} // namespace

TZOLVPlaylistStorageAdapter::TZOLVPlaylistStorageAdapter(TZOLVPlaylistStorage* playlist)
    : TZOLVPlaylistCustomAdapter(playlist) {}

TZOLVPlaylistStorageAdapter::~TZOLVPlaylistStorageAdapter() {
    // The hook points at this object or at its sink_ member, so it has to go before they do.
    StopListening();
}

// The order matters. StopListening needs the playlist, so it runs while the link still stands. The
// base call then drops the link and the model's reference. Removed is sent after that, so a
// listener that calls back meets an adapter already cut off, and the listeners are released last.
void TZOLVPlaylistStorageAdapter::Unlink() {
    if (!GetPlaylist()) return;
    StopListening();
    ComPtr<TZOLVPlaylistStorageAdapter> keep(this); // the link's reference goes below
    TZOLVPlaylistCustomAdapter::Unlink();
    NotifyRemoved();
    listeners_.clear();
}

void TZOLVPlaylistStorageAdapter::NotifyRemoved() {
    if (removed_) return;
    // Set before the listeners are called, so a call that comes back here during the round ends at
    // the test above. StorageRemoved and Unlink can both arrive for one playlist, and Removed must
    // go out once.
    removed_ = true;
    Notify([](IZOLVPlaylistListener* l) { l->Removed(); });
}

void TZOLVPlaylistStorageAdapter::StartListening() {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    TZOLVPlaylistController* controller = PlaylistControllerIfExists();
    // The controller is preferred when it knows the playlist; otherwise the playlist is hooked
    // directly. The choice is kept in source_, because StopListening has to undo the same
    // registration even if a controller has appeared since.
    if (controller && controller->IsValid(playlist)) {
        controller->ListenerAdd(static_cast<IZOLVPlaylistControllerListener*>(&sink_));
        source_ = TSource::Controller;
    } else {
        playlist->ListenerAdd(this);
        source_ = TSource::Playlist;
    }
}

void TZOLVPlaylistStorageAdapter::StopListening() {
    if (source_ == TSource::Controller) {
        // The controller may already be gone, and then there is no registration left to remove.
        if (TZOLVPlaylistController* controller = PlaylistControllerIfExists())
            controller->ListenerRemove(static_cast<IZOLVPlaylistControllerListener*>(&sink_));
    } else if (source_ == TSource::Playlist) {
        if (TZOLVPlaylistStorage* playlist = GetPlaylist()) playlist->ListenerRemove(this);
    }
    // Makes a repeated call do nothing and lets ListenerAdd hook up again later.
    source_ = TSource::None;
}

// Several changes can arrive in one value, and their flags are combined into one notification.
Cardinal TZOLVPlaylistStorageAdapter::TranslateChanges(TZOLVPlaylistStorageChanges changes) {
    Cardinal flags = 0;
    for (const TChangeFlag& c : ChangeFlags)
        if (changes & c.change) flags |= c.flag;
    return flags;
}

template <class Call> void TZOLVPlaylistStorageAdapter::Notify(Call call) {
    // The round runs over a copy, so a listener may add or remove listeners from inside its call
    // without breaking the loop. The copied pointers also keep each listener alive until the round
    // ends; one removed meanwhile still gets this call.
    const std::vector<ComPtr<IZOLVPlaylistListener>> listeners = listeners_;
    for (const auto& l : listeners) {
        try {
            call(l.Get());
        } catch (...) {
            // A plug-in's failure stays with the plug-in.
        }
    }
}

void TZOLVPlaylistStorageAdapter::StorageChanged(TZOLVPlaylistStorage* playlist,
                                                 TZOLVPlaylistStorageChanges changes, void*) {
    // Changes of other playlists are ignored; they can arrive when the hook is on the controller.
    if (playlist != GetPlaylist()) return;
    if (const Cardinal flags = TranslateChanges(changes))
        Notify([flags](IZOLVPlaylistListener* l) { l->Changed(flags); });
}

void TZOLVPlaylistStorageAdapter::StorageRemoved(TZOLVPlaylistStorage* playlist) {
    if (playlist == GetPlaylist()) NotifyRemoved();
}

void TZOLVPlaylistStorageAdapter::ControllerChanged(TZOLVPlaylistControllerChanges changes) {
    TZOLVPlaylistController* controller = PlaylistControllerIfExists();
    // Only the playlist that has become active reports this. The one that lost its place sends
    // nothing from here.
    if ((changes & pccActiveStorage) && controller && GetPlaylist() &&
        controller->GetActiveStorage() == GetPlaylist())
        Notify([](IZOLVPlaylistListener* l) { l->Activated(); });
}

// The common entrance of the playlist calls: access is checked first, so op can use GetPlaylist()
// without a null test. The caller's source location is handed on to ApiGuard.
template <class Op> HRESULT TZOLVPlaylistStorageAdapter::Checked(Op op, const rtl::SourceLocation& where) {
    HRESULT result;
    if (!CheckAccess(result)) return result;
    return ApiGuard(op, nullptr, where);
}

HRESULT TZOLVPlaylistStorageAdapter::Add(TVUXStringList* files, uint32_t flags, int32_t index) {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    // A read-only playlist refuses additions with E_FAIL, before the attributes are built.
    if (playlist->GetReadOnly()) return E_FAIL;
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(u"Recursive", Variant(true));
    attributes.Add(u"SortChildren", Variant(true));
    // The API flags say what to leave out and the attributes say what to do, so each is inverted:
    // with ZOLV_PL_ADD_NOCHECKEXT set, CheckExt becomes false.
    attributes.Add(u"CheckExt", Variant((flags & ZOLV_PL_ADD_NOCHECKEXT) == 0));
    attributes.Add(u"fmaExpandContainers", Variant((flags & ZOLV_PL_ADD_NOEXPANDCONTAINERS) == 0));
    // Playlist files are not among these formats, so the masks cover audio and compact disk
    // formats alone.
    attributes.Add(u"ScanForExts",
                   Variant(FileManager()->KnownFormats()->GetExts({ffcAudio, ffcCompactDisk})));
    const TZOLVPlaylistStorageAddingOptions options = (flags & ZOLV_PL_ADD_NOTHREADING) ? psaoNoThreading : 0;
    return playlist->Add(files, options, index, &attributes) ? S_OK : E_FAIL;
}

namespace {
// A file name, or with the flag a file-information object of this system (its record cloned
// into a keeper under its file name); false when the object gives neither.
bool ReadAddObject(IUnknown* obj, uint32_t flags, TVUXStringList* files) {
    if (!obj) return false;
    if (flags & ZOLV_PL_ADD_FILEINFO) {
        ComPtr<IZOLVFileInfo> info;
        if (FAILED(obj->QueryInterface(IZOLVFileInfo::IID, info.ReleaseAndGetAddressOf()))) return false;
        TNUQCustomFileInfo* record = TZOLVFileInfoHelper::GetData(info.Get());
        if (!record) return false;
        // The record is copied, so the list does not depend on how long the plug-in keeps its
        // object.
        auto copy = std::make_unique<TNUQFileInfo>();
        copy->Assign(record);
        // Taken before the next line, which moves the copy into the keeper and leaves this pointer
        // empty.
        const UnicodeString name = copy->GetFileName();
        ComPtr<INUQFileInfo> keeper(new TNUQFileInfoKeeper(std::move(copy)));
        files->Add(name, nullptr, ComPtr<IUnknown>(keeper.Get()));
        return true;
    }
    UnicodeString name;
    if (!ReadString(obj, name) || name.empty()) return false;
    files->Add(name);
    return true;
}
} // namespace

HRESULT TZOLVPlaylistStorageAdapter::AddObject(IUnknown* obj, uint32_t flags, int32_t index) noexcept {
    return Checked([&] {
        TVUXStringList files;
        // A single object that cannot be read fails the whole call, unlike in AddObjects, where it
        // is passed over.
        if (!ReadAddObject(obj, flags, &files)) return E_INVALIDARG;
        return Add(&files, flags, index);
    });
}

HRESULT TZOLVPlaylistStorageAdapter::AddObjects(IZOLVObjectList* list, uint32_t flags,
                                                int32_t index) noexcept {
    return Checked([&] {
        if (!list) return E_INVALIDARG;
        TVUXStringList files;
        const Integer count = list->GetCount();
        for (Integer i = 0; i < count; ++i) {
            ComPtr<IUnknown> item;
            // Objects that cannot be fetched or read are skipped. With one unusable object among
            // three, the other two are added, and the call fails only when nothing usable is left.
            if (SUCCEEDED(list->GetObject(i, IUnknown::IID, item.ReleaseAndGetAddressOf())))
                ReadAddObject(item.Get(), flags, &files);
        }
        if (files.GetCount() == 0) return E_INVALIDARG;
        return Add(&files, flags, index);
    });
}

HRESULT TZOLVPlaylistStorageAdapter::DeleteItem(IZOLVPlaylistItem* item) noexcept {
    return Checked([&] {
        TZOLVPlaylistItem* entry;
        HRESULT result;
        if (!TZOLVPlaylistAdapters::GetItem(item, entry, result)) return result;
        // An entry of another playlist is refused, so a plug-in cannot delete it through this one.
        if (entry->GetStorage() != GetPlaylist()) return E_INVALIDARG;
        GetPlaylist()->DeleteItem(entry);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::DeleteByIndex(int32_t index) noexcept {
    return Checked([&] {
        TZOLVPlaylistStorage* playlist = GetPlaylist();
        if (!playlist->IsValid(index)) return E_INVALIDARG;
        playlist->DeleteItem(playlist->GetItem(index));
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::DeleteByFilter(ZOLV_BOOL physically, TZOLVPlaylistFilterProc filter,
                                                    void* data) noexcept {
    return Checked([&] {
        if (!filter) return E_INVALIDARG;
        GetPlaylist()->Delete(
            [&](TZOLVPlaylistItem* entry) {
                // The local pointer holds the adapter while the plug-in looks at it. The model
                // keeps it afterwards, so the filter sees the same object for this entry next
                // time.
                ComPtr<TZOLVPlaylistItemAdapter> adapter = TZOLVPlaylistAdapters::Get(entry);
                // Every value except ZOLV_FALSE counts as yes and marks the entry for deletion.
                return filter(static_cast<IZOLVPlaylistItem*>(adapter.Get()), data) != ZOLV_FALSE;
            },
            physically != ZOLV_FALSE);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::DeleteAll() noexcept {
    return Checked([&] {
        GetPlaylist()->DeleteAll();
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::SortByMode(int32_t mode) noexcept {
    return Checked([&] {
        TZOLVPlaylistStorage* playlist = GetPlaylist();
        switch (mode) {
        case ZOLV_PL_SORT_ARTIST:
            playlist->SortByArtist();
            break;
        case ZOLV_PL_SORT_FILENAME:
            playlist->SortByFileName();
            break;
        case ZOLV_PL_SORT_DURATION:
            playlist->SortByDuration();
            break;
        case ZOLV_PL_SORT_TITLE:
            playlist->SortByTitle();
            break;
        case ZOLV_PL_SORT_INVERT:
            playlist->SortInvert();
            break;
        case ZOLV_PL_SORT_RANDOM:
            playlist->SortRandomize();
            break;
        default:
            // An unknown mode leaves the order as it was.
            return E_INVALIDARG;
        }
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::SortByTemplate(IZOLVString* sortTemplate) noexcept {
    return Checked([&] {
        if (!sortTemplate) return E_INVALIDARG;
        GetPlaylist()->SortByTemplate(TZOLVStringHelper::GetData(sortTemplate));
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::SortByCompare(TZOLVPlaylistCompareProc compare, void* data) noexcept {
    return Checked([&] {
        if (!compare) return E_INVALIDARG;
        GetPlaylist()->Sort(
            [&](void* a, void* b, void*) -> Integer {
                // The sort passes untyped pointers that are entries of this playlist. The adapters
                // made here stay with their entries, so later comparisons find them again and
                // create nothing new.
                ComPtr<TZOLVPlaylistItemAdapter> first =
                    TZOLVPlaylistAdapters::Get(static_cast<TZOLVPlaylistItem*>(a));
                ComPtr<TZOLVPlaylistItemAdapter> second =
                    TZOLVPlaylistAdapters::Get(static_cast<TZOLVPlaylistItem*>(b));
                return compare(static_cast<IZOLVPlaylistItem*>(first.Get()),
                               static_cast<IZOLVPlaylistItem*>(second.Get()), data);
            },
            nullptr);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::PlaylistBeginUpdate() noexcept {
    return Checked([&] {
        // The lock stays after the call returns, so each begin needs an end from the plug-in.
        GetPlaylist()->ContentLock();
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::PlaylistEndUpdate() noexcept {
    return Checked([&] {
        // An unpaired end would unlock what others hold.
        if (!GetPlaylist()->GetIsContentLocked()) return E_FAIL;
        GetPlaylist()->ContentUnlock();
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::Close(int32_t mode) noexcept {
    return Checked([&] {
        TZOLVPlaylistController* controller = PlaylistControllerIfExists();
        // Closing goes through the controller, so a playlist it does not know cannot be closed
        // here and gives E_FAIL.
        if (!controller || !controller->IsValid(GetPlaylist())) return E_FAIL;
        // A mode that is neither remove nor unload falls back to the default and is not refused.
        const TZOLVPlaylistClosingMode closing = mode == ZOLV_PL_CLOSE_REMOVE   ? cmRemove
                                                 : mode == ZOLV_PL_CLOSE_UNLOAD ? cmUnload
                                                                                : cmDefault;
        // Closing can take the playlist away and with it the model's reference to this adapter;
        // this one keeps the object alive until the call has returned.
        ComPtr<TZOLVPlaylistStorageAdapter> keep(this);
        controller->CloseStorage(GetPlaylist(), closing);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::GetFiles(uint32_t flags, IZOLVObjectList** list) noexcept {
    if (list) *list = nullptr;
    return Checked([&] {
        if (!list) return E_INVALIDARG;
        TZOLVPlaylistGetFilesOptions options = 0;
        // Each API flag is translated on its own, so they can be combined; with none set the
        // options stay 0.
        if (flags & ZOLV_PL_FILES_SELECTED) options |= gfoSelected;
        if (flags & ZOLV_PL_FILES_VISIBLE) options |= gfoVisible;
        if (flags & ZOLV_PL_FILES_COLLAPSE_VIRTUAL) options |= gfoCollapseVirtualFiles;
        TVUXStringList files;
        GetPlaylist()->GetFiles(&files, options);
        // The pointer owns the list while it is filled, and Detach passes that reference to the
        // caller. If something throws before that, the list is freed and the caller keeps the null
        // set at the top.
        ComPtr<IZOLVObjectList> result(new TZOLVObjectListAdapter(files.GetCount()));
        for (Integer i = 0; i < files.GetCount(); ++i)
            result->Add(MakeStringAdapter(files.GetString(i)).Get());
        *list = result.Detach();
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::MergeGroup(IZOLVPlaylistGroup* group) noexcept {
    return Checked([&] {
        TZOLVPlaylistGroup* model = nullptr;
        HRESULT result = S_OK;
        // A null group is allowed and reaches MergeGroup as null; a group object that cannot be
        // resolved is an error.
        if (group && !TZOLVPlaylistAdapters::GetGroup(group, model, result)) return result;
        GetPlaylist()->MergeGroup(model);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::ReloadFromPreimage() noexcept {
    return Checked([&] { return GetPlaylist()->ReloadFromPreimage() ? S_OK : E_FAIL; });
}

HRESULT TZOLVPlaylistStorageAdapter::RescanInfo(ZOLV_BOOL all) noexcept {
    return Checked([&] {
        // The second argument has the opposite sense of all: when all is true, false is passed.
        GetPlaylist()->Scan(0, all == ZOLV_FALSE);
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::GetItem(int32_t index, const TGUID& iid, void** obj) noexcept {
    if (obj) *obj = nullptr;
    return Checked([&] {
        TZOLVPlaylistStorage* playlist = GetPlaylist();
        // Both the output pointer and the index are checked before an adapter is made for the
        // entry.
        if (!obj || !playlist->IsValid(index)) return E_INVALIDARG;
        ComPtr<TZOLVPlaylistItemAdapter> adapter = TZOLVPlaylistAdapters::Get(playlist->GetItem(index));
        return QueryOut(static_cast<IZOLVPlaylistItem*>(adapter.Get()), iid, obj);
    });
}

int32_t TZOLVPlaylistStorageAdapter::GetItemCount() noexcept {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    // As with groups, a playlist that is gone counts as having no entries.
    return playlist ? playlist->GetItemsCount() : 0;
}

HRESULT TZOLVPlaylistStorageAdapter::GetGroup(int32_t index, const TGUID& iid, void** obj) noexcept {
    if (obj) *obj = nullptr;
    return Checked([&] {
        TZOLVPlaylistGroups* groups = GetPlaylist()->Groups();
        if (!obj || !groups->IsValid(index)) return E_INVALIDARG;
        ComPtr<TZOLVPlaylistGroupAdapter> adapter = TZOLVPlaylistAdapters::Get(groups->GetItem(index));
        return QueryOut(static_cast<IZOLVPlaylistGroup*>(adapter.Get()), iid, obj);
    });
}

int32_t TZOLVPlaylistStorageAdapter::GetGroupCount() noexcept {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    return playlist ? playlist->Groups()->Count() : 0;
}

HRESULT TZOLVPlaylistStorageAdapter::ListenerAdd(IZOLVPlaylistListener* listener) noexcept {
    return Checked([&] {
        if (!listener) return E_INVALIDARG;
        // Adding a listener twice succeeds but keeps one registration, so it is called once for
        // each event and one ListenerRemove is enough.
        for (const auto& l : listeners_)
            if (SameObject(l.Get(), listener)) return S_OK;
        listeners_.emplace_back(listener);
        // The first listener starts the hook; for later ones source_ is already set.
        if (source_ == TSource::None) StartListening();
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::ListenerRemove(IZOLVPlaylistListener* listener) noexcept {
    return Checked([&] {
        // A listener that is not registered is no error: nothing is erased and the result is S_OK.
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [&](const ComPtr<IZOLVPlaylistListener>& l) {
                                            return SameObject(l.Get(), listener);
                                        }),
                         listeners_.end());
        // Without listeners there is nobody to tell, so the hook is removed until the next
        // ListenerAdd.
        if (listeners_.empty()) StopListening();
        return S_OK;
    });
}

HRESULT TZOLVPlaylistStorageAdapter::DoGetValueAsFloat(Integer propID, double& value) {
    if (propID != ZOLV_PL_TOTALDURATION) return E_INVALIDARG;
    TZOLVPlaylistStorageContentInfoEx info;
    GetPlaylist()->GetContentInfo(info);
    // The total is kept in milliseconds and given in seconds, as for a group.
    value = double(info.All.Duration) / 1000.0;
    return S_OK;
}

HRESULT TZOLVPlaylistStorageAdapter::DoGetValueAsInt32(Integer propID, Integer& value) {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    TZOLVPlaylistSettings* settings = playlist->Settings();
    if (const TSettingProperty* p = FindSetting(propID)) {
        switch (p->kind) {
        case TSettingProperty::Group:
            value = settings->GetGroupSettings(p->bit);
            break;
        case TSettingProperty::Layout:
            value = settings->GetLayoutSettings(p->bit);
            break;
        case TSettingProperty::Override:
            // The stored bit means that the global setting is followed, and the property asks
            // whether it is overridden. A set bit therefore reads as 0 and a cleared one as 1.
            value = !settings->GetSetting(p->bit);
            break;
        }
        return S_OK;
    }
    switch (propID) {
    case ZOLV_PL_READONLY:
        value = playlist->GetReadOnly() ? 1 : 0;
        return S_OK;
    case ZOLV_PL_FOCUSEDINDEX: {
        auto* entry = dynamic_cast<TZOLVPlaylistItem*>(playlist->GetFocusedObject());
        // The focus may also rest on a group or on nothing; the cast then gives null and the index
        // reads as -1.
        value = entry ? entry->GetAbsoluteIndex() : -1;
        return S_OK;
    }
    case ZOLV_PL_PLAYBACKCURSOR:
        value = playlist->GetPlaybackCursor();
        return S_OK;
    case ZOLV_PL_PLAYINGINDEX:
        value = playlist->GetPlayingItemIndex();
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVPlaylistStorageAdapter::DoGetValueAsInt64(Integer propID, Int64& value) {
    if (propID != ZOLV_PL_TOTALSIZE) return E_INVALIDARG;
    TZOLVPlaylistStorageContentInfoEx info;
    GetPlaylist()->GetContentInfo(info);
    value = info.All.Size;
    return S_OK;
}

HRESULT TZOLVPlaylistStorageAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    TZOLVPlaylistSettings* settings = playlist->Settings();
    obj = nullptr;
    switch (propID) {
    case ZOLV_PL_NAME:
        return SetString(obj, playlist->GetName());
    case ZOLV_PL_ID:
        return SetString(obj, playlist->GetID());
    case ZOLV_PL_GROUPING_TEMPLATE:
        return SetString(obj, settings->GetGroupFormatLine());
    case ZOLV_PL_LINE1_TEMPLATE:
        return SetString(obj, settings->GetFormatMainLine());
    case ZOLV_PL_LINE2_TEMPLATE:
        return SetString(obj, settings->GetFormatSecondLine());
    case ZOLV_PL_PREIMAGE:
        return SetString(obj, playlist->GetFilePreimage());
    case ZOLV_PL_FOCUSEDOBJECT: {
        TObject* focused = playlist->GetFocusedObject();
        // The focused object may be a group or an entry, so the plug-in has to query the result to
        // learn which one it got. With no focus it stays nil.
        if (auto* group = dynamic_cast<TZOLVPlaylistGroup*>(focused))
            obj = ComPtr<IUnknown>(static_cast<IZOLVPlaylistGroup*>(TZOLVPlaylistAdapters::Get(group).Get()));
        else if (auto* entry = dynamic_cast<TZOLVPlaylistItem*>(focused))
            obj = ComPtr<IUnknown>(static_cast<IZOLVPlaylistItem*>(TZOLVPlaylistAdapters::Get(entry).Get()));
        return S_OK;
    }
    default:
        return S_OK;
    }
}

HRESULT TZOLVPlaylistStorageAdapter::DoSetValueAsInt32(Integer propID, Integer value) {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    if (const TSettingProperty* p = FindSetting(propID)) {
        const bool on = value != 0;
        // Writing 1 to ZOLV_PL_LAYOUT_OVERRIDE clears psbFollowGlobalLayout, and writing 0 sets
        // it. The other kinds store the value as it comes, so this must stay the mirror of the
        // getter.
        playlist->Settings()->SetSetting(p->bit, p->kind == TSettingProperty::Override ? !on : on);
        return S_OK;
    }
    switch (propID) {
    case ZOLV_PL_READONLY:
        playlist->SetReadOnly(value != 0);
        return S_OK;
    case ZOLV_PL_FOCUSEDINDEX:
        // The -1 that the getter returns for no focused entry cannot be written back. To clear the
        // focus, a plug-in sets ZOLV_PL_FOCUSEDOBJECT to nil.
        if (!playlist->IsValid(value)) return E_INVALIDARG;
        playlist->SetFocusedObject(playlist->GetItem(value));
        return S_OK;
    case ZOLV_PL_PLAYBACKCURSOR:
        playlist->SetPlaybackCursor(value);
        return S_OK;
    case ZOLV_PL_PLAYINGINDEX:
        playlist->SetPlayingItemIndex(value);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT TZOLVPlaylistStorageAdapter::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    TZOLVPlaylistStorage* playlist = GetPlaylist();
    TZOLVPlaylistSettings* settings = playlist->Settings();
    // Handled before the text properties, because its value is a playlist object or nil and would
    // fail the string test below.
    if (propID == ZOLV_PL_FOCUSEDOBJECT) {
        if (!obj) {
            playlist->SetFocusedObject(nullptr);
            return S_OK;
        }
        TZOLVPlaylistItem* entry;
        TZOLVPlaylistGroup* group;
        HRESULT result;
        // Resolving the object is not enough: it may belong to another playlist, and IsValid sorts
        // that out. An object that is no entry is then tried as a group.
        if (TZOLVPlaylistAdapters::GetItem(obj, entry, result) && playlist->IsValid(entry))
            playlist->SetFocusedObject(entry);
        else if (TZOLVPlaylistAdapters::GetGroup(obj, group, result) && playlist->IsValid(group))
            playlist->SetFocusedObject(group);
        else
            return E_INVALIDARG;
        return S_OK;
    }
    UnicodeString text;
    // The value is tested before the id, so a value that is not a string gives E_INVALIDARG
    // whatever the property is.
    if (!ReadString(obj, text)) return E_INVALIDARG;
    switch (propID) {
    case ZOLV_PL_NAME:
        playlist->SetName(text);
        return S_OK;
    case ZOLV_PL_GROUPING_TEMPLATE:
        settings->SetGroupFormatLine(text);
        return S_OK;
    case ZOLV_PL_LINE1_TEMPLATE:
        settings->SetFormatMainLine(text);
        return S_OK;
    case ZOLV_PL_LINE2_TEMPLATE:
        settings->SetFormatSecondLine(text);
        return S_OK;
    case ZOLV_PL_PREIMAGE:
        playlist->SetFilePreimage(text);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

// --- TZOLVPlaybackQueueItem ---------------------------------------------------------------

bool TZOLVPlaybackQueueItem::CheckAccess(HRESULT& result) {
    // Only the thread is checked, because a queue item has no linked model that could disappear; a
    // deleted entry shows up as null in GetItem.
    return CheckForMainThread(result);
}

TZOLVPlaylistItem* TZOLVPlaybackQueueItem::GetItem() {
    // Null has two causes: no entry was set, or the entry was deleted while its adapter is still
    // held here.
    return item_ ? item_->GetEntry() : nullptr;
}

void TZOLVPlaybackQueueItem::SetItem(TZOLVPlaylistItem* entry, TObject* owner) {
    ComPtr<TZOLVPlaylistItemAdapter> adapter = TZOLVPlaylistAdapters::Get(entry);
    // A null entry clears the item, since Get then returns no adapter. The owner is stored either
    // way.
    item_ = ComPtr<IZOLVPlaylistItemEx>(adapter ? static_cast<IZOLVPlaylistItemEx*>(adapter.Get()) : nullptr);
    owner_ = owner;
}

HRESULT TZOLVPlaybackQueueItem::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    // Other ids belong to the base class, here and in the setter.
    if (propID != ZOLV_QUEUEITEM_ENTRY)
        return TZOLVCustomPropertyListAdapter::DoGetValueAsObject(propID, obj);
    obj = nullptr;
    // With no entry set, the property reads as nil and still succeeds.
    if (item_)
        item_->QueryInterface(IZOLVPlaylistItem::IID, reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf()));
    return S_OK;
}

HRESULT TZOLVPlaybackQueueItem::DoSetValueAsObject(Integer propID, IUnknown* obj) {
    if (propID != ZOLV_QUEUEITEM_ENTRY)
        return TZOLVCustomPropertyListAdapter::DoSetValueAsObject(propID, obj);
    // Nil is a valid value and empties the queue item.
    if (!obj) {
        item_ = nullptr;
        return S_OK;
    }
    ComPtr<IZOLVPlaylistItemEx> ex;
    if (FAILED(obj->QueryInterface(IZOLVPlaylistItemEx::IID, ex.ReleaseAndGetAddressOf())))
        return E_INVALIDARG;
    // Reached only by an object with the internal interface; a foreign one is refused above and
    // leaves the previous entry in place. The owner does not change here.
    item_ = ex;
    return S_OK;
}
