/*
 * Gives a single-line edit a delayed search event, and puts a multi-line edit into a container
 * with skinned scroll bars. A text change in TVUXEdit reaches TVUXEditSearchMode, which restarts a
 * timer that ends in OnSearch. TVUXMemo hosts a TVUXInnerMemo that reports its messages and
 * changes upwards; the memo then copies the edit window's scroll state to its two bars, and a
 * bar's scroll event travels back down as a scroll message. The scrolling_ flag keeps the two
 * directions apart. The memo opens its editor in the constructor, since its property methods go
 * straight to it.
 */
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.PopupMenu.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/Messages.h"
#include "platform/win/WinScroll.h"

#include <algorithm>

// In the TVUXEdit list, Text is written through TVUXEdit::SetText and not the base setter, so a
// write through the property also restarts the search delay.
ZOLV_PUBLISHED(
    TVUXEditSearchMode,
    rtl::Prop(u"Active", &TVUXEditSearchMode::Active, &TVUXEditSearchMode::SetActive).Default(false),
    rtl::Prop(u"Delay", &TVUXEditSearchMode::Delay, &TVUXEditSearchMode::SetDelay).Default(500))
ZOLV_PUBLISHED(
    TVUXEdit,
    rtl::Prop(u"AutoHeight", &TVUXCustomEdit::AutoHeight, &TVUXCustomEdit::SetAutoHeight).Default(true),
    rtl::Prop(u"Borders", &TVUXCustomEdit::Borders, &TVUXCustomEdit::SetBorders).Default(true),
    rtl::Prop(u"MaxLength", &TVUXCustomTextEdit::MaxLength, &TVUXCustomTextEdit::SetMaxLength).Default(0),
    rtl::Prop(u"NumbersOnly", &TVUXCustomTextEdit::NumbersOnly, &TVUXCustomTextEdit::SetNumbersOnly)
        .Default(false),
    rtl::Prop(u"PasswordChar", &TVUXCustomTextEdit::PasswordChar, &TVUXCustomTextEdit::SetPasswordChar)
        .Default(false),
    rtl::Prop(u"ReadOnly", &TVUXCustomTextEdit::ReadOnly, &TVUXCustomTextEdit::SetReadOnly).Default(false),
    rtl::Prop(u"SearchMode", &TVUXEdit::SearchMode, &TVUXEdit::SetSearchMode),
    rtl::Prop(u"Style", &TVUXCustomEdit::Style, &TVUXCustomEdit::SetStyle),
    rtl::Prop(u"StyleButton", &TVUXCustomEdit::StyleButton, &TVUXCustomEdit::SetStyleButton),
    rtl::Prop(u"Text", &TVUXCustomTextEdit::Text, &TVUXEdit::SetText),
    rtl::Prop(u"TextHint", &TVUXCustomTextEdit::TextHint, &TVUXCustomTextEdit::SetTextHint))
ZOLV_CLASS_IMPL(TVUXInnerMemo)
ZOLV_PUBLISHED(TVUXMemo,
               rtl::Prop(u"Borders", &TVUXCustomEdit::Borders, &TVUXCustomEdit::SetBorders).Default(true),
               rtl::Prop(u"ReadOnly", &TVUXMemo::GetReadOnly, &TVUXMemo::SetReadOnly).Default(false),
               rtl::Prop(u"Style", &TVUXCustomEdit::Style, &TVUXCustomEdit::SetStyle),
               rtl::Prop(u"StyleScrollBar", &TVUXMemo::StyleScrollBar, &TVUXMemo::SetStyleScrollBar))

// ---- TVUXEditSearchMode ----

TVUXEditSearchMode::TVUXEditSearchMode(TVUXEdit* edit) : edit_(edit) {}

TVUXEditSearchMode::~TVUXEditSearchMode() = default;

// Goes through the setters, so a value that really differs cancels a pending search here. The
// source's own running timer is not carried over.
void TVUXEditSearchMode::Assign(TPersistent* source) {
    auto* s = dynamic_cast<TVUXEditSearchMode*>(source);
    if (!s) return TPersistent::Assign(source);
    SetActive(s->active_);
    SetDelay(s->delay_);
}

// A change in either direction drops a pending search; switching on does not start one until the
// text changes.
void TVUXEditSearchMode::SetActive(bool value) {
    if (active_ == value) return;
    active_ = value;
    Changed();
}

void TVUXEditSearchMode::SetDelay(Integer value) {
    // Limited before the comparison, so 9000 is stored as 5000 and setting 9000 again changes
    // nothing.
    value = std::clamp<Integer>(value, 0, 5000);
    if (delay_ == value) return;
    delay_ = value;
    Changed();
}

void TVUXEditSearchMode::Changed() {
    timer_.reset();
    spent_.reset();
}

// Every change discards the running timer and starts a new one, so a burst of typing gives one
// search: with a delay of 500, changes at 0, 200 and 400 search once at 900. A delay of 0 searches
// within the call itself.
void TVUXEditSearchMode::DataChanged() {
    if (!active_) return;
    Changed();
    if (delay_ == 0) {
        edit_->DoSearch();
        return;
    }
    timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TVUXEditSearchMode::TimerHandler),
                                         Cardinal(delay_), true);
}

void TVUXEditSearchMode::TimerHandler(TObject*) {
    // Disabled so that it fires only once. The timer is parked in spent_ instead of being
    // destroyed here, because this handler is called by that very timer; Changed frees it later.
    timer_->SetEnabled(false);
    spent_ = std::move(timer_);
    edit_->DoSearch();
}

// ---- TVUXEdit ----

TVUXEdit::TVUXEdit(TComponent* owner)
    : TVUXCustomTextEdit(owner), searchMode_(std::make_unique<TVUXEditSearchMode>(this)) {}

TVUXEdit::~TVUXEdit() {
    // Ends a pending search while the edit it points to is still whole. SetText tests searchMode_
    // for null.
    searchMode_.reset();
}

void TVUXEdit::SetText(const UnicodeString& value) {
    // Only a real change restarts the delay: copying the text into the inner editor echoes
    // it back here, and with a delay of 0 it would search twice.
    const bool changed = value != Text();
    TVUXCustomTextEdit::SetText(value);
    if (changed && searchMode_) searchMode_->DataChanged();
}

void TVUXEdit::DoSearch() {
    if (OnSearch) OnSearch(this);
}

// Escape is claimed only while there is something to clear. In an empty box, or with search mode
// off, it keeps its usual meaning, such as closing a dialog.
bool TVUXEdit::TakesEscape() {
    return searchMode_->Active() && !Text().empty();
}

// The base class goes first and can use up the key by zeroing it, in which case the text stays.
// Clearing goes through SetText, so it also leads to a search, now with empty text.
void TVUXEdit::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomTextEdit::KeyDown(key, shift);
    if (key == VK_ESCAPE && TakesEscape()) {
        SetText(UnicodeString());
        key = 0;
    }
}

void TVUXEdit::Dispatch(TMessage& m) {
    // Result 1 tells the VCL that the control wants this key itself. Without it the form could
    // take Escape for its cancel button before KeyDown sees it.
    if (m.Msg == CM_WANTSPECIALKEY && m.WParam == VK_ESCAPE && TakesEscape()) {
        m.Result = 1;
        return;
    }
    TVUXCustomTextEdit::Dispatch(m);
}

// ---- TVUXInnerMemo ----

TVUXInnerMemo::TVUXInnerMemo(TComponent* owner) : TMemo(owner) {}

// Null when the owner is not a TVUXMemo, so callers test the result.
TVUXMemo* TVUXInnerMemo::GetContainer() const {
    return dynamic_cast<TVUXMemo*>(Owner());
}

TWinControl* TVUXInnerMemo::GetInnerContainer() {
    return GetContainer();
}

void TVUXInnerMemo::CreateParams(TCreateParams& params) {
    TMemo::CreateParams(params);
    params.ExStyle &= ~WS_EX_CLIENTEDGE;
}

// Calls the edit's underlying window procedure directly, past WndProc and Dispatch, so a scroll
// sent by TVUXMemo::Scroll does not come back as a request to update the bars.
LRESULT TVUXInnerMemo::CallDefault(UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(DefWndProc(), Handle(), msg, wParam, lParam);
}

void TVUXInnerMemo::Change() {
    if (TVUXMemo* c = GetContainer()) c->InnerChanged();
    TMemo::Change();
}

void TVUXInnerMemo::WndProc(TMessage& m) {
    TMemo::WndProc(m);
    // Besides moves and scrolls, the caret moving (keys, mouse, selection) and a new text
    // scroll the edit without telling its parent, so the bars look again after every message
    // but painting; they change only when the edit's scroll state did.
    switch (m.Msg) {
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case WM_TIMER:
    case WM_SETCURSOR:
    case WM_NCHITTEST:
        return;
    }
    if (TVUXMemo* c = GetContainer()) c->UpdateScrollBars();
}

void TVUXInnerMemo::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_NCCALCSIZE:
        // All of the window is client area: the edit keeps its scroll ranges, the skinned
        // bars of the container show them.
        m.Result = 0;
        return;
    // With the whole window as client area there is no frame or native bar left to paint.
    case WM_NCPAINT:
        m.Result = 0;
        return;
    case WM_NCHITTEST:
        // At design time the mouse passes through to the container beneath, so the memo is picked
        // and not its inner editor. Otherwise every point is client area, also where native bars
        // would be.
        m.Result = IsDesigning() ? HTTRANSPARENT : HTCLIENT;
        return;
    case WM_CONTEXTMENU:
        // The container is asked first, so a menu attached to the memo takes precedence over the
        // edit's own.
        SetFocus();
        if (TVUXMemo* c = GetContainer())
            m.Result = c->Perform(WM_CONTEXTMENU, WPARAM(c->Handle()), m.LParam);
        // Nobody took it: the memo's own menu.
        if (m.Result == 0) {
            acInstallMenuEngine();
            m.Result = PopupEditMenu(TPoint(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam))) ? 1 : 0;
        }
        return;
    }
    TMemo::Dispatch(m);
}

// ---- TVUXMemo ----

TVUXMemo::TVUXMemo(TComponent* owner) : TVUXCustomEdit(owner) {
    SetAutoHeight(false);
    controlStyle_ += csOpaque;
    SetDoubleBuffered(true);
    SetTabStop(true);
    // Made before the bars, because CreateScrollBar hands it to each of them.
    styleScrollBar_ = rtl::New<TVUXStyleScrollBar>(this);
    hbar_ = CreateScrollBar(sbHorizontal);
    vbar_ = CreateScrollBar(sbVertical);
    SetBounds(Left(), Top(), 185, 90);
    // The memo's editor lives as long as the memo, also at design time.
    EditorOpen();
    if (TVUXInnerMemo* m = GetInnerMemo()) m->SetScrollBars(ssNone);
}

// The editor goes first, since its messages call back into UpdateScrollBars, which uses the bars.
// The bars are not deleted here: they were created with this memo as their owner.
TVUXMemo::~TVUXMemo() {
    FreeEditor();
    delete styleScrollBar_;
    styleScrollBar_ = nullptr;
}

void TVUXMemo::AfterConstruction() {
    TVUXCustomEdit::AfterConstruction();
}

// A bar starts hidden and disabled. CalculateContent shows it when the scroll style asks for it,
// and UpdateScrollBars enables it when there is something to scroll.
TVUXScrollBar* TVUXMemo::CreateScrollBar(TScrollBarKind kind) {
    auto* bar = rtl::New<TVUXScrollBar>(static_cast<TComponent*>(this));
    bar->SetKind(kind);
    bar->SetStyle(styleScrollBar_);
    bar->SetVisible(false);
    bar->SetEnabled(false);
    bar->SetParent(this);
    bar->OnScroll = TScrollEvent(this, &TVUXMemo::ScrollBarHandler);
    return bar;
}

TWinControl* TVUXMemo::CreateEditor() {
    return new TVUXInnerMemo(this);
}

// The unchecked cast relies on CreateEditor, which makes nothing but a TVUXInnerMemo. It is null
// while there is no editor.
TVUXInnerMemo* TVUXMemo::GetInnerMemo() const {
    return static_cast<TVUXInnerMemo*>(editor_);
}

TStrings* TVUXMemo::GetLines() const {
    return GetInnerMemo()->Lines();
}

bool TVUXMemo::GetReadOnly() const {
    return GetInnerMemo()->ReadOnly();
}

// The inner memo holds the only copy of this state; the container just refreshes the editor's
// styles and its own painting after a change.
void TVUXMemo::SetReadOnly(bool value) {
    if (value == GetReadOnly()) return;
    GetInnerMemo()->SetReadOnly(value);
    EditorUpdateStyles();
    Invalidate();
}

TScrollStyle TVUXMemo::GetScrollBars() const {
    return GetInnerMemo()->ScrollBars();
}

void TVUXMemo::SetScrollBars(TScrollStyle value) {
    if (GetScrollBars() == value) return;
    GetInnerMemo()->SetScrollBars(value);
    FullRefresh();
    AdjustSize();
}

TPoint TVUXMemo::GetCaretPos() {
    return GetInnerMemo()->CaretPos();
}

void TVUXMemo::SetCaretPos(const TPoint& value) {
    GetInnerMemo()->SetCaretPos(value);
}

UnicodeString TVUXMemo::GetSelLine() {
    const Integer line = GetCaretPos().Y;
    TStrings* lines = GetLines();
    return line >= 0 && line < lines->Count() ? lines->Get(line) : UnicodeString();
}

UnicodeString TVUXMemo::GetSelText() {
    return GetInnerMemo()->SelText();
}

void TVUXMemo::SetSelText(const UnicodeString& value) {
    GetInnerMemo()->SetSelText(value);
}

void TVUXMemo::InnerChanged() {
    Changed();
    UpdateScrollBars();
}

// With both bars shown, each stops short of the other and leaves a corner for the size grip. For
// an area of 200 by 100 and bars 17 thick, the vertical bar is at 183 with height 83, and the
// horizontal one at 83 with width 183. Without an editor both are hidden.
void TVUXMemo::CalculateContent(const TRect& r) {
    if (!hbar_ || !vbar_) return;
    const TScrollStyle s = editor_ ? GetScrollBars() : ssNone;
    const bool h = s == ssHorizontal || s == ssBoth, v = s == ssVertical || s == ssBoth;
    vbar_->SetBounds(r.Right - vbar_->Width(), r.Top, vbar_->Width(), r.Height() - (h ? hbar_->Height() : 0));
    hbar_->SetBounds(r.Left, r.Bottom - hbar_->Height(), r.Width() - (v ? vbar_->Width() : 0),
                     hbar_->Height());
    vbar_->SetVisible(v);
    hbar_->SetVisible(h);
    UpdateScrollBars();
}

// Depends on the bars' visibility, so CalculateContent has to have set it first. A client area of
// 185 by 90 with a 17 wide vertical bar gives the editor 2 to 166 across and 2 to 88 down.
TRect TVUXMemo::CalculateEditorPosition() {
    const TRect c = ClientRect();
    TRect r(c.Left + 2, c.Top + 2, c.Right - 2, c.Bottom - 2);
    if (vbar_ && vbar_->Visible()) r.Right -= vbar_->Width();
    if (hbar_ && hbar_->Visible()) r.Bottom -= hbar_->Height();
    return r;
}

// The corner where the two bars meet, empty unless both are visible. It is worked out from their
// bounds and so follows CalculateContent.
TRect TVUXMemo::GetSizeGripArea() {
    if (!hbar_->Visible() || !vbar_->Visible()) return TRect(0, 0, 0, 0);
    return TRect(hbar_->Left() + hbar_->Width(), hbar_->Top(), vbar_->Left() + vbar_->Width(),
                 hbar_->Top() + hbar_->Height());
}

void TVUXMemo::DrawContent(TCanvas* canvas) {
    styleScrollBar_->DrawSizeGripArea(canvas->Handle(), GetSizeGripArea());
}

void TVUXMemo::UpdateScrollBars() {
    // While a bar scrolls the edit, the edit's notice comes before its new state.
    if (scrolling_) return;
    TVUXInnerMemo* m = GetInnerMemo();
    for (TVUXScrollBar* bar : {hbar_, vbar_}) {
        if (!bar) continue;
        SCROLLINFO info{};
        info.fMask = SIF_ALL;
        if (!m || !m->HandleAllocated() || !bar->Visible() ||
            !GetScrollInfo(m->Handle(), bar == hbar_ ? SB_HORZ : SB_VERT, &info)) {
            bar->SetEnabled(false);
            continue;
        }
        const TVUXScrollInfo now = bar->GetScrollInfo();
        // Handed on only when something differs, because this runs after nearly every message of
        // the edit and would otherwise redraw the bars each time.
        if (now.Min != info.nMin || now.Max != info.nMax || now.Page != Integer(info.nPage) ||
            now.Position != info.nPos)
            bar->SetScrollParams(info, true);
        // There is something to scroll only if a page is smaller than the range. Ten lines give 0
        // to 9: a page of 10 disables the bar, a page of 5 enables it.
        bar->SetEnabled(Integer(info.nPage) <= info.nMax);
    }
}

void TVUXMemo::ScrollBarHandler(TObject* sender, TScrollCode code, Integer& position) {
    Scroll(sender == hbar_ ? sbHorizontal : sbVertical, code, position);
}

void TVUXMemo::Scroll(TScrollBarKind kind, TScrollCode code, Integer& position) {
    TVUXInnerMemo* m = GetInnerMemo();
    if (!m || !m->HandleAllocated()) return;
    const int bar = kind == sbHorizontal ? SB_HORZ : SB_VERT;
    // Stores the new position in the edit's window without redrawing, before the scroll message is
    // sent.
    SetScrollPos(m->Handle(), bar, position, 0);
    scrolling_ = true;
    {
        // Clears the flag on every way out, also by an exception; left set, it would stop all
        // later updates of the bars.
        const rtl::ScopeExit cleanUp([&] { scrolling_ = false; });
        // The code is passed on as it is, since the TScrollCode values match the SB_ codes of the
        // scroll messages.
        m->CallDefault(kind == sbHorizontal ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(WORD(code), WORD(position)),
                       0);
    }
    // While the thumb is being dragged, the position stays what the bar reported. After other
    // codes the place where the edit really stopped is read back, as it may differ from the one
    // asked for.
    if (code == scTrack) return;
    position = GetScrollPos(m->Handle(), bar);
    UpdateScrollBars();
}

void TVUXMemo::SkinDataChanged() {
    // During destruction the bars and their style may already be on their way out, so nothing is
    // touched.
    if (GetIsDestroying()) return;
    if (hbar_) hbar_->SetStyle(styleScrollBar_);
    if (vbar_) vbar_->SetStyle(styleScrollBar_);
    TVUXCustomEdit::SkinDataChanged();
}

void TVUXMemo::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_COMMAND:
        TVUXCustomEdit::Dispatch(m);
        // The edit sends these notices to its parent when it scrolls. Those caused by Scroll
        // itself are ignored through scrolling_, and Scroll updates the bars afterwards.
        if (HIWORD(m.WParam) == EN_HSCROLL || HIWORD(m.WParam) == EN_VSCROLL) UpdateScrollBars();
        return;
    case WM_SETFOCUS:
        TVUXCustomEdit::Dispatch(m);
        // The container passes the focus on, so that typing reaches the inner editor.
        if (TVUXInnerMemo* e = GetInnerMemo(); e && e->CanFocus()) e->SetFocus();
        return;
    default:
        TVUXCustomEdit::Dispatch(m);
    }
}
