// Raw input of the whole desktop: XInput 2.2's raw key and button events selected on the root.
// The server sends them to every client that asked, whatever window has the focus and whoever
// grabbed the key, so they are observed, never withheld. Events run on the reader thread.

#include "platform/x11/X11Internal.h"

#include "platform/win/Clock.h"
#include "platform/x11/XcbReply.h"

#include <xcb/xinput.h>

#include <cstdlib>
#include <utility>

namespace x11 {

void Impl::SetUpRawInput() {
    // The tests' way to a server without the extension (Xvfb always has it).
    if (const char* off = std::getenv("ZOLV_TEST_NO_XI2"); off && *off == '1') return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_input_id);
    if (!ext || !ext->present) return;
    auto r = x11::Reply(xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr));
    if (!r) return;
    const bool ok = r->major_version > 2 || (r->major_version == 2 && r->minor_version >= 2);
    if (ok) xiOpcode_ = ext->major_opcode;
}

bool Impl::StartRawInput() {
    if (lost_.load() || !xiOpcode_) return false;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } m{};
    m.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    m.head.mask_len = 1;
    m.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    if (x11::Reply(xcb_request_check(c_, xcb_input_xi_select_events_checked(c_, root_, 1, &m.head))))
        return false;
    rawOn_ = true;
    return true;
}

void Impl::StopRawInput() {
    if (!rawOn_.exchange(false) || lost_.load()) return;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } m{};
    m.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    m.head.mask_len = 1;
    xcb_input_xi_select_events(c_, root_, 1, &m.head);
    xcb_flush(c_);
}

bool Impl::OnRawInput(const xcb_generic_event_t* ev) {
    if (!xiOpcode_ || (ev->response_type & 0x7F) != XCB_GE_GENERIC) return false;
    auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
    if (ge->extension != xiOpcode_) return false;
    auto* events = Sink();
    if (!rawOn_ || !events) return true;
    win::RawInputEvent e;
    e.time = DWORD(win::GetClock().NowMs());
    switch (ge->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
        auto* k = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(ev);
        e.kind = ge->event_type == XCB_INPUT_RAW_KEY_PRESS ? win::RawInputEvent::KeyDown
                                                           : win::RawInputEvent::KeyUp;
        if (k->detail >= 256) return true;
        // A release goes up as the key went down, also when the map changed between the two.
        if (e.kind == win::RawInputEvent::KeyDown) {
            std::lock_guard<std::mutex> g(lock_);
            e.vk = rawPressed_[k->detail] = vkOfCode_[k->detail];
        } else {
            std::lock_guard<std::mutex> g(lock_);
            e.vk = rawPressed_[k->detail] ? std::exchange(rawPressed_[k->detail], 0u) : vkOfCode_[k->detail];
        }
        e.scanCode = k->detail >= 8 ? k->detail - 8 : 0;
        if (!e.vk) return true;
        break;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS: {
        // Wheel turns come as buttons 4 to 7, those the server emulates for a smooth-scrolling
        // device included; its scroll valuators are not counted again.
        auto* b = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(ev);
        e.kind = win::RawInputEvent::Button;
        e.button = int(b->detail);
        break;
    }
    default:
        return true;
    }
    events->Raw(e);
    return true;
}

} // namespace x11
