// The connection, the desktop's facts and the reader thread. Threading story: see X11Backend.h.

#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Tray.h"

#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "platform/x11/XcbReply.h"

#include <xcb/xinerama.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace x11 {

namespace {

// The order is the order of the A_ constants: Open stores the atom of entry i in atoms_[i], and
// the code looks it up by constant. Add a name and its constant at the same position, or the later
// atoms shift and requests name the wrong property. A table shorter than A_COUNT would leave null
// pointers for strlen to read.
const char* const kAtomNames[A_COUNT] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
    "WM_CHANGE_STATE",
    "WM_CLIENT_LEADER",
    "UTF8_STRING",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_PING",
    "_NET_WM_ICON",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_WM_USER_TIME",
    "_NET_WM_STRUT",
    "_NET_WM_STRUT_PARTIAL",
    "_NET_ACTIVE_WINDOW",
    "_NET_RESTACK_WINDOW",
    "_NET_WM_MOVERESIZE",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_MOTIF_WM_HINTS",
    "RESOURCE_MANAGER",
    "WM_S0",
    "_NET_WM_CM_S0",
    "_ZOLV_WAKE",
};

// Waits for its own reply, so Open uses it just for the two names that depend on the screen
// number. The 0 argument creates a name the server doesn't know yet, which lets a selection be
// watched before its first owner appears. Gives 0 when no reply comes.
xcb_atom_t Intern(xcb_connection_t* c, const std::string& name) {
    auto r = x11::Reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr));
    const xcb_atom_t a = r ? r->atom : 0;
    return a;
}

// The first TrueColor visual of a depth with 8-bit red, green and blue at the usual places.
xcb_visualid_t FindVisual(xcb_screen_t* s, std::uint8_t depth) {
    for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF)
                return v.data->visual_id;
    }
    // No visual has the id 0. Open gives up on 0 for depth 24 but carries on without a 32-bit
    // visual.
    return 0;
}

// Falls back to the first rectangle when the two don't overlap, so a monitor outside the work area
// keeps its full size. Example: a monitor from x 1920 to 3840 and a work area from 0 to 1920 give
// left 1920 and right 1920, which is empty, so the whole monitor is returned.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return a;
    return r;
}

} // namespace

// When Open fails, dropping b runs ~Impl on a half-built object. That is why the destructor tests
// the connection, the reader and the keyboard objects before it releases them.
std::shared_ptr<X11Backend> X11Backend::Connect(const char* display, std::string* why) {
    auto b = std::make_shared<Impl>();
    std::string reason;
    if (!b->Open(display, &reason)) {
        if (why) *why = reason;
        return nullptr;
    }
    return b;
}

X11Backend::~X11Backend() = default;

bool Impl::Open(const char* display, std::string* why) {
    // A write to a server that went away must end in an error, not in SIGPIPE.
    struct sigaction old {};
    // The setting belongs to the whole process, so a handler that the program has already
    // installed is left alone.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);

    c_ = xcb_connect(display, &screenNumber_);
    if (!c_ || xcb_connection_has_error(c_)) {
        *why = std::string("cannot connect to X server ") + (display ? display : "$DISPLAY");
        // xcb_connect reports failure through an error object, not a null pointer, and that object
        // must be released as well. Clearing c_ then keeps the destructor from disconnecting a
        // second time.
        if (c_) xcb_disconnect(c_);
        c_ = nullptr;
        return false;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // A display such as ":0.1" sets screenNumber_ to 1, so the iterator moves one step. If the
    // roots run out first, rem is 0 and the next test rejects the screen.
    for (int i = 0; i < screenNumber_ && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        *why = "no such screen";
        return false;
    }
    screen_ = it.data;
    root_ = screen_->root;
    // The server counts request length in units of four bytes: a limit of 65535 units becomes
    // 262140 bytes.
    maxRequestBytes_ = xcb_get_maximum_request_length(c_) * 4;

    // Atoms, asked for all at once.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    // Sending every request before reading a reply costs about one round trip, where asking one by
    // one would cost one for each name.
    for (const char* n : kAtomNames)
        cookies.push_back(xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(n)), n));
    for (int i = 0; i < A_COUNT; ++i) {
        auto r = x11::Reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        atoms_[i] = r ? r->atom : 0;
    }
    // Window managers and compositors show that they run by owning a selection named after the
    // screen: on screen 1 these are _NET_WM_CM_S1 and WM_S1. The fixed names ending in S0 in the
    // table fit screen 0 alone.
    cmAtom_ = Intern(c_, "_NET_WM_CM_S" + std::to_string(screenNumber_));
    wmAtom_ = Intern(c_, "WM_S" + std::to_string(screenNumber_));

    // Visuals: 24-bit windows in the root's (or another RGB) visual, layered ones in a 32-bit one.
    visual24_ = FindVisual(screen_, 24);
    if (!visual24_) {
        *why = "no 24-bit TrueColor visual";
        return false;
    }
    // A window needs a colormap made for its own visual. The default one belongs to the root's
    // visual, and the server refuses it for a window of another visual.
    if (visual24_ != screen_->root_visual) {
        colormap24_ = xcb_generate_id(c_);
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap24_, root_, visual24_);
    } else {
        colormap24_ = screen_->default_colormap;
    }
    visual32_ = FindVisual(screen_, 32);
    if (visual32_) {
        colormap32_ = xcb_generate_id(c_);
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap32_, root_, visual32_);
    }
    {
        // The pixel layout must be 32 bits per pixel in the machine's byte order.
        const xcb_setup_t* setup = xcb_get_setup(c_);
        bool ok = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == 24 && f.data->bits_per_pixel == 32) ok = true;
        if (!ok || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
            *why = "unsupported pixel format";
            return false;
        }
    }

    // Extensions.
    if (auto r = x11::Reply(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr))) {
        // The variable counts as soon as it exists, even with an empty value.
        shmOk_ = !std::getenv("ZOLV_X11_NO_SHM");
    }
    // The server hands out extension event numbers when it starts, so the first one is kept here
    // and Dispatch compares against it.
    if (const auto* e = xcb_get_extension_data(c_, &xcb_shape_id); e && e->present) {
        shapeOk_ = true;
        shapeEvent_ = e->first_event;
    }
    if (const auto* e = xcb_get_extension_data(c_, &xcb_randr_id); e && e->present) {
        if (auto r =
                x11::Reply(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr))) {
            randrOk_ = true;
            // The monitor list request came with RandR 1.5: version 1.4 gives false, while 1.5 and
            // 2.0 give true. RefreshMonitors uses Xinerama when this is false.
            randr15_ = r->major_version > 1 || r->minor_version >= 5;
            randrEvent_ = e->first_event;
            xcb_randr_select_input(c_, root_,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        }
    }
    if (const auto* e = xcb_get_extension_data(c_, &xcb_xfixes_id); e && e->present) {
        // XFixes expects each client to agree on a version before its other requests, so this
        // query has to come before the selection watches.
        if (auto r =
                x11::Reply(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr))) {
            xfixesOk_ = true;
            xfixesEvent_ = e->first_event;
            const std::uint32_t mask = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                       XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                       XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
            // These notices tell Dispatch when a compositor or window manager starts or ends, so
            // neither has to be polled.
            xcb_xfixes_select_selection_input(c_, root_, cmAtom_, mask);
            xcb_xfixes_select_selection_input(c_, root_, wmAtom_, mask);
        }
    }
    if (auto r =
            x11::Reply(xcb_render_query_pict_formats_reply(c_, xcb_render_query_pict_formats(c_), nullptr))) {
        // Looks for direct colour with alpha in the top byte and red at bit 16, the layout of a
        // 0xAARRGGBB pixel. If several formats fit, the last one is kept.
        for (auto f = xcb_render_query_pict_formats_formats_iterator(r.get()); f.rem;
             xcb_render_pictforminfo_next(&f))
            if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 &&
                f.data->direct.alpha_mask == 0xFF && f.data->direct.alpha_shift == 24 &&
                f.data->direct.red_shift == 16)
                argbFormat_ = f.data->id;
    }
    if (xcb_cursor_context_new(c_, screen_, &cursorCtx_) < 0) cursorCtx_ = nullptr;
    if (!SetUpKeyboard()) {
        *why = "no XKB keyboard";
        return false;
    }
    SetUpRawInput();

    // The hidden leader window: the group of every window, and what wakes the reader to stop.
    leader_ = xcb_generate_id(c_);
    const std::uint32_t leaderMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An input-only window has no pixels, so its depth and border must be 0. It can still hold
    // properties and receive messages.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, leader_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &leaderMask);
    // This call replaces the connection's whole event mask on the root, so any further root event
    // must be added to this same mask. It comes before the Refresh calls: a property that changes
    // after they read it still arrives as an event.
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootMask);

    SetUpSelections();
    RefreshWindowManager();
    RefreshCompositor(false);
    // Must run before RefreshMonitors, which copies settings_.dpi into every monitor it builds.
    RefreshSettings();
    RefreshMonitors();
    xcb_flush(c_);
    // Requests without a reply fail silently, but a connection error stays set once it happens, so
    // this one test covers the whole set-up.
    if (xcb_connection_has_error(c_)) {
        *why = "X connection failed during set-up";
        return false;
    }
    StartReadTimer();
    // The new thread may lose the connection at once and call ConnectionLost, which looks at
    // reader_. Holding the lock makes it wait until the assignment below is finished.
    std::lock_guard<std::mutex> g(readerLock_);
    reader_ = std::thread([this] { Reader(); });
    return true;
}

// The order matters: threads that use the connection end first, then the windows and cursors go,
// then the connection itself.
Impl::~Impl() {
    StopSounds(); // its thread may ring the server's bell
    std::thread reader;
    {
        std::lock_guard<std::mutex> g(readerLock_);
        // Moving the thread out under the lock settles who owns it: either this destructor joins
        // it or ConnectionLost has already detached it. The join happens outside the lock, because
        // the reader may need that lock to finish.
        reader = std::move(reader_);
    }
    if (reader.joinable()) {
        // Must be set before the message goes out, since Reader takes the same message for a timer
        // wake while this is false.
        stopping_ = true;
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = leader_;
        m.type = atoms_[A_ZOLV_WAKE];
        // With an empty event mask the server delivers the message to the client that created the
        // window, which is this connection. That ends the reader's wait in xcb_wait_for_event.
        xcb_send_event(c_, 0, leader_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
        reader.join();
    }
    StopReadTimer();
    // The windows are collected under lock_ and freed afterwards under their own px locks, so the
    // two locks are not held together here.
    std::vector<std::shared_ptr<Native>> left;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [h, n] : windows_)
            left.push_back(n);
        windows_.clear();
        byWindow_.clear();
    }
    if (c_) {
        for (auto& n : left) {
            std::lock_guard<std::mutex> g(n->px);
            FreePixels(*n);
            xcb_destroy_window(c_, n->win);
        }
        for (auto& [id, cur] : standardCursors_)
            xcb_free_cursor(c_, cur);
        // The context works through the connection, so it has to go before the disconnect.
        if (cursorCtx_) xcb_cursor_context_free(cursorCtx_);
        xcb_disconnect(c_);
    }
    // These belong to xkbcommon and not to the connection, so they are released even when
    // connecting failed.
    if (compose_) xkb_compose_state_unref(compose_);
    if (composeTable_) xkb_compose_table_unref(composeTable_);
    if (kbState_) xkb_state_unref(kbState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
}

void Impl::Attach(win::BackendEvents* events) {
    WindowBackend::Attach(events);
    // The reader has been running since Open and picks this pointer up from another thread, hence
    // the release store. Its handlers test for a null sink because events can arrive before this
    // call.
    sink_.store(events, std::memory_order_release);
}

// The server handles a connection's requests in order, so once this reply is back, all earlier
// requests have been processed. The focus answer itself is thrown away.
void Impl::Sync() {
    if (lost_) return;
    x11::Reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

std::uint32_t Impl::WindowId(HWND hwnd) const {
    auto n = Find(hwnd);
    return n ? n->win : 0;
}

// ---- The reader thread ----------------------------------------------------------------------

void Impl::Reader() {
    // Holds the one event that the keymap loop read too far, so that it is handled next and not
    // lost.
    xcb_generic_event_t* next = nullptr;
    while (true) {
        xcb_generic_event_t* ev = next ? std::exchange(next, nullptr) : xcb_wait_for_event(c_);
        // A null event means the connection has failed. During shutdown that is expected and ends
        // the thread quietly.
        if (!ev) {
            if (!stopping_) ConnectionLost();
            return;
        }
        if (IsKeymapChange(ev)) {
            // One change of the map sends several notices (core and XKB): the burst is one reload,
            // done before the next event, which may be a key of the new map (xdotool binds a spare
            // key code, presses it and gives it back at once). Grabs follow the new key codes.
            std::free(ev);
            // Stops at an empty queue or at the first other event, which stays in next. Example:
            // three notices and a key press cause two frees here, one reload, and then the key is
            // handled with the new map.
            while ((next = xcb_poll_for_event(c_)) && IsKeymapChange(next)) {
                std::free(next);
                next = nullptr;
            }
            ReloadKeymap();
            RenewHotkeys();
            continue;
        }
        if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(ev)->type == atoms_[A_ZOLV_WAKE]) {
            std::free(ev);
            if (stopping_) return;
            ExpireReads(); // the read timer's wake
            continue;
        }
        // The event is freed right after this, so a handler must copy whatever it wants to keep.
        Dispatch(ev);
        std::free(ev);
    }
}

void Impl::ConnectionLost() {
    // Set before anything else, so that calls from other threads start returning early instead of
    // using the dead connection.
    lost_ = true;
    {
        // Nobody waits for this thread any more: it ends by itself.
        std::lock_guard<std::mutex> g(readerLock_);
        // This runs on the reader thread itself, which can't join itself. Destroying a std::thread
        // that is still joinable would end the program, so it is detached here.
        if (reader_.joinable()) reader_.detach();
    }
    std::fprintf(stderr, "zolv: the X server connection was lost; quitting\n");
    // The program's main loop ends as after PostQuitMessage; every later call down is a no-op.
    PostThreadMessageW(MainThreadID, WM_QUIT, 0, 0);
}

void Impl::Dispatch(xcb_generic_event_t* ev) {
    // The top bit marks events sent by another client with SendEvent. Masking it treats both kinds
    // alike: 0xA1 becomes 33, a client message.
    const std::uint8_t type = ev->response_type & 0x7F;
    auto* events = Sink();
    // These handlers see every event before the switch does, and the first one to return true
    // consumes it.
    if (OnDndEvent(ev) || OnDragSourceEvent(ev) || OnRawInput(ev)) return;
    switch (type) {
    case 0:
        return; // an error of a request nobody waits for: a window that went away meanwhile
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        OnKey(reinterpret_cast<xcb_key_press_event_t*>(ev), type == XCB_KEY_PRESS);
        return;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        OnButton(reinterpret_cast<xcb_button_press_event_t*>(ev), type == XCB_BUTTON_PRESS);
        return;
    case XCB_MOTION_NOTIFY:
        OnMotion(reinterpret_cast<xcb_motion_notify_event_t*>(ev));
        return;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        OnCrossing(reinterpret_cast<xcb_enter_notify_event_t*>(ev), type == XCB_ENTER_NOTIFY);
        return;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        OnFocus(reinterpret_cast<xcb_focus_in_event_t*>(ev), type == XCB_FOCUS_IN);
        return;
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
        auto n = FindWin(e->window);
        if (!n || !events) return;
        bool served;
        {
            // px guards the pixmap. It is released before Exposed is called, so the callback
            // doesn't run under this lock.
            std::lock_guard<std::mutex> g(n->px);
            served = n->pixmap != 0; // the server repaints from the background picture itself
        }
        if (!served) events->Exposed(n->hwnd, RECT{e->x, e->y, e->x + e->width, e->y + e->height});
        return;
    }
    case XCB_CONFIGURE_NOTIFY:
        OnConfigureNotify(reinterpret_cast<xcb_configure_notify_event_t*>(ev));
        return;
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        const xcb_window_t w = type == XCB_MAP_NOTIFY
                                   ? reinterpret_cast<xcb_map_notify_event_t*>(ev)->window
                                   : reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window;
        if (auto n = FindWin(w)) {
            std::lock_guard<std::mutex> g(lock_);
            n->viewable = type == XCB_MAP_NOTIFY;
            if (n->viewable && n->focusOnMap) {
                // Without a window manager nobody else gives a new window the keyboard.
                xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, n->win, XCB_CURRENT_TIME);
                xcb_flush(c_);
            }
            // The request counts once: the next map or unmap clears it, whether or not the focus
            // was set.
            n->focusOnMap = false;
        }
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
        if (auto n = FindWin(e->window)) {
            std::lock_guard<std::mutex> g(lock_);
            // A window manager may put the window inside a frame of its own, so the parent is not
            // always the root.
            n->parent = e->parent;
        }
        return;
    }
    case XCB_PROPERTY_NOTIFY:
        // Selection transfers also use property changes, so they get the first look. Only what
        // they decline is treated as a change of a window or desktop property.
        if (!OnSelectionProperty(reinterpret_cast<xcb_property_notify_event_t*>(ev)))
            OnPropertyNotify(reinterpret_cast<xcb_property_notify_event_t*>(ev));
        return;
    case XCB_SELECTION_REQUEST:
        OnSelectionRequest(reinterpret_cast<xcb_selection_request_event_t*>(ev));
        return;
    case XCB_SELECTION_CLEAR:
        OnSelectionClear(reinterpret_cast<xcb_selection_clear_event_t*>(ev));
        return;
    case XCB_SELECTION_NOTIFY:
        OnSelectionNotify(reinterpret_cast<xcb_selection_notify_event_t*>(ev));
        return;
    case XCB_CLIENT_MESSAGE:
        OnClientMessage(reinterpret_cast<xcb_client_message_event_t*>(ev));
        return;
    default:
        break;
    }
    if (xkbEvent_ && type == xkbEvent_) return; // keymap changes are the reader's (above)
    if (randrOk_ &&
        (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvent_ + XCB_RANDR_NOTIFY)) {
        // The list is rebuilt before the notice, so a listener that calls Monitors() gets the new
        // layout.
        RefreshMonitors();
        if (events) events->MonitorsChanged();
        return;
    }
    if (xfixesOk_ && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
        if (e->selection == cmAtom_) RefreshCompositor(true);
        if (e->selection == wmAtom_) RefreshWindowManager();
        return;
    }
}

// ---- Desktop facts ----------------------------------------------------------------------------

std::vector<std::uint8_t> Impl::Property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                         std::uint32_t maxLongs) const {
    // The result is empty for a lost connection, a missing property or one of another type, so
    // callers check the size. maxLongs counts units of four bytes, so 1 returns at most 4 bytes,
    // and a longer value is cut off.
    std::vector<std::uint8_t> out;
    if (lost_) return out;
    auto r =
        x11::Reply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, maxLongs), nullptr));
    if (!r) return out;
    if (r->format != 0) {
        const auto* p = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
        out.assign(p, p + xcb_get_property_value_length(r.get()));
    }
    return out;
}

// ---- Other programs' windows ------------------------------------------------------------------

std::uint32_t Impl::ForeignActiveWindow() {
    // Gives 0 when the property is absent, when it names no window or the root, and when the
    // active window is one of this program's own.
    const std::vector<std::uint8_t> v = Property(root_, atoms_[A_NET_ACTIVE_WINDOW], XCB_ATOM_WINDOW, 1);
    if (v.size() < 4) return 0;
    xcb_window_t w = 0;
    std::memcpy(&w, v.data(), 4);
    if (w == XCB_NONE || w == root_) return 0;
    std::lock_guard<std::mutex> g(lock_);
    return byWindow_.count(w) ? 0 : std::uint32_t(w);
}

bool Impl::ForeignWindow(std::uint32_t id, win::ForeignWindowDesc* out) {
    if (!id || lost_) return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (byWindow_.count(id)) return false;
    }
    // No reply means the window no longer exists, so this also serves as the test for a stale id.
    auto geometry = x11::Reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr));
    if (!geometry) return false;
    // The geometry's own x and y are relative to the parent, often a window manager's frame.
    // Translating the corner 0,0 to the root gives the position on the screen.
    auto at = x11::Reply(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id, root_, 0, 0), nullptr));
    if (!at) return false;
    // A caller may pass null just to ask whether the window exists.
    if (!out) return true;
    out->rect = RECT{at->dst_x, at->dst_y, at->dst_x + geometry->width, at->dst_y + geometry->height};
    // WM_CLASS is "instance\0class\0"; the class names the program's kind of window.
    const std::vector<std::uint8_t> cls = Property(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64);
    const std::string text(cls.begin(), cls.end());
    const std::size_t zero = text.find('\0');
    // For "xterm\0XTerm\0" the first zero is at 5, the rest is "XTerm\0", and the next line cuts
    // it to "XTerm". Text without a zero is used whole.
    std::string name = zero == std::string::npos ? text : text.substr(zero + 1);
    if (const std::size_t end = name.find('\0'); end != std::string::npos) name.resize(end);
    out->className.assign(name.begin(), name.end());
    // The desktop's own window answers as the platform's desktop window does.
    const std::vector<std::uint8_t> types = Property(id, atoms_[A_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 16);
    // A window may list several types, so each 4-byte atom is checked. The desktop type at any
    // place in the list replaces the class read above.
    for (std::size_t i = 0; i + 4 <= types.size(); i += 4) {
        xcb_atom_t a = 0;
        std::memcpy(&a, types.data() + i, 4);
        if (a == atoms_[A_TYPE_DESKTOP]) out->className = u"Progman";
    }
    return true;
}

void Impl::RefreshWindowManager() {
    bool running = false;
    if (auto r =
            x11::Reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, wmAtom_), nullptr))) {
        running = r->owner != XCB_NONE;
    }
    {
        // The block releases lock_ before SettingsChanged is called: a listener that asks for
        // Settings() takes the same lock, and a std::mutex can't be taken twice by one thread.
        std::lock_guard<std::mutex> g(lock_);
        if (wmRunning_ == running && settings_.windowManagerFrames == running) return;
        wmRunning_ = running;
        settings_.windowManagerFrames = running;
    }
    if (auto* e = Sink()) e->SettingsChanged();
}

void Impl::RefreshCompositor(bool tell) {
    bool running = false;
    if (auto r =
            x11::Reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, cmAtom_), nullptr))) {
        running = r->owner != XCB_NONE;
    }
    std::vector<std::shared_ptr<Native>> layered;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Without a change there is nothing to redraw and nobody to tell.
        if (settings_.compositor == running) return;
        settings_.compositor = running;
        for (auto& [h, n] : windows_)
            layered.push_back(n);
    }
    // Layered pictures are shown differently with and without a compositor: show them again.
    for (auto& n : layered) {
        // The windows were copied out first, so px is taken after lock_ has been released. The
        // shared pointers keep each window's data alive meanwhile.
        std::lock_guard<std::mutex> g(n->px);
        if (n->layeredPicture) ShowLayered(*n);
    }
    xcb_flush(c_);
    if (tell)
        if (auto* e = Sink()) e->SettingsChanged();
}

void Impl::RefreshSettings() {
    const auto res = Property(root_, atoms_[A_RESOURCE_MANAGER], XCB_ATOM_STRING, 1 << 16);
    const UINT dpi = ScreenDpi(std::string_view(reinterpret_cast<const char*>(res.data()), res.size()),
                               screen_->width_in_pixels, screen_->width_in_millimeters);
    std::lock_guard<std::mutex> g(lock_);
    settings_.dpi = dpi;
    // The monitors keep their own copy of the dpi, and a change of resources doesn't rebuild their
    // list, so the copies are updated here.
    for (auto& m : monitors_)
        m.dpi = dpi;
}

// Tries RandR, then Xinerama, then the root window's size, so the list has at least one monitor.
// The server is asked before lock_ is taken, so other threads don't wait for its replies.
void Impl::RefreshMonitors() {
    std::vector<RECT> bounds;
    std::vector<std::string> names;
    std::size_t primary = 0;
    if (randr15_) {
        if (auto r =
                x11::Reply(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr))) {
            for (auto m = xcb_randr_get_monitors_monitors_iterator(r.get()); m.rem;
                 xcb_randr_monitor_info_next(&m)) {
                // The size before the push is the index this monitor is about to get. If none is
                // marked, primary stays 0 and the first monitor is used.
                if (m.data->primary) primary = bounds.size();
                bounds.push_back(
                    RECT{m.data->x, m.data->y, m.data->x + m.data->width, m.data->y + m.data->height});
            }
        }
    }
    if (bounds.empty()) {
        if (auto r =
                x11::Reply(xcb_xinerama_query_screens_reply(c_, xcb_xinerama_query_screens(c_), nullptr))) {
            for (auto s = xcb_xinerama_query_screens_screen_info_iterator(r.get()); s.rem;
                 xcb_xinerama_screen_info_next(&s))
                bounds.push_back(RECT{s.data->x_org, s.data->y_org, s.data->x_org + s.data->width,
                                      s.data->y_org + s.data->height});
        }
    }
    if (bounds.empty()) {
        std::uint16_t w = screen_->width_in_pixels, h = screen_->height_in_pixels;
        // The sizes in screen_ date from the connection's set-up, so the root is asked for its
        // present size. The old numbers serve if no reply comes.
        if (auto g = x11::Reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr))) {
            w = g->width, h = g->height;
        }
        bounds.push_back(RECT{0, 0, w, h});
    }
    // The work area: _NET_WORKAREA of the current desktop (the window manager subtracts panels
    // and struts), cut to each monitor; the whole monitor without a window manager.
    std::optional<RECT> work;
    {
        const auto cur = Property(root_, atoms_[A_NET_CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 1);
        const auto wa = Property(root_, atoms_[A_NET_WORKAREA], XCB_ATOM_CARDINAL);
        RECT r;
        if (WorkAreaOfProperties(cur, wa, r)) work = r;
    }
    std::lock_guard<std::mutex> g(lock_);
    monitors_.clear();
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        win::MonitorDesc m;
        m.bounds = bounds[i];
        m.work = work ? Intersect(bounds[i], *work) : bounds[i];
        m.primary = i == primary;
        m.dpi = settings_.dpi;
        // Follows the Windows device names, which count from 1: the first monitor is \\.\DISPLAY1.
        const std::string name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        m.name.assign(name.begin(), name.end());
        monitors_.push_back(m);
    }
}

std::vector<win::MonitorDesc> Impl::Monitors() const {
    std::lock_guard<std::mutex> g(lock_);
    return monitors_;
}

win::DesktopSettings Impl::Settings() const {
    std::lock_guard<std::mutex> g(lock_);
    return settings_;
}

POINT Impl::PointerPosition() const {
    POINT p{};
    if (lost_) return p;
    if (auto r = x11::Reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr))) {
        p = POINT{r->root_x, r->root_y};
    }
    return p;
}

void Impl::SetPointerPosition(POINT screen) {
    if (lost_) return;
    // No source window means the pointer moves wherever it is now, and the root as target makes
    // the coordinates absolute. The protocol carries them as 16-bit numbers.
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, std::int16_t(screen.x), std::int16_t(screen.y));
    xcb_flush(c_);
}

// Asks the server for the state at this moment, so it doesn't depend on which key events have been
// handled so far.
bool Impl::KeyPressed(UINT vk) const {
    if (lost_) return false;
    // Codes 1, 2, 4, 5 and 6 are mouse buttons. Code 3 is VK_CANCEL, a key, and takes the keyboard
    // path below.
    if (vk >= 1 && vk <= 6 && vk != 3) {
        std::uint16_t mask = 0;
        if (auto r = x11::Reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr))) {
            mask = r->mask;
        }
        // X numbers the middle button 2 and the right one 3, so vk 2 (right) maps to mask 3 and vk
        // 4 (middle) to mask 2. The core pointer state has no bits for the side buttons, so vk 5
        // and 6 read as not pressed.
        static const std::uint16_t kMask[] = {
            0, XCB_BUTTON_MASK_1, XCB_BUTTON_MASK_3, 0, XCB_BUTTON_MASK_2, 0, 0};
        return kMask[vk] && (mask & kMask[vk]);
    }
    auto r = x11::Reply(xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr));
    if (!r) return false;
    bool down = false;
    std::lock_guard<std::mutex> g(lock_);
    // X key codes start at 8, and the reply holds one bit for each code: code 38 is bit 6 of byte
    // 4.
    for (int code = 8; code < 256 && !down; ++code) {
        if (!(r->keys[code / 8] & (1 << (code % 8)))) continue;
        const UINT v = vkOfCode_[code];
        // The general codes for Shift, Ctrl and Alt match either side: 0x10 is down when 0xA0 or
        // 0xA1 is. Asking for 0xA0 matches the left Shift alone.
        down = v == vk || (vk == 0x10 && (v == 0xA0 || v == 0xA1)) ||
               (vk == 0x11 && (v == 0xA2 || v == 0xA3)) || (vk == 0x12 && (v == 0xA4 || v == 0xA5));
    }
    return down;
}

// ---- Installing ---------------------------------------------------------------------------------

bool InstallBackendFromEnvironment() {
    const char* d = std::getenv("DISPLAY");
    // An unset or empty DISPLAY is a normal way to run without a screen, so it prints nothing. A
    // display that is named but fails does print the reason.
    if (!d || !*d) return false;
    std::string why;
    auto b = X11Backend::Connect(d, &why);
    if (!b) {
        std::fprintf(stderr, "zolv: %s; running without windows on screen\n", why.c_str());
        return false;
    }
    win::SetWindowBackend(b);
    InstallXEmbedTray(d);
    return true;
}

} // namespace x11
