#pragma once
// The list view's columns: the column collection with its draw order and sort list, the sort
// state that header clicks drive, automatic widths, and the column layout blob kept in INI files.
// Also the small bases every option object and part of the list view derives from, and the seam
// (TVUXListViewHost) through which these parts reach the list view control.
//
// Main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/Collections.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ImageList.h"

#include <vector>

class TVUXIniFile;
class TVUXListViewColumn;
class TVUXListViewColumns;
class TVUXListViewColumnsOptions;

// Ordinals are stored in the column blob and in form streams: keep the order.
enum TVUXListSortType { vlstNone, vlstString, vlstInteger, vlstHybrid };
enum TVUXListViewSortDirection { lvsdNone, lvsdAlphabetic, lvsdAlphabeticInverse };
enum TVUXListSortMode { vlsmNone, vlsmSingle, vlsmMulti };
enum TVUXListViewColumnDragMode { lvcdmNone, lvcdmResize, lvcdmDragging };
enum TVUXListViewChange {
    lvsContent,
    lvsGroup,
    lvsCheckState,
    lvsSortColumnData,
    lvsSelectedRow,
    lvsSelectedColumn
};
using TVUXListViewChanges = TSet<TVUXListViewChange, Byte>;

// What the columns, items and groups need of their list view. The model (TVUXListViewModel)
// implements the bookkeeping; the control supplies the window side (refresh, header parts,
// text measuring), which does nothing here.
// One line of the header bar's column menu: checked = shown; a click toggles it and calls
// TVUXListViewColumns::MenuColumnHide(Tag, new checked state).
struct TVUXListViewColumnMenuEntry {
    UnicodeString Caption;
    Integer Tag = -1; // the column index
    bool Checked = false;
};

class TVUXListViewHost {
public:
    virtual ~TVUXListViewHost() = default;

    virtual TVUXListViewColumns* GetColumns() const = 0;
    virtual TVUXListViewColumnsOptions* GetOptionsColumns() const = 0;
    virtual TVUXListSortMode GetSortingMode() const = 0;
    virtual void AddPendingChanges(TVUXListViewChanges changes) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Raises OnColumnClick; true when the handler took the click.
    virtual bool DoColumnClick(Integer index) = 0;
    // The keyboard and mouse state at the click.
    virtual TShiftState GetColumnClickShiftState() { return KeyboardStateToShiftState(); }

    // Window side: layout, scroll bars and repaint (nothing before there is a window).
    virtual void RefreshView() {}
    virtual void RepaintView() {}
    // One header part per visible column, in draw order.
    virtual void RebuildColumnParts() {}
    virtual bool GetIsDestroyingView() const { return false; }
    virtual bool GetHasView() const { return false; }
    // Best fit: the widest text of the column and its cells' left plus right margins; false
    // when the column has no header part (hidden).
    virtual bool GetColumnFitWidth(Integer column, Integer& width);
    // The header part of a visible column (client coordinates); false when it has none.
    virtual bool GetColumnHeaderBounds(Integer, TRect&) const { return false; }
    // The width the header bar gave the column (its automatic width), false when none.
    virtual bool GetColumnDisplayWidth(Integer, Integer&) const { return false; }
    virtual void UpdateScrollBars() {}
    virtual void CancelHint() {}
    // The column move's two windows: built hidden at the press, shown when the move starts,
    // moved (top-left of the dragged header, client coordinates) and placed over the header
    // under the mouse (the drop zone), freed at the release.
    virtual void CreateColumnDragWindows(TVUXListViewColumn*) {}
    virtual void ShowColumnDragWindow() {}
    virtual void MoveColumnDragWindow(const TPoint&) {}
    virtual void PlaceColumnDropZone(Integer, Integer, TVUXListViewColumn*) {}
    virtual void FreeColumnDragWindows() {}
    // Customization menu: whether the point (client coordinates) lies in the header bar, and
    // showing the column menu there (the control builds the popup from the entries).
    virtual bool GetIsPointInHeaderBar(const TPoint&) const { return false; }
    virtual void PopupColumnMenu(const std::vector<TVUXListViewColumnMenuEntry>&, const TPoint&) {}
};

// Every option object of the list view: knows its list view (not owned).
class TVUXListViewPersistent : public TVUXLockablePersistent {
    ZOLV_CLASS(TVUXListViewPersistent, TVUXLockablePersistent)
public:
    explicit TVUXListViewPersistent(TVUXListViewHost* listView) : listView_(listView) {}
    TVUXListViewHost* ListView() const { return listView_; }

protected:
    // Struct or layout: full refresh; content alone: repaint.
    void DoChanged(TVUXControlChanges changes) override;

private:
    TVUXListViewHost* listView_;
};

class TVUXListViewSubComponent : public TVUXListViewPersistent {
    ZOLV_CLASS(TVUXListViewSubComponent, TVUXListViewPersistent)
public:
    using TVUXListViewPersistent::TVUXListViewPersistent;
    TVUXListViewColumns* Columns() const { return ListView()->GetColumns(); }
    TVUXListViewColumnsOptions* OptionsColumns() const { return ListView()->GetOptionsColumns(); }
};

class TVUXListViewImageOptions : public TVUXListViewPersistent {
    ZOLV_CLASS(TVUXListViewImageOptions, TVUXListViewPersistent)
public:
    using TVUXListViewPersistent::TVUXListViewPersistent;
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* value);
    // The list view's removal notification: forget a freed image list.
    void ImageListRemoved(TComponent* component) {
        if (images_ && component == images_) images_ = nullptr;
    }

protected:
    void DoAssign(TPersistent* source) override;

private:
    TCustomImageList* images_ = nullptr;
};

class TVUXListViewColumnsOptions : public TVUXListViewImageOptions {
    ZOLV_CLASS(TVUXListViewColumnsOptions, TVUXListViewImageOptions)
public:
    using TVUXListViewImageOptions::TVUXListViewImageOptions;

    bool AutoWidth() const { return autoWidth_; }
    void SetAutoWidth(bool value);
    Integer Height() const { return height_; }
    // At least 5.
    void SetHeight(Integer value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool Customization = false;
    bool CustomizationPosition = false;

protected:
    void DoAssign(TPersistent* source) override;

private:
    bool autoWidth_ = false;
    Integer height_ = 20;
    bool visible_ = true;
};

// The columns that sort the items, in priority order; does not own them.
class TVUXListViewColumnList : public TVUXObjectList {
    ZOLV_CLASS(TVUXListViewColumnList, TVUXObjectList)
public:
    TVUXListViewColumnList() : TVUXObjectList(false) {}
    TVUXListViewColumn* Item(Integer index) const { return Items<TVUXListViewColumn>(index); }
};

class TVUXListViewColumn : public TCollectionItem {
    ZOLV_CLASS(TVUXListViewColumn, TCollectionItem)
public:
    explicit TVUXListViewColumn(TCollection* collection) : TCollectionItem(collection) {}
    // From another column: everything but the sort direction and the draw index.
    void Assign(TPersistent* source) override;

    bool CanResize = true;
    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    Integer ImageIndex() const { return imageIndex_; }
    void SetImageIndex(Integer value);
    bool ShowText() const { return showText_; }
    void SetShowText(bool value);
    // Set directly: no notification (the collection's sort list is not touched).
    TVUXListViewSortDirection SortDirection = lvsdNone;
    TVUXListSortType SortType() const { return sortType_; }
    void SetSortType(TVUXListSortType value);
    TAlignment TextAlign() const { return textAlign_; }
    void SetTextAlign(TAlignment value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    Integer Width() const { return width_; }
    void SetWidth(Integer value);

    Integer GetDrawIndex() const;
    // Clamped to 0 .. Count - 1.
    void SetDrawIndex(Integer value);
    Integer GetSortIndex() const;
    TVUXListViewColumns* GetColumns() const;
    TVUXListViewColumnList* GetSortList() const;
    TVUXListViewHost* GetListView() const;

    // A header click: OnColumnClick, then the next direction (never back to unsorted).
    virtual void Click();
    // The sort-state transition for a requested direction and the shift state of the click.
    void SortingChanged(TVUXListViewSortDirection direction, TShiftState shift);
    // The width that shows the widest cell text.
    void BestFit();

protected:
    void AssignTo(TPersistent* dest) override;
    // Plain: refresh; structural: header parts first.
    void ReportChange(bool structural);

private:
    UnicodeString caption_;
    Integer imageIndex_ = -1;
    bool showText_ = true;
    TVUXListSortType sortType_ = vlstString;
    TAlignment textAlign_ = taLeftJustify;
    bool visible_ = true;
    Integer width_ = 100;
};

class TVUXListViewColumns : public TCollection {
    ZOLV_CLASS(TVUXListViewColumns, TCollection)
public:
    explicit TVUXListViewColumns(TVUXListViewHost* listView);
    ~TVUXListViewColumns() override;

    TVUXListViewColumn* Add() { return static_cast<TVUXListViewColumn*>(TCollection::Add()); }
    TVUXListViewColumn* Last() const { return Count() ? GetItem(Count() - 1) : nullptr; }
    TVUXListViewColumn* GetItem(Integer index) const {
        return static_cast<TVUXListViewColumn*>(Items(index));
    }
    void SetItem(Integer index, TVUXListViewColumn* column) { GetItem(index)->Assign(column); }
    bool IsValid(Integer index) const { return index >= 0 && index < Count(); }
    // The i-th column in the header's order (hidden ones included).
    TVUXListViewColumn* GetDrawingItem(Integer index) const { return drawOrder_.Item(index); }
    TVUXListViewColumnList* DrawOrder() { return &drawOrder_; }
    TVUXListViewColumnList* SortList() { return &sortList_; }
    TVUXListViewColumnsOptions* GetOptions() const { return listView_->GetOptionsColumns(); }
    TVUXListViewHost* ListView() const { return listView_; }
    TPersistent* GetOwner() const override { return nullptr; }

    // The list view's update lock, not the collection's own counter.
    void BeginUpdate();
    void EndUpdate();

    // The items are to be sorted again.
    void SortingChanged();
    void SortingResetInfoWithoutNotifications();

    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key);
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key);
    // With Customization on and the point in the header bar: one entry per column in draw
    // order, shown at the point; handled then becomes true.
    void DoContextPopup(const TPoint& point, bool& handled);
    // A menu line's click: shows or hides the column of that index.
    void MenuColumnHide(Integer tag, bool checked);

    // The blob itself: 7 bytes per column in index order.
    RawByteString SaveToBytes() const;
    void LoadFromBytes(const Byte* data, Integer size);

protected:
    void Notify(TCollectionItem* item, TCollectionNotification action) override;
    void Update(TCollectionItem* item) override;

private:
    TVUXListViewHost* listView_;
    TVUXListViewColumnList drawOrder_;
    TVUXListViewColumnList sortList_;
};

// Whatever accepts a dragged column header (the header bar); coordinates are the list view's
// client coordinates. The dragger keeps plain pointers: a target unregisters before it goes.
class IVUXListViewColumnDropTarget {
public:
    virtual ~IVUXListViewColumnDropTarget() = default;
    virtual bool ColumnDragDropOver(Integer X, Integer Y, TVUXListViewColumn* column) = 0;
    virtual void ColumnDragDropDrop(Integer X, Integer Y, TVUXListViewColumn* column) = 0;
    virtual void ColumnDragDropLeave() = 0;
    virtual void ColumnDragBegin() = 0;
    virtual void ColumnDragEnd() = 0;
};

// Sizing and moving columns with the mouse, one per header bar: idle, pending (a press that
// may become a move), active, idle again at the release.
class TVUXListViewColumnDragger : public TVUXListViewSubComponent {
    ZOLV_CLASS(TVUXListViewColumnDragger, TVUXListViewSubComponent)
public:
    using TVUXListViewSubComponent::TVUXListViewSubComponent;

    // A left-button press on the header of a column; false when nothing starts.
    bool BeginDrag(Integer X, Integer Y, TVUXListViewColumnDragMode mode, Integer columnIndex);
    void MouseMove(Integer X, Integer Y);
    // True when the press never became a move: the header bar then treats it as a click.
    bool EndDrag(Integer X, Integer Y);
    bool CanStartDrag(Integer columnIndex, TVUXListViewColumnDragMode mode) const;
    void RegisterDropTarget(IVUXListViewColumnDropTarget* target);
    void UnregisterDropTarget(IVUXListViewColumnDropTarget* target);
    TVUXListViewColumn* GetDragColumn() const;
    TVUXListViewColumn* GetColumn(Integer index) const;
    // True while active on that column in that mode.
    bool GetIsInDragMode(const TVUXListViewColumn* column, TVUXListViewColumnDragMode mode) const;

    TVUXListViewColumnDragMode Mode() const { return mode_; }
    bool Pending() const { return pending_; }
    bool Active() const { return active_; }
    IVUXListViewColumnDropTarget* DropTarget() const { return dropTarget_; }
    // Horizontal distance a press must move to start a column move: Mouse's (5) when negative.
    Integer DragThreshold = -1;

private:
    Integer Threshold() const;
    void Finish();

    Integer columnIndex_ = -1;
    TPoint grabOffset_;
    TPoint pressPoint_;
    TRect headerBounds_;
    TVUXListViewColumnDragMode mode_ = lvcdmNone;
    bool pending_ = false;
    bool active_ = false;
    IVUXListViewColumnDropTarget* dropTarget_ = nullptr;
    std::vector<IVUXListViewColumnDropTarget*> targets_;
};

// Automatic widths: widths start as the columns' widths; the adjustable ones (flagged) share
// available − sum, pass after pass, never below 2, until a pass changes nothing more.
void ListViewCalculateAutoWidths(std::vector<Integer>& widths, const std::vector<bool>& adjustable,
                                 Integer available);
