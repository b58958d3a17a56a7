#pragma once
// Internal to platform/dbus: one tray icon's menu as a com.canonical.dbusmenu object, which
// StatusNotifierItem hosts read to show the menu themselves (the item's Menu property names it).
//
// Threading: Set comes from any thread (the program's, through win::TraySetMenu); the host's
// calls are answered on the bus thread from the menu last set, under the object's own lock,
// which is never held while calling out. What the user does goes to `notify` on the bus thread.

#include "platform/dbus/Bus.h"
#include "platform/win/WinTray.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace desktopbus {

class DbusMenu {
public:
    // `what` is win::NIN_MENUCOMMAND (an item was clicked) or win::NIN_MENUOPEN (the menu, or a
    // sub-menu, is about to show); `id` the item's.
    using Notify = std::function<void(UINT what, std::uint16_t id)>;
    DbusMenu(std::shared_ptr<Connection> c, std::string path, Notify notify);

    const std::string& Path() const { return path_; }
    // The menu changed: hosts are told its layout did (nothing when it is the same).
    void Set(const win::TrayMenu& menu);
    // A method call on this object; false when it is not one of ours.
    bool Handle(DBusMessage* m);

private:
    bool BadArgs(DBusMessage* m, const char* what);
    bool HandleProperties(DBusMessage* m, const std::string& member);
    bool HandleLayoutCall(DBusMessage* m, const std::string& member, DBusMessageIter& it, bool args);
    bool HandleEventCall(DBusMessage* m, const std::string& member, DBusMessageIter& it, bool args);
    bool MenuEvent(dbus_int32_t id, const std::string& kind);
    std::shared_ptr<Connection> c_;
    std::string path_;
    Notify notify_;
    std::mutex lock_;
    win::TrayMenu menu_; // under lock_
    std::uint32_t revision_ = 1;
};

} // namespace desktopbus
