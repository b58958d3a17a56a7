# Stand-ins for the desktop's screen saver, its media-key daemon and logind's inhibitors on a
# private bus, for the desktop-services tests.
# Usage: /usr/bin/python3 desktop_standins.py LOG ADDRESS SERVICE...
# SERVICE is "screensaver" (org.freedesktop.ScreenSaver), "mediakeys"
# (org.gnome.SettingsDaemon.MediaKeys), "logind" (org.freedesktop.login1), "watcher"
# (org.kde.StatusNotifierWatcher), "notifications" (org.freedesktop.Notifications; its
# org.zolv.TestNotifications.Invoke(id, key) sends ActionInvoked as a click would), "launcher" (a
# dock that owns com.canonical.Unity and reads the launcher entries' Update signals), "mpris" (a
# listener that logs each MPRIS PropertiesChanged as "Changed Name=value ...", the metadata as its
# title, track id and whether it has a cover) or "peer"
# (org.zolv.TestPeer: Echo answers at once, Hold when Release is called, Never never). A service
# named "slow-NAME" answers every call 2 s late (the dock takes 2 s over each signal; the
# environment's ZOLV_STANDIN_DELAY gives another number of seconds). Every call
# is appended to LOG as one line of blank-separated words; "ready" goes to stdout once the names
# are owned. A logind inhibitor's descriptor being closed is logged as "Released".
import os
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log_path, address, services = sys.argv[1], sys.argv[2], sys.argv[3:]
slow = {s[5:] for s in services if s.startswith("slow-")}
services = [s[5:] if s.startswith("slow-") else s for s in services]
delay = float(os.environ.get("ZOLV_STANDIN_DELAY", "2"))


def later(service, reply, *values):
    """Answers now, or after the delay for a slow service, without holding up the others."""
    if service not in slow:
        reply(*values)
        return
    GLib.timeout_add(int(delay * 1000), lambda: (reply(*values), False)[1])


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
    @dbus.service.method("org.gnome.SettingsDaemon.MediaKeys", in_signature="su", out_signature="",
                         async_callbacks=("reply", "error"))
    def GrabMediaPlayerKeys(self, app, time, reply, error):
        record("GrabMediaPlayerKeys", app, int(time))
        later("mediakeys", reply)

    @dbus.service.method("org.gnome.SettingsDaemon.MediaKeys", in_signature="s", out_signature="",
                         async_callbacks=("reply", "error"))
    def ReleaseMediaPlayerKeys(self, app, reply, error):
        record("ReleaseMediaPlayerKeys", app)
        later("mediakeys", reply)


class Peer(dbus.service.Object):
    held = []

    @dbus.service.method("org.zolv.TestPeer", in_signature="s", out_signature="s")
    def Echo(self, text):
        record("Echo", text)
        return text

    @dbus.service.method("org.zolv.TestPeer", in_signature="", out_signature="s",
                         async_callbacks=("reply", "error"))
    def Hold(self, reply, error):
        record("Hold")
        Peer.held.append(reply)

    @dbus.service.method("org.zolv.TestPeer", in_signature="", out_signature="")
    def Release(self):
        record("Release")
        for reply in Peer.held:
            reply("held")
        Peer.held = []

    @dbus.service.method("org.zolv.TestPeer", in_signature="", out_signature="",
                         async_callbacks=("reply", "error"))
    def Never(self, reply, error):
        record("Never")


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
        if "desktop-entry" in hints:
            record("Entry", hints["desktop-entry"])
        if "image-data" in hints:
            w, h, stride, alpha, bits, channels, data = hints["image-data"]
            record("Image", int(w), int(h), int(stride), bool(alpha), int(bits), int(channels),
                   bytes(data[:4]).hex())
        return dbus.UInt32(5)

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u", out_signature="")
    def CloseNotification(self, id):
        record("CloseNotification", int(id))
        self.NotificationClosed(id, dbus.UInt32(3))

    @dbus.service.signal("org.freedesktop.Notifications", signature="uu")
    def NotificationClosed(self, id, reason):
        pass

    @dbus.service.signal("org.freedesktop.Notifications", signature="us")
    def ActionInvoked(self, id, key):
        pass

    # The user clicks bubble ID (its action KEY): the server's own ActionInvoked.
    @dbus.service.method("org.zolv.TestNotifications", in_signature="us", out_signature="")
    def Invoke(self, id, key):
        self.ActionInvoked(id, key)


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
if "peer" in services:
    keep.append(dbus.service.BusName("org.zolv.TestPeer", bus))
    keep.append(Peer(bus, "/org/zolv/TestPeer"))
if "launcher" in services:
    keep.append(dbus.service.BusName("com.canonical.Unity", bus))

    def update(uri, props):
        record("Update", uri, float(props.get("progress", -1)))
        if "launcher" in slow:
            time.sleep(delay)

    bus.add_signal_receiver(update, signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry")
if "mpris" in services:
    def changed(interface, props, invalidated):
        words = []
        for key in sorted(props):
            value = props[key]
            if key == "Metadata":
                words.append("Metadata=%s|%s|%s" % (value.get("xesam:title", ""), value.get("mpris:trackid", ""),
                                                   "art" if "mpris:artUrl" in value else "noart"))
            else:
                words.append("%s=%s" % (key, value))
        record("Changed", *words)

    bus.add_signal_receiver(changed, signal_name="PropertiesChanged", dbus_interface="org.freedesktop.DBus.Properties",
                            path="/org/mpris/MediaPlayer2")
if "notifications" in services:
    keep.append(dbus.service.BusName("org.freedesktop.Notifications", bus))
    keep.append(Notifications(bus, "/org/freedesktop/Notifications"))
print("ready", flush=True)
GLib.MainLoop().run()
