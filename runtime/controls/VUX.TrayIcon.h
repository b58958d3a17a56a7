#pragma once
// An icon in the desktop's notification area (Shell_NotifyIconW) whose callbacks, arriving at the
// library's message window, become component events: mouse down, move and up, click and double
// click (told apart by the double-click time), the pointer coming onto and leaving the icon, the
// wheel, the popup menu on the right button and a click on a balloon. When the tray restarts
// ("TaskbarCreated", which reaches the message window) the icons that should show are added
// again.
//
// An icon shows exactly while Enabled and IconVisible are both set and the desktop has a tray
// that took it: where it has none, Visible stays false and the program keeps its window; a tray
// that comes later gets the icon.
//
// A tray that shows the icon's menu itself (the desktop's StatusNotifierItem hosts) gets the
// popup menu's items (captions, checks, radio items, enabled and visible states, separators,
// sub-menus and their pictures) when the icon shows and again, once a burst of changes is over,
// whenever an item changes; the host's "about to show" prepares the menu as a popup would (its
// OnPopup, the items' actions) and a chosen item is clicked as in the popup.
//
// Threading: main thread only.

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Menus.h"
#include "runtime/foundation/VUX.Classes.h"

#include <memory>

enum TVUXTrayBalloonIcon { bitNone, bitInfo, bitWarning, bitError };

class TVUXTrayIcon : public TComponent {
    ZOLV_CLASS(TVUXTrayIcon, TComponent)
public:
    explicit TVUXTrayIcon(TComponent* owner);
    ~TVUXTrayIcon() override;

    // Shows a balloon (a desktop notification) from a visible icon: the title cut to 63
    // characters, the text to 255.
    void BalloonHint(const UnicodeString& title, const UnicodeString& text, TVUXTrayBalloonIcon icon);
    void PopupAtCursor();

    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool value);
    const UnicodeString& GetHint() const { return hint_; }
    void SetHint(const UnicodeString& value);
    TIcon* GetIcon() const { return icon_.get(); }
    // Copies the icon.
    void SetIcon(TIcon* value);
    bool GetIconVisible() const { return iconVisible_; }
    void SetIconVisible(bool value);
    TPopupMenu* GetPopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* value);
    // The icon is in the notification area now.
    bool GetVisible() const { return visible_; }
    bool DoubleClickEnabled = true;
    // The icon's identifier in the notification area.
    UINT Identifier() const { return id_; }
    // Where the icon shows on the screen; false when the tray cannot tell.
    bool GetRect(TRect& rect) const;

    // Mouse tracking: the pointer is still where the last move reported it.
    bool IsMouseAtControl() const;
    void MouseEnter();
    void MouseLeave();

    TNotifyEvent OnBallonHintClick;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    // The wheel over the icon (the desktops' trays report it; the delta is ±120 a notch).
    TMouseWheelEvent OnMouseWheel;

    // The callback message of the icons.
    static constexpr UINT CallbackMessage = 0x0800;
    // Posted to the message window (wParam the icon's identifier) to hand the tray the menu.
    static constexpr UINT MenuChangedMessage = 0x0801;
    // The tray's callback (wParam the icon's identifier, lParam the mouse message): for the
    // message window's handler and tests.
    static void HandleCallback(WPARAM wParam, LPARAM lParam);
    // Every icon is marked not shown and added again when it should show.
    static void TaskbarRestarted();

protected:
    virtual void DoClick();
    virtual void DoDoubleClick();
    virtual void DoMouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual void DoMouseMove(TShiftState shift, Integer x, Integer y);
    virtual void DoMouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y);
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TVUXTrayIconHandler;
    void DoUpdate();
    void UpdateVisibility();
    void SetVisible(bool value);
    bool UpdateIconState(DWORD message);
    void BuildIconData(struct NOTIFYICONDATAW& data) const;
    void IconChanged(TObject* sender);
    void DoClickTimer(TObject* sender);
    void MouseDown(TMouseButton button);
    void MouseMove();
    void MouseUp(TMouseButton button);
    void MouseWheel(short delta);
    // The popup menu as the tray shows it, handed over when a tray shows menus.
    void PublishMenu();
    void MenuChanged(TObject* sender, TMenuItem* source, bool rebuild);
    void HookMenu(TPopupMenu* menu);
    void UnhookMenu();

    Integer clickCount_ = 0;
    bool clickHandled_ = false;
    std::unique_ptr<TVUXTimer> clickTimer_;
    TPoint mousePos_{};
    bool visible_ = false;
    bool enabled_ = false;
    bool iconVisible_ = false;
    bool hovered_ = false;
    UnicodeString hint_;
    std::unique_ptr<TIcon> icon_;
    TPopupMenu* popupMenu_ = nullptr;
    TMenuChangeEvent chainedChange_; // the menu's own OnChange, called before ours
    bool menuPosted_ = false;        // a MenuChangedMessage is on its way
    bool menuTaken_ = false;         // the tray shows the menu itself (it took the last one)
    UINT id_ = 0;
};

// Whether the pointer is over any tray icon.
bool acTrayIconGetIsMouseAtIcon();
