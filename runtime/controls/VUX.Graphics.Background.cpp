// The parent's picture behind a transparent control. Apart from the other drawing primitives
// because it needs the class library's controls, whose names clash with the drawing layer's.

#include "runtime/controls/VUX.Graphics.Background.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/vcl/Controls.h"

#include <algorithm>
#include <vector>

namespace {

// Controls whose background is being drawn: a control's painting that the parent's paint runs
// (a windowless child) asks again and would recurse without end.
std::vector<TControl*>& InProgress() {
    static std::vector<TControl*> list;
    return list;
}

class DCState {
public:
    explicit DCState(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~DCState() { RestoreDC(dc_, saved_); }
    DCState(const DCState&) = delete;
    DCState& operator=(const DCState&) = delete;

private:
    HDC dc_;
    int saved_;
};

class PaintCopy {
public:
    explicit PaintCopy(TControl* c) : c_(c), had_(c->ControlState().Contains(csPaintCopy)) {
        c->SetControlState(c->ControlState() + csPaintCopy);
    }
    ~PaintCopy() {
        if (!had_) c_->SetControlState(c_->ControlState() - csPaintCopy);
    }
    PaintCopy(const PaintCopy&) = delete;
    PaintCopy& operator=(const PaintCopy&) = delete;

private:
    TControl* c_;
    bool had_;
};

// The DC's logical coordinates are w's client coordinates; r is in them.
void PaintWindowOf(TWinControl* w, HDC dc, const TRect& r) {
    if (!w->HandleAllocated() || !IsWindowVisible(w->Handle())) return;
    const RECT rr{r.Left, r.Top, r.Right, r.Bottom};
    if (!RectVisible(dc, &rr)) return;
    PaintCopy copy(w);
    w->Perform(WM_ERASEBKGND, WPARAM(dc), LPARAM(dc));
    w->Perform(WM_PAINT, WPARAM(dc), 0);
}

// The windowed children of w from the bottom of the z-order up to `stop` (when visible).
void PaintChildren(TWinControl* w, HDC dc, const TRect& r, TControl* stop) {
    for (Integer i = 0; i < w->ControlCount(); ++i) {
        TControl* c = w->Controls(i);
        if (c == stop) {
            if (c->Visible()) break;
            continue;
        }
        auto* child = dynamic_cast<TWinControl*>(c);
        if (!child || !child->Visible()) continue;
        DCState state(dc);
        // The child's point (0, 0) is the parent's (Left, Top).
        OffsetWindowOrgEx(dc, -child->Left(), -child->Top(), nullptr);
        const TRect cr = acRectOffset(r, -child->Left(), -child->Top());
        PaintWindowOf(child, dc, cr);
        PaintChildren(child, dc, cr, nullptr);
    }
}

} // namespace

void acDrawTransparentControlBackground(TControl* control, HDC dc, const TRect& r, bool paintSiblings) {
    if (!control || !dc) return;
    TWinControl* painter = control->Parent();
    if (!painter) {
        if (auto* w = dynamic_cast<TWinControl*>(control); w && w->ParentWindow())
            painter = FindControl(w->ParentWindow());
        paintSiblings = false;
    }
    if (!painter) return;
    auto& busy = InProgress();
    if (std::find(busy.begin(), busy.end(), control) != busy.end()) return;
    busy.push_back(control);
    const rtl::ScopeExit done([&busy] { busy.pop_back(); });

    DCState state(dc);
    IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
    // The painter's coordinates: its point (Left, Top) is the control's origin.
    OffsetWindowOrgEx(dc, control->Left(), control->Top(), nullptr);
    const TRect pr = acRectOffset(r, control->Left(), control->Top());
    PaintWindowOf(painter, dc, pr);
    if (paintSiblings) PaintChildren(painter, dc, pr, control);
}
