// The tray icon component against a recording tray host: what it adds, changes and removes,
// and how the tray's callbacks become events on a fake clock (the double-click time decides
// between a click and a double click).

#include "runtime/controls/VUX.TrayIcon.h"

#include "platform/win/Clock.h"
#include "platform/win/WinTray.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Recording doubles take the place of the tray and the notifier, and a fixture drives a
// TVUXTrayIcon between them. Calls go out from the icon into the recording vectors; mouse reports
// come in as posted messages that reach the icon only when Pump dispatches them, and its handlers
// append words to one log whose order the tests compare. Click timing runs on the fake clock, so a
// withheld click appears after Advance, not after real waiting. The last test checks in the same
// way which progress values TVUXAeroPeek hands to its sink.
struct RecordingTray : win::TrayHost {
    bool available = true;
    std::vector<std::string> calls;
    // Filled by Add and Modify but not by Remove, so it can be shorter than calls, and data.back()
    // after a removal is still what the tray last showed.
    std::vector<win::TrayIconData> data;
    bool Available() override { return available; }
    bool Add(const win::TrayIconData& d) override {
        calls.push_back("add");
        data.push_back(d);
        return true;
    }
    bool Modify(const win::TrayIconData& d) override {
        calls.push_back("modify");
        data.push_back(d);
        return true;
    }
    void Remove(HWND, UINT) override { calls.push_back("remove"); }
};

struct RecordingNotifier : win::DesktopNotifier {
    std::vector<win::BalloonData> shown;
    bool Show(const win::BalloonData& b) override {
        shown.push_back(b);
        return true;
    }
    void Hide(HWND, UINT) override {}
};

struct Events {
    std::vector<std::string> log;
    // Points at the fixture's own pointer, not at the icon, so that clearing it here also keeps
    // TearDown from deleting the icon a second time.
    TVUXTrayIcon** freeOnClick = nullptr;
    void Click(TObject*) {
        log.push_back("click");
        if (freeOnClick && *freeOnClick) {
            delete *freeOnClick;
            *freeOnClick = nullptr;
        }
    }
    void Dbl(TObject*) { log.push_back("dbl"); }
    void Balloon(TObject*) { log.push_back("balloon"); }
    void Enter(TObject*) { log.push_back("enter"); }
    void Exit(TObject*) { log.push_back("exit"); }
    void Down(TObject*, TMouseButton b, TShiftState, Integer, Integer) {
        log.push_back("down" + std::to_string(b));
    }
    void Up(TObject*, TMouseButton b, TShiftState, Integer, Integer) {
        log.push_back("up" + std::to_string(b));
    }
    void Wheel(TObject*, TShiftState, Integer delta, TPoint, bool&) {
        log.push_back("wheel" + std::to_string(delta));
    }
};

class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previousBackend_ = win::SetWindowBackend(headless_);
        previousClock_ = win::SetClock(&clock_);
        ASSERT_NE(MessageWindow(), nullptr);
        tray_ = std::make_shared<RecordingTray>();
        win::AddTrayHost(tray_, 0);
        notifier_ = std::make_shared<RecordingNotifier>();
        win::SetDesktopNotifier(notifier_);
    }
    void TearDown() override {
        // The icon goes first, while the recording tray is still registered to take its removal.
        // Deleting null is fine for tests that made no icon or freed it themselves.
        delete icon_;
        Pump();
        win::RemoveTrayHost(tray_);
        win::SetDesktopNotifier(nullptr);
        win::SetClock(previousClock_);
        win::SetWindowBackend(previousBackend_);
    }
    // Returns as soon as the queue is empty. Messages posted by a handler during dispatch are
    // picked up by the same loop.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    // Moving the clock alone raises no event; the pump afterwards lets whatever has come due be
    // delivered.
    void Advance(std::uint64_t ms) {
        clock_.Advance(ms);
        Pump();
    }
    // The fixture owns the result through icon_, so call it once per test. OnDblClick stays unset
    // on purpose of the click tests: its presence changes when OnClick is raised.
    TVUXTrayIcon* Make() {
        icon_ = new TVUXTrayIcon(nullptr);
        icon_->OnClick = TNotifyEvent(&events_, &Events::Click);
        icon_->OnBallonHintClick = TNotifyEvent(&events_, &Events::Balloon);
        icon_->OnMouseEnter = TNotifyEvent(&events_, &Events::Enter);
        icon_->OnMouseExit = TNotifyEvent(&events_, &Events::Exit);
        icon_->OnMouseDown = TMouseEvent(&events_, &Events::Down);
        icon_->OnMouseUp = TMouseEvent(&events_, &Events::Up);
        icon_->OnMouseWheel = TMouseWheelEvent(&events_, &Events::Wheel);
        return icon_;
    }
    // The tray reports a mouse message, as its host would.
    void Report(UINT mouse, short delta = 0) {
        // Posted, not sent: nothing reaches the icon before the pump. The identifier says which
        // icon the message is for.
        win::PostTrayCallback(MessageWindow()->Handle(), TVUXTrayIcon::CallbackMessage, icon_->Identifier(),
                              mouse, delta);
        Pump();
    }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previousBackend_;
    std::shared_ptr<RecordingTray> tray_;
    std::shared_ptr<RecordingNotifier> notifier_;
    TVUXTrayIcon* icon_ = nullptr;
    Events events_;
};

// Both switches are needed: IconVisible alone reaches the tray with nothing, and Enabled then
// causes the add. A hint set while shown is a modify, and dropping either condition is a remove.
TEST_F(TrayIcon, ShowsExactlyWhileEnabledAndIconVisible) {
    auto* icon = Make();
    icon->SetIconVisible(true);
    EXPECT_TRUE(tray_->calls.empty());
    icon->SetEnabled(true);
    EXPECT_TRUE(icon->GetVisible());
    icon->SetHint(u"Tom & Jerry");
    icon->SetIconVisible(false);
    EXPECT_EQ(tray_->calls, (std::vector<std::string>{"add", "modify", "remove"}));
    // The tip keeps one '&' after the shell's prefix rule.
    EXPECT_EQ(tray_->data.back().tip, u"Tom & Jerry");
    // A balloon of a hidden icon shows nothing.
    icon->BalloonHint(u"Title", u"Text", bitInfo);
    EXPECT_TRUE(notifier_->shown.empty());
}

// One '&' and 200 x grow to 203 characters before the cut to 127. Cutting first would keep 126 x
// and then grow to 129 characters, so the 124 x expected here tell the two orders apart.
TEST_F(TrayIcon, LongHintIsCutAfterTheAmpersandsAreDoubled) {
    auto* icon = Make();
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    icon->SetHint(u"&" + UnicodeString(200, u'x'));
    // "&&&" then 124 x: 127 characters, shown as "&" and 124 x.
    EXPECT_EQ(tray_->data.back().tip, u"&" + UnicodeString(124, u'x'));
}

TEST_F(TrayIcon, WithoutATrayTheIconReportsFailureAndComesWhenATrayDoes) {
    tray_->available = false;
    auto* icon = Make();
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    EXPECT_FALSE(icon->GetVisible());
    tray_->available = true;
    win::TrayRestarted(tray_.get()); // a tray came: "TaskbarCreated"
    Pump();
    EXPECT_TRUE(icon->GetVisible());
    // A single add proves that the attempt made without a tray did not get as far as Add.
    EXPECT_EQ(tray_->calls, std::vector<std::string>{"add"});
    // A restart adds it again.
    win::TrayRestarted(tray_.get());
    Pump();
    EXPECT_EQ(tray_->calls, (std::vector<std::string>{"add", "add"}));
}

TEST_F(TrayIcon, ClickWaitsForTheDoubleClickTimeOnlyWhenADoubleClickIsWanted) {
    auto* icon = Make();
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    // Without OnDblClick the release is the click.
    Report(0x201), Report(0x202);
    // The click is raised from within the release, ahead of OnMouseUp, so "click" stands before
    // "up0".
    EXPECT_EQ(events_.log, (std::vector<std::string>{"down0", "click", "up0"}));

    events_.log.clear();
    icon->OnDblClick = TNotifyEvent(&events_, &Events::Dbl);
    Report(0x201), Report(0x202);
    EXPECT_EQ(events_.log, (std::vector<std::string>{"down0", "up0"}));
    // Ten milliseconds past the limit, so the wait is over whatever double-click time the backend
    // reports.
    Advance(GetDoubleClickTime() + 10);
    EXPECT_EQ(events_.log, (std::vector<std::string>{"down0", "up0", "click"}));

    // A double click gives OnDblClick and no click.
    events_.log.clear();
    // The second press arrives as 0x203 and logs "dbl" in place of another "down0". It also
    // cancels the click pending from the first release, and the release after it starts no new
    // one; the Advance below would bring out either.
    Report(0x201), Report(0x202), Report(0x203), Report(0x202);
    Advance(GetDoubleClickTime() + 10);
    EXPECT_EQ(events_.log, (std::vector<std::string>{"down0", "up0", "dbl", "up0"}));
}

TEST_F(TrayIcon, WheelHoverAndBalloonClickAreEvents) {
    auto* icon = Make();
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    Report(win::NIN_POPUPOPEN);
    // The hover state is read through a free function, not from the icon, and has to follow both
    // the open and the close report.
    EXPECT_TRUE(acTrayIconGetIsMouseAtIcon());
    Report(0x20A, -120);
    Report(win::NIN_POPUPCLOSE);
    EXPECT_FALSE(acTrayIconGetIsMouseAtIcon());
    icon->BalloonHint(u"Now playing", UnicodeString(300, u'y'), bitWarning);
    // An assertion, since the next lines index the first element.
    ASSERT_EQ(notifier_->shown.size(), 1u);
    // The 300 characters given are cut to 255.
    EXPECT_EQ(notifier_->shown[0].text.size(), 255u);
    EXPECT_EQ(notifier_->shown[0].icon, win::BalloonIcon::Warning);
    Report(win::NIN_BALLOONUSERCLICK);
    EXPECT_EQ(events_.log, (std::vector<std::string>{"enter", "wheel-120", "exit", "balloon"}));
}

// With no OnDblClick set, the release calls the click handler directly, and that handler deletes
// the icon while its message is still being handled. The usual "up0" after "click" must then be
// missing, because raising it would use the freed object.
TEST_F(TrayIcon, FreedInItsClickHandlerRaisesNoMouseUp) {
    auto* icon = Make();
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    events_.freeOnClick = &icon_;
    Report(0x201);
    win::PostTrayCallback(MessageWindow()->Handle(), TVUXTrayIcon::CallbackMessage, icon->Identifier(),
                          0x202);
    Pump();
    EXPECT_EQ(icon_, nullptr);
    EXPECT_EQ(events_.log, (std::vector<std::string>{"down0", "click"}));
    // Destroying a shown icon takes it out of the tray.
    EXPECT_EQ(tray_->calls.back(), "remove");
}

} // namespace

#include "runtime/controls/VUX.AeroPeek.h"

namespace {

struct RecordingProgress : win::TaskbarProgressSink {
    // Pairs of the bar's fraction and whether the bar is shown, in the order sent.
    std::vector<std::pair<double, bool>> sent;
    void SetProgress(double f, bool v) override { sent.emplace_back(f, v); }
};

TEST(AeroPeek, ProgressGoesToTheLauncherEntryOncePerChange) {
    auto sink = std::make_shared<RecordingProgress>();
    win::SetTaskbarProgressSink(sink);
    TVUXAeroPeek peek(nullptr);
    peek.UpdateProgress(25, 100);
    peek.UpdateProgress(25, 100);
    // Total 0: indeterminate shows as an empty bar; without that, a full bar in the state's colour.
    peek.UpdateProgress(5, 0);
    peek.SetShowProgressCanBeIndeterminate(false);
    // Progress off but the status colour on: a full bar.
    peek.UpdateProgress(50, 100);
    peek.SetShowProgress(false);
    peek.SetShowStatusAsColor(false);
    // Seven calls could send something and six entries result: 25 of 100 gives 0.25 once and its
    // repeat nothing, total 0 gives 0.0, switching indeterminate off turns that into 1.0, 50 of
    // 100 gives 0.5, progress off gives 1.0, and colour off as well hides the bar.
    EXPECT_EQ(sink->sent,
              (std::vector<std::pair<double, bool>>{
                  {0.25, true}, {0.0, true}, {1.0, true}, {0.5, true}, {1.0, true}, {0.0, false}}));
    win::SetTaskbarProgressSink(nullptr);
    // Buttons and the jump list are kept and do nothing.
    EXPECT_EQ(peek.ButtonAdd(u"Play", 0), 0);
    // The jump list takes the item and answers 0, as ButtonAdd does for the first button.
    EXPECT_EQ(peek.JumpList().AddItem(u"/usr/bin/zolv", u"--play", u"Play", u"", 0), 0);
    peek.JumpList().PostList();
    EXPECT_EQ(peek.ButtonCount(), 1);
}

} // namespace
