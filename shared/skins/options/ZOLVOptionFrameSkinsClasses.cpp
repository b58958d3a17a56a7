/*
 * Keeps the list of skins, reads their details on a worker thread and paints them as rows.
 * Enumeration yields bare file names; painting a row whose details are unread starts a scan, which
 * reads each file and hands the result back through Synchronize into a cache that outlasts
 * reloads. The list owns the selection and the view mirrors it, with syncing_ and comparisons of
 * the index stopping the echo between them. The scan thread uses the list, so it must have ended
 * before the list goes.
 */
#include "shared/skins/options/ZOLVOptionFrameSkinsClasses.h"

#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/skins/manager/RUK.Manager.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVSkinListScanThread)

namespace {

// Lower case makes names that differ only in case share one cache entry, in line with the
// comparison in Find.
UnicodeString Key(const UnicodeString& fileName) {
    return vuxLowerCase(fileName);
}

} // namespace

// Until the scan delivers the real details, the file name serves as the title that is painted and
// searched.
TZOLVSkinCachedInfo::TZOLVSkinCachedInfo(const UnicodeString& fileName)
    : FileName(fileName), details_(std::make_unique<TRUKSkinDetails>()) {
    details_->Name = fileName;
}

// Every word of the mask must occur somewhere in the text, in any order, as part of a word and
// regardless of case. "blue da" matches "Dark Blue"; an empty mask matches everything.
bool ZOLVSkinMaskMatches(const UnicodeString& mask, const UnicodeString& text) {
    UnicodeString rest = vuxLowerCase(text);
    const UnicodeString lower = vuxLowerCase(mask);
    std::size_t start = 0;
    while (start < lower.size()) {
        std::size_t end = lower.find(u' ', start);
        if (end == UnicodeString::npos) end = lower.size();
        // Leading or doubled spaces give an empty word, which is skipped.
        if (end > start) {
            const UnicodeString word = lower.substr(start, end - start);
            // A found word is overwritten with null characters, not cut out, so its neighbours
            // cannot join into a false match. With the mask "b ac", the text "abc" becomes a,
            // null, c, and "ac" is not found.
            const std::size_t at = rest.find(word);
            if (at == UnicodeString::npos) return false;
            // Taken: a second equal word needs an occurrence of its own.
            rest.replace(at, word.size(), UnicodeString(word.size(), u'\0'));
        }
        start = end + 1;
    }
    return true;
}

// ---- Scan thread

TZOLVSkinListScanThread::TZOLVSkinListScanThread(TZOLVSkinList* list, std::vector<UnicodeString> fileNames)
    : TVUXThread(true), list_(list), fileNames_(std::move(fileNames)) {}

// Works on its own copy of the names, so the list may change its items meanwhile. Termination is
// checked between files: a stop waits for the file being read.
void TZOLVSkinListScanThread::Execute() {
    for (const UnicodeString& fileName : fileNames_) {
        if (Terminated()) return;
        auto details = std::make_unique<TRUKSkinDetails>();
        if (fileName.empty()) {
            // The built-in skin's details come from the program's own package.
            TRUKSkin skin;
            if (rukLoadBuiltinSkin(&skin)) details->Assign(&skin.Details());
            if (details->Name.empty()) details->Name = u"Default";
        } else if (!list_->Manager()->LoadSkinDetails(list_->Manager()->GetFullFileName(fileName),
                                                      details.get())) {
            // Clear removes whatever the failed load may have filled in. The file still gets an
            // entry, so it counts as read and is not tried again at each repaint.
            details->Clear();
            details->Name = fileName;
            details->Info = u"Unsupported format";
        }
        // The raw pointer keeps the lambda copyable, which a captured unique_ptr would not.
        // Ownership is taken up again inside the call, on the main thread, where the cache is
        // changed and the repaint requested.
        TRUKSkinDetails* read = details.release();
        Synchronize([this, &fileName, read] {
            list_->DetailsRead(fileName, std::unique_ptr<TRUKSkinDetails>(read));
        });
    }
}

// ---- List

TZOLVSkinList::TZOLVSkinList(TRUKSkinManager* manager) : manager_(manager) {}

// The callbacks go first, so a result that still arrives while the scan is being stopped calls
// nobody.
TZOLVSkinList::~TZOLVSkinList() {
    OnSelectionChange = nullptr;
    OnItemsChange = nullptr;
    OnRepaint = nullptr;
    StopScan();
}

bool TZOLVSkinList::Scanning() const {
    return thread_ && !thread_->Finished();
}

// The thread object is freed only after it has ended, because Execute uses the list and its own
// file names up to its last step.
void TZOLVSkinList::StopScan() {
    if (!thread_) return;
    thread_->Terminate();
    thread_->WaitFor();
    thread_.reset();
}

// Unlike StopScan this does not ask the thread to end, so the remaining files are read.
void TZOLVSkinList::WaitForScan() {
    if (!thread_) return;
    thread_->WaitFor();
    thread_.reset();
}

// Gives the one entry for a file name, creating it on first use. Each entry is a separate heap
// object that neither Reload nor DeleteSkin removes, so the pointers in items_ and in the view's
// rows stay valid.
TZOLVSkinCachedInfo* TZOLVSkinList::CachedInfo(const UnicodeString& fileName) {
    std::unique_ptr<TZOLVSkinCachedInfo>& slot = cache_[Key(fileName)];
    if (!slot) slot = std::make_unique<TZOLVSkinCachedInfo>(fileName);
    return slot.get();
}

// Runs on the main thread by way of Synchronize. Only the cache entry changes: a search is not
// repeated, so text in the new details is first found at the next Reload.
void TZOLVSkinList::DetailsRead(const UnicodeString& fileName, std::unique_ptr<TRUKSkinDetails> details) {
    TZOLVSkinCachedInfo* info = CachedInfo(fileName);
    info->SetDetails(std::move(details));
    info->Queried = true;
    if (OnRepaint) OnRepaint();
}

// Rebuilds the items from the manager and keeps the selection where it can. The raised lock keeps
// a repaint triggered by the callbacks from starting a scan before the rebuild is done.
void TZOLVSkinList::Reload(const UnicodeString& mask) {
    ++updateLock_;
    struct TUnlock {
        Integer& Lock;
        ~TUnlock() { --Lock; }
    } unlock{updateLock_};
    StopScan();
    TZOLVSkinCachedInfo* selected = GetSelected();
    const bool hadSelection = selected != nullptr;
    // Copied as a name, since the old index means nothing after the items are rebuilt.
    const UnicodeString selectedName = hadSelection ? selected->FileName : UnicodeString();
    items_.clear();
    itemIndex_ = -1;
    manager_->Enumerate([&](const UnicodeString& fileName) {
        TZOLVSkinCachedInfo* info = CachedInfo(fileName);
        bool add = mask.empty() || ZOLVSkinMaskMatches(mask, fileName);
        // Details that have not been read cannot match, so such a skin is found by its file name
        // alone. All words must occur in the same field: one in the name and another in the author
        // do not add up to a match.
        if (!add && info->Queried) {
            TRUKSkinDetails& d = info->Details();
            add = ZOLVSkinMaskMatches(mask, d.Name) || ZOLVSkinMaskMatches(mask, d.Author) ||
                  ZOLVSkinMaskMatches(mask, d.Info);
        }
        if (add) items_.push_back({info});
    });
    if (hadSelection) {
        const Integer index = Find(selectedName);
        if (index >= 0) itemIndex_ = index;
    }
    // Without a search the first skin is selected when the old one is gone. A search that filters
    // out the selected skin leaves nothing selected.
    if (itemIndex_ < 0 && mask.empty() && !items_.empty()) itemIndex_ = 0;
    // The view must have its new rows before the selection is announced, because the page then
    // moves the view to the selected row.
    if (OnItemsChange) OnItemsChange();
    if (OnSelectionChange) OnSelectionChange();
    if (OnRepaint) OnRepaint();
}

Integer TZOLVSkinList::Find(const UnicodeString& fileName) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (WideSameText(items_[i].Info->FileName, fileName)) return static_cast<Integer>(i);
    return -1;
}

// An empty name is the built-in skin and is looked up as it is. A name that is not listed clears
// the selection.
void TZOLVSkinList::SelectSkin(const UnicodeString& fileName) {
    SetItemIndex(Find(fileName.empty() ? fileName : WideExtractFileName(fileName)));
}

// Any index out of range means no selection. An unchanged index is not announced, which also ends
// the round trip when the view reports back a selection it was just given.
void TZOLVSkinList::SetItemIndex(Integer index) {
    if (index < -1 || index >= Count()) index = -1;
    if (index == itemIndex_) return;
    itemIndex_ = index;
    if (OnSelectionChange) OnSelectionChange();
}

// A skin already listed is only selected; a new one goes to the end without regard to the search.
// With the old scan stopped, the next paint can start one that includes the new item.
void TZOLVSkinList::AddSkin(const UnicodeString& fileName) {
    StopScan();
    const UnicodeString name = WideExtractFileName(fileName);
    Integer index = Find(name);
    if (index < 0) {
        items_.push_back({CachedInfo(name)});
        index = Count() - 1;
        if (OnItemsChange) OnItemsChange();
    }
    SetItemIndex(index);
    if (OnRepaint) OnRepaint();
}

TZOLVSkinCachedInfo* TZOLVSkinList::GetSelected() const {
    return itemIndex_ >= 0 && itemIndex_ < Count() ? Item(itemIndex_) : nullptr;
}

bool TZOLVSkinList::GetCanDelete() const {
    TZOLVSkinCachedInfo* selected = GetSelected();
    return selected && !selected->FileName.empty();
}

void TZOLVSkinList::DeleteSkin() {
    if (!GetCanDelete()) return;
    StopScan();
    const Integer index = itemIndex_;
    items_.erase(items_.begin() + index);
    // No row is selected while the view refills, as the old index now points at another skin.
    itemIndex_ = -1;
    if (OnItemsChange) OnItemsChange();
    // Selects the skin that moved up into the gap, or the new last one. Of five items, deleting
    // index 1 selects 1 again, and deleting index 4 selects min(4, 3) = 3.
    SetItemIndex(std::min(index, Count() - 1));
    // When the last item is gone the index stays at -1 and SetItemIndex announces nothing, so the
    // callback is made here.
    if (itemIndex_ < 0 && OnSelectionChange) OnSelectionChange();
    if (OnRepaint) OnRepaint();
}

// Called from painting, so it must be cheap to repeat: it returns during an update or a running
// scan, and starts no thread when all items are read. A finished thread is freed before a new one
// takes its place.
void TZOLVSkinList::SkinInfoNeeded() {
    if (updateLock_ > 0 || Scanning()) return;
    if (thread_) thread_.reset();
    std::vector<UnicodeString> names;
    for (const TZOLVSkinListItem& item : items_)
        if (!item.Info->Queried) names.push_back(item.Info->FileName);
    if (names.empty()) return;
    thread_.reset(rtl::New<TZOLVSkinListScanThread>(this, std::move(names)));
    thread_->Start();
}

// ---- View

ZOLV_CLASS_IMPL(TZOLVSkinListView)

TZOLVSkinListView::TZOLVSkinListView(TComponent* owner, TZOLVSkinList* list)
    : TVUXCustomListView(owner), list_(list) {
    // Without columns and cells the whole row is left to DrawLine.
    GetOptionsColumns()->SetVisible(false);
    OptionsView()->SetCells({});
    OptionsContent()->SetItemHeight(TZOLVSkinList::ItemHeight);
    OnDrawLine = TVUXListViewDrawItemEvent(this, &TZOLVSkinListView::DrawLine);
    OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVSkinListView::SelectItem);
    list_->OnItemsChange = [this] { SyncItems(); };
    list_->OnRepaint = [this] {
        if (HandleAllocated()) Invalidate();
    };
    SyncItems();
}

TZOLVSkinListView::~TZOLVSkinListView() {
    list_->OnItemsChange = nullptr;
    list_->OnRepaint = nullptr;
}

// Refills the rows in the order of the list, so an index means the same in both. While syncing_ is
// set, selection events caused by clearing and adding rows are not written back to the list.
void TZOLVSkinListView::SyncItems() {
    syncing_ = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{syncing_};
    BeginUpdate();
    Clear();
    for (Integer i = 0; i < list_->Count(); ++i)
        Add()->Data = list_->Item(i);
    EndUpdate();
    SetItemIndex(list_->ItemIndex());
}

// Ends at once when both indexes agree, as they do when the change came from a click in the view.
void TZOLVSkinListView::SyncSelection() {
    if (syncing_ || ItemIndex() == list_->ItemIndex()) return;
    syncing_ = true;
    SetItemIndex(list_->ItemIndex());
    syncing_ = false;
}

void TZOLVSkinListView::MakeSelectedVisible() {
    if (list_->ItemIndex() >= 0) MakeVisible(list_->ItemIndex());
}

void TZOLVSkinListView::SelectItem(TObject*, TVUXListViewItem*) {
    if (!syncing_) list_->SetItemIndex(ItemIndex());
}

void TZOLVSkinListView::DrawLine(TCanvas* canvas, TRect& r, Integer row, TVUXListViewItem* item) {
    auto* info = item ? static_cast<TZOLVSkinCachedInfo*>(item->Data) : nullptr;
    if (!info || !canvas) return;
    // Details are requested only when an unread row is painted; until they arrive the row shows
    // what its entry already has.
    if (!info->Queried) list_->SkinInfoNeeded();
    TZOLVSkinListPainter::DrawSkinItem(canvas->Handle(), r, GetItemColor(row), info);
    // Drawn whole: nothing of the default row painting follows.
    r = TRect();
}

// ---- Painter

void TZOLVSkinListPainter::MakeNoPreview(TVUXBitmap& bitmap) {
    bitmap.SetSize(120, 90);
    HDC dc = bitmap.Canvas();
    acFillRect(dc, bitmap.GetClientRect(), clWhite);
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, clSilver);
    WideTextDraw(dc, u"(no preview)", bitmap.GetClientRect(), taCenter, taVerticalCenter);
    // A font must not be deleted while it is selected into the device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(font);
}

void TZOLVSkinListPainter::DrawSkinItem(HDC dc, const TRect& rect, TColor color, TZOLVSkinCachedInfo* info) {
    acFillRect(dc, rect, color);
    TRect content = rect;
    content = TRect{rect.Left + 6, rect.Top + 6, rect.Right - 6, rect.Bottom - 6};
    TRUKSkinDetails& details = info->Details();
    // The placeholder is stored in the entry's own details, so it is drawn once and not at each
    // paint.
    if (details.Preview().Empty()) MakeNoPreview(details.Preview());
    const TVUXBitmap& preview = details.Preview();
    // Centres the picture in a column 125 pixels wide: one of 120 pixels starts (125 - 120) / 2 =
    // 2 pixels in. The text begins at 131, after a gap of 6.
    const Integer x = content.Left + (125 - preview.Width()) / 2;
    const Integer y = content.Top + (content.Height() - preview.Height()) / 2;
    // The frame 2 pixels outside the picture: grey top-left, white bottom-right.
    acFillRect(dc, TRect{x - 2, y - 2, x + preview.Width() + 2, y + preview.Height() + 2}, TColor(0x808080));
    acFillRect(dc, TRect{x - 1, y - 1, x + preview.Width() + 2, y + preview.Height() + 2}, clWhite);
    const_cast<TVUXBitmap&>(preview).DrawTo(dc, x, y);

    SetBkMode(dc, TRANSPARENT);
    TRect text{content.Left + 131, content.Top, content.Right, content.Bottom};
    HFONT bold = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    HFONT regular = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    HGDIOBJ old = SelectObject(dc, bold);
    SetTextColor(dc, clBlack);
    WideTextDraw(dc, details.Name, text, taLeftJustify, taAlignTop, true);
    SelectObject(dc, regular);
    text.Top += 14;
    WideTextDraw(dc, details.Author, text, taLeftJustify, taAlignTop, true);
    text.Top += 16;
    // The info sits at the bottom with every line it wraps into, not only those it breaks at:
    // a long one-line info would keep its first line only.
    RECT wrapped{text.Left, 0, text.Right, 0};
    DrawTextW(dc, details.Info.c_str(), Integer(details.Info.size()), &wrapped,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // Moves the info to the bottom, but not above the line below the author. If that line is at 40
    // and the bottom at 100, an info 28 high starts at 72, while one 80 high starts at 40 and not
    // at 20.
    text.Top = std::max(text.Top, text.Bottom - std::max<Integer>(wrapped.bottom - wrapped.top, 14));
    SetTextColor(dc, TColor(0x808080));
    WideTextDraw(dc, details.Info, text, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(bold);
    DeleteObject(regular);

    // The separator fades from grey to almost white: at a width of 300 the level is 200 at the
    // left, 227 in the middle and 254 at the last pixel.
    const Integer width = std::max(1, rect.Width());
    for (Integer i = 0; i < rect.Width(); ++i) {
        const Integer c = 200 + 55 * i / width;
        acFillRect(dc, TRect{rect.Left + i, rect.Bottom - 1, rect.Left + i + 1, rect.Bottom}, RGB(c, c, c));
    }
}
