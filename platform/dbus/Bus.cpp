#include "platform/dbus/Bus.h"

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace desktopbus {

namespace {

std::string SessionAddress() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') {
        std::string path = std::string(r) + "/bus";
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return {};
}

std::mutex g_sessionLock;
std::weak_ptr<Connection> g_session;
std::string g_sessionAddress;

} // namespace

std::shared_ptr<Connection> Connection::Open(const std::string& address) {
    if (address.empty()) return nullptr;
    static const bool threads = dbus_threads_init_default();
    if (!threads) return nullptr;
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
    if (c && !dbus_bus_register(c, &err)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
    }
    dbus_error_free(&err);
    if (!c) return nullptr;
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    std::shared_ptr<Connection> conn(new Connection);
    conn->c_ = c;
    dbus_connection_add_filter(c, &Connection::Filter, conn.get(), nullptr);
    conn->thread_ = std::thread([p = conn.get()] { p->Run(); });
    return conn;
}

std::shared_ptr<Connection> Connection::Session() {
    std::lock_guard<std::mutex> g(g_sessionLock);
    const std::string address = SessionAddress();
    if (auto s = g_session.lock(); s && address == g_sessionAddress) return s;
    auto s = Open(address);
    g_session = s;
    g_sessionAddress = address;
    return s;
}

std::shared_ptr<Connection> Connection::System() {
    const char* a = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return Open(a && *a ? a : "unix:path=/var/run/dbus/system_bus_socket");
}

Connection::~Connection() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    dbus_connection_remove_filter(c_, &Connection::Filter, this);
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
}

void Connection::Run() {
    // The time-out only bounds how long the destructor waits for the thread.
    while (!stop_.load() && dbus_connection_read_write_dispatch(c_, 100)) {
    }
}

DBusHandlerResult Connection::Filter(DBusConnection*, DBusMessage* m, void* p) {
    auto* self = static_cast<Connection*>(p);
    std::lock_guard<std::recursive_mutex> running(self->handling_);
    std::vector<Handler> hs;
    {
        std::lock_guard<std::mutex> g(self->lock_);
        for (auto& [id, h] : self->handlers_)
            hs.push_back(h);
    }
    for (auto& h : hs)
        if (h(m)) return DBUS_HANDLER_RESULT_HANDLED;
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

std::string Connection::UniqueName() const {
    const char* n = dbus_bus_get_unique_name(c_);
    return n ? n : "";
}

int Connection::AddHandler(Handler h) {
    std::lock_guard<std::mutex> g(lock_);
    handlers_[nextId_] = std::move(h);
    return nextId_++;
}

void Connection::RemoveHandler(int id) {
    std::lock_guard<std::recursive_mutex> running(handling_);
    std::lock_guard<std::mutex> g(lock_);
    handlers_.erase(id);
}

DBusMessage* Connection::Call(DBusMessage* msg, int timeoutMs, std::string* why, std::string* errorName) {
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(c_, msg, timeoutMs, &err);
    if (!reply && why) *why = err.message ? err.message : "no reply";
    if (!reply && errorName) *errorName = err.name ? err.name : "";
    dbus_error_free(&err);
    return reply;
}

void Connection::Send(DBusMessage* msg) {
    dbus_connection_send(c_, msg, nullptr);
    dbus_connection_flush(c_);
}

void Connection::Reply(DBusMessage* call, const std::function<void(DBusMessageIter*)>& args) {
    if (dbus_message_get_no_reply(call)) return;
    DBusMessage* r = dbus_message_new_method_return(call);
    if (!r) return;
    if (args) {
        DBusMessageIter it;
        dbus_message_iter_init_append(r, &it);
        args(&it);
    }
    Send(r);
    dbus_message_unref(r);
}

bool Connection::ReplyError(DBusMessage* call, const char* name, const std::string& text) {
    if (DBusMessage* r = dbus_message_new_error(call, name, text.c_str())) {
        Send(r);
        dbus_message_unref(r);
    }
    return true;
}

void AppendString(DBusMessageIter* it, const std::string& s) {
    const char* p =
        dbus_validate_utf8(s.c_str(), nullptr) && s.find('\0') == std::string::npos ? s.c_str() : "";
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

void AppendPath(DBusMessageIter* it, const std::string& path) {
    const char* p = dbus_validate_path(path.c_str(), nullptr) ? path.c_str() : "/";
    dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
}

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
    if (!dbus_message_iter_init(m, &it)) return {};
    const int t = dbus_message_iter_get_arg_type(&it);
    if (t != DBUS_TYPE_STRING && t != DBUS_TYPE_OBJECT_PATH) return {};
    const char* s = nullptr;
    dbus_message_iter_get_basic(&it, &s);
    return s ? s : "";
}

} // namespace desktopbus
