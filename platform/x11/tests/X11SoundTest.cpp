// The desktop's event sound of the X11 back end, heard on a private PulseAudio's null sink.

#include "platform/x11/X11Backend.h"

#include "testing/SoundServers.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

// PulseAudio's client libraries (under libcanberra) share memory rings between their own
// threads, ordered in ways ThreadSanitizer cannot see (they are not instrumented).
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon-16.1.so\nrace:libpulse.so\nrace:libcanberra\n";
}

namespace {

TEST(X11Sound, BellPlaysTheSoundThemesEventOnTheSoundServer) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("parec");
    ZOLV_REQUIRE(std::filesystem::exists("/usr/share/sounds/freedesktop/stereo/dialog-warning.oga"),
                 "sound-theme-freedesktop");
    ZOLV_REQUIRE(std::filesystem::exists("/usr/lib/x86_64-linux-gnu/libcanberra-0.30/libcanberra-pulse.so"),
                 "libcanberra-pulse");
    zolv::testing::PulseServer pulse("beepsink", "Beeps", 48000, 2);
    ZOLV_REQUIRE_SERVER(pulse, "pulseaudio");
    std::string why;
    auto backend = x11::X11Backend::Connect(server->Display().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    const auto dir = zolv::testing::MakeTempDir("bell");
    zolv::testing::MonitorCapture capture("beepsink.monitor", (dir / "bell.raw").string());
    auto loud = [&] {
        const auto s = capture.Samples();
        return std::any_of(s.begin(), s.end(), [](float v) { return std::fabs(v) > 0.05f; });
    };
    // The monitor records (silence) before the bell rings, so a short sound cannot be missed.
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return capture.Size() > 0; }, 60000));
    ASSERT_FALSE(loud());
    backend->Bell("dialog-warning");
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil(loud, 60000));
    capture.Stop();
    std::filesystem::remove_all(dir);
}

} // namespace
