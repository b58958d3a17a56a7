// The scene controller on a headless scene window: real window messages (sent to the window, the
// pointer moved on the headless desktop, the fake clock for leaving) routed to the skinned
// control under the pointer or to the focused one, and drops routed to the drop target under it.

#include "shared/skins/scene/RUK.Scene.Controller.h"

#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"
#include "runtime/controls/VUX.DropSource.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "shared/skins/base/RUK.SkinHint.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace scenecontrollertest {

using scenetest::TestHost;

// A control that logs what reaches it, takes drops and scroll messages.
class LogControl : public TRUKTestControl, public IRUKDropTarget, public IRUKMessageTarget {
    ZOLV_INTERFACES(TRUKTestControl, IRUKDropTarget, IRUKMessageTarget)
public:
    // The log is borrowed and must outlive the control. All controls write to the same vector, so
    // the order of entries between different controls can be checked too.
    LogControl(std::vector<std::string>* log, const std::string& name) : log_(log), name_(name) {}
    void MakeFocusable() { TRUKTestControl::MakeFocusable(); }

    void MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) override {
        // Logged before the base runs, so whatever the base sets off lands after this entry. The
        // coordinates are the control's own: a press at (12, 12) on the control placed at (10, 10)
        // logs down0@2,2.
        Add("down" + std::to_string(int(b)) + "@" + std::to_string(x) + "," + std::to_string(y));
        TRUKControl::MouseDown(b, s, x, y);
    }
    void MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) override {
        Add("up" + std::to_string(int(b)));
        TRUKControl::MouseUp(b, s, x, y);
    }
    void MouseMove(TShiftState, Integer x, Integer y) override {
        Add("move@" + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseEnter() override { Add("enter"); }
    void MouseLeave() override { Add("leave"); }
    void Click() override { Add("click"); }
    void DblClick() override { Add("dblclick"); }
    void KeyDown(Word& key, TShiftState) override { Add("key" + std::to_string(key)); }
    void KeyChar(WideChar ch) override { Add(std::string("char") + char(ch)); }
    // The point is logged as it arrives, in the scene's client coordinates and not the control's
    // own: a wheel at (55, 12) over b, whose left edge is 50, logs @55,12. The result tells the
    // sender whether the wheel was used.
    bool MouseWheel(TShiftState, Integer delta, Integer x, Integer y) override {
        Add("wheel" + std::to_string(delta) + "@" + std::to_string(x) + "," + std::to_string(y));
        return TakesWheel;
    }
    void Changed(TRUKControlChanges changes) override {
        // The focus state is read during the notification, so the entry is right only if the new
        // state is set before Changed is called.
        if (changes.Contains(sobFocus)) Add(GetFocused() ? "focus" : "blur");
        TRUKTestControl::Changed(changes);
    }
    UnicodeString GetHint() override { return Hint; }
    void Dispatch(TMessage& m) override {
        // Every scroll code other than SB_LINEUP logs as linedown, so a test has to send just the
        // two line codes. Other messages leave no trace.
        if (m.Msg == WM_VSCROLL) Add(m.WParam == SB_LINEUP ? "lineup" : "linedown");
    }
    // IRUKDropTarget
    void Drop(TVUXDropTarget*, const TPoint& p) override {
        // Like the wheel, a drop reports scene coordinates: on c, which starts at (160, 10), a
        // drop at (165, 15) logs drop@165,15.
        Add("drop@" + std::to_string(p.X) + "," + std::to_string(p.Y));
    }
    void DropEnter(TVUXDropTarget*) override { Add("dropenter"); }
    void DropLeave(TVUXDropTarget*) override { Add("dropleave"); }
    void DropOver(TVUXDropTarget*, TShiftState, const TPoint&, UnicodeString&, bool& allow,
                  TVUXDropAction&) override {
        Add("dropover");
        // The answer goes back through the allow reference; with AllowDrop off the hook reports
        // DROPEFFECT_NONE to the drag source.
        allow = AllowDrop;
    }

    bool TakesWheel = true;
    bool AllowDrop = true;
    UnicodeString Hint;

private:
    void Add(const std::string& e) { log_->push_back(name_ + ":" + e); }
    std::vector<std::string>* log_;
    std::string name_;
};

// Stands in for a menu on screen: Popup logs one entry and returns at once, so a test sees where
// in the button handling the menu opens without having to close it.
class RecordingMenu : public TPopupMenu {
public:
    RecordingMenu(std::vector<std::string>* log) : TPopupMenu(nullptr), log_(log) {}
    bool Popup(Integer, Integer) override {
        log_->push_back("menu");
        return true;
    }

private:
    std::vector<std::string>* log_;
};

// The scene's window: every message goes to the controller first. It takes drops itself only
// when asked to.
class SceneWindow : public BareRoot, public IRUKDropTarget {
public:
    // Null while the window is set up and again during teardown; WndProc then leaves messages to
    // BareRoot.
    TRUKSceneController* Controller = nullptr;
    bool TakesDrops = false;
    // The drop methods use this without a null check, so it has to be set before TakesDrops lets a
    // drag reach them.
    std::vector<std::string>* Log = nullptr;

    // These three forward to BareRoot so that a caller holding the window as a drop target gets
    // the same identity and reference handling as one holding it as a window.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return BareRoot::QueryInterface(iid, obj);
    }
    Integer AddRef() noexcept override { return BareRoot::AddRef(); }
    Integer Release() noexcept override { return BareRoot::Release(); }
    void Drop(TVUXDropTarget*, const TPoint&) override { Log->push_back("scene:drop"); }
    void DropEnter(TVUXDropTarget*) override { Log->push_back("scene:dropenter"); }
    void DropLeave(TVUXDropTarget*) override { Log->push_back("scene:dropleave"); }
    // allow is left as it comes in, so the effect the drag source offered stays: a copy remains a
    // copy.
    void DropOver(TVUXDropTarget*, TShiftState, const TPoint&, UnicodeString&, bool&,
                  TVUXDropAction&) override {
        Log->push_back("scene:dropover");
    }

protected:
    void* GetInterfaceEntry(const TGUID& iid) override {
        // The interface is offered at the moment of asking, so a test can switch TakesDrops on
        // after the controller is built. The cast matters because the result is a void pointer: it
        // has to point at the IRUKDropTarget part of the object, not at its start.
        if (TakesDrops && iid == IRUKDropTarget::IID) return static_cast<IRUKDropTarget*>(this);
        return BareRoot::GetInterfaceEntry(iid);
    }
    void WndProc(TMessage& m) override {
        // True from the controller ends the handling, and BareRoot never sees the message. False
        // passes it on for the default treatment.
        if (Controller && Controller->ProcessMessage(m)) return;
        BareRoot::WndProc(m);
    }
};

class WindowHost : public TestHost {
public:
    // Checks for an allocated handle first, so the layout gets null for a window that has none yet
    // and does not ask for the handle.
    HWND LayoutWindow() override { return Window && Window->HandleAllocated() ? Window->Handle() : nullptr; }
    TWinControl* Window = nullptr;
};

// Scene at (100, 100), 200 x 100. Controls: a (10,10)-(30,20) and b (50,10)-(70,20) in the
// client container; c (10,10)-(30,20) in a container of the right band (150..200).
class SceneController : public HeadlessRootTest<SceneWindow> {
protected:
    // The order matters. The host needs the window before the layout is built on it, the controls
    // need to be in place before Resize gives them their bounds, and the controller and log are
    // connected before Show, so that the messages of showing already take the normal path. What
    // showing logs is then cleared, and each test starts with an empty log.
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(100, 100, 200, 100);
        host.Window = root_.get();
        layout = std::make_unique<TRUKLayout>(&host);
        right = new TRUKLayoutContainer(nullptr);
        right->SetAlignment(laRight);
        right->SetSizeMinimal(TSize(50, 0));
        // Attached before the client container, which puts c ahead of a and b in the Tab order.
        // Swapping the two breaks the keyboard test.
        right->SetParent(layout.get());
        client = new TRUKLayoutContainer(nullptr);
        client->SetAlignment(laClient);
        client->SetParent(layout.get());
        a = Make(client, "a", 10);
        b = Make(client, "b", 50);
        c = Make(right, "c", 10);
        layout->Resize(TRect(0, 0, 200, 100));
        controller = std::make_unique<TRUKSceneController>(root_.get(), layout.get());
        root_->Controller = controller.get();
        root_->Log = &log;
        Show();
        log.clear();
    }
    // The window lets go of the controller first, so that messages during teardown cannot reach a
    // destroyed one. RUKController() is not owned by the fixture, so its pointers to this test's
    // controls are cleared while those controls still exist. The controller goes before the layout
    // it was given, and the window goes last.
    void TearDown() override {
        root_->Controller = nullptr;
        RUKController()->SetMouseCapture(nullptr);
        RUKController()->SetFocusedControl(nullptr);
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetHoverLayoutItem(nullptr);
        controller.reset();
        layout.reset();
        HeadlessRootTest::TearDown();
    }
    LogControl* Make(TRUKLayoutContainer* parent, const std::string& name, Integer x) {
        auto* control = new LogControl(&log, name);
        // Only the left and top margins are set, and they count from the container: c with x = 10
        // in the band starting at 150 lies at 160 in the scene.
        control->PlaceInfo()->SetMargins(TRect(x, 10, 0, 0));
        control->SetParent(parent);
        return control;
    }
    // The pointer to a client point of the scene (the desktop sends the move).
    void MoveTo(TPoint p) {
        // The window stands at (100, 100), so client point (15, 12) is screen point (115, 112).
        SetCursorPos(100 + p.X, 100 + p.Y);
        PumpMessages();
    }
    void Button(win::MouseButton button, bool down, TPoint p) {
        // Moving first means that a press on a new control logs its enter and move entries before
        // the down entry.
        MoveTo(p);
        backend_->InjectButton(button, down);
        PumpMessages();
    }
    // Pressed and released at the point, long after any earlier click.
    void Click(TPoint p, win::MouseButton button = win::MouseButton::Left) {
        // The clock step keeps two Click calls in a row from becoming a double click. A test that
        // wants one calls Button right after Click, with no step between.
        clock_.Advance(1000);
        Button(button, true, p);
        Button(button, false, p);
    }
    // The log since the last call, a repeated entry once (the desktop repeats moves after
    // button changes).
    std::vector<std::string> Take() {
        std::vector<std::string> r;
        // Only neighbouring repeats are merged, and their number is lost; a test that counts
        // entries must read log directly.
        for (const std::string& e : log)
            if (r.empty() || r.back() != e) r.push_back(e);
        log.clear();
        return r;
    }
    // The same without the moves.
    std::vector<std::string> Events() {
        // Take merges before the moves are dropped here, so two equal entries with a move between
        // them both stay.
        std::vector<std::string> r;
        for (const std::string& e : Take())
            if (e.find(":move@") == std::string::npos) r.push_back(e);
        return r;
    }

    // The controls, the window and RecordingMenu all write here through pointers, so entries
    // appear in the order in which things really happened.
    std::vector<std::string> log;
    WindowHost host;
    std::unique_ptr<TRUKLayout> layout;
    TRUKLayoutContainer* client = nullptr;
    TRUKLayoutContainer* right = nullptr;
    LogControl* a = nullptr;
    LogControl* b = nullptr;
    LogControl* c = nullptr;
    std::unique_ptr<TRUKSceneController> controller;
};

using Log = std::vector<std::string>;

TEST_F(SceneController, HoverFollowsThePointerAndEndsWhenItLeavesTheWindow) {
    MoveTo(TPoint(15, 12));
    EXPECT_EQ(Take(), (Log{"a:enter", "a:move@5,2"}));
    EXPECT_EQ(RUKController()->HoverControl(), a);
    EXPECT_EQ(RUKController()->HoverLayoutItem(), client);
    EXPECT_TRUE(client->IsActive());
    EXPECT_FALSE(right->IsActive());

    MoveTo(TPoint(165, 15));
    // The old control is left before the new one is entered. Scene point (165, 15) minus c's
    // corner (160, 10) gives 5,5.
    EXPECT_EQ(Take(), (Log{"a:leave", "c:enter", "c:move@5,5"}));
    EXPECT_TRUE(right->IsActive());
    EXPECT_FALSE(client->IsActive());

    // Off the controls: no hover control, the container under the pointer is the hover item.
    MoveTo(TPoint(100, 80));
    EXPECT_EQ(Take(), (Log{"c:leave"}));
    EXPECT_EQ(RUKController()->HoverLayoutItem(), client);

    // The pointer leaves the window: the tracker notices on its next tick.
    MoveTo(TPoint(15, 12));
    Take();
    // Screen point (10, 10) is outside the window's (100, 100)-(300, 200), so no move message
    // tells it that the pointer has gone.
    SetCursorPos(10, 10);
    Tick();
    EXPECT_EQ(Take(), (Log{"a:leave"}));
    EXPECT_EQ(RUKController()->HoverLayoutItem(), nullptr);
    EXPECT_FALSE(client->IsActive());
}

TEST_F(SceneController, APressCapturesTheControlForTheWholeDragAndAReleaseInsideClicks) {
    Button(win::MouseButton::Left, true, TPoint(12, 12));
    // Two captures are taken together: the skin's, which names the control, and the window's,
    // which keeps mouse messages coming to it. The release has to end both.
    EXPECT_EQ(RUKController()->MouseCapture(), a);
    EXPECT_EQ(GetCapture(), root_->Handle());
    EXPECT_EQ(Take(), (Log{"a:enter", "a:move@2,2", "a:down0@2,2"}));
    // Dragged over b: a keeps the moves (in its own coordinates) and b gets no hover.
    MoveTo(TPoint(55, 12));
    // a gets a leave and still receives moves: 55 - 10 = 45 lies beyond its right edge at 20 in
    // its own coordinates.
    EXPECT_EQ(Take(), (Log{"a:leave", "a:move@45,2"}));
    EXPECT_EQ(RUKController()->HoverControl(), nullptr);
    // Released outside a: no click; the hover moves to b.
    Button(win::MouseButton::Left, false, TPoint(55, 12));
    EXPECT_EQ(Events(), (Log{"a:up0", "b:enter"}));
    EXPECT_EQ(RUKController()->MouseCapture(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);

    Click(TPoint(55, 12));
    EXPECT_EQ(Events(), (Log{"b:down0@5,2", "b:up0", "b:click"}));
}

TEST_F(SceneController, ButtonsNeedTheControlsMouseAction) {
    // With only the left action set, the right button is still taken and the middle one is not;
    // the middle button needs acmaMiddleClick of its own.
    a->SetMouseActions({acmaLeftClick});
    struct Case {
        win::MouseButton button;
        bool taken;
    } cases[] = {
        {win::MouseButton::Middle, false}, {win::MouseButton::Right, true}, {win::MouseButton::Left, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.button));
        // Spaces the presses out, so that none counts as the second half of a double click.
        clock_.Advance(1000);
        Button(k.button, true, TPoint(12, 12));
        EXPECT_EQ(RUKController()->MouseCapture(), k.taken ? a : nullptr);
        Button(k.button, false, TPoint(12, 12));
        EXPECT_EQ(RUKController()->MouseCapture(), nullptr);
    }
    a->SetMouseActions({acmaLeftClick, acmaMiddleClick});
    Take();
    clock_.Advance(1000);
    Button(win::MouseButton::Middle, true, TPoint(12, 12));
    EXPECT_EQ(RUKController()->MouseCapture(), a);
    EXPECT_EQ(Events(), (Log{"a:down2@2,2"}));
    Button(win::MouseButton::Middle, false, TPoint(12, 12));
}

TEST_F(SceneController, TheContextMenuOpensOnReleaseBeforeMouseUpAndAPressOnItsControlOnlyClosesIt) {
    RecordingMenu menu(&log);
    a->SetPopupMenu(&menu);
    MoveTo(TPoint(12, 12));
    Take();
    Click(TPoint(12, 12), win::MouseButton::Right);
    EXPECT_EQ(Events(), (Log{"a:down1@2,2", "menu", "a:up1"}));
    EXPECT_EQ(RUKController()->ContextMenuInvoker(), nullptr);

    // While the menu is open, a left press on its control only closes it: its release shows
    // no menu.
    RUKController()->SetContextMenuInvoker(a);
    TMessage m;
    m.Msg = WM_LBUTTONDOWN;
    m.WParam = MK_LBUTTON;
    // Button messages carry client coordinates, so the window's offset of 100 is not added.
    m.LParam = MAKELPARAM(12, 12);
    EXPECT_TRUE(controller->ProcessMessage(m));
    // Cleared before the release, so the missing menu entry below cannot be explained by an
    // invoker that is still set.
    RUKController()->SetContextMenuInvoker(nullptr);
    m.Msg = WM_RBUTTONUP;
    m.WParam = 0;
    EXPECT_TRUE(controller->ProcessMessage(m));
    EXPECT_EQ(Events(), (Log{"a:down0@2,2", "a:up1"}));
    // The menu lives on this test's stack while a lives until teardown, so a must drop its pointer
    // before the test ends.
    a->SetPopupMenu(nullptr);
}

TEST_F(SceneController, DoubleClicks) {
    // Without the double-click action the second press is a press.
    Click(TPoint(12, 12));
    // No clock step since the click above, so this arrives as the second press of a double click.
    Button(win::MouseButton::Left, true, TPoint(12, 12));
    EXPECT_EQ(RUKController()->MouseCapture(), a);
    Button(win::MouseButton::Left, false, TPoint(12, 12));
    Take();
    a->SetMouseActions({acmaLeftClick, acmaDoubleClick});
    Click(TPoint(12, 12));
    Button(win::MouseButton::Left, true, TPoint(12, 12));
    // A press that becomes a double click takes no capture, and its release logs neither up nor
    // click, as the list below shows.
    EXPECT_EQ(RUKController()->MouseCapture(), nullptr);
    Button(win::MouseButton::Left, false, TPoint(12, 12));
    EXPECT_EQ(Events(), (Log{"a:down0@2,2", "a:up0", "a:click", "a:dblclick"}));

    // On a disabled control: the double click is swallowed, a single press is not taken.
    b->SetEnabled(false);
    TMessage m;
    m.LParam = MAKELPARAM(55, 12);
    m.Msg = WM_LBUTTONDBLCLK;
    // True means the message stops here although b logs nothing; the single press below returns
    // false and goes on to the window.
    EXPECT_TRUE(controller->ProcessMessage(m));
    m.Msg = WM_LBUTTONDOWN;
    EXPECT_FALSE(controller->ProcessMessage(m));
    m.Msg = WM_LBUTTONDBLCLK;
    m.LParam = MAKELPARAM(100, 80);
    EXPECT_FALSE(controller->ProcessMessage(m)) << "nothing under the pointer";
    EXPECT_EQ(Events(), Log{});
}

TEST_F(SceneController, KeysGoToTheFocusedControlAndTabMovesTheFocus) {
    TMessage key;
    key.Msg = WM_KEYDOWN;
    key.WParam = 'X';
    EXPECT_FALSE(controller->ProcessMessage(key)) << "no focused control";
    TMessage tab;
    tab.Msg = CM_DIALOGKEY;
    tab.WParam = VK_TAB;
    // CM_DIALOGKEY is how the window is offered Tab before it becomes an ordinary key message.
    EXPECT_TRUE(controller->ProcessMessage(tab)) << "Tab is taken even with nothing to focus";
    EXPECT_EQ(RUKController()->FocusedControl(), nullptr);

    c->MakeFocusable();
    EXPECT_TRUE(controller->ProcessMessage(tab));
    EXPECT_EQ(RUKController()->FocusedControl(), c);
    EXPECT_TRUE(controller->ProcessMessage(tab));
    EXPECT_EQ(RUKController()->FocusedControl(), c) << "the only focusable control keeps the focus";

    // Order: the root's items in order (the right band was added first), each container's
    // controls in list order; wrapping from the last to the first.
    a->MakeFocusable();
    b->MakeFocusable();
    std::vector<TRUKControl*> order;
    controller->EnumerateFocusableControls(order);
    EXPECT_EQ(order, (std::vector<TRUKControl*>{c, a, b}));
    Take();
    // The focus starts on c, the first in the order, so three Tabs visit a and b and then wrap
    // back to c.
    for (TRUKControl* expected : {a, b, c}) {
        EXPECT_TRUE(controller->ProcessMessage(tab));
        EXPECT_EQ(RUKController()->FocusedControl(), expected);
    }
    EXPECT_EQ(Take(), (Log{"c:blur", "a:focus", "a:blur", "b:focus", "b:blur", "c:focus"}));
    EXPECT_EQ(GetFocus(), root_->Handle());

    EXPECT_EQ(SendMessageW(root_->Handle(), WM_GETDLGCODE, 0, 0), 133);
    SendMessageW(root_->Handle(), WM_KEYDOWN, 'X', 0);
    SendMessageW(root_->Handle(), WM_CHAR, 'x', 0);
    // 'X' has the key code 88; the key and the character arrive as separate messages.
    EXPECT_EQ(Take(), (Log{"c:key88", "c:charx"}));
    c->SetEnabled(false);
    // c still has the focus but is disabled, so the key is not taken.
    EXPECT_FALSE(controller->ProcessMessage(key));
}

TEST_F(SceneController, TabPressedOnTheKeyboardMovesTheFocusAndReachesNoControl) {
    a->MakeFocusable();
    b->MakeFocusable();
    // Injected keys go to the window with the system focus, so the scene needs it before the first
    // press.
    root_->SetFocus();
    PumpMessages();
    ASSERT_EQ(GetFocus(), root_->Handle());
    // The application's loop: keys are pre-translated before they are dispatched.
    auto press = [&](UINT vk, char32_t text) {
        backend_->InjectKey(vk, true, text);
        backend_->InjectKey(vk, false);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A key taken here is neither translated nor dispatched, which is why Tab leaves no
            // key or char entry in the log. 'K' (75) is not taken and produces both.
            if (vcl::PreTranslateKeyMessage(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    press(VK_TAB, U'\t');
    EXPECT_EQ(RUKController()->FocusedControl(), a);
    press(VK_TAB, U'\t');
    EXPECT_EQ(RUKController()->FocusedControl(), b);
    press('K', U'k');
    EXPECT_EQ(Take(), (Log{"a:focus", "a:blur", "b:focus", "b:key75", "b:chark"}));
}

TEST_F(SceneController, TheWindowLosingTheFocusKeepsTheFocusedControlForItsReturn) {
    a->MakeFocusable();
    Click(TPoint(12, 12));
    EXPECT_EQ(RUKController()->FocusedControl(), a) << "a press focuses a focusable control";
    Take();
    TMessage m;
    m.Msg = WM_KILLFOCUS;
    EXPECT_TRUE(controller->ProcessMessage(m));
    // Losing the window focus really blurs the control; it is only remembered in
    // PrevFocusedControl, which is emptied again once the focus comes back.
    EXPECT_EQ(RUKController()->FocusedControl(), nullptr);
    EXPECT_EQ(controller->PrevFocusedControl(), a);
    m.Msg = WM_SETFOCUS;
    EXPECT_TRUE(controller->ProcessMessage(m));
    EXPECT_EQ(RUKController()->FocusedControl(), a);
    EXPECT_EQ(controller->PrevFocusedControl(), nullptr);
    EXPECT_EQ(Take(), (Log{"a:blur", "a:focus"}));

    // A remembered control that goes away is forgotten.
    m.Msg = WM_KILLFOCUS;
    controller->ProcessMessage(m);
    // Deleted while the controller remembers it. A pointer kept here would make the next
    // WM_SETFOCUS focus a destroyed object.
    delete a;
    a = nullptr;
    EXPECT_EQ(controller->PrevFocusedControl(), nullptr);
    m.Msg = WM_SETFOCUS;
    controller->ProcessMessage(m);
    EXPECT_EQ(RUKController()->FocusedControl(), nullptr);
}

TEST_F(SceneController, TheWheelGoesToTheActiveControlElseTheOneUnderThePointer) {
    auto wheel = [&](int delta, TPoint client) {
        // Wheel messages carry screen coordinates, unlike button messages, hence the 100. The
        // delta goes through short and WORD to keep its sign within 16 bits: -120 is packed as
        // 65416.
        const LPARAM screen = MAKELPARAM(WORD(100 + client.X), WORD(100 + client.Y));
        return SendMessageW(root_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(delta))), screen);
    };
    // The pointer has not been moved yet, so no control is active and the point in the message
    // decides.
    EXPECT_EQ(wheel(120, TPoint(55, 12)), 1);
    EXPECT_EQ(Take(), (Log{"b:wheel120@55,12"}));
    b->TakesWheel = false;
    // A control that refuses the wheel is still asked, but the message then goes on to the window,
    // whose own answer is returned.
    EXPECT_NE(wheel(-120, TPoint(55, 12)), 1);
    EXPECT_EQ(Take(), (Log{"b:wheel-120@55,12"}));
    // Hovering a, the wheel goes to a wherever the point is.
    MoveTo(TPoint(15, 12));
    Take();
    EXPECT_EQ(wheel(120, TPoint(55, 12)), 1);
    EXPECT_EQ(Take(), (Log{"a:wheel120@55,12"}));
}

TEST_F(SceneController, HintsComeFromTheControlAtTheHitPointAndHideAfterFivePixels) {
    a->Hint = u"Play";
    THintInfo info;
    info.CursorPos = TPoint(12, 12);
    // For CM_HINTSHOW a zero result means that the hint may be shown.
    EXPECT_TRUE(SendMessageW(root_->Handle(), CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) == 0);
    EXPECT_EQ(info.HintStr, u"Play");
    EXPECT_EQ(info.HintData, static_cast<void*>(a));
    ASSERT_TRUE(info.HintWindowClass);
    EXPECT_EQ(controller->HintPosition(), TPoint(12, 12));

    // A disabled control still shows its hint.
    b->Hint = u"Next";
    b->SetEnabled(false);
    TMessage m;
    m.Msg = CM_HINTSHOW;
    m.LParam = reinterpret_cast<LPARAM>(&info);
    info.CursorPos = TPoint(55, 12);
    EXPECT_TRUE(controller->ProcessMessage(m));
    EXPECT_EQ(info.HintStr, u"Next");
    info.CursorPos = TPoint(100, 80);
    EXPECT_FALSE(controller->ProcessMessage(m)) << "no control, no hover control";

    // The application's hint machinery: the hint shows where the pointer rests, and moving 4
    // pixels from there keeps it, 5 hide it.
    THintManager hints;
    vcl::SetHintManager(&hints);
    // A short pause lets the hint appear within the few ticks the loop below allows.
    hints.SetHintPause(10);
    root_->SetShowHint(true);
    struct Move {
        int dx;
        bool shown;
    } moves[] = {{4, true}, {5, false}};
    for (const Move& mv : moves) {
        SCOPED_TRACE(mv.dx);
        // Going off the controls first hides the last round's hint and starts a new hover, so each
        // round measures from (12, 12). Both end points, 16 and 17, are still inside a, so it is
        // the distance that hides the hint and not leaving the control.
        MoveTo(TPoint(100, 80));
        MoveTo(TPoint(12, 12));
        for (int i = 0; i < 10 && !hints.HintShowing(); ++i)
            Tick();
        ASSERT_TRUE(hints.HintShowing());
        EXPECT_EQ(hints.HintWindow()->HintText(), u"Play");
        EXPECT_TRUE(rtl::As<TRUKSkinHint>(hints.HintWindow())) << "in the skin's hint window";
        EXPECT_EQ(controller->HintPosition(), TPoint(12, 12));
        MoveTo(TPoint(12 + mv.dx, 12));
        EXPECT_EQ(hints.HintShowing(), mv.shown);
    }
    hints.CancelHint();
    // hints is a local object, so the global pointer to it has to be cleared before the test
    // returns.
    vcl::SetHintManager(nullptr);
}

TEST_F(SceneController, DropsGoToTheTargetUnderThePointer) {
    TVUXDropTargetHook* hook = TVUXDropTargetHookManager::Find(root_.get());
    ASSERT_NE(hook, nullptr);
    auto data = std::make_unique<TVUXDropSource>(ComPtr<IUnknown>());
    // The effect is both input and output: a refusal overwrites it with none, so it is set to copy
    // again before a call whose answer is checked.
    DWORD effect = DROPEFFECT_COPY;
    // The hook takes screen points, so the window's position is added to the scene's.
    auto at = [](int x, int y) { return POINTL{100 + x, 100 + y}; };
    hook->DragEnter(data.get(), 0, at(12, 12), &effect);
    hook->DragOver(0, at(12, 12), &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(controller->DropTargetObject(), a);
    // Over b: a is left, b entered; b refuses.
    b->AllowDrop = false;
    effect = DROPEFFECT_COPY;
    // Leaving a's rectangle ends the drag over the scene's target; the next over enters it again.
    for (int i = 0; i < 2; ++i) {
        effect = DROPEFFECT_COPY;
        hook->DragOver(0, at(55, 12), &effect);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    }
    // Nothing there takes drops: none allowed.
    effect = DROPEFFECT_COPY;
    hook->DragOver(0, at(100, 80), &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    EXPECT_EQ(controller->DropTargetObject(), nullptr);
    effect = DROPEFFECT_COPY;
    hook->DragOver(0, at(165, 15), &effect);
    hook->Drop(data.get(), 0, at(165, 15), &effect);
    // A drop ends the drag: the target is told of the drop, then left, and no longer remembered.
    EXPECT_EQ(controller->DropTargetObject(), nullptr);

    // Each target is entered once, told of every move and left before the next is entered.
    Log events = Take();
    Log collapsed;
    for (const std::string& e : events)
        if (collapsed.empty() || collapsed.back() != e) collapsed.push_back(e);
    EXPECT_EQ(collapsed, (Log{"a:dropenter", "a:dropover", "a:dropleave", "b:dropenter", "b:dropover",
                              "b:dropleave", "c:dropenter", "c:dropover", "c:drop@165,15", "c:dropleave"}));
}

TEST_F(SceneController, ASceneTakingDropsGetsThoseNoItemTakes) {
    root_->TakesDrops = true;
    TVUXDropTargetHook* hook = TVUXDropTargetHookManager::Find(root_.get());
    auto data = std::make_unique<TVUXDropSource>(ComPtr<IUnknown>());
    DWORD effect = DROPEFFECT_COPY;
    // Screen point (200, 180) is scene point (100, 80), where no control lies.
    hook->DragEnter(data.get(), 0, POINTL{200, 180}, &effect);
    hook->DragOver(0, POINTL{200, 180}, &effect);
    EXPECT_EQ(controller->DropTargetObject(), root_.get());
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    // One call is enough to change targets here, because the point on a is also within the scene.
    // The log shows the scene being left before a is entered.
    hook->DragOver(0, POINTL{112, 112}, &effect);
    EXPECT_EQ(controller->DropTargetObject(), a) << "an item that takes drops comes first";
    hook->DragLeave();
    EXPECT_EQ(Take(), (Log{"scene:dropenter", "scene:dropover", "scene:dropleave", "a:dropenter",
                           "a:dropover", "a:dropleave"}));
}

TEST_F(SceneController, DraggingNearTheEdgeScrollsTheDropTarget) {
    TVUXDropTargetHook* hook = TVUXDropTargetHookManager::Find(root_.get());
    auto data = std::make_unique<TVUXDropSource>(ComPtr<IUnknown>());
    DWORD effect = DROPEFFECT_COPY;
    hook->DragEnter(data.get(), 0, POINTL{112, 112}, &effect);
    hook->DragOver(0, POINTL{112, 112}, &effect);
    Take();
    // The target rectangle is a's: its top rows scroll up, fast at the very edge.
    effect = DROPEFFECT_COPY;
    // a covers the screen rows 110 to 119, so 110 is its very first row.
    hook->DragOver(0, POINTL{112, 110}, &effect);
    Log events;
    // The raw log is taken because Take would merge the four equal lineup entries of this single
    // call into one.
    events.swap(log);
    EXPECT_EQ(std::count(events.begin(), events.end(), "a:lineup"), 4);
    EXPECT_EQ(std::count(events.begin(), events.end(), "a:linedown"), 0);
    hook->DragLeave();
    EXPECT_EQ(Take(), (Log{"a:dropleave"}));
}

TEST_F(SceneController, TheHoverControlsCursorIsSetOverTheClientAreaOnly) {
    a->SetCursor(crHandPoint);
    TMessage m;
    m.Msg = WM_SETCURSOR;
    m.WParam = reinterpret_cast<WPARAM>(root_->Handle());
    // The low word is the part of the window that was hit, the high word the mouse message behind
    // the request.
    m.LParam = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    EXPECT_FALSE(controller->ProcessMessage(m)) << "no hover control";
    MoveTo(TPoint(15, 12));
    EXPECT_TRUE(controller->ProcessMessage(m));
    // A result of 1 tells the system that the cursor is already set, so the default handling does
    // not replace it.
    EXPECT_EQ(m.Result, 1);
    TMessage caption = m;
    caption.LParam = MAKELPARAM(HTCAPTION, WM_MOUSEMOVE);
    // The pointer is still over a, so only the hit code makes the difference.
    EXPECT_FALSE(controller->ProcessMessage(caption));
    MoveTo(TPoint(55, 12));
    EXPECT_FALSE(controller->ProcessMessage(m)) << "b has no cursor of its own";
}

TEST_F(SceneController, ScrollMessagesGoToTheActiveControl) {
    TMessage m;
    m.Msg = WM_VSCROLL;
    m.WParam = SB_LINEDOWN;
    // Nothing is hovered yet, so there is no active control to scroll and the message is left to
    // the window.
    EXPECT_FALSE(controller->ProcessMessage(m));
    MoveTo(TPoint(15, 12));
    Take();
    EXPECT_TRUE(controller->ProcessMessage(m));
    EXPECT_EQ(Take(), (Log{"a:linedown"}));
}

} // namespace scenecontrollertest
