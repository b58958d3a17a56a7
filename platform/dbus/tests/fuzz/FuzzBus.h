#pragma once
// What the D-Bus fuzz targets share: a private dbus-daemon for the process (a child that ends
// with it), method-call arguments read from the fuzzer's bytes (each byte a type: int32, int64,
// double, text, object path, boolean, variant, uint32, an array of int32 or of texts; the bytes
// after it the value), and a call that serves the caller's thread while it waits (servers answer
// some calls from the thread that runs them).

#include <dbus/dbus.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace dbusfuzz {

inline pid_t g_daemon = 0;
inline std::string g_busDir; // its configuration and socket, removed with it
inline void StopDaemon() {
    if (g_daemon > 0) {
        ::kill(g_daemon, SIGTERM);
        ::waitpid(g_daemon, nullptr, 0);
        g_daemon = 0;
    }
    if (!g_busDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_busDir, ec);
    }
}

// A private session bus for this process; its address, or empty.
inline std::string StartBus() {
    char dir[] = "/tmp/zolv-fuzz-bus-XXXXXX";
    if (!::mkdtemp(dir)) return {};
    g_busDir = dir;
    std::atexit(StopDaemon);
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

// A set-up that fails ends the run: returning quietly would make every input a no-op and the
// replay pass having tested nothing.
[[noreturn]] inline void SetUpFailed(const char* what) {
    std::fprintf(stderr, "fuzz set-up failed: %s\n", what);
    std::abort();
}

// Polls `done` (with `between` run in between) for up to five seconds: the services answer and
// register on their own threads, in a few milliseconds.
inline bool WaitFor(const std::function<bool()>& done, const std::function<void()>& between = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (between) between();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Reads the arguments from the bytes: a type byte, then its value.
inline void AppendArguments(DBusMessage* m, const std::uint8_t* p, std::size_t n) {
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
        const int type = *p++ % 10;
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
        case 7: {
            take(4, &raw);
            const dbus_uint32_t v = dbus_uint32_t(raw);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &v);
            break;
        }
        default: {
            // An array of int32 (item ids) or of texts (property names), a few long.
            take(1, &raw);
            const std::size_t items = raw % 5;
            DBusMessageIter a;
            dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, type == 8 ? "i" : "s", &a);
            for (std::size_t i = 0; i < items; ++i) {
                if (type == 8) {
                    std::uint64_t bits = 0;
                    take(4, &bits);
                    const dbus_int32_t v = dbus_int32_t(bits);
                    dbus_message_iter_append_basic(&a, DBUS_TYPE_INT32, &v);
                } else {
                    const std::string t = text(false);
                    const char* c = t.c_str();
                    dbus_message_iter_append_basic(&a, DBUS_TYPE_STRING, &c);
                }
            }
            dbus_message_iter_close_container(&it, &a);
            break;
        }
        }
    }
}

// Sends the call and waits for its answer, running `serve` meanwhile; a call left unanswered
// (no reply within 10 s) ends the process as a finding.
inline void CallAndServe(DBusConnection* client, DBusMessage* m, const std::function<void()>& serve) {
    DBusPendingCall* pending = nullptr;
    if (!dbus_connection_send_with_reply(client, m, &pending, 10000) || !pending) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (!dbus_pending_call_get_completed(pending)) {
        if (std::chrono::steady_clock::now() > end) std::abort();
        dbus_connection_read_write_dispatch(client, 5);
        serve();
    }
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    dbus_pending_call_unref(pending);
    if (!reply) std::abort();
    const char* error = dbus_message_get_error_name(reply);
    const bool unanswered = error && std::strcmp(error, DBUS_ERROR_NO_REPLY) == 0;
    dbus_message_unref(reply);
    if (unanswered) std::abort();
}

} // namespace dbusfuzz
