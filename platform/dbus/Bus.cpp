/*
 * Runs a private D-Bus connection on its own thread and lets other threads use it by queueing
 * work. Calls, sends and tasks pass through Queue, which wakes the poll loop; TakeWork handles
 * them in order, giving messages to libdbus through SendNow. Replies come back through Filter and
 * Handle to Finish, which runs the caller's ReplyHandler on the bus thread. Other messages go to
 * the registered handlers until one returns true. After the connection is lost, Run stays and
 * answers calls with errors until the destructor stops it.
 */
#include "platform/dbus/Bus.h"

// The bus thread runs a poll loop of its own over libdbus's watches and time-outs (set through
// dbus_connection_set_watch_functions), the wake-up descriptor and the deadlines of the open
// calls. libdbus's own pending calls are not used: replies are matched to calls by serial in
// the filter, so every time-out is one of ours and holds.
//
// Threading story: `lock` guards the work queue, the progress slots, the absent names, the
// unique name and the state; other threads take it only to queue work or read. Everything else
// of Impl (the connection, watches, time-outs, open calls) belongs to the bus thread. `handling`
// (recursive) is held while handlers run and by RemoveHandler, `handlersLock` guards the handler
// table; `handling` is taken before `handlersLock`, never the other way round, and neither is
// held while `lock` is.

#include "platform/rtl/UserSession.h"
#include "platform/win/MessageQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace desktopbus {

namespace {

using BusClock = std::chrono::steady_clock;

constexpr const char* kDBus = "org.freedesktop.DBus";
constexpr const char* kDBusPath = "/org/freedesktop/DBus";
constexpr int kDefaultTimeoutMs = 25000;
constexpr int kNameTimeoutMs = 10000;
// Longest time Flush keeps waiting for the bus to take what is still unsent when the connection
// ends.
constexpr auto kFinalFlush = std::chrono::milliseconds(250);

// AddMatch and RemoveMatch must pass the same text, since the bus removes a rule by comparing it;
// arg0 limits the signals to this one name.
std::string OwnerRule(const std::string& name) {
    return "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
           "member='NameOwnerChanged',arg0='" +
           name + "'";
}

Message BusCall(const char* method, const std::string& arg) {
    Message m = Message::MethodCall(kDBus, kDBusPath, kDBus, method);
    m.Append([&](DBusMessageIter* it) { AppendString(it, arg); });
    return m;
}

CallReply Failure(const char* name, std::string text) {
    CallReply r;
    r.error = name;
    r.text = std::move(text);
    return r;
}

// libdbus's locks are made once, before any thread uses them (a message is built on the caller's
// thread, maybe before any connection exists).
bool ThreadsReady() {
    static const bool ready = dbus_threads_init_default();
    return ready;
}

// Only these two errors say that nobody owns the name; a time-out or any other failure must not
// put it among the absent names.
bool IsAbsentError(const std::string& e) {
    return e == DBUS_ERROR_SERVICE_UNKNOWN || e == DBUS_ERROR_NAME_HAS_NO_OWNER;
}

// NameOwnerChanged's name and new owner; false for any other message.
bool OwnerChange(DBusMessage* m, std::string* name, std::string* owner) {
    if (!dbus_message_is_signal(m, kDBus, "NameOwnerChanged")) return false;
    const char* sender = dbus_message_get_sender(m);
    // Another client could send a signal of the same name, so a sender other than the bus itself
    // is refused. A message without a sender passes.
    if (sender && std::string(sender) != kDBus) return false;
    const char *n = nullptr, *from = nullptr, *to = nullptr;
    if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &n, DBUS_TYPE_STRING, &from, DBUS_TYPE_STRING,
                               &to, DBUS_TYPE_INVALID))
        return false;
    *name = n ? n : "";
    *owner = to ? to : "";
    return true;
}

} // namespace

// ---- Message ----

Message Message::Adopt(DBusMessage* m) {
    // Takes over the caller's reference, while Ref adds one of its own. Adopting a message that
    // libdbus still owns would release it once too often.
    Message r;
    r.m_ = m;
    return r;
}

Message Message::Ref(DBusMessage* m) {
    Message r;
    r.m_ = m ? dbus_message_ref(m) : nullptr;
    return r;
}

Message Message::MethodCall(const char* destination, const char* path, const char* interface,
                            const char* method) {
    if (!ThreadsReady()) return {};
    // libdbus treats malformed names as a caller's bug and may warn or abort. They are checked
    // first and give an empty Message, which SendNow later answers with an invalid-arguments
    // error.
    if (!path || !dbus_validate_path(path, nullptr) || !method || !dbus_validate_member(method, nullptr) ||
        (destination && !dbus_validate_bus_name(destination, nullptr)) ||
        (interface && !dbus_validate_interface(interface, nullptr)))
        return {};
    return Adopt(dbus_message_new_method_call(destination, path, interface, method));
}

Message Message::Signal(const char* path, const char* interface, const char* member) {
    if (!ThreadsReady()) return {};
    if (!path || !dbus_validate_path(path, nullptr) || !interface ||
        !dbus_validate_interface(interface, nullptr) || !member || !dbus_validate_member(member, nullptr))
        return {};
    return Adopt(dbus_message_new_signal(path, interface, member));
}

Message::Message(const Message& o) : m_(o.m_ ? dbus_message_ref(o.m_) : nullptr) {}
Message::Message(Message&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
// Taking the argument by value serves copy and move alike; the old message leaves with `o`, whose
// destructor releases it.
Message& Message::operator=(Message o) noexcept {
    std::swap(m_, o.m_);
    return *this;
}
Message::~Message() {
    if (m_) dbus_message_unref(m_);
}

void Message::Append(const std::function<void(DBusMessageIter*)>& args) {
    // An empty message skips the arguments, so callers can build and send without testing each
    // step.
    if (!m_) return;
    DBusMessageIter it;
    dbus_message_iter_init_append(m_, &it);
    args(&it);
}

bool CallReply::Absent() const {
    return IsAbsentError(error);
}

// ---- The connection ----

struct Connection::Impl {
    // `due` matters for Call and `task` for Task only; a default Work is a plain Send.
    struct Work {
        enum Kind { Send, Call, Task } kind = Send;
        Message message;
        BusClock::time_point due;
        ReplyHandler done;
        std::function<void()> task;
    };
    // A call that was sent and awaits its reply. The destination is kept because an error reply
    // doesn't tell Finish which name was called.
    struct Open {
        BusClock::time_point due;
        ReplyHandler done;
        std::string destination;
    };
    // libdbus gives only an interval; the moment it runs out is tracked here.
    struct Timer {
        DBusTimeout* timeout;
        BusClock::time_point due;
    };

    std::string address;
    bool bus = true;
    int wake = -1;
    std::thread thread;

    // Guarded by `lock`.
    mutable std::mutex lock;
    std::deque<Work> queue;
    // One slot per key: a newer message replaces an unsent older one.
    std::map<std::string, Message> latest;
    std::set<std::string> absent;
    std::string uniqueName;
    bool stopping = false;
    bool dead = false;

    // Handlers (see the threading story).
    std::recursive_mutex handling;
    std::mutex handlersLock;
    std::map<int, Handler> handlers;
    std::map<int, std::string> watchedNames; // WatchName's handlers: id -> name
    int nextId = 1;

    // The bus thread's own.
    DBusConnection* c = nullptr;
    std::vector<DBusWatch*> watches;
    std::vector<Timer> timers;
    std::map<dbus_uint32_t, Open> open;
    // Names are added and not taken out, so each gets a single match for the life of the
    // connection.
    std::set<std::string> absentWatched; // names whose owner changes we asked for

    ~Impl() {
        // The thread's lambda shares ownership of Impl, so the descriptor can't close while Run
        // still polls it.
        if (wake >= 0) ::close(wake);
    }

    void Wake() {
        // An eventfd adds up what is written, so several wake-ups before the next poll are cleared
        // by one read.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }
    void Queue(Work w) {
        {
            // The work must be in the queue before the wake-up, or the bus thread could find
            // nothing and go back to sleep.
            std::lock_guard<std::mutex> g(lock);
            queue.push_back(std::move(w));
        }
        Wake();
    }

    // ---- libdbus's watches and time-outs ----
    static dbus_bool_t AddWatch(DBusWatch* w, void* data) {
        static_cast<Impl*>(data)->watches.push_back(w);
        return TRUE;
    }
    static void RemoveWatch(DBusWatch* w, void* data) { std::erase(static_cast<Impl*>(data)->watches, w); }
    static void ToggleWatch(DBusWatch*, void*) {} // read at each poll
    static dbus_bool_t AddTimer(DBusTimeout* t, void* data) {
        static_cast<Impl*>(data)->timers.push_back(
            {t, BusClock::now() + std::chrono::milliseconds(dbus_timeout_get_interval(t))});
        return TRUE;
    }
    static void RemoveTimer(DBusTimeout* t, void* data) {
        std::erase_if(static_cast<Impl*>(data)->timers, [t](const Timer& x) { return x.timeout == t; });
    }
    // libdbus toggles a time-out when it is switched on or off or its interval changes; the new
    // interval counts from now.
    static void ToggleTimer(DBusTimeout* t, void* data) {
        for (auto& x : static_cast<Impl*>(data)->timers)
            if (x.timeout == t)
                x.due = BusClock::now() + std::chrono::milliseconds(dbus_timeout_get_interval(t));
    }

    // ---- The bus thread ----
    void Run();
    bool Connect();
    void TakeWork();
    void SendNow(Work& w);
    void Finish(dbus_uint32_t serial, CallReply r);
    void ExpireCalls();
    void PollOnce(int timeoutMs);
    void DispatchAll();
    void FailEverything();
    void Flush();
    void MarkAbsent(const std::string& name);
    static DBusHandlerResult Filter(DBusConnection*, DBusMessage* m, void* self);
    DBusHandlerResult Handle(DBusMessage* m);
    bool Stopping() {
        std::lock_guard<std::mutex> g(lock);
        return stopping;
    }
};

bool Connection::Impl::Connect() {
    DBusError err;
    dbus_error_init(&err);
    // A private connection is not shared with other users of libdbus in the process, so this code
    // may close it.
    c = dbus_connection_open_private(address.c_str(), &err);
    dbus_error_free(&err);
    if (!c) return false;
    // Losing the bus must not end the process; Run turns the loss into error replies instead.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // libdbus reports the watches it already has through AddWatch during this call, so the first
    // poll knows the socket.
    if (!dbus_connection_set_watch_functions(c, &AddWatch, &RemoveWatch, &ToggleWatch, this, nullptr) ||
        !dbus_connection_set_timeout_functions(c, &AddTimer, &RemoveTimer, &ToggleTimer, this, nullptr) ||
        !dbus_connection_add_filter(c, &Filter, this, nullptr)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
        return false;
    }
    // A direct peer has no bus to greet, so uniqueName stays empty there.
    if (!bus) return true;
    // Hello goes first; what others queued meanwhile follows it in the same stream.
    Work hello;
    hello.kind = Work::Call;
    hello.message = Message::MethodCall(kDBus, kDBusPath, kDBus, "Hello");
    hello.due = BusClock::now() + std::chrono::milliseconds(kDefaultTimeoutMs);
    // Hello is an ordinary open call: Connect returns before the bus answers, and uniqueName is
    // empty until this handler runs.
    hello.done = [this](const CallReply& r) {
        const std::string name = r.Ok() ? FirstString(r.message.get()) : std::string();
        if (name.empty()) {
            dbus_connection_close(c); // seen as the loss of the connection
            return;
        }
        dbus_bus_set_unique_name(c, name.c_str());
        std::lock_guard<std::mutex> g(lock);
        uniqueName = name;
    };
    SendNow(hello);
    return true;
}

// A call that can't go out is answered here at once: empty message, destination known to be
// absent, or no memory. Otherwise its handler moves into `open` and waits for Finish.
void Connection::Impl::SendNow(Work& w) {
    DBusMessage* m = w.message.get();
    if (!m) {
        if (w.done) w.done(Failure(DBUS_ERROR_INVALID_ARGS, "not a valid message"));
        return;
    }
    const int type = dbus_message_get_type(m);
    // Only method calls are held back for an absent destination; signals and replies go out
    // regardless.
    const char* d = type == DBUS_MESSAGE_TYPE_METHOD_CALL ? dbus_message_get_destination(m) : nullptr;
    const std::string destination = d ? d : "";
    bool isAbsent = false;
    if (!destination.empty()) {
        std::lock_guard<std::mutex> g(lock);
        isAbsent = absent.count(destination) != 0;
    }
    if (isAbsent) { // known: costs nothing
        if (w.done) w.done(Failure(DBUS_ERROR_SERVICE_UNKNOWN, "The name " + destination + " is not owned"));
        return;
    }
    // Nobody waits for the answer to a plain Send, so the receiver is told not to write one.
    if (w.kind == Work::Send && type == DBUS_MESSAGE_TYPE_METHOD_CALL) dbus_message_set_no_reply(m, TRUE);
    dbus_uint32_t serial = 0;
    if (!dbus_connection_send(c, m, &serial)) {
        if (w.done) w.done(Failure(DBUS_ERROR_NO_MEMORY, "the message could not be queued"));
        return;
    }
    // Registering after the send loses no reply, since replies are dispatched on this same thread.
    if (w.kind == Work::Call) open[serial] = {w.due, std::move(w.done), destination};
}

void Connection::Impl::TakeWork() {
    std::deque<Work> work;
    std::vector<Message> progress;
    {
        std::lock_guard<std::mutex> g(lock);
        // Swapping lets tasks and handlers run without `lock`, so they may queue more work; that
        // waits for the next round, which its wake-up brings on.
        work.swap(queue);
    }
    for (auto& w : work)
        if (w.kind == Work::Task) {
            w.task();
        } else if (w.kind == Work::Call && BusClock::now() >= w.due) {
            // The time-out counts from the moment of queueing, so a call that expired in the queue
            // is not sent at all.
            if (w.done) w.done(Failure(DBUS_ERROR_NO_REPLY, "no reply within the time-out"));
        } else {
            SendNow(w);
        }
    // Progress goes out only once the bus took everything written before it.
    if (!dbus_connection_has_messages_to_send(c)) {
        std::lock_guard<std::mutex> g(lock);
        // While older bytes wait, SendLatest keeps replacing the slot: 10, 11 and 12 percent under
        // one key may leave as just 12.
        for (auto& [key, m] : latest)
            progress.push_back(std::move(m));
        latest.clear();
    }
    for (auto& m : progress)
        dbus_connection_send(c, m.get(), nullptr);
}

void Connection::Impl::Finish(dbus_uint32_t serial, CallReply r) {
    auto it = open.find(serial);
    if (it == open.end()) return;
    // Moved out and erased before anything else runs, so a call is answered once, whatever
    // MarkAbsent adds to `open`.
    Open o = std::move(it->second);
    open.erase(it);
    // The bus itself answers GetNameOwner with "no owner" about the name asked for, so its own
    // name must not be marked. Unique names such as ":1.42" are left out too.
    if (!r.Ok() && r.Absent() && !o.destination.empty() && o.destination != kDBus && o.destination[0] != ':')
        MarkAbsent(o.destination);
    if (o.done) o.done(r);
}

void Connection::Impl::MarkAbsent(const std::string& name) {
    {
        std::lock_guard<std::mutex> g(lock);
        absent.insert(name);
    }
    // The owner changes clear it; the question after the match closes the gap before it.
    if (absentWatched.insert(name).second) {
        Work match;
        match.message = BusCall("AddMatch", OwnerRule(name));
        SendNow(match);
    }
    Work ask;
    ask.kind = Work::Call;
    ask.message = BusCall("NameHasOwner", name);
    ask.due = BusClock::now() + std::chrono::milliseconds(kNameTimeoutMs);
    // If the owner appeared after the failed call but before the match took effect, no signal
    // comes, and this answer clears the name. A negative or failed answer leaves it absent until
    // NameOwnerChanged reports an owner.
    ask.done = [this, name](const CallReply& r) {
        dbus_bool_t has = FALSE;
        if (r.Ok())
            dbus_message_get_args(r.message.get(), nullptr, DBUS_TYPE_BOOLEAN, &has, DBUS_TYPE_INVALID);
        if (!has) return;
        std::lock_guard<std::mutex> g(lock);
        absent.erase(name);
    };
    SendNow(ask);
}

void Connection::Impl::ExpireCalls() {
    const auto now = BusClock::now();
    // Finish erases from `open`, which would break a loop over it, so the serials are collected
    // first.
    std::vector<dbus_uint32_t> late;
    for (auto& [serial, o] : open)
        if (now >= o.due) late.push_back(serial);
    for (auto serial : late)
        Finish(serial, Failure(DBUS_ERROR_NO_REPLY, "no reply within the time-out"));
}

DBusHandlerResult Connection::Impl::Filter(DBusConnection*, DBusMessage* m, void* self) {
    return static_cast<Impl*>(self)->Handle(m);
}

DBusHandlerResult Connection::Impl::Handle(DBusMessage* m) {
    const int type = dbus_message_get_type(m);
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        const dbus_uint32_t serial = dbus_message_get_reply_serial(m);
        // A reply that no open call waits for, for instance one that came after its time-out, goes
        // on to the handlers below.
        if (open.count(serial)) {
            CallReply r;
            if (type == DBUS_MESSAGE_TYPE_ERROR) {
                const char* name = dbus_message_get_error_name(m);
                r.error = name && *name ? name : DBUS_ERROR_FAILED;
                DBusError err;
                dbus_error_init(&err);
                dbus_set_error_from_message(&err, m);
                r.text = err.message ? err.message : "";
                dbus_error_free(&err);
            } else {
                // libdbus owns `m` during dispatch; the extra reference lets the reply outlive it,
                // as CallPosted needs.
                r.message = Message::Ref(m);
            }
            Finish(serial, std::move(r));
            return DBUS_HANDLER_RESULT_HANDLED;
        }
    }
    // libdbus makes this signal itself when the link drops. The handlers don't see it; Run notices
    // the loss by asking the connection.
    if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) return DBUS_HANDLER_RESULT_HANDLED;
    std::string name, owner;
    // Cleared before the handlers run, so one that reacts to the new owner by calling it is not
    // refused as absent.
    if (OwnerChange(m, &name, &owner) && !owner.empty()) {
        std::lock_guard<std::mutex> g(lock);
        absent.erase(name);
    }
    // While this is held, RemoveHandler on another thread waits. Being recursive, it lets a
    // handler call RemoveHandler itself.
    std::lock_guard<std::recursive_mutex> running(handling);
    std::vector<Handler> hs;
    {
        std::lock_guard<std::mutex> g(handlersLock);
        // The handlers run from a copy without `handlersLock`, so they can add or remove handlers
        // without a deadlock or a broken iterator.
        for (auto& [id, h] : handlers)
            hs.push_back(h);
    }
    // Handlers run in order of id, and the first to return true keeps the message from the rest.
    // Observers such as WatchName's return false.
    for (auto& h : hs)
        if (h(m)) return DBUS_HANDLER_RESULT_HANDLED;
    // For a method call this makes libdbus send the caller an "unknown method" error.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Connection::Impl::PollOnce(int timeoutMs) {
    // The wake-up descriptor takes slot 0, so polled[i] belongs to fds[i + 1].
    std::vector<pollfd> fds{{wake, POLLIN, 0}};
    std::vector<DBusWatch*> polled;
    for (DBusWatch* w : watches) {
        // libdbus enables its writing watch only while it has something to write; polling it
        // otherwise would return at once, again and again.
        if (!dbus_watch_get_enabled(w)) continue;
        const unsigned flags = dbus_watch_get_flags(w);
        short events = 0;
        if (flags & DBUS_WATCH_READABLE) events |= POLLIN;
        if (flags & DBUS_WATCH_WRITABLE) events |= POLLOUT;
        fds.push_back({dbus_watch_get_unix_fd(w), events, 0});
        polled.push_back(w);
    }
    const auto now = BusClock::now();
    auto until = [&](BusClock::time_point due) {
        // The added millisecond makes up for the rounding down: 4.6 ms left gives 5, so poll
        // doesn't wake just short of the deadline and spin.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
        // A negative time-out means no limit, so the first deadline replaces it and later ones can
        // only shorten it: -1 with deadlines in 300 and 120 ms gives 301, then 121. An overdue one
        // gives 0.
        timeoutMs =
            timeoutMs < 0 ? int(std::max<long long>(0, ms)) : int(std::clamp<long long>(ms, 0, timeoutMs));
    };
    for (auto& [serial, o] : open)
        until(o.due);
    for (auto& t : timers)
        if (dbus_timeout_get_enabled(t.timeout)) until(t.due);
    // An interrupted poll simply returns; the loops that call this come round again.
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0) return;
    if (fds[0].revents & POLLIN) {
        // Reading sets the counter back to zero; otherwise the next poll would return immediately.
        std::uint64_t n;
        [[maybe_unused]] ssize_t r = ::read(wake, &n, sizeof n);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const short re = fds[i + 1].revents;
        if (!re) continue;
        // Handling one watch may remove another.
        if (std::find(watches.begin(), watches.end(), polled[i]) == watches.end()) continue;
        unsigned flags = 0;
        if (re & POLLIN) flags |= DBUS_WATCH_READABLE;
        if (re & POLLOUT) flags |= DBUS_WATCH_WRITABLE;
        if (re & POLLERR) flags |= DBUS_WATCH_ERROR;
        if (re & POLLHUP) flags |= DBUS_WATCH_HANGUP;
        dbus_watch_handle(polled[i], flags);
    }
    // Taken anew, since the poll and the watches used up time since `now`.
    const auto after = BusClock::now();
    std::vector<DBusTimeout*> due;
    for (auto& t : timers)
        if (dbus_timeout_get_enabled(t.timeout) && after >= t.due) {
            due.push_back(t.timeout);
            // A libdbus time-out repeats until it is disabled or removed, so the next round is set
            // before this one is handled.
            t.due = after + std::chrono::milliseconds(dbus_timeout_get_interval(t.timeout));
        }
    // Handling one time-out may remove another, so each is looked up again before use.
    for (DBusTimeout* t : due)
        if (std::any_of(timers.begin(), timers.end(), [t](const Timer& x) { return x.timeout == t; }))
            dbus_timeout_handle(t);
}

void Connection::Impl::DispatchAll() {
    // Each dispatch handles at most one message; the loop ends when the queue is empty or libdbus
    // lacks memory.
    while (dbus_connection_dispatch(c) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

void Connection::Impl::FailEverything() {
    std::map<dbus_uint32_t, Open> calls;
    // The maps are emptied before any handler runs, so a call made from within a handler lands in
    // the fresh queue and is answered in the next round.
    calls.swap(open);
    std::deque<Work> work;
    {
        std::lock_guard<std::mutex> g(lock);
        // Set before the answers go out, so a handler that asks Session for a connection gets a
        // new one, not this.
        dead = true;
        work.swap(queue);
        latest.clear();
    }
    for (auto& [serial, o] : calls)
        if (o.done) o.done(Failure(DBUS_ERROR_DISCONNECTED, "the bus connection is lost"));
    // Tasks still run without a bus; calls get an error, and plain sends are dropped silently.
    for (auto& w : work)
        if (w.kind == Work::Task)
            w.task();
        else if (w.done)
            w.done(Failure(DBUS_ERROR_DISCONNECTED, "there is no bus connection"));
}

// Takes in the last queued work, then writes until nothing is left, the link drops or kFinalFlush
// has passed. Polling with the time left keeps a later call deadline from stretching the wait.
void Connection::Impl::Flush() {
    const auto end = BusClock::now() + kFinalFlush;
    TakeWork();
    while (dbus_connection_get_is_connected(c) && dbus_connection_has_messages_to_send(c)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - BusClock::now()).count();
        if (left <= 0) break;
        PollOnce(int(left));
        DispatchAll();
        TakeWork();
    }
}

void Connection::Impl::Run() {
    const bool connected = Connect();
    if (connected) {
        for (;;) {
            if (Stopping()) {
                Flush();
                break;
            }
            TakeWork();
            ExpireCalls();
            DispatchAll();
            if (!dbus_connection_get_is_connected(c)) break;
            // Messages already read into libdbus's memory make no descriptor ready, so the poll
            // must not wait while some remain. Otherwise it sleeps until a wake-up, traffic or the
            // nearest deadline.
            PollOnce(dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS ? 0 : -1);
            DispatchAll();
        }
    }
    // Without a connection every call is answered at once, until the end.
    while (!Stopping()) {
        // Runs before the wait, so work queued while connecting is answered too. Work added after
        // the swap leaves the wake-up counter set, and the poll returns at once.
        FailEverything();
        pollfd p{wake, POLLIN, 0};
        if (::poll(&p, 1, -1) > 0) {
            std::uint64_t n;
            [[maybe_unused]] ssize_t r = ::read(wake, &n, sizeof n);
        }
    }
    // Ending: calls still open are dropped unanswered.
    {
        std::lock_guard<std::mutex> g(lock);
        dead = true;
    }
    if (c) {
        dbus_connection_remove_filter(c, &Filter, this);
        // A private connection must be closed before its last reference goes.
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
    }
}

// Returns before the connection is made: null means only an empty address, no thread support or no
// descriptor. A failed connection shows later, when Alive turns false and calls get errors.
std::shared_ptr<Connection> Connection::Open(const std::string& address, bool bus) {
    if (address.empty() || !ThreadsReady()) return nullptr;
    auto impl = std::make_shared<Impl>();
    impl->address = address;
    impl->bus = bus;
    impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wake < 0) return nullptr;
    // The thread holds its own share of Impl, so Impl outlives the Connection when the destructor
    // detaches the thread.
    impl->thread = std::thread([impl] { impl->Run(); });
    return std::shared_ptr<Connection>(new Connection(impl));
}

namespace {
std::mutex g_sessionLock;
std::weak_ptr<Connection> g_session;
std::string g_sessionAddress;
} // namespace

std::shared_ptr<Connection> Connection::Session() {
    std::lock_guard<std::mutex> g(g_sessionLock);
    const std::string address = rtl::SessionBusAddress();
    // The weak pointer lets the connection end with its last user. A dead one, or one made for
    // another address, is replaced here.
    if (auto s = g_session.lock(); s && s->Alive() && address == g_sessionAddress) return s;
    auto s = Open(address, true);
    g_session = s;
    g_sessionAddress = address;
    return s;
}

// Each call opens a connection of its own, unlike Session, which shares one.
std::shared_ptr<Connection> Connection::System() {
    const char* a = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return Open(a && *a ? a : "unix:path=/var/run/dbus/system_bus_socket", true);
}

Connection::~Connection() {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        // Set before the wake-up, so the thread finds it when its poll returns.
        impl_->stopping = true;
    }
    impl_->Wake();
    // The last user may be a callback on the bus thread itself: the thread then ends on its own.
    if (impl_->thread.get_id() == std::this_thread::get_id())
        impl_->thread.detach();
    else
        impl_->thread.join();
}

std::string Connection::UniqueName() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->uniqueName;
}

bool Connection::Alive() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return !impl_->dead;
}

int Connection::AddHandler(Handler h) {
    // Only the table's lock is taken, so adding doesn't wait for running handlers.
    std::lock_guard<std::mutex> g(impl_->handlersLock);
    impl_->handlers[impl_->nextId] = std::move(h);
    return impl_->nextId++;
}

// Called from another thread, this waits until the running handlers are done, and the removed one
// doesn't run after the return. The caller must therefore hold no lock that a handler may want.
void Connection::RemoveHandler(int id) {
    std::lock_guard<std::recursive_mutex> running(impl_->handling);
    std::lock_guard<std::mutex> g(impl_->handlersLock);
    impl_->handlers.erase(id);
}

void Connection::Call(Message call, int timeoutMs, ReplyHandler done) {
    Impl::Work w;
    w.kind = Impl::Work::Call;
    w.message = std::move(call);
    // The deadline includes the time spent in the queue; zero or less means the default 25000 ms.
    w.due = BusClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs);
    w.done = std::move(done);
    impl_->Queue(std::move(w));
}

void Connection::CallPosted(Message call, int timeoutMs, ReplyHandler done) {
    if (!done) return Call(std::move(call), timeoutMs, nullptr);
    Call(std::move(call), timeoutMs,
         [queue = win::CurrentQueue(), done = std::move(done)](const CallReply& r) {
             win::QueueTask(queue, [done, r] { done(r); });
         });
}

void Connection::Send(Message m) {
    Impl::Work w;
    w.message = std::move(m);
    impl_->Queue(std::move(w));
}

void Connection::SendLatest(const std::string& key, Message m) {
    if (!m) return;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        // Nothing would send the message after the loss, so it is dropped instead of kept.
        if (impl_->dead) return;
        impl_->latest[key] = std::move(m);
    }
    impl_->Wake();
}

// Runs `fn` on the bus thread, in order with queued calls and sends, and also after the connection
// was lost.
void Connection::Later(std::function<void()> fn) {
    if (!fn) return;
    Impl::Work w;
    w.kind = Impl::Work::Task;
    w.task = std::move(fn);
    impl_->Queue(std::move(w));
}

void Connection::Reply(DBusMessage* call, const std::function<void(DBusMessageIter*)>& args) {
    if (!call || dbus_message_get_no_reply(call)) return;
    Message r = Message::Adopt(dbus_message_new_method_return(call));
    if (!r) return;
    if (args) r.Append(args);
    Send(std::move(r));
}

bool Connection::ReplyError(DBusMessage* call, const char* name, const std::string& text) {
    if (call && !dbus_message_get_no_reply(call))
        Send(Message::Adopt(dbus_message_new_error(call, name, text.c_str())));
    // The constant true lets a handler return this call's result to mark the message as handled.
    return true;
}

void Connection::AddMatch(const std::string& rule) {
    Send(BusCall("AddMatch", rule));
}

void Connection::RemoveMatch(const std::string& rule) {
    Send(BusCall("RemoveMatch", rule));
}

// `done` gets the bus's own result code, for instance 1 when the name is now owned, or -1 when the
// call failed or its reply can't be read.
void Connection::RequestName(const std::string& name, unsigned flags, std::function<void(int)> done) {
    Message m = Message::MethodCall(kDBus, kDBusPath, kDBus, "RequestName");
    m.Append([&](DBusMessageIter* it) {
        AppendString(it, name);
        dbus_uint32_t f = flags;
        dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &f);
    });
    Call(std::move(m), kNameTimeoutMs, [done = std::move(done)](const CallReply& r) {
        if (!done) return;
        dbus_uint32_t result = 0;
        if (r.Ok() &&
            dbus_message_get_args(r.message.get(), nullptr, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID))
            done(int(result));
        else
            done(-1);
    });
}

void Connection::ReleaseName(const std::string& name) {
    Send(BusCall("ReleaseName", name));
}

int Connection::WatchName(const std::string& name, std::function<void(const std::string&)> changed) {
    // Shared by the handler and the first answer below, since both report through the same
    // function.
    auto report = std::make_shared<std::function<void(const std::string&)>>(std::move(changed));
    const int id = AddHandler([name, report](DBusMessage* m) {
        std::string n, owner;
        if (OwnerChange(m, &n, &owner) && n == name) (*report)(owner);
        return false;
    });
    {
        std::lock_guard<std::mutex> g(impl_->handlersLock);
        impl_->watchedNames[id] = name;
    }
    // The order closes the gaps: the handler is in place before the match, and the match is asked
    // for before the owner. A change shows up in the answer or as a signal, perhaps in both, so
    // `changed` must bear repeats.
    AddMatch(OwnerRule(name));
    // The answer runs as the handler would: not after UnwatchName returned.
    Call(BusCall("GetNameOwner", name), kNameTimeoutMs,
         [impl = std::weak_ptr<Impl>(impl_), id, report](const CallReply& r) {
             auto i = impl.lock();
             if (!i) return;
             // With `handling` held, the handler's presence can't change between the check and the
             // report. A failed or timed-out question reports an empty owner.
             std::lock_guard<std::recursive_mutex> running(i->handling);
             {
                 std::lock_guard<std::mutex> g(i->handlersLock);
                 if (!i->handlers.count(id)) return;
             }
             (*report)(r.Ok() ? FirstString(r.message.get()) : std::string());
         });
    return id;
}

// An unknown id, or a second call with the same one, does nothing. `handlersLock` is released
// before RemoveHandler, which takes `handling` first; holding it would reverse the lock order.
void Connection::UnwatchName(int id) {
    std::string name;
    {
        std::lock_guard<std::mutex> g(impl_->handlersLock);
        auto it = impl_->watchedNames.find(id);
        if (it == impl_->watchedNames.end()) return;
        name = it->second;
        impl_->watchedNames.erase(it);
    }
    RemoveHandler(id);
    RemoveMatch(OwnerRule(name));
}

// False means only "not known to be absent"; the name may still have no owner.
bool Connection::KnownAbsent(const std::string& name) const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->absent.count(name) != 0;
}

// ---- Arguments ----

void AppendString(DBusMessageIter* it, const std::string& s) {
    // libdbus accepts only valid UTF-8, and c_str would end at an embedded NUL. Such text becomes
    // an empty string, which keeps the message's signature intact.
    const char* p =
        dbus_validate_utf8(s.c_str(), nullptr) && s.find('\0') == std::string::npos ? s.c_str() : "";
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

void AppendPath(DBusMessageIter* it, const std::string& path) {
    // "/" is the shortest valid path, so a bad one still leaves a well-formed message.
    const char* p = dbus_validate_path(path.c_str(), nullptr) ? path.c_str() : "/";
    dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
}

// `signature` must be one complete type, and `body` must append exactly that type.
void AppendVariant(DBusMessageIter* it, const char* signature,
                   const std::function<void(DBusMessageIter*)>& body) {
    DBusMessageIter v;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
    body(&v);
    dbus_message_iter_close_container(it, &v);
}

void AppendStrings(DBusMessageIter* it, const std::vector<std::string>& list) {
    DBusMessageIter a;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &a);
    for (const auto& s : list)
        AppendString(&a, s);
    dbus_message_iter_close_container(it, &a);
}

std::string FirstString(DBusMessage* m) {
    DBusMessageIter it;
    if (!m || !dbus_message_iter_init(m, &it)) return {};
    const int t = dbus_message_iter_get_arg_type(&it);
    // Any other first argument gives an empty string, which callers such as the Hello handler
    // treat as a failure.
    if (t != DBUS_TYPE_STRING && t != DBUS_TYPE_OBJECT_PATH) return {};
    const char* s = nullptr;
    dbus_message_iter_get_basic(&it, &s);
    // The text belongs to the message, so it is copied before the message can go.
    return s ? s : "";
}

} // namespace desktopbus
