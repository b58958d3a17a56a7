/*
 * Opens the quick tag editor on playlist entries and carries its results back. File names go out
 * in a string list with the entry attached as object; the editor returns that object in its
 * callbacks, and LiveEntry looks it up in the playlists before anything is written to it.
 */
#include "player/app/ZOLVPlaylistQteOwner.h"

#include "runtime/foundation/VUX.Classes.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"

ZOLV_CLASS_IMPL(TZOLVPlaylistQteOwner)

TZOLVPlaylistItem* TZOLVPlaylistQteOwner::LiveEntry(TObject* fileObject) {
    if (!fileObject) return nullptr;
    TZOLVPlaylistController* controller = PlaylistController();
    // A linear search through the playlists, run once per callback.
    for (Integer i = 0; i < controller->GetStorageCount(); ++i) {
        TZOLVPlaylistStorage* playlist = controller->GetStorageItem(i);
        for (Integer j = 0; j < playlist->GetItemsCount(); ++j)
            if (TZOLVPlaylistItem* entry = playlist->GetItem(j); static_cast<TObject*>(entry) == fileObject)
                return entry;
    }
    return nullptr;
}

void TZOLVPlaylistQteOwner::FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) {
    if (TZOLVPlaylistItem* entry = LiveEntry(fileObject); entry && info) {
        // The record of a saved file: the entry keeps its own name.
        const UnicodeString name = entry->GetFileName();
        entry->Assign(info);
        entry->SetFileName(name);
        // Announced last, so whoever reacts sees the new record together with the restored name.
        entry->Changed({pscTrackInfo});
    }
}

void TZOLVPlaylistQteOwner::FileNameChanged(const UnicodeString&, const UnicodeString& newName,
                                            TObject* fileObject) {
    if (TZOLVPlaylistItem* entry = LiveEntry(fileObject)) entry->SetFileName(newName);
}

TZOLVPlaylistQteOwner* PlaylistQteOwner() {
    // The static reference keeps the owner alive after the editor has released its own.
    static ComPtr<TZOLVPlaylistQteOwner> owner(new TZOLVPlaylistQteOwner());
    return owner.Get();
}

namespace {

void OpenEditor(TVUXStringList& files, bool multiple) {
    ComPtr<IUnknown> owner(static_cast<IZOLVQuickTagEditorDialogOwner*>(PlaylistQteOwner()));
    QuickTagEditorExecute(&files, owner.Get(), multiple, 0);
}

} // namespace

void EditFileTags(const UnicodeString& fileName) {
    if (fileName.empty()) return;
    TVUXStringList files;
    // No entry is attached, so there is none for a callback to update.
    files.Add(fileName);
    OpenEditor(files, false);
}

void EditEntryTags(TZOLVPlaylistItem* entry) {
    if (!entry || !PlaylistController()->IsValid(entry)) return;
    EditEntriesTags({entry});
}

void EditEntriesTags(const std::vector<TZOLVPlaylistItem*>& entries) {
    TVUXStringList files;
    for (TZOLVPlaylistItem* entry : entries)
        if (entry && PlaylistController()->IsValid(entry)) files.Add(entry->GetFileName(), entry);
    if (files.GetCount() == 0) return;
    // Counts what passed the check: three entries with one still valid open the editor for a
    // single file.
    OpenEditor(files, files.GetCount() > 1);
}
