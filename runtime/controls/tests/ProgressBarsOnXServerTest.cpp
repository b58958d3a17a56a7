// One real run of a progress box on a private Xvfb: after its delay the box shows over a form,
// dims the form's content around it, fills its bar as progress comes, and a click with xdotool
// on its cancel button reports the cancel; stopping gives the form back undimmed and enabled.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.ProgressBars.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace progressbarsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 130, kTop = 80, kWidth = 420, kHeight = 300;
// Red sits in the high byte here, while RGB() in the block's Paint packs it into the low byte;
// both name the colour 200, 40, 40.
constexpr std::uint32_t kRed = 0xC82828;

// A flat red block, so the screen shows the dimming over it.
class ProgressBarsXBlock : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(TColor(RGB(200, 40, 40)));
        Canvas()->FillRect(ClientRect());
    }
};

bool ProgressBarsXNear(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Each byte is compared by itself, since subtracting the packed values would let a borrow from
    // one channel spoil the next.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

TEST(ProgressBarsOnXServer, TheBoxDimsTheFormShowsProgressAndCancelsByClick) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    // Given to the back end and to each wait: the form lives in this same thread, so it could
    // neither paint nor run its delay timer if a wait only polled.
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* block = new ProgressBarsXBlock(form.get());
    block->SetBounds(10, 10, 100, 100);
    block->SetParent(form.get());
    auto* box = rtl::New<TVUXProgressBox>(static_cast<TComponent*>(form.get()));
    box->SetParent(form.get());
    box->SetDelayShow(200);
    // Zero lifts the default 500 ms throttle, so the repeated Progress calls below take effect
    // without long waits.
    box->SetDelayUpdate(0);
    box->SetText(0, u"Reading tags of 12 files");
    form->Show();
    pump();
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(kLeft + 50, kTop + 50) == kRed; }, 15000, pump));

    box->StartProgress(false);
    EXPECT_FALSE(block->Enabled());
    TVUXStyleProgressBox* style = box->Style();
    const std::uint32_t cover = ScreenRgb(style->GetColor(3));
    std::uint32_t dimmedRed = 0;
    for (int shift : {0, 8, 16}) {
        // The expected blend keeps 205 parts of 255 of the form and takes 50 of the cover. For
        // red's 200, a cover channel of 0 gives 41000 / 255 = 160, and one of 255 gives 210.
        const int v = (int((kRed >> shift) & 0xFF) * 205 + int((cover >> shift) & 0xFF) * 50) / 255;
        dimmedRed |= std::uint32_t(v) << shift;
    }
    // Centred 330 x 140 in 420 x 300.
    const TRect boxRect(45, 80, 375, 220);
    const std::uint32_t frame = ScreenRgb(style->GetColor(0));
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            // Visible can turn true before anything is painted, so two pixels are checked as well:
            // one of the block above the box, with a tolerance for rounding, and one on the box's
            // left edge, which must match exactly.
            return box->Visible() && ProgressBarsXNear(server->Pixel(kLeft + 50, kTop + 50), dimmedRed, 3) &&
                   server->Pixel(kLeft + boxRect.Left, kTop + 150) == frame;
        },
        15000, pump))
        << "after the delay the box shows and the form's content is dimmed";
    EXPECT_EQ(box->BoxRect(), boxRect);

    // The bar's fill reaches about 60 % of its 309-pixel area (from x 56).
    const int barY = kTop + 156 + 9, filledX = kLeft + 56 + 150, emptyX = kLeft + 56 + 250;
    // Read before any progress, so the test needs no knowledge of the bar's colours. At 60 % the
    // fill covers 185 of the 309 pixels: the point at 150 must change and the one at 250 must not.
    const std::uint32_t emptyBar = server->Pixel(emptyX, barY);
    ASSERT_EQ(server->Pixel(filledX, barY), emptyBar) << "nothing filled yet";
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            box->Progress(60);
            return server->Pixel(filledX, barY) != emptyBar;
        },
        15000, pump))
        << "the bar fills on screen";
    EXPECT_EQ(box->GetProgressValue(), 60);
    EXPECT_EQ(server->Pixel(emptyX, barY), emptyBar);

    // These bounds are relative to the box, which fills the form once shown, so adding the form's
    // origin gives screen coordinates.
    const TRect button = box->CancelButton()->BoundsRect();
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + button.Left + button.Width() / 2),
                       std::to_string(kTop + button.Top + button.Height() / 2)}),
              0);
    // The pointer move arrives asynchronously; the click is sent only after the button has seen
    // it.
    ASSERT_TRUE(XServer::WaitUntil([&] { return box->CancelButton()->MouseInControl; }, 15000, pump));
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return !box->Progress(61); }, 15000, pump))
        << "the click on the cancel button is reported by Progress";
    EXPECT_FALSE(box->CancelButton()->Enabled());

    // Cancelling only reports; the lock on the form lasts until this call.
    box->StopProgress();
    EXPECT_TRUE(block->Enabled());
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(kLeft + 50, kTop + 50) == kRed; }, 15000, pump))
        << "the form shows undimmed again";
    form.reset();
}

} // namespace progressbarsxtest
