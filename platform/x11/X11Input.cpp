// Keyboard and pointer: xkbcommon's keymap of the core keyboard (reloaded when the server's map
// changes), keysyms to virtual keys and text, Compose sequences, buttons and the wheel, crossing
// and focus, grabs. Event handlers run on the reader thread. Threading story: see X11Backend.h.

#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Keys.h"

#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "platform/x11/XcbReply.h"

#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {

DWORD Now() {
    return DWORD(win::GetClock().NowMs());
}

} // namespace

bool Impl::SetUpKeyboard() {
    std::uint8_t first = 0;
    if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &first, nullptr))
        return false;
    xkbEvent_ = first;
    xkbDevice_ = xkb_x11_get_core_keyboard_device_id(c_);
    if (xkbDevice_ < 0) return false;
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!xkb_) return false;
    // Autorepeat as repeated presses without releases between them.
    x11::Reply(xcb_xkb_per_client_flags_reply(
        c_,
        xcb_xkb_per_client_flags(c_, std::uint16_t(xkbDevice_),
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(c_, std::uint16_t(xkbDevice_), events, 0, events, parts, parts, nullptr);

    // Compose sequences of the user's locale (Multi_key …); dead keys are composed by the core.
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale) locale = std::getenv("LANG");
    if (!locale || !*locale || !std::strcmp(locale, "C") || !std::strcmp(locale, "POSIX"))
        locale = "en_US.UTF-8";
    // The table is read at the first Multi_key: parsing the locale's file is a good part of the
    // connection's set-up, and most sessions never compose.
    composeLocale_ = locale;
    ReloadKeymap();
    return keymap_ != nullptr;
}

bool Impl::LoadCompose() {
    if (!compose_ && !composeLocale_.empty()) {
        composeTable_ =
            xkb_compose_table_new_from_locale(xkb_, composeLocale_.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (composeTable_) compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
        composeLocale_.clear(); // tried once
    }
    return compose_ != nullptr;
}

bool Impl::IsKeymapChange(const xcb_generic_event_t* ev) const {
    const std::uint8_t type = ev->response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto request = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev)->request;
        return request == XCB_MAPPING_KEYBOARD || request == XCB_MAPPING_MODIFIER;
    }
    if (!xkbEvent_ || type != xkbEvent_) return false;
    const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(ev)[1];
    return xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY;
}

namespace {

std::uint16_t LowestBit(std::uint16_t mask) {
    return std::uint16_t(mask & -mask);
}

} // namespace

void Impl::ReloadKeymap() {
    xkb_keymap* km = xkb_x11_keymap_new_from_device(xkb_, c_, xkbDevice_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!km) return;
    xkb_state* st = xkb_state_new(km);
    unsigned vk[256] = {};
    for (xkb_keycode_t code = 8; code < 256; ++code) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(km, code, 0, 0, &syms);
        if (n > 0) vk[code] = KeyOf(syms[0], syms[0], code).vk;
    }
    // Which real modifiers Alt, the Windows key and Num Lock are on: the keys of each modifier
    // in the server's modifier map, named by their keysyms (Shift, Lock and Control are fixed).
    ModMasks masks;
    if (auto r = x11::Reply(xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr))) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r.get());
        const int per = r->keycodes_per_modifier;
        std::uint16_t alt = 0, meta = 0, super = 0, num = 0;
        for (int mod = 3; mod < 8; ++mod)
            for (int i = 0; i < per; ++i) {
                const xkb_keycode_t code = codes[mod * per + i];
                if (!code) continue;
                const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(km, code, 0);
                for (xkb_level_index_t level = 0; level < levels; ++level) {
                    const xkb_keysym_t* syms = nullptr;
                    const int n = xkb_keymap_key_get_syms_by_level(km, code, 0, level, &syms);
                    for (int k = 0; k < n; ++k) {
                        const std::uint16_t bit = std::uint16_t(1u << mod);
                        switch (syms[k]) {
                        case XKB_KEY_Alt_L:
                        case XKB_KEY_Alt_R:
                            alt |= bit;
                            break;
                        case XKB_KEY_Meta_L:
                        case XKB_KEY_Meta_R:
                            meta |= bit;
                            break;
                        case XKB_KEY_Super_L:
                        case XKB_KEY_Super_R:
                            super |= bit;
                            break;
                        case XKB_KEY_Num_Lock:
                            num |= bit;
                            break;
                        default:
                            break;
                        }
                    }
                }
            }
        if (alt || meta) masks.alt = LowestBit(alt ? alt : meta);
        if (super)
            masks.win =
                LowestBit(std::uint16_t(super & ~masks.alt) ? std::uint16_t(super & ~masks.alt) : super);
        masks.numLock = LowestBit(num);
    }
    std::lock_guard<std::mutex> g(lock_);
    if (kbState_) xkb_state_unref(kbState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = km;
    kbState_ = st;
    std::memcpy(vkOfCode_, vk, sizeof vk);
    modMasks_ = masks;
}

void Impl::OnKey(const xcb_key_press_event_t* e, bool down) {
    // Keys reach the root only through our passive grabs.
    if (e->event == root_) return OnHotkey(e, down);
    win::InputEvent in;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!kbState_) return;
        lastTime_ = e->time;
        // The event's modifiers and group decide the keysym; the server tracks latches and locks.
        xkb_state_update_mask(kbState_, e->state & 0xFF, 0, 0, 0, 0, (e->state >> 13) & 3);
        const xkb_keycode_t code = e->detail;
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(kbState_, code);
        const xkb_keysym_t* base = nullptr;
        const xkb_layout_index_t layout = xkb_state_key_get_layout(kbState_, code);
        const xkb_keysym_t baseSym =
            xkb_keymap_key_get_syms_by_level(keymap_, code, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0,
                                             &base) > 0
                ? base[0]
                : sym;
        KeyInfo k = KeyOf(sym, baseSym, code);
        in.kind = down ? win::InputKind::KeyDown : win::InputKind::KeyUp;
        in.hwnd = nullptr;
        if (auto it = byWindow_.find(e->event); it != byWindow_.end()) in.hwnd = it->second;
        in.screen = POINT{e->root_x, e->root_y};
        in.repeat = down && keyDown_[code];
        keyDown_[code] = down;
        in.time = Now();
        if (down) {
            if (char32_t accent = DeadAccent(sym)) {
                in.dead = true;
                in.text = accent;
                if (!k.vk) k.vk = 0xDE; // a dead key the US positions do not know
            } else if ((sym == XKB_KEY_Multi_key && LoadCompose()) ||
                       (compose_ && xkb_compose_state_get_status(compose_) == XKB_COMPOSE_COMPOSING)) {
                xkb_compose_state_feed(compose_, sym);
                switch (xkb_compose_state_get_status(compose_)) {
                case XKB_COMPOSE_COMPOSED:
                    in.text = xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(compose_));
                    xkb_compose_state_reset(compose_);
                    break;
                case XKB_COMPOSE_CANCELLED:
                    xkb_compose_state_reset(compose_);
                    break;
                default:
                    break; // still composing: no text yet
                }
            } else {
                in.text = xkb_state_key_get_utf32(kbState_, code);
            }
            // A key that is only its character (a code with no place on a keyboard, as xdotool
            // borrows for text the layout lacks) comes as VK_PACKET, as injected text does.
            if (!k.vk && in.text) k.vk = VK_PACKET;
            pressed_[code] = k;
        } else if (pressed_[code].vk) {
            k = pressed_[code];
            pressed_[code] = KeyInfo{};
        }
        in.vk = k.vk;
        in.scanCode = k.scanCode;
        in.extended = k.extended;
        if (!in.vk) return; // nothing the core could name
    }
    if (auto* ev = Sink()) ev->Input(in);
}

// ---- Hot keys -----------------------------------------------------------------------------------

namespace {

// Keysyms the server's own keymap actions take before any client sees the key: console switches,
// grab breaking, video modes, the server's logs and its termination.
bool ServerKeeps(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_XF86Switch_VT_1 && sym <= XKB_KEY_XF86LogGrabInfo) ||
           sym == XKB_KEY_Terminate_Server;
}

} // namespace

Impl::HotkeyGrab Impl::PlanGrab(UINT modifiers, UINT vk, bool* serverKeeps) {
    HotkeyGrab grab;
    grab.modifiers = modifiers;
    grab.vk = vk;
    *serverKeeps = false;
    std::lock_guard<std::mutex> g(lock_);
    const ModMasks& m = modMasks_;
    grab.mods = std::uint16_t(((modifiers & MOD_SHIFT) ? XCB_MOD_MASK_SHIFT : 0) |
                              ((modifiers & MOD_CONTROL) ? XCB_MOD_MASK_CONTROL : 0) |
                              ((modifiers & MOD_ALT) ? m.alt : 0) | ((modifiers & MOD_WIN) ? m.win : 0));
    // A grab must not depend on the lock keys: without them, with Caps Lock, Num Lock and both.
    grab.locks = {0, XCB_MOD_MASK_LOCK};
    if (m.numLock && !(grab.mods & m.numLock))
        grab.locks.insert(grab.locks.end(), {m.numLock, std::uint16_t(XCB_MOD_MASK_LOCK | m.numLock)});
    if (!keymap_) return grab;
    xkb_state* st = xkb_state_new(keymap_);
    if (st) xkb_state_update_mask(st, grab.mods, 0, 0, 0, 0, 0);
    for (unsigned code = 8; code < 256; ++code) {
        if (vkOfCode_[code] != vk) continue;
        if (st && ServerKeeps(xkb_state_key_get_one_sym(st, code))) {
            *serverKeeps = true;
            continue;
        }
        grab.codes.push_back(xcb_keycode_t(code));
    }
    if (st) xkb_state_unref(st);
    return grab;
}

bool Impl::TakeGrab(const HotkeyGrab& grab) {
    // Checked: a key another client holds answers BadAccess, which must fail the call, not us.
    // All are sent before the first answer is awaited: one round trip, not one per grab.
    struct Sent {
        xcb_keycode_t code;
        std::uint16_t mods;
        xcb_void_cookie_t cookie;
    };
    std::vector<Sent> sent;
    for (xcb_keycode_t code : grab.codes)
        for (std::uint16_t lock : grab.locks) {
            const auto mods = std::uint16_t(grab.mods | lock);
            sent.push_back(
                {code, mods,
                 xcb_grab_key_checked(c_, 0, root_, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> taken;
    bool ok = true;
    for (const Sent& s : sent) {
        if (x11::Reply(xcb_request_check(c_, s.cookie))) {
            ok = false;
        } else {
            taken.emplace_back(s.code, s.mods);
        }
    }
    if (ok && !xcb_connection_has_error(c_)) return true;
    for (auto [code, mods] : taken)
        xcb_ungrab_key(c_, code, root_, mods);
    xcb_flush(c_);
    return false;
}

void Impl::DropGrab(const HotkeyGrab& grab) {
    if (lost_.load() || grab.codes.empty()) return;
    for (xcb_keycode_t code : grab.codes)
        for (std::uint16_t lock : grab.locks)
            xcb_ungrab_key(c_, code, root_, std::uint16_t(grab.mods | lock));
    xcb_flush(c_);
}

bool Impl::GrabHotkey(std::uint32_t token, UINT modifiers, UINT vk) {
    if (lost_.load() || vk == 0) return false;
    std::lock_guard<std::mutex> gg(grabLock_);
    bool serverKeeps = false;
    HotkeyGrab grab = PlanGrab(modifiers, vk, &serverKeeps);
    // No such key, or another client holds it: refused. One the server keeps for itself now
    // (its console keys) is kept without a grab, taken when a keymap gives it to programs.
    if (grab.codes.empty() ? !serverKeeps : !TakeGrab(grab)) return false;
    std::lock_guard<std::mutex> g(lock_);
    hotkeys_[token] = std::move(grab);
    return true;
}

void Impl::UngrabHotkey(std::uint32_t token) {
    std::lock_guard<std::mutex> gg(grabLock_);
    HotkeyGrab grab;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = hotkeys_.find(token);
        if (it == hotkeys_.end()) return;
        grab = std::move(it->second);
        hotkeys_.erase(it);
    }
    DropGrab(grab);
}

void Impl::RenewHotkeys() {
    if (lost_.load()) return;
    std::lock_guard<std::mutex> gg(grabLock_);
    std::map<std::uint32_t, HotkeyGrab> held;
    {
        std::lock_guard<std::mutex> g(lock_);
        held = hotkeys_;
    }
    for (auto& [token, old] : held) {
        bool serverKeeps = false;
        HotkeyGrab now = PlanGrab(old.modifiers, old.vk, &serverKeeps);
        if (now.codes == old.codes && now.mods == old.mods && now.locks == old.locks) continue;
        DropGrab(old);
        // A key that has gone, or that another client holds now, waits for the next keymap.
        if (!now.codes.empty() && !TakeGrab(now)) now.codes.clear();
        std::lock_guard<std::mutex> g(lock_);
        if (auto it = hotkeys_.find(token); it != hotkeys_.end()) it->second = std::move(now);
    }
}

void Impl::OnHotkey(const xcb_key_press_event_t* e, bool down) {
    win::HotkeyEvent h;
    {
        std::lock_guard<std::mutex> g(lock_);
        lastTime_ = e->time;
        const xcb_keycode_t code = e->detail;
        const bool wasDown = keyDown_[code];
        keyDown_[code] = down;
        const ModMasks& m = modMasks_;
        if (down) {
            const std::uint16_t mods =
                e->state & std::uint16_t(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m.alt | m.win);
            for (auto& [token, grab] : hotkeys_)
                if (grab.mods == mods &&
                    std::find(grab.codes.begin(), grab.codes.end(), code) != grab.codes.end())
                    h.token = token;
            if (!h.token) return; // another key while the grab holds the keyboard
            h.repeat = wasDown && hotkeyHeld_[code] == h.token;
            hotkeyHeld_[code] = h.token;
        } else {
            auto it = hotkeyHeld_.find(code);
            if (it == hotkeyHeld_.end()) return;
            h.token = it->second;
            hotkeyHeld_.erase(it);
            h.released = true;
        }
        h.modifiers = ((e->state & XCB_MOD_MASK_SHIFT) ? MOD_SHIFT : 0) |
                      ((e->state & XCB_MOD_MASK_CONTROL) ? MOD_CONTROL : 0) |
                      ((e->state & m.alt) ? MOD_ALT : 0) | ((e->state & m.win) ? MOD_WIN : 0);
        h.time = Now();
    }
    if (auto* ev = Sink()) ev->Hotkey(h);
}

void Impl::OnButton(const xcb_button_press_event_t* e, bool down) {
    win::InputEvent in;
    in.hwnd = HwndOf(e->event);
    in.screen = POINT{e->root_x, e->root_y};
    in.time = Now();
    {
        std::lock_guard<std::mutex> g(lock_);
        lastTime_ = e->time;
    }
    switch (e->detail) {
    case 1:
        in.button = win::MouseButton::Left;
        break;
    case 2:
        in.button = win::MouseButton::Middle;
        break;
    case 3:
        in.button = win::MouseButton::Right;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // Wheel notches come as press and release of buttons 4 (up) … 7 (right).
        if (!down) return;
        in.kind = e->detail <= 5 ? win::InputKind::Wheel : win::InputKind::HWheel;
        in.wheelDelta = (e->detail == 4 || e->detail == 7) ? 120 : -120;
        break;
    case 8:
        in.button = win::MouseButton::X1;
        break;
    case 9:
        in.button = win::MouseButton::X2;
        break;
    default:
        return;
    }
    if (in.button != win::MouseButton::None)
        in.kind = down ? win::InputKind::ButtonDown : win::InputKind::ButtonUp;
    if (!down)
        if (auto n = FindWin(e->event)) EndMoveSizeLoop(n);
    if (auto* ev = Sink()) ev->Input(in);
}

void Impl::OnMotion(const xcb_motion_notify_event_t* e) {
    win::InputEvent in;
    in.kind = win::InputKind::MouseMove;
    in.hwnd = HwndOf(e->event);
    in.screen = POINT{e->root_x, e->root_y};
    in.time = Now();
    if (auto* ev = Sink()) ev->Input(in);
}

void Impl::OnCrossing(const xcb_enter_notify_event_t* e, bool enter) {
    auto n = FindWin(e->event);
    // The window manager's move or size ends with its grab: the pointer crosses back.
    if (n && e->mode == XCB_NOTIFY_MODE_UNGRAB) EndMoveSizeLoop(n);
    if (e->mode != XCB_NOTIFY_MODE_NORMAL || e->detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
    win::InputEvent in;
    in.kind = enter ? win::InputKind::MouseMove : win::InputKind::PointerLeft;
    in.hwnd = n ? n->hwnd : nullptr;
    in.screen = POINT{e->root_x, e->root_y};
    in.time = Now();
    if (auto* ev = Sink()) ev->Input(in);
}

void Impl::OnFocus(const xcb_focus_in_event_t* e, bool in) {
    if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) {
        if (auto n = FindWin(e->event); n && e->mode == XCB_NOTIFY_MODE_UNGRAB) EndMoveSizeLoop(n);
        return; // menus and drags grab the keyboard without moving the focus
    }
    if (e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER ||
        e->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT || e->detail == XCB_NOTIFY_DETAIL_NONE)
        return;
    const HWND h = HwndOf(e->event);
    if (!h) return;
    DWORD t = Now();
    if (auto* ev = Sink()) ev->Focus(h, in, t);
}

bool Impl::Grab(HWND hwnd, win::GrabKind kind) {
    auto n = Find(hwnd);
    if (!n || lost_) return false;
    if (kind == win::GrabKind::Pointer) {
        // Owner events: our own windows see the pointer as usual, clicks elsewhere come to `n`.
        const std::uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW;
        auto r = x11::Reply(xcb_grab_pointer_reply(c_,
                                                   xcb_grab_pointer(c_, 1, n->win, mask, XCB_GRAB_MODE_ASYNC,
                                                                    XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                                    XCB_CURRENT_TIME),
                                                   nullptr));
        const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        if (ok) {
            std::lock_guard<std::mutex> g(lock_);
            pointerGrab_ = n->win;
        }
        return ok;
    }
    auto r = x11::Reply(xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 1, n->win, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    return ok;
}

void Impl::Ungrab(win::GrabKind kind) {
    if (lost_) return;
    if (kind == win::GrabKind::Pointer) {
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        std::lock_guard<std::mutex> g(lock_);
        pointerGrab_ = 0;
    } else {
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    }
    xcb_flush(c_);
}

} // namespace x11
