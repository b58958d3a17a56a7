/*
 * Gives the player's dialogs their common life cycle, and keeps two pieces of shared state: the
 * entries being dragged and the installed folder chooser. A dialog is sized in its constructor,
 * reads its place and layout once construction is complete, and writes them a single time when it
 * closes. The drag source and the chooser sit in function-local statics, so they are made on first
 * use.
 */
#include "player/dialogs/ZOLVPlayerDialogs.h"

#include "platform/vcl/Forms.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "shared/skins/scene/RUK.Controls.Playlist.h"

ZOLV_CLASS_IMPL(TZOLVPlayerDialogForm)

TZOLVPlayerDialogForm::TZOLVPlayerDialogForm(const UnicodeString& name, const UnicodeString& caption,
                                             TSize client)
    : TVUXLocalizableForm(static_cast<TComponent*>(Application->MainForm())) {
    SetName(name);
    SetCaption(caption);
    SetPosition(poMainFormCenter);
    SetClientWidth(client.cx);
    SetClientHeight(client.cy);
    // Width and Height are read after the client size is set, so the minimum includes the window's
    // borders.
    Constraints()->SetMinWidth(Width());
    Constraints()->SetMinHeight(Height());
}

// Loading waits until the derived constructor has run, since the virtual SettingsLoad needs the
// derived class and its controls in place.
void TZOLVPlayerDialogForm::AfterConstruction() {
    TVUXLocalizableForm::AfterConstruction();
    if (TVUXIniFile* ini = PlayerDialogsConfig()) {
        LoadPosition(ini);
        SettingsLoad(ini);
    }
}

void TZOLVPlayerDialogForm::StoreSettings() {
    if (stored_) return;
    stored_ = true;
    if (TVUXIniFile* ini = PlayerDialogsConfig()) {
        SavePosition(ini);
        SettingsSave(ini);
    }
}

void TZOLVPlayerDialogForm::DoClose(TCloseAction& action) {
    TVUXLocalizableForm::DoClose(action);
    // A refused close must not store anything: stored_ would then block the write at the real
    // close.
    if (action == caNone) return;
    StoreSettings();
    action = caFree;
}

TVUXIniFile* PlayerDialogsConfig() {
    return ConfigIsInitialized() ? GlobalConfig() : nullptr;
}

// ---- Drag source ----

namespace {
struct TDragSource {
    TObject* Owner = nullptr;
    std::vector<TZOLVPlaylistItem*> Entries;
};
TDragSource& DragSource() {
    static TDragSource source;
    return source;
}
} // namespace

void PlayerDragSourceSet(TObject* owner, const std::vector<TZOLVPlaylistItem*>& entries) {
    DragSource() = {owner, entries};
}

void PlayerDragSourceClear(TObject* owner) {
    // Another window may have registered a newer drag since, so an owner can clear its own entries
    // but not someone else's.
    if (DragSource().Owner == owner) DragSource() = {};
}

bool PlayerDragSourceEntries(std::vector<TZOLVPlaylistItem*>& entries) {
    entries.clear();
    if (DragSource().Owner) {
        entries = DragSource().Entries;
        return true;
    }
    if (!PlaylistDropSourceActive()) return false;
    if (TZOLVPlaylistStorage* playlist = PlaylistDropSource()) {
        TZOLVPlaylistItems selection(nullptr, false);
        playlist->GetSelection(&selection);
        for (Integer i = 0; i < selection.Count(); ++i)
            entries.push_back(selection.GetItem(i));
    }
    return true;
}

// ---- Folder chooser ----

namespace {
TZOLVFolderChooser& FolderChooser() {
    static TZOLVFolderChooser chooser;
    return chooser;
}
} // namespace

TZOLVFolderChooser SetPlayerFolderChooser(TZOLVFolderChooser chooser) {
    return std::exchange(FolderChooser(), std::move(chooser));
}

bool PlayerChooseFolder(UnicodeString& folder, bool* recursive) {
    return FolderChooser() && FolderChooser()(folder, recursive);
}
