/*
 * Looks up the session's locations in the environment on each call and caches nothing; the bus
 * lookup builds on the runtime folder, so a relative XDG_RUNTIME_DIR rules out its fallback too.
 */
#include "platform/rtl/UserSession.h"

#include <sys/stat.h>

#include <cstdlib>

namespace rtl {

std::string XdgConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

std::string XdgRuntimeDir() {
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    return r && *r == '/' ? std::string(r) : std::string();
}

std::string SessionBusAddress() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const std::string run = XdgRuntimeDir(); !run.empty()) {
        const std::string path = run + "/bus";
        struct stat st;
        // stat follows symbolic links, so a link to a socket passes.
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return {};
}

} // namespace rtl
