/*
 * Keeps the list's rows, their groups, the selection and the focus, and sorts and regroups them
 * without any drawing. Items and lists report changes to the model, which collects them as pending
 * flags; they are processed at once, or when the outermost update ends. Processing sorts first,
 * then rebuilds the groups, then puts the rows in group order. Larger list changes run between
 * FilterBegin and FilterEnd, which hold one update open and carry the focused item over the
 * change. The model owns the items; the selection and the groups only refer to them.
 */
#include "runtime/controls/VUX.ListView.Items.h"

#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/UpdateScope.h"

#include <algorithm>
#include <limits>

ZOLV_CLASS_IMPL(TVUXListViewItem)
ZOLV_CLASS_IMPL(TVUXListViewStringItem)
ZOLV_CLASS_IMPL(TVUXListViewCustomItems)
ZOLV_CLASS_IMPL(TVUXListViewItems)
ZOLV_CLASS_IMPL(TVUXListViewGroupInfo)
ZOLV_CLASS_IMPL(TVUXListViewGroupInfoList)
ZOLV_CLASS_IMPL(TVUXListViewCustomSortHelper)
ZOLV_CLASS_IMPL(TVUXListViewSortHelper)
ZOLV_CLASS_IMPL(TVUXListViewManualSortHelper)
ZOLV_CLASS_IMPL(TVUXListViewUserSortHelper)

// ---- Item ----

TVUXListViewItem::~TVUXListViewItem() {
    // Otherwise the group's list would keep a pointer to a destroyed item.
    if (group_) group_->RemoveLink(this);
    group_ = nullptr;
}

// Copies the texts, image, check state and Data pointer; Tag and group stay as they are. A null
// source just empties the item.
void TVUXListViewItem::Assign(TVUXListViewItem* source) {
    Clear();
    if (!source) return;
    for (Integer i = 0; i < source->GetCount(); ++i)
        Add(source->GetString(i));
    SetImageIndex(source->ImageIndex());
    SetChecked(source->Checked());
    SetCheckEnabled(source->CheckEnabled());
    Data = source->Data;
}

// Works even when checking is disabled, since only ToggleChecked and the check-all helper look at
// that flag. An unchanged value raises no event.
void TVUXListViewItem::SetChecked(bool value) {
    if (checked_ == value) return;
    checked_ = value;
    if (listView_) listView_->ItemChecked(this);
}

void TVUXListViewItem::ToggleChecked() {
    if (checkEnabled_) SetChecked(!checked_);
}

void TVUXListViewItem::SetCheckEnabled(bool value) {
    if (checkEnabled_ == value) return;
    checkEnabled_ = value;
    if (listView_) listView_->RepaintView();
}

void TVUXListViewItem::SetImageIndex(Integer value) {
    if (imageIndex_ == value) return;
    imageIndex_ = value;
    if (listView_) listView_->RepaintView();
}

// Links to the new group and leaves the old one before group_ changes. Null takes the item out of
// its group. The content change is recorded because rows have to stand together by group.
void TVUXListViewItem::SetGroup(TVUXListViewGroupInfo* group) {
    if (group_ == group) return;
    if (group) group->AddLink(this);
    if (group_) group_->RemoveLink(this);
    group_ = group;
    if (listView_) listView_->AddPendingChanges({lvsContent});
}

// A column of -1 stands for the whole row, as Clear reports it. A re-sort is requested only if the
// column takes part in sorting, but the groups are always rebuilt, as a group name may depend on
// any text.
void TVUXListViewItem::DoDataChanged(Integer column) {
    if (!listView_) return;
    TVUXListViewColumns* columns = listView_->GetColumns();
    const bool sortColumn = column == -1 || (columns && columns->IsValid(column) &&
                                             columns->GetItem(column)->SortDirection != lvsdNone);
    if (sortColumn)
        listView_->AddPendingChanges({lvsGroup, lvsSortColumnData});
    else
        listView_->AddPendingChanges({lvsGroup});
}

Integer TVUXListViewItem::GetIndex() const {
    return listView_ ? listView_->Items()->IndexOf(this) : -1;
}

// Reads a flag which the model keeps in step with its selection list, so no search is needed.
bool TVUXListViewItem::GetSelected() const {
    return inSelection_;
}

bool TVUXListViewItem::GetIncSearching() const {
    return listView_ && listView_->Selected() == this && listView_->GetIncSearching();
}

void TVUXListViewItem::Invalidate() {
    if (listView_) listView_->InvalidateItemRect(GetBounds());
}

// Top and Height are relative to the table's content, and the scroll offset is added on top. With
// the content at 30, Top 100, an offset of -40 and Height 20, the row spans 90 to 110. Group
// header and footer lie inside these bounds.
TRect TVUXListViewItem::GetBounds() const {
    if (!listView_) return TRect();
    const TRect content = listView_->GetTableContentRect();
    const TPoint offset = listView_->GetTableContentOffset();
    return TRect(content.Left + offset.X, content.Top + Top + offset.Y, content.Right + offset.X,
                 content.Top + Top + Height + offset.Y);
}

Integer TVUXListViewItem::GetHeaderHeight() const {
    return group_ ? group_->GetLinkHeaderHeight(this) : 0;
}

Integer TVUXListViewItem::GetFooterHeight() const {
    return group_ ? group_->GetLinkFooterHeight(this) : 0;
}

TRect TVUXListViewItem::GetHeaderBounds() const {
    TRect r = GetBounds();
    r.Bottom = r.Top + GetHeaderHeight();
    return r;
}

TRect TVUXListViewItem::GetFooterBounds() const {
    TRect r = GetBounds();
    r.Top = r.Bottom - GetFooterHeight();
    return r;
}

// What remains between group header and footer. An item without a group has zero for both heights,
// so this equals GetBounds.
TRect TVUXListViewItem::GetContentBounds() const {
    TRect r = GetBounds();
    r.Top += GetHeaderHeight();
    r.Bottom -= GetFooterHeight();
    return r;
}

TRect TVUXListViewItem::GetCheckBoxRect() const {
    return listView_ ? listView_->CalculateItemCheckBoxRect(this, GetContentBounds()) : TRect();
}

TRect TVUXListViewItem::GetImageRect() const {
    return listView_ ? listView_->CalculateItemImageRect(this, GetContentBounds()) : TRect();
}

TRect TVUXListViewItem::GetHeaderCheckBoxBounds() const {
    return listView_ ? listView_->CalculateGroupCheckBoxRect(this, GetHeaderBounds()) : TRect();
}

// Goes from small areas to the larger ones around them: the check box and the image come before
// the content, the header's check box before the header. Index is an item index for the item kinds
// and a group index for the group kinds; a miss leaves lvhtNone and -1.
void TVUXListViewItem::CalculateHitTest(TVUXListViewHitTestInfo& info) const {
    info.HitKind = lvhtNone;
    info.Index = -1;
    const TPoint p = info.Point;
    if (!GetBounds().Contains(p)) return;
    const Integer groupIndex = group_ ? group_->GetIndex() : -1;
    if (GetCheckBoxRect().Contains(p)) {
        info.HitKind = lvhtItemCheckBox;
        info.Index = GetIndex();
    } else if (GetImageRect().Contains(p)) {
        info.HitKind = lvhtItemImage;
        info.Index = GetIndex();
    } else if (GetContentBounds().Contains(p)) {
        info.HitKind = lvhtItem;
        info.Index = GetIndex();
    } else if (GetHeaderCheckBoxBounds().Contains(p)) {
        info.HitKind = lvhtGroupHeaderCheckBox;
        info.Index = groupIndex;
    } else if (GetHeaderBounds().Contains(p)) {
        info.HitKind = lvhtGroupHeader;
        info.Index = groupIndex;
    } else if (GetFooterBounds().Contains(p)) {
        info.HitKind = lvhtGroupFooter;
        info.Index = groupIndex;
    }
}

// ---- String item ----

TVUXListViewStringItem::~TVUXListViewStringItem() {
    // The base's destructor cannot reach our Clear.
    texts_.clear();
}

UnicodeString TVUXListViewStringItem::GetString(Integer index) const {
    return IsIndexValid(index) ? texts_[static_cast<size_t>(index)] : UnicodeString();
}

// A request below the number of texts is raised to that number, so nothing is cut off. capacity_
// is the item's own figure, which Add compares with, and not the vector's real capacity.
void TVUXListViewStringItem::SetCapacity(Integer value) {
    if (value == capacity_) return;
    value = std::max<Integer>(value, GetCount());
    capacity_ = value;
    if (static_cast<size_t>(value) < texts_.capacity()) texts_.shrink_to_fit();
    texts_.reserve(static_cast<size_t>(value));
}

void TVUXListViewStringItem::SetString(Integer index, const UnicodeString& text) {
    if (!IsIndexValid(index)) return;
    texts_[static_cast<size_t>(index)] = text;
    DoDataChanged(index);
}

Integer TVUXListViewStringItem::Add(const UnicodeString& text) {
    // Grows in steps of 16 up to 64 and by a quarter after that: 0, 16, 32, 48, 64, 80, 100, 125.
    if (GetCount() == capacity_) SetCapacity(capacity_ + (capacity_ > 63 ? capacity_ / 4 : 16));
    texts_.emplace_back();
    const Integer index = GetCount() - 1;
    // Storing through SetString makes a new text report its column in the same way as an edited
    // one.
    SetString(index, text);
    return index;
}

void TVUXListViewStringItem::Clear() {
    texts_.clear();
    texts_.shrink_to_fit();
    capacity_ = 0;
    DoDataChanged(-1);
}

// ---- Item lists ----

TVUXListViewCustomItems::~TVUXListViewCustomItems() {
    // The owner's handler must not run for items that go away with the list itself.
    OnChange = nullptr;
    Clear();
}

void TVUXListViewCustomItems::Notify(void* item, TListNotification action) {
    // A deleted item is announced while it still exists; an added one once it is in.
    if (action == lnDeleted && OnChange) OnChange(this, static_cast<TVUXListViewItem*>(item), action);
    TVUXObjectList::Notify(item, action);
    if (action != lnDeleted && OnChange) OnChange(this, static_cast<TVUXListViewItem*>(item), action);
}

Integer TVUXListViewCustomItems::FindItem(const void* data) const {
    for (Integer i = 0; i < Count(); ++i)
        if (GetItem(i)->Data == data) return i;
    return -1;
}

bool TVUXListViewCustomItems::FindItem(const void* data, TVUXListViewItem*& item) const {
    // Passes -1 on for a missing item; GetResult then relies on GetItem answering null for it.
    return GetResult(FindItem(data), item);
}

Integer TVUXListViewCustomItems::FindItem(const UnicodeString& text, Integer column) const {
    for (Integer i = 0; i < Count(); ++i) {
        TVUXListViewItem* item = GetItem(i);
        // Rows with too few texts are skipped, so a search for an empty text does not match a cell
        // that is not there.
        if (item->GetCount() > column && WideSameText(item->GetString(column), text)) return i;
    }
    return -1;
}

bool TVUXListViewCustomItems::FindItem(const UnicodeString& text, Integer column,
                                       TVUXListViewItem*& item) const {
    return GetResult(FindItem(text, column), item);
}

Integer TVUXListViewCustomItems::FindItemByTag(Integer tag) const {
    for (Integer i = 0; i < Count(); ++i)
        if (GetItem(i)->Tag == tag) return i;
    return -1;
}

// A binary search by Y, which requires the rows' bounds to ascend in list order without
// overlapping. With 7 rows it looks at index 3 first and then at 1 or 5. A Y in a gap, or a
// matching row whose bounds miss the X, gives false and null.
bool TVUXListViewCustomItems::FindItem(const TPoint& point, TVUXListViewItem*& item) const {
    item = nullptr;
    Integer lo = 0;
    Integer hi = Count() - 1;
    while (lo <= hi) {
        const Integer mid = (lo + hi) / 2;
        TVUXListViewItem* candidate = GetItem(mid);
        const TRect r = candidate->GetBounds();
        if (point.Y < r.Top)
            hi = mid - 1;
        else if (point.Y >= r.Bottom)
            lo = mid + 1;
        else {
            if (!r.Contains(point)) return false;
            item = candidate;
            return true;
        }
    }
    return false;
}

void TVUXListViewCustomItems::ValidateItem(TVUXListViewItem*& item) const {
    // The pointer is only looked up in the list, not followed, so it can be used on one whose item
    // may be gone.
    if (item && IndexOf(item) < 0) item = nullptr;
}

void TVUXListViewCustomItems::GetCheckUncheckInfo(bool& someChecked, bool& someUnchecked) const {
    someChecked = false;
    someUnchecked = false;
    // Stops as soon as both states were seen, since further items cannot change the answer.
    for (Integer i = 0; i < Count() && !(someChecked && someUnchecked); ++i) {
        if (GetItem(i)->Checked())
            someChecked = true;
        else
            someUnchecked = true;
    }
}

// Mixed items give cbGrayed; an empty list has seen neither state and gives cbUnchecked.
TCheckBoxState TVUXListViewCustomItems::GetCheckBoxState() const {
    bool someChecked = false;
    bool someUnchecked = false;
    GetCheckUncheckInfo(someChecked, someUnchecked);
    if (someChecked && someUnchecked) return cbGrayed;
    return someChecked ? cbChecked : cbUnchecked;
}

bool TVUXListViewCustomItems::GetResult(Integer index, TVUXListViewItem*& item) const {
    item = GetItem(index);
    return item != nullptr;
}

namespace {
// Sets the check mark on the items that allow it, under one update, so the view is processed once
// at the end. The scope exit closes the update also when an event handler raises. Without a model
// the items are still changed.
void vuxListViewCheckItems(TVUXListViewModel* listView, const TVUXListViewCustomItems* items, bool checked) {
    if (listView) listView->BeginUpdate();
    const rtl::ScopeExit unlock([listView] {
        if (listView) listView->EndUpdate();
    });
    for (Integer i = items->Count() - 1; i >= 0; --i) {
        TVUXListViewItem* item = items->GetItem(i);
        if (item && item->CheckEnabled()) item->SetChecked(checked);
    }
}
} // namespace

void TVUXListViewItems::CheckAll(bool checked) {
    vuxListViewCheckItems(listView_, this, checked);
}

// ---- Groups ----

TVUXListViewGroupInfo::TVUXListViewGroupInfo(const UnicodeString& caption, TVUXListViewGroupInfoList* list)
    : caption_(caption), list_(list) {}

TVUXListViewGroupInfo::~TVUXListViewGroupInfo() {
    // Items outlive their groups: make them forget this one.
    for (Integer i = 0; i < items_.Count(); ++i)
        items_.GetItem(i)->group_ = nullptr;
    items_.Clear();
}

Integer TVUXListViewGroupInfo::Compare(const TVUXListViewGroupInfo* group) const {
    return WideCompareStrings(caption_, group->caption_, false);
}

// The list may be changed directly only if ValidateGroupBounds is called afterwards, because
// FirstItem and LastItem are copies of its two ends.
void TVUXListViewGroupInfo::AddLink(TVUXListViewItem* item) {
    items_.Add(item);
    ValidateGroupBounds();
}

void TVUXListViewGroupInfo::RemoveLink(TVUXListViewItem* item) {
    items_.Remove(item);
    ValidateGroupBounds();
}

void TVUXListViewGroupInfo::ValidateGroupBounds() {
    FirstItem = items_.First();
    LastItem = items_.Last();
}

Integer TVUXListViewGroupInfo::GetIndex() const {
    return list_ ? list_->IndexOf(this) : -1;
}

TVUXListViewModel* TVUXListViewGroupInfo::GetParent() const {
    return list_ ? list_->ListView() : nullptr;
}

// True only if every item is selected, which also makes an empty group count as selected.
bool TVUXListViewGroupInfo::GetSelected() const {
    for (Integer i = 0; i < items_.Count(); ++i)
        if (!items_.GetItem(i)->GetSelected()) return false;
    return true;
}

void TVUXListViewGroupInfo::SetSelected(bool value) {
    TVUXListViewModel* lv = GetParent();
    if (!lv) return;
    const rtl::UpdateScope update(*lv);
    for (Integer i = items_.Count() - 1; i >= 0; --i)
        lv->Select(items_.GetItem(i), value);
}

// Only cbChecked sets the marks; cbGrayed clears them just as cbUnchecked does.
void TVUXListViewGroupInfo::SetCheckBoxState(TCheckBoxState state) {
    vuxListViewCheckItems(GetParent(), &items_, state == cbChecked);
}

TVUXListViewGroupInfoList::TVUXListViewGroupInfoList(TVUXListViewModel* listView)
    : TVUXObjectList(true), listView_(listView),
      groupClass_(listView ? listView->GetGroupInfoClass() : nullptr) {}

TVUXListViewGroupInfoList::~TVUXListViewGroupInfoList() {
    Clear();
}

// Compares the stored hash first and the text only when it matches. A hash of 0 means that the
// caller has none, and it is computed here. The search runs from the end, so a run of rows from
// the newest group finds it at the first step.
TVUXListViewGroupInfo* TVUXListViewGroupInfoList::FindItem(const UnicodeString& caption,
                                                           Cardinal hash) const {
    if (hash == 0) hash = ElfHash(caption, true);
    for (Integer i = Count() - 1; i >= 0; --i) {
        TVUXListViewGroupInfo* g = GetItem(i);
        if (g->Hash == hash && WideSameText(g->Caption(), caption)) return g;
    }
    return nullptr;
}

// Returns the existing group for a known caption, so each caption has one group in the list.
TVUXListViewGroupInfo* TVUXListViewGroupInfoList::AddItem(const UnicodeString& caption) {
    const Cardinal hash = ElfHash(caption, true);
    if (TVUXListViewGroupInfo* g = FindItem(caption, hash)) return g;
    TVUXListViewGroupInfo* g =
        groupClass_ ? groupClass_(caption, this) : new TVUXListViewGroupInfo(caption, this);
    // Has to be set before the next lookup: FindItem skips a group whose hash differs, and a
    // second group with the same caption would be created.
    g->Hash = hash;
    Add(g);
    return g;
}

void TVUXListViewGroupInfoList::Sort() {
    // The captions directly, not the groups' Compare: a group class does not change this order.
    ListSort(
        List(), Count(),
        [](void* a, void* b, void*) {
            return WideCompareStrings(static_cast<TVUXListViewGroupInfo*>(a)->Caption(),
                                      static_cast<TVUXListViewGroupInfo*>(b)->Caption(), false);
        },
        nullptr);
}

void TVUXListViewGroupInfoList::Validate() {
    // Runs backwards, because a deletion moves the later groups down by one.
    for (Integer i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->Items()->Count() == 0) Delete(i);
}

// ---- Sorting ----

Integer ListViewTextToInteger(const UnicodeString& text) {
    // Reads blanks, an optional sign, an optional hex prefix and then digits. "  42" gives 42,
    // "$1F" gives 1 * 16 + 15 = 31, and "0x10" and "x10" both give 16.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    Integer base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    }
    auto digit = [base](char16_t c) -> Integer {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (base == 16 && c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (base == 16 && c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    // Text without a digit at this place counts as 0, be it empty, a plain word or a prefix on its
    // own.
    if (i >= n || digit(text[i]) < 0) return 0;
    // Out of the 32-bit range the value saturates, so huge numbers still sort after big ones.
    Int64 value = 0;
    // One above the largest Integer, so that a capped negative number can reach the smallest one.
    // "99999999999" is capped at 2147483648 and returned as 2147483647; with a minus it becomes
    // -2147483648. Capping at each digit also keeps the Int64 from overflowing, however long the
    // text is.
    constexpr Int64 limit = Int64(std::numeric_limits<Integer>::max()) + 1;
    for (; i < n; ++i) {
        const Integer d = digit(text[i]);
        if (d < 0) break;
        value = std::min<Int64>(value * base + d, limit);
    }
    if (i < n) return static_cast<Integer>(std::min<Int64>(value, std::numeric_limits<Integer>::max()));
    if (negative) return static_cast<Integer>(-value);
    return static_cast<Integer>(std::min<Int64>(value, std::numeric_limits<Integer>::max()));
}

Integer TVUXListViewCustomSortHelper::DoCompare(TVUXListViewItem* item1, TVUXListViewItem* item2,
                                                bool inverted, TVUXListSortType sortType,
                                                Integer column) const {
    const UnicodeString a = item1->GetString(column);
    const UnicodeString b = item2->GetString(column);
    Integer result;
    if (sortType == vlstInteger) {
        const Integer x = ListViewTextToInteger(a);
        const Integer y = ListViewTextToInteger(b);
        result = x < y ? -1 : x > y ? 1 : 0;
    } else if (sortType == vlstHybrid)
        result = WideLogicalCompare(a, b);
    else
        result = WideCompareStrings(a, b, false);
    // The direction is applied here, for each column separately, so one sort can mix ascending and
    // descending columns.
    return inverted ? -result : result;
}

bool TVUXListViewCustomSortHelper::DoSortOperation(void** list, Integer count) {
    return ListSort(
        list, count,
        [](void* a, void* b, void* data) {
            return static_cast<TVUXListViewCustomSortHelper*>(data)->Compare(
                static_cast<TVUXListViewItem*>(a), static_cast<TVUXListViewItem*>(b));
        },
        this);
}

// Sorts the item list in place with the view disabled and the focused item remembered. The focus
// state is read before the view is disabled. If the operation reports success, a content change is
// recorded while the update is still open and handled once it closes.
void TVUXListViewCustomSortHelper::Sort(TVUXListViewModel* listView) {
    const bool focused = listView->GetIsFocused();
    listView->SetSortCursor(true);
    listView->SetViewEnabled(false);
    TVUXListViewStateStorage storage;
    listView->FilterBegin(storage);
    const rtl::ScopeExit restore([listView, &storage, focused] {
        // FilterEnd comes first, because it finds the focused item's new row, which MakeVisible
        // then needs. The input focus is given back only if the view had it, and only after the
        // view is enabled again.
        listView->FilterEnd(storage);
        listView->SetViewEnabled(true);
        listView->SetSortCursor(false);
        if (focused) {
            listView->MakeVisible(listView->ItemIndex());
            listView->SetFocus();
        }
    });
    if (DoSortOperation(listView->Items()->List(), listView->GetCount()))
        listView->AddPendingChanges({lvsContent});
}

// Copies the column pointers, so the comparisons run over a fixed list.
TVUXListViewSortHelper::TVUXListViewSortHelper(const TVUXListViewColumnList* sortList) {
    for (Integer i = 0; i < sortList->Count(); ++i)
        sortList_.push_back(sortList->Item(i));
}

// The first column with a difference decides. Rows "A, 2" and "A, 1" tie on the first column, so
// the second one puts "A, 1" in front; 0 means equal in all of them.
Integer TVUXListViewSortHelper::Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const {
    for (TVUXListViewColumn* c : sortList_) {
        const Integer r =
            DoCompare(item1, item2, c->SortDirection == lvsdAlphabeticInverse, c->SortType(), c->Index());
        if (r != 0) return r;
    }
    return 0;
}

Integer TVUXListViewManualSortHelper::Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const {
    return DoCompare(item1, item2, direction_ == lvsdAlphabeticInverse, sortType_, column_);
}

// ---- Model ----

TVUXListViewModel::TVUXListViewModel(TObject* sender)
    : sender_(sender), optionsColumns_(std::make_unique<TVUXListViewColumnsOptions>(this)),
      columns_(std::make_unique<TVUXListViewColumns>(this)),
      items_(std::make_unique<TVUXListViewItems>(this, true)),
      selection_(std::make_unique<TVUXListViewCustomItems>(false)) {
    items_->OnChange = TVUXListChangeEvent(this, &TVUXListViewModel::DoItemsChanged);
    selection_->OnChange = TVUXListChangeEvent(this, &TVUXListViewModel::DoSelectionListChanged);
}

TVUXListViewModel::~TVUXListViewModel() {
    // Items first leave the selection, then their groups go, then the items.
    selection_->OnChange = nullptr;
    selection_->Clear();
    // From here on the deletions must not reach DoItemsChanged. The groups have to go before the
    // items, since a group's destructor writes to each item it still lists.
    items_->OnChange = nullptr;
    if (groups_) groups_->Clear();
    items_->Clear();
    columns_->Clear();
}

void TVUXListViewModel::SetSortingMode(TVUXListSortMode value) {
    if (sortingMode_ == value) return;
    sortingMode_ = value;
    columns_->SortingResetInfoWithoutNotifications();
    RefreshView();
}

// Outside an update the changes are processed before this returns, so rows may already have moved
// when the caller goes on. Inside one they pile up in changes_.
void TVUXListViewModel::AddPendingChanges(TVUXListViewChanges changes) {
    changes_ += changes;
    if (updateCount_ == 0) ProcessPendingChanges();
}

void TVUXListViewModel::BeginUpdate() {
    ++updateCount_;
}

void TVUXListViewModel::EndUpdate() {
    // A surplus call is ignored, so the counter cannot go below zero and upset later updates.
    if (updateCount_ <= 0) return;
    if (--updateCount_ == 0 && !changes_.Empty()) ProcessPendingChanges();
}

void TVUXListViewModel::ProcessPendingChanges() {
    // Each step may record more; one pass handles what they record.
    if (processing_) return;
    processing_ = true;
    const rtl::ScopeExit done([this] { processing_ = false; });
    // Sorting comes first and positions last: a successful sort and each change of group record
    // lvsContent, which the last step then picks up.
    if (changes_.Contains(lvsSortColumnData)) Sort();
    if (changes_.Contains(lvsGroup)) {
        changes_ -= lvsGroup;
        CalculateItemGroups();
    }
    if (changes_.Contains(lvsContent)) {
        changes_ -= lvsContent;
        if (GetIsGrouppingAvailable()) CalculateItemPosition();
    }
    changes_ -= TVUXListViewChanges{lvsCheckState, lvsSelectedRow, lvsSelectedColumn};
}

bool TVUXListViewModel::DoColumnClick(Integer index) {
    bool handled = false;
    if (OnColumnClick) OnColumnClick(sender_, index, handled);
    return handled;
}

// Leaves width untouched and returns false for an invalid or hidden column.
bool TVUXListViewModel::GetColumnFitWidth(Integer column, Integer& width) {
    if (!columns_->IsValid(column) || !columns_->GetItem(column)->Visible()) return false;
    width = CalculateColumnTextWidth(column);
    return true;
}

TVUXListViewColumn* TVUXListViewModel::AddColumn(const UnicodeString& caption, Integer width) {
    TVUXListViewColumn* c = nullptr;
    {
        const rtl::UpdateScope update(*this);
        c = columns_->Add();
        c->SetCaption(caption);
        c->SetWidth(width);
        c->SetVisible(true);
    }
    return c;
}

void TVUXListViewModel::SetColumns(TVUXListViewColumns* columns) {
    // Copies the settings into the model's own columns; the caller keeps its object. Passing the
    // model's own list only repaints.
    if (columns && columns != columns_.get()) columns_->Assign(columns);
    RepaintView();
}

void TVUXListViewModel::SaveSettings(TVUXIniFile* ini, const UnicodeString& section,
                                     const UnicodeString& prefix) {
    columns_->ConfigSave(ini, section, prefix + u".ColumnsData");
}

void TVUXListViewModel::LoadSettings(TVUXIniFile* ini, const UnicodeString& section,
                                     const UnicodeString& prefix) {
    columns_->ConfigLoad(ini, section, prefix + u".ColumnsData");
}

void TVUXListViewModel::LocalizeColumns(const UnicodeString& section, TVUXIniFile* lang) {
    if (!lang) lang = LangFile();
    if (!lang) return;
    const rtl::UpdateScope update(*this);
    // The keys follow the column index: the first column reads c[0], the second c[1].
    for (Integer i = 0; i < columns_->Count(); ++i) {
        UnicodeString caption;
        lang->ReadStringEx(section, u"c[" + IntToStr(i) + u"]", caption);
        columns_->GetItem(i)->SetCaption(caption);
    }
}

Integer TVUXListViewModel::CalculateColumnTextWidth(Integer column) {
    return CalculateColumnTextWidth(0, GetCount() - 1, column);
}

Integer TVUXListViewModel::CalculateColumnTextWidth(Integer first, Integer last, Integer column) {
    // Clamping lets callers pass any range. An empty list gives 0 to -1, the loop does not run and
    // the width is 0.
    first = std::max<Integer>(first, 0);
    last = std::min<Integer>(last, GetCount() - 1);
    Integer widest = 0;
    for (Integer i = last; i >= first; --i)
        widest = std::max(widest, MeasureCellText(items_->GetItem(i), column));
    return widest;
}

// Creates the item and inserts it at index; an index outside 0 to the count appends. With sort
// columns set, the insertion requests a sort, so the item need not stay at that row.
TVUXListViewItem* TVUXListViewModel::AddTo(Integer index) {
    // The item class is settled at the first insertion and kept. A handler may replace the
    // default, and if it leaves null the default is used after all.
    if (!itemClass_) {
        itemClass_ = &ListViewCreateItem<TVUXListViewStringItem>;
        if (OnGetClass) OnGetClass(sender_, itemClass_);
        if (!itemClass_) itemClass_ = &ListViewCreateItem<TVUXListViewStringItem>;
    }
    if (index < 0 || index > GetCount()) index = GetCount();
    TVUXListViewItem* item = itemClass_(this);
    items_->Insert(index, item);
    return item;
}

TVUXListViewItem* TVUXListViewModel::Add(std::initializer_list<UnicodeString> texts) {
    return Add(std::vector<UnicodeString>(texts));
}

TVUXListViewItem* TVUXListViewModel::Add(const std::vector<UnicodeString>& texts) {
    TVUXListViewItem* item = nullptr;
    {
        // The item is inserted empty and then filled. Without the lock, each text could sort and
        // group a half-filled row.
        const rtl::UpdateScope update(*this);
        item = Add();
        item->SetCapacity(static_cast<Integer>(texts.size()));
        for (const UnicodeString& t : texts)
            item->Add(t);
    }
    return item;
}

TVUXListViewItem* TVUXListViewModel::FindItem(const UnicodeString& text) const {
    TVUXListViewItem* item = nullptr;
    items_->FindItem(text, 0, item);
    return item;
}

namespace {
// FilterBegin .. FilterEnd around a list change, also when it raises.
class TVUXListViewFilterScope {
public:
    explicit TVUXListViewFilterScope(TVUXListViewModel* lv, bool restoreByIndex = false) : lv_(lv) {
        lv_->FilterBegin(storage_);
        // Must follow FilterBegin, which sets this field to false.
        storage_.RestoreByIndex = restoreByIndex;
    }
    ~TVUXListViewFilterScope() { lv_->FilterEnd(storage_); }

private:
    TVUXListViewModel* lv_;
    TVUXListViewStateStorage storage_;
};
} // namespace

void TVUXListViewModel::Delete(Integer index) {
    if (!IsValid(index)) return;
    TVUXListViewFilterScope scope(this);
    items_->Delete(index);
}

void TVUXListViewModel::DeleteSelected() {
    // Restoring by index keeps the focus near its old row when the focused item itself is deleted.
    // With 10 rows, the focus on 9 and rows 8 and 9 deleted, 9 is clamped to 7, the new last row.
    TVUXListViewFilterScope scope(this, true);
    for (Integer i = GetCount() - 1; i >= 0; --i)
        if (items_->GetItem(i)->GetSelected()) items_->Delete(i);
}

void TVUXListViewModel::Clear() {
    TVUXListViewFilterScope scope(this);
    // Emptying the selection first saves a removal from it for each selected item while the items
    // are deleted.
    selection_->Clear();
    items_->Clear();
}

void TVUXListViewModel::Exchange(Integer i, Integer j) {
    if (!IsValid(i) || !IsValid(j) || i == j) return;
    items_->Exchange(i, j);
    AddPendingChanges({lvsContent});
}

void TVUXListViewModel::ChangeItemPlace(Integer from, Integer to) {
    if (items_->ChangePlace(from, to)) AddPendingChanges({lvsContent});
}

void TVUXListViewModel::InverseItemsOrder() {
    TVUXListViewFilterScope scope(this);
    TVUXListHelper::Invert(items_.get());
    AddPendingChanges({lvsContent});
}

TVUXListViewCustomSortHelper* TVUXListViewModel::CreateSortHelper() {
    // No sort columns or fewer than two rows means that there is nothing to sort; RunSortHelper
    // accepts the null.
    if (columns_->SortList()->Count() == 0 || GetCount() < 2) return nullptr;
    return new TVUXListViewSortHelper(columns_->SortList());
}

// Takes ownership of the helper and frees it also when the sort raises.
void TVUXListViewModel::RunSortHelper(TVUXListViewCustomSortHelper* helper) {
    std::unique_ptr<TVUXListViewCustomSortHelper> owned(helper);
    if (owned) owned->Sort(this);
}

void TVUXListViewModel::Sort() {
    // Cleared before the sort runs, because the sort ends in FilterEnd, which would call Sort
    // again while the flag is set.
    changes_ -= lvsSortColumnData;
    RunSortHelper(CreateSortHelper());
}

void TVUXListViewModel::SortManual(Integer column, TVUXListViewSortDirection direction,
                                   TVUXListSortType sortType) {
    if (GetCount() < 2 || direction == lvsdNone) return;
    columns_->SortingResetInfoWithoutNotifications();
    RunSortHelper(new TVUXListViewManualSortHelper(column, direction, sortType));
}

void TVUXListViewModel::SortManualEx(const TVUXListViewCompareEvent& compare) {
    if (!compare || GetCount() < 2) return;
    columns_->SortingResetInfoWithoutNotifications();
    RunSortHelper(new TVUXListViewUserSortHelper(compare));
}

void TVUXListViewModel::GetItemGroup(TVUXListViewItem* item, UnicodeString& name) {
    name.clear();
    // A handler that returns false has its text discarded, so a partly written name does not
    // create a group.
    if (OnGetItemGroupName && !OnGetItemGroupName(sender_, item, name)) name.clear();
}

TVUXListViewGroupInfoClass TVUXListViewModel::GetGroupInfoClass() const {
    return [](const UnicodeString& caption, TVUXListViewGroupInfoList* list) {
        return new TVUXListViewGroupInfo(caption, list);
    };
}

// Remembers the focused item and its row and opens an update, so each call needs exactly one
// FilterEnd to close it. RestoreByIndex starts as false and can be switched on afterwards.
void TVUXListViewModel::FilterBegin(TVUXListViewStateStorage& storage) {
    CloseEditor();
    storage.RestoreByIndex = false;
    storage.Item = Selected();
    storage.Index = ItemIndex();
    BeginUpdate();
}

void TVUXListViewModel::FilterEnd(TVUXListViewStateStorage& storage) {
    // The lock FilterBegin took.
    const rtl::ScopeExit unlock([this] { EndUpdate(); });
    // A pending sort runs now, so that the index looked up below is the one after sorting.
    if (changes_.Contains(lvsSortColumnData)) Sort();
    // The remembered item may have been deleted meanwhile, so it is only searched for and not
    // followed. If it is gone and RestoreByIndex is off, the index is -1 and the focus is cleared.
    Integer index = storage.Item ? items_->IndexOf(storage.Item) : -1;
    if (index < 0 && storage.RestoreByIndex && GetCount() > 0)
        index = std::clamp<Integer>(storage.Index, 0, GetCount() - 1);
    SetFocusedItem(index, true);
}

Integer TVUXListViewModel::ItemIndex() const {
    if (!focused_) return -1;
    // The item is what counts and the index is a cache. If the focus is on row 3 and row 0 is
    // deleted, slot 3 holds another item, so the new index 2 is looked up and stored.
    if (items_->GetItem(focusedIndex_) != focused_) focusedIndex_ = items_->IndexOf(focused_);
    return focusedIndex_;
}

TVUXListViewGroupInfoList* TVUXListViewModel::GroupList() {
    if (!groups_) groups_ = std::make_unique<TVUXListViewGroupInfoList>(this);
    return groups_.get();
}

// An index without an item clears the focus and stores -1, so the item and its cached index agree.
void TVUXListViewModel::SetFocusedItem(Integer index, bool makeVisible) {
    focused_ = items_->GetItem(index);
    focusedIndex_ = focused_ ? index : -1;
    if (makeVisible && focused_) MakeVisible(index);
    AddPendingChanges({lvsSelectedRow});
}

// Checks the list first, so an item cannot be added twice. The item's own selected flag follows
// from the list's change event.
void TVUXListViewModel::Select(TVUXListViewItem* item, bool value) {
    if (!item) return;
    const Integer at = selection_->IndexOf(item);
    if (value && at < 0)
        selection_->Add(item);
    else if (!value && at >= 0)
        selection_->Delete(at);
}

void TVUXListViewModel::ItemChecked(TVUXListViewItem* item) {
    // The event is raised at once for each item, even during an update; only the view's reaction
    // is deferred.
    DoChecked(item);
    AddPendingChanges({lvsCheckState});
}

void TVUXListViewModel::DoChecked(TVUXListViewItem* item) {
    if (OnCheck) OnCheck(sender_, item);
}

Integer TVUXListViewModel::GetSelectedList(TVUXListViewCustomItems* list) const {
    list->Clear();
    list->SetCapacity(1024);
    // Walks from the last row to the first, so the result is in reverse row order. Its previous
    // content is dropped.
    for (Integer i = GetCount() - 1; i >= 0; --i)
        if (TVUXListViewItem* item = items_->GetItem(i); item->GetSelected()) list->Add(item);
    return list->Count();
}

void TVUXListViewModel::DoItemsChanged(TObject*, TVUXListViewItem* item, TListNotification action) {
    if (action == lnAdded)
        AddPendingChanges({lvsContent, lvsGroup, lvsSortColumnData});
    else if (action == lnDeleted) {
        // The item still exists during this call, so all references to it are dropped now:
        // selection, focus and group. No sort is requested, as removing a row leaves the others in
        // order.
        if (item->inSelection_) selection_->Remove(item);
        if (item == focused_) {
            focused_ = nullptr;
            focusedIndex_ = -1;
        }
        if (item->Group()) item->SetGroup(nullptr);
        AddPendingChanges({lvsContent, lvsGroup});
    }
}

void TVUXListViewModel::DoSelectionListChanged(TObject*, TVUXListViewItem* item, TListNotification action) {
    // For anything but an addition the list itself is asked, so the flag shows real membership.
    if (item) item->inSelection_ = action == lnAdded || selection_->IndexOf(item) >= 0;
}

// Rebuilds all groups from scratch and links each row by its group name. The update scope holds
// back the content change that every SetGroup records.
void TVUXListViewModel::CalculateItemGroups() {
    GroupList();
    const rtl::UpdateScope update(*this);
    // The groups' destructors unlink their items.
    groups_->Clear();
    if (GetIsGrouppingAvailable()) {
        UnicodeString name;
        for (Integer i = 0; i < GetCount(); ++i) {
            TVUXListViewItem* item = items_->GetItem(i);
            GetItemGroup(item, name);
            item->SetGroup(groups_->AddItem(name));
        }
        // Without a sorting mode the groups keep the order in which their first rows appear.
        if (sortingMode_ != vlsmNone) groups_->Sort();
    }
}

// Rewrites the item list so that each group's rows stand together, keeping their order within the
// group. With A and C in one group and B in the next, rows A, B, C become A, C, B.
void TVUXListViewModel::CalculateItemPosition() {
    if (!groups_ || groups_->Count() == 0) return;
    // One pass: every group's list in row order, then the groups one after another (a scan per
    // group would cost groups x rows with thousands of albums).
    for (Integer g = 0; g < groups_->Count(); ++g)
        groups_->GetItem(g)->Items()->Clear();
    std::vector<void*> ungrouped;
    for (Integer i = 0; i < GetCount(); ++i) {
        TVUXListViewItem* item = items_->GetItem(i);
        if (item->Group())
            item->Group()->Items()->Add(item);
        else
            ungrouped.push_back(item);
    }
    // Writes straight into the list's storage, so no add or delete events fire. This is sound only
    // because every item was collected exactly once above and the number of pointers stays the
    // same.
    void** out = items_->List();
    for (Integer g = 0; g < groups_->Count(); ++g) {
        TVUXListViewGroupInfo* group = groups_->GetItem(g);
        for (Integer i = 0; i < group->Items()->Count(); ++i)
            *out++ = group->Items()->GetItem(i);
        // The group's list was refilled directly, so its first and last item have to be taken
        // again.
        group->ValidateGroupBounds();
    }
    // Items without a group (none after grouping) keep their order after the grouped ones.
    for (void* item : ungrouped)
        *out++ = item;
}
