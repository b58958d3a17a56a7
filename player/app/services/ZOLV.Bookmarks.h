#pragma once
// Bookmarks: named references to files, folders or internet addresses, each with a start position
// in whole seconds and a note, in a tree of groups. The process-wide manager keeps the tree, saves
// it to "Bookmarks.xml" in the profile after every change, and on first use imports what older
// versions kept ("Bookmarks.ini" and the radio catalogue "ZOLV3-cat.db", both deleted once read).
// The adding routines take the playing track or a playlist's selection; OpenBookmarks puts the
// files into a playlist and can play one from its bookmark's position.
//
// Every change climbs from its bookmark or group to the root; a group inside an update bracket only
// notes it and reports one structural change when the bracket closes, so a batch writes the file
// once. Changes of texts and positions are plain, additions, removals and moves structural.
//
// Threading: main thread only.

#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Classes.h"

#include <functional>
#include <memory>
#include <vector>

class TVUXXMLDocument;
class TVUXXMLNode;
class TZOLVBookmarkGroup;
class TZOLVPlaylistItem;
class TZOLVPlaylistStorage;

class TZOLVBookmark : public TObject {
    ZOLV_CLASS(TZOLVBookmark, TObject)
public:
    TZOLVBookmark() = default;

    const UnicodeString& FileName() const { return fileName_; }
    const UnicodeString& Title() const { return title_; }
    const UnicodeString& Notes() const { return notes_; }
    // Seconds; 0 plays from the beginning.
    Integer Position() const { return position_; }
    // A setter that changes nothing does nothing; a change tells the group.
    void SetFileName(const UnicodeString& value);
    void SetTitle(const UnicodeString& value);
    void SetNotes(const UnicodeString& value);
    void SetPosition(Integer value);

    TZOLVBookmarkGroup* Group() const { return group_; }
    // Moves it to the end of the group's list (nil: out of any group, the caller then owns it).
    void SetGroup(TZOLVBookmarkGroup* group);
    Integer Index() const;
    // Within its group; the index is clamped.
    void MoveTo(Integer index);

    void LoadFromNode(TVUXXMLNode* node);
    void SaveToNode(TVUXXMLNode* node) const;

private:
    friend class TZOLVBookmarkGroup;
    void Changed();

    UnicodeString fileName_;
    UnicodeString title_;
    UnicodeString notes_;
    Integer position_ = 0;
    TZOLVBookmarkGroup* group_ = nullptr;
};

class TZOLVBookmarkGroup : public TObject {
    ZOLV_CLASS(TZOLVBookmarkGroup, TObject)
public:
    TZOLVBookmarkGroup() = default;
    ~TZOLVBookmarkGroup() override;

    const UnicodeString& Title() const { return title_; }
    void SetTitle(const UnicodeString& value);
    TZOLVBookmarkGroup* Parent() const { return parent_; }
    // Moves it to the end of the new parent's groups; refused for itself and its descendants.
    void SetParent(TZOLVBookmarkGroup* parent);
    // Whether the group is this one's child or a deeper descendant.
    bool Contains(const TZOLVBookmarkGroup* group) const;

    TZOLVBookmarkGroup* AddGroup(const UnicodeString& title);
    TZOLVBookmark* AddBookmark();
    TZOLVBookmark* AddBookmarkFor(const UnicodeString& fileName, const UnicodeString& title,
                                  Integer position);
    // Titled by the file name without folder and extension.
    TZOLVBookmark* AddFile(const UnicodeString& fileName, Integer position);
    // Each file of the list that way, inside one update bracket.
    virtual void AddFiles(const TVUXStringList* files);
    void Clear();

    Integer GroupCount() const { return Integer(groups_.size()); }
    TZOLVBookmarkGroup* Groups(Integer index) const;
    Integer BookmarkCount() const { return Integer(bookmarks_.size()); }
    TZOLVBookmark* Bookmarks(Integer index) const;
    Integer IndexOf(const TZOLVBookmark* bookmark) const;
    // Frees the bookmark (a structural change).
    void Remove(TZOLVBookmark* bookmark);

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    bool Updating() const { return updateCount_ > 0; }
    // A change of the object (a bookmark or a group) on its way to the root.
    virtual void Changed(TObject* object, bool structural);

    virtual void LoadFromNode(TVUXXMLNode* node);
    virtual void SaveToNode(TVUXXMLNode* node) const;

protected:
    UnicodeString title_;

private:
    friend class TZOLVBookmark;
    std::unique_ptr<TZOLVBookmark> TakeBookmark(TZOLVBookmark* bookmark);
    std::unique_ptr<TZOLVBookmarkGroup> TakeGroup(TZOLVBookmarkGroup* group);

    std::vector<std::unique_ptr<TZOLVBookmarkGroup>> groups_;
    std::vector<std::unique_ptr<TZOLVBookmark>> bookmarks_;
    TZOLVBookmarkGroup* parent_ = nullptr;
    Integer updateCount_ = 0;
    bool changedWhileUpdating_ = false;
};

struct IZOLVBookmarksListener : IUnknown {
    ZOLV_INTERFACE(IZOLVBookmarksListener, "{8654E0BE-4C51-40D2-A574-B0D276FD3364}")
    // One bookmark's or group's own data.
    virtual void BookmarkChanged(TObject* object) = 0;
    // Members added, removed or moved, or a batch.
    virtual void BookmarksStructureChanged() = 0;

protected:
    ~IZOLVBookmarksListener() = default;
};

// The root: its title is "\" in a tree started empty.
class TZOLVBookmarks : public TZOLVBookmarkGroup {
    ZOLV_CLASS(TZOLVBookmarks, TZOLVBookmarkGroup)
public:
    TZOLVBookmarks();
    void BeforeDestruction() override;

    void ListenerAdd(IZOLVBookmarksListener* listener) { listeners_.Add(listener); }
    void ListenerRemove(IZOLVBookmarksListener* listener) { listeners_.Remove(listener); }
    // Only a root "bookmarks" of provider "ZOLV" and version 1 is read; else the tree stays empty.
    bool LoadFromDocument(TVUXXMLDocument* document);
    void SaveToDocument(TVUXXMLDocument* document) const;

    void Changed(TObject* object, bool structural) override;

protected:
    bool Destroying() const { return destroying_; }

private:
    TVUXObserverList<IZOLVBookmarksListener*> listeners_;
    bool destroying_ = false;
};

class TZOLVBookmarksManager : public TZOLVBookmarks {
    ZOLV_CLASS(TZOLVBookmarksManager, TZOLVBookmarks)
public:
    static constexpr const char16_t* FileName = u"Bookmarks.xml";

    // Over the profile folder (with a trailing delimiter).
    explicit TZOLVBookmarksManager(const UnicodeString& folder);

    // The file, or what the older stores hold when it has no content.
    void Load();
    // Writes the file when something changed; false when it could not be written (the change is
    // kept for the next try).
    bool Save();
    bool Dirty() const { return dirty_; }
    UnicodeString FilePath() const { return folder_ + FileName; }
    // How often the file was written.
    Integer SaveCount() const { return saveCount_; }

    void Changed(TObject* object, bool structural) override;

private:
    UnicodeString folder_;
    bool dirty_ = false;
    Integer saveCount_ = 0;
};

// What older versions kept: "Bookmarks.ini" (lines "file|title[|seconds]") and the radio catalogue
// "ZOLV3-cat.db" (table RADIOCAT), each deleted once read.
class TZOLVBookmarksConverter {
public:
    TZOLVBookmarksConverter() = delete;
    static void Import(TZOLVBookmarkGroup* target, const UnicodeString& folder);
    static bool ImportTextStore(TZOLVBookmarkGroup* target, const UnicodeString& fileName);
    static bool ImportRadioCatalog(TZOLVBookmarkGroup* target, const UnicodeString& fileName);
    // Genres, "<bitrate> kbps" when above 0 and the stream format of 1..4, joined by a blank.
    static UnicodeString RadioNotes(const UnicodeString& genres, Integer bitrate, Integer format);
};

// The process-wide manager over the profile, loaded on first use; freed when the program's units
// finalize.
TZOLVBookmarksManager* BookmarksManager();
TZOLVBookmarksManager* BookmarksManagerIfExists();
void BookmarksManagerFree();

// The sound player has a stream and the current track an entry of a playlist.
bool CanBookmarkPlaying();
// A bookmark of the playing entry: its file, its main display line, the player's position in
// whole seconds. Nil when there is nothing to bookmark.
TZOLVBookmark* AddPlayingBookmark();
// The playing track when nothing, or only the playing entry, is selected; else one bookmark per
// selected entry at 0.
void AddSelectionBookmarks(TZOLVPlaylistStorage* playlist);
// The same over given entries: the playing track for none or the playing entry alone.
void AddEntriesBookmarks(const std::vector<TZOLVPlaylistItem*>& entries);
// The playing track, or the active playlist's selection.
void AddBookmark(bool playing);

class TZOLVBookmarksHelper {
public:
    TZOLVBookmarksHelper() = delete;
    // The list holds file names, each with its bookmark as the object. The files not yet in the
    // target (the active playlist, or "Bookmarks" when playing and the tools say so) are added;
    // with play, the entry of the list's play index plays from its bookmark's position (from 0
    // with Alt held), else the first added entry from 0.
    static void OpenBookmarks(TVUXStringList* list, bool play, Integer playIndex);
    // Whether Alt is held (tests replace it; nil restores the keyboard state).
    static std::function<bool()> SetAltPressed(std::function<bool()> proc);
};
