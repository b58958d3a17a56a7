// The main form's actions headless, through the real player and playlists: each bound action
// sends its core message or flips its property, the handlers do what they say, the update rules
// enable, show and check them, and the popup menus hold their items.

#include "player/mainform/tests/MainFormTestSupport.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/ShortCuts.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/services/ZOLV.Services.Playlists.h"
#include "player/effects/ZOLV.Dialogs.DSP.h"
#include "player/popups/ZOLVQuickFileInfo.h"
#include "player/popups/ZOLVTrayControl.h"
#include "player/popups/ZOLVVolumePopup.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "shared/core/ZOLVOptionFrameLang.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVOptionsDialogClassesUI.h"
#include "shared/dialogs/ZOLV.DeviceManager.h"
#include "shared/dialogs/ZOLVSendToDialog.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Providers.Actions.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

namespace mainformtest {

namespace fs = std::filesystem;

// Heard first: allows every command, answers those no unit of this tree answers and records
// every message; the rest go on to the form and the player.
class CommandCatcher : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    // Messages that get S_OK here; for others the result is left as it came, so the catcher
    // records them without answering.
    std::set<Cardinal> answered;
    // Messages in the order they arrived, state questions left out. Tests clear it just before the
    // step they want to watch.
    std::vector<Cardinal> sent;
    // A state question is answered with S_OK whatever command it asks about, and returns before
    // the recording, so refreshing the actions leaves no trace in the list. With 5 in the answered
    // set, message 5 is both recorded and answered; a message outside the set is recorded only.
    void CoreMessage(Cardinal message, Integer param1, void*, HRESULT& result) override {
        if (message == cmd::GetState) {
            result = S_OK;
            return;
        }
        sent.push_back(message);
        if (answered.count(message)) result = S_OK;
    }
};

class MainFormActionsTest : public MainFormFixture {
protected:
    // The hook goes in before a test calls MakeForm(), so the form's actions already find every
    // command allowed when they first ask for their state.
    void SetUp() override {
        MainFormFixture::SetUp();
        catcher = rtl::New<CommandCatcher>();
        for (Cardinal c : {5u, 11u, 12u, 13u, 16u, 55u})
            catcher->answered.insert(c);
        // Both ends count: 21 to 49 adds 29 numbers to the six above. Commands 44 and 45, which
        // switch entries on and off, are among them.
        for (Cardinal c = 21; c <= 49; ++c)
            catcher->answered.insert(c);
        Core()->MessageDispatcher()->Hook(catcher.Get());
    }
    // The catcher leaves the dispatcher before the base fixture takes the rest down. The middle
    // click setting is global to the program, so it is put back here, where a test that stopped at
    // a failed ASSERT still passes.
    void TearDown() override {
        Core()->MessageDispatcher()->Unhook(catcher.Get());
        MiddleClickCommand = 1;
        MainFormFixture::TearDown();
    }
    // A missing action is reported by its name, since the failure alone would not tell which row
    // of a table it came from.
    TCustomAction* Action(const char16_t* name) {
        TCustomAction* a = form->FindAction(name);
        EXPECT_NE(a, nullptr) << S(name);
        return a;
    }
    TMenuItem* Item(const char16_t* name) { return rtl::As<TMenuItem>(form->FindComponent(name)); }
    // What the menu shows before it opens.
    void Open(const char16_t* menu, TComponent* from = nullptr) {
        // Runs the menu's popup handler directly, with no window shown. The component is set first
        // because handlers choose their items by it, and setting it on each call also clears the
        // one left by an earlier opening.
        TPopupMenu* m = form->FindPopup(menu);
        m->SetPopupComponent(from);
        m->OnPopup(m);
    }
    // Takes the direct children only and leaves out hidden ones, so a position in the result can
    // differ from the item's index in the menu.
    std::vector<std::string> Captions(TMenuItem* root) {
        std::vector<std::string> out;
        for (Integer i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Visible()) out.push_back(S(root->Items(i)->Caption()));
        return out;
    }
    // The cast is unchecked: pass only names of skin actions. Plain actions such as
    // acPlayableFileSetMark3 are not of this class.
    std::string Hint(const char16_t* name) { return S(static_cast<TRUKAction*>(Action(name))->GetHint()); }

    // Holds a reference for as long as the catcher is hooked, from SetUp() to TearDown().
    ComPtr<CommandCatcher> catcher;
};

// Goes through a table of actions and messages: each action is made to ask for its command's
// state, is executed, and its message is looked for in the catcher's list.
TEST_F(MainFormActionsTest, EveryBoundActionSendsItsCoreMessage) {
    const auto tone = playertest::MakeTone(dir, "T.wav", 1);
    MakeForm();
    // Heard before the form and the player from here on: every action is allowed.
    Core()->MessageDispatcher()->Unhook(catcher.Get());
    // A later hook is heard earlier. SetUp() hooked the catcher before the form existed, so it has
    // to leave and come back to stand in front of the form.
    Core()->MessageDispatcher()->Hook(catcher.Get());
    // The playlist commands need an active playlist with an entry in it, and the form's actions
    // are then brought up to date with it.
    PlaylistController()->SetActiveStorage(AddPlaylist("T", {tone}));
    form->UpdatePlaylistActions();
    struct Bound {
        const char16_t* name;
        Cardinal message;
    };
    // Two actions may share one message, as acMainOpenFolder and acOpenFolder do, so the check
    // runs from the action to the message and not the other way.
    const Bound table[] = {
        {u"acPlayableFileShowFileInfo", cmd::QuickFileInfo},
        {u"acPlayerRepeatPartAB", cmd::TogglePartRepeat},
        {u"acMainAbout", cmd::About},
        {u"acOptions", cmd::Options},
        {u"acOptionPlugins", cmd::OptionsPlugins},
        {u"acMainExit", cmd::Exit},
        {u"acOptionShutdown", cmd::Shutdown},
        {u"acVisualNext", cmd::VisualNext},
        {u"acVisualPrev", cmd::VisualPrev},
        {u"acPlayerPlay", cmd::Play},
        {u"acPlayerPlayPause", cmd::PlayPause},
        {u"acPlaylistPlayPrevious", cmd::PreviousPlaylist},
        {u"acPlayerPause", cmd::Pause},
        {u"acPlayerStop", cmd::Stop},
        {u"acPlayerNextTrack", cmd::Next},
        {u"acPlayerPrevTrack", cmd::Prev},
        {u"acMainOpenFiles", cmd::OpenFiles},
        {u"acMainOpenFolder", cmd::OpenFolder},
        {u"acOpenFolder", cmd::OpenFolder},
        {u"acMainOpenPlaylist", cmd::OpenPlaylists},
        {u"acPlaylistSave", cmd::PlaylistSave},
        {u"acMainBookmarksManager", cmd::BookmarksManager},
        {u"acPlaylistReloadTags", cmd::PlaylistRescan},
        {u"acPlaylistShowPlayable", cmd::PlaylistJumpToPlaying},
        {u"acPlaylistDeleteAll", cmd::PlaylistDeleteAll},
        {u"acPlaylistDeleteNonExists", cmd::PlaylistDeleteNonExists},
        {u"acPlaylistDeleteNonSelected", cmd::PlaylistDeleteNonSelected},
        {u"acPlayableFileDeletePhysically", cmd::DeletePlayingFile},
        {u"acPlaylistDeleteSelected", cmd::PlaylistDeleteSelected},
        {u"acPlaylistDeleteSelectedPhysically", cmd::PlaylistDeleteSelectedFiles},
        {u"acPlaylistDeleteSwitchedOff", cmd::PlaylistDeleteNonActive},
        {u"acPlaylistDeleteSwitchedOffPhysically", cmd::PlaylistDeleteNonActiveFiles},
        {u"acPlaylistDeleteDuplicates", cmd::PlaylistDeleteDuplicates},
        {u"acPlaylistSortByArtist", cmd::PlaylistSortByArtist},
        {u"acPlaylistSortByTitle", cmd::PlaylistSortByTitle},
        {u"acPlaylistSortByFileName", cmd::PlaylistSortByFileName},
        {u"acPlaylistSortByDuration", cmd::PlaylistSortByDuration},
        {u"acPlaylistSortRandomize", cmd::PlaylistShuffle},
        {u"acPlaylistReverse", cmd::PlaylistReverse},
        {u"acMainAddFiles", cmd::PlaylistAddFiles},
        {u"acMainAddFolder", cmd::PlaylistAddFolder},
        {u"acMainAddPlaylist", cmd::PlaylistAddPlaylists},
        {u"acMainAddURL", cmd::PlaylistAddURL},
        {u"acSearchAdvanced", cmd::AdvancedSearch},
        {u"acPlaylistReloadFromPreimage", cmd::PlaylistReload},
    };
    for (const Bound& b : table) {
        auto* action = rtl::As<TRUKAction>(Action(b.name));
        // Ends the test on a plain action, since the lines below use the pointer.
        ASSERT_NE(action, nullptr) << S(b.name) << " is a skin action";
        // Tells the action to ask for its command's state again. The catcher says yes, so the
        // action is enabled by the time it is executed.
        CoreCommandStateChanged(b.message);
        EXPECT_EQ(action->CoreMsgID(), b.message) << S(b.name);
        // A command action has no check mark to flip; the ones bound to a property, in the next
        // test, do.
        EXPECT_FALSE(action->AutoCheck()) << S(b.name);
        // Emptied right before the execution, so a match cannot come from an earlier row or from
        // the state change above.
        catcher->sent.clear();
        action->Execute();
        // Looks for the message anywhere in the list, because one action may lead to further
        // messages around its own.
        EXPECT_NE(std::find(catcher->sent.begin(), catcher->sent.end(), b.message), catcher->sent.end())
            << S(b.name) << " sends " << b.message;
        // Takes a waiting WM_CLOSE out of the form's queue, so that a row such as the exit action
        // cannot close the form while the table is still running.
        TMessagesHelper::Remove(WM_CLOSE, form->Handle());
    }

    // A command nobody allows leaves its action disabled, and it sends nothing.
    Core()->MessageDispatcher()->Unhook(catcher.Get());
    // With the catcher gone, no one allows the shutdown command. The action learns this through
    // the state change sent here, and the same call after the catcher's return enables it again.
    CoreCommandStateChanged(cmd::Shutdown);
    EXPECT_FALSE(Action(u"acOptionShutdown")->Enabled());
    catcher->sent.clear();
    EXPECT_FALSE(Action(u"acOptionShutdown")->Execute());
    Core()->MessageDispatcher()->Hook(catcher.Get());
    CoreCommandStateChanged(cmd::Shutdown);
    EXPECT_TRUE(Action(u"acOptionShutdown")->Enabled()) << "follows the command's state";
}

// Checks both directions of the binding: executing the action changes the core property, and
// changing the property moves the action's check mark. The second half does the same for sliders
// and their number properties.
TEST_F(MainFormActionsTest, PropertyActionsToggleTheirPropertyAndFollowIt) {
    MakeForm();
    struct Prop {
        const char16_t* name;
        Cardinal property;
    };
    for (const Prop& p :
         {Prop{u"acPlayerVolumeMute", prop::Mute}, Prop{u"acEqualizerSwitch", prop::EqualizerActive},
          Prop{u"acPlayerRepeat", prop::Repeat}, Prop{u"acPlayerShuffle", prop::Shuffle},
          Prop{u"acMainStayOnTop", prop::StayOnTop}}) {
        auto* action = rtl::As<TRUKAction>(Action(p.name));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->AutoCheck()) << S(p.name) << " is a check box";
        // The test works from either starting value, with any number but 0 counting as on.
        // Starting from off, the execution gives on and a check mark, and the write below returns
        // both to off.
        const bool before = CorePropertyGetValue(p.property, 0) != 0;
        EXPECT_EQ(action->Checked(), before) << S(p.name);
        EXPECT_TRUE(action->Execute()) << S(p.name);
        EXPECT_EQ(CorePropertyGetValue(p.property, 0) != 0, !before) << S(p.name);
        EXPECT_EQ(action->Checked(), !before);
        // A change from elsewhere reaches the action.
        CorePropertySetValue(p.property, before ? 1 : 0);
        EXPECT_EQ(action->Checked(), before) << S(p.name);
    }
    SetCoreProperty(prop::StayOnTop, 0);

    // Radio capture needs a remote stream: disabled now, and executing sends nothing.
    EXPECT_FALSE(Action(u"acPlayerRadioCapture")->Enabled());
    EXPECT_FALSE(Action(u"acPlayerRadioCapture")->Execute());

    // The effect sliders are bound with their ranges and take the player's values.
    struct Slider {
        const char16_t* name;
        Cardinal property;
        // The default need not lie in the middle of the range: the enhancer runs from 1 to 5 and
        // rests at 1, the tempo runs from 0.8 to 1.5 and rests at 1.
        float min, max, def;
    };
    for (const Slider& s :
         {Slider{u"prvBalance", prop::Balance, -1, 1, 0}, Slider{u"prvEnhancer", prop::Enhancer, 1, 5, 1},
          Slider{u"prvPitch", prop::Pitch, -10, 10, 0}, Slider{u"prvSpeed", prop::Speed, 0.5f, 1.5f, 1},
          Slider{u"prvTempo", prop::Tempo, 0.8f, 1.5f, 1}, Slider{u"prvTrueBass", prop::TrueBass, 0, 2, 0}}) {
        auto* slider = rtl::As<TRUKProviderSlider>(form->FindComponent(s.name));
        ASSERT_NE(slider, nullptr) << S(s.name);
        EXPECT_EQ(slider->CoreMsgID(), s.property);
        EXPECT_FLOAT_EQ(slider->PositionMin(), s.min) << S(s.name);
        EXPECT_FLOAT_EQ(slider->PositionMax(), s.max) << S(s.name);
        EXPECT_FLOAT_EQ(slider->PositionDefault(), s.def) << S(s.name);
        EXPECT_FLOAT_EQ(slider->PositionSmallChange(), 0.01f);
    }
    auto* balance = rtl::As<TRUKProviderSlider>(form->FindComponent(u"prvBalance"));
    // The position is set on the slider but read back as the core's property, so the value has to
    // pass through the binding.
    balance->SetPosition(-0.5f);
    EXPECT_NEAR(CoreProperty(prop::Balance, 0.0f), -0.5f, 1e-4) << "the slider moves the player";
    // The sound effects' value texts.
    EXPECT_EQ(S(balance->GetHint(-0.5f)), "Balance (L +50.0 %)");
    // GetHint() formats the position it is given, while this uses the slider's current one. The
    // side letter takes the place of the minus sign: -0.5 reads as L +50.0 %.
    EXPECT_EQ(S(balance->FormattedProgress()), "L +50.0 %");
    auto* speed = rtl::As<TRUKProviderSlider>(form->FindComponent(u"prvSpeed"));
    // The speed slider is never moved to 1.25; the hint is worked out for the value passed in.
    EXPECT_EQ(S(speed->GetHint(1.25f)), "Rate (1.25 X)");
    balance->SetPosition(0);
}

// First the text parser alone, then the action with a real track, where the range is checked. The
// parser has no range of its own: it hands -5 on, and the action is what ignores a negative time.
TEST_F(MainFormActionsTest, JumpToTimeReadsItsTextAndAppliesOnlyPositionsInsideTheTrack) {
    struct Case {
        const char* text;
        Integer seconds;
    };
    // Parts count from the right in steps of sixty: 1:02:03 is 3600 + 120 + 3 = 3723. A space
    // separates like a colon, so "1 30" is 90. A part that is no number counts as 0, which makes
    // 2:xx 120 and x:15 15. With four parts the first two add nothing: 1:2:3:4 is 3 * 60 + 4 =
    // 184.
    for (const Case& c : {Case{"1:02:03", 3723}, Case{"90", 90}, Case{"2:30", 150}, Case{"1 30", 90},
                          Case{"", 0}, Case{"abc", 0}, Case{"x:15", 15}, Case{"2:xx", 120}, Case{" 0:07 ", 7},
                          Case{"-5", -5}, Case{"1:2:3:4", 184}})
        EXPECT_EQ(ZOLVParseJumpToTime(U(c.text)), c.seconds) << c.text;

    const auto tone = playertest::MakeTone(dir, "Long.wav", 4);
    MakeForm();
    UsePacedDevice();
    std::vector<std::string> prompts;
    std::string answer;
    // Stands in for the input box: it notes what would be shown, fills in the answer and reports
    // that the user agreed. The answer is captured by reference, so setting it before an Execute()
    // is enough to change what is typed.
    ZOLVMainFormHooks().InputText = [&](const UnicodeString& caption, const UnicodeString& prompt,
                                        UnicodeString& value) {
        prompts.push_back(S(caption) + "|" + S(prompt) + "|" + S(value));
        value = U(answer);
        return true;
    };
    // Without a stream nothing is asked.
    Action(u"acPlayerJumpToTime")->Execute();
    EXPECT_TRUE(prompts.empty());

    TZOLVPlaylistStorage* list = AddPlaylist("J", {tone});
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("Long.wav"); }));
    // Paused, the position stays where a jump puts it; playing on would soon carry it past the
    // tolerance of 0.15 seconds.
    Player().Pause();
    ASSERT_TRUE(PumpUntil([&] { return Player().GetState() == opsPause; }));
    answer = "0:02";
    Action(u"acPlayerJumpToTime")->Execute();
    // The count shows that the first question came only with the stream, and it guards the reads
    // of the first prompt below.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("Jump To Time|"), std::string::npos) << prompts[0];
    // The prompt names the track's length, 00:04 for the four-second tone, so the user sees the
    // upper limit.
    EXPECT_NE(prompts[0].find(" / 00:04)"), std::string::npos) << prompts[0];
    EXPECT_NEAR(Player().GetPosition(), 2.0, 0.15);
    // The end is outside the range and the start is inside: for four seconds, 0 and 2 are taken,
    // while 4 and -1 leave the position at 2.
    answer = "4"; // the duration itself
    Action(u"acPlayerJumpToTime")->Execute();
    EXPECT_NEAR(Player().GetPosition(), 2.0, 0.15) << "ignored";
    answer = "-1";
    Action(u"acPlayerJumpToTime")->Execute();
    EXPECT_NEAR(Player().GetPosition(), 2.0, 0.15) << "ignored";
    answer = "0";
    Action(u"acPlayerJumpToTime")->Execute();
    EXPECT_NEAR(Player().GetPosition(), 0.0, 0.15) << "0 jumps to the start";

    // Player state: local stream, the play/pause state, the hints.
    EXPECT_FALSE(Action(u"acPlayerRadioCapture")->Enabled());
    EXPECT_TRUE(Action(u"acPlayableFileCopyFileToClipboard")->Enabled());
    // Only the beginning is compared, because the hint may go on after the action's name. It names
    // what a click would do next, so it changes with the player's state.
    EXPECT_EQ(Hint(u"acPlayerPause").substr(0, 4), "Play") << "paused: the pause button resumes";
    Player().Play();
    // The state index follows the player through messages and so has to be waited for: 1 while
    // playing, 0 once stopped.
    ASSERT_TRUE(
        PumpUntil([&] { return static_cast<TRUKAction*>(Action(u"acPlayerPlayPause"))->StateIndex() == 1; }));
    EXPECT_EQ(Hint(u"acPlayerPause").substr(0, 5), "Pause");
    Player().Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    EXPECT_EQ(static_cast<TRUKAction*>(Action(u"acPlayerPlayPause"))->StateIndex(), 0);
    // Copying the file needs a stream with a file behind it, so stopping takes the action away
    // again.
    EXPECT_FALSE(Action(u"acPlayableFileCopyFileToClipboard")->Enabled());
}

// Covers actions that run a handler of the form: those that open a dialog, those that step the
// volume or the stop option, those whose hint tells a state, and minimizing.
TEST_F(MainFormActionsTest, HandlersOpenTheirDialogsAndStepThePlayer) {
    MakeForm();
    struct Run {
        const char16_t* action;
        TZOLVMainFormDialog dialog;
        Integer param;
    };
    // Several actions share the sound effects dialog and differ only in the number passed along,
    // which picks the page; 1 is the equalizer's.
    for (const Run& r : {Run{u"acMainDSPManager", TZOLVMainFormDialog::DSPManager, 0},
                         Run{u"acMainDSPManagerEQ", TZOLVMainFormDialog::DSPManager, 1},
                         Run{u"acMainDSPManagerCrossMixing", TZOLVMainFormDialog::DSPManager, 3},
                         Run{u"acPlaylistManager", TZOLVMainFormDialog::PlaylistsManager, 0},
                         Run{u"acQueueManager", TZOLVMainFormDialog::QueueManager, 0},
                         Run{u"acSendTo", TZOLVMainFormDialog::SendTo, 0},
                         Run{u"acPlaylistSaveAsTrackList", TZOLVMainFormDialog::TrackListExport, 0},
                         Run{u"acPlaylistFindNewFiles", TZOLVMainFormDialog::FindNewFiles, 0},
                         Run{u"acOptionHotkeys", TZOLVMainFormDialog::HotkeysPage, 0},
                         Run{u"acOptionSkins", TZOLVMainFormDialog::SkinsPage, 0},
                         Run{u"acOptionLangs", TZOLVMainFormDialog::LanguagesPage, 0}}) {
        dialogs.clear();
        TCustomAction* a = Action(r.action);
        // Some of these actions depend on the playlist or its selection, which this test does not
        // set up. A disabled action would not run its handler, so each is enabled by hand.
        a->SetEnabled(true);
        a->Execute();
        // Exactly one request per action, and the guard for reading the first one.
        ASSERT_EQ(dialogs.size(), 1u) << S(r.action);
        EXPECT_EQ(dialogs[0].dialog, r.dialog) << S(r.action);
        EXPECT_EQ(dialogs[0].param, r.param) << S(r.action);
    }

    TRUKProviderVolume* volume = form->VolumeProvider();
    // A known start makes the steps readable: one up from 0.50 gives 0.52, two down from there
    // give 0.48.
    volume->SetPosition(0.5f);
    Action(u"acPlayerVolumeUp")->Execute();
    EXPECT_NEAR(volume->Position(), 0.52f, 1e-4) << "one step of [System] VolumeInc";
    Action(u"acPlayerVolumeDown")->Execute();
    Action(u"acPlayerVolumeDown")->Execute();
    EXPECT_NEAR(volume->Position(), 0.48f, 1e-4);

    EXPECT_EQ(CoreProperty(prop::StopAfterTrack, 0), 0);
    // The same action switches the option on and off again. Only zero or not zero is compared, so
    // the test does not depend on the number that stands for on.
    Action(u"acPlayerStopAtEnd")->Execute();
    EXPECT_NE(CoreProperty(prop::StopAfterTrack, 0), 0);
    Action(u"acPlayerStopAtEnd")->Execute();
    EXPECT_EQ(CoreProperty(prop::StopAfterTrack, 0), 0);

    // State hints.
    SetCoreProperty(prop::Shuffle, 0);
    // The hint is built from the property at the time it is asked for, so no refresh is needed
    // between setting the property and reading it.
    EXPECT_NE(Hint(u"acPlayerShuffle").find("[Off]"), std::string::npos) << Hint(u"acPlayerShuffle");
    SetCoreProperty(prop::Shuffle, 1);
    EXPECT_NE(Hint(u"acPlayerShuffle").find("[On]"), std::string::npos) << Hint(u"acPlayerShuffle");
    SetCoreProperty(prop::Shuffle, 0);
    EXPECT_EQ(Hint(u"acPlayerPlay").substr(0, 4), "Play");
    EXPECT_NE(Hint(u"acEqualizerSwitch").find("Equalizer ["), std::string::npos);
    EXPECT_EQ(Hint(u"acPlayerRepeatPartAB").substr(0, 11), "Repeat part");

    // The form's double click minimizes (here: hides to the tray), the action brings it back.
    Start();
    ASSERT_TRUE(form->GetVisible());
    // The message is sent straight to the form, at a point near its corner. Hiding is finished by
    // later messages, so the queue is emptied before the result is read.
    form->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 3));
    PumpAll();
    EXPECT_TRUE(form->HiddenToTray());
    // The mark is held only for the length of the minimizing itself; by now it has to be down
    // again.
    EXPECT_FALSE(form->MinimizingByAction()) << "only while it runs";
    // The action works as a toggle: called on a hidden form it shows it again.
    Action(u"acMainMinimize")->Execute();
    PumpAll();
    EXPECT_FALSE(form->HiddenToTray());
    EXPECT_TRUE(form->GetVisible());

    // The mark actions of the playlist carry Ctrl+digit.
    for (Integer i = 0; i <= 5; ++i)
        EXPECT_EQ(Action((u"acPlaylistFileSetMark" + IntToStr(i)).c_str())->ShortCut(),
                  ShortCut(Word(u'0' + i), TShiftState{ssCtrl}));
    // The mark actions are not skin actions, so the cast gives null; the mark they set travels in
    // the tag, 3 for this one.
    EXPECT_EQ(rtl::As<TRUKAction>(Action(u"acPlayableFileSetMark3")), nullptr) << "plain actions";
    EXPECT_EQ(Action(u"acPlayableFileSetMark3")->Tag(), 3);
}

// The defaults of the form's helper hooks reach the popups: the tray menu's tray-control item
// shows and hides the tray control, its volume item opens the volume popup, Alt+click on an
// entry shows its quick information.
TEST_F(MainFormActionsTest, TheDefaultHelpersReachThePopups) {
    MakeForm();
    Start();
    // Starting the form creates the tray control but leaves it hidden, so the first click has to
    // show it and the second to hide it.
    ASSERT_NE(ZOLVTrayControl(), nullptr);
    ASSERT_FALSE(ZOLVTrayControl()->GetVisible());
    Item(u"miTrayControl")->Click();
    PumpAll();
    EXPECT_TRUE(ZOLVTrayControl()->GetVisible());
    Item(u"miTrayControl")->Click();
    PumpAll();
    EXPECT_FALSE(ZOLVTrayControl()->GetVisible());

    // Unlike the tray control, the volume popup does not exist until it is first asked for, so its
    // mere presence afterwards proves the click.
    ASSERT_EQ(ZOLVVolumePopup(), nullptr);
    Item(u"N98")->Click();
    PumpAll();
    EXPECT_NE(ZOLVVolumePopup(), nullptr) << "the tray menu's volume item";

    TZOLVPlaylistStorage* list = AddPlaylist("Info", {playertest::MakeTone(dir, "Info.wav", 1)});
    ASSERT_FALSE(IsQuickFileInfoVisible());
    // Calls the hook directly in place of the Alt+click; the entry comes from a playlist with a
    // real file to read the information from.
    ZOLVMainFormHooks().ShowItemInfo(list->GetItem(0));
    PumpAll();
    EXPECT_TRUE(IsQuickFileInfoVisible()) << "the entry's quick information";
}

// The languages item of the main menu opens the options dialog on the language page.
TEST_F(MainFormActionsTest, TheLanguagesDialogIsTheOptionsLanguagePage) {
    MakeForm();
    // The dialog finds its pages among registered frames, so the dialog's set-up and the language
    // frame have to come before the hook that opens the page.
    OptionsDialogInitialize(Core());
    ZOLVRegisterOptionsFrameLang(OptionsFrames(), false);
    // at() throws if the form has no handler for this dialog, so a missing default fails here and
    // not in a later check.
    ZOLVMainFormHooks().Dialogs.at(TZOLVMainFormDialog::LanguagesPage)(0);
    ASSERT_NE(OptionsDialog(), nullptr);
    TZOLVOptionsMenuItem* page = OptionsDialog()->Menu->Selected();
    ASSERT_NE(page, nullptr);
    // The page is recognized by the id worked out from its frame class, so the check does not
    // depend on a caption or a position in the menu.
    EXPECT_EQ(page->FrameID(), TZOLVOptionsFrameLang::ClassFrameID(TZOLVOptionsFrameLang::ClassId()));
    // Closes the dialog's life inside the test and lets the messages it leaves behind run out
    // while the form still exists.
    OptionsDialogFinalize();
    PumpAll();
}

// Follows the actions through the states of a playlist: no selection, all selected, queued,
// read-only. Then it steps between playlists, plays the focused entry and closes the others.
TEST_F(MainFormActionsTest, PlaylistActionsFollowTheActivePlaylistAndItsSelection) {
    const auto a = playertest::MakeTone(dir, "A.wav", 3);
    const auto b = playertest::MakeTone(dir, "B.wav", 3);
    MakeForm();
    TZOLVPlaylistController* c = PlaylistController();
    TZOLVPlaylistStorage* first = AddPlaylist("First", {a, b});
    TZOLVPlaylistStorage* second = AddPlaylist("Second", {b});
    TZOLVPlaylistStorage* third = AddPlaylist("Third", {a});
    c->SetActiveStorage(first);
    form->UpdatePlaylistActions();
    first->Select(mpsmUnselect);
    // After a change of selection, focus or queue, the test calls this before it reads the states;
    // UpdatePlaylistActions() does the same for the playlist itself, such as its read-only mark.
    form->UpdatePlaylistStatistics();
    EXPECT_FALSE(Action(u"acPlaylistAddSelectedToQueue")->Enabled());
    EXPECT_FALSE(Action(u"acPlaylistSelectNone")->Enabled());
    EXPECT_TRUE(Action(u"acPlaylistSelectAll")->Enabled());
    EXPECT_FALSE(Action(u"acQueueClear")->Enabled());

    // Selecting all turns the states round: the actions that need a selection become available,
    // and selecting all has nothing left to do.
    Action(u"acPlaylistSelectAll")->Execute();
    form->UpdatePlaylistStatistics();
    EXPECT_TRUE(Action(u"acPlaylistAddSelectedToQueue")->Enabled());
    EXPECT_TRUE(Action(u"acPlaylistFileSetMark2")->Enabled());
    EXPECT_FALSE(Action(u"acPlaylistSelectAll")->Enabled()) << "all are selected";
    Action(u"acPlaylistAddSelectedToQueue")->Execute();
    // Both entries of the first playlist were selected, so both are queued; clearing the queue
    // takes it back to 0.
    EXPECT_EQ(c->Queue()->GetItemCount(), 2);
    form->UpdatePlaylistStatistics();
    EXPECT_TRUE(Action(u"acQueueClear")->Enabled());
    Action(u"acQueueClear")->Execute();
    EXPECT_EQ(c->Queue()->GetItemCount(), 0);
    Action(u"acPlaylistSelectNone")->Execute();
    form->UpdatePlaylistStatistics();
    EXPECT_FALSE(Action(u"acPlaylistCopySelectedToClipboard")->Enabled());

    // Read-only: no finding of new files, no closing.
    first->SetReadOnly(true);
    form->UpdatePlaylistActions();
    EXPECT_FALSE(Action(u"acPlaylistFindNewFiles")->Enabled());
    EXPECT_FALSE(Action(u"acPlaylistClose")->Enabled());
    EXPECT_FALSE(Action(u"acPlaylistReloadFromPreimage")->Visible()) << "no preimage";
    first->SetReadOnly(false);
    form->UpdatePlaylistActions();
    EXPECT_TRUE(Action(u"acPlaylistFindNewFiles")->Enabled());
    EXPECT_TRUE(Action(u"acPlaylistClose")->Enabled());
    EXPECT_TRUE(Action(u"acPlaylistCloseOthers")->Enabled());

    // Next and previous are cyclic; from a global hotkey the playlist also plays.
    ASSERT_EQ(c->GetStorageItem(c->GetStorageCount() - 1), third);
    c->SetActiveStorage(third);
    // From the last playlist next wraps to index 0, previous wraps back to the last, and one more
    // previous stops at the second.
    Action(u"acPlaylistNext")->Execute();
    EXPECT_EQ(c->GetActiveStorage(), c->GetStorageItem(0)) << "past the last comes the first";
    Action(u"acPlaylistPrev")->Execute();
    EXPECT_EQ(c->GetActiveStorage(), third);
    Action(u"acPlaylistPrev")->Execute();
    EXPECT_EQ(c->GetActiveStorage(), second);
    // All the steps so far changed only the active playlist; no playback started with them.
    EXPECT_FALSE(Player().GetHasAudioStream());
    UsePacedDevice();
    // Makes the action believe it was run by a global hotkey. The step then goes from the second
    // to the third playlist, whose only entry is A.wav, and this time it plays.
    ZOLVMainFormHooks().IsGlobalHotkeyAction = [] { return true; };
    Action(u"acPlaylistNext")->Execute();
    EXPECT_EQ(c->GetActiveStorage(), third);
    EXPECT_TRUE(PumpUntil([&] { return Plays("A.wav"); })) << "a global hotkey plays it";
    // Emptied so that the actions below count as ordinary ones again.
    ZOLVMainFormHooks().IsGlobalHotkeyAction = nullptr;
    Player().Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));

    // Play the focused entry (the playlist's double click).
    c->SetActiveStorage(first);
    // Focus goes to the entry at index 1, which is B.wav. A handler that played the playlist from
    // its start would give A.wav and fail the wait below.
    first->SetFocusedObject(first->GetItem(1));
    form->UpdatePlaylistStatistics();
    EXPECT_TRUE(Action(u"acPlaylistPlayFocusedItem")->Enabled());
    Action(u"acPlaylistPlayFocusedItem")->Execute();
    EXPECT_TRUE(PumpUntil([&] { return Plays("B.wav"); }));
    Player().Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));

    // Closing the others asks first; No keeps them.
    std::vector<std::string> asked;
    bool yes = false;
    // The answer is read from the local variable at each call, so the same hook says No the first
    // time and Yes after the variable is changed.
    ZOLVMainFormHooks().AskYesNo = [&](const UnicodeString& text, const UnicodeString& caption) {
        asked.push_back(S(text) + "|" + S(caption));
        return yes;
    };
    Action(u"acPlaylistCloseOthers")->Execute();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(c->GetIndex(second), -1);
    // Counted after the refusal, so the drop that follows can only come from the agreed closing.
    const Integer count = c->GetStorageCount();
    yes = true;
    Action(u"acPlaylistCloseOthers")->Execute();
    EXPECT_LT(c->GetStorageCount(), count);
    EXPECT_EQ(c->GetIndex(second), -1);
    EXPECT_EQ(c->GetActiveStorage(), first);
}

// Tries the values 0, 2 and 1 of the setting in that order, with the pausing one last, because the
// check for 0 needs a track that still plays.
TEST_F(MainFormActionsTest, AMiddleClickRunsTheConfiguredAction) {
    const auto a = playertest::MakeTone(dir, "M.wav", 3);
    MakeForm();
    UsePacedDevice();
    TZOLVPlaylistStorage* list = AddPlaylist("M", {a});
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("M.wav"); }));
    // One full click at a single point. The button flag goes with the press only, as the button is
    // already up at the release, and the queue is emptied so that the action has run on return.
    auto middle = [&](WPARAM flags) {
        form->Perform(WM_MBUTTONDOWN, flags, MAKELPARAM(5, 5));
        form->Perform(WM_MBUTTONUP, 0, MAKELPARAM(5, 5));
        PumpAll();
    };
    MiddleClickCommand = 0;
    middle(MK_MBUTTON);
    EXPECT_EQ(Player().GetState(), opsPlay) << "0: nothing";
    // The playlist service answers the add-files command: its file dialog opening shows it ran.
    Integer asked = 0;
    TZOLVPlaylistManagerDialogs saved = TZOLVServicePlaylistManager::SetDialogs(
        {[&](const UnicodeString&, UnicodeString&, std::vector<UnicodeString>&) { return ++asked, false; },
         nullptr, nullptr, nullptr});
    MiddleClickCommand = 2;
    middle(MK_MBUTTON);
    TZOLVServicePlaylistManager::SetDialogs(saved);
    EXPECT_EQ(asked, 1) << "2: add files";
    MiddleClickCommand = 1;
    middle(MK_MBUTTON);
    EXPECT_TRUE(PumpUntil([&] { return Player().GetState() == opsPause; })) << "1: pause";
    Player().Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
}

// Every action, provider and menu the built-in skin's controls link to exists on the form; with
// the skin in the tree its files are read for them too. Its menu buttons reach the playlist
// commands and the stop options the main menu does not hold.
TEST_F(MainFormActionsTest, TheBuiltInSkinFindsEveryActionAndMenuItLinksTo) {
    MakeForm();
    // This part is checked even where the skin's files are absent. Sets are used so that names
    // found again in the files count once.
    std::set<std::string> names = {
        "acEqualizerSwitch",  "acMainAddFiles",          "acMainExit",      "acMainMinimize",
        "acMainOpenFiles",    "acPlayerNextTrack",       "acPlayerPause",   "acPlayerPlay",
        "acPlayerPrevTrack",  "acPlayerRepeat",          "acPlayerShuffle", "acPlayerStop",
        "acPlayerVolumeMute", "acPlaylistDeleteSelected"};
    std::set<std::string> menus = {"pmMainMenu", "pmManagePlaylist", "pmMisc", "pmStopOptions"};
    // The path climbs three folders from the tests' folder to the root of the tree. Errors go into
    // the code object, so a missing folder skips the scan and throws nothing.
    const fs::path skins = fs::path(ZOLV_TEST_SOURCE_DIR) / ".." / ".." / ".." / "resources" / "skins";
    std::error_code ec;
    if (fs::is_directory(skins, ec))
        for (const auto& entry : fs::recursive_directory_iterator(skins, ec)) {
            if (entry.path().extension() != ".xml") continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Only sources beginning with ac are taken as actions; Source="acPlayerStop" yields
            // acPlayerStop, and links of another form are passed over.
            const std::regex source("Source=\"(ac[A-Za-z0-9]+)\"");
            for (std::sregex_iterator it(text.begin(), text.end(), source), end; it != end; ++it)
                names.insert((*it)[1].str());
            // A control names its menu as the value of a PopupMenu property, and the group
            // captures just that value.
            const std::regex menu("\"PopupMenu\" value=\"([A-Za-z0-9]+)\"");
            for (std::sregex_iterator it(text.begin(), text.end(), menu), end; it != end; ++it)
                menus.insert((*it)[1].str());
        }
    for (const std::string& name : names)
        EXPECT_NE(form->FindAction(U(name)), nullptr) << name;
    for (const std::string& name : menus) {
        TPopupMenu* popup = form->FindPopup(U(name));
        // Stops at a missing menu because the next line opens it. A menu that exists but holds no
        // items would be a dead button, so the count is checked too.
        ASSERT_NE(popup, nullptr) << name;
        EXPECT_GT(popup->Items()->Count(), 0) << name;
    }
    // Compares the items' action pointers, not their captions, and looks at the top level of the
    // menu only.
    auto holds = [&](const char16_t* menu, std::initializer_list<const char16_t*> actions) {
        TMenuItem* root = form->FindPopup(menu)->Items();
        for (const char16_t* action : actions) {
            bool found = false;
            for (Integer i = 0; i < root->Count(); ++i)
                found = found || root->Items(i)->Action() == form->FindAction(action);
            EXPECT_TRUE(found) << S(menu) << " " << S(action);
        }
    };
    holds(u"pmManagePlaylist",
          {u"acPlaylistNew", u"acPlaylistRename", u"acPlaylistSave", u"acPlaylistManager"});
    holds(u"pmMisc", {u"acPlaylistSaveAsTrackList"});
    holds(u"pmStopOptions", {u"acPlayerStopAtEnd"});
}

// The skins submenu by the form's default hooks: the packages of the profile's and the
// program's skins folders after the built-in skin, in the order of their files and named by the
// name each stores (its file's when it stores none), the loaded one checked, a click loads it.
TEST_F(MainFormActionsTest, TheSkinsMenuListsTheInstalledSkinsAndLoadsTheChosenOne) {
    // Puts the form's default hooks in place, so the list and the loading below go through the
    // real skin folders.
    ZOLVMainFormDefaultDialogs(ZOLVMainFormHooks());
    std::unique_ptr<TStream> builtin = RUKSkinManager()->CreateSkinStream(UnicodeString());
    ASSERT_TRUE(builtin) << "the built-in skin is the packages' content";
    std::string bytes(std::size_t(builtin->Size()), '\0');
    // The stream is read from its start whatever position it was handed over with, into a buffer
    // of exactly its size.
    builtin->SetPosition(0);
    builtin->Read(bytes.data(), Integer(bytes.size()));
    const fs::path program = dir / "program";
    fs::create_directories(dir / "profile" / "Skins");
    fs::create_directories(program / "Skins");
    TRUKSkin renamed;
    ASSERT_TRUE(rukLoadBuiltinSkin(&renamed));
    // Only the stored name differs from the built-in skin. The file is called Night, so the menu
    // shows which of the two names it uses: it has to say Midnight Blue.
    renamed.Details().Name = u"Midnight Blue";
    TMemoryStream night;
    TRUKSkinFormatTUZ3v6().Save(&night, &renamed);
    std::ofstream(dir / "profile" / "Skins" / "Night.tuz3", std::ios::binary)
        << std::string(static_cast<const char*>(night.Memory()), std::size_t(night.Size()));
    // A name of blanks counts as none, so this package is listed by its file name, Blank.
    renamed.Details().Name = u" ";
    TMemoryStream unnamed;
    TRUKSkinFormatTUZ3v6().Save(&unnamed, &renamed);
    std::ofstream(program / "Skins" / "Blank.tuz3", std::ios::binary)
        << std::string(static_cast<const char*>(unnamed.Memory()), std::size_t(unnamed.Size()));
    // An unchanged copy of the built-in skin's content, which therefore carries the built-in name:
    // Aqua.tuz3 is listed as ZOLV3 Default.
    std::ofstream(program / "Skins" / "Aqua.tuz3", std::ios::binary) << bytes;
    // A file of another type in the same folder, which must not appear in the menu.
    std::ofstream(program / "Skins" / "notes.txt") << "not a skin";
    ConfigSetProgramPath(U(program) + u"/");
    // The program path is global. The destructor resets it on every way out, also when an ASSERT
    // returns early.
    struct Restore {
        ~Restore() { ConfigSetProgramPath(UnicodeString()); }
    } restore;
    MakeForm();
    // Loads the profile's skin before the menu is opened, so there is a known entry to find
    // checked.
    ASSERT_TRUE(RUKManager()->LoadSkin(u"Night.tuz3", false));
    std::vector<std::string> checked;
    // Opening twice shows that the list is rebuilt and not added to. After the built-in skin the
    // order is that of the files in both folders, Aqua, Blank, Night, which is why ZOLV3 Default
    // stands before Blank.
    for (int round = 0; round < 2; ++round) {
        Open(u"pmDisplay");
        EXPECT_EQ(Captions(Item(u"miDisplaySkins")),
                  (std::vector<std::string>{"Built-in skin", "ZOLV3 Default", "Blank", "Midnight Blue"}))
            << "round " << round;
    }
    TMenuItem* skins = Item(u"miDisplaySkins");
    for (Integer i = 0; i < skins->Count(); ++i)
        if (skins->Items(i)->Checked()) checked.push_back(S(skins->Items(i)->Caption()));
    EXPECT_EQ(checked, std::vector<std::string>{"Midnight Blue"});
    // Index 1 is Aqua.tuz3, the first after the built-in skin.
    skins->Items(1)->Click();
    PumpAll();
    EXPECT_EQ(S(RUKManager()->SkinFileName()), "Aqua.tuz3") << "the program's skin loaded";
    // The check marks are set on opening, so the menu is opened again before they are read: the
    // mark has moved from index 3, Night, to index 1.
    Open(u"pmDisplay");
    EXPECT_TRUE(Item(u"miDisplaySkins")->Items(1)->Checked());
    EXPECT_FALSE(Item(u"miDisplaySkins")->Items(3)->Checked());
    RUKManager()->UnloadSkin();
}

// Without a language file the captions are the names in words, except where the words would
// not say what the action opens.
TEST_F(MainFormActionsTest, CaptionsSayWhatTheActionsOpen) {
    // The usual caption drops the name's prefix and splits the rest into words, as
    // acPlayerNextTrack gives Next Track. An exception is acMainDSPManagerEQ, which says
    // Equalizer, the page it opens.
    MakeForm();
    struct Case {
        const char16_t* name;
        const char* caption;
    };
    for (const Case& c :
         {Case{u"acQueueManager", "Queue Manager"}, Case{u"acPlaylistManager", "Playlists Manager"},
          Case{u"acMainDSPManagerEQ", "Equalizer"}, Case{u"acMainDSPManager", "DSP Manager"},
          Case{u"acPlaylistFocusedItemShowQTE", "Quick Tag Editor"}, Case{u"acOptionLangs", "Languages"},
          Case{u"acSearchAdvanced", "Advanced Search"}, Case{u"acPlayerNextTrack", "Next Track"},
          Case{u"acMainBookmarksManager", "Bookmarks Manager"}}) {
        TCustomAction* a = form->FindAction(c.name);
        ASSERT_NE(a, nullptr) << S(c.name);
        EXPECT_EQ(S(a->Caption()), c.caption);
    }
}

// Without a language file every item of the form's menus (its own, the playlist window's and the
// visualization's) shows a text: items whose text is a language message once showed empty.
TEST_F(MainFormActionsTest, EveryMenuItemHasATextWithoutALanguageFile) {
    MakeForm();
    std::vector<std::string> empty;
    // Held in a std::function so that it can call itself for submenus. It collects the failing
    // items by path and does not stop at the first.
    std::function<void(TMenuItem*, const std::string&)> walk = [&](TMenuItem* item, const std::string& path) {
        for (Integer i = 0; i < item->Count(); ++i) {
            TMenuItem* child = item->Items(i);
            // A dash is a separator line, which has no text to check.
            if (child->Caption() == u"-") continue;
            // Items without a name are reported by their index, so every path in the failure
            // message can be followed to its item.
            const std::string at =
                path + "/" + (child->Name().empty() ? std::to_string(i) : S(child->Name()));
            if (child->Caption().empty()) empty.push_back(at);
            walk(child, at);
        }
    };
    std::unique_ptr<TRUKVisualDisplay> display(rtl::New<TRUKVisualDisplay>(nullptr));
    Integer menus = 0;
    for (Integer i = 0; i < form->ComponentCount(); ++i) {
        auto* menu = rtl::As<TPopupMenu>(form->Components(i));
        if (!menu) continue;
        ++menus;
        // Over a visual display the display menu holds the visualization's entries too.
        menu->SetPopupComponent(menu->Name() == u"pmDisplay" ? display.get() : nullptr);
        // The handler fills submenus and texts, so it runs before the walk; a menu without one is
        // walked as it stands.
        if (menu->OnPopup) menu->OnPopup(menu);
        walk(menu->Items(), S(menu->Name()));
    }
    // Without this the test would pass with an empty list if the loop had found no menus.
    EXPECT_GT(menus, 5);
    ASSERT_GE(Item(u"miDisplayVisualization")->Count(), 1);
    EXPECT_EQ(S(Item(u"miDisplayVisualization")->Items(0)->Caption()), "None");
    EXPECT_TRUE(empty.empty()) << ::testing::PrintToString(empty);
}

// Opens the menus one after another and compares them with the state they show: tray, sorting,
// quick options, playlist list, playlist, tabs, main, display and equalizer. Parts leave settings
// and the active playlist for the next, so their order matters.
TEST_F(MainFormActionsTest, PopupMenusHoldTheirItemsAndShowTheirStates) {
    MakeForm();
    // The tray menu: transport, switches and the form's own items.
    Open(u"pmTray");
    // Each caption is looked for anywhere in the list, so the order of the items is not fixed by
    // this test.
    const std::vector<std::string> tray = Captions(form->FindPopup(u"pmTray")->Items());
    for (const char* caption : {"Play", "Pause", "Stop", "Next Track", "Repeat", "Shuffle", "Hide",
                                "Tray Control", "Volume...", "Options", "Exit"})
        EXPECT_NE(std::find(tray.begin(), tray.end(), caption), tray.end()) << caption;
    EXPECT_TRUE(Item(u"miTrayShowHide")->Enabled());
    bool trayControl = true;
    // The two hooks are replaced by a local variable: the menu reads it on opening to set the
    // check mark, and the click writes the opposite through the second hook.
    ZOLVMainFormHooks().TrayControlVisible = [&] { return trayControl; };
    ZOLVMainFormHooks().SetTrayControlVisible = [&](bool v) { trayControl = v; };
    Open(u"pmTray");
    EXPECT_TRUE(Item(u"miTrayControl")->Checked());
    Item(u"miTrayControl")->Click();
    PumpAll();
    EXPECT_FALSE(trayControl);

    // The sorting menu: the patterns at the top, rebuilt on every opening.
    TZOLVPlaylistStorage* list = AddPlaylist("S", {});
    PlaylistController()->SetActiveStorage(list);
    // Entries are separated by bars, and the empty one between the double bar is dropped, which
    // leaves three. A name in angle brackets becomes the caption; an entry without one, %T, is its
    // own caption.
    PlaylistTools().SortPatterns = u"<By Artist> %R|%T||<Year> %Y";
    for (int round = 0; round < 2; ++round) {
        Open(u"pmSorting");
        TMenuItem* root = form->FindPopup(u"pmSorting")->Items();
        ASSERT_GE(root->Count(), 3);
        EXPECT_EQ(S(root->Items(0)->Caption()), "By Artist");
        // The hint keeps the whole entry as written, name included, while the caption shows the
        // name alone.
        EXPECT_EQ(S(root->Items(0)->Hint()), "<By Artist> %R");
        EXPECT_EQ(S(root->Items(1)->Caption()), "%T");
        EXPECT_EQ(S(root->Items(2)->Caption()), "Year");
        // Pattern items carry the tag -1. Had the second opening left the old ones in the menu,
        // one of them would stand at index 3.
        EXPECT_NE(root->Items(3)->Tag(), -1) << "three patterns, no more (round " << round << ")";
        EXPECT_TRUE(root->Items(0)->Enabled());
    }
    // Sorting changes the order of the playlist, so a read-only one keeps the items but disables
    // them.
    list->SetReadOnly(true);
    Open(u"pmSorting");
    EXPECT_FALSE(form->FindPopup(u"pmSorting")->Items()->Items(0)->Enabled()) << "read-only";
    list->SetReadOnly(false);
    // The tools' settings are global, so the defaults are put back after the patterns.
    PlaylistTools() = TZOLVPlaylistToolsSettings();

    // Quick options: the playback modes as radio items; track repeat only from its action.
    PlaylistController()->PlaybackMode = ppmRepeat;
    Open(u"pmQuickOptions");
    EXPECT_TRUE(Item(u"miModeRepeatPlaylist")->Checked());
    EXPECT_FALSE(Item(u"miModeNextPlaylist")->Checked());
    EXPECT_TRUE(Item(u"miRepeatSingleFile")->Enabled());
    EXPECT_FALSE(Item(u"miTrackRepeat")->Visible());
    EXPECT_TRUE(Item(u"miAutoJumpToNextTrack")->Visible());
    Item(u"miModeStopAtEnd")->Click();
    PumpAll();
    EXPECT_EQ(PlaylistController()->PlaybackMode, ppmStopOnEnd);
    // The same menu opened from the repeat action shows the track repeat and hides the jump to the
    // next track, the reverse of the opening above.
    Open(u"pmQuickOptions", Action(u"acPlayerRepeat"));
    EXPECT_TRUE(Item(u"miTrackRepeat")->Visible());
    EXPECT_FALSE(Item(u"miAutoJumpToNextTrack")->Visible());
    EXPECT_FALSE(Item(u"miRepeatSingleFile")->Enabled()) << "mode 1 is not chosen";
    PlaylistController()->PlaybackMode = ppmJumpToNext;

    // The playlist list: one radio item each, the active one checked; a click activates.
    TZOLVPlaylistStorage* other = AddPlaylist("Other", {});
    Open(u"pmPlaylistList");
    TMenuItem* root = form->FindPopup(u"pmPlaylistList")->Items();
    // One item for each playlist at the same index, so the playlist's index finds its item below.
    ASSERT_EQ(root->Count(), PlaylistController()->GetStorageCount());
    Integer otherIndex = PlaylistController()->GetIndex(other);
    EXPECT_FALSE(root->Items(otherIndex)->Checked());
    root->Items(otherIndex)->Click();
    PumpAll();
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), other);
    // Opened again to show both that the items are rebuilt without doubling and that the check
    // mark has followed the click.
    Open(u"pmPlaylistList");
    EXPECT_EQ(form->FindPopup(u"pmPlaylistList")->Items()->Count(), PlaylistController()->GetStorageCount());
    EXPECT_TRUE(form->FindPopup(u"pmPlaylistList")->Items()->Items(otherIndex)->Checked());

    // Send to playlist: the selection goes to the chosen playlist with its information.
    TZOLVPlaylistStorage* target = AddPlaylist("Target", {});
    const auto tone = playertest::MakeTone(dir, "Sent.wav", 1);
    TZOLVPlaylistStorage* source = AddPlaylist("Source", {tone});
    PlaylistController()->SetActiveStorage(source);
    // The submenu is available only with a selection, so the entry is selected before the menu is
    // opened.
    source->Select(mpsmSelect);
    Open(u"pmPlaylistMain");
    TMenuItem* sendTo = Item(u"miSendToPlaylist");
    EXPECT_TRUE(sendTo->Enabled());
    TMenuItem* toTarget = nullptr;
    // Walks the targets once for two purposes: to make sure the source playlist is not among them,
    // and to find the item to click.
    for (Integer i = 0; i < sendTo->Count(); ++i) {
        EXPECT_NE(S(sendTo->Items(i)->Caption()), "Source") << "not to itself";
        if (S(sendTo->Items(i)->Caption()) == "Target") toTarget = sendTo->Items(i);
    }
    ASSERT_NE(toTarget, nullptr);
    EXPECT_EQ(S(sendTo->Items(0)->Caption()), "New Playlist");
    toTarget->Click();
    PumpAll();
    ASSERT_EQ(target->GetItemsCount(), 1);
    EXPECT_EQ(fs::path(S(target->GetItem(0)->GetFileName())).filename().string(), "Sent.wav");
    source->Select(mpsmUnselect);
    Open(u"pmPlaylistMain");
    EXPECT_FALSE(Item(u"miSendToPlaylist")->Enabled()) << "nothing selected";
    // Gives false both for a hidden item and for one that is not in the menu. The check that
    // expects true, just below, shows that the folder item is really there before it is expected
    // to be hidden.
    auto entryItemVisible = [&](const char16_t* action) {
        TMenuItem* root = form->FindPopup(u"pmPlaylistMain")->Items();
        for (Integer i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Action() == Action(action)) return root->Items(i)->Visible();
        return false;
    };
    EXPECT_FALSE(Item(u"miGroup")->Visible()) << "not over a group";
    EXPECT_TRUE(entryItemVisible(u"acPlaylistOpenFolderWithSelectedFile"));
    // Over a group its submenu replaces the entry's items.
    TZOLVPlaylistGroup* group = source->Groups()->Add(u"G", 0);
    source->GetItem(0)->SetGroup(group);
    source->SetFocusedObject(group);
    Open(u"pmPlaylistMain");
    EXPECT_TRUE(Item(u"miGroup")->Visible());
    EXPECT_FALSE(entryItemVisible(u"acPlaylistOpenFolderWithSelectedFile"));
    EXPECT_FALSE(entryItemVisible(u"acPlaylistInsertAfterPlayingItem"));
    // The group's one entry is switched on, so only switching off has work to do; clicking it
    // clears the flag on the entry.
    EXPECT_FALSE(Item(u"miGroupSwitchOn")->Visible()) << "all on already";
    EXPECT_TRUE(Item(u"miGroupSwitchOff")->Visible());
    Item(u"miGroupSwitchOff")->Click();
    PumpAll();
    EXPECT_FALSE(source->GetItem(0)->GetFlag(pifSwitchedOn));
    source->SetFocusedObject(nullptr);
    PlaylistController()->SetActiveStorage(other);

    // Playlist tabs: the playlist's own items only without an invoking component.
    Open(u"pmPlaylistTabs");
    EXPECT_TRUE(Item(u"miPlaylistReadOnly")->Visible());
    EXPECT_FALSE(Item(u"miPlaylistReadOnly")->Checked());
    // The click acts on the active playlist, which is the one called Other, and turns its
    // read-only mark over.
    Item(u"miPlaylistReadOnly")->Click();
    PumpAll();
    EXPECT_TRUE(other->GetReadOnly());
    // Any component will do as the invoking one; the form is simply at hand.
    Open(u"pmPlaylistTabs", form);
    EXPECT_FALSE(Item(u"miPlaylistReadOnly")->Visible());
    other->SetReadOnly(false);

    // The main menu: help only with a help file; the utilities are a copy of their menu.
    Open(u"pmMainMenu");
    EXPECT_FALSE(Action(u"acHelp")->Visible()) << "no help file here";
    // The submenu has to hold items exactly when at least one of the three utilities is visible,
    // so the check fits machines with and without them.
    EXPECT_EQ(Item(u"miMainUtilities")->Count() > 0, Action(u"acUtilsTagEditor")->Visible() ||
                                                         Action(u"acUtilsAudioLibrary")->Visible() ||
                                                         Action(u"acUtilsAudioConverter")->Visible());

    // Full screen and normal follow property 4127.
    Open(u"pmDisplay");
    // Compared with the property's present value and not with a fixed one, so the test need not
    // know the starting mode.
    EXPECT_EQ(Action(u"acVisualFullScreen")->Checked(), CoreProperty(prop::FullScreenVisual, 0) != 0);

    // The skins: the installed ones, the current checked; a click loads that one.
    std::vector<std::string> loaded;
    // Replaces the search for installed skins by two fixed entries, each with a caption, a file
    // and a mark for the current one. The entry without a caption is shown as Built-in skin.
    ZOLVMainFormHooks().ListSkins = [] {
        return std::vector<TZOLVMainFormHooks::SkinEntry>{{u"", u"", false},
                                                          {u"Dark", u"/skins/Dark.zolvskin", true}};
    };
    // Records the request in place of loading, so the click can be checked without a skin file.
    ZOLVMainFormHooks().LoadSkin = [&](const UnicodeString& file) { loaded.push_back(S(file)); };
    for (int round = 0; round < 2; ++round) {
        Open(u"pmDisplay");
        TMenuItem* skins = Item(u"miDisplaySkins");
        ASSERT_EQ(skins->Count(), 2);
        EXPECT_EQ(S(skins->Items(0)->Caption()), "Built-in skin");
        EXPECT_EQ(S(skins->Items(1)->Caption()), "Dark");
        EXPECT_TRUE(skins->Items(1)->Checked());
        EXPECT_FALSE(skins->Items(0)->Checked());
    }
    Item(u"miDisplaySkins")->Items(0)->Click();
    PumpAll();
    EXPECT_EQ(loaded, std::vector<std::string>{""});

    // Without an equalizer form pinned to the main form there is no position item.
    Open(u"pmEqualizer");
    EXPECT_FALSE(Item(u"miEqualizerPosition")->Visible());
}

// Covers the items that depend on the surroundings: the skin theme, a visual display, drives and
// recent folders, the on and off states of entries, groups, and the sound effects window.
TEST_F(MainFormActionsTest, VisualizationSendToSwitchAndMergeItemsAndTheSkinTheme) {
    std::vector<TVUXPopup*> themed;
    // Set before the form is made, because the form themes its popups while it is being built.
    ZOLVMainFormHooks().ApplySkinTheme = [&](TVUXPopup* menu) { themed.push_back(menu); };
    MakeForm();
    EXPECT_EQ(themed.size(), 17u) << "every popup of the form";
    EXPECT_EQ(themed[0], form->FindPopup(u"pmMainMenu"));
    CoreSend(evt::SkinLoaded, 0, nullptr);
    // Loading a skin themes all 17 popups a second time, and the list counts both rounds: 34.
    EXPECT_EQ(themed.size(), 34u) << "again with each skin";

    // The visualization submenus only over a visual display, filled by the provider.
    Open(u"pmDisplay");
    EXPECT_FALSE(Item(u"miDisplayVisualization")->Visible());
    EXPECT_FALSE(Item(u"miDisplayVisualMode")->Visible());
    // The display has no owner, so the smart pointer deletes it at the end of the test.
    std::unique_ptr<TRUKVisualDisplay> display(rtl::New<TRUKVisualDisplay>(nullptr));
    Open(u"pmDisplay", display.get());
    EXPECT_TRUE(Item(u"miDisplayVisualization")->Visible());
    EXPECT_TRUE(Item(u"miDisplayVisualMode")->Visible());
    ASSERT_GE(Item(u"miDisplayVisualization")->Count(), 1);
    EXPECT_EQ(Item(u"miDisplayVisualization")->Items(0)->Tag(), -1) << "the entry for none";

    // Send to: the drives and the recent folders between the dialog and the programs, rebuilt on
    // every opening; a folder's item sends the selection there.
    const fs::path stick = dir / "media" / "STICK", recent = dir / "Recent", older = dir / "Older";
    for (const fs::path& p : {stick, recent, older, dir / "sys" / "class" / "block" / "sdz1"})
        fs::create_directories(p);
    std::ofstream(dir / "sys" / "class" / "block" / "sdz1" / "removable") << "1\n";
    std::ofstream(dir / "mounts") << "/dev/sdz1 " << stick.string() << " vfat rw 0 0\n";
    DeviceManager()->SetSources((dir / "mounts").string(), (dir / "sys").string());
    // The folder added last is offered first, so adding Older and then Recent gives the order
    // Recent, Older.
    SendToHistory()->Add(U(older));
    SendToHistory()->Add(U(recent));
    const auto song = playertest::MakeTone(dir, "Song.wav", 1);
    TZOLVPlaylistStorage* list = AddPlaylist("Send", {song});
    PlaylistController()->SetActiveStorage(list);
    list->Select(mpsmSelect);
    std::vector<std::string> folders;
    for (int round = 0; round < 2; ++round) {
        Open(u"pmPlaylistMain");
        TMenuItem* sendTo = Item(u"miSendTo");
        EXPECT_TRUE(sendTo->Enabled());
        EXPECT_EQ(sendTo->Items(0)->Action(), Action(u"acSendTo"));
        folders.clear();
        // Folder items are known by the tag 2 and carry their path in the hint. The drive comes
        // first, as it stands in the mount list; the folders from the history end in a slash.
        for (Integer i = 0; i < sendTo->Count(); ++i)
            if (sendTo->Items(i)->Tag() == 2) folders.push_back(S(sendTo->Items(i)->Hint()));
        EXPECT_EQ(folders,
                  (std::vector<std::string>{stick.string(), recent.string() + "/", older.string() + "/"}))
            << "round " << round;
        EXPECT_TRUE(Item(u"miSendToFolders")->Visible());
    }
    TMenuItem* toOlder = nullptr;
    for (Integer i = 0; i < Item(u"miSendTo")->Count(); ++i)
        if (S(Item(u"miSendTo")->Items(i)->Hint()) == older.string() + "/")
            toOlder = Item(u"miSendTo")->Items(i);
    ASSERT_NE(toOlder, nullptr);
    // The click only starts the copying, so the file is waited for, with up to 30 seconds for a
    // slow machine. Afterwards Older has moved to the front of the history, ahead of Recent.
    toOlder->Click();
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(older / "Song.wav"); }, 30000)) << "copied by send-to";
    EXPECT_EQ(S(SendToHistory()->GetLastAdded()), older.string() + "/") << "the folder used goes first";
    // The dialog's way, by the default dialogs of the form.
    ZOLVMainFormDefaultDialogs(ZOLVMainFormHooks());
    // Stands in for the user: picks the recent folder and agrees. The earlier procedure is
    // returned by the call and put back once the copy has arrived.
    const auto previous = SetSendToDialogProc([&](HWND, TZOLVSendToSettings& settings) {
        settings.SetPath(U(recent));
        return true;
    });
    Action(u"acSendTo")->Execute();
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(recent / "Song.wav"); }, 30000));
    SetSendToDialogProc(previous);
    // The device manager is shared, so it goes back to the system's own lists before the test goes
    // on.
    DeviceManager()->SetSources("/proc/mounts", "/sys");
    list->Select(mpsmUnselect);
    // Here the item's state is brought up to date without opening the menu again.
    form->UpdatePlaylistStatistics();
    EXPECT_FALSE(Item(u"miSendTo")->Enabled()) << "nothing selected";

    // The switch items follow the states of commands 44 and 45 (this test's catcher would allow
    // every command, so it steps aside).
    Core()->MessageDispatcher()->Unhook(catcher.Get());
    // Exactly one of the two items fits an entry that is on or off; after the click they change
    // places at the next opening.
    list->Select(mpsmSelect);
    Open(u"pmPlaylistMain");
    EXPECT_FALSE(Item(u"miSwitchOnSelected")->Visible()) << "every selected entry is on";
    EXPECT_TRUE(Item(u"miSwitchOffSelected")->Visible());
    Item(u"miSwitchOffSelected")->Click();
    PumpAll();
    EXPECT_FALSE(list->GetItem(0)->GetFlag(pifSwitchedOn));
    Open(u"pmPlaylistMain");
    EXPECT_TRUE(Item(u"miSwitchOnSelected")->Visible());
    EXPECT_FALSE(Item(u"miSwitchOffSelected")->Visible());
    // Hooked again so that TearDown() finds the catcher where it expects to unhook it.
    Core()->MessageDispatcher()->Hook(catcher.Get());

    // Merging: groups of one key standing apart become one; not offered where the playlist
    // merges them itself.
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    const auto a1 = playertest::MakeTone(dir / "one", "A1.wav", 1);
    const auto b = playertest::MakeTone(dir / "two", "B.wav", 1);
    const auto a2 = playertest::MakeTone(dir / "one", "A2.wav", 1);
    // Grouped by folder, the order one, two, one gives three groups, two of them with the same
    // key. The grouping is not done at once, so it is waited for.
    TZOLVPlaylistStorage* grouped = AddPlaylist("Groups", {a1, b, a2});
    PlaylistController()->SetActiveStorage(grouped);
    ASSERT_TRUE(PumpUntil([&] { return grouped->Groups()->Count() == 3; })) << grouped->Groups()->Count();
    grouped->SetFocusedObject(grouped->Groups()->GetItem(0));
    Open(u"pmPlaylistMain");
    ASSERT_TRUE(Item(u"miGroup")->Visible());
    EXPECT_TRUE(Item(u"miGroupMerge")->Visible());
    EXPECT_TRUE(Item(u"miGroupMergeAll")->Visible());
    // The entry from folder two stays alone, so three groups become two and the first holds both
    // A1 and A2.
    Item(u"miGroupMerge")->Click();
    PumpAll();
    EXPECT_EQ(grouped->Groups()->Count(), 2);
    EXPECT_EQ(grouped->Groups()->GetItem(0)->Items()->Count(), 2) << "both entries of folder one";
    // The playlist stops following the common grouping first, so that its own setting for merging
    // is the one that applies.
    grouped->Settings()->SetSetting(psbFollowGlobalGrouping, false);
    grouped->Settings()->SetSetting(psbMergeGroups, true);
    PumpAll();
    // The group is fetched again after the change of settings, so that the focus is on a group of
    // the present list.
    grouped->SetFocusedObject(grouped->Groups()->GetItem(0));
    Open(u"pmPlaylistMain");
    EXPECT_FALSE(Item(u"miGroupMerge")->Visible()) << "the playlist merges its groups itself";
    grouped->SetFocusedObject(nullptr);

    // The sound effects: the skin's DSP provider is the form's, and the default dialogs open the
    // sound effects window on the page asked for.
    EXPECT_NE(form->FindComponent(u"DSPPluginInfo"), nullptr);
    // The number 1 is the one acMainDSPManagerEQ passes, so this is the way from that action to
    // the equalizer page.
    ZOLVMainFormHooks().ShowDialog(TZOLVMainFormDialog::DSPManager, 1);
    ASSERT_NE(DSPDialog(), nullptr);
    EXPECT_EQ(DSPDialog()->ActivePage(), TZOLVDSPDialog::pgEqualizer);
    DSPDialog()->Close();
    // Lets the window finish closing before the fixture takes the form down.
    PumpAll();
}

} // namespace mainformtest
