// Fuzzes the arguments of the calls a tray host sends to our StatusNotifierItem (Activate,
// SecondaryActivate, ContextMenu, Scroll, the properties) and to its menu over dbusmenu (the
// layout, the items' properties, events, about-to-show): a private dbus-daemon, a stand-in
// watcher on it that takes the registration, our tray services with one icon and its menu, and
// a client that sends each input as one call (the first byte picks the method, the rest its
// arguments, as in FuzzBus.h). A crash, a hang (no reply) or a sanitizer report is a finding.

#include "platform/dbus/StatusNotifier.h"
#include "platform/win/WinTray.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include "FuzzBus.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The watcher: answers the registration and the host question, on a thread of its own. Its
// connection lives as long as the process (a global, so the leak check sees it held).
std::mutex g_itemLock;
std::string g_item; // the registered item's bus name, under g_itemLock
DBusConnection* g_watcher = nullptr;

std::string Item() {
    std::lock_guard<std::mutex> g(g_itemLock);
    return g_item;
}
DBusHandlerResult Watch(DBusConnection* c, DBusMessage* m, void*) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* r = dbus_message_new_method_return(m);
    if (dbus_message_is_method_call(m, kWatcher, "RegisterStatusNotifierItem")) {
        const char* name = nullptr;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) && name) {
            std::lock_guard<std::mutex> g(g_itemLock);
            g_item = name;
        }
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
    const char* path;
    const char* iface;
    const char* member;
};
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar/1"; // the first icon's menu
const Method kMethods[] = {
    {kItemPath, "org.kde.StatusNotifierItem", "Activate"},
    {kItemPath, "org.kde.StatusNotifierItem", "SecondaryActivate"},
    {kItemPath, "org.kde.StatusNotifierItem", "ContextMenu"},
    {kItemPath, "org.kde.StatusNotifierItem", "Scroll"},
    {kItemPath, "org.kde.StatusNotifierItem", "Unknown"},
    {kItemPath, "org.freedesktop.DBus.Properties", "Get"},
    {kItemPath, "org.freedesktop.DBus.Properties", "GetAll"},
    {kItemPath, "org.freedesktop.DBus.Properties", "Set"},
    {kItemPath, "org.freedesktop.DBus.Introspectable", "Introspect"},
    {kMenuPath, "com.canonical.dbusmenu", "GetLayout"},
    {kMenuPath, "com.canonical.dbusmenu", "GetGroupProperties"},
    {kMenuPath, "com.canonical.dbusmenu", "GetProperty"},
    {kMenuPath, "com.canonical.dbusmenu", "Event"},
    {kMenuPath, "com.canonical.dbusmenu", "EventGroup"},
    {kMenuPath, "com.canonical.dbusmenu", "AboutToShow"},
    {kMenuPath, "com.canonical.dbusmenu", "AboutToShowGroup"},
    {kMenuPath, "org.freedesktop.DBus.Properties", "Get"},
    {kMenuPath, "org.freedesktop.DBus.Properties", "GetAll"},
};

// A menu of every kind of item, nested.
win::TrayMenu FuzzMenu() {
    auto item = [](std::uint16_t id, const char16_t* label) {
        win::TrayMenuItem i;
        i.id = id;
        i.label = label;
        return i;
    };
    win::TrayMenu menu{item(1, u"&Play"), item(2, u"-"), item(3, u"Repeat"), item(4, u"Sub")};
    menu[1].separator = true;
    menu[2].toggle = win::TrayMenuItem::Toggle::Check;
    menu[2].checked = true;
    menu[3].children = {item(5, u"One"), item(6, u"Two_")};
    menu[3].children[0].toggle = win::TrayMenuItem::Toggle::Radio;
    menu[3].children[1].enabled = false;
    menu[3].children[1].iconPng = {0x89, 'P', 'N', 'G'};
    return menu;
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static DBusConnection* client = nullptr;
    static std::string item;
    static const bool ready = [] {
        const std::string address = dbusfuzz::StartBus();
        if (address.empty()) dbusfuzz::SetUpFailed("dbus-daemon did not start");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        g_watcher = dbus_connection_open_private(address.c_str(), nullptr);
        if (!g_watcher || !dbus_bus_register(g_watcher, nullptr)) dbusfuzz::SetUpFailed("no watcher");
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
        if (!hwnd || !desktopbus::InstallTrayServices("zolv-fuzz", "zolv3")) dbusfuzz::SetUpFailed("no tray");
        win::TrayIconData icon;
        icon.hwnd = hwnd;
        icon.id = 1;
        icon.callbackMessage = WM_APP + 1;
        icon.tip = u"Fuzz";
        icon.width = icon.height = 1;
        icon.pixels = {0xFF00FF00};
        // The tray takes icons once the bus has told it who the watcher is, and the item
        // registers from the bus thread: wait for both.
        auto pump = [] {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        };
        if (!dbusfuzz::WaitFor([&] { return win::TrayAdd(icon); }, pump))
            dbusfuzz::SetUpFailed("the tray never took the icon");
        if (!dbusfuzz::WaitFor([] { return !Item().empty(); }, pump))
            dbusfuzz::SetUpFailed("the item never registered with the watcher");
        item = Item();
        client = dbus_connection_open_private(address.c_str(), nullptr);
        if (!client || !dbus_bus_register(client, nullptr)) dbusfuzz::SetUpFailed("no client");
        return true;
    }();
    if (!ready || size == 0) return 0;
    const Method& method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    DBusMessage* m = dbus_message_new_method_call(item.c_str(), method.path, method.iface, method.member);
    if (!m) return 0;
    dbusfuzz::AppendArguments(m, data + 1, size - 1);
    // Every call is answered, with a reply or an error: none may go unanswered. The clicks, the
    // wheel and the menu's events the item posted to this thread are served meanwhile.
    auto serve = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    };
    dbusfuzz::CallAndServe(client, m, serve);
    dbus_message_unref(m);
    serve();
    return 0;
}
