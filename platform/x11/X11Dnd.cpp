// XDND version 5, as the target: our top-level windows with a registered drop target carry
// XdndAware; another program's drag over them goes up as Enter, Over (answered by AnswerDrag
// with XdndStatus), Leave and Drop. At the drop the offered types we understand are fetched one
// after the other through the XdndSelection selection (read as the clipboard's are, INCR and
// bounds included), then the Drop goes up and its answer becomes XdndFinished. Reader thread for events;
// AnswerDrag and SetDropTarget from any thread, under the state's own lock (taken after nothing else).

#include "platform/x11/X11Internal.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/x11/XcbReply.h"

#include <cstring>

namespace x11 {

namespace {

const char* const kDndAtomNames[] = {
    "XdndAware",      "XdndEnter",      "XdndPosition",   "XdndStatus",
    "XdndLeave",      "XdndDrop",       "XdndFinished",   "XdndSelection",
    "XdndTypeList",   "XdndActionCopy", "XdndActionMove", "XdndActionLink",
    "ZOLV_XDND_DATA", "text/uri-list",  "UTF8_STRING",    "text/plain;charset=utf-8",
    "text/plain",     "text/html"};
enum {
    X_AWARE,
    X_ENTER,
    X_POSITION,
    X_STATUS,
    X_LEAVE,
    X_DROP,
    X_FINISHED,
    X_SELECTION,
    X_TYPELIST,
    X_COPY,
    X_MOVE,
    X_LINK,
    X_DATA,
    X_URILIST,
    X_UTF8,
    X_TEXTUTF8,
    X_TEXT,
    X_HTML,
    X_COUNT
};
// The types fetched at a drop, in this order.
const int kWanted[] = {X_URILIST, X_UTF8, X_TEXTUTF8, X_TEXT, X_HTML};

constexpr std::uint32_t kVersion = 5;
// The drop effects of the core.
constexpr DWORD DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;

} // namespace

struct Impl::DndState {
    std::mutex lock;
    xcb_atom_t a[X_COUNT]{};
    std::map<HWND, bool> accepts; // top-level windows taking drags (also before they are native)

    // The drag of another program over one of our windows.
    xcb_window_t source = 0, target = 0;
    HWND targetHwnd = nullptr;
    std::uint32_t version = 0;
    std::vector<xcb_atom_t> types;
    std::vector<UnicodeString> typeNames;
    POINT at{};
    DWORD actions = 0;
    std::uint32_t serial = 1, positionSerial = 0, dropSerial = 0;
    // Fetching at the drop.
    std::vector<xcb_atom_t> fetch;
    std::size_t fetching = 0;
    std::uint32_t dropTime = 0;
    std::vector<UnicodeString> gotTypes;
    std::vector<std::vector<std::uint8_t>> gotItems;
};

Impl::DndState& Impl::Dnd() {
    static std::mutex once;
    std::lock_guard<std::mutex> g(once);
    if (!dnd_) {
        dnd_ = std::unique_ptr<DndState, void (*)(DndState*)>(new DndState, [](DndState* d) { delete d; });
        xcb_intern_atom_cookie_t cookies[X_COUNT];
        for (int i = 0; i < X_COUNT; ++i)
            cookies[i] =
                xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(kDndAtomNames[i])), kDndAtomNames[i]);
        for (int i = 0; i < X_COUNT; ++i)
            if (auto r = x11::Reply(xcb_intern_atom_reply(c_, cookies[i], nullptr))) {
                dnd_->a[i] = r->atom;
            }
    }
    return *dnd_;
}

void Impl::SetDropTarget(HWND hwnd, bool accepts) {
    if (lost_) return;
    DndState& d = Dnd();
    {
        std::lock_guard<std::mutex> g(d.lock);
        d.accepts[hwnd] = accepts;
    }
    ApplyDropTarget(hwnd);
}

void Impl::ApplyDropTarget(HWND hwnd) {
    if (lost_) return;
    DndState& d = Dnd();
    bool accepts = false;
    {
        std::lock_guard<std::mutex> g(d.lock);
        auto it = d.accepts.find(hwnd);
        if (it == d.accepts.end()) return;
        accepts = it->second;
    }
    auto n = Find(hwnd);
    if (!n) return;
    if (accepts)
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n->win, d.a[X_AWARE], XCB_ATOM_ATOM, 32, 1, &kVersion);
    else
        xcb_delete_property(c_, n->win, d.a[X_AWARE]);
    xcb_flush(c_);
}

void SendXdndMessage(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, std::uint32_t d0,
                     std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    m.data.data32[0] = d0, m.data.data32[1] = d1, m.data.data32[2] = d2, m.data.data32[3] = d3,
    m.data.data32[4] = d4;
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c);
}

void Impl::AnswerDrag(std::uint32_t serial, DWORD effect) {
    if (lost_) return;
    DndState& d = Dnd();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.source) return;
    const xcb_atom_t action = effect & DROPEFFECT_MOVE   ? d.a[X_MOVE]
                              : effect & DROPEFFECT_COPY ? d.a[X_COPY]
                              : effect & DROPEFFECT_LINK ? d.a[X_LINK]
                                                         : XCB_NONE;
    if (serial == d.positionSerial && serial) {
        // Accepting or not, ask for every position (an empty rectangle).
        SendXdndMessage(c_, d.source, d.a[X_STATUS], d.target, (effect ? 1u : 0u) | 2u, 0, 0,
                        effect ? action : XCB_NONE);
    } else if (serial == d.dropSerial && serial) {
        if (d.version >= 2)
            SendXdndMessage(c_, d.source, d.a[X_FINISHED], d.target, effect ? 1u : 0u,
                            effect ? action : XCB_NONE, 0, 0);
        d.source = 0;
        d.dropSerial = 0;
    }
}

// Asks for the drop's next type; with none left the Drop goes up with what came.
void Impl::FetchDropType(std::uint32_t dropSerial) {
    DndState& d = Dnd();
    SelectionState::Read r;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    win::DndEvent up;
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (!dropSerial || d.dropSerial != dropSerial) return;
        if (d.fetching < d.fetch.size()) {
            r.selection = d.a[X_SELECTION];
            r.target = d.fetch[d.fetching];
            time = d.dropTime;
            r.done = [this, dropSerial](bool ok, std::vector<std::uint8_t>&& data) {
                DropTypeArrived(dropSerial, ok, std::move(data));
            };
        } else {
            up.kind = win::DndEvent::Drop;
            up.hwnd = d.targetHwnd;
            up.screen = d.at;
            up.serial = d.dropSerial;
            up.effects = d.actions;
            up.formats = d.gotTypes;
            up.items = d.gotItems;
        }
    }
    // Not under d.lock: the read takes the selections' lock.
    if (r.target) return StartRead(d.a[X_DATA], std::move(r), time);
    if (auto* events = Sink()) events->Dnd(up);
}

void Impl::DropTypeArrived(std::uint32_t dropSerial, bool ok, std::vector<std::uint8_t>&& data) {
    DndState& d = Dnd();
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (d.dropSerial != dropSerial || d.fetching >= d.fetch.size()) return;
        // A type the source does not deliver (or not in time, or too large) is left out.
        if (ok) {
            int which = X_TEXT;
            for (int w : kWanted)
                if (d.a[w] == d.fetch[d.fetching]) which = w;
            d.gotTypes.push_back(rtl::Utf8ToUtf16(kDndAtomNames[which]));
            d.gotItems.push_back(std::move(data));
        }
        ++d.fetching;
    }
    FetchDropType(dropSerial);
}

bool Impl::OnDndEvent(const xcb_generic_event_t* ev) {
    if ((ev->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    DndState& d = Dnd();
    auto* events = Sink();
    const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    const auto& l = e->data.data32;
    win::DndEvent up;
    std::uint32_t fetchFor = 0;
    if (e->type == d.a[X_ENTER]) {
        const HWND hwnd = HwndOf(e->window);
        std::vector<xcb_atom_t> types;
        if (l[1] & 1) {
            const auto bytes = Property(l[0], d.a[X_TYPELIST], XCB_ATOM_ATOM);
            types.resize(bytes.size() / 4);
            std::memcpy(types.data(), bytes.data(), types.size() * 4);
        } else {
            for (int i = 2; i < 5; ++i)
                if (l[i]) types.push_back(l[i]);
        }
        std::vector<UnicodeString> names;
        for (xcb_atom_t t : types)
            names.push_back(rtl::Utf8ToUtf16(NameOfAtom(t)));
        std::lock_guard<std::mutex> g(d.lock);
        d.source = l[0];
        d.target = e->window;
        d.targetHwnd = hwnd;
        d.version = l[1] >> 24;
        d.types = types;
        d.typeNames = names;
        d.dropSerial = d.positionSerial = 0;
        up.kind = win::DndEvent::Enter;
        up.hwnd = hwnd;
        up.formats = names;
    } else if (e->type == d.a[X_POSITION]) {
        std::lock_guard<std::mutex> g(d.lock);
        if (l[0] != d.source) return true;
        d.at = POINT{LONG(l[2] >> 16), LONG(std::int16_t(l[2] & 0xFFFF))};
        const xcb_atom_t act = d.version >= 2 ? l[4] : d.a[X_COPY];
        d.actions = act == d.a[X_MOVE]   ? DROPEFFECT_MOVE
                    : act == d.a[X_LINK] ? DROPEFFECT_LINK
                    : act == d.a[X_COPY] ? DROPEFFECT_COPY
                                         : DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        d.positionSerial = d.serial++;
        up.kind = win::DndEvent::Over;
        up.hwnd = d.targetHwnd;
        up.screen = d.at;
        up.serial = d.positionSerial;
        up.effects = d.actions;
        up.formats = d.typeNames;
        up.time = l[3];
    } else if (e->type == d.a[X_LEAVE]) {
        std::lock_guard<std::mutex> g(d.lock);
        if (l[0] != d.source) return true;
        d.source = 0;
        up.kind = win::DndEvent::Leave;
        up.hwnd = d.targetHwnd;
    } else if (e->type == d.a[X_DROP]) {
        std::lock_guard<std::mutex> g(d.lock);
        if (l[0] != d.source) return true;
        d.dropSerial = d.serial++;
        d.positionSerial = 0;
        d.dropTime = d.version >= 1 ? l[2] : XCB_CURRENT_TIME;
        d.fetch.clear();
        d.gotTypes.clear();
        d.gotItems.clear();
        d.fetching = 0;
        for (int w : kWanted)
            for (xcb_atom_t t : d.types)
                if (t == d.a[w]) d.fetch.push_back(t);
        fetchFor = d.dropSerial;
    } else {
        return false;
    }
    if (fetchFor) {
        FetchDropType(fetchFor); // the Drop goes up when its types came (also when none is wanted)
        return true;
    }
    if (events) events->Dnd(up);
    return true;
}

} // namespace x11
