/*
 * Keeps each tray icon component in step with the desktop's notification area and turns the tray's
 * callbacks into component events. All living icons share one handler on the message window,
 * created with the first icon and deleted with the last; it finds the icon by identifier and
 * passes the message on. Enabled and IconVisible together decide whether the icon is asked for,
 * and visible_ records whether the tray took it, so picture, hint, menu and balloon updates go out
 * only while it is set. The popup menu's OnChange is hooked, so that a tray which shows menus
 * itself gets a fresh copy after a change. Left clicks pass through a timer only when a double
 * click is possible.
 */
#include "runtime/controls/VUX.TrayIcon.h"

#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.PopupMenu.h"

#include "platform/shell/ShellApi.h"
#include "platform/vcl/ImageList.h"
#include "platform/win/WinTray.h"

#include <algorithm>
#include <vector>

namespace {
constexpr UINT kMouseMove = 0x0200, kLDown = 0x0201, kLUp = 0x0202, kLDbl = 0x0203, kRDown = 0x0204,
               kRUp = 0x0205, kMDown = 0x0207, kMUp = 0x0208, kWheel = 0x020A;
// Number of icons with hovered_ set. MouseEnter and MouseLeave change it in pairs, and the
// destructor leaves a hovered icon first, so it returns to zero.
Integer g_mouseAtIcon = 0;
} // namespace

// The living icons; a handler of the message window from the first icon to the last.
class TVUXTrayIconHandler : public TObject {
    ZOLV_CLASS(TVUXTrayIconHandler, TObject)
public:
    TVUXTrayIconHandler() {
        taskbarCreated_ = RegisterWindowMessageW(u"TaskbarCreated");
        if (auto* w = MessageWindow())
            w->HandlerAdd(TVUXMessageWindowHandler(this, &TVUXTrayIconHandler::Handle));
    }
    ~TVUXTrayIconHandler() override {
        if (auto* w = MessageWindow())
            w->HandlerRemove(TVUXMessageWindowHandler(this, &TVUXTrayIconHandler::Handle));
    }
    std::vector<TVUXTrayIcon*> icons;
    // Identifiers count up and are not reused while this handler lives, so a late message for a
    // destroyed icon cannot reach a newer one.
    UINT nextId = 1;

    // Gives null for an identifier no living icon has; messages still queued for a destroyed icon
    // end there.
    TVUXTrayIcon* Find(UINT id) const {
        for (auto* i : icons)
            if (i->id_ == id) return i;
        return nullptr;
    }

    void Handle(TMessage& m, bool& handled) {
        if (m.Msg == TVUXTrayIcon::CallbackMessage) {
            TVUXTrayIcon::HandleCallback(m.WParam, m.LParam);
            handled = true;
        } else if (m.Msg == TVUXTrayIcon::MenuChangedMessage) {
            if (TVUXTrayIcon* icon = Find(UINT(m.WParam))) {
                // Cleared before publishing, so a change made from here on can post a new message.
                icon->menuPosted_ = false;
                icon->PublishMenu();
            }
            handled = true;
        } else if (m.Msg == taskbarCreated_) {
            TVUXTrayIcon::TaskbarRestarted(); // and left to other handlers
        } else if (m.Msg == WM_DESTROY || m.Msg == WM_CLOSE || m.Msg == WM_QUERYENDSESSION ||
                   m.Msg == WM_QUIT || m.Msg == 0x0016 /* WM_ENDSESSION */ || m.Msg == WM_NCDESTROY) {
            // For WM_QUERYENDSESSION a nonzero result agrees to the end of the session. The
            // handled flag is left as it came.
            m.Result = 1;
        }
    }

private:
    UINT taskbarCreated_ = 0;
};

ZOLV_CLASS_IMPL(TVUXTrayIconHandler)
ZOLV_CLASS_IMPL(TVUXTrayIcon)

namespace {
TVUXTrayIconHandler* g_handler = nullptr;
}

TVUXTrayIcon::TVUXTrayIcon(TComponent* owner) : TComponent(owner) {
    if (!g_handler) g_handler = new TVUXTrayIconHandler;
    g_handler->icons.push_back(this);
    id_ = g_handler->nextId++;
    icon_ = std::make_unique<TIcon>();
    // A change made directly to the object that GetIcon returns reaches the tray through this
    // event, without SetIcon.
    icon_->OnChange = TNotifyEvent(this, &TVUXTrayIcon::IconChanged);
    clickTimer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TVUXTrayIcon::DoClickTimer),
                                              GetDoubleClickTime(), false);
}

// The order matters: the menu's event is unhooked while popupMenu_ is known, the object links are
// cut so that a MouseUp still running sees the icon gone, and the tray icon is removed while icon_
// and the handler still exist. A hovered icon then leaves, which fires OnMouseExit and restores
// the shared count.
TVUXTrayIcon::~TVUXTrayIcon() {
    UnhookMenu();
    ObjectLinks()->RemoveObject(this);
    SetEnabled(false);
    clickTimer_->SetEnabled(false);
    if (hovered_) MouseLeave();
    auto& list = g_handler->icons;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The last icon takes the handler with it, whose destructor removes it from the message
    // window; a later icon creates a new one.
    if (list.empty()) {
        delete g_handler;
        g_handler = nullptr;
    }
    clickTimer_.reset();
    icon_.reset();
}

void TVUXTrayIcon::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    UpdateVisibility();
}

void TVUXTrayIcon::SetIconVisible(bool value) {
    if (iconVisible_ == value) return;
    iconVisible_ = value;
    UpdateVisibility();
}

void TVUXTrayIcon::UpdateVisibility() {
    SetVisible(iconVisible_ && enabled_);
}

void TVUXTrayIcon::SetVisible(bool value) {
    if (visible_ == value) return;
    // An icon no tray took is not shown: asking again (a later change, a tray that comes) may
    // add it.
    if (value) {
        // The flag takes the tray's answer, not the request. After a refusal it stays false, so
        // the same request is not stopped by the comparison above.
        visible_ = UpdateIconState(NIM_ADD);
        if (visible_) PublishMenu();
    } else {
        visible_ = menuTaken_ = false;
        UpdateIconState(NIM_DELETE);
    }
}

void TVUXTrayIcon::SetHint(const UnicodeString& value) {
    if (hint_ == value) return;
    hint_ = value;
    DoUpdate();
}

void TVUXTrayIcon::SetIcon(TIcon* value) {
    icon_->Assign(value);
    DoUpdate(); // Assign of the same picture tells nobody
}

void TVUXTrayIcon::SetPopupMenu(TPopupMenu* value) {
    if (value == popupMenu_) return;
    // Must come before the field changes, because UnhookMenu restores the event of the menu
    // popupMenu_ still points to.
    UnhookMenu();
    vuxComponentFieldSet(popupMenu_, this, value);
    HookMenu(popupMenu_);
    PublishMenu();
}

void TVUXTrayIcon::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == popupMenu_) {
        popupMenu_ = nullptr; // its OnChange goes with it
        chainedChange_ = TMenuChangeEvent();
    }
}

// Keeps the handler the menu already had, which MenuChanged calls first. Each hook needs its
// UnhookMenu, or the menu would go on calling this icon.
void TVUXTrayIcon::HookMenu(TPopupMenu* menu) {
    if (!menu) return;
    chainedChange_ = menu->OnChange;
    menu->OnChange = TMenuChangeEvent(this, &TVUXTrayIcon::MenuChanged);
}

void TVUXTrayIcon::UnhookMenu() {
    // The old handler is put back only while the menu's event is still ours; one that somebody set
    // later stays in place.
    if (popupMenu_ && popupMenu_->OnChange == TMenuChangeEvent(this, &TVUXTrayIcon::MenuChanged))
        popupMenu_->OnChange = chainedChange_;
    chainedChange_ = TMenuChangeEvent();
}

void TVUXTrayIcon::MenuChanged(TObject* sender, TMenuItem* source, bool rebuild) {
    if (chainedChange_) chainedChange_(sender, source, rebuild);
    // Items change in bursts (a popup's OnPopup sets many): the tray hears of the end of one.
    if (!visible_ || !menuTaken_ || menuPosted_ || !MessageWindow()) return;
    // Set only when the message was really posted. After a failed post the flag stays false and
    // the next change tries again.
    menuPosted_ = PostMessageW(MessageWindow()->Handle(), MenuChangedMessage, WPARAM(id_), 0) != 0;
}

namespace {

// An image-list picture as PNG (the list keeps premultiplied pixels; PNG has straight ones).
std::vector<std::uint8_t> PngOfImage(TCustomImageList* images, Integer index) {
    // The result stays empty for a missing list, an index out of range such as -1, too few pixels
    // or a failed save; the menu item then goes out without a picture.
    std::vector<std::uint8_t> out;
    if (!images || index < 0 || index >= images->Count()) return out;
    const std::vector<std::uint32_t>& px = images->Pixels(index);
    const Integer w = images->Width(), h = images->Height();
    if (w <= 0 || h <= 0 || px.size() < std::size_t(w) * std::size_t(h)) return out;
    TVUXBitmap bitmap(w, h);
    TRGBColors colors(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t p = px[i], a = p >> 24;
        // Divides the alpha out again, rounding to nearest: with alpha 128 a stored 64 becomes (64
        // * 255 + 64) / 128 = 128. Alpha 0 gives 0 rather than a division by zero, and a channel
        // larger than its alpha is held at 255.
        auto straight = [a](std::uint32_t c) {
            return Byte(a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0);
        };
        colors[i] =
            RGBQUAD{straight(p & 0xFF), straight((p >> 8) & 0xFF), straight((p >> 16) & 0xFF), Byte(a)};
    }
    acSetBitmapBits(bitmap, colors);
    TVUXGdiplusImage image(bitmap, false);
    TMemoryStream png;
    if (!image.SaveToStream(png, gpifPNG)) return out;
    const auto* bytes = static_cast<const std::uint8_t*>(png.Memory());
    out.assign(bytes, bytes + png.Size());
    return out;
}

// Copies one menu level and calls itself for the sub-menus. The id is the item's Command, the same
// number NIN_MENUCOMMAND brings back to find the item to click.
void TrayItems(TMenuItem* parent, TCustomImageList* images, win::TrayMenu& out) {
    for (Integer i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        win::TrayMenuItem t;
        t.id = item->Command();
        t.separator = item->IsLine();
        t.label = item->Caption();
        t.enabled = item->Enabled();
        t.visible = item->Visible();
        using Toggle = win::TrayMenuItem::Toggle;
        // Radio wins over check. An AutoCheck item counts as a check item even while unchecked, so
        // the tray knows it can be toggled.
        t.toggle = item->RadioItem()                      ? Toggle::Radio
                   : item->Checked() || item->AutoCheck() ? Toggle::Check
                                                          : Toggle::None;
        t.checked = item->Checked();
        if (!t.separator) t.iconPng = PngOfImage(images, item->ImageIndex());
        TrayItems(item, images, t.children);
        out.push_back(std::move(t));
    }
}

} // namespace

void TVUXTrayIcon::PublishMenu() {
    if (!visible_ || !popupMenu_ || ComponentState().Contains(csDesigning) || !MessageWindow()) return;
    // Pictures come from the image list of a TVUXPopup; any other popup menu is published without
    // them.
    auto* skinned = dynamic_cast<TVUXPopup*>(popupMenu_);
    win::TrayMenu menu;
    TrayItems(popupMenu_->Items(), skinned ? skinned->Images() : nullptr, menu);
    // A tray that leaves menus to the program (the XEmbed one) hears of no changes.
    menuTaken_ = win::TraySetMenu(MessageWindow()->Handle(), id_, menu);
}

void TVUXTrayIcon::IconChanged(TObject*) {
    DoUpdate();
}

void TVUXTrayIcon::DoUpdate() {
    if (visible_) UpdateIconState(NIM_MODIFY);
}

bool TVUXTrayIcon::UpdateIconState(DWORD message) {
    // In the designer every request fails, so visible_ stays false and no icon reaches the tray.
    if (ComponentState().Contains(csDesigning)) return false;
    NOTIFYICONDATAW data;
    BuildIconData(data);
    return Shell_NotifyIconW(message, &data) != 0;
}

namespace {
// The capacity includes the terminating zero: a 128 character field takes at most 127 characters
// of text. Longer text is cut, not refused.
void CopyCut(WideChar* dest, std::size_t capacity, const UnicodeString& s) {
    const std::size_t n = std::min(s.size(), capacity - 1);
    std::copy_n(s.data(), n, dest);
    dest[n] = 0;
}
} // namespace

// Fills a complete record for every message. The window handle and uID together name the icon, so
// both must be the same for adding, changing and deleting.
void TVUXTrayIcon::BuildIconData(NOTIFYICONDATAW& data) const {
    data = NOTIFYICONDATAW{};
    data.cbSize = NOTIFYICONDATAW_V2_SIZE;
    data.hIcon = icon_->Handle();
    data.hWnd = MessageWindow() ? MessageWindow()->Handle() : nullptr;
    data.uCallbackMessage = CallbackMessage;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uID = id_;
    data.u.uTimeout = 20000;
    UnicodeString tip;
    for (auto ch : hint_) {
        // Each ampersand is written as three, so "A&B" goes out as "A&&&B". The cut to the field's
        // size comes afterwards and counts the added characters.
        if (ch == u'&')
            tip += u"&&&";
        else
            tip += ch;
    }
    CopyCut(data.szTip, 128, tip);
}

void TVUXTrayIcon::BalloonHint(const UnicodeString& title, const UnicodeString& text,
                               TVUXTrayBalloonIcon icon) {
    if (!visible_ || ComponentState().Contains(csDesigning)) return;
    NOTIFYICONDATAW data;
    BuildIconData(data);
    // Added to the usual flags, so the balloon goes out as a change of the existing icon, with its
    // picture and tip sent along.
    data.uFlags |= NIF_INFO;
    CopyCut(data.szInfo, 256, text);
    CopyCut(data.szInfoTitle, 64, title);
    data.dwInfoFlags = DWORD(icon);
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

bool TVUXTrayIcon::GetRect(TRect& rect) const {
    if (!visible_ || !MessageWindow()) return false;
    NOTIFYICONIDENTIFIER who;
    who.hWnd = MessageWindow()->Handle();
    who.uID = id_;
    RECT r{};
    // On failure the caller's rect is left untouched.
    if (Shell_NotifyIconGetRect(&who, &r) != S_OK) return false;
    rect = TRect(r.left, r.top, r.right, r.bottom);
    return true;
}

void TVUXTrayIcon::PopupAtCursor() {
    POINT p;
    if (!popupMenu_ || !popupMenu_->AutoPopup() || !GetCursorPos(&p)) return;
    // Set before the menu opens, so that its handlers can tell which icon it belongs to when
    // several share one menu.
    popupMenu_->SetPopupComponent(this);
    popupMenu_->Popup(p.x, p.y);
    // WM_NULL asks for nothing; posting it to the owner's window once the menu is done is the
    // customary last step of a tray popup.
    if (auto* w = dynamic_cast<TWinControl*>(Owner()); w && w->HandleAllocated())
        PostMessageW(w->Handle(), WM_NULL, 0, 0);
}

bool TVUXTrayIcon::IsMouseAtControl() const {
    POINT p;
    return GetCursorPos(&p) && p.x == mousePos_.X && p.y == mousePos_.Y;
}

void TVUXTrayIcon::MouseEnter() {
    if (hovered_) return;
    hovered_ = true;
    ++g_mouseAtIcon;
    CallNotifyEvent(this, OnMouseEnter);
}

void TVUXTrayIcon::MouseLeave() {
    if (!hovered_) return;
    hovered_ = false;
    --g_mouseAtIcon;
    CallNotifyEvent(this, OnMouseExit);
}

bool acTrayIconGetIsMouseAtIcon() {
    return g_mouseAtIcon > 0;
}

// The low word of lParam is the event and the high word its data: the wheel's delta or the chosen
// menu command. An unknown identifier is ignored.
void TVUXTrayIcon::HandleCallback(WPARAM wParam, LPARAM lParam) {
    if (!g_handler) return;
    TVUXTrayIcon* icon = g_handler->Find(UINT(wParam));
    if (!icon) return;
    switch (UINT(lParam & 0xFFFF)) {
    case kMouseMove:
        icon->MouseMove();
        break;
    case kLDown:
        icon->MouseDown(mbLeft);
        break;
    case kLUp:
        icon->MouseUp(mbLeft);
        break;
    case kLDbl:
        // The count is forced to 2 and the timer's work done at once. This also sets
        // clickHandled_, so the button-up that follows a double click does not add a click.
        icon->clickCount_ = 2;
        icon->DoClickTimer(nullptr);
        break;
    case kRDown:
        icon->MouseDown(mbRight);
        break;
    case kRUp:
        icon->MouseUp(mbRight);
        break;
    case kMDown:
        icon->MouseDown(mbMiddle);
        break;
    case kMUp:
        icon->MouseUp(mbMiddle);
        break;
    case kWheel:
        // Read as a signed 16-bit number: a high word of 0xFF88 is -120.
        icon->MouseWheel(short(std::uint16_t(lParam >> 16)));
        break;
    case win::NIN_POPUPOPEN:
        icon->MouseEnter();
        break;
    case win::NIN_POPUPCLOSE:
        icon->MouseLeave();
        break;
    case win::NIN_BALLOONUSERCLICK:
        CallNotifyEvent(icon, icon->OnBallonHintClick);
        break;
    case win::NIN_MENUOPEN:
        // The tray shows the menu: brought up to date as a popup is, then handed over again.
        if (icon->popupMenu_) {
            icon->popupMenu_->SetPopupComponent(icon);
            icon->popupMenu_->PrepareShow();
            icon->PublishMenu();
        }
        break;
    case win::NIN_MENUCOMMAND:
        if (icon->popupMenu_)
            if (TMenuItem* item = icon->popupMenu_->FindItem(UINT(std::uint16_t(lParam >> 16)), fkCommand))
                item->Click();
        break;
    default:
        break;
    }
}

void TVUXTrayIcon::TaskbarRestarted() {
    if (!g_handler) return;
    // Works on a copy, so a change to the handler's list cannot disturb the loop.
    const auto icons = g_handler->icons;
    for (auto* i : icons) {
        // The new tray knows nothing of the icon. Without clearing this, SetVisible would find the
        // value unchanged and not add it.
        i->visible_ = false;
        i->UpdateVisibility();
    }
}

void TVUXTrayIcon::MouseMove() {
    POINT p{};
    GetCursorPos(&p);
    mousePos_ = TPoint(p.x, p.y);
    DoMouseMove(KeyboardStateToShiftState(), p.x, p.y);
}

void TVUXTrayIcon::MouseDown(TMouseButton button) {
    POINT p{};
    GetCursorPos(&p);
    DoMouseDown(button, KeyboardStateToShiftState(), p.x, p.y);
    if (button == mbLeft) {
        clickHandled_ = false;
        // Waits only if a double click would be heard; otherwise the timer stays off and MouseUp
        // clicks at once. With waiting, down sets the count to 0, up makes it 1, and the timer
        // then fires the click. A button still held when the timer fires has a count of 0 and
        // gives neither event.
        const bool wait = OnDblClick && DoubleClickEnabled;
        clickTimer_->SetEnabled(false);
        if (wait) {
            clickTimer_->SetInterval(GetDoubleClickTime());
            clickTimer_->SetEnabled(true);
            clickCount_ = 0;
        }
    } else if (button == mbRight) {
        PopupAtCursor();
    }
}

void TVUXTrayIcon::MouseUp(TMouseButton button) {
    POINT p{};
    GetCursorPos(&p);
    // The click handler may destroy this icon. The link then loses its object, and the mouse-up
    // event is skipped instead of using freed memory.
    TVUXObjectLink* link = ObjectLinks()->AddObjectLink(this);
    if (button == mbLeft && !clickHandled_) {
        if (clickTimer_->GetEnabled())
            ++clickCount_;
        else
            DoClick();
    }
    if (link->Object()) DoMouseUp(button, KeyboardStateToShiftState(), p.x, p.y);
    ObjectLinks()->RemoveObjectLink(link);
}

void TVUXTrayIcon::MouseWheel(short delta) {
    POINT p{};
    GetCursorPos(&p);
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, KeyboardStateToShiftState(), delta, TPoint(p.x, p.y), handled);
}

void TVUXTrayIcon::DoClickTimer(TObject*) {
    // Closes the current press: a button-up arriving later is no longer counted. The next left
    // press opens a new one.
    clickHandled_ = true;
    clickTimer_->SetEnabled(false);
    if (clickCount_ == 1)
        DoClick();
    else if (clickCount_ > 1)
        DoDoubleClick();
}

void TVUXTrayIcon::DoClick() {
    CallNotifyEvent(this, OnClick);
}

void TVUXTrayIcon::DoDoubleClick() {
    // Tested here too, because the tray's double-click message arrives whether or not MouseDown
    // chose to wait.
    if (DoubleClickEnabled) CallNotifyEvent(this, OnDblClick);
}

void TVUXTrayIcon::DoMouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TVUXTrayIcon::DoMouseMove(TShiftState shift, Integer x, Integer y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TVUXTrayIcon::DoMouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
