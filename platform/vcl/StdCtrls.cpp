/*
 * Wraps the system's edit window as controls, with the window holding the text and the fields
 * holding the settings that must outlast it. CreateParams and CreateWnd turn those fields into
 * styles and messages whenever a window is made. A setter stores its field first, then either
 * sends a message to the live window or has it made again, when the setting is a creation style.
 * Most other calls go through Send, which creates the window on demand. The memo adds a string
 * list that computes its lines from the text on each call and keeps no copy.
 */
#include "platform/vcl/StdCtrls.h"

#include "platform/gdi/EditControl.h"
#include "platform/win/Messages.h"
#include "platform/win/WinClipboard.h"
#include "platform/win/WinScroll.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TCustomEdit)
ZOLV_CLASS_IMPL(TEdit)
ZOLV_CLASS_IMPL(TCustomMemo)
ZOLV_CLASS_IMPL(TMemo)

// ---- TCustomEdit ------------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 121, 23);
    SetTabStop(true);
    SetColor(clWindow);
}

// The order matters: the base fills the whole structure from scratch, then CreateSubClass puts in
// the system edit's class data, and the styles are added to what the base chose.
void TCustomEdit::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    CreateSubClass(params, WC_EDITW);
    params.Style |= WS_TABSTOP | ES_AUTOHSCROLL;
    params.ExStyle |= WS_EX_CLIENTEDGE;
    if (readOnly_) params.Style |= ES_READONLY;
    if (numbersOnly_) params.Style |= ES_NUMBER;
    if (!hideSelection_) params.Style |= ES_NOHIDESEL;
    if (charCase_ == ecUpperCase) params.Style |= ES_UPPERCASE;
    if (charCase_ == ecLowerCase) params.Style |= ES_LOWERCASE;
    if (alignment_ == taCenter) params.Style |= ES_CENTER;
    if (alignment_ == taRightJustify) params.Style |= ES_RIGHT;
}

void TCustomEdit::CreateWnd() {
    TWinControl::CreateWnd();
    // These settings have no creation style, so each new window has to be told them again. A limit
    // of 0 asks for the edit's own maximum, not for an empty field.
    Send(EM_SETLIMITTEXT, WPARAM(maxLength_), 0);
    if (passwordChar_) Send(EM_SETPASSWORDCHAR, passwordChar_, 0);
    if (!textHint_.empty()) Send(EM_SETCUEBANNER, 0, LPARAM(textHint_.c_str()));
    // Cleared last, so that a new window starts as unmodified whatever its set-up did.
    Send(EM_SETMODIFY, 0, 0);
}

// Handle() makes the window if there is none, so a call through here can create it, and can throw
// when the control has no parent window. Callers that must not cause that test HandleAllocated
// first.
LRESULT TCustomEdit::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(Handle(), msg, wParam, lParam);
}

void TCustomEdit::Dispatch(TMessage& m) {
    // The edit notifies its parent with WM_COMMAND, and the parent's WMCommand sends it back here
    // as CN_COMMAND. The high word holds the notification code, the low word the control's
    // identifier.
    if (m.Msg == CN_COMMAND && HIWORD(m.WParam) == EN_CHANGE) {
        Change();
        m.Result = 0;
        return;
    }
    TWinControl::Dispatch(m);
}

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

namespace {
// The edit menu's items: caption, the message each sends to the edit window (as its tag).
constexpr UINT kSelectAllCommand = 0xFFFF;
struct EditMenuItem {
    const char16_t* caption;
    UINT message;
};
constexpr EditMenuItem kEditMenu[] = {
    {u"&Undo", WM_UNDO},
    {u"-", 0},
    {u"Cu&t", WM_CUT},
    {u"&Copy", WM_COPY},
    {u"&Paste", WM_PASTE},
    {u"&Delete", WM_CLEAR},
    {u"-", 0},
    {u"Select &All", kSelectAllCommand},
};
} // namespace

// Reached when neither a handler nor a popup menu took the right click. If no menu could be shown,
// the base passes the message on to the parent control.
void TCustomEdit::DefaultHandler(TMessage& m) {
    if (m.Msg == WM_CONTEXTMENU && HandleAllocated()) {
        // The platform's edit window shows its own menu instead of asking its parent.
        m.Result = PopupEditMenu(TPoint(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam))) ? 1 : 0;
        if (m.Result) return;
    }
    TWinControl::DefaultHandler(m);
}

bool TCustomEdit::PopupEditMenu(TPoint at) {
    if (!HandleAllocated()) return false;
    // The menu's commands act on the selection, so the edit takes the focus first, as it would on
    // a left click.
    if (!Focused() && CanFocus()) SetFocus();
    // Built on first use and reused, so the enabled states are worked out again below at each
    // showing. Separators carry the tag 0 and get no click handler.
    if (!editMenu_) {
        editMenu_ = std::make_unique<TPopupMenu>(nullptr);
        for (const EditMenuItem& e : kEditMenu) {
            auto* item = new TMenuItem(editMenu_.get());
            item->SetCaption(e.caption);
            item->SetTag(NativeInt(e.message));
            if (e.message) item->OnClick = TNotifyEvent(this, &TCustomEdit::EditMenuClick);
            editMenu_->Items()->Add(item);
        }
    }
    DWORD a = 0, b = 0;
    Send(EM_GETSEL, WPARAM(&a), LPARAM(&b));
    // The style is tested besides the field, as a window can be switched to read-only by a message
    // that bypasses SetReadOnly.
    const bool selected = a != b,
               writable = !readOnly_ && !(GetWindowLongW(Handle(), GWL_STYLE) & ES_READONLY);
    // With a password character set, Cut and Copy are disabled, while Delete stays available
    // because it puts nothing on the clipboard.
    const bool secret = Send(EM_GETPASSWORDCHAR) != 0;
    const Integer length = GetTextLen();
    for (Integer i = 0; i < editMenu_->Items()->Count(); ++i) {
        TMenuItem* item = editMenu_->Items()->Items(i);
        bool enabled = true;
        switch (UINT(item->Tag())) {
        case WM_UNDO:
            enabled = writable && Send(EM_CANUNDO) != 0;
            break;
        case WM_CUT:
            enabled = writable && selected && !secret;
            break;
        case WM_COPY:
            enabled = selected && !secret;
            break;
        case WM_PASTE:
            enabled = writable && IsClipboardFormatAvailable(CF_UNICODETEXT);
            break;
        case WM_CLEAR:
            enabled = writable && selected;
            break;
        case kSelectAllCommand:
            // Disabled when everything is already selected: with 5 characters, a selection of 0 to
            // 5 disables it and 0 to 3 leaves it enabled.
            enabled = length > 0 && !(a == 0 && Integer(b) >= length);
            break;
        default:
            break;
        }
        item->SetEnabled(enabled);
    }
    // A menu asked for from the keyboard has no pointer position and arrives as (-1, -1).
    if (at.X == -1 && at.Y == -1) at = ClientToScreen(TPoint(0, Height()));
    editMenu_->SetPopupComponent(this);
    return editMenu_->Popup(at.X, at.Y);
}

// The window is tested again, since the choice runs after the menu has closed. Select All has a
// tag of its own because EM_SETSEL needs parameters that a tag cannot carry.
void TCustomEdit::EditMenuClick(TObject* sender) {
    auto* item = dynamic_cast<TMenuItem*>(sender);
    if (!item || !HandleAllocated()) return;
    const UINT message = UINT(item->Tag());
    if (message == kSelectAllCommand)
        SelectAll();
    else
        Send(message);
}

Integer TCustomEdit::SelStart() {
    DWORD a = 0, b = 0;
    // The ends are fetched through pointers, because the message's return value packs them into 16
    // bits each and fails for positions above 65535.
    Send(EM_GETSEL, WPARAM(&a), LPARAM(&b));
    return Integer(a);
}

// Both ends are set to the same position, so an existing selection is dropped and the caret moves
// there. To select a range, call this first and SetSelLength after it.
void TCustomEdit::SetSelStart(Integer value) {
    Send(EM_SETSEL, WPARAM(value), LPARAM(value));
}

Integer TCustomEdit::SelLength() {
    DWORD a = 0, b = 0;
    Send(EM_GETSEL, WPARAM(&a), LPARAM(&b));
    return Integer(b - a);
}

// Keeps the start and moves the end: start 3 and value 4 select 3 to 7. A negative value counts as
// 0 and leaves just the caret.
void TCustomEdit::SetSelLength(Integer value) {
    Integer start = SelStart();
    Send(EM_SETSEL, WPARAM(start), LPARAM(start + std::max(0, value)));
    Send(EM_SCROLLCARET, 0, 0);
}

UnicodeString TCustomEdit::SelText() {
    DWORD a = 0, b = 0;
    Send(EM_GETSEL, WPARAM(&a), LPARAM(&b));
    return GetText().substr(a, b - a);
}

// Replaces the selected range, or inserts at the caret when nothing is selected.
void TCustomEdit::SetSelText(const UnicodeString& text) {
    Send(EM_REPLACESEL, 0, LPARAM(text.c_str()));
}

void TCustomEdit::SelectAll() {
    Send(EM_SETSEL, 0, -1);
}

void TCustomEdit::ClearSelection() {
    Send(WM_CLEAR, 0, 0);
}

void TCustomEdit::CopyToClipboard() {
    Send(WM_COPY, 0, 0);
}

void TCustomEdit::CutToClipboard() {
    Send(WM_CUT, 0, 0);
}

void TCustomEdit::PasteFromClipboard() {
    Send(WM_PASTE, 0, 0);
}

bool TCustomEdit::CanUndo() {
    return Send(EM_CANUNDO, 0, 0) != 0;
}

void TCustomEdit::Undo() {
    Send(WM_UNDO, 0, 0);
}

void TCustomEdit::ClearUndo() {
    Send(EM_EMPTYUNDOBUFFER, 0, 0);
}

// Without a window the answer is false, and asking does not create one.
bool TCustomEdit::Modified() {
    return HandleAllocated() && Send(EM_GETMODIFY, 0, 0) != 0;
}

void TCustomEdit::SetModified(bool value) {
    Send(EM_SETMODIFY, value, 0);
}

// The field serves the next CreateParams, the message the window that exists now. Both are needed,
// or the setting would be lost at a re-creation or have no effect until one.
void TCustomEdit::SetReadOnly(bool value) {
    readOnly_ = value;
    if (HandleAllocated()) Send(EM_SETREADONLY, value, 0);
}

void TCustomEdit::SetMaxLength(Integer value) {
    maxLength_ = std::max(0, value);
    if (HandleAllocated()) Send(EM_SETLIMITTEXT, WPARAM(maxLength_), 0);
}

void TCustomEdit::SetPasswordChar(WideChar value) {
    passwordChar_ = value;
    if (HandleAllocated()) Send(EM_SETPASSWORDCHAR, value, 0);
}

// CreateParams turns this into a style for window creation, so a live window is made again. Its
// text survives, because DestroyWnd saves it.
void TCustomEdit::SetNumbersOnly(bool value) {
    numbersOnly_ = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomEdit::SetCharCase(TEditCharCase value) {
    charCase_ = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomEdit::SetAlignment(TAlignment value) {
    alignment_ = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomEdit::SetTextHint(const UnicodeString& value) {
    textHint_ = value;
    if (HandleAllocated()) Send(EM_SETCUEBANNER, 0, LPARAM(textHint_.c_str()));
}

void TCustomEdit::SetHideSelection(bool value) {
    hideSelection_ = value;
    if (HandleAllocated()) RecreateWnd();
}

// ---- The memo's lines -------------------------------------------------------------------------

// The lines of the memo's text, changed through the window (EM_REPLACESEL), so each change
// is one EN_CHANGE and can be undone like typing.
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}

    // Returns the line without its break. An index that Span does not find ends in Error.
    UnicodeString Get(Integer index) const override {
        auto [start, end] = Span(index);
        return Text().substr(std::size_t(start), std::size_t(end - start));
    }
    // Counts breaks, taking CR LF as one by skipping a CR that an LF follows. "a\r\nb" starts at 1
    // and reaches 2; "a\r\n" also reaches 2 and drops to 1 for its final break.
    Integer GetCount() const override {
        UnicodeString t = Text();
        if (t.empty()) return 0;
        Integer n = 1;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] == u'\n' || (t[i] == u'\r' && (i + 1 >= t.size() || t[i + 1] != u'\n'))) ++n;
        // A break at the very end starts no line of its own.
        if (t.back() == u'\n' || t.back() == u'\r') --n;
        return n;
    }
    void Put(Integer index, const UnicodeString& s) override {
        auto [start, end] = Span(index);
        Replace(start, end, s);
    }
    void Insert(Integer index, const UnicodeString& s) override {
        Integer count = GetCount();
        if (index < 0 || index > count) Error(index);
        // Before an existing line, the new text goes in at that line's start and brings its own
        // break, which pushes the old line down.
        if (index < count) {
            Replace(Span(index).first, Span(index).first, s + u"\r\n");
            return;
        }
        UnicodeString t = Text();
        Integer at = Integer(t.size());
        // A last line without a break must get one first, or the new text would join it: adding
        // "b" to "a" inserts "\r\nb\r\n" after the a.
        bool needsBreak = !t.empty() && t.back() != u'\n' && t.back() != u'\r';
        Replace(at, at, (needsBreak ? u"\r\n" : u"") + s + u"\r\n");
    }
    void Delete(Integer index) override {
        auto [start, end] = Span(index);
        UnicodeString t = Text();
        Integer next = end;
        if (next < Integer(t.size()) && t[std::size_t(next)] == u'\r') ++next;
        if (next < Integer(t.size()) && t[std::size_t(next)] == u'\n') ++next;
        Replace(start, next, {});
    }
    void Clear() override { memo_->SetText({}); }
    void SetText(UnicodeStringView text) override {
        // Every line break becomes the control's CR LF.
        UnicodeString t;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\r' || text[i] == u'\n') {
                t += u"\r\n";
                // The LF of a CR LF pair is skipped, as the pair was written already. "a\rb\r\nc"
                // becomes "a\r\nb\r\nc".
                if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            } else {
                t.push_back(text[i]);
            }
        }
        memo_->SetText(t);
    }
    UnicodeString GetText() const override {
        UnicodeString t = Text();
        // Like every string list, each line ends with a break.
        if (!t.empty() && t.back() != u'\n') t += u"\r\n";
        return t;
    }

protected:
    // Painting is held back during a batch of changes, and one repaint follows at its end. Without
    // a window there is nothing to hold back, and Handle() would create one.
    void SetUpdateState(bool updating) override {
        if (!memo_->HandleAllocated()) return;
        SendMessageW(memo_->Handle(), WM_SETREDRAW, !updating, 0);
        if (!updating) memo_->Invalidate();
    }

private:
    UnicodeString Text() const { return memo_->GetText(); }
    std::pair<Integer, Integer> Span(Integer index) const {
        UnicodeString t = Text();
        Integer line = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= t.size(); ++i) {
            bool brk = i == t.size() || t[i] == u'\n' || t[i] == u'\r';
            if (!brk) continue;
            if (line == index) return {Integer(start), Integer(i)};
            if (i == t.size()) break;
            if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
            start = i + 1;
            ++line;
        }
        Error(index);
    }
    // EM_REPLACESEL works on the selection, so the range is selected first. The user's own
    // selection is lost and the caret ends after the new text.
    void Replace(Integer from, Integer to, const UnicodeString& s) {
        HWND h = memo_->Handle();
        SendMessageW(h, EM_SETSEL, WPARAM(from), LPARAM(to));
        SendMessageW(h, EM_REPLACESEL, 0, LPARAM(s.c_str()));
    }
    TCustomMemo* memo_;
};

// ---- TCustomMemo ------------------------------------------------------------------------------

TCustomMemo::TCustomMemo(TComponent* owner)
    : TCustomEdit(owner), lines_(std::make_unique<TMemoStrings>(this)) {
    SetBounds(0, 0, 185, 89);
}

TCustomMemo::~TCustomMemo() = default;

// Copies the lines into the memo's own list and does not keep the given one; null changes nothing.
void TCustomMemo::SetLines(TStrings* value) {
    if (value) lines_->Assign(value);
}

void TCustomMemo::CreateParams(TCreateParams& params) {
    TCustomEdit::CreateParams(params);
    // An edit wraps its lines when ES_AUTOHSCROLL is absent, so the style the base class set is
    // removed here and put back just for an unwrapped memo.
    params.Style = (params.Style & ~ES_AUTOHSCROLL) | ES_MULTILINE | ES_AUTOVSCROLL;
    if (!wordWrap_) params.Style |= ES_AUTOHSCROLL;
    if (wantReturns_) params.Style |= ES_WANTRETURN;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) params.Style |= WS_VSCROLL;
    // Wrapped text needs no horizontal bar.
    if ((scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) && !wordWrap_) params.Style |= WS_HSCROLL;
}

void TCustomMemo::Dispatch(TMessage& m) {
    if (m.Msg == WM_GETDLGCODE) {
        TCustomEdit::Dispatch(m);
        // Tab and Enter stay the dialog's unless the memo wants them.
        if (!wantTabs_) m.Result &= ~DLGC_EDIT_WANTTAB;
        // An edit that claims all keys would take Enter from the dialog. Tab is added after this,
        // so clearing the flag cannot undo it.
        if (!wantReturns_) m.Result &= ~DLGC_EDIT_WANTALLKEYS;
        if (wantTabs_) m.Result |= DLGC_EDIT_WANTTAB;
        return;
    }
    // The character is swallowed as well as the dialog code changed, so an Enter or Tab that still
    // reaches the memo inserts nothing.
    if (m.Msg == WM_CHAR && ((m.WParam == u'\t' && !wantTabs_) || (m.WParam == u'\r' && !wantReturns_))) {
        m.Result = 0;
        return;
    }
    TCustomEdit::Dispatch(m);
}

TPoint TCustomMemo::CaretPos() {
    DWORD a = 0, b = 0;
    Send(EM_GETSEL, WPARAM(&a), LPARAM(&b));
    // The caret is the selection's moving end; EM_GETSEL gives the range, so its end is taken.
    Integer line = Integer(Send(EM_LINEFROMCHAR, WPARAM(b), 0));
    // Both messages count lines as shown, wrapped ones included. With a line starting at 10 and
    // the caret at 14, the column is 4.
    Integer start = Integer(Send(EM_LINEINDEX, WPARAM(line), 0));
    return TPoint{Integer(b) - start, line};
}

void TCustomMemo::SetCaretPos(const TPoint& value) {
    // A negative line is raised to 0 because -1 would mean the caret's current line. A line past
    // the last gives -1, and the end of the text is used instead.
    LRESULT start = Send(EM_LINEINDEX, WPARAM(std::max(0, value.Y)), 0);
    if (start < 0) start = Send(WM_GETTEXTLENGTH, 0, 0);
    LRESULT pos = start + std::max(0, value.X);
    Send(EM_SETSEL, WPARAM(pos), LPARAM(pos));
    Send(EM_SCROLLCARET, 0, 0);
}

void TCustomMemo::SetScrollBars(TScrollStyle value) {
    scrollBars_ = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomMemo::SetWordWrap(bool value) {
    wordWrap_ = value;
    if (HandleAllocated()) RecreateWnd();
}
