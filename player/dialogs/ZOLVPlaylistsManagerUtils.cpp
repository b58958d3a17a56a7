/*
 * Turns the selected rows of the playlists list into searchable entries. A row stands either for
 * an open playlist or for a bare file name, and the helper's TakeSelection sorts the selected rows
 * into these two kinds. Their entries are gathered on the first Cache call after that, from memory
 * for open playlists and through the format manager for files. The text match at the end works on
 * plain strings and needs none of this state.
 */
#include "player/dialogs/ZOLVPlaylistsManagerUtils.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"

ZOLV_CLASS_IMPL(TZOLVPlaylistManagerItem)

// ---- Items ----

void TZOLVPlaylistManagerItem::SetStorage(TZOLVPlaylistStorage* storage) {
    // Copied before the pointer is overwritten, so a row whose playlist goes away still has a name
    // and path to show.
    if (storage_ && !storage) fileName_ = storage_->GetFileName();
    storage_ = storage;
    Refresh();
}

void TZOLVPlaylistManagerItem::SetFileName(const UnicodeString& fileName) {
    fileName_ = fileName;
}

void TZOLVPlaylistManagerItem::Refresh() {
    SetChecked(storage_ != nullptr);
    // Only a read-only playlist locks its box; a row without a playlist keeps it enabled so that
    // it can be checked.
    SetCheckEnabled(!storage_ || !storage_->GetReadOnly());
    // Image 1 marks a read-only playlist, 0 a writable one, and -1 leaves a file row without an
    // image.
    SetImageIndex(storage_ ? (storage_->GetReadOnly() ? 1 : 0) : -1);
    Invalidate();
}

UnicodeString TZOLVPlaylistManagerItem::GetString(Integer index) const {
    switch (index) {
    case 0:
        return storage_ ? storage_->GetName() : WideExtractFileNameWithoutExt(fileName_);
    case 1:
        return storage_ ? storage_->GetFileName() : fileName_;
    default:
        return {};
    }
}

// ---- Content cache ----

namespace {

// Rows for the entries a reader delivers from a playlist file, numbered from 0 in that file.
class TZOLVPlaylistsManagerContentHelper : public TInterfacedObject, public IZOLVPlaylistReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPlaylistReceiver)
public:
    TZOLVPlaylistsManagerContentHelper(TZOLVPlaylistManagerContentCache* cache, const UnicodeString& name)
        : cache_(cache), name_(name) {}
    void PlaylistReceiveGroup(const UnicodeString&, bool) override {}
    void PlaylistReceiveItem(const UnicodeString& fileName, Integer, INUQFileInfo* info) override {
        // The index advances for entries without tag info too, so it stays the position in the
        // file; groups and meta data don't count.
        cache_->Add({nullptr, fileName, index_++, name_,
                     TZOLVPlaylistManagerContentCache::TitleOf(fileName, info ? info->GetData() : nullptr)});
    }
    void PlaylistReceiveMeta(TZOLVPlaylistMetaTag, const UnicodeString&) override {}

private:
    TZOLVPlaylistManagerContentCache* cache_;
    UnicodeString name_;
    Integer index_ = 0;
};

} // namespace

UnicodeString TZOLVPlaylistManagerContentCache::TitleOf(const UnicodeString& fileName,
                                                        TNUQCustomFileInfo* info) {
    const UnicodeString title = info ? FormatFileInfo(u"%IF(%R,%R - %T,%T)", info, 0) : UnicodeString();
    // No record, or a record that formats to nothing, falls back to the file name.
    return title.empty() ? GetTitleFromFileName(fileName) : title;
}

void TZOLVPlaylistManagerContentCache::Build(const std::vector<TZOLVPlaylistStorage*>& playlists,
                                             const std::vector<UnicodeString>& files) {
    items_.clear();
    for (TZOLVPlaylistStorage* p : playlists) {
        // The pointers were stored when the selection was taken, so each is checked with the
        // controller before it is used.
        if (!PlaylistController()->IsValid(p)) continue;
        p->ContentNeeded();
        for (Integer i = 0; i < p->GetItemsCount(); ++i) {
            TZOLVPlaylistItem* e = p->GetItem(i);
            items_.push_back({p, e->GetFileName(), i, p->GetName(), TitleOf(e->GetFileName(), e)});
        }
    }
    for (const UnicodeString& f : files) {
        // The reference is held here for the whole load; the helper keeps a plain pointer to this
        // cache.
        ComPtr<TZOLVPlaylistsManagerContentHelper> helper(
            rtl::New<TZOLVPlaylistsManagerContentHelper>(this, WideExtractFileNameWithoutExt(f)));
        PlaylistFormatManager()->Load(f, helper.Get(), {prsTags, prsContent});
    }
}

// ---- Search ----

namespace {

// "*" any run, "?" one character, on upper-cased texts.
bool WildMatch(const UnicodeString& mask, const UnicodeString& text) {
    // star is the last "*" taken in the mask and mark the text position where its run ends. On a
    // mismatch the run grows by one character and matching resumes after the star. With "A*C" on
    // "ABCBC", the C at 2 leaves text over, so mark moves on to 3, then 4, where the last C fits.
    std::size_t m = 0, t = 0, star = UnicodeString::npos, mark = 0;
    while (t < text.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == text[t])) {
            ++m;
            ++t;
        } else if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            mark = t;
        } else if (star != UnicodeString::npos) {
            m = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run, so "AB*" takes "AB".
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

} // namespace

bool PlaylistManagerSearchMatches(const UnicodeString& search, const UnicodeString& text) {
    const UnicodeString s = WideTrim(search);
    if (s.empty()) return true;
    if (s.find_first_of(u"*?") == UnicodeString::npos) return TVUXStringMask(s).Compare(text);
    // WildMatch compares characters exactly, so both sides are upper-cased first.
    return WildMatch(vuxUpperCase(s), vuxUpperCase(text));
}

// ---- Helper ----

void TZOLVPlaylistManagerHelper::TakeSelection() {
    playlists_.clear();
    files_.clear();
    focused_ = nullptr;
    auto* focusedItem = static_cast<TZOLVPlaylistManagerItem*>(list_->FocusedItem());
    for (Integer i = 0; i < list_->GetCount(); ++i) {
        auto* item = static_cast<TZOLVPlaylistManagerItem*>(list_->Items()->GetItem(i));
        if (!item->GetSelected()) continue;
        if (item->Storage())
            playlists_.push_back(item->Storage());
        else
            files_.push_back(item->FileName());
        // A focused row that isn't selected leaves the focus null.
        if (item == focusedItem) focused_ = item;
    }
    // Only the flag is cleared; the old entries stay until the next Cache call rebuilds them.
    DropCache();
}

// Null both without a focused row and when that row is a file.
TZOLVPlaylistStorage* TZOLVPlaylistManagerHelper::FocusedStorage() const {
    return focused_ ? focused_->Storage() : nullptr;
}

const TZOLVPlaylistManagerContentCache& TZOLVPlaylistManagerHelper::Cache() {
    if (!cacheBuilt_) {
        cache_.Build(playlists_, files_);
        cacheBuilt_ = true;
    }
    return cache_;
}
