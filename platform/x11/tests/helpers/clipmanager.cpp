// A small clipboard manager on $DISPLAY, as desktops run one: it owns CLIPBOARD_MANAGER and, when
// a program asks it to SAVE_TARGETS, fetches those targets (the request's list, else TARGETS)
// with one MULTIPLE conversion, takes the CLIPBOARD and serves the copies after the program
// has gone. It says "ready" once it is the manager, "saved N" after each save.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The connection and the manager's one window. main sets both before it calls any helper that
// talks to the server.
xcb_connection_t* c;
xcb_window_t win;

// Waits for the server's answer, so each call costs a round trip. The 0 lets the server create the
// atom when no client has used the name yet; a failed request gives XCB_NONE.
xcb_atom_t Atom(const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

struct Value {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 8;
    std::vector<std::uint8_t> bytes;
};

// The 1 deletes the property once it has been read to its end, so a later save finds only what its
// own conversion wrote. A failed request gives the default Value, whose type XCB_NONE main takes
// as nothing delivered.
Value Read(xcb_window_t w, xcb_atom_t prop) {
    Value v;
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
    if (!r) return v;
    v.type = r->type;
    // An absent property comes back with format 0; storing 8 instead keeps the division by format
    // in main from dividing by zero.
    v.format = r->format ? r->format : 8;
    const auto* p = static_cast<const std::uint8_t*>(xcb_get_property_value(r));
    v.bytes.assign(p, p + xcb_get_property_value_length(r));
    std::free(r);
    return v;
}

// xcb packs 32-bit items into 4 bytes each, so 12 bytes give 3 atoms. A remainder under 4 bytes is
// dropped.
std::vector<xcb_atom_t> Atoms(const Value& v) {
    std::vector<xcb_atom_t> a(v.bytes.size() / 4);
    std::memcpy(a.data(), v.bytes.data(), a.size() * 4);
    return a;
}

// Tells the requestor that its conversion is over. XCB_NONE as the property means refused; any
// other value names where the data lies, so the data must be written before this call. The flush
// also sends the requests queued earlier.
void Notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
            xcb_timestamp_t time) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.requestor = requestor;
    n.selection = selection;
    n.target = target;
    n.property = property;
    n.time = time;
    xcb_send_event(c, 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
}

} // namespace

int main() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    win = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped: it exists to own selections and to hold the properties that
    // conversions write.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t manager = Atom("CLIPBOARD_MANAGER"), clipboard = Atom("CLIPBOARD"),
                     save = Atom("SAVE_TARGETS"), targetsAtom = Atom("TARGETS"), multiple = Atom("MULTIPLE"),
                     atomPair = Atom("ATOM_PAIR"), timestamp = Atom("TIMESTAMP"),
                     pairsProp = Atom("ZOLV_PAIRS"), listProp = Atom("ZOLV_LIST");
    xcb_set_selection_owner(c, win, manager, XCB_CURRENT_TIME);
    // Taking a selection has no reply of its own, so the owner is read back before "ready" is
    // printed.
    auto* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr);
    if (!o || o->owner != win) return 3;
    std::free(o);
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks; without the flush a waiting reader would not see the
    // line.
    std::fflush(stdout);

    std::map<xcb_atom_t, Value> kept;      // the copies this manager serves
    xcb_selection_request_event_t asker{}; // the program's SAVE_TARGETS, answered when done
    bool saving = false;
    // Asks for all targets at once: the pair list on the window names a target and the property to
    // put it in. The skipped targets describe the selection or trigger an action and are no data
    // to keep. For {TARGETS, UTF8_STRING} the list is UTF8_STRING with ZOLV_DATA_1, as the index
    // counts skipped targets too.
    auto fetch = [&](const std::vector<xcb_atom_t>& targets) {
        std::vector<xcb_atom_t> pairs;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i] == targetsAtom || targets[i] == multiple || targets[i] == timestamp ||
                targets[i] == save)
                continue;
            pairs.push_back(targets[i]);
            pairs.push_back(Atom(("ZOLV_DATA_" + std::to_string(i)).c_str()));
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, pairsProp, atomPair, 32,
                            std::uint32_t(pairs.size()), pairs.data());
        xcb_convert_selection(c, win, clipboard, multiple, pairsProp, XCB_CURRENT_TIME);
        xcb_flush(c);
    };
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
        // Clients send selection answers with the top bit of the type set, so it is masked off.
        // Server errors arrive with type 0, match no branch and are just freed.
        const std::uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_SELECTION_REQUEST) {
            auto* e = reinterpret_cast<xcb_selection_request_event_t*>(ev);
            // Old clients may leave the property empty; by convention the target's atom then
            // serves as the property.
            const xcb_atom_t prop = e->property ? e->property : e->target;
            if (e->selection == manager && e->target == save && !saving) {
                saving = true;
                asker = *e;
                std::vector<xcb_atom_t> wanted;
                if (e->property) wanted = Atoms(Read(e->requestor, e->property));
                if (!wanted.empty()) {
                    fetch(wanted);
                } else {
                    // Without a list the save takes one more step: the answer to TARGETS starts
                    // the fetch in the notify branch below.
                    xcb_convert_selection(c, win, clipboard, targetsAtom, listProp, XCB_CURRENT_TIME);
                    xcb_flush(c);
                }
            } else if (e->selection == clipboard && e->target == targetsAtom && !kept.empty()) {
                std::vector<xcb_atom_t> list{targetsAtom};
                for (auto& [t, v] : kept)
                    list.push_back(t);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, prop, XCB_ATOM_ATOM, 32,
                                    std::uint32_t(list.size()), list.data());
                Notify(e->requestor, e->selection, e->target, prop, e->time);
            } else if (e->selection == clipboard && kept.count(e->target)) {
                // The length counts items, not bytes: 12 bytes of format 32 are sent as 3.
                const Value& v = kept[e->target];
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, prop, v.type, v.format,
                                    std::uint32_t(v.bytes.size() * 8 / v.format), v.bytes.data());
                Notify(e->requestor, e->selection, e->target, prop, e->time);
            } else {
                // A second SAVE_TARGETS also ends here while one is running, since there is room
                // for one asker only.
                Notify(e->requestor, e->selection, e->target, XCB_NONE, e->time);
            }
        } else if (type == XCB_SELECTION_NOTIFY) {
            auto* e = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
            if (saving && e->target == targetsAtom) {
                if (e->property == XCB_NONE) {
                    saving = false;
                    Notify(asker.requestor, asker.selection, asker.target, XCB_NONE, asker.time);
                } else {
                    fetch(Atoms(Read(win, e->property)));
                }
            } else if (saving && e->target == multiple) {
                std::map<xcb_atom_t, Value> got;
                if (e->property != XCB_NONE) {
                    const std::vector<xcb_atom_t> pairs = Atoms(Read(win, e->property));
                    // A pair counts only if its target was not struck out with XCB_NONE and its
                    // property really holds something. Stepping by two with i + 1 ignores a lone
                    // last atom.
                    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
                        if (pairs[i] != XCB_NONE) {
                            Value v = Read(win, pairs[i + 1]);
                            if (v.type != XCB_NONE) got[pairs[i]] = std::move(v);
                        }
                }
                saving = false;
                if (got.empty()) {
                    Notify(asker.requestor, asker.selection, asker.target, XCB_NONE, asker.time);
                } else {
                    // Older copies are replaced only now, so a failed save leaves them in place.
                    // The clipboard is taken before the asker is told, so the asker can exit
                    // without leaving the selection ownerless.
                    kept = std::move(got);
                    xcb_set_selection_owner(c, win, clipboard, XCB_CURRENT_TIME);
                    Notify(asker.requestor, asker.selection, asker.target, asker.property, asker.time);
                    std::printf("saved %zu\n", kept.size());
                    std::fflush(stdout);
                }
            }
        } else if (type == XCB_SELECTION_CLEAR) {
            auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
            // Another program has taken the clipboard; with the copies gone, later requests are
            // refused.
            if (e->selection == clipboard) kept.clear();
        }
        std::free(ev);
    }
    return 0;
}
