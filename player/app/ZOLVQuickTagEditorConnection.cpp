/*
 * Joins the playlist's tag editor launcher to the shared dialog. Each launch wraps the playlist
 * owner in a small adapter, which passes the dialog's save and rename callbacks on to it.
 */
#include "player/app/ZOLVQuickTagEditorConnection.h"

#include "player/app/services/ZOLV.Playlists.TagContainers.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"

namespace {

// The dialog's owner interface over the playlist owner; one per opening, held by the dialog.
class TZOLVPlaylistQteDialogOwner : public TInterfacedObject, public IZOLVQuickTagEditorDialogOwner {
    ZOLV_CLASS(TZOLVPlaylistQteDialogOwner, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVQuickTagEditorDialogOwner)
public:
    explicit TZOLVPlaylistQteDialogOwner(TZOLVPlaylistQteOwner* owner) : owner_(owner) {}
    void FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) override {
        owner_->FileInfoChanged(info, fileObject);
    }
    void FileNameChanged(const UnicodeString& oldName, const UnicodeString& newName,
                         TObject* fileObject) override {
        owner_->FileRenamed(oldName, newName, fileObject);
    }

private:
    // A counted reference: the playlist owner lives at least as long as the adapter does.
    ComPtr<TZOLVPlaylistQteOwner> owner_;
};

} // namespace

ZOLV_CLASS_IMPL(TZOLVPlaylistQteDialogOwner)

void ZOLVConnectQuickTagEditorDialog() {
    SetQuickTagEditorLauncher(
        [](TVUXStringList* files, TZOLVPlaylistQteOwner* owner, bool multiple, Integer index) {
            // This local reference covers the call itself; a dialog that stays open longer has to
            // hold its own.
            ComPtr<IZOLVQuickTagEditorDialogOwner> dialogOwner(rtl::New<TZOLVPlaylistQteDialogOwner>(owner));
            QuickTagEditorExecute(files, dialogOwner.Get(), multiple, index);
        });
}
