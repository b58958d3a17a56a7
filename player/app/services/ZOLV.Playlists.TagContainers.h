#pragma once
// Tag containers for playlist entries that are no ordinary files: internet addresses, the playing
// radio stream, and entries whose information lives only in the playlist (a track of a container,
// a file no reader takes). The quick tag editor shows what the playlist knows of them and writes
// the result back into the entries. They are registered with the tags manager after the library's
// own containers (which keep real files): the playing stream's address first, then addresses,
// then any entry, which opens read-only.
//
// Editing from the playlist goes through the quick tag editor with the owner object, which puts
// what was saved (and a new file name) back into entries that are still in a playlist.
//
// Threading: main thread only.

#include "runtime/audioinfo/QEK.Core.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"

#include <functional>
#include <vector>

class TZOLVPlaylistItem;

// A container standing for one playlist entry (the editor's file object).
class TZOLVCustomPlaylistItemTagContainer : public TQEKTagsContainer {
    ZOLV_CLASS(TZOLVCustomPlaylistItemTagContainer, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TZOLVCustomPlaylistItemTagContainer";
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaVirtual}; }

    using TQEKTagsContainer::Load;
    // Valid (and loaded) when the class takes the name and the object is an entry still in a
    // playlist: the entry's stream properties, size and information become the one tag.
    void Load(const UnicodeString& fileName, TObject* userData) override;
    // Into the entry, while it is still in a playlist; false (nothing written) otherwise.
    bool SaveChanges() override;

    virtual bool AcceptsFileName(const UnicodeString& fileName) const = 0;

    TZOLVPlaylistItem* Entry() const { return entry_; }
    bool Valid() const { return valid_; }
    // The entry still belongs to an open playlist.
    bool EntryIsLive() const;

protected:
    virtual void DoLoaded() {}
    virtual void DoSaved(TQEKTag* tag) {}

private:
    TZOLVPlaylistItem* entry_ = nullptr;
    bool valid_ = false;
};

// Any entry, read-only.
class TZOLVPlaylistItemTagContainer : public TZOLVCustomPlaylistItemTagContainer {
    ZOLV_CLASS(TZOLVPlaylistItemTagContainer, TZOLVCustomPlaylistItemTagContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TZOLVPlaylistItemTagContainer";
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaVirtual, tcaReadOnly}; }
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    bool AcceptsFileName(const UnicodeString&) const override { return true; }
    // The file manager's name of the format.
    UnicodeString GetFormatType() const override;
};

// An internet address: its texts and the logo the album-art manager keeps for it.
class TZOLVPlaylistItemTagContainerURL : public TZOLVCustomPlaylistItemTagContainer {
    ZOLV_CLASS(TZOLVPlaylistItemTagContainerURL, TZOLVCustomPlaylistItemTagContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TZOLVPlaylistItemTagContainerURL";
    static TQEKTagsContainerAttributes ClassAttributes() {
        return {tcaVirtual, tcaCanCheckByContent, tcaAlbumArtSupports};
    }
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    bool AcceptsFileName(const UnicodeString& fileName) const override;
    UnicodeString GetFormatType() const override { return u"-"; }

protected:
    void DoLoaded() override;
    void DoSaved(TQEKTag* tag) override;
};

// The address the player is streaming now: also the stream's format and the server's headers,
// which the editor shows as the file's log.
class TZOLVPlaylistItemTagContainerPlayableURL : public TZOLVPlaylistItemTagContainerURL,
                                                 public IZOLVQuickTagEditorFileLog {
    ZOLV_CLASS(TZOLVPlaylistItemTagContainerPlayableURL, TZOLVPlaylistItemTagContainerURL)
    ZOLV_INTERFACES(TZOLVPlaylistItemTagContainerURL, IZOLVQuickTagEditorFileLog)
public:
    static constexpr const char16_t* ClassNameW = u"TZOLVPlaylistItemTagContainerPlayableURL";
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    // An address equal (ignoring case) to the playing track's.
    bool AcceptsFileName(const UnicodeString& fileName) const override;
    UnicodeString GetFormatType() const override { return streamFormat_; }

    // The server's headers (the editor's log page); valid only when there are some.
    UnicodeString GetLog() override { return serverHeaders_; }
    bool LogValid() const { return !serverHeaders_.empty(); }

protected:
    void DoLoaded() override;

private:
    UnicodeString streamFormat_;
    UnicodeString serverHeaders_;
};

// The owner the quick tag editor reports to when opened for playlist entries: one per process.
class TZOLVPlaylistQteOwner : public TInterfacedObject {
    ZOLV_CLASS(TZOLVPlaylistQteOwner, TInterfacedObject)
public:
    // A file's information was saved: an entry still in a playlist takes the record.
    void FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject);
    // The file got a new name: so does an entry still in a playlist.
    void FileRenamed(const UnicodeString& oldName, const UnicodeString& newName, TObject* fileObject);
};
TZOLVPlaylistQteOwner* PlaylistQteOwner();

// How the quick tag editor is opened: file names (each with its entry as object, where there is
// one), the owner, multiple-file mode and the file to start at. The program sets it to the
// editor's window; without one nothing opens.
using TZOLVQuickTagEditorLauncher =
    std::function<void(TVUXStringList* files, TZOLVPlaylistQteOwner* owner, bool multiple, Integer index)>;
TZOLVQuickTagEditorLauncher SetQuickTagEditorLauncher(TZOLVQuickTagEditorLauncher launcher);

void EditFileTags(const UnicodeString& fileName);
// Only while the entry is still in a playlist.
void EditEntryTags(TZOLVPlaylistItem* entry);
void EditEntriesTags(const std::vector<TZOLVPlaylistItem*>& entries);
