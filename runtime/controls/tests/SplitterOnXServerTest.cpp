// One real run of a splitter on a private Xvfb: xdotool drags the bar beside a left-aligned
// panel, the panel grows by the drag on screen, and a drag past the edge collapses it.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Splitter.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace splitterxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Drives a splitter with a real pointer on a private X server and judges the result both on the
// screen and in the objects. The X11 backend is connected first, then a form gets a flat red block
// aligned left with the splitter beside it. Waits are given the pump, so the form can handle the
// input while the test polls. These constants place the form on the screen, and pixel reads and
// pointer moves add them to form coordinates.
constexpr int kLeft = 150, kTop = 100, kWidth = 360, kHeight = 200;

// Paints a flat colour, so the screen shows where it ends.
class SplitterXBlock : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(TColor(RGB(200, 40, 40)));
        Canvas()->FillRect(ClientRect());
    }
};

TEST(SplitterOnXServer, DraggingTheBarResizesAndCollapsesThePanel) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* block = new SplitterXBlock(form.get());
    block->SetBounds(0, 0, 100, kHeight);
    block->SetAlign(alLeft);
    block->SetParent(form.get());
    auto* splitter = rtl::New<TVUXSplitter>(static_cast<TComponent*>(form.get()));
    splitter->SetParent(form.get());
    splitter->SetControl(block);
    form->Show();
    pump();

    // The red of SplitterXBlock as 0xRRGGBB: 200 is C8 and 40 is 28. A COLORREF would hold the
    // same bytes in the opposite order.
    const std::uint32_t red = 0xC82828;
    auto edge = [&](int width) {
        return server->Pixel(kLeft + width - 1, kTop + 100) == red &&
               server->Pixel(kLeft + width + 6, kTop + 100) != red;
    };
    ASSERT_TRUE(XServer::WaitUntil([&] { return edge(100); }, 15000, pump)) << "the panel shows";

    // Waits for hover before pressing and for the drag to begin before moving, since xdotool
    // returns without knowing whether the form has handled its events.
    auto drag = [&](int fromX, int toX) {
        const std::string y = std::to_string(kTop + 100);
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(fromX), y}), 0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return splitter->MouseInControl; }, 15000, pump));
        ASSERT_EQ(RunTool({"xdotool", "mousedown", "1"}), 0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return splitter->Dragging(); }, 15000, pump));
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(toX), y}), 0);
        ASSERT_EQ(RunTool({"xdotool", "mouseup", "1"}), 0);
        ASSERT_TRUE(XServer::WaitUntil([&] { return !splitter->Dragging(); }, 15000, pump));
    };
    // Grabs the bar 2 pixels past the panel's edge and moves 60 right, so 100 becomes 160.
    drag(kLeft + 102, kLeft + 162);
    EXPECT_EQ(block->Width(), 160);
    EXPECT_TRUE(XServer::WaitUntil([&] { return edge(160); }, 15000, pump)) << "the panel grows on screen";

    // Moves 182 left, more than the panel's 160, so it collapses and 160 is kept as the stored
    // size.
    drag(kLeft + 162, kLeft - 20);
    EXPECT_FALSE(block->Visible()) << "dragged past the edge it collapses";
    EXPECT_EQ(splitter->ViewInfo()->StoredSize, 160);
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(kLeft + 50, kTop + 100) != red; }, 15000, pump));
    form.reset();
}

} // namespace splitterxtest
