#include "platform/shell/ShellApi.h"

// Shut-down, restart, log-off, sleep and hibernation are logind's (org.freedesktop.login1 on
// the system bus). The calls are interactive: logind asks polkit, which may ask the user, so
// there is no privilege of ours to take first.
//
// Threading: stateless; each call opens its own connection.

#include "platform/shell/DBusCall.h"

#include <unistd.h>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// Authorization may wait for the user's answer to polkit.
constexpr int kTimeoutMs = 120000;

bool Manager(const char* method) {
    using shell::dbus::Value;
    return shell::dbus::Call(shell::dbus::Bus::System, kLogind, kManagerPath, kManager, method,
                             {Value::Boolean(true)}, nullptr, kTimeoutMs);
}

bool TerminateOwnSession() {
    using shell::dbus::Value;
    std::vector<Value> reply;
    if (!shell::dbus::Call(shell::dbus::Bus::System, kLogind, kManagerPath, kManager, "GetSessionByPID",
                           {Value::UInt32(std::uint32_t(::getpid()))}, &reply, kTimeoutMs) ||
        reply.empty() || reply[0].kind != Value::Kind::ObjectPath)
        return false;
    return shell::dbus::Call(shell::dbus::Bus::System, kLogind, reply[0].text.c_str(),
                             "org.freedesktop.login1.Session", "Terminate", {}, nullptr, kTimeoutMs);
}

} // namespace

BOOL ExitWindowsEx(UINT flags, DWORD) {
    if (flags & EWX_REBOOT) return Manager("Reboot") ? 1 : 0;
    if (flags & (EWX_POWEROFF | EWX_SHUTDOWN)) return Manager("PowerOff") ? 1 : 0;
    return TerminateOwnSession() ? 1 : 0;
}

BOOL SetSystemPowerState(BOOL suspend, BOOL) {
    return Manager(suspend ? "Suspend" : "Hibernate") ? 1 : 0;
}
