/*
 * Gives playlist entries that are no ordinary files a form the quick tag editor can open, and
 * carries its results back. An Edit function fills a list of names, with the entries as objects
 * where it has them, and hands it to the installed launcher together with the shared owner. The
 * containers build their one tag from the entry on load and write it back on save, while the owner
 * takes notices of changed information and new names. Entries may disappear while the editor is
 * open, so the load, save and notice paths each ask the playlist controller whether the pointer is
 * still an entry before following it.
 */
#include "player/app/services/ZOLV.Playlists.TagContainers.h"

#include "platform/rtl/ModuleInit.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/sound/JEB.Player.h"

ZOLV_CLASS_IMPL(TZOLVCustomPlaylistItemTagContainer)
ZOLV_CLASS_IMPL(TZOLVPlaylistItemTagContainer)
ZOLV_CLASS_IMPL(TZOLVPlaylistItemTagContainerURL)
ZOLV_CLASS_IMPL(TZOLVPlaylistItemTagContainerPlayableURL)
ZOLV_CLASS_IMPL(TZOLVPlaylistQteOwner)

namespace {

// After every container of the tag library: real files are read by their own classes first.
const TQEKTagsRegistration
    kPlayableURLRegistration(900, QEKContainerClass<TZOLVPlaylistItemTagContainerPlayableURL>());
const TQEKTagsRegistration kURLRegistration(901, QEKContainerClass<TZOLVPlaylistItemTagContainerURL>());
// This class takes every name, so tried any earlier it would hide the two address classes.
const TQEKTagsRegistration kEntryRegistration(902, QEKContainerClass<TZOLVPlaylistItemTagContainer>());

// An entry still held by an open playlist. The object may have been freed since it was attached,
// so it is never looked at: only its address is compared with the playlists' entries.
bool IsLiveEntry(TObject* object) {
    TZOLVPlaylistController* controller = PlaylistControllerIfExists();
    return object && controller && controller->IsValid(static_cast<TZOLVPlaylistItem*>(object));
}

// The album-art manager when one is registered (the editor also runs without it).
ComPtr<IZOLVAlbumArtManager> AlbumArt() {
    try {
        return AlbumArtManager();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// ---- Containers ----

void TZOLVCustomPlaylistItemTagContainer::Load(const UnicodeString& fileName, TObject* userData) {
    TQEKTagsContainer::Load(fileName, userData);
    // Both fields are set anew on each load, so a container used again keeps nothing of an earlier
    // entry.
    entry_ = IsLiveEntry(userData) ? static_cast<TZOLVPlaylistItem*>(userData) : nullptr;
    valid_ = entry_ && AcceptsFileName(fileName);
    Loaded = valid_;
    if (!valid_) return;
    StreamInfo = entry_->StreamInfo();
    FileSize = entry_->GetFileSize();
    // The tag has to exist before DoLoaded, because the address class puts the logo into tag 0
    // there.
    RegisterTag<TQEKTag>()->Assign(entry_);
    SynchronizeFileInfo();
    DoLoaded();
}

bool TZOLVCustomPlaylistItemTagContainer::EntryIsLive() const {
    return valid_ && IsLiveEntry(static_cast<TObject*>(entry_));
}

bool TZOLVCustomPlaylistItemTagContainer::SaveChanges() {
    // The playlist may have been closed while the editor was open: nothing to write into.
    if (!EntryIsLive() || GetAttributes().Contains(tcaReadOnly)) return false;
    TQEKTag* tag = GetTagItem(0);
    if (!tag) return false;
    // The name goes in before the information. Both reach only the playlist entry here; DoSaved
    // then lets a subclass store what the entry does not hold.
    entry_->SetFileName(FileName);
    // Cleared before the copy, so deleting the tag empties the entry's information instead of
    // leaving the old texts in it.
    if (tag->MarkedForDeletion) tag->ClearData();
    entry_->Assign(tag);
    DoSaved(tag);
    return true;
}

UnicodeString TZOLVPlaylistItemTagContainer::GetFormatType() const {
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) return manager->FileGetFormat(FileName);
    return TQEKTagsContainer::GetFormatType();
}

bool TZOLVPlaylistItemTagContainerURL::AcceptsFileName(const UnicodeString& fileName) const {
    return IsUrlFileName(fileName);
}

void TZOLVPlaylistItemTagContainerURL::DoLoaded() {
    ComPtr<IZOLVAlbumArtManager> manager = AlbumArt();
    ComPtr<IZOLVImageContainer> logo;
    // A missing manager or logo is no error: the entry stays loaded, just without a picture.
    if (!manager || !manager->GetForURL(FileName, logo) || !logo) return;
    const void* data = logo->GetData();
    const Int64 size = logo->GetDataSize();
    // A negative size would turn into a huge length in the cast to size_t below.
    if (!data || size <= 0) return;
    GetTagItem(0)->SetAlbumArt(
        QEKImageFromBytes(std::string_view(static_cast<const char*>(data), std::size_t(size))));
}

void TZOLVPlaylistItemTagContainerURL::DoSaved(TQEKTag* tag) {
    ComPtr<IZOLVAlbumArtManager> manager = AlbumArt();
    if (!manager) return;
    // Without a picture the manager gets nullptr for this address, whether the whole tag was
    // deleted or only its art removed.
    if (tag->MarkedForDeletion || !tag->GetAlbumArt()) {
        manager->AddForURL(FileName, nullptr);
        return;
    }
    ComPtr<IZOLVImageContainer> logo(rtl::New<TZOLVImageContainerAdapter>(tag->GetAlbumArt()));
    manager->AddForURL(FileName, logo.Get());
}

bool TZOLVPlaylistItemTagContainerPlayableURL::AcceptsFileName(const UnicodeString& fileName) const {
    if (!IsUrlFileName(fileName)) return false;
    TZOLVPlaybackController* controller = PlaybackControllerIfExists();
    UnicodeString playing;
    // The controller is tested first, since tags can be opened before a player exists. No current
    // file name means no match, and the plain address class can take the name.
    return controller && controller->CurrentTrackInfo().TryGetFileName(playing) &&
           WideSameText(playing, fileName);
}

void TZOLVPlaylistItemTagContainerPlayableURL::DoLoaded() {
    TZOLVPlaylistItemTagContainerURL::DoLoaded();
    // Load calls this only after AcceptsFileName has found a controller, so it is used here
    // without a test.
    TJEBPlayerStreamInfo& stream = PlaybackController()->Player().StreamInfo();
    streamFormat_ = stream.GetRemoteStreamFormat();
    serverHeaders_ = stream.GetRemoteStreamServerHeaders();
}

// ---- Owner and opening ----

void TZOLVPlaylistQteOwner::FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) {
    if (!info || !IsLiveEntry(fileObject)) return;
    static_cast<TZOLVPlaylistItem*>(fileObject)->Assign(info);
}

void TZOLVPlaylistQteOwner::FileRenamed(const UnicodeString&, const UnicodeString& newName,
                                        TObject* fileObject) {
    if (IsLiveEntry(fileObject)) static_cast<TZOLVPlaylistItem*>(fileObject)->SetFileName(newName);
}

namespace {

// A local static is built on first use, so it does not depend on the order in which source files
// are initialized.
ComPtr<TZOLVPlaylistQteOwner>& OwnerInstance() {
    static ComPtr<TZOLVPlaylistQteOwner> owner;
    return owner;
}

void OwnerFree() {
    OwnerInstance() = nullptr;
}

TZOLVQuickTagEditorLauncher& Launcher() {
    static TZOLVQuickTagEditorLauncher launcher;
    return launcher;
}

void Open(TVUXStringList* files) {
    // Both cases return quietly: an empty list, and a launcher that was never set, which as an
    // empty std::function would throw when called.
    if (files->Count() == 0 || !Launcher()) return;
    Launcher()(files, PlaylistQteOwner(), false, 0);
}

} // namespace

RTL_REGISTER_UNIT("ZOLV3", 960, "ZOLV.Playlists.TagContainers", nullptr, &OwnerFree);

TZOLVPlaylistQteOwner* PlaylistQteOwner() {
    // Created on the first request. The static reference keeps it alive, so callers get a plain
    // pointer they do not own.
    if (!OwnerInstance()) OwnerInstance() = rtl::New<TZOLVPlaylistQteOwner>();
    return OwnerInstance().Get();
}

TZOLVQuickTagEditorLauncher SetQuickTagEditorLauncher(TZOLVQuickTagEditorLauncher launcher) {
    // The launcher set before is returned, so a caller can put it back later.
    return std::exchange(Launcher(), std::move(launcher));
}

void EditFileTags(const UnicodeString& fileName) {
    TVUXStringList files;
    // Added without an object, so no playlist entry is tied to this name.
    files.Add(fileName);
    Open(&files);
}

void EditEntryTags(TZOLVPlaylistItem* entry) {
    if (!IsLiveEntry(entry)) return;
    TVUXStringList files;
    files.Add(entry->GetFileName(), entry);
    Open(&files);
}

void EditEntriesTags(const std::vector<TZOLVPlaylistItem*>& entries) {
    // Null entries are left out; if nothing remains, Open does nothing.
    TVUXStringList files;
    for (TZOLVPlaylistItem* entry : entries)
        if (entry) files.Add(entry->GetFileName(), entry);
    Open(&files);
}
