// One real run of the static controls on a private Xvfb: a form holding a bevel, a shadowed
// label, a link label, a validation label and a picture with its reflection shows each in its
// colours; the pointer moved over the link with xdotool turns it to the hover colour, and a
// click runs OnClick and opens the URL.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Statics.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace staticsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Shows a form with static controls on a private X server and checks their colours by reading
// screen pixels, then hovers, clicks and leaves a link with a real pointer. The click handler and
// the URL hook write to one shared list, which is how their order is checked. The controls are set
// up before the form is shown, and the first wait must succeed before the single reads that follow
// it. The constants are the form's place and size on the screen.
constexpr int kLeft = 100, kTop = 80, kWidth = 320, kHeight = 220;

std::vector<std::string> gEvents;
// Takes the place of the real URL opener. Each UTF-16 unit is narrowed to one char, which holds
// for an ASCII address like the one used here.
void OpenURL(const UnicodeString& url) {
    gEvents.push_back("open " + std::string(url.begin(), url.end()));
}
struct ClickWatch {
    void Clicked(TObject*) { gEvents.push_back("click"); }
};

// The parent's font is switched off so the label keeps the one set here. By the Windows convention
// the negative height asks for 16 pixel characters without the extra leading. The parent comes
// last, when the label already has its font, caption and bounds.
TVUXLabel* MakeLabel(TVUXLabel* l, TWinControl* parent, TRect r, const UnicodeString& caption) {
    l->SetParentFont(false);
    l->Font()->SetName(u"DejaVu Sans");
    l->Font()->SetHeight(-16);
    l->SetCaption(caption);
    l->SetBoundsRect(r);
    l->SetParent(parent);
    return l;
}

TEST(StaticsOnXServer, AFormShowsTheStaticControlsInTheirStates) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    // Locals are destroyed in reverse order, so this runs before the backend declared above it
    // goes away. As a destructor it also clears the global hook when an ASSERT leaves the test
    // early.
    struct UrlHook {
        ~UrlHook() { acLabelOpenURL = nullptr; }
    } urlHook; // cleared before the last pump
    acLabelOpenURL = &OpenURL;
    gEvents.clear();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);

    auto* bevel = rtl::New<TVUXBevel>(form.get());
    bevel->SetBoundsRect(TRect(10, 10, 150, 60));
    bevel->Style()->SetColor(0, clRed);
    bevel->Style()->SetColor(1, clBlue);
    bevel->SetParent(form.get());

    auto* shadow = MakeLabel(rtl::New<TVUXLabel>(form.get()), form.get(), TRect(20, 20, 140, 50), u"Shadow");
    shadow->Style()->SetEffect(sleShadow);
    shadow->Style()->SetEffectSize(2);
    shadow->Style()->SetColor(3, clYellow);
    shadow->Style()->SetColor(4, clBlack);

    auto* link =
        MakeLabel(rtl::New<TVUXLabel>(form.get()), form.get(), TRect(10, 70, 150, 100), u"Home page");
    // Colour 0 is used while the pointer is over the link and colour 4 at rest, so the two states
    // can be told apart by counting pixels.
    link->Style()->SetColor(0, clRed);
    link->Style()->SetColor(4, clGreen);
    link->SetUrl(u"https://example.org/");
    ClickWatch watch;
    link->OnClick = TNotifyEvent(&watch, &ClickWatch::Clicked);

    auto* check = rtl::New<TVUXValidationLabel>(form.get());
    MakeLabel(check, form.get(), TRect(10, 110, 150, 140), u"Wrong value");
    check->SetIcon(vliError);

    auto* image = rtl::New<TVUXImage>(form.get());
    image->SetBoundsRect(TRect(170, 10, 270, 140));
    TVUXBitmap pic(100, 100);
    acFillRect(pic.Canvas(), TRect(0, 0, 100, 100), clBlue);
    pic.MakeOpaque();
    image->SetBitmap(&pic);
    // The image is 130 high, so 30 for the reflection leaves rows 10 to 110 for the 100 pixel
    // picture. The reads at 50 and 115 below fall in the picture and 5 rows into the reflection.
    image->SetMirrorSize(30);
    image->SetParent(form.get());

    form->Show();
    pump();
    const std::uint32_t content = ScreenRgb(acGlobalSourceContentColor());
    auto at = [&](int x, int y) { return server->Pixel(kLeft + x, kTop + y); };
    // Counts exact matches, so pixels blended with the background are left out. The text checks
    // therefore ask for more than 10 pixels and not for a fixed number.
    auto count = [&](TRect r, std::uint32_t c) {
        int n = 0;
        for (std::uint32_t p : server->Pixels(kLeft + r.Left, kTop + r.Top, r.Width(), r.Height()))
            n += p == c;
        return n;
    };
    // The checks below read the screen once without waiting, so both the empty part of the form
    // and the bevel must be there first.
    ASSERT_TRUE(XServer::WaitUntil([&] { return at(300, 200) == content && at(10, 30) == ScreenRgb(clRed); },
                                   15000, pump))
        << "the form shows its controls";

    EXPECT_EQ(at(11, 30), ScreenRgb(clBlue)) << "the bevel's inner frame";
    EXPECT_GT(count(TRect(20, 20, 140, 50), ScreenRgb(clYellow)), 10) << "the shadow";
    EXPECT_GT(count(TRect(20, 20, 140, 50), ScreenRgb(clBlack)), 10) << "the text";
    EXPECT_GT(count(TRect(10, 70, 150, 100), ScreenRgb(clGreen)), 10) << "the link at rest";
    EXPECT_EQ(count(TRect(10, 70, 150, 100), ScreenRgb(clRed)), 0);
    // The label is 30 high and the glyph 16, so the glyph starts at 110 + 7 = 117. The pixel 3
    // right and 12 down lies in its body, and its channels are compared loosely because the exact
    // shade does not matter.
    const std::uint32_t glyph = at(13, 117 + 12);
    EXPECT_GT((glyph >> 16) & 0xFF, 150u) << "the error glyph is red";
    EXPECT_LT((glyph >> 8) & 0xFF, 120u);
    EXPECT_EQ(at(220, 50), ScreenRgb(clBlue)) << "the picture";
    const std::uint32_t mirror = at(220, 115);
    EXPECT_NE(mirror, ScreenRgb(clBlue)) << "the reflection fades";
    EXPECT_NE(mirror, content);

    // Hover and click the link.
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 30), std::to_string(kTop + 85)}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return count(TRect(10, 70, 150, 100), ScreenRgb(clRed)) > 10; },
                                   15000, pump))
        << "the hovered link shows the hover colour";
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    // Waits for two events, then compares the whole list, so a wrong order shows up as a failure
    // and not as a timeout.
    EXPECT_TRUE(XServer::WaitUntil([&] { return gEvents.size() >= 2; }, 15000, pump));
    EXPECT_EQ(gEvents, (std::vector<std::string>{"click", "open https://example.org/"}));
    // The target is the empty spot already used for the background check, well outside the link.
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 300), std::to_string(kTop + 200)}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return count(TRect(10, 70, 150, 100), ScreenRgb(clRed)) == 0; },
                                   15000, pump))
        << "leaving it restores the colour";
    form.reset();
}

} // namespace staticsxtest
