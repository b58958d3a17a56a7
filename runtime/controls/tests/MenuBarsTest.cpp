// Scripted menu sessions on the headless back end and the fake clock: the menu's own loop runs
// and the script's steps run from its idle turns (the application's OnIdle), one per turn.

#include "runtime/controls/VUX.MenuBars.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include "platform/vcl/Forms.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace menubarstest {

// Tests a popup menu's keyboard, mouse, scrolling, placement and painting without a real display.
// MenuFixture builds the actions and items, and its Run installs a script and opens the popup,
// which blocks while Idle plays one step per idle turn. Steps inject input or read the menu's
// state into locals, and the assertions follow once Run has returned. Chosen items leave two
// trails: this list, which is static, filled by the popup class and therefore cleared by the
// fixture, and the fixture's own list, filled by the actions' OnExecute.
std::vector<UnicodeString>& Executed() {
    static std::vector<UnicodeString> list;
    return list;
}

class MenuTestPopup : public TVUXMenuCustomPopupWindow {
public:
    explicit MenuTestPopup(TComponent* owner) : TVUXMenuCustomPopupWindow(owner) {}
    TVUXActionControlClass GetControlClass(TVUXActionClientItem*) override {
        return [](TComponent* owner) -> TVUXCustomActionControl* { return new TVUXMenuCustomItem(owner); };
    }
    // Sub-menus are made from this same class, so items chosen in them are recorded as well.
    TVUXMenuPopupClass GetPopupClass() override {
        return [](TComponent* owner) -> TVUXMenuCustomPopupWindow* { return new MenuTestPopup(owner); };
    }
    // The caption is recorded before the link is checked, so even an item without an action leaves
    // a trace when it is executed.
    void ExecuteItem(TVUXActionClientItem* client) override {
        Executed().push_back(client->Caption());
        if (client->ActionLink()) client->ActionLink()->Execute();
    }
};

// A window under the menu that counts the clicks reaching it.
class MenuTestDesk : public BareRoot {
public:
    int presses = 0;

protected:
    void MouseDown(TMouseButton, TShiftState, Integer, Integer) override { ++presses; }
};

struct MenuFixture : HeadlessRootTest<MenuTestDesk> {
    // The base set-up comes first because the root window is used right after it. The root covers
    // 1920 by 1080, so a click at a point such as (1500, 900) lands on it once no menu is in the
    // way.
    void SetUp() override {
        HeadlessRootTest::SetUp();
        Executed().clear();
        root_->SetBounds(0, 0, 1920, 1080);
        Show();
        SetActiveWindow(root_->Handle());
        SetFocus(root_->Handle());
        manager = std::make_unique<TVUXActionManager>(nullptr);
        client = static_cast<TVUXActionBarItem*>(manager->ActionBars()->Add());
        previousIdle = Application->OnIdle;
        Application->OnIdle = TIdleEvent(this, &MenuFixture::Idle);
    }
    // The idle handler points at this fixture, so it is put back first. The popup goes before the
    // manager because the client it displays belongs to the manager.
    void TearDown() override {
        Application->OnIdle = previousIdle;
        popup.reset();
        manager.reset();
        HeadlessRootTest::TearDown();
    }
    // The manager is passed as owner and frees the action, so callers must not delete the pointer
    // they get.
    TAction* NewAction(const char16_t* caption) {
        auto* a = new TAction(manager.get());
        a->SetActionList(manager.get());
        a->SetCaption(caption);
        a->OnExecute = TNotifyEvent(this, &MenuFixture::Ran);
        return a;
    }
    // With an action the caption argument is ignored and the item takes its caption from the
    // action, which is why such calls pass an empty string.
    TVUXActionClientItem* Add(TVUXActionClient* parent, const char16_t* caption, TAction* action = nullptr) {
        TVUXActionClientItem* item = parent->Items()->AddItem();
        if (action)
            item->SetAction(action);
        else
            item->SetCaption(caption);
        return item;
    }
    // &Open, -, &Recent > (&One, &Two), &Disabled, hidden, &Shuffle (checked), &Alpha and &Beta
    // (a radio group, Alpha on).
    void BuildMenu() {
        // Tests address these items by position, and the hidden one counts: Open 0, separator 1,
        // Recent 2, Disabled 3, Hidden 4, Shuffle 5, Alpha 6, Beta 7. Adding or moving an item
        // shifts those numbers in the tests below.
        Add(client, u"", NewAction(u"&Open"));
        Add(client, u"-");
        recent = Add(client, u"&Recent");
        Add(recent, u"", NewAction(u"&One"));
        Add(recent, u"", NewAction(u"&Two"));
        TAction* disabled = NewAction(u"&Disabled");
        disabled->SetEnabled(false);
        // The handler sets the action to disabled again on an update, so an update pass while the
        // menu is open does not change its state.
        disabled->OnUpdate = TNotifyEvent(this, &MenuFixture::KeepDisabled);
        Add(client, u"", disabled);
        Add(client, u"", NewAction(u"Hidden"))->SetVisible(false);
        TAction* shuffle = NewAction(u"&Shuffle");
        shuffle->SetChecked(true);
        Add(client, u"", shuffle);
        alpha = NewAction(u"&Alpha");
        beta = NewAction(u"&Beta");
        // Sharing a non-zero group index makes the two exclusive: checking one unchecks the other.
        alpha->SetGroupIndex(1);
        beta->SetGroupIndex(1);
        alpha->SetChecked(true);
        Add(client, u"", alpha);
        Add(client, u"", beta);
    }
    // Replaces any earlier popup. Tests that must prepare the popup before it opens call this
    // themselves, and Run then keeps the one it finds.
    void MakePopup() {
        popup.reset(new MenuTestPopup(nullptr));
        popup->SetActionClient(client);
    }
    // Runs the menu at (x, y) with these steps, one per idle turn; a script that runs out closes
    // the menu (a hung test would wait for ever).
    void Run(int x, int y, std::vector<std::function<void()>> script) {
        steps = std::move(script);
        next = 0;
        ranOut = false;
        if (!popup) MakePopup();
        // The pointer is put on the menu's opening point first, so a later injected move to the
        // same point is no movement.
        SetCursorPos(x, y);
        popup->Popup(x, y);
    }
    // Turns outside a menu loop are ignored, so pumping messages after a menu has ended consumes
    // no steps. The index advances before the step's body runs, so a turn nested inside a step
    // would go on to the next one instead of repeating it.
    void Idle(TObject*, bool& done) {
        done = true;
        if (!popup || !popup->InMenuLoop()) return;
        if (next < steps.size()) {
            steps[next++]();
        } else {
            // Tells a test that the menu did not end by itself but had to be closed here; tests
            // expect it to stay false.
            ranOut = true;
            popup->CloseMenu();
        }
        // With done set, the loop would wait for a message that may never come, so an empty one is
        // posted to bring the next idle turn. The handle is tested first because a step may have
        // ended the menu, and asking for a missing handle would create a window.
        if (popup->HandleAllocated()) PostMessageW(popup->Handle(), WM_NULL, 0, 0);
    }
    void Ran(TObject* sender) { ran.push_back(static_cast<TAction*>(sender)->Caption()); }
    void KeepDisabled(TObject* sender) { static_cast<TAction*>(sender)->SetEnabled(false); }
    void Key(UINT vk) {
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
    }
    // The key is captured by value because the step runs later, after the caller's loop variable
    // has gone.
    std::function<void()> K(UINT vk) {
        return [this, vk] { Key(vk); };
    }
    // The offset is added to the control's screen origin. A failed assertion leaves only this
    // function, so the script goes on to its next step without the move.
    void MoveToControl(TControl* c, int dx = 5, int dy = 3) {
        ASSERT_NE(c, nullptr);
        const TPoint o = c->ClientOrigin();
        backend_->InjectMouseMove(POINT{o.X + dx, o.Y + dy});
    }
    // Gives the innermost open menu, or null when there is no stack, as after a menu has ended.
    TVUXMenuCustomBar* Top() { return popup->Stack() ? popup->Stack()->Peek() : nullptr; }
    // The index is the item's position in the collection, hidden items included. Steps call this
    // inside their lambdas, so the control is looked up when the step runs.
    TVUXCustomActionControl* Ctl(TVUXActionClient* parent, int index) {
        return parent->Items()->Clients(index)->Control();
    }
    // A missing menu and a menu without a selection both give "(none)", so steps can compare text
    // without null checks.
    UnicodeString Selected(TVUXMenuCustomBar* m) {
        TVUXMenuCustomItem* s = m ? m->SelectedItem() : nullptr;
        return s ? s->ActionClient()->Caption() : UnicodeString(u"(none)");
    }

    std::unique_ptr<TVUXActionManager> manager;
    TVUXActionBarItem* client = nullptr;
    TVUXActionClientItem* recent = nullptr;
    TAction* alpha = nullptr;
    TAction* beta = nullptr;
    std::unique_ptr<MenuTestPopup> popup;
    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
    bool ranOut = false;
    std::vector<UnicodeString> ran;
    TIdleEvent previousIdle;
};

struct KeyCase {
    const char* name;
    std::vector<UINT> keys;
    const char16_t* executed; // empty: nothing
};

TEST_F(MenuFixture, KeyboardSessions) {
    // Selection passes over separators and hidden items but stops on disabled ones. Four downs go
    // Open, Recent, Disabled, Shuffle, so return runs Shuffle. In the sub-menu case right selects
    // One and the next down selects Two.
    const std::vector<KeyCase> cases = {
        {"down and return run the first item", {VK_DOWN, VK_RETURN}, u"&Open"},
        {"down skips the separator and the hidden item",
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         u"&Shuffle"},
        {"up from nothing wraps to the last", {VK_UP, VK_RETURN}, u"&Beta"},
        {"up from the first wraps to the last", {VK_HOME, VK_UP, VK_RETURN}, u"&Beta"},
        {"up skips the separator", {VK_HOME, VK_DOWN, VK_DOWN, VK_UP, VK_UP, VK_RETURN}, u"&Open"},
        {"right opens the sub-menu on its first item",
         {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN},
         u"&Two"},
        {"left closes only the sub-menu", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, u"&Open"},
        {"escape closes only the sub-menu",
         {VK_DOWN, VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_UP, VK_RETURN},
         u"&Open"},
        {"escape on the root ends the menu", {VK_DOWN, VK_ESCAPE}, u""},
        {"a mnemonic runs its item", {'S'}, u"&Shuffle"},
        {"a mnemonic opens a sub-menu on its first item", {'R', 'T'}, u"&Two"},
        {"a disabled item runs nothing", {'D', VK_ESCAPE}, u""},
        {"F1 does nothing", {VK_F1, VK_ESCAPE}, u""},
        {"end selects the last", {VK_END, VK_RETURN}, u"&Beta"},
    };
    BuildMenu();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one popup, one manager and both lists, so the lists are emptied each
        // time. The check states are not reset and carry over from case to case.
        Executed().clear();
        ran.clear();
        std::vector<std::function<void()>> script;
        for (UINT k : c.keys)
            script.push_back(K(k));
        Run(300, 200, script);
        EXPECT_FALSE(ranOut) << "the keys ended the menu";
        EXPECT_FALSE(popup->InMenuLoop());
        EXPECT_EQ(popup->Stack(), nullptr);
        // An empty string in the table stands for a session that must execute nothing.
        if (*c.executed) {
            ASSERT_EQ(Executed().size(), 1u);
            EXPECT_EQ(Executed()[0], c.executed);
        } else {
            EXPECT_TRUE(Executed().empty());
        }
        EXPECT_TRUE(ran.size() <= 1u) << "an item runs at most once";
        EXPECT_FALSE(popup->Visible());
    }
    // Alpha starts checked and three of the cases choose Beta. The fixture's handler only records
    // captions, so the change of check comes from the menu and action code.
    EXPECT_TRUE(beta->Checked()) << "choosing a radio item checks it";
    EXPECT_FALSE(alpha->Checked());
}

TEST_F(MenuFixture, SubMenuOpensAfterTheShowDelayOnlyUnderTheCursor) {
    BuildMenu();
    UINT delay = 0;
    SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
    // The delay is unsigned, so the subtraction of 10 below would wrap round for a value under 10.
    ASSERT_GT(delay, 20u);
    // The starting value -1 cannot be a real count, so a step that was never reached shows up in
    // the assertions.
    int stackWhileMovingOn = -1, stackAfterDelay = -1;
    UnicodeString selectedSub;
    // With a delay of 400 the pointer rests on Recent for 390, moves to Open and waits 410. That
    // is 800 in all, yet only the root is on the stack, because leaving the item drops the pending
    // opening. A second visit of a full 400 brings the stack to 2.
    Run(300, 200,
        {[&] { MoveToControl(Ctl(client, 2)); }, [&] { clock_.Advance(delay - 10); },
         [&] { MoveToControl(Ctl(client, 0)); }, [&] { clock_.Advance(delay + 10); },
         [&] { stackWhileMovingOn = popup->Stack()->Count(); }, [&] { MoveToControl(Ctl(client, 2)); },
         [&] { clock_.Advance(delay); }, [&] { stackAfterDelay = popup->Stack()->Count(); },
         [&] { MoveToControl(Ctl(recent, 1)); }, [&] { selectedSub = Selected(Top()); },
         [&] { backend_->InjectButton(win::MouseButton::Left, true); },
         [&] { backend_->InjectButton(win::MouseButton::Left, false); }});
    EXPECT_EQ(stackWhileMovingOn, 1) << "moving on within the delay opens nothing";
    EXPECT_EQ(stackAfterDelay, 2);
    EXPECT_EQ(selectedSub, u"&Two");
    EXPECT_FALSE(ranOut);
    ASSERT_EQ(ran.size(), 1u) << "the click runs its action once";
    EXPECT_EQ(ran[0], u"&Two");
}

TEST_F(MenuFixture, OutsideClickClosesTheChainAndReachesTheWindowBelow) {
    BuildMenu();
    UnicodeString parentStaysSelected;
    // The root popup is asked for its selection while the sub-menu is open, which shows that the
    // parent item stays selected under its child.
    Run(300, 200,
        {K(VK_DOWN), K(VK_DOWN), K(VK_RIGHT), [&] { parentStaysSelected = Selected(popup.get()); },
         [&] {
             backend_->InjectMouseMove(POINT{1500, 900});
         },
         [&] { backend_->InjectButton(win::MouseButton::Left, true); },
         [&] { backend_->InjectButton(win::MouseButton::Left, false); }});
    EXPECT_EQ(parentStaysSelected, u"&Recent");
    EXPECT_FALSE(ranOut);
    EXPECT_TRUE(Executed().empty());
    // Exactly one press shows that the click which closed the menus was neither swallowed nor
    // delivered twice.
    EXPECT_EQ(root_->presses, 1);
}

TEST_F(MenuFixture, AMouseThatHasNotMovedSelectsNothing) {
    BuildMenu();
    MakePopup();
    // Opened under the pointer: the first row lies at the pointer.
    UnicodeString selected;
    // Run has already put the pointer at (300, 200), so the first injected move changes nothing
    // and must not select the row beneath it. The second goes 5 pixels each way and selects that
    // row.
    Run(300, 200,
        {[&] {
             backend_->InjectMouseMove(POINT{300, 200});
         },
         [&] { selected = Selected(popup.get()); },
         [&] {
             backend_->InjectMouseMove(POINT{305, 205});
         },
         [&] { selected += Selected(popup.get()); }, K(VK_ESCAPE)});
    // Both readings are joined in one string: no selection after the first move, Open after the
    // second.
    EXPECT_EQ(selected, u"(none)&Open");
}

TEST_F(MenuFixture, QuitInsideTheLoopEndsItAndIsPostedAgain) {
    BuildMenu();
    // The only step posts the quit message and does not close the menu. If the loop kept running,
    // the next idle turn would find no steps left and set ranOut.
    Run(300, 200, {[] { PostQuitMessage(7); }});
    EXPECT_FALSE(ranOut);
    EXPECT_FALSE(popup->InMenuLoop());
    MSG m;
    // The loop has to take the quit message out of the queue to see it, so finding it here, still
    // with exit code 7, shows it was posted again for the outer loop.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(MenuFixture, ALateClickAfterThePopupsLoopStartsNoHiddenMenu) {
    BuildMenu();
    Run(300, 200, {K(VK_ESCAPE)});
    ASSERT_FALSE(popup->InMenuLoop());
    // With no steps left, a loop started by the late message would set ranOut on its first idle
    // turn, which makes the flag a detector here.
    steps.clear();
    next = 0;
    PostMessageW(popup->Handle(), CM_VUXITEMCLICKED, 0, LPARAM(Ctl(client, 0)));
    PumpMessages();
    EXPECT_FALSE(ranOut) << "no loop ran";
    EXPECT_TRUE(Executed().empty());
    // A menu that had started after all could still hold the mouse capture, so none may be left.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MenuFixture, TallMenuScrollsFromItsStripsAndTheWheel) {
    for (int i = 0; i < 120; ++i) {
        std::u16string caption = u"Item ";
        for (char ch : std::to_string(i))
            caption += char16_t(ch);
        Add(client, u"", NewAction(caption.c_str()));
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    std::vector<int> firsts;
    // These are filled inside the first step, because the layout is read while the menu is open.
    int strip = 0, shown = 0, height = 0, top = 0;
    TRect down;
    auto first = [&] { firsts.push_back(popup->FirstVisibleIndex()); };
    // The first visible row is noted seven times. It goes 0, 1, 2 as time passes on the down
    // strip, stays 2 after 500 ms off it, drops to 1 with one wheel notch up and reaches 3 after
    // two notches down. End then shows the last page: with 50 rows visible the first would be 70.
    Run(300, 500,
        {[&] {
             strip = popup->ScrollButtonHeight();
             shown = popup->VisibleCount();
             height = popup->Height();
             top = popup->Top();
             down = popup->ScrollDownRect();
             const TPoint o = popup->ClientOrigin();
             backend_->InjectMouseMove(POINT{o.X + 10, o.Y + down.Top + 5});
         },
         first, [&] { clock_.Advance(125); }, first, [&] { clock_.Advance(125); }, first,
         [&] {
             backend_->InjectMouseMove(POINT{popup->ClientOrigin().X + 10, popup->ClientOrigin().Y + 200});
         },
         [&] { clock_.Advance(500); }, first, [&] { backend_->InjectWheel(120); }, first,
         [&] { backend_->InjectWheel(-120); }, [&] { backend_->InjectWheel(-120); }, first, K(VK_END), first,
         K(VK_ESCAPE)});
    EXPECT_EQ(strip, 20);
    EXPECT_EQ(top, mi.rcMonitor.top) << "a menu that does not fit goes to the monitor's top";
    EXPECT_LE(height, mi.rcMonitor.bottom - mi.rcMonitor.top);
    EXPECT_GT(shown, 10);
    EXPECT_LT(shown, 120);
    EXPECT_EQ(down.Bottom, height) << "the down strip ends at the bottom";
    ASSERT_EQ(firsts.size(), 7u);
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(firsts[1], 1) << "one row per 125 ms on the down strip";
    EXPECT_EQ(firsts[2], 2);
    EXPECT_EQ(firsts[3], 2) << "off the strip the scrolling stops";
    EXPECT_EQ(firsts[4], 1) << "the wheel up scrolls one row up";
    EXPECT_EQ(firsts[5], 3);
    EXPECT_EQ(firsts[6], 120 - shown) << "End scrolls the last item into view";
}

TEST_F(MenuFixture, PlacementNearTheBottomAndTheRightEdge) {
    BuildMenu();
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    const int right = mi.rcWork.right, bottom = mi.rcWork.bottom;
    MakePopup();
    // Set before Run, which keeps an existing popup. The menu is then opened at the rectangle's
    // lower left corner, where there is room neither below nor to the right.
    popup->SetPopupRect(Rect(right - 10, bottom - 30, right - 5, bottom - 10));
    TRect rootRect, subRect, itemRect;
    Run(right - 10, bottom - 10,
        {K(VK_DOWN), K(VK_DOWN), K(VK_RIGHT),
         [&] {
             // The rectangles are read while both menus are open. The item's is built from its
             // screen origin so that it can be compared with the sub-menu's window bounds.
             rootRect = popup->BoundsRect();
             subRect = Top()->BoundsRect();
             const TPoint o = Ctl(client, 2)->ClientOrigin();
             itemRect = Rect(o.X, o.Y, o.X + Ctl(client, 2)->Width(), o.Y + Ctl(client, 2)->Height());
         },
         K(VK_ESCAPE), K(VK_ESCAPE)});
    // The rectangle's top is bottom - 30, and the menu ends 4 above it. For a work area ending at
    // 1920 by 1080 that gives a lower edge of 1046 and a right edge of 1915.
    EXPECT_EQ(rootRect.Bottom, bottom - 30 - 4) << "the root opens above the rectangle it was opened under";
    EXPECT_EQ(rootRect.Right, right - 5) << "and leftward, ending at its right";
    EXPECT_EQ(subRect.Right, itemRect.Left) << "a sub-menu at the right edge opens to the left of its item";
    EXPECT_EQ(subRect.Top, itemRect.Top);
}

TEST_F(MenuFixture, ItemsAreDrawnInTheirStates) {
    BuildMenu();
    MakePopup();
    popup->SetBounds(100, 100, 10, 10);
    // The window is shown without entering the menu loop, so no steps run and the selection is set
    // by hand.
    popup->ShowMenuWindow();
    // Shuffle (checked), Alpha (radio on), Beta (radio off), Open selected.
    auto* open = Ctl(client, 0);
    static_cast<TVUXMenuCustomItem*>(open)->SetSelected(true);
    DibSurface s(popup->Width(), popup->Height(), 0x123456);
    popup->PaintTo(s.dc(), 0, 0);
    const COLORREF text = ColorToRGB(clMenuText), menu = ColorToRGB(clMenu), hl = ColorToRGB(clHighlight);
    // Counts the pixels in a row that match the menu text colour exactly, from column x0 up to but
    // not including x1. Rows are taken from the control's position within the popup, which is also
    // the origin of the painted surface.
    auto inkNear = [&](TControl* c, int x0, int x1) {
        int n = 0;
        for (int y = c->Top(); y < c->Top() + c->Height(); ++y)
            for (int x = x0; x < x1; ++x)
                n += s.At(x, y) == text;
        return n;
    };
    TControl* shuffle = Ctl(client, 5);
    TControl* alphaRow = Ctl(client, 6);
    TControl* betaRow = Ctl(client, 7);
    EXPECT_GT(inkNear(shuffle, 5, 18), 4) << "the check mark";
    EXPECT_GT(inkNear(alphaRow, 7, 16), 10) << "the radio dot";
    // The range searched here is wider than the one for Alpha's dot, so a dot drawn slightly off
    // its place would be counted too.
    EXPECT_EQ(inkNear(betaRow, 5, 18), 0) << "an unchecked radio item has no dot";
    // Column 3 lies left of the columns searched for marks, so the sample shows the row's
    // background.
    EXPECT_EQ(s.At(3, open->Top() + open->Height() / 2), hl) << "the selected row is highlighted";
    EXPECT_EQ(s.At(3, betaRow->Top() + betaRow->Height() / 2), menu);
    // The disabled row's text is grey, never the menu text colour.
    TControl* disabled = Ctl(client, 3);
    EXPECT_FALSE(disabled->Enabled());
    EXPECT_EQ(inkNear(disabled, 24, disabled->Width()), 0);
    // The separator is a thinner row; leading and trailing separators would be hidden.
    EXPECT_LT(Ctl(client, 1)->Height(), open->Height());
    // No loop ran that could close the window, so the test hides it itself.
    popup->Hide();
}

} // namespace menubarstest
