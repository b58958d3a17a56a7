/*
 * Combines a list model and a window in one object and drives layout, painting and input for it.
 * Mouse events reach the control, the part list routes them to the header bar or the table, and
 * the table passes row work on to navigation, the drag helper or the editing controller. Changes
 * gather as pending flags and are worked off in a layout pass that hands one rectangle through the
 * parts. Helpers keep plain pointers back to the control, which owns them directly or through a
 * part, so none may outlive it. Parts, painter and navigation come from virtual factories that a
 * derived list can override.
 */
#pragma once
// The list view control: its option objects, the parts that lay out and draw the client area
// (header bar with one header part per visible column, and the table with rows, scroll bars and
// the selection rectangle), the painter, the keyboard and mouse navigation, in-place editing,
// item dragging and the delayed cell hint. The items and columns live in the model
// (VUX.ListView.Items, VUX.ListView.Columns); this unit adds the window side.
//
// Main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.DropSource.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.ListView.Columns.h"
#include "runtime/controls/VUX.ListView.Items.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.ScrollBar.h"

#include "platform/vcl/StdCtrls.h"

#include <memory>
#include <vector>

// Declared ahead because the parts store pointers to the control, while the control is defined
// last: its inline methods need the full option types.
class TVUXCustomListView;
class TVUXListViewTableViewInfo;
class TVUXListViewColumnBarViewInfo;
class TVUXListViewColumnViewInfo;
class TVUXLabel;

// Used as a set, so the two kinds switch on and off separately; a new view starts with both.
enum TVUXListCellKind { vlcVert, vlcHorz };
using TVUXListCellsKind = TSet<TVUXListCellKind, Byte>;
// The starting choice is lvsNone. These enumerators are unscoped and share the lvs prefix with the
// state flags that follow, so a name added to one enum must not occur in the other.
enum TVUXListViewSelectionFocus { lvsNone, lvsfRow, lvsfCell };
// Held as a set, so both flags can be on at the same time when one activity leads into the other.
enum TVUXListViewStateFlag { lvsCalculating, lvsValidating };
using TVUXListViewState = TSet<TVUXListViewStateFlag, Byte>;
enum TVUXListViewTableDragMode { vtdmDragging, vtdmSelection };
// One timer serves both waits; the mode tells its handler which of them is running.
enum TVUXListViewHintPauseMode { hpmBeforeShow, hpmBeforeHide };
ZOLV_DECLARE_ENUM_TYPE(TVUXListCellKind);
ZOLV_DECLARE_ENUM_TYPE(TVUXListViewSelectionFocus);
ZOLV_DECLARE_ENUM_TYPE(TVUXListSortMode);

// What a hint belongs to (a cell: item and column; a header: the column twice), its text, and
// the screen point where it shows.
struct TVUXListViewHintData {
    // Borrowed pointers that identify the target and own nothing, so a hint has to be dropped
    // before its item or column is freed.
    TObject* Object1 = nullptr;
    TObject* Object2 = nullptr;
    UnicodeString Text;
    TPoint Point;
    // Assigns a freshly built value instead of clearing fields one by one, so a field added later
    // with a default initializer is reset too.
    void Reset() { *this = TVUXListViewHintData(); }
};

// The table's visible-row summary.
struct TVUXListViewLayoutInfo {
    // The starting values describe an empty list: a loop from FirstVisibleRow 0 to LastVisibleRow
    // -1 covers -1 - 0 + 1 = 0 rows and needs no special case.
    Integer LastVisibleRow = -1;
    Integer LastRow = -1;
    Integer FirstVisibleRow = 0;
    Integer FirstRowOfLastPage = 0;
    Integer PageLength = 0;
};

using TVUXListViewDrawItemEvent =
    TDelegate<void(TCanvas* ACanvas, TRect& R, Integer ID, TVUXListViewItem* AItem)>;
using TVUXListViewDrawCellEvent =
    TDelegate<bool(TObject* Sender, const TRect& R, Integer AItemID, Integer ASubItem)>;
using TVUXListViewGetStyleEvent =
    TDelegate<void(TObject* Sender, TVUXListViewItem* AItem, Integer AColumnIndex, TFontStyles& AStyle)>;
using TVUXListViewGetItemBackgroundEvent = TDelegate<void(TObject* Sender, Integer Index, TColor& AColor)>;
using TVUXListViewGetCursorEvent =
    TDelegate<void(TObject* Sender, Integer X, Integer Y, Integer ID, TCursor& ACursor)>;
using TVUXListViewValidateValue =
    TDelegate<void(TObject* Sender, Integer AColumnIndex, Integer ARowIndex, UnicodeString& AValue)>;
using TVUXListViewCreateEditEvent =
    TDelegate<TWinControl*(TObject* Sender, const TVUXInplaceInfo& Params, bool& AHandled)>;
using TVUXListViewInitializeEditEvent =
    TDelegate<void(TObject* Sender, const TVUXInplaceInfo& Params, TWinControl* AEdit)>;
using TVUXListViewDropSourceStartEvent = TDelegate<void(TObject* Sender, bool& AAllow, bool& AAllowMove)>;
using TVUXListViewDropSourceFinishEvent = TDelegate<void(TObject* Sender, bool AMoveAction)>;
// Raised on the drag thread of a shell drag (the main thread keeps running).
using TVUXListViewDropSourceDataEvent = TDelegate<void(TObject* Sender, TVUXStringList* AFiles)>;

// ---- Options ----

class TVUXListViewOptionsView : public TVUXListViewPersistent {
    ZOLV_CLASS(TVUXListViewOptionsView, TVUXListViewPersistent)
public:
    using TVUXListViewPersistent::TVUXListViewPersistent;
    TVUXListCellsKind Cells() const { return cells_; }
    // Goes through a setter, unlike HotTrackSelection, because the cell kinds affect what is
    // already on screen and no mouse move would bring it up to date.
    void SetCells(TVUXListCellsKind value);
    bool CheckBoxes() const { return checkBoxes_; }
    void SetCheckBoxes(bool value);
    // No notification: the rows repaint as the mouse moves.
    bool HotTrackSelection = false;

protected:
    // The source arrives as a plain TPersistent, so its concrete type has to be tested before
    // options are read from it. A field added to this class is copied only if it is handled here
    // too.
    void DoAssign(TPersistent* source) override;

private:
    TVUXListCellsKind cells_{vlcVert, vlcHorz};
    bool checkBoxes_ = false;
};

// Focus is set through a method, while MultiSelect and SelectionRect are plain fields: writing
// those notifies nobody, and the new value counts from the next time it is read.
class TVUXListViewSelectionOptions : public TVUXListViewSubComponent {
    ZOLV_CLASS(TVUXListViewSelectionOptions, TVUXListViewSubComponent)
public:
    using TVUXListViewSubComponent::TVUXListViewSubComponent;
    TVUXListViewSelectionFocus Focus() const { return focus_; }
    void SetFocus(TVUXListViewSelectionFocus value);
    bool MultiSelect = false;
    bool SelectionRect = false;

protected:
    void DoAssign(TPersistent* source) override;

private:
    TVUXListViewSelectionFocus focus_ = lvsNone;
};

// Mostly plain switches that are read at the moment of use, so changing one triggers nothing. The
// sort mode is the exception: it has no field here, is fetched from elsewhere and is set through a
// method with effects.
class TVUXlistViewBehaviorOptions : public TVUXListViewSubComponent {
    ZOLV_CLASS(TVUXlistViewBehaviorOptions, TVUXListViewSubComponent)
public:
    using TVUXListViewSubComponent::TVUXListViewSubComponent;
    bool CellsHint = false;
    bool DragAllow = false;
    bool DragDropReordering = false;
    bool IncrementalSearch = false;
    // A plain number and not a pointer to a column, so it keeps its value when columns are added
    // or removed and may then mean a different column.
    Integer IncrementalSearchColumnIndex = 0;
    bool InplaceEditing = false;
    TVUXListSortMode SortingMode() const;
    // Resets every column's sort marks and refreshes.
    void SetSortingMode(TVUXListSortMode value);

protected:
    void DoAssign(TPersistent* source) override;
};

class TVUXListViewContentOptions : public TVUXListViewImageOptions {
    ZOLV_CLASS(TVUXListViewContentOptions, TVUXListViewImageOptions)
public:
    using TVUXListViewImageOptions::TVUXListViewImageOptions;
    TAlignment ImageAlignment() const { return imageAlignment_; }
    void SetImageAlignment(TAlignment value);
    // Starts at 20, above the floor of 16. This is the height for the list as a whole;
    // DoMeasureItemHeight in the table receives a default and can return another height for a
    // single item.
    Integer ItemHeight() const { return itemHeight_; }
    // At least 16.
    void SetItemHeight(Integer value);

protected:
    void DoAssign(TPersistent* source) override;

private:
    TAlignment imageAlignment_ = taLeftJustify;
    Integer itemHeight_ = 20;
};

// ---- Parts ----

class TVUXListViewPartViewInfo : public TVUXListViewSubComponent {
    // A part is an area of the control's client rectangle, not a window. The base reacts to events
    // with nothing, the default cursor and no hint, so a derived part overrides just what it
    // responds to.
    ZOLV_CLASS(TVUXListViewPartViewInfo, TVUXListViewSubComponent)
public:
    explicit TVUXListViewPartViewInfo(TVUXCustomListView* listView);

    virtual void CalculateHitTest(TVUXListViewHitTestInfo&) {}
    virtual void Draw(HDC) {}
    virtual void MouseDoubleClick(Integer, Integer) {}
    virtual void MouseDown(TMouseButton, TShiftState, Integer, Integer) {}
    virtual void MouseLeave() {}
    virtual void MouseMove(TShiftState, Integer, Integer) {}
    virtual void MouseUp(TMouseButton, TShiftState, Integer, Integer) {}
    virtual TCursor CalculateCursor(Integer, Integer) { return crDefault; }
    virtual bool CalculateHintData(Integer, Integer, TVUXListViewHintData&) { return false; }
    // The rectangle comes by reference, so an area that an override cuts off for itself is gone
    // for the part calculated after it. This empty version leaves it as it was.
    virtual void Calculate(TRect&, TVUXListViewChanges) {}

    // The non-virtual entry for hit tests. CalculateHitTest receives nothing but the info record,
    // so the point has to be stored there before the virtual call.
    void GetHitTest(const TPoint& point, TVUXListViewHitTestInfo& info);
    void Invalidate();
    void InvalidateRect(const TRect& r);
    TVUXCustomListView* LV() const { return lv_; }

    TRect Bounds;

protected:
    TVUXCustomListView* lv_;
};

// The header bar, then the table; owns them.
class TVUXListViewPartViewInfoList {
public:
    // Takes over the part. The order of adding is the order in the vector, so the header bar has
    // to go in before the table.
    void Add(std::unique_ptr<TVUXListViewPartViewInfo> part) { parts_.push_back(std::move(part)); }
    // captured_ and focused_ are plain pointers to entries of parts_, so neither may still name
    // this part once its entry is gone.
    void Remove(TVUXListViewPartViewInfo* part);
    Integer Count() const { return static_cast<Integer>(parts_.size()); }
    // Expects an index from 0 to Count() - 1 and does not check it; -1 would become a huge size_t.
    // The list keeps ownership of the result.
    TVUXListViewPartViewInfo* Item(Integer i) const { return parts_[std::size_t(i)].get(); }
    // The result tells whether a part lies under the point; the part argument is meaningful just
    // when it is true.
    bool FindPart(Integer X, Integer Y, TVUXListViewPartViewInfo*& part) const;
    void MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y);
    void MouseMove(TShiftState shift, Integer X, Integer Y);
    void MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y);
    void MouseDoubleClick(Integer X, Integer Y);
    virtual void Draw(HDC dc);
    virtual ~TVUXListViewPartViewInfoList() = default;
    TVUXListViewPartViewInfo* CapturedPart() const { return captured_; }
    TVUXListViewPartViewInfo* FocusedPart() const { return focused_; }
    // Capture ties a whole press to one part, so moves and the release can still reach it after
    // the pointer has left its bounds, as happens when a column is sized or a selection rectangle
    // is pulled.
    void SetCapturedPart(TVUXListViewPartViewInfo* part);
    void SetFocusedPart(TVUXListViewPartViewInfo* part);

private:
    std::vector<std::unique_ptr<TVUXListViewPartViewInfo>> parts_;
    TVUXListViewPartViewInfo* captured_ = nullptr;
    TVUXListViewPartViewInfo* focused_ = nullptr;
};

// One header part.
class TVUXListViewColumnViewInfo : public TObject {
    // Holds one column's geometry for the header and for the cells beneath it: the bar calculates
    // it, the header draws from it and GetCellRect derives cells from it. The bar owns these
    // objects, so a pointer to one must not be kept across a rebuild of the parts.
    ZOLV_CLASS(TVUXListViewColumnViewInfo, TObject)
public:
    TVUXListViewColumnViewInfo(TVUXListViewColumnBarViewInfo* bar, TVUXListViewColumn* column);
    ~TVUXListViewColumnViewInfo() override;

    virtual Integer GetColumnWidth() const;
    TVUXCustomListView* GetListView() const;
    virtual void Calculate(TRect& rect, const TRect& barRect, bool hasCheckBox);
    virtual void CalculateHitTest(TVUXListViewHitTestInfo& info);
    // A derived class that overrides this version hides the overload with X and Y, unless it
    // brings that back with a using declaration.
    virtual void Draw(HDC dc);
    // With the origin moved to the part's top-left corner (for a header rendered on its own).
    void Draw(HDC dc, Integer X, Integer Y);
    // Has to be called when the look of the header background changes, since the bitmap in cache_
    // would otherwise go on being used with the old look.
    void FlushBackgroundCache();

    // Joins two axes: the row gives top and bottom, this part gives left and right. That keeps a
    // cell lined up with its header.
    TRect GetCellRect(const TRect& rowRect) const;
    bool GetIsFirst() const;
    TRect GetTextExtends() const;
    bool GetMultiSortingActive() const;

    // Borrowed from the model's columns, so the part has to be gone before its column is freed.
    TVUXListViewColumn* Column;
    Integer Width = 0;
    // Right and bottom only: the left neighbour's right border already separates two headers, and
    // a left border as well would double the line.
    TVUXBorders Borders = acBorder(mRight) | acBorder(mBottom);
    TCheckBoxState CheckBoxState = cbUnchecked;
    // Results of the last Calculate, used for drawing and hit testing alike, so that a click lands
    // on what is painted. After a change to the column they are out of date until the next
    // calculation.
    TRect Bounds, CheckBoxRect, ImageRect, SortNumberRect, SortArrowRect, TextRect;

protected:
    virtual void DrawCheckBox(HDC dc);
    virtual void DrawImage(HDC dc);
    virtual void DrawSortMark(HDC dc);
    virtual void DrawText(HDC dc);
    virtual void CalculateCheckBoxRect(TRect& r, bool hasCheckBox);
    // The bounds are constant here, while the check box, image and sort helpers take a changeable
    // rectangle. Each can thus cut its piece off one working copy, with the rest left for the
    // text, and the order of the calls decides who gets room first.
    virtual void CalculateContentRects(const TRect& bounds, bool hasCheckBox);
    virtual void CalculateImageRect(TRect& r, bool showText);
    virtual void CalculateSortArea(TRect& r);

private:
    TVUXListViewColumnBarViewInfo* bar_;
    std::unique_ptr<TVUXBitmap> cache_;
    // Belongs to cache_: the borders that its bitmap was drawn with. A part whose borders have
    // changed since then cannot reuse the bitmap.
    TVUXBorders cacheBorders_;
};

// Besides being a part, the bar is the target of a column drag: the ColumnDragDrop methods turn a
// point into an insert position. It also owns the dragger and the header parts, so both go when
// the bar goes.
class TVUXListViewColumnBarViewInfo : public TVUXListViewPartViewInfo, public IVUXListViewColumnDropTarget {
    ZOLV_CLASS(TVUXListViewColumnBarViewInfo, TVUXListViewPartViewInfo)
public:
    explicit TVUXListViewColumnBarViewInfo(TVUXCustomListView* listView);
    ~TVUXListViewColumnBarViewInfo() override;

    void Calculate(TRect& rect, TVUXListViewChanges changes) override;
    void CalculateHitTest(TVUXListViewHitTestInfo& info) override;
    void Draw(HDC dc) override;
    void MouseDoubleClick(Integer X, Integer Y) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    void MouseMove(TShiftState shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    TCursor CalculateCursor(Integer X, Integer Y) override;
    bool CalculateHintData(Integer X, Integer Y, TVUXListViewHintData& data) override;

    // Places the existing parts again, while RecreateColumnsViewInfo builds the parts anew from
    // the columns. A changed width needs just the first; adding or hiding a column needs the
    // second, because the number of parts changes.
    virtual void CalculateColumnsViewInfo();
    virtual void RecreateColumnsViewInfo();
    // Overriding this version hides the Integer overload in the derived class unless a using
    // declaration brings it back.
    virtual bool ColumnAtPoint(const TPoint& p, TVUXListViewColumnViewInfo*& part) const;
    Integer ColumnAtPoint(const TPoint& p) const;
    // Takes no Y because a column's horizontal span is the same for the header and for the rows
    // under it.
    bool ColumnForCell(Integer X, TVUXListViewColumnViewInfo*& part) const;
    // Searches by the column's own index, whereas GetColumnViewInfo takes a position among the
    // parts. The two differ once a column is hidden: of columns 0, 1 and 2 with 1 hidden there are
    // two parts, so column 2 is found here but there is no part at position 2.
    bool FindColumnViewInfo(Integer columnIndex, TVUXListViewColumnViewInfo*& part) const;
    Integer GetColumnsViewInfoCount() const { return static_cast<Integer>(parts_.size()); }
    TVUXListViewColumnViewInfo* GetColumnViewInfo(Integer i) const { return parts_[std::size_t(i)].get(); }
    Integer GetContentWidth() const;
    // True for cbChecked alone, so a grayed box, which stands for a mixed state, counts as not
    // checked.
    bool GetChecked() const { return CheckBoxState == cbChecked; }
    void SetChecked(bool value);
    void SetDragAndDropLastIndex(Integer i);
    Integer DragAndDropLastIndex() const { return dragAndDropLastIndex_; }
    // Null until a dragger has been created, so callers have to test it first.
    TVUXListViewColumnDragger* Dragger() const { return dragger_.get(); }

    // IVUXListViewColumnDropTarget: the column lands before the header under the point.
    bool ColumnDragDropOver(Integer X, Integer Y, TVUXListViewColumn* column) override;
    void ColumnDragDropDrop(Integer X, Integer Y, TVUXListViewColumn* column) override;
    // Leaving is not the end: the pointer may come back with another ColumnDragDropOver, while
    // ColumnDragEnd closes the drag for good.
    void ColumnDragDropLeave() override;
    void ColumnDragBegin() override {}
    void ColumnDragEnd() override;

    TCheckBoxState CheckBoxState = cbUnchecked;

protected:
    // Hands ownership to the caller, which puts the result into parts_. A derived bar returns its
    // own part class here.
    virtual TVUXListViewColumnViewInfo* CreateColumnViewInfo(TVUXListViewColumn* column);
    virtual void DoMouseDown(const TVUXListViewHitTestInfo& info);
    virtual void DoMouseUp(const TVUXListViewHitTestInfo& info);

private:
    std::unique_ptr<TVUXListViewColumnDragger> dragger_;
    std::vector<std::unique_ptr<TVUXListViewColumnViewInfo>> parts_;
    // -1 means no insert position. Keeping the last one lets a move within the same header be told
    // from a move to another.
    Integer dragAndDropLastIndex_ = -1;
};

// Placement inside a row that does not depend on the row.
class TVUXListViewItemsViewInfo : public TVUXListViewSubComponent {
    // The rectangles are kept relative to a row, and GetCheckBoxRect and GetImageRect move them
    // into the row they are given, so a single calculation serves the whole list.
    ZOLV_CLASS(TVUXListViewItemsViewInfo, TVUXListViewSubComponent)
public:
    explicit TVUXListViewItemsViewInfo(TVUXCustomListView* listView);
    // Has to run again after a change to the check box size, the images or the item height, since
    // the stored rectangles follow from these.
    virtual void Calculate();
    virtual TRect GetCheckBoxRect(const TRect& rowRect) const;
    virtual TRect GetImageRect(const TRect& rowRect) const;
    // The first-column margins for the first part (or none), else the other columns'.
    TRect GetTextExtends(const TVUXListViewColumnViewInfo* part) const;

    TRect CheckBoxRect, ImageRect;
    // Margins, not a position: left 4 and right 4 leave 92 pixels for the text of a cell 100 wide.
    // The first column's margins start at zero until they are calculated.
    TRect TextExtendsFirst, TextExtendsOther{4, 0, 4, 0};

private:
    TVUXCustomListView* lv_;
};

// Named here because the factory type needs it; the class itself is defined after the table.
class TVUXListViewPainter;
using TVUXListViewPainterClass = TVUXListViewPainter* (*)(TVUXCustomListView* listView);

class TVUXListViewSelectionViewInfo : public TVUXListViewSubComponent {
    ZOLV_CLASS(TVUXListViewSelectionViewInfo, TVUXListViewSubComponent)
public:
    explicit TVUXListViewSelectionViewInfo(TVUXCustomListView* listView);
    // The points are opposite corners: where the press began and where the pointer is now.
    void Calculate(const TPoint& p1, const TPoint& p2);
    void Draw(HDC dc);
    void InvalidateRect(const TRect& r);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    const TRect& Rect() const { return rect_; }

private:
    TVUXCustomListView* lv_;
    TRect rect_;
    bool visible_ = false;
};

class TVUXListViewTableDragHelper;

// Owns the painter, the drag helper, the selection rectangle and the scroll bars. Painting, hit
// testing and scrolling all start from the viewport position and the visible-row summary, so a
// change to rows or size has to mark the layout as changed before either is used again.
class TVUXListViewTableViewInfo : public TVUXListViewPartViewInfo {
    ZOLV_CLASS(TVUXListViewTableViewInfo, TVUXListViewPartViewInfo)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TVUXListViewTableViewInfo(TVUXCustomListView* listView);
    // Must be defined where the painter and the drag helper are complete types: both are only
    // declared at this point, and unique_ptr needs the full type to delete them.
    ~TVUXListViewTableViewInfo() override;
    // Runs when the whole object has been constructed, so a virtual factory such as
    // CreateDragHelper reaches a derived override from here. Called from the constructor it would
    // not.
    void AfterConstruction() override;

    void Calculate(TRect& rect, TVUXListViewChanges changes) override;
    void CalculateHitTest(TVUXListViewHitTestInfo& info) override;
    void Draw(HDC dc) override;
    void MouseDoubleClick(Integer X, Integer Y) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    void MouseLeave() override;
    void MouseMove(TShiftState shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    TCursor CalculateCursor(Integer X, Integer Y) override;
    bool CalculateHintData(Integer X, Integer Y, TVUXListViewHintData& data) override;
    void BeginUpdate() override;
    void EndUpdate() override;

    // Rows can differ in height through an override, so a row's index cannot be found by dividing
    // a Y position by the default height.
    virtual Integer DoMeasureItemHeight(TVUXListViewItem* item, Integer defaultHeight);
    virtual Integer GetDefaultItemHeight() const;
    virtual bool GetHotTrackSelection() const;
    // Only raises the flag, which makes it cheap to call many times in a row; the work waits until
    // GetLayoutInfo needs the values.
    virtual void LayoutChanged() { layoutChanged_ = true; }
    virtual void UpdateScrollBars();
    void RecreateScrollBars();
    virtual void CalculateContentRect();
    virtual bool CalculateScrollInfo(TScrollBarKind kind, TVUXScrollInfo& info) const;
    // Bars take room from the rows, and the room decides whether bars are needed, so one bar can
    // call for the other. Ten rows of 20 fit exactly into 200 pixels, but a horizontal bar along
    // the bottom then makes a vertical one necessary.
    virtual void CalculateControlsPlace(TRect& rect);
    virtual void CalculateItemBounds();
    virtual void CalculateLayoutInfo();
    virtual TRect RectCell(Integer row, Integer column) const;
    virtual TRect RectRow(Integer row) const;

    // Starts at firstRow and not at row 0, so a paint costs the rows inside the area and not the
    // whole list.
    void DrawContent(HDC dc, const TRect& area, Integer firstRow);
    Integer ItemIndexAtPoint(Integer X, Integer Y) const;
    // Does the same search as the shorter overload and also records in info what was hit within
    // the row.
    Integer ItemIndexAtPoint(Integer X, Integer Y, TVUXListViewHitTestInfo& info) const;
    void GroupHeaderClick(TVUXListViewGroupInfo* group, TShiftState shift);
    // Not const, because it recalculates when layoutChanged_ is set; that flag starts as true, so
    // the first call calculates as well. The reference is to the table's own field, whose values
    // change with a later recalculation.
    const TVUXListViewLayoutInfo& GetLayoutInfo();
    TRect GetSizeGripArea() const;

    Integer ViewportX() const { return viewportX_; }
    Integer ViewportY() const { return viewportY_; }
    // Scrolling goes through the two setters and not the fields, since the visible rows, the
    // scroll bars and the hot row depend on the viewport.
    void SetViewPortX(Integer x);
    void SetViewPortY(Integer y);
    Integer HotTrackIndex() const { return hotTrackIndex_; }
    void SetHotTrackIndex(Integer i);

    TRect ContentRect;
    TPoint ContentOffset;
    TRect RowsArea;
    TVUXScrollBar* HorzScrollBar() const { return horz_.get(); }
    TVUXScrollBar* VertScrollBar() const { return vert_.get(); }
    TVUXListViewPainter* Painter() const { return painter_.get(); }
    TVUXListViewSelectionViewInfo* SelectionRect() const { return selection_.get(); }
    TVUXListViewTableDragHelper* DragHelper() const { return dragHelper_.get(); }

protected:
    // The table takes ownership of the result in dragHelper_.
    virtual TVUXListViewTableDragHelper* CreateDragHelper();
    // The position is passed by reference, so the handler can correct it before the scroll bar
    // takes it over.
    virtual void DoScrollHorz(TObject* sender, TScrollCode code, Integer& position);
    virtual void DoScrollVert(TObject* sender, TScrollCode code, Integer& position);
    virtual void DoMouseDoubleClick(Integer X, Integer Y, const TVUXListViewHitTestInfo& info);
    virtual void DoMouseDown(TMouseButton button, TShiftState shift, const TVUXListViewHitTestInfo& info);
    virtual void DoMouseUp(TMouseButton button, Integer X, Integer Y, const TVUXListViewHitTestInfo& info);

private:
    // Receives the owning pointer by reference, so it can create the bar or free it. HorzScrollBar
    // and VertScrollBar can therefore return null.
    void UpdateBar(std::unique_ptr<TVUXScrollBar>& bar, TScrollBarKind kind);

    std::unique_ptr<TVUXListViewTableDragHelper> dragHelper_;
    // -1 stands for no row under the mouse.
    Integer hotTrackIndex_ = -1;
    bool layoutChanged_ = true;
    TVUXListViewLayoutInfo layoutInfo_;
    std::unique_ptr<TVUXListViewPainter> painter_;
    std::unique_ptr<TVUXScrollBar> horz_, vert_;
    std::unique_ptr<TVUXListViewSelectionViewInfo> selection_;
    Integer viewportX_ = 0, viewportY_ = 0;
};

// Keeps no state besides the control pointer: what it draws follows from its arguments and the
// control. The steps are virtual one by one, so a derived painter can replace a single step and
// leave the others as they are.
class TVUXListViewPainter : public TVUXListViewSubComponent {
    ZOLV_CLASS(TVUXListViewPainter, TVUXListViewSubComponent)
public:
    explicit TVUXListViewPainter(TVUXCustomListView* listView);

    virtual void InternalDrawCell(HDC dc, TVUXListViewItem* item, TVUXListViewColumnViewInfo* part,
                                  Integer row, const TRect& cell);
    virtual void DrawCellImage(HDC dc, TVUXListViewItem* item);
    virtual void DrawCellText(HDC dc, Integer row, const TRect& r, Integer column, TVUXListViewItem* item);
    virtual void DrawCellsVertical(HDC dc);
    virtual void DrawCheckBox(HDC dc, const TRect& r, bool checked, bool enabled);
    virtual void DrawSizeGripArea(HDC dc, const TRect& r);
    virtual void DrawLine(HDC dc, const TRect& r, Integer row);
    // Has to come before the images and texts of the same row, or it would cover them.
    virtual void DrawLineBackground(HDC dc, const TRect& r, Integer row);
    virtual void DrawLineFooter(HDC dc, const TRect& r, TVUXListViewItem* item);
    virtual void DrawLineHeader(HDC dc, const TRect& r, TVUXListViewItem* item);
    virtual void DrawLineSeparator(HDC dc, const TRect& r, Integer row);

    void InternalDrawCellText(HDC dc, const UnicodeString& text, TAlignment alignment, const TRect& r,
                              bool highlight);
    void InternalDrawCellSingleColumn(HDC dc, TVUXListViewItem* item, const TRect& r, Integer row);
    // A device context keeps its settings between calls, so colours and font have to be set for
    // the row before its cells are drawn; otherwise those of the row drawn before would carry
    // over.
    void PrepareCanvasForLine(HDC dc, Integer row);

protected:
    TVUXCustomListView* lv_;
};

// ---- Navigation ----

class TVUXListViewNavigation : public TVUXListViewSubComponent {
    // Turns keys, characters, clicks and pans into changes of focus, selection and scroll
    // position. The virtual methods receive input, and the Internal methods hold the steps that
    // several kinds of input share.
    ZOLV_CLASS(TVUXListViewNavigation, TVUXListViewSubComponent)
public:
    explicit TVUXListViewNavigation(TVUXCustomListView* listView);

    // The key comes by value, so nothing done here can swallow it; that is left to the control's
    // KeyDown, which holds the reference.
    virtual void KeyDown(Word key, TShiftState shift);
    virtual void KeyUp(Word key, TShiftState shift);
    virtual void MouseAtItemDown(Integer index, Integer X, Integer Y, TMouseButton button);
    virtual void MouseAtItemUp(Integer index, Integer X, Integer Y, TMouseButton button);
    virtual void PressChar(WideChar c);
    // Pan gesture: id 260, with the begin flag at its first event.
    virtual void Gesture(Integer gestureId, bool begin, const TPoint& location, bool& handled);

    // Sets the fixed end of a range selection. With the anchor at row 3, extending to row 7 covers
    // 3 to 7, and going back to row 5 covers 3 to 5. StartIndexDrop puts it back to -1, which
    // means no anchor.
    void StartIndexSet();
    void StartIndexDrop() { anchor_ = -1; }
    Integer Anchor() const { return anchor_; }
    Integer CheckItemIndex(Integer i) const;
    // There is no separate on switch: a search is active as long as its text is not empty, so
    // clearing the text ends it.
    bool GetIncrementalSearchActive() const { return !searchText_.empty(); }
    const UnicodeString& IncrementalSearchText() const { return searchText_; }
    bool IncrementalSearch(const UnicodeString& text);
    void IncrementalSearchCancel();
    void SetIncrementalSearchText(const UnicodeString& text);
    Integer GetPageLength() const;
    bool GetIsMultiSelectModificatorPressed() const;

    void InternalCursorKeyPress(Integer index, TShiftState shift);
    void InternalSelect(Integer index, TShiftState shift);
    // The select flag chooses between marking and unmarking the range. With clearFirst the
    // previous selection is dropped beforehand; without it the range is added to what is already
    // selected.
    void InternalMakeSelectionRange(Integer from, Integer to, bool select, bool clearFirst);
    void InternalNavigateByColumns(Integer delta);
    void InternalToggleSelectedCheckState();
    void InternalBestFitToAll();

    bool DragStarting = false;

private:
    TVUXCustomListView* lv_;
    UnicodeString searchText_;
    bool searching_ = false;
    Integer anchor_ = -1;
    // Carries a point from one pan event to the next, since each event brings just its own
    // location.
    TPoint touch_;
    // Bridges press and release: whether the press hit a row that was already selected. A
    // selection of several rows can be dragged only if the press itself does not reduce it to one.
    bool pressOnSelected_ = false;
};

// ---- In-place editing ----

class TVUXListViewEditingController : public TVUXListViewPersistent {
    // One cell at most is being edited: editor_, info_ and value_ describe a single cell, and a
    // null editor_ is the sign that no editor is open. The editor's events come back through the
    // Do methods.
    ZOLV_CLASS(TVUXListViewEditingController, TVUXListViewPersistent)
public:
    explicit TVUXListViewEditingController(TVUXCustomListView* listView);
    ~TVUXListViewEditingController() override;

    void EditorOpen(Integer row, Integer column, const TRect& rect);
    // The text passes through DoEditValidate, which takes it by reference, so a handler can
    // replace the value before it is stored.
    void EditorApply();
    void EditorClose();
    // Shaped as a notify event, so it can run inside a handler of the editor itself. Freeing the
    // editor at that moment would pull it away under its own call, hence the posted messages.
    void DoApply(TObject* sender);
    void DoKeyDown(TObject* sender, Word& key, TShiftState shift);
    void DoLeaveFocus(TObject* sender);
    void Invalidate();
    bool IsEditing() const { return editor_ != nullptr; }
    // An open editor is part of the test along with row and column, because info_ is a plain value
    // that exists even when nothing is being edited.
    bool IsCellEditing(Integer row, Integer column) const;
    UnicodeString GetValue() const;
    void SetValue(const UnicodeString& text);
    TWinControl* Editor() const { return editor_; }
    const TVUXInplaceInfo& Info() const { return info_; }

private:
    TVUXCustomListView* lv_;
    TWinControl* editor_ = nullptr;
    TVUXInplaceInfo info_;
    UnicodeString value_;
};

// The default editor: an "ok" label and a plain edit box on a panel.
class TVUXListViewCellEdit : public TVUXPanel, public IVUXInplaceControl {
    ZOLV_CLASS(TVUXListViewCellEdit, TVUXPanel)
    ZOLV_INTERFACES(TVUXPanel, IVUXInplaceControl)
public:
    TVUXListViewCellEdit(TVUXCustomListView* listView, const TVUXInplaceInfo& info);
    ~TVUXListViewCellEdit() override;
    // The controller holds the editor as a plain TWinControl; this interface lets it exchange text
    // without knowing the class, so an editor supplied by an event handler can offer the same.
    UnicodeString InplaceGetValue() override;
    void InplaceSetFocus() override;
    void InplaceSetValue(const UnicodeString& text) override;
    TEdit* Edit() const { return edit_; }
    TVUXLabel* Label() const { return label_; }

private:
    TVUXLabel* label_ = nullptr;
    TEdit* edit_ = nullptr;
};

// ---- Column move windows ----

// A borderless, never activated popup owned by the list view that shows a bitmap: the dragged
// header (blended at 100 of 255) or the drop-zone arrows (magenta is see-through).
class TVUXListViewDragWindow : public TCustomControl {
    ZOLV_CLASS(TVUXListViewDragWindow, TCustomControl)
public:
    // Takes over the bitmap. The dropZone flag selects one of the two looks and cannot be changed
    // afterwards; a blend of 100 out of 255 lets the dragged header cover about 39 percent.
    TVUXListViewDragWindow(TWinControl* owner, bool dropZone, std::unique_ptr<TVUXBitmap> bitmap);
    ~TVUXListViewDragWindow() override;
    // Shown and hidden without activation, moving or z-order change.
    void SetWindowVisible(bool show);
    // Reports the window's own flag, which follows SetWindowVisible and not the Visible property
    // of the control.
    bool WindowVisible() const { return shown_; }
    bool DropZone() const { return dropZone_; }
    TVUXBitmap* Bitmap() const { return bitmap_.get(); }
    void Dispatch(TMessage& message) override;

protected:
    void CreateParams(TCreateParams& params) override;
    // Blend level and transparent colour belong to the window handle, so they have to be set each
    // time a handle is created, not once in the constructor.
    void CreateWnd() override;
    void Paint() override;
    // A control without a parent would normally not be shown; this popup has an owner window and
    // no parent.
    bool ShowsWithoutParent() const override { return true; }

private:
    TWinControl* owner_;
    bool dropZone_;
    bool shown_ = false;
    std::unique_ptr<TVUXBitmap> bitmap_;
};

// The drop-zone picture: 9 pixels wide, a down arrow at the top and an up arrow at the bottom,
// black outlined in white on magenta.
std::unique_ptr<TVUXBitmap> ListViewCreateDropZoneBitmap(Integer headerHeight);

// ---- Dragging and hints ----

class TVUXListViewDragLink;

// One press can turn into two things, a drag of items or a selection rectangle, and mode_ tells
// which. MouseDown records row and point and leaves the drag pending; MouseMove starts it once the
// pointer has gone far enough; MouseUp or DragCancel ends it.
class TVUXListViewTableDragHelper : public TVUXListViewSubComponent,
                                    public IVUXDropSourceOperation,
                                    public IVUXDropSourceData {
    ZOLV_CLASS(TVUXListViewTableDragHelper, TVUXListViewSubComponent)
    ZOLV_INTERFACES(TVUXListViewSubComponent, IVUXDropSourceOperation, IVUXDropSourceData)
public:
    explicit TVUXListViewTableDragHelper(TVUXCustomListView* listView);
    // Defined where TVUXListViewDragLink is complete, as the class is only declared here and link_
    // has to release it. The link must be cut before the helper's memory goes, since the drag
    // thread may still hold its own reference.
    ~TVUXListViewTableDragHelper() override;

    virtual void DragCancel();
    virtual void MouseDown(Integer X, Integer Y, Integer index, TMouseButton button);
    virtual void MouseLeave();
    virtual void MouseMove(Integer X, Integer Y, Integer hotIndex);
    virtual void MouseUp(Integer X, Integer Y, Integer index, TMouseButton button);
    void InitiateDrag();
    void SelectionMove(Integer X, Integer Y, Integer row);
    void UpdateItemsSelection(Integer a, Integer b);
    bool GetIsSelectionRectAvailable() const;
    // A pointer resting beyond the edge of the rows sends no further moves, so a timer has to keep
    // the scrolling and the selection going.
    void DoAutoScrollTimer(TObject* sender);
    // A drop of the own items on the list view during a shell drag (main thread).
    void DoDrop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);

    // Shell drag of the selected items: begin and end in the main thread, the files and the
    // drop question on the drag thread. The drag thread holds a counted link to the helper, not
    // the helper: a list view freed during the drag cuts the link (waiting for a files question
    // in progress; OnDropSourceData must not wait for the main thread), and the rest of the drag
    // reaches nothing.
    ComPtr<IUnknown> DropSourceLink();
    void DropSourceBegin() override;
    // Leaves the flag as it came, so the caller's own value decides.
    void DropSourceDrop(bool&) override {}
    // The OLE effect can name several outcomes, while OnDropSourceFinish gets a single flag that
    // says whether the items were moved.
    void DropSourceEnd(Integer dropEffect, TShiftState shift) override;
    void DropSourceGetFiles(TVUXStringList* files) override;
    TVUXDropTarget* DropTarget() const { return dropTarget_.get(); }

    bool Active() const { return active_; }
    bool Pending() const { return pending_; }
    TVUXListViewTableDragMode Mode() const { return mode_; }
    TVUXTimer* AutoScrollTimer() const { return timer_.get(); }

private:
    TVUXCustomListView* lv_;
    std::unique_ptr<TVUXTimer> timer_;
    // Row of the press, or -1 when no row was pressed.
    Integer pressedRow_ = -1;
    // Pending means pressed but not yet moved far enough; active means the drag is running.
    // Keeping them apart lets a simple click end without having started a drag.
    bool pending_ = false;
    bool active_ = false;
    TPoint pressPoint_;
    Integer lastRow_ = -1;
    TVUXListViewTableDragMode mode_ = vtdmDragging;
    TPoint start_;
    std::unique_ptr<TVUXDropTarget> dropTarget_;
    ComPtr<TVUXListViewDragLink> link_;
};

// The cell hint's window: hides when the application is deactivated (its owner frees it at the
// next tick).
class TVUXListViewHintWindow : public TVUXHintWindow {
    ZOLV_CLASS(TVUXListViewHintWindow, TVUXHintWindow)
public:
    using TVUXHintWindow::TVUXHintWindow;
    // Only hides the window: freeing it here would destroy the object whose Dispatch is still
    // running.
    void Dispatch(TMessage& message) override;
};

// Runs through two waits on one timer: StartHint stores the data and begins the wait before
// showing, TimerHintPause shows the window and begins the wait before hiding, and CancelHint
// breaks off either of them.
class TVUXListViewHint : public TVUXListViewSubComponent {
    ZOLV_CLASS(TVUXListViewHint, TVUXListViewSubComponent)
public:
    explicit TVUXListViewHint(TVUXCustomListView* listView);
    ~TVUXListViewHint() override;
    void StartHint(const TVUXListViewHintData& data);
    void CancelHint();
    // Compares with the data already held, so that moving the mouse within one cell does not start
    // the wait again.
    bool CheckHintData(const TVUXListViewHintData& data) const;
    void TimerHintPause(TObject* sender);

    TVUXListViewHintWindow* Window() const { return window_.get(); }
    TVUXTimer* Timer() const { return timer_.get(); }
    const TVUXListViewHintData& Data() const { return data_; }
    TVUXListViewHintPauseMode Mode() const { return mode_; }

private:
    TVUXCustomListView* lv_;
    std::unique_ptr<TVUXListViewHintWindow> window_;
    TVUXListViewHintData data_;
    std::unique_ptr<TVUXTimer> timer_;
    TVUXListViewHintPauseMode mode_ = hpmBeforeShow;
    // Counts timer events within the current wait, so it has to return to zero when a new wait
    // begins.
    Integer ticks_ = 0;
};

// ---- The control ----

class TVUXCustomListView : public TVUXCustomControl, public TVUXListViewModel {
    // Inherits the window from one base and the items, columns and selection from the other. The
    // overrides in the host section are how the model reaches the window, so model code needs no
    // knowledge of handles or painting.
    ZOLV_CLASS(TVUXCustomListView, TVUXCustomControl)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TVUXCustomListView(TComponent* owner);
    // Code that raises an event copies alive_ first and tests the copy afterwards: if the handler
    // freed the control, its members can no longer be read, but the shared flag still exists.
    ~TVUXCustomListView() override;
    // The factories for parts and navigation are virtual, and only after construction do calls to
    // them reach a derived class.
    void AfterConstruction() override;
    void BeforeDestruction() override;
    // The VCL reports here when a linked component is being removed, which is the moment to clear
    // a plain pointer to it.
    void Notification(TComponent* component, TOperation operation) override;
    // Registered messages get their numbers at run time, so they have to be compared with if; a
    // case label needs a constant.
    void WndProc(TMessage& message) override;
    void SetFocus() override;
    void MouseLeave() override;
    void SkinDataChanged() override;
    TCursor GetCursor(const TPoint& p) override;
    // The rows grow with the form's scale.
    void ChangeScale(Integer m, Integer d) override;

    // --- Host (window side)
    void RefreshView() override { FullRefresh(); }
    void RepaintView() override;
    void RebuildColumnParts() override;
    bool GetIsDestroyingView() const override { return GetIsDestroying(); }
    // Asks whether a handle exists without creating one. Reading Handle instead would create the
    // window.
    bool GetHasView() const override { return HandleAllocated(); }
    // The result says whether width was filled in; on false it must not be used.
    bool GetColumnFitWidth(Integer column, Integer& width) override;
    bool GetColumnHeaderBounds(Integer column, TRect& r) const override;
    bool GetColumnDisplayWidth(Integer column, Integer& width) const override;
    // Only forwards, so a derived list overrides UpdateScrolls and the model's calls arrive there
    // as well.
    void UpdateScrollBars() override { UpdateScrolls(); }
    void CancelHint() override;
    bool GetIsPointInHeaderBar(const TPoint& p) const override;
    void PopupColumnMenu(const std::vector<TVUXListViewColumnMenuEntry>& entries, const TPoint& p) override;
    // First step of a column move: the windows are created here, shown by ShowColumnDragWindow,
    // moved and placed while the mouse moves, and released by FreeColumnDragWindows. The accessors
    // for both windows return null outside that span.
    void CreateColumnDragWindows(TVUXListViewColumn* column) override;
    void ShowColumnDragWindow() override;
    void MoveColumnDragWindow(const TPoint& p) override;
    void PlaceColumnDropZone(Integer X, Integer Y, TVUXListViewColumn* column) override;
    void FreeColumnDragWindows() override;
    TVUXListViewDragWindow* ColumnDragWindow() const { return dragWindow_.get(); }
    TVUXListViewDragWindow* ColumnDropZoneWindow() const { return dropZoneWindow_.get(); }
    // Column captions from the language file's section as well.
    void Localize(const UnicodeString& section) override;
    using TVUXCustomControl::Localize;
    TRect GetTableContentRect() const override;
    TPoint GetTableContentOffset() const override;
    TRect CalculateItemCheckBoxRect(const TVUXListViewItem* item, const TRect& r) const override;
    TRect CalculateItemImageRect(const TVUXListViewItem* item, const TRect& r) const override;
    TRect CalculateGroupCheckBoxRect(const TVUXListViewItem* item, const TRect& r) const override;
    void InvalidateItemRect(const TRect& r) override;
    void CloseEditor() override;
    void MakeVisible(Integer index) override;
    bool GetIsFocused() const override;
    Integer MeasureCellText(TVUXListViewItem* item, Integer column) override;
    bool GetIncSearching() const override;

    // --- Update lock and changes
    void BeginUpdate() override;
    // Calls nest by count: after two BeginUpdate calls, the first EndUpdate leaves the lock in
    // place and the second lets the pending changes through.
    void EndUpdate() override;
    bool GetIsUpdating() const { return UpdateCount() > 0; }
    // Records the flags and does no layout itself, so several changes under one lock end in one
    // pass.
    virtual void Changed(TVUXListViewChanges changes) { AddPendingChanges(changes); }
    void FullRefresh();
    virtual void UpdateScrolls();
    void Calculate();
    // Needed after rows have moved under a resting pointer, for instance by scrolling, because no
    // mouse event arrives then.
    void UpdateForMousePosition();
    Integer LayoutPasses() const { return layoutPasses_; }

    // --- Selection
    bool GetHasSelection() const { return SelectionList()->Count() > 0; }
    bool GetMultiSelect() const { return optionsSelection_->MultiSelect; }
    TVUXListViewItem* GetSelected() const;
    void SetItemIndex(Integer index);
    virtual void SetSelected(TVUXListViewItem* item);
    void SetFocusedItem(TVUXListViewItem* item, bool makeVisible);
    // A literal 0 picks this overload and means the first row; a null item has to be written as
    // nullptr.
    void SetFocusedItem(Integer index, bool makeVisible) override;
    // Focus is the model's single selected item, while GetHasSelection looks at the selection
    // list. The two are kept separately, so one being set says nothing certain about the other.
    TVUXListViewItem* FocusedItem() const { return TVUXListViewModel::Selected(); }
    void Select(TVUXListViewItem* item, bool value) override;
    void SelectAll();
    void SelectNone();
    Integer SelectedColumnIndex() const { return selectedColumnIndex_; }
    void SetSelectedColumnIndex(Integer index);
    bool EnabledContent() const { return enabledContent_; }
    void SetEnabledContent(bool value);

    // --- Layout
    TRect GetBordersExtends() const;
    TRect ContentArea();
    TSet<TScrollBarKind, Byte> GetVisibleScrolls() const;
    Integer GetColumnInfo(Integer& X, Integer& width) const;
    void SetTopIndex(Integer index);
    Integer GetTopIndex();
    void StartEditing();
    // The part under the point fills a hint record through CalculateHintData; the hint object then
    // compares it with its own and starts, keeps or cancels the wait.
    void CheckCellHint(Integer X, Integer Y);
    void DoDragDropReordering(Integer target);

    // --- Colours
    virtual TColor GetItemColor(Integer row);
    virtual TColor GetItemColorText(Integer row);

    // --- Painting events and hooks
    virtual void DoDrawLine(HDC dc, TRect& r, Integer row, TVUXListViewItem* item);
    virtual bool DoDrawCellBackground(const TRect& r, Integer row, Integer column);
    virtual bool DoDrawCell(const TRect& r, Integer row, Integer column);
    // The alignment can be changed in an override only: OnGetStyle passes on the font style but
    // has no parameter for the alignment.
    virtual void DoGetCellStyle(TFontStyles& style, Integer row, Integer column, TAlignment& alignment);
    virtual bool DoDrawColumnsBar(HDC dc, const TRect& r);
    virtual void DoGetCursor(Integer X, Integer Y, TCursor& cursor, Integer row);
    // Takes the row before the column, whereas the OnEditApply event expects the column first.
    // Both are Integer, so the compiler will not notice a swap.
    virtual void DoEditValidate(Integer row, Integer column, UnicodeString& value);
    virtual bool DoCreateInplace(const TVUXInplaceInfo& info, TWinControl*& edit);
    void DoEditKeyDown(Word& key, TShiftState shift);
    // The result answers whether the drag may start at all, and allowMove whether it may also
    // move; OnDropSourceStart has a flag for each.
    virtual bool DoDropSourceBegin(bool& allowMove);
    virtual void DoDropSourceFinish(bool move);
    // Called on the drag thread, so an override must keep away from window handles and from
    // anything the main thread may be changing.
    virtual void DoDropSourceGetData(TVUXStringList* files);

    void DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) override;
    void DragDrop(TObject* source, Integer x, Integer y) override;
    // Nothing while a column is dragged or sized.
    void BeginItemDrag(bool immediately, Integer threshold);

    // --- Parts and helpers
    TVUXListViewColumns* ColumnsProp() const { return GetColumns(); }
    void SetColumnsProp(TVUXListViewColumns* columns) { SetColumns(columns); }
    TVUXListViewColumnsOptions* OptionsColumnsProp() const { return GetOptionsColumns(); }
    // Copies the values into the existing object. The caller keeps its own object, and pointers to
    // the options stay valid.
    void SetOptionsColumns(TVUXListViewColumnsOptions* v) { GetOptionsColumns()->Assign(v); }
    TVUXListViewColumnBarViewInfo* ColumnsViewInfo() const { return columnBar_; }
    TVUXListViewTableViewInfo* ViewInfo() const { return table_; }
    TVUXListViewItemsViewInfo* ItemsViewInfo() const { return itemsViewInfo_.get(); }
    TVUXListViewPartViewInfoList* Parts() const { return parts_.get(); }
    TVUXListViewNavigation* Navigation() const { return navigation_.get(); }
    TVUXListViewEditingController* EditingController() const { return editing_.get(); }
    TVUXListViewHint* HintInfo() const { return hint_.get(); }

    TVUXBorders Borders() const { return borders_; }
    void SetBorders(TVUXBorders value);
    TVUXListViewOptionsView* OptionsView() const { return optionsView_.get(); }
    TVUXListViewSelectionOptions* OptionsSelection() const { return optionsSelection_.get(); }
    TVUXlistViewBehaviorOptions* OptionsBehavior() const { return optionsBehavior_.get(); }
    TVUXListViewContentOptions* OptionsContent() const { return optionsContent_.get(); }
    void SetOptionsView(TVUXListViewOptionsView* v);
    void SetOptionsSelection(TVUXListViewSelectionOptions* v);
    void SetOptionsBehavior(TVUXlistViewBehaviorOptions* v) { optionsBehavior_->Assign(v); }
    void SetOptionsContent(TVUXListViewContentOptions* v) { optionsContent_->Assign(v); }
    TVUXStyleEditor* Style() const { return style_.get(); }
    TVUXStyleCheckBox* StyleCheckBox() const { return styleCheckBox_.get(); }
    TVUXStyleMenu* StyleMenu() const { return styleMenu_.get(); }
    TVUXStyleScrollBar* StyleScrollBar() const { return styleScrollBar_.get(); }
    TVUXStyleTable* StyleTable() const { return styleTable_.get(); }
    void SetStyle(TVUXStyleEditor* v) { style_->Assign(v); }
    void SetStyleCheckBox(TVUXStyleCheckBox* v) { styleCheckBox_->Assign(v); }
    void SetStyleMenu(TVUXStyleMenu* v) { styleMenu_->Assign(v); }
    void SetStyleScrollBar(TVUXStyleScrollBar* v) { styleScrollBar_->Assign(v); }
    void SetStyleTable(TVUXStyleTable* v) { styleTable_->Assign(v); }
    TVUXListViewState State() const { return state_; }
    // The size of the check box texture's frames (0 x 0 without texture).
    TSize CheckBoxSize();
    // The list view's font selected into the DC with this style (the caller restores).
    HFONT CreateCellFont(TFontStyles style);

    TNotifyEvent OnCalculated;
    TNotifyEvent OnColumnIndexChanged;
    TVUXListViewSelectItemEvent OnSelectItem;
    TVUXListViewDrawItemEvent OnDrawLine;
    TVUXListViewDrawCellEvent OnDrawCell;
    TVUXListViewDrawCellEvent OnDrawCellBackground;
    TVUXCustomDrawEvent OnDrawColumnBar;
    TVUXListViewGetItemBackgroundEvent OnGetItemBackground;
    TVUXListViewGetStyleEvent OnGetStyle;
    TVUXListViewGetCursorEvent OnGetCursor;
    TVUXListViewValidateValue OnEditApply;
    TVUXListViewCreateEditEvent OnEditCreate;
    TVUXListViewInitializeEditEvent OnEditInitialize;
    TKeyEvent OnEditKeyDown;
    TNotifyEvent OnDragDropReorderingDone;
    TVUXListViewDropSourceStartEvent OnDropSourceStart;
    TVUXListViewDropSourceFinishEvent OnDropSourceFinish;
    TVUXListViewDropSourceDataEvent OnDropSourceData;

protected:
    // The result is moved into parts_, so the plain pointer for columnBar_ has to be taken before
    // the move; the same goes for the table.
    virtual std::unique_ptr<TVUXListViewColumnBarViewInfo> CreateColumnsViewInfo();
    virtual std::unique_ptr<TVUXListViewTableViewInfo> CreateTableViewInfo();
    virtual std::unique_ptr<TVUXListViewItemsViewInfo> CreateItemsViewInfo();
    virtual std::unique_ptr<TVUXListViewNavigation> CreateNavigation();
    // A plain function pointer, so the function can capture nothing and gets all it needs from its
    // list view argument. The table owns the painter it returns.
    virtual TVUXListViewPainterClass GetDefaultPainterClass() const;
    virtual void CreateViewInfo();
    // columnBar_ and table_ point to objects owned by parts_, so they have to be cleared together
    // with the parts.
    virtual void DeleteViewInfo();
    void RecreateViewInfo();
    virtual void CalculatePartsViewInfo(TRect& rect, TVUXListViewChanges changes);
    virtual void PaintBordersFrame(HDC dc, const TRect& r);
    virtual void DoCalculated();
    virtual void DoColumnIndexChanged();
    virtual void DoSelectionChanged();

    // Runs when no update lock is left and turns the collected flags into layout and repaint.
    void ProcessPendingChanges() override;
    void DoSelectionListChanged(TObject* sender, TVUXListViewItem* item, TListNotification action) override;
    void Loaded() override;
    void CreateHandle() override;
    void AdjustClientRect(TRect& rect) override;
    void Paint() override;
    // By VCL convention, setting the key to zero here stops it from being handled further.
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DoContextPopup(TPoint mousePos, bool& handled) override;

private:
    friend class TVUXListViewTableViewInfo;
    void ValidateState();
    void ValidateSelection();
    void ColumnMenuClick(TObject* sender);

    TVUXBorders borders_ = acAllBorders;
    std::unique_ptr<TVUXListViewOptionsView> optionsView_;
    std::unique_ptr<TVUXListViewSelectionOptions> optionsSelection_;
    std::unique_ptr<TVUXlistViewBehaviorOptions> optionsBehavior_;
    std::unique_ptr<TVUXListViewContentOptions> optionsContent_;
    std::unique_ptr<TVUXListViewPartViewInfoList> parts_;
    TVUXListViewColumnBarViewInfo* columnBar_ = nullptr;
    TVUXListViewTableViewInfo* table_ = nullptr;
    std::unique_ptr<TVUXListViewItemsViewInfo> itemsViewInfo_;
    std::unique_ptr<TVUXListViewNavigation> navigation_;
    std::unique_ptr<TVUXListViewEditingController> editing_;
    std::unique_ptr<TVUXListViewHint> hint_;
    std::unique_ptr<TVUXStyleEditor> style_;
    std::unique_ptr<TVUXStyleCheckBox> styleCheckBox_;
    std::unique_ptr<TVUXStyleMenu> styleMenu_;
    std::unique_ptr<TVUXStyleScrollBar> styleScrollBar_;
    std::unique_ptr<TVUXStyleTable> styleTable_;
    // A plain pointer, as no smart pointer here releases the menu; it is null until a menu has
    // been created.
    TPopupMenu* columnMenu_ = nullptr;
    std::unique_ptr<TVUXListViewDragWindow> dragWindow_;
    std::unique_ptr<TVUXListViewDragWindow> dropZoneWindow_;
    bool enabledContent_ = true;
    Integer selectedColumnIndex_ = 0;
    TVUXListViewState state_;
    Integer layoutPasses_ = 0;
    // Silences the selection notification while the control itself changes many entries, so that
    // listeners hear of the end result and not of each step.
    bool discardSelectionNotify_ = false;
    // Cleared by the destructor: a handler may free the list view under its own call.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Adds no members or behaviour to its base: it is the class to create, while TVUXCustomListView is
// the one to derive from.
class TVUXListView : public TVUXCustomListView {
    ZOLV_CLASS(TVUXListView, TVUXCustomListView)
public:
    using TVUXCustomListView::TVUXCustomListView;
};

// A plain box list on the parent: no grid lines, cream odd rows, no header bar (the value is
// not used).
TVUXListView* ListViewCreateBoxStyle(TWinControl* parent, Integer value);

// The registered messages that apply an edited value and close the editor (posted, so the
// editor is never freed inside its own handlers).
UINT WM_LISTVIEW_APPLYDATA();
// Posting lets the handler that asked for closing return first; the editor is freed when the
// control's window procedure later receives this message.
UINT WM_LISTVIEW_CLOSEEDITOR();
