#pragma once
// Which monitor holds a window, a point or a rectangle; the bounds and work area of a monitor;
// where the taskbar is and what is left beside it; whether another program runs full screen;
// where the mouse cursor is. One process-wide list of monitors, rebuilt when the desktop's
// settings or layout change and whenever a lookup misses.
//
// Monitor objects belong to the list and die when it is rebuilt: use them at once, keep none.
// The empty rectangle is the answer wherever no monitor can be found.
//
// The Linux desktop has no taskbar window: the taskbar is the panel the desktop reserves on a
// monitor, read as the widest strip between a monitor's bounds and its work area (the primary
// monitor's first).
//
// Threading: main thread only (the list is unguarded and rebuilt from the message window).

#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/foundation/VUX.Classes.h"

class TFont;
class TWinControl;

// The taskbar's edge, in the order of the shell's application-bar edges 0 to 3.
enum TTaskBarPosition { tbpLeft, tbpTop, tbpRight, tbpBottom };

class TVUXMonitor : public TObject {
    ZOLV_CLASS(TVUXMonitor, TObject)
public:
    TVUXMonitor(HMONITOR handle, Integer index) : handle_(handle), index_(index) {}

    HMONITOR Handle() const { return handle_; }
    // Its place in the list when it was added.
    Integer Index() const { return index_; }

    // Read from the system each time; nothing is cached.
    bool GetInfo(MONITORINFO& info) const;
    TRect GetBoundsRect() const;
    TRect GetWorkareaRect() const;
    bool GetPrimary() const;
    bool GetHandleIsValid() const;

private:
    HMONITOR handle_;
    Integer index_;
};

class TVUXScreenHelper : public TObject {
    ZOLV_CLASS(TVUXScreenHelper, TObject)
public:
    TVUXScreenHelper();
    ~TVUXScreenHelper() override;

    // Owning list of TVUXMonitor, empty until the first lookup.
    TVUXObjectList& Monitors() { return monitors_; }

    // Clears the list and adds every monitor of the desktop in the system's order.
    void EnumerateMonitors();
    TVUXMonitor* AddMonitor(HMONITOR handle);
    // Enumerates again once when the handle is not listed (and not null).
    TVUXMonitor* FindByHandle(HMONITOR handle);
    // The monitor nearest to the point or window.
    TVUXMonitor* FindByPoint(const TPoint& point);
    TVUXMonitor* FindByWnd(HWND wnd);
    // The first monitor with the primary flag, enumerating again once when none has it.
    TVUXMonitor* GetPrimaryMonitor();
    // Null for an index out of range; both enumerate first when the list is still empty.
    TVUXMonitor* GetMonitor(Integer index);
    Integer GetMonitorCount();

    // Of the message window: a settings or layout change rebuilds the list.
    void MessageHandler(TMessage& message, bool& handled);

private:
    TVUXMonitor* Search(HMONITOR handle) const;
    void EnsureEnumerated();
    TVUXObjectList monitors_{true};
    bool registered_ = false;
};

// The process-wide helper, created on first call, freed when the library finalizes.
TVUXScreenHelper* ScreenHelper();

TVUXMonitor* MonitorGetDefault();
// The monitor holding it (the nearest one), else the default monitor.
TVUXMonitor* MonitorGet(HWND wnd);
TVUXMonitor* MonitorGet(const TPoint& point);
// Of the rectangle's centre (each coordinate the two edges' sum halved towards zero).
TVUXMonitor* MonitorGet(const TRect& rect);
// The default monitor for an index that is negative or not below the count.
TVUXMonitor* MonitorGetByIndex(Integer index);

// The bounds of the monitor the matching MonitorGet… gives, or the empty rectangle.
TRect MonitorGetBounds(HWND wnd);
TRect MonitorGetBounds(const TPoint& point);
TRect MonitorGetBoundsByIndex(Integer index);
TRect MonitorGetDefaultBounds();
TRect MonitorGetWorkArea(const TPoint& point);
// Where a popup of `size` goes in a work area, each axis apart, as desktop menus open: from
// `start` on when it fits, else ending at `end` when that fits (above or left of the anchor),
// else clamped into the area and no bigger than it. An anchor outside the area counts as on
// its nearest edge (a tray's menu opens above the panel).
TRect PopupPlaceInWorkArea(const TRect& work, const TPoint& start, const TPoint& end, const TSize& size);

// The taskbar's rectangle and edge. Without one, the last row of the desktop and tbpBottom.
TTaskBarPosition MonitorGetTaskBarRect(TRect& rect);
TTaskBarPosition MonitorGetTaskBarRect();
// The bounds of the monitor under the point, cut at the taskbar's inner edge when the taskbar
// lies on it.
TRect MonitorGetDesktopClientArea(const TPoint& point);
// Whether the foreground window (not the desktop) covers a whole monitor, the given one when
// not null.
bool MonitorIsFullScreenApplicationRunning(TVUXMonitor* monitor = nullptr);
// The top of the parent chain of the control with the keyboard focus (its form), or null.
TWinControl* MonitorGetFocusedForm();

// The class library screen's hint font, for units that cannot include the forms (whose picture
// classes clash with the drawing layer's).
TFont* ScreenHintFont();

// The cursor in screen coordinates; (-1, -1) when it cannot be read.
TPoint MouseCursorPos();
// The system's cursor width and height.
TSize MouseCursorSize();
// The window under the cursor.
HWND MouseCurrentWindow();
