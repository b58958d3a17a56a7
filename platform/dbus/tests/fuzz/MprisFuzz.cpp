// Fuzzes the arguments of the method calls that other programs send to the MPRIS player object
// (media-key daemons, the sound menu, playerctl): a private dbus-daemon, our MPRIS server on it
// and a client that sends each input as one call. The first byte picks the method, the rest is
// read as its arguments: each byte a type (int32, int64, double, text, object path, boolean,
// variant, uint32) and the bytes after it the value, so calls come with wrong types, counts and
// values. A crash, a hang (no reply) or a sanitizer report is a finding.

#include "platform/dbus/Mpris.h"
#include "platform/win/WinUser.h"

#include <dbus/dbus.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class QuietPlayer : public desktopbus::MprisPlayer {
public:
    void Play() override {}
    void Pause() override {}
    void PlayPause() override {}
    void Stop() override {}
    void Next() override {}
    void Previous() override {}
    void Seek(std::int64_t) override {}
    void SetPosition(const std::string&, std::int64_t) override {}
    void SetVolume(double) override {}
};

pid_t g_daemon = 0;
void StopDaemon() {
    if (g_daemon > 0) ::kill(g_daemon, SIGTERM);
}

// A private session bus for this process; its address, or empty.
std::string StartBus() {
    char dir[] = "/tmp/zolv-fuzz-bus-XXXXXX";
    if (!::mkdtemp(dir)) return {};
    const std::string conf = std::string(dir) + "/bus.conf";
    std::ofstream(conf)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << dir
        << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
    // The daemon is this process's child and goes with it, also when a finding ends the run.
    const std::string config = "--config-file=" + conf;
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    g_daemon = child;
    std::atexit(StopDaemon);
    char address[512] = {};
    std::size_t got = 0;
    while (got + 1 < sizeof address && std::memchr(address, '\n', got) == nullptr) {
        const ssize_t n = ::read(out[0], address + got, sizeof address - 1 - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(out[0]);
    std::string a(address);
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r'))
        a.pop_back();
    return a;
}

struct Method {
    const char* iface;
    const char* member;
};
const Method kMethods[] = {
    {"org.mpris.MediaPlayer2.Player", "Play"},
    {"org.mpris.MediaPlayer2.Player", "Pause"},
    {"org.mpris.MediaPlayer2.Player", "PlayPause"},
    {"org.mpris.MediaPlayer2.Player", "Stop"},
    {"org.mpris.MediaPlayer2.Player", "Next"},
    {"org.mpris.MediaPlayer2.Player", "Previous"},
    {"org.mpris.MediaPlayer2.Player", "Seek"},
    {"org.mpris.MediaPlayer2.Player", "SetPosition"},
    {"org.mpris.MediaPlayer2.Player", "OpenUri"},
    {"org.mpris.MediaPlayer2", "Raise"},
    {"org.mpris.MediaPlayer2", "Quit"},
    {"org.freedesktop.DBus.Properties", "Get"},
    {"org.freedesktop.DBus.Properties", "GetAll"},
    {"org.freedesktop.DBus.Properties", "Set"},
    {"org.freedesktop.DBus.Introspectable", "Introspect"},
    {"org.mpris.MediaPlayer2.Player", "Unknown"},
};

// Reads the arguments from the bytes: a type byte, then its value.
void AppendArguments(DBusMessage* m, const std::uint8_t* p, std::size_t n) {
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    auto take = [&](std::size_t k, void* out) {
        std::memset(out, 0, 8);
        std::memcpy(out, p, std::min(k, n));
        const std::size_t used = std::min(k, n);
        p += used;
        n -= used;
    };
    auto text = [&](bool path) {
        std::size_t len = 0;
        if (n) len = std::min<std::size_t>(*p++ % 48, --n);
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        if (path) {
            for (char& c : s)
                if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
            return "/" + s;
        }
        return dbus_validate_utf8(s.c_str(), nullptr) && s.find('\0') == std::string::npos ? s
                                                                                           : std::string("x");
    };
    for (int count = 0; n > 0 && count < 6; ++count) {
        const int type = *p++ % 8;
        --n;
        std::uint64_t raw = 0;
        switch (type) {
        case 0: {
            take(4, &raw);
            const dbus_int32_t v = dbus_int32_t(raw);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &v);
            break;
        }
        case 1: {
            take(8, &raw);
            const dbus_int64_t v = dbus_int64_t(raw);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_INT64, &v);
            break;
        }
        case 2: {
            take(8, &raw);
            double v;
            std::memcpy(&v, &raw, 8);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &v);
            break;
        }
        case 3: {
            const std::string s = text(false);
            const char* c = s.c_str();
            dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &c);
            break;
        }
        case 4: {
            const std::string s = text(true);
            const char* c = s.c_str();
            if (dbus_validate_path(c, nullptr))
                dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &c);
            break;
        }
        case 5: {
            take(1, &raw);
            const dbus_bool_t v = raw & 1;
            dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &v);
            break;
        }
        case 6: {
            // A variant of a double, an int64 or a text: what Set(Volume) and friends get.
            take(1, &raw);
            DBusMessageIter v;
            if (raw % 3 == 0) {
                double d;
                std::uint64_t bits = 0;
                take(8, &bits);
                std::memcpy(&d, &bits, 8);
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "d", &v);
                dbus_message_iter_append_basic(&v, DBUS_TYPE_DOUBLE, &d);
            } else if (raw % 3 == 1) {
                std::uint64_t bits = 0;
                take(8, &bits);
                const dbus_int64_t i = dbus_int64_t(bits);
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "x", &v);
                dbus_message_iter_append_basic(&v, DBUS_TYPE_INT64, &i);
            } else {
                const std::string s = text(false);
                const char* c = s.c_str();
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "s", &v);
                dbus_message_iter_append_basic(&v, DBUS_TYPE_STRING, &c);
            }
            dbus_message_iter_close_container(&it, &v);
            break;
        }
        default: {
            take(4, &raw);
            const dbus_uint32_t v = dbus_uint32_t(raw);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &v);
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QuietPlayer player;
    static DBusConnection* client = nullptr;
    static const bool ready = [] {
        const std::string address = StartBus();
        if (address.empty()) return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        static auto server = desktopbus::MprisServer::Start("zolvfuzz", "Fuzz", "zolv3", &player);
        client = dbus_connection_open_private(address.c_str(), nullptr);
        return server && client && dbus_bus_register(client, nullptr);
    }();
    if (!ready || size == 0) return 0;
    const Method& method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    DBusMessage* m = dbus_message_new_method_call("org.mpris.MediaPlayer2.zolvfuzz",
                                                  "/org/mpris/MediaPlayer2", method.iface, method.member);
    if (!m) return 0;
    AppendArguments(m, data + 1, size - 1);
    DBusError err;
    dbus_error_init(&err);
    // Every call is answered, with a reply or an error: none may go unanswered.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(client, m, 10000, &err);
    if (!reply && err.name && std::strcmp(err.name, DBUS_ERROR_NO_REPLY) == 0) std::abort();
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&err);
    dbus_message_unref(m);
    // The requests the server posted to this thread.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return 0;
}
