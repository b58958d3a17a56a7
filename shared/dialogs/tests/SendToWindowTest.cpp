// The send-to progress window headless: a second batch to the same folder joins the open run
// (one window) while another folder or mode opens a second one, the caption of a suspended move,
// and the window closing itself at the end; then one real run on Xvfb where an xdotool click on
// the pause button suspends the run.

#include "shared/dialogs/ZOLVSendToCopyDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "runtime/foundation/VUX.MUI.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace sendtowindowtest {

namespace fs = std::filesystem;

UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// Makes the missing parent folders first, so a test can name a file in a folder that does not
// exist yet.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    zolv::testing::WriteFileBytes(p, bytes);
}

// Holds the run at its replace question until released, so the window's state can be looked at.
struct HeldQuestion {
    HeldQuestion() {
        // SetConfirmProc hands back the handler it replaces, and the destructor puts that one
        // back. The lambda captures this, so the object has to outlive every run that may ask; the
        // tests declare it before Run and wait for all windows before it leaves scope.
        previous =
            TZOLVFileOperationThread::SetConfirmProc([this](const UnicodeString&, const UnicodeString&) {
                ++asked;
                if (during) during();
                return mrNo;
            });
    }
    ~HeldQuestion() { TZOLVFileOperationThread::SetConfirmProc(previous); }
    int asked = 0;
    std::function<void()> during;
    TZOLVFileOperationThread::TConfirmProc previous;
};

// Drains the list from the front: an ended run takes its window off the list, so the next one
// moves to index 0. WaitFor returns once the thread is done, CheckSynchronize runs the calls it
// queued and ProcessMessages lets the window close. The loop has no time limit, so a run left
// suspended would hang the test here.
void WaitForAllWindows() {
    while (TZOLVSendTo::GetThreadsCount() > 0) {
        TZOLVSendToCopyDialog* d = TZOLVSendTo::GetDialog(0);
        if (d->Thread()) d->Thread()->WaitFor();
        CheckSynchronize();
        Application->ProcessMessages();
    }
}

class SendToWindow : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        root = zolv::testing::MakeTempDir("sendto-window");
        Write(root / "in" / "a.mp3", "a");
        Write(root / "in" / "b.mp3", "b");
        // Only a.mp3 already exists in the target folder, so sending a.mp3 raises the replace
        // question, while b.mp3 copies without one.
        Write(root / "out" / "a.mp3", "old");
    }
    void TearDown() override {
        // The runs end and their messages are handled while the headless backend is still
        // installed; only then does the old backend return and the folder go.
        TZOLVSendTo::TerminateAll();
        Application->ProcessMessages();
        win::SetWindowBackend(previous_);
        fs::remove_all(root);
    }
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    fs::path root;
};

TEST_F(SendToWindow, BatchesToTheSameFolderShareOneWindow) {
    HeldQuestion question;
    // The -1 start values make the test fail if the question never comes up, since the callback
    // alone sets them.
    int windows = -1, windowsAfterOther = -1;
    // The first run stays open while it is held at the question for a.mp3. Sending b.mp3 to "out"
    // then leaves the count at 1, and sending it to "other" raises it to 2.
    question.during = [&] {
        EXPECT_TRUE(TZOLVSendTo::Run(U(root / "out"), U(root / "in" / "b.mp3"), nullptr, false));
        windows = TZOLVSendTo::GetThreadsCount();
        EXPECT_TRUE(TZOLVSendTo::Run(U(root / "other"), U(root / "in" / "b.mp3"), nullptr, false));
        windowsAfterOther = TZOLVSendTo::GetThreadsCount();
    };
    ASSERT_TRUE(TZOLVSendTo::Run(U(root / "out"), U(root / "in" / "a.mp3"), nullptr, false));
    EXPECT_EQ(TZOLVSendTo::GetThreadsCount(), 1);
    WaitForAllWindows();
    EXPECT_EQ(question.asked, 1);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(windowsAfterOther, 2);
    EXPECT_EQ(zolv::testing::ReadFileBytes(root / "out" / "b.mp3"), "b");
    EXPECT_EQ(zolv::testing::ReadFileBytes(root / "other" / "b.mp3"), "b");
    EXPECT_EQ(TZOLVSendTo::GetThreadsCount(), 0); // each window closed itself at its end
}

TEST_F(SendToWindow, ASuspendedMoveShowsTheMoveTextAndThePausedMark) {
    HeldQuestion question;
    UnicodeString caption, button;
    question.during = [&] {
        TZOLVSendToCopyDialog* d = TZOLVSendTo::GetDialog(0);
        // The first click suspends the run so that both captions can be read in that state; the
        // second resumes it, without which WaitForAllWindows would never return.
        d->bResume->Click();
        caption = d->Caption();
        button = d->bResume->Caption();
        d->bResume->Click();
    };
    ASSERT_TRUE(TZOLVSendTo::Run(U(root / "out"), U(root / "in" / "a.mp3"), nullptr, true));
    WaitForAllWindows();
    EXPECT_EQ(caption, LangGet(u"CopyDialog", u"1", u"Moving") + u" 0% [" + LangGetMsg(134) + u"]");
    EXPECT_EQ(button, LangGet(u"CopyDialog", u"3", u"Resume"));
    EXPECT_TRUE(fs::exists(root / "in" / "a.mp3")); // answered No: nothing moved
}

TEST(SendToWindowOnXServer, ARealClickOnPauseSuspendsTheRun) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    const fs::path root = zolv::testing::MakeTempDir("sendto-x");
    Write(root / "in" / "a.mp3", "a");
    Write(root / "out" / "a.mp3", "old");

    bool suspended = false;
    HeldQuestion question;
    question.during = [&] {
        TZOLVSendToCopyDialog* d = TZOLVSendTo::GetDialog(0);
        d->SetBorderStyle(bsNone); // no window manager here to frame it
        // The fixed corner at 100, 80 lets the click be given in screen coordinates: with no
        // border, the button's middle lies at 100 + x, 80 + y.
        d->SetBounds(100, 80, d->Width(), d->Height());
        pump();
        // A failed ASSERT in here leaves the lambda only, not the test; suspended then stays false
        // and the check at the end fails too.
        ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return d->Showing(); }, 15000, pump));
        const int x = d->bResume->Left() + d->bResume->Width() / 2,
                  y = d->bResume->Top() + d->bResume->Height() / 2;
        suspended = zolv::testing::XServer::WaitUntil(
            [&] {
                zolv::testing::RunTool(
                    {"xdotool", "mousemove", std::to_string(100 + x), std::to_string(80 + y), "click", "1"});
                // The click travels through the X server, so messages are pumped before the state
                // is read. Without this a second click could follow too early and resume the run
                // that the first one had just suspended.
                for (int i = 0; i < 20; ++i)
                    pump();
                return d->Thread()->GetSuspended();
            },
            15000, pump);
        // Resumes the run whether or not the click worked, so that the wait below can end.
        d->Thread()->SetSuspended(false);
    };
    ASSERT_TRUE(TZOLVSendTo::Run(U(root / "out"), U(root / "in" / "a.mp3"), nullptr, false));
    WaitForAllWindows();
    EXPECT_TRUE(suspended);
    fs::remove_all(root);
}

} // namespace sendtowindowtest
