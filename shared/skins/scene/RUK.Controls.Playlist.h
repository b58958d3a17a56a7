#pragma once
// The skinned playlist view: a control of a skin form that shows the playlist controller's
// active playlist as a flat list of positioned rows (group headers and entries), measures each
// row kind once (every entry shares one item view info, every header one group view info),
// scrolls vertically and paints only the rows in view into an opaque cache layer.
//
// Every shown entry and header has a row object, rebuilt on a full refresh (visible entries,
// layout settings, resources, zoom or skin changed, another playlist shown); painting and hit
// tests look rows up by their Y (rows are sorted top to bottom), so a long playlist costs only
// its visible rows per paint.
//
// Input goes through the navigator: keys, presses, wheel and gestures move the focus and the
// selection, which live in the playlist; the navigator's drag-and-drop helper is the source of
// drags out of the view and computes where a drop into it goes. TRUKPlaylist is the view as the
// skin's singleton control "Playlist" with its binding pins.
//
// Threading: main thread only, except DropSourceDrop, which the drag thread calls and which
// hands the move to the main thread.

#include "runtime/controls/VUX.DropSource.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <functional>

#include <memory>
#include <vector>

class TVUXCacheLayer;
class TZOLVPlaylistView;
class TZOLVPlaylistPainter;
class TZOLVPlaylistResources;
class TZOLVPlaylistViewItemList;
class TZOLVPlaylistViewItemCustomViewInfo;

enum TZOLVPlaylistViewItemState { visNormal, visPlaying, visSelected, visSelectedPlaying };
enum TZOLVPlaylistViewCalculationStage { vcsSizes, vcsLayout };
using TZOLVPlaylistViewCalculationStages = TSet<TZOLVPlaylistViewCalculationStage>;

// Hit codes of rows: headers 1 (header), 2 (expand button), 3 (switch); entries 10 (entry),
// 11 (marks), 12 (switch); -1 nothing.
constexpr Integer zolvPlaylistHitHeader = 1;
constexpr Integer zolvPlaylistHitHeaderExpandButton = 2;
constexpr Integer zolvPlaylistHitHeaderSwitch = 3;
constexpr Integer zolvPlaylistHitItem = 10;
constexpr Integer zolvPlaylistHitItemMarks = 11;
constexpr Integer zolvPlaylistHitItemSwitch = 12;

enum TZOLVPlaylistViewNavigatorDragState { mpndsNone, mpndsPressed, mpndsDragging };
enum TZOLVPlaylistDropItemPosition { dipNone, dipBefore, dipAfter };
enum TZOLVPlaylistViewDropToPosition { dtpTop, dtpCurrent, dtpBottom, dtpRandomize };

using TZOLVPlaylistViewShowInfoEvent = TDelegate<void(TObject* Sender, TZOLVPlaylistItem* AItem)>;
using TZOLVPlaylistViewDropToPositionEvent = TDelegate<void(
    TVUXDropTarget* Sender, TPoint P, TZOLVPlaylistViewDropToPosition& APosition, bool& AAllow)>;

// The playlist a drag out of a playlist view started from (nil when none), and whether such a
// drag runs: only one at a time, and while it runs no view starts another or moves by keys.
TZOLVPlaylistStorage* PlaylistDropSource();
bool PlaylistDropSourceActive();
// The view the running drag started from (other views ask it for the entries), or nil.
TZOLVPlaylistView* PlaylistDropSourceView();
// Starts the system's drag with the helper as data and event receiver; replaceable so that
// drags can be driven without a drag loop. Returns the previous starter; nil restores the
// default (the control library's drag thread).
using TZOLVPlaylistDragStarter = std::function<void(const ComPtr<IUnknown>& owner)>;
TZOLVPlaylistDragStarter PlaylistSetDragStarter(TZOLVPlaylistDragStarter starter);

// Rows start this far from the client edges.
constexpr Integer zolvPlaylistContentIndent = 4;

// The common base of the view's companions: the owning view and its painter, resources and
// settings (the shown playlist's, else the global ones).
class TZOLVPlaylistPersistent : public TVUXUnknownPersistent {
    ZOLV_CLASS(TZOLVPlaylistPersistent, TVUXUnknownPersistent)
public:
    explicit TZOLVPlaylistPersistent(TZOLVPlaylistView* owner) : owner_(owner) {}
    TZOLVPlaylistView* Owner() const { return owner_; }
    TZOLVPlaylistPainter* Painter() const;
    TZOLVPlaylistResources* Resources() const;
    TZOLVPlaylistSettings* Settings() const;

private:
    TZOLVPlaylistView* owner_;
};

// One positioned row: a group header or an entry.
class TZOLVPlaylistViewItem : public TObject {
    ZOLV_CLASS(TZOLVPlaylistViewItem, TObject)
public:
    TZOLVPlaylistViewItem(TZOLVPlaylistViewItemList* owner, const TPoint& position, TObject* data,
                          TZOLVPlaylistViewItemCustomViewInfo* viewInfo, Integer absoluteIndex,
                          Integer visibleIndex);

    TObject* Data() const { return data_; }
    bool IsItem() const { return isItem_; }
    TZOLVPlaylistItem* Item() const { return isItem_ ? static_cast<TZOLVPlaylistItem*>(data_) : nullptr; }
    TZOLVPlaylistGroup* Group() const { return isItem_ ? nullptr : static_cast<TZOLVPlaylistGroup*>(data_); }
    TZOLVPlaylistViewItemList* Owner() const { return owner_; }
    const TPoint& Position() const { return position_; }
    TZOLVPlaylistViewItemCustomViewInfo* ViewInfo() const { return viewInfo_; }
    // Content coordinates.
    TRect GetBounds() const;
    // The row's place in the playlist and among the visible entries when it was laid out
    // (-1 for headers), so painting needs no search of the playlist.
    Integer AbsoluteIndex() const { return absoluteIndex_; }
    Integer VisibleIndex() const { return visibleIndex_; }
    // The index of the entry the row was laid out for (a header's: its group's first entry)
    // and the number of entry rows above it.
    Integer EntryIndex() const { return entryIndex_; }
    Integer VisibleBefore() const { return visibleBefore_; }
    Integer GetPaintingIndex() const;

    // Content point; -1 when outside.
    Integer HitTest(const TPoint& p) const;
    // Moves the origin to the row and lets its view info draw it when it is in the clip region.
    void Draw(HDC canvas);
    Integer GetIndex() const { return index_; }
    bool GetSelected() const;
    void SetSelected(bool value);
    TZOLVPlaylistViewItemState GetState() const;
    bool GetFocused() const;
    void SyncSetFocus();
    // The drop line belongs to this row: its data is the drop object, or it is the header of a
    // collapsed group holding the drop object.
    bool GetDropHit() const;

private:
    friend class TZOLVPlaylistViewItemList;
    TObject* data_;
    bool isItem_;
    TZOLVPlaylistViewItemList* owner_;
    TPoint position_;
    TZOLVPlaylistViewItemCustomViewInfo* viewInfo_;
    Integer absoluteIndex_;
    Integer visibleIndex_;
    Integer index_ = -1;
    Integer entryIndex_ = -1;
    Integer visibleBefore_ = 0;
};

// The rows in order, owned, top to bottom.
class TZOLVPlaylistViewItemList : public TObject {
    ZOLV_CLASS(TZOLVPlaylistViewItemList, TObject)
public:
    explicit TZOLVPlaylistViewItemList(TZOLVPlaylistView* owner) : owner_(owner) {}
    TZOLVPlaylistView* Owner() const { return owner_; }

    TZOLVPlaylistViewItem* Add(const TPoint& position, TObject* data,
                               TZOLVPlaylistViewItemCustomViewInfo* viewInfo, Integer absoluteIndex = -1,
                               Integer visibleIndex = -1);
    // A row of the layout: laid out for the entry at entryIndex with visibleBefore entry rows
    // above it.
    TZOLVPlaylistViewItem* AddLaidOut(const TPoint& position, TObject* data,
                                      TZOLVPlaylistViewItemCustomViewInfo* viewInfo, bool isEntry,
                                      Integer entryIndex, Integer visibleBefore);
    void Clear() { items_.clear(); }
    // Rows [first, last) give way to the rows the builder adds at the end of a list of the same
    // owner; the rows below move down by `dy` and their visible numbers by `dVisible`.
    void Replace(Integer first, Integer last, TZOLVPlaylistViewItemList& rows, Integer dy, Integer dVisible);
    // The first row laid out for an entry at or after the index (Count() when none).
    Integer FindFirstFromEntry(Integer entryIndex) const;
    Integer Count() const { return Integer(items_.size()); }
    // Nil outside the range.
    TZOLVPlaylistViewItem* GetItem(Integer index) const;
    TZOLVPlaylistViewItem* Last() const { return GetItem(Count() - 1); }
    // The first row showing the object; nil for nil.
    TZOLVPlaylistViewItem* FindViewItem(TObject* data) const;
    // Content point: the first row's code other than -1, with that row.
    Integer HitTest(const TPoint& p, TZOLVPlaylistViewItem*& row) const;
    // The first row intersecting the rectangle and the last row starting above its bottom
    // (-1 each when there is none).
    void CalculateBounds(const TRect& r, Integer& first, Integer& last) const;
    // Draws the rows from first to last.
    void Draw(HDC canvas, Integer first, Integer last);

private:
    TZOLVPlaylistView* owner_;
    std::vector<std::unique_ptr<TZOLVPlaylistViewItem>> items_;
};

// The size of one row kind and how a row of it splits into areas.
class TZOLVPlaylistViewItemCustomViewInfo : public TZOLVPlaylistPersistent {
    ZOLV_CLASS(TZOLVPlaylistViewItemCustomViewInfo, TZOLVPlaylistPersistent)
public:
    using TZOLVPlaylistPersistent::TZOLVPlaylistPersistent;
    Integer Width = 0;
    Integer Height = 0;
    TRect GetBounds() const { return {0, 0, Width, Height}; }

    virtual Integer GetExpandButtonWidth();
    virtual TRect GetFocusRect() { return GetBounds(); }
    virtual Integer GetSwitchesAreaWidth();
    // Row-relative point.
    virtual Integer HitTest(const TPoint& p, TObject* data) = 0;
    virtual void Calculate(TZOLVPlaylistViewCalculationStages stages) = 0;
    virtual void Draw(HDC canvas, TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItemState state) = 0;
};

class TZOLVPlaylistViewItemGroupViewInfo : public TZOLVPlaylistViewItemCustomViewInfo {
    ZOLV_CLASS(TZOLVPlaylistViewItemGroupViewInfo, TZOLVPlaylistViewItemCustomViewInfo)
public:
    using TZOLVPlaylistViewItemCustomViewInfo::TZOLVPlaylistViewItemCustomViewInfo;
    TRect ContentRect;
    TRect ExpandButtonRect;
    TRect SwitchRect;
    TRect TextRect;

    Integer GetSwitchesAreaWidth() override;
    TRect GetFocusRect() override;
    Integer HitTest(const TPoint& p, TObject* data) override;
    void Calculate(TZOLVPlaylistViewCalculationStages stages) override;
    void Draw(HDC canvas, TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItemState state) override;
};

class TZOLVPlaylistViewItemViewInfo : public TZOLVPlaylistViewItemCustomViewInfo {
    ZOLV_CLASS(TZOLVPlaylistViewItemViewInfo, TZOLVPlaylistViewItemCustomViewInfo)
public:
    using TZOLVPlaylistViewItemCustomViewInfo::TZOLVPlaylistViewItemCustomViewInfo;
    TRect DurationRect;
    TRect MarksRect;
    TRect NumbersRect;
    TRect QueueRect;
    TRect SelectionRect;
    TRect SwitchRect;
    TRect TextRect;
    TRect Text2Rect;

    TRect GetFocusRect() override { return SelectionRect; }
    Integer HitTest(const TPoint& p, TObject* data) override;
    void Calculate(TZOLVPlaylistViewCalculationStages stages) override;
    void Draw(HDC canvas, TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItemState state) override;

    // Area widths of the columns.
    Integer GetDurationAreaWidth();
    Integer GetMarksAreaWidth();
    Integer GetNumbersAreaWidth();
    Integer GetQueueAreaWidth();

protected:
    virtual void CalculateMainLine(TRect r, bool withMarks);
    virtual void CalculateSecondaryLine(TRect r);
    virtual void CalculateSelectionRect();
};

// What part of the rows is in view.
class TZOLVPlaylistContentViewInfo : public TZOLVPlaylistPersistent {
    ZOLV_CLASS(TZOLVPlaylistContentViewInfo, TZOLVPlaylistPersistent)
public:
    using TZOLVPlaylistPersistent::TZOLVPlaylistPersistent;
    Integer FirstVisibleIndex = -1;
    Integer LastVisibleIndex = -1;
    Integer MaxPaintingIndex = 0;
    // The client rectangle in content coordinates.
    TRect VisibleContentRect;

    void Calculate();
    TZOLVPlaylistViewItem* FirstVisibleItem() const;
    TZOLVPlaylistViewItem* LastVisibleItem() const;
    Integer GetPageItemsCount() const;
    Integer GetLineDownOffset() const;
    Integer GetLineUpOffset() const;
    TRect GetOverlayRect() const;
};

// The focused row and the selection anchor, kept as their data over a rebuild of the rows.
struct TZOLVPlaylistViewNavigatorState {
    TObject* FocusedData = nullptr;
    TObject* SelectionAnchorData = nullptr;
};

// The drag out of the view and the drop position inside it.
class TZOLVPlaylistDragDropHelper : public TVUXUnknownObject,
                                    public IVUXDropSourceDataReceiver,
                                    public IVUXDropSourceOperation,
                                    public IVUXDropSourceData {
    ZOLV_CLASS(TZOLVPlaylistDragDropHelper, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXDropSourceDataReceiver, IVUXDropSourceOperation,
                    IVUXDropSourceData)
public:
    explicit TZOLVPlaylistDragDropHelper(TZOLVPlaylistView* view) : view_(view) {}
    ~TZOLVPlaylistDragDropHelper() override;

    Integer DropIndex() const { return dropIndex_; }
    TObject* DropObject() const { return dropObject_; }
    TZOLVPlaylistDropItemPosition DropPosition() const { return dropPosition_; }
    TObject* DraggedObject() const { return draggedObject_; }
    TZOLVPlaylistGroup* DraggedGroup() const { return draggedGroup_; }
    TZOLVPlaylistViewNavigatorDragState DragState() const { return dragState_; }
    void SetDragState(TZOLVPlaylistViewNavigatorDragState value);
    TZOLVPlaylistGetFilesOptions GetFilesOptions() const { return getFilesOptions_; }

    void BeginDrag(TZOLVPlaylistViewItem* row);
    // Starts the system's drag when a playlist is shown, no playlist drag runs and a row was
    // pressed.
    void DropSourceExecute();
    bool NeedDropExportStarts(TShiftState shift) const;
    // Client point.
    void CalculateDropToIndex(const TPoint& p);
    void ResetDropItemInfo() { SetDropItemInfo(-1, nullptr, dipNone); }
    void SetDropItemInfo(Integer index, TObject* object, TZOLVPlaylistDropItemPosition position);
    // The drop inside the same view: the dragged entries move to the drop index.
    void DragDropFilesMoving();
    // The entries a move inside the view takes (the caller frees the list).
    TZOLVPlaylistItems* PrepareFileListToMoving();

    // IVUXDropSourceDataReceiver
    bool DropSourceSetData(const UnicodeString& Format, HGLOBAL Medium) override;
    // IVUXDropSourceOperation
    void DropSourceBegin() override;
    void DropSourceDrop(bool& Allow) override;
    void DropSourceEnd(Integer DropEffect, TShiftState Shift) override;
    // IVUXDropSourceData
    void DropSourceGetFiles(TVUXStringList* Files) override;

private:
    void PlaceAtEntry(TZOLVPlaylistItem* target, TZOLVPlaylistViewItem* row, const TPoint& p);
    bool MergeGroups() const;
    // The dragged objects when they still belong to the shown playlist, else nil.
    TObject* ValidDraggedObject() const;

    Integer dropIndex_ = -1;
    TObject* draggedObject_ = nullptr;
    TZOLVPlaylistGroup* draggedGroup_ = nullptr;
    TZOLVPlaylistViewNavigatorDragState dragState_ = mpndsNone;
    TObject* dropObject_ = nullptr;
    TZOLVPlaylistDropItemPosition dropPosition_ = dipNone;
    TZOLVPlaylistGetFilesOptions getFilesOptions_ = 0;
    TZOLVPlaylistView* view_;
};

class TZOLVPlaylistViewNavigator : public TZOLVPlaylistPersistent, public IRUKDropTarget {
    ZOLV_CLASS(TZOLVPlaylistViewNavigator, TZOLVPlaylistPersistent)
    ZOLV_INTERFACES(TZOLVPlaylistPersistent, IRUKDropTarget)
public:
    explicit TZOLVPlaylistViewNavigator(TZOLVPlaylistView* owner);
    ~TZOLVPlaylistViewNavigator() override;

    TZOLVPlaylistDragDropHelper* DragDrop() const { return dragDrop_.get(); }
    TZOLVPlaylistViewItem* FocusedViewItem = nullptr;
    TZOLVPlaylistViewItem* SelectionAnchor = nullptr;
    // Nil when the row is no longer in the row list.
    TZOLVPlaylistViewItem* GetFocusedItem();
    bool FocusOnMouseUp() const { return focusOnMouseUp_; }
    bool DropTargetActive() const { return dropTargetActive_; }
    TObject* PressedObject() const { return pressedObject_; }

    // Keeps the focused row and the anchor as their data over a rebuild of the rows.
    void SaveState();
    void RestoreState();
    void StateSave(TZOLVPlaylistViewNavigatorState& state);
    void StateLoad(const TZOLVPlaylistViewNavigatorState& state);
    // Takes the focused row from the playlist's focused object.
    void FocusSynchronize();

    // --- Selection primitives (each reports one change of the playlist)
    void SetFocusedItem(TZOLVPlaylistViewItem* row) { InternalSetFocusedItem(row, true); }
    void InternalSetFocusedItem(TZOLVPlaylistViewItem* row, bool makeVisible);
    void ProcessSelection(TZOLVPlaylistViewItem* row, TZOLVPlaylistSelectionMode mode);
    // Flag 1 unselects everything first; flag 2 selects the row (else it is unselected).
    void InternalSetFocus(TZOLVPlaylistViewItem* row, Integer flags);
    void ProcessSelectInterval(TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItem* anchor, bool select,
                               bool clear);
    void ProcessSelectInterval(TZOLVPlaylistViewItem* row, TZOLVPlaylistViewItem* anchor, TShiftState shift);
    void ProcessSelectInverse();
    void ProcessInitializeMultiSelectionStartItem();
    void ProcessClickAtItem(TZOLVPlaylistViewItem* row, TShiftState shift);
    bool CalcFocusOnMouseUp(TZOLVPlaylistViewItem* row, TShiftState shift) const;
    void ProcessKeyPress(Integer index, bool withShift);
    void ProcessSetMark(TZOLVPlaylistViewItem* row, Integer x);
    void ViewPortScroll(Integer dx, Integer dy);
    void ViewPortSet(Integer x, Integer y);
    Integer HitTest(Integer x, Integer y, TZOLVPlaylistViewItem*& row) const;

    // --- Input
    virtual void MouseDoubleClick(TShiftState shift, Integer x, Integer y);
    virtual void MouseLeftDown(TShiftState shift, Integer x, Integer y);
    virtual void MouseMiddleDown(TShiftState shift, Integer x, Integer y);
    virtual void MouseRightDown(TShiftState shift, Integer x, Integer y);
    virtual void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual void MouseMove(TShiftState shift, Integer x, Integer y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual void MouseWheel(bool down, TShiftState shift);
    virtual void KeyDown(Word& key, TShiftState shift);
    virtual void KeyUp(Word& key, TShiftState shift);
    // Touch: a pinch zooms the view's own copy of the viewer settings, a pan scrolls.
    void GestureZoom(bool begin, Integer distance);
    void GesturePan(bool begin, const TPoint& location);

    // --- IRUKDropTarget
    void Drop(TVUXDropTarget* sender, const TPoint& point) override;
    void DropEnter(TVUXDropTarget* sender) override;
    void DropLeave(TVUXDropTarget* sender) override;
    void DropOver(TVUXDropTarget* sender, TShiftState shift, const TPoint& screenPoint, UnicodeString& hint,
                  bool& allow, TVUXDropAction& action) override;

private:
    void NavigateGroup(bool forward);

    std::unique_ptr<TZOLVPlaylistDragDropHelper> dragDrop_;
    bool focusOnMouseUp_ = false;
    bool dropTargetActive_ = false;
    TObject* pressedObject_ = nullptr;
    TPoint gesturePanPoint_;
    Integer gestureZoomDistance_ = 0;
    TZOLVPlaylistViewNavigatorState state_;
};

class TZOLVPlaylistView : public TRUKControl,
                          public IZOLVPlaylistStorageViewer,
                          public IZOLVPlaylistStorageListener,
                          public IZOLVPlaylistSettingsListener,
                          public IZOLVPlaylistControllerListener,
                          public IRUKDropTarget,
                          public IRUKMessageTarget {
    ZOLV_CLASS(TZOLVPlaylistView, TRUKControl)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_INTERFACES(TRUKControl, IZOLVPlaylistStorageViewer, IZOLVPlaylistStorageListener,
                    IZOLVPlaylistSettingsListener, IZOLVPlaylistControllerListener, IRUKDropTarget,
                    IRUKMessageTarget)
public:
    explicit TZOLVPlaylistView(TComponent* owner);
    ~TZOLVPlaylistView() override;
    void AfterConstruction() override;

    TZOLVPlaylistStorage* Storage() const { return storage_; }
    void SetStorage(TZOLVPlaylistStorage* playlist);
    TZOLVPlaylistResources* Resources() const { return resources_.get(); }
    // Copies the values; the object stays.
    void SetResources(TZOLVPlaylistResources* value);
    TZOLVPlaylistPainter* Painter() const { return painter_.get(); }
    TZOLVPlaylistViewItemList* ViewItems() const { return viewItems_.get(); }
    TZOLVPlaylistContentViewInfo* ContentViewInfo() const { return contentViewInfo_.get(); }
    TZOLVPlaylistViewItemGroupViewInfo* GroupViewInfo() const { return groupViewInfo_.get(); }
    TZOLVPlaylistViewItemViewInfo* ItemViewInfo() const { return itemViewInfo_.get(); }
    TZOLVPlaylistViewNavigator* Navigator() const { return navigator_.get(); }
    TZOLVPlaylistViewerSettings* ViewerSettings() const { return viewerSettings_.get(); }
    const TZOLVPlaylistStorageContentInfoEx& ContentInfo() const { return contentInfo_; }
    TVUXCacheLayer* CacheLayer() const { return cacheLayer_.get(); }
    const TPoint& ViewPort() const { return viewPort_; }
    // The skin's scale (pixels a skin unit): the layout's own gaps grow with it, as the skin's
    // indents and frames do when it is read.
    Integer Scale() const { return scale_; }
    void SetScale(Integer value);
    // A gap of the layout's own, in pixels at the view's scale.
    Integer Gap() const { return 3 * scale_; }

    TNotifyEvent OnUpdateStatistics;
    // Sender: the view; the double-clicked entry is the focused one.
    TNotifyEvent OnItemDblClick;
    TZOLVPlaylistViewShowInfoEvent OnShowInfo;
    TZOLVPlaylistViewDropToPositionEvent OnGetDropToIndex;

    void DoItemDblClick(TZOLVPlaylistItem* entry);
    void DoShowInfo(TZOLVPlaylistItem* entry);
    void DoGetDropToIndex(TVUXDropTarget* target, const TPoint& p, TZOLVPlaylistViewDropToPosition& position,
                          bool& allow);

    // --- Queries
    TZOLVPlaylistStorageContentInfo GetContentInfoForDisplaying() const;
    // The selected entries (the caller frees the list); false without a playlist.
    bool GetData(TZOLVPlaylistItems*& list);
    TZOLVPlaylistGroup* GetFocusedGroup() const;
    TZOLVPlaylistQueue* GetQueue() const;
    TZOLVPlaylistSettings* GetSettings() const;
    bool GetStorageContentLocked() const;
    Integer GetViewItemHeight(bool group) const;
    // The loaded skin's version (the layout host's; tests may set their own).
    virtual TRUKSkinVersion GetSkinVersionEx() const;

    TPoint ConvertToContentArea(const TPoint& p) const { return {p.X + viewPort_.X, p.Y + viewPort_.Y}; }
    TRect ConvertToContentArea(const TRect& r) const;
    // Client point; -1 outside the client rectangle.
    Integer HitTest(const TPoint& p, TZOLVPlaylistViewItem*& row) const;

    // --- Layout and scrolling
    void Refresh(bool full);
    void CalculateViewInfo(TZOLVPlaylistViewCalculationStages stages);
    void MakeVisible(TZOLVPlaylistViewItem* row);
    void SetViewPort(const TPoint& p);
    TPoint ValidateViewPort(const TPoint& p) const;
    void CalculateContentScrollInfo(Integer& contentSize, Integer& minimum, Integer& pageSize,
                                    Integer& position) const;

    // --- Notices
    void ControllerChanged(TZOLVPlaylistControllerChanges changes) override;
    void SettingsChanged(TZOLVPlaylistSettingsChanges changes) override;
    void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                        void* data) override;
    void StorageContentOperation() override;
    void StorageScanning() override {}
    void ContentInfoChanged();

    void BoundsChanged() override;
    void Draw(HDC canvas) override;
    bool CanShowContextMenu(TMouseButton button) override { return button == mbRight; }
    void InvalidateRect(const TRect& r, bool immediately) override;

    // --- Input, forwarded to the navigator
    void KeyDown(Word& key, TShiftState shift) override { navigator_->KeyDown(key, shift); }
    void KeyUp(Word& key, TShiftState shift) override { navigator_->KeyUp(key, shift); }
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override { navigator_->MouseMove(shift, x, y); }
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    bool MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) override;
    // IRUKDropTarget
    void Drop(TVUXDropTarget* sender, const TPoint& point) override { navigator_->Drop(sender, point); }
    void DropEnter(TVUXDropTarget* sender) override { navigator_->DropEnter(sender); }
    void DropLeave(TVUXDropTarget* sender) override { navigator_->DropLeave(sender); }
    void DropOver(TVUXDropTarget* sender, TShiftState shift, const TPoint& screenPoint, UnicodeString& hint,
                  bool& allow, TVUXDropAction& action) override {
        navigator_->DropOver(sender, shift, screenPoint, hint, allow, action);
    }
    // IRUKMessageTarget: WM_VSCROLL line steps scroll one wheel step.
    void Dispatch(TMessage& message) override;

protected:
    virtual void CalculateLayout();
    // The rows of entries [from, to) laid out again after a change confined to them; false
    // when the rows cannot be kept (the caller lays out all rows).
    bool CalculateLayoutPart(Integer from, Integer to);
    // Rows for the entries [from, to) into `rows`, from the point and the visible count given.
    void LayoutEntries(TZOLVPlaylistViewItemList& rows, Integer from, Integer to, TPoint& p,
                       Integer& visibleIndex);
    virtual std::unique_ptr<TZOLVPlaylistViewItemGroupViewInfo> CreateGroupItemViewInfo();
    virtual std::unique_ptr<TZOLVPlaylistViewItemViewInfo> CreateItemViewInfo();
    virtual std::unique_ptr<TZOLVPlaylistPainter> CreatePainter();
    virtual std::unique_ptr<TZOLVPlaylistResources> CreateResources();
    virtual void UpdateScrollBar();
    virtual void UpdateStatistics();
    virtual void DoPlayingItemChanged();

    void DoBeforeSetStorage();
    void DoAfterSetStorage();
    void RestoreFocusFromStorage();
    void RestoreViewPortFromStorage();

private:
    void ViewerSettingsChangeHandler(TObject* sender);
    // A notice changed the visible entries: only the rows of what changed are laid out again
    // when the rows are those of the notice before.
    void RefreshVisibleItems();
    void LayoutDone();

    // What the rows were laid out from: the playlist (nil once the rows are cleared otherwise),
    // its notice of the visible entries and the row heights.
    TZOLVPlaylistStorage* layoutStorage_ = nullptr;
    UInt64 layoutGeneration_ = 0;
    Integer layoutGroupHeight_ = 0;
    Integer layoutItemHeight_ = 0;

    std::unique_ptr<TVUXCacheLayer> cacheLayer_;
    TZOLVPlaylistStorageContentInfoEx contentInfo_;
    std::unique_ptr<TZOLVPlaylistContentViewInfo> contentViewInfo_;
    bool constructed_ = false;
    std::unique_ptr<TZOLVPlaylistViewNavigator> navigator_;
    std::unique_ptr<TZOLVPlaylistPainter> painter_;
    std::unique_ptr<TZOLVPlaylistResources> resources_;
    TZOLVPlaylistStorage* storage_ = nullptr;
    std::unique_ptr<TZOLVPlaylistViewItemList> viewItems_;
    TPoint viewPort_;
    Integer scale_ = 1;
    std::unique_ptr<TZOLVPlaylistViewerSettings> viewerSettings_;
    std::unique_ptr<TZOLVPlaylistViewItemGroupViewInfo> groupViewInfo_;
    std::unique_ptr<TZOLVPlaylistViewItemViewInfo> itemViewInfo_;
};

// ---- The skin control

// The playlist view as the skin's singleton control (component name "Playlist", linked into
// layouts by name) with the pins Scrolling, Count, Duration and Size.
class TRUKPlaylist : public TZOLVPlaylistView, public IRUKSchemaNotify, public IRUKBindingProvider {
    ZOLV_CLASS(TRUKPlaylist, TZOLVPlaylistView)
    ZOLV_INTERFACES(TZOLVPlaylistView, IRUKSchemaNotify, IRUKBindingProvider)
public:
    explicit TRUKPlaylist(TComponent* owner);
    ~TRUKPlaylist() override;

    TRUKBindingProvider* Provider() const { return provider_.get(); }

    // IRUKSchemaNotify: every skin starts from the same defaults.
    void BeforeReading() override;
    // IRUKBindingProvider
    bool GetService(const UnicodeString& pin, const TGUID& iid, void** obj) override;
    void GetPins(std::vector<UnicodeString>& list) override;
    void ListenerAdd(IRUKBindingClient* client) override;
    void ListenerRemove(IRUKBindingClient* client) override;

    void StorageScanning() override;

    // Where BeforeReading finds the skin's context menu "pmPlaylistMain" (the skin runtime
    // manager's components); nil finds none.
    static std::function<TComponent*(const UnicodeString& name)>& ComponentFinder();

protected:
    void UpdateScrollBar() override;
    void UpdateStatistics() override;

private:
    std::unique_ptr<TRUKBindingProvider> provider_;
};

class TRUKPlaylistServiceCount : public TRUKBindingProviderCustomService,
                                 public IRUKBindingServiceDataInteger {
    ZOLV_CLASS(TRUKPlaylistServiceCount, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    Integer DataGetAsInteger() override;
};

// Whole MiB as the integer, the formatted size as the text.
class TRUKPlaylistServiceSize : public TRUKBindingProviderCustomService,
                                public IRUKBindingServiceDataInteger,
                                public IRUKBindingServiceDataText {
    ZOLV_CLASS(TRUKPlaylistServiceSize, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger,
                    IRUKBindingServiceDataText)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    Integer DataGetAsInteger() override;
    UnicodeString DataGetAsText() override;
};

// Seconds; while the playlist rescans, the text is its progress ("42% Ready").
class TRUKPlaylistServiceDuration : public TRUKProviderTimeCustomService {
    ZOLV_CLASS(TRUKPlaylistServiceDuration, TRUKProviderTimeCustomService)
public:
    using TRUKProviderTimeCustomService::TRUKProviderTimeCustomService;
    UnicodeString FormatData(const UnicodeString& format) override;
    double GetValue() override;
};

class TRUKPlaylistServiceScrolling : public TRUKBindingProviderCustomService,
                                     public IRUKBindingServiceActionScroll {
    ZOLV_CLASS(TRUKPlaylistServiceScrolling, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionScroll)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& smallStep,
                       Integer& position) override;
    void ScrollInfoSet(Integer& position) override;
};
