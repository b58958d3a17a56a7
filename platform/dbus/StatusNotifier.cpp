#include "platform/dbus/StatusNotifier.h"

#include "platform/dbus/Bus.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinTray.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace desktopbus {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kTrayProps = "org.freedesktop.DBus.Properties";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

constexpr UINT kLButtonDown = 0x0201, kLButtonUp = 0x0202, kRButtonDown = 0x0204, kRButtonUp = 0x0205;
constexpr UINT kMButtonDown = 0x0207, kMButtonUp = 0x0208, kMouseWheel = 0x020A, kMouseHWheel = 0x020E;

std::string Utf8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

bool NameHasOwner(Connection& c, const char* name) {
    DBusMessage* m = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner");
    dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage* r = c.Call(m, 2000);
    dbus_message_unref(m);
    dbus_bool_t has = FALSE;
    if (r) {
        dbus_message_get_args(r, nullptr, DBUS_TYPE_BOOLEAN, &has, DBUS_TYPE_INVALID);
        dbus_message_unref(r);
    }
    return has;
}

void AppendInt(DBusMessageIter* it, dbus_int32_t n) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &n);
}

// a(iiay): one pixmap, ARGB32 in network byte order, not premultiplied.
void AppendPixmaps(DBusMessageIter* it, const win::TrayIconData& icon) {
    DBusMessageIter list;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &list);
    if (icon.width > 0 && icon.height > 0 && icon.pixels.size() >= std::size_t(icon.width) * icon.height) {
        std::vector<unsigned char> bytes;
        bytes.reserve(icon.pixels.size() * 4);
        for (std::uint32_t p : icon.pixels) {
            const std::uint32_t a = p >> 24;
            auto un = [a](std::uint32_t c) {
                return a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0;
            };
            bytes.push_back(std::uint8_t(a));
            bytes.push_back(std::uint8_t(un((p >> 16) & 0xFF)));
            bytes.push_back(std::uint8_t(un((p >> 8) & 0xFF)));
            bytes.push_back(std::uint8_t(un(p & 0xFF)));
        }
        DBusMessageIter s, a;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &s);
        AppendInt(&s, icon.width);
        AppendInt(&s, icon.height);
        dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "y", &a);
        const unsigned char* data = bytes.data();
        dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_BYTE, &data, int(bytes.size()));
        dbus_message_iter_close_container(&s, &a);
        dbus_message_iter_close_container(&list, &s);
    }
    dbus_message_iter_close_container(it, &list);
}

struct Item {
    std::string name;
    win::TrayIconData data;
    bool live = false; // in the table of win (not dropped by a restart)
};

class SniTray final : public win::TrayHost {
public:
    SniTray(std::shared_ptr<Connection> c, std::string appName)
        : c_(std::move(c)), app_(std::move(appName)) {}
    ~SniTray() override { End(); }

    void Begin() {
        const std::string rule =
            "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
            std::string(kWatcher) + "'";
        dbus_bus_add_match(c_->Raw(), rule.c_str(), nullptr);
        handler_ = c_->AddHandler([this](DBusMessage* m) { return Handle(m); });
    }
    void End() {
        if (handler_) c_->RemoveHandler(handler_);
        handler_ = 0;
        std::map<std::pair<HWND, UINT>, Item> items;
        {
            std::lock_guard<std::mutex> g(lock_);
            items.swap(items_);
        }
        for (auto& [k, it] : items)
            Release(it.name);
    }

    bool Available() override { return NameHasOwner(*c_, kWatcher); }

    bool Add(const win::TrayIconData& icon) override {
        std::string name;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto& it = items_[{icon.hwnd, icon.id}];
            if (it.name.empty())
                it.name =
                    std::string(kItem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_);
            it.data = icon;
            it.live = true;
            name = it.name;
        }
        DBusError err;
        dbus_error_init(&err);
        const int r = dbus_bus_request_name(c_->Raw(), name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
        dbus_error_free(&err);
        bool ok = r == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || r == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
        if (ok) {
            DBusMessage* m =
                dbus_message_new_method_call(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
            const char* n = name.c_str();
            dbus_message_append_args(m, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
            DBusMessage* reply = c_->Call(m, 3000);
            dbus_message_unref(m);
            ok = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
            if (reply) dbus_message_unref(reply);
        }
        if (!ok) {
            Release(name);
            std::lock_guard<std::mutex> g(lock_);
            items_.erase({icon.hwnd, icon.id});
        }
        return ok;
    }

    bool Modify(const win::TrayIconData& icon) override {
        std::string name;
        bool newIcon, newTip;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = items_.find({icon.hwnd, icon.id});
            if (it == items_.end()) return false;
            auto& d = it->second.data;
            newIcon = d.pixels != icon.pixels || d.width != icon.width;
            newTip = d.tip != icon.tip;
            d = icon;
        }
        if (newIcon) Signal("NewIcon");
        if (newTip) Signal("NewToolTip"), Signal("NewTitle");
        return true;
    }

    void Remove(HWND hwnd, UINT id) override {
        std::string name;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = items_.find({hwnd, id});
            if (it == items_.end()) return;
            name = it->second.name;
            items_.erase(it);
        }
        Release(name);
    }

private:
    void Release(const std::string& name) {
        DBusError err;
        dbus_error_init(&err);
        dbus_bus_release_name(c_->Raw(), name.c_str(), &err);
        dbus_error_free(&err);
    }
    void Signal(const char* member) {
        DBusMessage* sig = dbus_message_new_signal(kItemPath, kItem, member);
        c_->Send(sig);
        dbus_message_unref(sig);
    }

    // The item a call is for: by the name it was sent to, else the only one.
    bool Find(DBusMessage* m, Item* out) {
        const char* dest = dbus_message_get_destination(m);
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [k, it] : items_)
            if (dest && it.name == dest) return *out = it, true;
        if (items_.size() == 1) return *out = items_.begin()->second, true;
        return false;
    }

    bool Handle(DBusMessage* m) {
        if (dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged")) {
            const char *name = nullptr, *from = nullptr, *to = nullptr;
            if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &from,
                                      DBUS_TYPE_STRING, &to, DBUS_TYPE_INVALID) &&
                std::string(name) == kWatcher && to && *to) {
                // A new watcher knows none of our items: they are added again on "TaskbarCreated".
                {
                    std::lock_guard<std::mutex> g(lock_);
                    for (auto& [k, it] : items_)
                        it.live = false;
                }
                win::TrayRestarted(this);
            }
            return false;
        }
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
        const char* path = dbus_message_get_path(m);
        if (!path || std::string(path) != kItemPath) return false;
        const char* iface = dbus_message_get_interface(m);
        const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
        Item item;
        if (!Find(m, &item)) return false;
        if (iface && std::string(iface) == kTrayProps) return Properties(m, member, item);
        if (iface && std::string(iface) != kItem) return false;
        const auto& d = item.data;
        auto post = [&](UINT msg, short delta = 0) {
            win::PostTrayCallback(d.hwnd, d.callbackMessage, d.id, msg, delta);
        };
        if (member == "Activate") {
            post(kLButtonDown), post(kLButtonUp);
        } else if (member == "SecondaryActivate") {
            post(kMButtonDown), post(kMButtonUp);
        } else if (member == "ContextMenu") {
            post(kRButtonDown), post(kRButtonUp);
        } else if (member == "Scroll") {
            dbus_int32_t delta = 0;
            const char* orientation = nullptr;
            if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_INT32, &delta, DBUS_TYPE_STRING, &orientation,
                                       DBUS_TYPE_INVALID))
                return Fail(m, DBUS_ERROR_INVALID_ARGS, "delta and orientation expected");
            const short d16 = short(std::clamp<dbus_int32_t>(delta, -32768, 32767));
            post(std::string(orientation) == "horizontal" ? kMouseHWheel : kMouseWheel, d16);
        } else {
            return Fail(m, DBUS_ERROR_UNKNOWN_METHOD, "no method " + member);
        }
        Reply(m, nullptr);
        return true;
    }

    bool Properties(DBusMessage* m, const std::string& member, const Item& item) {
        const char* iface = nullptr;
        const char* name = nullptr;
        if (member == "GetAll") {
            if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID))
                return Fail(m, DBUS_ERROR_INVALID_ARGS, "interface expected");
            Reply(m, [&](DBusMessageIter* out) {
                DBusMessageIter dict;
                dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, "{sv}", &dict);
                for (const char* n : {"Category", "Id", "Title", "Status", "WindowId", "IconName",
                                      "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"}) {
                    DBusMessageIter e;
                    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
                    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &n);
                    Property(&e, n, item);
                    dbus_message_iter_close_container(&dict, &e);
                }
                dbus_message_iter_close_container(out, &dict);
            });
            return true;
        }
        if (member != "Get") return Fail(m, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
        if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                   DBUS_TYPE_INVALID))
            return Fail(m, DBUS_ERROR_INVALID_ARGS, "interface and name expected");
        bool known = true;
        DBusMessage* r = dbus_message_new_method_return(m);
        DBusMessageIter out;
        dbus_message_iter_init_append(r, &out);
        known = Property(&out, name, item);
        if (known) c_->Send(r);
        dbus_message_unref(r);
        if (!known) Fail(m, DBUS_ERROR_UNKNOWN_PROPERTY, std::string("no property ") + name);
        return true;
    }

    bool Property(DBusMessageIter* out, const std::string& n, const Item& item) {
        const auto& d = item.data;
        auto str = [&](const std::string& s) {
            AppendVariant(out, "s", [&](DBusMessageIter* v) { AppendString(v, s); });
        };
        if (n == "Category")
            str("ApplicationStatus");
        else if (n == "Id")
            str(app_);
        else if (n == "Title")
            str(d.tip.empty() ? app_ : Utf8(d.tip));
        else if (n == "Status")
            str("Active");
        else if (n == "IconName")
            str("");
        else if (n == "WindowId")
            AppendVariant(out, "i", [](DBusMessageIter* v) { AppendInt(v, 0); });
        else if (n == "IconPixmap")
            AppendVariant(out, "a(iiay)", [&](DBusMessageIter* v) { AppendPixmaps(v, d); });
        else if (n == "ItemIsMenu")
            AppendVariant(out, "b", [](DBusMessageIter* v) {
                dbus_bool_t f = FALSE;
                dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &f);
            });
        else if (n == "Menu")
            AppendVariant(out, "o", [](DBusMessageIter* v) { AppendPath(v, "/NO_DBUSMENU"); });
        else if (n == "ToolTip")
            AppendVariant(out, "(sa(iiay)ss)", [&](DBusMessageIter* v) {
                DBusMessageIter s;
                dbus_message_iter_open_container(v, DBUS_TYPE_STRUCT, nullptr, &s);
                AppendString(&s, "");
                AppendPixmaps(&s, win::TrayIconData{});
                AppendString(&s, Utf8(d.tip));
                AppendString(&s, "");
                dbus_message_iter_close_container(v, &s);
            });
        else
            return false;
        return true;
    }

    void Reply(DBusMessage* m, const std::function<void(DBusMessageIter*)>& args) { c_->Reply(m, args); }
    bool Fail(DBusMessage* m, const char* name, const std::string& text) {
        return c_->ReplyError(m, name, text);
    }

    std::shared_ptr<Connection> c_;
    std::string app_;
    int handler_ = 0;
    std::mutex lock_;
    std::map<std::pair<HWND, UINT>, Item> items_;
    unsigned serial_ = 0;
};

// Bubble bodies may be read as markup by the server: the text is escaped so it shows as given.
std::string EscapeMarkup(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

class BusNotifier final : public win::DesktopNotifier {
public:
    BusNotifier(std::shared_ptr<Connection> c, std::string appName)
        : c_(std::move(c)), app_(std::move(appName)) {}
    ~BusNotifier() override {
        if (handler_) c_->RemoveHandler(handler_);
    }
    void Begin() {
        dbus_bus_add_match(
            c_->Raw(),
            "type='signal',interface='org.freedesktop.Notifications',path='/org/freedesktop/Notifications'",
            nullptr);
        handler_ = c_->AddHandler([this](DBusMessage* m) { return Handle(m); });
    }

    bool Show(const win::BalloonData& b) override {
        dbus_uint32_t replaces = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto& [id, o] : shown_)
                if (o.hwnd == b.hwnd && o.id == b.id) replaces = id;
        }
        DBusMessage* m =
            dbus_message_new_method_call(kNotifications, kNotificationsPath, kNotifications, "Notify");
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        AppendString(&it, app_);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces);
        using K = win::BalloonIcon;
        AppendString(&it, b.icon == K::Info      ? "dialog-information"
                          : b.icon == K::Warning ? "dialog-warning"
                          : b.icon == K::Error   ? "dialog-error"
                                                 : "");
        AppendString(&it, Utf8(b.title));
        AppendString(&it, EscapeMarkup(Utf8(b.text)));
        AppendStrings(&it, {"default", "Open"});
        DBusMessageIter hints;
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &hints);
        dbus_message_iter_close_container(&it, &hints);
        dbus_int32_t timeout = b.timeoutMs ? dbus_int32_t(std::min<UINT>(b.timeoutMs, 0x7FFFFFFF)) : -1;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &timeout);
        DBusMessage* r = c_->Call(m, 3000);
        dbus_message_unref(m);
        dbus_uint32_t id = 0;
        if (r) {
            dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            dbus_message_unref(r);
        }
        if (!id) return false;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (replaces) shown_.erase(replaces);
            shown_[id] = {b.hwnd, b.id, b.callbackMessage};
        }
        win::PostTrayCallback(b.hwnd, b.callbackMessage, b.id, win::NIN_BALLOONSHOW);
        return true;
    }

    void Hide(HWND hwnd, UINT id) override {
        dbus_uint32_t which = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto& [n, o] : shown_)
                if (o.hwnd == hwnd && o.id == id) which = n;
        }
        if (!which) return;
        DBusMessage* m = dbus_message_new_method_call(kNotifications, kNotificationsPath, kNotifications,
                                                      "CloseNotification");
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &which, DBUS_TYPE_INVALID);
        c_->Send(m);
        dbus_message_unref(m);
    }

private:
    struct Owner {
        HWND hwnd;
        UINT id;
        UINT callback;
    };
    bool Handle(DBusMessage* m) {
        dbus_uint32_t id = 0, reason = 0;
        const char* key = nullptr;
        UINT what = 0;
        if (dbus_message_is_signal(m, kNotifications, "ActionInvoked") &&
            dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key,
                                  DBUS_TYPE_INVALID))
            what = win::NIN_BALLOONUSERCLICK;
        else if (dbus_message_is_signal(m, kNotifications, "NotificationClosed") &&
                 dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                       DBUS_TYPE_INVALID))
            what = reason == 3 ? win::NIN_BALLOONHIDE : win::NIN_BALLOONTIMEOUT;
        else
            return false;
        Owner o{};
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = shown_.find(id);
            if (it == shown_.end()) return false;
            o = it->second;
            if (what != win::NIN_BALLOONUSERCLICK) shown_.erase(it);
        }
        win::PostTrayCallback(o.hwnd, o.callback, o.id, what);
        return false;
    }

    std::shared_ptr<Connection> c_;
    std::string app_;
    int handler_ = 0;
    std::mutex lock_;
    std::map<dbus_uint32_t, Owner> shown_;
};

class LauncherEntry final : public win::TaskbarProgressSink {
public:
    LauncherEntry(std::shared_ptr<Connection> c, std::string entry)
        : c_(std::move(c)), uri_("application://" + entry + ".desktop") {}
    void SetProgress(double fraction, bool visible) override {
        DBusMessage* sig = dbus_message_new_signal("/com/canonical/unity/launcherentry/zolv",
                                                   "com.canonical.Unity.LauncherEntry", "Update");
        DBusMessageIter it, dict;
        dbus_message_iter_init_append(sig, &it);
        AppendString(&it, uri_);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        auto entry = [&](const char* key, const char* sig,
                         const std::function<void(DBusMessageIter*)>& body) {
            DBusMessageIter e;
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
            dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
            AppendVariant(&e, sig, body);
            dbus_message_iter_close_container(&dict, &e);
        };
        const double f = fraction >= 0 && fraction <= 1 ? fraction : (fraction > 1 ? 1.0 : 0.0);
        entry("progress", "d",
              [f](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_DOUBLE, &f); });
        entry("progress-visible", "b", [visible](DBusMessageIter* v) {
            dbus_bool_t b = visible ? TRUE : FALSE;
            dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &b);
        });
        dbus_message_iter_close_container(&it, &dict);
        c_->Send(sig);
        dbus_message_unref(sig);
    }

private:
    std::shared_ptr<Connection> c_;
    std::string uri_;
};

std::mutex g_lock;
std::shared_ptr<SniTray> g_tray;

} // namespace

bool InstallTrayServices(const std::string& appName, const std::string& desktopEntry) {
    auto session = Connection::Session();
    if (!session) return false;
    RemoveTrayServices();
    auto tray = std::make_shared<SniTray>(session, appName);
    tray->Begin();
    auto notifier = std::make_shared<BusNotifier>(session, appName);
    notifier->Begin();
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_tray = tray;
    }
    win::AddTrayHost(tray, 0);
    win::SetDesktopNotifier(notifier);
    win::SetTaskbarProgressSink(std::make_shared<LauncherEntry>(session, desktopEntry));
    return true;
}

void RemoveTrayServices() {
    std::shared_ptr<SniTray> tray;
    {
        std::lock_guard<std::mutex> g(g_lock);
        tray = std::move(g_tray);
    }
    if (tray) {
        win::RemoveTrayHost(tray);
        tray->End();
    }
    win::SetDesktopNotifier(nullptr);
    win::SetTaskbarProgressSink(nullptr);
}

} // namespace desktopbus
