#pragma once
// Internal to platform/dbus: a libdbus connection that one thread owns, and the calls every
// desktop service here is built on.
//
// Threading story (read this before using a Connection):
// - Each Connection has its own bus thread, and only that thread touches the libdbus connection:
//   it connects, authenticates and says Hello, writes what other threads queued, reads,
//   dispatches and runs the time-outs. No function here waits for the bus: each one queues work
//   for the bus thread and returns at once, so the UI thread never blocks on D-Bus (there is no
//   `_and_block`, no flush and no read on any other thread). Never call libdbus's connection or
//   dbus_bus_* functions yourself: use the ones below.
// - Messages are built on any thread (Message::MethodCall, Message::Signal and libdbus's append
//   functions) and handed over by Send, SendLatest or Call; the caller does not touch a message
//   after handing it over. Sends and calls of all threads go out in the order they were queued.
// - Answers come as callbacks. Call's callback runs on the bus thread; CallPosted's runs on the
//   calling thread, queued to its message queue, so that thread must keep serving messages (its
//   message loop or a message-aware wait), as the UI thread does.
// - Incoming messages go to the handlers (AddHandler) on the bus thread. Handlers and Call's
//   callbacks run with no lock of ours held, except that a running handler holds off
//   RemoveHandler: they must not wait for a thread that may be removing a handler. Post instead
//   (PostMessageW, win::QueueTask). From a handler, Reply/ReplyError answer the message.
// - Every call ends exactly once: with the reply, with the peer's or the bus's error, or with
//   DBUS_ERROR_NO_REPLY when its time-out passed. Time-outs are ours and hold: counted from the
//   moment the call is queued, also while the connection is still being made. A destination that
//   answered ServiceUnknown (or NameHasNoOwner) is remembered as absent: later calls to it are
//   answered at once with that error, with no message on the bus, until the name gets an owner
//   (the connection watches it). Without a bus (no address, refused, disconnected) every call is
//   answered with DBUS_ERROR_DISCONNECTED. Calls still open when the connection ends are dropped
//   without an answer: callbacks must not keep alive what they refer to through the connection.
// - SendLatest is for signals that only report progress: per key, at most one waits for the
//   bus. While the bus has not taken what was written earlier, a newer message replaces the
//   waiting one, so a slow bus drops stale progress instead of queueing it without bound.
// - The connection ends with its last shared_ptr (on any thread, the bus thread included): what
//   was queued is written for at most a quarter of a second more, then the bus thread ends and
//   the connection is closed.

#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desktopbus {

// One reference to a libdbus message.
class Message {
public:
    Message() = default;
    // Takes over the caller's reference / adds a reference of its own.
    static Message Adopt(DBusMessage* m);
    static Message Ref(DBusMessage* m);
    // Null when an argument is not valid (a bad path or name) or memory ran out.
    static Message MethodCall(const char* destination, const char* path, const char* interface,
                              const char* method);
    static Message Signal(const char* path, const char* interface, const char* member);
    Message(const Message& o);
    Message(Message&& o) noexcept;
    Message& operator=(Message o) noexcept;
    ~Message();

    DBusMessage* get() const { return m_; }
    explicit operator bool() const { return m_ != nullptr; }
    // Appends arguments through an iterator at the end of the message (nothing when null).
    void Append(const std::function<void(DBusMessageIter*)>& args);

private:
    DBusMessage* m_ = nullptr;
};

// How a call ended.
struct CallReply {
    Message message;   // the method return; null when the call failed
    std::string error; // the error's name when it failed, e.g. DBUS_ERROR_SERVICE_UNKNOWN,
                       // DBUS_ERROR_NO_REPLY (timed out), DBUS_ERROR_DISCONNECTED (no bus)
    std::string text;  // the error's message
    bool Ok() const { return error.empty() && message; }
    // The peer has no such service (now or since it answered so).
    bool Absent() const;
};

class Connection {
public:
    // The shared session-bus connection ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus;
    // never an autolaunched bus). Null when there is no address. It is made on the bus thread:
    // a bus that refuses shows as calls answered with DBUS_ERROR_DISCONNECTED.
    static std::shared_ptr<Connection> Session();
    // A private system-bus connection ($DBUS_SYSTEM_BUS_ADDRESS, else the standard socket).
    static std::shared_ptr<Connection> System();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The bus's name for this connection; empty until Hello was answered (always before any
    // incoming message is handled).
    std::string UniqueName() const;
    // False once the connection failed or was lost.
    bool Alive() const;

    // True: the message was taken. Runs on the bus thread.
    using Handler = std::function<bool(DBusMessage*)>;
    int AddHandler(Handler h);
    // Once it returns the handler is not running and never runs again (unless called from it).
    void RemoveHandler(int id);

    using ReplyHandler = std::function<void(const CallReply&)>;
    // A method call; `done` (may be null) runs on the bus thread. timeoutMs <= 0: 25 s.
    void Call(Message call, int timeoutMs, ReplyHandler done);
    // The same, with `done` run on the calling thread, through its message queue.
    void CallPosted(Message call, int timeoutMs, ReplyHandler done);
    // A signal, or a method call whose answer nobody wants (it goes out with no-reply set).
    void Send(Message m);
    // A progress signal: replaces the one of the same key that still waits (see above).
    void SendLatest(const std::string& key, Message m);
    // Runs `fn` on the bus thread after what was queued before it, outside any handler and with
    // no lock of ours held (a handler hands work on that may wait for RemoveHandler).
    void Later(std::function<void()> fn);
    // Answers a method call being handled (nothing when the caller asked for no reply), with
    // `args` appending the return values; ReplyError answers with an error and says the message
    // was taken.
    void Reply(DBusMessage* call, const std::function<void(DBusMessageIter*)>& args = nullptr);
    bool ReplyError(DBusMessage* call, const char* name, const std::string& text);

    // The bus daemon's part. AddMatch/RemoveMatch go out in order with everything else, so a
    // match added before a call is in force when its answers come.
    void AddMatch(const std::string& rule);
    void RemoveMatch(const std::string& rule);
    // `done` (bus thread, may be null) gets DBUS_REQUEST_NAME_REPLY_* or -1 when the call failed.
    void RequestName(const std::string& name, unsigned flags, std::function<void(int result)> done);
    void ReleaseName(const std::string& name);
    // Follows who owns `name`: `changed` runs on the bus thread with the owner's unique name
    // ("" for none), first with the owner at the time, then at each change.
    int WatchName(const std::string& name, std::function<void(const std::string& owner)> changed);
    void UnwatchName(int id);
    // A call to `name` was answered ServiceUnknown and the name has had no owner since.
    bool KnownAbsent(const std::string& name) const;

    struct Impl;

private:
    explicit Connection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    static std::shared_ptr<Connection> Open(const std::string& address, bool bus);
    std::shared_ptr<Impl> impl_;
};

// Appending and reading arguments. Strings that are not UTF-8 go out empty, bad paths as "/".
void AppendString(DBusMessageIter* it, const std::string& s);
void AppendPath(DBusMessageIter* it, const std::string& path);
void AppendVariant(DBusMessageIter* it, const char* signature,
                   const std::function<void(DBusMessageIter*)>& body);
void AppendStrings(DBusMessageIter* it, const std::vector<std::string>& list);
// The first argument's string (s or o), empty when it is not one (or there is no message).
std::string FirstString(DBusMessage* m);

} // namespace desktopbus
