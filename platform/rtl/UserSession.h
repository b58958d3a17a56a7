#pragma once
// Where the user's session keeps things, read from the environment in one place: the XDG base
// folders the platform uses and the session bus's address.

#include <string>

namespace rtl {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (/tmp/.config without a home).
std::string XdgConfigHome();
// $XDG_RUNTIME_DIR when it is an absolute path, else empty.
std::string XdgRuntimeDir();
// $DBUS_SESSION_BUS_ADDRESS when set, else the per-user bus of systemd ($XDG_RUNTIME_DIR/bus)
// when that socket is there; empty when neither is (never an autolaunched bus).
std::string SessionBusAddress();

} // namespace rtl
