// The hotkeys manager on the headless back end: codes and texts, defaults and what is saved,
// global grabs with suspension, and hot keys, media keys and application commands running
// actions.

#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ShortCuts.h"

#include <gtest/gtest.h>

namespace {

using hotkeystest::Program;
using hotkeystest::Pump;

// The low byte of a code is the key; 0x2000 is Shift, 0x4000 Ctrl, 0x8000 Alt and 0x10000 Win.
// Texts name the modifiers in that order, so 0x10000 | 0x8000 | 0x70 reads "Alt+Win+F1". In 0x4063
// the key is 0x63, or 99, which is 3 on the number pad.
TEST(HotkeyHelper, CodesAndTextsBothWays) {
    struct Case {
        Cardinal code;
        const char16_t* text;
    } cases[] = {
        {0x6041, u"Shift+Ctrl+A"},
        {0x4063, u"Ctrl+Num 3"},
        {0x10000 | 0x8000 | 0x70, u"Alt+Win+F1"},
        {19, u"Break"},
        {144, u"Num Lock"},
        {166, u"Browser Back"},
        {176, u"Media Next Track"},
        {179, u"Media Play/Pause"},
        {183, u"Launch App2"},
        {0x2000 | 96, u"Shift+Num 0"},
        {0x4000 | 0x2E, u"Ctrl+Del"},
        {32, u"Space"},
    };
    // Each row is checked in both directions, so a name that is printed but cannot be read back
    // fails here.
    for (const auto& c : cases) {
        EXPECT_EQ(THotkeyHelper::ToText(c.code), c.text);
        EXPECT_EQ(THotkeyHelper::Make(c.text), c.code)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
    // Modifiers and "Num " are looked up with case; key names without.
    EXPECT_EQ(THotkeyHelper::Make(u"ctrl+num 3") & kHotkeyCtrl, 0u);
    // "Ctrl" is spelled exactly while the key name is in lower case, and the code is still
    // complete: 0x4000 + 176.
    EXPECT_EQ(THotkeyHelper::Make(u"Ctrl+media next track"), 0x4000u | 176u);
    EXPECT_EQ(THotkeyHelper::TextToKey(u"BREAK"), 19u);
    // The number pad's digits start at 96, so 5 is 101.
    EXPECT_EQ(THotkeyHelper::TextToKey(u"Num 5"), 101u);
    Cardinal key;
    TKeyModifiers mods;
    // 0x1C041 is 0x10000 + 0x8000 + 0x4000 + 0x41, that is Win, Alt, Ctrl and the key A.
    THotkeyHelper::Split(0x1C041, key, mods);
    EXPECT_EQ(key, 0x41u);
    EXPECT_EQ(mods, (TKeyModifiers{TKeyModifier::kmWin, TKeyModifier::kmAlt, TKeyModifier::kmCtrl}));
    // Bits above the key's low byte are dropped: 0x141 becomes 0x41 before Shift adds 0x2000.
    // Without that, a stray bit would end up in the stored code.
    EXPECT_EQ(THotkeyHelper::Make(0x141, {TKeyModifier::kmShift}), 0x2041u);
}

// The fixture bears the name of the global function that finds the manager, which is why tests
// call that function with a leading "::".
class HotkeysManager : public ::testing::Test {
protected:
    void SetUp() override {
        previousBackend_ = win::SetWindowBackend(backend_);
        // The clock is passed as a pointer to a member of the fixture, so TearDown has to put the
        // old one back before the fixture is destroyed.
        previousClock_ = win::SetClock(&clock_);
    }
    void TearDown() override {
        // The manager goes before the program whose action list it uses. Messages still queued are
        // then drained under the headless back end and the fake clock, and after that the real
        // ones return.
        manager_.reset();
        program_.reset();
        Pump();
        win::SetClock(previousClock_);
        win::SetWindowBackend(previousBackend_);
    }
    // Meant to be called once per test: a second call would free the old program while the old
    // manager still stands on its list.
    void Make(std::initializer_list<const char16_t*> names) {
        program_ = std::make_unique<Program>(names);
        manager_ = std::make_unique<TZOLVCustomHotkeysManager>(program_->List());
    }
    TZOLVHotkeyItem* Item(const UnicodeString& name) {
        return manager_->Items()->FindByAction((*program_)[name]);
    }
    // Callers often pass the result's raw pointer straight into a call, so the ini object lives
    // just until that statement ends and the manager must read what it needs at once.
    static std::unique_ptr<TVUXIniFile> Ini(const UnicodeString& text) {
        auto ini = std::make_unique<TVUXIniFile>();
        ini->LoadFromString(text);
        return ini;
    }
    // A full key press: the third argument is false for the press and true for the release. Each
    // half is pumped on its own, because hotkeys reach the manager as messages.
    void Press(UINT mods, UINT vk) {
        backend_->InjectHotkey(mods, vk, false);
        Pump();
        backend_->InjectHotkey(mods, vk, true);
        Pump();
    }

    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previousBackend_;
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::unique_ptr<Program> program_;
    std::unique_ptr<TZOLVCustomHotkeysManager> manager_;
};

TEST_F(HotkeysManager, IsFoundThroughTheCoreWhileItLives) {
    // Before any manager is made the look-up throws, and it does so again once the manager is
    // freed.
    EXPECT_THROW(::HotkeysManager(), Exception);
    Make({u"acA"});
    EXPECT_EQ(::HotkeysManager(), manager_.get());
    manager_.reset();
    try {
        ::HotkeysManager();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Hotkeys Manager not registered");
    }
}

TEST_F(HotkeysManager, DefaultsComeFromTheIniAndOnlyChangesAreSaved) {
    // 113 is F2, 112 is F1 and 16464 is 0x4050, Ctrl+P. acOptions gets that code both as its local
    // and as its first global hotkey.
    Make({u"acPlayerNextTrack", u"acPlayerPrevTrack", u"acOptions"});
    // The player's resource writes its one section "HotKeys"; section names ignore case.
    manager_->LoadHotkeysDefaults(Ini(u"[HotKeys]\r\nacPlayerNextTrack=113\r\nacPlayerPrevTrack=112\r\n"
                                      u"acOptions=16464\r\n[Global Hotkeys]\r\nacOptions=16464\r\n")
                                      .get());
    // Loading the defaults is followed by a reset, which makes them the current hotkeys before the
    // user's file is laid over them.
    manager_->ResetToDefaults(true);
    auto user = Ini(u"[Hotkeys]\r\nacPlayerPrevTrack=113\r\nacPlayerNextTrack=0\r\n");
    manager_->ConfigLoad(user.get());
    EXPECT_EQ(Item(u"acPlayerPrevTrack")->HotkeyLocal(), 113u);
    EXPECT_EQ(Item(u"acPlayerNextTrack")->HotkeyLocal(), 0u); // cleared by the user
    // The user's file does not mention acOptions, so it keeps its default in both sections.
    EXPECT_EQ(Item(u"acOptions")->HotkeyLocal(), 16464u);
    EXPECT_EQ(Item(u"acOptions")->HotkeyGlobal1(), 16464u);
    // The local hotkey is also the action's shortcut. The codes match because VCL shortcuts use
    // the same bits for Shift, Ctrl and Alt.
    EXPECT_EQ((*program_)[u"acOptions"]->ShortCut(), 16464);

    // Set back to its default, a hotkey leaves the file; suspension is always written.
    Item(u"acPlayerPrevTrack")->SetHotkeyLocal(112);
    Item(u"acOptions")->SetHotkeyGlobal2(0x10000 | 'P');
    manager_->ConfigSave(user.get());
    // Saving goes into the same ini object, so the old entry has to be deleted; just not writing
    // it would leave 113 to come back on the next load.
    EXPECT_FALSE(user->ExistsKey(u"Hotkeys", u"acPlayerPrevTrack"));
    // A cleared hotkey differs from its default 113 and is saved as 0. The fallback of -1 tells
    // this from a missing key.
    EXPECT_EQ(user->ReadInteger(u"Hotkeys", u"acPlayerNextTrack", -1), 0);
    EXPECT_FALSE(user->ExistsKey(u"Global Hotkeys", u"acOptions"));
    // The second global hotkey shares the section with the first and is told apart by a "2" after
    // the identifier.
    EXPECT_EQ(user->ReadInteger(u"Global Hotkeys", u"acOptions2", 0), 0x10000 | 'P');
    EXPECT_EQ(user->ReadString(u"Global Hotkeys", u"Suspend", u""), u"0");
    EXPECT_FALSE(user->ExistsKey(u"Hotkeys", u"acOptions"));
}

TEST_F(HotkeysManager, IdentifiersBecomeIniKeysAndNewDefaultsReachOnlyUnchangedHotkeys) {
    Make({u"acA", u"acB", u"acC"});
    auto* custom = Item(u"acA");
    custom->SetID(u"Plugin[x=1]");
    // Brackets and equals signs each become an underscore, since they have a meaning of their own
    // in an ini file.
    EXPECT_EQ(custom->ID(), u"Plugin_x_1_");
    custom->SetHotkeyGlobal1(0x4000 | 'K');
    auto ini = Ini(u"");
    manager_->ConfigSave(ini.get());
    // The entry is stored under the identifier that was set, not under the action's name acA.
    EXPECT_EQ(ini->ReadInteger(u"Global Hotkeys", u"Plugin_x_1_", 0), 0x4000 | 'K');

    // Old default F5 everywhere; B changed it, C cleared it, A kept it.
    for (auto* name : {u"acA", u"acB", u"acC"}) {
        // The default comes first and then the current value, so all three items start out with F5
        // in both.
        Item(name)->SetHotkeyGlobal1Default(0x74);
        Item(name)->SetHotkeyGlobal1(0x74);
    }
    Item(u"acB")->SetHotkeyGlobal1(0x75);
    Item(u"acC")->SetHotkeyGlobal1(0);
    // A new default replaces the current hotkey where that still equals the old default: A moves
    // from 0x74 to 0x76. B at 0x75 and C at 0 differ from 0x74 and keep what the user chose.
    for (auto* name : {u"acA", u"acB", u"acC"})
        Item(name)->SetHotkeyGlobal1Default(0x76);
    EXPECT_EQ(Item(u"acA")->HotkeyGlobal1(), 0x76u);
    EXPECT_EQ(Item(u"acB")->HotkeyGlobal1(), 0x75u);
    EXPECT_EQ(Item(u"acC")->HotkeyGlobal1(), 0u);
}

TEST_F(HotkeysManager, SuspendingReleasesEveryGrabAndResumingTakesThemAgain) {
    Make({u"acA", u"acB"});
    Item(u"acA")->SetHotkeyGlobal1(0x4000 | 0x78); // Ctrl+F9
    Item(u"acB")->SetHotkeyGlobal2(0x10000 | 0x2000 | 'B');
    EXPECT_TRUE(backend_->HotkeyGrabbed(MOD_CONTROL, 0x78));
    EXPECT_TRUE(backend_->HotkeyGrabbed(MOD_WIN | MOD_SHIFT, 'B'));
    // The configuration holds every non-default hotkey: the rest go back to their defaults.
    manager_->ConfigLoad(Ini(u"[Global Hotkeys]\r\nSuspend=1\r\nacA=16504\r\nacB2=73794\r\n").get());
    EXPECT_TRUE(manager_->GlobalHotkeysSuspended());
    EXPECT_FALSE(backend_->HotkeyGrabbed(MOD_CONTROL, 0x78));
    EXPECT_FALSE(backend_->HotkeyGrabbed(MOD_WIN | MOD_SHIFT, 'B'));
    // Changed while suspended: kept, grabbed on resuming.
    Item(u"acA")->SetHotkeyGlobal1(0x4000 | 0x79);
    EXPECT_FALSE(backend_->HotkeyGrabbed(MOD_CONTROL, 0x79));
    manager_->SetGlobalHotkeysSuspended(false);
    EXPECT_TRUE(backend_->HotkeyGrabbed(MOD_CONTROL, 0x79));
    // The key replaced during suspension must not come back on resuming; the grab follows the
    // present code, Ctrl+F10.
    EXPECT_FALSE(backend_->HotkeyGrabbed(MOD_CONTROL, 0x78));
    EXPECT_TRUE(backend_->HotkeyGrabbed(MOD_WIN | MOD_SHIFT, 'B'));
    // A key another program holds is silently not had; the item keeps its code.
    backend_->HoldHotkeyElsewhere(MOD_ALT, 'Z');
    // The grab fails without an error, and keeping the code means the user's setting is not lost
    // because another program had the key first.
    Item(u"acB")->SetHotkeyGlobal1(0x8000 | 'Z');
    EXPECT_EQ(Item(u"acB")->HotkeyGlobal1(), 0x8000u | 'Z');
    // Freeing the manager gives every key back.
    manager_.reset();
    EXPECT_FALSE(backend_->HotkeyGrabbed(MOD_CONTROL, 0x79));
    EXPECT_FALSE(backend_->HotkeyGrabbed(MOD_WIN | MOD_SHIFT, 'B'));
}

TEST_F(HotkeysManager, GlobalHotkeyRunsItsActionOncePerPress) {
    Make({u"acA", u"acB"});
    // Both items use F9 and differ in the modifier alone, so a match on the key by itself would
    // run the wrong action.
    Item(u"acA")->SetHotkeyGlobal1(0x4000 | 0x78);
    Item(u"acB")->SetHotkeyGlobal2(0x8000 | 0x78);
    Press(MOD_CONTROL, 0x78);
    EXPECT_EQ(program_->Runs(u"acA"), 1);
    // The fake clock stands still unless it is advanced, so each wait between presses has to be
    // spelled out.
    clock_.Advance(100);
    Press(MOD_ALT, 0x78);
    // No time passes between this press and the one before it, yet both run their actions: presses
    // of different hotkeys do not count as repeats of each other.
    Press(MOD_CONTROL, 0x78);
    EXPECT_EQ(program_->Runs(u"acB"), 1);
    EXPECT_EQ(program_->Runs(u"acA"), 2);
    manager_->SetGlobalHotkeysSuspended(true);
    // Time moves on first, so a press that does nothing below is due to the suspension and not to
    // a repeat being ignored.
    clock_.Advance(100);
    Press(MOD_CONTROL, 0x78);
    EXPECT_EQ(program_->Runs(u"acA"), 2);
}

TEST_F(HotkeysManager, MediaKeyRunsOnceItsReleaseIsSwallowedAndARepeatWithin50msIsIgnored) {
    Make({u"acNext", u"acPlay"});
    auto* helper = manager_->GlobalHotkeysHelper();
    ASSERT_TRUE(helper->HookEnabled());
    // Only the media keys an action uses are taken from the desktop.
    EXPECT_TRUE(helper->CapturedKeys().empty());
    EXPECT_FALSE(backend_->HotkeyGrabbed(0, VK_VOLUME_UP));
    Item(u"acNext")->SetHotkeyGlobal1(VK_MEDIA_NEXT_TRACK);
    // Giving the item a media key is enough to take that key; clearing or suspending gives it
    // back.
    EXPECT_EQ(helper->CapturedKeys(), std::vector<UINT>{VK_MEDIA_NEXT_TRACK});
    EXPECT_TRUE(backend_->HotkeyGrabbed(0, VK_MEDIA_NEXT_TRACK));
    EXPECT_FALSE(backend_->HotkeyGrabbed(0, VK_VOLUME_UP));
    Press(0, VK_MEDIA_NEXT_TRACK);
    EXPECT_EQ(program_->Runs(u"acNext"), 1);
    // Through the hook's message directly: press, release, a bounce.
    clock_.Advance(60);
    // HookMessage returns true for a key it swallows. This press brings the count to 2; the
    // release 60 ms later is swallowed without running anything.
    EXPECT_TRUE(helper->HookMessage(false, VK_MEDIA_NEXT_TRACK));
    clock_.Advance(60);
    EXPECT_TRUE(helper->HookMessage(true, VK_MEDIA_NEXT_TRACK));
    clock_.Advance(60);
    // Another 60 ms on, this is a new press and makes the count 3. The one 10 ms after it falls
    // within the 50 ms limit, so it is passed on and the count stays.
    EXPECT_TRUE(helper->HookMessage(false, VK_MEDIA_NEXT_TRACK));
    clock_.Advance(10);
    EXPECT_FALSE(helper->HookMessage(false, VK_MEDIA_NEXT_TRACK));
    EXPECT_EQ(program_->Runs(u"acNext"), 3);
    // A key no action has is not taken.
    EXPECT_FALSE(helper->HookMessage(false, VK_MEDIA_STOP));
    // Application command 11 is the next-track key; it reaches the main window's hooks.
    clock_.Advance(60);
    ASSERT_NE(Application, nullptr);
    // The command number sits in the high word of the message's LPARAM, hence the shift by 16.
    TMessage command{WM_APPCOMMAND, 0, LPARAM(11) << 16, 0};
    EXPECT_FALSE(Application->CallMainWindowHooks(command)); // the window's own handling follows
    // The result is set to 1 although the hook returned false, so the message is marked as handled
    // while the window still gets to see it.
    EXPECT_EQ(command.Result, 1);
    EXPECT_FALSE(helper->AppCommand(19));
    EXPECT_EQ(program_->Runs(u"acNext"), 4);

    // The option page's key capture takes presses while it exists.
    Cardinal taken = 0;
    // The handler is a method pointer to this local object, so it has to be taken off again before
    // the object goes out of scope.
    struct Taker : TObject {
        Cardinal* into;
        bool Take(TObject*, Cardinal code) {
            *into = code;
            return true;
        }
    } taker;
    taker.into = &taken;
    helper->SetMediaKeyHandler(TZOLVMediaKeyHandler(&taker, &Taker::Take));
    // While a handler is set, all 18 media keys are taken, including those no action uses, so that
    // a user can pick any of them.
    EXPECT_EQ(helper->CapturedKeys().size(), 18u);
    clock_.Advance(60);
    Press(0, VK_MEDIA_NEXT_TRACK);
    EXPECT_EQ(taken, Cardinal(VK_MEDIA_NEXT_TRACK));
    // The handler took the key by returning true, so acNext did not run and the count is still 4.
    EXPECT_EQ(program_->Runs(u"acNext"), 4);
    helper->SetMediaKeyHandler(nullptr);
    EXPECT_EQ(helper->CapturedKeys(), std::vector<UINT>{VK_MEDIA_NEXT_TRACK});

    // Suspension covers media keys as well: the grab is released, and a key still arriving through
    // the hook is left to others.
    manager_->SetGlobalHotkeysSuspended(true);
    EXPECT_TRUE(helper->CapturedKeys().empty());
    EXPECT_FALSE(backend_->HotkeyGrabbed(0, VK_MEDIA_NEXT_TRACK));
    clock_.Advance(60);
    EXPECT_FALSE(helper->HookMessage(false, VK_MEDIA_NEXT_TRACK));
    EXPECT_EQ(program_->Runs(u"acNext"), 4);
}

// Loading the settings or restoring the defaults takes the media keys once at the end, not again
// after each item (each take gave back every key and grabbed them all anew).
TEST_F(HotkeysManager, LoadingAndDefaultsTakeTheMediaKeysOnce) {
    Make({u"acNext", u"acPrev", u"acStop"});
    for (auto [name, vk] : {std::pair{u"acNext", VK_MEDIA_NEXT_TRACK},
                            std::pair{u"acPrev", VK_MEDIA_PREV_TRACK}, std::pair{u"acStop", VK_MEDIA_STOP}})
        Item(name)->SetHotkeyLocalDefault(vk); // local: the items do not grab them themselves
    const std::vector<UINT> all{VK_MEDIA_NEXT_TRACK, VK_MEDIA_PREV_TRACK, VK_MEDIA_STOP};
    auto* helper = manager_->GlobalHotkeysHelper();
    // Explicit zeros override the defaults, so nothing is taken and the next load starts from no
    // grabs.
    manager_->ConfigLoad(Ini(u"[Hotkeys]\r\nacNext=0\r\nacPrev=0\r\nacStop=0\r\n").get());
    EXPECT_TRUE(helper->CapturedKeys().empty());
    std::size_t before = backend_->HotkeyGrabCalls();
    // An empty file puts all three items back to their defaults. Taking the keys once costs 3
    // grabs; taking them anew after each item would cost 1 + 2 + 3 = 6.
    manager_->ConfigLoad(Ini(u"").get());
    EXPECT_EQ(helper->CapturedKeys(), all);
    EXPECT_EQ(backend_->HotkeyGrabCalls() - before, all.size());
    // The zeros are loaded again, so that the reset below has all three keys to bring back and is
    // counted from the same state.
    manager_->ConfigLoad(Ini(u"[Hotkeys]\r\nacNext=0\r\nacPrev=0\r\nacStop=0\r\n").get());
    before = backend_->HotkeyGrabCalls();
    manager_->ResetToDefaults(true);
    EXPECT_EQ(helper->CapturedKeys(), all);
    EXPECT_EQ(backend_->HotkeyGrabCalls() - before, all.size());
    for (UINT vk : all)
        EXPECT_TRUE(backend_->HotkeyGrabbed(0, vk));
}

// A media key whose action changes the keys taken (it opens the hotkeys page, say): the running
// capture is not freed under its own handler, and the next key still runs once.
constexpr UINT kLaunchApp1 = 0xB6;

TEST_F(HotkeysManager, MediaKeyActionThatChangesTheTakenKeysKeepsWorking) {
    Make({u"acOptions", u"acNext"});
    Item(u"acOptions")->SetHotkeyGlobal1(kLaunchApp1);
    struct Retaker : TObject {
        TZOLVCustomHotkeysManager* manager;
        TZOLVHotkeyItem* next;
        // Toggles the next-track key of acNext, so every press of the options key changes the set
        // of taken keys from within the handler of a taken key.
        void Run(TObject*) { next->SetHotkeyGlobal1(next->HotkeyGlobal1() ? 0 : VK_MEDIA_NEXT_TRACK); }
    } retaker;
    retaker.manager = manager_.get();
    retaker.next = Item(u"acNext");
    (*program_)[u"acOptions"]->OnExecute = TNotifyEvent(&retaker, &Retaker::Run);
    Press(0, kLaunchApp1);
    // The keys come in the order of their codes, 0xB0 before 0xB6, although acOptions had its key
    // first.
    EXPECT_EQ(manager_->GlobalHotkeysHelper()->CapturedKeys(),
              (std::vector<UINT>{UINT(VK_MEDIA_NEXT_TRACK), kLaunchApp1}));
    clock_.Advance(60);
    Press(0, VK_MEDIA_NEXT_TRACK);
    EXPECT_EQ(program_->Runs(u"acNext"), 1);
    clock_.Advance(60);
    // The second press takes the key away from acNext again, which tests shrinking the set from
    // inside the handler as well as growing it.
    Press(0, kLaunchApp1);
    EXPECT_EQ(manager_->GlobalHotkeysHelper()->CapturedKeys(), std::vector<UINT>{kLaunchApp1});
    EXPECT_FALSE(backend_->HotkeyGrabbed(0, VK_MEDIA_NEXT_TRACK));
}

struct CountingListener : TInterfacedObject, IZOLVHotkeysManagerListener {
    ZOLV_CLASS(CountingListener, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVHotkeysManagerListener)
public:
    // Counts how often the manager asks for the hotkey list to be filled anew.
    int calls = 0;
    void PopulateHotkeyList() override { ++calls; }
};
ZOLV_CLASS_IMPL(CountingListener)

TEST_F(HotkeysManager, GroupsFollowGroupNamesAndCustomActionsJoinAndLeave) {
    Make({u"acA", u"acB", u"acC", u"acD"});
    ComPtr<CountingListener> listener = rtl::New<CountingListener>();
    manager_->ListenerAdd(listener.Get());
    Item(u"acA")->SetGroupName(u"Player");
    Item(u"acB")->SetGroupName(u"Playlist");
    Item(u"acC")->SetGroupName(u"PLAYER");
    // One call for each of the three group names set.
    EXPECT_EQ(listener->calls, 3);
    auto* groups = manager_->GetGroups();
    // "PLAYER" joins the group "Player", which keeps the spelling it was first given. acD has no
    // group name and appears in neither group.
    ASSERT_EQ(groups->Count(), 2);
    EXPECT_EQ(groups->Items(0)->Name, u"Player");
    EXPECT_EQ(groups->Items(0)->Actions, (std::vector<TAction*>{(*program_)[u"acA"], (*program_)[u"acC"]}));
    EXPECT_EQ(groups->Items(1)->Actions, (std::vector<TAction*>{(*program_)[u"acB"]}));

    // The plug-in's action belongs to this owner and not to the program, so registering and
    // unregistering must not change who frees it.
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* plugin = new TAction(owner.get());
    TZOLVHotkeyItem* item = manager_->CustomActionRegister(plugin);
    EXPECT_EQ(plugin->ActionList(), program_->List());
    // Registering an action tells the listeners too, which makes the fourth call.
    EXPECT_EQ(listener->calls, 4);
    item->SetID(u"plugin.action");
    item->SetGroupName(u"Playlist");
    EXPECT_EQ(manager_->GetGroups()->Items(1)->Actions.back(), plugin);
    // Unregistering undoes each step of joining: the action leaves the action list, the hotkey
    // items and its group, but goes on existing under its owner.
    manager_->CustomActionUnregister(plugin);
    EXPECT_EQ(plugin->ActionList(), nullptr);
    EXPECT_EQ(manager_->Items()->FindByAction(plugin), nullptr);
    EXPECT_EQ(manager_->GetGroups()->Items(1)->Actions.size(), 1u);
    // Taken off while the test still holds its reference, before the manager is freed in TearDown.
    manager_->ListenerRemove(listener.Get());
}

} // namespace
