// Menu bars: the menu stack, the bars with their modal loop and the popup windows. The items
// have a unit of their own (VUX.MenuBars.Items).

#include "runtime/controls/VUX.MenuBars.h"

#include "runtime/controls/VUX.Screen.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Threads.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>

// Runs a menu as a modal loop on its root bar, with sub-menus as popup windows on a stack.
// TrackMenuLoop takes the thread's messages itself, hands mouse messages to the row under the
// pointer and keys to the top menu. Rows answer with posted messages, which lead to CreatePopup
// for a sub-menu, or close everything and return the chosen client. TrackMenu runs that choice
// after the loop has cleaned up. The stack, popup timer, waiting row, hovered menu and closed
// menus are kept by the root. A popped menu is hidden at once and deleted later.
ZOLV_CLASS_IMPL(TVUXMenuStack)
ZOLV_CLASS_IMPL(TVUXMenuCustomBar)
ZOLV_CLASS_IMPL(TVUXMenuCustomPopupWindow)

namespace vuxmenubars {

// Far above any window: items scrolled out of view.
constexpr Integer kHiddenTop = -1000000;

// Set to the root menu when its loop starts and cleared when that loop ends or the menu is
// destroyed. The activation hook reads it.
TVUXMenuCustomBar* activeMenu = nullptr;

// The process's menu bars and the activation hook that lives while there are any.
std::vector<TVUXMenuCustomBar*>& MenuList() {
    static std::vector<TVUXMenuCustomBar*> list;
    return list;
}
HHOOK activateHook = nullptr;

bool IsMenuWindow(HWND hwnd) {
    for (TVUXMenuCustomBar* m : MenuList())
        if (m->HandleAllocated() && m->Handle() == hwnd) return true;
    return false;
}

LRESULT ActivateHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) {
        auto* cwp = reinterpret_cast<CWPSTRUCT*>(lParam);
        // Another window of the thread taking the activation closes a running popup menu.
        if (cwp && cwp->message == WM_ACTIVATE && activeMenu && !IsMenuWindow(cwp->hwnd) &&
            dynamic_cast<TVUXMenuCustomPopupWindow*>(activeMenu))
            activeMenu->CloseMenu();
    }
    return CallNextHookEx(activateHook, code, wParam, lParam);
}

bool IsKeyMessage(UINT m) {
    return m >= WM_KEYFIRST && m <= WM_KEYLAST;
}

bool IsMouseMessage(UINT m) {
    return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
}

bool IsPress(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_LBUTTONDBLCLK ||
           m == WM_RBUTTONDBLCLK;
}

TPoint CursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return TPoint(p.x, p.y);
}

// An origin of 100, 50 and a size of 80 by 20 give 100, 50 to 180, 70 on the screen.
TRect ScreenBounds(TControl* c) {
    const TPoint o = c->ClientOrigin();
    return Rect(o.X, o.Y, o.X + c->Width(), o.Y + c->Height());
}

// A row the keyboard can select: it has a control, is no separator and is visible.
bool ItemSelectable(TVUXActionClientItem* item) {
    // Enabled is not asked, so the keyboard can land on a disabled row; DoItemClicked then refuses
    // to run it.
    return item && item->Control() && !item->Separator() && item->Control()->Visible();
}

} // namespace vuxmenubars

// ---- Stack ----

TVUXMenuCustomBar* TVUXMenuStack::Pop() {
    if (menus_.empty()) return nullptr;
    TVUXMenuCustomBar* m = menus_.back();
    menus_.pop_back();
    return m;
}

bool TVUXMenuStack::Contains(const TVUXMenuCustomBar* menu) const {
    return std::find(menus_.begin(), menus_.end(), menu) != menus_.end();
}

// ---- Menu bars ----

TVUXMenuCustomBar::TVUXMenuCustomBar(TComponent* owner) : TVUXCustomActionBar(owner) {
    if (Screen && Screen->MenuFont()) Font()->Assign(Screen->MenuFont());
    scrollTimer_ = std::make_unique<TTimer>(nullptr);
    scrollTimer_->SetEnabled(false);
    scrollTimer_->SetInterval(125);
    scrollTimer_->OnTimer = TNotifyEvent(this, &TVUXMenuCustomBar::ScrollTimerTick);
    actionTimer_ = std::make_unique<TTimer>(nullptr);
    actionTimer_->SetEnabled(false);
    actionTimer_->SetInterval(1000);
    actionTimer_->OnTimer = TNotifyEvent(this, &TVUXMenuCustomBar::ActionTimerTick);
    auto& list = vuxmenubars::MenuList();
    // The first bar installs the hook for its own thread, and the destructor that empties the list
    // removes it. The bars in between share it.
    if (list.empty() && !vuxmenubars::activateHook)
        vuxmenubars::activateHook =
            SetWindowsHookExW(WH_CALLWNDPROC, vuxmenubars::ActivateHookProc, nullptr, GetCurrentThreadId());
    list.push_back(this);
}

// Closed menus are deleted before the list is tested, because each of them removes itself from the
// same list. The hook can go only when the last bar has left.
TVUXMenuCustomBar::~TVUXMenuCustomBar() {
    if (vuxmenubars::activeMenu == this) vuxmenubars::activeMenu = nullptr;
    if (parentMenu_ && parentMenu_->childMenu_ == this) parentMenu_->childMenu_ = nullptr;
    for (TVUXMenuCustomBar* m : closed_)
        delete m;
    closed_.clear();
    auto& list = vuxmenubars::MenuList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty() && vuxmenubars::activateHook) {
        UnhookWindowsHookEx(vuxmenubars::activateHook);
        vuxmenubars::activateHook = nullptr;
    }
    Clear();
}

TVUXMenuCustomBar* TVUXMenuCustomBar::ActiveMenu() {
    return vuxmenubars::activeMenu;
}

bool TVUXMenuCustomBar::IsPopupWindow() const {
    return dynamic_cast<const TVUXMenuCustomPopupWindow*>(this) != nullptr;
}

TVUXMenuCustomItem* TVUXMenuCustomBar::SelectedItem() {
    for (Integer i = 0; i < GetItemCount(); ++i)
        if (auto* c = dynamic_cast<TVUXMenuCustomItem*>(GetControl(i)))
            if (c->Selected()) return c;
    return nullptr;
}

TVUXCustomActionControl* TVUXMenuCustomBar::CreateItemControl(TVUXActionClientItem* item) {
    TVUXCustomActionControl* c = TVUXCustomActionBar::CreateItemControl(item);
    if (!c) return c;
    c->SetShowHint(false);
    c->SetParentShowHint(false);
    // A row with no action and no visible sub-items has nothing to run or open, so it is shown
    // disabled. Separators are exempt.
    if (!item->Separator() && !item->Action() && !item->HasVisibleItems()) c->SetEnabled(false);
    return c;
}

void TVUXMenuCustomBar::ExpandItem(TVUXMenuCustomItem* item) {
    if (OnExpandItem) OnExpandItem(item);
}

TVUXMenuCustomItem* TVUXMenuCustomBar::FindMenuItem(LPARAM control) {
    // A posted control may be gone: only one still shown in this loop counts.
    TVUXMenuCustomBar* root = RootMenu();
    if (!root->stack_) return nullptr;
    // The posted value is only compared with the rows of the open menus and isn't dereferenced, so
    // a pointer to a deleted row finds nothing.
    for (Integer m = 0; m < root->stack_->Count(); ++m) {
        TVUXMenuCustomBar* menu = root->stack_->Items(m);
        for (Integer i = 0; i < menu->GetItemCount(); ++i)
            if (LPARAM(menu->GetControl(i)) == control)
                return dynamic_cast<TVUXMenuCustomItem*>(menu->GetControl(i));
    }
    return nullptr;
}

// Switching the timer off and on starts its interval again, so the delay counts from the latest
// selection. The timer exists only while the root's loop runs.
void TVUXMenuCustomBar::StartPopupTimer() {
    TVUXMenuCustomBar* root = RootMenu();
    if (!root->popupTimer_) return;
    root->popupTimer_->SetEnabled(false);
    root->popupTimer_->SetEnabled(true);
}

// Returns after the menu has closed and the chosen item has run. A call while the loop is already
// running does nothing.
void TVUXMenuCustomBar::TrackMenu() {
    if (inMenuLoop_) return;
    rootMenu_ = this;
    TrackMenuLoop();
    // The choice is copied and cleared first, and it runs after the loop has given up capture,
    // grab and stack, so the action may open a window or track a menu again.
    TVUXActionClientItem* chosen = clickedItem_;
    clickedItem_ = nullptr;
    if (chosen) {
        Repaint();
        ExecuteItem(chosen);
    }
}

void TVUXMenuCustomBar::TrackMenuLoop() {
    using namespace vuxmenubars;
    // Kept to recognise a mouse move that reports no change of place.
    startMousePos_ = CursorPos();
    clickedItem_ = nullptr;
    delayItem_ = nullptr;
    UINT delay = 0;
    SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
    // A VCL timer with interval 0 never ticks, so a system delay of 0 becomes 1 millisecond.
    if (delay < 1) delay = 1;
    if (TCustomForm* form = GetParentForm(this))
        if (form->Showing()) form->SetFocus();
    popupTimer_ = std::make_unique<TTimer>(nullptr);
    popupTimer_->SetEnabled(false);
    popupTimer_->SetInterval(delay);
    popupTimer_->OnTimer = TNotifyEvent(this, &TVUXMenuCustomBar::PopupTimerTick);
    stack_ = std::make_unique<TVUXMenuStack>(this);
    // The root is the bottom of the stack and stays there for the whole loop; PopMenu refuses to
    // remove it.
    stack_->Push(this);
    inMenuLoop_ = true;
    HideCaret(nullptr);
    activeMenu = this;
    HandleNeeded();
    // With the capture, mouse messages over the thread's other windows arrive here too.
    // ProcessMouseMessage then finds the real target from the screen position.
    SetCapture(Handle());
    std::shared_ptr<win::WindowBackend> backend = win::GetWindowBackend();
    // The result is remembered so that the clean-up releases only a grab that was obtained.
    const bool keyboardGrab = backend && backend->Grab(Handle(), win::GrabKind::Keyboard);
    bool quit = false;
    WPARAM quitCode = 0;
    bool accelerators = false;

    {
        // Runs however the block is left, also by an exception. The order matters: PopMenu needs
        // stack_ and moves menus into closed_, so popping comes before the deletion, and the stack
        // itself goes last.
        const rtl::ScopeExit end([this, backend, keyboardGrab] {
            if (GetCapture() == Handle()) ReleaseCapture();
            if (keyboardGrab && backend) backend->Ungrab(win::GrabKind::Keyboard);
            while (stack_ && stack_->Count() > 1)
                PopMenu();
            for (TVUXMenuCustomBar* m : closed_)
                delete m;
            closed_.clear();
            if (activeMenu == this) activeMenu = nullptr;
            animated_ = true;
            inMenuLoop_ = false;
            hoverMenu_ = nullptr;
            scrollTimer_->SetEnabled(false);
            ShowCaret(nullptr);
            popupTimer_.reset();
            stack_.reset();
        });
        while (inMenuLoop_) {
            // Popped menus are deleted at the start of a turn, when the handling of the previous
            // message has returned. Deleting them in PopMenu could destroy a menu or row whose
            // method is still running.
            for (TVUXMenuCustomBar* m : closed_)
                delete m;
            closed_.clear();
            MSG msg;
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                IdleStep();
                continue;
            }
            bool check = true;
            TVUXMenuCustomBar* top = stack_->Peek();
            switch (msg.message) {
            // A popup root swallows the request for a context menu, while a bar passes it on.
            case WM_CONTEXTMENU:
                if (!IsPopupWindow()) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                break;
            case WM_CLOSE:
            case WM_NCLBUTTONDOWN:
            case WM_NCRBUTTONDOWN:
            case WM_NCMBUTTONDOWN:
            case CM_RELEASE:
                // The menu closes and the waiting messages are worked off before this one is
                // delivered, so its window receives it with the menu already down.
                CloseMenu();
                FlushQueue();
                DispatchMessageW(&msg);
                break;
            case WM_QUIT:
                // Only noted here, with its code. The message is posted again after the clean-up
                // so that the loop outside this one ends as well.
                quit = true;
                quitCode = msg.wParam;
                CloseMenu();
                inMenuLoop_ = false;
                check = false;
                break;
            case WM_MOUSEWHEEL:
                DoMouseWheel(msg);
                check = false;
                break;
            case CM_VUXITEMCLICKED:
            case CM_VUXITEMKEYED:
                if (TVUXMenuCustomItem* item = FindMenuItem(msg.lParam)) {
                    TVUXMenuCustomBar* menu = item->Menu();
                    // The result is null when a sub-menu was opened or the row is disabled, and
                    // the loop goes on. A client comes back only after CloseMenu has ended the
                    // loop.
                    clickedItem_ = msg.message == CM_VUXITEMCLICKED ? menu->DoItemClicked(item)
                                                                    : menu->DoItemKeyed(item);
                }
                break;
            default:
                if (IsKeyMessage(msg.message)) {
                    if (!accelerators) {
                        // The first key of the loop turns the accelerator underlines on; the flag
                        // spares the call for later keys.
                        accelerators = true;
                        SetShowAccelerators(true);
                    }
                    // Alt closes the menu, and the key is still delivered to its window.
                    if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_MENU) {
                        CloseMenu();
                        TranslateMessage(&msg);
                        DispatchMessageW(&msg);
                    } else if (msg.wParam == VK_F1 &&
                               !((GetKeyState(VK_CONTROL) < 0) && GetKeyState(VK_SHIFT) >= 0 &&
                                 GetKeyState(VK_MENU) >= 0)) {
                        // F1 is the menu's only with Ctrl alone.
                    } else if (top) {
                        // Keys go to the top menu without TranslateMessage, so no character
                        // messages arise from them. MenuKeyDown therefore matches accelerators by
                        // key code.
                        top->Perform(msg.message, msg.wParam, msg.lParam);
                    }
                } else if (IsMouseMessage(msg.message)) {
                    // Windows can send a move although the pointer rests. Ignoring one at the
                    // starting point keeps a menu that opens under the pointer from selecting a
                    // row by itself.
                    if (msg.message == WM_MOUSEMOVE && TPoint(msg.pt.x, msg.pt.y) == startMousePos_) {
                        check = false;
                        break;
                    }
                    ProcessMouseMessage(msg);
                } else {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
            if (check && stack_) {
                // Clearing inMenuLoop_ on a sub-menu asks for its closing. The Left key and the
                // destructor of the parent row do that, and the request is carried out here once
                // the message has been handled.
                TVUXMenuCustomBar* now = stack_->Peek();
                if (now && !now->inMenuLoop_) now->CloseMenu();
            }
        }
    }
    if (quit) PostQuitMessage(int(quitCode));
}

// Runs when the queue is empty: idle event, then action update, then sleep. A positive delay puts
// the update on a timer, 0 does it at once and a negative one skips it; so does an idle handler
// that clears done.
void TVUXMenuCustomBar::IdleStep() {
    bool done = true;
    try {
        if (Application->OnIdle) Application->OnIdle(Application, done);
        if (done) {
            const Integer delay = Application->ActionUpdateDelay();
            if (delay > 0) {
                // A running timer is left alone, because idle turns that restarted it could put
                // the update off without end.
                if (!actionTimer_->Enabled()) {
                    actionTimer_->SetInterval(Cardinal(delay));
                    actionTimer_->SetEnabled(true);
                }
            } else if (delay == 0) {
                ActionTimerTick(nullptr);
            }
        }
    } catch (...) {
        Application->HandleException(this);
    }
    // If synchronised calls were run, they may have changed something, so the loop looks at the
    // queue again before it sleeps.
    if (CheckSynchronize()) return;
    // An idle handler may have closed the menu. Waiting now would hold the loop until some further
    // message came.
    if (!inMenuLoop_) return;
    WaitMessage();
}

// Works once per start: the timer is switched off first, and a later idle step starts it again. An
// exception goes to the application, so the menu loop keeps running.
void TVUXMenuCustomBar::ActionTimerTick(TObject*) {
    actionTimer_->SetEnabled(false);
    try {
        for (Integer i = 0; i < Screen->CustomFormCount(); ++i) {
            TCustomForm* f = Screen->CustomForms(i);
            if (f->Visible() && f->Enabled() && f->HandleAllocated()) vcl::UpdateFormActions(f);
        }
    } catch (...) {
        Application->HandleException(this);
    }
}

// Dispatches what is waiting, but returns early at a quit or key message, so the queue may not be
// empty afterwards. The dispatched handlers can change the menu, and callers have to test its
// state again.
void TVUXMenuCustomBar::FlushQueue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The application still has to hear of it.
            PostQuitMessage(int(msg.wParam));
            return;
        }
        if (vuxmenubars::IsKeyMessage(msg.message)) return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Works from the screen point in msg.pt, since lParam is relative to the window that got the
// message, which is the root while it holds the capture. The menu under the pointer is looked for
// from the top of the stack down.
void TVUXMenuCustomBar::ProcessMouseMessage(MSG& msg) {
    using namespace vuxmenubars;
    TVUXMenuCustomBar* root = RootMenu();
    const POINT pt = msg.pt;
    TVUXMenuCustomBar* under = nullptr;
    const HWND at = WindowFromPoint(pt);
    if (root->stack_)
        for (Integer i = root->stack_->Count() - 1; i >= 0 && !under; --i) {
            TVUXMenuCustomBar* m = root->stack_->Items(i);
            if (m->HandleAllocated() && m->Handle() == at) under = m;
        }
    if (msg.message == WM_MOUSEMOVE && under != root->hoverMenu_) {
        // Leaving a menu drops its selection, unless the selection's sub-menu is open.
        TVUXMenuCustomBar* left = root->hoverMenu_;
        if (left && root->stack_ && root->stack_->Contains(left))
            if (TVUXMenuCustomItem* sel = left->SelectedItem())
                if (!sel->SubMenuOpen()) sel->SetSelected(false);
        root->hoverMenu_ = under;
    }
    if (!under) {
        // Only a popup root closes on a press outside. With a bar as root the press is dropped and
        // the menu stays open.
        if (IsPress(msg.message) && root->IsPopupWindow()) {
            // A click outside closes the whole menu and still reaches the window under it.
            while (root->stack_ && root->stack_->Count() > 1)
                root->PopMenu();
            root->CloseMenu();
            if (GetCapture() == root->Handle()) ReleaseCapture();
            if (at && !IsMenuWindow(at)) {
                POINT c = pt;
                ::ScreenToClient(at, &c);
                // The message was addressed to the capturing window, so target and coordinates are
                // replaced with those of the window really under the pointer.
                msg.hwnd = at;
                msg.lParam = MAKELPARAM(c.x, c.y);
                DispatchMessageW(&msg);
            }
            return;
        }
        if (msg.message == WM_MOUSEMOVE) root->scrollTimer_->SetEnabled(false);
        return;
    }
    POINT c = pt;
    ::ScreenToClient(under->Handle(), &c);
    // The item under the point takes the message itself: the window holding the capture would
    // keep it from its windowless children.
    for (Integer i = 0; i < under->GetItemCount(); ++i) {
        TVUXCustomActionControl* item = under->GetControl(i);
        if (item && item->Visible() && item->Enabled() && item->BoundsRect().Contains(TPoint(c.x, c.y))) {
            if (msg.message == WM_MOUSEMOVE) under->scrollTimer_->SetEnabled(false);
            // Coordinates become relative to the row: a point at 12, 45 in the menu is 12, 5 in a
            // row placed at 0, 40.
            item->Perform(msg.message, msg.wParam, MAKELPARAM(c.x - item->Left(), c.y - item->Top()));
            return;
        }
    }
    // No enabled row is there, so the menu window gets the message. This is how moves over the
    // scroll buttons reach Dispatch.
    msg.hwnd = under->Handle();
    msg.lParam = MAKELPARAM(c.x, c.y);
    DispatchMessageW(&msg);
}

// Each wheel message moves the top menu by one row, whatever the size of the turn: 120 and 240
// both go up one. The cast to short keeps downward turns negative.
void TVUXMenuCustomBar::DoMouseWheel(MSG& msg) {
    TVUXMenuCustomBar* top = RootMenu()->stack_ ? RootMenu()->stack_->Peek() : this;
    const short delta = short(HIWORD(msg.wParam));
    if (delta > 0)
        top->Scroll(top->firstVisibleIndex_ - 1);
    else if (delta < 0)
        top->Scroll(top->firstVisibleIndex_ + 1);
}

// Ends the delay that a selection started. It works once per start and takes the row out of
// delayItem_ first, so a row that no longer qualifies is simply forgotten.
void TVUXMenuCustomBar::PopupTimerTick(TObject*) {
    popupTimer_->SetEnabled(false);
    TVUXMenuCustomItem* item = delayItem_;
    delayItem_ = nullptr;
    if (!item || !item->ActionClient() || !item->Menu() || item->SubMenuOpen()) return;
    TVUXMenuCustomBar* menu = item->Menu();
    if (!stack_ || !stack_->Contains(menu)) return;
    // Sub-menus above the row's own menu belong to another row by now and close, even if nothing
    // new opens.
    while (stack_->Peek() != menu)
        PopMenu();
    const TPoint p = vuxmenubars::CursorPos();
    // The pointer must still be on the row. A row selected by keyboard with the pointer elsewhere
    // doesn't open by delay.
    if (vuxmenubars::ScreenBounds(item).Contains(p)) CreatePopup(menu, item);
}

// Opens the sub-menu of a row and makes it the top of the stack. Outside a loop, for a row that
// already owns the top menu, or for one without visible items, nothing happens.
void TVUXMenuCustomBar::CreatePopup(TVUXMenuCustomBar* parentMenu, TVUXMenuCustomItem* item) {
    TVUXMenuCustomBar* root = RootMenu();
    if (!root->inMenuLoop_ || !root->stack_ || !item) return;
    if (item == root->stack_->Peek()->parentControl_) return;
    TVUXActionClientItem* client = item->ActionClient();
    if (!client || !client->HasVisibleItems()) return;
    ExpandItem(item);
    root->delayItem_ = nullptr;
    TVUXMenuCustomPopupWindow* popup = GetPopupWindow();
    if (!popup) return;
    root->stack_->Push(popup);
    client->SetChildActionBar(popup);
    popup->Font()->Assign(root->Font());
    popup->rootMenu_ = root;
    popup->parentMenu_ = parentMenu;
    parentMenu->childMenu_ = popup;
    popup->SetShowAccelerators(parentMenu->ShowAccelerators());
    // Has to be true before the loop's next check, which closes a top menu whose flag is cleared.
    popup->inMenuLoop_ = true;
    popup->parentControl_ = item;
    popup->SetActionClient(client);
    client->SetChildActionBar(popup);
    // Comes last, because placing the window reads parentControl_, and its rows come from the
    // client set above.
    popup->ShowMenuWindow();
}

// Null when there is no popup class; CreatePopup then opens nothing.
TVUXMenuCustomPopupWindow* TVUXMenuCustomBar::GetPopupWindow() {
    TVUXMenuPopupClass make = GetPopupClass();
    return make ? make(this) : nullptr;
}

// Meant for the root, which owns the stack. It takes the top menu off, cuts the links to and from
// it and hides it, but leaves its deletion to the loop through closed_.
void TVUXMenuCustomBar::PopMenu() {
    if (!stack_ || stack_->Count() <= 1) return;
    TVUXMenuCustomBar* m = stack_->Pop();
    // From here on SubMenuOpen is false for the parent row. It has to happen while the menu still
    // knows its client.
    if (TVUXActionClient* client = m->ActionClient()) client->SetChildActionBar(nullptr);
    m->SetActionClient(nullptr);
    if (m->parentMenu_ && m->parentMenu_->childMenu_ == m) m->parentMenu_->childMenu_ = nullptr;
    if (m->childMenu_) m->childMenu_->parentMenu_ = nullptr;
    m->childMenu_ = nullptr;
    m->parentControl_ = nullptr;
    m->inMenuLoop_ = false;
    m->scrollTimer_->SetEnabled(false);
    // The root must not keep pointers to the closed menu or to one of its rows, since both are
    // about to be deleted.
    if (hoverMenu_ == m) hoverMenu_ = nullptr;
    if (delayItem_ && delayItem_->Menu() == m) delayItem_ = nullptr;
    m->Hide();
    closed_.push_back(m);
}

void TVUXMenuCustomBar::CloseSubMenus() {
    TVUXMenuCustomBar* root = RootMenu();
    while (root->stack_ && root->stack_->Count() > 1)
        root->PopMenu();
}

// On the root this ends the loop; on a sub-menu it closes that menu and those above it, and the
// loop goes on.
void TVUXMenuCustomBar::CloseMenu() {
    TVUXMenuCustomBar* root = RootMenu();
    root->delayItem_ = nullptr;
    if (parentMenu_) parentMenu_->animated_ = false;
    inMenuLoop_ = false;
    scrollTimer_->SetEnabled(false);
    if (IsPopupWindow()) {
        Hide();
        // The next move reported at this same point is ignored, so the row uncovered by the
        // closing menu isn't selected until the pointer really moves.
        root->startMousePos_ = vuxmenubars::CursorPos();
    }
    // With root, A, B and C on the stack, closing A pops C, B and A. Closing the root pops all
    // three and stops at a count of 1. With the root alone there is just a selection to drop.
    if (!root->stack_ || root->stack_->Peek() == root) {
        if (TVUXMenuCustomItem* sel = root->SelectedItem()) sel->SetSelected(false);
    } else if (root->stack_->Contains(this)) {
        while (root->stack_->Count() > 1 && root->stack_->Contains(this))
            root->PopMenu();
    } else {
        root->PopMenu();
    }
}

// Returns the client to run, or null if nothing is to run. A row with visible items opens its
// sub-menu; for another row all menus close first and TrackMenu runs the client later.
TVUXActionClientItem* TVUXMenuCustomBar::DoItemClicked(TVUXCustomActionControl* control) {
    auto* item = dynamic_cast<TVUXMenuCustomItem*>(control);
    TVUXMenuCustomBar* root = RootMenu();
    if (!item || !item->ActionClient()) return nullptr;
    // A disabled entry runs nothing and keeps the menu open.
    if (!item->Enabled()) return nullptr;
    if (item->Menu() == this) root->delayItem_ = nullptr;
    TVUXActionClientItem* client = item->ActionClient();
    if (client->HasVisibleItems()) {
        TVUXMenuCustomBar* menu = item->Menu();
        while (root->stack_ && root->stack_->Peek() != menu && root->stack_->Contains(menu))
            root->PopMenu();
        FlushQueue();
        // The flush may have dispatched messages that moved the selection, closed the menu or
        // changed the stack, so everything is tested again before a popup is opened.
        if (item->Selected() && root->inMenuLoop_ && root->stack_ && root->stack_->Peek() == menu) {
            if (menu == root) CloseSubMenus();
            if (!item->SubMenuOpen()) CreatePopup(menu, item);
            menu->animated_ = false;
        }
        return nullptr;
    }
    CloseSubMenus();
    root->CloseMenu();
    return client;
}

// As a click, but a sub-menu opened by key also gets its first row selected. ScopeExit resets
// executing_ even if the click throws.
TVUXActionClientItem* TVUXMenuCustomBar::DoItemKeyed(TVUXCustomActionControl* control) {
    TVUXMenuCustomBar* root = RootMenu();
    root->executing_ = true;
    TVUXActionClientItem* result = nullptr;
    {
        const rtl::ScopeExit cleanUp([&] { root->executing_ = false; });
        TVUXMenuCustomBar* before = root->stack_ ? root->stack_->Peek() : nullptr;
        result = DoItemClicked(control);
        TVUXMenuCustomBar* after = root->stack_ ? root->stack_->Peek() : nullptr;
        // A new top that belongs to this control shows that the key opened it. If the top is
        // unchanged, no selection is touched.
        if (after && after != before && after->parentControl_ == control) after->SelectFirstItem();
    }
    return result;
}

// Skips separators, hidden rows and entries without a control; if no row is left, nothing is
// selected. mouseSelected_ is cleared after selecting, as this choice came from the keyboard.
void TVUXMenuCustomBar::SelectFirstItem() {
    for (Integer i = 0; i < GetItemCount(); ++i)
        if (vuxmenubars::ItemSelectable(ItemAt(i))) {
            ScrollIntoView(i);
            if (auto* c = dynamic_cast<TVUXMenuCustomItem*>(ItemAt(i)->Control())) {
                c->SetSelected(true);
                c->mouseSelected_ = false;
            }
            return;
        }
}

void TVUXMenuCustomBar::MenuKeyDown(Word key, bool system) {
    using namespace vuxmenubars;
    TVUXMenuCustomItem* sel = SelectedItem();
    const Integer n = GetItemCount();
    auto select = [&](Integer i) {
        ScrollIntoView(i);
        if (auto* c = dynamic_cast<TVUXMenuCustomItem*>(ItemAt(i)->Control())) {
            c->SetSelected(true);
            c->mouseSelected_ = false;
        }
    };
    Word accel = 0;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) accel = key;
    // The numeric pad counts as digits: VK_NUMPAD0 + 3 becomes '3'.
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) accel = Word('0' + (key - VK_NUMPAD0));
    // Without Ctrl, a letter or digit ends here even when no item answers to it.
    if (accel && GetKeyState(VK_CONTROL) >= 0) {
        if (TVUXActionClientItem* item = FindAccelItem(WideChar(accel)))
            if (item->Control()) item->Control()->Keyed();
        return;
    }
    switch (key) {
    case VK_RETURN:
        if (sel) sel->Keyed();
        break;
    case VK_ESCAPE:
        CloseMenu();
        break;
    case VK_HOME:
    case VK_END: {
        TVUXActionClientItem* item = key == VK_HOME ? FindFirstVisibleItem() : FindLastVisibleItem();
        if (item) select(item->Index());
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        if (n == 0) break;
        const Integer step = key == VK_DOWN ? 1 : -1;
        // With nothing selected, Down starts at -1 and so tries row 0 first, and Up starts at n
        // and tries the last row first.
        Integer i = sel && sel->ActionClient() ? sel->ActionClient()->Index() : (step > 0 ? -1 : n);
        for (Integer visited = 0; visited < n; ++visited) {
            // Wraps at both ends: with 5 rows, Down from 4 gives 0, and Up from 0 gives (-1 + 5) %
            // 5 = 4. The extra n is needed because % keeps the minus sign. At most n rows are
            // tried, so a menu of separators ends the search.
            i = ((i + step) % n + n) % n;
            if (ItemSelectable(ItemAt(i))) {
                if (ItemAt(i)->Control() != sel) select(i);
                break;
            }
        }
        break;
    }
    case VK_RIGHT:
        // Right opens the selected row's sub-menu if it can. Otherwise a sub-menu passes the key
        // to the root, and a bar moves to its next entry, or round to the first, when the key came
        // as WM_SYSKEYDOWN.
        if (sel && sel->ActionClient()->HasVisibleItems() && !sel->SubMenuOpen() && sel->Enabled())
            sel->Keyed();
        else if (parentMenu_)
            RootMenu()->MenuKeyDown(key, system);
        else if (system && !IsPopupWindow()) {
            TVUXActionClientItem* next = FindNextVisibleItem(sel ? sel->ActionClient() : nullptr);
            if (!next) next = FindFirstVisibleItem();
            if (next && next->Control()) next->Control()->Keyed();
        }
        break;
    case VK_LEFT:
        // A sub-menu without a child passes Left to its parent. The parent finds that sub-menu as
        // its childMenu_ and clears the flag, and the loop closes it after the message.
        if (childMenu_)
            childMenu_->inMenuLoop_ = false;
        else if (parentMenu_)
            parentMenu_->MenuKeyDown(key, system);
        else if (system && !IsPopupWindow()) {
            TVUXActionClientItem* prev = FindPreviousVisibleItem(sel ? sel->ActionClient() : nullptr);
            if (!prev) prev = FindLastVisibleItem();
            if (prev && prev->Control()) prev->Control()->Keyed();
        }
        break;
    default:
        break;
    }
}

Integer TVUXMenuCustomBar::ItemsHeight() {
    Integer h = 0;
    for (Integer i = 0; i < GetItemCount(); ++i)
        if (TVUXCustomActionControl* c = GetControl(i))
            if (c->Visible()) h += c->Height();
    return h;
}

// Decides whether scroll buttons are needed, counts the rows that fit whole from
// firstVisibleIndex_ on, and trims the window to them. Run it after a change of size or of the
// first row.
void TVUXMenuCustomBar::UpdateScrollLayout() {
    if (inLayout_) return;
    // SetBounds below can bring a WM_SIZE, which calls this method again; the flag turns that
    // inner call away.
    inLayout_ = true;
    const TRect b = GetBorders();
    const Integer total = ItemsHeight() + b.Top + b.Bottom;
    scrollButtonHeight_ = Height() < total ? GetScrollButtonHeight() : 0;
    const Integer cw = std::max<Integer>(0, Width() - b.Left - b.Right);
    const Integer ch = std::max<Integer>(0, Height() - b.Top - b.Bottom);
    scrollUpRect_ = Rect(0, 0, cw, scrollButtonHeight_);
    scrollDownRect_ = Rect(0, ch - scrollButtonHeight_, cw, ch);
    const Integer areaBottom = ch - scrollButtonHeight_;
    Integer y = scrollButtonHeight_;
    visibleCount_ = 0;
    for (Integer i = firstVisibleIndex_; i < GetItemCount(); ++i) {
        TVUXCustomActionControl* c = GetControl(i);
        // A hidden row counts as height 0 but still adds to visibleCount_, because that is a range
        // of indexes and not a number of rows seen.
        const Integer h = c && c->Visible() ? c->Height() : 0;
        if (y + h > areaBottom) break;
        y += h;
        ++visibleCount_;
    }
    if (scrollButtonHeight_ > 0) {
        // Height 100, borders of 2, buttons of 12 and rows of 20: the rows may use 12 to 84, three
        // fit and end at 72. The lower button takes 72 to 84 and the window shrinks to 88. A
        // second run gives the same result.
        scrollDownRect_ = Rect(0, y, cw, y + scrollButtonHeight_);
        const Integer newHeight = y + scrollButtonHeight_ + b.Top + b.Bottom;
        if (newHeight != Height()) SetBounds(Left(), Top(), Width(), newHeight);
    }
    inLayout_ = false;
    Realign();
}

// Stacks the rows of the visible range below the upper button at full width. Rows scrolled out are
// moved far up instead of hidden, since Visible tells whether an item is shown at all and the
// height and keyboard code rely on it.
void TVUXMenuCustomBar::AlignControls(TControl*, TRect&) {
    Integer top = scrollButtonHeight_;
    const Integer w = std::max<Integer>(0, ClientWidth());
    for (Integer i = 0; i < GetItemCount(); ++i) {
        TVUXCustomActionControl* c = GetControl(i);
        if (!c) continue;
        if (i >= firstVisibleIndex_ && i < firstVisibleIndex_ + visibleCount_ && c->Visible()) {
            c->SetBounds(0, top, w, c->Height());
            top += c->Height();
        } else {
            c->SetBounds(0, vuxmenubars::kHiddenTop, w, c->Height());
        }
    }
}

void TVUXMenuCustomBar::Scroll(Integer index) {
    const Integer n = GetItemCount();
    if (index < 1) index = 0;
    // The last start that fills the window: with 10 rows and 4 visible it is 6. If all rows fit,
    // the start is 0.
    if (index > n - visibleCount_) index = std::max<Integer>(0, n - visibleCount_);
    if (index == firstVisibleIndex_) return;
    firstVisibleIndex_ = index;
    UpdateScrollLayout();
    Invalidate();
}

// Row 7 with rows 0 to 3 in view scrolls to 7 - 4 + 1 = 4. Rows differ in height, so the visible
// count can change with the scroll; hence the loop, which gives up when a scroll no longer moves
// anything.
void TVUXMenuCustomBar::ScrollIntoView(Integer index) {
    for (;;) {
        if (index >= firstVisibleIndex_ && index < firstVisibleIndex_ + visibleCount_) return;
        const Integer before = firstVisibleIndex_;
        Scroll(index < firstVisibleIndex_ ? index : index - visibleCount_ + 1);
        if (firstVisibleIndex_ == before) return;
    }
}

// Takes a point in client coordinates. The step is 1 for down and -1 for up, and is left unset
// when the point is on neither button.
bool TVUXMenuCustomBar::ScrollStepAt(TPoint p, Integer& step) {
    if (scrollButtonHeight_ <= 0) return false;
    if (scrollDownRect_.Contains(p)) {
        step = 1;
        return true;
    }
    if (scrollUpRect_.Contains(p)) {
        step = -1;
        return true;
    }
    return false;
}

// Asks for the pointer's position itself, because a resting pointer sends no moves. At 125
// milliseconds it scrolls up to eight rows a second and stops once the pointer has left the
// button.
void TVUXMenuCustomBar::ScrollTimerTick(TObject*) {
    if (!HandleAllocated()) return;
    POINT p{};
    GetCursorPos(&p);
    ::ScreenToClient(Handle(), &p);
    Integer step = 0;
    if (!ScrollStepAt(TPoint(p.x, p.y), step)) {
        scrollTimer_->SetEnabled(false);
        return;
    }
    scrollStep_ = step;
    Scroll(firstVisibleIndex_ + scrollStep_);
}

void TVUXMenuCustomBar::DrawScrollButton(TCanvas* canvas, const TRect& rect, bool up, bool enabled) {
    const COLORREF colour = enabled ? RGB(0, 0, 0) : RGB(128, 128, 128);
    HDC dc = canvas->Handle();
    const Integer cx = (rect.Left + rect.Right) / 2, cy = (rect.Top + rect.Bottom) / 2;
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
    POINT tri[3];
    if (up) {
        tri[0] = {cx - 4, cy + 2};
        tri[1] = {cx + 4, cy + 2};
        tri[2] = {cx, cy - 2};
    } else {
        tri[0] = {cx - 4, cy - 2};
        tri[1] = {cx + 4, cy - 2};
        tri[2] = {cx, cy + 2};
    }
    Polygon(dc, tri, 3);
    // Brush and pen have to be out of the device context before they can be deleted.
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(brush);
    DeleteObject(pen);
}

void TVUXMenuCustomBar::Paint() {
    Canvas()->Brush()->SetColor(clMenu);
    Canvas()->FillRect(ClientRect());
    // Without scrolling, both rectangles have no height and no button is drawn. A button at its
    // end of the list stays but turns grey.
    if (!scrollUpRect_.IsEmpty()) DrawScrollButton(Canvas(), scrollUpRect_, true, firstVisibleIndex_ > 0);
    if (!scrollDownRect_.IsEmpty())
        DrawScrollButton(Canvas(), scrollDownRect_, false,
                         firstVisibleIndex_ + visibleCount_ < GetItemCount());
}

void TVUXMenuCustomBar::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (RootMenu()->inMenuLoop_) {
            MenuKeyDown(Word(m.WParam), m.Msg == WM_SYSKEYDOWN);
            return;
        }
        break;
    case WM_MOUSEMOVE:
        if (RootMenu()->inMenuLoop_) {
            Integer step = 0;
            // The casts to short keep coordinates left of or above the window negative; as
            // unsigned words they would become large positive ones.
            if (ScrollStepAt(TPoint(short(LOWORD(m.LParam)), short(HIWORD(m.LParam))), step)) {
                scrollStep_ = step;
                // A running timer isn't started again, so moving about on the button doesn't delay
                // the next step.
                if (!scrollTimer_->Enabled()) scrollTimer_->SetEnabled(true);
            } else {
                scrollTimer_->SetEnabled(false);
            }
        }
        break;
    case WM_MOUSEACTIVATE:
        if (RootMenu()->inMenuLoop_) {
            // A click in the menu must not activate its window and take the activation from the
            // form.
            m.Result = MA_NOACTIVATE;
            return;
        }
        break;
    case WM_ERASEBKGND:
        if (DoubleBuffered()) {
            // Reports the background as erased; Paint fills the whole client area itself.
            m.Result = 1;
            return;
        }
        break;
    case WM_SIZE:
        TVUXCustomActionBar::Dispatch(m);
        UpdateScrollLayout();
        return;
    case CM_VUXITEMCLICKED:
    case CM_VUXITEMKEYED:
        // Outside a loop a bar's loop handles it; a popup window's loop has ended, and a late
        // click must not start a hidden menu that grabs the pointer and the keyboard.
        if (!RootMenu()->inMenuLoop_ && !IsPopupWindow()) {
            // Posted again before TrackMenu, which doesn't return until the menu has closed. The
            // new loop takes the message from the queue and finds the row, as this bar is on its
            // stack by then.
            PostMessageW(Handle(), m.Msg, m.WParam, m.LParam);
            TrackMenu();
        }
        return;
    case CM_VUXENTERMENULOOP:
        TrackMenu();
        return;
    default:
        break;
    }
    TVUXCustomActionBar::Dispatch(m);
}

// ---- Popup windows ----

TVUXMenuCustomPopupWindow::TVUXMenuCustomPopupWindow(TComponent* owner) : TVUXMenuCustomBar(owner) {
    visible_ = false;
    SetAlign(alNone);
    if (auto* bar = dynamic_cast<TVUXCustomActionBar*>(owner))
        if (bar->ActionManager()) SetActionManager(bar->ActionManager());
}

void TVUXMenuCustomPopupWindow::CreateParams(TCreateParams& params) {
    TVUXMenuCustomBar::CreateParams(params);
    // Replaces the style the base class chose. The window lies on top, stays out of the taskbar
    // and doesn't take the activation when shown or clicked.
    params.Style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    params.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    params.WindowClass.style |= CS_SAVEBITS | CS_DBLCLKS | CS_VREDRAW;
    // For a WS_POPUP window this handle names the owner, not a parent that would clip it.
    params.WndParent = TVUXAppUtils::GetHandle();
}

// Shows the menu at a screen point and returns after it has closed and the chosen item has run. An
// empty menu isn't shown.
void TVUXMenuCustomPopupWindow::Popup(Integer x, Integer y) {
    if (GetItemCount() == 0) return;
    rootMenu_ = this;
    SetBounds(x, y, Width(), Height());
    // An empty rectangle at 0, 0 counts as not set, and the point takes its place, so the
    // placement can still read its right and top.
    if (popupRect_.IsEmpty() && popupRect_.Left == 0 && popupRect_.Top == 0) popupRect_ = Rect(x, y, x, y);
    SetShowAccelerators(true);
    ShowMenuWindow();
    TrackMenu();
}

// Builds, measures, places and shows the window, in that order. Sub-menus come here from
// CreatePopup with parentControl_ set, a root popup from Popup without it.
void TVUXMenuCustomPopupWindow::ShowMenuWindow() {
    using namespace vuxmenubars;
    const Integer n = GetItemCount();
    // The links are updated before the controls are made, so that rows are built and measured from
    // the current state of their actions.
    for (Integer i = 0; i < n; ++i)
        if (TVUXActionClientLink* link = ItemAt(i)->ActionLink()) link->Update();
    RecreateControls();
    // Leading and trailing separators are hidden.
    for (Integer i = 0; i < n && GetControl(i) && ItemAt(i)->Separator(); ++i)
        GetControl(i)->SetVisible(false);
    // Both scans stop at the first row that is no separator, so separators between items stay.
    for (Integer i = n - 1; i >= 0 && GetControl(i) && ItemAt(i)->Separator(); --i)
        GetControl(i)->SetVisible(false);
    Integer width = 0, height = 0;
    // Each item's own size counts, not the width the layout gives it.
    DisableAlign();
    for (Integer i = 0; i < n; ++i)
        if (TVUXCustomActionControl* c = GetControl(i)) {
            c->CalcBounds();
            // A hidden row still counts for the width but not for the height.
            width = std::max(width, c->Width());
            if (c->Visible()) height += c->Height();
        }
    const TRect b = GetBorders();
    width += b.Left + b.Right;
    height += b.Top + b.Bottom;

    Integer left = Left(), top = Top();
    POINT anchor{left, top};
    TRect itemRect;
    if (parentControl_) {
        itemRect = ScreenBounds(parentControl_);
        anchor = {itemRect.Left, itemRect.Top};
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    // The monitor is chosen by the parent row if there is one, so a sub-menu is placed in the work
    // area of the monitor its row is on.
    GetMonitorInfoW(MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST), &mi);
    const TRect work = Rect(mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom);
    // A sub-menu beside its item (else left of it, bottoms level); the root below the point or
    // rectangle it opens at (else above it, or leftward ending at its right).
    const TRect placed =
        parentControl_
            ? PopupPlaceInWorkArea(work, TPoint(itemRect.Right, itemRect.Top),
                                   TPoint(itemRect.Left, itemRect.Bottom), TSize{width, height})
            : PopupPlaceInWorkArea(work, TPoint(left, top), TPoint(popupRect_.Right, popupRect_.Top - 4),
                                   TSize{width, height});
    left = placed.Left;
    top = placed.Top;
    // The size is taken back along with the position. If the height is less than the rows need,
    // UpdateScrollLayout adds the scroll buttons.
    width = placed.Width();
    height = placed.Height();

    firstVisibleIndex_ = 0;
    HandleNeeded();
    win::SetWindowRole(Handle(), win::WindowRole::Menu);
    SetBounds(left, top, width, height);
    // Alignment comes back only with the final size in place, and the layout then sets the rows to
    // the full width.
    EnableAlign();
    UpdateScrollLayout();
    Integer def = 0;
    for (Integer i = 0; i < n; ++i)
        if (ItemAt(i)->Default()) {
            def = i;
            break;
        }
    // Brings the first default item towards the top, as far as the end of the list allows. With
    // none, index 0 is already the start and nothing moves.
    Scroll(def);
    // The bounds are read again because the scroll layout may have shortened the window.
    SetWindowPos(Handle(), HWND_TOPMOST, Left(), Top(), Width(), Height(), SWP_NOACTIVATE);
    Show();
    Invalidate();
}

void TVUXMenuCustomPopupWindow::Dispatch(TMessage& m) {
    switch (m.Msg) {
    // Leaves the borders out of the client area, so the rows' coordinates begin inside them: 100
    // by 200 with borders of 2 gives 96 by 196. The rectangle comes in one of two structures,
    // depending on WParam.
    case WM_NCCALCSIZE: {
        const TRect b = GetBorders();
        if (m.WParam && m.LParam) {
            auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
            p->rgrc[0].left += b.Left;
            p->rgrc[0].top += b.Top;
            p->rgrc[0].right -= b.Right;
            p->rgrc[0].bottom -= b.Bottom;
        } else if (m.LParam) {
            auto* r = reinterpret_cast<RECT*>(m.LParam);
            r->left += b.Left;
            r->top += b.Top;
            r->right -= b.Right;
            r->bottom -= b.Bottom;
        }
        m.Result = 0;
        return;
    }
    case WM_NCPAINT: {
        HDC dc = GetWindowDC(Handle());
        if (dc) {
            const TRect b = GetBorders();
            // The device context covers the whole window. Cutting the client area out keeps the
            // border drawing off the rows.
            ExcludeClipRect(dc, b.Left, b.Top, Width() - b.Right, Height() - b.Bottom);
            DrawBorder(dc);
            ReleaseDC(Handle(), dc);
        }
        m.Result = 0;
        return;
    }
    default:
        TVUXMenuCustomBar::Dispatch(m);
    }
}
