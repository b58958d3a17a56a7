// XDND as the source: a drag the core carries out of our windows. BeginDrag owns XdndSelection
// with the offered types (the hidden selection window is the drag's source window, so TARGETS,
// TIMESTAMP and INCR answers are the selections' own); DragMotion finds the XdndAware top-level
// window under the pointer and talks to it (Enter, Position, Leave); its XdndStatus goes up as
// Status. EndDrag drops where the target accepted, waits a bounded time for XdndFinished and
// sends Finished up (0 when refused, cancelled or given up on).
//
// Threading: the drag's calls come from the thread running the drag loop, the target's answers
// and data requests from the reader. The state's own lock guards it; it is never held while
// another lock is taken, an event goes up or a reply is awaited. One Position is in flight at a
// time: a newer one waits for the answer to the last (the reader sends it then).

#include "platform/x11/X11Internal.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

namespace x11 {

namespace {

constexpr std::uint32_t kDragOutVersion = 5;
// How long a dropped-on program may take to say it finished.
constexpr auto kDragOutGiveUp = std::chrono::seconds(5);
constexpr DWORD kOutCopy = 1, kOutMove = 2, kOutLink = 4; // the core's DROPEFFECT_*

} // namespace

struct Impl::DragOut {
    std::mutex lock;
    std::condition_variable changed;
    // Atoms, interned at the first drag.
    xcb_atom_t aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0,
               selection = 0, typeList = 0, copy = 0, move = 0, link = 0;

    bool active = false;
    std::uint32_t serial = 0;
    HWND source = nullptr;
    std::vector<xcb_atom_t> types;
    std::map<xcb_atom_t, std::vector<std::uint8_t>> data;
    xcb_timestamp_t owned = 0; // when XdndSelection became ours

    // The other program's window under the pointer.
    xcb_window_t target = 0;
    std::uint32_t version = 0;
    POINT at{};
    bool placed = false, outside = false; // `at` and `outside` are the last motion's
    DWORD effects = 0;
    xcb_atom_t action = 0;
    bool waiting = false; // a Position sent, its Status not yet here
    bool pending = false; // a newer Position to send once it is
    bool accepted = false;
    DWORD effect = 0; // what the target takes, as last told
    bool dropped = false, done = false;
    DWORD result = 0;

    xcb_atom_t ActionOf(DWORD effects) const {
        return effects & kOutCopy ? copy : effects & kOutMove ? move : effects & kOutLink ? link : XCB_NONE;
    }
    DWORD EffectOf(xcb_atom_t a) const {
        return a == copy ? kOutCopy : a == move ? kOutMove : a == link ? kOutLink : 0;
    }
};

Impl::DragOut& Impl::Out() {
    static std::mutex once;
    std::lock_guard<std::mutex> g(once);
    if (!out_) {
        out_ = std::unique_ptr<DragOut, void (*)(DragOut*)>(new DragOut, [](DragOut* d) { delete d; });
        DragOut& o = *out_;
        o.aware = AtomOf("XdndAware");
        o.enter = AtomOf("XdndEnter");
        o.position = AtomOf("XdndPosition");
        o.status = AtomOf("XdndStatus");
        o.leave = AtomOf("XdndLeave");
        o.drop = AtomOf("XdndDrop");
        o.finished = AtomOf("XdndFinished");
        o.selection = AtomOf("XdndSelection");
        o.typeList = AtomOf("XdndTypeList");
        o.copy = AtomOf("XdndActionCopy");
        o.move = AtomOf("XdndActionMove");
        o.link = AtomOf("XdndActionLink");
    }
    return *out_;
}

// The XdndAware window on the way from the root down to the point (a window manager's frame
// holds the program's window), with the version we speak with it; 0 over our own windows or
// where nobody takes drags.
xcb_window_t Impl::AwareWindowAt(POINT screen, std::uint32_t* version) {
    const xcb_atom_t aware = Out().aware;
    xcb_window_t w = root_;
    for (int depth = 0; depth < 16; ++depth) {
        auto r = x11::Reply(xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, root_, w, std::int16_t(screen.x), std::int16_t(screen.y)),
            nullptr));
        const xcb_window_t child = r ? r->child : XCB_NONE;
        if (child == XCB_NONE) return 0;
        w = child;
        if (HwndOf(w) || w == selWin_) return 0;
        const auto v = Property(w, aware, XCB_ATOM_ATOM, 1);
        if (v.size() >= 4) {
            std::uint32_t theirs;
            std::memcpy(&theirs, v.data(), 4);
            if (theirs < 3) return 0;
            *version = std::min(kDragOutVersion, theirs);
            return w;
        }
    }
    return 0;
}

bool Impl::BeginDrag(HWND source, const std::vector<UnicodeString>& formats,
                     const std::vector<std::vector<std::uint8_t>>& items, DWORD, std::uint32_t serial) {
    if (lost_ || formats.empty()) return false;
    DragOut& o = Out();
    std::vector<xcb_atom_t> types;
    std::map<xcb_atom_t, std::vector<std::uint8_t>> data;
    for (std::size_t i = 0; i < formats.size() && i < items.size(); ++i)
        if (xcb_atom_t a = AtomOf(U8(formats[i])); a && !data.count(a)) {
            types.push_back(a);
            data[a] = items[i];
        }
    if (types.empty()) return false;
    xcb_timestamp_t time;
    {
        std::lock_guard<std::mutex> g(lock_);
        time = lastTime_ ? lastTime_ : XCB_CURRENT_TIME;
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, selWin_, o.typeList, XCB_ATOM_ATOM, 32,
                        std::uint32_t(types.size()), types.data());
    xcb_set_selection_owner(c_, selWin_, o.selection, time);
    auto r = x11::Reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, o.selection), nullptr));
    const bool ours = r && r->owner == selWin_;
    if (!ours) return false;
    {
        // TARGETS and TIMESTAMP are the selections' answers.
        std::lock_guard<std::mutex> g(selLock_);
        auto& owned = sel_.owned[o.selection];
        owned.targets = types;
        owned.time = time;
    }
    std::lock_guard<std::mutex> g(o.lock);
    if (o.active && o.target) SendXdndMessage(c_, o.target, o.leave, selWin_, 0);
    o.active = true;
    o.serial = serial;
    o.source = source;
    o.types = std::move(types);
    o.data = std::move(data);
    o.owned = time;
    o.target = 0;
    o.placed = false;
    o.waiting = o.pending = o.accepted = o.dropped = o.done = false;
    o.effect = o.result = 0;
    return true;
}

void Impl::DragMotion(std::uint32_t serial, POINT screen, bool outside, DWORD effects) {
    if (lost_) return;
    DragOut& o = Out();
    {
        // The drag loop calls again while nothing moves: only a change is looked at.
        std::lock_guard<std::mutex> g(o.lock);
        if (!o.active || o.serial != serial || o.dropped) return;
        if (o.placed && outside == o.outside && screen.x == o.at.x && screen.y == o.at.y &&
            effects == o.effects)
            return;
    }
    std::uint32_t version = 0;
    const xcb_window_t under = outside ? AwareWindowAt(screen, &version) : 0;
    std::uint32_t time;
    {
        std::lock_guard<std::mutex> g(lock_);
        time = lastTime_;
    }
    win::DndEvent up;
    bool tell = false;
    {
        std::lock_guard<std::mutex> g(o.lock);
        if (!o.active || o.serial != serial || o.dropped) return;
        const xcb_atom_t action = o.ActionOf(effects);
        bool send = false;
        if (under != o.target) {
            if (o.target) SendXdndMessage(c_, o.target, o.leave, selWin_, 0);
            tell = o.effect != 0;
            o.target = under;
            o.version = version;
            o.waiting = o.pending = o.accepted = false;
            o.effect = 0;
            if (under) {
                // Up to three types go inline, more are read from XdndTypeList.
                std::uint32_t t[3]{};
                for (std::size_t i = 0; i < 3 && i < o.types.size(); ++i)
                    t[i] = o.types[i];
                SendXdndMessage(c_, under, o.enter, selWin_, (version << 24) | (o.types.size() > 3 ? 1u : 0u),
                                t[0], t[1], t[2]);
                send = true;
            }
        } else if (under && (screen.x != o.at.x || screen.y != o.at.y || action != o.action)) {
            send = true;
        }
        o.at = screen;
        o.action = action;
        o.placed = true;
        o.outside = outside;
        o.effects = effects;
        if (send && o.waiting) {
            o.pending = true;
        } else if (send) {
            SendXdndMessage(c_, o.target, o.position, selWin_, 0,
                            (std::uint32_t(std::uint16_t(screen.x)) << 16) | std::uint16_t(screen.y), time,
                            action);
            o.waiting = true;
        }
        up.hwnd = o.source;
    }
    if (tell) {
        up.kind = win::DndEvent::Status;
        up.serial = serial;
        up.effects = 0;
        if (auto* events = Sink()) events->Dnd(up);
    }
}

void Impl::EndDrag(std::uint32_t serial, bool drop) {
    DragOut& o = Out();
    win::DndEvent up;
    up.kind = win::DndEvent::Finished;
    up.serial = serial;
    std::uint32_t time;
    {
        std::lock_guard<std::mutex> g(lock_);
        time = lastTime_;
    }
    xcb_timestamp_t owned;
    {
        std::unique_lock<std::mutex> g(o.lock);
        if (!o.active || o.serial != serial) return;
        up.hwnd = o.source;
        owned = o.owned;
        const auto until = std::chrono::steady_clock::now() + kDragOutGiveUp;
        // A drop waits for the answer to the last position: it says whether the target takes it.
        auto answered = [&] { return !o.waiting || lost_; };
        if (drop && o.target && !o.changed.wait_until(g, until, answered)) drop = false;
        if (drop && o.target && o.accepted && !lost_) {
            SendXdndMessage(c_, o.target, o.drop, selWin_, 0, time);
            o.dropped = true;
            if (o.changed.wait_until(g, until, [&] { return o.done || lost_.load(); }) && o.done)
                up.effects = o.result;
        } else if (o.target && !lost_) {
            SendXdndMessage(c_, o.target, o.leave, selWin_, 0);
        }
        o.active = false;
        o.target = 0;
        o.data.clear();
    }
    {
        std::lock_guard<std::mutex> g(selLock_);
        sel_.owned.erase(o.selection);
    }
    if (!lost_) {
        // At the time it was taken: a newer owner keeps the selection.
        xcb_set_selection_owner(c_, XCB_NONE, o.selection, owned);
        xcb_flush(c_);
    }
    if (auto* events = Sink()) events->Dnd(up);
}

bool Impl::OnDragSourceEvent(const xcb_generic_event_t* ev) {
    const std::uint8_t type = ev->response_type & 0x7F;
    if (type != XCB_CLIENT_MESSAGE && type != XCB_SELECTION_REQUEST && type != XCB_SELECTION_CLEAR)
        return false;
    DragOut& o = Out();
    if (type == XCB_SELECTION_CLEAR) {
        const auto* e = reinterpret_cast<const xcb_selection_clear_event_t*>(ev);
        if (e->selection != o.selection) return false;
        // Another drag took it: nothing more is asked of ours.
        std::lock_guard<std::mutex> g(selLock_);
        sel_.owned.erase(o.selection);
        return true;
    }
    if (type == XCB_SELECTION_REQUEST) {
        const auto* e = reinterpret_cast<const xcb_selection_request_event_t*>(ev);
        if (e->selection != o.selection) return false;
        if (e->target == AtomOf("TARGETS") || e->target == AtomOf("TIMESTAMP")) return false;
        std::vector<std::uint8_t> bytes;
        {
            std::lock_guard<std::mutex> g(o.lock);
            auto it = o.data.find(e->target);
            if (e->owner == selWin_ && o.active && it != o.data.end()) bytes = it->second;
        }
        const xcb_atom_t prop = e->property ? e->property : e->target;
        if (bytes.empty()) {
            Notify(e->requestor, e->selection, e->target, XCB_NONE, e->time);
            return true;
        }
        // Written as the clipboard's answers are (INCR when large).
        std::uint32_t serial;
        {
            std::lock_guard<std::mutex> g(selLock_);
            serial = ++sel_.nextSerial;
            sel_.requests[serial] =
                SelectionState::Request{e->requestor, e->selection, e->target, prop, e->time};
        }
        AnswerSelection(serial, bytes);
        return true;
    }
    const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    if (e->window != selWin_ || (e->type != o.status && e->type != o.finished)) return false;
    const auto& l = e->data.data32;
    std::uint32_t time;
    {
        std::lock_guard<std::mutex> g(lock_);
        time = lastTime_;
    }
    win::DndEvent up;
    {
        std::lock_guard<std::mutex> g(o.lock);
        if (!o.active || !o.target || l[0] != o.target) return true;
        if (e->type == o.finished) {
            if (!o.dropped) return true;
            // Before version 5 the target says nothing more: what it accepted last holds.
            const bool ok = o.version < 5 || (l[1] & 1);
            const DWORD eff = o.version >= 5 && l[2] ? o.EffectOf(l[2]) : o.effect;
            o.result = ok ? eff : 0;
            o.done = true;
            o.changed.notify_all();
            return true;
        }
        o.waiting = false;
        o.accepted = l[1] & 1;
        o.effect = o.accepted ? (l[4] ? o.EffectOf(l[4]) : o.EffectOf(o.action)) : 0;
        if (o.pending && !o.dropped) {
            o.pending = false;
            SendXdndMessage(c_, o.target, o.position, selWin_, 0,
                            (std::uint32_t(std::uint16_t(o.at.x)) << 16) | std::uint16_t(o.at.y), time,
                            o.action);
            o.waiting = true;
        }
        o.changed.notify_all();
        up.kind = win::DndEvent::Status;
        up.hwnd = o.source;
        up.serial = o.serial;
        up.effects = o.effect;
    }
    if (auto* events = Sink()) events->Dnd(up);
    return true;
}

} // namespace x11
