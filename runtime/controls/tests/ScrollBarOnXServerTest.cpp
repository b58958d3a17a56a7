// One real run of scroll bars on a private Xvfb: a form holds a vertical bar, a disabled one and
// a horizontal one in the default style; xdotool hovers, presses and drags the first bar's thumb,
// and the screenshot shows each state's colour where the thumb is.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.ScrollBar.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scrollbarxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 100, kTop = 80, kWidth = 260, kHeight = 220;
// The default style's thumb by state, the track and a pressed button's square.
constexpr std::uint32_t kNormal = 0xC2C2C2, kHover = 0xA6A6A6, kPressed = 0x8C8C8C, kTrack = 0xF0F0F0;

struct Recorder {
    std::vector<TScrollCode> codes;
    Integer last = -1;
    void OnScroll(TObject*, TScrollCode code, Integer& position) {
        codes.push_back(code);
        last = position;
    }
};

TEST(ScrollBarOnXServer, AFormShowsItsBarsInTheirStatesAndAThumbDrag) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto bar = [&](TScrollBarKind kind, TRect r) {
        auto* b = rtl::New<TVUXScrollBar>(form.get());
        b->SetKind(kind);
        b->SetBoundsRect(r);
        b->SetParent(form.get());
        return b;
    };
    TVUXScrollBar* live = bar(sbVertical, TRect(20, 10, 36, 202)); // thumb 95..111 at 50 of 0..100
    live->SetScrollParams(0, 100, 50, 10);
    Recorder rec;
    live->OnScroll = TScrollEvent(&rec, &Recorder::OnScroll);
    TVUXScrollBar* off = bar(sbVertical, TRect(50, 10, 66, 202));
    off->SetScrollParams(0, 100, 50, 10);
    off->SetEnabled(false);
    TVUXScrollBar* wide = bar(sbHorizontal, TRect(80, 10, 240, 26)); // thumb 16..79
    wide->SetScrollParams(0, 100, 0, 50);
    form->Show();
    pump();

    const int thumbX = kLeft + 28, thumbY = kTop + 10 + 103;
    auto shows = [&](int x, int y, std::uint32_t want) {
        return XServer::WaitUntil([&] { return server->Pixel(x, y) == want; }, 15000, pump);
    };
    ASSERT_TRUE(shows(thumbX, thumbY, kNormal)) << "the thumb in its normal state";
    EXPECT_EQ(server->Pixel(thumbX, kTop + 10 + 60), kTrack) << "the track above it";
    EXPECT_EQ(server->Pixel(kLeft + 58, thumbY), kTrack) << "the disabled bar has no thumb";
    EXPECT_EQ(server->Pixel(kLeft + 80 + 47, kTop + 18), kNormal) << "the horizontal bar's thumb";
    EXPECT_EQ(server->Pixel(kLeft + 80 + 120, kTop + 18), kTrack);

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(thumbX), std::to_string(thumbY)}), 0);
    EXPECT_TRUE(shows(thumbX, thumbY, kHover)) << "hovered";
    ASSERT_EQ(RunTool({"xdotool", "mousedown", "1"}), 0);
    EXPECT_TRUE(shows(thumbX, thumbY, kPressed)) << "pressed";
    // Dragged 40 pixels down: the thumb follows, the position is MulDiv(91, 79 + 40, 144).
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(thumbX), std::to_string(thumbY + 40)}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return rec.last == 75; }, 15000, pump)) << rec.last;
    EXPECT_TRUE(shows(thumbX, thumbY + 40, kPressed)) << "the pressed thumb moved";
    EXPECT_EQ(server->Pixel(thumbX, thumbY - 4), kTrack) << "and left the track behind";
    ASSERT_EQ(RunTool({"xdotool", "mouseup", "1"}), 0);
    EXPECT_TRUE(shows(thumbX, thumbY + 40, kHover)) << "released under the pointer";
    ASSERT_FALSE(rec.codes.empty());
    EXPECT_EQ(rec.codes.back(), scEndScroll);
    EXPECT_EQ(live->GetScrollInfo().Position, 75);
    form.reset();
}

} // namespace scrollbarxtest
