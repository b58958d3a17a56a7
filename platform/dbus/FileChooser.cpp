/*
 * Shows the portal's open or save dialog over the session bus and holds the caller until it ends.
 * RunFileChooser turns the request into a method call with a dictionary of options, and the portal
 * replies with the path of a request object, on which a later Response signal brings the result.
 * The reply and the signal may arrive in either order, so both callbacks record what came in one
 * shared State under its lock and set its event, while the caller's thread loops until it holds
 * the reply and the matching answer. The answer's URIs then become paths and its filter name an
 * index into the request's filters.
 */
#include "platform/dbus/FileChooser.h"

#include "platform/dbus/Bus.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/win/Sync.h"

#include <atomic>
#include <map>
#include <mutex>
#include <unistd.h>

namespace desktopbus {

namespace chooser {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// The rule names neither a sender nor a path, so Response signals for other requests match it too;
// the handler in RunFileChooser picks out its own by path. RemoveMatch must be given the same text
// as AddMatch, hence one constant.
constexpr const char* kResponseRule =
    "type='signal',interface='org.freedesktop.portal.Request',member='Response'";

// Writes one filter as (sa(us)): its name, then an array of kind and pattern pairs. libdbus needs
// containers closed innermost first, and a parent iterator must not be appended to while its child
// is open. Struct containers take a null signature, whereas the array must state that of its
// elements.
void AppendFilterStruct(DBusMessageIter* it, const FileChooserFilter& f) {
    DBusMessageIter st, arr, pat;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st);
    AppendString(&st, f.name);
    dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "(us)", &arr);
    for (const auto& p : f.patterns) {
        dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &pat);
        dbus_uint32_t kind = 0; // a glob pattern
        dbus_message_iter_append_basic(&pat, DBUS_TYPE_UINT32, &kind);
        AppendString(&pat, p);
        dbus_message_iter_close_container(&arr, &pat);
    }
    dbus_message_iter_close_container(&st, &arr);
    dbus_message_iter_close_container(it, &st);
}

// Adds one {sv} pair. The signature must describe exactly what body appends, since the variant
// declares its type before its content is written.
void AppendEntry(DBusMessageIter* dict, const char* key, const char* signature,
                 const std::function<void(DBusMessageIter*)>& body) {
    DBusMessageIter entry;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    AppendString(&entry, key);
    AppendVariant(&entry, signature, body);
    dbus_message_iter_close_container(dict, &entry);
}

// libdbus reads a boolean through a pointer to the four-byte dbus_bool_t, so the address of a C++
// bool would not do.
void AppendBool(DBusMessageIter* it, bool b) {
    dbus_bool_t v = b ? TRUE : FALSE;
    dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &v);
}

// The portal wants folders as zero-terminated bytes.
void AppendBytes(DBusMessageIter* it, const std::string& s) {
    // The terminator travels inside the array: "/tmp" goes out as five bytes. The append call
    // wants the address of the pointer to the data, not the pointer itself, which is why p exists.
    DBusMessageIter arr;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "y", &arr);
    std::string z = s;
    z.push_back('\0');
    const char* p = z.data();
    dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &p, int(z.size()));
    dbus_message_iter_close_container(it, &arr);
}

// Writes the a{sv} that ends the call's arguments. The token must be the one the Response handler
// builds its expected path from. Options that fit only one kind of dialog are left out of the
// other: multiple and directory go with opening, current_name with saving.
void AppendOptions(DBusMessageIter* it, const FileChooserRequest& r, const std::string& token) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    AppendEntry(&dict, "handle_token", "s", [&](DBusMessageIter* v) { AppendString(v, token); });
    AppendEntry(&dict, "modal", "b", [](DBusMessageIter* v) { AppendBool(v, true); });
    if (!r.save) AppendEntry(&dict, "multiple", "b", [&](DBusMessageIter* v) { AppendBool(v, r.multiple); });
    if (!r.save && r.directory)
        AppendEntry(&dict, "directory", "b", [](DBusMessageIter* v) { AppendBool(v, true); });
    if (!r.filters.empty()) {
        AppendEntry(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
            DBusMessageIter arr;
            dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &arr);
            for (const auto& f : r.filters)
                AppendFilterStruct(&arr, f);
            dbus_message_iter_close_container(v, &arr);
        });
        // The preselected filter is sent as a full copy of its struct, not as an index. With three
        // filters, 0 to 2 are sent, while -1 or 3 leaves the option out.
        if (r.currentFilter >= 0 && r.currentFilter < int(r.filters.size()))
            AppendEntry(&dict, "current_filter", "(sa(us))",
                        [&](DBusMessageIter* v) { AppendFilterStruct(v, r.filters[r.currentFilter]); });
    }
    if (!r.currentFolder.empty())
        AppendEntry(&dict, "current_folder", "ay",
                    [&](DBusMessageIter* v) { AppendBytes(v, r.currentFolder); });
    if (r.save && !r.currentName.empty())
        AppendEntry(&dict, "current_name", "s", [&](DBusMessageIter* v) { AppendString(v, r.currentName); });
    dbus_message_iter_close_container(it, &dict);
}

std::string ReadString(DBusMessageIter* it) {
    const int t = dbus_message_iter_get_arg_type(it);
    // The type is checked first because get_basic stores a value of whatever type is there, and a
    // number must not end up in a char pointer. An exhausted iterator or another type gives an
    // empty string.
    if (t != DBUS_TYPE_STRING && t != DBUS_TYPE_OBJECT_PATH) return {};
    const char* s = nullptr;
    dbus_message_iter_get_basic(it, &s);
    return s ? s : "";
}

struct Answer {
    bool arrived = false;
    // Starts nonzero so that a signal whose arguments cannot be read ends as Cancelled in
    // RunFileChooser, which accepts only 0.
    std::uint32_t code = 2;
    std::vector<std::string> uris;
    std::string filterName;
};

// The Response signal's (u, a{sv}): the code, "uris" and the chosen filter's name.
Answer ParseResponse(DBusMessage* m) {
    Answer a;
    a.arrived = true;
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) return a;
    dbus_uint32_t code = 2;
    dbus_message_iter_get_basic(&it, &code);
    a.code = code;
    if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return a;
    DBusMessageIter dict;
    dbus_message_iter_recurse(&it, &dict);
    // Recursing into an entry does not move the dictionary's own iterator, so skipping an odd
    // entry with continue still goes on to the next. Unknown keys and values of an unexpected type
    // are passed over without failing the whole answer.
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, var;
        dbus_message_iter_recurse(&dict, &entry);
        const std::string key = ReadString(&entry);
        if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &var);
        if (key == "uris" && dbus_message_iter_get_arg_type(&var) == DBUS_TYPE_ARRAY) {
            DBusMessageIter arr;
            dbus_message_iter_recurse(&var, &arr);
            for (; dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING; dbus_message_iter_next(&arr))
                a.uris.push_back(ReadString(&arr));
        } else if (key == "current_filter" && dbus_message_iter_get_arg_type(&var) == DBUS_TYPE_STRUCT) {
            DBusMessageIter st;
            dbus_message_iter_recurse(&var, &st);
            // The struct's first member is the filter's name; its patterns are not read, as the
            // name alone is matched against the request.
            a.filterName = ReadString(&st);
        }
    }
    return a;
}

// The request path the portal will use for our token (the sender's unique name without the
// colon, dots made underscores).
std::string RequestPath(const std::string& uniqueName, const std::string& token) {
    // For example, ":1.42" with token "zolv4321_1" gives
    // "/org/freedesktop/portal/desktop/request/1_42/zolv4321_1".
    std::string sender = uniqueName.empty() || uniqueName[0] != ':' ? uniqueName : uniqueName.substr(1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Numbers the tokens within this process. Together with the process id this keeps the request
// paths of simultaneous dialogs apart, and being atomic it lets them start on different threads.
std::atomic<unsigned> g_tokens{0};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace chooser

std::string FileUriToPath(const std::string& uri) {
    std::string rest;
    if (uri.rfind("file:///", 0) == 0)
        rest = uri.substr(7);
    else if (uri.rfind("file://localhost/", 0) == 0)
        rest = uri.substr(16);
    else
        return uri;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must lie inside the string and be hexadecimal, otherwise the percent sign is
        // kept literally. "/a%20b" becomes "/a b": 2 * 16 + 0 is 32, a space. Decoding goes byte
        // by byte and once only, so multi-byte characters come through whole and "%2541" yields
        // "%41".
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int hi = chooser::HexValue(rest[i + 1]), lo = chooser::HexValue(rest[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(rest[i]);
    }
    return out;
}

// Blocks through the caller's wait, which is handed the event and returns true to have the state
// looked at again or false to give up. An early true does no harm, as the state is checked afresh.
// Unavailable means no dialog could be requested, Cancelled that it ended without a choice.
FileChooserOutcome RunFileChooser(const FileChooserRequest& request, FileChooserResult& result,
                                  const std::function<bool(HANDLE done)>& wait, std::string* why) {
    result = {};
    auto conn = Connection::Session();
    if (!conn) {
        if (why) *why = "no session bus";
        return FileChooserOutcome::Unavailable;
    }
    const std::string token = "zolv" + std::to_string(::getpid()) + "_" + std::to_string(++chooser::g_tokens);

    // The answer may come before the call's reply, so the handler files answers by path and is
    // installed before the call; the call's reply and the answer both set `done`. The state is
    // shared with the callbacks, which may come after this returned.
    struct State {
        std::mutex lock;
        std::map<std::string, chooser::Answer> answers;
        bool replied = false;
        bool abandoned = false;    // given up before the reply: the request is closed when it comes
        std::string handle, error; // the path the portal gave, or why it gave none
        // Manual reset: the event stays set until the loop below clears it, so a signal sent
        // before the wait begins is still seen.
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~State() { CloseHandle(done); }
    };
    auto state = std::make_shared<State>();
    // The connection keeps this handler, so the handler refers back to it only weakly.
    const int id = conn->AddHandler([state, conn = std::weak_ptr<Connection>(conn), token](DBusMessage* m) {
        if (!dbus_message_is_signal(m, chooser::kRequest, "Response")) return false;
        const char* p = dbus_message_get_path(m);
        auto c = conn.lock();
        if (!p || !c) return false;
        const std::string expected = chooser::RequestPath(c->UniqueName(), token);
        std::lock_guard<std::mutex> g(state->lock);
        // Until the reply has come, handle is empty and only the predicted path is accepted;
        // afterwards the path the portal really gave counts as well.
        if (p != expected && p != state->handle) return false;
        state->answers[p] = chooser::ParseResponse(m);
        SetEvent(state->done);
        return true;
    });
    conn->AddMatch(chooser::kResponseRule);
    const rtl::ScopeExit cleanup([conn, id] {
        conn->RemoveHandler(id);
        conn->RemoveMatch(chooser::kResponseRule);
    });

    Message call = Message::MethodCall(chooser::kPortal, chooser::kPortalPath, chooser::kChooser,
                                       request.save ? "SaveFile" : "OpenFile");
    if (!call) return FileChooserOutcome::Unavailable;
    call.Append([&](DBusMessageIter* it) {
        AppendString(it, request.parentWindow);
        AppendString(it, request.title);
        chooser::AppendOptions(it, request, token);
    });
    // The call holds the connection until its reply came (at most its time-out), so a request
    // given up before it is still closed.
    auto close = [conn](const std::string& handle) {
        if (!handle.empty())
            conn->Send(Message::MethodCall(chooser::kPortal, handle.c_str(), chooser::kRequest, "Close"));
    };
    // The time-out covers only the reply that names the request, not the user's time in the
    // dialog, which has no limit here.
    conn->Call(std::move(call), 30000, [state, close](const CallReply& r) {
        bool abandoned;
        {
            std::lock_guard<std::mutex> g(state->lock);
            state->replied = true;
            state->handle = r.Ok() ? FirstString(r.message.get()) : std::string();
            // Filled in on success too, but read only when handle is empty, so the first text
            // covers a good reply that carried no path.
            state->error = r.Ok() ? "the portal gave no request" : r.text.empty() ? r.error : r.text;
            abandoned = state->abandoned;
            SetEvent(state->done);
        }
        if (abandoned) close(state->handle);
    });

    std::string handle;
    for (;;) {
        {
            // Checking the state and resetting the event happen under the lock the callbacks hold
            // while setting it. Reset outside it, the event could lose an answer that came in
            // between, and the wait would not wake for it.
            std::lock_guard<std::mutex> g(state->lock);
            if (state->replied && state->handle.empty()) {
                if (why) *why = state->error;
                return FileChooserOutcome::Unavailable;
            }
            if (state->replied && state->answers.count(state->handle)) {
                handle = state->handle;
                break;
            }
            // An answer for the other path only, or the reply alone: keep waiting for ours.
            ResetEvent(state->done);
        }
        // Called without the lock, so the callbacks can store their results meanwhile.
        if (!wait(state->done)) {
            std::string h;
            {
                std::lock_guard<std::mutex> g(state->lock);
                h = state->handle;
                // Exactly one side closes the request. If the reply is in, h holds its path and is
                // closed just below; if not, h is empty, that close does nothing, and the reply's
                // callback sees the flag and closes it.
                state->abandoned = !state->replied;
            }
            close(h);
            return FileChooserOutcome::Cancelled;
        }
    }
    chooser::Answer a;
    {
        std::lock_guard<std::mutex> g(state->lock);
        a = state->answers[handle];
    }
    // A zero code without URIs still counts as Chosen, with an empty list of paths.
    if (a.code != 0) return FileChooserOutcome::Cancelled;
    for (const auto& u : a.uris)
        result.paths.push_back(FileUriToPath(u));
    // Filters are matched by exact name and the first of several equal names wins. Without a match
    // result.filter keeps the default set at the start.
    if (!a.filterName.empty())
        for (std::size_t i = 0; i < request.filters.size(); ++i)
            if (request.filters[i].name == a.filterName) {
                result.filter = int(i);
                break;
            }
    return FileChooserOutcome::Chosen;
}

} // namespace desktopbus
