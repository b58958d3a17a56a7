// A menu's items: measuring, drawing and the check, radio and sub-menu marks.

#include "runtime/controls/VUX.MenuBars.h"

#include "runtime/controls/VUX.Screen.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Threads.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>

// Sizes and paints one row of a menu and turns selection, mouse and key input into work for the
// menu's loop. Selecting a row in a running loop records it in the root menu and restarts the
// sub-menu delay there. Releasing the mouse posts a message to the row's own menu, so the loop
// acts on it after the row's handler has returned. CalcBounds has to run before Paint, because it
// stores the caption and shortcut rectangles that Paint draws from.
ZOLV_CLASS_IMPL(TVUXMenuCustomItem)

// ---- Items ----

TVUXMenuCustomItem::TVUXMenuCustomItem(TComponent* owner) : TVUXCustomActionControl(owner) {
    // The loop chooses and the menu executes (ExecuteItem): a row never clicks by itself.
    controlStyle_.Exclude(csCaptureMouse);
    controlStyle_.Exclude(csClickEvents);
    spacing_ = 10;
}

// The root menu may still be waiting to open this row's sub-menu, so its delayItem_ is cleared
// before the timer can use a deleted row.
TVUXMenuCustomItem::~TVUXMenuCustomItem() {
    if (TVUXMenuCustomBar* m = Menu()) {
        TVUXMenuCustomBar* root = m->RootMenu();
        if (root->delayItem_ == this) root->delayItem_ = nullptr;
        // The sub-menu that shows this item's client closes with it.
        if (actionClient_)
            if (auto* sub = dynamic_cast<TVUXMenuCustomBar*>(actionClient_->ChildActionBar())) {
                // The sub-menu forgets this row, and the cleared flag makes the loop close it once
                // it is the top of the stack.
                sub->parentControl_ = nullptr;
                sub->inMenuLoop_ = false;
            }
    }
}

TVUXMenuCustomBar* TVUXMenuCustomItem::Menu() const {
    return dynamic_cast<TVUXMenuCustomBar*>(Parent());
}

// Read from the client rather than from the menu stack: CreatePopup sets the child bar and PopMenu
// clears it.
bool TVUXMenuCustomItem::SubMenuOpen() const {
    return actionClient_ && actionClient_->ChildActionBar() != nullptr;
}

void TVUXMenuCustomItem::SetSelected(bool v) {
    if (v == selected_) return;
    TVUXMenuCustomBar* menu = Menu();
    if (!v) {
        mouseSelected_ = false;
        TVUXCustomActionControl::SetSelected(false);
        return;
    }
    // The item whose sub-menu holds this one stays highlighted.
    if (menu && menu->parentControl_ && !menu->parentControl_->Selected())
        menu->parentControl_->SetSelected(true);
    // The parent row was selected first, and that call may have put the parent into delayItem_.
    // Selecting this row afterwards leaves this row as the one that waits.
    TVUXCustomActionControl::SetSelected(true);
    if (menu) {
        TVUXMenuCustomBar* root = menu->RootMenu();
        if (root->inMenuLoop_) {
            root->delayItem_ = this;
            menu->StartPopupTimer();
        }
    }
}

void TVUXMenuCustomItem::Click() {
    if (TVUXMenuCustomBar* menu = Menu())
        if (TCustomForm* form = GetParentForm(menu->RootMenu()))
            if (form->Showing() && form->Enabled()) form->SetFocus();
    TVUXCustomActionControl::Click();
}

// Checks an action that belongs to a group, as a radio choice. Group 0 and actions with AutoCheck
// are left alone.
void TVUXMenuCustomItem::GroupCheck() {
    auto* a = actionClient_ ? dynamic_cast<TCustomAction*>(actionClient_->Action()) : nullptr;
    if (a && a->GroupIndex() > 0 && !a->AutoCheck()) a->SetChecked(true);
}

void TVUXMenuCustomItem::Keyed() {
    SetSelected(true);
    mouseSelected_ = false;
    GroupCheck();
    TVUXCustomActionControl::Keyed();
}

void TVUXMenuCustomItem::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomActionControl::MouseMove(shift, x, y);
    if (GetSeparator()) return;
    if (!selected_) {
        SetSelected(true);
        mouseSelected_ = true;
    } else if (TVUXMenuCustomBar* menu = Menu()) {
        // Back on a selected item whose sub-menu is closed: wait for the delay again.
        TVUXMenuCustomBar* root = menu->RootMenu();
        // While delayItem_ is already this row, further moves don't restart the timer; otherwise a
        // pointer that keeps moving inside the row would hold the sub-menu back.
        if (root->inMenuLoop_ && !SubMenuOpen() && root->delayItem_ != this) {
            root->delayItem_ = this;
            menu->StartPopupTimer();
        }
    }
}

void TVUXMenuCustomItem::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomActionControl::MouseUp(button, shift, x, y);
    if (SubMenuOpen()) return;
    GroupCheck();
    TVUXMenuCustomBar* menu = Menu();
    if (!GetSeparator() && menu && menu->HandleAllocated())
        PostMessageW(menu->Handle(), CM_VUXITEMCLICKED, 0, LPARAM(this));
}

void TVUXMenuCustomItem::Dispatch(TMessage& m) {
    if (m.Msg == CM_TEXTCHANGED)
        plainCaption_ = StripHotkey(actionClient_ ? actionClient_->Caption() : GetText());
    TVUXCustomActionControl::Dispatch(m);
}

void TVUXMenuCustomItem::CalcBounds() {
    // Bold comes before measuring, since it changes the width of the caption.
    if (actionClient_ && actionClient_->Default()) Font()->SetStyle(Font()->Style() + fsBold);
    plainCaption_ = StripHotkey(actionClient_ ? actionClient_->Caption() : UnicodeString());
    CalcTextBounds();
    Integer rowHeight = GetSystemMetrics(SM_CYMENU);
    // The integer division comes first: a menu height of 20 gives a separator of 12.
    if (GetSeparator()) rowHeight = rowHeight / 3 * 2;
    const Integer th = textBounds_.Height(), tw = textBounds_.Width();
    // Only the measured size is kept. The text is centred and moved one pixel up: a row of 20 with
    // text 15 high and 60 wide gives 24, 2 to 84, 17.
    textBounds_ = Rect(24, rowHeight / 2 - th / 2 - 1, 24 + tw, rowHeight / 2 - th / 2 - 1 + th);
    Integer width;
    if (GetHasShortCut()) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, Font()->Handle());
        RECT r{0, 0, 0, 0};
        const UnicodeString& text = actionClient_->ShortCutText();
        DrawTextW(dc, text.c_str(), Integer(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(dc, old);
        DeleteDC(dc);
        shortCutBounds_ = Rect(0, textBounds_.Top, r.right - r.left, textBounds_.Bottom);
        // A caption ending at 84 and a shortcut 40 wide give 84 + 40 + 10 + 24 = 158. Without a
        // shortcut the left margin is repeated instead, 84 + 24 = 108.
        width = textBounds_.Right + shortCutBounds_.Width() + spacing_ + 24;
    } else {
        shortCutBounds_ = TRect();
        width = textBounds_.Right + textBounds_.Left;
    }
    SetBounds(Left(), Top(), width, rowHeight);
}

void TVUXMenuCustomItem::Paint() {
    TCanvas* c = Canvas();
    HDC dc = c->Handle();
    const TRect all = ClientRect();
    const bool enabled = Enabled();
    const TColor back = selected_ ? clHighlight : clMenu;
    const TColor fore = !enabled ? clGrayText : (selected_ ? clHighlightText : clMenuText);
    c->Brush()->SetColor(back);
    c->FillRect(all);
    if (GetSeparator()) {
        c->Pen()->SetColor(clBtnShadow);
        c->MoveTo(2, all.Height() / 2);
        c->LineTo(all.Width() - 2, all.Height() / 2);
        return;
    }
    const COLORREF ink = ColorToRGB(fore);
    if (GetChecked()) {
        HBRUSH brush = CreateSolidBrush(ink);
        HPEN pen = CreatePen(PS_SOLID, 2, ink);
        HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
        const Integer cy = all.Height() / 2;
        if (GetGrouped()) {
            Ellipse(dc, 8, cy - 3, 15, cy + 4);
        } else {
            POINT tick[3] = {{7, cy}, {10, cy + 3}, {16, cy - 4}};
            Polyline(dc, tick, 3);
        }
        // GDI doesn't delete an object that is still selected, so the old brush and pen go back
        // first.
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(brush);
        DeleteObject(pen);
    }
    c->Font()->Assign(Font());
    c->Font()->SetColor(fore);
    c->Brush()->SetStyle(bsClear);
    const TRect tb = textBounds_;
    RECT r{tb.Left, tb.Top, tb.Right + 2, tb.Bottom};
    const UnicodeString text = actionClient_ ? actionClient_->Caption() : UnicodeString();
    UINT flags = DT_SINGLELINE | DT_LEFT;
    TVUXMenuCustomBar* menu = Menu();
    // The caption still holds its ampersand; this flag keeps the underline off until the menu
    // shows accelerators.
    if (menu && !menu->ShowAccelerators()) flags |= DT_HIDEPREFIX;
    SelectObject(dc, c->Font()->Handle());
    SetTextColor(dc, ink);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), Integer(text.size()), &r, flags);
    if (GetHasShortCut()) {
        // The shortcut column ends 16 pixels from the edge: in a row 200 wide, a shortcut of 40
        // takes 144 to 184, clear of the sub-menu arrow that starts at 190.
        RECT s{all.Right - shortCutBounds_.Width() - 16, tb.Top, all.Right - 16, tb.Bottom};
        const UnicodeString& sc = actionClient_->ShortCutText();
        DrawTextW(dc, sc.c_str(), Integer(sc.size()), &s, DT_SINGLELINE | DT_RIGHT);
    }
    if (actionClient_ && actionClient_->HasVisibleItems()) {
        HBRUSH brush = CreateSolidBrush(ink);
        HPEN pen = CreatePen(PS_SOLID, 1, ink);
        HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
        const Integer cy = all.Height() / 2, x = all.Right - 10;
        POINT tri[3] = {{x, cy - 4}, {x + 4, cy}, {x, cy + 4}};
        Polygon(dc, tri, 3);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(brush);
        DeleteObject(pen);
    }
    c->Brush()->SetStyle(bsSolid);
}
