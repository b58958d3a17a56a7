// Skin actions against a scripted core: following property and command state, executing,
// check-box toggling with refused writes, the "State" and "Flashing" pins, hints and menus.

#include "BindingTestSupport.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/binding/RUK.Providers.Actions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace bindingtest;

namespace {

constexpr Cardinal kShuffle = prop::Shuffle;
constexpr Cardinal kRepeat = prop::Repeat;
// The one number FakeCore treats as a command; other numbers are looked up among its properties.
constexpr Cardinal kNext = 19;

// The part of the core the actions talk to: integer properties, command states and the
// commands it was sent.
class FakeCore : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    // Values by property number. A number missing here is a property nobody answers.
    std::map<Cardinal, Integer> Properties;
    std::set<Cardinal> EnabledCommands;
    // Writes are still recorded while this is set, but they fail and leave the value alone.
    bool RefuseWrites = false;
    // The result handed back for kNext, whether or not the command is in EnabledCommands.
    HRESULT CommandAnswer = S_OK;
    struct Sent {
        Cardinal id;
        Integer param1;
        void* param2;
    };
    std::vector<Sent> Commands;
    // Attempted writes in order, refused ones included.
    std::vector<std::pair<Cardinal, Integer>> Writes;

    // The message number decides the case: a state query names its command in param1, kNext is a
    // command to record, and the rest are properties. For a property a param1 of 0 reads into
    // param2, and another value writes from it.
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        if (message == cmd::GetState) {
            if (EnabledCommands.count(Cardinal(param1)))
                result = S_OK;
            else if (Cardinal(param1) == kNext)
                result = S_FALSE;
            return;
        }
        if (message == kNext) {
            Commands.push_back({message, param1, param2});
            result = CommandAnswer;
            return;
        }
        auto it = Properties.find(message);
        // An unknown property or a missing buffer leaves the result untouched, so the sender can
        // tell that nobody answered.
        if (it == Properties.end() || !param2) return;
        if (param1 == 0) {
            *static_cast<Integer*>(param2) = it->second;
            result = S_OK;
            return;
        }
        // Recorded before the refusal is decided, so a test can see what a refused action tried to
        // write.
        Writes.emplace_back(message, *static_cast<Integer*>(param2));
        if (RefuseWrites) {
            result = E_FAIL;
            return;
        }
        it->second = *static_cast<Integer*>(param2);
        result = S_OK;
    }
};

// Hooks a fresh FakeCore into the process-wide dispatcher and puts a fake clock in place of the
// real one for the length of each test.
class ActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before a test creates its actions, so the time they see moves only through
        // Advance.
        previous_ = win::SetClock(&clock_);
        // One property starts on and one off, so an action that reads its value at binding time
        // can be told from one that merely starts unchecked.
        core_->Properties = {{kShuffle, 1}, {kRepeat, 0}};
        ASSERT_EQ(Core()->MessageDispatcher()->Hook(core_.Get()), S_OK);
    }
    void TearDown() override {
        // The dispatcher is shared, so the core leaves it first. Queued messages are then drained
        // while the fake clock is still installed, and the clock is restored before the clock_
        // member goes away.
        Core()->MessageDispatcher()->Unhook(core_.Get());
        Pump();
        win::SetClock(previous_);
    }
    static void Pump() {
        MSG msg;
        // PeekMessageW does not wait, so the loop ends as soon as the queue is empty.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Moving the clock runs nothing by itself; the pump afterwards delivers what has become due.
    void Advance(std::uint64_t ms) {
        clock_.Advance(ms);
        Pump();
    }

    ComPtr<FakeCore> core_ = rtl::New<FakeCore>();
    win::FakeClock clock_;
    win::Clock* previous_ = nullptr;
};

// Records the menus it is asked to show.
class MenuEngine : public IMenuEngine {
public:
    // Takes the global engine's place for the object's lifetime; the destructor puts the former
    // one back.
    MenuEngine() { previous_ = vcl::SetMenuEngine(this); }
    ~MenuEngine() override { vcl::SetMenuEngine(previous_); }
    bool Popup(TPopupMenu* menu, TPoint at) override {
        // The popup component is copied at the moment of showing, because the same menu is shared
        // by several actions in turn.
        shown.push_back({menu, at, menu->PopupComponent()});
        return true;
    }
    struct Shown {
        TPopupMenu* menu;
        TPoint at;
        TComponent* component;
    };
    std::vector<Shown> shown;

private:
    IMenuEngine* previous_ = nullptr;
};

} // namespace

TEST_F(ActionsTest, PropertyActionFollowsOnlyItsPropertyNotices) {
    TRUKAction action(nullptr);
    LogBindings button(nullptr, {u"State"});
    button.LinkAdd(&action, u"State", u"State");
    // Without an identifier the pin falls back to the state index, which starts at 0.
    EXPECT_EQ(button.DataGetAsIntegerDef(u"State", -1), 0);

    action.SetCoreMsgID(kShuffle);
    // Binding to a property turns on the check-box behaviour; a command leaves it off.
    EXPECT_TRUE(action.AutoCheck());
    EXPECT_TRUE(action.Checked()) << "the core's value at once";
    EXPECT_EQ(button.DataGetAsIntegerDef(u"State", -1), 1);
    EXPECT_FALSE(button.Changed.empty());

    CorePropertyChangeNotify(kShuffle, 0);
    EXPECT_FALSE(action.Checked());
    // Another property's notice, a command-state notice for this number and a notice with the
    // value in flight all leave it, or take the value carried.
    CorePropertyChangeNotify(kRepeat, 1);
    // The core now says 1 while the action says unchecked, so an action that wrongly reread its
    // value on the command-state notice would show it.
    core_->Properties[kShuffle] = 1;
    CoreCommandStateChanged(kShuffle);
    EXPECT_FALSE(action.Checked());
    // A value of 7 shows that being checked means nonzero, not equal to 1.
    CorePropertyChangeNotify(kShuffle, 7);
    EXPECT_TRUE(action.Checked());

    // Unbound, it hears nothing more.
    action.SetCoreMsgID(0);
    // The notice carries 0, so an action still listening would be unchecked by it.
    CorePropertyChangeNotify(kShuffle, 0);
    EXPECT_TRUE(action.Checked());
}

TEST_F(ActionsTest, CommandActionFollowsItsStateAndExecutesBySending) {
    TRUKAction action(nullptr);
    action.SetCoreMsgID(kNext);
    EXPECT_FALSE(action.AutoCheck());
    // The state is asked for at binding time: kNext is not enabled yet, and the core answers
    // S_FALSE.
    EXPECT_FALSE(action.Enabled());
    EXPECT_FALSE(action.Execute());
    EXPECT_TRUE(core_->Commands.empty()) << "a disabled command sends nothing";

    // Enabling the command in the core changes nothing in the action until a command-state notice
    // makes it ask again.
    core_->EnabledCommands.insert(kNext);
    CorePropertyChangeNotify(kNext, 1); // not a command-state notice
    EXPECT_FALSE(action.Enabled());
    CoreCommandStateChanged(kNext);
    EXPECT_TRUE(action.Enabled());
    EXPECT_TRUE(action.Update());

    // Through the binding, as a skin button executes it.
    LogBindings button;
    button.LinkAdd(&action, u"Action", u"Action");
    bool accessible = false;
    // The return value says whether the question was answered; the flag holds the answer, which
    // here follows the action's enabled state.
    ASSERT_TRUE(button.GetAccessibility(accessible));
    EXPECT_TRUE(accessible);
    button.ActionExecute(u"Action");
    ASSERT_EQ(core_->Commands.size(), 1u);
    EXPECT_EQ(core_->Commands[0].param1, 0);
    EXPECT_EQ(core_->Commands[0].param2, nullptr);

    // S_FALSE counts as a failed execution although the command was sent. That is why the total
    // below is three: one from the button and two from Execute.
    core_->CommandAnswer = S_FALSE;
    EXPECT_FALSE(action.Execute());
    core_->CommandAnswer = S_OK;
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(core_->Commands.size(), 3u);

    core_->EnabledCommands.clear();
    // The same notice disables the action, and the linked button follows without being relinked.
    CoreCommandStateChanged(kNext);
    EXPECT_FALSE(action.Enabled());
    ASSERT_TRUE(button.GetAccessibility(accessible));
    EXPECT_FALSE(accessible);
}

TEST_F(ActionsTest, CheckBoxActionWritesTheCoreAndReadsBackWhenRefused) {
    TRUKAction action(nullptr);
    action.SetCoreMsgID(kShuffle);
    ASSERT_TRUE(action.Checked());
    // The action starts at the core's 1, so executing writes 0 and the toggle after it writes 1
    // again.
    EXPECT_TRUE(action.Execute());
    EXPECT_FALSE(action.Checked());
    EXPECT_EQ(core_->Properties[kShuffle], 0);
    EXPECT_TRUE(action.ToggleChecked());
    EXPECT_EQ(core_->Properties[kShuffle], 1);

    // A refused write: the core's value stands, and so does the action's.
    core_->RefuseWrites = true;
    EXPECT_FALSE(action.Execute());
    // The attempt was made with the toggled value 0; the failure then brings the action back to
    // the core's 1.
    EXPECT_EQ(core_->Writes.back(), (std::pair<Cardinal, Integer>{kShuffle, 0}));
    EXPECT_TRUE(action.Checked());
    // Refused and the core changed meanwhile: the action reads the core's value.
    core_->Properties[kShuffle] = 0;
    EXPECT_FALSE(action.ToggleChecked());
    EXPECT_FALSE(action.Checked());

    // A property nobody answers: the write fails and the action keeps its state.
    TRUKAction orphan(nullptr);
    // The fake core has no property of this number, so neither the read nor the write gets an
    // answer.
    orphan.SetCoreMsgID(4999);
    EXPECT_FALSE(orphan.Checked());
    EXPECT_FALSE(orphan.Execute());
    EXPECT_FALSE(orphan.Checked());
}

TEST_F(ActionsTest, CheckedMemberOfARadioGroupStaysChecked) {
    TActionList list(nullptr);
    TRUKAction a(nullptr), b(nullptr);
    a.SetActionList(&list);
    b.SetActionList(&list);
    a.SetGroupIndex(1);
    b.SetGroupIndex(1);
    a.SetCoreMsgID(kShuffle);
    b.SetCoreMsgID(kRepeat);
    ASSERT_TRUE(a.Checked());
    // A checked member of a group cannot be unchecked by executing it, so 1 is written again
    // instead of the toggled 0.
    EXPECT_TRUE(a.Execute());
    EXPECT_TRUE(a.Checked());
    EXPECT_EQ(core_->Writes.back(), (std::pair<Cardinal, Integer>{kShuffle, 1}));

    // The other member starts at 0, so executing it writes 1 and moves the check over within the
    // group.
    EXPECT_TRUE(b.Execute());
    EXPECT_TRUE(b.Checked());
    EXPECT_FALSE(a.Checked()) << "checking one unchecks the group";
    EXPECT_EQ(core_->Properties[kRepeat], 1);
}

TEST_F(ActionsTest, WithoutIdentifierTheActionRunsItsOwnHandler) {
    TRUKAction action(nullptr);
    int runs = 0;
    // Counts through a pointer, so the total stays readable in the test's own variable.
    struct Handler {
        int* runs;
        void Run(TObject*) { ++*runs; }
    } handler{&runs};
    action.OnExecute = TNotifyEvent(&handler, &Handler::Run);
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(runs, 1);
    // False because no write took place, yet the state flips. One toggle ends at checked, so the
    // Execute before it left the state alone.
    EXPECT_FALSE(action.ToggleChecked());
    EXPECT_TRUE(action.Checked()) << "toggled, though there is nothing to write";
    EXPECT_TRUE(core_->Writes.empty());
}

TEST_F(ActionsTest, StatePinIsTheCheckedStateOrTheStateIndex) {
    TRUKAction action(nullptr);
    LogBindings button(nullptr, {u"Look"});
    button.LinkAdd(&action, u"State", u"Look");
    // Linking may already have reported the pin, so the log is emptied before the change under
    // test.
    button.Changed.clear();
    action.SetStateIndex(3);
    EXPECT_EQ(button.Changed, std::vector<UnicodeString>{u"Look"});
    EXPECT_EQ(button.DataGetAsIntegerDef(u"Look", -1), 3);
    button.Changed.clear();
    // Setting the same index again is no change and must not tell the clients.
    action.SetStateIndex(3);
    EXPECT_TRUE(button.Changed.empty());

    // Once bound to a property the pin gives the checked state, 1, although the state index is
    // still 3.
    action.SetCoreMsgID(kShuffle);
    EXPECT_EQ(button.DataGetAsIntegerDef(u"Look", -1), 1);
    CorePropertyChangeNotify(kShuffle, 0);
    EXPECT_EQ(button.DataGetAsIntegerDef(u"Look", -1), 0);

    std::vector<UnicodeString> pins;
    action.GetPins(pins);
    EXPECT_EQ(pins, (std::vector<UnicodeString>{u"Action", u"State"}));
}

TEST_F(ActionsTest, HintsTakeTheCaptionAndTheShortcut) {
    struct Case {
        const char16_t* hint;
        const char16_t* caption;
        TShortCut shortCut;
        bool handler;
        UnicodeString expected;
    };
    // Worked out by the same routine as the product code uses for shortcuts, so the expected text
    // does not depend on how the key is spelled. An empty text would make the bracket checks
    // meaningless.
    const UnicodeString ctrlN = ShortCutToText(ShortCut('N', {ssCtrl}));
    ASSERT_FALSE(ctrlN.empty());
    // In order: the caption stands in for an empty hint, a hint wins over the caption, nothing at
    // all gives no brackets, and the handler's addition lands before the shortcut.
    const Case cases[] = {
        {u"", u"Next track", ShortCut('N', {ssCtrl}), false, u"Next track [" + ctrlN + u"]"},
        {u"Play the next track", u"Next", scNone, false, u"Play the next track"},
        {u"", u"", scNone, false, u""},
        {u"Next", u"", ShortCut('N', {ssCtrl}), true, u"Next (3) [" + ctrlN + u"]"},
    };
    struct Handler {
        // Extends the hint it is given in place, so the result shows both the original text and
        // the addition.
        void Get(TObject*, UnicodeString& hint) { hint += u" (3)"; }
    } handler;
    for (const Case& c : cases) {
        TRUKAction action(nullptr);
        action.SetHint(c.hint);
        action.SetCaption(c.caption);
        action.SetShortCut(c.shortCut);
        if (c.handler) action.OnGetHint = TRUKGetHintEvent(&handler, &Handler::Get);
        EXPECT_EQ(action.GetHint(), c.expected) << rtl::Utf16ToUtf8(c.expected);
    }
}

TEST_F(ActionsTest, MenusShowByButtonAndWhatElseTheActionDoes) {
    MenuEngine engine;
    TPopupMenu menu(nullptr);
    struct Handler {
        void Run(TObject*) {}
    } handler;
    struct Case {
        const char* what;
        bool menu, onExecute, onDblClick;
        Cardinal id;
        bool left, right;
    };
    // The left button opens the menu only when the menu is all the action has. A handler or a
    // command claims the left click, and the menu moves to the right button.
    const Case cases[] = {
        {"menu only", true, false, false, 0, true, false},
        {"menu and OnExecute", true, true, false, 0, false, true},
        {"menu and OnDblClick", true, false, true, 0, false, true},
        {"menu and a command", true, false, false, kNext, false, true},
        {"no menu", false, true, false, 0, false, false},
    };
    for (const Case& c : cases) {
        TRUKAction action(nullptr);
        if (c.menu) action.SetPopupMenu(&menu);
        if (c.onExecute) action.OnExecute = TNotifyEvent(&handler, &Handler::Run);
        if (c.onDblClick) action.OnDblClick = TNotifyEvent(&handler, &Handler::Run);
        action.SetCoreMsgID(c.id);
        EXPECT_EQ(action.MenuCanShow(mbLeft), c.left) << c.what;
        EXPECT_EQ(action.MenuCanShow(mbRight), c.right) << c.what;
        EXPECT_FALSE(action.MenuCanShow(mbMiddle)) << c.what;

        // The binding offers the menu service only while a menu is assigned.
        LogBindings button;
        button.LinkAdd(&action, u"Action", u"Action");
        ComPtr<IRUKBindingServiceMenu> service;
        EXPECT_EQ(button.GetServiceMenu(service), c.menu) << c.what;
        // Without a menu there is no service to call, so the remaining checks apply to the first
        // four rows.
        if (!service) continue;
        engine.shown.clear();
        EXPECT_EQ(service->MenuShow(mbRight, TPoint{40, 50}, TRect{0, 0, 10, 10}), c.right) << c.what;
        EXPECT_EQ(service->MenuShow(mbLeft, TPoint{41, 51}, TRect{0, 0, 10, 10}), c.left) << c.what;
        // Both buttons were tried, and exactly one of them may have opened the menu.
        ASSERT_EQ(engine.shown.size(), 1u) << c.what;
        EXPECT_EQ(engine.shown[0].menu, &menu);
        // Each call passed its own point, so the recorded position tells which button worked.
        EXPECT_EQ(engine.shown[0].at, c.left ? (TPoint{41, 51}) : (TPoint{40, 50}));
        EXPECT_EQ(engine.shown[0].component, &action);
    }

    // A freed menu leaves the action.
    TRUKAction action(nullptr);
    {
        // Destroyed at the end of this block while the action lives on, so the action has to drop
        // its pointer to it.
        TPopupMenu gone(nullptr);
        action.SetPopupMenu(&gone);
    }
    EXPECT_EQ(action.PopupMenu(), nullptr);
    EXPECT_FALSE(action.MenuCanShow(mbRight));
}

TEST_F(ActionsTest, FlashingPinTogglesOnTheFakeClockOnlyWhileFlashing) {
    TRUKFlashingAction action(nullptr);
    LogBindings lamp(nullptr, {u"Blink", u"State"});
    lamp.LinkAdd(&action, u"Flashing", u"Blink");
    lamp.LinkAdd(&action, u"State", u"State");
    lamp.Changed.clear();
    EXPECT_FALSE(action.GetFlashing());
    // Two seconds would hold four phases if the timer ran while flashing is off.
    Advance(2000);
    EXPECT_TRUE(lamp.Changed.empty());

    action.SetFlashing(true);
    EXPECT_TRUE(action.GetFlashing());
    // One millisecond short of the half period. The default is the opposite of the expected value,
    // so the answer must come from the pin.
    Advance(499);
    EXPECT_FALSE(lamp.DataGetAsBooleanDef(u"Blink", true));
    Advance(1);
    // One entry since the log was cleared: switching on told nobody, and only the first phase
    // change did.
    EXPECT_EQ(lamp.Changed, std::vector<UnicodeString>{u"Blink"});
    EXPECT_TRUE(lamp.DataGetAsBooleanDef(u"Blink", false));
    Advance(500);
    EXPECT_FALSE(lamp.DataGetAsBooleanDef(u"Blink", true));
    // The phase is lit at 500 ms, dark at 1000 and lit again at 1500, so switching off below
    // starts from the lit phase.
    Advance(500);
    EXPECT_TRUE(action.Phase());

    // Off: the phase ends dark and every pin is told once.
    lamp.Changed.clear();
    action.SetFlashing(false);
    EXPECT_FALSE(action.GetFlashing());
    EXPECT_FALSE(action.Phase());
    EXPECT_EQ(lamp.Changed, (std::vector<UnicodeString>{u"Blink", u"State"}));
    lamp.Changed.clear();
    // Time passing after the switch-off brings no more notices, so the ticking has stopped too.
    Advance(2000);
    EXPECT_TRUE(lamp.Changed.empty());

    std::vector<UnicodeString> pins;
    action.GetPins(pins);
    EXPECT_EQ(pins, (std::vector<UnicodeString>{u"Action", u"Flashing", u"State"}));
}

TEST_F(ActionsTest, PluginActionRegistersItsMessageName) {
    TRUKPluginAction action(nullptr);
    action.SetCommandMessageName(u"Test.Plugin.Command");
    const Cardinal id = action.CoreMsgID();
    // Numbers given out for names start at this base, apart from the fixed ones used elsewhere in
    // these tests.
    EXPECT_GE(id, kCoreMessageRegisteredBase);
    EXPECT_FALSE(action.AutoCheck());
    EXPECT_FALSE(action.Enabled()) << "nobody answers its state";

    TRUKPluginAction twin(nullptr);
    twin.SetCommandMessageName(u"Test.Plugin.Command");
    // The same name gives the same number, so separate actions can share one plugin command.
    EXPECT_EQ(twin.CoreMsgID(), id);
    // An empty name unbinds the action, which leaves it with identifier 0.
    twin.SetCommandMessageName(u"");
    EXPECT_EQ(twin.CoreMsgID(), 0u);
}

TEST_F(ActionsTest, FreedActionsLeaveTheDispatcher) {
    {
        TRUKAction action(nullptr);
        action.SetCoreMsgID(kShuffle);
        // Freed at the end of the block while it is still flashing, so both its hook and its
        // running timer have to go with it.
        auto flashing = std::make_unique<TRUKFlashingAction>(nullptr);
        flashing->SetCoreMsgID(kRepeat);
        flashing->SetFlashing(true);
    }
    // Under the sanitizers a hook left behind would be a use after free.
    CorePropertyChangeNotify(kShuffle, 0);
    CorePropertyChangeNotify(kRepeat, 1);
    // Long enough for two phase changes, had the timer survived its action.
    Advance(1000);
}
