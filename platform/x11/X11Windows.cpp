// Native windows: creation, the window manager's properties, showing, states, moves and sizes
// both ways, stacking, activation and the window manager's interactive moves. Threading story:
// see X11Backend.h.

#include "platform/x11/X11Internal.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinUser.h"
#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace x11 {

namespace {

// Turns the core's window requests into X requests and properties, and the window manager's
// answers into calls on the sink. A window's Native record is found by HWND or by X id through two
// maps, both guarded by lock_. State and size requests change the record before they send, so an
// echo that equals the record is dropped instead of reported. Until EnsureNative has succeeded the
// other calls find no record and do nothing. SendMessageW and the sink can run program code, so
// both are called with lock_ released.
constexpr std::uint32_t kEventMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
    XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;

constexpr std::uint32_t kStaticGravity = 10;
constexpr std::uint32_t kIconicState = 3, kNormalState = 1;

// Gives the last path component of the running executable, the instance half of WM_CLASS:
// "/opt/app/bin/player" becomes "player". A failed or empty readlink gives the fixed name instead.
std::string ProgramName() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "zolv";
    // readlink writes no terminating zero, so the string takes its length from the return value.
    std::string p(buf, std::size_t(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// X refuses a window of zero width or height, and its coordinates are signed 16-bit. A width of 0
// or -5 therefore becomes 1, and 40000 becomes 32767.
std::uint16_t Dim(long v) {
    return std::uint16_t(std::clamp<long>(v, 1, 32767));
}

} // namespace

// The returned pointer keeps the record alive after lock_ is released, even if DestroyNative
// erases it meanwhile. lock_ is not recursive: code that already holds it has to look in windows_
// directly.
std::shared_ptr<Native> Impl::Find(HWND hwnd) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
}

// Both lookups happen under one lock, so the two maps cannot change between them. An event for a
// window already destroyed finds nothing and gives null.
std::shared_ptr<Native> Impl::FindWin(xcb_window_t w) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = byWindow_.find(w);
    if (it == byWindow_.end()) return nullptr;
    auto n = windows_.find(it->second);
    return n == windows_.end() ? nullptr : n->second;
}

HWND Impl::HwndOf(xcb_window_t w) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = byWindow_.find(w);
    return it == byWindow_.end() ? nullptr : it->second;
}

// Decides whether the window bypasses the window manager. The result is cached in
// overrideRedirect, which has to be refreshed when the role or the styles change. Notification,
// Splash and Dock fall to the default and stay managed.
bool Impl::WantsOverrideRedirect(const Native& n) const {
    using R = win::WindowRole;
    switch (n.role) {
    case R::Menu:
    case R::DropDown:
    case R::Tooltip:
    case R::DragFeedback:
        return true;
    case R::Normal:
        // Without a role, a popup that saves the bits below it is a menu-like window.
        return (n.style & WS_POPUP) && (n.classStyle & CS_SAVEBITS);
    default:
        return false;
    }
}

xcb_atom_t Impl::TypeAtom(const Native& n) const {
    using R = win::WindowRole;
    switch (n.role) {
    case R::Menu:
        return atoms_[A_TYPE_POPUP_MENU];
    case R::DropDown:
        return atoms_[A_TYPE_DROPDOWN_MENU];
    case R::Tooltip:
        return atoms_[A_TYPE_TOOLTIP];
    case R::Notification:
        return atoms_[A_TYPE_NOTIFICATION];
    case R::DragFeedback:
        return atoms_[A_TYPE_DND];
    case R::Splash:
        return atoms_[A_TYPE_SPLASH];
    case R::Dock:
        return atoms_[A_TYPE_DOCK];
    default:
        break;
    }
    // Reads the cached flag, so overrideRedirect must be up to date before the type is written. A
    // Normal window with WS_POPUP and CS_SAVEBITS arrives here and is typed as a popup menu.
    if (n.overrideRedirect) return atoms_[A_TYPE_POPUP_MENU];
    // WS_CAPTION is two bits, border and dialog frame. Comparing with the whole value keeps a
    // window that has just a border from counting as framed.
    const bool framed = (n.style & WS_CAPTION) == WS_CAPTION;
    if ((n.owner && framed) || (n.ex & WS_EX_DLGMODALFRAME)) return atoms_[A_TYPE_DIALOG];
    return atoms_[A_TYPE_NORMAL];
}

// Builds the full list of states from the record's present fields. An owned window with
// WS_EX_APPWINDOW keeps its taskbar button, but WS_EX_TOOLWINDOW removes it even when
// WS_EX_APPWINDOW is set too.
std::vector<xcb_atom_t> Impl::WantedStates(const Native& n) const {
    std::vector<xcb_atom_t> s;
    if (n.ex & WS_EX_TOPMOST) s.push_back(atoms_[A_NET_WM_STATE_ABOVE]);
    // Tool windows and owned windows get no taskbar button unless they ask for one.
    if ((n.ex & WS_EX_TOOLWINDOW) || (n.owner && !(n.ex & WS_EX_APPWINDOW))) {
        s.push_back(atoms_[A_NET_WM_STATE_SKIP_TASKBAR]);
        s.push_back(atoms_[A_NET_WM_STATE_SKIP_PAGER]);
    }
    if (n.modal) s.push_back(atoms_[A_NET_WM_STATE_MODAL]);
    if (n.state == win::NativeState::Maximized) {
        s.push_back(atoms_[A_NET_WM_STATE_MAXIMIZED_VERT]);
        s.push_back(atoms_[A_NET_WM_STATE_MAXIMIZED_HORZ]);
    }
    return s;
}

// Replaces the whole property, so a state missing from WantedStates is removed. An empty list
// leaves an empty property.
void Impl::WriteStateProperty(const Native& n) {
    const auto s = WantedStates(n);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, atoms_[A_NET_WM_STATE], XCB_ATOM_ATOM, 32,
                        std::uint32_t(s.size()), s.data());
}

// The event is sent to the root window but names the window it concerns in its window field. The
// two masks are those a window manager selects on the root, which is how it receives the message.
// Nothing is flushed here; the callers do that.
void Impl::SendRootMessage(xcb_window_t w, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                           std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = type;
    m.data.data32[0] = d0, m.data.data32[1] = d1, m.data.data32[2] = d2, m.data.data32[3] = d3,
    m.data.data32[4] = d4;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
}

// The caller must change the record first: the fallback ignores `add`, `a` and `b` and writes the
// list WantedStates derives from the record. SetModal, for example, stores `modal` before it calls
// this.
void Impl::SendStateChange(const Native& n, bool add, xcb_atom_t a, xcb_atom_t b) {
    // A mapped window's state belongs to the window manager: ask it; before mapping, write it.
    if (n.mapped && wmRunning_)
        SendRootMessage(n.win, atoms_[A_NET_WM_STATE], add ? 1 : 0, a, b, 1);
    else
        WriteStateProperty(n);
}

void Impl::WriteSizeHints(const Native& n) {
    std::uint32_t h[18] = {};
    enum {
        USPosition = 1,
        USSize = 2,
        PPosition = 4,
        PSize = 8,
        PMinSize = 16,
        PMaxSize = 32,
        PWinGravity = 512
    };
    // The flags tell the window manager which of the following words count. Words whose flag is
    // not set stay zero and are ignored.
    h[0] = USPosition | USSize | PPosition | PSize | PWinGravity;
    h[1] = std::uint32_t(n.rect.left), h[2] = std::uint32_t(n.rect.top);
    h[3] = Dim(n.rect.right - n.rect.left), h[4] = Dim(n.rect.bottom - n.rect.top);
    const bool sizable = (n.style & WS_THICKFRAME) != 0;
    if (!sizable) {
        // A window without a sizing frame keeps the size the program gives it.
        h[0] |= PMinSize | PMaxSize;
        // Equal minimum and maximum fix the size. A 300 by 200 window gets 300 in words 3, 5 and 7
        // and 200 in words 4, 6 and 8, so the hints must be written again whenever the program
        // resizes it.
        h[5] = h[7] = h[3];
        h[6] = h[8] = h[4];
    } else {
        // One given dimension is enough for a minimum, because Dim turns the missing one into a
        // harmless 1: {0, 200} is written as 1 by 200.
        if (n.minSize.cx > 0 || n.minSize.cy > 0) {
            h[0] |= PMinSize;
            h[5] = Dim(n.minSize.cx), h[6] = Dim(n.minSize.cy);
        }
        // A maximum needs both dimensions. With one missing, Dim would turn its 0 into 1 and limit
        // the window to a single pixel that way.
        if (n.maxSize.cx > 0 && n.maxSize.cy > 0) {
            h[0] |= PMaxSize;
            h[7] = Dim(n.maxSize.cx), h[8] = Dim(n.maxSize.cy);
        }
    }
    h[17] = kStaticGravity; // the position is the X window's own, not its frame's
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, h);
}

// Reads windows_ without locking, so lock_ must be held. An owner that has no native window yet
// counts as none, and the property is deleted so that an earlier owner does not linger.
void Impl::WriteTransient(const Native& n) {
    xcb_window_t owner = 0;
    if (n.owner) {
        auto it = windows_.find(n.owner);
        if (it != windows_.end()) owner = it->second->win;
    }
    if (owner)
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                            1, &owner);
    else
        xcb_delete_property(c_, n.win, XCB_ATOM_WM_TRANSIENT_FOR);
}

// Writes what depends on the styles and the role (lock_ held).
void Impl::WriteProperties(Native& n, const win::NativeWindowParams* params) {
    // The parameters come with creation alone. The name, process, machine, protocols and leader
    // written here do not depend on style or role, so later calls pass null and leave them as they
    // are.
    if (params) {
        const std::string instance = ProgramName();
        const std::string cls = rtl::Utf16ToUtf8(params->className);
        // WM_CLASS is two strings, each ended by its own zero byte, instance first. The size sent
        // counts both zeros. An empty class name falls back to the instance name.
        std::string wmClass = instance + '\0' + (cls.empty() ? instance : cls) + '\0';
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(wmClass.size()), wmClass.data());
        const std::uint32_t pid = std::uint32_t(getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, atoms_[A_NET_WM_PID], XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        // The buffer starts zeroed and its last byte is kept out of the call, so strlen finds an
        // end even if gethostname fails or cuts the name short.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                            std::uint32_t(std::strlen(host)), host);
        // Announcing these two protocols makes the window manager send the messages
        // OnClientMessage answers: a close request instead of a cut connection, and a ping to see
        // whether the program responds.
        const xcb_atom_t protocols[] = {atoms_[A_WM_DELETE_WINDOW], atoms_[A_NET_WM_PING]};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, atoms_[A_WM_PROTOCOLS], XCB_ATOM_ATOM, 32, 2,
                            protocols);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, atoms_[A_WM_CLIENT_LEADER], XCB_ATOM_WINDOW, 32,
                            1, &leader_);
    }
    const xcb_atom_t type = TypeAtom(n);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, atoms_[A_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, 1,
                        &type);
    // Borderless forms draw their own frame: no decorations from the window manager.
    const std::uint32_t motif[5] = {2, 0, (n.style & WS_CAPTION) == WS_CAPTION ? 1u : 0u, 0, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, atoms_[A_MOTIF_WM_HINTS], atoms_[A_MOTIF_WM_HINTS],
                        32, 5, motif);
    // WM_HINTS: input (no activation for WS_EX_NOACTIVATE), initial state, window group.
    const std::uint32_t hints[9] = {1 | 2 | 64,
                                    (n.ex & WS_EX_NOACTIVATE) ? 0u : 1u,
                                    n.state == win::NativeState::Minimized ? kIconicState : kNormalState,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    leader_};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    WriteSizeHints(n);
    WriteTransient(n);
    // Once the window is mapped the window manager owns this property, and changes go through
    // SendStateChange instead.
    if (!n.mapped) WriteStateProperty(n);
}

void Impl::AskMinMax(Native& n) {
    // The window's tracking sizes become the window manager's limits (owner thread, no lock).
    MINMAXINFO mmi{};
    // Zero means no limit to WriteSizeHints. A window without a sizing frame is not asked and
    // keeps zeros, as does one whose procedure leaves the fields alone.
    mmi.ptMinTrackSize = POINT{0, 0};
    mmi.ptMaxTrackSize = POINT{0, 0};
    if (n.style & WS_THICKFRAME) SendMessageW(n.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    n.minSize = SIZE{mmi.ptMinTrackSize.x, mmi.ptMinTrackSize.y};
    n.maxSize = SIZE{mmi.ptMaxTrackSize.x, mmi.ptMaxTrackSize.y};
}

// Creates the X window once; a second call for the same HWND returns true without looking at the
// parameters. False means the connection is lost or the server refused the window, and then no
// record is stored.
bool Impl::EnsureNative(HWND hwnd, const win::NativeWindowParams& p) {
    if (lost_) return false;
    if (Find(hwnd)) return true;
    auto n = std::make_shared<Native>();
    n->hwnd = hwnd;
    n->style = p.style, n->ex = p.exStyle, n->classStyle = p.classStyle, n->owner = p.owner;
    n->rect = RECT{p.x, p.y, p.x + p.width, p.y + p.height};
    n->argb = (p.exStyle & WS_EX_LAYERED) && visual32_;
    // Has to follow the style fields it reads, and to precede both the window's creation and the
    // properties, which use the result.
    n->overrideRedirect = WantsOverrideRedirect(*n);
    n->parent = root_;
    // Runs the window procedure before the record is in the maps and with lock_ free. A call back
    // into this class from there finds no native window and returns.
    AskMinMax(*n);

    n->win = xcb_generate_id(c_);
    xcb_create_window_value_list_t v{};
    v.background_pixmap = XCB_BACK_PIXMAP_NONE;
    // A 32-bit window differs in depth and visual from the root. X then demands an explicit border
    // pixel and a matching colormap, or creation fails with BadMatch.
    v.border_pixel = 0;
    v.bit_gravity = XCB_GRAVITY_NORTH_WEST;
    v.override_redirect = n->overrideRedirect;
    v.save_under = (p.classStyle & CS_SAVEBITS) ? 1 : 0;
    v.event_mask = kEventMask;
    v.colormap = n->argb ? colormap32_ : colormap24_;
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                               XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER | XCB_CW_EVENT_MASK |
                               XCB_CW_COLORMAP;
    auto cookie = xcb_create_window_aux_checked(
        c_, n->argb ? 32 : depth24_, n->win, root_, std::int16_t(p.x), std::int16_t(p.y), Dim(p.width),
        Dim(p.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, n->argb ? visual32_ : visual24_, mask, &v);
    // The check waits for the server's answer, so a refusal is known before anything is
    // registered. A non-null result is an error, which Reply frees.
    if (x11::Reply(xcb_request_check(c_, cookie))) return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Both maps change under the same lock, so the window is never found by one key and missed
        // by the other.
        windows_[hwnd] = n;
        byWindow_[n->win] = hwnd;
        WriteProperties(*n, &p);
    }
    // SetTitle looks the window up through Find, which takes lock_. It therefore has to come after
    // the insertion and outside the locked block.
    SetTitle(hwnd, p.title);
    ApplyDropTarget(hwnd);
    xcb_flush(c_);
    return true;
}

// Takes the record out of both maps first, so no new lookup can find it, and then releases its
// server resources under the pixel lock. A thread that got the record earlier may still hold a
// pointer to it. A second call finds nothing and returns.
void Impl::DestroyNative(HWND hwnd) {
    std::shared_ptr<Native> n;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = windows_.find(hwnd);
        if (it == windows_.end()) return;
        n = it->second;
        windows_.erase(it);
        byWindow_.erase(n->win);
        // The server ends a pointer grab when its window goes away, so the remembered id is
        // dropped with it.
        if (pointerGrab_ == n->win) pointerGrab_ = 0;
    }
    std::lock_guard<std::mutex> g(n->px);
    FreePixels(*n);
    if (n->ownCursor) xcb_free_cursor(c_, n->ownCursor);
    xcb_destroy_window(c_, n->win);
    xcb_flush(c_);
}

void Impl::Reparent(HWND hwnd, std::uintptr_t foreignParent) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    // Zero puts the window back on the root; anything else is taken as the X id of a window that
    // may belong to another program. It lands at 0,0 of its new parent.
    const xcb_window_t to = foreignParent ? xcb_window_t(foreignParent) : root_;
    xcb_reparent_window(c_, n->win, to, 0, 0);
    xcb_flush(c_);
}

// Works in three steps because of the locks: store the style, ask the window procedure for its
// limits with lock_ free, then compare and write under lock_ again. Holding it throughout would
// deadlock if the procedure called back into this class.
void Impl::SetStyle(HWND hwnd, DWORD style, DWORD exStyle, UINT classStyle, HWND owner) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        n->style = style, n->classStyle = classStyle, n->owner = owner;
    }
    AskMinMax(*n);
    DWORD before;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The old extended style is kept because the messages below are sent for differences
        // alone.
        before = n->ex;
        n->ex = exStyle;
        const bool overrideRedirect = WantsOverrideRedirect(*n);
        if (overrideRedirect != n->overrideRedirect) {
            n->overrideRedirect = overrideRedirect;
            const std::uint32_t v = overrideRedirect;
            // Takes effect at the next map; a shown window is mapped again.
            if (n->mapped) xcb_unmap_window(c_, n->win);
            xcb_change_window_attributes(c_, n->win, XCB_CW_OVERRIDE_REDIRECT, &v);
            if (n->mapped) xcb_map_window(c_, n->win);
        }
        // Comes after overrideRedirect is settled, because the window type depends on it.
        WriteProperties(*n, nullptr);
        if (n->mapped) {
            // XOR leaves the bits that changed. Setting WS_EX_TOPMOST on a window that already has
            // it gives 0 here and sends nothing.
            if ((before ^ exStyle) & WS_EX_TOPMOST)
                SendStateChange(*n, (exStyle & WS_EX_TOPMOST) != 0, atoms_[A_NET_WM_STATE_ABOVE]);
            const auto skip = [&](DWORD ex) {
                return (ex & WS_EX_TOOLWINDOW) || (owner && !(ex & WS_EX_APPWINDOW));
            };
            if (skip(before) != skip(exStyle))
                SendStateChange(*n, skip(exStyle), atoms_[A_NET_WM_STATE_SKIP_TASKBAR],
                                atoms_[A_NET_WM_STATE_SKIP_PAGER]);
        }
    }
    // lock_ has been released by now. The pixel lock is taken before lock_, so taking it inside
    // the block above would reverse the order and could deadlock.
    if ((before ^ exStyle) & (WS_EX_TRANSPARENT | WS_EX_LAYERED)) {
        // Click-through follows the styles at once (the pixel lock goes first).
        std::lock_guard<std::mutex> gp(n->px);
        n->shapesKnown = false;
        if (n->layeredPicture)
            ShowLayered(*n);
        else
            ApplyShapes(*n, nullptr, 0, 0, 0, false, std::nullopt);
    }
    xcb_flush(c_);
}

void Impl::SetRole(HWND hwnd, win::WindowRole role) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    std::lock_guard<std::mutex> g(lock_);
    // The role feeds both the override-redirect decision and the window type, so it is stored
    // before either is worked out.
    n->role = role;
    const bool overrideRedirect = WantsOverrideRedirect(*n);
    if (overrideRedirect != n->overrideRedirect) {
        n->overrideRedirect = overrideRedirect;
        const std::uint32_t v = overrideRedirect;
        if (n->mapped) xcb_unmap_window(c_, n->win);
        xcb_change_window_attributes(c_, n->win, XCB_CW_OVERRIDE_REDIRECT, &v);
        if (n->mapped) xcb_map_window(c_, n->win);
    }
    WriteProperties(*n, nullptr);
    xcb_flush(c_);
}

void Impl::SetTitle(HWND hwnd, const UnicodeString& title) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    const std::string t = rtl::Utf16ToUtf8(title);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n->win, atoms_[A_NET_WM_NAME], atoms_[A_UTF8_STRING], 8,
                        std::uint32_t(t.size()), t.data());
    // The older WM_NAME gets the same UTF-8 text, for window managers and tools that do not read
    // _NET_WM_NAME.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n->win, XCB_ATOM_WM_NAME, atoms_[A_UTF8_STRING], 8,
                        std::uint32_t(t.size()), t.data());
    xcb_flush(c_);
}

void Impl::SetModal(HWND hwnd, bool modal) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    std::lock_guard<std::mutex> g(lock_);
    // A repeated call sends nothing. The new value is stored before the request, because an
    // unmapped window's property is built from the record.
    if (n->modal == modal) return;
    n->modal = modal;
    SendStateChange(*n, modal, atoms_[A_NET_WM_STATE_MODAL]);
    xcb_flush(c_);
}

// Words 0 to 3 are the widths reserved at the left, right, top and bottom; words 4 to 11 are a
// start and an inclusive end along each edge. An empty rectangle leaves all twelve zero, which
// gives the space back.
void Impl::SetStrut(HWND hwnd, const RECT& r) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    std::uint32_t s[12] = {};
    if (r.right > r.left && r.bottom > r.top) {
        // The reserved rectangle lies along the edge of the screen it touches.
        const long sw = screen_->width_in_pixels, sh = screen_->height_in_pixels;
        const bool wide = r.right - r.left >= r.bottom - r.top;
        // On a 1920 by 1080 screen a bar {0, 0, 1920, 30} is wide and touches the top: word 2
        // becomes 30, word 8 becomes 0 and word 9 becomes 1919. The shape is tested first because
        // such a bar touches the left and right edges too.
        if (wide && r.top <= 0) {
            s[2] = std::uint32_t(r.bottom), s[8] = std::uint32_t(r.left), s[9] = std::uint32_t(r.right - 1);
        } else if (wide && r.bottom >= sh) {
            s[3] = std::uint32_t(sh - r.top), s[10] = std::uint32_t(r.left),
            s[11] = std::uint32_t(r.right - 1);
        } else if (r.left <= 0) {
            s[0] = std::uint32_t(r.right), s[4] = std::uint32_t(r.top), s[5] = std::uint32_t(r.bottom - 1);
        } else if (r.right >= sw) {
            s[1] = std::uint32_t(sw - r.left), s[6] = std::uint32_t(r.top),
            s[7] = std::uint32_t(r.bottom - 1);
        }
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n->win, atoms_[A_NET_WM_STRUT_PARTIAL], XCB_ATOM_CARDINAL,
                        32, 12, s);
    // The older property is the first four words of the same array, for window managers that do
    // not know the partial form.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n->win, atoms_[A_NET_WM_STRUT], XCB_ATOM_CARDINAL, 32, 4,
                        s);
    xcb_flush(c_);
}

// Moves the record and the X window between hidden, shown, minimized and maximized. `mapped` means
// that the program has the window shown, so it stays true while minimized; that is why the tests
// below look at the state as well.
void Impl::Show(HWND hwnd, win::NativeShow cmd) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    using S = win::NativeShow;
    std::lock_guard<std::mutex> g(lock_);
    const bool managed = !n->overrideRedirect;
    auto map = [&](bool activate) {
        if (managed) {
            // _NET_WM_USER_TIME 0 asks the window manager not to focus the new window.
            const std::uint32_t t = activate ? lastTime_ : 0;
            // Without a known event time an activating show leaves the property alone, since
            // writing 0 would ask for the opposite.
            if (!activate || t)
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n->win, atoms_[A_NET_WM_USER_TIME],
                                    XCB_ATOM_CARDINAL, 32, 1, &t);
        }
        // The window manager may clear the states when a window is withdrawn, so they are written
        // afresh before each map from hidden.
        if (!n->mapped) WriteStateProperty(*n);
        // With no window manager nobody else gives the window focus, and X refuses focus to a
        // window that is not viewable yet. The wish is therefore noted until the map has taken
        // effect.
        n->focusOnMap = activate && !wmRunning_ && !(n->ex & WS_EX_NOACTIVATE);
        xcb_map_window(c_, n->win);
        n->mapped = true;
    };
    switch (cmd) {
    case S::Hide:
        if (!n->mapped) break;
        xcb_unmap_window(c_, n->win);
        if (managed && wmRunning_) {
            // ICCCM withdrawal: a synthetic UnmapNotify to the root.
            xcb_unmap_notify_event_t u{};
            u.response_type = XCB_UNMAP_NOTIFY;
            u.event = root_;
            u.window = n->win;
            xcb_send_event(c_, 0, root_,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&u));
        }
        n->mapped = false;
        // A hidden window is no longer an icon, so the next Show brings it up normal. Maximized is
        // kept and goes into the state property at the next map.
        if (n->state == win::NativeState::Minimized) n->state = win::NativeState::Normal;
        break;
    case S::Show:
    case S::ShowNoActivate:
        // A window already on screen is left alone, without a new activation. A minimized one
        // counts as mapped but still needs the map request, which is how a client asks to leave
        // the iconic state.
        if (!n->mapped || n->state == win::NativeState::Minimized) {
            n->state = n->state == win::NativeState::Minimized ? win::NativeState::Normal : n->state;
            map(cmd == S::Show);
        }
        break;
    case S::Minimize:
        n->state = win::NativeState::Minimized;
        if (!managed || !wmRunning_) {
            // No window manager keeps icons: a minimized window is simply not shown.
            xcb_unmap_window(c_, n->win);
        } else if (!n->mapped) {
            // The state was set above, so the hints written here say Iconic and the map that
            // follows makes an icon instead of a visible window.
            WriteProperties(*n, nullptr); // initial state Iconic
            map(false);
        } else {
            SendRootMessage(n->win, atoms_[A_WM_CHANGE_STATE], kIconicState);
        }
        n->mapped = true;
        break;
    case S::Maximize:
    case S::Restore: {
        const bool wasMinimized = n->state == win::NativeState::Minimized;
        const bool wasMaximized = n->state == win::NativeState::Maximized;
        n->state = cmd == S::Maximize ? win::NativeState::Maximized : win::NativeState::Normal;
        // Asks for a real change alone: Restore on a normal window compares false with false and
        // Maximize on a maximized one true with true, and neither sends anything.
        if (n->mapped && !wasMinimized && wmRunning_ && managed && (cmd == S::Maximize) != wasMaximized)
            SendStateChange(*n, cmd == S::Maximize, atoms_[A_NET_WM_STATE_MAXIMIZED_VERT],
                            atoms_[A_NET_WM_STATE_MAXIMIZED_HORZ]);
        if (!n->mapped || wasMinimized) {
            WriteProperties(*n, nullptr);
            map(true);
        }
        break;
    }
    }
    xcb_flush(c_);
}

// Sends position, size and stacking in one request where it can. The mask names the fields that
// count, so an unchanged rectangle with no stacking wish sends no configure request.
void Impl::Configure(HWND hwnd, const RECT& r, const win::StackPlace& place) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    std::lock_guard<std::mutex> g(lock_);
    xcb_configure_window_value_list_t v{};
    std::uint16_t mask = 0;
    // The core parks minimized windows far outside the screen; X keeps them where they were.
    const bool parked = r.left <= -32000 && r.top <= -32000;
    if (!parked && !(r == n->rect)) {
        const bool resized = r.right - r.left != n->rect.right - n->rect.left ||
                             r.bottom - r.top != n->rect.bottom - n->rect.top;
        // Stored before the request goes out, so that the ConfigureNotify it causes compares equal
        // in OnConfigureNotify and is not reported as somebody else's move.
        n->rect = r;
        if (resized && !n->overrideRedirect) WriteSizeHints(*n); // before the request the limits judge
        v.x = r.left, v.y = r.top, v.width = Dim(r.right - r.left), v.height = Dim(r.bottom - r.top);
        mask |=
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    }
    std::optional<xcb_window_t> sibling;
    if (place.kind == win::StackPlace::Below && place.sibling) {
        // lock_ is held here, so Find would deadlock. A sibling without a native window is
        // skipped, and the stacking then stays as it is.
        auto it = windows_.find(place.sibling);
        if (it != windows_.end()) sibling = it->second->win;
    }
    const bool managedByWm = !n->overrideRedirect && wmRunning_;
    if (place.kind == win::StackPlace::Top || place.kind == win::StackPlace::Bottom) {
        v.stack_mode = place.kind == win::StackPlace::Top ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
        mask |= XCB_CONFIG_WINDOW_STACK_MODE;
    } else if (sibling && managedByWm) {
        // The window manager's frames are the siblings: ask it.
        SendRootMessage(n->win, atoms_[A_NET_RESTACK_WINDOW], 1, *sibling, XCB_STACK_MODE_BELOW);
    } else if (sibling) {
        v.sibling = *sibling;
        v.stack_mode = XCB_STACK_MODE_BELOW;
        mask |= XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE;
    }
    if (mask) xcb_configure_window_aux(c_, n->win, mask, &v);
    xcb_flush(c_);
}

void Impl::Activate(HWND hwnd, DWORD) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    std::lock_guard<std::mutex> g(lock_);
    // A window not shown cannot be activated, so the request is dropped rather than remembered.
    if (!n->mapped) return;
    if (wmRunning_ && !n->overrideRedirect) {
        xcb_window_t current = 0;
        SendRootMessage(n->win, atoms_[A_NET_ACTIVE_WINDOW], 1, lastTime_, current);
    } else if (!n->viewable) {
        // X answers a focus request for a window that is not viewable with an error, so the wish
        // waits for the map.
        n->focusOnMap = !(n->ex & WS_EX_NOACTIVATE);
    } else {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, n->win, lastTime_ ? lastTime_ : XCB_CURRENT_TIME);
    }
    xcb_flush(c_);
}

// Hands a move or a resize to the window manager and tells the sink that the loop has begun.
// EndMoveSizeLoop reports the matching end, using the kind stored here.
void Impl::BeginMoveResize(HWND hwnd, win::MoveResize how, POINT screen) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!wmRunning_ || n->overrideRedirect || !n->mapped) return;              // nobody to move it
        // Indexed by the enum's value, so a new or reordered MoveResize entry needs the same
        // change here. Its first entry sends 8, the protocol's code for a move.
        static const std::uint32_t kDirection[] = {8, 7, 3, 1, 5, 0, 2, 6, 4, 10}; // MoveResize order
        // The window manager takes the pointer: the implicit grab of the press is given up first.
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        pointerGrab_ = 0;
        SendRootMessage(n->win, atoms_[A_NET_WM_MOVERESIZE], std::uint32_t(screen.x), std::uint32_t(screen.y),
                        kDirection[int(how)], 1, 1);
        n->moveSizeLoop = true;
        n->moveSizeHow = how;
        xcb_flush(c_);
    }
    if (auto* e = Sink()) e->MoveSize(hwnd, true, how);
}

// Clearing the flag under the lock lets the first of several calls report the end, and the others
// return. The kind is copied out so that the sink can be called without the lock.
void Impl::EndMoveSizeLoop(const std::shared_ptr<Native>& n) {
    win::MoveResize how;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!n->moveSizeLoop) return;
        n->moveSizeLoop = false;
        how = n->moveSizeHow;
    }
    if (auto* e = Sink()) e->MoveSize(n->hwnd, false, how);
}

// ---- Events from the window manager (reader thread) ---------------------------------------------

void Impl::OnConfigureNotify(const xcb_configure_notify_event_t* e) {
    if (e->window == root_) {
        RefreshMonitors();
        if (auto* ev = Sink()) ev->MonitorsChanged();
        return;
    }
    auto n = FindWin(e->window);
    if (!n) return;
    RECT r{e->x, e->y, e->x + e->width, e->y + e->height};
    xcb_window_t parent;
    {
        std::lock_guard<std::mutex> g(lock_);
        parent = n->parent;
    }
    // The high bit marks an event sent by a client. The window manager sends those with root
    // coordinates, while a real event counts from the parent: with a frame at 100,100 and the
    // window at 4,24 inside it, the event says 4,24 and the translation gives 104,124.
    if (!(e->response_type & 0x80) && parent != root_) {
        // A real event inside the window manager's frame: the position is the frame's business.
        if (auto t = x11::Reply(xcb_translate_coordinates_reply(
                c_, xcb_translate_coordinates(c_, n->win, root_, 0, 0), nullptr))) {
            r = RECT{t->dst_x, t->dst_y, t->dst_x + e->width, t->dst_y + e->height};
        }
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        // Drops the echo of our own Configure and repeated events. While minimized the record
        // keeps its rectangle, so the window returns to where it was.
        if (r == n->rect || n->state == win::NativeState::Minimized) return;
        n->rect = r;
    }
    if (auto* ev = Sink()) ev->Configured(n->hwnd, r);
}

void Impl::OnPropertyNotify(const xcb_property_notify_event_t* e) {
    auto* ev = Sink();
    if (e->window == root_) {
        if (e->atom == atoms_[A_NET_WORKAREA] || e->atom == atoms_[A_NET_CURRENT_DESKTOP]) {
            RefreshMonitors();
            if (ev) ev->MonitorsChanged();
        } else if (e->atom == atoms_[A_RESOURCE_MANAGER]) {
            RefreshSettings();
            if (ev) ev->SettingsChanged();
        }
        return;
    }
    if (e->atom != atoms_[A_WM_STATE] && e->atom != atoms_[A_NET_WM_STATE]) return;
    auto n = FindWin(e->window);
    if (!n) return;
    // What the window manager made of the window: iconic (WM_STATE), maximized (_NET_WM_STATE).
    const auto wmState = Property(n->win, atoms_[A_WM_STATE], atoms_[A_WM_STATE], 2);
    const auto net = Property(n->win, atoms_[A_NET_WM_STATE], XCB_ATOM_ATOM);
    const ManagedState managed =
        StateOfProperties(wmState, net, atoms_[A_NET_WM_STATE_MAXIMIZED_VERT],
                          atoms_[A_NET_WM_STATE_MAXIMIZED_HORZ], atoms_[A_NET_WM_STATE_HIDDEN]);
    // Between the two properties of an iconify or a restore (hidden yet normal): the second one
    // tells where it ends (taking this as normal would undo a minimize the program has just
    // asked for).
    if (managed == ManagedState::InBetween) return;
    const win::NativeState now = managed == ManagedState::Minimized   ? win::NativeState::Minimized
                                 : managed == ManagedState::Maximized ? win::NativeState::Maximized
                                                                      : win::NativeState::Normal;
    {
        std::lock_guard<std::mutex> g(lock_);
        // An empty WM_STATE means no window manager holds the window, as after a withdrawal; its
        // properties then say nothing about what the program wants. An equal state is the echo of
        // our own request.
        if (!n->mapped || wmState.empty() || n->state == now) return;
        n->state = now;
    }
    if (ev) ev->State(n->hwnd, now);
}

void Impl::OnClientMessage(const xcb_client_message_event_t* e) {
    if (e->type != atoms_[A_WM_PROTOCOLS] || e->format != 32) return;
    const xcb_atom_t what = e->data.data32[0];
    if (what == atoms_[A_NET_WM_PING]) {
        xcb_client_message_event_t reply = *e;
        // The answer is the same message with its window changed to the root, so the window
        // manager recognises its own ping by the unchanged data.
        reply.window = root_;
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&reply));
        // The reader thread has to send this itself: waiting for events does not flush, and a late
        // answer makes the program look hung.
        xcb_flush(c_);
    } else if (what == atoms_[A_WM_DELETE_WINDOW]) {
        if (HWND h = HwndOf(e->window))
            if (auto* ev = Sink()) ev->CloseRequested(h);
    }
}

} // namespace x11
