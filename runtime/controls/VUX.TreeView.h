#pragma once
// The skinned, owner-drawn tree control: it owns the node tree, the geometry and the painter of
// VUX.TreeView.Nodes, keeps the flat list of visible nodes, scrolls vertically with a skinned
// scroll bar shown only while needed, and handles selection, keyboard navigation with an
// incremental search, clicks on expand buttons and check boxes, long-caption hints, and drag and
// drop: nodes are dragged as an application drag within the program (the drop handler moves
// them) or as file drags to other programs, and file drops are taken onto nodes.
//
// Main thread only. File-drag data is collected on the main thread when the drag starts.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.DropSource.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.ScrollBar.h"
#include "runtime/controls/VUX.TreeView.Nodes.h"

#include "platform/vcl/ScrollBarTypes.h"

#include <memory>

class TVUXTreeView;

enum TVUXTreeViewDragStyle { tvdsNone, tvdsVCL, tvdsOLE };
ZOLV_DECLARE_ENUM_TYPE(TVUXTreeViewDragStyle);

using TVUXTreeViewItemState = TDelegate<void(TObject* Sender, TVUXTreeViewNode* Item)>;
// True when the handler drew the image.
using TVUXTreeViewDrawNodeImage =
    TDelegate<bool(TObject* Sender, TVUXTreeViewNode* Item, TCanvas* ACanvas, const TRect& R)>;
// Files is null for a drop of an application drag (a node of this or another control).
using TVUXTreeViewDropEvent =
    TDelegate<void(TObject* Sender, TVUXTreeViewNode* Node, bool ADropToNewSubNode, TVUXStringList* Files)>;
using TVUXTreeViewDropHintEvent = TDelegate<void(TObject* Sender, TVUXTreeViewNode* Node, TShiftState Shift,
                                                 bool ADropToNewSubNode, UnicodeString& Hint)>;
using TVUXTreeViewDropOverEvent =
    TDelegate<void(TObject* Sender, TVUXTreeViewNode* Node, bool& Allow, bool& AllowDropToNewSubNode)>;
using TVUXTreeViewDropSourceEvent = TDelegate<void(TObject* Sender, TVUXStringList* Files)>;
using TVUXTreeViewNodeDblClick = TDelegate<void(TObject* Sender, TVUXTreeViewNode* Node, bool& Handled)>;

// ---- Options ----

class TVUXTreeViewCustomSettings : public TPersistent {
    ZOLV_CLASS(TVUXTreeViewCustomSettings, TPersistent)
public:
    explicit TVUXTreeViewCustomSettings(TVUXTreeView* tree) : tree_(tree) {}
    TVUXTreeView* TreeView() const { return tree_; }
    // Recalculates the tree when asked, then repaints it.
    void Changed(bool recalculate);

protected:
    TVUXTreeView* tree_;
};

class TVUXTreeViewOptionsBehavior : public TVUXTreeViewCustomSettings {
    ZOLV_CLASS(TVUXTreeViewOptionsBehavior, TVUXTreeViewCustomSettings)
public:
    using TVUXTreeViewCustomSettings::TVUXTreeViewCustomSettings;
    void Assign(TPersistent* source) override;
    bool AutoCheckChildItems() const;
    void SetAutoCheckChildItems(bool value);
    bool ShowCheckBoxes() const;
    void SetShowCheckBoxes(bool value);
};

class TVUXTreeViewOptionsDragDrop : public TVUXTreeViewCustomSettings {
    ZOLV_CLASS(TVUXTreeViewOptionsDragDrop, TVUXTreeViewCustomSettings)
public:
    using TVUXTreeViewCustomSettings::TVUXTreeViewCustomSettings;
    void Assign(TPersistent* source) override;
    TVUXTreeViewDragStyle DragStyle() const { return dragStyle_; }
    void SetDragStyle(TVUXTreeViewDragStyle value) { dragStyle_ = value; }
    bool DropTarget() const { return dropTarget_; }
    // Re-creates the control's drop target.
    void SetDropTarget(bool value);
    // Stored and copied; the control asks OnDropOver instead.
    bool DropTargetCanDropToNewSubNode() const { return canDropToNewSubNode_; }
    void SetDropTargetCanDropToNewSubNode(bool value) { canDropToNewSubNode_ = value; }

private:
    TVUXTreeViewDragStyle dragStyle_ = tvdsNone;
    bool dropTarget_ = false;
    bool canDropToNewSubNode_ = false;
};

// ---- Painter ----

class TVUXTreeViewPainter : public TVUXTreeViewPersistent {
    ZOLV_CLASS(TVUXTreeViewPainter, TVUXTreeViewPersistent)
public:
    explicit TVUXTreeViewPainter(TVUXTreeView* tree);

    virtual void DrawCheck(TCanvas* canvas, const TRect& r, TVUXTreeViewCheckState state, bool enabled);
    // x2 = 0 means x1; equal x values draw a vertical line from y1 to y2 (y1 when y2 is 0), else
    // a horizontal one at y1.
    virtual void DrawDots(TCanvas* canvas, Integer x1, Integer x2, Integer y1, Integer y2);
    virtual void DrawSelection(TCanvas* canvas, const TRect& r);
    virtual void DrawSign(TCanvas* canvas, const TRect& r, bool expanded);
    virtual void DrawNodeImage(TCanvas* canvas, const TRect& r, TVUXTreeViewNode* node);
    virtual void DrawNodeText(TCanvas* canvas, const TRect& r, TVUXTreeViewNode* node);
    void DrawAddSubNodeButton(TCanvas* canvas, const TRect& r);
    // Rows outside the clip region are skipped.
    void DrawNode(TCanvas* canvas, TVUXTreeViewNode* node);

    TVUXTreeView* Tree() const { return tree_; }
    TVUXStyleEditor* GetStyle() const;
    TVUXStyleTree* GetStyleTree() const;

protected:
    TVUXTreeView* tree_;
};

// ---- Drag and drop ----

class TVUXTreeViewDragDropController : public TVUXTreeViewPersistent {
    ZOLV_CLASS(TVUXTreeViewDragDropController, TVUXTreeViewPersistent)
public:
    explicit TVUXTreeViewDragDropController(TVUXTreeView* tree);
    ~TVUXTreeViewDragDropController() override;

    // Remembers the press (none for a double click).
    void MouseDown(TShiftState shift, Integer y);
    // True while it starts or continues a drag.
    bool MouseMove(TShiftState shift, Integer x, Integer y);
    void MouseUp();
    bool CanStartDrag(TPoint p) const;
    bool GetDragging() const;
    void RecreateDropTarget();
    // The node under the point becomes the drop target; the result is whether a drop is allowed.
    bool UpdateHitTest(TPoint p);
    void UpdateDropTargetNode(TVUXTreeViewNode* node);
    void LeaveTarget();
    // Stops showing the target and its timer but keeps it for a drop that follows.
    void HideTarget();
    void Drop(TVUXStringList* files);
    // Forgets a node that is going.
    void NodeDestroying(TVUXTreeViewNode* node);

    // The drop target's events.
    void DropEvent(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
    void DropOverEvent(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                       TVUXDropAction& action);
    void DropLeaveEvent(TObject* sender);
    void DragAutoExpandTimerHandler(TObject* sender);
    void DropSourceGetFiles(TVUXStringList* files);
    TVUXTreeViewOptionsDragDrop* GetOptionsDragDrop() const;

    TVUXTreeViewNode* DropTargetNode() const { return dropNode_; }
    bool DropAllowed() const { return allow_; }
    bool DropToNewSubNodeAllowed() const { return allowNewSubNode_; }
    bool DropToNewSubNode() const { return toNewSubNode_; }
    const TRect& DropHighlightRect() const { return highlight_; }
    TVUXTimer* AutoExpandTimer() const { return timer_.get(); }
    TVUXDropTarget* DropTarget() const { return dropTarget_.get(); }

private:
    TVUXTreeView* tree_;
    Integer downY_ = -1;
    std::unique_ptr<TVUXDropTarget> dropTarget_;
    bool allow_ = false;
    bool allowNewSubNode_ = false;
    TRect highlight_;
    bool toNewSubNode_ = false;
    TVUXTreeViewNode* dropNode_ = nullptr;
    std::unique_ptr<TVUXTimer> timer_;
    bool dragging_ = false;
};

// ---- The control ----

class TVUXTreeView : public TVUXCustomControl, public TVUXTreeViewModel {
    ZOLV_CLASS(TVUXTreeView, TVUXCustomControl)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TVUXTreeView(TComponent* owner);
    ~TVUXTreeView() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void Notification(TComponent* component, TOperation operation) override;
    void WndProc(TMessage& message) override;
    void MouseLeave() override;
    void SkinDataChanged() override;

    // --- Model hooks
    TVUXTreeViewNodeClass GetNodeClass() const override;
    void ItemChanged(TVUXTreeViewNode* node, bool allItems) override;
    void DoItemChecked(TVUXTreeViewNode* node) override;
    void DoDestroyNode(TVUXTreeViewNode* node) override;
    void ContentScrolled() override;
    TRect GetClientRect() const override;
    TRect GetBorderWidths() const override;
    Integer GetVScrollBarLeft() const override;
    TSize GetExpandButtonSize() const override;
    TSize GetCheckBoxFrameSize() const override;
    TSize GetAddSubNodeButtonSize() const override;
    Integer GetImagesWidth() const override;
    TVUXTreeViewNode* GetDropTarget() const override;
    bool GetDropToNewSubNode() const override;
    TRect GetDropHighlightRect() const override;
    TVUXTreeViewPainter* GetPainter() const override { return painter_.get(); }
    bool GetIsTreeEnabled() const override { return Enabled(); }
    bool DoCustomDrawNodeImage(TCanvas* canvas, TVUXTreeViewNodeViewInfo* info) override;

    // --- Updates and layout
    // The first level switches redrawing off; the last rebuilds the visible list and calculates.
    void BeginUpdate() override;
    void EndUpdate() override;
    bool GetIsUpdating() const { return IsUpdating(); }
    void Relayout() override { Calculate(); }
    virtual void Calculate();
    // Unless updating: calculate and repaint.
    virtual void DoChanged();
    void UpdateAbsoluteItems();
    void UpdateScrollInfo();
    void CalculateHitTestInfo(Integer x, Integer y);
    const TVUXTreeViewHitTest& HitTestInfo() const { return hitTest_; }
    TVUXScrollBar* VScrollBar() const { return scrollBar_.get(); }

    // --- Nodes and selection
    using TVUXTreeViewModel::AddNode;
    // A node of the node class under the parent (the root for none).
    virtual TVUXTreeViewNode* AddNode(const UnicodeString& caption, TVUXTreeViewNode* parent);
    void Clear();
    void SetSelected(TVUXTreeViewNode* node) override;
    void SelectNext(TVUXTreeViewNode* node);
    void SelectPrevious(TVUXTreeViewNode* node);
    void MakeNodeVisible(TVUXTreeViewNode* node);
    void ExpandForNode(TVUXTreeViewNode* node);
    void ExpandCollapseAll(bool expand);
    void InternalExpandAll(TVUXTreeViewNode* node, bool expand);
    bool IsSelectedExpandable() const;
    void AutoExpandCheck();
    TVUXTreeViewNode* FindItemByData(const void* data);
    TVUXTreeViewNode* FindItemByCaptionPart(const UnicodeString& mask);
    // The captions from the top, each followed by "\"; empty for none or the root.
    UnicodeString GetPath(TVUXTreeViewNode* node) const;
    // Expands along the captions; the last found is selected, or nothing when a part is missing.
    void SetPath(const UnicodeString& path);
    Integer GetTopIndex() const;
    void SetTopIndex(Integer index);
    void DoScroll(TObject* sender, TScrollCode code, Integer& position);
    const UnicodeString& SearchText() const { return searchText_; }
    // The pan gesture (id 260): the viewport follows the finger.
    void Gesture(Integer gestureId, bool begin, const TPoint& location, bool& handled);

    // --- Painting and hints
    using TVUXCustomControl::DrawBackground;
    void DrawBackground(TCanvas* canvas, const TRect& r);
    void AssignCanvasParams(TCanvas* canvas);
    bool NeedShowHint(TVUXTreeViewNode* node);
    void HintStart(TVUXTreeViewNode* node, const UnicodeString& text);
    void HintFree();
    TVUXHintWindow* HintWindow() const { return hintWindow_.get(); }

    // --- Properties
    TVUXBorders Borders() const { return borders_; }
    void SetBorders(TVUXBorders value);
    TCustomImageList* Images() const { return images_; }
    void SetImgList(TCustomImageList* value);
    Integer GetItemHeight() const { return ItemHeight; }
    void SetItemHeight(Integer value);
    // The rows grow with the form's scale.
    void ChangeScale(Integer m, Integer d) override;
    TVUXTreeViewOptionsBehavior* OptionsBehavior() const { return optionsBehavior_.get(); }
    void SetOptionsBehavior(TVUXTreeViewOptionsBehavior* value) { optionsBehavior_->Assign(value); }
    TVUXTreeViewOptionsDragDrop* OptionsDragDrop() const { return optionsDragDrop_.get(); }
    void SetOptionsDragDrop(TVUXTreeViewOptionsDragDrop* value) { optionsDragDrop_->Assign(value); }
    TVUXStyleEditor* Style() const { return style_.get(); }
    void SetStyle(TVUXStyleEditor* value) { style_->Assign(value); }
    TVUXStyleCheckBox* StyleCheckBox() const { return styleCheckBox_.get(); }
    void SetStyleCheckBox(TVUXStyleCheckBox* value) { styleCheckBox_->Assign(value); }
    TVUXStyleScrollBar* StyleScrollBar() const { return styleScrollBar_.get(); }
    void SetStyleScrollBar(TVUXStyleScrollBar* value) { styleScrollBar_->Assign(value); }
    TVUXStyleTree* StyleTree() const { return styleTree_.get(); }
    void SetStyleTree(TVUXStyleTree* value) { styleTree_->Assign(value); }
    TVUXTreeViewDragDropController* DragDropController() const { return dragDrop_.get(); }

    TVUXTreeViewItemState OnChecked;
    TVUXTreeViewItemState OnSelect;
    TVUXTreeViewDrawNodeImage OnDrawNodeImage;
    TVUXTreeViewDropEvent OnDrop;
    TVUXTreeViewDropHintEvent OnDropHint;
    TVUXTreeViewDropOverEvent OnDropOver;
    TVUXTreeViewDropSourceEvent OnDropSource;
    TVUXTreeViewNodeDblClick OnNodeDblClick;

    // --- Virtual operations of the tree
    virtual std::unique_ptr<TVUXTreeViewPainter> CreatePainter();
    virtual void Drop(TVUXTreeViewNode* node, bool toNewSubNode, TVUXStringList* files);
    virtual void DropEnter(TVUXTreeViewNode* node, bool& allow, bool& allowToNewSubNode);
    virtual void DropHint(TVUXTreeViewNode* node, TShiftState shift, bool toNewSubNode, UnicodeString& hint);
    virtual void DropLeave(TVUXTreeViewNode*) {}
    virtual bool DoDblClickNode(TVUXTreeViewNode* node);
    virtual void DoDropSourceGetFiles(TVUXStringList* files);
    virtual void DoSelectionChanged(TVUXTreeViewNode* node);
    virtual void DoSelectionChanging(TVUXTreeViewNode*) {}
    virtual void IncrementalSearch(TVUXTreeViewNode* start);
    virtual void MouseClick(TMouseButton button, TShiftState shift);
    virtual void MouseDblClick(TMouseButton button, TShiftState shift);

    // The control's own handlers, reachable for the drop target and tests.
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) override;
    void DragDrop(TObject* source, Integer x, Integer y) override;

protected:
    void CreateWnd() override;
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DoEndDrag(TObject* target, Integer x, Integer y) override;
    // Frees the nodes while the derived class's hooks still run (its destructor calls it too).
    void FreeNodes();

private:
    void ImageListChange(TObject* sender);
    void MoveTopIndex(Integer delta);

    std::unique_ptr<TVUXTreeViewPainter> painter_;
    std::unique_ptr<TVUXTreeViewOptionsDragDrop> optionsDragDrop_;
    std::unique_ptr<TVUXTreeViewOptionsBehavior> optionsBehavior_;
    std::unique_ptr<TVUXTreeViewDragDropController> dragDrop_;
    std::unique_ptr<TVUXStyleEditor> style_;
    std::unique_ptr<TVUXStyleCheckBox> styleCheckBox_;
    std::unique_ptr<TVUXStyleScrollBar> styleScrollBar_;
    std::unique_ptr<TVUXStyleTree> styleTree_;
    std::unique_ptr<TVUXScrollBar> scrollBar_;
    std::unique_ptr<TVUXHintWindow> hintWindow_;
    TVUXTreeViewNode* hintNode_ = nullptr;
    TVUXTreeViewHitTest hitTest_;
    TCustomImageList* images_ = nullptr;
    std::unique_ptr<TChangeLink> imageLink_;
    DWORD lastSearchTick_ = 0;
    UnicodeString searchText_;
    TVUXBorders borders_ = acAllBorders;
    bool redrawSuppressed_ = false;
    bool calculating_ = false;
    bool freeing_ = false;
    TPoint panPoint_;
};
