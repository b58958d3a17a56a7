# Stand-ins for the desktop's screen saver, its media-key daemon and logind's inhibitors on a
# private bus, for the desktop-services tests.
# Usage: /usr/bin/python3 desktop_standins.py LOG ADDRESS SERVICE...
# SERVICE is "screensaver" (org.freedesktop.ScreenSaver), "mediakeys"
# (org.gnome.SettingsDaemon.MediaKeys) or "logind" (org.freedesktop.login1). Every call is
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
print("ready", flush=True)
GLib.MainLoop().run()
