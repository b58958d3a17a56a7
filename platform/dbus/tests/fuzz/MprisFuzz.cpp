// Fuzzes the arguments of the method calls that other programs send to the MPRIS player object
// (media-key daemons, the sound menu, playerctl): a private dbus-daemon, our MPRIS server on it
// and a client that sends each input as one call. The first byte picks the method, the rest is
// read as its arguments: each byte a type (int32, int64, double, text, object path, boolean,
// variant, uint32) and the bytes after it the value, so calls come with wrong types, counts and
// values. A crash, a hang (no reply) or a sanitizer report is a finding.

#include "platform/dbus/Mpris.h"
#include "platform/win/WinUser.h"

#include "FuzzBus.h"

#include <cstdint>
#include <cstring>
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
    std::int64_t Position() override { return 1000000; }
};

constexpr const char* kName = "org.mpris.MediaPlayer2.zolvfuzz";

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
    {"org.freedesktop.DBus.Properties", "Get"}, // often enough to reach Position
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QuietPlayer player;
    static DBusConnection* client = nullptr;
    static const bool ready = [] {
        const std::string address = dbusfuzz::StartBus();
        if (address.empty()) dbusfuzz::SetUpFailed("dbus-daemon did not start");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        static auto server =
            desktopbus::MprisServer::Start("zolvfuzz", {"Fuzz", "zolv3", {"file"}, {"audio/flac"}}, &player);
        client = dbus_connection_open_private(address.c_str(), nullptr);
        if (!server || !client || !dbus_bus_register(client, nullptr))
            dbusfuzz::SetUpFailed("no MPRIS server");
        // The server takes its name on its bus thread: calls sent before would only meet the bus's
        // ServiceUnknown.
        if (!dbusfuzz::WaitFor([] { return dbus_bus_name_has_owner(client, kName, nullptr); }))
            dbusfuzz::SetUpFailed("the MPRIS server never took its name");
        return true;
    }();
    if (!ready || size == 0) return 0;
    const Method& method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    DBusMessage* m =
        dbus_message_new_method_call(kName, "/org/mpris/MediaPlayer2", method.iface, method.member);
    if (!m) return 0;
    dbusfuzz::AppendArguments(m, data + 1, size - 1);
    // Every call is answered, with a reply or an error: none may go unanswered. The position
    // is read on this thread, so it serves meanwhile (the requests the server posted to it).
    auto serve = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    };
    dbusfuzz::CallAndServe(client, m, serve);
    dbus_message_unref(m);
    serve();
    return 0;
}
