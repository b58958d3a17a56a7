/*
 * Presents a media player on the session bus as an MPRIS object, so that desktop controls can read
 * its state and drive it. Start checks the name and makes a Server, whose Begin claims the name
 * within the process, installs the message handler and then asks the bus for the name. News from
 * the player comes in through the Set methods, which store it and send PropertiesChanged when
 * something differs. Calls from clients arrive in Handle, which passes property requests to
 * HandleProperties and turns the transport methods into tasks for the player. Replies and signals
 * take their property values from the same AppendProperty, so a property has one wire type
 * wherever it appears.
 */
#include "platform/dbus/Mpris.h"

// The object answers on the bus thread from `state_` (under `lock_`); transport requests are
// queued to the owner thread, where MprisPlayer runs. A request still queued when the server
// goes is dropped: `alive_` is cleared on that same thread, before the player may go.

#include "platform/dbus/Bus.h"

#include "platform/win/MessageQueue.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace desktopbus {

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
// Serves both as the name of the root interface and as the prefix of the bus name that Start
// builds.
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProps = "org.freedesktop.DBus.Properties";
// Stands in for a missing track id: the field is a D-Bus object path, and an empty string is not a
// valid one.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Written by hand and tied to nothing by the compiler. A property added or retyped here must also
// change in kRootProps or kPlayerProps and in AppendProperty, and a method in Handle. The three
// properties marked readwrite are the ones HandleProperties accepts in Set.
constexpr const char* kIntrospection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\"><method name=\"Introspect\">"
    "<arg direction=\"out\" type=\"s\"/></method></interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">"
    "<method name=\"Get\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"out\" type=\"v\"/></method>"
    "<method name=\"GetAll\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" "
    "type=\"a{sv}\"/></method>"
    "<method name=\"Set\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"in\" type=\"v\"/></method>"
    "<signal name=\"PropertiesChanged\"><arg type=\"s\"/><arg type=\"a{sv}\"/><arg type=\"as\"/></signal>"
    "</interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2\"><method name=\"Raise\"/><method name=\"Quit\"/>"
    "<property name=\"CanQuit\" type=\"b\" access=\"read\"/><property name=\"CanRaise\" type=\"b\" "
    "access=\"read\"/>"
    "<property name=\"HasTrackList\" type=\"b\" access=\"read\"/>"
    "<property name=\"Identity\" type=\"s\" access=\"read\"/>"
    "<property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>"
    "<property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>"
    "<property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/></interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2.Player\">"
    "<method name=\"Next\"/><method name=\"Previous\"/><method name=\"Pause\"/><method name=\"PlayPause\"/>"
    "<method name=\"Stop\"/><method name=\"Play\"/>"
    "<method name=\"Seek\"><arg direction=\"in\" type=\"x\"/></method>"
    "<method name=\"SetPosition\"><arg direction=\"in\" type=\"o\"/><arg direction=\"in\" "
    "type=\"x\"/></method>"
    "<method name=\"OpenUri\"><arg direction=\"in\" type=\"s\"/></method>"
    "<signal name=\"Seeked\"><arg type=\"x\"/></signal>"
    "<property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>"
    "<property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"/>"
    "<property name=\"Shuffle\" type=\"b\" access=\"readwrite\"/>"
    "<property name=\"Rate\" type=\"d\" access=\"read\"/>"
    "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>"
    "<property name=\"Volume\" type=\"d\" access=\"readwrite\"/>"
    // Read when asked, never told: clients follow the clock and Seeked.
    "<property name=\"Position\" type=\"x\" access=\"read\"><annotation "
    "name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/></property>"
    "<property name=\"MinimumRate\" type=\"d\" access=\"read\"/>"
    "<property name=\"MaximumRate\" type=\"d\" access=\"read\"/>"
    "<property name=\"CanGoNext\" type=\"b\" access=\"read\"/>"
    "<property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>"
    "<property name=\"CanPlay\" type=\"b\" access=\"read\"/>"
    "<property name=\"CanPause\" type=\"b\" access=\"read\"/>"
    "<property name=\"CanSeek\" type=\"b\" access=\"read\"/>"
    "<property name=\"CanControl\" type=\"b\" access=\"read\"/></interface>\n"
    "</node>\n";

// All that the object can tell a client, held as one copyable value: readers copy it under the
// lock and build their message from the copy afterwards.
struct State {
    PlaybackStatus status = PlaybackStatus::Stopped;
    LoopStatus loop = LoopStatus::None;
    bool shuffle = false;
    MprisMetadata metadata;
    double volume = 1.0;
    // Stays 0 in the shared state; AnswerWithPosition fills it in its own copy only.
    std::int64_t position = 0; // read from the player for the answer being made
    MprisCaps caps;
    MprisIdentity identity;
};

// These spellings go out on the bus as they stand. A value other than Playing or Paused reads as
// Stopped.
const char* StatusName(PlaybackStatus s) {
    return s == PlaybackStatus::Playing ? "Playing" : s == PlaybackStatus::Paused ? "Paused" : "Stopped";
}

// HandleProperties parses the same three words when a client sets LoopStatus, so the two places
// must agree.
const char* LoopName(LoopStatus s) {
    return s == LoopStatus::Track ? "Track" : s == LoopStatus::Playlist ? "Playlist" : "None";
}

void AppendBool(DBusMessageIter* it, bool b) {
    AppendVariant(it, "b", [b](DBusMessageIter* v) {
        // libdbus reads a boolean through a pointer to dbus_bool_t, which is four bytes wide; the
        // address of a one-byte C++ bool would make it read past the value.
        dbus_bool_t x = b ? TRUE : FALSE;
        dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &x);
    });
}
void AppendDouble(DBusMessageIter* it, double d) {
    AppendVariant(it, "d",
                  [d](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_DOUBLE, &d); });
}
void AppendInt64(DBusMessageIter* it, std::int64_t n) {
    AppendVariant(it, "x", [n](DBusMessageIter* v) {
        dbus_int64_t x = n;
        dbus_message_iter_append_basic(v, DBUS_TYPE_INT64, &x);
    });
}
void AppendStringVariant(DBusMessageIter* it, const std::string& s) {
    AppendVariant(it, "s", [&s](DBusMessageIter* v) { AppendString(v, s); });
}

// One a{sv} entry.
void Entry(DBusMessageIter* dict, const char* key, const std::function<void(DBusMessageIter*)>& value) {
    // The entry is a container of its own inside the dictionary: key first, then exactly one
    // variant written by the callback. It must be closed before the dictionary is appended to
    // again. The key is passed as the address of the pointer, as libdbus wants for strings.
    DBusMessageIter e;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
    value(&e);
    dbus_message_iter_close_container(dict, &e);
}

// Builds the whole Metadata dictionary as one variant. The track id is present each time; the
// other fields are left out when empty or not positive, so a client finds no key rather than a
// blank title or a length of 0.
void AppendMetadata(DBusMessageIter* it, const MprisMetadata& m) {
    AppendVariant(it, "a{sv}", [&m](DBusMessageIter* v) {
        DBusMessageIter dict;
        dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "{sv}", &dict);
        const std::string id = m.trackId.empty() ? kNoTrack : m.trackId;
        Entry(&dict, "mpris:trackid", [&](DBusMessageIter* e) {
            AppendVariant(e, "o", [&](DBusMessageIter* x) { AppendPath(x, id); });
        });
        if (m.lengthUs > 0)
            Entry(&dict, "mpris:length", [&](DBusMessageIter* e) { AppendInt64(e, m.lengthUs); });
        if (!m.title.empty())
            Entry(&dict, "xesam:title", [&](DBusMessageIter* e) { AppendStringVariant(e, m.title); });
        if (!m.artists.empty())
            Entry(&dict, "xesam:artist", [&](DBusMessageIter* e) {
                // The artists travel as a string array even when there is just one, and so do the
                // album artists below; a plain string here would have the wrong type for clients.
                AppendVariant(e, "as", [&](DBusMessageIter* x) { AppendStrings(x, m.artists); });
            });
        if (!m.album.empty())
            Entry(&dict, "xesam:album", [&](DBusMessageIter* e) { AppendStringVariant(e, m.album); });
        if (!m.albumArtists.empty())
            Entry(&dict, "xesam:albumArtist", [&](DBusMessageIter* e) {
                AppendVariant(e, "as", [&](DBusMessageIter* x) { AppendStrings(x, m.albumArtists); });
            });
        if (m.trackNumber > 0)
            Entry(&dict, "xesam:trackNumber", [&](DBusMessageIter* e) {
                AppendVariant(e, "i", [&](DBusMessageIter* x) {
                    dbus_int32_t n = m.trackNumber;
                    dbus_message_iter_append_basic(x, DBUS_TYPE_INT32, &n);
                });
            });
        if (!m.artUrl.empty())
            Entry(&dict, "mpris:artUrl", [&](DBusMessageIter* e) { AppendStringVariant(e, m.artUrl); });
        if (!m.url.empty())
            Entry(&dict, "xesam:url", [&](DBusMessageIter* e) { AppendStringVariant(e, m.url); });
        dbus_message_iter_close_container(v, &dict);
    });
}

// The names GetAll returns for the root interface. Each must be known to AppendProperty, because
// AppendAll ignores its result and an unknown name would leave an entry with a key and no value.
const char* const kRootProps[] = {"CanQuit",           "CanRaise",     "HasTrackList",
                                  "Identity",          "DesktopEntry", "SupportedUriSchemes",
                                  "SupportedMimeTypes"};
// The same rule holds for the player interface. This list includes Position, which is why GetAll
// on the player has to go by way of the owner thread while GetAll on the root does not.
const char* const kPlayerProps[] = {"PlaybackStatus", "LoopStatus", "Shuffle",       "Rate",
                                    "Metadata",       "Volume",     "Position",      "MinimumRate",
                                    "MaximumRate",    "CanGoNext",  "CanGoPrevious", "CanPlay",
                                    "CanPause",       "CanSeek",    "CanControl"};

// Appends the property's variant; false when the interface has no such property.
bool AppendProperty(DBusMessageIter* it, const State& s, const std::string& iface, const std::string& name) {
    // In the returns below the comma first writes the variant and then yields true. On a false
    // return nothing has been appended, which lets Get choose between a value and an error.
    if (iface == kRoot) {
        if (name == "CanQuit") return AppendBool(it, s.caps.canQuit), true;
        if (name == "CanRaise") return AppendBool(it, s.caps.canRaise), true;
        if (name == "HasTrackList") return AppendBool(it, false), true;
        if (name == "Identity") return AppendStringVariant(it, s.identity.identity), true;
        if (name == "DesktopEntry") return AppendStringVariant(it, s.identity.desktopEntry), true;
        if (name == "SupportedUriSchemes")
            return AppendVariant(it, "as",
                                 [&](DBusMessageIter* v) { AppendStrings(v, s.identity.uriSchemes); }),
                   true;
        if (name == "SupportedMimeTypes")
            return AppendVariant(it, "as",
                                 [&](DBusMessageIter* v) { AppendStrings(v, s.identity.mimeTypes); }),
                   true;
        return false;
    }
    if (iface != kPlayer) return false;
    if (name == "PlaybackStatus") return AppendStringVariant(it, StatusName(s.status)), true;
    if (name == "LoopStatus") return AppendStringVariant(it, LoopName(s.loop)), true;
    if (name == "Shuffle") return AppendBool(it, s.shuffle), true;
    // Playback speed is fixed: with the minimum and maximum both equal to 1.0, a client has no
    // other rate to offer.
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return AppendDouble(it, 1.0), true;
    if (name == "Metadata") return AppendMetadata(it, s.metadata), true;
    if (name == "Volume") return AppendDouble(it, s.volume), true;
    if (name == "Position") return AppendInt64(it, s.position), true;
    if (name == "CanGoNext") return AppendBool(it, s.caps.canGoNext), true;
    if (name == "CanGoPrevious") return AppendBool(it, s.caps.canGoPrevious), true;
    if (name == "CanPlay") return AppendBool(it, s.caps.canPlay), true;
    if (name == "CanPause") return AppendBool(it, s.caps.canPause), true;
    if (name == "CanSeek") return AppendBool(it, s.caps.canSeek), true;
    if (name == "CanControl") return AppendBool(it, true), true;
    return false;
}

// Writes an a{sv} dictionary with the named properties of one interface. GetAll passes a full list
// and Change only the names that altered. The names must belong to the interface given, or their
// entries get no value.
void AppendAll(DBusMessageIter* it, const State& s, const std::string& iface,
               const std::vector<std::string>& names) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const auto& n : names)
        Entry(&dict, n.c_str(), [&](DBusMessageIter* e) { AppendProperty(e, s, iface, n); });
    dbus_message_iter_close_container(it, &dict);
}

// The names the servers of this process hold (they share one connection).
std::mutex& NamesLock() {
    static std::mutex lock;
    return lock;
}
// Allocated once and not freed, so the set is still there if a server is destroyed late in process
// exit, after static objects have begun to go. Access it only while holding NamesLock.
std::set<std::string>& Names() {
    static auto* names = new std::set<std::string>;
    return *names;
}

// The one MprisServer implementation. It joins two threads: the setters and queued tasks run with
// the player, while Handle runs on the bus thread. What they share is the state, which is reached
// under the lock once the handler is installed.
class Server final : public MprisServer {
public:
    // The current thread's queue is taken here, so the server must be constructed on the thread
    // where the player is to be called. Nothing is visible on the bus until Begin.
    Server(std::shared_ptr<Connection> c, std::string name, MprisPlayer* player)
        : c_(std::move(c)), name_(std::move(name)), player_(player), queue_(win::CurrentQueue()),
          alive_(std::make_shared<bool>(true)) {}
    ~Server() override {
        // A server whose Begin failed has no handler, and the name it wanted belongs to another
        // server of this process; releasing or erasing it here would take it from that one. The
        // name leaves the set only after the release is issued, so a new server cannot claim it in
        // between and then lose it to this release.
        if (handler_) {
            c_->RemoveHandler(handler_);
            c_->ReleaseName(name_); // also when the request is still on its way: it comes first
            std::lock_guard<std::mutex> g(NamesLock());
            Names().erase(name_);
        }
        *alive_ = false;
    }
    // The name is asked for without waiting; one that another program holds leaves the server
    // without it (it answers nobody). False when a server of this process has it.
    bool Begin(const MprisIdentity& identity) {
        {
            std::lock_guard<std::mutex> g(NamesLock());
            // The insert is both test and claim, done under one lock: of two servers starting with
            // the same name, one gets true and the other leaves with nothing to undo.
            if (!Names().insert(name_).second) return false;
        }
        // The order matters. The identity is written without the lock, which is fine only while no
        // handler can read it, and the handler is in place before the name is requested, so that a
        // client calling as soon as the name appears gets an answer.
        state_.identity = identity;
        handler_ = c_->AddHandler([this](DBusMessage* m) { return Handle(m); });
        c_->RequestName(name_, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
        return true;
    }

    void SetStatus(PlaybackStatus status) override {
        // std::exchange stores the new status and returns the old one, so the comparison is true
        // only on a real change. Setting Playing twice sends one signal. Loop, shuffle and volume
        // use the same form.
        Change([&](State& s) { return std::exchange(s.status, status) != status; }, {"PlaybackStatus"});
    }
    void SetMetadata(const MprisMetadata& m) override {
        Change(
            [&](State& s) {
                const bool same = s.metadata == m;
                s.metadata = m;
                return !same;
            },
            {"Metadata"});
    }
    void SetLoopStatus(LoopStatus loop) override {
        Change([&](State& s) { return std::exchange(s.loop, loop) != loop; }, {"LoopStatus"});
    }
    void SetShuffle(bool shuffle) override {
        Change([&](State& s) { return std::exchange(s.shuffle, shuffle) != shuffle; }, {"Shuffle"});
    }
    void SetVolume(double volume) override {
        // Brings the value into 0.0 to 1.0 before comparing: 1.7 becomes 1.0 and -0.2 becomes 0.0,
        // while NaN and both infinities become 0.0. A stored NaN would differ from itself and so
        // raise a signal on each call.
        volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
        Change([&](State& s) { return std::exchange(s.volume, volume) != volume; }, {"Volume"});
    }
    void SetCaps(const MprisCaps& caps) override {
        Change(
            [&](State& s) {
                const bool same = s.caps == caps;
                s.caps = caps;
                return !same;
            },
            {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"});
    }
    // Sends the jump as a signal and leaves the state alone, since the position is not kept there.
    // The player has to call this when it jumps, because PropertiesChanged does not carry
    // Position.
    void Seeked(std::int64_t us) override {
        Message sig = Message::Signal(kPath, kPlayer, "Seeked");
        sig.Append([us](DBusMessageIter* it) {
            dbus_int64_t x = us;
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT64, &x);
        });
        c_->Send(std::move(sig));
    }

private:
    // The common path of the setters. The callback edits the state under the lock and says whether
    // it differed; if not, nothing is sent. The names must be player properties, as the signal is
    // written for that interface.
    void Change(const std::function<bool(State&)>& change, const std::vector<std::string>& names) {
        State copy;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!change(state_)) return;
            // The copy lets the signal be built and sent after the lock is released, so a call
            // into the connection never happens with the lock held.
            copy = state_;
        }
        Message sig = Message::Signal(kPath, kProps, "PropertiesChanged");
        sig.Append([&](DBusMessageIter* it) {
            const char* iface = kPlayer;
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &iface);
            AppendAll(it, copy, kPlayer, names);
            // The third argument lists properties that changed without their value being given.
            // Here the values are in the dictionary, so it is empty, but the signal's signature
            // still needs it.
            AppendStrings(it, {});
        });
        c_->Send(std::move(sig));
    }

    // Runs the request on the owner thread, unless the server went first.
    void Post(std::function<void(MprisPlayer&)> fn) {
        // The task holds its own share of the flag, so the flag can be read even after the server
        // is destroyed. Test and call happen in one task on the thread that also clears the flag,
        // so the server cannot go between them, and tasks may use the server's members for the
        // same reason.
        win::QueueTask(queue_, [alive = alive_, player = player_, fn = std::move(fn)] {
            if (*alive) fn(*player);
        });
    }
    // Answers with the state and the position read from the player on the owner thread (the
    // client waits; when the server goes first it hears nothing, as from a player that quit).
    void AnswerWithPosition(DBusMessage* m, std::function<void(DBusMessageIter*, const State&)> body) {
        // Keeps the request in the task, since the reply is made from it after the handler has
        // returned.
        Message call = Message::Ref(m);
        Post([this, call, body = std::move(body)](MprisPlayer& p) {
            State copy;
            {
                std::lock_guard<std::mutex> g(lock_);
                // Copied when the task runs, not when the request came, so the other values are as
                // fresh as the position.
                copy = state_;
            }
            // Called without the lock: the player may call one of the setters from here, and they
            // take the same non-recursive mutex.
            copy.position = p.Position();
            c_->Reply(call.get(), [&](DBusMessageIter* out) { body(out, copy); });
        });
    }

    void Reply(DBusMessage* m, const std::function<void(DBusMessageIter*)>& args = nullptr) {
        c_->Reply(m, args);
    }
    void Fail(DBusMessage* m, const char* name, const std::string& text) { c_->ReplyError(m, name, text); }

    // Returns true when the message has been answered here or queued for an answer, and an error
    // reply counts as an answer. False means the message is not for this object or names no member
    // it knows.
    bool Handle(DBusMessage* m) {
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
        const char* path = dbus_message_get_path(m);
        // The null test comes first because a std::string must not be built from a null pointer;
        // interface and member are guarded likewise.
        if (!path || std::string(path) != kPath) return false;
        const char* ifaceP = dbus_message_get_interface(m);
        const std::string iface = ifaceP ? ifaceP : "";
        const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
        if (iface == "org.freedesktop.DBus.Introspectable" && member == "Introspect") {
            Reply(m, [](DBusMessageIter* it) { AppendString(it, kIntrospection); });
            return true;
        }
        if (iface == kProps) return HandleProperties(m, member);
        // D-Bus lets a caller omit the interface, and then the member name alone decides. That
        // works here because the root and player interfaces share no method name.
        if ((iface == kRoot || iface.empty()) && (member == "Raise" || member == "Quit")) {
            // Answered before the task is queued, so the reply to Quit is on its way before the
            // player can begin to shut down.
            Reply(m);
            if (member == "Raise")
                Post([](MprisPlayer& p) { p.Raise(); });
            else
                Post([](MprisPlayer& p) { p.Quit(); });
            return true;
        }
        if (iface != kPlayer && !iface.empty()) return false;
        DBusError err;
        // Must be initialised before dbus_message_get_args may fill it, and freed on both ways
        // out, as a failed parse leaves an allocated message in it.
        dbus_error_init(&err);
        bool ok = true;
        if (member == "Play")
            Post([](MprisPlayer& p) { p.Play(); });
        else if (member == "Pause")
            Post([](MprisPlayer& p) { p.Pause(); });
        else if (member == "PlayPause")
            Post([](MprisPlayer& p) { p.PlayPause(); });
        else if (member == "Stop")
            Post([](MprisPlayer& p) { p.Stop(); });
        else if (member == "Next")
            Post([](MprisPlayer& p) { p.Next(); });
        else if (member == "Previous")
            Post([](MprisPlayer& p) { p.Previous(); });
        else if (member == "OpenUri") {
            const char* uri = nullptr;
            ok = dbus_message_get_args(m, &err, DBUS_TYPE_STRING, &uri, DBUS_TYPE_INVALID);
            // The parsed pointer refers to memory inside the message, so the text is copied into
            // the task, which may run after the message is gone. SetPosition copies the track id
            // for the same reason.
            if (ok) Post([u = std::string(uri ? uri : "")](MprisPlayer& p) { p.OpenUri(u); });
        } else if (member == "Seek") {
            dbus_int64_t off = 0;
            ok = dbus_message_get_args(m, &err, DBUS_TYPE_INT64, &off, DBUS_TYPE_INVALID);
            if (ok) Post([off](MprisPlayer& p) { p.Seek(off); });
        } else if (member == "SetPosition") {
            const char* track = nullptr;
            dbus_int64_t pos = 0;
            ok = dbus_message_get_args(m, &err, DBUS_TYPE_OBJECT_PATH, &track, DBUS_TYPE_INT64, &pos,
                                       DBUS_TYPE_INVALID);
            if (ok) Post([t = std::string(track), pos](MprisPlayer& p) { p.SetPosition(t, pos); });
        } else {
            dbus_error_free(&err);
            return false;
        }
        // Success means that the arguments were good and the request is queued; it does not tell
        // whether the player has acted. With bad arguments nothing was queued.
        if (ok)
            Reply(m);
        else
            Fail(m, DBUS_ERROR_INVALID_ARGS, err.message ? err.message : "bad arguments");
        dbus_error_free(&err);
        return true;
    }

    // Serves Get, GetAll and Set. One iterator walks the arguments, so the order of reading is
    // fixed: interface, then property name, then for Set the value.
    bool HandleProperties(DBusMessage* m, const std::string& member) {
        DBusMessageIter it;
        const bool any = dbus_message_iter_init(m, &it);
        // Reads one string argument and moves on. On a missing or differently typed argument it
        // returns false and leaves the iterator where it was.
        auto next = [&](std::string* out) {
            if (!any || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return false;
            const char* s = nullptr;
            dbus_message_iter_get_basic(&it, &s);
            *out = s ? s : "";
            dbus_message_iter_next(&it);
            return true;
        };
        std::string iface, name;
        if (!next(&iface)) return Fail(m, DBUS_ERROR_INVALID_ARGS, "interface expected"), true;
        if (iface != kRoot && iface != kPlayer) return false;
        State copy;
        {
            std::lock_guard<std::mutex> g(lock_);
            copy = state_;
        }
        // Handled before the property name is read, because GetAll has only the interface as its
        // argument.
        if (member == "GetAll") {
            std::vector<std::string> names;
            if (iface == kRoot) {
                names.assign(std::begin(kRootProps), std::end(kRootProps));
                Reply(m, [&](DBusMessageIter* out) { AppendAll(out, copy, iface, names); });
            } else {
                names.assign(std::begin(kPlayerProps), std::end(kPlayerProps));
                // Captures by value: this function has returned by the time the body runs on the
                // owner thread. The root branch above replies at once and can capture by
                // reference.
                AnswerWithPosition(m, [iface, names](DBusMessageIter* out, const State& s) {
                    AppendAll(out, s, iface, names);
                });
            }
            return true;
        }
        if (!next(&name)) return Fail(m, DBUS_ERROR_INVALID_ARGS, "property expected"), true;
        if (member == "Get" && iface == kPlayer && name == "Position") {
            AnswerWithPosition(
                m, [](DBusMessageIter* out, const State& s) { AppendProperty(out, s, kPlayer, "Position"); });
            return true;
        }
        if (member == "Get") {
            // The reply is built first and sent only if the property turned out to exist;
            // otherwise it is dropped and an error goes out in its place.
            Message r = Message::Adopt(dbus_message_new_method_return(m));
            bool known = false;
            r.Append([&](DBusMessageIter* out) { known = AppendProperty(out, copy, iface, name); });
            if (known)
                c_->Send(std::move(r));
            else
                Fail(m, DBUS_ERROR_UNKNOWN_PROPERTY, "no property " + name);
            return true;
        }
        if (member == "Set") {
            // Set does not touch the stored state. The request goes to the player, and the new
            // value shows up for clients once the player reports it through the matching setter,
            // so a Get straight after a Set can still return the old value.
            const bool writable =
                iface == kPlayer && (name == "Volume" || name == "LoopStatus" || name == "Shuffle");
            if (!writable) return Fail(m, DBUS_ERROR_PROPERTY_READ_ONLY, name + " cannot be set"), true;
            DBusMessageIter v;
            if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
                return Fail(m, DBUS_ERROR_INVALID_ARGS, "value expected"), true;
            dbus_message_iter_recurse(&it, &v);
            const int type = dbus_message_iter_get_arg_type(&v);
            if (name == "Volume") {
                if (type != DBUS_TYPE_DOUBLE)
                    return Fail(m, DBUS_ERROR_INVALID_ARGS, "Volume is a double"), true;
                double d = 0;
                dbus_message_iter_get_basic(&v, &d);
                // A client may send any double. The player gets one from 0.0 to 1.0: 3.0 arrives
                // as 1.0, and NaN as 0.0.
                d = std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 0.0;
                Reply(m);
                Post([d](MprisPlayer& p) { p.SetVolume(d); });
            } else if (name == "Shuffle") {
                if (type != DBUS_TYPE_BOOLEAN)
                    return Fail(m, DBUS_ERROR_INVALID_ARGS, "Shuffle is a boolean"), true;
                dbus_bool_t b = FALSE;
                dbus_message_iter_get_basic(&v, &b);
                Reply(m);
                Post([on = b != FALSE](MprisPlayer& p) { p.SetShuffle(on); });
            } else {
                const char* text = nullptr;
                // With any other type the pointer stays null, the text becomes empty and the check
                // below refuses it, so a wrong type and an unknown word share one error. The match
                // is exact: "track" is refused.
                if (type == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&v, &text);
                const std::string loop = text ? text : "";
                if (loop != "None" && loop != "Track" && loop != "Playlist")
                    return Fail(m, DBUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist"), true;
                Reply(m);
                const LoopStatus status = loop == "Track"      ? LoopStatus::Track
                                          : loop == "Playlist" ? LoopStatus::Playlist
                                                               : LoopStatus::None;
                Post([status](MprisPlayer& p) { p.SetLoopStatus(status); });
            }
            return true;
        }
        return false;
    }

    // Shared with the other servers of the process, so the destructor takes back only its own
    // handler and name.
    std::shared_ptr<Connection> c_;
    std::string name_;
    // Not owned. It is used only inside posted tasks, behind the flag, and must outlive the
    // server.
    MprisPlayer* player_;
    std::shared_ptr<win::ThreadQueue> queue_;
    std::shared_ptr<bool> alive_; // read and cleared on the owner thread only
    // 0 until Begin has installed the handler; the destructor takes it as the sign that there is
    // something to undo.
    int handler_ = 0;
    // Guards the state between the setters and the bus thread. Held just long enough to edit or
    // copy it.
    std::mutex lock_;
    State state_;
};

} // namespace

// Returns null when there is no player, no session bus, an invalid name, or a server of this
// process already under that name. A non-null result does not prove that the bus granted the name,
// as that answer is not awaited.
std::unique_ptr<MprisServer> MprisServer::Start(const std::string& busSuffix, const MprisIdentity& identity,
                                                MprisPlayer* player) {
    if (!player) return nullptr;
    auto c = Connection::Session();
    if (!c) return nullptr;
    // The suffix "demo" gives "org.mpris.MediaPlayer2.demo". One with a space, such as "my
    // player", fails the check below, before anything has been registered.
    const std::string name = std::string(kRoot) + "." + busSuffix;
    if (!dbus_validate_bus_name(name.c_str(), nullptr)) return nullptr;
    auto s = std::make_unique<Server>(std::move(c), name, player);
    // On failure the server is destroyed here without a handler, so its destructor leaves the name
    // with the server that holds it.
    if (!s->Begin(identity)) return nullptr;
    return s;
}

} // namespace desktopbus
