// One real run of a form holding push buttons and boxes on a private Xvfb: each control shows
// the style's frame of its state (normal, default, disabled, checked), the pointer moved over a
// button with xdotool turns it to its hover frame, and a real click toggles a check box; Return
// typed into an edit of a modal dialog presses its default button.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Forms.h"

#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace buttonsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 120, kTop = 90, kWidth = 300, kHeight = 200;

bool ButtonsXNear(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
}

// The pixel at (x, y) of the part's own drawing over the form's colour, in form coordinates.
std::uint32_t ButtonsXExpected(TVUXCustomButton* control, int x, int y) {
    TVUXBitmap bmp(control->Width(), control->Height());
    const COLORREF content = ColorToRGB(acGlobalSourceContentColor());
    for (int j = 0; j < bmp.Height(); ++j)
        for (int i = 0; i < bmp.Width(); ++i)
            SetPixel(bmp.Canvas(), i, j, content);
    control->SubControl()->DrawBackground(bmp.Canvas(), control->SubControl()->GetButtonRect());
    return ScreenPixel(GetPixel(bmp.Canvas(), x, y));
}

TEST(ButtonsOnXServer, AFormShowsItsButtonsInTheirStates) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    const bool fading = acEngineFadingEnabled;
    acEngineFadingEnabled = false; // the hover frame is checked, not the cross-fade back

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto place = [&](TVUXCustomButton* c, TRect r, const char16_t* caption) {
        c->SetParent(form.get());
        c->SetBoundsRect(r);
        c->SetCaption(caption);
        return c;
    };
    auto* play =
        static_cast<TVUXButton*>(place(rtl::New<TVUXButton>(form.get()), TRect(10, 10, 110, 40), u"Play"));
    auto* ok =
        static_cast<TVUXButton*>(place(rtl::New<TVUXButton>(form.get()), TRect(120, 10, 220, 40), u"OK"));
    ok->SetDefault(true);
    auto* off = place(rtl::New<TVUXButton>(form.get()), TRect(10, 50, 110, 80), u"Off");
    off->SetEnabled(false);
    auto* box = static_cast<TVUXCheckBox*>(
        place(rtl::New<TVUXCheckBox>(form.get()), TRect(10, 100, 200, 120), u"Shuffle"));
    auto* radio = static_cast<TVUXRadioBox*>(
        place(rtl::New<TVUXRadioBox>(form.get()), TRect(10, 130, 200, 150), u"Repeat"));
    radio->SetChecked(true);
    // The pointer starts off the form: an earlier test may have left it where the hover is
    // checked, and moving it there again would send no motion.
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "0", "0"}), 0);
    form->Show();
    pump();
    // With the focus off the push buttons, the default button shows itself as such.
    box->SetFocus();
    ASSERT_TRUE(XServer::WaitUntil([&] { return ok->SubControl()->State == msbsActive; }, 15000, pump));

    struct Probe {
        TVUXCustomButton* control;
        int x, y;
        const char* what;
    };
    auto mark = [](TVUXCustomButton* c) {
        const TRect r = c->SubControl()->GetButtonRect();
        return Probe{c, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, ""};
    };
    auto shows = [&](const Probe& p) {
        const std::uint32_t want = ButtonsXExpected(p.control, p.x, p.y);
        return ButtonsXNear(server->Pixel(kLeft + p.control->Left() + p.x, kTop + p.control->Top() + p.y),
                            want);
    };
    Probe boxMark = mark(box), radioMark = mark(radio);
    const Probe probes[] = {{play, 50, 4, "normal"},
                            {ok, 50, 4, "default"},
                            {off, 50, 4, "disabled"},
                            {box, boxMark.x, boxMark.y, "unchecked"},
                            {radio, radioMark.x, radioMark.y, "checked radio"}};
    for (const Probe& p : probes)
        EXPECT_TRUE(XServer::WaitUntil([&] { return shows(p); }, 15000, pump)) << p.what;
    EXPECT_EQ(off->SubControl()->State, msbsDisabled);
    const std::uint32_t normal = server->Pixel(kLeft + 10 + 50, kTop + 10 + 4);

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 60), std::to_string(kTop + 25)}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return play->SubControl()->State == msbsHover; }, 15000, pump));
    EXPECT_TRUE(XServer::WaitUntil([&] { return shows(probes[0]); }, 15000, pump)) << "hover frame";
    EXPECT_NE(server->Pixel(kLeft + 10 + 50, kTop + 10 + 4), normal);

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 15), std::to_string(kTop + 110)}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return box->GetChecked(); }, 15000, pump)) << "a real click checks";
    EXPECT_TRUE(XServer::WaitUntil([&] { return shows(boxMark); }, 15000, pump)) << "checked frame";
    acEngineFadingEnabled = fading;
    form.reset();
}

TEST(ButtonsOnXServer, ReturnTypedInAnEditPressesTheDefaultButton) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    std::unique_ptr<TVUXForm> dialog(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
    dialog->SetBounds(kLeft, kTop, kWidth, kHeight);
    auto* edit = rtl::New<TVUXEdit>(dialog.get());
    edit->SetParent(dialog.get());
    edit->SetBounds(10, 10, 200, 22);
    auto* ok = rtl::New<TVUXButton>(dialog.get());
    ok->SetParent(dialog.get());
    ok->SetBounds(10, 60, 100, 25);
    ok->SetCaption(u"OK");
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    ClickCounter clicks;
    ok->OnClick = TNotifyEvent(&clicks, &ClickCounter::On);

    std::thread user;
    std::atomic<bool> closed{false};
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        if (r.form != dialog.get()) return std::nullopt;
        pump();
        const TPoint p = edit->ClientOrigin();
        const std::string x = std::to_string(p.X + edit->Width() / 2),
                          y = std::to_string(p.Y + edit->Height() / 2);
        const std::string id = std::to_string(x11->WindowId(dialog->Handle()));
        user = std::thread([x, y, id, &closed] {
            RunTool({"xdotool", "mousemove", x, y, "click", "1"});
            XServer::WaitUntil([&] {
                std::string focus;
                RunTool({"xdotool", "getwindowfocus"}, &focus);
                return focus.substr(0, focus.find('\n')) == id;
            });
            RunTool({"xdotool", "type", "--delay", "20", "ab"});
            RunTool({"xdotool", "key", "Return"});
            // Escape ends a dialog that Return left open: the test fails instead of hanging.
            if (!XServer::WaitUntil([&] { return closed.load(); })) RunTool({"xdotool", "key", "Escape"});
        });
        return std::nullopt;
    });
    const TModalResult result = dialog->ShowModal();
    closed = true;
    if (user.joinable()) user.join();
    vcl::SetModalResponder(nullptr);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(clicks.count, 1) << "pressed once";
    EXPECT_EQ(edit->Text(), u"ab");
}

} // namespace buttonsxtest
