#pragma once
// What the list view holds: its items (texts per column, check state, image, data, tag), the
// item lists, the groups the owner names for the items, the sorting of the items, and the item
// side of the list view (TVUXListViewModel): adding, finding, deleting and reordering items and
// the pending changes each records. The control derives from the model and adds the window
// side (layout, painting, input) through the hooks of TVUXListViewHost and the model.
//
// Main thread only.

#include "runtime/controls/VUX.ListView.Columns.h"
#include "runtime/controls/VUX.Styles.h"

#include <memory>
#include <vector>

class TVUXListViewModel;
class TVUXListViewGroupInfo;
class TVUXListViewGroupInfoList;
class TVUXListViewItem;

// What lies under a point. Kinds: -1 nothing, 1 column header, 2 header check box, 3 column
// sizing edge, 4 item row, 5 item check box, 6 group footer, 7 group header, 8 group header
// check box, 9 item image.
struct TVUXListViewHitTestInfo {
    Integer HitKind = -1;
    Integer Index = 0;
    TPoint Point;
    void Reset() { *this = TVUXListViewHitTestInfo(); }
};
constexpr Integer lvhtNone = -1;
constexpr Integer lvhtColumn = 1;
constexpr Integer lvhtColumnCheckBox = 2;
constexpr Integer lvhtColumnSizing = 3;
constexpr Integer lvhtItem = 4;
constexpr Integer lvhtItemCheckBox = 5;
constexpr Integer lvhtGroupFooter = 6;
constexpr Integer lvhtGroupHeader = 7;
constexpr Integer lvhtGroupHeaderCheckBox = 8;
constexpr Integer lvhtItemImage = 9;

// Creates an item of some class for a list view (the class reference of the items).
using TVUXListViewItemClass = TVUXListViewItem* (*)(TVUXListViewModel* listView);
template <class T> TVUXListViewItem* ListViewCreateItem(TVUXListViewModel* listView) {
    return new T(listView);
}

using TVUXListViewOnGetItemClass = TDelegate<void(TObject* Sender, TVUXListViewItemClass& AClass)>;
using TVUXListViewSelectItemEvent = TDelegate<void(TObject* Sender, TVUXListViewItem* AItem)>;
using TVUXListViewGetItemGroupNameEvent =
    TDelegate<bool(TObject* Sender, TVUXListViewItem* AItem, UnicodeString& AName)>;
using TVUXListViewMeasureItemEvent =
    TDelegate<void(TObject* Sender, TVUXListViewItem* AItem, Integer& AHeight)>;
using TVUXListChangeEvent =
    TDelegate<void(TObject* Sender, TVUXListViewItem* AItem, TListNotification AAction)>;
using TVUXListViewCompareEvent = TDelegate<Integer(TVUXListViewItem* AItem1, TVUXListViewItem* AItem2)>;

// One row.
class TVUXListViewItem : public TVUXUnknownObject {
    ZOLV_CLASS(TVUXListViewItem, TVUXUnknownObject)
public:
    explicit TVUXListViewItem(TVUXListViewModel* listView) : listView_(listView) {}
    // Leaves its group, then clears.
    ~TVUXListViewItem() override;

    // Texts, image, check state and data of the source (not the tag); none for null.
    virtual void Assign(TVUXListViewItem* source);

    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    void ToggleChecked();
    bool CheckEnabled() const { return checkEnabled_; }
    void SetCheckEnabled(bool value);
    Integer ImageIndex() const { return imageIndex_; }
    void SetImageIndex(Integer value);
    TVUXListViewGroupInfo* Group() const { return group_; }
    void SetGroup(TVUXListViewGroupInfo* group);
    TVUXListViewModel* ListView() const { return listView_; }
    Integer Capacity() const { return capacity_; }

    void* Data = nullptr;
    Integer Tag = 0;
    // Set by the layout: height including a group header above, top in content coordinates.
    Integer Height = 0;
    Integer Top = 0;

    virtual Integer GetCount() const = 0;
    virtual UnicodeString GetString(Integer index) const = 0;
    virtual void SetCapacity(Integer value) { capacity_ = value; }
    virtual void SetString(Integer, const UnicodeString&) {}
    virtual Integer Add(const UnicodeString&) { return -1; }
    virtual void Clear() {}
    bool IsIndexValid(Integer index) const { return index >= 0 && index < GetCount(); }

    // A text changed (-1: all of them): regroup, and sort again when it is a sort column's.
    void DoDataChanged(Integer column);
    Integer GetIndex() const;
    bool GetSelected() const;
    // The focused item while the incremental search runs.
    bool GetIncSearching() const;
    void Invalidate();

    // Client coordinates.
    TRect GetBounds() const;
    virtual TRect GetCheckBoxRect() const;
    virtual TRect GetContentBounds() const;
    virtual TRect GetFooterBounds() const;
    virtual Integer GetFooterHeight() const;
    virtual TRect GetHeaderBounds() const;
    virtual TRect GetHeaderCheckBoxBounds() const;
    virtual Integer GetHeaderHeight() const;
    virtual TRect GetImageRect() const;
    virtual void CalculateHitTest(TVUXListViewHitTestInfo& info) const;

protected:
    Integer capacity_ = 0;

private:
    friend class TVUXListViewGroupInfo;
    friend class TVUXListViewModel;
    TVUXListViewModel* listView_;
    // Mirrors membership of the selection list, so asking costs no search.
    bool inSelection_ = false;
    TVUXListViewGroupInfo* group_ = nullptr;
    Integer imageIndex_ = -1;
    bool checked_ = false;
    bool checkEnabled_ = true;
};

// The default item: one text per column index.
class TVUXListViewStringItem : public TVUXListViewItem {
    ZOLV_CLASS(TVUXListViewStringItem, TVUXListViewItem)
public:
    using TVUXListViewItem::TVUXListViewItem;
    ~TVUXListViewStringItem() override;

    Integer GetCount() const override { return static_cast<Integer>(texts_.size()); }
    UnicodeString GetString(Integer index) const override;
    void SetCapacity(Integer value) override;
    void SetString(Integer index, const UnicodeString& text) override;
    // Grows by a quarter above 63 texts, else by 16.
    Integer Add(const UnicodeString& text) override;
    void Clear() override;

private:
    std::vector<UnicodeString> texts_;
};

class TVUXListViewCustomItems : public TVUXObjectList {
    ZOLV_CLASS(TVUXListViewCustomItems, TVUXObjectList)
public:
    explicit TVUXListViewCustomItems(bool ownObjects = false) : TVUXObjectList(ownObjects) {}
    ~TVUXListViewCustomItems() override;

    // Null for an invalid index.
    TVUXListViewItem* GetItem(Integer index) const {
        return IsValid(index) ? static_cast<TVUXListViewItem*>(Get(index)) : nullptr;
    }
    TVUXListViewItem* First() const { return GetItem(0); }
    TVUXListViewItem* Last() const { return GetItem(Count() - 1); }
    Integer FindItem(const void* data) const;
    bool FindItem(const void* data, TVUXListViewItem*& item) const;
    // Ignoring case; items with too few texts are skipped.
    Integer FindItem(const UnicodeString& text, Integer column) const;
    bool FindItem(const UnicodeString& text, Integer column, TVUXListViewItem*& item) const;
    Integer FindItemByTag(Integer tag) const;
    // The row under the point (rows contiguous, in index order); false when none.
    bool FindItem(const TPoint& point, TVUXListViewItem*& item) const;
    void ValidateItem(TVUXListViewItem*& item) const;
    void GetCheckUncheckInfo(bool& someChecked, bool& someUnchecked) const;
    // Grayed for a mix, checked when only checked ones, else unchecked (also when empty).
    TCheckBoxState GetCheckBoxState() const;
    bool GetResult(Integer index, TVUXListViewItem*& item) const;

    TVUXListChangeEvent OnChange;

protected:
    void Notify(void* item, TListNotification action) override;
};

class TVUXListViewItems : public TVUXListViewCustomItems {
    ZOLV_CLASS(TVUXListViewItems, TVUXListViewCustomItems)
public:
    TVUXListViewItems(TVUXListViewModel* listView, bool ownObjects)
        : TVUXListViewCustomItems(ownObjects), listView_(listView) {}
    TVUXListViewModel* ListView() const { return listView_; }
    // Items whose CheckEnabled is on, from the last to the first, under the update lock.
    void CheckAll(bool checked);

private:
    TVUXListViewModel* listView_;
};

class TVUXListViewGroupInfo : public TObject {
    ZOLV_CLASS(TVUXListViewGroupInfo, TObject)
public:
    TVUXListViewGroupInfo(const UnicodeString& caption, TVUXListViewGroupInfoList* list);
    ~TVUXListViewGroupInfo() override;

    const UnicodeString& Caption() const { return caption_; }
    Cardinal Hash = 0;
    TVUXListViewItem* FirstItem = nullptr;
    TVUXListViewItem* LastItem = nullptr;
    TVUXListViewCustomItems* Items() { return &items_; }
    const TVUXListViewCustomItems* Items() const { return &items_; }

    virtual Integer GetLinkFooterHeight(const TVUXListViewItem*) const { return 0; }
    // A header of 20 pixels above the group's first item.
    virtual Integer GetLinkHeaderHeight(const TVUXListViewItem* item) const {
        return item == FirstItem ? 20 : 0;
    }
    virtual Integer Compare(const TVUXListViewGroupInfo* group) const;

    void AddLink(TVUXListViewItem* item);
    void RemoveLink(TVUXListViewItem* item);
    void ValidateGroupBounds();
    Integer GetIndex() const;
    TVUXListViewModel* GetParent() const;
    bool GetSelected() const;
    void SetSelected(bool value);
    TCheckBoxState GetCheckBoxState() const { return items_.GetCheckBoxState(); }
    void SetCheckBoxState(TCheckBoxState state);

private:
    UnicodeString caption_;
    TVUXListViewGroupInfoList* list_;
    TVUXListViewCustomItems items_;
};

using TVUXListViewGroupInfoClass = TVUXListViewGroupInfo* (*)(const UnicodeString& caption,
                                                              TVUXListViewGroupInfoList* list);

class TVUXListViewGroupInfoList : public TVUXObjectList {
    ZOLV_CLASS(TVUXListViewGroupInfoList, TVUXObjectList)
public:
    explicit TVUXListViewGroupInfoList(TVUXListViewModel* listView);
    ~TVUXListViewGroupInfoList() override;

    TVUXListViewModel* ListView() const { return listView_; }
    // The group of that caption (ignoring case) or a new one at the end.
    TVUXListViewGroupInfo* AddItem(const UnicodeString& caption);
    // Hash 0: computed here.
    TVUXListViewGroupInfo* FindItem(const UnicodeString& caption, Cardinal hash) const;
    TVUXListViewGroupInfo* GetItem(Integer index) const { return Items<TVUXListViewGroupInfo>(index); }
    // Ascending by caption, case-sensitively, stable.
    void Sort();
    // Frees the groups without items.
    void Validate();

private:
    TVUXListViewModel* listView_;
    TVUXListViewGroupInfoClass groupClass_;
};

struct TVUXListViewStateStorage {
    bool RestoreByIndex = false;
    TVUXListViewItem* Item = nullptr;
    Integer Index = -1;
};

class TVUXListViewCustomSortHelper : public TObject {
    ZOLV_CLASS(TVUXListViewCustomSortHelper, TObject)
public:
    virtual Integer DoCompare(TVUXListViewItem* item1, TVUXListViewItem* item2, bool inverted,
                              TVUXListSortType sortType, Integer column) const;
    virtual bool DoSortOperation(void** list, Integer count);
    virtual Integer Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const = 0;
    virtual void Sort(TVUXListViewModel* listView);
};

class TVUXListViewSortHelper : public TVUXListViewCustomSortHelper {
    ZOLV_CLASS(TVUXListViewSortHelper, TVUXListViewCustomSortHelper)
public:
    explicit TVUXListViewSortHelper(const TVUXListViewColumnList* sortList);
    Integer Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const override;

private:
    std::vector<TVUXListViewColumn*> sortList_;
};

class TVUXListViewManualSortHelper : public TVUXListViewCustomSortHelper {
    ZOLV_CLASS(TVUXListViewManualSortHelper, TVUXListViewCustomSortHelper)
public:
    TVUXListViewManualSortHelper(Integer column, TVUXListViewSortDirection direction,
                                 TVUXListSortType sortType)
        : column_(column), direction_(direction), sortType_(sortType) {}
    Integer Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const override;

private:
    Integer column_;
    TVUXListViewSortDirection direction_;
    TVUXListSortType sortType_;
};

class TVUXListViewUserSortHelper : public TVUXListViewCustomSortHelper {
    ZOLV_CLASS(TVUXListViewUserSortHelper, TVUXListViewCustomSortHelper)
public:
    explicit TVUXListViewUserSortHelper(const TVUXListViewCompareEvent& compare) : compare_(compare) {}
    Integer Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const override {
        return compare_(item1, item2);
    }

private:
    TVUXListViewCompareEvent compare_;
};

// A text read as a signed 32-bit number the way integer columns compare it.
Integer ListViewTextToInteger(const UnicodeString& text);

// The item side of the list view: columns, items, groups, selection list, focus, sort mode,
// the update lock and the pending changes.
class TVUXListViewModel : public TVUXListViewHost {
public:
    explicit TVUXListViewModel(TObject* sender = nullptr);
    ~TVUXListViewModel() override;

    // --- Host
    TVUXListViewColumns* GetColumns() const override { return columns_.get(); }
    TVUXListViewColumnsOptions* GetOptionsColumns() const override { return optionsColumns_.get(); }
    TVUXListSortMode GetSortingMode() const override { return sortingMode_; }
    // Resets every column's sort state without notification.
    void SetSortingMode(TVUXListSortMode value);
    void AddPendingChanges(TVUXListViewChanges changes) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    bool DoColumnClick(Integer index) override;
    bool GetColumnFitWidth(Integer column, Integer& width) override;

    Integer UpdateCount() const { return updateCount_; }
    TVUXListViewChanges PendingChanges() const { return changes_; }
    // Removes those of `which` that are pending and returns them.
    TVUXListViewChanges TakePendingChanges(TVUXListViewChanges which) {
        const TVUXListViewChanges taken = changes_ * which;
        changes_ -= which;
        return taken;
    }

    // --- Columns
    TVUXListViewColumn* AddColumn(const UnicodeString& caption, Integer width);
    void SetColumns(TVUXListViewColumns* columns);
    void SaveSettings(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix);
    void LoadSettings(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix);
    // Each column's caption from the language file's key "c[<index>]" of the section (empty
    // when missing); without a file, the current language's.
    void LocalizeColumns(const UnicodeString& section, TVUXIniFile* lang = nullptr);
    // The widest text of the column over the rows first .. last (clamped); 0 for none.
    Integer CalculateColumnTextWidth(Integer column);
    virtual Integer CalculateColumnTextWidth(Integer first, Integer last, Integer column);

    // --- Items
    TVUXListViewItems* Items() const { return items_.get(); }
    TVUXListViewCustomItems* SelectionList() const { return selection_.get(); }
    TVUXListViewGroupInfoList* GroupList();
    Integer GetCount() const { return items_->Count(); }
    bool IsValid(Integer index) const { return items_->IsValid(index); }
    // Below 0: at the end.
    TVUXListViewItem* AddTo(Integer index);
    TVUXListViewItem* Add() { return AddTo(GetCount()); }
    TVUXListViewItem* Add(std::initializer_list<UnicodeString> texts);
    TVUXListViewItem* Add(const std::vector<UnicodeString>& texts);
    TVUXListViewItem* FindItem(const UnicodeString& text) const;
    void Delete(Integer index);
    void DeleteSelected();
    void Clear();
    virtual void Exchange(Integer i, Integer j);
    void ChangeItemPlace(Integer from, Integer to);
    void InverseItemsOrder();
    void Sort();
    void SortManual(Integer column, TVUXListViewSortDirection direction, TVUXListSortType sortType);
    void SortManualEx(const TVUXListViewCompareEvent& compare);
    void Regroup() { AddPendingChanges({lvsContent, lvsGroup}); }
    virtual bool GetIsGrouppingAvailable() const { return OnGetItemGroupName.Assigned(); }
    virtual void GetItemGroup(TVUXListViewItem* item, UnicodeString& name);
    virtual TVUXListViewGroupInfoClass GetGroupInfoClass() const;
    virtual void FilterBegin(TVUXListViewStateStorage& storage);
    virtual void FilterEnd(TVUXListViewStateStorage& storage);
    void ItemChecked(TVUXListViewItem* item);
    // Descending index order; returns the count.
    Integer GetSelectedList(TVUXListViewCustomItems* list) const;
    // Groups and group order of the rows (run by the layout for lvsGroup and lvsContent).
    void CalculateItemGroups();
    void CalculateItemPosition();

    // --- Selection and focus (the control adds the user's side)
    // The focused row, -1 when none.
    Integer ItemIndex() const;
    TVUXListViewItem* Selected() const { return focused_; }
    // An invalid index focuses nothing.
    virtual void SetFocusedItem(Integer index, bool makeVisible);
    virtual void Select(TVUXListViewItem* item, bool value);
    virtual bool GetIncSearching() const { return false; }

    // --- Window side of the items (the layout's)
    virtual TRect GetTableContentRect() const { return TRect(); }
    virtual TPoint GetTableContentOffset() const { return TPoint(); }
    virtual TRect CalculateItemCheckBoxRect(const TVUXListViewItem*, const TRect&) const { return TRect(); }
    virtual TRect CalculateItemImageRect(const TVUXListViewItem*, const TRect&) const { return TRect(); }
    virtual TRect CalculateGroupCheckBoxRect(const TVUXListViewItem*, const TRect&) const { return TRect(); }
    virtual void InvalidateItemRect(const TRect&) { RepaintView(); }
    virtual void CloseEditor() {}
    virtual void MakeVisible(Integer) {}
    virtual bool GetIsFocused() const { return false; }
    virtual void SetFocus() {}
    virtual void SetSortCursor(bool) {}
    // The enabled state while a sort runs.
    virtual void SetViewEnabled(bool) {}
    // Measured width of a cell text (the control's font and cell style); 0 here.
    virtual Integer MeasureCellText(TVUXListViewItem*, Integer) { return 0; }

    TVUXListViewOnGetItemClass OnGetClass;
    TVUXListViewSelectItemEvent OnCheck;
    TVUXListViewGetItemGroupNameEvent OnGetItemGroupName;
    TVUXListViewMeasureItemEvent OnMeasure;
    TDelegate<void(TObject* Sender, Integer AIndex, bool& AHandled)> OnColumnClick;

protected:
    // The outermost EndUpdate with changes pending, or a change outside the lock. The control
    // lays out here; the model validates groups, sort and row order.
    virtual void ProcessPendingChanges();
    virtual void DoChecked(TVUXListViewItem* item);
    virtual void DoItemsChanged(TObject* sender, TVUXListViewItem* item, TListNotification action);
    // Keeps the items' selected flags; descendants call it first.
    virtual void DoSelectionListChanged(TObject* sender, TVUXListViewItem* item, TListNotification action);
    virtual TVUXListViewCustomSortHelper* CreateSortHelper();
    TObject* Sender() const { return sender_; }

private:
    void RunSortHelper(TVUXListViewCustomSortHelper* helper);

    TObject* sender_;
    std::unique_ptr<TVUXListViewColumnsOptions> optionsColumns_;
    std::unique_ptr<TVUXListViewColumns> columns_;
    std::unique_ptr<TVUXListViewItems> items_;
    std::unique_ptr<TVUXListViewCustomItems> selection_;
    std::unique_ptr<TVUXListViewGroupInfoList> groups_;
    TVUXListViewItemClass itemClass_ = nullptr;
    TVUXListSortMode sortingMode_ = vlsmSingle;
    TVUXListViewChanges changes_;
    Integer updateCount_ = 0;
    // The focused item and where it was last seen (rows move under it).
    TVUXListViewItem* focused_ = nullptr;
    mutable Integer focusedIndex_ = -1;
    bool processing_ = false;
};
