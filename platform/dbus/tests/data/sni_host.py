# A StatusNotifierWatcher with a host's view of the items' menus, on a private bus, for the tray
# tests: it owns org.kde.StatusNotifierWatcher, and for each item registered it reads the item's
# Menu property and the menu's whole layout over com.canonical.dbusmenu (after AboutToShow, as a
# host does before it shows a menu), again each time the menu says its layout changed. The
# layout goes to LOG.json as a list of items: {"id", "label", "enabled", "visible", "type",
# "toggle", "state", "icon" (whether it has a picture), "children"}; every call and read is appended
# to LOG as a line. org.zolv.TestHost.Click(label) sends Event "clicked" for the item of that label
# (answering its id, -1 for none); Open() sends AboutToShow(0) again.
# Usage: /usr/bin/python3 sni_host.py LOG ADDRESS
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log_path, address = sys.argv[1], sys.argv[2]
MENU = "com.canonical.dbusmenu"


def record(*words):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(" ".join(str(w) for w in words) + "\n")


def item_of(node):
    ident, props, children = node
    entry = {
        "id": int(ident),
        "label": str(props.get("label", "")),
        "enabled": bool(props.get("enabled", True)),
        "visible": bool(props.get("visible", True)),
        "type": str(props.get("type", "standard")),
        "toggle": str(props.get("toggle-type", "")),
        "state": int(props.get("toggle-state", -1)),
        "icon": len(props.get("icon-data", [])) > 0,
        "children": [item_of(c) for c in children],
    }
    return entry


class Host:
    def __init__(self, bus):
        self.bus = bus
        self.menu = None  # (service, path)
        self.layout = []

    def watch(self, service):
        props = dbus.Interface(self.bus.get_object(service, "/StatusNotifierItem"),
                               "org.freedesktop.DBus.Properties")
        path = str(props.Get("org.kde.StatusNotifierItem", "Menu"))
        record("Menu", path)
        if path == "/NO_DBUSMENU":
            return
        self.menu = (service, path)
        self.bus.add_signal_receiver(lambda revision, parent: self.read(), signal_name="LayoutUpdated",
                                     dbus_interface=MENU, path=path)
        self.open()

    def proxy(self):
        return dbus.Interface(self.bus.get_object(*self.menu), MENU)

    def open(self):
        record("AboutToShow", bool(self.proxy().AboutToShow(0)))
        self.read()

    def read(self):
        revision, root = self.proxy().GetLayout(0, -1, dbus.Array([], signature="s"))
        self.layout = [item_of(c) for c in root[2]]
        with open(log_path + ".json", "w", encoding="utf-8") as out:
            json.dump(self.layout, out)
        record("Layout", int(revision), len(self.layout))

    def find(self, label, items=None):
        for item in self.layout if items is None else items:
            if item["label"].replace("_", "") == label:
                return item["id"]
            inner = self.find(label, item["children"])
            if inner >= 0:
                return inner
        return -1


class Watcher(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.host = host

    @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s", out_signature="")
    def RegisterStatusNotifierItem(self, service):
        record("RegisterStatusNotifierItem", service)
        GLib.idle_add(lambda: (self.host.watch(str(service)), False)[1])


class TestHost(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, "/org/zolv/TestHost")
        self.host = host

    @dbus.service.method("org.zolv.TestHost", in_signature="s", out_signature="i")
    def Click(self, label):
        ident = self.host.find(str(label))
        if ident >= 0:
            self.host.proxy().Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
        record("Click", label, ident)
        return ident

    @dbus.service.method("org.zolv.TestHost", in_signature="", out_signature="")
    def Open(self):
        self.host.open()


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
host = Host(bus)
keep = [dbus.service.BusName("org.kde.StatusNotifierWatcher", bus), Watcher(bus, host),
        dbus.service.BusName("org.zolv.TestHost", bus), TestHost(bus, host)]
print("ready", flush=True)
GLib.MainLoop().run()
