// One real run of a form holding a page control on a private Xvfb: the first page shows in the
// framed content, and a click with xdotool on the second tab brings the second page (with its
// red block) to the front and redraws the tabs.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.TabControl.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tabcontrolxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 140, kTop = 100, kWidth = 360, kHeight = 240;

// Fills its whole area with one plain colour, so a single screen pixel tells whether the page
// holding it is in front. The brush is a GDI object made for each paint and has to be deleted each
// time, or the handles would pile up.
class RedBlock : public TVUXCustomControl {
public:
    using TVUXCustomControl::TVUXCustomControl;

protected:
    void Paint() override {
        const RECT r{0, 0, Width(), Height()};
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(Canvas()->Handle(), &r, b);
        DeleteObject(b);
    }
};

TEST(TabControlOnXServer, AClickOnATabBringsItsPageToTheFront) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* pages = rtl::New<TVUXPageControl>(static_cast<TComponent*>(form.get()));
    pages->SetBounds(10, 10, 340, 220);
    pages->SetParent(form.get());
    pages->AddPage(u"General");
    TVUXPageControlPage* second = pages->AddPage(u"Output");
    auto* block = rtl::New<RedBlock>(static_cast<TComponent*>(form.get()));
    block->SetBounds(20, 20, 60, 40);
    block->SetParent(second);
    form->Show();
    pump();

    const std::uint32_t content = ScreenRgb(pages->Style()->GetColor(1));
    const std::uint32_t border = ScreenRgb(pages->Style()->GetColor(0));
    const TRect frame = pages->ContentFrame();
    // Screen positions add up the form's corner, the page control's offset of 10 and the page's
    // own offset. The last part, (40, 30), lies inside the block, which covers 20 to 80 across and
    // 20 to 60 down on its page.
    const TPoint blockAt(kLeft + 10 + second->Left() + 40, kTop + 10 + second->Top() + 30);
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            // Right is the first column outside the frame, so the border's last column is at Right
            // - 1.
            return server->Pixel(kLeft + 10 + frame.Right - 1, kTop + 10 + frame.Top + 50) == border &&
                   server->Pixel(blockAt.X, blockAt.Y) == content;
        },
        15000, pump))
        << "the frame and the first page show; the second page is behind it";

    const TRect tab = pages->ViewItems()->Item(1)->Bounds;
    const int tx = kLeft + 10 + (tab.Left + tab.Right) / 2, ty = kTop + 10 + (tab.Top + tab.Bottom) / 2;
    // The picture is taken before the pointer moves, while the tab is still inactive. The last
    // check waits until at least one pixel in this area differs from it.
    const auto before = server->Pixels(kLeft + 10 + tab.Left, kTop + 10, tab.Width(), tab.Height());
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(tx), std::to_string(ty)}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    // The index is awaited first, because the screen follows only after the click has been handled
    // and the window painted again; pump keeps both going during the wait.
    ASSERT_TRUE(XServer::WaitUntil([&] { return pages->ActiveIndex() == 1; }, 15000, pump))
        << "the click switches";
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(blockAt.X, blockAt.Y) == ScreenRgb(clRed); },
                                   15000, pump))
        << "the second page with its block is in front";
    EXPECT_TRUE(XServer::WaitUntil(
        [&] { return server->Pixels(kLeft + 10 + tab.Left, kTop + 10, tab.Width(), tab.Height()) != before; },
        15000, pump))
        << "the clicked tab is drawn active";
    // Destroys the form while the X11 backend is still in scope.
    form.reset();
}

} // namespace tabcontrolxtest
