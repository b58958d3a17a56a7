// The dialogs' background painter: the child area, the resources' reference counting (the header
// picture comes back from the library's resource after the last background went), and the
// painted parts against the resource picture's own pixels.

#include "shared/core/ZOLV.UI.Background.h"

#include "platform/vcl/Canvas.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dialogbackgroundtest {

// A pixel of the shipped header bitmap (24-bit, bottom-up) as COLORREF.
COLORREF HeaderFilePixel(int x, int y) {
    static const std::string bmp =
        zolv::testing::ReadFileBytes(std::string(ZOLV_TEST_SOURCE_DIR) + "/../res/DialogHeader.bmp");
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(Byte(bmp[at])) | std::uint32_t(Byte(bmp[at + 1])) << 8 |
               std::uint32_t(Byte(bmp[at + 2])) << 16 | std::uint32_t(Byte(bmp[at + 3])) << 24;
    };
    const std::uint32_t offset = u32(10), width = u32(18), height = u32(22);
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    const std::size_t at = offset + (height - 1 - y) * stride + x * 3;
    return RGB(Byte(bmp[at + 2]), Byte(bmp[at + 1]), Byte(bmp[at]));
}

struct Background : ::testing::Test {
    void SetUp() override { previous_ = win::SetWindowBackend(backend_); }
    void TearDown() override { win::SetWindowBackend(previous_); }
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previous_;
};

TEST_F(Background, TheChildAreaIsTenPixelsInsideLessTheHeaderAndTheFooter) {
    std::unique_ptr<TZOLVBackground> bg(rtl::New<TZOLVBackground>(static_cast<TComponent*>(nullptr)));
    struct Case {
        bool caption, footer;
        TRect expected;
    } const cases[] = {{false, false, TRect(10, 10, 390, 290)},
                       {true, false, TRect(10, 60, 390, 290)},
                       {false, true, TRect(10, 10, 390, 248)},
                       {true, true, TRect(10, 60, 390, 248)}};
    for (const Case& c : cases) {
        TRect r(0, 0, 400, 300);
        DialogResources()->AdjustClientRect(r, c.caption, c.footer);
        EXPECT_EQ(r, c.expected) << c.caption << c.footer;
    }
    // The menu column leaves the child area alone.
    bg->SetMenuAreaWidth(241);
    bg->SetShowCaption(false);
    bg->SetShowFooter(false);
    bg->SetBounds(0, 0, 400, 300);
    auto* child = rtl::New<TVUXContainer>(static_cast<TComponent*>(bg.get()));
    child->SetParent(bg.get());
    child->SetAlign(alClient);
    EXPECT_EQ(child->BoundsRect(), TRect(10, 10, 390, 290));
    bg->SetShowFooter(true);
    EXPECT_EQ(child->BoundsRect(), TRect(10, 10, 390, 248));
}

TEST_F(Background, TheLastBackgroundFreesTheResourcesAndTheNextLoadsThemAgain) {
    EXPECT_FALSE(DialogResources()->Loaded());
    auto first =
        std::unique_ptr<TZOLVBackground>(rtl::New<TZOLVBackground>(static_cast<TComponent*>(nullptr)));
    auto second =
        std::unique_ptr<TZOLVBackground>(rtl::New<TZOLVBackground>(static_cast<TComponent*>(nullptr)));
    ASSERT_TRUE(DialogResources()->Loaded());
    EXPECT_EQ(DialogResources()->HeaderImage()->Width(), 330);
    EXPECT_EQ(DialogResources()->HeaderHeight(), 50);
    first.reset();
    EXPECT_TRUE(DialogResources()->Loaded());
    second.reset();
    EXPECT_FALSE(DialogResources()->Loaded());
    EXPECT_EQ(DialogResources()->HeaderImage(), nullptr);
    auto third =
        std::unique_ptr<TZOLVBackground>(rtl::New<TZOLVBackground>(static_cast<TComponent*>(nullptr)));
    ASSERT_TRUE(DialogResources()->Loaded());
    EXPECT_EQ(DialogResources()->HeaderImage()->Height(), 50);
    // The resource's look, not the fallbacks.
    EXPECT_EQ(DialogResources()->BackgroundColor(), TColor(RGB(185, 185, 185)));
    EXPECT_EQ(DialogResources()->MenuAreaSeparatorColor(), TColor(RGB(160, 160, 160)));
    EXPECT_EQ(DialogResources()->CaptionMargins(), TRect(4, 4, 6, 6));
}

TEST_F(Background, PaintsHeaderFooterMenuColumnAndGradient) {
    auto bg = std::unique_ptr<TZOLVBackground>(rtl::New<TZOLVBackground>(static_cast<TComponent*>(nullptr)));
    TZOLVDialogResources* res = DialogResources();
    DibSurface surface(400, 300, 0x12345678);
    TCanvas canvas;
    canvas.SetHandle(surface.dc());

    // Nothing but the gradient: white at the top to the content colour at the bottom.
    res->Draw(&canvas, TRect(0, 0, 400, 300), 0, false, false, UnicodeString());
    EXPECT_EQ(surface.At(200, 0), COLORREF(RGB(255, 255, 255)));
    const COLORREF bottom = surface.At(200, 299);
    EXPECT_NEAR(GetRValue(bottom), 227, 1);
    EXPECT_NEAR(GetGValue(bottom), 227, 1);

    // All parts, without a caption so the header shows the picture alone.
    res->Draw(&canvas, TRect(0, 0, 400, 300), 241, true, true, UnicodeString());
    for (const TPoint p : {TPoint(5, 5), TPoint(100, 20), TPoint(319, 49)})
        EXPECT_EQ(surface.At(p.X, p.Y), HeaderFilePixel(p.X, p.Y)) << p.X << "," << p.Y;
    EXPECT_EQ(surface.At(10, 258), COLORREF(RGB(128, 128, 128))); // footer separator
    EXPECT_EQ(surface.At(10, 259), COLORREF(RGB(255, 255, 255)));
    EXPECT_EQ(surface.At(10, 280), COLORREF(RGB(185, 185, 185)));  // footer
    EXPECT_EQ(surface.At(100, 100), COLORREF(RGB(255, 255, 255))); // menu column
    EXPECT_EQ(surface.At(241, 100), COLORREF(RGB(160, 160, 160))); // its separator
    EXPECT_EQ(surface.At(300, 50), COLORREF(RGB(255, 255, 255)));  // content gradient starts white

    // A caption is drawn right-aligned in the header: its pixels change there only.
    DibSurface plain(400, 300), captioned(400, 300);
    canvas.SetHandle(plain.dc());
    res->Draw(&canvas, TRect(0, 0, 400, 300), 0, true, true, UnicodeString());
    canvas.SetHandle(captioned.dc());
    res->Draw(&canvas, TRect(0, 0, 400, 300), 0, true, true, u"Options");
    int changedRight = 0, changedLeft = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 400; ++x)
            if (plain.At(x, y) != captioned.At(x, y)) (x >= 200 ? changedRight : changedLeft)++;
    EXPECT_GT(changedRight, 20);
    EXPECT_EQ(changedLeft, 0);
    canvas.SetHandle(nullptr);
}

} // namespace dialogbackgroundtest
