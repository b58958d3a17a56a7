#include "platform/dbus/DesktopServices.h"

// The inhibit follows the process's execution state: taken while any thread keeps the system or
// the display awake, released when none does. The screen saver's Inhibit comes first (desktops
// tie idle sleep to it); logind's idle/sleep inhibitor, a file descriptor held open, stands in
// where no screen saver service runs. Calls go out asynchronously, so the thread that changed
// its state (the player's) never waits for the bus; replies come on the bus thread and the state
// is read again then, so changes made meanwhile are never lost.
//
// Threading story: `g` (below) guards everything; the execution-state listener and the bus's
// reply callbacks only take it briefly and never call out while holding it, except for sends.

#include "platform/dbus/Bus.h"
#include "platform/dbus/StatusNotifier.h"

#include "platform/win/Power.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinMediaKeys.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace desktopbus {

namespace {

constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kReason = "Playing audio";
constexpr int kCallTimeoutMs = 5000;

struct Inhibitor {
    std::mutex lock;
    std::shared_ptr<Connection> session, system;
    std::string who;
    bool pending = false;
    std::optional<std::uint32_t> cookie; // the screen saver's
    int fd = -1;                         // logind's
    bool screenSaverMissing = false;
    bool installed = false;
};
Inhibitor& I() {
    static auto* i = new Inhibitor;
    return *i;
}

bool Wanted() {
    return (win::ProcessExecutionState() & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED)) != 0;
}

void Apply();

void OnLogindReply(DBusPendingCall* call, void*) {
    DBusMessage* reply = dbus_pending_call_steal_reply(call);
    int fd = -1;
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        DBusError err;
        dbus_error_init(&err);
        if (!dbus_message_get_args(reply, &err, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) fd = -1;
        dbus_error_free(&err);
    }
    if (reply) dbus_message_unref(reply);
    {
        std::lock_guard<std::mutex> g(I().lock);
        I().pending = false;
        if (!I().installed) {
            if (fd >= 0) ::close(fd); // answered after the services were removed
            return;
        }
        I().fd = fd;
    }
    Apply();
}

void OnScreenSaverReply(DBusPendingCall* call, void*) {
    DBusMessage* reply = dbus_pending_call_steal_reply(call);
    std::optional<std::uint32_t> cookie;
    bool missing = true;
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        dbus_uint32_t c = 0;
        DBusError err;
        dbus_error_init(&err);
        if (dbus_message_get_args(reply, &err, DBUS_TYPE_UINT32, &c, DBUS_TYPE_INVALID)) {
            cookie = c;
            missing = false;
        }
        dbus_error_free(&err);
    }
    if (reply) dbus_message_unref(reply);
    {
        std::lock_guard<std::mutex> g(I().lock);
        I().pending = false;
        if (!I().installed) return; // the screen saver drops it with our connection
        I().cookie = cookie;
        I().screenSaverMissing = missing;
    }
    Apply();
}

// The reply may be dispatched on the connection's thread before the notify function is set, and
// libdbus then never calls it: whoever sees the call completed first runs `done`, once.
struct Notify {
    DBusPendingCallNotifyFunction done;
    std::atomic<bool> fired{false};
    void Run(DBusPendingCall* call) {
        if (!fired.exchange(true)) done(call, nullptr);
    }
};
// The call's data is a shared owner of its Notify, so FinishIfDone's own owner keeps it alive
// whichever thread drops the call last (libdbus's reference counts are invisible to us).
using NotifyRef = std::shared_ptr<Notify>;
// libdbus may free the data on one thread just after the notify ran on another; its own
// reference counts order the two, but invisibly, so the handover is ordered here as well.
std::mutex& NotifyDataLock() {
    static std::mutex lock;
    return lock;
}
void RunNotify(DBusPendingCall* call, void* data) {
    NotifyRef n;
    {
        std::lock_guard<std::mutex> g(NotifyDataLock());
        n = *static_cast<NotifyRef*>(data);
    }
    n->Run(call);
}
void FreeNotify(void* data) {
    std::lock_guard<std::mutex> g(NotifyDataLock());
    delete static_cast<NotifyRef*>(data);
}

// A sent call, holding a reference for FinishIfDone; `call` is null when nothing was sent.
struct Sent {
    DBusPendingCall* call = nullptr;
    NotifyRef notify;
};

Sent SendAsync(Connection& c, DBusMessage* m, DBusPendingCallNotifyFunction done) {
    DBusPendingCall* call = nullptr;
    if (!dbus_connection_send_with_reply(c.Raw(), m, &call, kCallTimeoutMs) || !call) return {};
    auto n = std::make_shared<Notify>();
    n->done = done;
    auto* data = new NotifyRef(n);
    if (!dbus_pending_call_set_notify(call, &RunNotify, data, &FreeNotify)) {
        delete data;
        dbus_pending_call_cancel(call);
        dbus_pending_call_unref(call);
        return {};
    }
    dbus_connection_flush(c.Raw());
    return {call, std::move(n)};
}

// Called without the inhibitor's lock, which the reply handlers take.
void FinishIfDone(const Sent& sent) {
    if (!sent.call) return;
    if (dbus_pending_call_get_completed(sent.call)) sent.notify->Run(sent.call);
    dbus_pending_call_unref(sent.call);
}

Sent ApplyLocked(Inhibitor& s, bool want) {
    if (!s.installed || s.pending) return {}; // the reply applies the state again
    const bool held = s.cookie || s.fd >= 0;
    if (want == held) return {};
    if (!want) {
        if (s.cookie) {
            DBusMessage* m =
                dbus_message_new_method_call(kScreenSaver, kScreenSaverPath, kScreenSaver, "UnInhibit");
            dbus_uint32_t c = *s.cookie;
            dbus_message_append_args(m, DBUS_TYPE_UINT32, &c, DBUS_TYPE_INVALID);
            s.session->Send(m);
            dbus_message_unref(m);
            s.cookie.reset();
        }
        if (s.fd >= 0) {
            ::close(s.fd);
            s.fd = -1;
        }
        return {};
    }
    if (s.session && !s.screenSaverMissing) {
        DBusMessage* m =
            dbus_message_new_method_call(kScreenSaver, kScreenSaverPath, kScreenSaver, "Inhibit");
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        AppendString(&it, s.who);
        AppendString(&it, kReason);
        Sent sent = SendAsync(*s.session, m, &OnScreenSaverReply);
        s.pending = sent.call != nullptr;
        dbus_message_unref(m);
        return sent;
    }
    if (!s.system) s.system = Connection::System();
    if (!s.system) return {};
    DBusMessage* m = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", "Inhibit");
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    AppendString(&it, "idle:sleep");
    AppendString(&it, s.who);
    AppendString(&it, kReason);
    AppendString(&it, "block");
    Sent sent = SendAsync(*s.system, m, &OnLogindReply);
    s.pending = sent.call != nullptr;
    dbus_message_unref(m);
    return sent;
}

void Apply() {
    auto& s = I();
    const bool want = Wanted();
    Sent sent;
    {
        std::lock_guard<std::mutex> g(s.lock);
        sent = ApplyLocked(s, want);
    }
    FinishIfDone(sent);
}

// ---- The desktop's media keys ----

constexpr const char* kMediaKeys = "org.gnome.SettingsDaemon.MediaKeys";
constexpr const char* kMediaKeysPath = "/org/gnome/SettingsDaemon/MediaKeys";

UINT VkOfMediaKey(const std::string& key) {
    if (key == "Play" || key == "Pause") return VK_MEDIA_PLAY_PAUSE;
    if (key == "Stop") return VK_MEDIA_STOP;
    if (key == "Next") return VK_MEDIA_NEXT_TRACK;
    if (key == "Previous") return VK_MEDIA_PREV_TRACK;
    return 0;
}

// A call waits for the bus thread's turn (up to its poll period) even when the bus answers at
// once, and the hot keys ask for every media key at each change: a desktop without the daemon
// is remembered until the daemon's name gets an owner.
constexpr const char* kMediaKeysOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.gnome.SettingsDaemon.MediaKeys'";

class GnomeMediaKeys final : public win::DesktopMediaKeys {
public:
    GnomeMediaKeys(std::shared_ptr<Connection> c, std::string app) : c_(std::move(c)), app_(std::move(app)) {
        dbus_bus_add_match(c_->Raw(), kMediaKeysOwnerRule, nullptr);
        ownerHandler_ = c_->AddHandler([this](DBusMessage* m) {
            if (!dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged")) return false;
            const char *name = nullptr, *from = nullptr, *to = nullptr;
            if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &from,
                                      DBUS_TYPE_STRING, &to, DBUS_TYPE_INVALID) &&
                std::string(name) == kMediaKeys && to && *to)
                absent_ = false;
            return false;
        });
    }
    ~GnomeMediaKeys() override {
        Release();
        c_->RemoveHandler(ownerHandler_);
        dbus_bus_remove_match(c_->Raw(), kMediaKeysOwnerRule, nullptr);
    }

    bool Acquire(std::function<void(UINT vk)> pressed) override {
        std::lock_guard<std::mutex> g(lock_);
        if (handler_) return true;
        if (absent_) return false;
        const std::string rule = std::string("type='signal',interface='") + kMediaKeys +
                                 "',member='MediaPlayerKeyPressed',path='" + kMediaKeysPath + "'";
        dbus_bus_add_match(c_->Raw(), rule.c_str(), nullptr);
        if (!Grab("GrabMediaPlayerKeys", true)) {
            dbus_bus_remove_match(c_->Raw(), rule.c_str(), nullptr);
            return false;
        }
        handler_ = c_->AddHandler([app = app_, pressed = std::move(pressed)](DBusMessage* m) {
            if (!dbus_message_is_signal(m, kMediaKeys, "MediaPlayerKeyPressed")) return false;
            const char* who = nullptr;
            const char* key = nullptr;
            DBusError err;
            dbus_error_init(&err);
            const bool ok = dbus_message_get_args(m, &err, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &key,
                                                  DBUS_TYPE_INVALID);
            dbus_error_free(&err);
            if (ok && app == who)
                if (UINT vk = VkOfMediaKey(key)) pressed(vk);
            return false; // others may listen too
        });
        rule_ = rule;
        return true;
    }
    void Release() override {
        std::lock_guard<std::mutex> g(lock_);
        if (!handler_) return;
        c_->RemoveHandler(handler_);
        handler_ = 0;
        dbus_bus_remove_match(c_->Raw(), rule_.c_str(), nullptr);
        Grab("ReleaseMediaPlayerKeys", false);
    }

private:
    bool Grab(const char* method, bool withTime) {
        DBusMessage* m = dbus_message_new_method_call(kMediaKeys, kMediaKeysPath, kMediaKeys, method);
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        AppendString(&it, app_);
        if (withTime) {
            dbus_uint32_t time = 0;
            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &time);
        }
        std::string error;
        DBusMessage* reply = c_->Call(m, kCallTimeoutMs, nullptr, &error);
        dbus_message_unref(m);
        const bool ok = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (reply) dbus_message_unref(reply);
        if (error == DBUS_ERROR_SERVICE_UNKNOWN || error == DBUS_ERROR_NAME_HAS_NO_OWNER) absent_ = true;
        return ok;
    }

    std::shared_ptr<Connection> c_;
    std::string app_;
    std::mutex lock_;
    int handler_ = 0;
    std::string rule_;
    int ownerHandler_ = 0;
    std::atomic<bool> absent_{false};
};

} // namespace

bool InstallDesktopServices(const std::string& appName) {
    auto session = Connection::Session();
    {
        std::lock_guard<std::mutex> g(I().lock);
        I().session = session;
        I().who = appName;
        I().screenSaverMissing = !session;
        I().installed = true;
    }
    win::SetExecutionStateListener(&Apply);
    Apply();
    if (!session) return false;
    win::SetDesktopMediaKeys(std::make_shared<GnomeMediaKeys>(session, appName));
    InstallTrayServices(appName, appName);
    return true;
}

void RemoveDesktopServices() {
    RemoveTrayServices();
    win::SetDesktopMediaKeys(nullptr);
    win::SetExecutionStateListener(nullptr);
    std::shared_ptr<Connection> session, system; // dropped unlocked: their threads may wait for it
    std::lock_guard<std::mutex> g(I().lock);
    auto& s = I();
    if (s.cookie && s.session) {
        DBusMessage* m =
            dbus_message_new_method_call(kScreenSaver, kScreenSaverPath, kScreenSaver, "UnInhibit");
        dbus_uint32_t c = *s.cookie;
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &c, DBUS_TYPE_INVALID);
        s.session->Send(m);
        dbus_message_unref(m);
    }
    if (s.fd >= 0) ::close(s.fd);
    s.cookie.reset();
    s.fd = -1;
    s.installed = false;
    s.pending = false;
    session = std::move(s.session);
    system = std::move(s.system);
}

} // namespace desktopbus
