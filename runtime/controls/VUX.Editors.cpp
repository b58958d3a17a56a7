/*
 * Lays out, paints and drives skinned edit controls in which a container draws the background,
 * border and edit buttons while a real edit window sits inside it as a child. Layout runs through
 * Calculate: the buttons cut their widths off the right side, the content gets what remains, and
 * the editor is placed last. The text edit keeps its own copy of text, limits and selection,
 * pushes them into the inner edit and takes typed text back through the change event. The inner
 * edit hands keys and mouse events on to the container. The editor is opened once the container
 * has a window, and closing goes through a posted message.
 */
#include "runtime/controls/VUX.Editors.h"
#include "runtime/controls/VUX.PopupMenu.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Hints.h"
#include "platform/win/Messages.h"
#include "platform/win/WinClipboard.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXEditButtonSubControl)
ZOLV_PUBLISHED(
    TVUXEditButton, rtl::Prop(u"Caption", &TVUXEditButton::Caption, &TVUXEditButton::SetCaption),
    rtl::Prop(u"Enabled", &TVUXEditButton::Enabled, &TVUXEditButton::SetEnabled).Default(true),
    rtl::Prop(u"Hint", &TVUXEditButton::Hint, &TVUXEditButton::SetHint),
    rtl::Prop(u"ImageIndex", &TVUXEditButton::GetImageIndex, &TVUXEditButton::SetImageIndex).Default(-1),
    rtl::Prop(u"Visible", &TVUXEditButton::Visible, &TVUXEditButton::SetVisible).Default(true),
    rtl::Prop(u"Width", &TVUXEditButton::Width, &TVUXEditButton::SetWidth).Default(18))
ZOLV_CLASS_IMPL(TVUXEditButtons)
ZOLV_CLASS_IMPL(TVUXCustomEdit)
ZOLV_CLASS_IMPL(TVUXInnerEdit)
ZOLV_CLASS_IMPL(TVUXCustomTextEdit)

namespace {

// The right and bottom edges are exclusive, so two buttons that share an edge never both match:
// with 84 to 102 and 102 to 120, x = 102 belongs to the second.
bool vuxEditPtIn(const TRect& r, const TPoint& p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// A positive d shrinks the rectangle: 0, 0, 121, 21 with d = 2 becomes 2, 2, 119, 19.
TRect vuxEditInflate(const TRect& r, Integer d) {
    return TRect(r.Left + d, r.Top + d, r.Right - d, r.Bottom - d);
}

// A numbers-only text: digits and full stops, a minus sign only in front.
bool vuxEditIsNumberText(const UnicodeString& s) {
    // Checks characters, not the number they form: "-1.5", "1.2.3" and a lone "-" pass, while
    // "1-2" fails at index 1. An empty text passes because the loop never runs.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if ((c >= u'0' && c <= u'9') || c == u'.' || (c == u'-' && i == 0)) continue;
        return false;
    }
    return true;
}

} // namespace

TVUXTextSelection WideMakeSelection(Integer start, Integer length) {
    return TVUXTextSelection{start, length};
}

UINT vuxCloseInplaceMessage() {
    // Windows returns the same id for the same string, so one registration kept in a static is
    // enough. The id is known only at run time and cannot be a case label, which is why WndProc
    // compares it with an if.
    static const UINT message = RegisterWindowMessageW(reinterpret_cast<LPCWSTR>(u"WM_VINDEL_CLOSE_INPLACE"));
    return message;
}

// Line height of a font, as the text engine measures it.
static Integer vuxEditFontLineHeight(TFont* font) {
    // A memory device context needs no window, so the height can be measured before the control
    // has a handle. The old font must be selected back before the context is deleted, or the
    // control's font would still be in use by it.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font->Handle());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

// ---- TVUXEditButtonSubControl ----

void TVUXEditButtonSubControl::Calculate(const TRect& r, bool enabled) {
    TVUXButtonSubControl::Calculate(r, enabled);
}

void TVUXEditButtonSubControl::StateChanged() {
    TVUXButtonSubControl::StateChanged();
    // A hint on show may belong to the place the mouse just left; taking it down lets the next
    // CM_HINTSHOW choose the text for this button.
    if (State == msbsHover && Application) Application->CancelHint();
}

TControl* TVUXEditButtonSubControl::GetOwnerControl() {
    ComPtr<IVUXButtonEdit> edit;
    // Null when the owner does not offer IVUXButtonEdit, or when the object behind that interface
    // is not a control; callers have to allow for it.
    if (!Supports(Owner.Get(), edit)) return nullptr;
    return dynamic_cast<TControl*>(edit->ButtonsGetOwner());
}

bool TVUXEditButtonSubControl::GetOwnerEnabled() {
    TControl* c = GetOwnerControl();
    // Without an owner control there is nothing to disable the button, so it counts as enabled.
    return !c || c->Enabled();
}

// ---- TVUXEditButton ----

TVUXEditButton::TVUXEditButton(TCollection* collection) : TCollectionItem(collection) {
    // In a collection of another class the sub control is made without an owner.
    auto* buttons = dynamic_cast<TVUXEditButtons*>(collection);
    subControl_ = new TVUXEditButtonSubControl(buttons ? buttons->OwnerEdit() : nullptr);
    // Clicks are detected by the sub control and reach the item's OnClick through DoOnClick, which
    // copes with an unset handler.
    subControl_->OnClick = TNotifyEvent(this, &TVUXEditButton::DoOnClick);
}

TVUXEditButton::~TVUXEditButton() {
    delete subControl_;
}

void TVUXEditButton::Assign(TPersistent* source) {
    auto* b = dynamic_cast<TVUXEditButton*>(source);
    if (!b) return TCollectionItem::Assign(source);
    caption_ = b->caption_;
    hint_ = b->hint_;
    visible_ = b->visible_;
    width_ = b->width_;
    // Has to come before UpdateSubControl, which decides from the image index whether the caption
    // shows.
    subControl_->ImageIndex = b->GetImageIndex();
    UpdateSubControl();
    Changed(true);
}

void TVUXEditButton::SetCaption(const UnicodeString& value) {
    if (caption_ == value) return;
    caption_ = value;
    UpdateSubControl();
    Changed(false);
}

void TVUXEditButton::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    Changed(false);
}

void TVUXEditButton::SetImageIndex(Integer value) {
    if (subControl_->ImageIndex == value) return;
    subControl_->SetImageIndex(value);
    UpdateSubControl();
    Changed(false);
}

void TVUXEditButton::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    Changed(true);
}

void TVUXEditButton::SetWidth(Integer value) {
    if (width_ == value) return;
    width_ = value;
    Changed(true);
}

TVUXEditButtons* TVUXEditButton::GetCollection() const {
    return static_cast<TVUXEditButtons*>(Collection());
}

// Takes the button's width off the right end of r and leaves the rest for the next one. With
// r.Right at 120 and a width of 18 the button is given 102 to 120. A hidden button is still
// calculated, but with an empty rectangle.
void TVUXEditButton::Calculate(TRect& r) {
    const Integer w = visible_ ? width_ : 0;
    // The enabled state handed over combines the item's own flag with the owner's and is fixed at
    // layout time, so a change to either needs a new layout.
    subControl_->Calculate(TRect(r.Right - w, r.Top, r.Right, r.Bottom),
                           enabled_ && subControl_->GetOwnerEnabled());
    r.Right = subControl_->Bounds.Left;
}

void TVUXEditButton::UpdateSubControl() {
    // The caption shows only without an image; set directly, the collection refreshes once.
    subControl_->Caption = subControl_->ImageIndex < 0 ? caption_ : UnicodeString();
    subControl_->Invalidate();
}

void TVUXEditButton::DoOnClick(TObject* sender) {
    if (OnClick) OnClick(sender);
}

// ---- TVUXEditButtons ----

TVUXEditButtons::TVUXEditButtons(IVUXButtonEdit* owner)
    : TCollection(TVUXEditButton::ClassId()), owner_(owner) {}

TVUXEditButton* TVUXEditButtons::Add(const UnicodeString& caption) {
    TVUXEditButton* b = nullptr;
    {
        // The scope closes before the return, so adding the item and setting its caption lead to
        // one refresh instead of two.
        const rtl::UpdateScope update(*this);
        b = static_cast<TVUXEditButton*>(TCollection::Add());
        b->SetCaption(caption);
    }
    return b;
}

void TVUXEditButtons::Calculate(TRect& r) {
    // Last item first, because each one takes the right end of what is left: two buttons of 18 in
    // a space ending at 120 put item 1 at 102 to 120 and item 0 at 84 to 102, so the items read
    // left to right.
    for (Integer i = Count() - 1; i >= 0; --i)
        GetItem(i)->Calculate(r);
}

void TVUXEditButtons::Draw(HDC dc) {
    for (Integer i = 0; i < Count(); ++i) {
        TVUXEditButton* b = GetItem(i);
        if (b->Visible() && b->Width() > 0) b->SubControl()->Draw(dc);
    }
}

// Disabled buttons are found too, so their hints still show; a caller that cares checks bsfEnabled
// itself. When nothing is hit, button is set to null.
bool TVUXEditButtons::Find(const TPoint& p, TVUXEditButton*& button) {
    for (Integer i = Count() - 1; i >= 0; --i) {
        TVUXEditButton* b = GetItem(i);
        if (b->Visible() && vuxEditPtIn(b->SubControl()->Bounds, p)) {
            button = b;
            return true;
        }
    }
    button = nullptr;
    return false;
}

UnicodeString TVUXEditButtons::GetHint(const TPoint& p) {
    TVUXEditButton* b = nullptr;
    return Find(p, b) ? b->Hint() : UnicodeString();
}

void TVUXEditButtons::MouseDown(TMouseButton button, const TPoint& p) {
    // Goes to each sub control, not just the one under the point; the hit test is left to them.
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->SubControl()->MouseDown(button, p);
}

void TVUXEditButtons::MouseMove(TShiftState, const TPoint& p) {
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->SubControl()->MouseMove(p);
}

void TVUXEditButtons::MouseUp(TMouseButton button, const TPoint& p) {
    // A handler may change the collection: index by index, checked each time.
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->SubControl()->MouseUp(button, p);
}

void TVUXEditButtons::MouseLeave() {
    // Leaving is passed on as a move to InvalidPoint, so the sub controls need no separate leave
    // call.
    for (Integer i = 0; i < Count(); ++i)
        GetItem(i)->SubControl()->MouseMove(InvalidPoint);
}

TPersistent* TVUXEditButtons::GetOwner() const {
    if (owner_) return owner_->ButtonsGetOwner();
    return TCollection::GetOwner();
}

// The item is ignored, so Changed(true) and Changed(false) end in the same full refresh. A new
// layout is needed because a button's width also moves the content beside it.
void TVUXEditButtons::Update(TCollectionItem*) {
    if (owner_) owner_->FullRefresh();
}

// ---- TVUXCustomEdit ----

TVUXCustomEdit::TVUXCustomEdit(TComponent* owner) : TVUXCustomControl(owner) {
    // The control fills its whole client area when painting, so what lies behind it need not be
    // drawn first.
    controlStyle_ += csOpaque;
    SetTabStop(true);
    buttons_ = new TVUXEditButtons(this);
    imageLink_ = new TChangeLink();
    imageLink_->OnChange = TNotifyEvent(this, &TVUXCustomEdit::ImageChangeHandler);
    style_ = rtl::New<TVUXStyleEditor>(this);
    // Made here too: controls are often made with plain new, without AfterConstruction.
    styleButton_ = CreateStyleButton();
    // Until this is set, SetBounds leaves the height alone. The buttons must exist by now, since a
    // resize runs a layout that uses them.
    constructed_ = true;
    SetBounds(Left(), Top(), 121, 21);
}

TVUXCustomEdit::~TVUXCustomEdit() {
    // The window goes with this object: the editor is freed now, not from a posted message.
    FreeEditor();
    // The image list has to be released while the change link still exists, so this precedes its
    // deletion.
    if (buttonsImages_) vuxSetImageList(nullptr, buttonsImages_, imageLink_, this);
    delete buttons_;
    buttons_ = nullptr;
    delete imageLink_;
    delete styleButton_;
    delete style_;
}

void TVUXCustomEdit::AfterConstruction() {
    TVUXCustomControl::AfterConstruction();
}

TVUXStyleButton* TVUXCustomEdit::CreateStyleButton() {
    return rtl::New<TVUXStyleEditorButton>(this);
}

void TVUXCustomEdit::Notification(TComponent* component, TOperation operation) {
    TVUXCustomControl::Notification(component, operation);
    if (operation == opRemove && component == buttonsImages_ && buttonsImages_) {
        // The image list is already being destroyed, so just the pointer is dropped, without going
        // through vuxSetImageList.
        buttonsImages_ = nullptr;
        FullRefresh();
    }
}

void TVUXCustomEdit::SetButtonsImages(TCustomImageList* value) {
    if (value == buttonsImages_) return;
    vuxSetImageList(value, buttonsImages_, imageLink_, this);
    FullRefresh();
}

void TVUXCustomEdit::ImageChangeHandler(TObject*) {
    FullRefresh();
}

void TVUXCustomEdit::WndProc(TMessage& m) {
    if (m.Msg == vuxCloseInplaceMessage()) {
        // Arrives from the message queue after EditorClose, when the editor's own handlers have
        // returned. The container must repaint the area the editor covered.
        FreeEditor();
        Invalidate();
        m.Result = 0;
        return;
    }
    TVUXCustomControl::WndProc(m);
}

void TVUXCustomEdit::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case CM_ENABLEDCHANGED:
        TVUXCustomControl::Dispatch(m);
        // Buttons take their enabled state during layout, so it runs again although no size has
        // changed.
        Recalculate();
        EditorUpdateStyles();
        Invalidate();
        return;
    case CM_FONTCHANGED:
        TVUXCustomControl::Dispatch(m);
        // The inner edit measures its own font to find its height, so it must have the new font
        // before FullRefresh places it.
        EditorUpdateStyles();
        // Passing the current bounds is enough: SetBounds replaces the height with one worked out
        // from the new font.
        if (autoHeight_) SetBounds(Left(), Top(), Width(), Height());
        FullRefresh();
        return;
    case CM_HINTSHOW: {
        TVUXCustomControl::Dispatch(m);
        auto* info = reinterpret_cast<THintInfo*>(m.LParam);
        if (!info) return;
        TVUXEditButton* b = nullptr;
        if (buttons_->Find(info->CursorPos, b)) {
            // The hint follows the button, so moving to another one shows its own.
            info->CursorRect = b->SubControl()->Bounds;
            // A button without a hint leaves the text chosen by the base class in place.
            if (!b->Hint().empty()) info->HintStr = b->Hint();
        }
        return;
    }
    default:
        TVUXCustomControl::Dispatch(m);
    }
}

void TVUXCustomEdit::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // With auto height the requested height is overwritten. While loading, the given height is
    // kept, as the font and borders may not have been read yet.
    if (autoHeight_ && constructed_ && !GetIsLoading()) CalculateAutoHeight(height);
    TVUXCustomControl::SetBounds(left, top, width, height);
}

void TVUXCustomEdit::Resize() {
    TVUXCustomControl::Resize();
    Recalculate();
}

void TVUXCustomEdit::CreateHandle() {
    TVUXCustomControl::CreateHandle();
    // Layout comes before opening the editor, which then takes its position from current
    // rectangles and needs this window as its parent.
    Recalculate();
    EditorOpen();
}

Integer TVUXCustomEdit::CalculateTextHeight() {
    return vuxEditFontLineHeight(Font());
}

void TVUXCustomEdit::CalculateAutoHeight(Integer& height) {
    // The fixed 4 is a 2-pixel inset above and below the text; borders add two 1-pixel steps on
    // either side. A line height of 13 gives 21 with borders and 17 without.
    height = CalculateTextHeight() + 4 + (borders_ ? 4 : 0);
}

void TVUXCustomEdit::SetAutoHeight(bool value) {
    if (autoHeight_ == value) return;
    autoHeight_ = value;
    SetBounds(Left(), Top(), Width(), Height());
}

void TVUXCustomEdit::SetBorders(bool value) {
    if (borders_ == value) return;
    borders_ = value;
    SetBounds(Left(), Top(), Width(), Height());
    // Without auto height the size stays the same, yet the content rectangle moves, so the layout
    // is forced here.
    FullRefresh();
}

void TVUXCustomEdit::Recalculate() {
    // The destructor deletes the buttons, so a late resize must not start a layout.
    if (!GetIsDestroying()) Calculate(ClientRect());
}

void TVUXCustomEdit::FullRefresh() {
    Recalculate();
    Invalidate();
}

// With borders, a client area of 121 by 21 first shrinks to 1, 1, 120, 20; an 18-pixel button
// takes 102 to 120, and the second step leaves 2, 2, 101, 19 for the content. The buttons thus
// touch the border line while the content keeps a pixel away. The editor is placed last so that
// its position can depend on the content just calculated.
void TVUXCustomEdit::Calculate(const TRect& rect) {
    TRect r = rect;
    if (borders_) r = vuxEditInflate(r, 1);
    CalculateButtons(r);
    if (borders_) r = vuxEditInflate(r, 1);
    CalculateContent(r);
    EditorUpdateBounds();
}

void TVUXCustomEdit::CalculateButtons(TRect& r) {
    buttons_->Calculate(r);
}

TRect TVUXCustomEdit::CalculateEditorPosition() {
    // Spans the client area without leaving room for buttons; a class that needs other bounds for
    // its editor overrides this.
    return vuxEditInflate(ClientRect(), 2);
}

void TVUXCustomEdit::EditorUpdateBounds() {
    if (!editor_) return;
    TRect r = CalculateEditorPosition();
    if (editor_->AutoSize()) {
        // The first call lets the editor settle on its own height, which is read back and centred
        // by the second. In an area from 2 to 19 a height of 13 gives a top of (2 + 19 - 13) / 2 =
        // 4.
        editor_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        const Integer h = editor_->Height();
        const Integer top = (r.Top + r.Bottom - h) / 2;
        editor_->SetBounds(r.Left, top, r.Width(), h);
    } else {
        editor_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    }
}

bool TVUXCustomEdit::CanOpenEditor() {
    return !GetIsDesigning();
}

void TVUXCustomEdit::EditorOpen() {
    // Drops a close request still in the queue, which would otherwise free the editor soon after
    // this call. It runs before the early return so that an editor already open is kept as well.
    if (HandleAllocated()) TMessagesHelper::Remove(vuxCloseInplaceMessage(), Handle());
    if (editor_ || !CanOpenEditor()) return;
    editor_ = CreateEditor();
    if (!editor_) return;
    editor_->SetParent(this);
    EditorUpdateBounds();
    editor_->OnEnter = TNotifyEvent(this, &TVUXCustomEdit::EditorEnterHandler);
    editor_->OnExit = TNotifyEvent(this, &TVUXCustomEdit::EditorExitHandler);
    EditorUpdateStyles();
    editor_->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});
}

void TVUXCustomEdit::EditorClose() {
    if (!editor_) return;
    // Posting lets a handler of the editor ask for the close without the editor being deleted
    // beneath it. Without a window there is no queue to post to, so it is freed at once.
    if (HandleAllocated())
        PostMessageW(Handle(), vuxCloseInplaceMessage(), 0, 0);
    else
        FreeEditor();
}

void TVUXCustomEdit::FreeEditor() {
    // The member is cleared before the delete, so events raised while the editor goes down find no
    // editor and do not touch a half-destroyed object.
    TWinControl* e = editor_;
    editor_ = nullptr;
    delete e;
}

TColor TVUXCustomEdit::ContentColor() {
    // Read-only content gets the same colour as disabled content, while the text colour follows
    // Enabled alone.
    return style_->GetContentColor(Enabled() && !ShowsReadOnly());
}

void TVUXCustomEdit::EditorUpdateStyles() {
    if (!editor_) return;
    editor_->SetColor(ContentColor());
    editor_->Font()->Assign(Font());
    // Assign copies the colour along with the font, so the skin's text colour must be set after
    // it.
    editor_->Font()->SetColor(style_->GetTextColor(Enabled()));
}

void TVUXCustomEdit::EditorEnterHandler(TObject*) {
    Invalidate();
    // The sender is the container; users of the control never see the inner editor here.
    if (OnEnter) OnEnter(this);
}

void TVUXCustomEdit::EditorExitHandler(TObject*) {
    Invalidate();
    if (OnExit) OnExit(this);
}

void TVUXCustomEdit::DoEnter() {
    // With an inner editor its own enter event reports it.
    if (!editor_) TVUXCustomControl::DoEnter();
}

void TVUXCustomEdit::DoExit() {
    if (!editor_) TVUXCustomControl::DoExit();
}

bool TVUXCustomEdit::Focused() {
    // Focus normally sits in the child window, so the container counts as focused when its editor
    // is.
    return TVUXCustomControl::Focused() || IsEditorFocused();
}

bool TVUXCustomEdit::IsEditorFocused() {
    return editor_ && editor_->Focused();
}

void TVUXCustomEdit::GetTabOrderList(std::vector<TWinControl*>& list) {
    TVUXCustomControl::GetTabOrderList(list);
    // Leaves one tab stop per control. If the container stayed in the list, Shift+Tab from the
    // editor would land on it, and a text edit would send the focus straight back to the editor.
    if (editor_ && std::find(list.begin(), list.end(), editor_) != list.end())
        list.erase(std::remove(list.begin(), list.end(), static_cast<TWinControl*>(this)), list.end());
}

void TVUXCustomEdit::Changed() {
    // Silent while loading; the control still repaints.
    if (!GetIsLoading() && OnChange) OnChange(this);
    Invalidate();
}

void TVUXCustomEdit::AssignTextDrawParams(TCanvas* canvas) {
    canvas->Font()->Assign(Font());
    canvas->Font()->SetColor(style_->GetTextColor(Enabled()));
    canvas->Brush()->SetColor(ContentColor());
}

void TVUXCustomEdit::DrawEditorBackground(TCanvas* canvas, const TRect& r) {
    canvas->Brush()->SetColor(ContentColor());
    canvas->FillRect(r);
    if (borders_) {
        canvas->Brush()->SetColor(style_->GetColor(0));
        canvas->FrameRect(r);
    }
}

void TVUXCustomEdit::Paint() {
    TCanvas* canvas = Canvas();
    // Background first, buttons last, so the content cannot cover them.
    DrawEditorBackground(canvas, ClientRect());
    DrawContent(canvas);
    buttons_->Draw(canvas->Handle());
}

void TVUXCustomEdit::SkinDataChanged() {
    if (GetIsDestroying()) return;
    EditorUpdateStyles();
    TVUXCustomControl::SkinDataChanged();
    FullRefresh();
}

TCursor TVUXCustomEdit::GetCursor(const TPoint& p) {
    TVUXEditButton* b = nullptr;
    if (buttons_->Find(p, b) && b->SubControl()->GetFlag(bsfEnabled)) return crHandPoint;
    return TVUXCustomControl::GetCursor(p);
}

void TVUXCustomEdit::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseDown(button, shift, x, y);
    buttons_->MouseDown(button, TPoint{x, y});
}

void TVUXCustomEdit::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseMove(shift, x, y);
    buttons_->MouseMove(shift, TPoint{x, y});
}

void TVUXCustomEdit::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseUp(button, shift, x, y);
    buttons_->MouseUp(button, TPoint{x, y});
}

void TVUXCustomEdit::MouseLeave() {
    TVUXCustomControl::MouseLeave();
    buttons_->MouseLeave();
}

// ---- TVUXInnerEdit ----

TVUXInnerEdit::TVUXInnerEdit(TComponent* owner) : TEdit(owner) {
    SetAutoSize(true);
}

// Throws when the parent is missing or of another class, so callers test Parent() first; the edit
// has no parent until EditorOpen sets it.
TVUXCustomEdit* TVUXInnerEdit::GetContainer() {
    auto* c = dynamic_cast<TVUXCustomEdit*>(Parent());
    if (!c) throw EInvalidCast();
    return c;
}

void TVUXInnerEdit::CreateParams(TCreateParams& params) {
    TEdit::CreateParams(params);
    // The container draws the border, so the edit window's own sunken edge would be a second one.
    params.ExStyle &= ~WS_EX_CLIENTEDGE;
}

void TVUXInnerEdit::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // The height passed in is ignored under AutoSize; EditorUpdateBounds relies on reading the
    // real one back.
    if (AutoSize()) height = vuxEditFontLineHeight(Font());
    TEdit::SetBounds(left, top, width, height);
}

void TVUXInnerEdit::DoEnter() {
    TEdit::DoEnter();
    // Entering by mouse keeps the caret where the click put it; other ways in select the whole
    // text.
    if (AutoSelect && !ControlState().Contains(csLButtonDown)) SelectAll();
}

bool TVUXInnerEdit::AcceptsPaste() {
    // A read-only edit ignores pastes by itself, so there is nothing to check.
    if (!NumbersOnlyFlag || ReadOnly()) return true;
    UnicodeString paste = Clipboard()->AsText();
    // One line takes what comes before the first line break.
    if (auto br = paste.find_first_of(u"\r\n"); br != UnicodeString::npos) paste.resize(br);
    const UnicodeString text = GetText();
    const Integer start = SelStart(), end = start + SelLength();
    // Tests the text as it would be after the paste, not the pasted part alone: "-3" over the "2"
    // of "125" would give "1-35" and is refused, though "-3" is fine in an empty edit.
    return vuxEditIsNumberText(text.substr(0, std::size_t(start)) + paste + text.substr(std::size_t(end)));
}

void TVUXInnerEdit::KeyPress(WideChar& key) {
    if (NumbersOnlyFlag) {
        if (key == 8 || key == u'.') {
        } else if (key == u'-') {
            const UnicodeString text = GetText();
            // A minus is taken at the very front only, and not before another one: with "-5" and
            // the caret at 0 it is dropped, but with the old minus selected it replaces it.
            if (!(SelStart() == 0 && (SelLength() > 0 || text.empty() || text[0] != u'-'))) key = 0;
        } else if (key == 22) {
            // Ctrl+V arrives as this control character, so the paste is checked before the edit
            // acts on it.
            if (!AcceptsPaste()) key = 0;
        } else if (key < 32 && key != 13) {
            // Editing commands (copy, cut, select all, undo) are no characters.
        } else if (key < u'0' || key > u'9') {
            key = 0;
        }
    }
    // A single-line edit has no use for Enter and would beep. The container's KeyPress then sees
    // 0, but its KeyDown has already had the key.
    if (key == 13) key = 0;
    if (Parent()) GetContainer()->KeyPress(key);
}

void TVUXInnerEdit::KeyDown(Word& key, TShiftState shift) {
    TEdit::KeyDown(key, shift);
    // Shift+Insert pastes without producing a character, so KeyPress would miss it.
    if (key == VK_INSERT && shift.Contains(ssShift) && !AcceptsPaste()) key = 0;
    if (key && Parent()) GetContainer()->KeyDown(key, shift);
}

void TVUXInnerEdit::KeyUp(Word& key, TShiftState shift) {
    TEdit::KeyUp(key, shift);
    if (Parent()) GetContainer()->KeyUp(key, shift);
}

void TVUXInnerEdit::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TEdit::MouseDown(button, shift, x, y);
    // Mouse positions are relative to the edit, so its offset is added: a click at 3, 5 in an edit
    // placed at 2, 4 reaches the container as 5, 9.
    if (Parent()) GetContainer()->MouseDown(button, shift, x + Left(), y + Top());
}

void TVUXInnerEdit::MouseMove(TShiftState shift, Integer x, Integer y) {
    TEdit::MouseMove(shift, x, y);
    if (Parent()) GetContainer()->MouseMove(shift, x + Left(), y + Top());
}

void TVUXInnerEdit::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TEdit::MouseUp(button, shift, x, y);
    if (Parent()) GetContainer()->MouseUp(button, shift, x + Left(), y + Top());
}

void TVUXInnerEdit::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case CM_ENTER:
    case CM_EXIT:
        TEdit::Dispatch(m);
        if (Parent()) GetContainer()->Invalidate();
        return;
    case CM_WANTSPECIALKEY:
        // The container is asked first; the edit decides only about keys it does not claim.
        if (Parent()) m.Result = GetContainer()->Perform(CM_WANTSPECIALKEY, m.WParam, m.LParam);
        if (m.Result == 0) TEdit::Dispatch(m);
        return;
    case WM_PASTE:
        // Catches pastes that come without a key, such as one from a menu.
        if (!AcceptsPaste()) {
            m.Result = 0;
            return;
        }
        break;
    case WM_MBUTTONUP:
        // The middle-click paste brings text that was never checked.
        if (NumbersOnlyFlag) {
            m.Result = 0;
            return;
        }
        break;
    case WM_CONTEXTMENU:
        // Menu commands work on the focused edit's selection, so an edit without focus takes it
        // and selects its text first.
        if (!Focused()) {
            SetFocus();
            SelectAll();
        }
        if (Parent()) {
            TVUXCustomEdit* c = GetContainer();
            // The message is passed on with the container's handle, so the menu appears to be
            // asked for there.
            m.Result = c->Perform(WM_CONTEXTMENU, WPARAM(c->Handle()), m.LParam);
        }
        // Nobody took it: the edit's own menu.
        if (m.Result == 0) {
            acInstallMenuEngine();
            // These macros keep the sign, which matters on monitors left of or above the primary
            // one, where screen coordinates are negative.
            m.Result = PopupEditMenu(TPoint(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam))) ? 1 : 0;
        }
        return;
    case WM_NCHITTEST:
        if (IsDesigning()) {
            // In the designer, clicks fall through to the container beneath, so that it is
            // selected rather than its inner edit.
            m.Result = HTTRANSPARENT;
            return;
        }
        break;
    }
    TEdit::Dispatch(m);
}

// ---- TVUXCustomTextEdit ----

TVUXCustomTextEdit::TVUXCustomTextEdit(TComponent* owner) : TVUXCustomEdit(owner) {
    SetColor(clWindow);
}

bool TVUXCustomTextEdit::CanOpenEditor() {
    return TVUXCustomEdit::CanOpenEditor();
}

TVUXInnerEdit* TVUXCustomTextEdit::GetInnerEdit() const {
    // The cast is unchecked: an override of CreateEditor must return a TVUXInnerEdit or a class
    // derived from it. Null stays null.
    return static_cast<TVUXInnerEdit*>(editor_);
}

TWinControl* TVUXCustomTextEdit::CreateEditor() {
    auto* e = new TVUXInnerEdit(this);
    e->OnChange = TNotifyEvent(this, &TVUXCustomTextEdit::EditorDataChanged);
    return e;
}

void TVUXCustomTextEdit::EditorOpen() {
    const bool had = editor_ != nullptr;
    TVUXCustomEdit::EditorOpen();
    // State is pushed only into an editor made by this call; one that was already open keeps its
    // caret and selection.
    if (had || !editor_) return;
    UpdateEditorStyles();
    RestoreSelection();
}

void TVUXCustomTextEdit::EditorUpdateStyles() {
    if (TVUXInnerEdit* e = GetInnerEdit()) e->SetPasswordChar(password_ ? u'x' : 0);
    TVUXCustomEdit::EditorUpdateStyles();
}

void TVUXCustomTextEdit::UpdateEditorStyles() {
    // Pushes text, limits and the hint, whereas the similarly named EditorUpdateStyles sets
    // colours, font and password character. Does nothing without an editor; EditorOpen calls it
    // again once there is one.
    TVUXInnerEdit* e = GetInnerEdit();
    if (!e) return;
    e->NumbersOnlyFlag = numbersOnly_;
    e->SetMaxLength(maxLength_);
    e->SetReadOnly(readOnly_);
    // Only a different text is set: setting it moves the caret, and typing lands here too.
    if (e->GetText() != text_) e->SetText(text_);
    e->SetTextHint(textHint_);
}

void TVUXCustomTextEdit::CalculateContent(const TRect& r) {
    contentRect_ = r;
    textRect_ = vuxEditInflate(r, 2);
    UpdateEditorStyles();
}

void TVUXCustomTextEdit::EditorDataChanged(TObject*) {
    if (TVUXInnerEdit* e = GetInnerEdit()) SetText(e->GetText());
}

void TVUXCustomTextEdit::SetText(const UnicodeString& value) {
    // Ends the round trip with the inner edit. Setting "b" from code stores it and pushes it into
    // the edit, whose change event comes back here with "b" and stops, so OnChange is raised once.
    // That needs text_ to be assigned before UpdateEditorStyles runs.
    if (text_ == value) return;
    text_ = value;
    UpdateEditorStyles();
    Changed();
}

void TVUXCustomTextEdit::Loaded() {
    TVUXCustomEdit::Loaded();
    // Makes up for the change event held back during loading, after the base call has ended the
    // loading state.
    if (!text_.empty()) Changed();
}

void TVUXCustomTextEdit::SetTextHint(const UnicodeString& value) {
    if (textHint_ == value) return;
    textHint_ = value;
    UpdateEditorStyles();
    Invalidate();
}

void TVUXCustomTextEdit::SetMaxLength(Integer value) {
    if (maxLength_ == value) return;
    maxLength_ = value;
    UpdateEditorStyles();
}

void TVUXCustomTextEdit::SetNumbersOnly(bool value) {
    if (numbersOnly_ == value) return;
    numbersOnly_ = value;
    UpdateEditorStyles();
}

void TVUXCustomTextEdit::SetPasswordChar(bool value) {
    if (password_ == value) return;
    password_ = value;
    EditorUpdateStyles();
    UpdateEditorStyles();
    Invalidate();
}

void TVUXCustomTextEdit::SetReadOnly(bool value) {
    if (readOnly_ == value) return;
    readOnly_ = value;
    UpdateEditorStyles();
    EditorUpdateStyles();
    Invalidate();
}

TVUXTextSelection TVUXCustomTextEdit::GetSelection() {
    // Reading also refreshes the kept copy, which is what remains to answer with when there is no
    // editor.
    if (TVUXInnerEdit* e = GetInnerEdit()) selection_ = WideMakeSelection(e->SelStart(), e->SelLength());
    return selection_;
}

void TVUXCustomTextEdit::SetSelection(const TVUXTextSelection& value) {
    selection_ = value;
    RestoreSelection();
}

void TVUXCustomTextEdit::RestoreSelection() {
    if (TVUXInnerEdit* e = GetInnerEdit()) {
        // Setting the start collapses the selection, so the length has to follow it.
        e->SetSelStart(selection_.Start);
        e->SetSelLength(selection_.Length);
    }
}

namespace {
// The kept selection within the text.
TVUXTextSelection EditClampedSelection(const TVUXTextSelection& selection, std::size_t length) {
    // The kept selection may be older than the text: for a length of 6, start 4 with length 10
    // becomes 4 and 2, and start 8 with length 3 becomes 6 and 0.
    const Integer n = Integer(length);
    const Integer start = std::clamp<Integer>(selection.Start, 0, n);
    return WideMakeSelection(start, std::clamp<Integer>(selection.Length, 0, n - start));
}
} // namespace

UnicodeString TVUXCustomTextEdit::GetSelText() {
    if (TVUXInnerEdit* e = GetInnerEdit()) return e->SelText();
    // Without the inner editor the container's text and selection stand for it.
    const TVUXTextSelection s = EditClampedSelection(selection_, text_.size());
    return text_.substr(std::size_t(s.Start), std::size_t(s.Length));
}

void TVUXCustomTextEdit::SetSelText(const UnicodeString& value) {
    if (TVUXInnerEdit* e = GetInnerEdit()) {
        e->SetSelText(value);
        return;
    }
    const TVUXTextSelection s = EditClampedSelection(selection_, text_.size());
    UnicodeString text = text_;
    text.replace(std::size_t(s.Start), std::size_t(s.Length), value);
    SetText(text);
    // Leaves the caret behind the inserted text: replacing 2 characters at 1 in "abcdef" with "X"
    // gives "aXdef" and a selection of 2, 0.
    selection_ = WideMakeSelection(s.Start + Integer(value.size()), 0);
}

void TVUXCustomTextEdit::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_SETFOCUS:
        TVUXCustomEdit::Dispatch(m);
        if (TVUXInnerEdit* e = GetInnerEdit(); e && e->CanFocus()) {
            e->SetFocus();
            // Entering the edit may have selected all its text, so the kept selection is put back
            // after the focus change.
            RestoreSelection();
        }
        Invalidate();
        return;
    case WM_KILLFOCUS:
        TVUXCustomEdit::Dispatch(m);
        Invalidate();
        return;
    default:
        TVUXCustomEdit::Dispatch(m);
    }
}

void TVUXCustomTextEdit::DrawText(TCanvas* canvas, const TRect& r) {
    HDC dc = canvas->Handle();
    SetBkMode(dc, TRANSPARENT);
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    // DT_NOPREFIX keeps an ampersand in the text as it is instead of underlining the next
    // character.
    const UINT flags = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    // The hint shows only in an empty edit without focus.
    if (Focused() || !text_.empty()) {
        // Uses the same character as the inner edit's password setting, one for each character of
        // the text.
        const UnicodeString shown = password_ ? UnicodeString(text_.size(), u'x') : text_;
        SetTextColor(dc, ColorToRGB(canvas->Font()->Color()));
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(shown.c_str()), Integer(shown.size()), &rc, flags);
    } else if (!textHint_.empty()) {
        SetTextColor(dc, ColorToRGB(clGrayText));
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(textHint_.c_str()), Integer(textHint_.size()), &rc, flags);
    }
}

void TVUXCustomTextEdit::Paint() {
    TVUXCustomEdit::Paint();
    // An open editor shows the text in its own window; the container draws it only when there is
    // none, as in the designer.
    if (editor_) return;
    TCanvas* canvas = Canvas();
    AssignTextDrawParams(canvas);
    // DrawText calls GDI directly, so the font is selected into the device context by hand.
    SelectObject(canvas->Handle(), canvas->Font()->Handle());
    DrawText(canvas, textRect_);
    if (Focused() && !GetIsDesigning())
        acDrawFocusRect(canvas->Handle(), contentRect_, canvas->Font()->Color());
}
