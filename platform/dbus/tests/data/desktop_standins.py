# Stand-ins for the desktop's screen saver, its media-key daemon and logind's inhibitors on a
# private bus, for the desktop-services tests.
# Usage: /usr/bin/python3 desktop_standins.py LOG ADDRESS SERVICE...
# SERVICE is "screensaver" (org.freedesktop.ScreenSaver), "mediakeys"
# (org.gnome.SettingsDaemon.MediaKeys), "logind" (org.freedesktop.login1), "watcher"
# (org.kde.StatusNotifierWatcher) or "notifications" (org.freedesktop.Notifications). Every call is
# appended to LOG as one line of blank-separated words; "ready" goes to stdout once the names
# are owned. A logind inhibitor's descriptor being closed is logged as "Released".
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log_path, address, services = sys.argv[1], sys.argv[2], sys.argv[3:]


def record(*words):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(" ".join(str(w) for w in words) + "\n")


class ScreenSaver(dbus.service.Object):
    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, who, why):
        record("Inhibit", who, why)
        return dbus.UInt32(7)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        record("UnInhibit", int(cookie))


class MediaKeys(dbus.service.Object):
    @dbus.service.method("org.gnome.SettingsDaemon.MediaKeys", in_signature="su", out_signature="")
    def GrabMediaPlayerKeys(self, app, time):
        record("GrabMediaPlayerKeys", app, int(time))

    @dbus.service.method("org.gnome.SettingsDaemon.MediaKeys", in_signature="s", out_signature="")
    def ReleaseMediaPlayerKeys(self, app):
        record("ReleaseMediaPlayerKeys", app)


class Manager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        record("Inhibit", what, who, why, mode)
        r, w = os.pipe()

        def closed(fd, cond):
            record("Released")
            os.close(fd)
            return False

        GLib.io_add_watch(r, GLib.IO_HUP, closed)
        fd = dbus.types.UnixFd(w)
        os.close(w)
        return fd


class Watcher(dbus.service.Object):
    @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s", out_signature="")
    def RegisterStatusNotifierItem(self, service):
        record("RegisterStatusNotifierItem", service)

    @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        record("RegisterStatusNotifierHost", service)


class Notifications(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        record("Notify", app, int(replaces), icon, summary, body, ",".join(actions), int(timeout))
        return dbus.UInt32(5)

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u", out_signature="")
    def CloseNotification(self, id):
        record("CloseNotification", int(id))
        self.NotificationClosed(id, dbus.UInt32(3))

    @dbus.service.signal("org.freedesktop.Notifications", signature="uu")
    def NotificationClosed(self, id, reason):
        pass


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
keep = []
if "screensaver" in services:
    keep.append(dbus.service.BusName("org.freedesktop.ScreenSaver", bus))
    keep.append(ScreenSaver(bus, "/org/freedesktop/ScreenSaver"))
if "mediakeys" in services:
    keep.append(dbus.service.BusName("org.gnome.SettingsDaemon.MediaKeys", bus))
    keep.append(MediaKeys(bus, "/org/gnome/SettingsDaemon/MediaKeys"))
if "logind" in services:
    keep.append(dbus.service.BusName("org.freedesktop.login1", bus))
    keep.append(Manager(bus, "/org/freedesktop/login1"))
if "watcher" in services:
    keep.append(dbus.service.BusName("org.kde.StatusNotifierWatcher", bus))
    keep.append(Watcher(bus, "/StatusNotifierWatcher"))
if "notifications" in services:
    keep.append(dbus.service.BusName("org.freedesktop.Notifications", bus))
    keep.append(Notifications(bus, "/org/freedesktop/Notifications"))
print("ready", flush=True)
GLib.MainLoop().run()
