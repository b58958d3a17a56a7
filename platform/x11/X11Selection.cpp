// Selections (CLIPBOARD and PRIMARY) of the X11 back end.
//
// A hidden InputOnly window of our own owns the selections and receives the conversions we ask
// for. Other clients' requests go up as Selection Request events with a serial; the core's
// answer (AnswerSelection, from the main thread) is written to the requestor's property, in
// INCR chunks when large. TARGETS and TIMESTAMP are answered here. Our reads convert into a
// property of the hidden window and go up as Data events once whole (INCR followed through
// PropertyNotify); a drop's fetch (X11Dnd.cpp) reads the same way. A read is bounded: too large
// or an owner that stops sending ends it empty, the latter through a timer thread that wakes the
// reader.
//
// Threading: `selLock_` guards the selection state below; it is never held while an event goes up
// or a reply is awaited. The reader thread handles the events; owner threads call the four entry
// points.

#include "platform/x11/X11Internal.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {
constexpr std::size_t kChunk = 256 * 1024;           // the largest property we write at once
constexpr std::size_t kMaxRead = 256u * 1024 * 1024; // what we take from another client at most
constexpr std::size_t kMaxOutgoing = 16;             // INCR transfers in flight to others
constexpr auto kNever = std::chrono::steady_clock::time_point::max();
} // namespace

xcb_atom_t Impl::AtomOf(const std::string& name) {
    {
        std::lock_guard<std::mutex> g(selLock_);
        auto it = sel_.atoms.find(name);
        if (it != sel_.atoms.end()) return it->second;
    }
    auto r = x11::Reply(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(name.size()), name.c_str()), nullptr));
    const xcb_atom_t a = r ? r->atom : 0;
    if (a) {
        std::lock_guard<std::mutex> g(selLock_);
        sel_.atoms[name] = a;
        sel_.names[a] = name;
    }
    return a;
}

std::string Impl::NameOfAtom(xcb_atom_t a) {
    {
        std::lock_guard<std::mutex> g(selLock_);
        auto it = sel_.names.find(a);
        if (it != sel_.names.end()) return it->second;
    }
    auto r = x11::Reply(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
    if (!r) return {};
    std::string n(xcb_get_atom_name_name(r.get()), std::size_t(xcb_get_atom_name_name_length(r.get())));
    std::lock_guard<std::mutex> g(selLock_);
    sel_.atoms[n] = a;
    sel_.names[a] = n;
    return n;
}

void Impl::SetUpSelections() {
    selWin_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, selWin_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    clipboardAtom_ = AtomOf("CLIPBOARD");
    for (const char* n : {"TARGETS", "TIMESTAMP", "INCR", "MULTIPLE", "TEXT", "_ZOLV_SELECTION"})
        AtomOf(n);
}

static xcb_atom_t SelectionAtom(win::SelectionKind which, xcb_atom_t clipboard) {
    return which == win::SelectionKind::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : clipboard;
}

bool Impl::OwnSelection(win::SelectionKind which, HWND, const std::vector<UnicodeString>& formats) {
    if (lost_) return false;
    std::vector<xcb_atom_t> targets;
    for (auto& f : formats)
        if (xcb_atom_t a = AtomOf(U8(f))) targets.push_back(a);
    const xcb_atom_t sel = SelectionAtom(which, clipboardAtom_);
    xcb_timestamp_t time;
    {
        std::lock_guard<std::mutex> g(lock_);
        time = lastTime_ ? lastTime_ : XCB_CURRENT_TIME;
    }
    xcb_set_selection_owner(c_, selWin_, sel, time);
    auto r = x11::Reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, sel), nullptr));
    const bool ours = r && r->owner == selWin_;
    std::lock_guard<std::mutex> g(selLock_);
    if (ours) {
        auto& o = sel_.owned[sel];
        o.targets = std::move(targets);
        o.time = time;
    } else {
        sel_.owned.erase(sel);
    }
    return ours;
}

void Impl::ReleaseSelection(win::SelectionKind which) {
    const xcb_atom_t sel = SelectionAtom(which, clipboardAtom_);
    {
        std::lock_guard<std::mutex> g(selLock_);
        if (!sel_.owned.erase(sel)) return;
    }
    xcb_set_selection_owner(c_, XCB_NONE, sel, XCB_CURRENT_TIME);
    xcb_flush(c_);
}

void Impl::Notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
                  xcb_timestamp_t time) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.requestor = requestor;
    n.selection = selection;
    n.target = target;
    n.property = property;
    n.time = time;
    xcb_send_event(c_, 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
}

void Impl::OnSelectionRequest(const xcb_selection_request_event_t* e) {
    // Obsolete clients name no property: the target is the property then.
    const xcb_atom_t prop = e->property ? e->property : e->target;
    std::vector<xcb_atom_t> targets;
    xcb_timestamp_t owned = 0;
    bool ours;
    {
        std::lock_guard<std::mutex> g(selLock_);
        auto it = sel_.owned.find(e->selection);
        ours = e->owner == selWin_ && it != sel_.owned.end();
        if (ours) targets = it->second.targets, owned = it->second.time;
    }
    if (!ours) return Notify(e->requestor, e->selection, e->target, XCB_NONE, e->time);
    if (e->target == AtomOf("TARGETS")) {
        std::vector<xcb_atom_t> list{AtomOf("TARGETS"), AtomOf("TIMESTAMP")};
        const xcb_atom_t multiple = AtomOf("MULTIPLE");
        {
            std::lock_guard<std::mutex> g(selLock_);
            if (sel_.saving && e->selection == clipboardAtom_) list.push_back(multiple);
        }
        list.insert(list.end(), targets.begin(), targets.end());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e->requestor, prop, XCB_ATOM_ATOM, 32,
                            std::uint32_t(list.size()), list.data());
        return Notify(e->requestor, e->selection, e->target, prop, e->time);
    }
    if (e->target == AtomOf("MULTIPLE") && AnswerFromSaved(e, prop)) return;
    if (e->target == AtomOf("TIMESTAMP")) {
        std::uint32_t t = owned;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e->requestor, prop, XCB_ATOM_INTEGER, 32, 1, &t);
        return Notify(e->requestor, e->selection, e->target, prop, e->time);
    }
    if (std::find(targets.begin(), targets.end(), e->target) == targets.end())
        return Notify(e->requestor, e->selection, e->target, XCB_NONE, e->time);
    if (AnswerFromSaved(e, prop)) return;
    auto* ev = Sink();
    if (!ev) return Notify(e->requestor, e->selection, e->target, XCB_NONE, e->time);
    win::SelectionEvent up;
    up.kind = win::SelectionEvent::Request;
    up.which = e->selection == XCB_ATOM_PRIMARY ? win::SelectionKind::Primary : win::SelectionKind::Clipboard;
    up.format = U16(NameOfAtom(e->target));
    {
        std::lock_guard<std::mutex> g(selLock_);
        up.serial = ++sel_.nextSerial;
        sel_.requests[up.serial] =
            SelectionState::Request{e->requestor, e->selection, e->target, prop, e->time};
    }
    ev->Selection(up);
}

void Impl::AnswerSelection(std::uint32_t serial, const std::vector<std::uint8_t>& data) {
    SelectionState::Request r;
    {
        std::lock_guard<std::mutex> g(selLock_);
        auto it = sel_.requests.find(serial);
        if (it == sel_.requests.end()) return;
        r = it->second;
        sel_.requests.erase(it);
    }
    if (lost_) return;
    if (data.empty()) return Notify(r.requestor, r.selection, r.target, XCB_NONE, r.time);
    WriteSelectionData(r.requestor, r.property, r.target, data);
    Notify(r.requestor, r.selection, r.target, r.property, r.time);
}

void Impl::WriteSelectionData(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target,
                              const std::vector<std::uint8_t>& data) {
    // Text targets other than the text/* names are typed as their encoding.
    xcb_atom_t type = target == AtomOf("TEXT") ? AtomOf("UTF8_STRING") : target;
    const std::size_t chunk =
        std::min<std::size_t>(kChunk, maxRequestBytes_ > 1024 ? maxRequestBytes_ - 1024 : 4096);
    if (data.size() <= chunk) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            std::uint32_t(data.size()), data.data());
        return;
    }
    // INCR: announce the size, then one chunk each time the requestor deletes the property.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
    std::uint32_t size = std::uint32_t(std::min<std::size_t>(data.size(), 0xFFFFFFFF));
    {
        std::lock_guard<std::mutex> g(selLock_);
        auto key = std::make_pair(requestor, property);
        sel_.outgoing.erase(key);
        if (sel_.outgoing.size() >= kMaxOutgoing) sel_.outgoing.erase(sel_.outgoing.begin());
        sel_.outgoing[key] = SelectionState::Outgoing{data, 0, type, chunk};
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, AtomOf("INCR"), 32, 1, &size);
}

void Impl::OnSelectionClear(const xcb_selection_clear_event_t* e) {
    if (e->owner != selWin_) return;
    {
        std::lock_guard<std::mutex> g(selLock_);
        if (!sel_.owned.erase(e->selection)) return;
    }
    auto* ev = Sink();
    if (!ev) return;
    win::SelectionEvent up;
    up.kind = win::SelectionEvent::Lost;
    up.which = e->selection == XCB_ATOM_PRIMARY ? win::SelectionKind::Primary : win::SelectionKind::Clipboard;
    ev->Selection(up);
}

bool Impl::RequestSelection(win::SelectionKind which, HWND requestor, const UnicodeString& format,
                            std::uint32_t serial) {
    if (lost_) return false;
    const xcb_atom_t sel = SelectionAtom(which, clipboardAtom_);
    auto o = x11::Reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, sel), nullptr));
    const xcb_window_t owner = o ? o->owner : XCB_NONE;
    if (owner == XCB_NONE) return false;
    const xcb_atom_t target = AtomOf(U8(format));
    // One property per read in flight, so answers never mix.
    const xcb_atom_t prop = AtomOf("_ZOLV_SELECTION_" + std::to_string(serial % 16));
    if (!target || !prop) return false;
    SelectionState::Read r;
    r.serial = serial;
    r.which = which;
    r.requestor = requestor;
    r.selection = sel;
    r.target = target;
    r.targets = target == AtomOf("TARGETS");
    StartRead(prop, std::move(r), XCB_CURRENT_TIME);
    return true;
}

void Impl::StartRead(xcb_atom_t prop, SelectionState::Read r, xcb_timestamp_t time) {
    if (lost_) return;
    const xcb_atom_t sel = r.selection, target = r.target;
    r.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readPatienceMs_.load());
    const auto deadline = r.deadline;
    {
        std::lock_guard<std::mutex> g(selLock_);
        sel_.reads[prop] = std::move(r);
    }
    ArmReadTimer(deadline);
    xcb_convert_selection(c_, selWin_, sel, target, prop, time);
    xcb_flush(c_);
}

void Impl::StartReadTimer() {
    timer_ = std::thread([this] {
        std::unique_lock<std::mutex> g(timerLock_);
        while (!timerStop_) {
            if (timerAt_ == kNever) {
                timerWake_.wait(g);
            } else if (std::chrono::steady_clock::now() < timerAt_) {
                timerWake_.wait_until(g, timerAt_);
            } else {
                timerAt_ = kNever;
                g.unlock();
                // The reader looks at the deadlines itself (ExpireReads).
                if (!lost_) {
                    xcb_client_message_event_t m{};
                    m.response_type = XCB_CLIENT_MESSAGE;
                    m.format = 32;
                    m.window = leader_;
                    m.type = atoms_[A_ZOLV_WAKE];
                    xcb_send_event(c_, 0, leader_, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char*>(&m));
                    xcb_flush(c_);
                }
                g.lock();
            }
        }
    });
}

void Impl::StopReadTimer() {
    {
        std::lock_guard<std::mutex> g(timerLock_);
        timerStop_ = true;
    }
    timerWake_.notify_all();
    if (timer_.joinable()) timer_.join();
}

void Impl::ArmReadTimer(std::chrono::steady_clock::time_point at) {
    {
        std::lock_guard<std::mutex> g(timerLock_);
        if (at >= timerAt_) return;
        timerAt_ = at;
    }
    timerWake_.notify_all();
}

void Impl::ExpireReads() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<xcb_atom_t> late;
    auto next = kNever;
    {
        std::lock_guard<std::mutex> g(selLock_);
        for (auto& [p, r] : sel_.reads)
            if (r.deadline <= now)
                late.push_back(p);
            else
                next = std::min(next, r.deadline);
    }
    if (next != kNever) ArmReadTimer(next);
    for (xcb_atom_t p : late) {
        std::fprintf(stderr, "zolv: another program stopped sending the data of a selection; given up\n");
        FinishRead(p, false);
    }
}

void Impl::FinishRead(xcb_atom_t prop, bool ok) {
    SelectionState::Read r;
    {
        std::lock_guard<std::mutex> g(selLock_);
        auto it = sel_.reads.find(prop);
        if (it == sel_.reads.end()) return;
        r = std::move(it->second);
        sel_.reads.erase(it);
    }
    win::SelectionEvent up;
    up.kind = win::SelectionEvent::Data;
    up.which = r.which;
    up.hwnd = r.requestor;
    up.serial = r.serial;
    if (ok && r.targets) {
        // The atom list as names, one a line.
        std::string names;
        for (std::size_t i = 0; i + 4 <= r.data.size(); i += 4) {
            xcb_atom_t a;
            std::memcpy(&a, r.data.data() + i, 4);
            std::string n = NameOfAtom(a);
            if (!n.empty()) names += n + "\n";
        }
        up.data.assign(names.begin(), names.end());
    } else if (ok) {
        up.data = std::move(r.data);
    }
    if (r.done) return r.done(ok, std::move(up.data));
    if (auto* ev = Sink()) ev->Selection(up);
}

// Reads the whole property (deleting it, which asks an INCR sender for the next chunk); false
// when it is too large or gone.
bool Impl::TakeProperty(xcb_atom_t prop, std::vector<std::uint8_t>* out, xcb_atom_t* type) {
    std::uint32_t offset = 0;
    out->clear();
    while (true) {
        auto r = x11::Reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, selWin_, prop, XCB_GET_PROPERTY_TYPE_ANY, offset, kChunk / 4),
            nullptr));
        if (!r) return false;
        *type = r->type;
        const auto* p = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
        const int len = xcb_get_property_value_length(r.get());
        const std::uint32_t after = r->bytes_after;
        if (len > 0) out->insert(out->end(), p, p + len);
        if (out->size() > kMaxRead) return false;
        if (after == 0 || len <= 0) break;
        offset += std::uint32_t(len) / 4;
    }
    xcb_delete_property(c_, selWin_, prop);
    xcb_flush(c_);
    return true;
}

void Impl::OnSelectionNotify(const xcb_selection_notify_event_t* e) {
    if (e->requestor != selWin_) return;
    if (e->target == AtomOf("SAVE_TARGETS")) {
        // The clipboard manager has taken what we handed it, or refused (no property).
        {
            std::lock_guard<std::mutex> g(selLock_);
            if (!sel_.saving) return;
            sel_.saved = e->property != XCB_NONE;
            sel_.saveAnswered = true;
        }
        saveDone_.notify_all();
        return;
    }
    xcb_atom_t prop = e->property;
    if (prop == XCB_NONE) {
        // Refused: the read of that target ends empty.
        {
            std::lock_guard<std::mutex> g(selLock_);
            for (auto& [p, r] : sel_.reads)
                if (!r.incr && r.selection == e->selection && r.target == e->target) {
                    prop = p;
                    break;
                }
        }
        if (prop != XCB_NONE) FinishRead(prop, false);
        return;
    }
    {
        std::lock_guard<std::mutex> g(selLock_);
        if (!sel_.reads.count(prop)) return;
    }
    std::vector<std::uint8_t> bytes;
    xcb_atom_t type = 0;
    if (!TakeProperty(prop, &bytes, &type)) {
        if (bytes.size() > kMaxRead)
            std::fprintf(stderr, "zolv: the data of a selection is too large; not taken\n");
        return FinishRead(prop, false);
    }
    if (type == AtomOf("INCR")) {
        // The chunks follow as new values of the property, an empty one last. The announced
        // size is a lower bound: one over the cap is refused at once.
        std::uint32_t announced = 0;
        if (bytes.size() >= 4) std::memcpy(&announced, bytes.data(), 4);
        if (announced > kMaxRead) {
            std::fprintf(stderr, "zolv: the data of a selection is too large; not taken\n");
            return FinishRead(prop, false);
        }
        std::lock_guard<std::mutex> g(selLock_);
        auto& r = sel_.reads[prop];
        r.incr = true;
        r.data.clear();
        r.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readPatienceMs_.load());
        return;
    }
    {
        std::lock_guard<std::mutex> g(selLock_);
        sel_.reads[prop].data = std::move(bytes);
    }
    FinishRead(prop, true);
}

bool Impl::OnSelectionProperty(const xcb_property_notify_event_t* e) {
    if (e->window == selWin_) {
        if (e->state != XCB_PROPERTY_NEW_VALUE) return true;
        {
            std::lock_guard<std::mutex> g(selLock_);
            auto it = sel_.reads.find(e->atom);
            if (it == sel_.reads.end() || !it->second.incr) return true;
        }
        std::vector<std::uint8_t> bytes;
        xcb_atom_t type = 0;
        if (!TakeProperty(e->atom, &bytes, &type)) {
            FinishRead(e->atom, false);
            return true;
        }
        bool done = bytes.empty();
        bool tooLarge = false;
        {
            std::lock_guard<std::mutex> g(selLock_);
            auto& r = sel_.reads[e->atom];
            r.data.insert(r.data.end(), bytes.begin(), bytes.end());
            r.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readPatienceMs_.load());
            tooLarge = r.data.size() > kMaxRead;
        }
        if (tooLarge) std::fprintf(stderr, "zolv: the data of a selection is too large; not taken\n");
        if (done || tooLarge) FinishRead(e->atom, !tooLarge);
        return true;
    }
    if (e->state != XCB_PROPERTY_DELETE) return false;
    std::vector<std::uint8_t> piece;
    xcb_atom_t type;
    bool last;
    {
        std::lock_guard<std::mutex> g(selLock_);
        auto it = sel_.outgoing.find(std::make_pair(e->window, e->atom));
        if (it == sel_.outgoing.end()) return false;
        auto& o = it->second;
        const std::size_t n = std::min(o.chunk, o.data.size() - o.offset);
        piece.assign(o.data.begin() + std::ptrdiff_t(o.offset),
                     o.data.begin() + std::ptrdiff_t(o.offset + n));
        o.offset += n;
        type = o.type;
        last = n == 0;
        if (last) sel_.outgoing.erase(it);
    }
    // An empty property ends the transfer.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e->window, e->atom, type, 8, std::uint32_t(piece.size()),
                        piece.data());
    if (last) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c_, e->window, XCB_CW_EVENT_MASK, &none);
    }
    xcb_flush(c_);
    return true;
}

// ---- Handing the clipboard to the clipboard manager -------------------------------------------

namespace {
constexpr auto kSavePatience = std::chrono::seconds(5); // a manager that takes longer is given up
} // namespace

bool Impl::AnswerFromSaved(const xcb_selection_request_event_t* e, xcb_atom_t prop) {
    if (e->selection != clipboardAtom_) return false;
    const xcb_atom_t multiple = AtomOf("MULTIPLE");
    if (e->target != multiple) {
        std::vector<std::uint8_t> bytes;
        {
            std::lock_guard<std::mutex> g(selLock_);
            if (!sel_.saving) return false;
            auto it = sel_.handed.find(e->target);
            if (it == sel_.handed.end()) return false;
            bytes = it->second;
        }
        WriteSelectionData(e->requestor, prop, e->target, bytes);
        Notify(e->requestor, e->selection, e->target, prop, e->time);
        return true;
    }
    {
        std::lock_guard<std::mutex> g(selLock_);
        if (!sel_.saving) return false;
    }
    // MULTIPLE (what managers save with): the requestor's property holds (target, property)
    // pairs; each is answered into its property, and a target we cannot give becomes None.
    if (e->property == XCB_NONE) {
        Notify(e->requestor, e->selection, e->target, XCB_NONE, e->time);
        return true;
    }
    std::vector<std::uint8_t> raw = Property(e->requestor, prop, XCB_GET_PROPERTY_TYPE_ANY, 1024);
    std::vector<xcb_atom_t> pairs(raw.size() / sizeof(xcb_atom_t));
    std::memcpy(pairs.data(), raw.data(), pairs.size() * sizeof(xcb_atom_t));
    pairs.resize(pairs.size() & ~std::size_t(1));
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        std::optional<std::vector<std::uint8_t>> bytes;
        {
            std::lock_guard<std::mutex> g(selLock_);
            auto it = sel_.handed.find(pairs[i]);
            if (it != sel_.handed.end()) bytes = it->second;
        }
        if (bytes && pairs[i + 1] != XCB_NONE)
            WriteSelectionData(e->requestor, pairs[i + 1], pairs[i], *bytes);
        else
            pairs[i] = XCB_NONE;
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e->requestor, prop, AtomOf("ATOM_PAIR"), 32,
                        std::uint32_t(pairs.size()), pairs.data());
    Notify(e->requestor, e->selection, e->target, prop, e->time);
    return true;
}

bool Impl::HandClipboardToManager(
    const std::vector<std::pair<UnicodeString, std::vector<std::uint8_t>>>& formats) {
    if (lost_ || formats.empty()) return false;
    const xcb_atom_t manager = AtomOf("CLIPBOARD_MANAGER"), save = AtomOf("SAVE_TARGETS"),
                     prop = AtomOf("_ZOLV_SAVE_TARGETS");
    std::map<xcb_atom_t, std::vector<std::uint8_t>> saved;
    std::vector<xcb_atom_t> targets;
    for (auto& [name, bytes] : formats)
        if (xcb_atom_t a = AtomOf(U8(name)); a && !bytes.empty() && !saved.count(a)) {
            saved[a] = bytes;
            targets.push_back(a);
        }
    if (!manager || !save || !prop || targets.empty()) return false;
    auto o = x11::Reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, manager), nullptr));
    const bool managed = o && o->owner != XCB_NONE;
    if (!managed) return false;
    {
        std::lock_guard<std::mutex> g(selLock_);
        if (!sel_.owned.count(clipboardAtom_)) return false; // another program's clipboard by now
        sel_.handed = std::move(saved);
        sel_.saving = true;
        sel_.saved = sel_.saveAnswered = false;
    }
    // The targets to keep go in the request's property; the manager asks for them, answered here
    // on the reader thread from the bytes above, and says when it has them.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, selWin_, prop, XCB_ATOM_ATOM, 32,
                        std::uint32_t(targets.size()), targets.data());
    xcb_convert_selection(c_, selWin_, manager, save, prop, XCB_CURRENT_TIME);
    xcb_flush(c_);
    std::unique_lock<std::mutex> g(selLock_);
    saveDone_.wait_for(g, kSavePatience, [&] { return sel_.saveAnswered || lost_.load(); });
    const bool ok = sel_.saved;
    sel_.saving = false;
    sel_.handed.clear();
    return ok;
}

} // namespace x11
