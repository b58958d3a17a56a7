#pragma once
// What the tree view holds and where it puts it: the node tree (captions, data, images, check
// states, expansion), the flat list of visible nodes, the layout of each row (expand button,
// check box, image, caption), hit testing, the vertical viewport and the drawing order. The
// control (VUX.TreeView) derives from TVUXTreeViewModel, adds the window side through its hooks
// and supplies the painter that draws each element.
//
// Main thread only.

#include "runtime/foundation/VUX.Classes.h"

#include <functional>
#include <memory>
#include <vector>

class TCanvas;
class TVUXTreeViewModel;
class TVUXTreeViewNode;
class TVUXTreeViewPainter;

constexpr Word tvnfChecked = 1;
constexpr Word tvnfExpanded = 2;
constexpr Word tvnfCheckPropagating = 4; // guard while the children are given the parent's state
constexpr Word tvnfHeaderStyle = 8;
constexpr Word tvnfHasUncheckedChild = 16;

constexpr Integer tvhtNone = 0;
constexpr Integer tvhtNode = 1;
constexpr Integer tvhtExpandButton = 2;
constexpr Integer tvhtCheckBox = 3;
constexpr Integer tvhtAddSubNodeButton = 4;

constexpr Integer tvIndent = 15;
constexpr Integer tvDefaultItemHeight = 18;

enum class TVUXTreeViewCheckState { Unchecked, Checked, Grayed };

struct TVUXTreeViewHitTest {
    Integer HitCode = tvhtNone;
    TVUXTreeViewNode* HitNode = nullptr;
    TRect HitRect;
    TPoint HitPoint;
};

using TVUXTreeViewNodeClass = TVUXTreeViewNode* (*)(TVUXTreeViewNode* parent, TVUXTreeViewModel* tree);
using TVUXTreeViewCompareFunc = std::function<Integer(TVUXTreeViewNode*, TVUXTreeViewNode*)>;

class TVUXTreeViewPersistent : public TVUXUnknownObject {
    ZOLV_CLASS(TVUXTreeViewPersistent, TVUXUnknownObject)
public:
    explicit TVUXTreeViewPersistent(TVUXTreeViewModel* tree) : FTreeView(tree) {}
    TVUXTreeViewModel* GetTreeView() const { return FTreeView; }

protected:
    TVUXTreeViewModel* FTreeView;
};

class TVUXTreeViewNode : public TVUXTreeViewPersistent {
    ZOLV_CLASS(TVUXTreeViewNode, TVUXTreeViewPersistent)
public:
    TVUXTreeViewNode(TVUXTreeViewNode* parent, TVUXTreeViewModel* tree);
    ~TVUXTreeViewNode() override;

    virtual bool CanChangeParent(TVUXTreeViewNode* newParent);
    virtual void Calculate(Integer itemHeight, TRect& rect);
    virtual void Changed(bool allItems);
    virtual bool HasSubNodes();
    virtual void Clear();
    virtual void SubNodesNeeded() {}

    void SetParent(TVUXTreeViewNode* node);
    void SetCaption(const UnicodeString& text);
    void SetChecked(Word flag, bool state);
    void SetExpanded(Word flag, bool state);
    void SetHeaderStyle(Word flag, bool state);
    bool GetFlag(Word flag) const { return (FFlags & flag) != 0; }
    void SetFlag(Word flag, bool state);
    bool GetChecked() const { return GetFlag(tvnfChecked); }
    bool GetExpanded() const { return GetFlag(tvnfExpanded); }

    Integer GetCount() const { return static_cast<Integer>(FChildren ? FChildren->size() : 0); }
    TVUXTreeViewNode* GetNode(Integer index) const;
    bool GetSelected() const;
    bool GetIsVisible() const;
    Integer GetAbsoluteIndex() const;
    TVUXTreeViewNode* GetLastVisible();
    bool GetDependsFromChilds() const;
    void GetChildsStates(bool& anyChecked, bool& anyUnchecked) const;
    bool ContainNode(const TVUXTreeViewNode* node) const;
    TVUXTreeViewNode* FindItem(const UnicodeString& caption, bool recursive);
    // A string literal would otherwise pick the data overload.
    TVUXTreeViewNode* FindItem(const char16_t* caption, bool recursive) {
        return FindItem(UnicodeString(caption), recursive);
    }
    TVUXTreeViewNode* FindItem(const void* data, bool recursive);
    TVUXTreeViewNode* FindItemByCaptionPart(const UnicodeString& mask);
    void ExpandCollapseAll(bool expand);
    void Sort(bool recursive);
    void Sort(const TVUXTreeViewCompareFunc& compare, bool recursive);
    void BeginUpdate();
    void EndUpdate();
    void AutoExpandCheck();
    void UpdateChildsCheckState();
    void UpdateGroupCheckState();
    void InternalAdd(TVUXTreeViewNode* node);
    void InternalExtract(TVUXTreeViewNode* node);

    TRect Bounds;
    UnicodeString Caption;
    void* Data = nullptr;
    Integer ImageIndex = -1;
    UnicodeString Path;
    Integer SubNodeState = 0; // -1: has children that are not loaded yet
    TVUXTreeViewNode* GetParent() const { return FParent; }
    Word GetFlags() const { return FFlags; }

private:
    friend class TVUXTreeViewModel;
    Word FFlags = 0;
    std::unique_ptr<std::vector<std::unique_ptr<TVUXTreeViewNode>>> FChildren;
    TVUXTreeViewNode* FParent = nullptr;
};

template <class T> TVUXTreeViewNode* TreeViewCreateNode(TVUXTreeViewNode* parent, TVUXTreeViewModel* tree) {
    return new T(parent, tree);
}

// The visible nodes in display order.
class TVUXTreeViewNodes {
public:
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TVUXTreeViewNode* GetItem(Integer i) const {
        return i >= 0 && i < Count() ? FItems[static_cast<size_t>(i)] : nullptr;
    }
    TVUXTreeViewNode* First() const { return GetItem(0); }
    TVUXTreeViewNode* Last() const { return GetItem(Count() - 1); }
    Integer IndexOf(const TVUXTreeViewNode* n) const;
    void Clear() { FItems.clear(); }
    void Reserve(Integer n) { FItems.reserve(static_cast<size_t>(n)); }
    void Add(TVUXTreeViewNode* n) { FItems.push_back(n); }
    void Invert();
    void Randomize();

private:
    std::vector<TVUXTreeViewNode*> FItems;
};

// The layout of one node; the tree keeps one and recalculates it for each node it needs.
class TVUXTreeViewNodeViewInfo : public TVUXTreeViewPersistent {
    ZOLV_CLASS(TVUXTreeViewNodeViewInfo, TVUXTreeViewPersistent)
public:
    using TVUXTreeViewPersistent::TVUXTreeViewPersistent;
    virtual TVUXTreeViewCheckState GetCheckBoxState() const;
    virtual bool GetIsDropTarget() const;
    virtual TRect GetSelectionRect() const;
    virtual void Calculate(TVUXTreeViewNode* node);
    // Selection, expand sign, check box, image, caption and add-sub-node button, in that order.
    virtual void Draw(TCanvas* canvas);
    virtual bool HitTest(TPoint p, TVUXTreeViewHitTest& ht);
    bool HitTestRect(TVUXTreeViewHitTest& ht, TPoint p, Integer code, const TRect& r);

    TRect CheckBoxRect, AddSubNodeButtonRect, ExpandButtonRect, ImageRect, TextRect;
    TVUXTreeViewNode* Node = nullptr;
};

// The tree's geometry: content rectangles, row layout, hit testing and the viewport.
class TVUXTreeViewViewInfo : public TVUXTreeViewPersistent {
    ZOLV_CLASS(TVUXTreeViewViewInfo, TVUXTreeViewPersistent)
public:
    explicit TVUXTreeViewViewInfo(TVUXTreeViewModel* tree);
    virtual TRect CalculateContentDisplayRect();
    virtual Integer CalculateImageSize();
    virtual std::unique_ptr<TVUXTreeViewNodeViewInfo> CreateNodeViewInfo();
    virtual void Calculate();
    // The visible nodes and the tree lines, clipped to the nodes rectangle and moved by the
    // viewport; nothing without a painter.
    virtual void Draw(TCanvas* canvas);
    virtual void DrawNodes(TCanvas* canvas);
    virtual void DrawTreeLines(TCanvas* canvas);
    virtual void HitTest(TPoint p, TVUXTreeViewHitTest& ht);
    virtual Integer TextAreaWidth(TVUXTreeViewNode* node);

    TVUXTreeViewNodes& GetAbsoluteNodes();
    TRect GetContentDisplayNodesRect() const;
    Integer GetContentHeight() const;
    TVUXTreeViewNodeViewInfo* GetNodeViewInfo(TVUXTreeViewNode* node);
    TVUXTreeViewPainter* GetPainter() const;
    Integer GetVisibleNodesCount() const;
    void ScrollViewPort(Integer dx, Integer dy);
    void SetViewPort(TPoint p);
    TPoint GetViewPort() const { return FViewPort; }
    Integer GetTopIndex() const;
    void SetTopIndex(Integer index);

    TSize CheckBoxSize;
    TRect ContentDisplayRect;
    Integer ImageSize = 0;

private:
    void DrawLinesOf(TCanvas* canvas, TVUXTreeViewNode* node, const TRect& clip);

    std::unique_ptr<TVUXTreeViewNodeViewInfo> FNodeViewInfo;
    TPoint FViewPort;
};

// The item side of the tree view: the root, the visible list, the selection, the check options.
// The window side overrides the hooks. Not an object of the class library: the control is one
// and derives from both.
class TVUXTreeViewModel {
public:
    TVUXTreeViewModel();
    virtual ~TVUXTreeViewModel();
    TVUXTreeViewModel(const TVUXTreeViewModel&) = delete;
    TVUXTreeViewModel& operator=(const TVUXTreeViewModel&) = delete;

    TVUXTreeViewNode* GetRoot() const { return FRoot.get(); }
    TVUXTreeViewViewInfo* GetViewInfo() const { return FViewInfo.get(); }
    TVUXTreeViewNodes& GetAbsoluteNodes();
    TVUXTreeViewNode* AddNode(TVUXTreeViewNode* parent, const UnicodeString& caption);
    virtual void BeginUpdate() { ++FUpdateCount; }
    virtual void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }
    Integer UpdateCount() const { return FUpdateCount; }
    TVUXTreeViewNode* GetSelected() const { return FSelected; }
    virtual void SetSelected(TVUXTreeViewNode* node);
    // The visible list is rebuilt when next asked for, and the layout calculated.
    virtual void Relayout();
    void InvalidateAbsoluteNodes() { FAbsoluteValid = false; }

    // The hooks the control fills.
    virtual TVUXTreeViewNodeClass GetNodeClass() const { return &TreeViewCreateNode<TVUXTreeViewNode>; }
    virtual void ItemChanged(TVUXTreeViewNode* node, bool allItems);
    // Gives the node the state, then raises the checked notice.
    virtual void DoCheckItem(TVUXTreeViewNode* node, bool state);
    virtual void DoItemChecked(TVUXTreeViewNode* node);
    virtual void DoDestroyNode(TVUXTreeViewNode* node);
    virtual void ContentScrolled() {}
    virtual TRect GetClientRect() const { return TRect(0, 0, 200, 200); }
    // The widths by which the client shrinks on its border sides (left, top, right, bottom).
    virtual TRect GetBorderWidths() const { return TRect(2, 2, 2, 2); }
    virtual Integer GetVScrollBarLeft() const { return -1; } // -1: no vertical scroll bar
    virtual TSize GetExpandButtonSize() const { return TSize(9, 9); }
    virtual TSize GetCheckBoxFrameSize() const { return TSize(13, 13); }
    virtual TSize GetAddSubNodeButtonSize() const { return TSize(16, 16); }
    virtual Integer GetImagesWidth() const { return 0; } // 0: no image list
    virtual TVUXTreeViewNode* GetDropTarget() const { return nullptr; }
    virtual bool GetDropToNewSubNode() const { return false; }
    // The drop highlight drawn around the drop-target node (empty: none).
    virtual TRect GetDropHighlightRect() const { return TRect(); }
    virtual TVUXTreeViewPainter* GetPainter() const { return nullptr; }
    virtual bool GetIsTreeEnabled() const { return true; }
    // True when the owner drew the node's image itself.
    virtual bool DoCustomDrawNodeImage(TCanvas*, TVUXTreeViewNodeViewInfo*) { return false; }

    bool AutoCheckChildItems = false;
    bool CheckBoxes = false;
    Integer ItemHeight = tvDefaultItemHeight;
    std::function<void(TVUXTreeViewNode*)> OnNodeChecked;

protected:
    bool GetIsDestroyingModel() const { return FDestroying; }
    // Frees every node; the derived destructor calls it while its hooks still work.
    void DestroyNodes();
    void SetSelectedField(TVUXTreeViewNode* node) { FSelected = node; }

private:
    std::unique_ptr<TVUXTreeViewNode> FRoot;
    std::unique_ptr<TVUXTreeViewViewInfo> FViewInfo;
    TVUXTreeViewNodes FAbsoluteNodes;
    bool FAbsoluteValid = false;
    Integer FUpdateCount = 0;
    bool FDestroying = false;
    TVUXTreeViewNode* FSelected = nullptr;
};
