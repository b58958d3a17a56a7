/*
 * Serves a tray menu over D-Bus as a com.canonical.dbusmenu object, so that the desktop's host can
 * draw it and report clicks back. Set stores a new menu tree, raises the revision and sends
 * LayoutUpdated; the host then asks for the tree, and Handle sorts its calls by path, interface
 * and member to the property, layout or event functions. Layout calls read the stored tree and
 * write it into the reply, while event calls turn into notify_ callbacks. The tree and its
 * revision are shared between Set and the incoming calls, so both are touched only under lock_,
 * and notify_ runs with that lock released.
 */
#include "platform/dbus/DbusMenu.h"

#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <set>
#include <utility>

namespace desktopbus {

// The helpers have a namespace of their own: the folder's sources compile in one unit.
namespace dbusmenu {

constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr const char* kProps = "org.freedesktop.DBus.Properties";

// What Introspect answers. The signatures here have to agree with what the handlers below read and
// append: GetLayout, for one, declares u and (ia{sv}av), which is the revision followed by what
// AppendLayout writes. A changed handler needs its entry changed too.
constexpr const char* kIntrospection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"com.canonical.dbusmenu\">"
    "<property name=\"Version\" type=\"u\" access=\"read\"/>"
    "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
    "<property name=\"Status\" type=\"s\" access=\"read\"/>"
    "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
    "<method name=\"GetLayout\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
    "<arg type=\"as\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
    "<arg type=\"(ia{sv}av)\" direction=\"out\"/></method>"
    "<method name=\"GetGroupProperties\"><arg type=\"ai\" direction=\"in\"/><arg type=\"as\" "
    "direction=\"in\"/><arg type=\"a(ia{sv})\" direction=\"out\"/></method>"
    "<method name=\"GetProperty\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>"
    "<method name=\"Event\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/></method>"
    "<method name=\"EventGroup\"><arg type=\"a(isvu)\" direction=\"in\"/><arg type=\"ai\" "
    "direction=\"out\"/></method>"
    "<method name=\"AboutToShow\"><arg type=\"i\" direction=\"in\"/><arg type=\"b\" "
    "direction=\"out\"/></method>"
    "<method name=\"AboutToShowGroup\"><arg type=\"ai\" direction=\"in\"/><arg type=\"ai\" "
    "direction=\"out\"/><arg type=\"ai\" direction=\"out\"/></method>"
    "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\"/><arg type=\"a(ias)\"/></signal>"
    "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
    "<signal name=\"ItemActivationRequested\"><arg type=\"i\"/><arg type=\"u\"/></signal>"
    "</interface>\n"
    "</node>\n";

// Deep comparison that lets Set ignore a menu that has not changed. Items are compared by
// position, so the same items in another order count as a change. A field added to TrayMenuItem
// must be added here as well, or a change in that field alone would never reach the host.
bool Same(const win::TrayMenu& a, const win::TrayMenu& b) {
    // Equal sizes are also what makes indexing b with a's index valid below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const win::TrayMenuItem &x = a[i], &y = b[i];
        if (x.id != y.id || x.label != y.label || x.separator != y.separator || x.enabled != y.enabled ||
            x.visible != y.visible || x.toggle != y.toggle || x.checked != y.checked ||
            x.iconPng != y.iconPng || !Same(x.children, y.children))
            return false;
    }
    return true;
}

// Depth-first search through all submenus; with duplicate ids the first one in display order wins.
// The result points into `menu`, so callers searching menu_ keep lock_ for as long as they use it.
// Id 0 stands for the root, which has no item, so callers test for 0 before they search.
const win::TrayMenuItem* FindItem(const win::TrayMenu& menu, int id) {
    for (const auto& item : menu) {
        if (item.id == id) return &item;
        if (const auto* inner = FindItem(item.children, id)) return inner;
    }
    return nullptr;
}

// The hosts' access-key mark is '_': "&File" is "_File", "&&" an ampersand, '_' itself doubled.
std::string Label(const UnicodeString& caption) {
    UnicodeString out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char16_t c = caption[i];
        if (c == u'&') {
            // The bounds test comes first because a caption may end in a single '&', which then
            // takes the other branch. Pairs are taken from the left: "A&&&B" gives "A&_B".
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                out += u'&';
                // Skips the second '&' of the pair, which would otherwise be read as an access-key
                // mark.
                ++i;
            } else {
                out += u'_';
            }
        } else if (c == u'_') {
            // A plain underscore would be taken for the mark, so "my_file" goes out as "my__file".
            out += u"__";
        } else {
            out += c;
        }
    }
    return rtl::Utf16ToUtf8(out);
}

using Names = std::set<std::string>; // empty: every property
using Body = std::function<void(DBusMessageIter*)>;
using Visit = std::function<void(const char* key, const char* signature, const Body& body)>;

// libdbus reads a whole dbus_bool_t, which is 32 bits wide, from the address it gets. A C++ bool
// is usually one byte, so its address must not be passed directly.
void AppendBool(DBusMessageIter* it, bool b) {
    dbus_bool_t x = b ? TRUE : FALSE;
    dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &x);
}

// The item's properties that differ from the protocol's defaults (null: the root).
void EachProperty(const win::TrayMenuItem* item, bool hasChildren, const Visit& visit) {
    // The root has no TrayMenuItem to describe, so its single property is that it holds a submenu;
    // hasChildren is not looked at for it.
    if (!item) {
        visit("children-display", "s", [](DBusMessageIter* v) { AppendString(v, "submenu"); });
        return;
    }
    // A separator ends here: label, toggle, icon and children of such an item are not sent even
    // when they are set.
    if (item->separator) {
        visit("type", "s", [](DBusMessageIter* v) { AppendString(v, "separator"); });
        if (!item->visible) visit("visible", "b", [](DBusMessageIter* v) { AppendBool(v, false); });
        return;
    }
    const std::string label = Label(item->label);
    // The visitor has to run the body before it returns: this one and some below refer to locals
    // of this function by reference.
    visit("label", "s", [&](DBusMessageIter* v) { AppendString(v, label); });
    if (!item->enabled) visit("enabled", "b", [](DBusMessageIter* v) { AppendBool(v, false); });
    if (!item->visible) visit("visible", "b", [](DBusMessageIter* v) { AppendBool(v, false); });
    // The two toggle properties go together: the type says whether to draw a radio or a check
    // mark, the state is 1 when checked and 0 when not. Plain items send neither.
    if (item->toggle != win::TrayMenuItem::Toggle::None) {
        const char* type = item->toggle == win::TrayMenuItem::Toggle::Radio ? "radio" : "checkmark";
        visit("toggle-type", "s", [&](DBusMessageIter* v) { AppendString(v, type); });
        visit("toggle-state", "i", [&](DBusMessageIter* v) {
            dbus_int32_t state = item->checked ? 1 : 0;
            dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &state);
        });
    }
    // The picture travels as the raw PNG bytes in one byte array; an item without a picture leaves
    // the property out instead of sending an empty array.
    if (!item->iconPng.empty())
        visit("icon-data", "ay", [&](DBusMessageIter* v) {
            DBusMessageIter a;
            dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &a);
            // append_fixed_array wants the address of a pointer to the data, not the data pointer
            // itself, hence the local variable.
            const unsigned char* data = item->iconPng.data();
            dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_BYTE, &data, int(item->iconPng.size()));
            dbus_message_iter_close_container(v, &a);
        });
    if (hasChildren) visit("children-display", "s", [](DBusMessageIter* v) { AppendString(v, "submenu"); });
}

// a{sv} of the wanted properties.
void AppendProperties(DBusMessageIter* it, const win::TrayMenuItem* item, bool hasChildren,
                      const Names& wanted) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    EachProperty(item, hasChildren, [&](const char* key, const char* signature, const Body& body) {
        // The filter runs before the entry is opened, so a property nobody asked for leaves no
        // half-written entry in the dictionary. An empty set lets all of them through.
        if (!wanted.empty() && !wanted.count(key)) return;
        DBusMessageIter e;
        // libdbus takes no contained signature for dictionary entries and structs, so it must be
        // null here; arrays and variants do need one.
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
        dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
        AppendVariant(&e, signature, body);
        dbus_message_iter_close_container(&dict, &e);
    });
    dbus_message_iter_close_container(it, &dict);
}

// (ia{sv}av): an item and its children down to `depth` more levels (-1: all).
void AppendLayout(DBusMessageIter* it, int id, const win::TrayMenuItem* item, const win::TrayMenu& children,
                  int depth, const Names& wanted) {
    DBusMessageIter s;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
    dbus_int32_t i = id;
    dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &i);
    // Whether there are children is judged from the full list, not from what `depth` lets through.
    // An item at the depth limit is therefore still marked as a submenu, and the host can ask for
    // its contents later.
    AppendProperties(&s, item, !children.empty(), wanted);
    DBusMessageIter list;
    // The array is opened and closed even when depth is 0 or there are no children, because the
    // struct's signature requires it to be present.
    dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "v", &list);
    if (depth != 0)
        for (const auto& child : children)
            AppendVariant(&list, "(ia{sv}av)", [&](DBusMessageIter* v) {
                // Counts down to 0, while a negative depth stays at -1 and never runs out. With
                // depth 1 on the root, the top-level items are written with depth 0, so their own
                // child lists are empty.
                AppendLayout(v, child.id, &child, child.children, depth < 0 ? -1 : depth - 1, wanted);
            });
    dbus_message_iter_close_container(&s, &list);
    dbus_message_iter_close_container(it, &s);
}

// Reads an `as` argument into a set; false when the argument is not one.
bool ReadNames(DBusMessageIter* it, Names* out) {
    // The array test has to come first, as libdbus allows asking for the element type only on an
    // array. An empty array passes and leaves the set empty, which means all properties.
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(it) != DBUS_TYPE_STRING)
        return false;
    DBusMessageIter a;
    dbus_message_iter_recurse(it, &a);
    while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRING) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(&a, &s);
        if (s) out->insert(s);
        dbus_message_iter_next(&a);
    }
    return true;
}

// Collects an `ai` argument in its order, duplicates included. It reads through a sub-iterator, so
// `it` still stands on the array afterwards and the caller steps past it to reach the next
// argument.
bool ReadInts(DBusMessageIter* it, std::vector<int>* out) {
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(it) != DBUS_TYPE_INT32)
        return false;
    DBusMessageIter a;
    dbus_message_iter_recurse(it, &a);
    while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_INT32) {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&a, &v);
        out->push_back(v);
        dbus_message_iter_next(&a);
    }
    return true;
}

// The next argument as a 32-bit integer; false (and nothing read) when it is not one.
bool NextInt32(bool args, DBusMessageIter* it, dbus_int32_t* out) {
    // `args` is false when the message has no arguments at all. Past the last argument libdbus
    // reports an invalid type, so a message that is too short fails here as well.
    if (!args || dbus_message_iter_get_arg_type(it) != DBUS_TYPE_INT32) return false;
    dbus_message_iter_get_basic(it, out);
    dbus_message_iter_next(it);
    return true;
}

} // namespace dbusmenu

// Only stores what it is given; nothing goes out on the bus before Set gets a menu that differs
// from the stored one.
DbusMenu::DbusMenu(std::shared_ptr<Connection> c, std::string path, Notify notify)
    : c_(std::move(c)), path_(std::move(path)), notify_(std::move(notify)) {}

// Replaces the whole menu and tells the host to fetch it again. A menu equal to the current one
// raises no revision and sends no signal, so calling this repeatedly with the same menu causes no
// traffic.
void DbusMenu::Set(const win::TrayMenu& menu) {
    using namespace dbusmenu;
    std::uint32_t revision;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (Same(menu_, menu)) return;
        menu_ = menu;
        // Raised under the same lock that guards the new tree, so GetLayout cannot pair a tree
        // with another tree's revision. The copy lets the signal be built after the lock is
        // released.
        revision = ++revision_;
    }
    Message sig = Message::Signal(path_.c_str(), kMenu, "LayoutUpdated");
    sig.Append([revision](DBusMessageIter* it) {
        dbus_uint32_t r = revision;
        // Parent 0 is the root: the whole tree is declared out of date, as no record is kept of
        // which submenu changed.
        dbus_int32_t parent = 0;
        dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &r);
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &parent);
    });
    c_->Send(std::move(sig));
}

// Answers calls to this menu's object path and returns true when the message was taken. False
// means it is not for this object, or that its interface or member is unknown here, and leaves it
// to others.
bool DbusMenu::Handle(DBusMessage* m) {
    using namespace dbusmenu;
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
    const char* path = dbus_message_get_path(m);
    if (!path || path_ != path) return false;
    // libdbus returns null for a header field that is absent, and a std::string must not be built
    // from null.
    const std::string iface = dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "";
    const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
    if (iface == "org.freedesktop.DBus.Introspectable" && member == "Introspect") {
        c_->Reply(m, [](DBusMessageIter* it) { AppendString(it, kIntrospection); });
        return true;
    }
    // Has to come before the interface test below, which would turn this interface away.
    if (iface == kProps) return HandleProperties(m, member);
    // D-Bus lets a caller leave the interface out; such a call is matched by its member name
    // alone.
    if (!iface.empty() && iface != kMenu) return false;
    DBusMessageIter it;
    const bool args = dbus_message_iter_init(m, &it);
    // Both functions share the one iterator. This works because the first moves it only after
    // recognising the member, and from then on it returns true, so the second starts at the first
    // argument.
    return HandleLayoutCall(m, member, it, args) || HandleEventCall(m, member, it, args);
}

// Returns ReplyError's result, which says the message was taken, so a handler can answer and leave
// in one statement.
bool DbusMenu::BadArgs(DBusMessage* m, const char* what) {
    return c_->ReplyError(m, DBUS_ERROR_INVALID_ARGS, what);
}

// The menu's properties (org.freedesktop.DBus.Properties).
bool DbusMenu::HandleProperties(DBusMessage* m, const std::string& member) {
    using namespace dbusmenu;
    // Both will point to strings inside the message, so they are valid only as long as it is and
    // are not freed.
    const char* on = nullptr;
    const char* name = nullptr;
    // Writes the named property as a variant and returns true; for an unknown name it writes
    // nothing and returns false. Get and GetAll share it so that they cannot give different
    // values.
    auto value = [&](DBusMessageIter* it, const std::string& n) {
        if (n == "Version")
            AppendVariant(it, "u", [](DBusMessageIter* v) {
                dbus_uint32_t version = 3;
                dbus_message_iter_append_basic(v, DBUS_TYPE_UINT32, &version);
            });
        else if (n == "TextDirection")
            AppendVariant(it, "s", [](DBusMessageIter* v) { AppendString(v, "ltr"); });
        else if (n == "Status")
            AppendVariant(it, "s", [](DBusMessageIter* v) { AppendString(v, "normal"); });
        else if (n == "IconThemePath")
            AppendVariant(it, "as", [](DBusMessageIter* v) { AppendStrings(v, {}); });
        else
            return false;
        return true;
    };
    if (member == "GetAll") {
        if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &on, DBUS_TYPE_INVALID))
            return BadArgs(m, "interface expected");
        c_->Reply(m, [&](DBusMessageIter* out) {
            DBusMessageIter dict;
            dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, "{sv}", &dict);
            // This list has to name the same properties as `value` above. The key is written
            // before `value` is called, so a name unknown there would leave an entry with no
            // value.
            for (const char* n : {"Version", "TextDirection", "Status", "IconThemePath"}) {
                DBusMessageIter e;
                dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
                dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &n);
                value(&e, n);
                dbus_message_iter_close_container(&dict, &e);
            }
            dbus_message_iter_close_container(out, &dict);
        });
        return true;
    }
    // GetAll was dealt with above, so what arrives here besides Get, such as Set, is refused.
    if (member != "Get") return c_->ReplyError(m, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
    if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &on, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        return BadArgs(m, "interface and name expected");
    // Built by hand instead of through Reply, because only the attempt to write the value shows
    // whether the name is known. If it is not, this draft is dropped, its destructor releases it,
    // and an error goes out instead.
    Message r = Message::Adopt(dbus_message_new_method_return(m));
    bool known = false;
    r.Append([&](DBusMessageIter* out) { known = value(out, name); });
    if (known)
        c_->Send(std::move(r));
    else
        c_->ReplyError(m, DBUS_ERROR_UNKNOWN_PROPERTY, std::string("no property ") + name);
    return true;
}

// GetLayout, GetGroupProperties and GetProperty; false for any other call.
bool DbusMenu::HandleLayoutCall(DBusMessage* m, const std::string& member, DBusMessageIter& it, bool args) {
    using namespace dbusmenu;
    if (member == "GetLayout") {
        dbus_int32_t parent = 0, depth = -1;
        Names wanted;
        // The order of the tests is the order of the arguments: each successful NextInt32 moves
        // the iterator on to what the next test reads.
        if (!NextInt32(args, &it, &parent) || !NextInt32(args, &it, &depth) || !ReadNames(&it, &wanted))
            return BadArgs(m, "parent, depth and property names expected");
        // Held until the reply is written: `item` points into menu_, and a Set in between would
        // leave it dangling.
        std::lock_guard<std::mutex> g(lock_);
        // Parent 0 asks for the whole menu and gives a null item without being an error;
        // AppendLayout then gets menu_ as the list of children.
        const win::TrayMenuItem* item = parent ? FindItem(menu_, parent) : nullptr;
        if (parent && !item) return c_->ReplyError(m, DBUS_ERROR_INVALID_ARGS, "no such item");
        c_->Reply(m, [&](DBusMessageIter* out) {
            dbus_uint32_t r = revision_;
            dbus_message_iter_append_basic(out, DBUS_TYPE_UINT32, &r);
            AppendLayout(out, parent, item, item ? item->children : menu_, depth, wanted);
        });
        return true;
    }
    if (member == "GetGroupProperties") {
        std::vector<int> ids;
        Names wanted;
        if (!ReadInts(&it, &ids)) return BadArgs(m, "ids expected");
        // ReadInts leaves the iterator on the id array. If nothing follows it, ReadNames sees an
        // invalid type and the call is refused.
        dbus_message_iter_next(&it);
        if (!ReadNames(&it, &wanted)) return BadArgs(m, "property names expected");
        std::lock_guard<std::mutex> g(lock_);
        c_->Reply(m, [&](DBusMessageIter* out) {
            DBusMessageIter list;
            dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, "(ia{sv})", &list);
            for (int id : ids) {
                const win::TrayMenuItem* item = id ? FindItem(menu_, id) : nullptr;
                // An id that no longer exists is left out instead of failing the whole call: asked
                // for 0, 5 and 99 when there is no 99, the answer has two entries. The caller
                // tells them apart by the id in each.
                if (id && !item) continue;
                DBusMessageIter s;
                dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &s);
                dbus_int32_t i = id;
                dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &i);
                // The root counts as having children even when the menu is empty.
                AppendProperties(&s, item, item ? !item->children.empty() : true, wanted);
                dbus_message_iter_close_container(&list, &s);
            }
            dbus_message_iter_close_container(out, &list);
        });
        return true;
    }
    if (member == "GetProperty") {
        dbus_int32_t id = 0;
        const char* name = nullptr;
        // Reads from the message itself and not through `it`, checking number and types of the
        // arguments in one go.
        if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_INT32, &id, DBUS_TYPE_STRING, &name,
                                   DBUS_TYPE_INVALID))
            return BadArgs(m, "id and name expected");
        std::lock_guard<std::mutex> g(lock_);
        const win::TrayMenuItem* item = id ? FindItem(menu_, id) : nullptr;
        if (id && !item) return c_->ReplyError(m, DBUS_ERROR_INVALID_ARGS, "no such item");
        Message r = Message::Adopt(dbus_message_new_method_return(m));
        bool known = false;
        r.Append([&](DBusMessageIter* out) {
            EachProperty(item, item ? !item->children.empty() : true,
                         [&](const char* key, const char* signature, const Body& body) {
                             // The comparison is by content, since `name` points into the message
                             // and key at a literal. Testing `known` first keeps a second value
                             // from being appended to the reply.
                             if (known || std::string(key) != name) return;
                             known = true;
                             AppendVariant(out, signature, body);
                         });
        });
        if (known)
            c_->Send(std::move(r));
        else
            c_->ReplyError(m, DBUS_ERROR_INVALID_ARGS, std::string("no property ") + name);
        return true;
    }
    return false;
}

// An event on an item: false when there is no such item.
bool DbusMenu::MenuEvent(dbus_int32_t id, const std::string& kind) {
    using namespace dbusmenu;
    // Stays 0 for the root, which below means that a click is not passed on while an opening is.
    std::uint16_t which = 0;
    {
        // The lock covers the search only. notify_ is called after it is released, because a
        // callback that calls Set would otherwise wait forever for a mutex its own thread holds.
        std::lock_guard<std::mutex> g(lock_);
        const win::TrayMenuItem* item = id ? FindItem(menu_, id) : nullptr;
        if (id && !item) return false;
        which = std::uint16_t(id);
    }
    // Other kinds of event on an existing item are accepted without telling the program, so the
    // caller still gets a normal answer for them.
    if (kind == "clicked" && which)
        notify_(win::NIN_MENUCOMMAND, which);
    else if (kind == "opened")
        notify_(win::NIN_MENUOPEN, which);
    return true;
}

// Event, EventGroup, AboutToShow and AboutToShowGroup; false for any other call.
bool DbusMenu::HandleEventCall(DBusMessage* m, const std::string& member, DBusMessageIter& it, bool args) {
    using namespace dbusmenu;
    if (member == "Event") {
        dbus_int32_t id = 0;
        const char* kind = nullptr;
        // Only the id and the kind are read; the data and the timestamp that follow in the
        // signature are not needed.
        if (!NextInt32(args, &it, &id) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
            return BadArgs(m, "id and event expected");
        dbus_message_iter_get_basic(&it, &kind);
        if (!MenuEvent(id, kind ? kind : ""))
            return c_->ReplyError(m, DBUS_ERROR_INVALID_ARGS, "no such item");
        c_->Reply(m);
        return true;
    }
    if (member == "EventGroup") {
        if (!args || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
            return BadArgs(m, "events expected");
        // Ids that MenuEvent did not find. They are returned in the answer, so one stale id does
        // not fail the rest: events for 3 and 99, with no item 99, still deliver the one for 3 and
        // answer with 99.
        std::vector<int> unknown;
        DBusMessageIter a;
        dbus_message_iter_recurse(&it, &a);
        while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
            DBusMessageIter s;
            // `s` walks the fields of one struct while `a` stays on the struct, so stepping `a`
            // below moves a whole event on, however many fields were read.
            dbus_message_iter_recurse(&a, &s);
            dbus_int32_t id = 0;
            const char* kind = nullptr;
            // Only the outer array was checked so far, so each field's type is tested before it is
            // read. A struct of another shape keeps id 0 and no kind, which MenuEvent accepts
            // without notifying.
            if (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_INT32) {
                dbus_message_iter_get_basic(&s, &id);
                dbus_message_iter_next(&s);
                if (dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_STRING)
                    dbus_message_iter_get_basic(&s, &kind);
            }
            if (!MenuEvent(id, kind ? kind : "")) unknown.push_back(id);
            dbus_message_iter_next(&a);
        }
        c_->Reply(m, [&](DBusMessageIter* out) {
            DBusMessageIter list;
            dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, "i", &list);
            for (int id : unknown) {
                dbus_int32_t i = id;
                dbus_message_iter_append_basic(&list, DBUS_TYPE_INT32, &i);
            }
            dbus_message_iter_close_container(out, &list);
        });
        return true;
    }
    // Both forms are brought to a list of ids and treated as "opened" events; only the reading of
    // the arguments and the shape of the answer differ.
    if (member == "AboutToShow" || member == "AboutToShowGroup") {
        std::vector<int> ids;
        if (member == "AboutToShow") {
            dbus_int32_t id = 0;
            if (!NextInt32(args, &it, &id)) return BadArgs(m, "id expected");
            ids.push_back(id);
        } else if (!ReadInts(&it, &ids)) {
            return BadArgs(m, "ids expected");
        }
        // The program brings the menu up to date when it hears of it; the host hears of the
        // new layout through LayoutUpdated, so nothing needs fetching now.
        for (int id : ids)
            MenuEvent(id, "opened");
        c_->Reply(m, [&](DBusMessageIter* out) {
            if (member == "AboutToShow") {
                // False tells the host that it need not fetch the layout again before showing the
                // submenu.
                AppendBool(out, false);
                return;
            }
            // The group form returns two id arrays, as the introspection text declares; both are
            // sent empty but have to be present for the signature to match.
            for (int n = 0; n < 2; ++n) {
                DBusMessageIter list;
                dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, "i", &list);
                dbus_message_iter_close_container(out, &list);
            }
        });
        return true;
    }
    // Not a call of this interface; Handle passes the false on, so the message counts as not
    // taken.
    return false;
}
} // namespace desktopbus
