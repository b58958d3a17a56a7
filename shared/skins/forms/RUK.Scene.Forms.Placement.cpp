// The placement half of RUK.Scene.Forms: states, anchors, toolbars, pinning and their INI keys.

#include "shared/skins/forms/RUK.Scene.Forms.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/shell/ShellApi.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <algorithm>

// Decides where a skin form sits: free, minimized, maximized, docked along a screen edge as a
// toolbar, or glued to its master form. TRUKFormPlacement derives the state from the window state
// and the toolbar part, and passes bounds questions to whichever part rules at the moment. The
// form asks it to correct a rectangle before applying it, so a pinned or toolbar form lands where
// its part computes. Changes of state run between BeforeStateChanged and AfterStateChanged, with
// the normal bounds stored in between for a later restore. Anchors record the distance to nearby
// work-area edges, so that a new screen layout or a saved configuration can rebuild the place.
ZOLV_CLASS_IMPL(TRUKFormPlacementAnchors)
ZOLV_CLASS_IMPL(TRUKFormPlacementToolBar)
ZOLV_CLASS_IMPL(TRUKFormPlacementPinnedToMaster)
ZOLV_CLASS_IMPL(TRUKFormPlacement)

namespace {

// Anchored sides lie this close to a work-area edge.
constexpr Integer rukPlacementAnchorDistance = 20;

UINT rukPlacementAppBarMessage() {
    // RegisterWindowMessageW returns the same number for the same string throughout the session,
    // so asking once and keeping the result in a static is enough.
    static const UINT message = RegisterWindowMessageW(u"WM_APPBARCALLBACK");
    return message;
}

} // namespace

// ---- Anchors ----

void TRUKFormPlacementAnchors::StoreBounds(const TRect& bounds) {
    // Remembers the place relative to the monitor rather than as plain coordinates. The minimum
    // flags compare the full window bounds, while the edges are measured on the body, which leaves
    // out the magnet offsets.
    TSizeConstraints* c = form_->Constraints();
    PositionIsMinHeight = bounds.Height() == c->MinHeight();
    PositionIsMinWidth = bounds.Width() == c->MinWidth();
    const TRect body = acRectContent(bounds, form_->MagnetRectOffsets());
    Anchors = TAnchors();
    Offsets = TRect();
    // Without a monitor the anchors and offsets stay cleared, but ScreenIndex and ScreenSize keep
    // their earlier values.
    TVUXMonitor* m = MonitorGet(body);
    if (!m) return;
    const TRect w = m->GetWorkareaRect();
    ScreenIndex = m->Index();
    ScreenSize = w.Size();
    // With a work area starting at 0, a body at 12 is anchored with offset 12. A body at -5 is
    // anchored too, with offset -5, while one at 20 is not. Opposite sides are tested
    // independently, so a wide form can hold both.
    if (body.Left < w.Left + rukPlacementAnchorDistance) {
        Anchors.Include(akLeft);
        Offsets.Left = body.Left - w.Left;
    }
    if (body.Right > w.Right - rukPlacementAnchorDistance) {
        Anchors.Include(akRight);
        Offsets.Right = w.Right - body.Right;
    }
    if (body.Top < w.Top + rukPlacementAnchorDistance) {
        Anchors.Include(akTop);
        Offsets.Top = body.Top - w.Top;
    }
    if (body.Bottom > w.Bottom - rukPlacementAnchorDistance) {
        Anchors.Include(akBottom);
        Offsets.Bottom = w.Bottom - body.Bottom;
    }
}

// Counterpart of StoreBounds: puts anchored sides back at their distance from the monitor's
// present work area, then applies the size limits and finally the visibility check. Sides without
// an anchor come from the given bounds.
TRect TRUKFormPlacementAnchors::RestoreBounds(const TRect& bounds) {
    const TRect margins = form_->MagnetRectOffsets();
    TRect body = acRectContent(bounds, margins);
    TVUXMonitor* m = MonitorGetByIndex(ScreenIndex);
    const TRect w = m ? m->GetWorkareaRect() : body;
    // Offsets grow and shrink with the work area: 10 pixels stored at width 1920 become MulDiv(10,
    // 3840, 1920) = 20 at width 3840. A stored size of zero would make the division meaningless,
    // so the offset is then taken as it is.
    auto scale = [](Integer offset, Integer now, Integer stored) {
        return stored > 0 ? MulDiv(offset, now, stored) : offset;
    };
    const Integer left = scale(Offsets.Left, w.Width(), ScreenSize.cx);
    const Integer right = scale(Offsets.Right, w.Width(), ScreenSize.cx);
    const Integer top = scale(Offsets.Top, w.Height(), ScreenSize.cy);
    const Integer bottom = scale(Offsets.Bottom, w.Height(), ScreenSize.cy);

    const Integer bw = body.Width(), bh = body.Height();
    // Two opposite anchors fix both edges, so the form stretches with the work area. A single
    // anchor moves the form and keeps its width. The vertical pair below works alike.
    if (Anchors.Contains(akLeft) && Anchors.Contains(akRight)) {
        body.Left = w.Left + left;
        body.Right = w.Right - right;
    } else if (Anchors.Contains(akLeft)) {
        body.Left = w.Left + left;
        body.Right = body.Left + bw;
    } else if (Anchors.Contains(akRight)) {
        body.Right = w.Right - right;
        body.Left = body.Right - bw;
    }
    if (Anchors.Contains(akTop) && Anchors.Contains(akBottom)) {
        body.Top = w.Top + top;
        body.Bottom = w.Bottom - bottom;
    } else if (Anchors.Contains(akTop)) {
        body.Top = w.Top + top;
        body.Bottom = body.Top + bh;
    } else if (Anchors.Contains(akBottom)) {
        body.Bottom = w.Bottom - bottom;
        body.Top = body.Bottom - bh;
    }
    // From here on r is the window rectangle again, since the constraints apply to the whole
    // window and not to the body.
    TRect r = acRectInflate(body, margins);

    TSizeConstraints* c = form_->Constraints();
    // A form stored at its minimum width takes today's minimum, even if that has changed since.
    // The edge that stays put is the anchored one. With both anchored it is the left if its offset
    // is smaller, otherwise the right, so equal offsets keep the right edge.
    if (c->MinWidth() > 0 && (PositionIsMinWidth || r.Width() < c->MinWidth())) {
        const bool keepLeft = !Anchors.Contains(akRight) || (Anchors.Contains(akLeft) && left < right);
        if (keepLeft)
            r.Right = r.Left + c->MinWidth();
        else
            r.Left = r.Right - c->MinWidth();
    }
    if (c->MinHeight() > 0 && (PositionIsMinHeight || r.Height() < c->MinHeight())) {
        const bool keepTop = !Anchors.Contains(akBottom) || (Anchors.Contains(akTop) && top < bottom);
        if (keepTop)
            r.Bottom = r.Top + c->MinHeight();
        else
            r.Top = r.Bottom - c->MinHeight();
    }
    // The maximum is applied after the minimum and therefore wins if the two conflict. A maximum
    // of 0 means no limit.
    if (c->MaxWidth() > 0 && r.Width() > c->MaxWidth()) r.Right = r.Left + c->MaxWidth();
    if (c->MaxHeight() > 0 && r.Height() > c->MaxHeight()) r.Bottom = r.Top + c->MaxHeight();
    // Has to come last, because the limits above may have moved an edge.
    TRUKScreenHelper::MakeFullyVisible(r, margins);
    return r;
}

// Must run before RestoreBounds, which reads all these fields. Where the keys are missing there
// are no anchors and both minimum flags are true, so a form with a minimum size then comes back at
// that minimum.
void TRUKFormPlacementAnchors::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    Anchors = AnchorsDecode(ini->ReadRect(section, u"PositionMagnets", TRect()));
    Offsets = ini->ReadRect(section, u"PositionMagnetOffsets", TRect());
    PositionIsMinHeight = ini->ReadBool(section, u"PositionIsMinHeight", true);
    PositionIsMinWidth = ini->ReadBool(section, u"PositionIsMinWidth", true);
    ScreenSize = ini->ReadRect(section, u"ScreenSize", MonitorGetDefaultBounds()).Size();
    ScreenIndex = ini->ReadInteger(section, u"ScreenIndex", -1);
}

void TRUKFormPlacementAnchors::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    ini->WriteRect(section, u"PositionMagnets", AnchorsEncode(Anchors));
    ini->WriteRect(section, u"PositionMagnetOffsets", Offsets);
    ini->WriteBool(section, u"PositionIsMinHeight", PositionIsMinHeight);
    ini->WriteBool(section, u"PositionIsMinWidth", PositionIsMinWidth);
    // The size is written as a rectangle at the origin, so that ConfigLoad can get it back with
    // ReadRect and Size.
    ini->WriteRect(section, u"ScreenSize", TRect(0, 0, ScreenSize.cx, ScreenSize.cy));
    ini->WriteInteger(section, u"ScreenIndex", ScreenIndex);
}

// ---- Toolbar ----

void TRUKFormPlacementToolBar::Activate(const TRUKToolbarZone& zone) {
    // The zone may change while the form already is a toolbar. The strip reserved on the desktop
    // belongs to the old zone, so a fixed bar is registered again. For one that isn't fixed the
    // last call does nothing.
    active_ = true;
    zone_ = zone;
    ReregisterAppBar();
}

// The desktop strip is given up first, while the form still counts as a toolbar. The zone is kept,
// and ConfigSave goes on writing it.
void TRUKFormPlacementToolBar::Deactivate() {
    SetFixed(false);
    active_ = false;
}

// fixed_ can become true only while the toolbar is active. A request made at other times is turned
// into false, so callers may pass a remembered value back without checking the state.
void TRUKFormPlacementToolBar::SetFixed(bool value) {
    value = value && active_;
    if (value == fixed_) return;
    fixed_ = value;
    RegisterDesktopToolbar(GetAppBarActive());
}

// fixed_ is just the wish. The desktop strip is claimed only for a form that is also visible and
// has no parent.
bool TRUKFormPlacementToolBar::GetAppBarActive() {
    return fixed_ && form_->GetVisible() && !form_->Parent();
}

// Both SetFixed and RegisterDesktopToolbar ignore a value they already hold, so a new registration
// needs the step through false.
void TRUKFormPlacementToolBar::ReregisterAppBar() {
    if (!fixed_) return;
    SetFixed(false);
    SetFixed(true);
}

// Clears the fixed flag as a side effect. A caller that wants to keep it, as MakeToolbar does,
// must read it beforehand and set it again afterwards.
void TRUKFormPlacementToolBar::BeforeStateChanged() {
    if (auto& hook = rukFormsHooks().ToolbarFormsChanged) hook(form_, false);
    SetFixed(false);
}

// The hook got false in BeforeStateChanged and gets true here only if the change ended in a
// toolbar, so going from one zone to another reports both.
void TRUKFormPlacementToolBar::AfterStateChanged() {
    if (GetPlacement()->GetState() == afwsToolbar)
        if (auto& hook = rukFormsHooks().ToolbarFormsChanged) hook(form_, true);
}

// The form slides inwards from its screen edge: a bar on the left scrolls to the right. The
// direction is filled in even when the result is false because the hooks switch the animation off.
bool TRUKFormPlacementToolBar::GetShowHideAnimation(TRUKLayeredWindowAnimation& direction) {
    switch (zone_.Position) {
    case tpLeft:
        direction = lwaScrollRight;
        break;
    case tpRight:
        direction = lwaScrollLeft;
        break;
    case tpTop:
        direction = lwaScrollBottom;
        break;
    case tpBottom:
        direction = lwaScrollTop;
        break;
    }
    return rukFormsHooks().DockEngineToolBarAnimation;
}

TRect TRUKFormPlacementToolBar::CalculateBounds(TSize size) {
    TSizeConstraints* c = form_->Constraints();
    // At least 20 pixels remain in either direction: a width of 5 becomes 20 without a minimum, or
    // 60 with a minimum width of 60.
    size.cx = std::max({size.cx, Integer(20), c->MinWidth()});
    size.cy = std::max({size.cy, Integer(20), c->MinHeight()});
    return TRUKToolbarHelper::CalculateBounds(zone_, form_->MagnetRectOffsets(), size, fixed_);
}

// While the app bar is registered the requested rectangle is discarded and the strip agreed with
// the desktop is returned, so the form can't be moved off it. Otherwise the position is computed
// from the zone and just the requested size counts.
void TRUKFormPlacementToolBar::ValidateWindowPosition(TRect& r) {
    if (GetAppBarActive() && registered_) {
        if (!appBarBounds_.IsEmpty()) {
            r = appBarBounds_;
            return;
        }
        // No agreed strip is held, so the proposal is worked out anew and widened from the body to
        // the window.
        TRUKScreenEdge edge;
        AppBarCalcPosition(r, edge);
        r = acRectInflate(r, form_->MagnetRectOffsets());
        return;
    }
    r = CalculateBounds(r.Size());
}

// Gives the strip to ask the desktop for. The incoming r is ignored, as the size comes from the
// form's present bounds.
void TRUKFormPlacementToolBar::AppBarCalcPosition(TRect& r, TRUKScreenEdge& edge) {
    r = CalculateBounds(form_->BoundsRect().Size());
    const TRect m = form_->MagnetRectOffsets();
    // The strip is thinner than the window by the magnet offsets, taken from the inner side so
    // that the outer edge stays at the screen border. A left bar 100 wide with offsets of 8 on
    // both sides asks for 84, and inflating the strip later makes it 100 again.
    switch (zone_.Position) {
    case tpLeft:
        r.Right -= m.Left + m.Right;
        edge = seLeft;
        break;
    case tpRight:
        r.Left += m.Left + m.Right;
        edge = seRight;
        break;
    case tpTop:
        r.Bottom -= m.Top + m.Bottom;
        edge = seTop;
        break;
    case tpBottom:
        r.Top += m.Top + m.Bottom;
        edge = seBottom;
        break;
    }
}

void TRUKFormPlacementToolBar::RegisterDesktopToolbar(bool value) {
    // Cleared before the early return too, so after this call an old strip can't be handed out by
    // ValidateWindowPosition.
    appBarBounds_ = TRect();
    // Asking for the state already held is harmless, which lets SetParent and DestroyWindowHandle
    // pass false without looking. Without a window there is nothing to register.
    if (!form_->HandleAllocated() || registered_ == value) return;
    APPBARDATA data;
    data.cbSize = sizeof data;
    data.hWnd = form_->Handle();
    data.uCallbackMessage = rukPlacementAppBarMessage();
    const bool ok = SHAppBarMessage(value ? ABM_NEW : ABM_REMOVE, &data) != 0;
    // If the desktop refuses the new bar, registered_ stays false and the form is placed by the
    // zone alone.
    registered_ = value && ok;
    if (registered_) {
        // The dock window's strip: the proposal, then what the desktop leaves of it.
        TRect r;
        AppBarCalcPosition(r, edge_);
        // Indexed by TRUKScreenEdge, so the order here must match the order of that enumeration.
        static constexpr UINT edges[] = {ABE_LEFT, ABE_TOP, ABE_RIGHT, ABE_BOTTOM};
        data.uEdge = edges[edge_];
        data.rc = ToRECT(r);
        SHAppBarMessage(ABM_QUERYPOS, &data);
        TRect shell = FromRECT(data.rc);
        // The desktop may push the strip away from its edge, for instance past a taskbar, which
        // changes its thickness. The outer side is taken as answered and the thickness is
        // restored: if a strip from 0 to 84 comes back starting at 60, its right side becomes 144.
        switch (edge_) {
        case seLeft:
            shell.Right = shell.Left + r.Width();
            break;
        case seTop:
            shell.Bottom = shell.Top + r.Height();
            break;
        case seRight:
            shell.Left = shell.Right - r.Width();
            break;
        case seBottom:
            shell.Top = shell.Bottom - r.Height();
            break;
        }
        data.rc = ToRECT(shell);
        SHAppBarMessage(ABM_SETPOS, &data);
        // Must be assigned before SetBoundsRect, because that goes through ValidateWindowPosition,
        // which answers with appBarBounds_ for a registered bar.
        appBarBounds_ = acRectInflate(shell, form_->MagnetRectOffsets());
        form_->SetBoundsRect(appBarBounds_);
    }
    form_->StateChanged();
}

// ---- Pinned to the master ----

void TRUKFormPlacementPinnedToMaster::SetPinned(bool value) {
    if (value == pinned_) return;
    pinned_ = value;
    Changed();
}

void TRUKFormPlacementPinnedToMaster::SetPort(TVUXBorder value) {
    if (value == port_) return;
    port_ = value;
    Changed();
}

void TRUKFormPlacementPinnedToMaster::SetPortDefaultHorz(TRUKFormDefaultHorzPort value) {
    if (value == portDefaultHorz_) return;
    portDefaultHorz_ = value;
    Changed();
}

void TRUKFormPlacementPinnedToMaster::SetPortsExtend(const TRect& value) {
    if (value == portsExtend_) return;
    portsExtend_ = value;
    Changed();
}

// Setting the same bounds is not idle: SetBounds has the placement validate them, and for an
// active pinned form that replaces them with the freshly calculated position.
void TRUKFormPlacementPinnedToMaster::Changed() {
    form_->SetBoundsRect(form_->BoundsRect());
    form_->Invalidate();
}

// pinned_ alone has no effect without a master or while docked. The methods that calculate bounds
// or animation use the master without testing it, so this must hold before they are called.
bool TRUKFormPlacementPinnedToMaster::GetActive() {
    return pinned_ && form_->MasterForm() && !form_->GetIsDocked();
}

TRUKForm* TRUKFormPlacementPinnedToMaster::GetMasterForm() {
    return form_->MasterForm();
}

// A top or bottom port is kept as it is. For other ports the default side, which ConfigLoad can
// set from the INI, overrides port_ unless it is dhpUnsigned.
TVUXBorder TRUKFormPlacementPinnedToMaster::GetCurrentPort() {
    if (port_ == mTop || port_ == mBottom) return port_;
    switch (portDefaultHorz_) {
    case dhpRight:
        return mRight;
    case dhpLeft:
        return mLeft;
    case dhpUnsigned:
        break;
    }
    return port_;
}

// Places the form at one given port with no regard to the screen. The overload without a parameter
// does that check and may call this again for the opposite port.
TRect TRUKFormPlacementPinnedToMaster::CalculateBounds(TVUXBorder port) {
    TRUKForm* master = GetMasterForm();
    const TRect m = master->BoundsRect();
    TRect e = portsExtend_;
    if (master->WindowState() == wsMaximized) {
        const TRect mm = master->MagnetRectOffsets();
        // The extension shrinks by the master's own offsets when the master is maximized: an
        // extension of 10 with an offset of 8 leaves 2.
        e = TRect(e.Left - mm.Left, e.Top - mm.Top, e.Right - mm.Right, e.Bottom - mm.Bottom);
    }
    TSizeConstraints* c = form_->Constraints();
    Integer width = c->MinWidth(), height = c->MinHeight();
    const bool stretch = rukFormsHooks().SkinVersion >= 350.0;
    // A form stretches along the master's side only if it has no maximum in that direction and the
    // side is at least as long as its minimum. Otherwise it takes the minimum size.
    const bool stretchWidth = stretch && c->MaxWidth() == 0;
    const bool stretchHeight = stretch && c->MaxHeight() == 0;
    Integer left = 0, top = 0;
    if (port == mLeft || port == mRight) {
        top = m.Top + e.Top;
        if (stretchHeight && m.Height() - e.Top - e.Bottom >= c->MinHeight())
            height = m.Bottom - e.Bottom - top;
    } else {
        if (stretchWidth && m.Width() - e.Left - e.Right >= c->MinWidth()) {
            left = m.Left + e.Left;
            width = m.Right - e.Right - left;
        } else {
            left = m.Left + (m.Width() - form_->Width()) / 2;
        }
    }
    // Across the port the extension sets how far the form reaches into the master. With the
    // master's left at 500, an extension of 10 and a width of 200, left is 310 and the right edge
    // 510, so 10 pixels overlap. ProcessPositionChanged finds that overlap.
    switch (port) {
    case mLeft:
        left = m.Left + e.Left - width;
        break;
    case mTop:
        top = m.Top + e.Top - height;
        break;
    case mRight:
        left = m.Right - e.Right;
        break;
    case mBottom:
        top = m.Bottom - e.Bottom;
        break;
    }
    // While the master's content is shifted during its scroll animation, the pinned form is placed
    // with the same shift.
    left += master->ContentOffset().X;
    top += master->ContentOffset().Y;
    return Bounds(left, top, width, height);
}

TRect TRUKFormPlacementPinnedToMaster::CalculateBounds() {
    TRect r = CalculateBounds(GetCurrentPort());
    if (form_->GetIsDesigning()) return r;
    TRect s;
    TVUXScreenHelper* screens = ScreenHelper();
    // Builds the rectangle around the work areas of the monitors, then cuts it down to the monitor
    // the form falls on. What remains is the limit for the checks below.
    for (Integer i = 0, n = screens->GetMonitorCount(); i < n; ++i)
        if (TVUXMonitor* mon = screens->GetMonitor(i)) {
            const TRect w = mon->GetWorkareaRect();
            s = s.IsEmpty() ? w
                            : TRect(std::min(s.Left, w.Left), std::min(s.Top, w.Top),
                                    std::max(s.Right, w.Right), std::max(s.Bottom, w.Bottom));
        }
    const TRect monitor = MonitorGet(r)->GetBoundsRect();
    s = TRect(std::max(s.Left, monitor.Left), std::max(s.Top, monitor.Top), std::min(s.Right, monitor.Right),
              std::min(s.Bottom, monitor.Bottom));
    if (s.IsEmpty()) return r;
    const TRUKFormPinnedChildrenBehavior behavior = GetMasterForm()->PinnedChildrenBehavior();
    const TRect margins = form_->MagnetRectOffsets();
    // Captures r by reference, so a second test sees the position the first one may have just
    // chosen.
    auto body = [&] { return acRectContent(r, margins); };
    // The second test has the last word. With limits 0 to 1920, a right edge at 1950 sends the
    // form to the left port. If its left edge is then at -20, it returns to the right, so a form
    // that fits on neither side ends up there.
    if ((port_ == mLeft || port_ == mRight) && behavior.Contains(pcboPreventHorzEdgesExceed)) {
        if (body().Right > s.Right) r = CalculateBounds(mLeft);
        if (body().Left < s.Left) r = CalculateBounds(mRight);
    }
    if ((port_ == mTop || port_ == mBottom) && behavior.Contains(pcboPreventVertEdgesExceed)) {
        if (body().Bottom > s.Bottom) r = CalculateBounds(mTop);
        if (body().Top < s.Top) r = CalculateBounds(mBottom);
    }
    return r;
}

bool TRUKFormPlacementPinnedToMaster::GetAllowShowHideAnimation() {
    return rukFormsHooks().DockEnginePinnedToMasterAnimation &&
           GetMasterForm()->PinnedChildrenBehavior().Contains(pcboShowHideAnimation);
}

bool TRUKFormPlacementPinnedToMaster::GetShowHideAnimation(TRUKLayeredWindowAnimation& direction) {
    TRUKForm* master = GetMasterForm();
    // VisibilityChanging holds during the form's own SetVisible, so a form that appears or goes
    // along with its master does not slide.
    if (!master->GetRealVisible() || !form_->VisibilityChanging() || !GetAllowShowHideAnimation())
        return false;
    const TVUXBorder port = GetCurrentPort();
    // The direction follows the actual positions and not the port, since the screen check may have
    // put the form on the other side.
    if (port == mTop || port == mBottom)
        direction = master->Top() < form_->Top() ? lwaScrollBottom : lwaScrollTop;
    else
        direction = master->Left() < form_->Left() ? lwaScrollRight : lwaScrollLeft;
    return true;
}

void TRUKFormPlacementPinnedToMaster::ProcessPositionChanged() {
    if (!GetActive()) return;
    TRUKForm* master = GetMasterForm();
    // Brings the master's body into this form's own coordinates: with the master at 100 and the
    // form at 290, the body is shifted by -190.
    const TRect masterBody = acRectOffset(master->GetMagnetClientRect(), master->Left() - form_->Left(),
                                          master->Top() - form_->Top());
    const TRect client = form_->TVUXForm::ClientRect();
    TRect overlap(std::max(masterBody.Left, client.Left), std::max(masterBody.Top, client.Top),
                  std::min(masterBody.Right, client.Right), std::min(masterBody.Bottom, client.Bottom));
    // A negative intersection is normalised to an empty rectangle, so that moves which don't touch
    // the master compare equal and cause no repaint.
    if (overlap.IsEmpty()) overlap = TRect();
    if (overlap == overlap_) return;
    overlap_ = overlap;
    // Posted rather than done at once, because this runs in the middle of a move. PaintWindow then
    // leaves the overlap out.
    if (form_->HandleAllocated()) PostMessageW(form_->Handle(), WM_RUKNOTIFY, rukNotifyRefreshLayer, 0);
}

// ---- Placement ----

TRUKFormPlacement::TRUKFormPlacement(TRUKForm* form)
    : TRUKFormPersistent(form), anchors_(std::make_unique<TRUKFormPlacementAnchors>(form)),
      pinned_(std::make_unique<TRUKFormPlacementPinnedToMaster>(form)),
      toolBar_(std::make_unique<TRUKFormPlacementToolBar>(form)) {}

TRUKFormPlacement::~TRUKFormPlacement() = default;

// The window state takes precedence: a toolbar that is minimized reports afwsMinimized, although
// toolBar_ is still active.
TRUKFormWindowState TRUKFormPlacement::GetState() {
    switch (form_->WindowState()) {
    case wsMinimized:
        return afwsMinimized;
    case wsMaximized:
        return afwsMaximized;
    case wsNormal:
        break;
    }
    return toolBar_->Active() ? afwsToolbar : afwsNormal;
}

TRect TRUKFormPlacement::GetNormalWindowPosition() {
    const TRUKFormWindowState state = GetState();
    if (state == afwsNormal) return form_->BoundsRect();
    // A minimized form has the window's own normal place, which followed every move: a form
    // moved along with another (glued to the one dragged) never stored its bounds.
    if (state == afwsMinimized && form_->HandleAllocated()) {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof(wp);
        if (GetWindowPlacement(form_->Handle(), &wp)) return FromRECT(wp.rcNormalPosition);
    }
    // The bounds from the last Store, used for toolbar and maximized forms and when the window
    // can't tell its own normal place.
    return normalBounds_;
}

bool TRUKFormPlacement::IsFormFixed() {
    return pinned_->GetActive() || form_->GetIsDesigning();
}

bool TRUKFormPlacement::CanResize() {
    if (IsFormFixed()) return false;
    // A docked form is resized through its host, so it is the host's window state that counts.
    TCustomForm* f = form_;
    if (form_->GetIsDocked())
        if (TCustomForm* parent = GetParentForm(form_)) f = parent;
    return f->WindowState() == wsNormal;
}

bool TRUKFormPlacement::CanBeMaximized() {
    const TRUKFormSizeTypes t = form_->GetSizeType();
    TSizeConstraints* c = form_->Constraints();
    return t.Contains(fstWidth) && t.Contains(fstHeight) && !IsFormFixed() && c->MaxWidth() == 0 &&
           c->MaxHeight() == 0;
}

// Left and right bars run along the height and so need it free, while top and bottom bars need a
// free width. With includeFloatChildren the left and right positions are also offered when
// floating children could be docked into the form first.
TRUKFormToolbarPositions TRUKFormPlacement::GetSupportedToolbarPositions(bool includeFloatChildren) {
    TRUKFormToolbarPositions result;
    if (IsFormFixed()) return result;
    const TRUKFormSizeTypes t = form_->GetSizeType();
    TSizeConstraints* c = form_->Constraints();
    if ((t.Contains(fstHeight) && c->MaxHeight() == 0) ||
        (includeFloatChildren && form_->HasDockSitesForFloatChildren()))
        result += TRUKFormToolbarPositions{tpLeft, tpRight};
    if (t.Contains(fstWidth) && c->MaxWidth() == 0) result += TRUKFormToolbarPositions{tpTop, tpBottom};
    return result;
}

void TRUKFormPlacement::Store() {
    // Outside the normal state the present bounds are not the ones to return to, and during a drag
    // they are just passing. In both cases the earlier value is kept.
    if (GetState() != afwsNormal || form_->Dragger()) return;
    normalBounds_ = form_->BoundsRect();
}

void TRUKFormPlacement::Maximize() {
    if (!CanBeMaximized()) return;
    // Must precede Store: it floats a docked form, so that the bounds stored are those of a free
    // window.
    BeforeStateChanged();
    try {
        Store();
        form_->SetWindowState(wsMaximized);
    } catch (...) {
        AfterStateChanged();
        throw;
    }
    AfterStateChanged();
}

void TRUKFormPlacement::ToggleMaximize() {
    if (GetState() == afwsMaximized)
        Restore();
    else
        Maximize();
}

void TRUKFormPlacement::MakeToolbar(const TRUKToolbarZone& zone) {
    if (GetSupportedToolbarPositions(true).Empty()) return;
    if (GetState() == afwsToolbar && toolBar_->Zone() == zone) return;
    // The position may be possible only with the floating children docked inside. They are docked
    // and the question is asked again, and if the answer is still no the state is left alone.
    if (!GetSupportedToolbarPositions(false).Contains(zone.Position)) {
        form_->ChildForms()->DockToMasterDockSite();
        if (!GetSupportedToolbarPositions(false).Contains(zone.Position)) return;
    }
    // BeforeStateChanged clears the fixed flag. It is put back at the end, after the form has its
    // toolbar bounds, so that the desktop strip is requested for the final size.
    const bool fixed = toolBar_->Fixed();
    try {
        BeforeStateChanged();
        Store();
        toolBar_->Activate(zone);
        form_->SetWindowState(wsNormal);
        AfterStateChanged();
    } catch (...) {
        toolBar_->SetFixed(fixed);
        throw;
    }
    toolBar_->SetFixed(fixed);
}

void TRUKFormPlacement::ToggleToolbarFixed() {
    toolBar_->SetFixed(!toolBar_->Fixed());
}

// Returns to the normal state from any other, either into a dock site or with the top left corner
// at the given point. The size comes from the last stored normal bounds. The form is made visible
// at the end, after a failure too.
void TRUKFormPlacement::Restore(const TPoint& point, IRUKDockSite* dockSite) {
    if (GetState() == afwsNormal) return;
    try {
        BeforeStateChanged();
        toolBar_->Deactivate();
        form_->SetWindowState(wsNormal);
        if (dockSite) {
            // The floating size goes on before docking, so that the site receives the form at its
            // normal size.
            form_->SetBounds(form_->Left(), form_->Top(), normalBounds_.Width(), normalBounds_.Height());
            dockSite->Dock(form_);
        } else {
            TRect r = Bounds(point.X, point.Y, normalBounds_.Width(), normalBounds_.Height());
            TRUKScreenHelper::MakeFullyVisible(r, form_->MagnetRectOffsets());
            form_->SetBoundsRect(r);
        }
        AfterStateChanged();
    } catch (...) {
        form_->SetVisible(true);
        throw;
    }
    form_->SetVisible(true);
}

void TRUKFormPlacement::Restore() {
    Restore(normalBounds_.TopLeft(), nullptr);
}

// A skin change can alter size types, constraints or children, and a toolbar or maximized form may
// then no longer be allowed. The form calls this on rukNotifyValidateState.
void TRUKFormPlacement::ValidateState() {
    const TRUKFormWindowState state = GetState();
    if ((state == afwsToolbar && !GetSupportedToolbarPositions(true).Contains(toolBar_->Zone().Position)) ||
        (state == afwsMaximized && !CanBeMaximized()))
        Restore();
}

// Pinning takes precedence over the toolbar. A form that is neither, or that is not in wsNormal,
// keeps the rectangle it asked for.
void TRUKFormPlacement::ValidateWindowPosition(TRect& r) {
    if (form_->WindowState() != wsNormal) return;
    if (pinned_->GetActive())
        r = pinned_->CalculateBounds();
    else if (toolBar_->Active())
        toolBar_->ValidateWindowPosition(r);
}

bool TRUKFormPlacement::NeedValidateWindowPosition() {
    return toolBar_->Active() || pinned_->GetActive();
}

bool TRUKFormPlacement::GetShowHideAnimation(TRUKLayeredWindowAnimation& direction) {
    if (pinned_->GetActive()) return pinned_->GetShowHideAnimation(direction);
    if (toolBar_->Active()) return toolBar_->GetShowHideAnimation(direction);
    return false;
}

void TRUKFormPlacement::UpdateAnchors() {
    if (!form_->GetIsDocked()) anchors_->StoreBounds(GetNormalWindowPosition());
}

// Docked and pinned forms get their place from the host or master, so there is nothing to restore
// for them.
void TRUKFormPlacement::DisplayChanged() {
    if (form_->GetIsDocked() || pinned_->GetActive()) return;
    switch (GetState()) {
    case afwsNormal:
        form_->SetBoundsRect(anchors_->RestoreBounds(form_->BoundsRect()));
        break;
    case afwsMinimized: {
        WINDOWPLACEMENT wp;
        if (form_->HandleAllocated() && GetWindowPlacement(form_->Handle(), &wp)) {
            // Both the place Windows keeps for the minimized window and normalBounds_ are
            // corrected, since either may be the source of a later restore.
            wp.rcNormalPosition = ToRECT(anchors_->RestoreBounds(FromRECT(wp.rcNormalPosition)));
            SetWindowPlacement(form_->Handle(), &wp);
        }
        normalBounds_ = anchors_->RestoreBounds(normalBounds_);
        break;
    }
    case afwsToolbar:
    case afwsMaximized:
        normalBounds_ = anchors_->RestoreBounds(normalBounds_);
        break;
    }
    // A toolbar also needs new bounds at once, because the work area it is laid along has changed.
    if (GetState() == afwsToolbar) form_->AdjustBounds();
}

// Together with AfterStateChanged this brackets each change of state. It must run while GetState
// still tells the old state, or a docked form would not be floated.
void TRUKFormPlacement::BeforeStateChanged() {
    if (GetState() == afwsNormal && form_->GetIsDocked()) form_->ManualFloat();
    toolBar_->BeforeStateChanged();
}

void TRUKFormPlacement::AfterStateChanged() {
    form_->AdjustBounds();
    toolBar_->AfterStateChanged();
    form_->StateChanged();
}

TRect TRUKFormPlacement::GetDefaultWindowPosition(const TRect& monitorRect) {
    return acRectCenter(monitorRect, form_->Width(), form_->Height());
}

// Restores anchors, bounds, state, docking and visibility from one section, in that order. The
// order counts, as the later steps read what the earlier ones set.
void TRUKFormPlacement::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    defaultPlaced_ = false;
    anchors_->ConfigLoad(ini, section);
    // Sizes saved at another skin scale come back at this one; the place keeps its corner, and
    // glued forms are laid out against their masters afterwards (the runtime manager).
    const Integer stored = std::max<Integer>(1, ini->ReadInteger(section, u"PositionScale", 1));
    const Integer now = rukFormsHooks().SkinScale;
    // A width of 300 saved at scale 1 becomes 600 at scale 2. The stored scale is at least 1, so
    // the division can't meet a zero.
    auto rescale = [&](Integer value) { return stored == now ? value : MulDiv(value, now, stored); };
    TRect bounds;
    if (ini->ExistsKey(section, u"Position")) {
        const TRect saved = ini->ReadRect(section, u"Position");
        bounds = anchors_->RestoreBounds(
            Bounds(saved.Left, saved.Top, rescale(saved.Width()), rescale(saved.Height())));
    } else
        bounds = GetDefaultWindowPosition(MonitorGetDefaultBounds());
    TRUKScreenHelper::MakeFullyVisible(bounds, form_->MagnetRectOffsets());
    // A state from before goes first, so that the normal bounds are what the file says.
    if (GetState() != afwsNormal) Restore();
    normalBounds_ = bounds;
    const Integer state = ini->ReadInteger(section, u"WindowState", 0);
    if (state == afwsMaximized && CanBeMaximized()) {
        // The bounds go on first because Maximize stores the form's present bounds as the normal
        // ones. The toolbar branch does the same for that reason.
        form_->SetBoundsRect(bounds);
        Maximize();
    } else if (state == afwsToolbar && !GetSupportedToolbarPositions(true).Empty()) {
        // ToolbarMode packs four values in a rectangle: the monitor index in Left, the position in
        // Top, the fixed flag in Right and the thickness in Bottom. Only the thickness is a size,
        // so only that is rescaled.
        TRect t = ini->ReadRect(section, u"ToolbarMode", TRect());
        t.Bottom = rescale(t.Bottom);
        const TRUKFormToolbarPosition position =
            TRUKFormToolbarPosition(std::clamp<Integer>(t.Top, tpLeft, tpBottom));
        form_->SetBoundsRect(bounds);
        MakeToolbar(TRUKToolbarZone(t.Left, position));
        // MakeToolbar may have refused the position, so the thickness and the fixed flag are
        // applied only if it succeeded.
        if (GetState() == afwsToolbar) {
            const TRect r = form_->BoundsRect();
            if (t.Bottom > 0) {
                if (position == tpLeft || position == tpRight)
                    form_->SetBounds(r.Left, r.Top, t.Bottom, r.Height());
                else
                    form_->SetBounds(r.Left, r.Top, r.Width(), t.Bottom);
            }
            // Fixed last, so that the strip claimed from the desktop has the restored thickness.
            toolBar_->SetFixed(t.Right != 0);
        }
    } else {
        // A missing key counts as docked. If the file says docked but no site takes the form, it
        // floats at the bounds as well.
        if (!ini->ReadBool(section, u"Docked", true) || !form_->DockToMasterDockSite()) {
            if (form_->GetIsDocked()) form_->ManualFloat();
            form_->SetBoundsRect(bounds);
        }
    }
    pinned_->SetPortDefaultHorz(TRUKFormDefaultHorzPort(
        std::clamp<Integer>(ini->ReadInteger(section, u"DefaultPort", 0), dhpUnsigned, dhpLeft)));
    form_->SetStayOnTop(ini->ReadBool(section, u"StayOnTop", false));
    form_->SetVisible(ini->ReadBool(section, u"Visible", form_->InitialVisible()));
}

void TRUKFormPlacement::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    // Anchors follow the normal bounds however the form got there.
    UpdateAnchors();
    // DefaultPort, PositionScale and Position are written under conditions, so old values have to
    // be cleared or they would survive.
    ini->ClearSection(section);
    ini->WriteBool(section, u"Docked", form_->GetIsDocked());
    // A form still at its default place saves no position, and loading then uses the default one
    // again.
    if (!defaultPlaced_) ini->WriteRect(section, u"Position", GetNormalWindowPosition());
    ini->WriteBool(section, u"Visible", form_->GetVisible());
    ini->WriteBool(section, u"StayOnTop", form_->StayOnTop());
    const TRUKToolbarZone& zone = toolBar_->Zone();
    const TRect r = toolBar_->Active() ? form_->BoundsRect() : GetNormalWindowPosition();
    // The thickness across the edge: a left bar 120 wide and 1000 high saves 120.
    const Integer size = zone.Position == tpLeft || zone.Position == tpRight ? r.Width() : r.Height();
    ini->WriteRect(section, u"ToolbarMode", TRect(zone.MonitorIndex, zone.Position, toolBar_->Fixed(), size));
    ini->WriteInteger(section, u"WindowState", GetState());
    if (pinned_->PortDefaultHorz() != dhpUnsigned)
        ini->WriteInteger(section, u"DefaultPort", pinned_->PortDefaultHorz());
    // Written at a scale other than 1 only: a file without it was saved at 1.
    if (rukFormsHooks().SkinScale != 1)
        ini->WriteInteger(section, u"PositionScale", rukFormsHooks().SkinScale);
    anchors_->ConfigSave(ini, section);
}
