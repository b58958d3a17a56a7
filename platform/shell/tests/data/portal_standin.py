# A stand-in for the desktop portal's file chooser on a private bus, for the file dialog tests.
# Usage: /usr/bin/python3 portal_standin.py LOG ADDRESS ANSWER
# ANSWER is "choose" (two files with the second filter), "cancel" (response 1) or "hold" (no
# answer until the request is closed). Each call is appended to LOG as one line of
# blank-separated words; "ready" goes to stdout once the name is owned.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log_path, address, answer = sys.argv[1], sys.argv[2], sys.argv[3]
REQUEST = "org.freedesktop.portal.Request"


def record(*words):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(" ".join(str(w) for w in words) + "\n")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        record("Close")
        self.remove_from_connection()


def describe(options):
    words = []
    for key in sorted(options):
        value = options[key]
        if key == "filters":
            value = ";".join(str(n) + "=" + ",".join(str(p) for _, p in pats) for n, pats in value)
        elif key == "current_filter":
            value = str(value[0])
        elif key == "current_folder":
            value = bytes(value).rstrip(b"\0").decode()
        elif isinstance(value, dbus.Boolean):
            value = "true" if value else "false"
        words.append(key + "=" + str(value))
    return words


class Chooser(dbus.service.Object):
    def open(self, method, parent, title, options, sender):
        record(method, "title=" + str(title), *describe(options))
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(self.connection, path)
        if answer == "choose":
            uris = dbus.Array(["file:///tmp/with%20space.mp3", "file:///tmp/b.ogg"], signature="s")
            chosen = dbus.Struct(("Ogg files", dbus.Array([(dbus.UInt32(0), "*.ogg")], signature="(us)")))
            results = {"uris": uris, "current_filter": chosen}
            GLib.idle_add(lambda: request.Response(dbus.UInt32(0), results) and False)
        elif answer == "cancel":
            GLib.idle_add(lambda: request.Response(dbus.UInt32(1), {}) and False)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.open("OpenFile", parent, title, options, sender)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.open("SaveFile", parent, title, options, sender)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Chooser(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
