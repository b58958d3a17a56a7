#pragma once
// The notification area, bubbles and the launcher entry over the session bus:
// - a tray host of StatusNotifierItems (org.kde.StatusNotifierWatcher): each icon owns a name
//   org.kde.StatusNotifierItem-<pid>-<n> with its object on /StatusNotifierItem, registered with
//   the watcher. Activate is a left click, SecondaryActivate a middle click, ContextMenu a right
//   click, Scroll the wheel. When a watcher comes (back) the icons count as lost and
//   "TaskbarCreated" is posted, so programs add them again.
// - balloons as org.freedesktop.Notifications bubbles; a click on one (its default action) is
//   the balloon's click.
// - the taskbar progress as com.canonical.Unity.LauncherEntry Update signals for the program's
//   desktop entry.
//
// Threading: installed and removed on the main thread; the bus thread answers the desktop and
// posts the icons' callback messages.

#include <string>

namespace desktopbus {

// Installs the three into platform/win's tray registry. False when there is no session bus.
// `desktopEntry` names the program's desktop file without ".desktop".
bool InstallTrayServices(const std::string& appName, const std::string& desktopEntry);
void RemoveTrayServices();

} // namespace desktopbus
