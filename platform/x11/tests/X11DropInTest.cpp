// Drops from a hand-made XDND source on a second connection, for what a real program rarely does:
// its list in INCR chunks, a refusal, an INCR transfer that stops, and one announcing more than
// we take. The drop goes up with the list or, when it cannot come, without it (never a hang).

#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using zolv::testing::XServer;

// The test thread runs the window and its message loop, while RunSource plays the drag source on a
// second thread with an X connection of its own. The two meet through the X server, the atomic
// stop flag and the list, which the source only reads. Each case waits for a Drop event, pumping
// with ServeMain, then stops and joins the source before judging what arrived. ServeMain empties
// the queue without blocking, so it serves both as the pump of a wait and as the back end's drain.
void ServeMain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Waits for the server's reply, so each call is a round trip; a failed request gives a null reply
// and thus XCB_NONE.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

// All but Refuses open with an INCR property. Stalls and AnnouncesTooMuch then write no chunk at
// all, and differ only in the size they announce.
enum class Source { Chunks, Refuses, Stalls, AnnouncesTooMuch };

// Drags onto `target`, drops, and answers the conversion as `how` says; ends when `stop` is set.
void RunSource(const std::string& display, std::uint32_t target, Source how, const std::string& list,
               const std::atomic<bool>& stop) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t src = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, src, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = Intern(c, "XdndSelection"), uriList = Intern(c, "text/uri-list"),
                     incr = Intern(c, "INCR");
    // Owned before the drop is sent, because the target's conversion request goes to whoever owns
    // the selection.
    xcb_set_selection_owner(c, src, selection, XCB_CURRENT_TIME);
    auto send = [&](const char* type, std::uint32_t d1, std::uint32_t d2) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = target;
        m.type = Intern(c, type);
        m.data.data32[0] = src, m.data.data32[1] = d1, m.data.data32[2] = d2;
        xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    };
    // Version 5 sits in the top byte. The clear lowest bit says that the message itself holds the
    // types, so no XdndTypeList is needed.
    send("XdndEnter", 5u << 24, uriList);
    send("XdndDrop", 0, XCB_CURRENT_TIME);
    xcb_flush(c);

    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    std::size_t sent = 0;
    bool finished = false;
    // Polling lets the loop see `stop` even when no event comes. Events it has no answer for are
    // just freed.
    while (!stop && !xcb_connection_has_error(c)) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c);
        if (!ev) {
            std::this_thread::yield();
            continue;
        }
        // The top bit only marks events made by SendEvent.
        const std::uint8_t type = ev->response_type & 0x7F;
        // A set requestor doubles as "already answered", so a second request gets no reply.
        if (type == XCB_SELECTION_REQUEST && !requestor) {
            const auto* e = reinterpret_cast<xcb_selection_request_event_t*>(ev);
            requestor = e->requestor;
            property = e->property;
            xcb_atom_t answered = property;
            if (how == Source::Refuses) {
                // A notify without a property is how a selection owner refuses.
                answered = XCB_NONE;
            } else {
                // Asked for before the INCR property exists; otherwise its deletion, which starts
                // the transfer, could go unnoticed. The mask belongs to this connection and leaves
                // the back end's own untouched.
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
                // 0x40000000 announces 1 GiB; the other INCR sources give the list's true size.
                const std::uint32_t size =
                    how == Source::AnnouncesTooMuch ? 0x40000000u : std::uint32_t(list.size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
            }
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.requestor = requestor;
            n.selection = e->selection;
            n.target = e->target;
            n.property = answered;
            n.time = e->time;
            xcb_send_event(c, 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
            xcb_flush(c);
        } else if (type == XCB_PROPERTY_NOTIFY && how == Source::Chunks && !finished) {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            // The reader deletes the property to ask for more, first the INCR announcement and
            // then each chunk. Our own writes also raise this event, but with the state for a new
            // value.
            if (e->window == requestor && e->atom == property && e->state == XCB_PROPERTY_DELETE) {
                // Small chunks, so the transfer takes several rounds; an empty one ends it.
                const std::size_t n = std::min<std::size_t>(list.size() - sent, 40000);
                // The list is a little over 307,200 bytes: seven chunks of 40,000, one of about
                // 27,200, then the empty one.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, uriList, 8,
                                    std::uint32_t(n), list.data() + sent);
                xcb_flush(c);
                sent += n;
                // The reader may delete the empty chunk too; without this flag that would be
                // answered with yet another.
                finished = n == 0;
            }
        }
        std::free(ev);
    }
    // Reached once `stop` is set, so a stalled source is still connected while the back end waits
    // for it.
    xcb_disconnect(c);
}

TEST(X11DropIn, ADropsListComesInIncrementsAndOneThatCannotComeLeavesTheDropEmpty) {
    ZOLV_REQUIRE_XSERVER(server);
    std::vector<win::DndEvent> drops;
    // `drops` is declared before the back end and so outlives it: messages drained on leaving can
    // still reach the handler, which is then removed.
    zolv::testing::ScopedX11Backend backend(server->Display(), [] {
        ServeMain();
        win::SetDndHandler(nullptr);
    });
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    win::SetDndHandler([&](const win::DndEvent& e) {
        if (e.kind == win::DndEvent::Drop) drops.push_back(e);
    });

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"X11DropIn";
    RegisterClassW(&wc);
    HWND hwnd =
        CreateWindowExW(0, u"X11DropIn", u"", WS_POPUP, 40, 40, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(hwnd, SW_SHOWNA);
    ServeMain();
    backend->SetDropTarget(hwnd, true);
    const std::uint32_t window = backend->WindowId(hwnd);
    ASSERT_NE(window, 0u);

    std::string list;
    for (int i = 0; list.size() < 300 * 1024; ++i)
        list += "file:///music/track%20" + std::to_string(i) + ".flac\r\n";
    const struct {
        Source how;
        bool delivered;
    } cases[] = {{Source::Chunks, true},
                 {Source::Refuses, false},
                 {Source::Stalls, false},
                 {Source::AnnouncesTooMuch, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.how));
        drops.clear();
        // Only the stalling source should meet the patience, which is short for it alone.
        backend->SetReadPatience(k.how == Source::Stalls ? 200 : 60000);
        std::atomic<bool> stop{false};
        std::thread source([&] { RunSource(server->Display(), window, k.how, list, stop); });
        // A wait of 20 s is shorter than the 60 s patience, so a refusal or an oversized
        // announcement must end the transfer by itself to pass.
        const bool dropped = XServer::WaitUntil([&] { return !drops.empty(); }, 20000, ServeMain);
        stop = true;
        // Joined before any assertion can return, since destroying a thread that is still joinable
        // terminates the program.
        source.join();
        ASSERT_TRUE(dropped);
        ASSERT_EQ(drops.size(), 1u);
        if (k.delivered) {
            ASSERT_EQ(drops[0].formats, (std::vector<UnicodeString>{u"text/uri-list"}));
            EXPECT_TRUE(drops[0].items[0] == std::vector<std::uint8_t>(list.begin(), list.end()));
        } else {
            // The Drop event itself still has to come; only its formats are missing.
            EXPECT_TRUE(drops[0].formats.empty());
        }
        backend->AnswerDrag(drops[0].serial, 0);
    }
    DestroyWindow(hwnd);
}

} // namespace
