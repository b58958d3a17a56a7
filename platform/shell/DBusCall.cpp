/*
 * Turns a list of Values into one D-Bus method call and its answer back into Values. Call connects
 * and registers, Append writes each argument through a message iterator, the blocking send waits,
 * and ReadReply passes the answer to ReadValues. Failures leave through one lambda that copies the
 * reason and returns false. A scope guard closes the connection, while messages are unreferenced
 * by hand on each path.
 */
#include "platform/shell/DBusCall.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/UserSession.h"

#include <cstdlib>
#include <dbus/dbus.h>
#include <mutex>

namespace shell::dbus {
namespace {

// A variable that is set but empty counts as unset. An empty result means there is no bus, which
// Call reports before it tries to connect.
std::string BusAddress(Bus bus) {
    if (bus == Bus::System) {
        const char* a = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        return a && *a ? a : "unix:path=/var/run/dbus/system_bus_socket";
    }
    return rtl::SessionBusAddress();
}

// Ties the error's message to a scope, so text from e.message must be copied before the Error is
// destroyed; Call copies it into the caller's string.
struct Error {
    DBusError e;
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    bool Set() const { return dbus_error_is_set(&e); }
};

// False means libdbus ran out of memory or the kind has no case here; Call then drops the whole
// message. libdbus takes basic values by address, hence the local variable in each case.
bool Append(DBusMessageIter* it, const Value& v) {
    switch (v.kind) {
    case Value::Kind::String:
    case Value::Kind::ObjectPath: {
        const char* s = v.text.c_str();
        return dbus_message_iter_append_basic(
            it, v.kind == Value::Kind::String ? DBUS_TYPE_STRING : DBUS_TYPE_OBJECT_PATH, &s);
    }
    case Value::Kind::Bool: {
        // dbus_bool_t is 32 bits wide, so the address of a C++ bool would make libdbus read past
        // it.
        dbus_bool_t b = v.flag ? TRUE : FALSE;
        return dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
    }
    case Value::Kind::UInt32: {
        dbus_uint32_t n = v.number;
        return dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &n);
    }
    case Value::Kind::StringArray: {
        DBusMessageIter array;
        if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array))
            return false;
        for (const std::string& s : v.texts) {
            const char* p = s.c_str();
            if (!dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &p)) {
                // An opened container must be closed or abandoned before the message is released.
                dbus_message_iter_abandon_container(it, &array);
                return false;
            }
        }
        return dbus_message_iter_close_container(it, &array);
    }
    case Value::Kind::EmptyOptions: {
        DBusMessageIter dict;
        // Opening and closing at once still records the element type, so the receiver sees a{sv}
        // with no entries.
        if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict)) return false;
        return dbus_message_iter_close_container(it, &dict);
    }
    }
    return false;
}

// Appends in argument order and leaves no gap for skipped kinds: a reply of uint32, array, string
// gives two values, the string at index 1.
void ReadValues(DBusMessageIter& it, std::vector<Value>& out) {
    do {
        int type = dbus_message_iter_get_arg_type(&it);
        if (type == DBUS_TYPE_VARIANT) {
            DBusMessageIter inner;
            dbus_message_iter_recurse(&it, &inner);
            std::vector<Value> held;
            ReadValues(inner, held);
            if (!held.empty()) out.push_back(std::move(held.front()));
            // In a do-while, continue still evaluates the condition, so the iterator moves on to
            // the next argument.
            continue;
        }
        Value v;
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
            const char* s = nullptr;
            dbus_message_iter_get_basic(&it, &s);
            v.kind = type == DBUS_TYPE_STRING ? Value::Kind::String : Value::Kind::ObjectPath;
            v.text = s ? s : "";
        } else if (type == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t b = FALSE;
            dbus_message_iter_get_basic(&it, &b);
            v = Value::Boolean(b);
        } else if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t n = 0;
            dbus_message_iter_get_basic(&it, &n);
            v = Value::UInt32(n);
        } else {
            continue;
        }
        out.push_back(std::move(v));
    } while (dbus_message_iter_next(&it));
}

void ReadReply(DBusMessage* m, std::vector<Value>& out) {
    DBusMessageIter it;
    // Init returns false for a message without arguments, and out then stays as it was.
    if (dbus_message_iter_init(m, &it)) ReadValues(it, out);
}

} // namespace

bool Call(Bus bus, const char* destination, const char* path, const char* interface, const char* method,
          const std::vector<Value>& args, std::vector<Value>* reply, int timeoutMs, std::string* error) {
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    const std::string address = BusAddress(bus);
    if (address.empty()) return fail("no bus");
    Error err;
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &err.e);
    if (!c) return fail(err.Set() ? err.e.message : "cannot connect");
    // A private connection must be closed by its owner before the last reference goes, so the
    // order of these two calls matters.
    const rtl::ScopeExit closer([c] {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    });
    // A bus that goes away must not end the process.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // The bus accepts no other call until the connection has registered and received its unique
    // name.
    if (!dbus_bus_register(c, &err.e)) return fail(err.Set() ? err.e.message : "cannot register");
    DBusMessage* m = dbus_message_new_method_call(destination, path, interface, method);
    if (!m) return fail("out of memory");
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    for (const Value& v : args)
        if (!Append(&it, v)) {
            dbus_message_unref(m);
            return fail("bad argument");
        }
    // An error reply from the service also comes back as null, with its text in err.
    DBusMessage* r = dbus_connection_send_with_reply_and_block(c, m, timeoutMs, &err.e);
    dbus_message_unref(m);
    if (!r) return fail(err.Set() ? err.e.message : "no reply");
    if (reply) ReadReply(r, *reply);
    dbus_message_unref(r);
    return true;
}

} // namespace shell::dbus
