// In-application drag and dock: the drag manager follows the pointer through a capture window of
// its own, finds the control under it, and asks it with CM_DRAG whether it takes the drop.

#include "platform/vcl/ControlsInternal.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/win/ObjectInstance.h"

#include <cstdlib>

// Runs one drag at a time for the whole process, held in DragManager::current from Begin until
// Finish or until the dragged control goes away. Begin gets a drag object from the start event or
// makes one, then captures the mouse. The capture window's procedure turns mouse moves into DragTo
// and button, key or capture changes into Finish. Both talk to the control under the pointer
// through CM_DRAG, which TControl::CMDrag turns into drag or dock events. Those events may end the
// drag, which deletes the manager, so current must be compared again after calling out.
ZOLV_CLASS_IMPL(TDragObject)
ZOLV_CLASS_IMPL(TBaseDragControlObject)
ZOLV_CLASS_IMPL(TDragControlObject)
ZOLV_CLASS_IMPL(TDragDockObject)

struct DragManager {
    TControl* control = nullptr;
    TDragObject* object = nullptr;
    // Set only when Begin made the object itself; one supplied by a start event is never deleted
    // here.
    bool ownsObject = false;
    bool docking = false;
    bool active = false;
    // The target's latest answer to enter or move; Finish drops only if it is true.
    bool accepted = false;
    TPoint start;
    Integer threshold = 0;
    // The control that last got dmDragEnter and is still owed a dmDragLeave; null when the pointer
    // is over no target.
    TControl* target = nullptr;

    static DragManager* current;
    static HWND CaptureWindow();

    static void Begin(TControl* control, bool immediately, Integer threshold);
    void DragTo(TPoint screen);
    void Finish(bool drop);
    bool Send(TControl* to, TDragMessage msg, TPoint screen);
    TControl* TargetAt(TPoint screen);
    static void WndProc(TMessage& m);
};

DragManager* DragManager::current = nullptr;

namespace {

HWND g_captureWindow = nullptr;

TPoint CursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
}

// What the drag events see as the source: the dragged control for the plain drag objects.
TObject* EventSource(TObject* source) {
    // Unwraps the object so that handlers see the control; any other drag object is passed through
    // as it is.
    if (auto* o = dynamic_cast<TDragControlObject*>(source)) return o->Control();
    return source;
}

} // namespace

HWND DragManager::CaptureWindow() {
    // One window for the process: it must outlive every drag that ends inside its procedure.
    if (!g_captureWindow) g_captureWindow = AllocateHWnd([](TMessage& m) { DragManager::WndProc(m); });
    return g_captureWindow;
}

// Does nothing while another drag runs. The drag is published in current before the start event
// runs, so that Dragging() and EndDrag already work inside it.
void DragManager::Begin(TControl* control, bool immediately, Integer threshold) {
    if (current || !control) return;
    auto* dm = new DragManager;
    dm->control = control;
    dm->docking = control->DragKind() == dkDock;
    // A negative threshold means the system's drag width, at least 1 pixel. Zero is kept and makes
    // the first mouse move start the drag.
    dm->threshold = threshold < 0 ? std::max(1, GetSystemMetrics(SM_CXDRAG)) : threshold;
    dm->start = CursorPos();
    // The capture window will receive the button-up, so the control must not go on believing the
    // button is held.
    control->controlState_ -= csLButtonDown;
    current = dm;
    try {
        if (dm->docking) {
            TDragDockObject* dock = nullptr;
            if (control->OnStartDock) control->OnStartDock(control, dock);
            dm->object = dock;
            if (!dm->object) {
                auto* d = new TDragDockObject(control);
                d->SetDockRect(Bounds(dm->start.X, dm->start.Y, control->Width(), control->Height()));
                dm->object = d;
                dm->ownsObject = true;
            }
        } else {
            TDragObject* obj = nullptr;
            control->DoStartDrag(obj);
            dm->object = obj;
            if (!dm->object) {
                dm->object = new TDragControlObject(control);
                dm->ownsObject = true;
            }
        }
    } catch (...) {
        current = nullptr;
        delete dm;
        throw;
    }
    // Compares pointers only: dm may already be deleted here.
    if (current != dm) return; // the start event cancelled it
    SetCapture(CaptureWindow());
    if (immediately) {
        dm->active = true;
        dm->DragTo(dm->start);
    }
}

// A plain drag takes whatever control is found; a dock drag climbs the parents from there and may
// end with null.
TControl* DragManager::TargetAt(TPoint screen) {
    TControl* t = FindDragTarget(screen, false);
    if (!docking) return t;
    // A dock drag goes to the nearest dock site that is not the dragged control or inside it.
    for (TControl* c = t; c; c = c->Parent()) {
        auto* w = dynamic_cast<TWinControl*>(c);
        if (!w || !w->DockSite() || w == control) continue;
        bool inside = false;
        for (TControl* p = w; p; p = p->Parent())
            if (p == control) inside = true;
        if (!inside) return w;
    }
    return nullptr;
}

bool DragManager::Send(TControl* to, TDragMessage msg, TPoint screen) {
    TDragRec rec;
    rec.Pos = POINT{screen.X, screen.Y};
    rec.Source = object;
    rec.Target = to;
    rec.Docking = docking;
    // Perform returns only when the target has answered, so the record can live on the stack; a
    // receiver must not keep its address.
    return to->Perform(CM_DRAG, WPARAM(msg), LPARAM(&rec)) != 0;
}

void DragManager::DragTo(TPoint screen) {
    if (!active) {
        // Both distances must stay below the threshold for the drag to wait: with 4, a move of (3,
        // 3) is ignored and (4, 0) starts it.
        if (std::abs(screen.X - start.X) < threshold && std::abs(screen.Y - start.Y) < threshold) return;
        active = true;
    }
    TControl* t = TargetAt(screen);
    object->dragPos_ = screen;
    if (docking) {
        auto* dock = static_cast<TDragDockObject*>(object);
        TAlign a = alNone;
        if (t) {
            const TPoint p = t->ScreenToClient(screen);
            const Integer w = std::max(1, t->ClientWidth()), h = std::max(1, t->ClientHeight());
            // The outer thirds pick a side, and left and right are tested before top and bottom.
            // In a 300 by 90 client area, (50, 10) gives alLeft, (150, 10) gives alTop and (150,
            // 45) gives alClient.
            if (p.X < w / 3)
                a = alLeft;
            else if (p.X >= w - w / 3)
                a = alRight;
            else if (p.Y < h / 3)
                a = alTop;
            else if (p.Y >= h - h / 3)
                a = alBottom;
            else
                a = alClient;
        }
        dock->SetDropAlign(a);
        dock->SetDockRect(Bounds(screen.X, screen.Y, control->Width(), control->Height()));
    }
    // The old target hears its leave before the new one hears its enter. An unchanged target is
    // asked again on each move, so its answer can vary with the position.
    if (t != target) {
        if (target) Send(target, dmDragLeave, screen);
        if (current != this) return;
        target = t;
        accepted = t && Send(t, dmDragEnter, screen);
    } else if (t) {
        accepted = Send(t, dmDragMove, screen);
    }
    if (current != this) return;
    object->dragTarget_ = target;
    object->dragTargetWindow_ = nullptr;
    if (target) {
        object->dragTargetPos_ = target->ScreenToClient(screen);
        // A target without a window handle of its own is represented by its nearest parent that
        // has one.
        for (TControl* c = target; c; c = c->Parent())
            if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) {
                object->dragTargetWindow_ = w;
                break;
            }
    }
    const TCursor cursor = object->GetDragCursor(accepted, screen.X, screen.Y);
    // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor has to be set by
    // hand on each move.
    if (HWND under = WindowFromPoint(POINT{screen.X, screen.Y})) vcl::ShowCursorFor(under, cursor);
}

void DragManager::Finish(bool drop) {
    if (current != this) return;
    current = nullptr; // before the capture goes: WM_CAPTURECHANGED must find no drag
    if (GetCapture() == g_captureWindow) ReleaseCapture();
    const TPoint pos = object->dragPos_;
    bool ok = false;
    TPoint targetPos;
    if (target) {
        // A drop needs a real drag, not just a click below the threshold, and a target that
        // accepted last time.
        ok = drop && active && accepted;
        // The leave goes out in either case, ahead of the drop or cancel message.
        Send(target, dmDragLeave, pos);
        if (ok) {
            targetPos = target->ScreenToClient(pos);
            object->dropped_ = true;
            Send(target, dmDragDrop, pos);
        } else {
            Send(target, dmDragCancel, pos);
        }
    }
    object->cancelling_ = !drop;
    // What is still needed is copied to locals, because the manager is deleted before Finished
    // runs. With current already null, the end event can begin a new drag.
    TDragObject* obj = object;
    const bool owns = ownsObject;
    TControl* tgt = ok ? target : nullptr;
    delete this;
    const rtl::ScopeExit cleanUp([&] {
        if (owns) delete obj;
    });
    obj->Finished(tgt, targetPos.X, targetPos.Y, ok);
}

void DragManager::WndProc(TMessage& m) {
    DragManager* dm = current;
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        if (dm) {
            POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            // Mouse messages carry coordinates relative to the capture window, while DragTo works
            // in screen coordinates.
            ClientToScreen(g_captureWindow, &p);
            dm->DragTo({p.x, p.y});
        }
        return;
    case WM_LBUTTONUP:
        if (dm) dm->Finish(true);
        return;
    case WM_RBUTTONDOWN:
    case WM_CANCELMODE:
        if (dm) dm->Finish(false);
        return;
    case WM_CAPTURECHANGED:
        // LParam is the window gaining the capture; the drag is cancelled only when that is a
        // different one.
        if (dm && HWND(m.LParam) != g_captureWindow) dm->Finish(false);
        return;
    case CN_KEYDOWN:
    case WM_KEYDOWN:
        if (dm && m.WParam == VK_ESCAPE) {
            dm->Finish(false);
            // A nonzero result marks Escape as used up by the drag.
            m.Result = 1;
        }
        return;
    default:
        m.Result = DefWindowProcW(g_captureWindow, m.Msg, m.WParam, m.LParam);
        return;
    }
}

namespace vcl {

bool IsDragWindow(HWND hwnd) {
    // The first test matters before any drag has run: g_captureWindow is still null then and would
    // equal a null hwnd.
    return hwnd && hwnd == g_captureWindow;
}

void ForgetDragControl(TControl* c) {
    DragManager* dm = DragManager::current;
    if (!dm) return;
    // Cleared first, so a control that is both source and target gets no leave message while it is
    // going away.
    if (dm->target == c) dm->target = nullptr;
    if (dm->control == c) {
        // The dragged control goes: the drag ends without telling it.
        DragManager::current = nullptr;
        if (GetCapture() == g_captureWindow) ReleaseCapture();
        if (dm->target) dm->Send(dm->target, dmDragLeave, dm->object->DragPos());
        if (dm->ownsObject) delete dm->object;
        delete dm;
    }
}

} // namespace vcl

TControl* DragControl() {
    return DragManager::current ? DragManager::current->control : nullptr;
}

// Ends the drag as a cancel, whichever control started it; without a drag it does nothing.
void CancelDrag() {
    if (DragManager* dm = DragManager::current) dm->Finish(false);
}

// ---- Drag objects ----

TCursor TDragObject::GetDragCursor(bool accepted, Integer, Integer) {
    return accepted ? crDrag : crNoDrop;
}

TCursor TDragControlObject::GetDragCursor(bool accepted, Integer, Integer) {
    return accepted && Control() ? Control()->DragCursor() : crNoDrop;
}

void TDragControlObject::Finished(TObject* target, Integer x, Integer y, bool) {
    // The target is null when nothing was dropped, which is how the end event tells a cancel from
    // a drop.
    if (Control()) Control()->DoEndDrag(target, x, y);
}

void TDragDockObject::Finished(TObject* target, Integer x, Integer y, bool) {
    if (Control() && Control()->OnEndDock) Control()->OnEndDock(Control(), target, x, y);
}

// ---- TControl ----

void TControl::BeginDrag(bool immediately, Integer threshold) {
    if (IsDesigning() || Dragging()) return;
    DragManager::Begin(this, immediately, threshold);
}

void TControl::EndDrag(bool drop) {
    // Dragging() also guarantees that current is not null, and keeps a control from ending another
    // one's drag.
    if (Dragging()) DragManager::current->Finish(drop);
}

bool TControl::Dragging() const {
    return DragManager::current && DragManager::current->control == this;
}

void TControl::DoStartDrag(TDragObject*& dragObject) {
    // A handler may leave dragObject null; Begin then creates a default one.
    if (OnStartDrag) OnStartDrag(this, dragObject);
}

void TControl::DoEndDrag(TObject* target, Integer x, Integer y) {
    if (OnEndDrag) OnEndDrag(this, target, x, y);
}

void TControl::DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) {
    // Without a handler the drop is refused. With one, accept starts as true, so the handler has
    // to clear it to refuse.
    accept = static_cast<bool>(OnDragOver);
    if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TObject* source, Integer x, Integer y) {
    if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::CMDrag(TMessage& m) {
    auto* rec = reinterpret_cast<TDragRec*>(m.LParam);
    m.Result = 0;
    if (!rec) return;
    // Answered with the control's own address, before Target is looked at.
    if (m.WParam == dmFindTarget) {
        m.Result = LRESULT(this);
        return;
    }
    if (rec->Target != this) return;
    const TPoint p = ScreenToClient({rec->Pos.x, rec->Pos.y});
    auto* site = dynamic_cast<TWinControl*>(this);
    auto* dock = dynamic_cast<TDragDockObject*>(rec->Source);
    switch (m.WParam) {
    case dmDragEnter:
    case dmDragLeave:
    case dmDragMove: {
        const TDragState state = m.WParam == dmDragEnter   ? dsDragEnter
                                 : m.WParam == dmDragLeave ? dsDragLeave
                                                           : dsDragMove;
        bool accept = false;
        if (rec->Docking && site && dock) {
            // A dock site accepts by default, even without an OnDockOver handler, unlike a plain
            // drag.
            accept = true;
            if (site->OnDockOver) site->OnDockOver(site, dock, p.X, p.Y, state, accept);
        } else {
            DragOver(EventSource(rec->Source), p.X, p.Y, state, accept);
        }
        m.Result = accept ? 1 : 0;
        return;
    }
    case dmDragDrop:
        if (rec->Docking && site && dock)
            site->DockDrop(dock, p.X, p.Y);
        else
            DragDrop(EventSource(rec->Source), p.X, p.Y);
        return;
    // dmDragCancel ends up here: the leave sent before it has already told the control.
    default:
        return;
    }
}

// ---- Docking ----

bool TControl::ManualDock(TWinControl* site, TControl*, TAlign controlSide) {
    if (!site) return false;
    if (!site->DockSite()) return false;
    // Refuses the control itself or anything inside it as the site, since that would make a parent
    // cycle.
    for (TControl* p = site; p; p = p->Parent())
        if (p == this) return false;
    if (hostDockSite_) {
        auto& list = hostDockSite_->dockClients_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    } else {
        // Saved only when coming from an undocked state, so moving from site to site keeps the
        // original bounds.
        undockBounds_ = BoundsRect();
    }
    SetParent(site);
    if (controlSide != alNone) SetAlign(controlSide);
    hostDockSite_ = site;
    site->dockClients_.push_back(this);
    return true;
}

bool TControl::ManualFloat(const TRect& screenPos) {
    auto* self = dynamic_cast<TWinControl*>(this);
    if (!self) return false; // a windowless control has nowhere to float
    if (hostDockSite_) {
        auto& list = hostDockSite_->dockClients_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        hostDockSite_ = nullptr;
    }
    // Alignment is dropped before the bounds are set, so that it cannot override the requested
    // rectangle.
    SetAlign(alNone);
    SetParent(nullptr);
    SetBoundsRect(screenPos);
    return true;
}

void TWinControl::DockDrop(TDragDockObject* source, Integer x, Integer y) {
    if (!source || !source->Control()) return;
    TAlign a = source->DropAlign();
    // With no side chosen, the control fills the site; ManualDock would otherwise leave its
    // alignment unchanged.
    if (a == alNone) a = alClient;
    // OnDockDrop fires only after the docking succeeded, so its handler finds the control already
    // in dockClients_.
    if (!source->Control()->ManualDock(this, source->DropOnControl(), a)) return;
    if (OnDockDrop) OnDockDrop(this, source, x, y);
}
