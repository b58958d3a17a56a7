#pragma once
// Skinned tab strip and page control: a row of tabs (classic tabs or full-width headers) above a
// framed content area, switched by mouse and keyboard, with hover tracking. The page control
// keeps one page per tab (the tab's data) and shows the active one in front of the others.
//
// Main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Styles.h"

#include "platform/rtl/Collections.h"

#include <memory>

ZOLV_DECLARE_ENUM_TYPE(TVUXTabsStyle);

class TVUXCustomTabControl;
class TVUXPageControl;

class TVUXTab : public TCollectionItem {
    ZOLV_CLASS(TVUXTab, TCollectionItem)
public:
    explicit TVUXTab(TCollection* collection) : TCollectionItem(collection) {}
    // Caption and visibility, not the data.
    void Assign(TPersistent* source) override;

    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);

    // The owner's: the page control keeps the page here.
    void* Data = nullptr;

private:
    UnicodeString caption_;
    bool visible_ = true;
};

class TVUXTabsList : public TCollection {
    ZOLV_CLASS(TVUXTabsList, TCollection)
public:
    explicit TVUXTabsList(TVUXCustomTabControl* control);

    TVUXTab* Add() { return static_cast<TVUXTab*>(TCollection::Add()); }
    TVUXTab* Add(const UnicodeString& caption, void* data = nullptr);
    TVUXTab* GetItem(Integer index) const { return static_cast<TVUXTab*>(Items(index)); }
    TPersistent* GetOwner() const override;
    TVUXCustomTabControl* Control() const { return control_; }
    // The control is going: changes reach it no more.
    void DetachControl() { control_ = nullptr; }

protected:
    void Update(TCollectionItem* item) override;
    void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
    TVUXCustomTabControl* control_;
};

// One visible tab as laid out.
class TVUXTabViewItem : public TObject {
    ZOLV_CLASS(TVUXTabViewItem, TObject)
public:
    explicit TVUXTabViewItem(TVUXTab* tab) : Tab(tab) {}
    bool Active = false;
    bool Hover = false;
    TRect Bounds;
    TVUXTab* Tab;
};

class TVUXTabViewItemList : public TVUXObjectList {
    ZOLV_CLASS(TVUXTabViewItemList, TVUXObjectList)
public:
    TVUXTabViewItem* Item(Integer index) const { return Items<TVUXTabViewItem>(index); }
};

class TVUXTabsOptionsView : public TPersistent {
    ZOLV_CLASS(TVUXTabsOptionsView, TPersistent)
public:
    explicit TVUXTabsOptionsView(TVUXCustomTabControl* control = nullptr) : control_(control) {}
    void Assign(TPersistent* source) override;

    Integer ContentOffset() const { return contentOffset_; }
    void SetContentOffset(Integer value);
    TVUXTabsStyle Style() const { return style_; }
    void SetStyle(TVUXTabsStyle value);
    Integer TabIndent() const { return tabIndent_; }
    void SetTabIndent(Integer value);
    // Below 1: as wide as the caption.
    Integer TabWidth() const { return tabWidth_; }
    void SetTabWidth(Integer value);

private:
    void Changed();

    TVUXCustomTabControl* control_;
    Integer contentOffset_ = 5;
    TVUXTabsStyle style_ = tsTab;
    Integer tabIndent_ = 2;
    Integer tabWidth_ = -1;
};

using TVUXTabsActiveChangeEvent = TDelegate<void(TObject* Sender, Integer AActiveIndex)>;

class TVUXCustomTabControl : public TVUXCustomControl {
    ZOLV_CLASS(TVUXCustomTabControl, TVUXCustomControl)
public:
    explicit TVUXCustomTabControl(TComponent* owner);
    ~TVUXCustomTabControl() override;

    Integer ActiveIndex() const { return activeIndex_; }
    void SetActiveIndex(Integer index);
    // The next (or previous) visible tab from the active one, cyclically.
    void JumpToNextPage(bool forward);
    bool IsTabVisible(Integer index) const;
    // The first view item whose bounds hold the point.
    bool HitTest(Integer x, Integer y, TVUXTabViewItem*& item) const;
    void FullRefresh();
    void ValidateActiveTab();
    void SetHoverTab(TVUXTab* tab);
    void CalculateTabStates();
    void CalculateTabPlace(TVUXTabViewItem* item, const TRect& tabArea, Integer& x);
    Integer GetTabHeight();
    TRect GetTabMargins() const { return TRect(4, 4, 4, 4); }
    // The captions' fonts grow with the form's scale.
    void ChangeScale(Integer m, Integer d) override;

    TVUXTabsOptionsView* OptionsView() const { return optionsView_.get(); }
    void SetOptionsView(TVUXTabsOptionsView* value) { optionsView_->Assign(value); }
    TVUXStyleTabControl* Style() const { return style_.get(); }
    void SetStyle(TVUXStyleTabControl* value) { style_->Assign(value); }
    TVUXTabsList* Tabs() const { return tabs_.get(); }
    void SetTabs(TVUXTabsList* value) { tabs_->Assign(value); }
    TVUXTabViewItemList* ViewItems() const { return viewItems_.get(); }
    TVUXTab* HoverTab() const { return hoverTab_; }
    TRect TabArea() const { return tabArea_; }
    TRect ContentFrame() const { return contentFrame_; }

    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    bool HasTransparency() override { return true; }
    void FocusChanged() override { Invalidate(); }
    void MouseLeave() override;
    void SkinDataChanged() override;
    TCursor GetCursor(const TPoint& p) override;
    void Dispatch(TMessage& message) override;

    TVUXTabsActiveChangeEvent OnTabChanging;
    TVUXTabsActiveChangeEvent OnTabChanged;

protected:
    virtual void ValidateFocus();
    virtual void CalculateTabArea();
    // Growth of the laid-out bounds on each side (negative shrinks).
    virtual void CalculateTabPlaceIndents(TVUXTabViewItem* item, TRect& indents);
    virtual Integer CalculateTabWidth(TVUXTabViewItem* item);
    // The larger of the sizes in the two header fonts.
    virtual TSize CalculateTextSize(const UnicodeString& text);
    virtual void Calculate();
    virtual void DrawContentAreaBackground(TCanvas* canvas);
    virtual void DrawItem(TCanvas* canvas, TVUXTabViewItem* item);
    virtual void DrawItems(TCanvas* canvas);
    virtual void DrawItemText(TCanvas* canvas, TVUXTabViewItem* item);
    virtual void DoActiveIndexChanged();
    virtual void DoActiveIndexChanging(Integer newIndex);

    void Loaded() override;
    void AdjustClientRect(TRect& rect) override;
    void CreateWnd() override;
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;

    // While a click or an arrow key switches tabs: the focus stays where the user put it.
    bool UserAction = false;

private:
    bool refreshing_ = false;
    // Unclamped: -1 when no tab is visible.
    void ChangeActiveIndex(Integer index);
    void UserSetActiveIndex(Integer index);
    bool ChildKey(Word key, TShiftState shift);

    Integer activeIndex_ = 0;
    Integer loadedActiveIndex_ = -2;
    TRect contentFrame_;
    TRect tabArea_;
    TVUXTab* hoverTab_ = nullptr;
    std::unique_ptr<TVUXTabsOptionsView> optionsView_;
    std::unique_ptr<TVUXStyleTabControl> style_;
    std::unique_ptr<TVUXTabViewItemList> viewItems_;
    std::unique_ptr<TVUXTabsList> tabs_;
};

class TVUXTabControl : public TVUXCustomTabControl {
    ZOLV_CLASS(TVUXTabControl, TVUXCustomTabControl)
public:
    using TVUXCustomTabControl::TVUXCustomTabControl;
    // Null when the active index is out of range.
    TVUXTab* GetActiveTab() const;
};

class TVUXPageControlPage : public TVUXCustomControl {
    ZOLV_CLASS(TVUXPageControlPage, TVUXCustomControl)
public:
    explicit TVUXPageControlPage(TComponent* owner);
    ~TVUXPageControlPage() override;

    bool GetActive() const;
    // EInvalidCast for a parent that is no page control.
    TVUXPageControl* GetPageControl() const;
    void SetPageControl(TVUXPageControl* control);
    Integer GetPageIndex() const { return tab_ ? tab_->Index() : -1; }
    void SetPageIndex(Integer index);
    bool PageVisible() const { return pageVisible_; }
    void SetPageVisible(bool value);
    UnicodeString GetCaption() { return Caption(); }
    void SetPageCaption(const UnicodeString& value) { SetCaption(value); }
    TVUXTab* Tab() const { return tab_; }
    void UpdateTab();

    void DrawOpaqueBackground(TCanvas* canvas, const TRect& r) override;
    // Only a page control; EInvalidOperation "%s should be placed on %s" otherwise.
    void SetParent(TWinControl* parent) override;
    void Dispatch(TMessage& message) override;

private:
    friend class TVUXPageControl;
    bool pageVisible_ = true;
    TVUXTab* tab_ = nullptr;
};

class TVUXPageControl : public TVUXCustomTabControl {
    ZOLV_CLASS(TVUXPageControl, TVUXCustomTabControl)
public:
    using TVUXCustomTabControl::TVUXCustomTabControl;
    ~TVUXPageControl() override;

    // A page owned by this control's owner, with a unique name, the caption and this parent.
    TVUXPageControlPage* AddPage(const UnicodeString& caption);
    TVUXPageControlPage* GetActivePage() const;
    // Null activates no tab (-1).
    void SetActivePage(TVUXPageControlPage* page);
    Integer GetPageCount() const { return Tabs()->Count(); }
    TVUXPageControlPage* GetPages(Integer index) const;
    void PageAdded(TVUXPageControlPage* page);
    void PageRemoving(TVUXPageControlPage* page);
    void UpdateActivePageZOrder();
    // The pages in tab order, as a stream lists them.
    std::vector<TVUXPageControlPage*> GetChildren() const;
    // Of the active page only: the hidden pages take no focus.
    void GetTabOrderList(std::vector<TWinControl*>& list) override;

protected:
    void AlignControls(TControl* control, TRect& rect) override;
    void ValidateFocus() override;
    void DoActiveIndexChanged() override;
    // EInvalidOperation "Only %s can be placed on %s" for anything but a page.
    void ValidateInsert(TControl* control) override;
};
