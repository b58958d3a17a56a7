#include "platform/dbus/DesktopServices.h"

// The inhibit follows the process's execution state: taken while any thread keeps the system or
// the display awake, released when none does. The screen saver's Inhibit comes first (desktops
// tie idle sleep to it); logind's idle/sleep inhibitor, a file descriptor held open, stands in
// where no screen saver service runs. Calls go out asynchronously, so the thread that changed
// its state (the player's) never waits for the bus; replies come on the bus thread and the state
// is read again then, so changes made meanwhile are never lost.
//
// Threading story: the inhibitor's `lock` guards its state; the execution-state listener and
// the bus's reply callbacks take it briefly and only queue messages while holding it.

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
#include <utility>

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

void OnLogindReply(const CallReply& reply) {
    int fd = -1;
    if (reply.Ok()) {
        DBusError err;
        dbus_error_init(&err);
        if (!dbus_message_get_args(reply.message.get(), &err, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID))
            fd = -1;
        dbus_error_free(&err);
    }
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

void OnScreenSaverReply(const CallReply& reply) {
    std::optional<std::uint32_t> cookie;
    if (reply.Ok()) {
        dbus_uint32_t c = 0;
        if (dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_UINT32, &c, DBUS_TYPE_INVALID))
            cookie = c;
    }
    {
        std::lock_guard<std::mutex> g(I().lock);
        I().pending = false;
        if (!I().installed) return; // the screen saver drops it with our connection
        I().cookie = cookie;
        I().screenSaverMissing = !cookie;
    }
    Apply();
}

Message UnInhibit(std::uint32_t cookie) {
    Message m = Message::MethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, "UnInhibit");
    m.Append([cookie](DBusMessageIter* it) {
        dbus_uint32_t c = cookie;
        dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &c);
    });
    return m;
}

// With the inhibitor's lock held: queueing never waits for the bus, and the replies come later
// on the bus thread.
void ApplyLocked(Inhibitor& s, bool want) {
    if (!s.installed || s.pending) return; // the reply applies the state again
    const bool held = s.cookie || s.fd >= 0;
    if (want == held) return;
    if (!want) {
        if (s.cookie) {
            s.session->Send(UnInhibit(*s.cookie));
            s.cookie.reset();
        }
        if (s.fd >= 0) {
            ::close(s.fd);
            s.fd = -1;
        }
        return;
    }
    if (s.session && !s.screenSaverMissing) {
        Message m = Message::MethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, "Inhibit");
        m.Append([&](DBusMessageIter* it) {
            AppendString(it, s.who);
            AppendString(it, kReason);
        });
        s.pending = true;
        s.session->Call(std::move(m), kCallTimeoutMs, &OnScreenSaverReply);
        return;
    }
    if (!s.system) s.system = Connection::System();
    if (!s.system) return;
    Message m = Message::MethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "Inhibit");
    m.Append([&](DBusMessageIter* it) {
        AppendString(it, "idle:sleep");
        AppendString(it, s.who);
        AppendString(it, kReason);
        AppendString(it, "block");
    });
    s.pending = true;
    s.system->Call(std::move(m), kCallTimeoutMs, &OnLogindReply);
}

void Apply() {
    auto& s = I();
    const bool want = Wanted();
    std::lock_guard<std::mutex> g(s.lock);
    ApplyLocked(s, want);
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

// The grab goes out without waiting for the daemon: the keys count as the desktop's at once and
// go back to the back end when the daemon turns them down, does not answer or leaves the bus. A
// desktop without the daemon is asked once (the connection remembers the name as absent until
// it gets an owner), so the hot keys, which ask at each change, cost nothing there.
//
// Threading: `lock_` guards the grab's state and is never held while a handler is removed or
// `refused` runs (a running handler holds off RemoveHandler, and `refused` takes the hot keys'
// lock, under which Release is called).
class GnomeMediaKeys final : public win::DesktopMediaKeys,
                             public std::enable_shared_from_this<GnomeMediaKeys> {
public:
    GnomeMediaKeys(std::shared_ptr<Connection> c, std::string app) : c_(std::move(c)), app_(std::move(app)) {}
    void Begin() {
        watch_ = c_->WatchName(kMediaKeys, [self = weak_from_this(),
                                            c = std::weak_ptr<Connection>(c_)](const std::string& owner) {
            auto s = self.lock();
            auto conn = c.lock();
            if (!s || !conn || !owner.empty()) return;
            // The daemon went: its keys come back, outside the handler.
            std::uint64_t request;
            {
                std::lock_guard<std::mutex> g(s->lock_);
                request = s->request_;
            }
            conn->Later([self, request] {
                if (auto k = self.lock()) k->Refuse(request);
            });
        });
    }
    ~GnomeMediaKeys() override {
        Release();
        c_->UnwatchName(watch_);
    }

    bool Acquire(std::function<void(UINT vk)> pressed, std::function<void()> refused) override {
        if (c_->KnownAbsent(kMediaKeys)) return false;
        std::lock_guard<std::mutex> g(lock_);
        if (handler_) return true;
        const std::string rule = std::string("type='signal',interface='") + kMediaKeys +
                                 "',member='MediaPlayerKeyPressed',path='" + kMediaKeysPath + "'";
        c_->AddMatch(rule);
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
        refused_ = std::move(refused);
        const std::uint64_t request = ++request_;
        c_->Call(Grab("GrabMediaPlayerKeys", true), kCallTimeoutMs,
                 [self = weak_from_this(), request](const CallReply& r) {
                     if (r.Ok()) return;
                     if (auto s = self.lock()) s->Refuse(request);
                 });
        return true;
    }
    void Release() override {
        int handler;
        std::string rule;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!handler_) return;
            handler = std::exchange(handler_, 0);
            rule = std::move(rule_);
            refused_ = nullptr;
            ++request_; // a refusal still on its way is stale
        }
        c_->RemoveHandler(handler);
        c_->RemoveMatch(rule);
        c_->Send(Grab("ReleaseMediaPlayerKeys", false));
    }

private:
    Message Grab(const char* method, bool withTime) {
        Message m = Message::MethodCall(kMediaKeys, kMediaKeysPath, kMediaKeys, method);
        m.Append([&](DBusMessageIter* it) {
            AppendString(it, app_);
            if (withTime) {
                dbus_uint32_t time = 0;
                dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &time);
            }
        });
        return m;
    }
    void Refuse(std::uint64_t request) {
        int handler;
        std::string rule;
        std::function<void()> refused;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (request != request_ || !handler_) return;
            handler = std::exchange(handler_, 0);
            rule = std::move(rule_);
            refused = std::move(refused_);
        }
        c_->RemoveHandler(handler);
        c_->RemoveMatch(rule);
        if (refused) refused();
    }

    std::shared_ptr<Connection> c_;
    std::string app_;
    int watch_ = 0;
    std::mutex lock_;
    int handler_ = 0;
    std::string rule_;
    std::function<void()> refused_;
    std::uint64_t request_ = 0;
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
    auto keys = std::make_shared<GnomeMediaKeys>(session, appName);
    keys->Begin();
    win::SetDesktopMediaKeys(keys);
    InstallTrayServices(appName, appName);
    return true;
}

void RemoveDesktopServices() {
    RemoveTrayServices();
    win::SetDesktopMediaKeys(nullptr);
    win::SetExecutionStateListener(nullptr);
    std::shared_ptr<Connection> session, system; // dropped unlocked: they wait for their threads
    std::lock_guard<std::mutex> g(I().lock);
    auto& s = I();
    if (s.cookie && s.session) s.session->Send(UnInhibit(*s.cookie));
    if (s.fd >= 0) ::close(s.fd);
    s.cookie.reset();
    s.fd = -1;
    s.installed = false;
    s.pending = false;
    session = std::move(s.session);
    system = std::move(s.system);
}

} // namespace desktopbus
