// One real run of a form holding a bracket-tag label on a private Xvfb: a coloured run shows in
// its colour, and a click with xdotool on a link hands its target to the opener.

#include "runtime/controls/VUX.BBLabel.h"
#include "runtime/controls/VUX.Forms.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bblabelxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// The test takes a run's rectangle from the label's own layout, adds the form's position and the
// label's offset of 10 to get screen coordinates, and then reads pixels or moves the pointer
// there. The form handles its messages only while pumped, so each wait is handed the pump.
constexpr int kLeft = 130, kTop = 110, kWidth = 340, kHeight = 200;

// The opener hook is given a plain function, which cannot capture, so the opened targets are
// collected in a global.
std::vector<UnicodeString> g_xopened;
void BBLabelXTestOpen(const UnicodeString& url) {
    g_xopened.push_back(url);
}

TEST(BBLabelOnXServer, AColouredRunShowsAndALinkOpensOnClick) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    acBBLabelOpenURL = &BBLabelXTestOpen;

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* label = rtl::New<TVUXBBLabel>(static_cast<TComponent*>(form.get()));
    label->SetBounds(10, 10, 320, 180);
    label->SetParent(form.get());
    // The doubled backslash hands the label a backslash and an n, not a newline character.
    label->SetText(
        u"[color=Red][b]MMMMMMMM[/b][/color]\\nopen [url=https://example.org/zolv]the site[/url] now");
    form->Show();
    pump();

    TVUXFormatedTextViewInfo* items = label->FormatedText()->ViewInfo();
    ASSERT_GE(items->Count(), 3);
    const TRect red = items->GetItem(0)->Bounds;
    // One pixel of exactly this colour is enough; blended edge pixels do not count.
    auto redShows = [&] {
        for (int y = red.Top; y < red.Bottom; ++y)
            for (int x = red.Left; x < red.Right; ++x)
                if (server->Pixel(kLeft + 10 + x, kTop + 10 + y) == ScreenRgb(clRed)) return true;
        return false;
    };
    ASSERT_TRUE(XServer::WaitUntil(redShows, 15000, pump)) << "the red run shows";

    const TRect link = items->GetItem(2)->Bounds;
    // Aims at the middle of the link: bounds from 40 to 100 across would give 130 + 10 + 70 = 210.
    const int lx = kLeft + 10 + (link.Left + link.Right) / 2, ly = kTop + 10 + (link.Top + link.Bottom) / 2;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(lx), std::to_string(ly)}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return !g_xopened.empty(); }, 15000, pump)) << "the click opens";
    // Comparing the whole list also catches a target that was opened twice by then.
    EXPECT_EQ(g_xopened, (std::vector<UnicodeString>{u"https://example.org/zolv"}));
    acBBLabelOpenURL = nullptr;
    form.reset();
}

} // namespace bblabelxtest
