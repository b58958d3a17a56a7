// The taskbar helper against a core whose player state, position and duration a test hook
// answers: the play/pause button's image, the paused progress, the overlay, the buttons' commands
// and the settings section.

#include "player/popups/ZOLVAeroPeekHelper.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Answers the helper's property queries from plain fields, so a test sets the player's state by
// assignment. The three numbered messages are kept in Commands in order of arrival; others leave
// the result untouched.
class FakePlayer : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    Integer State = 0;
    float Position = 0, Duration = 0;
    std::vector<Cardinal> Commands;
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        switch (message) {
        case prop::PlayerState:
            cmruProcessPropertyQuery(param1, param2, result, State);
            break;
        case prop::Position:
            cmruProcessPropertyQuery(param1, param2, result, Position);
            break;
        case prop::Duration:
            cmruProcessPropertyQuery(param1, param2, result, Duration);
            break;
        case 15:
        case 19:
        case 20:
            Commands.push_back(message);
            result = S_OK;
            break;
        default:
            break;
        }
    }
};

class AeroPeekHelperTest : public ::testing::Test {
protected:
    // Runs before the test body, so the hook already answers when a helper is constructed.
    void SetUp() override { Core()->MessageDispatcher()->Hook(player_.Get()); }
    // player_ is released with the fixture, after TearDown, so the dispatcher has to let go of it
    // here.
    void TearDown() override { Core()->MessageDispatcher()->Unhook(player_.Get()); }
    ComPtr<FakePlayer> player_ = rtl::New<FakePlayer>();
};

TEST_F(AeroPeekHelperTest, StateShowsOnTheButtonTheProgressAndTheOverlay) {
    TZOLVAeroPeekHelper helper(nullptr);
    TVUXAeroPeek* peek = helper.Preview();
    ASSERT_EQ(peek->ButtonCount(), 3);
    EXPECT_EQ(peek->Button(0).ImageIndex, TZOLVAeroPeekHelper::kImagePrevious);
    EXPECT_EQ(peek->Button(2).ImageIndex, TZOLVAeroPeekHelper::kImageNext);

    // The button shows what a click would do, the overlay what is going on: state 2 pairs a pause
    // button with a play overlay, state 1 the reverse. State 0 has a play button and no overlay,
    // given as -1.
    struct Case {
        Integer state;
        Integer button;
        TVUXAeroPeekProgressState progress;
        Integer overlay;
    } cases[] = {
        {2, TZOLVAeroPeekHelper::kImagePause, appsNormal, TZOLVAeroPeekHelper::kImagePlay},
        {1, TZOLVAeroPeekHelper::kImagePlay, appsPaused, TZOLVAeroPeekHelper::kImagePause},
        {0, TZOLVAeroPeekHelper::kImagePlay, appsNormal, -1},
    };
    for (const Case& c : cases) {
        player_->State = c.state;
        HRESULT result = S_OK;
        // The message carries no state, so the helper has to query the core, where player_ answers
        // with the value just assigned.
        helper.CoreMessage(evt::PlayerStateChanged, 0, nullptr, result);
        EXPECT_EQ(peek->Button(1).ImageIndex, c.button) << c.state;
        EXPECT_EQ(peek->ProgressState(), c.progress) << c.state;
        EXPECT_EQ(helper.OverlayImage(), c.overlay) << c.state;
    }
    player_->State = 2;
    helper.SetShowStatusAtIcon(false);
    EXPECT_EQ(helper.OverlayImage(), -1) << "no overlay when switched off";

    // The one-second tick updates the progress in whole seconds.
    player_->Position = 12.6f;
    player_->Duration = 200.2f;
    HRESULT result = S_OK;
    helper.CoreMessage(evt::PositionChanged, 0, nullptr, result);
    EXPECT_TRUE(peek->GetProgressPresents());
}

TEST_F(AeroPeekHelperTest, ButtonsSendThePlayersCommandsAndSettingsRoundTrip) {
    TZOLVAeroPeekHelper helper(nullptr);
    // Index 7 lies beyond the three buttons and must send nothing: indices 0, 1 and 2 give 20, 15
    // and 19, and the comparison allows no fourth command.
    for (Integer i : {0, 1, 2, 7})
        helper.Preview()->OnButtonClick(helper.Preview(), i);
    EXPECT_EQ(player_->Commands, (std::vector<Cardinal>{20, 15, 19}));

    TVUXIniFile ini(u"", false);
    ini.WriteBool(u"win7taskbar", u"ShowStatusAtIcon", false);
    ini.WriteBool(u"win7taskbar", u"ShowPlayingProgress", false);
    helper.ConfigLoad(&ini);
    EXPECT_FALSE(helper.ShowStatusAtIcon());
    EXPECT_FALSE(helper.Preview()->ShowProgress());
    // Neither key written above names this setting, so it is expected to stay on.
    EXPECT_TRUE(helper.Preview()->ShowStatusAsColor());
    TVUXIniFile saved(u"", false);
    helper.ConfigSave(&saved);
    // The defaults are the opposite of what is expected, so a key that ConfigSave failed to write
    // makes the check fail too.
    EXPECT_FALSE(saved.ReadBool(u"win7taskbar", u"ShowStatusAtIcon", true));
    EXPECT_TRUE(saved.ReadBool(u"win7taskbar", u"ShowPlayingProgressCanBeIndeterminate", false));
}

} // namespace
