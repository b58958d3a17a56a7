// The shut-down service's flags, its posted requests and the countdown on the timer clock. No
// test reaches the system: the shell's actions are recorded.
#include "shared/core/ZOLV.Core.Services.Shutdown.h"
#include "shared/core/ZOLVShutdownDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {
namespace fs = std::filesystem;

// MainFormProc is a plain function with no access to the fixture, so it reaches the running test's
// record through this pointer. It is null between tests, and a close request is then swallowed
// without being recorded.
std::vector<std::string>* events = nullptr;

LRESULT MainFormProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {
        // The message is not passed on to DefWindowProcW, which would destroy the window. One main
        // form can therefore take several close requests in a test, and it lives until TearDown
        // destroys it.
        if (events) events->push_back("close");
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

const char* NameOf(TShellShutdownMode mode) {
    switch (mode) {
    case sdPowerOff:
        return "power off";
    case sdLogOff:
        return "log off";
    case sdHibernate:
        return "hibernate";
    case sdSleep:
        return "sleep";
    case sdReboot:
        return "reboot";
    }
    return "?";
}

struct ShutdownTest : ::testing::Test {
    fs::path program = zolv::testing::MakeTempDir("program");
    std::unique_ptr<TZOLVCore> core = std::make_unique<TZOLVCore>();
    std::vector<std::string> seen;
    HWND mainForm = nullptr;
    ComPtr<IZOLVServiceShutdown> service;

    void SetUp() override {
        events = &seen;
        MessageWindow();
        TZOLVCoreServiceShutdown::SetShellProc([this](TShellShutdownMode mode) {
            // An action run outside the main thread is recorded under a different name, such as
            // "power off off main", so a plain comparison with "power off" also checks the thread.
            seen.push_back(std::string(NameOf(mode)) +
                           (GetCurrentThreadId() == MainThreadID ? "" : " off main"));
        });
        TZOLVCoreServiceShutdown::SetCountdownProc([this](TShellShutdownMode mode, bool close) {
            seen.push_back(std::string("countdown ") + NameOf(mode) + (close ? " and close" : ""));
        });
        WNDCLASSW wc{};
        wc.lpfnWndProc = &MainFormProc;
        wc.lpszClassName = u"TShutdownTestMainForm";
        // This runs again for each test of the fixture. The class stays registered after the first
        // one, so the result of later calls does not matter.
        RegisterClassW(&wc);
        mainForm = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                   nullptr);
        Application->SetMainFormHandle(mainForm);
        ConfigSetProgramPath(rtl::Utf8ToUtf16(program.string()) + u"/");
        // A profile of its own beside the program, so nothing is left in the user's.
        zolv::testing::WriteFileBytes(program / "ZOLV3.ini", "[System]\r\nUserMode=0\r\n");
        fs::create_directories(program / "Langs");
        // Message 139 is the countdown's text. The "%d" after "100" is there to show that only
        // "%s" is filled in.
        zolv::testing::WriteFileBytes(program / "Langs/English.lng",
                                      "[File]\r\nName=English\r\n[MSG]\r\n139=Restart in %s s (100%d)\r\n");
        core->Initialize();
        // A failure here is fatal to SetUp, so the test body, which uses the service unchecked,
        // does not run. TearDown still does.
        ASSERT_EQ(core->QueryInterface(IZOLVServiceShutdown::IID, service.ReleaseAndGetAddressOf()), S_OK);
    }
    void TearDown() override {
        service = nullptr;
        // Finalize starts the launcher when a restart was requested, as it is in the restart test.
        // The empty launcher must be in place before Finalize, or that test would start a program.
        core->SetRestartLauncher([](const UnicodeString&) {});
        core->Finalize();
        core.reset();
        ConfigSetProgramPath(UnicodeString());
        Application->SetMainFormHandle(nullptr);
        DestroyWindow(mainForm);
        // Both hooks capture this fixture, so they must be gone before it is destroyed.
        TZOLVCoreServiceShutdown::SetShellProc(nullptr);
        TZOLVCoreServiceShutdown::SetCountdownProc(nullptr);
        events = nullptr;
    }
    // What the main loop does: queued calls, then the waiting messages. The order in which the
    // close request and an action reach the records is not what is tested.
    void Pump() {
        CheckSynchronize();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // Expected lists must be in alphabetical order because of this sort: "close" stands before
        // "log off" and "reboot" whichever came first.
        std::sort(seen.begin(), seen.end());
    }
};
} // namespace

TEST_F(ShutdownTest, FlagsChooseTheActionTheCountdownAndClosingTheProgram) {
    struct Case {
        int32_t flags;
        HRESULT result;
        std::vector<std::string> seen;
    };
    // Going by these cases, 16 adds closing the program, 32 skips the countdown, and what remains
    // picks the action: 1 hibernate, 2 power off, 3 sleep, 4 reboot, 5 log off. So 18 is 16 + 2, a
    // countdown to power off that also closes, and 34 is 32 + 2, power off at once. A remainder of
    // 0 does nothing and still succeeds, while 7 and 15 are refused.
    for (const Case& c : {
             Case{0, S_OK, {}},
             Case{16, S_OK, {"close"}},
             Case{2, S_OK, {"countdown power off"}},
             Case{18, S_OK, {"countdown power off and close"}},
             Case{34, S_OK, {"power off"}},
             Case{32 | 16 | 5, S_OK, {"close", "log off"}}, // sorted
             Case{32 | 1, S_OK, {"hibernate"}},
             Case{3, S_OK, {"countdown sleep"}},
             Case{32 | 4, S_OK, {"reboot"}},
             Case{7, E_INVALIDARG, {}},
             Case{32 | 15, E_INVALIDARG, {}},
         }) {
        seen.clear();
        EXPECT_EQ(service->Shutdown(c.flags), c.result) << c.flags;
        Pump();
        // For the refused flags this also checks that neither a close nor an action slipped out
        // before the error was returned.
        EXPECT_EQ(seen, c.seen) << c.flags;
    }
}

TEST_F(ShutdownTest, RequestsFromOtherThreadsAreCarriedOutInTheMainThread) {
    HRESULT result = E_FAIL;
    // Joining first makes the reads of result and seen free of races. The call has returned S_OK
    // by then with nothing recorded, so success means that the request was queued, not that it was
    // carried out.
    std::thread([&] { result = service->Shutdown(32 | 2); }).join();
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(seen.empty());
    Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"power off"});

    seen.clear();
    // Without 32 the request goes to the countdown hook instead of the shell hook, and it too
    // arrives through Pump.
    std::thread([&] { result = service->Shutdown(4); }).join();
    Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"countdown reboot"});
}

TEST_F(ShutdownTest, RestartAsksTheCoreWithTheParameters) {
    EXPECT_EQ(service->Restart(MakeStringAdapter(u"/SKIN=\"Dark Blue\"").Get()), S_OK);
    EXPECT_TRUE(core->RestartRequested());
    EXPECT_EQ(core->RestartParams(), u"/SKIN=\"Dark Blue\"");
    Pump();
    // Restart only notes the request and asks the main form to close; no shell action is recorded.
    EXPECT_EQ(seen, std::vector<std::string>{"close"});
}

TEST_F(ShutdownTest, TheCountdownRunsTenSecondsOnTheTimerClockOrIsCancelled) {
    win::FakeClock clock;
    // The fake clock lives on this stack, so the previous one must be put back before the test
    // returns. The checks here are all EXPECT, which lets a failed one carry on to that last line.
    win::Clock* previous = win::SetClock(&clock);
    TZOLVShutdownCountdown* countdown = ZOLVShutdownDialogShutdown(sdReboot, true);
    // The language's "%s" only: its other percent signs stay text.
    EXPECT_EQ(countdown->Text(), u"Restart in 10 s (100%d)");
    EXPECT_EQ(countdown->OkCaption(), u"OK (10)");
    // Ten steps of 1000 ms take the caption from "OK (10)" to "OK (1)" with nothing recorded. The
    // eleventh step closes the countdown and carries out the action.
    for (int second = 1; second <= 10; ++second) {
        clock.Advance(1000);
        Pump();
    }
    EXPECT_EQ(countdown->OkCaption(), u"OK (1)");
    EXPECT_TRUE(seen.empty());
    clock.Advance(1000);
    Pump();
    EXPECT_TRUE(countdown->Closed());
    // The dialog was opened directly, so the countdown hook is not involved and the action arrives
    // as plain "reboot". The "close" comes from the true passed when it was opened.
    EXPECT_EQ(seen, (std::vector<std::string>{"close", "reboot"}));

    seen.clear();
    TZOLVShutdownCountdown* cancelled = ZOLVShutdownDialogShutdown(sdSleep, false);
    clock.Advance(3000);
    Pump();
    cancelled->Cancel();
    // 20 seconds is well past the whole countdown, so a timer still running after Cancel would
    // show up in the record.
    clock.Advance(20000);
    Pump();
    EXPECT_TRUE(seen.empty());

    // OK at once.
    ZOLVShutdownDialogShutdown(sdHibernate, false)->Ok();
    // There is no Pump before this check, so Ok has to act inside the call. With false as the
    // second argument no "close" is recorded.
    EXPECT_EQ(seen, std::vector<std::string>{"hibernate"});
    win::SetClock(previous);
}
