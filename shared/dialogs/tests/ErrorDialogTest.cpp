// The error dialog's window headless: reports collected while it stays open, a new report after
// OK hid it, Escape, the warning beep on each show, and the modal form; then one real run on Xvfb
// where an xdotool click on OK hides the kept window.

#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/dialogs/ZOLVErrorDialogForm.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace errordialogtest {

// The counter lives outside the fixture because CountBeep is a free function with no object to
// write to. SetUp zeroes it, so one test's beeps do not count in the next.
int beeps = 0;
void CountBeep(UINT type) {
    if (type == MB_ICONWARNING) ++beeps;
}

// How a caller that collects errors uses the kept dialog.
void Report(TZOLVErrorDialog& dialog, const UnicodeString& text) {
    // A hidden dialog starts an empty report, a visible one is appended to. Two calls in a row
    // therefore give "first failed" and "second failed", each followed by a blank line, while a
    // call after OK holds only its own text.
    if (!dialog.GetVisible()) dialog.SetReport(UnicodeString());
    dialog.SetReport(dialog.GetReport() + text + u"\r\n\r\n");
    dialog.Show();
}

// Sends the press and the release straight to the button, past the backend and its hit test, so
// (5, 5) only has to lie inside the button. Both messages are needed, since a click is complete on
// release.
void Click(TVUXButton* b) {
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    b->Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

class ErrorDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is swapped before a test body makes a dialog, so that its window is created
        // headless. The former one is kept for TearDown.
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        previousBeep_ = vcl::SetBeepHook(&CountBeep);
        beeps = 0;
    }
    void TearDown() override {
        // The responder goes first, since the tests' lambdas refer to locals that no longer exist
        // here. Messages still queued are then handled while the headless backend is in place, and
        // only after that does the previous one return.
        vcl::SetModalResponder(nullptr);
        vcl::SetBeepHook(previousBeep_);
        Application->ProcessMessages();
        win::SetWindowBackend(previous_);
    }
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    vcl::BeepHook previousBeep_ = nullptr;
};

TEST_F(ErrorDialog, CollectsReportsWhileOpenAndStartsAgainAfterOk) {
    TZOLVErrorDialog dialog;
    Report(dialog, u"first failed");
    Report(dialog, u"second failed");
    TZOLVErrorDialogForm* form = dialog.Form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->Caption(), u"Error");
    EXPECT_EQ(form->seReport->GetReadOnly(), true);
    EXPECT_EQ(dialog.GetReport(), u"first failed\r\n\r\nsecond failed\r\n\r\n");
    // The editor's text is searched for each report instead of compared whole, so the check does
    // not depend on how the editor keeps line breaks.
    EXPECT_NE(form->GetReport().find(u"first failed"), UnicodeString::npos);
    EXPECT_NE(form->GetReport().find(u"second failed"), UnicodeString::npos);
    EXPECT_EQ(beeps, 1); // shown once, appended to after

    Click(form->btnOk);
    Application->ProcessMessages();
    // The form pointer taken before the click is used again below: OK hides the window and keeps
    // the object, and the next Report shows that same form.
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(dialog.GetVisible());
    Report(dialog, u"third failed");
    EXPECT_EQ(dialog.GetReport(), u"third failed\r\n\r\n");
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(beeps, 2);

    // Escape hides it too.
    form->SetFocus();
    // Injected keys go through the backend to the focused window, unlike Click, which is why the
    // form takes the focus first.
    headless_->InjectKey(VK_ESCAPE, true);
    headless_->InjectKey(VK_ESCAPE, false);
    Application->ProcessMessages();
    EXPECT_FALSE(dialog.GetVisible());
    EXPECT_GE(form->Width(), 300);
    EXPECT_GE(form->Height(), 180);
}

TEST_F(ErrorDialog, TheModalFormShowsTheReportAndReturnsOnOk) {
    UnicodeString shown, caption;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* form = dynamic_cast<TZOLVErrorDialogForm*>(r.form);
        if (!form) return std::nullopt;
        // The texts are copied out while the dialog is up, because the test has no other way to
        // the form that ShowErrorDialog makes.
        shown = form->GetReport();
        caption = form->Caption();
        Click(form->btnOk);
        // No value means that the responder does not decide the result: the click on OK has
        // already set it on the form.
        return std::nullopt;
    });
    ShowErrorDialog(u"Can't load skin", u"Skins");
    EXPECT_NE(shown.find(u"Can't load skin"), UnicodeString::npos);
    EXPECT_EQ(caption, u"Skins");
    EXPECT_EQ(beeps, 1);
}

// The keys reach the dialog with the focus where showing put it (on the report): Enter presses
// OK and Escape closes, in the kept window and in the modal one.
TEST_F(ErrorDialog, EnterPressesOkAndEscapeClosesFromTheReport) {
    struct Key {
        UINT vk;
        Integer modalResult;
    };
    // Each key is tried twice, first in the kept dialog, where hiding is the whole outcome, then
    // in a modal form, where the result must also tell Enter (mrOk) from Escape (mrCancel).
    for (const Key& key : {Key{VK_RETURN, mrOk}, Key{VK_ESCAPE, mrCancel}}) {
        SCOPED_TRACE(key.vk);
        TZOLVErrorDialog dialog;
        Report(dialog, u"first failed");
        TZOLVErrorDialogForm* form = dialog.Form();
        Application->ProcessMessages();
        // The rest of the round depends on this: the keys must start in the inner memo, which
        // could otherwise use Enter for itself, and still reach the dialog.
        ASSERT_EQ(GetFocus(), form->seReport->GetInnerMemo()->Handle()) << "showing focuses the report";
        headless_->InjectKey(key.vk, true);
        headless_->InjectKey(key.vk, false);
        Application->ProcessMessages();
        EXPECT_FALSE(dialog.GetVisible());
        EXPECT_FALSE(form->Visible());

        vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
            if (!dynamic_cast<TZOLVErrorDialogForm*>(r.form)) return std::nullopt;
            headless_->InjectKey(key.vk, true);
            headless_->InjectKey(key.vk, false);
            Application->ProcessMessages();
            // A key that did nothing must not leave the modal loop waiting.
            if (r.form->ModalResult() == mrNone) return mrAbort;
            return std::nullopt;
        });
        std::unique_ptr<TZOLVErrorDialogForm> modal(
            rtl::New<TZOLVErrorDialogForm>(static_cast<TComponent*>(nullptr)));
        modal->SetReport(u"Can't load skin");
        // A key without effect comes back as mrAbort, which equals neither expected result, so it
        // shows up as a failed comparison.
        EXPECT_EQ(modal->ShowModal(), key.modalResult);
        vcl::SetModalResponder(nullptr);
    }
}

TEST(ErrorDialogOnXServer, ARealClickOnOkHidesTheKeptWindow) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    TZOLVErrorDialog dialog;
    dialog.SetCaption(u"Playback error");
    Report(dialog, u"/music/broken.flac: cannot decode");
    TZOLVErrorDialogForm* form = dialog.Form();
    ASSERT_NE(form, nullptr);
    form->SetBorderStyle(bsNone); // no window manager here to frame it
    // Without a border the client area starts at (100, 80) on the screen, and the click below adds
    // the button's position to these same two numbers.
    form->SetBounds(100, 80, 460, 240);
    pump();
    ASSERT_TRUE(
        zolv::testing::XServer::WaitUntil([&] { return form->Visible() && form->Showing(); }, 15000, pump));
    std::string found;
    ASSERT_EQ(zolv::testing::RunTool(
                  {"xdotool", "search", "--sync", "--onlyvisible", "--name", "Playback error"}, &found),
              0);
    // Left and Top count from the button's parent, so this centre holds while the button sits
    // directly on the form. With Left 370 and Width 74, x is 407 and the click lands at screen x
    // 507.
    const int x = form->btnOk->Left() + form->btnOk->Width() / 2,
              y = form->btnOk->Top() + form->btnOk->Height() / 2;
    // The click is repeated until the dialog hides, so one that comes too early does no harm. The
    // pumping after each click lets the window read and handle the input before the visibility is
    // checked.
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            zolv::testing::RunTool(
                {"xdotool", "mousemove", std::to_string(100 + x), std::to_string(80 + y), "click", "1"});
            for (int i = 0; i < 20; ++i)
                pump();
            return !dialog.GetVisible();
        },
        15000, pump));
    EXPECT_FALSE(form->Visible());
}

} // namespace errordialogtest
