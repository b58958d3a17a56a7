#pragma once
// The notification area and the desktop's notifications, as the session layers provide them.
//
// The shell's Shell_NotifyIconW (platform/shell) keeps its icons here: each one lives in the
// first tray host that is available when it is added (the desktop's StatusNotifierItem watcher,
// installed by platform/dbus, before the XEmbed system tray of the X11 back end). Hosts report
// the user's mouse on an icon with PostTrayCallback, which posts the icon's callback message as
// the shell does (wParam the icon's id, the low word of lParam the mouse message; for the wheel
// the high word is the signed delta). When a tray comes back (its watcher or manager was
// restarted) every icon of that host is dropped and "TaskbarCreated" is posted to the top-level
// windows, so programs add their icons again.
//
// Threading: any thread may call; hosts may report from their own threads.

#include "platform/win/WinTypes.h"
#include "platform/win/WinUser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace win {

// Mouse messages the trays report beyond the shell's button messages.
constexpr UINT NIN_BALLOONSHOW = WM_USER + 2;
constexpr UINT NIN_BALLOONHIDE = WM_USER + 3;
constexpr UINT NIN_BALLOONTIMEOUT = WM_USER + 4;
constexpr UINT NIN_BALLOONUSERCLICK = WM_USER + 5;
constexpr UINT NIN_POPUPOPEN = WM_USER + 6;  // the pointer came onto the icon
constexpr UINT NIN_POPUPCLOSE = WM_USER + 7; // and left it
// From trays that show the icon's menu themselves (TraySetMenu): an item was chosen (the high
// word of lParam is its id), or the menu (or the sub-menu of the id in the high word, 0 for the
// menu itself) is about to show, so the program may bring it up to date.
constexpr UINT NIN_MENUCOMMAND = WM_USER + 8;
constexpr UINT NIN_MENUOPEN = WM_USER + 9;

struct TrayIconData {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0; // 0: no callbacks
    UnicodeString tip;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // premultiplied ARGB, rows top-down
};

// One item of an icon's menu as a tray shows it.
struct TrayMenuItem {
    enum class Toggle : std::uint8_t { None, Check, Radio };
    std::uint16_t id = 0; // 1 … 65535, one per item of the menu: what NIN_MENUCOMMAND names
    UnicodeString label;  // '&' marks the access key ("&&" is an ampersand)
    bool separator = false, enabled = true, visible = true;
    Toggle toggle = Toggle::None;
    bool checked = false;
    std::vector<std::uint8_t> iconPng;  // the item's picture as PNG; empty for none
    std::vector<TrayMenuItem> children; // a sub-menu
};
using TrayMenu = std::vector<TrayMenuItem>;

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Whether the desktop has this kind of tray right now.
    virtual bool Available() = 0;
    virtual bool Add(const TrayIconData& icon) = 0;
    virtual bool Modify(const TrayIconData& icon) = 0;
    virtual void Remove(HWND hwnd, UINT id) = 0;
    // Where the icon shows on the screen; false when the host cannot tell.
    virtual bool Geometry(HWND hwnd, UINT id, RECT* out) { return false; }
    // The icon's menu, for a tray that shows it itself (false: the program shows its own on
    // the right button).
    virtual bool SetMenu(HWND hwnd, UINT id, const TrayMenu& menu) { return false; }
};

enum class BalloonIcon { None, Info, Warning, Error };

struct BalloonData {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    UnicodeString title, text;
    BalloonIcon icon = BalloonIcon::None;
    UINT timeoutMs = 0; // 0: the desktop's default
    // The program's picture for the bubble (its tray icon's): premultiplied ARGB, rows top-down.
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// The desktop's notification bubbles. A click on one is reported as NIN_BALLOONUSERCLICK, its
// closing otherwise as NIN_BALLOONTIMEOUT.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual bool Show(const BalloonData& balloon) = 0;
    // Closes the icon's bubble, if one shows.
    virtual void Hide(HWND hwnd, UINT id) = 0;
};

// The taskbar entry's progress (launcher entries): fraction 0..1, shown or not.
class TaskbarProgressSink {
public:
    virtual ~TaskbarProgressSink() = default;
    virtual void SetProgress(double fraction, bool visible) = 0;
};

// Hosts in the order they are tried (a lower rank first). Removing drops its icons.
void AddTrayHost(std::shared_ptr<TrayHost> host, int rank);
void RemoveTrayHost(const std::shared_ptr<TrayHost>& host);
void SetDesktopNotifier(std::shared_ptr<DesktopNotifier> notifier);
std::shared_ptr<DesktopNotifier> InstalledDesktopNotifier();
void SetTaskbarProgressSink(std::shared_ptr<TaskbarProgressSink> sink);
std::shared_ptr<TaskbarProgressSink> InstalledTaskbarProgressSink();

// The icon table behind Shell_NotifyIconW. Add fails for an icon already there or when no host
// is available; Modify and Remove fail for an unknown icon.
bool TrayAdd(const TrayIconData& icon);
bool TrayModify(const TrayIconData& icon);
bool TrayRemove(HWND hwnd, UINT id);
bool TrayGeometry(HWND hwnd, UINT id, RECT* out);
bool TrayHasIcon(HWND hwnd, UINT id);
// Hands the icon's menu to its tray; false when that tray leaves menus to the program. The
// program sends it again after each add and whenever the menu changed.
bool TraySetMenu(HWND hwnd, UINT id, const TrayMenu& menu);

// From a host: the user did something on an icon.
void PostTrayCallback(HWND hwnd, UINT callbackMessage, UINT id, UINT mouseMessage, short delta = 0);
// From a host: its tray was restarted; its icons are gone. Posts "TaskbarCreated".
void TrayRestarted(TrayHost* host);

} // namespace win
