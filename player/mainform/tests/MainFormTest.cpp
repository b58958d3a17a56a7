// The main form headless: what construction and set-up leave behind, the settings it reads and
// writes and their order, the deferred start-up, its core and window messages, the playlist
// controller's callbacks and the window states (minimize, hide to the tray, restore).

#include "player/mainform/tests/MainFormTestSupport.h"

#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/playlists/ZOLV.Playlists.Strs.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <fstream>
#include <sstream>

namespace mainformtest {

namespace fs = std::filesystem;

using MainFormTest = MainFormFixture;

TEST_F(MainFormTest, ConstructionLeavesTheHandoverWindowTheHookAndTheComponentsAndDestructionTakesThemBack) {
    MakeForm();
    HWND handover = WideFindWindow(ZOLVHandoverWindowClass);
    ASSERT_NE(handover, nullptr);
    EXPECT_EQ(handover, form->HandoverWindow());
    EXPECT_EQ(S(WideGetWindowText(handover)), "ZOLV3");
    EXPECT_EQ(S(form->Caption()), "ZOLV3");
    EXPECT_EQ(form->Owner(), nullptr) << "the form has no owner";
    EXPECT_TRUE(form->BorderIcons().Contains(biSystemMenu));
    EXPECT_TRUE(form->BorderIcons().Contains(biMinimize));

    // Hooked into the core: it answers the window handle property.
    // Read as 32 bits, as the plug-in API reads it: the window's number in this process.
    Cardinal main = 0;
    ASSERT_EQ(CoreSend(cmPropertyMainWindowHandle, 0, &main), S_OK);
    EXPECT_EQ(main, Cardinal(reinterpret_cast<std::uintptr_t>(form->Handle())));
    Cardinal other = 0;
    EXPECT_NE(CoreSend(cmPropertyMainWindowHandle, 7, &other), S_OK) << "unknown kinds are left unanswered";

    IZOLVServiceMessageDispatcher* dispatcher = Core()->MessageDispatcher();
    EXPECT_EQ(dispatcher->New(u"ZOLV.SchedulerMessage.Reminder"), form->ReminderMessage());
    EXPECT_EQ(dispatcher->New(u"ZOLV.SchedulerMessage.IsActive"), form->IsActiveMessage());
    EXPECT_NE(form->ReminderMessage(), form->IsActiveMessage());
    EXPECT_EQ(S(PlaylistController()->GetStoragePath()), S(ConfigGetPath(ZOLV_PATH_PLAYLISTS)));

    for (const char16_t* name :
         {u"TrayIcon", u"ActionList", u"pmMainMenu", u"pmTray", u"pmPlaylistList", u"tmTray",
          u"tmCheckConfigDirty", u"prvPlayerState", u"prvVolume", u"prvSleepTime", u"prvSystemTime"})
        EXPECT_NE(form->FindComponent(name), nullptr) << S(name);
    EXPECT_EQ(form->TrayIcon()->GetPopupMenu(), form->FindPopup(u"pmTray"));
    EXPECT_FALSE(form->TrayIcon()->GetEnabled()) << "the tray icon waits for the start-up";
    EXPECT_FALSE(form->CheckConfigDirtyTimer()->GetEnabled());
    // The skin controller finds the drop target on the scene; the playlists their handler.
    EXPECT_TRUE(Supports(static_cast<TObject*>(form), IRUKDropTarget::IID));
    EXPECT_TRUE(Supports(static_cast<TObject*>(form), IZOLVPlaylistControllerEventsHandler::IID));
    EXPECT_TRUE(Supports(static_cast<TObject*>(form), IRUKBindingClient::IID));
    ComPtr<IRUKBindingServiceAction> minimize;
    EXPECT_TRUE(form->GetService(u"Minimize", IRUKBindingServiceAction::IID,
                                 reinterpret_cast<void**>(minimize.ReleaseAndGetAddressOf())));
    minimize.Reset();

    FreeForm();
    EXPECT_EQ(WideFindWindow(ZOLVHandoverWindowClass), nullptr);
    EXPECT_EQ(ZOLVMainForm(), nullptr);
    main = 0;
    EXPECT_NE(CoreSend(cmPropertyMainWindowHandle, 0, &main), S_OK) << "unhooked";
}

// A missing configuration gives every default; the next save writes every key of the form,
// defaults included.
TEST_F(MainFormTest, AMissingConfigurationLoadsTheDefaultsAndTheSaveWritesEveryKey) {
    MakeForm();
    EXPECT_EQ(form->VolumeIncPercent(), 2);
    EXPECT_EQ(form->VolumeProvider()->GetPositionSmallChangeAsPercents(), 2);
    EXPECT_EQ(form->SeekIncSeconds(), 5);
    EXPECT_EQ(form->PlayerStateProvider()->GetPositionSmallChangeAsSeconds(), 5);
    EXPECT_FALSE(form->PlayerStateProvider()->ReverseTimer());
    EXPECT_EQ(S(form->FmtCopyInfoStr()), "[%E] [%L] %R - %T   </%H/%B/%S/>");
    EXPECT_TRUE(TraySettings().MinimizeToTray);

    TVUXIniFile ini;
    form->ConfigSave(&ini);
    struct Key {
        const char16_t* section;
        const char16_t* key;
        const char* value;
    };
    for (const Key& k :
         {Key{u"Player", u"BackTime", "0"}, Key{u"System", u"HiddenToTray", "0"},
          Key{u"System", u"SeekInc", "5"}, Key{u"System", u"VolumeInc", "2"},
          Key{u"System", u"Version", "3601"}, Key{u"System", u"VersionBuild", "1000"},
          Key{u"Player", u"FmtCopyInfoStr", "[%E] [%L] %R - %T   </%H/%B/%S/>"},
          Key{u"System", u"HideToTrayOnStart", "0"}, Key{u"TraySettings", u"CmdDC", "1"},
          Key{u"TraySettings", u"CmdMC", "2"}, Key{u"TraySettings", u"CmdOC", "5"},
          Key{u"TraySettings", u"MinimizeToTray", "1"}, Key{u"TraySettings", u"ShowFileInfoDelay", "1500"}}) {
        UnicodeString value;
        EXPECT_TRUE(ini.ReadStringEx(k.section, k.key, value)) << S(k.section) << "." << S(k.key);
        EXPECT_EQ(S(value), k.value) << S(k.key);
    }
    UnicodeString priority;
    EXPECT_TRUE(ini.ReadStringEx(u"System", u"Priority", priority));

    // Read back by a new form.
    ini.WriteInteger(u"System", u"VolumeInc", 7);
    ini.WriteInteger(u"System", u"SeekInc", 11);
    ini.WriteBool(u"Player", u"BackTime", true);
    form->ConfigLoad(&ini);
    EXPECT_EQ(form->VolumeProvider()->GetPositionSmallChangeAsPercents(), 7);
    EXPECT_EQ(form->PlayerStateProvider()->GetPositionSmallChangeAsSeconds(), 11);
    EXPECT_TRUE(form->PlayerStateProvider()->ReverseTimer());
}

TEST_F(MainFormTest, SettingsLoadAndSaveInTheirOrderAndASaveDuringASaveIsSkipped) {
    std::vector<std::string> order;
    static const char* const names[] = {"plugins", "dsp",      "decoding",  "albumart", "tracklist",
                                        "running", "fileinfo", "hotkeys",   "thumbs",   "sendto",
                                        "pltools", "playback", "playlists", "player",   "visual"};
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    for (std::size_t i = 0; i < std::size_t(TZOLVMainFormPart::Count); ++i) {
        const std::string name = names[i];
        hooks.Parts[i].Load = [&order, name](TVUXIniFile*) { order.push_back("load " + name); };
        hooks.Parts[i].Save = [&order, name](TVUXIniFile*) { order.push_back("save " + name); };
    }
    MakeForm();
    EXPECT_EQ(order, (std::vector<std::string>{"load tracklist", "load running", "load fileinfo",
                                               "load hotkeys", "load thumbs", "load sendto", "load pltools",
                                               "load playback", "load playlists"}));
    // Before the late start-up its parts are neither loaded nor saved: their settings stay.
    order.clear();
    TVUXIniFile ini;
    form->ConfigSave(&ini);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "save player", "save running", "save fileinfo", "save playback", "save playlists",
                         "save pltools", "save hotkeys", "save thumbs", "save sendto", "save tracklist"}));
    order.clear();
    Start();
    EXPECT_EQ(order, (std::vector<std::string>{"load plugins", "load dsp", "load decoding", "load albumart",
                                               "load visual"}));
    order.clear();
    form->ConfigSave(&ini);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "save decoding", "save player", "save albumart", "save running", "save dsp",
                         "save fileinfo", "save playback", "save playlists", "save pltools", "save hotkeys",
                         "save plugins", "save thumbs", "save sendto", "save visual", "save tracklist"}));

    // A save asked for from inside a save does nothing; a step that raises lets the guard go.
    order.clear();
    hooks.Part(TZOLVMainFormPart::Hotkeys).Save = [&](TVUXIniFile* i) {
        order.push_back("save hotkeys");
        form->ConfigSave(i);
        throw std::runtime_error("hotkeys");
    };
    EXPECT_THROW(form->ConfigSave(&ini), std::runtime_error);
    EXPECT_EQ(std::count(order.begin(), order.end(), "save decoding"), 1);
    EXPECT_FALSE(SavingSettings);
}

TEST_F(MainFormTest, TheScrollingTitleIsPaddedMarkedAndRotated) {
    Integer length = 0;
    EXPECT_EQ(S(ZOLVScrollTitle(u"Title", 0, &length)), "Title" + std::string(27, ' ') + " ***");
    EXPECT_EQ(length, 36);
    EXPECT_EQ(S(ZOLVScrollTitle(u"Title", 1)), S(ZOLVScrollTitle(u"Title", 0))) << "below 1 counts as 1";
    EXPECT_EQ(S(ZOLVScrollTitle(u"Title", 3)), "tle" + std::string(27, ' ') + " ***Ti");
    const UnicodeString longTitle(40, u'x');
    EXPECT_EQ(S(ZOLVScrollTitle(longTitle, 1, &length)), std::string(40, 'x') + " ***");
    EXPECT_EQ(length, 44);

    MakeForm();
    EXPECT_EQ(form->TitleMode(), zolvTitleFixed);
    EXPECT_EQ(S(form->ApplicationTitle()), "ZOLV3");
    TaskBarShowFileInfo = true;
    TaskBarScrollFileInfo = true;
    CoreSend(cmEventConfigChanged, 0, nullptr);
    EXPECT_EQ(form->TitleMode(), zolvTitleScrolling);
    EXPECT_TRUE(form->TitleTimer()->GetEnabled());
    EXPECT_EQ(form->TitleTimer()->GetInterval(), 300u);
    TaskBarScrollFileInfo = false;
    CoreSend(cmEventConfigChanged, 0, nullptr);
    EXPECT_EQ(form->TitleMode(), zolvTitleFileInfo);
    EXPECT_FALSE(form->TitleTimer()->GetEnabled());
    EXPECT_EQ(S(form->ApplicationTitle()), "ZOLV3") << "no playing file: the fixed title";
}

// The steps of the deferred start-up in order, with the command line handed over first and
// the queued commands run last.
TEST_F(MainFormTest, TheDeferredStartupRunsItsStepsInOrderAndTellsTheCoreItHasLoaded) {
    MakeForm();
    steps.clear();
    EXPECT_FALSE(form->Started());
    Start();
    EXPECT_TRUE(form->Started());
    // The window first; the late start-up takes the command line and runs it.
    EXPECT_EQ(steps, (std::vector<std::string>{"shell settings", "skin load Skins ZOLV3-SkinLayout.ini",
                                               "commandline", "queued?", "run queued"}));
    ASSERT_EQ(commandLines.size(), 1u);
    EXPECT_TRUE(form->GetVisible()) << "the skin showed the form";
    EXPECT_TRUE(form->TrayIcon()->GetEnabled());
    EXPECT_FALSE(form->TrayIcon()->GetIconVisible()) << "the window shows: no tray icon";
    EXPECT_FALSE(form->HiddenToTray());
}

TEST_F(MainFormTest, TheLastStateResumesUnlessAQueuedCommandOpensFiles) {
    const auto a = playertest::MakeTone(dir, "a.wav", 3);
    for (bool queued : {true, false}) {
        SCOPED_TRACE(queued);
        // Where the form keeps the playlists.
        PlaylistController()->SetStoragePath(ConfigGetPath(ZOLV_PATH_PLAYLISTS));
        TZOLVPlaylistStorage* list = AddPlaylist("A", {a});
        ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
        ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
        TZOLVConfigFile* ini = Ini();
        PlaylistController()->ConfigSave(ini);
        controller->ConfigSave(ini);
        ini->WriteInteger(u"Player", u"PlayerState", 2);
        ini->WriteInteger(u"Player", u"TrackPosition", 500);
        ini->WriteInteger(u"System", u"AutoPlayOnStartAction", 1);
        LoadPlayerConfigs(ini);
        Player().Stop();
        ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
        PlaybackControllerFree();
        RestartPlaylists();
        MakeController();

        queuedFiles = queued;
        MakeForm();
        UsePacedDevice();
        Start();
        if (queued) {
            EXPECT_FALSE(Player().GetLoaderActive());
            EXPECT_FALSE(Player().GetHasAudioStream());
        } else {
            EXPECT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
        }
        FreeForm();
        Player().Stop();
        ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
        RestartPlaylists();
        MakeController();
    }
}

// The skin layout brings the main form back as a run hidden to the tray saved it, hidden. Where
// no notification area is, and after a run that came back from the tray, the window shows (it
// stayed hidden, with nothing to bring it back).
TEST_F(MainFormTest, AMainFormTheSkinLayoutLeftHiddenShowsUnlessHiddenToTheTray) {
    for (const bool hiddenToTray : {true, false}) {
        SCOPED_TRACE(hiddenToTray);
        win::RemoveTrayHost(tray_);
        Ini()->WriteBool(u"System", u"HiddenToTray", hiddenToTray);
        MakeForm();
        ZOLVMainFormHooks().SkinLoad = [this](TVUXIniFile*, const UnicodeString&, const UnicodeString&) {
            form->SetVisible(false);
        };
        Start();
        ZOLVMainFormHooks().SkinLoad = nullptr;
        EXPECT_FALSE(form->HiddenToTray());
        EXPECT_TRUE(form->GetVisible());
        FreeForm();
        Ini()->DeleteKey(u"System", u"HiddenToTray");
        win::AddTrayHost(tray_, 0);
    }
}

TEST_F(MainFormTest, StartingHiddenToTheTrayShowsOnlyTheTrayIcon) {
    for (bool byTraySetting : {false, true}) {
        SCOPED_TRACE(byTraySetting);
        Ini()->WriteBool(u"System", byTraySetting ? u"HideToTrayOnStart" : u"HiddenToTray", true);
        MakeForm();
        Start();
        EXPECT_TRUE(form->HiddenToTray());
        EXPECT_FALSE(form->GetVisible());
        EXPECT_TRUE(form->TrayIcon()->GetIconVisible());
        EXPECT_TRUE(form->TrayIcon()->GetEnabled());
        EXPECT_TRUE(form->TrayIcon()->GetVisible()) << "the tray took it";
        EXPECT_FALSE(form->TaskbarButtonVisible());
        EXPECT_EQ(CorePropertyGetValue(zolvPropHiddenToTray, 0), -1);

        // Restored through the property, as the tray's restore command does.
        ASSERT_TRUE(CorePropertySetValue(zolvPropHiddenToTray, 0));
        EXPECT_FALSE(form->HiddenToTray());
        EXPECT_TRUE(form->GetVisible());
        EXPECT_FALSE(form->TrayIcon()->GetIconVisible());
        FreeForm();
        Ini()->DeleteKey(u"System", u"HideToTrayOnStart");
        Ini()->DeleteKey(u"System", u"HiddenToTray");
        TraySettings() = TZOLVTraySettings();
    }
}

// The autosave: never before start-up, ten minutes after a change once started.
TEST_F(MainFormTest, AChangeStartsTheAutosaveOnlyAfterStartupAndTheTimerSavesEverything) {
    UseFake();
    MakeForm();
    PlaylistController()->AddStorage(u"Early", false);
    PumpAll();
    EXPECT_FALSE(form->CheckConfigDirtyTimer()->GetEnabled()) << "not before the start-up";
    Start();
    form->CheckConfigDirtyTimer()->SetEnabled(false);
    steps.clear();
    PlaylistController()->AddStorage(u"Late", false);
    PumpAll();
    ASSERT_TRUE(form->CheckConfigDirtyTimer()->GetEnabled());
    EXPECT_EQ(form->CheckConfigDirtyTimer()->GetInterval(), 600000u);
    const fs::path file = S(Ini()->FileName());
    std::error_code ec;
    fs::remove(file, ec);
    Advance(599000);
    EXPECT_FALSE(fs::exists(file));
    Advance(2000);
    EXPECT_FALSE(form->CheckConfigDirtyTimer()->GetEnabled());
    EXPECT_EQ(steps, std::vector<std::string>{"skin save Skins"});
    ASSERT_TRUE(fs::exists(file));
    TVUXIniFile saved(U(file));
    EXPECT_EQ(saved.ReadInteger(u"Player", u"PlayerState", -1), 0);
    EXPECT_EQ(saved.ReadInteger(u"System", u"VolumeInc", -1), 2);

    // A configuration change with a non-zero parameter saves at once.
    fs::remove(file, ec);
    CoreSend(cmEventConfigChanged, 1, nullptr);
    EXPECT_TRUE(fs::exists(file));
    form->CheckConfigDirtyTimer()->SetEnabled(false);

    Closing = true;
    PlaylistController()->AddStorage(u"Closing", false);
    PumpAll();
    EXPECT_FALSE(form->CheckConfigDirtyTimer()->GetEnabled()) << "not while closing";
}

TEST_F(MainFormTest, CoreCommandsAndTheirStates) {
    MakeForm();
    struct Case {
        Cardinal command;
        HRESULT state;
    };
    for (const Case& k : {Case{2, E_FAIL}, Case{51, E_FAIL}, Case{6, S_OK}, Case{7, S_OK}, Case{8, S_OK},
                          Case{9, S_OK}, Case{25, S_OK}, Case{26, S_OK}, Case{52, S_OK}, Case{53, S_OK}})
        EXPECT_EQ(CoreSend(cmCommandGetState, Integer(k.command), nullptr), k.state) << k.command;

    struct Run {
        Cardinal command;
        Integer param;
        TZOLVMainFormDialog dialog;
        Integer dialogParam;
    };
    for (const Run& r :
         {Run{6, 0, TZOLVMainFormDialog::About, 0}, Run{7, 0, TZOLVMainFormDialog::Options, -1},
          Run{8, 0, TZOLVMainFormDialog::Options, 2}, Run{25, 0, TZOLVMainFormDialog::BookmarksManager, 0},
          Run{26, 0, TZOLVMainFormDialog::BookmarksAddPlaying, 0},
          Run{52, 0, TZOLVMainFormDialog::AdvancedSearch, 0},
          Run{53, 3, TZOLVMainFormDialog::DSPManager, 3}}) {
        dialogs.clear();
        EXPECT_EQ(CoreSend(r.command, r.param, nullptr), S_OK) << r.command;
        ASSERT_EQ(dialogs.size(), 1u) << r.command;
        EXPECT_EQ(dialogs[0].dialog, r.dialog) << r.command;
        EXPECT_EQ(dialogs[0].param, r.dialogParam) << r.command;
    }
    // Without an audio stream the quick file information and tag editor do nothing.
    dialogs.clear();
    EXPECT_EQ(CoreSend(2, 0, nullptr), S_OK);
    EXPECT_EQ(CoreSend(51, 0, nullptr), S_OK);
    EXPECT_TRUE(dialogs.empty());

    // Exit posts the close.
    EXPECT_EQ(CoreSend(9, 0, nullptr), S_OK);
    EXPECT_TRUE(TMessagesHelper::IsInQueue(form->Handle(), WM_CLOSE));
    TMessagesHelper::Remove(WM_CLOSE, form->Handle());

    // Stay on top through its property: the form's own wish, which its placement keeps (the
    // style was set instead, so the wish was never stored), and the property reads the wish
    // the placement brought back.
    ASSERT_TRUE(CorePropertySetValue(zolvPropStayOnTop, -1));
    EXPECT_TRUE(form->StayOnTop());
    EXPECT_EQ(CorePropertyGetValue(zolvPropStayOnTop, 0), -1);
    ASSERT_TRUE(CorePropertySetValue(zolvPropStayOnTop, 0));
    EXPECT_FALSE(form->StayOnTop());
    EXPECT_EQ(CorePropertyGetValue(zolvPropStayOnTop, 7), 0);
    form->SetStayOnTop(true);
    EXPECT_EQ(CorePropertyGetValue(zolvPropStayOnTop, 0), -1);
    form->SetStayOnTop(false);

    // A player state change announces the states of the commands that need a stream.
    recorder->messages.clear();
    CorePropertyChangeNotify(zolvPropPlayerState, Integer(1));
    std::vector<Integer> announced;
    for (const auto& m : recorder->messages)
        if (m.id == cmEventCommandStateChanged) announced.push_back(m.param1);
    EXPECT_EQ(announced, (std::vector<Integer>{2, 51}));

    // The scheduler's reminder sets the sleep time.
    float seconds = 90;
    CoreSend(form->ReminderMessage(), 0, &seconds);
    EXPECT_NEAR(form->SleepTimeProvider()->Value() * 86400.0, 90.0, 1e-6);
    float nan = std::numeric_limits<float>::quiet_NaN();
    CoreSend(form->ReminderMessage(), 0, &nan);
    EXPECT_NEAR(form->SleepTimeProvider()->Value() * 86400.0, 90.0, 1e-6) << "no number: ignored";
}

// As the program starts: no playback controller before the main form. The player answers its
// commands and properties once the form binds to them, so the transport is enabled and the
// volume slider shows the player's volume.
TEST_F(MainFormTest, TheTransportAndVolumeAnswerWhenTheFormComesBeforeThePlayer) {
    PlaybackControllerFree();
    MakeForm();
    const float volume = PlaybackController()->Player().VolumeSettings().Level();
    EXPECT_GT(volume, 0.0f);
    EXPECT_NEAR(form->VolumeProvider()->Position(), volume, 1e-4);
    for (const char16_t* name :
         {u"acPlayerPlay", u"acPlayerPause", u"acPlayerStop", u"acPlayerNextTrack", u"acPlayerPrevTrack"}) {
        TCustomAction* action = form->FindAction(name);
        ASSERT_NE(action, nullptr) << S(name);
        EXPECT_TRUE(action->Enabled()) << S(name);
    }
}

// The texts run in their order once the sender has its answer, so a command that opens a
// dialog does not hold the second start.
TEST_F(MainFormTest, HandOversReachTheCommandProcessorThroughBothWindows) {
    MakeForm();
    ASSERT_TRUE(SendDataToHandle(form->HandoverWindow(), u"/NEXT"));
    ASSERT_TRUE(SendDataToHandle(form->Handle(), u"/PLAY"));
    EXPECT_TRUE(commandLines.empty());
    PumpAll();
    EXPECT_EQ(commandLines, (std::vector<std::string>{"/NEXT", "/PLAY"}));
    // Another data identifier gives an empty text, which is not handed on.
    ASSERT_TRUE(SendDataToHandle(form->HandoverWindow(), u"/EXIT", 12));
    PumpAll();
    EXPECT_EQ(commandLines.size(), 2u);
}

// Minimizing: the tray setting decides, Alt held outside the minimize action inverts it, and a
// minimize without the setting does the opposite.
TEST_F(MainFormTest, MinimizingHidesToTheTrayAsTheSettingAndAltSay) {
    struct Case {
        bool setting;
        bool useSetting;
        bool alt;
        bool byAction;
        bool hidden;
    };
    MakeForm();
    Start();
    for (const Case& k : {Case{true, true, false, false, true}, Case{true, true, true, false, false},
                          Case{true, true, true, true, true}, Case{true, false, false, false, false},
                          Case{false, true, false, false, false}, Case{false, true, true, false, true},
                          Case{false, false, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << k.setting << k.useSetting << k.alt << k.byAction);
        TraySettings().MinimizeToTray = k.setting;
        alt = k.alt;
        form->SetMinimizingByAction(k.byAction);
        form->MinimizeToTray(k.useSetting);
        PumpAll();
        EXPECT_TRUE(IsIconic(form->Handle()));
        EXPECT_EQ(form->HiddenToTray(), k.hidden);
        EXPECT_EQ(form->GetVisible(), !k.hidden);
        EXPECT_EQ(form->TrayIcon()->GetIconVisible(), k.hidden);
        form->RestoreFromTray();
        Application->Restore();
        PumpAll();
        EXPECT_FALSE(form->HiddenToTray());
        EXPECT_TRUE(form->GetVisible());
        EXPECT_FALSE(IsIconic(form->Handle()));
    }
    form->SetMinimizingByAction(false);
    alt = false;
    TraySettings().MinimizeToTray = true;

    // The window's own minimize command goes the same way, and the default minimizing does not run.
    form->Perform(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    PumpAll();
    EXPECT_TRUE(form->HiddenToTray());
    form->RestoreFromTray();
    EXPECT_FALSE(form->HiddenToTray());

    // The skin's "Minimize" service: its action follows the setting, setting it true inverts it.
    ComPtr<IRUKBindingServiceAction> action;
    ASSERT_TRUE(form->GetService(u"Minimize", IRUKBindingServiceAction::IID,
                                 reinterpret_cast<void**>(action.ReleaseAndGetAddressOf())));
    action->Execute();
    EXPECT_TRUE(form->HiddenToTray());
    form->RestoreFromTray();
    Application->Restore();
    auto* service = rtl::As<TZOLVMainFormMinimizeService>(form->Provider()->FindService(u"Minimize"));
    ASSERT_TRUE(service);
    service->DataSetAsBoolean(true);
    EXPECT_TRUE(service->DataGetAsBoolean());
    EXPECT_FALSE(form->HiddenToTray());
}

TEST_F(MainFormTest, WithoutTheMainFormOnTheTaskbarTheButtonFollowsThePlayerNotTheWindow) {
    MakeForm();
    Start();
    Application->SetMainFormOnTaskBar(false);
    auto tool = [&] { return (GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0; };
    TaskBarShowButton = false;
    form->UpdateTaskbarButton();
    EXPECT_TRUE(tool()) << "no button";
    EXPECT_TRUE(IsWindowVisible(form->Handle())) << "the window itself stays";
    TaskBarShowButton = true;
    form->UpdateTaskbarButton();
    EXPECT_FALSE(tool());
    Application->SetMainFormOnTaskBar(true);
}

TEST_F(MainFormTest, DroppedSkinsAreInstalledAndOtherFilesGoToTheDefaultPlaylist) {
    MakeForm();
    std::vector<std::string> installed;
    ZOLVMainFormHooks().InstallSkins = [&](TVUXStringList* files) { installed.push_back(S(files->First())); };
    TVUXStringList skins;
    skins.Add(u"/tmp/Dark.ZolvSkin");
    skins.Add(u"/tmp/b.wav");
    form->DropFiles(&skins);
    EXPECT_EQ(installed, std::vector<std::string>{"/tmp/Dark.ZolvSkin"});
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].dialog, TZOLVMainFormDialog::SkinsPage);

    const auto a = playertest::MakeTone(dir, "a.wav", 1);
    TVUXStringList audio;
    audio.Add(U(a));
    form->DropFiles(&audio);
    ASSERT_TRUE(PumpUntil([&] {
        TZOLVPlaylistStorage* list = nullptr;
        return PlaylistController()->FindStorageByName(u"Default", list) && list->GetItemsCount() == 1;
    }));
}

TEST_F(MainFormTest, RemovingThePlayingEntryStopsAsTheSettingsSay) {
    const auto a = playertest::MakeTone(dir, "a.wav", 3), b = playertest::MakeTone(dir, "b.wav", 3, 660);
    MakeForm();
    UsePacedDevice(); // the form's settings load gave the player its configured device
    struct Case {
        bool physically;
        bool stopOnRemove;
        bool stops;
        bool continues;
    };
    for (const Case& k : {Case{false, false, false, false}, Case{false, true, true, false},
                          Case{true, false, true, true}, Case{true, true, true, false}}) {
        SCOPED_TRACE(testing::Message() << k.physically << k.stopOnRemove);
        TZOLVPlaylistStorage* list = AddPlaylist("R", {a, b});
        ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
        ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
        controller->StopOnRemovePlayingItem = k.stopOnRemove;
        Player().Settings().SetAutoJumpToNextTrack(true);
        bool continues = !k.continues;
        form->ItemRemoved(k.physically, continues, controller->CurrentTrackInfo().Item());
        EXPECT_EQ(continues, k.continues);
        if (k.stops)
            EXPECT_TRUE(PumpUntil([&] { return Stopped(); }));
        else
            EXPECT_EQ(Player().GetState(), opsPlay);
        // Another entry than the current one is none of the form's business.
        bool other = true;
        form->ItemRemoved(true, other, list->GetItem(1));
        EXPECT_FALSE(other);
        Player().Stop();
        ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
        PlaylistController()->CloseStorage(list, cmRemove);
    }
}

} // namespace mainformtest

namespace mainformtest {

// The playing file reaches the application's title (fixed, the file's title, scrolling) and the
// tray hint, paused marked; the wheel over the window steps the volume.
TEST_F(MainFormTest, ThePlayingFileGoesToTheTitleAndTheTrayHint) {
    const auto a = playertest::MakeTone(dir, "Song.wav", 3);
    TaskBarShowFileInfo = true;
    MakeForm();
    UsePacedDevice();
    Start();
    EXPECT_EQ(form->TitleMode(), zolvTitleFileInfo);
    TZOLVPlaylistStorage* list = AddPlaylist("T", {a});
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("Song.wav") && !form->TitleText().empty(); }));
    const std::string title = S(form->TitleText());
    EXPECT_NE(title.find("Song"), std::string::npos) << title;
    EXPECT_EQ(S(form->ApplicationTitle()), title);
    EXPECT_EQ(S(form->Caption()), title) << "the main form's window carries the taskbar button";
    EXPECT_EQ(S(form->TrayIcon()->GetHint()),
              S(PlayingFileInfoProvider()->DataGetAsTextEx(u"%IF(%R,%R - %T,%T)")));
    EXPECT_NE(S(form->TrayIcon()->GetHint()), "ZOLV3");

    std::vector<Integer> icons;
    ZOLVMainFormHooks().TrayIconImage = [&](Integer index, TIcon*) {
        icons.push_back(index);
        return false;
    };
    EXPECT_EQ(form->TrayIconImageIndex(), 2);
    Player().Pause();
    ASSERT_TRUE(PumpUntil([&] { return S(form->TrayIcon()->GetHint()).find(" [") != std::string::npos; }));
    EXPECT_EQ(form->TrayIconImageIndex(), 3);
    ASSERT_FALSE(icons.empty()) << "the state change asked the theme";
    EXPECT_EQ(icons.back(), 3);
    TraySettings().ShowStatusOnIcon = false;
    EXPECT_EQ(form->TrayIconImageIndex(), 0);
    TraySettings().ShowStatusOnIcon = true;

    // Scrolling: every tick one position on, over the padded length.
    TaskBarScrollFileInfo = true;
    CoreSend(cmEventConfigChanged, 0, nullptr);
    ASSERT_EQ(form->TitleMode(), zolvTitleScrolling);
    Integer length = 0;
    ZOLVScrollTitle(form->TitleText(), 0, &length);
    const Integer before = form->TitleScrollPosition();
    EXPECT_EQ(S(form->ApplicationTitle()),
              S(ZOLVScrollTitle(form->TitleText(), before - 1 < 0 ? length - 1 : before - 1)));

    Player().Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    EXPECT_TRUE(PumpUntil([&] { return S(form->TrayIcon()->GetHint()) == "ZOLV3"; }));
}

TEST_F(MainFormTest, TheWheelOverTheWindowStepsTheVolume) {
    MakeForm();
    TRUKProviderVolume* volume = form->VolumeProvider();
    volume->SetPosition(0.5f);
    const float start = volume->Position();
    form->Perform(WM_MOUSEWHEEL, WPARAM(120) << 16, 0);
    PumpAll();
    EXPECT_GT(volume->Position(), start);
    const float up = volume->Position();
    form->Perform(WM_MOUSEWHEEL, WPARAM(Word(-120)) << 16, 0);
    PumpAll();
    EXPECT_LT(volume->Position(), up);
}

// The close sequence of the program: the position and every setting saved, the configuration
// written with its backup, the exit announced; a second close does nothing.
TEST_F(MainFormTest, ClosingSavesTheSettingsOnceAndAnnouncesTheExit) {
    MakeForm();
    Start();
    form->SetHiddenToTray(true);
    const fs::path file = S(Ini()->FileName());
    Ini()->WriteString(u"Test", u"Old", u"1");
    Ini()->UpdateFile();
    recorder->messages.clear();
    steps.clear();
    TCloseAction action = caNone;
    form->FormClose(form, action);
    EXPECT_EQ(action, caFree);
    EXPECT_TRUE(Closing);
    EXPECT_EQ(steps, std::vector<std::string>{"skin save Skins"});
    EXPECT_TRUE(std::any_of(recorder->messages.begin(), recorder->messages.end(),
                            [](const playertest::MessageRecorder::Message& m) { return m.id == 8211; }));
    TVUXIniFile saved(U(file));
    EXPECT_EQ(saved.ReadInteger(u"Player", u"PlayerState", -1), 0);
    EXPECT_TRUE(saved.ReadBool(u"System", u"HiddenToTray", false));
    EXPECT_EQ(saved.ReadInteger(u"System", u"Version", 0), 3601);
    EXPECT_TRUE(fs::exists(file.string() + ".bak"));

    steps.clear();
    form->FormClose(form, action);
    EXPECT_TRUE(steps.empty()) << "closing runs once";
}

} // namespace mainformtest

namespace mainformtest {

// Closing while playing stops the output at once, with no fade and no drain (the paced device is
// granted nothing more): the program ends without waiting for the sound, and the next start
// resumes the track.
TEST_F(MainFormTest, ClosingWhilePlayingStopsTheOutputAtOnce) {
    const auto a = playertest::MakeTone(dir, "a.wav", 30);
    MakeForm();
    Start();
    UsePacedDevice();
    Player().Settings().SetFadingOnPlayPause(true);
    TZOLVPlaylistStorage* list = AddPlaylist("X", {a});
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav") && Player().GetPosition() > 0.2; }));
    const fs::path file = S(Ini()->FileName());
    TCloseAction action = caNone;
    form->FormClose(form, action);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(TVUXIniFile(U(file)).ReadInteger(u"Player", u"PlayerState", -1), 2);
}

TEST_F(MainFormTest, ALanguageChangeReloadsThePlaylistTexts) {
    MakeForm();
    const UnicodeString locked = LangPlaylistLocked, drop = LangPlaylistDropItemsHere,
                        loading = LangPlaylistLoading;
    LangFile()->WriteString(u"MSG", u"37", u"Gesperrt");
    LangFile()->WriteString(u"MSG", u"36", u"Hierher ziehen");
    form->Perform(WM_ZOLVLANGCHANGED, 0, 0);
    EXPECT_EQ(S(LangPlaylistLocked), "Gesperrt");
    EXPECT_EQ(S(LangPlaylistDropItemsHere), "Hierher ziehen");
    EXPECT_EQ(S(LangPlaylistLoading), S(loading)) << "a missing message keeps the text";
    LangFile()->Clear();
    LangPlaylistLocked = locked;
    LangPlaylistDropItemsHere = drop;
    LangPlaylistLoading = loading;
}

} // namespace mainformtest
