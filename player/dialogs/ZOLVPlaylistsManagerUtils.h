#pragma once
// The playlists manager's parts that are no window: its list items (an open playlist, or a
// playlist file of the profile's folder that is not open), the helper that follows the list's
// selection, and the content cache of the files page (the entries of the selected playlists,
// read from the files for those not open).
//
// Threading: main thread only.

#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.Classes.h"

#include <vector>

class TNUQCustomFileInfo;
class TZOLVPlaylistStorage;

class TZOLVPlaylistManagerItem : public TVUXListViewItem {
    ZOLV_CLASS(TZOLVPlaylistManagerItem, TVUXListViewItem)
public:
    using TVUXListViewItem::TVUXListViewItem;

    TZOLVPlaylistStorage* Storage() const { return storage_; }
    // A file item takes the playlist's file name when it loses its playlist.
    void SetStorage(TZOLVPlaylistStorage* storage);
    const UnicodeString& FileName() const { return fileName_; }
    void SetFileName(const UnicodeString& fileName);
    // Check state, check box and lock image from the playlist.
    void Refresh();

    // 0 the playlist's name (a file's name without folder and extension), 1 its file name.
    Integer GetCount() const override { return 2; }
    UnicodeString GetString(Integer index) const override;

private:
    TZOLVPlaylistStorage* storage_ = nullptr;
    UnicodeString fileName_;
};

struct TZOLVPlaylistManagerContentCacheFileItem {
    TZOLVPlaylistStorage* Storage = nullptr; // nil for an entry read from a file
    UnicodeString FileName;
    Integer Index = 0; // in its playlist, from 0
    UnicodeString PlaylistName;
    UnicodeString Title;
};

class TZOLVPlaylistManagerContentCache {
public:
    // The entries of each open playlist in order, then those read from each file.
    void Build(const std::vector<TZOLVPlaylistStorage*>& playlists, const std::vector<UnicodeString>& files);
    const std::vector<TZOLVPlaylistManagerContentCacheFileItem>& Items() const { return items_; }
    void Add(TZOLVPlaylistManagerContentCacheFileItem item) { items_.push_back(std::move(item)); }
    // "%IF(%R,%R - %T,%T)" of the record, else the title the file name gives.
    static UnicodeString TitleOf(const UnicodeString& fileName, TNUQCustomFileInfo* info);

private:
    std::vector<TZOLVPlaylistManagerContentCacheFileItem> items_;
};

// Whether a text matches the files page's search: with "*" or "?" the mask against the whole
// text, else every word somewhere in it; case is ignored and an empty search takes everything.
bool PlaylistManagerSearchMatches(const UnicodeString& search, const UnicodeString& text);

class TZOLVPlaylistManagerHelper {
public:
    explicit TZOLVPlaylistManagerHelper(TVUXCustomListView* list) : list_(list) {}

    // The list's selection now: the open playlists, the files and the focused selected item.
    void TakeSelection();
    TZOLVPlaylistManagerItem* Focused() const { return focused_; }
    TZOLVPlaylistStorage* FocusedStorage() const;
    const std::vector<TZOLVPlaylistStorage*>& SelectedPlaylists() const { return playlists_; }
    const std::vector<UnicodeString>& SelectedFiles() const { return files_; }
    // Built on first use after a selection change.
    const TZOLVPlaylistManagerContentCache& Cache();
    void DropCache() { cacheBuilt_ = false; }

private:
    TVUXCustomListView* list_;
    TZOLVPlaylistManagerItem* focused_ = nullptr;
    std::vector<TZOLVPlaylistStorage*> playlists_;
    std::vector<UnicodeString> files_;
    TZOLVPlaylistManagerContentCache cache_;
    bool cacheBuilt_ = false;
};
