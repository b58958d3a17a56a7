/*
 * Works out where skin forms snap, dock and size, and drives the small windows that go with it:
 * the drag outline, the float arrow and the dock menu. The magnet arithmetic shifts rectangles
 * onto nearby edges, and the glued-forms list uses the same test to collect a form's neighbours
 * and carry them along. The toolbar arithmetic turns a monitor and an edge into a strip, which
 * also gives the float arrow its place. A sizing runs as begin, repeated steps, then finish, and
 * only the outline changes until the finish applies the bounds. The menu and the sizing helper are
 * single shared objects, so each serves one form at a time.
 */
#include "shared/skins/forms/RUK.Scene.FormsUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/win/Clock.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/skins/base/RUK.Scene.Graphics.h"
#include "shared/skins/binding/RUK.Localizations.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Ends count as inside, so spans that only touch overlap: 0..10 and 10..20 give true.
bool rukFormsUtilsSpansOverlap(Integer a, Integer b, Integer c, Integer d) {
    auto in = [&](Integer v) { return v >= c && v <= d; };
    // The last test catches [c, d] lying wholly within [a, b], where neither a nor b falls inside
    // it.
    return in(a) || in(b) || (c >= a && d <= b);
}

// Aligns [a, b] to [c, d]: the start edges when near, else the end edges when near.
Integer rukFormsUtilsAlign(Integer a, Integer b, Integer c, Integer d) {
    // The start edges win when both pairs are near, so spans of slightly different length line up
    // at the left or top.
    if (std::abs(a - c) < TRUKMagnet::SnapDistance) return c - a;
    if (std::abs(b - d) < TRUKMagnet::SnapDistance) return d - b;
    return 0;
}

} // namespace

// ---- Magnets ----

TRUKFormMagnetType TRUKMagnet::MagnetToRect(TRect& r, const TRect& t) {
    // The type names the side of t that r ends up on: mtBottom puts r's top on t's bottom. The
    // first match wins, so near a corner, where both axes fit, r goes above or below rather than
    // beside. With t.Bottom at 200 and r.Top at 203, dy is -3 and r moves up flush. On mtNone r is
    // left as it was.
    TRUKFormMagnetType type = mtNone;
    Integer dx = 0, dy = 0;
    // Without an overlap on the other axis two edges could be level yet far apart, and r would
    // snap to a rectangle it isn't next to.
    const bool horz = rukFormsUtilsSpansOverlap(r.Left, r.Right, t.Left, t.Right);
    const bool vert = rukFormsUtilsSpansOverlap(r.Top, r.Bottom, t.Top, t.Bottom);
    if (horz && std::abs(t.Bottom - r.Top) < SnapDistance) {
        type = mtBottom;
        dy = t.Bottom - r.Top;
    } else if (horz && std::abs(t.Top - r.Bottom) < SnapDistance) {
        type = mtTop;
        dy = t.Top - r.Bottom;
    } else if (vert && std::abs(t.Right - r.Left) < SnapDistance) {
        type = mtRight;
        dx = t.Right - r.Left;
    } else if (vert && std::abs(t.Left - r.Right) < SnapDistance) {
        type = mtLeft;
        dx = t.Left - r.Right;
    }
    // The touching axis is settled; the other one is only lined up, and stays put when neither
    // pair of edges is near.
    if (type == mtTop || type == mtBottom) dx = rukFormsUtilsAlign(r.Left, r.Right, t.Left, t.Right);
    if (type == mtLeft || type == mtRight) dy = rukFormsUtilsAlign(r.Top, r.Bottom, t.Top, t.Bottom);
    if (type != mtNone) r = acRectOffset(r, dx, dy);
    return type;
}

// For a form that is still being placed: only the size of sizeRect counts, its position is
// ignored, and topLeft receives the snapped corner.
TRUKFormMagnetType TRUKMagnet::MagnetToRect(TPoint& topLeft, const TRect& sizeRect, const TRect& t) {
    TRect r = Bounds(topLeft.X, topLeft.Y, sizeRect.Width(), sizeRect.Height());
    const TRUKFormMagnetType type = MagnetToRect(r, t);
    topLeft = r.TopLeft();
    return type;
}

void TRUKMagnet::MagnetToEdges(TPoint& p, Integer width, Integer height, const TRect& bounds) {
    // Only the top-left corner decides whether the rectangle belongs to these bounds.
    if (p.Y >= bounds.Top && p.Y <= bounds.Bottom) {
        if (std::abs(p.X - bounds.Left) < SnapDistance) p.X = bounds.Left;
        // Tested after the left edge and on the value it may have changed, so the right edge wins
        // when the width nearly fills the bounds.
        if (std::abs(p.X + width - bounds.Right) < SnapDistance) p.X = bounds.Right - width;
    }
    // Uses X as snapped above: a corner just left of the bounds has been pulled onto the edge by
    // now and so still gets its vertical snap.
    if (p.X >= bounds.Left && p.X <= bounds.Right) {
        if (std::abs(p.Y - bounds.Top) < SnapDistance) p.Y = bounds.Top;
        if (std::abs(p.Y + height - bounds.Bottom) < SnapDistance) p.Y = bounds.Bottom - height;
    }
}

void TRUKMagnet::MagnetToScreenEdges(TPoint& p, const TRect& r) {
    TVUXScreenHelper* screens = ScreenHelper();
    for (Integer i = 0, n = screens->GetMonitorCount(); i < n; ++i) {
        TVUXMonitor* m = screens->GetMonitor(i);
        if (!m) continue;
        // The work area comes second, so where a taskbar leaves both edges within reach the form
        // ends at the work area's edge. The point carries over from one monitor to the next.
        MagnetToEdges(p, r.Width(), r.Height(), m->GetBoundsRect());
        MagnetToEdges(p, r.Width(), r.Height(), m->GetWorkareaRect());
    }
}

// ---- Glued forms ----

void TRUKGluedForms::Add(TRUKFormMagnetType type, TRUKForm* form, TRUKForm* masterForm) {
    items_.push_back({form, masterForm, type});
}

bool TRUKGluedForms::Exists(TRUKForm* form) const {
    // A form counts as present as a master too. That is how the form that started the collection
    // is found, although it has no item of its own.
    return std::any_of(items_.begin(), items_.end(),
                       [form](const Item& i) { return i.Form == form || i.MasterForm == form; });
}

// Everything moves by the same delta, so the forms keep their places relative to each other.
void TRUKGluedForms::MoveForms(const TPoint& delta) {
    for (const Item& i : items_)
        i.Form->SetBounds(i.Form->Left() + delta.X, i.Form->Top() + delta.Y, i.Form->Width(),
                          i.Form->Height());
}

// Walks outward depth first: each neighbour found is searched for its own neighbours. A form
// within snap distance counts as touching, even with a small gap.
void TRUKGluedForms::Populate(TRUKForm* form) {
    const TRect body = form->GetMagnetRect();
    for (Integer n = 0; n < rukForms().Count(); ++n) {
        TRUKForm* g = rukForms().GetItem(n);
        if (g == form || !g->CanMagnetToUs()) continue;
        // A local copy: the magnet test shifts this rectangle, but the form itself is not moved
        // here.
        TRect r = g->GetMagnetRect();
        const TRUKFormMagnetType type = TRUKMagnet::MagnetToRect(r, body);
        if (type == mtNone || Exists(g)) continue;
        // Added before the recursion, so that the neighbour's own search finds both forms in the
        // list. Otherwise two touching forms would collect each other without end.
        Add(type, g, form);
        Populate(g);
    }
}

// Puts the forms flush again after a master changed its bounds. Populate lists a master's item
// before those hanging from it, so going in order each form reads bounds that are already up to
// date.
void TRUKGluedForms::RecalculateBounds() {
    for (const Item& i : items_) {
        if (i.Form->GetIsDocked()) continue;
        // Only the touching axis is corrected. With mtRight, a master grown to a right edge of 500
        // and a form still at 480, the form moves by 20 and keeps its top.
        const TRect f = i.MasterForm->GetMagnetRect();
        TRect g = i.Form->GetMagnetRect();
        switch (i.MagnetType) {
        case mtLeft:
            g = acRectOffset(g, f.Left - g.Right, 0);
            break;
        case mtTop:
            g = acRectOffset(g, 0, f.Top - g.Bottom);
            break;
        case mtRight:
            g = acRectOffset(g, f.Right - g.Left, 0);
            break;
        case mtBottom:
            g = acRectOffset(g, 0, f.Bottom - g.Top);
            break;
        case mtNone:
            break;
        }
        // The arithmetic ran on the rectangle without the magnet offsets; they are added back to
        // get the window's bounds.
        i.Form->SetBoundsRect(acRectInflate(g, i.Form->MagnetRectOffsets()));
    }
}

// ---- Screen ----

void TRUKScreenHelper::MakeFullyVisible(TRect& r, const TRect& margins) {
    MakeFullyVisible(r, margins, MonitorGet(r)->GetWorkareaRect());
}

void TRUKScreenHelper::MakeFullyVisible(TRect& r, const TRect& margins, const TRect& area) {
    // The margins widen the area, so the rectangle may pass the area's edges by that much.
    const TRect a = acRectInflate(area, margins);
    const Integer w = r.Width(), h = r.Height();
    // The size is kept and only the position changes. In an area 0..1000, a width of 300 at 900
    // moves to 700. A width of 1200 would give -200, and the outer max brings it to 0: what is too
    // large keeps its left and top edges in view.
    r.Left = std::max(a.Left, std::min(r.Left, a.Right - w));
    r.Top = std::max(a.Top, std::min(r.Top, a.Bottom - h));
    r.Right = r.Left + w;
    r.Bottom = r.Top + h;
}

bool TRUKScreenHelper::CanStartDragging(const TPoint& p, const TPoint& start) {
    const Integer threshold = Mouse ? Mouse->DragThreshold() : 5;
    // The larger of the two distances decides, not their sum: with a threshold of 5 a move of (3,
    // 5) starts the drag and (4, 4) doesn't.
    return std::max(std::abs(p.X - start.X), std::abs(p.Y - start.Y)) >= threshold;
}

bool TRUKScreenHelper::GetAnimation() {
    ANIMATIONINFO info;
    // A failed query reads as animation being off.
    return SystemParametersInfoW(SPI_GETANIMATION, sizeof info, &info, 0) && info.iMinAnimate != 0;
}

void TRUKScreenHelper::SetAnimation(bool on) {
    ANIMATIONINFO info;
    info.iMinAnimate = on;
    // The setting is the system's, not this program's, so it affects the windows of others as
    // well. The last argument of 0 keeps it out of the user's profile and sends no change
    // broadcast.
    SystemParametersInfoW(SPI_SETANIMATION, sizeof info, &info, 0);
}

// ---- Toolbars ----

TRect TRUKToolbarHelper::CalculateBounds(const TRUKToolbarZone& zone, const TRect& margins, TSize size,
                                         bool wholeMonitor) {
    // Gives a strip along the whole edge; only the thickness comes from the size. In a work area
    // of 1920 by 1040, tpRight with a cx of 48 gives 1872..1920 at full height, and cy is not
    // used. The margins apply to the work area only, not to the whole monitor.
    TVUXMonitor* m = MonitorGetByIndex(zone.MonitorIndex);
    TRect r = wholeMonitor ? m->GetBoundsRect() : acRectInflate(m->GetWorkareaRect(), margins);
    switch (zone.Position) {
    case tpLeft:
        r.Right = r.Left + size.cx;
        break;
    case tpRight:
        r.Left = r.Right - size.cx;
        break;
    case tpTop:
        r.Bottom = r.Top + size.cy;
        break;
    case tpBottom:
        r.Top = r.Bottom - size.cy;
        break;
    }
    return r;
}

bool TRUKToolbarHelper::DetectZone(const TPoint& p, Integer margin, TRUKToolbarZone& zone) {
    TVUXMonitor* m = MonitorGet(p);
    // The negative inflation leaves an inner area; the band between it and the monitor's edges is
    // the docking zone. For a point inside it the zone argument stays untouched.
    const TRect area = acRectInflate(m->GetWorkareaRect(), -margin);
    if (area.Contains(p)) return false;
    zone.MonitorIndex = m->Index();
    // The sides are tested first, so corners belong to left and right. With an inner area of
    // 10..990 both ways, the point (5, 995) gives tpLeft. Past these two tests the point can only
    // lie above or below the area.
    if (p.X <= area.Left)
        zone.Position = tpLeft;
    else if (p.X >= area.Right)
        zone.Position = tpRight;
    else if (p.Y > area.Top)
        zone.Position = tpBottom;
    else
        zone.Position = tpTop;
    return true;
}

TRect TRUKToolbarHelper::CalculateFloatArrowBounds(const TPoint& cursor, const TRUKToolbarZone& zone,
                                                   TSize arrowSize) {
    TRect r = CalculateBounds(zone, TRect(), arrowSize, false);
    if (zone.Position == tpLeft || zone.Position == tpRight) {
        // The arrow keeps off the cursor along the edge by its own size plus 6 and flips to the
        // other side near the end of the strip. With a height of 16, a cursor at 500 and a strip
        // ending at 530, the top of 522 is too low, so it becomes 462. The end test has to run
        // before r.Bottom is overwritten with the arrow's own.
        r.Top = cursor.Y + arrowSize.cy + 6;
        if (r.Top >= r.Bottom - arrowSize.cy) r.Top = cursor.Y - 2 * arrowSize.cy - 6;
        r.Bottom = r.Top + arrowSize.cy;
    } else {
        r.Left = cursor.X + arrowSize.cx + 6;
        if (r.Left >= r.Right - arrowSize.cx) r.Left = cursor.X - 2 * arrowSize.cx - 6;
        r.Right = r.Left + arrowSize.cx;
    }
    return r;
}

// ---- Window style and mask ----

void TRUKWindowHelper::CheckStyle(HWND wnd) {
    const LONG_PTR ex = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
    const LONG_PTR wanted = rukLayeredDrawing() ? (ex | WS_EX_LAYERED) : (ex & ~LONG_PTR(WS_EX_LAYERED));
    // Written only on a difference, so repeated calls leave the window alone.
    if (wanted != ex) SetWindowLongPtrW(wnd, GWL_EXSTYLE, wanted);
}

void TRUKWindowHelper::CheckMask(HWND wnd, TVUXAlphaLayer* layer) {
    // With layered drawing the layer's own alpha shapes the window, so a region left from ordinary
    // drawing is taken off.
    if (rukLayeredDrawing() || !layer) {
        SetWindowRgn(wnd, nullptr, 1);
        return;
    }
    // No mask means no region: the window then shows as its full rectangle.
    std::unique_ptr<TVUXRegion> mask = TRUKMaskHelper::CreateLayerMask(*layer, 128);
    if (mask)
        mask->SetToWindow(wnd, true);
    else
        SetWindowRgn(wnd, nullptr, 1);
    InvalidateRect(wnd, nullptr, 0);
}

// ---- Outline ----

ZOLV_CLASS_IMPL(TRUKDragImage)

TRUKDragImage::TRUKDragImage(HWND ownerWindow, bool translucent)
    : TForm(nullptr), ownerWindow_(ownerWindow), translucent_(translucent) {
    SetBorderStyle(bsNone);
    SetBorderIcons({});
    // There are two looks: a see-through window painted whole, or an opaque one that UpdateRegion
    // cuts down to its border.
    if (translucent_) {
        SetAlphaBlendValue(150);
        SetAlphaBlend(true);
    }
}

void TRUKDragImage::CreateParams(TCreateParams& params) {
    TForm::CreateParams(params);
    // Replaces the base style altogether, so no caption or frame remains. For a popup the parent
    // given here is its owner, which it stays above.
    params.Style = WS_POPUP;
    params.ExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    params.WndParent = ownerWindow_;
}

void TRUKDragImage::ShowAt(const TRect& screenRect) {
    // An empty rectangle is the way to hide the outline.
    if (screenRect.IsEmpty()) {
        SetVisible(false);
        return;
    }
    // The order matters: the region is cut from the current size and needs an existing window, so
    // both come before UpdateRegion, and all of it before the window shows.
    SetBoundsRect(screenRect);
    HandleNeeded();
    UpdateRegion();
    // Shown active, so that its keys (Esc) reach it while the dragged form keeps the mouse.
    SetVisible(true);
    ::InvalidateRect(Handle(), nullptr, 0);
}

void TRUKDragImage::UpdateRegion() {
    if (translucent_ || !HandleAllocated()) return;
    const TSize size(Width(), Height());
    // A plain move keeps the size and needs no new region.
    if (size == regionSize_) return;
    regionSize_ = size;
    // The ring between the rectangle and the rectangle less the border.
    HRGN ring = CreateRectRgn(0, 0, size.cx, size.cy);
    HRGN inner = CreateRectRgn(BorderWidth, BorderWidth, size.cx - BorderWidth, size.cy - BorderWidth);
    CombineRgn(ring, ring, inner, RGN_DIFF);
    // Only the inner region is deleted here. The ring belongs to the system once SetWindowRgn has
    // taken it and must not be deleted or used afterwards.
    DeleteObject(inner);
    SetWindowRgn(Handle(), ring, 1);
}

void TRUKDragImage::PaintWindow(HDC dc) {
    acDrawDragImage(dc, TRect(0, 0, Width(), Height()), BorderWidth);
}

void TRUKDragImage::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_ERASEBKGND:
        message.Result = 1;
        return;
    case WM_NCACTIVATE:
        // The window it took the activation from keeps its caption active.
        if (message.WParam == 0) break;
        if (message.LParam) SendMessageW(HWND(message.LParam), WM_NCACTIVATE, 1, 0);
        break;
    case WM_ACTIVATE:
        // The base class handles the message first, then losing the activation hides the outline.
        // The next ShowAt brings it back.
        TForm::WndProc(message);
        if (LOWORD(message.WParam) == WA_INACTIVE) SetVisible(false);
        return;
    case WM_ACTIVATEAPP:
        TForm::WndProc(message);
        if (!message.WParam) SetVisible(false);
        return;
    default:
        break;
    }
    TForm::WndProc(message);
}

// ---- Float arrow ----

ZOLV_CLASS_IMPL(TRUKFloatArrow)

TRUKFloatArrow::TRUKFloatArrow(TComponent* owner) : TCustomForm(owner) {
    SetBorderStyle(bsNone);
    SetBorderIcons({});
    SetFormStyle(fsStayOnTop);
    SetPosition(poDesigned);
    SetCursor(crHandPoint);
    timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKFloatArrow::TimerTick), 100, false);
    // Owned by the arrow as a component and not deleted in the destructor; Notification clears the
    // pointer if it goes earlier.
    dropTarget_ = new TVUXDropTarget(this);
    dropTarget_->OnEnter = TNotifyEvent(this, &TRUKFloatArrow::DropEnter);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TRUKFloatArrow::Drop);
    dropTarget_->SetTarget(this);
}

TRUKFloatArrow::~TRUKFloatArrow() {
    // The timer goes first, so no tick reaches an arrow that is half gone.
    timer_.reset();
    if (form_) form_->RemoveFreeNotification(this);
    if (dropTarget_) dropTarget_->SetTarget(nullptr);
}

void TRUKFloatArrow::CreateParams(TCreateParams& params) {
    TCustomForm::CreateParams(params);
    params.Style = WS_POPUP;
    // The arrow lies above other windows without taking the activation, and has no taskbar button.
    // With no owner window it isn't hidden along with one.
    params.ExStyle |= WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    params.WndParent = nullptr;
}

void TRUKFloatArrow::Notification(TComponent* component, TOperation operation) {
    TCustomForm::Notification(component, operation);
    if (operation != opRemove) return;
    // The form is being freed: the pointer is dropped and the timer stopped before a tick or click
    // could use it.
    if (component == form_) {
        form_ = nullptr;
        if (timer_) timer_->SetEnabled(false);
        if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    }
    if (component == dropTarget_) dropTarget_ = nullptr;
}

void TRUKFloatArrow::ShowAtForm(TRUKForm* form) {
    if (form != form_) {
        if (form_) form_->RemoveFreeNotification(this);
        form_ = form;
        if (form_) form_->FreeNotification(this);
    }
    // Every call starts from a hidden arrow and a stopped timer, so passing null simply puts it
    // away.
    timer_->SetEnabled(false);
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    if (!form_) return;
    if (MonitorIsFullScreenApplicationRunning(MonitorGet(form_->BoundsRect()))) return;
    const TRUKToolbarZone zone = form_->Placement()->ToolBar()->Zone();
    // The picture is chosen by axis and its frame by side: tpBottom takes the vertical picture
    // with frame 1, tpLeft the other one with frame 0.
    vertical_ = zone.Position == tpTop || zone.Position == tpBottom;
    frame_ = zone.Position == tpLeft || zone.Position == tpTop ? 0 : 1;
    const TRUKFormsHooks& hooks = rukFormsHooks();
    TVUXSkinImage* image = hooks.FloatArrowImage ? hooks.FloatArrowImage(vertical_) : nullptr;
    const TSize size = image && !image->GetEmpty() ? image->GetFrameSize() : TSize(16, 16);
    SetBoundsRect(TRUKToolbarHelper::CalculateFloatArrowBounds(MouseCursorPos(), zone, size));
    // Either the arrow shows and waits for a click or a drag over it, or no window appears and the
    // timer brings the form up after RestTime.
    if (hooks.DockEngineShowFloatArrow) {
        HandleNeeded();
        // Over everything, without taking the activation.
        SetWindowPos(Handle(), HWND_TOPMOST, Left(), Top(), Width(), Height(),
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
        PaintLayer();
    } else {
        shownAt_ = win::GetClock().NowMs();
        timer_->SetEnabled(true);
    }
}

void TRUKFloatArrow::TimerTick(TObject*) {
    // A form whose wanted visibility is already on needs no bringing up; the timer keeps running
    // meanwhile.
    if (!form_ || form_->GetVisible()) return;
    if (win::GetClock().NowMs() - shownAt_ >= RestTime) Click();
}

void TRUKFloatArrow::Click() {
    // Stopped before the switch, so the timer doesn't ask for the form a second time.
    if (timer_) timer_->SetEnabled(false);
    if (TRUKForm* form = form_) form->SwitchToForm();
}

void TRUKFloatArrow::DropEnter(TObject*) {
    // Dragging something over the arrow acts like a click, so the form comes up while the drag is
    // still under way.
    Click();
}

void TRUKFloatArrow::Drop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action) {
    if (OnDropHandler) OnDropHandler(sender, shift, point, action);
}

void TRUKFloatArrow::PaintLayer() {
    if (!HandleAllocated() || Width() <= 0 || Height() <= 0) return;
    TVUXAlphaLayer layer(Width(), Height());
    const TRUKFormsHooks& hooks = rukFormsHooks();
    // The frame is limited to the last one the picture has: with a single frame, frame 1 becomes
    // 0.
    if (TVUXSkinImage* image = hooks.FloatArrowImage ? hooks.FloatArrowImage(vertical_) : nullptr)
        image->Draw(layer.Handle(), TRect(0, 0, Width(), Height()), std::min(frame_, image->FrameCount() - 1),
                    255);
    // GDI may still hold drawing calls in its batch; they must reach the bitmap before the layer
    // is handed to the window.
    GdiFlush();
    acUpdateLayeredWindow(Handle(), layer.Handle(), BoundsRect(), 255);
}

void TRUKFloatArrow::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_ERASEBKGND:
        message.Result = 1;
        return;
    // The begin and end pair only marks the window as painted, else WM_PAINT would keep coming.
    // The picture itself goes through the layered update.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(Handle(), &ps);
        EndPaint(Handle(), &ps);
        PaintLayer();
        return;
    }
    case WM_MOUSEACTIVATE:
        message.Result = MA_NOACTIVATE;
        return;
    case WM_LBUTTONUP:
        TCustomForm::WndProc(message);
        Click();
        return;
    default:
        break;
    }
    TCustomForm::WndProc(message);
}

// ---- Toolbar popup ----

namespace {

// English where the language file has none.
UnicodeString RUKToolBarPopupText(const char16_t* key, const char16_t* fallback) {
    const UnicodeString text = LangGetActionHint(u"Form", key);
    return text.empty() ? UnicodeString(fallback) : text;
}

// Freed by the unit's finalization only: a static's destructor would run after the class
// library's popup list went.
TRUKFormToolBarPopup*& RUKToolBarPopupInstance() {
    static TRUKFormToolBarPopup* popup = nullptr;
    return popup;
}

void RUKFinalizeFormsUtils() {
    // The pointer is cleared before the object is freed, so nothing finds a half-destroyed menu
    // through it.
    rtl::Free(std::exchange(RUKToolBarPopupInstance(), nullptr));
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 720, "RUK.Scene.FormsUtils", nullptr, &RUKFinalizeFormsUtils);

ZOLV_CLASS_IMPL(TRUKFormToolBarPopup)

TRUKFormToolBarPopup* ToolBarPopupMenu() {
    TRUKFormToolBarPopup*& popup = RUKToolBarPopupInstance();
    // Made on first use and without an owner, so the finalization above is what frees it.
    if (!popup) popup = rtl::New<TRUKFormToolBarPopup>(static_cast<TComponent*>(nullptr));
    return popup;
}

TRUKFormToolBarPopup::TRUKFormToolBarPopup(TComponent* owner) : TVUXPopup(owner) {}

void TRUKFormToolBarPopup::SetForm(TRUKForm* form) {
    if (form == form_) return;
    if (form_) form_->RemoveFreeNotification(this);
    form_ = form;
    // The form may be freed while the menu still refers to it; the notification then clears form_,
    // and the click handlers do nothing.
    if (form_) form_->FreeNotification(this);
}

void TRUKFormToolBarPopup::Notification(TComponent* component, TOperation operation) {
    TVUXPopup::Notification(component, operation);
    if (operation == opRemove && component == form_) form_ = nullptr;
}

void TRUKFormToolBarPopup::Build(TRUKForm* form) {
    SetForm(form);
    TMenuItem* root = Items();
    // Emptied even for a null form: PopupForm takes an empty menu as a sign not to open.
    root->Clear();
    if (!form) return;
    TRUKFormPlacement* placement = form->Placement();
    const TRUKFormToolbarPositions positions = placement->GetSupportedToolbarPositions(true);
    const bool toolbar = placement->GetState() == afwsToolbar;
    if (!positions.Empty()) {
        TMenuItem* dockTo =
            TMenuItemHelper::AddItem(root, RUKToolBarPopupText(u"DockTo", u"Dock to"), TNotifyEvent(), 0);
        const UnicodeString edges =
            RUKToolBarPopupText(u"DockToEdges", u"Left edge|Right edge|Top edge|Bottom edge");
        // The enum value serves twice, as the index into the edge texts and as the item's tag that
        // PositionClick casts back. The texts in the language file must therefore keep the enum's
        // order.
        for (TRUKFormToolbarPosition p : {tpLeft, tpRight, tpTop, tpBottom}) {
            if (!positions.Contains(p)) continue;
            TMenuItem* item = TMenuItemHelper::AddItem(
                dockTo, LangExtractPart(edges, Integer(p)),
                TNotifyEvent(this, &TRUKFormToolBarPopup::PositionClick), Integer(p));
            item->SetRadioItem(true);
            // The zone has a value in other states too, so the mark also needs the toolbar state.
            item->SetChecked(toolbar && placement->ToolBar()->Zone().Position == p);
        }
        TMenuItemHelper::AddSeparator(dockTo);
        TMenuItem* pin = TMenuItemHelper::AddItem(dockTo, RUKToolBarPopupText(u"Pin", u"Pin"),
                                                  TNotifyEvent(this, &TRUKFormToolBarPopup::PinClick), 0);
        pin->SetEnabled(toolbar);
        pin->SetChecked(placement->ToolBar()->Fixed());
    }
    if (placement->CanBeMaximized()) {
        TMenuItem* maximize =
            TMenuItemHelper::AddItem(root, RUKToolBarPopupText(u"DoMaximize", u"Maximize"),
                                     TNotifyEvent(this, &TRUKFormToolBarPopup::MaximizeClick), 0);
        maximize->SetChecked(placement->GetState() == afwsMaximized);
    }
    // Undock is only offered beside another command; a form that can neither dock nor maximize
    // gets no menu.
    if (root->Count() > 0) {
        TMenuItem* undock =
            TMenuItemHelper::AddItem(root, RUKToolBarPopupText(u"Undock", u"Undock"),
                                     TNotifyEvent(this, &TRUKFormToolBarPopup::UndockClick), 0);
        undock->SetChecked(placement->GetState() == afwsNormal);
    }
}

void TRUKFormToolBarPopup::PopupForm(TRUKForm* form, const TPoint& screenPoint) {
    Build(form);
    if (Items()->Count() == 0) return;
    // The loaded skin's menu style, as it is now.
    if (rukFormsHooks().StylePopup) rukFormsHooks().StylePopup(this);
    Popup(screenPoint.X, screenPoint.Y);
}

void TRUKFormToolBarPopup::PositionClick(TObject* sender) {
    auto* item = rtl::As<TMenuItem>(sender);
    if (!form_ || !item) return;
    // Docks on the monitor the form is on at the click, not on the one remembered in its zone.
    const Integer monitor = MonitorGet(form_->HandleAllocated() ? form_->Handle() : nullptr)->Index();
    form_->Placement()->MakeToolbar(TRUKToolbarZone(monitor, TRUKFormToolbarPosition(item->Tag())));
}

void TRUKFormToolBarPopup::PinClick(TObject*) {
    if (form_) form_->Placement()->ToggleToolbarFixed();
}

void TRUKFormToolBarPopup::MaximizeClick(TObject*) {
    if (form_) form_->Placement()->ToggleMaximize();
}

void TRUKFormToolBarPopup::UndockClick(TObject*) {
    if (form_) form_->Placement()->Restore();
}

// ---- Sizing ----

TRUKFormResizeHelper* SizeHelper() {
    // One helper for the process: a sizing that begins replaces the state of the one before.
    static TRUKFormResizeHelper helper;
    return &helper;
}

void TRUKFormResizeHelper::SizingBegin(TRUKForm* form, TRUKSizingHitTest hitTest) {
    form_ = form;
    hitTest_ = hitTest;
    last_ = MouseCursorPos();
    // A docked form has no free edges of its own, so the skin form it sits in is resized, under
    // that form's constraints. form_ still records who began, as SizingFinish checks it.
    realForm_ = form;
    if (form->GetIsDocked())
        if (auto* parent = dynamic_cast<TRUKForm*>(GetParentForm(form))) realForm_ = parent;
    TSizeConstraints* c = realForm_->Constraints();
    minSize_ = {c->MinWidth(), c->MinHeight()};
    maxSize_ = {c->MaxWidth(), c->MaxHeight()};
    newBounds_ = realForm_->BoundsRect();
    // Widened by the magnet offsets to match window bounds; Sizing takes them off again before it
    // compares edges.
    screenRect_ = acRectInflate(MonitorGetDesktopClientArea(last_), realForm_->MagnetRectOffsets());
    outline_ = rtl::Create<TRUKDragImage>(form->HandleAllocated() ? form->Handle() : nullptr, false);
    outline_->ShowAt(acRectContent(newBounds_, realForm_->MagnetRectOffsets()));
}

Integer TRUKFormResizeHelper::ConstrainDelta(Integer delta, Integer size, Integer minSize, Integer maxSize,
                                             bool growsWithDelta, Integer edge, Integer screenEdge) {
    // The size after the move, limited to [min, max].
    const Integer grown = growsWithDelta ? size + delta : size - delta;
    // The size never drops below 1, even without a minimum, and a maximum of 0 means no limit.
    // Dragging the left edge of a 300 wide form by 150 with a minimum of 200 gives 150, limited to
    // 200, so the delta becomes 100.
    Integer limited = std::max(grown, std::max<Integer>(minSize, 1));
    if (maxSize > 0) limited = std::min(limited, maxSize);
    delta = growsWithDelta ? limited - size : size - limited;
    // The snap is tried on the already limited delta and taken only if the snapped size keeps
    // within the limits, so a screen edge can't override the constraints.
    if (rukFormsHooks().DockEngineFormMagnet &&
        std::abs(edge + delta - screenEdge) < TRUKMagnet::SnapDistance) {
        const Integer snapped = screenEdge - edge;
        const Integer snappedSize = growsWithDelta ? size + snapped : size - snapped;
        if (snappedSize >= minSize && (maxSize <= 0 || snappedSize <= maxSize)) delta = snapped;
    }
    return delta;
}

void TRUKFormResizeHelper::Sizing() {
    if (!form_) return;
    const TPoint cursor = MouseCursorPos();
    TPoint delta{cursor.X - last_.X, cursor.Y - last_.Y};
    const TRect margins = realForm_->MagnetRectOffsets();
    // Sizes are checked on the window's bounds, but edges snap by the body without its magnet
    // offsets, so it is the visible frame that meets the screen edge.
    const TRect body = acRectContent(newBounds_, margins);
    const bool right = hitTest_ == stRight || hitTest_ == stTopRight || hitTest_ == stBottomRight;
    const bool left = hitTest_ == stLeft || hitTest_ == stTopLeft || hitTest_ == stBottomLeft;
    const bool bottom = hitTest_ == stBottom || hitTest_ == stBottomLeft || hitTest_ == stBottomRight;
    const bool top = hitTest_ == stTop || hitTest_ == stTopLeft || hitTest_ == stTopRight;
    const TRect screen = acRectContent(screenRect_, margins);
    if (right)
        delta.X = ConstrainDelta(delta.X, newBounds_.Width(), minSize_.cx, maxSize_.cx, true, body.Right,
                                 screen.Right);
    else if (left)
        delta.X = ConstrainDelta(delta.X, newBounds_.Width(), minSize_.cx, maxSize_.cx, false, body.Left,
                                 screen.Left);
    else
        delta.X = 0;
    if (bottom)
        delta.Y = ConstrainDelta(delta.Y, newBounds_.Height(), minSize_.cy, maxSize_.cy, true, body.Bottom,
                                 screen.Bottom);
    else if (top)
        delta.Y = ConstrainDelta(delta.Y, newBounds_.Height(), minSize_.cy, maxSize_.cy, false, body.Top,
                                 screen.Top);
    else
        delta.Y = 0;
    if (right) newBounds_.Right += delta.X;
    if (left) newBounds_.Left += delta.X;
    if (bottom) newBounds_.Bottom += delta.Y;
    if (top) newBounds_.Top += delta.Y;
    // The start point advances by what was applied, not by the cursor's whole way. If the cursor
    // goes 50 but a limit allows 20, the other 30 stay in the next delta, and the edge waits until
    // the cursor comes back to it.
    last_.X += delta.X;
    last_.Y += delta.Y;
    if (outline_) outline_->ShowAt(acRectContent(newBounds_, margins));
}

void TRUKFormResizeHelper::SizingFinish(TRUKForm* form) {
    // A finish from another form, or a second one from the same form, has no effect.
    if (!form_ || form != form_) return;
    // The bounds are applied while the sizing still runs: the form's placement stores them as
    // its anchors then (else a restore takes the size from before).
    TRUKForm* real = realForm_;
    real->SetBoundsRect(newBounds_);
    real->Perform(WM_RUKNOTIFY, rukNotifySizingFinished, 0);
    outline_.reset();
    // Cleared after the bounds and the notice are done; from here Sizing returns at once until the
    // next SizingBegin.
    form_ = realForm_ = nullptr;
}
