/*
 * Keeps a tree of bookmark groups, stores it as XML and opens its entries in a playlist. Parents
 * own their children through unique_ptr, while children point back with raw pointers that must be
 * set and cleared along with the ownership. A change climbs from the bookmark through its groups
 * to the root, where the manager informs the listeners and then saves; an open update on the way
 * holds the notice back until its EndUpdate. The manager is created and loaded on first use, and
 * takes over two older stores when its own file yields no document.
 */
#include "player/app/services/ZOLV.Bookmarks.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/win/WinInput.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.SQLite3.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/sound/JEB.Player.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVBookmark)
ZOLV_CLASS_IMPL(TZOLVBookmarkGroup)
ZOLV_CLASS_IMPL(TZOLVBookmarks)
ZOLV_CLASS_IMPL(TZOLVBookmarksManager)

namespace {

constexpr const char* kRootName = "bookmarks";
constexpr const char16_t* kProvider = u"ZOLV";
constexpr Integer kVersion = 1;

// Reads a text attribute, empty when missing.
UnicodeString ReadText(TVUXXMLNode* node, const char* name) {
    return node->Attributes()->GetValue(name);
}

// A skipped attribute reads back as empty, so leaving it out loses nothing.
void WriteTextIfAny(TVUXXMLNode* node, const char* name, const UnicodeString& value) {
    if (!value.empty()) node->Attributes()->SetValue(name, value);
}

} // namespace

// ---- Bookmark ----

void TZOLVBookmark::Changed() {
    // Reported as a change of content, not of structure. A bookmark outside any group tells
    // nobody.
    if (group_) group_->Changed(this, false);
}

void TZOLVBookmark::SetFileName(const UnicodeString& value) {
    // An equal value ends here, which spares the listeners a notice and the manager a write of the
    // file. The other setters do the same.
    if (fileName_ == value) return;
    fileName_ = value;
    Changed();
}

void TZOLVBookmark::SetTitle(const UnicodeString& value) {
    if (title_ == value) return;
    title_ = value;
    Changed();
}

void TZOLVBookmark::SetNotes(const UnicodeString& value) {
    if (notes_ == value) return;
    notes_ = value;
    Changed();
}

void TZOLVBookmark::SetPosition(Integer value) {
    if (position_ == value) return;
    position_ = value;
    Changed();
}

// Moves the bookmark together with its ownership: it is taken out of the old group first, then
// handed to the new one. With a null group the caller becomes the owner and must delete it or put
// it into a group again.
void TZOLVBookmark::SetGroup(TZOLVBookmarkGroup* group) {
    if (group == group_ && group) {
        // Already there: to the end, as a move would put it.
        MoveTo(group_->BookmarkCount() - 1);
        return;
    }
    std::unique_ptr<TZOLVBookmark> self;
    TZOLVBookmarkGroup* old = group_;
    if (old) self = old->TakeBookmark(this);
    group_ = group;
    if (group) {
        // A bookmark that was in no group belongs to whoever moves it in.
        group->bookmarks_.push_back(self ? std::move(self) : std::unique_ptr<TZOLVBookmark>(this));
        group->Changed(group, true);
    } else {
        (void)self.release(); // out of any group: the caller owns it now
    }
    // A move between two groups of one tree gives two structural notices, and the manager saves on
    // both unless an update is open on it. Bracket larger moves with BeginUpdate and EndUpdate.
    if (old) old->Changed(old, true);
}

Integer TZOLVBookmark::Index() const {
    return group_ ? group_->IndexOf(this) : -1;
}

// The index is the final place, counted after the removal: in A B C D, moving A to 2 gives B C A
// D. Values out of range are clamped, so 9 in a list of four means 3.
void TZOLVBookmark::MoveTo(Integer index) {
    if (!group_) return;
    auto& list = group_->bookmarks_;
    const Integer from = Index();
    const Integer to = std::clamp(index, Integer(0), Integer(list.size()) - 1);
    if (from < 0 || from == to) return;
    std::unique_ptr<TZOLVBookmark> self = std::move(list[std::size_t(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(self));
    group_->Changed(group_, true);
}

// Fills the fields directly instead of through the setters, so loading causes no notices and no
// save.
void TZOLVBookmark::LoadFromNode(TVUXXMLNode* node) {
    notes_ = ReadText(node, "Notes");
    fileName_ = ReadText(node, "FileName");
    title_ = ReadText(node, "Title");
    position_ = node->Attributes()->GetValueInteger("Position", 0);
}

void TZOLVBookmark::SaveToNode(TVUXXMLNode* node) const {
    WriteTextIfAny(node, "Notes", notes_);
    WriteTextIfAny(node, "FileName", fileName_);
    WriteTextIfAny(node, "Title", title_);
    // Zero is left out because it is the default that loading uses for a missing attribute.
    if (position_ != 0) node->Attributes()->SetValueInteger("Position", position_);
}

// ---- Group ----

TZOLVBookmarkGroup::~TZOLVBookmarkGroup() {
    // The members go without notices: their group is going.
    for (auto& b : bookmarks_)
        b->group_ = nullptr;
    for (auto& g : groups_)
        g->parent_ = nullptr;
}

void TZOLVBookmarkGroup::SetTitle(const UnicodeString& value) {
    if (title_ == value) return;
    title_ = value;
    Changed(this, false);
}

// Searches the whole subtree but does not count the group itself, which is why SetParent tests for
// that separately.
bool TZOLVBookmarkGroup::Contains(const TZOLVBookmarkGroup* group) const {
    for (const auto& g : groups_)
        if (g.get() == group || g->Contains(group)) return true;
    return false;
}

void TZOLVBookmarkGroup::SetParent(TZOLVBookmarkGroup* parent) {
    // A group cannot go into itself or below itself.
    if (parent == this || (parent && Contains(parent))) return;
    TZOLVBookmarkGroup* old = parent_;
    std::unique_ptr<TZOLVBookmarkGroup> self;
    // The taken pointer keeps the group and its subtree alive between the two parents. Setting the
    // present parent again moves the group to the end of its list.
    if (old) self = old->TakeGroup(this);
    parent_ = parent;
    if (parent) {
        parent->groups_.push_back(self ? std::move(self) : std::unique_ptr<TZOLVBookmarkGroup>(this));
        parent->Changed(parent, true);
    } else {
        (void)self.release();
    }
    if (old) old->Changed(old, true);
}

// Hands over ownership without a notice and leaves the bookmark's group_ as it was. The caller has
// to update that pointer and report the change. Null means the bookmark is not in this group;
// TakeGroup works the same way for parent_.
std::unique_ptr<TZOLVBookmark> TZOLVBookmarkGroup::TakeBookmark(TZOLVBookmark* bookmark) {
    const auto it = std::find_if(bookmarks_.begin(), bookmarks_.end(),
                                 [&](const auto& b) { return b.get() == bookmark; });
    if (it == bookmarks_.end()) return nullptr;
    std::unique_ptr<TZOLVBookmark> taken = std::move(*it);
    bookmarks_.erase(it);
    return taken;
}

std::unique_ptr<TZOLVBookmarkGroup> TZOLVBookmarkGroup::TakeGroup(TZOLVBookmarkGroup* group) {
    const auto it =
        std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.get() == group; });
    if (it == groups_.end()) return nullptr;
    std::unique_ptr<TZOLVBookmarkGroup> taken = std::move(*it);
    groups_.erase(it);
    return taken;
}

TZOLVBookmarkGroup* TZOLVBookmarkGroup::AddGroup(const UnicodeString& title) {
    auto group = std::make_unique<TZOLVBookmarkGroup>();
    // Title and parent are set before the group joins the list, so the addition gives one notice.
    // The returned pointer does not own the group.
    group->title_ = title;
    group->parent_ = this;
    TZOLVBookmarkGroup* raw = group.get();
    groups_.push_back(std::move(group));
    Changed(this, true);
    return raw;
}

TZOLVBookmark* TZOLVBookmarkGroup::AddBookmark() {
    auto bookmark = std::make_unique<TZOLVBookmark>();
    bookmark->group_ = this;
    TZOLVBookmark* raw = bookmark.get();
    bookmarks_.push_back(std::move(bookmark));
    Changed(this, true);
    return raw;
}

TZOLVBookmark* TZOLVBookmarkGroup::AddBookmarkFor(const UnicodeString& fileName, const UnicodeString& title,
                                                  Integer position) {
    // Adding and the three setters can give up to four notices; the update joins them into one,
    // and so into one save.
    BeginUpdate();
    TZOLVBookmark* bookmark = nullptr;
    try {
        bookmark = AddBookmark();
        bookmark->SetFileName(fileName);
        bookmark->SetTitle(title);
        bookmark->SetPosition(position);
    } catch (...) {
        // Without this the counter would stay raised after an exception and the group would hold
        // back its later notices.
        EndUpdate();
        throw;
    }
    EndUpdate();
    return bookmark;
}

TZOLVBookmark* TZOLVBookmarkGroup::AddFile(const UnicodeString& fileName, Integer position) {
    // The title is the bare name: "/music/song.mp3" becomes "song".
    return AddBookmarkFor(fileName, WideExtractFileNameWithoutExt(fileName), position);
}

void TZOLVBookmarkGroup::AddFiles(const TVUXStringList* files) {
    if (!files) return;
    // The updates inside AddFile nest in this one: the counter goes from 1 to 2 and back to 1, so
    // nothing is reported before the last file is in.
    BeginUpdate();
    try {
        for (Integer i = 0; i < files->Count(); ++i)
            AddFile(files->GetString(i), 0);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TZOLVBookmarkGroup::Clear() {
    if (groups_.empty() && bookmarks_.empty()) return;
    BeginUpdate();
    // The back pointers go first, so members being destroyed no longer refer to this group.
    for (auto& b : bookmarks_)
        b->group_ = nullptr;
    for (auto& g : groups_)
        g->parent_ = nullptr;
    bookmarks_.clear();
    groups_.clear();
    // The detached members send no notices, so the change is noted by hand for EndUpdate to
    // report. A group that was already empty has returned above and reports nothing.
    changedWhileUpdating_ = true;
    EndUpdate();
}

TZOLVBookmarkGroup* TZOLVBookmarkGroup::Groups(Integer index) const {
    // An index out of range gives null instead of failing; Bookmarks does the same.
    return index >= 0 && index < GroupCount() ? groups_[std::size_t(index)].get() : nullptr;
}

TZOLVBookmark* TZOLVBookmarkGroup::Bookmarks(Integer index) const {
    return index >= 0 && index < BookmarkCount() ? bookmarks_[std::size_t(index)].get() : nullptr;
}

Integer TZOLVBookmarkGroup::IndexOf(const TZOLVBookmark* bookmark) const {
    for (std::size_t i = 0; i < bookmarks_.size(); ++i)
        if (bookmarks_[i].get() == bookmark) return Integer(i);
    return -1;
}

// Destroys the bookmark, so the caller's pointer is dead afterwards. One that is not directly in
// this group is left alone.
void TZOLVBookmarkGroup::Remove(TZOLVBookmark* bookmark) {
    std::unique_ptr<TZOLVBookmark> taken = TakeBookmark(bookmark);
    if (!taken) return;
    taken->group_ = nullptr;
    taken.reset();
    Changed(this, true);
}

void TZOLVBookmarkGroup::EndUpdate() {
    // A surplus call is ignored, so the counter cannot fall below zero.
    if (updateCount_ <= 0) return;
    if (--updateCount_ == 0 && changedWhileUpdating_) {
        changedWhileUpdating_ = false;
        // The held-back notices were not kept one by one, so the batch is reported as structural
        // even if just a title changed.
        Changed(this, true);
    }
}

// Passes a notice up one level at a time. The first group with an open update absorbs it and
// reports for itself later; a group with no parent ends the climb here, unless it is the root,
// which has its own version.
void TZOLVBookmarkGroup::Changed(TObject* object, bool structural) {
    if (updateCount_ > 0) {
        changedWhileUpdating_ = true;
        return;
    }
    if (parent_) parent_->Changed(object, structural);
}

void TZOLVBookmarkGroup::LoadFromNode(TVUXXMLNode* node) {
    // Built without notices: what was read is what the file holds.
    title_ = ReadText(node, "Title");
    // Appends to what the group already holds. LoadFromDocument therefore clears the tree before
    // it calls this on the root.
    if (TVUXXMLNode* groups = node->FindNode("groups"))
        for (Integer i = 0; i < groups->GetCount(); ++i) {
            auto group = std::make_unique<TZOLVBookmarkGroup>();
            group->parent_ = this;
            group->LoadFromNode(groups->GetNode(i));
            groups_.push_back(std::move(group));
        }
    if (TVUXXMLNode* items = node->FindNode("items"))
        for (Integer i = 0; i < items->GetCount(); ++i) {
            auto bookmark = std::make_unique<TZOLVBookmark>();
            bookmark->group_ = this;
            bookmark->LoadFromNode(items->GetNode(i));
            bookmarks_.push_back(std::move(bookmark));
        }
}

void TZOLVBookmarkGroup::SaveToNode(TVUXXMLNode* node) const {
    WriteTextIfAny(node, "Title", title_);
    // Empty lists get no node, and loading takes a missing node as an empty list. The calls
    // recurse, so nested groups become nested nodes.
    if (!groups_.empty()) {
        TVUXXMLNode* groups = node->Add("groups");
        for (const auto& g : groups_)
            g->SaveToNode(groups->Add("group"));
    }
    if (!bookmarks_.empty()) {
        TVUXXMLNode* items = node->Add("items");
        for (const auto& b : bookmarks_)
            b->SaveToNode(items->Add("item"));
    }
}

// ---- Root ----

TZOLVBookmarks::TZOLVBookmarks() {
    title_ = u"\\";
}

void TZOLVBookmarks::BeforeDestruction() {
    // Set before the teardown starts, so that late notices reach neither listeners nor the file.
    destroying_ = true;
    TZOLVBookmarkGroup::BeforeDestruction();
}

bool TZOLVBookmarks::LoadFromDocument(TVUXXMLDocument* document) {
    // Cleared before the checks: a document that is null, has another provider or has another
    // version leaves an empty tree and gives false.
    Clear();
    TVUXXMLNode* root = document ? document->FindNode(kRootName) : nullptr;
    if (!root) return false;
    TVUXXMLAttributes* a = root->Attributes();
    UnicodeString provider;
    if (!a->GetValue("Provider", provider) || provider != kProvider) return false;
    if (a->GetValueInteger("Version", 0) != kVersion) return false;
    LoadFromNode(root);
    return true;
}

void TZOLVBookmarks::SaveToDocument(TVUXXMLDocument* document) const {
    document->Clear();
    TVUXXMLNode* root = document->Add(kRootName);
    root->Attributes()->SetValue("Provider", kProvider);
    root->Attributes()->SetValueInteger("Version", kVersion);
    SaveToNode(root);
}

void TZOLVBookmarks::Changed(TObject* object, bool structural) {
    if (destroying_) return;
    // With an update open, the base version just records that something changed; EndUpdate comes
    // back here once the counter is at zero.
    if (Updating()) {
        TZOLVBookmarkGroup::Changed(object, structural);
        return;
    }
    // After a structural notice listeners get no object and have to reread the tree; otherwise
    // they learn which bookmark or group changed.
    listeners_.Notify([&](IZOLVBookmarksListener* l) {
        if (structural)
            l->BookmarksStructureChanged();
        else
            l->BookmarkChanged(object);
    });
}

// ---- Manager ----

TZOLVBookmarksManager::TZOLVBookmarksManager(const UnicodeString& folder) : folder_(folder) {}

void TZOLVBookmarksManager::Load() {
    // Keeps an import of many bookmarks to a single notice and a single save. Reading the XML into
    // an empty tree notes no change, so an ordinary start does not rewrite the file.
    BeginUpdate();
    try {
        TVUXXMLDocument document;
        if (WideFileExists(FilePath())) {
            try {
                document.LoadFromFile(FilePath());
            } catch (const std::exception&) {
                // Not a document: read as empty, and the next change writes a good one.
                document.Clear();
            }
        }
        // A missing file and an unreadable one both leave the document empty, and both lead to the
        // import.
        if (document.GetCount() > 0) {
            LoadFromDocument(&document);
            dirty_ = false;
        } else {
            TZOLVBookmarksConverter::Import(this, folder_);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// True also when there was nothing to write. After a failure dirty_ stays set, so the next change
// or the next call tries again with the whole tree.
bool TZOLVBookmarksManager::Save() {
    if (!dirty_ || Destroying()) return true;
    TVUXXMLDocument document;
    SaveToDocument(&document);
    try {
        WideMakePath(folder_);
        document.SaveToFile(FilePath());
    } catch (const std::exception&) {
        return false;
    }
    dirty_ = false;
    ++saveCount_;
    return true;
}

void TZOLVBookmarksManager::Changed(TObject* object, bool structural) {
    if (Destroying()) return;
    if (Updating()) {
        TZOLVBookmarks::Changed(object, structural);
        return;
    }
    // Marked before the listeners run. If a listener changes a bookmark, that nested call saves
    // and clears the mark, and the Save below then has nothing left to do.
    dirty_ = true;
    // The listeners first: the file follows whatever they did.
    TZOLVBookmarks::Changed(object, structural);
    Save();
}

// ---- Older stores ----

void TZOLVBookmarksConverter::Import(TZOLVBookmarkGroup* target, const UnicodeString& folder) {
    // The names are appended as they are, so the folder must end with a path delimiter.
    ImportTextStore(target, folder + u"Bookmarks.ini");
    ImportRadioCatalog(target, folder + u"ZOLV3-cat.db");
}

bool TZOLVBookmarksConverter::ImportTextStore(TZOLVBookmarkGroup* target, const UnicodeString& fileName) {
    if (!WideFileExists(fileName)) return false;
    TVUXStringList lines;
    if (!lines.LoadFromFile(fileName)) return false;
    target->BeginUpdate();
    for (Integer i = 0; i < lines.Count(); ++i) {
        TStringArray fields;
        WideExplodeString(lines.GetString(i), u'|', fields);
        // A line holds file name, title and an optional position. "/a.mp3|Intro|95" gives position
        // 95, "/a.mp3|Intro" gives 0, and "/a.mp3" alone is skipped.
        if (fields.size() < 2) continue;
        Integer position = 0;
        // A position that is no number counts as 0 and does not cost the bookmark.
        if (fields.size() > 2 && !TryStrToInt(WideTrim(fields[2]), position)) position = 0;
        target->AddBookmarkFor(fields[0], fields[1], position);
    }
    target->EndUpdate();
    // With the file gone, a later start cannot import the same bookmarks again.
    WideDeleteFile(fileName);
    return true;
}

UnicodeString TZOLVBookmarksConverter::RadioNotes(const UnicodeString& genres, Integer bitrate,
                                                  Integer format) {
    static const char16_t* const kFormats[] = {u"MP3", u"AAC", u"AAC+", u"OGG"};
    TStringArray parts;
    if (!genres.empty()) parts.push_back(genres);
    if (bitrate > 0) parts.push_back(IntToStr(bitrate) + u" kbps");
    // Formats count from 1, hence the shifted index; other values add nothing. "Rock", 128 and 3
    // give "Rock 128 kbps AAC+", while an empty genre with two zeros gives an empty text.
    if (format >= 1 && format <= 4) parts.push_back(kFormats[format - 1]);
    UnicodeString notes;
    for (const auto& p : parts) {
        if (!notes.empty()) notes += u' ';
        notes += p;
    }
    return notes;
}

bool TZOLVBookmarksConverter::ImportRadioCatalog(TZOLVBookmarkGroup* target, const UnicodeString& fileName) {
    // Opening would make an empty database where there is none.
    if (!WideFileExists(fileName)) return false;
    bool read = false;
    {
        // The enclosing block closes the database before the file is deleted below.
        std::unique_ptr<TVUXSQLiteBase> db = rtl::Create<TVUXSQLiteBase>(fileName);
        TVUXSQLiteTable* raw = nullptr;
        if (db->Exec(u"SELECT * FROM RADIOCAT", raw)) {
            std::unique_ptr<TVUXSQLiteTable> table(raw);
            auto text = [&](const char16_t* column) {
                // A column the table lacks reads as empty text, or as 0 for numbers, so the row is
                // still imported.
                const Integer index = table->GetFieldIndex(column);
                return index >= 0 ? table->ReadStr(index) : UnicodeString();
            };
            auto number = [&](const char16_t* column) {
                const Integer index = table->GetFieldIndex(column);
                return index >= 0 ? Integer(table->ReadInt(index)) : 0;
            };
            target->BeginUpdate();
            // A successful Exec already stands on the first row, so the row is read before
            // NextRecord moves on.
            do {
                TZOLVBookmark* bookmark = target->AddBookmarkFor(text(u"sLnk"), text(u"sName"), 0);
                bookmark->SetNotes(RadioNotes(text(u"sGenres"), number(u"sBPS"), number(u"sFmt")));
            } while (table->NextRecord());
            target->EndUpdate();
            read = true;
        } else {
            // No rows is a catalogue read; a file that is no such database stays where it is.
            read =
                db->ExecInt(u"SELECT count(*) FROM sqlite_master WHERE type='table' AND name='RADIOCAT'") > 0;
        }
    }
    if (read) WideDeleteFile(fileName);
    return read;
}

// ---- The process-wide manager ----

namespace {
std::unique_ptr<TZOLVBookmarksManager> gBookmarks;
} // namespace

TZOLVBookmarksManager* BookmarksManager() {
    if (!gBookmarks) {
        // Stored before Load runs, so a call of BookmarksManager() during loading gets this object
        // instead of building a second one.
        gBookmarks = rtl::Create<TZOLVBookmarksManager>(ConfigGetPath(ZOLV_PATH_PROFILE));
        gBookmarks->Load();
    }
    return gBookmarks.get();
}

// Null before the first use and after BookmarksManagerFree; asking does not create or load
// anything.
TZOLVBookmarksManager* BookmarksManagerIfExists() {
    return gBookmarks.get();
}

void BookmarksManagerFree() {
    gBookmarks.reset();
}

RTL_REGISTER_UNIT("ZOLV3", 950, "ZOLV.Bookmarks", nullptr, &BookmarksManagerFree);

// ---- Adding ----

bool CanBookmarkPlaying() {
    // Asks for an existing controller, so a mere check does not create one.
    TZOLVPlaybackController* controller = PlaybackControllerIfExists();
    return controller && controller->Player().GetHasAudioStream() &&
           controller->CurrentTrackInfo().IsItemValid();
}

TZOLVBookmark* AddPlayingBookmark() {
    if (!CanBookmarkPlaying()) return nullptr;
    TZOLVPlaybackController* controller = PlaybackController();
    TZOLVPlaylistItem* entry = controller->CurrentTrackInfo().Item();
    const double position = controller->Player().GetPosition();
    // Whole seconds, rounded down: 95.7 becomes 95. A negative, infinite or undefined position
    // becomes 0, which also keeps the conversion from meeting such a value.
    const Integer seconds = std::isfinite(position) && position > 0 ? Integer(std::trunc(position)) : 0;
    return BookmarksManager()->AddBookmarkFor(entry->GetFileName(), entry->GetMainLineText(), seconds);
}

void AddSelectionBookmarks(TZOLVPlaylistStorage* playlist) {
    if (!playlist) return;
    TZOLVPlaylistItems selection(nullptr, false);
    playlist->GetSelection(&selection);
    std::vector<TZOLVPlaylistItem*> entries;
    for (Integer i = 0; i < selection.Count(); ++i)
        entries.push_back(selection.GetItem(i));
    // An empty selection is passed on as it is and means the playing track there.
    AddEntriesBookmarks(entries);
}

void AddEntriesBookmarks(const std::vector<TZOLVPlaylistItem*>& entries) {
    UnicodeString playing;
    if (CanBookmarkPlaying()) playing = PlaybackController()->CurrentTrackInfo().GetFileName();
    // No entries, or just the playing one, means a bookmark at the current position. Among several
    // entries the playing one gets position 0 like the others. If nothing can be bookmarked as
    // playing, an empty list adds nothing.
    if (entries.empty() ||
        (entries.size() == 1 && !playing.empty() && WideSameText(entries[0]->GetFileName(), playing))) {
        AddPlayingBookmark();
        return;
    }
    TZOLVBookmarksManager* manager = BookmarksManager();
    // One notice and one save for the whole selection.
    manager->BeginUpdate();
    for (TZOLVPlaylistItem* entry : entries)
        manager->AddBookmarkFor(entry->GetFileName(), entry->GetMainLineText(), 0);
    manager->EndUpdate();
}

void AddBookmark(bool playing) {
    if (playing)
        AddPlayingBookmark();
    else
        AddSelectionBookmarks(PlaylistController()->GetActiveStorage());
}

// ---- Opening ----

namespace {
std::function<bool()>& AltPressedProc() {
    static std::function<bool()> proc;
    return proc;
}
} // namespace

std::function<bool()> TZOLVBookmarksHelper::SetAltPressed(std::function<bool()> proc) {
    // Returns the former function so that the caller can put it back. An empty one brings back the
    // real keyboard state.
    return std::exchange(AltPressedProc(), std::move(proc));
}

void TZOLVBookmarksHelper::OpenBookmarks(TVUXStringList* list, bool play, Integer playIndex) {
    if (!list || list->Count() == 0) return;
    TZOLVPlaylistController* controller = PlaylistController();
    // The separate playlist is used just for playing, and when the option asks for it; adding
    // without playing goes to the active playlist.
    TZOLVPlaylistStorage* target = play && PlaylistTools().OpenBookmarksInSeparatePlaylist
                                       ? controller->GetStorage(u"Bookmarks", true, false, true)
                                       : controller->GetActiveStorage();
    if (!target) return;
    // The content has to be there before it is counted and searched, or firstAdded and the
    // duplicate check would work on an incomplete list.
    target->ContentNeeded();
    const Integer firstAdded = target->GetItemsCount();
    target->ContentLock();
    try {
        for (Integer i = 0; i < list->Count(); ++i) {
            const UnicodeString fileName = list->GetString(i);
            TZOLVPlaylistItem* existing = nullptr;
            // A file already in the playlist is not added again, which also covers a name that
            // occurs twice in the list.
            if (fileName.empty() || target->FindFile(fileName, existing)) continue;
            if (IsUrlFileName(fileName)) {
                // The list may carry other objects or none; the cast then gives null and the
                // address goes in without a title.
                auto* bookmark = dynamic_cast<TZOLVBookmark*>(list->GetObject(i));
                target->AddURL(fileName, bookmark ? bookmark->Title() : UnicodeString());
            } else {
                // The add must be finished on return, because the search for playIndex below
                // relies on the entries being there.
                target->Add(fileName, psaoSortItems | psaoRecursive | psaoNoThreading, -1);
            }
        }
    } catch (...) {
        target->ContentUnlock();
        throw;
    }
    target->ContentUnlock();
    if (!play) return;

    TZOLVPlaylistItem* entry = nullptr;
    Integer startMs = 0;
    // playIndex counts in the list, not in the playlist. Skipped duplicates and expanded folders
    // shift the places, so the entry is found by its file name.
    if (playIndex >= 0 && playIndex < list->Count() && target->FindFile(list->GetString(playIndex), entry)) {
        // GetKeyState is negative while the key is down.
        const bool alt = AltPressedProc() ? AltPressedProc()() : GetKeyState(VK_MENU) < 0;
        auto* bookmark = dynamic_cast<TZOLVBookmark*>(list->GetObject(playIndex));
        // Bookmarks hold seconds and the player takes milliseconds: 95 becomes 95000. With Alt
        // held, playing starts at the beginning.
        if (bookmark && !alt) startMs = bookmark->Position() * 1000;
        PlaybackController()->PlayStorage(target, entry->GetAbsoluteIndex(), startMs);
    } else {
        // Without a usable playIndex, playing starts at the place where the new entries begin.
        PlaybackController()->PlayStorage(target, firstAdded, 0);
    }
}
