// One real run of sliders on a private Xvfb: a form holds a horizontal slider with marks and a
// disabled vertical one; the screenshot shows the style's track, thumb and marks in their states,
// and an xdotool drag moves the thumb, pressed while held and hot (focused) after the release.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Slider.h"

#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sliderxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 120, kTop = 90, kWidth = 300, kHeight = 180;
constexpr int kWideX = 20, kWideY = 20; // the horizontal slider, 113 x 30: a real length of 100
constexpr int kTallX = 200, kTallY = 20;

// A pixel of what the slider's style paints for this track and thumb, as the screen shows it.
std::uint32_t SliderXStylePixel(TVUXSlider* s, TVUXButtonState thumb, int x, int y) {
    DibSurface surface(s->Width(), s->Height());
    s->StyleSlider()->Draw(surface.dc(), s->CalculateTrackBarRect(), s->Enabled());
    s->StyleSlider()->DrawThumb(surface.dc(), s->CalculateThumbBarRect(), thumb);
    return ScreenPixel(surface.At(x, y));
}

struct SliderXLog {
    std::vector<Integer> changes;
    TVUXSlider* slider = nullptr;
    void Change(TObject*) { changes.push_back(slider->Position()); }
};

TEST(SliderOnXServer, AFormShowsItsSlidersAndADragMovesTheThumb) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* wide = rtl::New<TVUXSlider>(static_cast<TComponent*>(form.get()));
    wide->SetOrientation(stHorizontal);
    wide->SetBounds(kWideX, kWideY, 113, 30);
    wide->Options()->SetPageSize(10); // a mark every 10 pixels
    wide->SetParent(form.get());
    SliderXLog log;
    log.slider = wide;
    wide->OnChange = TNotifyEvent(&log, &SliderXLog::Change);
    auto* tall = rtl::New<TVUXSlider>(static_cast<TComponent*>(form.get()));
    tall->SetBounds(kTallX, kTallY, 20, 100);
    tall->SetPosition(50); // thumb 43 .. 56
    tall->SetEnabled(false);
    tall->SetParent(form.get());
    form->Show();
    pump();

    auto shows = [&](int x, int y, std::uint32_t want) {
        return XServer::WaitUntil([&] { return server->Pixel(x, y) == want; }, 15000, pump);
    };
    // Inside the thumb's fill, beside its centre dot.
    auto thumbPoint = [&](Integer position) { return kLeft + kWideX + position + 10; };
    const int midY = kTop + kWideY + 15;
    const std::uint32_t track = SliderXStylePixel(wide, msbsNormal, 90, 15);
    ASSERT_TRUE(shows(kLeft + kWideX + 90, midY, track)) << "the track";
    // The form gives its first control the focus, so that slider's thumb shows hot.
    ASSERT_TRUE(XServer::WaitUntil([&] { return wide->Focused(); }, 15000, pump));
    EXPECT_TRUE(shows(thumbPoint(0), midY, SliderXStylePixel(wide, msbsHover, 10, 15)))
        << "the focused slider's thumb at the start, hot";
    const std::uint32_t mark = ScreenRgb(wide->StyleSlider()->GetMarkColor(true));
    for (int x : {6, 16, 106}) {
        EXPECT_EQ(server->Pixel(kLeft + kWideX + x, kTop + kWideY), mark) << "a mark above, at " << x;
        EXPECT_EQ(server->Pixel(kLeft + kWideX + x, kTop + kWideY + 29), mark) << "and below";
    }
    EXPECT_NE(server->Pixel(kLeft + kWideX + 11, kTop + kWideY), mark) << "between the marks";
    EXPECT_EQ(server->Pixel(kLeft + kTallX + 10, kTop + kTallY + 80),
              SliderXStylePixel(tall, msbsDisabled, 10, 80))
        << "the disabled track";
    EXPECT_EQ(server->Pixel(kLeft + kTallX + 10, kTop + kTallY + 46),
              SliderXStylePixel(tall, msbsDisabled, 10, 46))
        << "the disabled thumb";
    EXPECT_EQ(server->Pixel(kLeft + kTallX, kTop + kTallY + 6),
              ScreenRgb(tall->StyleSlider()->GetMarkColor(false)))
        << "the disabled marks";

    // Press at 50, drag to 80, release.
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + kWideX + 56), std::to_string(midY)}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "mousedown", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return wide->Position() == 50; }, 15000, pump)) << wide->Position();
    EXPECT_TRUE(shows(thumbPoint(50), midY, SliderXStylePixel(wide, msbsPressed, 60, 15))) << "pressed at 50";
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + kWideX + 86), std::to_string(midY)}),
              0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return wide->Position() == 80; }, 15000, pump)) << wide->Position();
    EXPECT_TRUE(shows(thumbPoint(80), midY, SliderXStylePixel(wide, msbsPressed, 90, 15)))
        << "followed to 80";
    EXPECT_TRUE(shows(thumbPoint(50), midY, SliderXStylePixel(wide, msbsPressed, 60, 15)))
        << "the track shows where the thumb was";
    ASSERT_EQ(RunTool({"xdotool", "mouseup", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return !wide->Dragging(); }, 15000, pump));
    EXPECT_TRUE(shows(thumbPoint(80), midY, SliderXStylePixel(wide, msbsHover, 90, 15)))
        << "released: hot, since it took the focus";
    EXPECT_EQ(wide->ThumbState(), msbsHover);
    ASSERT_FALSE(log.changes.empty());
    EXPECT_EQ(log.changes.front(), 50);
    EXPECT_EQ(log.changes.back(), 80);
    form.reset();
}

} // namespace sliderxtest
