# A GTK program for the drag-and-drop tests: "source X Y URI... STATUSFILE" offers the URIs as
# text/uri-list to drags started on its window (GTK sends lists over 256 KiB in INCR chunks);
# "target X Y STATUSFILE" writes the URIs dropped on it; "refuse X Y STATUSFILE" turns every
# drag down. Status lines: READY when mapped; for a source BEGIN, ACTION <n> when a target's
# answer changes the action, SENT when the data was asked for, FAILED <result>, END, and IDLE
# once the drag's XdndSelection is given up (a drag started before that loses its selection:
# GTK gives the old one up at the current time, after the new press); for a target OVER
# <action> for each answered position, GOT <uris> and FILE <path> for each; for a refusing one
# REFUSED for each position and LEFT when the drag leaves; "silent X Y STATUSFILE" takes every
# position (OVER 1) but never finishes a drop (DROPPED).
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

mode, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
status = sys.argv[-1]


def report(line):
    with open(status, "a") as f:
        f.write(line + "\n")


win = Gtk.Window(type=Gtk.WindowType.TOPLEVEL)
win.set_default_size(200, 150)
win.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label=mode))
win.add(box)
targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]
if mode == "source":
    uris = sys.argv[4:-1]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)

    def data_get(w, ctx, data, info, t):
        report("SENT")
        data.set_uris(uris)

    def begin(w, ctx):
        report("BEGIN")
        # The target's answers (XdndStatus) show as the context's action.
        ctx.connect("action-changed", lambda c, a: report("ACTION %d" % int(a)))

    def failed(w, ctx, result):
        report("FAILED %d" % int(result))
        return False

    def released():
        owner = Gdk.selection_owner_get_for_display(win.get_display(),
                                                    Gdk.Atom.intern("XdndSelection", False))
        if owner is not None:
            return True
        report("IDLE")
        return False

    def end(w, ctx):
        report("END")
        GLib.timeout_add(10, released)

    box.connect("drag-begin", begin)
    box.connect("drag-data-get", data_get)
    box.connect("drag-failed", failed)
    box.connect("drag-end", end)
elif mode == "target":
    box.drag_dest_set(Gtk.DestDefaults.ALL, targets, Gdk.DragAction.COPY)
    # Runs after GTK answered the position (XdndStatus).
    box.connect("drag-motion",
                lambda w, ctx, px, py, t: report("OVER %d" % int(ctx.get_suggested_action())) or False)
    def received(w, ctx, px, py, data, info, t):
        uris = data.get_uris() or []
        report("GOT " + " ".join(uris))
        for u in uris:
            report("FILE " + GLib.filename_from_uri(u)[0])

    box.connect("drag-data-received", received)
elif mode == "silent":
    box.drag_dest_set(0, targets, Gdk.DragAction.COPY)

    def take(w, ctx, px, py, t):
        Gdk.drag_status(ctx, Gdk.DragAction.COPY, t)
        report("OVER 1")
        return True

    box.connect("drag-motion", take)
    box.connect("drag-drop", lambda w, ctx, px, py, t: report("DROPPED") or True)
else:
    box.drag_dest_set(0, targets, Gdk.DragAction.COPY)

    def refuse(w, ctx, px, py, t):
        Gdk.drag_status(ctx, 0, t)
        report("REFUSED")
        return True

    box.connect("drag-motion", refuse)
    box.connect("drag-leave", lambda w, ctx, t: report("LEFT"))
win.connect("map-event", lambda *a: report("READY"))
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
