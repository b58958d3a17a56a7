// One real run of a list view on a private Xvfb: the rows show in their alternating colours, a
// click with xdotool selects the row under the pointer and paints it in the focused selection
// colour, and the Down key moves the selection.

#include "platform/rtl/NumberConv.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.ListView.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace listviewxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// The list view sits 10 pixels inside this borderless form, so a screen coordinate below is the
// form's origin plus 10 plus a client coordinate.
constexpr int kLeft = 120, kTop = 90, kWidth = 360, kHeight = 260;

TEST(ListViewOnXServer, AClickSelectsTheRowAndDownMovesIt) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    // The list view lives in this process, so clicks and repaints are handled during a wait only
    // because each wait is given this pump.
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* lv = rtl::New<TVUXListView>(static_cast<TComponent*>(form.get()));
    lv->SetBounds(10, 10, 340, 240);
    lv->SetParent(form.get());
    // Colours 5 and 6 alternate over the rows; 9 and 12 paint a selected row without and with
    // focus. Both get one value, so the pixel checks do not hang on the focus.
    TVUXStyleTable* st = lv->StyleTable();
    st->SetColor(5, TColor(0x00F8F8F8));
    st->SetColor(6, TColor(0x00E8E8E8));
    st->SetColor(9, TColor(0x00C08040));
    st->SetColor(12, TColor(0x00C08040));
    lv->BeginUpdate();
    lv->AddColumn(u"Title", 200);
    lv->AddColumn(u"Length", 100);
    for (int i = 0; i < 20; ++i)
        lv->Add({u"Track " + IntToStr(i), u"3:0" + IntToStr(i % 10)});
    lv->EndUpdate();
    form->Show();
    pump();

    // A row spanning client y 22 to 42 gives 90 + 10 + 32 = 132.
    const auto rowY = [&](int row) {
        const TRect r = lv->Items()->GetItem(row)->GetContentBounds();
        return kTop + 10 + (r.Top + r.Bottom) / 2;
    };
    // Client x 280 lies in the second column, well right of its short text, so the sampled pixel
    // is plain background.
    const int x = kLeft + 10 + 280;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            return server->Pixel(x, rowY(0)) == ScreenRgb(TColor(0x00F8F8F8)) &&
                   server->Pixel(x, rowY(1)) == ScreenRgb(TColor(0x00E8E8E8));
        },
        15000, pump))
        << "the rows show in alternating colours";

    // The tool's exit code says only that the input was sent; its effect arrives later through the
    // X server and has to be awaited.
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(rowY(3))}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return lv->ItemIndex() == 3; }, 15000, pump)) << "the click selects";
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(x, rowY(3)) == ScreenRgb(TColor(0x00C08040)); },
                                   15000, pump))
        << "the selected row is painted";

    // The click before this gave the window the keyboard. Row 3 is odd and must fall back to
    // colour 6 once row 4 is selected.
    ASSERT_EQ(RunTool({"xdotool", "key", "Down"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return lv->ItemIndex() == 4; }, 15000, pump)) << "Down moves it";
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            return server->Pixel(x, rowY(4)) == ScreenRgb(TColor(0x00C08040)) &&
                   server->Pixel(x, rowY(3)) == ScreenRgb(TColor(0x00E8E8E8));
        },
        15000, pump));
    form.reset();
}

} // namespace listviewxtest
