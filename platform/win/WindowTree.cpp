// The window tree: child lists in z-order (topmost first), the topmost band and owned windows
// above their owners, and the calls that walk the tree. Threading story: see WindowTable.h.

#include "platform/win/WindowTable.h"

#include <algorithm>

namespace win {

namespace {

// Only a window without a parent counts: the style bit on a child has no effect on its place.
bool IsTopmost(const Window& w) {
    return !w.parentRec && (w.exStyle & WS_EX_TOPMOST);
}

// Windows owned by `w`, transitively, in their current order (lock held).
void CollectOwnedLocked(const Window& w, const std::vector<Window*>& list, std::vector<Window*>* out) {
    for (Window* o : list) {
        if (o->owner != w.hwnd || o == &w) continue;
        // Keeps a window from being collected twice, which also ends the recursion should owner
        // links form a loop.
        if (std::find(out->begin(), out->end(), o) != out->end()) continue;
        out->push_back(o);
        CollectOwnedLocked(*o, list, out);
    }
}

} // namespace

// Hands back the live list, not a copy, so callers change the z-order through the reference. A
// parent takes precedence over `messageOnly`.
std::vector<Window*>& SiblingsLocked(Window& w) {
    if (w.parentRec) return w.parentRec->children;
    return w.messageOnly ? T().messageOnly : T().topLevel;
}

void UnlinkLocked(Window& w) {
    if (!w.linked) return;
    auto& sib = SiblingsLocked(w);
    std::erase(sib, &w);
    w.linked = false;
}

void LinkLocked(Window& w, Window* parent) {
    // Must come before `parentRec` is overwritten, because the list to unlink from is found
    // through it.
    UnlinkLocked(w);
    w.parentRec = parent;
    w.parent = parent ? parent->hwnd : nullptr;
    auto& sib = SiblingsLocked(w);
    auto at = sib.begin();
    // Children, message-only and topmost windows go to the very front. An ordinary top-level
    // window goes before the first non-topmost one: in [T1, T2, A] it lands at index 2, or at the
    // end when every sibling is topmost.
    if (!parent && !w.messageOnly && !(w.exStyle & WS_EX_TOPMOST))
        at = std::find_if(sib.begin(), sib.end(), [](Window* s) { return !(s->exStyle & WS_EX_TOPMOST); });
    sib.insert(at, &w);
    w.linked = true;
}

// The walk starts at the parent, so a window is not its own descendant; SetParent tests that case
// separately.
bool IsDescendantLocked(const Window& w, const Window& ancestor) {
    for (const Window* p = w.parentRec; p; p = p->parentRec)
        if (p == &ancestor) return true;
    return false;
}

Window* RootLocked(Window& w) {
    Window* r = &w;
    while (r->parentRec)
        r = r->parentRec;
    return r;
}

// Settles the topmost bit first, then takes the window and its group out of the list, works out an
// index in what is left and puts the group back there. For [T, A, B, C] with T topmost, placing C
// after A leaves [T, A, B]; A is at 1, so C goes in at 2, giving [T, A, C, B].
bool RestackLocked(Window& w, HWND insertAfter, bool ownerZOrder, std::vector<HWND>* topmostChanged) {
    if (!w.linked) return false;
    auto& sib = SiblingsLocked(w);
    // Kept for comparison at the end, so that a move to the place the window already had reports
    // no change.
    const std::vector<Window*> before = sib;
    const DWORD exBefore = w.exStyle;
    const bool top = !w.parentRec && !w.messageOnly;
    Window* after = nullptr;
    if (insertAfter == HWND_TOPMOST) {
        // Children and message-only windows have no topmost band; for them the request is a plain
        // move to the top.
        if (top) w.exStyle |= WS_EX_TOPMOST;
        insertAfter = HWND_TOP;
    } else if (insertAfter == HWND_NOTOPMOST) {
        if (!(w.exStyle & WS_EX_TOPMOST) || !top) return false; // no effect on other windows
        w.exStyle &= ~WS_EX_TOPMOST;
        insertAfter = HWND_TOP;
    } else if (insertAfter == HWND_BOTTOM) {
        if (top) w.exStyle &= ~WS_EX_TOPMOST;
    } else if (insertAfter != HWND_TOP) {
        after = FindLocked(insertAfter);
        // The reference must be another window in the same list. This exit comes before anything
        // is changed.
        if (!after || after == &w || std::find(sib.begin(), sib.end(), after) == sib.end()) return false;
    }
    // The window moves with the windows it owns; they stay above it in their order.
    std::vector<Window*> group;
    if (top && ownerZOrder) CollectOwnedLocked(w, sib, &group);
    // Added last, so that the windows it owns are inserted in front of it, which is above it.
    group.push_back(&w);
    // The exclusive-or is nonzero only when the window's own bit flipped. The loop below skips `w`
    // when reporting, so it is not listed twice.
    if (topmostChanged && ((w.exStyle ^ exBefore) & WS_EX_TOPMOST)) topmostChanged->push_back(w.hwnd);
    if (top && (w.exStyle & WS_EX_TOPMOST))
        for (Window* g : group) {
            if (topmostChanged && g != &w && !(g->exStyle & WS_EX_TOPMOST))
                topmostChanged->push_back(g->hwnd);
            g->exStyle |= WS_EX_TOPMOST; // owned windows of a topmost window are topmost too
        }
    // The group leaves the list before any position is computed; the indices below count only the
    // remaining windows.
    for (Window* g : group)
        std::erase(sib, g);
    const bool topmost = IsTopmost(w);
    // The band of the window: topmost windows first, then the others.
    auto bandBegin = sib.begin(), bandEnd = sib.end();
    if (top) {
        // The first non-topmost window marks the border: the topmost band ends there and the
        // ordinary band begins.
        auto split =
            std::find_if(sib.begin(), sib.end(), [](Window* s) { return !(s->exStyle & WS_EX_TOPMOST); });
        if (topmost)
            bandEnd = split;
        else
            bandBegin = split;
    }
    // An index rather than an iterator, taken from the shortened list. A sibling position is
    // clamped to the band: in [T, A, B] the ordinary band spans 1 to 3, so an ordinary window gets
    // no index below 1, and a topmost one placed after B is pulled back to 1.
    std::ptrdiff_t at;
    if (insertAfter == HWND_TOP)
        at = bandBegin - sib.begin();
    else if (insertAfter == HWND_BOTTOM)
        at = bandEnd - sib.begin();
    else
        at = std::clamp(std::find(sib.begin(), sib.end(), after) + 1 - sib.begin(), bandBegin - sib.begin(),
                        bandEnd - sib.begin());
    // An owned window never goes below its owner.
    if (top && w.owner) {
        auto o = std::find_if(sib.begin(), sib.end(), [&](Window* s) { return s->hwnd == w.owner; });
        // Inserting at the owner's index pushes the owner down. In [P, O, X], a window owned by O
        // and sent to the bottom would get 3 but is held to 1, giving [P, window, O, X].
        if (o != sib.end()) at = std::min(at, o - sib.begin());
    }
    sib.insert(sib.begin() + at, group.begin(), group.end());
    // A changed topmost bit counts even when the order came out the same.
    return sib != before || w.exStyle != exBefore;
}

StackPlace NativePlaceLocked(Window& w) {
    StackPlace p;
    auto& sib = T().topLevel;
    auto it = std::find(sib.begin(), sib.end(), &w);
    if (it == sib.end()) return p;
    // Walks upwards past siblings without a native window, since only one that has it can serve as
    // a reference. With none above, the place is Top; a window not in the top-level list gets the
    // default StackPlace.
    while (it != sib.begin()) {
        --it;
        if ((*it)->native) {
            p.kind = StackPlace::Below;
            p.sibling = (*it)->hwnd;
            return p;
        }
    }
    p.kind = StackPlace::Top;
    return p;
}

// A window's position is relative to its parent's client area, and its client rectangle to its own
// corner, so both are added at each level. A child at (10, 10) with no frame, in a window at (100,
// 50) whose client area starts at (8, 30), has its origin at (118, 90).
POINT ClientOriginLocked(const Window& w) {
    POINT p{w.x + w.client.left, w.y + w.client.top};
    for (const Window* a = w.parentRec; a; a = a->parentRec) {
        p.x += a->x + a->client.left;
        p.y += a->y + a->client.top;
    }
    return p;
}

RECT ScreenRectLocked(const Window& w) {
    POINT o{w.x, w.y};
    if (w.parentRec) {
        POINT c = ClientOriginLocked(*w.parentRec);
        o.x += c.x;
        o.y += c.y;
    }
    return RECT{o.x, o.y, o.x + w.width, o.y + w.height};
}

// The result starts with `hwnd` even when it has no record, and a parent comes before its
// descendants, though not in full z-order. It takes the table lock itself, so the caller must not
// hold it.
std::vector<HWND> WindowAndDescendants(HWND hwnd) {
    std::vector<HWND> r{hwnd};
    std::lock_guard<std::mutex> g(T().lock);
    Window* root = FindLocked(hwnd);
    if (!root) return r;
    std::vector<Window*> todo{root};
    while (!todo.empty()) {
        Window* w = todo.back();
        todo.pop_back();
        for (Window* c : w->children) {
            r.push_back(c->hwnd);
            todo.push_back(c);
        }
    }
    return r;
}

} // namespace win

HWND GetWindow(HWND hwnd, UINT cmd) {
    auto w = win::Need(hwnd);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> g(win::T().lock);
    // An unlinked window is in no sibling list, so the searches below would have no valid position
    // to step from.
    if (!w->linked) return nullptr;
    switch (cmd) {
    case GW_OWNER:
        return w->owner;
    case GW_CHILD:
        return w->children.empty() ? nullptr : w->children.front()->hwnd;
    case GW_ENABLEDPOPUP:
        // Finds the topmost visible, enabled window owned directly by `hwnd`; windows owned at
        // second hand are not considered.
        for (win::Window* s : win::T().topLevel)
            if (s->owner == hwnd && (s->style & WS_VISIBLE) && !(s->style & WS_DISABLED)) return s->hwnd;
        return nullptr;
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        auto& sib = win::SiblingsLocked(*w);
        auto it = std::find(sib.begin(), sib.end(), w.get());
        if (cmd == GW_HWNDFIRST) return sib.front()->hwnd;
        if (cmd == GW_HWNDLAST) return sib.back()->hwnd;
        if (cmd == GW_HWNDNEXT) return it + 1 == sib.end() ? nullptr : (*(it + 1))->hwnd;
        return it == sib.begin() ? nullptr : (*(it - 1))->hwnd;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        std::lock_guard<std::mutex> g(win::T().lock);
        return win::T().topLevel.empty() ? nullptr : win::T().topLevel.front()->hwnd;
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    auto w = win::Need(hwnd);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> g(win::T().lock);
    switch (flags) {
    case GA_PARENT:
        return w->parent;
    case GA_ROOT:
        return win::RootLocked(*w)->hwnd;
    case GA_ROOTOWNER: {
        win::Window* r = RootLocked(*w);
        // Alternates between climbing to the root and stepping to its owner: a button in a dialog
        // leads to the dialog, then to the dialog's owner. The limit of 1000 steps ends the walk
        // if owner links form a loop.
        for (int depth = 0; r->owner && depth < 1000; ++depth) {
            win::Window* o = win::FindLocked(r->owner);
            if (!o) break;
            r = win::RootLocked(*o);
        }
        return r->hwnd;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND hwnd) {
    if (!parent || parent == hwnd) return 0;
    // Both lookups and the walk share one hold of the lock, so the records stay valid throughout.
    // An unknown handle gives 0.
    std::lock_guard<std::mutex> g(win::T().lock);
    win::Window* p = win::FindLocked(parent);
    win::Window* c = win::FindLocked(hwnd);
    return p && c && win::IsDescendantLocked(*c, *p);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return 0;
    // Depth first in z-order; the list is taken first, so the callback may change the tree.
    std::vector<HWND> all;
    if (parent) {
        std::lock_guard<std::mutex> g(win::T().lock);
        win::Window* p = win::FindLocked(parent);
        if (!p) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
        // Children are pushed in reverse so that the topmost is popped first. With children [A, B]
        // and A1 inside A, the stack [B, A] yields A, A1, B.
        std::vector<win::Window*> stack(p->children.rbegin(), p->children.rend());
        while (!stack.empty()) {
            win::Window* w = stack.back();
            stack.pop_back();
            all.push_back(w->hwnd);
            stack.insert(stack.end(), w->children.rbegin(), w->children.rend());
        }
    } else {
        all = win::LocalTopLevelWindows();
    }
    for (HWND h : all) {
        // An earlier callback may have destroyed a window that is still in the list.
        if (!IsWindow(h)) continue;
        if (!proc(h, lParam)) return 0;
    }
    return 1;
}

HWND SetParent(HWND child, HWND newParent) {
    auto w = win::Need(child);
    if (!w) return nullptr;
    const bool toMessage = newParent == HWND_MESSAGE;
    // HWND_MESSAGE names no window record, so it is kept as a flag and the parent becomes null.
    if (toMessage) newParent = nullptr;
    std::shared_ptr<win::Window> p;
    if (newParent) {
        p = win::Need(newParent);
        if (!p) return nullptr;
    }
    if (!win::IsOwnThread(*w)) {
        HWND r = nullptr;
        // The whole call is repeated on the owner thread, where native windows are created.
        // Capturing locals by reference works because RunOnOwner waits, and HWND_MESSAGE is put
        // back because `newParent` was cleared above.
        if (!win::RunOnOwner(w, [&] { r = SetParent(child, toMessage ? HWND_MESSAGE : newParent); }))
            return nullptr;
        return r;
    }
    HWND old;
    bool wasTop, nowTop, visible;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        // If A contains B, moving A under B would close a ring, and loops that climb `parentRec`,
        // such as RootLocked, would never end. The check shares the lock with the relinking, so
        // the tree cannot change in between.
        if (p && (p.get() == w.get() || win::IsDescendantLocked(*p, *w)))
            return SetLastError(ERROR_INVALID_PARAMETER), nullptr; // no cycles
        old = w->parent;
        wasTop = !w->parentRec && !w->messageOnly;
        w->messageOnly = toMessage;
        if (p) {
            // A child has no owner and is no popup. The other branch clears only WS_CHILD and
            // leaves WS_POPUP and the owner as they were.
            w->style = (w->style | WS_CHILD) & ~WS_POPUP;
            w->owner = nullptr;
        } else {
            w->style &= ~WS_CHILD;
        }
        win::LinkLocked(*w, p.get());
        nowTop = !w->parentRec && !w->messageOnly;
        visible = (w->style & WS_VISIBLE) != 0;
    }
    // A window that becomes a child loses its native window; one that becomes top-level gets
    // one when it is shown.
    if (wasTop && !nowTop) win::DestroyNativeWindow(*w);
    // Runs after the lock is released, as the back end may not be called under it. A hidden window
    // gets no native window here.
    if (nowTop && visible && win::EnsureNativeWindow(w)) {
        auto be = w->nativeBackend;
        if (be) be->Show(child, win::NativeShow::ShowNoActivate);
    }
    // A null result is also right for a window that had no parent; the cleared error code lets the
    // caller tell that from a failure.
    SetLastError(ERROR_SUCCESS);
    return old;
}

namespace {

// Right and bottom edges are excluded, so two rectangles that share an edge never both claim a
// point.
bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Every window under a screen point in hit-test order (lock held): siblings in z-order, each
// preceded by its own descendants, as the point would reach them. Disabled and minimized
// windows hide their children; disabled ones take nothing themselves.
void WindowsAtLocked(const std::vector<win::Window*>& siblings, POINT screen,
                     std::vector<std::pair<HWND, DWORD>>* out) {
    for (win::Window* c : siblings) {
        // A hidden window is skipped together with everything inside it.
        if (!(c->style & WS_VISIBLE)) continue;
        if (!c->parentRec &&
            (c->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
            continue;                                // click-through
        if (!TakesPointLocked(*c, screen)) continue; // outside, or outside its region or mask
        if (!(c->style & (WS_MINIMIZE | WS_DISABLED))) {
            const POINT o = ClientOriginLocked(*c);
            // The client area in screen pixels. Children are searched only when the point is
            // inside it, so the part of a child that sticks out of its parent takes no hits.
            const RECT client{o.x, o.y, o.x + c->client.right - c->client.left,
                              o.y + c->client.bottom - c->client.top};
            if (Contains(client, screen)) WindowsAtLocked(c->children, screen, out);
        }
        if (!(c->style & WS_DISABLED)) out->emplace_back(c->hwnd, c->tid);
    }
}

} // namespace

HWND WindowFromPoint(POINT screen) {
    std::vector<std::pair<HWND, DWORD>> candidates;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        WindowsAtLocked(win::T().topLevel, screen, &candidates);
    }
    // A window of this thread that answers HTTRANSPARENT lets the point through to the next
    // one; other threads' windows are not asked (that would block on them).
    for (auto [h, tid] : candidates) {
        // The message goes out after the lock is released, since a window procedure may not run
        // under it. Coordinates are cut to 16 bits: x = -5 travels as 65531, so the receiver has
        // to read the words as signed.
        if (tid == GetCurrentThreadId() &&
            SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(WORD(screen.x), WORD(screen.y))) == HTTRANSPARENT)
            continue;
        return h;
    }
    return nullptr;
}

// Looks at direct children only, topmost first. A point outside the parent's client area gives
// null, while one inside that hits no accepted child gives the parent itself.
HWND ChildWindowFromPointEx(HWND parent, POINT client, UINT flags) {
    auto p = win::Need(parent);
    if (!p) return nullptr;
    std::lock_guard<std::mutex> g(win::T().lock);
    // The point is relative to the client area, so only its size matters: a client rectangle from
    // 8 to 208 accepts x from 0 to 199.
    if (client.x < 0 || client.y < 0 || client.x >= p->client.right - p->client.left ||
        client.y >= p->client.bottom - p->client.top)
        return nullptr;
    for (win::Window* c : p->children) {
        if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
        if (Contains(RECT{c->x, c->y, c->x + c->width, c->y + c->height}, client)) return c->hwnd;
    }
    return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT client) {
    // CWP_ALL sets no skip flag, so hidden, disabled and transparent children can be returned too.
    return ChildWindowFromPointEx(parent, client, CWP_ALL);
}
