#!/usr/bin/python3
# A udisks2 stand-in for the device manager's tests: one block device "sdz1" on the drive
# "Stick". Unmount and Eject are written to the log; Eject also drops the device's line from the
# mount table file, as the real volume going away would. Arguments: bus address, log, mounts.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

address, log_path, mounts_path = sys.argv[1:4]
DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
ROOT = "/org/freedesktop/UDisks2"
DRIVE = ROOT + "/drives/Stick"


def log(text):
    with open(log_path, "a") as f:
        f.write(text + "\n")


class Block(dbus.service.Object):
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == "org.freedesktop.UDisks2.Block" and name == "Drive":
            return dbus.ObjectPath(DRIVE)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method("org.freedesktop.UDisks2.Filesystem", in_signature="a{sv}", out_signature="")
    def Unmount(self, options):
        log("unmount sdz1")


class Drive(dbus.service.Object):
    @dbus.service.method("org.freedesktop.UDisks2.Drive", in_signature="a{sv}", out_signature="")
    def Eject(self, options):
        log("eject Stick")
        with open(mounts_path) as f:
            lines = [l for l in f if not l.startswith("/dev/sdz1 ")]
        with open(mounts_path, "w") as f:
            f.writelines(lines)


Block(bus, ROOT + "/block_devices/sdz1")
Drive(bus, DRIVE)
bus.request_name("org.freedesktop.UDisks2")
print("ready", flush=True)
GLib.MainLoop().run()
