#pragma once
// Internal to platform/shell: one blocking method call on the session or system bus (libdbus,
// a private connection per call, so no state is shared with anything else in the process).
//
// The session bus is $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when it exists; no
// bus is ever started for us. The system bus is $DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket. Tests point both at a private dbus-daemon.
//
// Threading: any thread; calls do not share connections.

#include <cstdint>
#include <string>
#include <vector>

namespace shell::dbus {

enum class Bus { Session, System };

struct Value {
    enum class Kind { String, ObjectPath, Bool, UInt32, StringArray, EmptyOptions } kind = Kind::String;
    std::string text;               // String, ObjectPath
    bool flag = false;              // Bool
    std::uint32_t number = 0;       // UInt32
    std::vector<std::string> texts; // StringArray

    static Value String(std::string s) {
        Value v;
        v.text = std::move(s);
        return v;
    }
    static Value Boolean(bool b) {
        Value v;
        v.kind = Kind::Bool;
        v.flag = b;
        return v;
    }
    static Value UInt32(std::uint32_t n) {
        Value v;
        v.kind = Kind::UInt32;
        v.number = n;
        return v;
    }
    // An empty a{sv}, the options argument of many services.
    static Value EmptyOptions() {
        Value v;
        v.kind = Kind::EmptyOptions;
        return v;
    }
    static Value Strings(std::vector<std::string> list) {
        Value v;
        v.kind = Kind::StringArray;
        v.texts = std::move(list);
        return v;
    }
};

// Calls the method and waits at most timeoutMs for the answer. False when there is no bus, no
// such service or the call fails (error gets the bus's message). The reply's arguments of the
// kinds above go to *reply, a variant as the value it holds (others are skipped).
bool Call(Bus bus, const char* destination, const char* path, const char* interface, const char* method,
          const std::vector<Value>& args, std::vector<Value>* reply, int timeoutMs,
          std::string* error = nullptr);

} // namespace shell::dbus
