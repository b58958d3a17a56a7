/*
 * Puts Win32-style tray icons, balloon tips and taskbar progress on the session bus as
 * StatusNotifierItem objects, desktop notifications and launcher entry signals.
 * InstallTrayServices makes three objects on one shared connection and hands them to the win
 * layer, which calls them from then on; RemoveTrayServices takes them out again. Requests go out
 * without waiting, and their answers come back through callbacks that hold weak pointers, so an
 * object may go while a call is pending. What the user does to an icon or a bubble arrives as a
 * bus message and is posted to the icon's window as its callback message. Begin has to run once
 * the object is made, since that is what connects it to incoming messages.
 */
#include "platform/dbus/StatusNotifier.h"

#include "platform/dbus/Bus.h"
#include "platform/dbus/DbusMenu.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinTray.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace desktopbus {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Serves both as the interface name of the items and as the first part of the bus names Add makes
// for them.
constexpr const char* kItem = "org.kde.StatusNotifierItem";
// Items share this object path, so a call is matched to its item by the bus name it was sent to
// (see Find).
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kTrayProps = "org.freedesktop.DBus.Properties";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr int kRegisterTimeoutMs = 10000;
constexpr int kNotifyTimeoutMs = 10000;

// The Win32 mouse message numbers. Calls from the tray host are turned into these, because that is
// what a window expects in its tray callback.
constexpr UINT kLButtonDown = 0x0201, kLButtonUp = 0x0202, kRButtonDown = 0x0204, kRButtonUp = 0x0205;
constexpr UINT kMButtonDown = 0x0207, kMButtonUp = 0x0208, kMouseWheel = 0x020A, kMouseHWheel = 0x020E;

std::string Utf8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// libdbus wants the address of a value of exactly the wire type; taking the number by value gives
// literals and int fields such an address.
void AppendInt(DBusMessageIter* it, dbus_int32_t n) {
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &n);
}

// a(iiay): one pixmap, ARGB32 in network byte order, not premultiplied.
void AppendPixmaps(DBusMessageIter* it, const win::TrayIconData& icon) {
    // The array is opened and closed even when the picture is empty or has too few pixels, so the
    // message keeps its signature and simply carries no pixmap.
    DBusMessageIter list;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &list);
    if (icon.width > 0 && icon.height > 0 && icon.pixels.size() >= std::size_t(icon.width) * icon.height) {
        std::vector<unsigned char> bytes;
        bytes.reserve(icon.pixels.size() * 4);
        for (std::uint32_t p : icon.pixels) {
            const std::uint32_t a = p >> 24;
            // Undoes the premultiplication, rounding to nearest: alpha 128 and colour 64 give (64
            // * 255 + 64) / 128 = 128. Alpha 0 gives 0 instead of dividing by zero, and a colour
            // larger than its alpha is held at 255.
            auto un = [a](std::uint32_t c) {
                return a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0;
            };
            // Pushing the bytes one by one as A, R, G, B gives network order whatever the byte
            // order of the machine.
            bytes.push_back(std::uint8_t(a));
            bytes.push_back(std::uint8_t(un((p >> 16) & 0xFF)));
            bytes.push_back(std::uint8_t(un((p >> 8) & 0xFF)));
            bytes.push_back(std::uint8_t(un(p & 0xFF)));
        }
        DBusMessageIter s, a;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &s);
        AppendInt(&s, icon.width);
        AppendInt(&s, icon.height);
        dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "y", &a);
        // libdbus takes the address of the pointer to the data here, not the pointer itself, hence
        // the extra variable.
        const unsigned char* data = bytes.data();
        dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_BYTE, &data, int(bytes.size()));
        dbus_message_iter_close_container(&s, &a);
        dbus_message_iter_close_container(&list, &s);
    }
    dbus_message_iter_close_container(it, &list);
}

// One tray icon as the bus sees it. Find hands out copies, so a call can be answered without the
// lock; the copy shares the menu object and keeps it alive if the icon is removed meanwhile.
struct Item {
    // Empty only in an entry Add has just made, which is how Add knows it must still give it a
    // name and a menu.
    std::string name;
    win::TrayIconData data;
    bool owned = false;             // the bus gave us the name
    std::shared_ptr<DbusMenu> menu; // its menu's object, there from the start (hosts read the path once)
};

// The tray goes by the watcher's presence, which the connection follows: Available() answers
// from it without asking. Adding asks for the item's name and registers it without waiting;
// when either fails the watcher counts as gone until its name changes hands, and the program is
// told to add its icons again ("TaskbarCreated"), so they go to the next tray.
//
// Threading: `lock_` guards the items and the watcher's state; it is never held while calling
// out (win's tray table, the connection's handlers).
class SniTray final : public win::TrayHost, public std::enable_shared_from_this<SniTray> {
public:
    SniTray(std::shared_ptr<Connection> c, std::string appName)
        : c_(std::move(c)), app_(std::move(appName)) {}
    ~SniTray() override { End(); }

    // The handler goes in before the watch, so item calls can be answered by the time a watcher is
    // reported. Both lambdas hold a bare this, which is why End must undo them before the object
    // goes.
    void Begin() {
        handler_ = c_->AddHandler([this](DBusMessage* m) { return Handle(m); });
        watch_ = c_->WatchName(kWatcher, [this](const std::string& owner) { WatcherIs(owner); });
    }
    // May run twice, from RemoveTrayServices and then from the destructor: the ids are zeroed and
    // the items swapped out, so the second run finds nothing to undo.
    void End() {
        if (watch_) c_->UnwatchName(watch_);
        if (handler_) c_->RemoveHandler(handler_);
        watch_ = handler_ = 0;
        std::map<std::pair<HWND, UINT>, Item> items;
        {
            // Taking the whole map out lets the names be released below without holding the lock.
            std::lock_guard<std::mutex> g(lock_);
            items.swap(items_);
        }
        for (auto& [k, it] : items)
            c_->ReleaseName(it.name);
    }

    bool Available() override {
        std::lock_guard<std::mutex> g(lock_);
        return usable_;
    }

    // True means only that the icon was taken on; a later refusal arrives through Failed. Adding a
    // known window and id again keeps its name and menu and renews the data.
    bool Add(const win::TrayIconData& icon) override {
        std::string name;
        bool owned;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!usable_) return false;
            auto& it = items_[{icon.hwnd, icon.id}];
            if (it.name.empty()) {
                // The number only goes up, so an icon removed and added again gets a fresh name.
                // In process 4242 the second icon is org.kde.StatusNotifierItem-4242-2 with its
                // menu at /MenuBar/2.
                ++serial_;
                it.name =
                    std::string(kItem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial_);
                // Copied because the menu callback outlives this call, and the icon reference need
                // not.
                const HWND hwnd = icon.hwnd;
                const UINT id = icon.id;
                it.menu = std::make_shared<DbusMenu>(
                    c_, "/MenuBar/" + std::to_string(serial_),
                    [self = weak_from_this(), hwnd, id](UINT what, std::uint16_t item) {
                        // The tray owns the item, the item its menu and the menu this callback: a
                        // strong pointer here would close a ring and nothing in it would be freed.
                        auto s = self.lock();
                        if (!s) return;
                        UINT callback = 0;
                        {
                            // The callback message is looked up when the event comes, not
                            // captured, since Modify or another Add may have changed it. It is
                            // copied out so that the post happens unlocked.
                            std::lock_guard<std::mutex> g(s->lock_);
                            auto found = s->items_.find({hwnd, id});
                            if (found == s->items_.end()) return;
                            callback = found->second.data.callbackMessage;
                        }
                        // The menu item's id travels in the signed 16-bit argument with its bits
                        // unchanged: 40000 goes as -25536, and the receiver gets it back by
                        // reading the value as unsigned.
                        win::PostTrayCallback(hwnd, callback, id, what, short(item));
                    });
            }
            it.data = icon;
            name = it.name;
            owned = it.owned;
        }
        // The name is already ours, for example when the icon is added again for a new watcher, so
        // only the registration has to be repeated.
        if (owned) {
            Register(name);
            return true;
        }
        // Without queueing the bus refuses at once when another process has the name, instead of
        // putting us in line for it. Any reply other than the two that mean ownership goes to
        // Failed.
        c_->RequestName(name, DBUS_NAME_FLAG_DO_NOT_QUEUE, [self = weak_from_this(), name](int r) {
            auto s = self.lock();
            if (!s) return;
            if (r != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && r != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
                return s->Failed(name);
            {
                std::lock_guard<std::mutex> g(s->lock_);
                // Searched by name and not by window and id: the icon may have been removed and
                // added again while the request was under way, and that new entry has another name
                // and its own request.
                auto it = s->Named(name);
                if (it == s->items_.end()) {
                    s->c_->ReleaseName(name); // removed meanwhile
                    return;
                }
                it->second.owned = true;
            }
            // Registration waits for the name, because the name is what the watcher is told and
            // where hosts then send their calls.
            s->Register(name);
        });
        return true;
    }

    // Compares with the stored data before overwriting it, so hosts are signalled only about what
    // changed. False means the icon is not in this tray.
    bool Modify(const win::TrayIconData& icon) override {
        bool newIcon, newTip;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = items_.find({icon.hwnd, icon.id});
            if (it == items_.end()) return false;
            auto& d = it->second.data;
            newIcon = d.pixels != icon.pixels || d.width != icon.width;
            newTip = d.tip != icon.tip;
            d = icon;
        }
        if (newIcon) Signal("NewIcon");
        // The tip is shown both as tooltip and as title, so both are announced. The signals carry
        // no value; hosts read the new one through Properties.
        if (newTip) Signal("NewToolTip"), Signal("NewTitle");
        return true;
    }

    bool SetMenu(HWND hwnd, UINT id, const win::TrayMenu& menu) override {
        std::shared_ptr<DbusMenu> object;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = items_.find({hwnd, id});
            if (it == items_.end()) return false;
            // Holding a share of the menu keeps it alive for the Set below even if the icon is
            // removed once the lock is let go.
            object = it->second.menu;
        }
        object->Set(menu);
        return true;
    }

    // No call goes to the watcher: giving up the bus name is what ends the item. If the name
    // request is still pending, its answer finds no entry and releases the name then.
    void Remove(HWND hwnd, UINT id) override {
        std::string name;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = items_.find({hwnd, id});
            if (it == items_.end()) return;
            name = it->second.name;
            items_.erase(it);
        }
        c_->ReleaseName(name);
    }

private:
    // The caller must hold lock_, and the iterator is good only while it does. Gives items_.end()
    // when no item has the name.
    std::map<std::pair<HWND, UINT>, Item>::iterator Named(const std::string& name) {
        return std::find_if(items_.begin(), items_.end(),
                            [&](const auto& e) { return e.second.name == name; });
    }
    // Success needs no action. An error or no answer within the timeout ends in Failed, which
    // drops the item.
    void Register(const std::string& name) {
        Message m = Message::MethodCall(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
        m.Append([&](DBusMessageIter* it) { AppendString(it, name); });
        c_->Call(std::move(m), kRegisterTimeoutMs, [self = weak_from_this(), name](const CallReply& r) {
            if (r.Ok()) return;
            if (auto s = self.lock()) s->Failed(name);
        });
    }
    // The name or the registration was refused: the icons go elsewhere.
    void Failed(const std::string& name) {
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = Named(name);
            // An item that is already gone says nothing about the tray, so a late failure for it
            // leaves usable_ as it is.
            if (it == items_.end()) return;
            items_.erase(it);
            // One refusal makes the whole tray unavailable: Add returns false from here on, until
            // WatcherIs reports an owner again.
            usable_ = false;
        }
        c_->ReleaseName(name);
        win::TrayRestarted(this);
    }
    // Follows the watcher's name. Going from :1.5 to no owner only marks the tray unusable; a
    // later :1.9 makes it usable and has the icons added again. As owner_ starts empty, the first
    // watcher found counts as new too.
    void WatcherIs(const std::string& owner) {
        {
            std::lock_guard<std::mutex> g(lock_);
            // Must be worked out before owner_ is overwritten, or no change would ever be seen.
            const bool changed = owner != owner_;
            owner_ = owner;
            usable_ = !owner.empty();
            if (!changed || owner.empty()) return;
        }
        // A new watcher knows none of our items: they are added again on "TaskbarCreated".
        win::TrayRestarted(this);
    }
    void Signal(const char* member) { c_->Send(Message::Signal(kItemPath, kItem, member)); }

    // The item a call is for: by the name it was sent to, else the only one.
    bool Find(DBusMessage* m, Item* out) {
        // Hosts may address the item's own name or the connection's unique name (:1.x). The second
        // fits no item, so it is accepted only while there is a single one; with two or more the
        // call cannot be placed and is turned down.
        const char* dest = dbus_message_get_destination(m);
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [k, it] : items_)
            if (dest && it.name == dest) return *out = it, true;
        if (items_.size() == 1) return *out = items_.begin()->second, true;
        return false;
    }

    // False leaves the message unanswered here, for other handlers; a call for one of our items
    // gets a reply or an error.
    bool Handle(DBusMessage* m) {
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
        const char* path = dbus_message_get_path(m);
        // A search limited to position 0, that is, a test for the prefix. Menus have a path of
        // their own, so they are told apart by path and not by destination.
        if (path && std::string(path).rfind("/MenuBar/", 0) == 0) {
            std::shared_ptr<DbusMenu> menu;
            {
                std::lock_guard<std::mutex> g(lock_);
                for (auto& [k, it] : items_)
                    if (it.menu && it.menu->Path() == path) menu = it.menu;
            }
            // Runs after the lock is released, because the menu may call back into this tray, and
            // that callback takes the same lock.
            return menu && menu->Handle(m);
        }
        if (!path || std::string(path) != kItemPath) return false;
        const char* iface = dbus_message_get_interface(m);
        const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
        Item item;
        if (!Find(m, &item)) return false;
        // Property calls come to the same path as the item's own methods, so they are split off
        // before the interface check below. D-Bus lets a caller leave the interface out; such a
        // call is taken as one of the item's methods.
        if (iface && std::string(iface) == kTrayProps) return Properties(m, member, item);
        if (iface && std::string(iface) != kItem) return false;
        const auto& d = item.data;
        // Sends one mouse message to the icon's window the way the Windows tray would. Clicks need
        // the down and up pair, since programs may act on either.
        auto post = [&](UINT msg, short delta = 0) {
            win::PostTrayCallback(d.hwnd, d.callbackMessage, d.id, msg, delta);
        };
        if (member == "Activate") {
            post(kLButtonDown), post(kLButtonUp);
        } else if (member == "SecondaryActivate") {
            post(kMButtonDown), post(kMButtonUp);
        } else if (member == "ContextMenu") {
            post(kRButtonDown), post(kRButtonUp);
        } else if (member == "Scroll") {
            dbus_int32_t delta = 0;
            const char* orientation = nullptr;
            if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_INT32, &delta, DBUS_TYPE_STRING, &orientation,
                                       DBUS_TYPE_INVALID))
                return Fail(m, DBUS_ERROR_INVALID_ARGS, "delta and orientation expected");
            // Clamped before narrowing: 40000 becomes 32767, where a bare cast would make it
            // -25536 and turn the scroll direction round.
            const short d16 = short(std::clamp<dbus_int32_t>(delta, -32768, 32767));
            post(std::string(orientation) == "horizontal" ? kMouseHWheel : kMouseWheel, d16);
        } else {
            return Fail(m, DBUS_ERROR_UNKNOWN_METHOD, "no method " + member);
        }
        // Reached by the methods handled above; the reply has no arguments and tells the caller
        // the call was taken.
        Reply(m, nullptr);
        return true;
    }

    // Answers Get and GetAll from the copied item, so no lock is held while the reply is built.
    // Other members, Set among them, are refused as read-only.
    bool Properties(DBusMessage* m, const std::string& member, const Item& item) {
        const char* iface = nullptr;
        const char* name = nullptr;
        if (member == "GetAll") {
            if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID))
                return Fail(m, DBUS_ERROR_INVALID_ARGS, "interface expected");
            Reply(m, [&](DBusMessageIter* out) {
                DBusMessageIter dict;
                dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, "{sv}", &dict);
                // Each name here must be known to Property: for an unknown one it writes nothing,
                // which would leave a dictionary entry without its value. A new property has to be
                // added in both places.
                for (const char* n : {"Category", "Id", "Title", "Status", "WindowId", "IconName",
                                      "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"}) {
                    DBusMessageIter e;
                    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
                    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &n);
                    Property(&e, n, item);
                    dbus_message_iter_close_container(&dict, &e);
                }
                dbus_message_iter_close_container(out, &dict);
            });
            return true;
        }
        if (member != "Get") return Fail(m, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
        if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                   DBUS_TYPE_INVALID))
            return Fail(m, DBUS_ERROR_INVALID_ARGS, "interface and name expected");
        Message r = Message::Adopt(dbus_message_new_method_return(m));
        bool known = false;
        // Property appends nothing for an unknown name, so the half-made reply can be dropped and
        // an error sent in its place.
        r.Append([&](DBusMessageIter* out) { known = Property(out, name, item); });
        if (known)
            c_->Send(std::move(r));
        else
            Fail(m, DBUS_ERROR_UNKNOWN_PROPERTY, std::string("no property ") + name);
        return true;
    }

    // Writes exactly one variant and returns true, or writes nothing and returns false; Get and
    // GetAll both count on this.
    bool Property(DBusMessageIter* out, const std::string& n, const Item& item) {
        const auto& d = item.data;
        auto str = [&](const std::string& s) {
            AppendVariant(out, "s", [&](DBusMessageIter* v) { AppendString(v, s); });
        };
        if (n == "Category")
            str("ApplicationStatus");
        else if (n == "Id")
            str(app_);
        else if (n == "Title")
            str(d.tip.empty() ? app_ : Utf8(d.tip));
        else if (n == "Status")
            str("Active");
        else if (n == "IconName")
            str("");
        else if (n == "WindowId")
            AppendVariant(out, "i", [](DBusMessageIter* v) { AppendInt(v, 0); });
        else if (n == "IconPixmap")
            AppendVariant(out, "a(iiay)", [&](DBusMessageIter* v) { AppendPixmaps(v, d); });
        else if (n == "ItemIsMenu")
            AppendVariant(out, "b", [](DBusMessageIter* v) {
                // A boolean is 32 bits wide in libdbus, so it must be read from a dbus_bool_t; the
                // address of a C++ bool would be too small.
                dbus_bool_t f = FALSE;
                dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &f);
            });
        else if (n == "Menu")
            AppendVariant(out, "o", [&](DBusMessageIter* v) {
                // The value is typed as an object path, which may not be empty, so an item without
                // a menu still names a valid path.
                AppendPath(v, item.menu ? item.menu->Path() : std::string("/NO_DBUSMENU"));
            });
        else if (n == "ToolTip")
            AppendVariant(out, "(sa(iiay)ss)", [&](DBusMessageIter* v) {
                // The fields are icon name, pixmaps, title and text, in that order; the tip goes
                // into the title.
                DBusMessageIter s;
                dbus_message_iter_open_container(v, DBUS_TYPE_STRUCT, nullptr, &s);
                AppendString(&s, "");
                AppendPixmaps(&s, win::TrayIconData{});
                AppendString(&s, Utf8(d.tip));
                AppendString(&s, "");
                dbus_message_iter_close_container(v, &s);
            });
        else
            return false;
        return true;
    }

    void Reply(DBusMessage* m, const std::function<void(DBusMessageIter*)>& args) { c_->Reply(m, args); }
    // Returns a bool so that callers can send the error and leave Handle in one statement.
    bool Fail(DBusMessage* m, const char* name, const std::string& text) {
        return c_->ReplyError(m, name, text);
    }

    std::shared_ptr<Connection> c_;
    std::string app_;
    // Ids from the connection; 0 means not registered.
    int handler_ = 0, watch_ = 0;
    std::mutex lock_;
    // Keyed by window and id, the pair by which a Win32 program names its tray icon.
    std::map<std::pair<HWND, UINT>, Item> items_;
    std::string owner_;   // the watcher's unique name
    bool usable_ = false; // it is there and took our items
    unsigned serial_ = 0;
};

// (iiibiiay): width, height, row stride, alpha, bits per sample, channels and the straight RGBA
// bytes of the bubble's picture.
void AppendImageData(DBusMessageIter* it, const win::BalloonData& b) {
    DBusMessageIter s, a;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
    // Rows follow one another without padding, so a picture 48 pixels wide has a stride of 192
    // bytes.
    dbus_int32_t w = b.width, h = b.height, stride = b.width * 4, bits = 8, channels = 4;
    dbus_bool_t alpha = TRUE;
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &w);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &h);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &stride);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_BOOLEAN, &alpha);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &bits);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &channels);
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        // The loop reads width times height pixels unchecked; Show offers the picture only after
        // testing that there are that many.
        const std::uint32_t p = b.pixels[i], alphaByte = p >> 24;
        auto straight = [alphaByte](std::uint32_t c) {
            return std::uint8_t(
                alphaByte ? std::min<std::uint32_t>(255, (c * 255 + alphaByte / 2) / alphaByte) : 0);
        };
        // The order here is R, G, B, A, unlike the pixmaps of the tray item, where alpha comes
        // first. The pixel 0x80402000 becomes the bytes 80 40 00 80.
        bytes.push_back(straight((p >> 16) & 0xFF));
        bytes.push_back(straight((p >> 8) & 0xFF));
        bytes.push_back(straight(p & 0xFF));
        bytes.push_back(std::uint8_t(alphaByte));
    }
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "y", &a);
    const unsigned char* data = bytes.data();
    dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_BYTE, &data, int(bytes.size()));
    dbus_message_iter_close_container(&s, &a);
    dbus_message_iter_close_container(it, &s);
}

// Bubble bodies may be read as markup by the server: the text is escaped so it shows as given.
std::string EscapeMarkup(const std::string& s) {
    // One pass over the input, so the ampersands it adds are not escaped again: a&b becomes
    // a&amp;b. Going by bytes is fine for UTF-8, whose multibyte sequences contain none of these
    // three characters.
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A bubble goes out without waiting; its id comes with the answer, and a Hide asked for
// meanwhile closes it then.
//
// Threading: `lock_` guards the tables; never held while calling out.
class BusNotifier final : public win::DesktopNotifier, public std::enable_shared_from_this<BusNotifier> {
public:
    BusNotifier(std::shared_ptr<Connection> c, std::string appName, std::string desktopEntry)
        : c_(std::move(c)), app_(std::move(appName)), entry_(std::move(desktopEntry)) {}
    // The handler holds a bare this, so it must be gone before the members are.
    ~BusNotifier() override {
        if (handler_) c_->RemoveHandler(handler_);
        c_->RemoveMatch(kRule);
    }
    void Begin() {
        // The bus delivers broadcast signals only to connections that asked for them, so without
        // this rule clicks and closings would not be heard of.
        c_->AddMatch(kRule);
        handler_ = c_->AddHandler([this](DBusMessage* m) { return Handle(m); });
    }

    // False only when the connection already knows there is no notification server. True means the
    // request is on its way; whether a bubble came of it is seen in Shown.
    bool Show(const win::BalloonData& b) override {
        if (c_->KnownAbsent(kNotifications)) return false;
        // 0 asks the server for a new bubble. If this icon has one on show, its id is sent instead
        // and the new text takes its place.
        dbus_uint32_t replaces = 0;
        std::uint64_t ticket;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto& [id, o] : shown_)
                if (o.hwnd == b.hwnd && o.id == b.id) replaces = id;
            // Numbered under the same lock that Hide takes, so a Show and a Hide from different
            // threads have a definite order.
            ticket = ++tickets_;
        }
        Message m = Message::MethodCall(kNotifications, kNotificationsPath, kNotifications, "Notify");
        // Arguments are appended in the order of the Notify signature: program, replaced id, icon,
        // title, body, actions, hints, timeout. The order may not change.
        m.Append([&](DBusMessageIter* it) {
            AppendString(it, app_);
            dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &replaces);
            using K = win::BalloonIcon;
            AppendString(it, b.icon == K::Info      ? "dialog-information"
                             : b.icon == K::Warning ? "dialog-warning"
                             : b.icon == K::Error   ? "dialog-error"
                                                    : "");
            AppendString(it, Utf8(b.title));
            // Only the body is escaped: servers take the title as plain text, and escapes would
            // show up in it.
            AppendString(it, EscapeMarkup(Utf8(b.text)));
            // Actions are pairs of key and label. The key "default" stands for a click on the
            // bubble itself, which comes back as ActionInvoked.
            AppendStrings(it, {"default", "Open"});
            // The program's own picture (its tray icon's) and its desktop entry, so the server
            // shows whose bubble it is.
            DBusMessageIter hints;
            dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &hints);
            auto hint = [&](const char* key, const char* signature,
                            const std::function<void(DBusMessageIter*)>& body) {
                DBusMessageIter e;
                dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
                dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
                AppendVariant(&e, signature, body);
                dbus_message_iter_close_container(&hints, &e);
            };
            if (!entry_.empty())
                hint("desktop-entry", "s", [&](DBusMessageIter* v) { AppendString(v, entry_); });
            // AppendImageData relies on this test for its reads; without a complete picture the
            // hint is left out.
            if (b.width > 0 && b.height > 0 &&
                b.pixels.size() >= std::size_t(b.width) * std::size_t(b.height))
                hint("image-data", "(iiibiiay)", [&](DBusMessageIter* v) { AppendImageData(v, b); });
            dbus_message_iter_close_container(it, &hints);
            // -1 leaves the time to the server. A plain 0 would ask for a bubble that never
            // expires, so it is not passed on, and values above 0x7FFFFFFF are cut to that so they
            // do not turn negative.
            dbus_int32_t timeout = b.timeoutMs ? dbus_int32_t(std::min<UINT>(b.timeoutMs, 0x7FFFFFFF)) : -1;
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &timeout);
        });
        // Copied into the callback, because the balloon data need not live until the answer. The
        // server's name is filled in by Shown.
        const Owner owner{b.hwnd, b.id, b.callbackMessage, {}};
        c_->Call(std::move(m), kNotifyTimeoutMs,
                 [self = weak_from_this(), owner, replaces, ticket](const CallReply& r) {
                     if (auto s = self.lock()) s->Shown(r, owner, replaces, ticket);
                 });
        return true;
    }

    // Closes the bubble on show and also marks those not yet answered. The entry stays in shown_
    // until the server reports the closing, so the program still gets its message.
    void Hide(HWND hwnd, UINT id) override {
        dbus_uint32_t which = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto& [n, o] : shown_)
                if (o.hwnd == hwnd && o.id == id) which = n;
            hidden_[{hwnd, id}] = tickets_; // bubbles still on their way close when they come
        }
        if (which) Close(which);
    }

private:
    static constexpr const char* kRule =
        "type='signal',interface='org.freedesktop.Notifications',path='/org/freedesktop/Notifications'";
    struct Owner {
        HWND hwnd;
        UINT id;
        UINT callback;
        std::string server; // the unique name that gave the bubble its id
    };
    // Only asks the server. The cleanup and the message to the window follow from the
    // NotificationClosed signal in Handle.
    void Close(dbus_uint32_t which) {
        Message m =
            Message::MethodCall(kNotifications, kNotificationsPath, kNotifications, "CloseNotification");
        m.Append(
            [which](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &which); });
        c_->Send(std::move(m));
    }
    void Shown(const CallReply& r, Owner o, dbus_uint32_t replaces, std::uint64_t ticket) {
        // Stays 0 on an error reply or an unexpected answer; servers do not give out 0 as an id,
        // so it means there is no bubble.
        dbus_uint32_t id = 0;
        if (r.Ok()) dbus_message_get_args(r.message.get(), nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        // The call went to the well-known name, but the reply carries the sender's unique name,
        // the one its later signals will carry too.
        const char* sender = r.message.get() ? dbus_message_get_sender(r.message.get()) : nullptr;
        if (!id || !sender) return;
        o.server = sender;
        bool hide;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Erased before the new entry is stored, because the server may answer with the same
            // id; the other way round the new entry would be lost.
            if (replaces) shown_.erase(replaces);
            shown_[id] = o;
            auto h = hidden_.find({o.hwnd, o.id});
            // A Hide covers tickets up to the one it saw: if Show took 4 and Hide then stored 4,
            // the bubble closes on arrival, while the next one, with ticket 5, stays.
            hide = h != hidden_.end() && h->second >= ticket;
        }
        // Posted before the close, so the window hears of the showing before the hiding.
        win::PostTrayCallback(o.hwnd, o.callback, o.id, win::NIN_BALLOONSHOW);
        if (hide) Close(id);
    }
    // Turns the server's signals into balloon messages. It returns false even for bubbles of ours,
    // so other handlers see the signals as well.
    bool Handle(DBusMessage* m) {
        // Reason 3 is a bubble closed by CloseNotification, reported as hidden; other reasons,
        // such as expiry or dismissal by the user, are reported as a timeout.
        dbus_uint32_t id = 0, reason = 0;
        const char* key = nullptr;
        UINT what = 0;
        if (dbus_message_is_signal(m, kNotifications, "ActionInvoked") &&
            dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key,
                                  DBUS_TYPE_INVALID))
            what = win::NIN_BALLOONUSERCLICK;
        else if (dbus_message_is_signal(m, kNotifications, "NotificationClosed") &&
                 dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                       DBUS_TYPE_INVALID))
            what = reason == 3 ? win::NIN_BALLOONHIDE : win::NIN_BALLOONTIMEOUT;
        else
            return false;
        Owner o{};
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = shown_.find(id);
            // Only the server that showed the bubble speaks for it: anyone on the bus can send
            // these signals, also straight to us past the match rule.
            const char* sender = dbus_message_get_sender(m);
            if (it == shown_.end() || !sender || it->second.server != sender) return false;
            o = it->second;
            // A click keeps the entry, since the server usually reports the closing afterwards and
            // the window is to hear of that too.
            if (what != win::NIN_BALLOONUSERCLICK) shown_.erase(it);
        }
        win::PostTrayCallback(o.hwnd, o.callback, o.id, what);
        return false;
    }

    std::shared_ptr<Connection> c_;
    std::string app_, entry_;
    int handler_ = 0;
    std::mutex lock_;
    // Keyed by the id the server gave out.
    std::map<dbus_uint32_t, Owner> shown_;
    std::map<std::pair<HWND, UINT>, std::uint64_t> hidden_; // the last ticket a Hide saw
    std::uint64_t tickets_ = 0;
};

// Shows the program's progress on docks that know the launcher entry signal. It keeps no progress
// itself: each update carries the fraction and whether to show it.
class LauncherEntry final : public win::TaskbarProgressSink {
public:
    LauncherEntry(std::shared_ptr<Connection> c, std::string entry)
        : c_(std::move(c)), uri_("application://" + entry + ".desktop") {}
    // Progress only: a slow bus drops the stale ones.
    void SetProgress(double fraction, bool visible) override {
        Message sig = Message::Signal("/com/canonical/unity/launcherentry/zolv",
                                      "com.canonical.Unity.LauncherEntry", "Update");
        sig.Append([&](DBusMessageIter* it) { Body(it, fraction, visible); });
        c_->SendLatest("launcher-entry", std::move(sig));
    }

private:
    void Body(DBusMessageIter* at, double fraction, bool visible) {
        DBusMessageIter& it = *at;
        DBusMessageIter dict;
        AppendString(&it, uri_);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        auto entry = [&](const char* key, const char* sig,
                         const std::function<void(DBusMessageIter*)>& body) {
            DBusMessageIter e;
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
            dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
            AppendVariant(&e, sig, body);
            dbus_message_iter_close_container(&dict, &e);
        };
        // Holds the fraction within 0 to 1: 1.5 gives 1 and -0.2 gives 0. NaN fails all the
        // comparisons and so ends as 0 too.
        const double f = fraction >= 0 && fraction <= 1 ? fraction : (fraction > 1 ? 1.0 : 0.0);
        entry("progress", "d",
              [f](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_DOUBLE, &f); });
        entry("progress-visible", "b", [visible](DBusMessageIter* v) {
            dbus_bool_t b = visible ? TRUE : FALSE;
            dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &b);
        });
        dbus_message_iter_close_container(&it, &dict);
    }

    std::shared_ptr<Connection> c_;
    std::string uri_;
};

// Guards g_tray alone and is held just to set or take the pointer, not while the tray or the win
// layer is called.
std::mutex g_lock;
// Kept because RemoveTrayServices needs the tray itself to end it; the other two services are
// dropped by setting null in the win layer.
std::shared_ptr<SniTray> g_tray;

} // namespace

// Without a session bus it returns false before touching anything, so services installed earlier
// stay in place.
bool InstallTrayServices(const std::string& appName, const std::string& desktopEntry) {
    auto session = Connection::Session();
    if (!session) return false;
    // An earlier set is taken down first, so that two trays do not answer on the same connection.
    RemoveTrayServices();
    // Has to be held by a shared_ptr: Add and Register take weak pointers to the tray for their
    // callbacks, and those would be empty otherwise.
    auto tray = std::make_shared<SniTray>(session, appName);
    tray->Begin();
    auto notifier = std::make_shared<BusNotifier>(session, appName, desktopEntry);
    notifier->Begin();
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_tray = tray;
    }
    win::AddTrayHost(tray, 0);
    win::SetDesktopNotifier(notifier);
    win::SetTaskbarProgressSink(std::make_shared<LauncherEntry>(session, desktopEntry));
    return true;
}

void RemoveTrayServices() {
    std::shared_ptr<SniTray> tray;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Moving leaves g_tray null, so a second call finds no tray to end.
        tray = std::move(g_tray);
    }
    if (tray) {
        // Taken from the win layer first, so that it offers the tray no more icons while End gives
        // up the names.
        win::RemoveTrayHost(tray);
        // Called outright and not left to the destructor, since a callback in progress may still
        // hold the tray for a while.
        tray->End();
    }
    win::SetDesktopNotifier(nullptr);
    win::SetTaskbarProgressSink(nullptr);
}

} // namespace desktopbus
