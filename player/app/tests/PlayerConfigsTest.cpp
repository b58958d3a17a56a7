// The program-wide settings (defaults of a missing configuration, every key written) and the
// power state helper's keep-awake request as the application is activated and deactivated.

#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/ZOLVPowerStateHelper.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Power.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Sends WM_ACTIVATEAPP through the application's main window hooks, the route by which a live
// helper learns of activation. The expected false means that no hook claims the message, with or
// without a helper listening.
void Activate(bool active) {
    TMessage message;
    message.Msg = WM_ACTIVATEAPP;
    message.WParam = active ? 1 : 0;
    EXPECT_FALSE(Application->CallMainWindowHooks(message));
}

// Leaves out ES_CONTINUOUS, because the thread state carries that flag even when nothing is
// requested; the checks add it or mask it away.
constexpr EXECUTION_STATE Awake = ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;

TEST(PlayerConfigs, AMissingConfigurationGivesTheDefaultsAndASaveWritesEveryKey) {
    TVUXIniFile empty;
    LoadPlayerConfigs(&empty);
    EXPECT_EQ(AutoPlayOnStartAction, 1);
    EXPECT_EQ(MiddleClickCommand, 1);
    EXPECT_EQ(DefaultCodePage.load(), 0u);
    EXPECT_FALSE(PowerStateHelper()->BlockDesktopLocking());
    EXPECT_FALSE(TaskBarScrollFileInfo);
    EXPECT_TRUE(TaskBarShowButton);
    EXPECT_TRUE(TaskBarShowFileInfo);
    // Both folders fall back to the home directory plus a slash, so HOME=/home/u gives "/home/u/".
    // HOME has to be set for this test.
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(rtl::Utf16ToUtf8(LastDir), home + "/");
    EXPECT_EQ(rtl::Utf16ToUtf8(LastPlsDir), home + "/");

    TVUXIniFile saved;
    SavePlayerConfigs(&saved);
    // Only the presence of each key is checked, not its value; a newly added setting is covered
    // only once it is listed here.
    const std::pair<const char16_t*, const char16_t*> keys[] = {
        {u"System", u"TaskBarScrollFileInfo"},
        {u"System", u"TaskBarShowButton"},
        {u"System", u"TaskBarShowFileInfo"},
        {u"Player", u"MiddleClickCommand"},
        {u"System", u"AutoPlayOnStartAction"},
        {u"System", u"AnsiCodePage"},
        {u"System", u"BlockDesktopLocking"},
        {u"System", u"LastDir"},
        {u"System", u"LastPlsDir"},
    };
    for (const auto& [section, key] : keys)
        EXPECT_TRUE(saved.ExistsKey(section, key)) << rtl::Utf16ToUtf8(key);

    TVUXIniFile changed;
    // Each value differs from its default (1 becomes 2, code page 0 becomes 1251), so a key that
    // the load skipped would show up.
    changed.LoadFromString(u"[System]\r\nAutoPlayOnStartAction=2\r\nAnsiCodePage=1251\r\nLastDir=/music/\r\n"
                           u"BlockDesktopLocking=1\r\n[Player]\r\nMiddleClickCommand=2\r\n");
    LoadPlayerConfigs(&changed);
    EXPECT_EQ(AutoPlayOnStartAction, 2);
    EXPECT_EQ(MiddleClickCommand, 2);
    EXPECT_EQ(DefaultCodePage.load(), 1251u);
    EXPECT_EQ(LastDir, u"/music/");
    EXPECT_TRUE(PowerStateHelper()->BlockDesktopLocking());
    // The settings are process-wide, so the defaults are put back; otherwise the shared helper
    // would keep its BlockDesktopLocking wish into later tests.
    LoadPlayerConfigs(&empty);
}

TEST(PowerStateHelper, KeepsTheMachineAwakeOnlyWhileActiveAndAsked) {
    TZOLVPowerStateHelper helper;
    EXPECT_EQ(win::ThreadExecutionState(), ES_CONTINUOUS);
    helper.SetBlockDesktopLocking(true);
    // The wish alone requests nothing: the application has not been reported active yet.
    EXPECT_FALSE(helper.Applied());
    Activate(true);
    EXPECT_TRUE(helper.Applied());
    EXPECT_EQ(win::ThreadExecutionState(), ES_CONTINUOUS | Awake);
    EXPECT_EQ(win::ProcessExecutionState() & Awake, Awake);
    // Another application in front releases the request; back again renews it.
    Activate(false);
    EXPECT_FALSE(helper.Applied());
    EXPECT_EQ(win::ThreadExecutionState(), ES_CONTINUOUS);
    Activate(true);
    EXPECT_TRUE(helper.Applied());
    // Turning it off while active releases at once.
    helper.SetBlockDesktopLocking(false);
    EXPECT_FALSE(helper.Applied());
    EXPECT_EQ(win::ThreadExecutionState(), ES_CONTINUOUS);
    // The helper still counts as active, so the request returns without another activation
    // message.
    helper.SetBlockDesktopLocking(true);
    EXPECT_TRUE(helper.Applied());
}

TEST(PowerStateHelper, ARequestEndsWithTheHelperAndWithItsThread) {
    {
        // The scope ends while the request is applied, so the release checked below has to come
        // from the helper's destruction.
        TZOLVPowerStateHelper helper;
        helper.SetBlockDesktopLocking(true);
        Activate(true);
        EXPECT_TRUE(helper.Applied());
    }
    EXPECT_EQ(win::ThreadExecutionState(), ES_CONTINUOUS);
    // The hook went with the helper.
    Activate(true);
    EXPECT_EQ(win::ThreadExecutionState(), ES_CONTINUOUS);

    // The thread ends without withdrawing its request; join ensures it has finished before the
    // process-wide state is read.
    std::thread([] { SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }).join();
    EXPECT_EQ(win::ProcessExecutionState(), 0u);
    // Unknown flags are refused; a call without ES_CONTINUOUS changes no kept request.
    EXPECT_EQ(SetThreadExecutionState(0x100), 0u);
    // Success returns the previous state, here ES_CONTINUOUS, whereas the refused call above
    // returns 0.
    EXPECT_EQ(SetThreadExecutionState(ES_SYSTEM_REQUIRED), ES_CONTINUOUS);
    EXPECT_EQ(win::ThreadExecutionState(), ES_CONTINUOUS);
}

} // namespace
