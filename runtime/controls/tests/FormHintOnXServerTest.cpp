// One real run of a skinned form and the skinned hint on a private Xvfb: the form shows the
// style's content colour, and the pointer moved over a control with xdotool brings up the hint
// window with the hint style's background inside its rounded shape, while its cut corner still
// shows the form beneath.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.HintWindow.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/tests/HintTestSession.h"
#include "platform/win/WindowBackend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace hintwindowtest {
TColor StyleHintBackground(int index); // HintWindowTest.cpp
}

namespace formhintxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 100, kTop = 80, kWidth = 260, kHeight = 160;

// Each channel of p lies between those of a and b (give or take rounding).
bool Between(std::uint32_t p, std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int v = (p >> shift) & 0xFF, x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        if (v < std::min(x, y) - 2 || v > std::max(x, y) + 2) return false;
    }
    return true;
}

TEST(FormHintOnXServer, ASkinnedFormShowsTheSkinnedHintOverItsControl) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    HintTestSession session(server->Display());
    ASSERT_TRUE(session.Connected()) << session.Why();
    THintManager& hints = session.Hints();
    auto pump = [&] { session.Pump(); };

    std::unique_ptr<TVUXForm> form(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
    form->SetBorderStyle(bsNone);
    form->SetBounds(kLeft, kTop, kWidth, kHeight);
    AddHintButton(form.get(), 20, 20, 120, 40);
    form->Show();
    pump();
    const std::uint32_t content = ScreenRgb(acGlobalSourceContentColor());
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(kLeft + 200, kTop + 140) == content; }, 15000, pump))
        << "the form shows the style's content colour";
    const auto before = server->Pixels(kLeft, kTop, kWidth, kHeight);
    ASSERT_EQ(before.size(), std::size_t(kWidth * kHeight));

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 60), std::to_string(kTop + 30)}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return hints.HintShowing(); }, 15000, pump)) << "the hint shows";
    auto* window = dynamic_cast<TVUXHintWindow*>(hints.HintWindow());
    ASSERT_NE(window, nullptr) << "the manager makes the skinned window";
    EXPECT_EQ(window->HintText(), u"Next track");
    const TRect r = window->BoundsRect();
    ASSERT_TRUE(r.Left >= kLeft && r.Top >= kTop && r.Right < kLeft + kWidth && r.Bottom < kTop + kHeight)
        << "the hint lies over the form";

    // The column just inside the border, beside the text: the hint style's gradient.
    const std::uint32_t top = ScreenRgb(hintwindowtest::StyleHintBackground(0)),
                        bottom = ScreenRgb(hintwindowtest::StyleHintBackground(1));
    auto skinned = [&] {
        const auto column = server->Pixels(r.Left + 4, r.Top + 3, 1, r.Height() - 6);
        if (column.empty() || column.front() == content) return false; // its top is lighter than the form
        for (std::uint32_t p : column)
            if (!Between(p, top, bottom)) return false;
        return true;
    };
    EXPECT_TRUE(XServer::WaitUntil(skinned, 15000, pump)) << "the hint's background is the hint style's";

    // The text is drawn: the text rectangle holds pixels far from the background.
    const auto text = server->Pixels(r.Left + 8, r.Top + 4, r.Width() - 16, r.Height() - 8);
    int dark = 0;
    for (std::uint32_t p : text)
        dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128;
    EXPECT_GT(dark, 10);
    // The rounded shape: the top-left corner pixel is not the hint's; the form shows through.
    const std::uint32_t under = before[std::size_t((r.Top - kTop) * kWidth + (r.Left - kLeft))];
    EXPECT_EQ(server->Pixel(r.Left, r.Top), under);

    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return !hints.HintShowing(); }, 15000, pump)) << "a click hides it";
    form.reset();
}

} // namespace formhintxtest
