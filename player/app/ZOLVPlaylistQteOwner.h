#pragma once
// The quick tag editor for playlist entries: the entries' file names go to the editor, each with
// its entry, and what the editor saves or renames goes back into the entries that are still in
// a playlist. One owner object per process, made on first use.
//
// Threading: main thread only.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"

#include <vector>

class TZOLVPlaylistItem;

class TZOLVPlaylistQteOwner : public TInterfacedObject, public IZOLVQuickTagEditorDialogOwner {
    ZOLV_CLASS(TZOLVPlaylistQteOwner, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVQuickTagEditorDialogOwner)
public:
    // The saved record goes to the entry when it still belongs to a playlist.
    void FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) override;
    // The entry takes the new name when it still belongs to a playlist.
    void FileNameChanged(const UnicodeString& oldName, const UnicodeString& newName,
                         TObject* fileObject) override;

    // The entry behind an object the editor hands back, when it is still in a playlist. The
    // object is compared by address only: a freed entry is never touched.
    static TZOLVPlaylistItem* LiveEntry(TObject* fileObject);
};

TZOLVPlaylistQteOwner* PlaylistQteOwner();

// One name, no entry.
void EditFileTags(const UnicodeString& fileName);
// The entry when it still belongs to a playlist.
void EditEntryTags(TZOLVPlaylistItem* entry);
// Every entry with its file name; several are edited at once.
void EditEntriesTags(const std::vector<TZOLVPlaylistItem*>& entries);
