// Painting: WM_PAINT and WM_ERASEBKGND of windowed controls (double-buffered or direct), the
// windowless children painted on their parent's surface in z-order, PaintTo, the two painting
// bases and the control canvas.

#include "platform/vcl/ControlsInternal.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Bitmap.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

// Carries a paint request from the window message down to a control's canvas. WMPaint gets a DC
// from the system or from the message's WParam, PaintHandler paints the window's own part and then
// its windowless children, and each child receives WM_PAINT with that same DC. The two painting
// bases lend the DC to their canvas only while Paint runs. Outside painting, a control canvas
// takes a window DC on demand and registers itself in a shared list, so that FreeDeviceContexts
// can give back the DCs of one window.
ZOLV_CLASS_IMPL(TCustomControl)
ZOLV_CLASS_IMPL(TGraphicControl)
ZOLV_CLASS_IMPL(TControlCanvas)

namespace {

// Every control canvas holding a window DC: the DCs are given back when their window goes.
std::vector<TControlCanvas*>& CanvasList() {
    static std::vector<TControlCanvas*> list;
    return list;
}

} // namespace

namespace vcl {

void ReportPaintFailure(const TComponent* who, const char* what) noexcept {
    try {
        std::string line = "zolv: painting ";
        if (who) {
            line += rtl::Utf16ToUtf8(who->ClassName());
            if (!who->Name().empty()) line += " '" + rtl::Utf16ToUtf8(who->Name()) + "'";
        }
        line += std::string(" failed: ") + (what ? what : "");
        // A control that fails once fails at each repaint (an animation repaints many times a
        // second): each line is written once.
        static std::mutex lock;
        static std::set<std::string> written;
        constexpr std::size_t kMaxLines = 256;
        std::lock_guard<std::mutex> guard(lock);
        // The set takes 256 different lines. The 257th is inserted too but printed as the closing
        // notice, and from then on the size test returns at once.
        if (written.size() > kMaxLines || !written.insert(line).second) return;
        if (written.size() > kMaxLines) line = "zolv: more paint failures are not logged";
        std::fprintf(stderr, "%s\n", line.c_str());
    } catch (...) {
    }
}

void FreeDeviceContexts(HWND hwnd) {
    // Collected first, because FreeHandle erases the canvas from CanvasList and would upset a loop
    // running over it.
    std::vector<TControlCanvas*> holding;
    for (TControlCanvas* c : CanvasList())
        if (c->WindowHandle() == hwnd) holding.push_back(c);
    for (TControlCanvas* c : holding)
        c->FreeHandle();
}

} // namespace vcl

// ---- TWinControl ----

void TWinControl::WMPaint(TMessage& m) {
    // A DC in WParam means painting on a surface somebody else prepared, so there is no Begin or
    // End. The buffered pass below comes back in through this branch.
    if (HDC given = reinterpret_cast<HDC>(m.WParam)) {
        vcl::GuardedPaint(this, [&] { PaintHandler(given); });
        return;
    }
    if (!handle_) return;
    // A control over a window class of its own (an edit) paints itself, as that class does when
    // nothing hosted or custom-drawn is in the way; taken here it showed its background only.
    if (!controlState_.Contains(csCustomPaint) && controls_.empty() && defWndProc_ != &DefWindowProcW) {
        m.Result = CallWindowProcW(defWndProc_, handle_, m.Msg, m.WParam, m.LParam);
        return;
    }
    // The destructor calls End on every way out of this method. The window is stored before Begin,
    // so that End has it even on the early returns.
    struct Scope : vcl::paint::PaintScope {
        HWND hwnd = nullptr;
        ~Scope() { vcl::paint::End(hwnd, *this); }
    } scope;
    scope.hwnd = handle_;
    if (!vcl::paint::Begin(handle_, scope)) return;
    if (!doubleBuffered_) return vcl::GuardedPaint(this, [&] { PaintHandler(scope.dc); });
    const RECT r = scope.rect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC mem = CreateCompatibleDC(scope.dc);
    HBITMAP bmp = CreateCompatibleBitmap(scope.dc, w, h);
    HGDIOBJ old = nullptr;
    // Runs before the scope above ends the paint. The old bitmap goes back first, since GDI does
    // not delete a bitmap that is still selected into a DC.
    const rtl::ScopeExit buffer([&] {
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
    });
    old = SelectObject(mem, bmp);
    // What the window shows now is the starting picture: a background this control does not
    // erase (ParentBackground, or none) stays as it was.
    BitBlt(mem, 0, 0, w, h, scope.dc, r.left, r.top, SRCCOPY);
    // Lets painters keep using client coordinates on a buffer as small as the update rectangle:
    // with r at (40, 30), client point (40, 30) lands on buffer pixel (0, 0). The clip below is
    // given in client coordinates, so it has to follow this shift.
    SetViewportOrgEx(mem, -r.left, -r.top, nullptr);
    IntersectClipRect(mem, r.left, r.top, r.right, r.bottom);
    vcl::GuardedPaint(this, [&] {
        // The same DC in both parameters tells WMEraseBkgnd that this is a buffer; otherwise a
        // double-buffered control skips the fill.
        Perform(WM_ERASEBKGND, WPARAM(mem), LPARAM(mem));
        Perform(WM_PAINT, WPARAM(mem), 0);
    });
    // Without this reset the copy below would read its source at shifted coordinates instead of
    // from the buffer's (0, 0).
    SetViewportOrgEx(mem, 0, 0, nullptr);
    SelectClipRgn(mem, nullptr);
    BitBlt(scope.dc, r.left, r.top, w, h, mem, 0, 0, SRCCOPY);
}

void TWinControl::WMEraseBkgnd(TMessage& m) {
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    if (dc) {
        if (parent_ && ParentBackground()) {
            DrawParentBackground(dc);
        } else if (!doubleBuffered_ || m.WParam == WPARAM(m.LParam)) {
            // Reached unbuffered, or when both parameters carry the same DC. A plain erase of a
            // double-buffered window fills nothing, as its buffered pass does the filling.
            const TRect c = ClientRect();
            const RECT r{c.Left, c.Top, c.Right, c.Bottom};
            ::FillRect(dc, &r, brush_->Handle());
        }
    }
    // Reports the background as handled even when nothing was filled, so the system does not erase
    // it by itself.
    m.Result = 1;
}

void TWinControl::PaintHandler(HDC dc) {
    if (controls_.empty()) {
        PaintWindow(dc);
    } else {
        // The opaque windowless children cover their part: the window does not paint under them.
        const int saved = SaveDC(dc);
        int clip = SIMPLEREGION;
        for (TControl* c : controls_) {
            if (!c->visible_ || !c->controlStyle_.Contains(csOpaque)) continue;
            // The return value tells what is left to paint. If one opaque child covers the whole
            // clip it is NULLREGION, and the window's own painting is skipped.
            clip = ExcludeClipRect(dc, c->left_, c->top_, c->left_ + c->width_, c->top_ + c->height_);
            if (clip == NULLREGION) break;
        }
        if (clip != NULLREGION) PaintWindow(dc);
        // Brings back the full clip before PaintControls; with the exclusions still in force the
        // opaque children could not draw themselves.
        RestoreDC(dc, saved);
    }
    PaintControls(dc, nullptr);
}

// Goes straight to DefaultHandler and not through Dispatch, which would lead back into WMPaint.
// Descendants that draw themselves override this.
void TWinControl::PaintWindow(HDC dc) {
    TMessage m{};
    m.Msg = WM_PAINT;
    m.WParam = WPARAM(dc);
    DefaultHandler(m);
}

void TWinControl::PaintControls(HDC dc, TControl* first) {
    std::size_t i = 0;
    if (first) {
        // A control that is not in the list leaves the index at 0, so all the windowless children
        // are painted.
        auto it = std::find(controls_.begin(), controls_.end(), first);
        if (it != controls_.end()) i = std::size_t(it - controls_.begin());
    }
    // A child may change the list while painting (rarely); index, not iterators.
    for (; i < controls_.size(); ++i) {
        TControl* c = controls_[i];
        if (!c->visible_) continue;
        const RECT b{c->left_, c->top_, c->left_ + c->width_, c->top_ + c->height_};
        if (!RectVisible(dc, &b)) continue;
        const bool copy = controlState_.Contains(csPaintCopy);
        if (copy) c->controlState_ += csPaintCopy;
        const int saved = SaveDC(dc);
        // Moves the origin to the child: for one at (30, 20), its own (0, 0) falls on the parent's
        // (30, 20). The clip that follows is therefore in the child's coordinates, and RestoreDC
        // undoes both before the next child.
        OffsetWindowOrgEx(dc, -c->left_, -c->top_, nullptr);
        IntersectClipRect(dc, 0, 0, c->width_, c->height_);
        c->Perform(WM_PAINT, WPARAM(dc), 0);
        RestoreDC(dc, saved);
        c->controlState_ -= csPaintCopy;
    }
}

// Windowed children are not covered by PaintControls, so they are painted here by recursion, after
// and therefore over the windowless ones. Offsets add up: a child at (10, 5) of a control painted
// at (100, 50) appears at (110, 55).
void TWinControl::PaintTo(HDC dc, Integer x, Integer y) {
    controlState_ += csPaintCopy;
    const int saved = SaveDC(dc);
    OffsetWindowOrgEx(dc, -x, -y, nullptr);
    IntersectClipRect(dc, 0, 0, width_, height_);
    Perform(WM_ERASEBKGND, WPARAM(dc), LPARAM(dc));
    Perform(WM_PAINT, WPARAM(dc), 0);
    for (std::size_t i = 0; i < winControls_.size(); ++i) {
        TWinControl* c = winControls_[i];
        if (c->visible_) c->PaintTo(dc, c->left_, c->top_);
    }
    RestoreDC(dc, saved);
    controlState_ -= csPaintCopy;
}

void TWinControl::DrawParentBackground(HDC dc) {
    if (!parent_) return;
    const int saved = SaveDC(dc);
    // The parent's coordinates: its point (Left, Top) is this control's origin.
    OffsetWindowOrgEx(dc, left_, top_, nullptr);
    IntersectClipRect(dc, left_, top_, left_ + width_, top_ + height_);
    // The parent may already be inside its own PaintTo; then its flag has to survive this call.
    const bool copy = parent_->controlState_.Contains(csPaintCopy);
    parent_->controlState_ += csPaintCopy;
    parent_->Perform(WM_ERASEBKGND, WPARAM(dc), LPARAM(dc));
    // Called directly instead of sending WM_PAINT, which would also paint the parent's windowless
    // children. If the parent shows its own parent's background, the erase above climbs further by
    // itself.
    parent_->PaintWindow(dc);
    if (!copy) parent_->controlState_ -= csPaintCopy;
    RestoreDC(dc, saved);
}

void TWinControl::SetParentBackground(bool value) {
    if (ParentBackground() == value) return;
    if (value)
        controlStyle_ += csParentBackground;
    else
        controlStyle_ -= csParentBackground;
    Invalidate();
}

void TWinControl::Invalidate() {
    Perform(CM_INVALIDATE, 0, 0);
}

void TWinControl::CMInvalidate(TMessage& m) {
    if (!handle_) return;
    // WParam 1 marks a notice on its way up: each ancestor passes it on and returns before
    // invalidating its own window. Only a call with 0, as Invalidate makes, goes further.
    if (parent_) parent_->Perform(CM_INVALIDATE, 1, 0);
    if (m.WParam != 0) return;
    vcl::paint::InvalidateWindow(handle_, nullptr, !controlStyle_.Contains(csOpaque));
    // These children show this control's background as their own, so they are out of date as well.
    for (TWinControl* c : winControls_)
        if (c->ParentBackground()) c->Invalidate();
}

void TWinControl::Update() {
    if (handle_) vcl::paint::UpdateWindowNow(handle_);
}

void TWinControl::Repaint() {
    Invalidate();
    Update();
}

HDC TWinControl::GetDeviceContext(HWND& windowHandle) {
    // Handle makes the window if there is none yet. The DC from GetDC has to go back with
    // ReleaseDC, which TControlCanvas::FreeHandle does.
    HWND wnd = Handle();
    HDC dc = GetDC(wnd);
    if (!dc) throw EOutOfResources(u"Cannot get a device context for the window");
    windowHandle = wnd;
    return dc;
}

// ---- TCustomControl ----

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>()) {
    static_cast<TControlCanvas*>(canvas_.get())->SetControl(this);
}

TCustomControl::~TCustomControl() {
    canvas_.reset();
}

TCanvas* TCustomControl::Canvas() const {
    return canvas_.get();
}

void TCustomControl::Dispatch(TMessage& m) {
    if (m.Msg != WM_PAINT) return inherited::Dispatch(m);
    // Makes WMPaint pass over the branch that leaves painting to the window class, so that
    // PaintWindow and Paint are reached even without children.
    controlState_ += csCustomPaint;
    const rtl::ScopeExit cleanUp([&] { controlState_ -= csCustomPaint; });
    WMPaint(m);
}

void TCustomControl::PaintWindow(HDC dc) {
    canvas_->Lock();
    // The DC is only borrowed: the canvas must let go of it on every exit, before the caller ends
    // the paint or deletes the buffer.
    const rtl::ScopeExit unlock([c = canvas_.get()] {
        c->SetHandle(nullptr);
        c->Unlock();
    });
    canvas_->SetHandle(dc);
    vcl::GuardedPaint(this, [&] { Paint(); });
}

// ---- TGraphicControl ----

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(std::make_unique<TControlCanvas>()) {
    static_cast<TControlCanvas*>(canvas_.get())->SetControl(this);
}

TGraphicControl::~TGraphicControl() {
    canvas_.reset();
}

TCanvas* TGraphicControl::Canvas() const {
    return canvas_.get();
}

void TGraphicControl::Dispatch(TMessage& m) {
    if (m.Msg == WM_PAINT) return WMPaint(m);
    inherited::Dispatch(m);
}

void TGraphicControl::WMPaint(TMessage& m) {
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    // A windowless control has no window to begin a paint on, so without a DC there is nothing to
    // do.
    if (!dc) return;
    canvas_->Lock();
    const rtl::ScopeExit unlock([c = canvas_.get()] {
        c->SetHandle(nullptr);
        c->Unlock();
    });
    canvas_->SetHandle(dc);
    vcl::GuardedPaint(this, [&] { Paint(); });
}

// ---- TControlCanvas ----

TControlCanvas::~TControlCanvas() {
    FreeHandle();
}

void TControlCanvas::SetControl(TControl* control) {
    if (control_ == control) return;
    // The DC held belongs to the old control's window, so it is given back before the control
    // changes.
    FreeHandle();
    control_ = control;
}

void TControlCanvas::CreateHandle() {
    if (!control_) return;
    // Painting detaches the canvas handle but leaves deviceContext_ alone, so a window DC taken
    // earlier is attached again here without a second GetDC or list entry.
    if (!deviceContext_) {
        HWND wnd = nullptr;
        deviceContext_ = control_->GetDeviceContext(wnd);
        windowHandle_ = wnd;
        CanvasList().push_back(this);
    }
    SetHandle(deviceContext_);
}

// Detaches the canvas before the DC is released and takes it off the list. Without a window DC it
// does nothing, so repeated calls are harmless.
void TControlCanvas::FreeHandle() {
    if (!deviceContext_) return;
    SetHandle(nullptr);
    ReleaseDC(windowHandle_, deviceContext_);
    deviceContext_ = nullptr;
    windowHandle_ = nullptr;
    auto& list = CanvasList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}
