// One real run of the hint window: the pointer moved over a control with xdotool brings its hint
// onto the screen of a private Xvfb, and a click takes it away again.

#include "platform/vcl/Hints.h"
#include "platform/vcl/tests/TestRoot.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/tests/HintTestSession.h"
#include "platform/win/WindowBackend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vcl_hint_on_xserver_test {

namespace {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 100, kTop = 80;

using Form = TestRoot;

TEST(HintOnXServer, AppearsOverTheControlUnderThePointerAndAClickHidesIt) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    HintTestSession session(server->Display());
    ASSERT_TRUE(session.Connected()) << session.Why();
    THintManager& hints = session.Hints();
    auto pump = [&] { session.Pump(); };

    auto form = std::make_unique<Form>();
    form->SetBounds(kLeft, kTop, 200, 120);
    form->Brush()->SetColor(clWhite);
    auto* button = AddHintButton(form.get(), 20, 20, 80, 30);
    form->Show();
    pump();
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(kLeft + 5, kTop + 5) == 0xFFFFFF; }, 15000, pump))
        << "the form is on the screen";

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 50), std::to_string(kTop + 30)}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return hints.HintShowing(); }, 15000, pump)) << "the hint shows";
    EXPECT_EQ(hints.HintControl(), button);
    THintWindow* window = hints.HintWindow();
    EXPECT_EQ(window->HintText(), u"Next track");
    const TRect r = window->BoundsRect();
    EXPECT_GT(r.Top, kTop + 30) << "below the pointer";
    // The hint's background on the screen, inside its border and beside the text.
    const std::uint32_t bk = ScreenRgb(clInfoBk);
    auto onScreen = [&] {
        const auto px = server->Pixels(r.Left, r.Top, r.Width(), r.Height());
        std::size_t n = 0;
        for (std::uint32_t p : px)
            n += p == bk;
        return !px.empty() && n > px.size() / 2;
    };
    EXPECT_TRUE(XServer::WaitUntil(onScreen, 15000, pump)) << "the hint window is on the screen";

    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return !hints.HintShowing(); }, 15000, pump)) << "a click hides it";
    EXPECT_TRUE(XServer::WaitUntil([&] { return !onScreen(); }, 15000, pump)) << "and it leaves the screen";
    form.reset();
}

} // namespace

} // namespace vcl_hint_on_xserver_test
