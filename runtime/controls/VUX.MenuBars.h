#pragma once
// Menu bars and menu windows: the menu engine on the action bars of VUX.ActionBars.h. A root
// menu runs its own modal loop (TrackMenu) over a stack of open menu windows: it pumps the
// thread's messages itself, holds the pointer (capture, so clicks outside reach it) and the
// keyboard (the back end's grab), opens sub-menus after the system's menu show delay, scrolls
// windows taller than their monitor every 125 ms from their scroll strips, and executes the
// chosen item after the loop has ended. WM_QUIT met inside the loop ends it and is posted again.
//
// Entry points for concrete menus (the skinned popup menu builds on these):
// - derive a popup window from TVUXMenuCustomPopupWindow and give it GetPopupClass (the maker
//   of its sub-menu windows), GetControlClass (the maker of its item controls, usually a
//   TVUXMenuCustomItem descendant) and ExecuteItem (what a chosen client does);
// - bind it to a client (SetActionClient) and call Popup(x, y): it places itself on the
//   monitor, runs the loop and returns after executing the chosen item (if any);
// - paint rows by overriding the item's Paint/CalcBounds, frames by GetBorders and DrawBorder,
//   scroll strips by DrawScrollButton.
// Main thread only.

#include "runtime/controls/VUX.ActionBars.h"

#include "platform/vcl/ExtCtrls.h"

#include <vector>

class TVUXMenuCustomBar;
class TVUXMenuCustomPopupWindow;
class TVUXMenuCustomItem;

// The open menus of one loop, the root at the bottom.
class TVUXMenuStack : public TObject {
    ZOLV_CLASS(TVUXMenuStack, TObject)
public:
    explicit TVUXMenuStack(TVUXMenuCustomBar* bar) : bar_(bar) {}
    TVUXMenuCustomBar* Bar() const { return bar_; }
    void Push(TVUXMenuCustomBar* menu) { menus_.push_back(menu); }
    TVUXMenuCustomBar* Pop();
    TVUXMenuCustomBar* Peek() const { return menus_.empty() ? nullptr : menus_.back(); }
    Integer Count() const { return Integer(menus_.size()); }
    // 0 is the root.
    TVUXMenuCustomBar* Items(Integer i) const { return menus_.at(std::size_t(i)); }
    bool Contains(const TVUXMenuCustomBar* menu) const;

private:
    TVUXMenuCustomBar* bar_;
    std::vector<TVUXMenuCustomBar*> menus_;
};

// What GetPopupClass gives: a maker of sub-menu windows.
using TVUXMenuPopupClass = TVUXMenuCustomPopupWindow* (*)(TComponent* owner);

class TVUXMenuCustomBar : public TVUXCustomActionBar {
    ZOLV_CLASS(TVUXMenuCustomBar, TVUXCustomActionBar)
public:
    explicit TVUXMenuCustomBar(TComponent* owner);
    ~TVUXMenuCustomBar() override;

    bool InMenuLoop() const { return inMenuLoop_; }
    void SetInMenuLoop(bool v) { inMenuLoop_ = v; }
    TVUXMenuCustomBar* RootMenu() const {
        return rootMenu_ ? rootMenu_ : const_cast<TVUXMenuCustomBar*>(this);
    }
    TVUXMenuCustomBar* ParentMenu() const { return parentMenu_; }
    TVUXMenuCustomBar* ChildMenu() const { return childMenu_; }
    TVUXMenuCustomItem* ParentControl() const { return parentControl_; }
    TVUXMenuCustomItem* DelayItem() const { return delayItem_; }
    TVUXMenuStack* Stack() const { return stack_.get(); }
    bool Animated() const { return animated_; }
    bool Executing() const { return executing_; }
    TVUXActionClientItem* ClickedItem() const { return clickedItem_; }
    TPoint StartMousePos() const { return startMousePos_; }
    Integer FirstVisibleIndex() const { return firstVisibleIndex_; }
    Integer VisibleCount() const { return visibleCount_; }
    Integer ScrollButtonHeight() const { return scrollButtonHeight_; }
    const TRect& ScrollUpRect() const { return scrollUpRect_; }
    const TRect& ScrollDownRect() const { return scrollDownRect_; }
    // The item control that is selected now, or null.
    TVUXMenuCustomItem* SelectedItem();
    // The root of the running loop, or null.
    static TVUXMenuCustomBar* ActiveMenu();

    virtual void CreatePopup(TVUXMenuCustomBar* parentMenu, TVUXMenuCustomItem* item);
    virtual TVUXActionClientItem* DoItemClicked(TVUXCustomActionControl* item);
    virtual TVUXActionClientItem* DoItemKeyed(TVUXCustomActionControl* item);
    virtual TVUXMenuPopupClass GetPopupClass() = 0;
    virtual Integer GetScrollButtonHeight() { return 20; }
    virtual TVUXMenuCustomPopupWindow* GetPopupWindow();
    virtual void TrackMenuLoop();
    virtual void ExpandItem(TVUXMenuCustomItem* item);
    virtual void ExecuteItem(TVUXActionClientItem* client) = 0;
    virtual void ProcessMouseMessage(MSG& msg);
    virtual void DoMouseWheel(MSG& msg);
    // The non-client margins (left, top, right, bottom).
    virtual TRect GetBorders() { return TRect(); }
    virtual void DrawScrollButton(TCanvas* canvas, const TRect& rect, bool up, bool enabled);
    virtual void CloseMenu();
    virtual void TrackMenu();

    // Scrolls so that the item at `index` is the first shown (clamped to the range).
    void Scroll(Integer index);
    void ScrollIntoView(Integer index);
    // The keyboard of the top menu of a loop.
    void MenuKeyDown(Word key, bool system);
    // Fires from ExpandItem before a sub-menu opens.
    TNotifyEvent OnExpandItem;

    void Dispatch(TMessage& m) override;
    TVUXCustomActionControl* CreateItemControl(TVUXActionClientItem* item) override;

protected:
    using TVUXCustomActionBar::DoMouseWheel;
    void AlignControls(TControl* control, TRect& rect) override;
    void Paint() override;
    // Lays out the scroll strips and the items shown for the current height.
    void UpdateScrollLayout();
    Integer ItemsHeight();
    bool IsPopupWindow() const;
    // Closes the top menu of the stack (root only).
    void PopMenu();
    void CloseSubMenus();
    void FlushQueue();
    void IdleStep();
    void SelectFirstItem();
    void PopupTimerTick(TObject* sender);
    void ScrollTimerTick(TObject* sender);
    void ActionTimerTick(TObject* sender);
    bool ScrollStepAt(TPoint client, Integer& step);
    TVUXMenuCustomItem* FindMenuItem(LPARAM control);
    void StartPopupTimer();

    friend class TVUXMenuCustomItem;
    friend class TVUXMenuCustomPopupWindow;
    bool inMenuLoop_ = false;
    TVUXMenuCustomBar* rootMenu_ = nullptr;
    TVUXMenuCustomBar* parentMenu_ = nullptr;
    TVUXMenuCustomBar* childMenu_ = nullptr;
    TVUXMenuCustomItem* parentControl_ = nullptr;
    TVUXMenuCustomItem* delayItem_ = nullptr;
    std::unique_ptr<TVUXMenuStack> stack_;
    bool animated_ = true;
    bool executing_ = false;
    TVUXActionClientItem* clickedItem_ = nullptr;
    TPoint startMousePos_;
    Integer firstVisibleIndex_ = 0;
    Integer visibleCount_ = 0;
    Integer scrollButtonHeight_ = 0;
    TRect scrollUpRect_, scrollDownRect_;
    std::unique_ptr<TTimer> popupTimer_;
    std::unique_ptr<TTimer> scrollTimer_;
    std::unique_ptr<TTimer> actionTimer_;
    Integer scrollStep_ = 0;
    bool inLayout_ = false;
    TVUXMenuCustomBar* hoverMenu_ = nullptr;
    // Closed sub-menus, freed where no handler of theirs runs.
    std::vector<TVUXMenuCustomBar*> closed_;
};

class TVUXMenuCustomPopupWindow : public TVUXMenuCustomBar {
    ZOLV_CLASS(TVUXMenuCustomPopupWindow, TVUXMenuCustomBar)
public:
    explicit TVUXMenuCustomPopupWindow(TComponent* owner);

    // Places the menu at a screen point, shows it and runs its loop; nothing without items.
    virtual void Popup(Integer x, Integer y);
    // The screen rectangle a root menu is opened under (empty: the point of Popup).
    const TRect& PopupRect() const { return popupRect_; }
    void SetPopupRect(const TRect& r) { popupRect_ = r; }
    virtual void DrawBorder(HDC dc) { (void)dc; }
    // Hides the edge separators, re-measures the items, sizes and places the window on its
    // monitor, scrolls to the default item and shows it without activating.
    virtual void ShowMenuWindow();

    void Dispatch(TMessage& m) override;

protected:
    void CreateParams(TCreateParams& params) override;
    bool ShowsWithoutParent() const override { return true; }
    TRect popupRect_;
};

class TVUXMenuCustomItem : public TVUXCustomActionControl {
    ZOLV_CLASS(TVUXMenuCustomItem, TVUXCustomActionControl)
public:
    explicit TVUXMenuCustomItem(TComponent* owner);
    ~TVUXMenuCustomItem() override;

    bool MouseSelected() const { return mouseSelected_; }
    TVUXMenuCustomBar* Menu() const;
    const UnicodeString& CaptionWithoutHotkey() const { return plainCaption_; }
    const TRect& ShortCutBounds() const { return shortCutBounds_; }
    // The sub-menu of this item is open.
    bool SubMenuOpen() const;

    void SetSelected(bool v) override;
    void CalcBounds() override;
    void Keyed() override;
    // Focuses the root's form (when it has one), then runs the item's action.
    void Click() override;
    void Dispatch(TMessage& m) override;

protected:
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    // Caption, shortcut, check mark or radio dot, sub-menu arrow, highlight when selected.
    void Paint() override;
    void GroupCheck();
    friend class TVUXMenuCustomBar;
    bool mouseSelected_ = false;
    UnicodeString plainCaption_;
    TRect shortCutBounds_;
};
