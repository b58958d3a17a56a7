/*
 * Base classes and helpers that skinned controls share. A change of style, font or skin arrives at
 * SkinDataChanged, which updates the opaque flag, the size and the picture together. Mouse moves
 * add a control to one shared hover tracker, whose timer later finds that the pointer has gone and
 * sends MouseLeave. Windowed controls paint background first and content second, through an
 * off-screen bitmap when double buffered. Controls leave the tracker, object links and animations
 * when they are destroyed, because those lists hold them by pointer.
 */
#include "runtime/controls/VUX.Controls.h"

#include "platform/gdi/Painting.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Hints.h"
#include "platform/win/Process.h"
#include "platform/win/Threads.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Animation.h"
#include "runtime/controls/VUX.Graphics.Background.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.HintWindow.h"

#include <cstring>
#include <memory>

// All is written while the four sides agree, else the sides that differ from the default.
ZOLV_PUBLISHED(
    TVUXPadding,
    rtl::Prop(u"All", &TVUXPadding::GetAll, &TVUXPadding::SetAll).Stored(&TVUXPadding::IsAllStored),
    rtl::Prop(u"Bottom", &TVUXPadding::GetValue, &TVUXPadding::SetValue)
        .Index(0)
        .Stored(&TVUXPadding::IsValueStored),
    rtl::Prop(u"Left", &TVUXPadding::GetValue, &TVUXPadding::SetValue)
        .Index(1)
        .Stored(&TVUXPadding::IsValueStored),
    rtl::Prop(u"Right", &TVUXPadding::GetValue, &TVUXPadding::SetValue)
        .Index(2)
        .Stored(&TVUXPadding::IsValueStored),
    rtl::Prop(u"Top", &TVUXPadding::GetValue, &TVUXPadding::SetValue)
        .Index(3)
        .Stored(&TVUXPadding::IsValueStored))
ZOLV_DEFINE_ENUM_TYPE(TVUXBooleanValue, bvDefault, bvFalse, bvTrue)
ZOLV_CLASS_IMPL(TVUXLockablePersistent)
ZOLV_CLASS_IMPL(TVUXGraphicControl)
ZOLV_PUBLISHED(TVUXCustomControl,
               rtl::Prop(u"Padding", &TVUXCustomControl::Padding, &TVUXCustomControl::SetPadding)
                   .Stored(&TVUXCustomControl::IsPaddingStored),
               rtl::Prop(u"StyleSource", &TVUXCustomControl::StyleSource, &TVUXCustomControl::SetStyleSource))
ZOLV_CLASS_IMPL(TVUXContainer)
ZOLV_CLASS_IMPL(TVUXMouseTracking)
ZOLV_CLASS_IMPL(TVUXImageList)

// ---- Padding ----

TVUXPadding::TVUXPadding(Integer defaultValue)
    : values_{defaultValue, defaultValue, defaultValue, defaultValue}, default_(defaultValue) {}

// A source of another class, or null, is ignored without an error. The default is not copied, so
// the same sides may be written out for one object and not for the other. Changed runs even when
// the values were equal already.
void TVUXPadding::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TVUXPadding*>(source);
    if (!other) return;
    for (int i = 0; i < 4; ++i)
        values_[i] = other->values_[i];
    Changed();
}

// The single exit for change notices; without a handler the new values are just kept.
void TVUXPadding::Changed() {
    if (OnChanged) OnChanged(this);
}

// Tells whether there is anything to write at all: either All or at least one side.
bool TVUXPadding::HasStoredValues() const {
    if (IsAllStored()) return true;
    for (int i = 0; i < 4; ++i)
        if (IsValueStored(i)) return true;
    return false;
}

// The index is 0 for bottom, 1 for left, 2 for right and 3 for top, as in the published
// properties. It is not range checked.
void TVUXPadding::SetValue(Integer index, Integer value) {
    if (values_[index] == value) return;
    values_[index] = value;
    Changed();
}

bool TVUXPadding::IsAllAssigned() const {
    return values_[0] == values_[1] && values_[0] == values_[2] && values_[0] == values_[3];
}

// Returns 0 when the sides differ, so 0 alone does not prove that all sides are 0. Sides of 3, 3,
// 3 and 5 read as 0.
Integer TVUXPadding::GetAll() const {
    return IsAllAssigned() ? values_[0] : 0;
}

void TVUXPadding::SetAll(Integer value) {
    // Both tests are needed: with sides 0, 3, 3 and 3 the first value already equals a new 0, yet
    // the other three must still be set.
    if (IsAllAssigned() && values_[0] == value) return;
    for (auto& v : values_)
        v = value;
    Changed();
}

// Excludes IsValueStored, so All and single sides are not written together. With a default of 0,
// four sides of 4 store just All; sides 4, 4, 4 and 0 store the three that are 4.
bool TVUXPadding::IsAllStored() const {
    return IsAllAssigned() && values_[0] != default_;
}

bool TVUXPadding::IsValueStored(Integer index) const {
    return !IsAllAssigned() && values_[index] != default_;
}

void TVUXPadding::SetMargins(const TRect& r) {
    SetBottom(r.Bottom);
    SetLeft(r.Left);
    SetRight(r.Right);
    SetTop(r.Top);
}

// ---- Lockable option objects ----

void TVUXLockablePersistent::Assign(TPersistent* source) {
    // The lock is held while the fields are copied, so the changes they report are gathered and
    // lead to one DoChanged at the end.
    const rtl::UpdateScope update(*this);
    DoAssign(source);
}

void TVUXLockablePersistent::DoAssign(TPersistent* source) {
    // TPersistent::Assign raises an error for null; here null leaves the object as it is.
    if (!source) return;
    // TPersistent::Assign asks the source's AssignTo and raises when neither side knows the other.
    TPersistent::Assign(source);
}

// Calls nest: each one needs its own EndUpdate, and notices wait until the outermost lock is
// released.
void TVUXLockablePersistent::BeginUpdate() {
    ++lockCount_;
}

void TVUXLockablePersistent::EndUpdate() {
    // A surplus EndUpdate is ignored, which keeps the count from going negative and letting a
    // later BeginUpdate fail to lock.
    if (lockCount_ <= 0) return;
    --lockCount_;
    if (lockCount_ == 0 && !pending_.Empty()) Changed(pending_);
}

void TVUXLockablePersistent::Changed(TVUXControlChanges changes) {
    // Changes accumulate as a set, so the same change reported five times under a lock is
    // delivered once.
    pending_ += changes;
    if (lockCount_ > 0) return;
    const TVUXControlChanges all = pending_;
    // Emptied before DoChanged runs. If DoChanged reports a further change, that one starts from
    // an empty set and does not deliver the old ones again.
    pending_ = TVUXControlChanges();
    DoChanged(all);
}

// ---- Hover tracker ----

namespace {
std::unique_ptr<TVUXMouseTracking> gTracker;

// Takes a control out of the lists that point to it. It may run twice for one control, from
// BeforeDestruction and from the destructor. The tracker and the animation manager are tested
// first so that a dying control does not create them.
void ForgetControl(TObject* control) {
    if (gTracker) gTracker->Remove(control);
    ObjectLinks()->RemoveObject(control);
    if (AnimationManagerExists()) AnimationManager().Remove(control);
}
} // namespace

// Creates the tracker on first use; callers borrow the pointer and must not delete it.
TVUXMouseTracking* MouseTracker() {
    if (!gTracker) {
        gTracker.reset(rtl::New<TVUXMouseTracking>());
    }
    return gTracker.get();
}

void TVUXMouseTracking::AfterConstruction() {
    TVUXTimerList::AfterConstruction();
    // In milliseconds: a control learns that the pointer has left at the next tick, about a
    // twentieth of a second later.
    SetInterval(50);
}

TVUXMouseTracking::~TVUXMouseTracking() {
    Hook(false);
}

namespace {
// The leave messages are named one by one because they lie outside the client and non-client mouse
// ranges.
bool IsPointerMessage(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK) ||
           m == WM_MOUSELEAVE || m == WM_NCMOUSELEAVE;
}

LRESULT TrackerMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    // For this hook a nonzero wParam means that the message is being removed from the queue.
    // Messages that are merely peeked at stay there and would otherwise be counted again.
    if (code == HC_ACTION && wParam && msg && IsPointerMessage(msg->message) && gTracker)
        gTracker->PointerMoved();
    // The call is passed on in every case, as other hooks of the thread may be waiting for it.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
} // namespace

// Installs or removes the message hook for the calling thread. Asking for the present state does
// nothing, so callers need not know whether it is installed.
void TVUXMouseTracking::Hook(bool on) {
    if (on == (hook_ != nullptr)) return;
    if (on) {
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, &TrackerMessageHook, nullptr, GetCurrentThreadId());
    } else {
        UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
    }
}

void TVUXMouseTracking::PointerMoved() {
    moved_ = true;
    // Wakes the timer that a quiet tick has switched off; with an empty list there is nothing to
    // check.
    if (Count() > 0) SetEnabled(true);
}

// Decides whether a control joins the list and sends its MouseEnter at that moment. A control
// already listed is refused, so repeated moves over it bring a single MouseEnter.
bool TVUXMouseTracking::CanAddObject(TObject* obj) {
    // Every move over a control comes here: the pointer is moving.
    PointerMoved();
    for (Integer i = 0; i < Count(); ++i)
        if (GetObject(i) == obj) return false;
    ComPtr<IVUXMouseTracking> t;
    if (!Supports(obj, t)) return false;
    t->MouseEnter();
    Hook(true);
    return true;
}

void TVUXMouseTracking::Remove(TObject* obj) {
    TVUXTimerList::Remove(obj);
    // The hook lasts only as long as some control is being watched.
    if (Count() == 0) Hook(false);
}

void TVUXMouseTracking::Timer() {
    // The flag is taken and cleared before the controls are checked, so pointer input that comes
    // in during the check counts for the next tick. If the last move falls between ticks 1 and 2,
    // tick 2 sees it and tick 3 stops the timer.
    const bool moved = moved_;
    moved_ = false;
    TVUXTimerList::Timer();
    // A whole tick without pointer input: nothing moved out from under it until some comes.
    if (!moved && Count() > 0) SetEnabled(false);
}

void TVUXMouseTracking::TimerObject(TObject* obj) {
    ComPtr<IVUXMouseTracking> t;
    if (!Supports(obj, t) || t->IsMouseAtControl()) return;
    // Removed before MouseLeave runs, so code called from there finds the control out of the list,
    // and adding it again counts as a new entry.
    Remove(obj);
    t->MouseLeave();
}

// ---- Windowless base ----

TVUXGraphicControl::TVUXGraphicControl(TComponent* owner) : TGraphicControl(owner) {
    // The VCL then captures the mouse on a press, so the release reaches the control even when it
    // happens outside.
    controlStyle_ += csCaptureMouse;
}

// A parent deletes its children without BeforeDestruction: let go here too.
TVUXGraphicControl::~TVUXGraphicControl() {
    ForgetControl(this);
    acGlobalSourceRemoveListener(this);
}

void TVUXGraphicControl::AfterConstruction() {
    TGraphicControl::AfterConstruction();
    // Registration waits until construction is complete. UpdateTransparency calls the virtual
    // HasTransparency, which would not reach a subclass from the base constructor.
    acGlobalSource()->ListenerAdd(this);
    UpdateTransparency();
}

void TVUXGraphicControl::BeforeDestruction() {
    ForgetControl(this);
    acGlobalSourceRemoveListener(this);
    TGraphicControl::BeforeDestruction();
}

void TVUXGraphicControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_ERASEBKGND:
        // Reports the background as erased without drawing, since erasing before each paint would
        // flicker.
        m.Result = 1;
        return;
    case CM_HINTSHOW:
        // The inherited handler fills in the hint first, so OnGetHint sees the usual text and has
        // the last word on it.
        TGraphicControl::Dispatch(m);
        vuxInstallHintWindowClass();
        if (auto* info = reinterpret_cast<THintInfo*>(m.LParam); info && OnGetHint)
            OnGetHint(this, info->CursorPos.X, info->CursorPos.Y, info->HintStr);
        return;
    case CM_TEXTCHANGED:
        TGraphicControl::Dispatch(m);
        Invalidate();
        return;
    default:
        return TGraphicControl::Dispatch(m);
    }
}

TVUXStyleSource* TVUXGraphicControl::GetActualStyleSource() {
    ComPtr<IVUXStyleSource> s;
    // The style comes from the owner if it can supply one, otherwise from the global source. An
    // owner may itself pass the question on.
    if (Owner() && Supports(static_cast<TObject*>(Owner()), s)) return s->GetActualStyleSource();
    return acGlobalSource();
}

bool TVUXGraphicControl::IsGlobal() {
    ComPtr<IVUXStyleSource> s;
    return Owner() && Supports(static_cast<TObject*>(Owner()), s) && s->IsGlobal();
}

void TVUXGraphicControl::SkinDataChanged() {
    if (GetIsDestroying()) return;
    AdjustSize();
    UpdateTransparency();
    Invalidate();
}

void TVUXGraphicControl::UpdateTransparency() {
    const bool opaque = !HasTransparency();
    // Without a change there is no repaint, so this can be called freely.
    if (controlStyle_.Contains(csOpaque) == opaque) return;
    if (opaque)
        controlStyle_ += csOpaque;
    else
        controlStyle_ -= csOpaque;
    Invalidate();
}

bool TVUXGraphicControl::IsMouseAtControl() {
    if (!Parent() || !Parent()->HandleAllocated()) return false;
    // With the mouse captured the control counts as hovered wherever the pointer is, so dragging
    // out with the button down does not bring a MouseLeave.
    if (vcl::CaptureControl() == this) return true;
    POINT p;
    if (!GetCursorPos(&p)) return false;
    return ClientRect().Contains(ScreenToClient(TPoint(p.x, p.y)));
}

void TVUXGraphicControl::MouseEnter() {
    MouseInControl = true;
    if (OnMouseEnter) OnMouseEnter(this);
}

void TVUXGraphicControl::MouseLeave() {
    // The event comes before the flag is cleared, the reverse of MouseEnter, so handlers of both
    // events see MouseInControl as true.
    if (OnMouseLeave) OnMouseLeave(this);
    MouseInControl = false;
}

void TVUXGraphicControl::InvalidateRect(const TRect& r) {
    if (!Parent() || !Parent()->HandleAllocated()) return;
    // A windowless control is drawn on its parent, so the rectangle moves into the parent's
    // coordinates. For a control at 10, 20 the area 0, 0, 5, 5 becomes 10, 20, 15, 25.
    RECT wr{r.Left + Left(), r.Top + Top(), r.Right + Left(), r.Bottom + Top()};
    ::InvalidateRect(Parent()->Handle(), &wr, true);
}

void TVUXGraphicControl::Loaded() {
    TGraphicControl::Loaded();
    AdjustSize();
}

void TVUXGraphicControl::MouseMove(TShiftState shift, Integer x, Integer y) {
    TGraphicControl::MouseMove(shift, x, y);
    MouseTracker()->Add(this);
}

// ---- Windowed base ----

TVUXCustomControl::TVUXCustomControl(TComponent* owner) : TCustomControl(owner) {
    padding_ = CreatePadding();
    // Attached after the padding object exists, so its starting values cause no realignment.
    padding_->OnChanged = TNotifyEvent(this, &TVUXCustomControl::PaddingChanged);
}

TVUXCustomControl::~TVUXCustomControl() {
    ForgetControl(this);
    // Detaches by hand instead of through SetStyleSource, which would go on to SkinDataChanged in
    // a half-destroyed object. After BeforeDestruction the pointer is null and this is skipped.
    if (styleSource_) {
        styleSource_->ListenerRemove(this);
        styleSource_->RemoveFreeNotification(this);
    }
    delete padding_;
}

void TVUXCustomControl::AfterConstruction() {
    TCustomControl::AfterConstruction();
    UpdateTransparency();
}

void TVUXCustomControl::BeforeDestruction() {
    ForgetControl(this);
    SetStyleSource(nullptr);
    TCustomControl::BeforeDestruction();
}

void TVUXCustomControl::PaddingChanged(TObject*) {
    Realign();
}

void TVUXCustomControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    case WM_MOUSEMOVE:
        MouseTracker()->Add(this);
        return TCustomControl::Dispatch(m);
    case WM_PAINT:
        // A device context in WParam means that the caller wants the control painted there.
        // PaintBuffered sends such a message itself, and this test keeps it from entering the
        // buffer code again.
        if (m.WParam || !DoubleBuffered() || !HandleAllocated()) return TCustomControl::Dispatch(m);
        return PaintBuffered();
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The inherited handling comes first, so FocusChanged finds the new focus state in place.
        TCustomControl::Dispatch(m);
        FocusChanged();
        return;
    case WM_SIZE:
        TCustomControl::Dispatch(m);
        // A parent that fits itself to its children has to measure again when one of them changes
        // size.
        if (Parent() && Parent()->AutoSize()) Parent()->AdjustSize();
        return;
    case CM_FONTCHANGED:
        TCustomControl::Dispatch(m);
        SkinDataChanged();
        return;
    case CM_HINTSHOW:
        TCustomControl::Dispatch(m);
        vuxInstallHintWindowClass();
        if (auto* info = reinterpret_cast<THintInfo*>(m.LParam); info && OnGetHint)
            OnGetHint(this, info->CursorPos.X, info->CursorPos.Y, info->HintStr);
        return;
    default:
        return TCustomControl::Dispatch(m);
    }
}

void TVUXCustomControl::WndProc(TMessage& m) {
    // The cursor helper sees each message first, and one it has answered does not go on to the
    // inherited handling.
    if (!TVUXControlsHelper::ProcessMessage(this, m)) TCustomControl::WndProc(m);
}

// Paints the invalid area into a bitmap and copies it to the screen in one step, so half-drawn
// states do not show.
void TVUXCustomControl::PaintBuffered() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(Handle(), &ps);
    if (!dc) return;
    const RECT r = ps.rcPaint;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w > 0 && h > 0) {
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old = SelectObject(mem, bmp);
        // Shifts the origin so that drawing code can keep using client coordinates. For an area
        // from 40, 10 to 100, 50 the bitmap is 60 by 40, and client point 40, 10 lands on its
        // pixel 0, 0.
        SetWindowOrgEx(mem, r.left, r.top, nullptr);
        // A see-through control starts from what the screen shows.
        BitBlt(mem, r.left, r.top, w, h, dc, r.left, r.top, SRCCOPY);
        Perform(WM_PAINT, WPARAM(mem), 0);
        // The origin goes back to 0, 0 because the next copy reads the bitmap from its own corner.
        SetWindowOrgEx(mem, 0, 0, nullptr);
        BitBlt(dc, r.left, r.top, w, h, mem, 0, 0, SRCCOPY);
        // The bitmap must be out of the device context before it is deleted, as GDI does not
        // delete a selected one.
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
    }
    EndPaint(Handle(), &ps);
}

void TVUXCustomControl::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    // The style source is being freed by someone else; dropping it here returns the control to the
    // global source and leaves no stale pointer.
    if (operation == opRemove && component == styleSource_) SetStyleSource(nullptr);
}

TVUXStyleSource* TVUXCustomControl::GetActualStyleSource() {
    return styleSource_ ? styleSource_ : acGlobalSource();
}

void TVUXCustomControl::SetStyleSource(TVUXStyleSource* value) {
    if (value == styleSource_) return;
    if (styleSource_) {
        styleSource_->ListenerRemove(this);
        styleSource_->RemoveFreeNotification(this);
        styleSource_ = nullptr;
    }
    if (value) {
        styleSource_ = value;
        // Two separate subscriptions: the free notice tells when the source goes away, the
        // listener entry when its look changes. Both are undone when the source is replaced.
        value->FreeNotification(this);
        value->ListenerAdd(this);
    }
    SkinDataChanged();
}

// Brings everything that depends on the skin up to date. Nothing happens during destruction, when
// size and children are no longer worth updating.
void TVUXCustomControl::SkinDataChanged() {
    if (GetIsDestroying()) return;
    UpdateTransparency();
    AdjustSize();
    Invalidate();
    Realign();
}

void TVUXCustomControl::UpdateTransparency() {
    if (HasTransparency())
        controlStyle_ -= csOpaque;
    else
        controlStyle_ += csOpaque;
    if (HandleAllocated()) Invalidate();
}

bool TVUXCustomControl::IsMouseAtControl() {
    if (!HandleAllocated() || !IsWindowVisible(Handle())) return false;
    POINT sp;
    if (!GetCursorPos(&sp)) return false;
    const TPoint p = ScreenToClient(TPoint(sp.x, sp.y));
    if (!ClientRect().Contains(p)) return false;
    // The rectangle test comes first as the cheap one; the hit test message then lets a control
    // disown points inside its rectangle.
    return Perform(CM_HITTEST, 0, MAKELPARAM(p.X, p.Y)) != 0;
}

void TVUXCustomControl::MouseEnter() {
    MouseInControl = true;
    UpdateCursor();
}

void TVUXCustomControl::MouseLeave() {
    MouseInControl = false;
}

// Sends the control the message Windows would send on a mouse move, so the cursor is chosen anew
// while the pointer rests.
void TVUXCustomControl::UpdateCursor() {
    if (MouseInControl && HandleAllocated())
        Perform(WM_SETCURSOR, WPARAM(Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

UnicodeString TVUXCustomControl::GetLangSection() {
    // Worked out once and then kept, so a later change of name or owner does not alter a section
    // already found.
    if (langSection_.empty()) langSection_ = LangGetComponentPath(this);
    return langSection_;
}

void TVUXCustomControl::Localize() {
    const UnicodeString section = GetLangSection();
    const auto dot = section.rfind(u'.');
    // Drops the last segment: Main.Panel.Button gives Main.Panel, and a section without a dot is
    // used whole.
    LangApplyTo(dot == UnicodeString::npos ? section : section.substr(0, dot), this);
}

void TVUXCustomControl::InvalidateRect(const TRect& r) {
    if (!HandleAllocated() || GetIsDestroying()) return;
    RECT wr{r.Left, r.Top, r.Right, r.Bottom};
    ::InvalidateRect(Handle(), &wr, true);
}

void TVUXCustomControl::Invalidate() {
    // Goes through InvalidateRect, so its guards hold here too and no window is needed.
    InvalidateRect(ClientRect());
}

void TVUXCustomControl::DrawOpaqueBackground(TCanvas* canvas, const TRect& r) {
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(r);
}

void TVUXCustomControl::DrawBackground(HDC dc, const TRect& r) {
    if (HasTransparency()) {
        acDrawTransparentControlBackground(this, dc, r, false);
        return;
    }
    TCanvas canvas;
    canvas.Lock();
    // The canvas merely borrows the device context. It is detached and unlocked on every way out,
    // exceptions included, and before the canvas itself is destroyed.
    const rtl::ScopeExit unbind([&canvas] {
        canvas.SetHandle(nullptr);
        canvas.Unlock();
    });
    canvas.SetHandle(dc);
    DrawOpaqueBackground(&canvas, r);
}

// The background goes first because the inherited method calls Paint, whose output has to lie on
// top.
void TVUXCustomControl::PaintWindow(HDC dc) {
    DrawBackground(dc, ClientRect());
    TCustomControl::PaintWindow(dc);
}

void TVUXCustomControl::AdjustClientRect(TRect& rect) {
    TCustomControl::AdjustClientRect(rect);
    // Children are kept inside both the frame and the padding: the frame's width comes off first,
    // the padding from what remains.
    rect = acRectContent(rect, GetContentOffset());
    rect = acRectContent(rect, padding_->GetMargins());
}

void TVUXCustomControl::AdjustSize() {
    // While the form is loading, sizes and properties are still incomplete; Loaded makes up for
    // the skipped calls with one.
    if (GetIsLoading()) return;
    TCustomControl::AdjustSize();
}

void TVUXCustomControl::Loaded() {
    TCustomControl::Loaded();
    AdjustSize();
}

void TVUXCustomControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    // Focus moves after the inherited handling. CanFocus is asked because SetFocus raises an error
    // for a hidden or disabled control.
    if (FocusOnClick && CanFocus()) SetFocus();
}

// ---- Container ----

TVUXContainer::TVUXContainer(TComponent* owner)
    : TVUXCustomControl(owner), style_(rtl::New<TVUXStyleContent>(this)) {}

TVUXContainer::~TVUXContainer() {
    delete style_;
}

TRect TVUXContainer::GetContentOffset() {
    // Each border is one bit in borders_ and takes 2 pixels. With just the left and top borders
    // the result is 2, 2, 0, 0, which are insets and not a rectangle.
    auto side = [&](TVUXBorder b) { return (borders_ & (1u << b)) ? 2 : 0; };
    return TRect(side(mLeft), side(mTop), side(mRight), side(mBottom));
}

void TVUXContainer::DrawOpaqueBackground(TCanvas* canvas, const TRect& r) {
    style_->DrawContent(canvas->Handle(), r);
}

void TVUXContainer::Paint() {
    style_->DrawBorder(Canvas()->Handle(), ClientRect(), borders_);
}

void TVUXContainer::SetBorders(TVUXBorders value) {
    if (value == borders_) return;
    borders_ = value;
    // The borders set the content offset, so size and child positions are worked out again before
    // the repaint.
    AdjustSize();
    Realign();
    Invalidate();
}

void TVUXContainer::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    UpdateTransparency();
}

// ---- Free routines ----

bool acIsDropDownCommand(Word key, TShiftState shift) {
    // Mouse button flags in the shift state are masked out, so they do not spoil the match. F4
    // must come without modifiers, as Alt+F4 closes the window; the down arrow needs Alt and
    // nothing else.
    const TShiftState mods = shift * TShiftState{ssShift, ssAlt, ssCtrl};
    if (key == VK_F4) return mods.Empty();
    if (key == VK_DOWN) return mods == TShiftState{ssAlt};
    return false;
}

HWND acSaveFocus() {
    HWND h = GetFocus();
    // GetFocus knows just the calling thread's windows, so it gives null when the focus is
    // elsewhere, and the foreground window stands in.
    if (!h) h = GetForegroundWindow();
    if (TWinControl* c = FindControl(h)) {
        // For an inner part of a compound control the window of its container is remembered
        // instead.
        ComPtr<IVUXInnerControl> inner;
        if (Supports(static_cast<TObject*>(c), inner))
            if (TWinControl* in = inner->GetInnerContainer()) return in->Handle();
    }
    return h;
}

void acRestoreFocus(HWND window) {
    if (!window) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // SetFocus does not work on windows of another process, so for those the window is brought to
    // the foreground.
    if (pid == GetCurrentProcessId())
        SetFocus(window);
    else
        SetForegroundWindow(window);
}

// Returns true when the handler has done the drawing. Without a handler, or if it leaves the flag
// alone, the result is false and the caller draws as usual.
bool MyCallCustomDrawEvent(TObject* sender, const TVUXCustomDrawEvent& event, TCanvas* canvas,
                           const TRect& r) {
    if (!event) return false;
    bool handled = false;
    event(sender, canvas, r, handled);
    return handled;
}

// ---- Cursor per control ----

namespace {
TCursor CursorOfControl(TControl* control, const TPoint& p) {
    // In the form designer the arrow is shown whatever the control would ask for.
    if (control->ComponentState().Contains(csDesigning)) return crArrow;
    ComPtr<IVUXCursorProvider> provider;
    if (Supports(static_cast<TObject*>(control), provider)) return provider->GetCursor(p);
    return control->Cursor();
}
} // namespace

bool TVUXControlsHelper::ProcessMessage(TWinControl* control, TMessage& message) {
    return message.Msg == WM_SETCURSOR && WMSetCursor(control, message);
}

// Picks the cursor in order: one set for the whole screen, the child under the pointer, then the
// control itself. crDefault means undecided and moves on to the next; if all are undecided, false
// leaves the message to the inherited handling.
bool TVUXControlsHelper::WMSetCursor(TWinControl* control, TMessage& m) {
    // Windows passes this message up to parents as well, so a handle that is not the control's own
    // belongs to a child window and is left alone. So are the non-client areas.
    if (!control->HandleAllocated() || reinterpret_cast<HWND>(m.WParam) != control->Handle() ||
        LRESULT(short(LOWORD(DWORD(m.LParam)))) != HTCLIENT)
        return false;
    TCursor cursor = Screen ? Screen->Cursor() : crDefault;
    if (cursor == crDefault) {
        POINT sp{};
        GetCursorPos(&sp);
        const TPoint p = control->ScreenToClient(TPoint(sp.x, sp.y));
        if (TControl* child = control->ControlAtPos(p, false))
            cursor = CursorOfControl(child, TPoint(p.X - child->Left(), p.Y - child->Top()));
        if (cursor == crDefault) cursor = CursorOfControl(control, p);
    }
    if (cursor == crDefault) return false;
    ::SetCursor(Screen ? Screen->Cursors(cursor) : nullptr);
    m.Result = 1;
    return true;
}

// ---- Image list ----

void TVUXImageList::LoadFromBitmap(TBitmap* bitmap) {
    // Loading replaces the contents, so a null or empty bitmap leaves an empty list.
    Clear();
    if (!bitmap || bitmap->Empty()) return;
    TBitmap strip;
    // Works on a copy, so the caller's bitmap keeps its format and pixels.
    strip.Assign(bitmap);
    // A 32-bit bitmap brings its own alpha and is taken as it is. Other formats have none, so it
    // is made up from the colours below.
    if (bitmap->PixelFormat() != pf32bit) {
        strip.SetPixelFormat(pf32bit);
        for (Integer y = 0; y < strip.Height(); ++y) {
            auto* row = static_cast<std::uint32_t*>(strip.ScanLine(y));
            for (Integer x = 0; x < strip.Width(); ++x) {
                const std::uint32_t rgb = row[x] & 0xFFFFFFu;
                // Magenta becomes fully transparent and any other colour fully opaque: 0xFF00FF
                // turns into 0, and 0x102030 into 0xFF102030.
                row[x] = rgb == 0xFF00FFu ? 0u : (0xFF000000u | rgb);
            }
        }
    }
    if (strip.Empty()) return;
    SetColorDepth(cd32Bit);
    // Alpha already carries the transparency, so the list needs no mask and Add gets null for it.
    SetMasked(false);
    Add(&strip, nullptr);
}

void TVUXImageList::LoadFromResource(HINSTANCE module, const UnicodeString& name) {
    TBitmap b;
    b.LoadFromResourceName(module, name);
    LoadFromBitmap(&b);
}

void TVUXImageList::LoadFromStream(TStream* stream) {
    TBitmap b;
    b.LoadFromStream(stream);
    LoadFromBitmap(&b);
}

void TVUXImageList::AddIconFromResource(HINSTANCE module, const UnicodeString& name) {
    TIcon icon;
    icon.LoadFromResourceName(module, name);
    // Appends to the list, unlike the loading methods above, which clear it first.
    AddIcon(&icon);
}

void TVUXImageList::DoDraw(Integer index, TCanvas* canvas, Integer x, Integer y, UINT, bool enabled) {
    if (Width() <= 0 || Height() <= 0) return;
    const auto& pixels = Pixels(index);
    // The copy below fills a layer of exactly this size, so an image with any other pixel count is
    // not drawn.
    if (pixels.size() != std::size_t(Width()) * std::size_t(Height())) return;
    // The list keeps every image as premultiplied 32-bit pixels: they go into the layer as they
    // are, whatever the colour depth.
    TVUXAlphaLayer layer(Width(), Height());
    std::memcpy(static_cast<void*>(layer.Colors()), pixels.data(), pixels.size() * sizeof(std::uint32_t));
    // Grays the layer's copy, so the image in the list stays as it was.
    if (!enabled) layer.MakeDisabled();
    layer.DrawAlphaBlend(canvas->Handle(), TPoint(x, y));
}

// Exchanges an image list held in a caller's field and moves the subscriptions along with it. The
// link and the owner are both optional, and the list itself is not owned here.
void vuxSetImageList(TCustomImageList* value, TCustomImageList*& field, TChangeLink* changeLink,
                     TComponent* owner) {
    if (field == value) return;
    if (field) {
        if (owner) field->RemoveFreeNotification(owner);
        if (changeLink) field->UnRegisterChanges(changeLink);
    }
    field = value;
    if (field) {
        if (changeLink) field->RegisterChanges(changeLink);
        if (owner) field->FreeNotification(owner);
    }
    // Called last, when the field already holds the new list, so the handler can measure with it.
    // It also runs when the list is set to null.
    if (changeLink) changeLink->Change();
}
