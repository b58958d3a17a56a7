// Menus, actions and shortcuts, headless: shortcut texts, radio groups, action links, idle
// updates on the fake clock, the shortcut chain of a key-down and the standard edit actions on
// a small edit window of the test's own.

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/ShortCutChain.h"
#include "platform/vcl/ShortCuts.h"
#include "platform/vcl/StdActns.h"
#include "platform/vcl/tests/TestRoot.h"

#include "platform/rtl/TypInfo.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcl_actions_menus_test {

namespace {

// Checks the menu, action and shortcut classes in two ways: the plain tests build objects in
// memory, while those on the fixture create windows on a headless backend and drive them with
// injected keys, a fake clock and a message pump. Event handlers append short texts to a log and
// the key box records key messages, so a test compares both what ran and in which order. Key
// names, menu engine, form keys query and the current edit window are process-wide, so each is put
// back after use, or later tests would read it.
constexpr int X0 = 3000, Y0 = 2000;

class KeyBox : public TWinControl {
public:
    explicit KeyBox(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }
    std::vector<UINT> seen; // WM_KEYDOWN and WM_CHAR that reached the control
    void Dispatch(TMessage& m) override {
        // Recorded before the base class handles the message, so the log shows what arrived, not
        // what was done with it. The key-down of Ctrl itself is left out: Press sends it ahead of
        // each combination, and Ctrl+5 would otherwise show two WM_KEYDOWN entries.
        if ((m.Msg == WM_KEYDOWN && m.WParam != VK_CONTROL) || m.Msg == WM_CHAR) seen.push_back(m.Msg);
        TWinControl::Dispatch(m);
    }
};

// Collects events as texts in the order they fire. The methods are bound to event properties by
// pointer, so a log has to be alive whenever an event bound to it fires.
struct Log {
    std::vector<std::string> lines;
    // Narrows the UTF-16 name unit by unit, which is correct only for the ASCII names used here. A
    // null sender or one that is no component gives "?".
    static std::string Name(TObject* s) {
        auto* c = dynamic_cast<TComponent*>(s);
        return c ? std::string(c->Name().begin(), c->Name().end()) : std::string("?");
    }
    void Clicked(TObject* s) { lines.push_back("click " + Name(s)); }
    void Executed(TObject* s) { lines.push_back("execute " + Name(s)); }
    void Updated(TObject* s) { lines.push_back("update " + Name(s)); }
    void Popped(TObject* s) { lines.push_back("popup " + Name(s)); }
    // The key comes by reference, and setting it to 0 is how a preview handler says that it took
    // the key.
    void PreviewKey(TObject*, Word& key, TShiftState) {
        lines.push_back("preview " + std::to_string(key));
        if (key == takenByPreview) key = 0;
    }
    void FormShortCut(TMessage& m, bool& handled) {
        // Holding Ctrl is a key-down of its own; without this test each combination would also log
        // "form 17".
        if (m.WParam == VK_CONTROL) return;
        lines.push_back("form " + std::to_string(m.WParam));
        handled = m.WParam == takenByForm;
    }
    // 0 in either field means that no key is taken; the chain test sets both.
    Word takenByPreview = 0;
    WPARAM takenByForm = 0;
};

class MenusActions : public ::testing::Test {
protected:
    // Both setters return what was installed before, which TearDown hands back.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
    }
    void TearDown() override {
        // Goes first because the query a test installs captures locals of the test body by
        // reference, and those are gone by now.
        vcl::SetFormKeysQuery(nullptr);
        // The form is destroyed while the headless backend and the fake clock are still installed,
        // and the pump after it drains what that left queued, so nothing carries over into the
        // next test.
        root_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Handles what is queued and returns once the queue is empty; it never waits. Timed work
    // therefore needs the clock advanced first.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A key taken as a shortcut skips both translation and dispatch, so the focused window
            // gets no WM_KEYDOWN for it.
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Presses a key with Ctrl held (or not), as the keyboard would.
    void Press(UINT vk, bool ctrl, char32_t text = 0) {
        if (ctrl) headless_->InjectKey(VK_CONTROL, true);
        headless_->InjectKey(vk, true, text);
        headless_->InjectKey(vk, false);
        if (ctrl) headless_->InjectKey(VK_CONTROL, false);
        Pump();
    }
    // The fixture owns the form, and components created with it as owner go with it in TearDown.
    // The form stays hidden until the test calls Show.
    TestRoot* MakeRoot() {
        root_ = std::make_unique<TestRoot>();
        root_->SetName(u"form");
        root_->SetBounds(X0, Y0, 300, 200);
        return root_.get();
    }
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TestRoot> root_;
};

// ---- Shortcut texts ----

TEST(ShortCuts, TextsRoundTripForATableOfKeys) {
    struct Case {
        TShortCut sc;
        const char16_t* text;
    };
    // The written order is Shift, Ctrl, Alt, whatever order the set was given in. "Ctrl+Num +" and
    // "Ctrl+=" show that a reader cannot simply split at each plus sign: in the first one the key
    // name ends in a plus itself. Digits of the number pad keep texts apart from the main row,
    // "Num 5" against "5".
    const Case cases[] = {
        {ShortCut('A', {ssCtrl}), u"Ctrl+A"},
        {ShortCut('S', {ssCtrl, ssShift}), u"Shift+Ctrl+S"},
        {ShortCut(VK_F1, {}), u"F1"},
        {ShortCut(VK_F12, {ssAlt}), u"Alt+F12"},
        {ShortCut(VK_F24, {}), u"F24"},
        {ShortCut('0', {ssShift, ssCtrl, ssAlt}), u"Shift+Ctrl+Alt+0"},
        {ShortCut(VK_DELETE, {}), u"Del"},
        {ShortCut(VK_INSERT, {ssShift}), u"Shift+Ins"},
        {ShortCut(VK_BACK, {ssAlt}), u"Alt+BkSp"},
        {ShortCut(VK_RETURN, {ssCtrl}), u"Ctrl+Enter"},
        {ShortCut(VK_ESCAPE, {}), u"Esc"},
        {ShortCut(VK_SPACE, {ssCtrl}), u"Ctrl+Space"},
        {ShortCut(VK_PRIOR, {}), u"PgUp"},
        {ShortCut(VK_NEXT, {}), u"PgDn"},
        {ShortCut(VK_LEFT, {ssCtrl}), u"Ctrl+Left"},
        {ShortCut(VK_DOWN, {}), u"Down"},
        {ShortCut(VK_NUMPAD0 + 5, {}), u"Num 5"},
        {ShortCut(VK_ADD, {ssCtrl}), u"Ctrl+Num +"},
        {ShortCut(VK_OEM_PLUS, {ssCtrl}), u"Ctrl+="},
        {ShortCut(VK_OEM_COMMA, {}), u","},
        {ShortCut(VK_MEDIA_PLAY_PAUSE, {}), u"Play/Pause"},
    };
    for (const Case& c : cases) {
        // Both directions are checked against the literal, so an error made the same way in
        // writing and reading would still show.
        EXPECT_EQ(ShortCutToText(c.sc), c.text);
        EXPECT_EQ(TextToShortCut(c.text), c.sc)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
    // Case and modifier order do not matter when reading; nonsense reads as none.
    EXPECT_EQ(TextToShortCut(u"ctrl+shift+s"), ShortCut('S', {ssCtrl, ssShift}));
    EXPECT_EQ(TextToShortCut(u""), scNone);
    // A modifier without a key is no shortcut, and an unknown key name voids the whole text
    // instead of leaving just the modifier.
    EXPECT_EQ(TextToShortCut(u"Ctrl+"), scNone);
    EXPECT_EQ(TextToShortCut(u"Ctrl+Nothing"), scNone);
    EXPECT_EQ(ShortCutToText(scNone), u"");
    Word key = 0;
    TShiftState shift;
    ShortCutToKey(ShortCut('Q', {ssAlt, ssShift}), key, shift);
    EXPECT_EQ(key, 'Q');
    EXPECT_EQ(shift, (TShiftState{ssAlt, ssShift}));
}

TEST(ShortCuts, LanguageNamesReplaceTheBuiltInOnesAndStoredTextsStillRead) {
    // Starts from the default names and replaces three of them; Alt is left as it was, hence
    // "Alt+X" below. Modifier names carry their own plus sign.
    vcl::ShortCutKeyNames german;
    german.Ctrl = u"Strg+";
    german.Shift = u"Umschalt+";
    german.Keys[VK_DELETE] = u"Entf";
    vcl::SetShortCutKeyNames(german);
    EXPECT_EQ(ShortCutToText(ShortCut(VK_DELETE, {ssCtrl, ssShift})), u"Umschalt+Strg+Entf");
    EXPECT_EQ(TextToShortCut(u"Strg+Entf"), ShortCut(VK_DELETE, {ssCtrl}));
    // The built-in names are still read while the German ones are set, so a text stored under one
    // language loads under another.
    EXPECT_EQ(TextToShortCut(u"Ctrl+Del"), ShortCut(VK_DELETE, {ssCtrl}));
    EXPECT_EQ(ShortCutToText(ShortCut('X', {ssAlt})), u"Alt+X");
    // The name table is shared by the whole process; the default one is set again so that later
    // tests get the English texts.
    vcl::SetShortCutKeyNames(vcl::ShortCutKeyNames{});
    EXPECT_EQ(ShortCutToText(ShortCut(VK_DELETE, {ssCtrl})), u"Ctrl+Del");
}

// ---- Menu items ----

TEST(Menus, RadioItemsOfAGroupAreExclusive) {
    TPopupMenu menu(nullptr);
    // The menu owns each item as a component, so items are freed with it. Group and radio flag are
    // set before any item is checked, since checking is what applies the exclusion.
    auto add = [&](const char16_t* name, Byte group, bool radio) {
        auto* item = new TMenuItem(&menu);
        item->SetName(name);
        item->SetCaption(name);
        item->SetGroupIndex(group);
        item->SetRadioItem(radio);
        menu.Items()->Add(item);
        return item;
    };
    TMenuItem* a = add(u"a", 1, true);
    TMenuItem* b = add(u"b", 1, true);
    TMenuItem* c = add(u"c", 2, true);
    TMenuItem* plain = add(u"plain", 1, false);
    plain->SetChecked(true);
    a->SetChecked(true);
    c->SetChecked(true);
    // Checking b must clear only a: c is in group 2, and plain has group 1 but is no radio item.
    b->SetChecked(true);
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_TRUE(c->Checked()) << "another group is left alone";
    EXPECT_TRUE(plain->Checked()) << "a plain item is not in the radio group";
    // A click on an auto-checked radio item checks it; on the checked one it stays checked.
    a->SetAutoCheck(true);
    a->Click();
    EXPECT_TRUE(a->Checked());
    EXPECT_FALSE(b->Checked());
    a->Click();
    EXPECT_TRUE(a->Checked());
    // Moving a checked item into the group's menu level unchecks the others there.
    auto* sub = new TMenuItem(&menu);
    auto* d = new TMenuItem(&menu);
    d->SetRadioItem(true);
    d->SetGroupIndex(1);
    // With no parent yet, d has no neighbours to uncheck. The exclusion is applied when it joins a
    // level: nothing happens under sub, but in the root menu a is in the same group and loses its
    // check.
    d->SetChecked(true);
    sub->Add(d);
    EXPECT_TRUE(a->Checked()) << "a submenu is another level";
    sub->Remove(d);
    menu.Items()->Add(d);
    EXPECT_FALSE(a->Checked());
}

TEST(Menus, TreeEditingFindAndErrors) {
    TPopupMenu menu(nullptr);
    TMenuItem* root = menu.Items();
    auto* file = NewItem(u"&File", scNone, false, true, nullptr, 0, u"file");
    auto* open = NewItem(u"&Open…", ShortCut('O', {ssCtrl}), false, true, nullptr, 0, u"open");
    root->Add(file);
    file->Add(open);
    auto* help = NewItem(u"Help", scNone, false, true, nullptr, 0, u"help");
    // Inserting in front shifts file from index 0 to 1.
    root->Insert(0, help);
    EXPECT_EQ(root->IndexOf(file), 1);
    EXPECT_EQ(root->Find(u"file"), file);
    EXPECT_EQ(root->Find(u"nothing"), nullptr);
    // The search goes down the tree: open is a child of file, not of the root.
    EXPECT_EQ(menu.FindItem(ShortCut('O', {ssCtrl}), fkShortCut), open);
    EXPECT_EQ(menu.FindItem(open->Command(), fkCommand), open);
    EXPECT_NE(open->Command(), file->Command());
    EXPECT_EQ(open->GetParentMenu(), &menu);
    // An item has at most one parent, so adding open a second time throws. The next line would
    // also make file a child of its own child.
    EXPECT_THROW(root->Add(open), EMenuError);
    EXPECT_THROW(open->Add(file), EMenuError);
    // Held by a smart pointer because the failed insert does not take the item. Index 9 is past
    // the end of a root with two items.
    std::unique_ptr<TMenuItem> line(NewLine());
    EXPECT_THROW(root->Insert(9, line.get()), EMenuError);
    EXPECT_THROW(root->Items(5), EMenuError);
    // Index 0 is help. Delete only detaches the item, which is why the test frees it itself.
    root->Delete(0);
    EXPECT_EQ(root->Count(), 1);
    delete help;
    // Freeing an item frees its children and leaves its parent.
    delete file;
    EXPECT_EQ(root->Count(), 0);
    // The lookup must not find the freed child by its old shortcut.
    EXPECT_EQ(menu.FindItem(ShortCut('O', {ssCtrl}), fkShortCut), nullptr);
}

// Records the menu and position it is given and returns true at once, so Popup can be tested
// without showing anything.
class FakeEngine : public IMenuEngine {
public:
    bool Popup(TPopupMenu* menu, TPoint pt) override {
        shown = menu;
        at = pt;
        return true;
    }
    TPopupMenu* shown = nullptr;
    TPoint at;
};

TEST(Menus, PopupHandsTheMenuToTheEngineAfterTidyingIt) {
    TPopupMenu menu(nullptr);
    menu.SetName(u"menu");
    Log log;
    menu.OnPopup = TNotifyEvent(&log, &Log::Popped);
    TMenuItem* root = menu.Items();
    for (const char16_t* c : {u"-", u"Play", u"-", u"-", u"Pause", u"Pause all", u"-"})
        root->Add(NewItem(c, scNone, false, true, nullptr, 0, u""));
    // No engine: nothing happens, and the result says so.
    ASSERT_EQ(vcl::MenuEngine(), nullptr);
    EXPECT_FALSE(menu.Popup(10, 20));
    EXPECT_TRUE(log.lines.empty());

    FakeEngine engine;
    vcl::SetMenuEngine(&engine);
    EXPECT_TRUE(menu.Popup(10, 20));
    // The engine is a local object and the global pointer must not outlive it.
    vcl::SetMenuEngine(nullptr);
    EXPECT_EQ(engine.shown, &menu);
    EXPECT_EQ(engine.at, Point(10, 20));
    // One entry after two calls: the call without an engine did not fire OnPopup.
    EXPECT_EQ(log.lines, std::vector<std::string>{"popup menu"});
    std::vector<bool> visible;
    for (Integer i = 0; i < root->Count(); ++i)
        visible.push_back(root->Items(i)->Visible());
    // Separators that separate nothing are hidden: the leading one at index 0, the second of the
    // pair at index 3 and the trailing one at index 6. They stay in the menu, so indexes do not
    // move.
    EXPECT_EQ(visible, (std::vector<bool>{false, true, true, false, true, true, false}));
    // Each caption gets the first letter still free as its hotkey: Play takes P, Pause finds P
    // used and takes A, and "Pause all" finds both used and takes U.
    EXPECT_EQ(root->Items(1)->Caption(), u"&Play");
    EXPECT_EQ(root->Items(4)->Caption(), u"P&ause");
    EXPECT_EQ(root->Items(5)->Caption(), u"Pa&use all");
    bool listed = false;
    for (Integer i = 0; i < PopupList().Count(); ++i)
        listed = listed || PopupList().Items(i) == &menu;
    EXPECT_TRUE(listed);
}

// ---- Actions ----

TEST(Actions, LinkedClientsFollowTheActionUntilTheyDiffer) {
    TActionList list(nullptr);
    auto* action = new TAction(&list);
    action->SetName(u"play");
    action->SetActionList(&list);
    action->SetCaption(u"Play");
    action->SetShortCut(ShortCut('P', {ssCtrl}));
    Log log;
    action->OnExecute = TNotifyEvent(&log, &Log::Executed);
    TPopupMenu menu(nullptr);
    auto* item = new TMenuItem(&menu);
    item->SetName(u"item");
    menu.Items()->Add(item);
    // Linking copies the action's current values into the item; later changes to the action are
    // passed on property by property.
    item->SetAction(action);
    EXPECT_EQ(item->Caption(), u"Play");
    EXPECT_EQ(item->ShortCut(), ShortCut('P', {ssCtrl}));
    action->SetCaption(u"Pause");
    action->SetEnabled(false);
    EXPECT_EQ(item->Caption(), u"Pause");
    EXPECT_FALSE(item->Enabled());
    // The item's own caption no longer follows.
    item->SetCaption(u"Mine");
    action->SetCaption(u"Stop");
    EXPECT_EQ(item->Caption(), u"Mine");
    // Only the caption came loose; Enabled still follows the action.
    action->SetEnabled(true);
    EXPECT_TRUE(item->Enabled());
    // The log names the action, not the item: OnExecute gets the action as its sender.
    item->Click();
    EXPECT_EQ(log.lines, std::vector<std::string>{"execute play"});
    // An action checked in a group unchecks the others of its list.
    auto* other = new TAction(&list);
    other->SetActionList(&list);
    action->SetGroupIndex(3);
    other->SetGroupIndex(3);
    action->SetChecked(true);
    other->SetChecked(true);
    EXPECT_FALSE(action->Checked());
    // The item never had its check set directly; it follows the action, which lost its check to
    // the other one.
    EXPECT_FALSE(item->Checked());
    // The item forgets a freed action.
    delete action;
    EXPECT_EQ(item->Action(), nullptr);
    item->Click();
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(MenusActions, ControlsTakeTheirActionsStateAndClick) {
    TestRoot* root = MakeRoot();
    auto* box = new KeyBox(root);
    box->SetParent(root);
    // This action is in no list; the link to the control is enough to pass on state and clicks.
    TAction action(nullptr);
    action.SetName(u"act");
    action.SetCaption(u"Go");
    action.SetHint(u"Goes");
    Log log;
    action.OnExecute = TNotifyEvent(&log, &Log::Executed);
    box->SetAction(&action);
    EXPECT_EQ(box->Caption(), u"Go");
    EXPECT_EQ(box->Hint(), u"Goes");
    action.SetEnabled(false);
    EXPECT_FALSE(box->Enabled());
    action.SetEnabled(true);
    box->Click();
    EXPECT_EQ(log.lines, std::vector<std::string>{"execute act"});
    box->SetAction(nullptr);
    box->Click();
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(MenusActions, IdleUpdatesWaitForTheUpdateDelay) {
    TestRoot* root = MakeRoot();
    auto* list = new TActionList(root);
    auto* action = new TAction(root);
    action->SetName(u"act");
    action->SetActionList(list);
    Log log;
    action->OnUpdate = TNotifyEvent(&log, &Log::Updated);
    auto* box = new KeyBox(root);
    box->SetParent(root);
    box->SetAction(action);
    // The updater asks this function for the forms to update, so it needs no form of its own.
    TActionIdleUpdater updater([&] { return std::vector<TWinControl*>{root}; });
    // A form that does not show is not updated.
    updater.Idle();
    EXPECT_TRUE(log.lines.empty());
    root->Show();
    Pump();
    updater.Idle();
    EXPECT_EQ(log.lines.size(), 2u) << "delay 0: the control's action and the list's, at once";

    log.lines.clear();
    updater.SetUpdateDelay(200);
    updater.Idle();
    // Two idle turns must lead to one update round, so two lines are expected later and not four.
    updater.Idle(); // idle again before the delay passed: still one pending update
    Pump();
    EXPECT_TRUE(log.lines.empty());
    // At 199 of 200 ms nothing may run; one more millisecond makes the update due, and the next
    // pump carries it out.
    clock_.Advance(199);
    Pump();
    EXPECT_TRUE(log.lines.empty());
    clock_.Advance(1);
    Pump();
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_FALSE(updater.Pending());
    clock_.Advance(1000);
    Pump();
    EXPECT_EQ(log.lines.size(), 2u) << "no idle turn, no update";

    log.lines.clear();
    // A negative delay turns idle updates off.
    updater.SetUpdateDelay(-1);
    updater.Idle();
    clock_.Advance(1000);
    Pump();
    EXPECT_TRUE(log.lines.empty());
}

// ---- The shortcut chain ----

TEST_F(MenusActions, ShortCutsGoThroughPreviewControlMenusAndActionsAndRunOnce) {
    TestRoot* root = MakeRoot();
    auto* box = new KeyBox(root);
    box->SetName(u"box");
    box->SetBounds(10, 10, 50, 20);
    box->SetParent(root);
    Log log;
    // The control's popup menu has Ctrl+1; the form's own menu Ctrl+2 and Ctrl+3; the action
    // list Ctrl+3 (the menu comes first) and Ctrl+4; the preview takes F5, the form's OnShortCut F6.
    auto* own = new TPopupMenu(root);
    auto* ownItem =
        NewItem(u"One", ShortCut('1', {ssCtrl}), false, true, TNotifyEvent(&log, &Log::Clicked), 0, u"one");
    own->Items()->Add(ownItem);
    box->SetPopupMenu(own);
    // Owner root is all that ties this menu to the form here; it is not assigned to any property.
    // The action list below is in the same position.
    auto* formMenu = new TMainMenu(root);
    formMenu->Items()->Add(
        NewItem(u"Two", ShortCut('2', {ssCtrl}), false, true, TNotifyEvent(&log, &Log::Clicked), 0, u"two"));
    formMenu->Items()->Add(NewItem(u"Three", ShortCut('3', {ssCtrl}), false, true,
                                   TNotifyEvent(&log, &Log::Clicked), 0, u"three"));
    auto* list = new TActionList(root);
    for (auto [name, key] : {std::pair{u"a3", '3'}, std::pair{u"a4", '4'}, std::pair{u"off", '5'}}) {
        auto* a = new TAction(root);
        a->SetName(name);
        a->SetShortCut(ShortCut(Word(key), {ssCtrl}));
        a->OnExecute = TNotifyEvent(&log, &Log::Executed);
        a->SetActionList(list);
        // Only the action on Ctrl+5 has an update handler; it is index 2 of the list, which the
        // disabled case below relies on.
        if (key == '5') a->OnUpdate = TNotifyEvent(&log, &Log::Updated);
    }
    // Tells the key chain which form a control belongs to, whether that form previews keys and
    // which OnShortCut handler it has.
    vcl::SetFormKeysQuery([&](TWinControl*) {
        vcl::FormKeys keys;
        keys.form = root;
        keys.keyPreview = true;
        keys.onShortCut = vcl::TShortCutEvent(&log, &Log::FormShortCut);
        return keys;
    });
    root->OnKeyDown = TKeyEvent(&log, &Log::PreviewKey);
    // VK_F4 is 115, so preview takes 116 (F5) and the form's handler 117 (F6).
    log.takenByPreview = (VK_F4 + 1);
    log.takenByForm = (VK_F4 + 2);
    root->Show();
    box->SetFocus();
    Pump();
    ASSERT_TRUE(box->Focused());

    // Presses one key and returns the events it caused, joined by commas. Preview lines are
    // dropped except for F5, because preview sees other keys too and would clutter each result.
    auto run = [&](UINT vk, bool ctrl) {
        log.lines.clear();
        box->seen.clear();
        Press(vk, ctrl, ctrl ? 0 : U'x');
        std::string out;
        for (auto& l : log.lines)
            if (l.rfind("preview", 0) != 0 || vk == (VK_F4 + 1)) out += (out.empty() ? "" : ", ") + l;
        return out;
    };
    // There is no "form 49" entry: the control's own popup menu is asked before the form's
    // OnShortCut.
    EXPECT_EQ(run('1', true), "click one");
    EXPECT_TRUE(box->seen.empty()) << "a key taken as a shortcut never reaches the control";
    EXPECT_EQ(run('2', true), "form 50, click two");
    // The menu and action a3 share Ctrl+3; the menu comes first and ends the chain, so the action
    // does not run as well.
    EXPECT_EQ(run('3', true), "form 51, click three");
    EXPECT_EQ(run('4', true), "form 52, execute a4");
    // Zeroing the key in preview ends the chain before OnShortCut, so no "form 116" follows.
    EXPECT_EQ(run((VK_F4 + 1), false), "preview 116");
    EXPECT_TRUE(box->seen.empty());
    EXPECT_EQ(run((VK_F4 + 2), false), "form 117");
    // A disabled action does not take its key: it goes on to the control.
    list->Actions(2)->OnUpdate = nullptr;
    static_cast<TAction*>(list->Actions(2))->SetEnabled(false);
    static_cast<TAction*>(list->Actions(2))->SetDisableIfNoHandler(false);
    EXPECT_EQ(run('5', true), "form 53");
    // No WM_CHAR, since the key was injected with Ctrl and without text.
    EXPECT_EQ(box->seen, std::vector<UINT>{WM_KEYDOWN});
    // A plain key reaches the control and types.
    EXPECT_EQ(run('Q', false), "form 81");
    EXPECT_EQ(box->seen, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
    // A disabled menu item does not take its key either.
    ownItem->SetEnabled(false);
    // With its item disabled, the popup menu passes Ctrl+1 on, and the form's handler now sees key
    // 49, which it did not in the first run.
    EXPECT_EQ(run('1', true), "form 49");
}

TEST_F(MenusActions, ContextMenuOfAControlGoesToTheEngine) {
    TestRoot* root = MakeRoot();
    auto* box = new KeyBox(root);
    box->SetBounds(10, 10, 50, 20);
    box->SetParent(root);
    auto* menu = new TPopupMenu(root);
    menu->Items()->Add(NewItem(u"Play", scNone, false, true, nullptr, 0, u"play"));
    box->SetPopupMenu(menu);
    root->Show();
    Pump();
    FakeEngine engine;
    vcl::SetMenuEngine(&engine);
    // WM_CONTEXTMENU carries screen coordinates: the box starts 10 pixels inside the form, so
    // 3020, 2015 lies on it. The engine must get the same point, not one relative to the control.
    SendMessageW(box->Handle(), WM_CONTEXTMENU, WPARAM(box->Handle()), PointToLParam(X0 + 20, Y0 + 15));
    vcl::SetMenuEngine(nullptr);
    EXPECT_EQ(engine.shown, menu);
    EXPECT_EQ(engine.at, Point(X0 + 20, Y0 + 15));
    EXPECT_EQ(menu->PopupComponent(), box);
    // The language files reach captions and hints through the published properties.
    TMenuItem* item = menu->Items()->Items(0);
    TAction action(nullptr);
    // Sets both properties by name through the type information, so a renamed or unpublished
    // property would fail here.
    for (TObject* o : std::initializer_list<TObject*>{item, &action}) {
        SetStrProp(o, GetPropInfo(o, u"Caption"), u"Abspielen");
        SetStrProp(o, GetPropInfo(o, u"Hint"), u"Spielt ab");
    }
    EXPECT_EQ(item->Caption(), u"Abspielen");
    EXPECT_EQ(action.Hint(), u"Spielt ab");
    item->SetAction(&action);
    EXPECT_EQ(GetObjectProp(item, GetPropInfo(item, u"Action")), &action);
}

// ---- Standard edit actions ----

// A small edit window: a selection, an undo flag and a text length, and a log of the edit
// messages it got.
struct FakeEdit {
    // A window procedure gets no object pointer, so it finds its state here. Only one such window
    // can be served at a time.
    static inline FakeEdit* current = nullptr;
    DWORD selStart = 0, selEnd = 0;
    bool canUndo = false;
    std::vector<UINT> got;
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        FakeEdit* e = current;
        switch (msg) {
        case WM_GETDLGCODE:
            // DLGC_HASSETSEL is how an edit control says that it understands EM_SETSEL.
            return DLGC_HASSETSEL | DLGC_WANTCHARS;
        case 0x00B0: // EM_GETSEL
            // Either pointer may be null. The result also packs both ends into 16 bits each: a
            // selection from 0 to 3 returns 0x30000.
            if (wp) *reinterpret_cast<DWORD*>(wp) = e->selStart;
            if (lp) *reinterpret_cast<DWORD*>(lp) = e->selEnd;
            return LRESULT(e->selStart | (e->selEnd << 16));
        case 0x00B1: // EM_SETSEL
            e->got.push_back(msg);
            e->selStart = DWORD(wp);
            // A negative end means the end of the text, so 0 and -1 on "hello" select 0 to 5.
            e->selEnd = lp < 0 ? DWORD(GetWindowTextLengthW(hwnd)) : DWORD(lp);
            return 0;
        case 0x00C6: // EM_CANUNDO
            return e->canUndo;
        case WM_CUT:
        case WM_COPY:
        case WM_PASTE:
        case WM_CLEAR:
        case WM_UNDO:
            // The edit commands are only logged. Text and selection stay as they are, so one
            // action does not disable the next.
            e->got.push_back(msg);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
};

TEST_F(MenusActions, EditActionsWorkOnTheFocusedEditWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &FakeEdit::Proc;
    wc.lpszClassName = u"MenusTestEdit";
    RegisterClassW(&wc);
    FakeEdit edit;
    // Set before the window exists, since its procedure reads this pointer.
    FakeEdit::current = &edit;
    TestRoot* root = MakeRoot();
    auto* other = new KeyBox(root);
    other->SetParent(root);
    root->Show();
    Pump();
    HWND hwnd = CreateWindowExW(0, u"MenusTestEdit", u"hello", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20,
                                root->Handle(), nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    // Declared before the actions, so it is destroyed after them.
    TActionList list(nullptr);
    TEditCut cut(nullptr);
    TEditCopy copy(nullptr);
    TEditPaste paste(nullptr);
    TEditSelectAll all(nullptr);
    TEditUndo undo(nullptr);
    TEditDelete del(nullptr);
    // This order fixes the slots of the vectors below: cut, copy, paste, select all, undo, delete.
    std::vector<TEditAction*> actions{&cut, &copy, &paste, &all, &undo, &del};
    for (TEditAction* a : actions)
        a->SetActionList(&list);
    auto enabled = [&] {
        // The enabled state is worked out from the focused window during an update, so it has to
        // be refreshed before it is read.
        list.UpdateActions();
        std::vector<bool> v;
        for (TEditAction* a : actions)
            v.push_back(a->Enabled());
        return v;
    };
    // A focused window that is no edit: all disabled.
    other->SetFocus();
    EXPECT_EQ(enabled(), std::vector<bool>(6, false));
    SetFocus(hwnd);
    // No selection, nothing to undo.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, true, false, false}));
    edit.selEnd = 3;
    edit.canUndo = true;
    EXPECT_EQ(enabled(), std::vector<bool>(6, true));
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | 0x0800); // ES_READONLY
    // On a read-only edit, only copy and select all are left, despite the selection and the undo
    // flag.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, true, false, false}));
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LONG_PTR(0x0800));
    for (TEditAction* a : actions)
        EXPECT_TRUE(a->Execute());
    // One message for each action, in list order; select all sends EM_SETSEL, the others their own
    // command.
    EXPECT_EQ(edit.got, (std::vector<UINT>{WM_CUT, WM_COPY, WM_PASTE, 0x00B1, WM_UNDO, WM_CLEAR}));
    EXPECT_EQ(edit.selEnd, 5u) << "select all selects the whole text";
    // Their shortcuts from the form's action list reach the focused edit.
    auto* formList = new TActionList(root);
    auto* formCopy = new TEditCopy(root);
    formCopy->SetShortCut(ShortCut('C', {ssCtrl}));
    formCopy->SetActionList(formList);
    edit.got.clear();
    Press('C', true);
    EXPECT_EQ(edit.got, std::vector<UINT>{WM_COPY});
    // An empty selection disables copy when its state is next updated; the test does not call that
    // update itself, so the key press has to bring it about.
    edit.selEnd = edit.selStart;
    edit.got.clear();
    Press('C', true);
    EXPECT_TRUE(edit.got.empty()) << "nothing selected: copy is disabled and does not run";
    // The window goes before its class, which cannot be unregistered while a window uses it. The
    // state pointer is cleared last because destroying the window still sends messages to the
    // procedure.
    DestroyWindow(hwnd);
    UnregisterClassW(u"MenusTestEdit", nullptr);
    FakeEdit::current = nullptr;
}

} // namespace

} // namespace vcl_actions_menus_test
