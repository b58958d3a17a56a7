// Dragging skin forms: the moving outline, toolbar zones and dock sites under the pointer.

#include "shared/skins/forms/RUK.Scene.Forms.h"

#include "runtime/controls/VUX.Screen.h"
#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/forms/RUK.Scene.h"

#include <cmath>

// Carries a form drag from the mouse press to the drop. The press point is recorded first, later
// moves are ignored until the cursor has gone far enough, and each further step looks for a
// target, shows its outline and highlights a dock site. Finishing docks the form at the last point
// unless the drag was cancelled. Toolbar zones are tried before dock sites both in the preview and
// at the drop, so the two agree. The derived draggers either move the form along, with snapping
// and glued forms, or preview where a docked form would float.
ZOLV_CLASS_IMPL(TRUKFormCustomDragger)
ZOLV_CLASS_IMPL(TRUKFormDragger)
ZOLV_CLASS_IMPL(TRUKFormDraggerDocked)

// ---- Dragging ----

TRUKFormCustomDragger::TRUKFormCustomDragger(TRUKForm* form) : form_(form) {}

// During destruction virtual calls reach this class's own versions, so a drag that relies on an
// overridden DoDock has to be ended with Finish beforehand.
TRUKFormCustomDragger::~TRUKFormCustomDragger() {
    try {
        Finish();
    } catch (...) {
        // A destructor must not throw; the form stays where the drag left it.
    }
}

void TRUKFormCustomDragger::Finish() {
    if (finished_) return;
    // Set before the work starts, so the destructor's call after an explicit Finish does nothing,
    // even if docking threw.
    finished_ = true;
    outline_.reset();
    if (Screen) Screen->SetCursor(crDefault);
    // A press that never became a drag counts as cancelled, so a plain click docks nothing.
    if (!moving_) cancelled_ = true;
    if (started_ && !cancelled_) DoDock(last_);
    SetHoveredDockSite(nullptr);
}

void TRUKFormCustomDragger::DragStart(Integer x, Integer y) {
    cancelled_ = false;
    // The grab point is an offset inside the form, while last_ is a screen position.
    grab_ = TPoint(x, y);
    last_ = MouseCursorPos();
}

void TRUKFormCustomDragger::DragMoving() {
    TPoint cursor = MouseCursorPos();
    // Until the drag starts last_ stays at the press point, so many tiny moves add up towards the
    // threshold.
    if (!moving_ && TRUKScreenHelper::CanStartDragging(cursor, last_)) {
        moving_ = started_ = true;
        if (Screen) Screen->SetCursor(crSizeAll);
        DoDragStart();
    }
    if (moving_) {
        // DoDragMove may change the cursor variable to where the form really ended up; last_ takes
        // that value as the base of the next step.
        DoDragMove(cursor, last_);
        last_ = cursor;
    }
}

void TRUKFormCustomDragger::DragCancel() {
    cancelled_ = true;
    if (outline_) outline_->ShowAt(TRect());
    SetHoveredDockSite(nullptr);
    if (form_->HandleAllocated()) {
        const TPoint p = form_->ScreenToClient(MouseCursorPos());
        // Posted, not sent, so the key handler returns before the form deals with the button
        // release.
        PostMessageW(form_->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
    }
}

void TRUKFormCustomDragger::OutlineKeyPress(TObject*, WideChar& key) {
    if (key == WideChar(VK_ESCAPE)) DragCancel();
}

bool TRUKFormCustomDragger::GetToolbarZone(const TPoint& p, TRUKToolbarZone& zone) {
    return TRUKToolbarHelper::DetectZone(p, zone) &&
           form_->Placement()->GetSupportedToolbarPositions(true).Contains(zone.Position);
}

namespace {

// A skin form docked in `form` (any level down) whose screen rectangle holds the point, else the
// form itself.
TRUKForm* RUKFormDockedFormAt(TRUKForm* form, const TPoint& p) {
    // Goes down to the innermost docked form; among children that hold the point, the first by
    // index is taken.
    for (Integer i = 0; i < form->ControlCount(); ++i) {
        auto* child = dynamic_cast<TRUKForm*>(form->Controls(i));
        if (!child || !child->GetRealVisible()) continue;
        const TPoint origin = child->ClientToScreen(TPoint(0, 0));
        if (Bounds(origin.X, origin.Y, child->Width(), child->Height()).Contains(p))
            return RUKFormDockedFormAt(child, p);
    }
    return form;
}

} // namespace

bool TRUKFormCustomDragger::GetDockSite(const TPoint& p, IRUKDockSite*& site) {
    site = nullptr;
    for (Integer i = 0; i < rukForms().Count(); ++i) {
        TRUKForm* f = rukForms().GetItem(i);
        // Docked forms are skipped here because the search reaches them through the form that
        // holds them.
        if (f == form_ || !f->GetRealVisible() || f->GetIsDocked() || !f->BoundsRect().Contains(p)) continue;
        TRUKForm* target = RUKFormDockedFormAt(f, p);
        // The first form under the point decides: if it refuses, the forms after it are not asked.
        return target != form_ && target->GetDockSite(form_, site) && site;
    }
    return false;
}

void TRUKFormCustomDragger::SetHoveredDockSite(IRUKDockSite* site) {
    if (site == hoveredDockSite_) return;
    // The field already holds the new site when the old one is told to leave, and the old
    // highlight goes before the new one appears.
    if (IRUKDockSite* old = std::exchange(hoveredDockSite_, site)) old->DockSiteLeave();
    if (site) site->DockSiteHover();
}

void TRUKFormCustomDragger::CalcDragZone(const TPoint& p, TRect& r) {
    r = TRect();
    TRUKToolbarZone zone;
    if (GetToolbarZone(p, zone)) {
        // A toolbar zone takes precedence, so a site highlighted a moment ago must let go.
        SetHoveredDockSite(nullptr);
        r = TRUKToolbarHelper::CalculateBounds(zone, form_->MagnetRectOffsets(), form_->BoundsRect().Size(),
                                               form_->Placement()->ToolBar()->Fixed());
        return;
    }
    IRUKDockSite* site = nullptr;
    GetDockSite(p, site);
    SetHoveredDockSite(site);
    if (site) r = site->DockSiteGetBounds();
}

void TRUKFormCustomDragger::DoDock(const TPoint& p) {
    TRUKToolbarZone zone;
    // The target is looked up again at the drop point, not taken from the last preview.
    if (GetToolbarZone(p, zone)) {
        form_->Placement()->MakeToolbar(zone);
        return;
    }
    IRUKDockSite* site = nullptr;
    if (GetDockSite(p, site)) form_->DockToDockSite(site);
}

void TRUKFormCustomDragger::DoDragMove(TPoint& p, const TPoint&) {
    CalcDragZone(p, dragZone_);
    if (dragZone_.IsEmpty()) {
        // Kept and shown empty, so it can be used again for the next target.
        if (outline_) outline_->ShowAt(TRect());
        return;
    }
    if (!outline_) {
        outline_ = rtl::Create<TRUKDragImage>(form_->HandleAllocated() ? form_->Handle() : nullptr, true);
        outline_->OnKeyPress = TKeyPressEvent(this, &TRUKFormCustomDragger::OutlineKeyPress);
    }
    outline_->ShowAt(dragZone_);
}

TRUKFormDragger::TRUKFormDragger(TRUKForm* form)
    : TRUKFormCustomDragger(form), glued_(std::make_unique<TRUKGluedForms>()) {}

TRUKFormDragger::~TRUKFormDragger() = default;

void TRUKFormDragger::DoDragStart() {
    RestoreForm();
    PopulateGluedForms();
}

void TRUKFormDragger::PopulateGluedForms() {
    // Other forms travel along only when the main form is dragged.
    if (!Application || Application->MainForm() != form_) return;
    glued_->Clear();
    glued_->Populate(form_);
}

void TRUKFormDragger::RestoreForm() {
    TRUKFormPlacement* placement = form_->Placement();
    if (placement->GetState() == afwsNormal) return;
    const TSize size = form_->BoundsRect().Size();
    const TSize normal = placement->NormalBounds().Size();
    // The grab fraction must be taken before Restore changes the size. Grabbed at 500 in a form
    // 1000 wide with a normal width of 400, it is 0.5: the left edge goes 200 left of the cursor
    // and grab_ becomes 200, so the form stays under the pointer.
    const double px = size.cx ? double(grab_.X) / size.cx : 0, py = size.cy ? double(grab_.Y) / size.cy : 0;
    const TPoint cursor = MouseCursorPos();
    placement->Restore(TPoint(cursor.X - MulDiv(grab_.X, normal.cx, std::max<Integer>(size.cx, 1)),
                              cursor.Y - MulDiv(grab_.Y, normal.cy, std::max<Integer>(size.cy, 1))),
                       nullptr);
    grab_ = TPoint(Integer(std::trunc(form_->Width() * px)), Integer(std::trunc(form_->Height() * py)));
}

void TRUKFormDragger::DoDragMove(TPoint& p, const TPoint& last) {
    TRUKFormCustomDragger::DoDragMove(p, last);
    TPoint delta(p.X - last.X, p.Y - last.Y);
    if (rukFormsHooks().DockEngineFormMagnet) {
        // The dragged form first, then each glued one; each snap may change the delta again.
        auto snap = [&](TRUKForm* moved) {
            const TRect body = moved->GetMagnetRect();
            TPoint at(body.Left + delta.X, body.Top + delta.Y);
            for (Integer i = 0; i < rukForms().Count(); ++i) {
                TRUKForm* other = rukForms().GetItem(i);
                // The dragged form and the glued ones move together, so snapping to one of them
                // would hold the group in place.
                if (other == form_ || other == moved || !other->CanMagnetToUs() || glued_->Exists(other))
                    continue;
                TRUKMagnet::MagnetToRect(at, body, other->GetMagnetRect());
            }
            TRUKMagnet::MagnetToScreenEdges(at, body);
            // Example: an edge at 100 with a delta of 7 aims at 107; if a neighbour pulls it to
            // 110, the delta becomes 10 for the whole group, which keeps its arrangement.
            delta = TPoint(at.X - body.Left, at.Y - body.Top);
        };
        snap(form_);
        for (Integer i = 0; i < glued_->Count(); ++i)
            snap(glued_->GetItem(i).Form);
    }
    glued_->MoveForms(delta);
    form_->SetBounds(form_->Left() + delta.X, form_->Top() + delta.Y, form_->Width(), form_->Height());
    // Reports the grab point after snapping. If the cursor is at 507 and snapping added 3, p is
    // 510, so a next cursor at 520 gives 10 and not 13, and the form does not drift from the
    // pointer.
    p = TPoint(form_->Left() + grab_.X, form_->Top() + grab_.Y);
}

void TRUKFormDraggerDocked::CalcDragZone(const TPoint& p, TRect& r) {
    TRUKFormCustomDragger::CalcDragZone(p, r);
    // With no target the outline shows the form's own size under the pointer, which is where
    // DoDock lets it float.
    if (r.IsEmpty()) r = Bounds(p.X - grab_.X, p.Y - grab_.Y, form_->Width(), form_->Height());
}

void TRUKFormDraggerDocked::DoDock(const TPoint& p) {
    TRUKToolbarZone zone;
    if (GetToolbarZone(p, zone)) {
        form_->Placement()->MakeToolbar(zone);
        return;
    }
    IRUKDockSite* site = nullptr;
    if (GetDockSite(p, site)) {
        form_->DockToDockSite(site);
        return;
    }
    // Floats at the outline.
    const TRect r = dragZone_.IsEmpty()
                        ? Bounds(p.X - grab_.X, p.Y - grab_.Y, form_->Width(), form_->Height())
                        : dragZone_;
    form_->TControl::ManualFloat(r);
}
