#pragma once
// Internal to platform/dbus: a libdbus connection served by its own thread. Incoming messages go
// to the handlers on that thread; any thread may send, or call and wait (libdbus is thread-safe
// once its threads are initialised). The shared session connection lives as long as a user holds
// it.

#include <dbus/dbus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace desktopbus {

class Connection {
public:
    // The shared session-bus connection ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus;
    // never an autolaunched bus). Null when there is none.
    static std::shared_ptr<Connection> Session();
    // A private system-bus connection ($DBUS_SYSTEM_BUS_ADDRESS, else the standard socket).
    static std::shared_ptr<Connection> System();
    ~Connection();

    DBusConnection* Raw() const { return c_; }
    std::string UniqueName() const;
    // True: the message was taken. Runs on the bus thread, with no lock of ours held.
    using Handler = std::function<bool(DBusMessage*)>;
    int AddHandler(Handler h);
    // Once it returns the handler is not running and never runs again (unless called from it).
    void RemoveHandler(int id);
    // Sends and waits; the reply (unref it) or null with the error's text in *why and its name
    // (as DBUS_ERROR_SERVICE_UNKNOWN) in *errorName.
    DBusMessage* Call(DBusMessage* msg, int timeoutMs, std::string* why = nullptr,
                      std::string* errorName = nullptr);
    void Send(DBusMessage* msg);
    // Answers a method call (nothing when the caller asked for no reply), with `args` appending
    // the return values; ReplyError answers with an error and says the message was taken.
    void Reply(DBusMessage* call, const std::function<void(DBusMessageIter*)>& args = nullptr);
    bool ReplyError(DBusMessage* call, const char* name, const std::string& text);

private:
    Connection() = default;
    static std::shared_ptr<Connection> Open(const std::string& address);
    static DBusHandlerResult Filter(DBusConnection*, DBusMessage* m, void* self);
    void Run();

    DBusConnection* c_ = nullptr;
    std::recursive_mutex handling_; // held while handlers run
    std::mutex lock_;               // guards handlers_
    std::map<int, Handler> handlers_;
    int nextId_ = 1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Appending and reading arguments. Strings that are not UTF-8 go out empty, bad paths as "/".
void AppendString(DBusMessageIter* it, const std::string& s);
void AppendPath(DBusMessageIter* it, const std::string& path);
void AppendVariant(DBusMessageIter* it, const char* signature,
                   const std::function<void(DBusMessageIter*)>& body);
void AppendStrings(DBusMessageIter* it, const std::vector<std::string>& list);
// The first argument's string (s or o), empty when it is not one.
std::string FirstString(DBusMessage* m);

} // namespace desktopbus
