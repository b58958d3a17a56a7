#pragma once
// The library browser's group tree: the data tree the data controller fills from grouping
// queries (children kept in logical order of their keys), the tree view built from it below an
// alphabetic index bar of initial characters that narrows the top level, the selected path list
// the data controller queries the rows with, and the texts of drop hints.
//
// Threading story: main thread only. The index bar's hover timer runs on the window timers,
// which follow the replaceable clock.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.TreeView.h"
#include "tools/library/mediagrid/ZOLVMediaGridLocalization.h"

#include <memory>
#include <vector>

class TZOLVMediaGridTree;
class TZOLVMediaGridAlphabetic;
class TVUXStringList;

class TZOLVMediaGridDataTreeNode {
public:
    TZOLVMediaGridDataTreeNode(TZOLVMediaGridDataTreeNode* parent, const UnicodeString& key,
                               const UnicodeString& caption)
        : Caption(caption), Key(key), parent_(parent) {}
    TZOLVMediaGridDataTreeNode(const TZOLVMediaGridDataTreeNode&) = delete;
    TZOLVMediaGridDataTreeNode& operator=(const TZOLVMediaGridDataTreeNode&) = delete;

    // By the shell's logical comparison of keys (ignoring case, digit runs as numbers).
    TZOLVMediaGridDataTreeNode* FindOrAddChild(const UnicodeString& key, const UnicodeString& caption);
    TZOLVMediaGridDataTreeNode* FindOrAddChild(const UnicodeString& text) {
        return FindOrAddChild(text, text);
    }
    // The caption, else the key, else " - ".
    UnicodeString GetDisplayText() const;
    // Each key from the top level down followed by "\".
    UnicodeString GetPath() const;
    Integer Count() const { return Integer(children_.size()); }
    // Null outside the range.
    TZOLVMediaGridDataTreeNode* Child(Integer index) const;
    TZOLVMediaGridDataTreeNode* Parent() const { return parent_; }
    void Clear() { children_.clear(); }

    UnicodeString Caption;
    UnicodeString ColumnID;
    UnicodeString Key;

private:
    TZOLVMediaGridDataTreeNode* parent_;
    std::vector<std::unique_ptr<TZOLVMediaGridDataTreeNode>> children_;
};

class TZOLVMediaGridTreeDataSource {
public:
    explicit TZOLVMediaGridTreeDataSource(TZOLVMediaGridTree* tree) : Root(nullptr, {}, {}), tree_(tree) {}
    // Nested; the outermost EndUpdate fills the index bar from the root's children.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    TZOLVMediaGridDataTreeNode Root;

private:
    TZOLVMediaGridTree* tree_;
    Integer updateCount_ = 0;
};

class TZOLVMediaGridAlphabeticStyle : public TPersistent {
    ZOLV_CLASS(TZOLVMediaGridAlphabeticStyle, TPersistent)
public:
    static constexpr Integer ColorCount = 9;
    explicit TZOLVMediaGridAlphabeticStyle(TZOLVMediaGridAlphabetic* bar = nullptr);
    void Assign(TPersistent* source) override;
    TColor GetColor(Integer index) const {
        return colors_[std::size_t(std::clamp(index, 0, ColorCount - 1))];
    }
    // Repaints the bar.
    void SetColor(Integer index, TColor value);

private:
    TZOLVMediaGridAlphabetic* bar_;
    TColor colors_[ColorCount];
};

enum TZOLVMediaGridAlphabeticColor : Integer {
    abcColor1,
    abcColor2,
    abcItemBK,
    abcItemBorder,
    abcItemSelected,
    abcScroll,
    abcScrollBorder,
    abcScrollBorderHot,
    abcScrollDisabled,
};

class TZOLVMediaGridAlphabeticItem {
public:
    static constexpr Word AllCode = 2;
    explicit TZOLVMediaGridAlphabeticItem(Word code) : Code(code) {}
    UnicodeString GetText() const {
        return Code == AllCode ? UnicodeString(u"All") : UnicodeString(1, char16_t(Code));
    }
    Word Code;
    TRect Bounds;
};

using TZOLVMediaGridGetGroupCharEvent =
    TDelegate<void(TObject* Sender, const UnicodeString& AText, WideChar& AChar)>;
using TZOLVMediaGridAlphabeticSelectEvent =
    TDelegate<void(TObject* Sender, TZOLVMediaGridAlphabeticItem* AItem)>;

class TZOLVMediaGridAlphabetic : public TVUXContainer {
    ZOLV_CLASS(TZOLVMediaGridAlphabetic, TVUXContainer)
public:
    static constexpr Integer CellSize = 17;
    static constexpr Integer AllWidth = 34;
    static constexpr Integer VisibleRows = 4;
    static constexpr Cardinal HoverInterval = 300;
    // Button states.
    static constexpr Integer StateNormal = 0, StateHot = 1, StateDisabled = 3;

    explicit TZOLVMediaGridAlphabetic(TComponent* owner);
    ~TZOLVMediaGridAlphabetic() override;

    // Raises the update counter; the outermost EndUpdate lays out and repaints.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    void Clear();
    // The item of the code, inserted at its sorted place when missing.
    TZOLVMediaGridAlphabeticItem* FindOrAdd(Word code);
    TZOLVMediaGridAlphabeticItem* Find(Word code);
    Integer Count() const { return Integer(items_.size()); }
    // Null outside the range.
    TZOLVMediaGridAlphabeticItem* Item(Integer index) const {
        return index >= 0 && index < Count() ? items_[std::size_t(index)].get() : nullptr;
    }
    TZOLVMediaGridAlphabeticItem* AllItem() const { return all_.get(); }
    TZOLVMediaGridAlphabeticItem* Selected() const { return selected_; }
    // Fires the select event when the item changes.
    void SetSelected(TZOLVMediaGridAlphabeticItem* item);
    TZOLVMediaGridAlphabeticItem* Hot() const { return hot_; }
    void Scroll(Integer rows);
    void CalculateLayout();
    // The bar's height for a width.
    Integer HeightFor(Integer width);
    void DoSelect();

    Integer Rows() const { return rows_; }
    Integer Columns() const { return columns_; }
    Integer FirstRow() const { return firstRow_; }
    bool ButtonsVisible() const { return buttons_; }
    const TRect& UpButton() const { return up_; }
    const TRect& DownButton() const { return down_; }
    Integer UpState() const { return upState_; }
    Integer DownState() const { return downState_; }
    TZOLVMediaGridAlphabeticStyle* Style() const { return style_.get(); }
    TVUXTimer* HoverTimer() const { return timer_.get(); }

    TZOLVMediaGridGetGroupCharEvent OnGetGroupChar;
    TZOLVMediaGridAlphabeticSelectEvent OnSelect;

    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    TCursor GetCursor(const TPoint& p) override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;
    void Dispatch(TMessage& message) override;

private:
    // 1 up, 2 down, 3 an item; 0 nothing.
    Integer HitTest(const TPoint& p, TZOLVMediaGridAlphabeticItem*& item);
    void HoverTimer(TObject* sender);
    void SetHot(TZOLVMediaGridAlphabeticItem* item, Integer upState, Integer downState);
    void UpdateButtonStates();

    std::vector<std::unique_ptr<TZOLVMediaGridAlphabeticItem>> items_;
    std::unique_ptr<TZOLVMediaGridAlphabeticItem> all_;
    TZOLVMediaGridAlphabeticItem* selected_ = nullptr;
    TZOLVMediaGridAlphabeticItem* hot_ = nullptr;
    std::unique_ptr<TZOLVMediaGridAlphabeticStyle> style_;
    std::unique_ptr<TVUXTimer> timer_;
    TRect up_, down_;
    Integer upState_ = 0, downState_ = 0, upHot_ = 0, downHot_ = 0;
    Integer rows_ = 0, columns_ = 0, firstRow_ = 0;
    bool buttons_ = false;
    Integer updateCount_ = 0;
};

class TZOLVMediaGridTreeView : public TVUXTreeView {
    ZOLV_CLASS(TZOLVMediaGridTreeView, TVUXTreeView)
public:
    explicit TZOLVMediaGridTreeView(TComponent* owner);

protected:
    void KeyDown(Word& key, TShiftState shift) override;
};

class TZOLVMediaGridTree : public TVUXContainer, public IZOLVMediaGridLocalization {
    ZOLV_CLASS(TZOLVMediaGridTree, TVUXContainer)
    ZOLV_INTERFACES(TVUXContainer, IZOLVMediaGridLocalization)
public:
    explicit TZOLVMediaGridTree(TComponent* owner);
    ~TZOLVMediaGridTree() override;
    void BeforeDestruction() override;
    // The tree view follows the tree's style source, its content in the tree's ColorContent1.
    void SkinDataChanged() override;

    TZOLVMediaGridTreeDataSource* DataSource() const { return dataSource_.get(); }
    TZOLVMediaGridAlphabetic* AlphaBar() const { return alpha_; }
    TZOLVMediaGridTreeView* TreeView() const { return treeView_; }
    // Fills the index bar from the data tree's top level.
    void FillAlphaBar();
    void Rebuild();
    void Localize() override;
    using TVUXContainer::Localize;
    bool AlphaBarVisible() const;
    void SetAlphaBarVisible(bool visible);
    TZOLVMediaGridAlphabeticItem* GetSelectedAlphaItem() const;
    UnicodeString GetSelectedPath() const;
    void SetSelectedPath(const UnicodeString& path);
    // Lines "ColumnID=Key", top level first.
    TVUXStringList* SelectedPathList() const { return selectedPath_.get(); }
    WideChar GetGroupChar(const UnicodeString& text);
    // The drop hints of group and folder nodes.
    UnicodeString DropHint(const UnicodeString& caption, TShiftState shift) const;
    static UnicodeString FolderDropTarget(const UnicodeString& displayText, bool toNewSubNode);
    // Asks for a new folder's name, pre-filled; false when cancelled.
    static bool QueryNewFolderName(UnicodeString& name);

    TZOLVMediaGridAlphabeticStyle* StyleAlphaBar() const { return alpha_->Style(); }
    void SetStyleAlphaBar(TZOLVMediaGridAlphabeticStyle* value) { alpha_->Style()->Assign(value); }
    TCustomImageList* Images() const { return treeView_->Images(); }
    void SetImages(TCustomImageList* images) { treeView_->SetImgList(images); }

    TZOLVMediaGridGetGroupCharEvent OnGetGroupChar;
    TDelegate<void(TObject* Sender, const UnicodeString& AColumnID, Integer& AImageIndex)> OnLevelIconIndex;
    TNotifyEvent OnSelect;
    // The data controller's notice, before OnSelect.
    TNotifyEvent OnSelectInternal;

private:
    void AlphaSelect(TObject* sender, TZOLVMediaGridAlphabeticItem* item);
    void AlphaGetGroupChar(TObject* sender, const UnicodeString& text, WideChar& c);
    void TreeSelect(TObject* sender, TVUXTreeViewNode* node);
    void TreeDropHint(TObject* sender, TVUXTreeViewNode* node, TShiftState shift, bool toNewSubNode,
                      UnicodeString& hint);
    void AddNodes(TZOLVMediaGridDataTreeNode* data, TVUXTreeViewNode* parent,
                  TZOLVMediaGridAlphabeticItem* filter);
    void SelectionChanged();

    std::unique_ptr<TZOLVMediaGridTreeDataSource> dataSource_;
    TZOLVMediaGridAlphabetic* alpha_ = nullptr;
    TZOLVMediaGridTreeView* treeView_ = nullptr;
    std::unique_ptr<TVUXStringList> selectedPath_;
    Integer lock_ = 0;
};
