#pragma once
// The XEmbed system tray (_NET_SYSTEM_TRAY_S<n>) as a tray host of platform/win: each icon is a
// small X window docked into the tray manager, on a connection of its own with its own reader
// thread, so the back end's windows and events are untouched. Buttons, double clicks (by the
// desktop's double-click time), the wheel (±120), motion and the pointer coming and going
// (NIN_POPUPOPEN, NIN_POPUPCLOSE) reach the icon's callback message; the icon's geometry is
// read back from the server. A new tray manager drops the icons and posts "TaskbarCreated".
//
// Threading: the host is called from any thread; events go up from its reader thread.

#include <memory>

namespace win {
class TrayHost;
}

namespace x11 {

// Connects to `display` (null: $DISPLAY) and installs the host, ranked after the desktop's
// StatusNotifierItem tray. Null when no server answers. The host stays until RemoveXEmbedTray.
std::shared_ptr<win::TrayHost> InstallXEmbedTray(const char* display);
void RemoveXEmbedTray();

} // namespace x11
