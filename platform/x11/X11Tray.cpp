/*
 * Puts tray icons on an X11 desktop by the system tray protocol: each icon is a small window of
 * its own, which the owner of the screen's tray selection is asked to embed. Calls that add,
 * change or remove icons send their requests from the caller's thread, while one reader thread
 * takes the connection's events, redraws icons and turns pointer events into tray callbacks. Both
 * sides meet in the two icon maps, which are used only under lock_. Start must have succeeded
 * before icons are added, and stopping ends the reader before the connection is closed.
 */
#include "platform/x11/X11Tray.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinTray.h"
#include "platform/win/WinUser.h"
#include "platform/x11/XcbReply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace x11 {

namespace {

constexpr UINT kMouseMove = 0x0200, kLDown = 0x0201, kLUp = 0x0202, kLDbl = 0x0203, kRDown = 0x0204,
               kRUp = 0x0205, kRDbl = 0x0206, kMDown = 0x0207, kMUp = 0x0208, kMDbl = 0x0209, kWheel = 0x020A,
               kHWheel = 0x020E;
constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint32_t kBackground = 0xDCDCDC; // what translucent icon pixels are blended over

// One tray icon: the caller's data, its window, and the click state of that window. The size
// begins at the 22 pixels asked for in the size hints and then follows what the tray gives.
struct Icon {
    win::TrayIconData data;
    xcb_window_t win = 0;
    int w = 22, h = 22;
    // The last press, for double clicks.
    std::uint8_t lastButton = 0;
    // Server time in milliseconds. The difference of two stamps is unsigned 32-bit, so it stays
    // right when the server's clock wraps.
    xcb_timestamp_t lastPress = 0;
    bool pairedDouble = false; // the last press was the second of a double click
};

class XEmbedTray final : public win::TrayHost {
public:
    ~XEmbedTray() override { Stop(); }

    // Succeeds even when no tray runs yet; only a failed connection returns false. In that case c_
    // stays set, and the destructor's Stop releases it without a reader to join.
    bool Start(const char* display) {
        int screenNo = 0;
        c_ = xcb_connect(display, &screenNo);
        if (!c_ || xcb_connection_has_error(c_)) return false;
        // Steps to the screen the display string names: ":0.1" gives screenNo 1, so one step from
        // the first root.
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNo && it.rem; ++i)
            xcb_screen_next(&it);
        screen_ = it.data;
        // The tray selection is per screen: screen 0 uses _NET_SYSTEM_TRAY_S0.
        trayAtom_ = Intern("_NET_SYSTEM_TRAY_S" + std::to_string(screenNo));
        opcode_ = Intern("_NET_SYSTEM_TRAY_OPCODE");
        manager_ = Intern("MANAGER");
        xembedInfo_ = Intern("_XEMBED_INFO");
        netName_ = Intern("_NET_WM_NAME");
        utf8_ = Intern("UTF8_STRING");
        wake_ = Intern("ZOLV_TRAY_WAKE");
        // The tray manager announces itself to the root window.
        const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &rootMask);
        // A window that is never mapped. It serves only as the address of the message with which
        // Stop wakes the reader.
        waker_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, waker_, screen_->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
        Watch(Owner());
        xcb_flush(c_);
        // Started last, since the reader uses the atoms, the screen and waker_ without a lock.
        reader_ = std::thread([this] { Read(); });
        return true;
    }

    // Ends the reader, then the connection; a second call does nothing. It must not run on the
    // reader thread, which cannot join itself.
    void Stop() {
        if (!c_) return;
        if (reader_.joinable()) {
            xcb_client_message_event_t e{};
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = waker_;
            e.type = wake_;
            // With an empty event mask the server delivers to the client that created the window,
            // so this comes back to our own reader, blocked in xcb_wait_for_event. If the
            // connection has broken, that wait returns null and the join ends as well.
            xcb_send_event(c_, 0, waker_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
            xcb_flush(c_);
            reader_.join();
        }
        xcb_disconnect(c_);
        c_ = nullptr;
    }

    // Asks the server each time, so a tray that came or went since the last call is noticed.
    bool Available() override { return c_ && !xcb_connection_has_error(c_) && Owner() != 0; }

    // False when there is no tray or the same hwnd and id are already present. True means the dock
    // request was sent, not that the tray has taken it. Nothing is drawn here: the first picture
    // comes with the window's Expose or ConfigureNotify event.
    bool Add(const win::TrayIconData& data) override {
        const xcb_window_t owner = Owner();
        if (!owner) return false;
        std::lock_guard<std::mutex> g(lock_);
        const auto key = std::make_pair(data.hwnd, data.id);
        if (icons_.count(key)) return false;
        Icon icon;
        icon.data = data;
        icon.win = xcb_generate_id(c_);
        // The values must stand in the order of their mask bits: back pixel before event mask.
        const std::uint32_t values[] = {screen_->black_pixel,
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE |
                                            XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        // Created as a child of the root and left unmapped; the XEMBED_MAPPED flag below asks the
        // tray to map it once embedded.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, icon.win, screen_->root, 0, 0, std::uint16_t(icon.w),
                          std::uint16_t(icon.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const std::uint32_t info[2] = {0, 1}; // version 0, XEMBED_MAPPED
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon.win, xembedInfo_, xembedInfo_, 32, 2, info);
        // Trays size their sockets by the hints; without them an icon gets one pixel.
        std::uint32_t hints[18] = {};
        hints[0] = (1u << 4) | (1u << 8); // PMinSize | PBaseSize
        // Words 5 and 6 are the minimum width and height, 15 and 16 the base size. No maximum is
        // flagged, so the tray may give more.
        hints[5] = hints[6] = hints[15] = hints[16] = 22;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon.win, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        SetName(icon);
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = owner;
        e.type = opcode_;
        // The dock request's layout: a time, the opcode, then the window to embed.
        e.data.data32[0] = XCB_CURRENT_TIME;
        e.data.data32[1] = kRequestDock;
        e.data.data32[2] = icon.win;
        xcb_send_event(c_, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
        // lock_ has been held since before the window was created, so the reader cannot look up
        // its first events until both maps know it.
        byWindow_[icon.win] = key;
        icons_[key] = std::move(icon);
        return true;
    }

    // The new data replaces the whole record, so it must also carry what did not change. Window,
    // size and click state are kept.
    bool Modify(const win::TrayIconData& data) override {
        std::lock_guard<std::mutex> g(lock_);
        auto it = icons_.find({data.hwnd, data.id});
        if (it == icons_.end()) return false;
        it->second.data = data;
        SetName(it->second);
        Draw(it->second);
        xcb_flush(c_);
        return true;
    }

    // An unknown icon is ignored. Events still queued for the destroyed window find no entry in
    // byWindow_ and are dropped.
    void Remove(HWND hwnd, UINT id) override {
        std::lock_guard<std::mutex> g(lock_);
        auto it = icons_.find({hwnd, id});
        if (it == icons_.end()) return;
        byWindow_.erase(it->second.win);
        xcb_destroy_window(c_, it->second.win);
        xcb_flush(c_);
        icons_.erase(it);
    }

    bool Geometry(HWND hwnd, UINT id, RECT* out) override {
        xcb_window_t w;
        {
            // Only the lookup is locked; the round trips below run without it. If the icon is
            // removed in between, the replies are null and the result is false, with *out
            // untouched.
            std::lock_guard<std::mutex> g(lock_);
            auto it = icons_.find({hwnd, id});
            if (it == icons_.end()) return false;
            w = it->second.win;
        }
        auto geo = x11::Reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
        // The window's own position is relative to the tray's socket, so its origin is translated
        // to the root.
        auto tr = x11::Reply(xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, w, screen_->root, 0, 0), nullptr));
        const bool ok = geo && tr;
        // Right and bottom are exclusive: a 22 by 22 window at (100, 5) gives 100, 5, 122, 27.
        if (ok) *out = RECT{tr->dst_x, tr->dst_y, tr->dst_x + geo->width, tr->dst_y + geo->height};
        return ok;
    }

private:
    // Creates the atom if the server lacks it, so 0 comes back only when the request fails. Each
    // call waits for a reply.
    xcb_atom_t Intern(const std::string& name) {
        auto r = x11::Reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, std::uint16_t(name.size()), name.c_str()), nullptr));
        const xcb_atom_t a = r ? r->atom : 0;
        return a;
    }
    // 0 stands both for no tray and for a failed request.
    xcb_window_t Owner() {
        auto r =
            x11::Reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, trayAtom_), nullptr));
        const xcb_window_t w = r ? r->owner : 0;
        return w;
    }
    // Hears of the manager's going through its window's destruction.
    void Watch(xcb_window_t owner) {
        // With no tray yet there is nothing to select on; the MANAGER message brings the owner
        // later, through Restarted.
        if (!owner) return;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, owner, XCB_CW_EVENT_MASK, &mask);
        watched_ = owner;
    }
    // Sets both the newer and the older name property, as UTF-8 with the length in bytes. The
    // caller holds lock_ and flushes.
    void SetName(const Icon& icon) {
        const std::string t = rtl::Utf16ToUtf8(icon.data.tip);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon.win, netName_, utf8_, 8, std::uint32_t(t.size()),
                            t.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, icon.win, XCB_ATOM_WM_NAME, utf8_, 8,
                            std::uint32_t(t.size()), t.data());
    }

    // The picture scaled to the window (nearest pixel), blended over the background colour.
    void Draw(const Icon& icon) {
        // The buffer holds 32 bits for a pixel, which suits these depths; on others the window
        // keeps its plain back pixel.
        if (screen_->root_depth != 24 && screen_->root_depth != 32) return;
        const int w = icon.w, h = icon.h;
        // Starts as plain background, which is what remains in the margins, or everywhere if the
        // picture is empty or has fewer pixels than its size claims.
        std::vector<std::uint32_t> px(std::size_t(w) * h, kBackground);
        const auto& d = icon.data;
        if (d.width > 0 && d.height > 0 && d.pixels.size() >= std::size_t(d.width) * d.height) {
            // The picture fills a centred square: in a 30 by 22 window the side is 22, ox is 4 and
            // oy is 0.
            const int side = std::min(w, h);
            const int ox = (w - side) / 2, oy = (h - side) / 2;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Multiplying before dividing keeps the index in range: for a 32 pixel picture
                    // on a side of 22, the last row 21 reads row 21 * 32 / 22 = 30.
                    const std::uint32_t s =
                        d.pixels[std::size_t(y * d.height / side) * d.width + x * d.width / side];
                    // The colour is added without scaling by alpha, so it is taken as
                    // premultiplied. Alpha 128 with red 128 gives 128 + 220 * 127 / 255 = 237. The
                    // clamp stops a channel that is not premultiplied from spilling into its
                    // neighbour.
                    const std::uint32_t a = s >> 24;
                    auto ch = [&](int shift) {
                        return std::min<std::uint32_t>(
                            255, ((s >> shift) & 0xFF) + ((kBackground >> shift) & 0xFF) * (255 - a) / 255);
                    };
                    px[std::size_t(oy + y) * w + ox + x] = (ch(16) << 16) | (ch(8) << 8) | ch(0);
                }
        }
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, icon.win, gc_, std::uint16_t(w), std::uint16_t(h), 0, 0,
                      0, screen_->root_depth, std::uint32_t(px.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(px.data()));
    }

    void Read() {
        // Null means the connection has failed, which ends the thread. Each event is heap memory
        // that must be freed, on the early return too.
        while (xcb_generic_event_t* ev = xcb_wait_for_event(c_)) {
            // The top bit marks events sent by a client, as the wake and MANAGER messages are: a
            // client message is then 161 instead of 33. Errors of unchecked requests arrive as
            // type 0 and are dropped in Event.
            const std::uint8_t type = ev->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE) {
                auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
                if (e->type == wake_ && e->window == waker_) {
                    std::free(ev);
                    return;
                }
                // Word 1 is the selection taken and word 2 its new owner; managers of other
                // selections or screens are passed over.
                if (e->type == manager_ && e->data.data32[1] == trayAtom_) Restarted(e->data.data32[2]);
            } else if (type == XCB_DESTROY_NOTIFY) {
                auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
                if (e->window == watched_) watched_ = 0;
            } else {
                Event(type, ev);
            }
            std::free(ev);
        }
    }

    // A new manager: our icons went with the old one.
    void Restarted(xcb_window_t owner) {
        {
            std::lock_guard<std::mutex> g(lock_);
            // A window may already be gone with the old tray; destroying it again yields just an
            // error, which the reader drops.
            for (auto& [k, icon] : icons_)
                xcb_destroy_window(c_, icon.win);
            icons_.clear();
            byWindow_.clear();
            Watch(owner);
            xcb_flush(c_);
        }
        // Called after lock_ is released, since it is not recursive: adding the icons again from
        // within this call would otherwise deadlock.
        win::TrayRestarted(this);
    }

    void Event(std::uint8_t type, xcb_generic_event_t* ev) {
        struct Post {
            UINT msg;
            short delta;
        };
        // Callbacks are gathered under the lock and posted after it is released, so posting never
        // runs with lock_ held. For the same reason hwnd, id and cb are copied: the icon may be
        // gone by then.
        std::vector<Post> posts;
        HWND hwnd = nullptr;
        UINT id = 0, cb = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            xcb_window_t w = 0;
            // The window stands in a different field for different event types, so it is found
            // first; press and release share one layout, as do enter and leave.
            switch (type) {
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
                w = reinterpret_cast<xcb_button_press_event_t*>(ev)->event;
                break;
            case XCB_MOTION_NOTIFY:
                w = reinterpret_cast<xcb_motion_notify_event_t*>(ev)->event;
                break;
            case XCB_ENTER_NOTIFY:
            case XCB_LEAVE_NOTIFY:
                w = reinterpret_cast<xcb_enter_notify_event_t*>(ev)->event;
                break;
            case XCB_EXPOSE:
                w = reinterpret_cast<xcb_expose_event_t*>(ev)->window;
                break;
            case XCB_CONFIGURE_NOTIFY:
                w = reinterpret_cast<xcb_configure_notify_event_t*>(ev)->window;
                break;
            default:
                return;
            }
            auto k = byWindow_.find(w);
            if (k == byWindow_.end()) return;
            // This never inserts an empty icon, because both maps change together under lock_.
            Icon& icon = icons_[k->second];
            hwnd = icon.data.hwnd, id = icon.data.id, cb = icon.data.callbackMessage;
            switch (type) {
            case XCB_EXPOSE:
                Draw(icon);
                xcb_flush(c_);
                break;
            case XCB_CONFIGURE_NOTIFY: {
                auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                // Takes the size the tray chose, so the picture is scaled to it at once.
                icon.w = std::max<int>(1, e->width), icon.h = std::max<int>(1, e->height);
                Draw(icon);
                xcb_flush(c_);
                break;
            }
            case XCB_ENTER_NOTIFY:
                posts.push_back({win::NIN_POPUPOPEN, 0});
                posts.push_back({kMouseMove, 0});
                break;
            case XCB_LEAVE_NOTIFY:
                posts.push_back({win::NIN_POPUPCLOSE, 0});
                break;
            case XCB_MOTION_NOTIFY:
                posts.push_back({kMouseMove, 0});
                break;
            case XCB_BUTTON_PRESS: {
                auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
                const UINT b = e->detail;
                // X reports the wheel as buttons, one press a notch: 4 is up and 7 right, giving
                // 120; 5 is down and 6 left, giving -120. Their releases are ignored below.
                if (b >= 4 && b <= 7) {
                    posts.push_back({b <= 5 ? kWheel : kHWheel, short(b == 4 || b == 7 ? 120 : -120)});
                    break;
                }
                if (b < 1 || b > 3) break;
                // A second press of the same button within the double-click time is the double
                // click; a third starts over.
                const bool dbl = !icon.pairedDouble && icon.lastButton == b &&
                                 e->time - icon.lastPress <= GetDoubleClickTime();
                // With a limit of 500 ms, left presses at 1000, 1200, 1400 and 1600 give down,
                // double, down, double: the third cannot pair with the second.
                icon.pairedDouble = dbl;
                icon.lastButton = std::uint8_t(b);
                icon.lastPress = e->time;
                // Indexed by X button, where 2 is the middle and 3 the right; slot 0 is not
                // reached.
                static constexpr UINT down[] = {0, kLDown, kMDown, kRDown};
                static constexpr UINT dblm[] = {0, kLDbl, kMDbl, kRDbl};
                posts.push_back({dbl ? dblm[b] : down[b], 0});
                break;
            }
            case XCB_BUTTON_RELEASE: {
                const UINT b = reinterpret_cast<xcb_button_release_event_t*>(ev)->detail;
                static constexpr UINT up[] = {0, kLUp, kMUp, kRUp};
                if (b >= 1 && b <= 3) posts.push_back({up[b], 0});
                break;
            }
            }
        }
        for (auto& p : posts)
            win::PostTrayCallback(hwnd, cb, id, p.msg, p.delta);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t trayAtom_ = 0, opcode_ = 0, manager_ = 0, xembedInfo_ = 0, netName_ = 0, utf8_ = 0, wake_ = 0;
    xcb_window_t waker_ = 0;
    std::atomic<xcb_window_t> watched_{0};
    xcb_gcontext_t gc_ = 0;
    std::thread reader_;
    // Guards icons_ and byWindow_, with the icons in them. The connection is used from several
    // threads without it, which xcb allows.
    std::mutex lock_;
    std::map<std::pair<HWND, UINT>, Icon> icons_;
    // The way back from an event's window to its icon; every change to icons_ must be made here
    // too.
    std::map<xcb_window_t, std::pair<HWND, UINT>> byWindow_;
};

std::mutex g_lock;
std::shared_ptr<XEmbedTray> g_tray;

} // namespace

// Connects before the old tray is removed, so a failed start returns null and leaves the old one
// in place.
std::shared_ptr<win::TrayHost> InstallXEmbedTray(const char* display) {
    auto t = std::make_shared<XEmbedTray>();
    if (!t->Start(display)) return nullptr;
    // Must come before g_lock is taken here, as it takes that lock itself.
    RemoveXEmbedTray();
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_tray = t;
    }
    win::AddTrayHost(t, 10);
    return t;
}

// Moving the pointer out leaves g_tray null, so a second call does nothing. The host is
// unregistered, and our reference dropped, outside g_lock: dropping the last one joins the reader
// thread.
void RemoveXEmbedTray() {
    std::shared_ptr<XEmbedTray> t;
    {
        std::lock_guard<std::mutex> g(g_lock);
        t = std::move(g_tray);
    }
    if (t) win::RemoveTrayHost(t);
}

} // namespace x11
