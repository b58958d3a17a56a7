#pragma once
// The desktop's session services a program joins at start: the idle and sleep inhibit that
// follows SetThreadExecutionState (org.freedesktop.ScreenSaver on the session bus, else logind's
// Inhibit on the system bus), and the desktop's media-key grab as the source of the core's media
// keys (org.gnome.SettingsDaemon.MediaKeys, where it runs; otherwise the back end grabs the keys),
// and the notification area, bubbles and launcher entry of StatusNotifier.h.
//
// Threading: call from the main thread, once, after the window back end is installed.

#include <string>

namespace desktopbus {

// Joins what the session offers; `appName` names the program to the desktop (the media-key
// grab, the inhibit's "who"). False when there is no session bus (nothing is installed then).
bool InstallDesktopServices(const std::string& appName);
// Leaves them again: the inhibit is released and the media keys are given back.
void RemoveDesktopServices();

} // namespace desktopbus
