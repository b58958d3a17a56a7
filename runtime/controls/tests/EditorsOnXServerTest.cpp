// One real run of a form holding a numbers-only edit with an edit button and a memo on a
// private Xvfb: the border and content show the editor style's colours, real typing (xdotool)
// keeps only the digits, a real click on the edit button clicks it, and paging down in the memo
// moves its skinned bar's thumb with the text.

#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Forms.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace editorsxtest {

using zolv::testing::RunTool;
using zolv::testing::ToolOutput;
using zolv::testing::XServer;

// The form's place on the private screen. Pixel probes and mouse targets add kLeft and kTop to
// positions inside the form: the edit at (10, 10) has its corner at screen pixel (110, 90).
constexpr int kLeft = 100, kTop = 80, kWidth = 320, kHeight = 220;

struct EditorsXClicks {
    int count = 0;
    void On(TObject*) { ++count; }
};

// The tool prints the window id as decimal text with a line end, which has to go before the
// comparison. Empty output compares unequal, so a caller that polls simply tries again.
bool EditorsXFocusIs(std::uint32_t id) {
    std::string got = ToolOutput({"xdotool", "getwindowfocus"});
    while (!got.empty() && std::isspace(static_cast<unsigned char>(got.back())))
        got.pop_back();
    return got == std::to_string(id);
}

TEST(EditorsOnXServer, AFormTypesIntoItsEditClicksItsButtonAndScrollsItsMemo) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(form.get()));
    edit->SetParent(form.get());
    // With auto height on, the edit replaces the requested height of 0 by one taken from its font.
    edit->SetBounds(10, 10, 200, 0);
    edit->SetNumbersOnly(true);
    EditorsXClicks clicks;
    TVUXEditButton* button = edit->Buttons()->Add(u"...");
    button->OnClick = TNotifyEvent(&clicks, &EditorsXClicks::On);
    auto* memo = rtl::New<TVUXMemo>(static_cast<TComponent*>(form.get()));
    memo->SetParent(form.get());
    memo->SetBounds(10, 50, 200, 120);
    memo->SetScrollBars(ssVertical);
    form->Show();
    pump();
    UnicodeString lines;
    for (int i = 0; i < 60; ++i)
        lines += u"row\r\n";
    // Sixty rows are far more than 120 pixels can show. With text that fits, the bar would be
    // disabled and there would be nothing to scroll.
    memo->InplaceSetValue(lines);
    TVUXScrollBar* bar = memo->VertScrollBar();
    ASSERT_TRUE(bar->Visible());
    ASSERT_TRUE(bar->Enabled());

    // The expected colours come from the edit's own style, so the test does not depend on fixed
    // colour values.
    const std::uint32_t border = ScreenPixel(ColorToRGB(edit->Style()->GetColor(0)));
    const std::uint32_t content = ScreenPixel(ColorToRGB(edit->Style()->GetContentColor(true)));
    // Takes a point relative to a child of the form and reads the screen there.
    auto at = [&](TControl* c, int x, int y) {
        return server->Pixel(kLeft + c->Left() + x, kTop + c->Top() + y);
    };
    // Painting reaches the screen some time after the calls that cause it, so each check polls and
    // runs the pump while it waits.
    EXPECT_TRUE(XServer::WaitUntil([&] { return at(edit, 0, 0) == border && at(edit, 1, 1) == content; },
                                   15000, pump))
        << "the edit's border and content";
    EXPECT_TRUE(XServer::WaitUntil([&] { return at(memo, 0, 5) == border && at(memo, 3, 3) == content; },
                                   15000, pump))
        << "the memo's border and content";
    // The bar paints its own track where the edit window would have had its bar.
    const int barX = bar->Left() + bar->Width() / 2;
    EXPECT_TRUE(XServer::WaitUntil([&] { return at(memo, barX, bar->Top() + bar->Height() / 2) != content; },
                                   15000, pump));

    // xdotool knows only X window ids, so the form's handle is translated before the focus check.
    const std::uint32_t formId = x11->WindowId(form->Handle());
    const TRect text = edit->TextRect();
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + edit->Left() + text.Left + 5),
                       std::to_string(kTop + edit->Top() + text.Top + text.Height() / 2)}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    // Both levels of focus must be in place before typing: the X server sends keys to the form's
    // window, and the form's side must pass them to the inner editor. Keys sent earlier could be
    // lost.
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return edit->IsEditorFocused() && EditorsXFocusIs(formId); }, 15000, pump));
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "20", "4a2.x5"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return edit->Text() == u"42.5"; }, 15000, pump))
        << "letters are refused";

    // The button's bounds are relative to the edit, so the edit's position is added to reach its
    // centre.
    const TRect b = button->SubControl()->Bounds;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + edit->Left() + (b.Left + b.Right) / 2),
                       std::to_string(kTop + edit->Top() + (b.Top + b.Bottom) / 2)}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return clicks.count == 1; }, 15000, pump))
        << "a real click on the button";

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + memo->Left() + 20),
                       std::to_string(kTop + memo->Top() + 20)}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return memo->IsEditorFocused(); }, 15000, pump));
    // The thumb's bounds are relative to the bar, and adding the bar's position gives memo
    // coordinates as "at" expects. It is computed anew on each call because the thumb moves.
    auto thumbCentre = [&] {
        const TRect t = bar->ViewInfo()->Thumbnail()->Bounds;
        return TPoint{bar->Left() + (t.Left + t.Right) / 2, bar->Top() + (t.Top + t.Bottom) / 2};
    };
    const TPoint top = thumbCentre();
    // The thumb's colour is sampled before scrolling and serves as the reference for the later
    // check.
    const std::uint32_t thumb = at(memo, top.X, top.Y);
    ASSERT_EQ(RunTool({"xdotool", "key", "--clearmodifiers", "ctrl+End"}), 0);
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            // The last reachable position is Max - Page + 1: with Max 60 and Page 8 that is 53.
            // Position > 0 rules out a bar that never moved.
            const TVUXScrollInfo i = bar->GetScrollInfo();
            return i.Position > 0 && i.Position == i.Max - i.Page + 1;
        },
        15000, pump))
        << "the caret at the end takes the thumb to the end";
    const TPoint end = thumbCentre();
    EXPECT_GT(end.Y, top.Y);
    EXPECT_TRUE(XServer::WaitUntil(
        [&] { return at(memo, end.X, end.Y) == thumb && at(memo, top.X, top.Y) != thumb; }, 15000, pump))
        << "the thumb is drawn at the end";
    // The form goes while the click counter that its button's OnClick points to still exists.
    form.reset();
}

} // namespace editorsxtest
