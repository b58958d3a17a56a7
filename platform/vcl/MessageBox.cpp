// MessageBoxW over a dialog form of our own: layout from the measured text, the icon drawn with
// the canvas, push buttons as custom controls, keyboard handling through the form's dialog keys.

#include "platform/vcl/MessageBox.h"

#include "platform/vcl/Forms.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>
#include <atomic>
#include <cwctype>

namespace {

// Shows a modal message box and plays the matching sound. MessageBoxW first puts the request to
// the modal responder and builds a dialog only when no answer comes back. The dialog is a form on
// the stack filled with an optional icon, the wrapped text and a row of buttons. A click, Space,
// Return, Escape or an accelerator letter ends in a modal result on the form, and that result is
// what the caller gets. The icon kind also chooses the sound, which MessageBeep sends to an
// installed hook or else to the window back end.
std::atomic<vcl::BeepHook> g_beepHook{nullptr};

constexpr int kMargin = 16, kIconSize = 32, kGap = 12, kButtonWidth = 88, kButtonHeight = 26, kButtonGap = 8,
              kMaxTextWidth = 420, kMinClientWidth = 220;

struct ButtonSpec {
    int id;
    const char16_t* caption; // '&' marks the accelerator letter
    const char16_t* name;
};

// The order here is the left-to-right order on screen and the order the default-button flags count
// in. The list is never empty, and the layout and default index in MessageBoxW depend on that.
std::vector<ButtonSpec> ButtonsOf(UINT type) {
    const ButtonSpec ok{IDOK, u"OK", u"OK"}, cancel{IDCANCEL, u"Cancel", u"Cancel"},
        abort{IDABORT, u"&Abort", u"Abort"}, retry{IDRETRY, u"&Retry", u"Retry"},
        ignore{IDIGNORE, u"&Ignore", u"Ignore"}, yes{IDYES, u"&Yes", u"Yes"}, no{IDNO, u"&No", u"No"},
        tryAgain{IDTRYAGAIN, u"&Try Again", u"TryAgain"}, cont{IDCONTINUE, u"&Continue", u"Continue"};
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_ABORTRETRYIGNORE:
        return {abort, retry, ignore};
    case MB_YESNOCANCEL:
        return {yes, no, cancel};
    case MB_YESNO:
        return {yes, no};
    case MB_RETRYCANCEL:
        return {retry, cancel};
    case MB_CANCELTRYCONTINUE:
        return {cancel, tryAgain, cont};
    // MB_OK is zero and lands here, as does any type value without a case of its own.
    default:
        return {ok};
    }
}

class TMessageForm;

// A push button: raised face, the focus frame, the caption with its accelerator underlined.
class TMessageButton : public TCustomControl {
public:
    TMessageButton(TComponent* owner, int id) : TCustomControl(owner), id_(id) {
        SetTabStop(true);
        // Paint fills the whole rectangle, so nothing behind the button has to be drawn first.
        controlStyle_ += csOpaque;
    }
    int Id() const { return id_; }
    // Return presses this button when no button has the focus; it also gets the dark frame.
    bool isDefault = false;
    // Upper case, because the form compares it with the upper-cased typed character; 0 means the
    // caption has no marked letter.
    WideChar accelerator = 0;
    void Press();
    void Dispatch(TMessage& m) override {
        switch (m.Msg) {
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The frame depends on the focus, so a change needs a repaint; the message still goes
            // on to the base class.
            Invalidate();
            break;
        case WM_KEYDOWN:
            if (m.WParam == VK_SPACE) {
                Press();
                // Space is used up here and does not reach the base class.
                return;
            }
            break;
        }
        TCustomControl::Dispatch(m);
    }

protected:
    void Paint() override {
        TCanvas* c = Canvas();
        const TRect r = Rect(0, 0, Width(), Height());
        // HandleAllocated comes first because Handle() would create the window just to answer a
        // question about focus.
        const bool focused = HandleAllocated() && GetFocus() == Handle();
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(r);
        c->Brush()->SetColor(focused || isDefault ? cl3DDkShadow : clBtnShadow);
        c->FrameRect(r);
        if (focused) {
            c->FrameRect(Rect(1, 1, Width() - 1, Height() - 1));
        }
        c->Font()->Assign(Font());
        c->Font()->SetColor(clBtnText);
        c->Brush()->SetStyle(bsClear);
        TRect tr = r;
        UnicodeString text = Caption();
        // Without tfNoPrefix the '&' is not shown but underlines the letter after it.
        c->TextRect(tr, text, TTextFormat{tfCenter, tfVerticalCenter, tfSingleLine});
    }
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TCustomControl::MouseUp(button, shift, x, y);
        // Coordinates are relative to the button, so dragging off and letting go cancels the
        // click: on a button 88 wide, x = 87 presses and x = 88 does not.
        if (button == mbLeft && x >= 0 && y >= 0 && x < Width() && y < Height()) Press();
    }
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TCustomControl::MouseDown(button, shift, x, y);
        if (button == mbLeft && CanFocus()) SetFocus();
    }

private:
    int id_;
};

// The icon of a message kind, painted on the form's surface.
class TMessageIcon : public TGraphicControl {
public:
    TMessageIcon(TComponent* owner, UINT kind) : TGraphicControl(owner), kind_(kind) {}

protected:
    void Paint() override {
        TCanvas* c = Canvas();
        const int s = kIconSize;
        c->Pen()->SetColor(clBlack);
        UnicodeString mark;
        TColor ink = clWhite;
        // The stop icon draws its cross with the pen and returns; the other kinds choose a
        // character and share the text drawing below.
        switch (kind_) {
        case MB_ICONHAND:
            c->Brush()->SetColor(TColor(RGB(200, 30, 30)));
            c->Ellipse(0, 0, s, s);
            c->Pen()->SetColor(clWhite);
            c->Pen()->SetWidth(3);
            c->MoveTo(10, 10);
            c->LineTo(s - 10, s - 10);
            c->MoveTo(s - 10, 10);
            c->LineTo(10, s - 10);
            c->Pen()->SetWidth(1);
            return;
        case MB_ICONEXCLAMATION:
            c->Brush()->SetColor(TColor(RGB(250, 200, 20)));
            // With s = 32 the corners are (16, 1), (31, 30) and (0, 30).
            c->Polygon({TPoint{s / 2, 1}, TPoint{s - 1, s - 2}, TPoint{0, s - 2}});
            mark = u"!";
            ink = clBlack;
            break;
        case MB_ICONQUESTION:
            c->Brush()->SetColor(TColor(RGB(30, 90, 200)));
            c->Ellipse(0, 0, s, s);
            mark = u"?";
            break;
        default:
            c->Brush()->SetColor(TColor(RGB(30, 90, 200)));
            c->Ellipse(0, 0, s, s);
            mark = u"i";
            break;
        }
        c->Font()->SetColor(ink);
        c->Font()->SetStyle(TFontStyles{fsBold});
        c->Font()->SetSize(14);
        c->Brush()->SetStyle(bsClear);
        TRect r = Rect(0, 2, s, s);
        c->TextRect(r, mark, TTextFormat{tfCenter, tfVerticalCenter, tfSingleLine});
    }

private:
    UINT kind_;
};

// The text, wrapped into its rectangle.
class TMessageText : public TGraphicControl {
public:
    TMessageText(TComponent* owner, UnicodeString text) : TGraphicControl(owner), text_(std::move(text)) {}

protected:
    void Paint() override {
        TCanvas* c = Canvas();
        c->Font()->Assign(Font());
        c->Brush()->SetStyle(bsClear);
        TRect r = Rect(0, 0, Width(), Height());
        UnicodeString text = text_;
        // Word breaking and the literal '&' must match the flags in MeasureText, or the lines
        // would not fit the rectangle measured for them.
        c->TextRect(r, text, TTextFormat{tfLeft, tfWordBreak, tfNoPrefix});
    }

private:
    UnicodeString text_;
};

class TMessageForm : public TForm {
public:
    // The form has no owner component, since it lives on the caller's stack; the window it belongs
    // to is given separately by OwnerWindow.
    TMessageForm(HWND owner, UINT type) : TForm(nullptr), owner_(owner), type_(type) {
        SetScaled(true);
        SetBorderStyle(bsDialog);
        SetBorderIcons(TBorderIcons{biSystemMenu});
        SetKeyPreview(false);
        if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) SetFormStyle(fsStayOnTop);
    }
    // In screen order. The form is their owner component and frees them, so these are plain
    // pointers.
    std::vector<TMessageButton*> buttons;
    // The result Escape gives. 0 means the box cannot be dismissed without choosing a button, as
    // with Yes/No.
    int cancelId = 0;

    void Dispatch(TMessage& m) override {
        if (m.Msg == CM_DIALOGKEY) {
            if (m.WParam == VK_RETURN) {
                // The focused button wins over the default one, so tabbing to another button and
                // pressing Return picks that button.
                TMessageButton* b = Focused();
                if (!b)
                    for (TMessageButton* d : buttons)
                        if (d->isDefault) b = d;
                if (b) b->Press();
                m.Result = 1;
                return;
            }
            if (m.WParam == VK_ESCAPE) {
                // Without a cancel result Escape does nothing, but it still counts as handled.
                if (cancelId) SetModalResult(cancelId);
                m.Result = 1;
                return;
            }
        } else if (m.Msg == CM_DIALOGCHAR) {
            const auto ch = std::towupper(wint_t(m.WParam));
            for (TMessageButton* b : buttons)
                if (b->accelerator && wint_t(b->accelerator) == ch) {
                    b->Press();
                    m.Result = 1;
                    return;
                }
        }
        TForm::Dispatch(m);
    }
    bool CloseQuery() override {
        // The frame's close button counts as Cancel only where there is one.
        if (ModalResult() == mrCancel && !cancelId) {
            // Clears the refused result so that the dialog stays open with no answer recorded.
            SetModalResult(mrNone);
            return false;
        }
        return TForm::CloseQuery();
    }

protected:
    // Checked again on each call, because the owner window may have been destroyed since the form
    // was built.
    HWND OwnerWindow() override { return owner_ && IsWindow(owner_) ? owner_ : nullptr; }

private:
    TMessageButton* Focused() {
        for (TMessageButton* b : buttons)
            if (b->HandleAllocated() && GetFocus() == b->Handle()) return b;
        return nullptr;
    }
    HWND owner_;
    UINT type_;
};

// Only records the answer; the form's modal loop ends once the result is set. A button without a
// parent form does nothing.
void TMessageButton::Press() {
    if (auto* f = dynamic_cast<TCustomForm*>(GetParentForm(this))) f->SetModalResult(id_);
}

// The text's size when wrapped at the widest line the dialog allows.
SIZE MeasureText(TFont* font, const UnicodeString& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font->Handle());
    RECT r{0, 0, kMaxTextWidth, 0};
    // DT_CALCRECT draws nothing and only adjusts r to the size the wrapped text needs.
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    // The font must be out of the device context before that is deleted; the font itself still
    // belongs to the TFont.
    SelectObject(dc, old);
    DeleteDC(dc);
    // At least 1 by 1, so an empty message still gives the label a real size.
    return {std::max<LONG>(r.right - r.left, 1), std::max<LONG>(r.bottom - r.top, 1)};
}

} // namespace

namespace vcl {
BeepHook SetBeepHook(BeepHook hook) {
    // Swaps in one atomic step and returns the previous hook, so a caller can put it back later.
    return g_beepHook.exchange(hook);
}
} // namespace vcl

BOOL MessageBeep(UINT type) {
    // Loaded once into a local, so a hook removed meanwhile cannot turn the call into one through
    // null.
    if (vcl::BeepHook hook = g_beepHook.load()) {
        hook(type);
        return 1;
    }
    // The desktop's sound of the kind (the sound theme's names), through the window back end.
    const char* id = "bell";
    // 0xFFFFFFFF asks for the simple beep and carries no icon bits, so it keeps "bell".
    if (type != 0xFFFFFFFF) switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            id = "dialog-error";
            break;
        case MB_ICONQUESTION:
            id = "dialog-question";
            break;
        case MB_ICONEXCLAMATION:
            id = "dialog-warning";
            break;
        case MB_ICONASTERISK:
            id = "dialog-information";
            break;
        default:
            break;
        }
    if (auto backend = win::GetWindowBackend()) backend->Bell(id);
    return 1;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const UnicodeString body = text ? UnicodeString(text) : UnicodeString();
    const UnicodeString title = caption ? UnicodeString(caption) : UnicodeString(u"Error");
    // Only a window of this process can own the dialog.
    if (owner && (!IsWindow(owner) || !win::IsLocalWindowHandle(owner))) owner = nullptr;
    vcl::ModalRequest request;
    request.kind = vcl::ModalRequest::MessageBox;
    request.text = body;
    request.caption = title;
    request.flags = type;
    request.owner = owner;
    // An answer from the responder is returned as it is: no form is built and no sound is played.
    if (auto answer = vcl::AskModalResponder(request)) return int(*answer);

    TMessageForm form(owner, type);
    form.SetName(u"MessageBox");
    form.SetCaption(title);
    form.Brush()->SetColor(clWindow);
    const UINT iconKind = type & MB_ICONMASK;
    int x = kMargin;
    const SIZE textSize = MeasureText(form.Font(), body);
    if (iconKind) {
        auto* icon = new TMessageIcon(&form, iconKind);
        icon->SetBounds(kMargin, kMargin, kIconSize, kIconSize);
        icon->SetParent(&form);
        // With an icon the text starts at 16 + 32 + 12 = 60 instead of 16.
        x += kIconSize + kGap;
    }
    // Text shorter than the icon is centred beside it: 20 high gives 16 + (32 - 20) / 2 = 22.
    // Taller text, or text without an icon, starts at the margin.
    const int textTop = kMargin + std::max(0, (kIconSize - int(textSize.cy)) / 2 * (iconKind ? 1 : 0));
    auto* label = new TMessageText(&form, body);
    label->SetName(u"Text");
    label->SetBounds(x, textTop, textSize.cx, textSize.cy);
    label->SetParent(&form);

    const std::vector<ButtonSpec> specs = ButtonsOf(type);
    // Three buttons take 3 * 88 + 2 * 8 = 280.
    const int buttonsWidth = int(specs.size()) * kButtonWidth + int(specs.size() - 1) * kButtonGap;
    const int clientWidth =
        std::max({kMinClientWidth, x + int(textSize.cx) + kMargin, buttonsWidth + 2 * kMargin});
    const int contentBottom = std::max(textTop + int(textSize.cy), iconKind ? kMargin + kIconSize : 0);
    const int buttonTop = contentBottom + kMargin + 8;
    const int clientHeight = buttonTop + kButtonHeight + kMargin;
    // The flag bits hold a zero-based index: MB_DEFBUTTON2 gives 1. It is limited to the last
    // button, so MB_DEFBUTTON4 on a three-button box gives 2 and the lookup in form.buttons stays
    // in range.
    const int defIndex = std::min(int((type & MB_DEFMASK) >> 8), int(specs.size()) - 1);
    // The row is aligned right: two buttons (184) in a client width of 220 start at 220 - 16 - 184
    // = 20.
    int bx = clientWidth - kMargin - buttonsWidth;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        auto* b = new TMessageButton(&form, specs[i].id);
        b->SetName(specs[i].name);
        b->SetCaption(specs[i].caption);
        for (const char16_t* p = specs[i].caption; *p; ++p)
            if (p[0] == u'&' && p[1]) b->accelerator = WideChar(std::towupper(wint_t(p[1])));
        b->isDefault = int(i) == defIndex;
        b->SetBounds(bx, buttonTop, kButtonWidth, kButtonHeight);
        b->SetParent(&form);
        bx += kButtonWidth + kButtonGap;
        form.buttons.push_back(b);
        if (specs[i].id == IDCANCEL) form.cancelId = IDCANCEL;
    }
    // A lone OK button has nothing to cancel, so Escape answers OK.
    if (specs.size() == 1 && specs[0].id == IDOK) form.cancelId = IDOK;
    form.SetActiveControl(form.buttons[std::size_t(defIndex)]);

    // Size the frame around the client area, then centre on the owner (else the work area) and
    // keep it on that monitor.
    RECT frame{0, 0, clientWidth, clientHeight};
    // The window must exist before its styles can be read for the frame size.
    form.HandleNeeded();
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(form.Handle(), GWL_STYLE)), 0,
                       DWORD(GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE)));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    TRect over = Screen->WorkAreaRect();
    RECT ownerRect;
    // A hidden or minimised owner has no useful position, so the work area is used instead.
    // GetWindowRect comes last, so ownerRect is read only after it was filled.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner) && GetWindowRect(owner, &ownerRect))
        over = {ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom};
    int left = over.Left + (over.Width() - w) / 2, top = over.Top + (over.Height() - h) / 2;
    if (TMonitor* m = Screen->MonitorFromRect(Bounds(left, top, w, h))) {
        const TRect work = m->WorkareaRect();
        // The left and top limits are applied last, so a dialog larger than the work area keeps
        // its top left corner visible.
        left = std::max(work.Left, std::min(left, work.Right - w));
        top = std::max(work.Top, std::min(top, work.Bottom - h));
    }
    form.SetBounds(left, top, w, h);

    // Must come before ShowModal, which returns only after the dialog is answered.
    if (iconKind) MessageBeep(iconKind);
    const Integer result = form.ShowModal();
    // A positive result is the button's id; anything else is reported as Cancel.
    return result > 0 ? int(result) : IDCANCEL;
}
