# Stand-ins for the desktop's file manager and for logind on a private bus, for the shell tests.
# Usage: /usr/bin/python3 dbus_standins.py LOG ADDRESS SERVICE...
# SERVICE is "filemanager" (org.freedesktop.FileManager1) or "logind" (org.freedesktop.login1).
# Every call is appended to LOG as one line of blank-separated words and answered as the real
# service would; "ready" goes to stdout once the names are owned.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log_path, address, services = sys.argv[1], sys.argv[2], sys.argv[3:]
SESSION = "/org/freedesktop/login1/session/_31"


def record(*words):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(" ".join(str(w) for w in words) + "\n")


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        record("ShowItems", *uris, "startup=" + startup_id)


class Manager(dbus.service.Object):
    def _power(self, name, interactive):
        record(name, bool(interactive))

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b", out_signature="")
    def PowerOff(self, interactive):
        self._power("PowerOff", interactive)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b", out_signature="")
    def Reboot(self, interactive):
        self._power("Reboot", interactive)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b", out_signature="")
    def Suspend(self, interactive):
        self._power("Suspend", interactive)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="b", out_signature="")
    def Hibernate(self, interactive):
        self._power("Hibernate", interactive)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        record("GetSessionByPID", int(pid))
        return dbus.ObjectPath(SESSION)


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Session", in_signature="", out_signature="")
    def Terminate(self):
        record("Terminate", SESSION)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
keep = []
if "filemanager" in services:
    keep.append(dbus.service.BusName("org.freedesktop.FileManager1", bus))
    keep.append(FileManager(bus, "/org/freedesktop/FileManager1"))
if "logind" in services:
    keep.append(dbus.service.BusName("org.freedesktop.login1", bus))
    keep.append(Manager(bus, "/org/freedesktop/login1"))
    keep.append(Session(bus, SESSION))
print("ready", flush=True)
GLib.MainLoop().run()
