#pragma once
// Skinned context menus. TVUXPopup is a TPopupMenu whose ordinary TMenuItem tree is never shown
// as a system menu: each pop-up builds a short-lived model of the visible items (an action
// manager with one bar), shows it in the menu engine's windows drawn by a menu style, runs the
// engine's modal loop and hands the chosen item back to the menu dispatch (a posted WM_COMMAND
// to the popup list's window), so its auto check, action and OnClick run as for a system menu,
// after Popup has returned. Sub-menus are built when they open. Nothing of a run survives it.
// TMenuItemHelper fills menus in code. Main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.MenuBars.h"
#include "runtime/controls/VUX.Styles.h"

#include "platform/vcl/Menus.h"

class TVUXPopup;

// A menu item told just before its parent's item list is built that it is about to show.
struct IVUXMenuItem : IUnknown {
    ZOLV_INTERFACE(IVUXMenuItem, "{82B0E75A-647F-43C9-B05A-54E34D0EBD85}")
    virtual void OnShow() = 0;
};

// Routines on a menu item (the item they are called for).
class TMenuItemHelper {
public:
    TMenuItemHelper() = delete;
    // Creates a child owned by the item, sets its values, appends it and returns it.
    static TMenuItem* AddItem(TMenuItem* self, const UnicodeString& caption, const UnicodeString& hint,
                              TShortCut shortCut, TNotifyEvent onClick, Integer tag);
    static TMenuItem* AddItem(TMenuItem* self, const UnicodeString& caption, TShortCut shortCut,
                              TNotifyEvent onClick, Integer tag);
    static TMenuItem* AddItem(TMenuItem* self, const UnicodeString& caption, TNotifyEvent onClick,
                              Integer tag);
    static TMenuItem* AddSeparator(TMenuItem* self);
    // False when `item` is this item or one of its ancestors (true for null).
    static bool CanBeParent(const TMenuItem* self, const TMenuItem* item);
    // Frees every direct child with this tag, last first.
    static void DeleteWithTag(TMenuItem* self, Integer tag);
    static TMenuItem* GetDefaultItem(const TMenuItem* self);
    // The index in the parent, -1 without one.
    static Integer GetIndex(const TMenuItem* self);
};

// Whether any TVUXPopup is shown now.
bool acMenusHasActivePopup();
// Lets the class library's own menus (TPopupMenu::Popup: an edit's menu) show as skinned ones;
// done when the library is initialized, and by code that needs them before that (tests).
void acInstallMenuEngine();

class TVUXMenuActionManager : public TVUXActionManager {
    ZOLV_CLASS(TVUXMenuActionManager, TVUXActionManager)
public:
    using TVUXActionManager::TVUXActionManager;
    TClass GetActionClientItemClass() const override;
};

class TVUXMenuActionClientItem : public TVUXActionClientItem {
    ZOLV_CLASS(TVUXMenuActionClientItem, TVUXActionClientItem)
public:
    using TVUXActionClientItem::TVUXActionClientItem;
    // The item this client stands for (not owned); null for a sub-menu's placeholder.
    TMenuItem* MenuItem() const { return menuItem_; }
    void SetMenuItem(TMenuItem* item) { menuItem_ = item; }

private:
    TMenuItem* menuItem_ = nullptr;
};

// The action made for a plain item that has none: it runs the item's OnClick.
class TVUXMenuAction : public TCustomAction {
    ZOLV_CLASS(TVUXMenuAction, TCustomAction)
public:
    explicit TVUXMenuAction(TComponent* owner);
    TMenuItem* MenuItem() const { return menuItem_; }
    void SetMenuItem(TMenuItem* item) { menuItem_ = item; }
    bool Execute() override;

private:
    TMenuItem* menuItem_ = nullptr;
};

// One window of a running menu; the root one is made by the popup and knows it.
class TVUXMenuPopupWindow : public TVUXMenuCustomPopupWindow {
    ZOLV_CLASS(TVUXMenuPopupWindow, TVUXMenuCustomPopupWindow)
public:
    explicit TVUXMenuPopupWindow(TComponent* owner);
    TVUXPopup* Popup() const { return popup_; }
    void SetPopup(TVUXPopup* popup) { popup_ = popup; }
    // Builds the items of `item` into the bound client and runs the menu under `rect`.
    void Popup(TMenuItem* item, const TRect& rect);
    using TVUXMenuCustomPopupWindow::Popup;
    // The root popup's style (sub-menus ask up to the root); null when there is none.
    TVUXStyleMenu* GetStyle();
    // The popup's image list, or null.
    TCustomImageList* GetImages();

    TVUXActionControlClass GetControlClass(TVUXActionClientItem* item) override;
    TVUXMenuPopupClass GetPopupClass() override;
    Integer GetScrollButtonHeight() override;
    void CreatePopup(TVUXMenuCustomBar* parentMenu, TVUXMenuCustomItem* item) override;
    void ExpandItem(TVUXMenuCustomItem* item) override;
    void ExecuteItem(TVUXActionClientItem* client) override;
    TRect GetBorders() override;
    void DrawScrollButton(TCanvas* canvas, const TRect& rect, bool up, bool enabled) override;
    void DrawBorder(HDC dc) override;

protected:
    void Paint() override;
    // The client list of a menu item: empty for a disabled item; sub-menus get a placeholder.
    void BuildItems(TMenuItem* item, TVUXActionClient* client);
    // Builds a placeholder's sub-items once per run (the item's OnClick first).
    void ExpandPlaceholder(TVUXMenuCustomItem* item);

private:
    TVUXPopup* popup_ = nullptr;
};

// The painted row of one item, in the menu style.
class TVUXMenuItemControl : public TVUXMenuCustomItem {
    ZOLV_CLASS(TVUXMenuItemControl, TVUXMenuCustomItem)
public:
    using TVUXMenuCustomItem::TVUXMenuCustomItem;
    void CalcBounds() override;
    TMenuItem* MenuItem() const;

protected:
    void Paint() override;
    TVUXMenuPopupWindow* Window() const;
};

class TVUXPopup : public TPopupMenu, public IVUXPopup {
    ZOLV_CLASS(TVUXPopup, TPopupMenu)
    ZOLV_INTERFACES(TPopupMenu, IVUXPopup)
public:
    explicit TVUXPopup(TComponent* owner);
    ~TVUXPopup() override;

    const UnicodeString& Hint() const { return hint_; }
    void SetHint(const UnicodeString& v) { hint_ = v; }
    TVUXStyleMenu* Style() const { return style_; }
    // Copies the style's values into the popup's own.
    void SetStyle(TVUXStyleMenu* style);
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* images);
    // Set only while the menu is shown.
    TVUXMenuPopupWindow* PopupWindow() const { return window_; }
    TVUXMenuActionManager* ActionManager() const { return manager_; }
    bool IsShown() const { return window_ != nullptr; }

    // PopupUnderControl with the empty rectangle at (x, y); true (the menu ran).
    bool Popup(Integer x, Integer y) override;
    // As before its own loop: OnPopup, the top items' actions, the separators.
    void PrepareShow() override;
    void PopupEx(const TPoint& p) { Popup(p.X, p.Y); }
    // Opens the menu under a screen rectangle and returns when it has closed; nothing while
    // it is shown.
    void PopupUnderControl(const TRect& rect);
    // Under the control's screen rectangle (the alignment is not used: the menu opens at
    // its left edge).
    void PopupUnderControl(TControl* control, TAlignment alignment) override;

    virtual void DoInitialize();
    // Posts the item's command to the popup list's window: it runs after the loop.
    virtual void DoSelect(TMenuItem* item);
    virtual void DoShow(const TRect& rect);
    // Runs the menu loop over another menu's items (a plain menu's), its choice handed back the
    // same way.
    void ShowItems(TMenuItem* root, const TRect& rect);

    void Notification(TComponent* component, TOperation operation) override;

private:
    UnicodeString hint_;
    TVUXStyleMenu* style_ = nullptr;
    TCustomImageList* images_ = nullptr;
    TVUXMenuActionManager* manager_ = nullptr;
    TVUXMenuPopupWindow* window_ = nullptr;
};
