// Fuzzes the arguments of the calls a tray host sends to our StatusNotifierItem (Activate,
// SecondaryActivate, ContextMenu, Scroll, the properties): a private dbus-daemon, a stand-in
// watcher on it that takes the registration, our tray services with one icon, and a client that
// sends each input as one call (the first byte picks the method, the rest its arguments, as in
// FuzzBus.h). A crash, a hang (no reply) or a sanitizer report is a finding.

#include "platform/dbus/StatusNotifier.h"
#include "platform/win/WinTray.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include "FuzzBus.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The watcher: answers the registration and the host question, on a thread of its own. Its
// connection lives as long as the process (a global, so the leak check sees it held).
std::string g_item;
DBusConnection* g_watcher = nullptr;
DBusHandlerResult Watch(DBusConnection* c, DBusMessage* m, void*) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* r = dbus_message_new_method_return(m);
    if (dbus_message_is_method_call(m, kWatcher, "RegisterStatusNotifierItem")) {
        const char* name = nullptr;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) && name)
            g_item = name;
    } else if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
        DBusMessageIter it, v;
        dbus_message_iter_init_append(r, &it);
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "b", &v);
        const dbus_bool_t yes = 1;
        dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &yes);
        dbus_message_iter_close_container(&it, &v);
    }
    dbus_connection_send(c, r, nullptr);
    dbus_message_unref(r);
    return DBUS_HANDLER_RESULT_HANDLED;
}

struct Method {
    const char* iface;
    const char* member;
};
const Method kMethods[] = {
    {"org.kde.StatusNotifierItem", "Activate"},
    {"org.kde.StatusNotifierItem", "SecondaryActivate"},
    {"org.kde.StatusNotifierItem", "ContextMenu"},
    {"org.kde.StatusNotifierItem", "Scroll"},
    {"org.kde.StatusNotifierItem", "Unknown"},
    {"org.freedesktop.DBus.Properties", "Get"},
    {"org.freedesktop.DBus.Properties", "GetAll"},
    {"org.freedesktop.DBus.Properties", "Set"},
    {"org.freedesktop.DBus.Introspectable", "Introspect"},
};

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DBusConnection* client = nullptr;
    static const bool ready = [] {
        const std::string address = dbusfuzz::StartBus();
        if (address.empty()) return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        g_watcher = dbus_connection_open_private(address.c_str(), nullptr);
        if (!g_watcher || !dbus_bus_register(g_watcher, nullptr)) return false;
        dbus_bus_request_name(g_watcher, kWatcher, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
        dbus_connection_add_filter(g_watcher, Watch, nullptr, nullptr);
        std::thread([] {
            while (dbus_connection_read_write_dispatch(g_watcher, -1)) {
            }
        }).detach();
        win::SetWindowBackend(std::make_shared<win::HeadlessBackend>());
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"TrayFuzz";
        RegisterClassW(&wc);
        HWND hwnd =
            CreateWindowExW(0, u"TrayFuzz", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        if (!hwnd || !desktopbus::InstallTrayServices("zolv-fuzz", "zolv3")) return false;
        win::TrayIconData icon;
        icon.hwnd = hwnd;
        icon.id = 1;
        icon.callbackMessage = WM_APP + 1;
        icon.tip = u"Fuzz";
        icon.width = icon.height = 1;
        icon.pixels = {0xFF00FF00};
        if (!win::TrayAdd(icon) || g_item.empty()) return false;
        client = dbus_connection_open_private(address.c_str(), nullptr);
        return client && dbus_bus_register(client, nullptr);
    }();
    if (!ready || size == 0) return 0;
    const Method& method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    DBusMessage* m =
        dbus_message_new_method_call(g_item.c_str(), "/StatusNotifierItem", method.iface, method.member);
    if (!m) return 0;
    dbusfuzz::AppendArguments(m, data + 1, size - 1);
    DBusError err;
    dbus_error_init(&err);
    // Every call is answered, with a reply or an error: none may go unanswered.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(client, m, 10000, &err);
    if (!reply && err.name && std::strcmp(err.name, DBUS_ERROR_NO_REPLY) == 0) std::abort();
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&err);
    dbus_message_unref(m);
    // The clicks and the wheel the item posted to this thread.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return 0;
}
