// Skinned popup menus headless on the fake clock: the menu engine's loop runs and the script's
// steps run from its idle turns, one per turn; the chosen item is clicked through the popup
// list's window after Popup has returned.

#include "runtime/controls/VUX.PopupMenu.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace popupmenutest {

// An item that decides when its parent's list is built whether it shows (as action adapters do).
class PopupTestShowItem : public TMenuItem, public IVUXMenuItem {
    ZOLV_INTERFACES(TMenuItem, IVUXMenuItem)
public:
    using TMenuItem::TMenuItem;
    // The value OnShow gives the item's visibility. The test changes this field rather than
    // Visible itself, because the next OnShow would overwrite Visible anyway.
    bool show = false;
    int asked = 0;
    // Counts the call, then sets Visible from show. The list being built must already see the
    // result: with show false the menu has one item in the first run, and after show turns true it
    // has two in the second.
    void OnShow() override {
        ++asked;
        SetVisible(show);
    }
};

// A window under the menu that counts the presses reaching it.
class PopupTestDesk : public BareRoot {
public:
    int presses = 0;

protected:
    // Counts a press of any button. Releases are not counted, so a whole click adds one.
    void MouseDown(TMouseButton, TShiftState, Integer, Integer) override { ++presses; }
};

// Runs a real menu loop under a script. Run stores the steps and calls Popup, which stays in the
// loop; Application->OnIdle calls Idle, which takes one step per turn until the keys or clicks in
// the steps end the menu. Popup then returns, but the chosen item's click is still waiting, so
// tests check the state after Run, call PumpMessages, and only then look at clicked.
struct PopupFixture : HeadlessRootTest<PopupTestDesk> {
    void SetUp() override {
        HeadlessRootTest::SetUp();
        // The desk fills the whole 1920 by 1080 screen, so a press outside the menu, such as the
        // one at (1500, 900), lands on it and is counted in presses.
        root_->SetBounds(0, 0, 1920, 1080);
        Show();
        SetActiveWindow(root_->Handle());
        popup = std::make_unique<TVUXPopup>(nullptr);
        previousIdle = Application->OnIdle;
        Application->OnIdle = TIdleEvent(this, &PopupFixture::Idle);
    }
    void TearDown() override {
        // The handler points at this fixture, so it comes off before the popup and the fixture go
        // away; a later idle turn would otherwise call into a dead object.
        Application->OnIdle = previousIdle;
        popup.reset();
        HeadlessRootTest::TearDown();
    }
    // Gives each item the recording handler Clicked and tag 0. An item that needs another handler
    // or tag has it replaced by the caller, as Recent and its children do.
    TMenuItem* Add(TMenuItem* parent, const char16_t* caption, TShortCut shortCut = 0) {
        return TMenuItemHelper::AddItem(
            parent, caption, shortCut, TNotifyEvent(static_cast<PopupFixture*>(this), &PopupFixture::Clicked),
            0);
    }
    // &Open (Ctrl+O), -, &Recent > (filled by its OnClick), &Disabled > (Sub), Hidden, &Shuffle
    // (auto check, checked), &Alpha and &Beta (radio items of group 1, Alpha on).
    void BuildMenu() {
        // Tests address these items by position: 0 Open, 1 separator, 2 Recent, 3 Disabled, 4
        // Hidden, 5 Shuffle, 6 Alpha, 7 Beta. Inserting an item here shifts the indices used in
        // the keyboard and drawing tests.
        TMenuItem* items = popup->Items();
        Add(items, u"&Open", ShortCut('O', TShiftState{ssCtrl}));
        TMenuItemHelper::AddSeparator(items);
        recent = Add(items, u"&Recent");
        // Replaces the Clicked handler that Add installed, so opening this sub-menu fills it and
        // leaves nothing in clicked.
        recent->OnClick = TNotifyEvent(static_cast<PopupFixture*>(this), &PopupFixture::FillRecent);
        // The placeholder makes Recent a parent before it is ever opened. Tag 1 marks it for
        // removal by FillRecent.
        Add(recent, u"(empty)")->SetTag(1);
        disabled = Add(items, u"&Disabled");
        Add(disabled, u"Sub");
        disabled->SetEnabled(false);
        Add(items, u"Hidden")->SetVisible(false);
        TMenuItem* shuffle = Add(items, u"&Shuffle");
        shuffle->SetAutoCheck(true);
        shuffle->SetChecked(true);
        for (const char16_t* c : {u"&Alpha", u"&Beta"}) {
            TMenuItem* r = Add(items, c);
            r->SetRadioItem(true);
            r->SetGroupIndex(1);
            r->SetAutoCheck(true);
        }
        items->Items(6)->SetChecked(true);
    }
    void FillRecent(TObject*) {
        ++recentFills;
        // Removes whatever carries tag 1, the placeholder the first time and the previous One and
        // Two later, so repeated fills leave two children instead of adding up.
        TMenuItemHelper::DeleteWithTag(recent, 1);
        Add(recent, u"&One")->SetTag(1);
        Add(recent, u"&Two")->SetTag(1);
    }
    void CountPopup(TObject*) { ++popups; }
    void CountClose(TObject*) { ++closes; }
    void FailFill(TObject*) { throw std::runtime_error("fill failed"); }
    // Records the caption with its ampersand, which is why tests expect "&Open" and not "Open".
    // clickedWhileShown stays true once set, so a single click that arrives too early is enough to
    // fail the check.
    void Clicked(TObject* sender) {
        clicked.push_back(static_cast<TMenuItem*>(sender)->Caption());
        clickedWhileShown = clickedWhileShown || popup->IsShown();
    }

    // Pops the menu up at (x, y) with these steps; a script that runs out closes the menu.
    void Run(int x, int y, std::vector<std::function<void()>> script) {
        steps = std::move(script);
        next = 0;
        ranOut = false;
        SetCursorPos(x, y);
        popup->Popup(x, y);
    }
    void Idle(TObject*, bool& done) {
        // Tells the application that idle work is finished, so it goes on to wait for a message;
        // the one posted at the end of this method brings the next turn.
        done = true;
        TVUXMenuPopupWindow* w = popup ? popup->PopupWindow() : nullptr;
        // Idle turns also come with no menu open, for example while a test pumps messages. No step
        // may be used up then.
        if (!w || !w->InMenuLoop()) return;
        if (next < steps.size()) {
            // The index moves on before the step is called, so a step that throws or causes
            // another idle turn is not run a second time.
            steps[next++]();
        } else {
            ranOut = true;
            w->CloseMenu();
        }
        // Wakes the loop for its next idle turn, since on the fake clock nothing else need arrive.
        // A step may have closed the menu, and asking for Handle would create a window again, so
        // HandleAllocated is checked first.
        if (w->HandleAllocated()) PostMessageW(w->Handle(), WM_NULL, 0, 0);
    }
    TVUXMenuPopupWindow* Root() { return popup->PopupWindow(); }
    // The innermost open menu, which is the sub-menu while one is open; null when no menu is
    // running.
    TVUXMenuCustomBar* Top() { return Root() && Root()->Stack() ? Root()->Stack()->Peek() : nullptr; }
    // Counts the open menus in the chain: 0 for none, 1 for the root alone, 2 with one sub-menu.
    int Depth() { return Root() && Root()->Stack() ? Root()->Stack()->Count() : 0; }
    // The index counts separators as well: in BuildMenu's menu, row 0 is Open and row 2 is Recent.
    // The menu must be open, since its controls are reached through the running window.
    TVUXCustomActionControl* Row(TVUXCustomActionBar* menu, int index) {
        return menu->ActionClient()->Items()->Clients(index)->Control();
    }
    // Makes a step that presses and releases one key. Look at the key's effect in a later step,
    // after the loop has had a chance to handle it.
    std::function<void()> K(UINT vk) {
        return [this, vk] {
            backend_->InjectKey(vk, true);
            backend_->InjectKey(vk, false);
        };
    }

    // Some tests replace this popup between runs. Idle and the helper methods read it afresh on
    // each call, so they follow the new one.
    std::unique_ptr<TVUXPopup> popup;
    TMenuItem* recent = nullptr;
    TMenuItem* disabled = nullptr;
    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
    bool ranOut = false;
    std::vector<UnicodeString> clicked;
    bool clickedWhileShown = false;
    int recentFills = 0;
    int popups = 0, closes = 0;
    TIdleEvent previousIdle;
};

TEST(MenuItemHelper, BuildsSearchesAndDeletesChildren) {
    TPopupMenu menu(nullptr);
    TMenuItem* items = menu.Items();
    // Tag 7 goes to both a and b, while the separator keeps tag 0 and Sub has 3. Deleting tag 7
    // below therefore leaves just the separator, and deleting tag 0 then empties the list; a and b
    // must not be used after the first deletion.
    TMenuItem* a = TMenuItemHelper::AddItem(items, u"&A", u"Hint A", ShortCut('A', TShiftState{ssCtrl}),
                                            TNotifyEvent(), 7);
    TMenuItem* line = TMenuItemHelper::AddSeparator(items);
    TMenuItem* b = TMenuItemHelper::AddItem(items, u"&B", TNotifyEvent(), 7);
    TMenuItem* sub = TMenuItemHelper::AddItem(b, u"Sub", 0, TNotifyEvent(), 3);
    EXPECT_EQ(a->Owner(), items);
    EXPECT_EQ(a->Hint(), u"Hint A");
    EXPECT_EQ(a->ShortCut(), ShortCut('A', TShiftState{ssCtrl}));
    EXPECT_EQ(a->Tag(), 7);
    EXPECT_TRUE(line->IsLine());
    EXPECT_EQ(b->ShortCut(), 0);
    EXPECT_EQ(TMenuItemHelper::GetIndex(b), 2);
    EXPECT_EQ(TMenuItemHelper::GetIndex(items), -1) << "a menu's root item has no parent";
    EXPECT_EQ(TMenuItemHelper::GetDefaultItem(items), nullptr);
    b->SetDefault(true);
    EXPECT_EQ(TMenuItemHelper::GetDefaultItem(items), b);
    EXPECT_FALSE(TMenuItemHelper::CanBeParent(sub, sub));
    EXPECT_FALSE(TMenuItemHelper::CanBeParent(sub, items)) << "an ancestor";
    EXPECT_TRUE(TMenuItemHelper::CanBeParent(sub, a));
    EXPECT_TRUE(TMenuItemHelper::CanBeParent(sub, nullptr));
    TMenuItemHelper::DeleteWithTag(items, 7);
    ASSERT_EQ(items->Count(), 1);
    EXPECT_EQ(items->Items(0), line);
    TMenuItemHelper::DeleteWithTag(items, 0);
    EXPECT_EQ(items->Count(), 0) << "all children had the tag";
}

struct KeyCase {
    const char* name;
    std::vector<UINT> keys;
    const char16_t* clicked; // empty: nothing
};

TEST_F(PopupFixture, KeyboardSessionsClickTheChosenItemAfterPopupReturns) {
    // Keys are pressed one per idle turn. Four Downs visit Open, Recent, Disabled and Shuffle, so
    // a disabled item can be selected although it cannot be chosen. 'R' opens Recent with its
    // first row selected, so one Down reaches Two. After Left has closed that sub-menu the root
    // still runs, and Home takes the selection to Open.
    const std::vector<KeyCase> cases = {
        {"down and return", {VK_DOWN, VK_RETURN}, u"&Open"},
        {"the separator and the hidden item are skipped",
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         u"&Shuffle"},
        {"a sub-menu built by its item's click", {'R', VK_DOWN, VK_RETURN}, u"&Two"},
        {"left closes only the sub-menu", {'R', VK_LEFT, VK_HOME, VK_RETURN}, u"&Open"},
        {"a disabled item's sub-menu never opens", {'D', VK_RIGHT, VK_RETURN, VK_ESCAPE}, u""},
        {"escape ends the menu", {VK_DOWN, VK_ESCAPE}, u""},
        {"a radio item", {'B'}, u"&Beta"},
    };
    // All cases share this one menu, so checks carry over from case to case. The expectations
    // after the loop count on Shuffle being chosen once and Beta last; a new case that picks
    // either kind of item can change them.
    BuildMenu();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        clicked.clear();
        recentFills = 0;
        clickedWhileShown = false;
        std::vector<std::function<void()>> script;
        for (UINT k : c.keys)
            script.push_back(K(k));
        Run(300, 200, script);
        EXPECT_FALSE(ranOut) << "the keys ended the menu";
        EXPECT_FALSE(popup->IsShown());
        EXPECT_FALSE(acMenusHasActivePopup());
        // Must come before PumpMessages, which delivers the waiting click. Swapping the two would
        // lose the proof that the handler runs outside Popup.
        EXPECT_TRUE(clicked.empty()) << "nothing runs before Popup has returned";
        PumpMessages();
        if (*c.clicked) {
            ASSERT_EQ(clicked.size(), 1u);
            EXPECT_EQ(clicked[0], c.clicked);
        } else {
            EXPECT_TRUE(clicked.empty());
        }
        EXPECT_FALSE(clickedWhileShown);
        EXPECT_LE(recentFills, 1);
    }
    EXPECT_FALSE(popup->Items()->Items(5)->Checked()) << "choosing Shuffle once toggled its auto check off";
    EXPECT_TRUE(popup->Items()->Items(7)->Checked()) << "Beta is on";
    EXPECT_FALSE(popup->Items()->Items(6)->Checked()) << "and Alpha off";
}

TEST_F(PopupFixture, WhileShownTheMenuCountsAsActiveAndIgnoresASecondPopup) {
    BuildMenu();
    bool active = false;
    // Starts at a depth that cannot occur, so a step that never ran fails the comparison with 1.
    int depthAfterSecond = -1;
    TVUXMenuPopupWindow* first = nullptr;
    popup->OnPopup = TNotifyEvent(static_cast<PopupFixture*>(this), &PopupFixture::CountPopup);
    popup->OnClose = TNotifyEvent(static_cast<PopupFixture*>(this), &PopupFixture::CountClose);
    Run(300, 200,
        {[&] {
             active = acMenusHasActivePopup();
             first = Root();
             // Called from an idle turn, inside the first Popup. It must return at once: a second
             // loop here would take the Escape step meant for the first menu.
             popup->Popup(600, 600);
             depthAfterSecond = Depth();
         },
         K(VK_ESCAPE)});
    EXPECT_TRUE(active);
    EXPECT_EQ(depthAfterSecond, 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(popups, 1) << "the ignored pop-up fires no OnPopup";
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(acMenusHasActivePopup());
    EXPECT_EQ(popup->PopupWindow(), nullptr);
    EXPECT_EQ(popup->ActionManager(), nullptr);
}

TEST_F(PopupFixture, ASubMenusClickRunsOncePerRunWhenItFirstOpens) {
    BuildMenu();
    UnicodeString shown;
    // 'R' opens and fills Recent, Left closes it and Right opens it again without another fill.
    // The captions are then read from Top(), the reopened sub-menu. The first Escape closes that
    // sub-menu and the second the root.
    Run(300, 200,
        {K('R'), K(VK_LEFT), K(VK_RIGHT),
         [&] {
             for (Integer i = 0; i < Top()->GetItemCount(); ++i)
                 shown += Top()->ItemAt(i)->Caption();
         },
         K(VK_ESCAPE), K(VK_ESCAPE)});
    EXPECT_EQ(recentFills, 1);
    EXPECT_EQ(shown, u"&One&Two") << "the sub-menu shows what the click filled in";
    Run(300, 200, {K('R'), K(VK_ESCAPE), K(VK_ESCAPE)});
    EXPECT_EQ(recentFills, 2) << "a new run builds its sub-menus again";
    PumpMessages();
    EXPECT_TRUE(clicked.empty()) << "opening a sub-menu chooses nothing";
}

TEST_F(PopupFixture, MouseSubMenuAfterTheShowDelayAndAnOutsideClickClosesTheChain) {
    BuildMenu();
    UINT delay = 0;
    SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
    int depth = 0;
    // Aims 30 pixels in from the control's left edge and at half its height, in screen coordinates
    // as the injected mouse expects.
    auto moveTo = [&](TControl* c) {
        const TPoint o = c->ClientOrigin();
        backend_->InjectMouseMove(POINT{o.X + 30, o.Y + c->Height() / 2});
    };
    // Resting on Recent starts the show delay; advancing the fake clock 10 ms past it lets the
    // sub-menu open, and the depth is read one turn later. The pointer then leaves for the desk,
    // where the press closes both menus.
    Run(300, 200,
        {[&] { moveTo(Row(Root(), 2)); }, [&] { clock_.Advance(delay + 10); }, [&] { depth = Depth(); },
         [&] {
             backend_->InjectMouseMove(POINT{1500, 900});
         },
         [&] { backend_->InjectButton(win::MouseButton::Left, true); },
         [&] { backend_->InjectButton(win::MouseButton::Left, false); }});
    EXPECT_EQ(depth, 2);
    EXPECT_FALSE(ranOut);
    PumpMessages();
    EXPECT_TRUE(clicked.empty());
    EXPECT_EQ(root_->presses, 1) << "the press reaches the window below";

    // A click on a row runs its item once.
    Run(300, 200,
        {[&] { moveTo(Row(Root(), 0)); }, [&] { backend_->InjectButton(win::MouseButton::Left, true); },
         [&] { backend_->InjectButton(win::MouseButton::Left, false); }});
    EXPECT_FALSE(ranOut);
    PumpMessages();
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], u"&Open");
}

TEST_F(PopupFixture, AFailingSubMenuClickEndsTheRunCleanly) {
    BuildMenu();
    recent->OnClick = TNotifyEvent(static_cast<PopupFixture*>(this), &PopupFixture::FailFill);
    // The exception leaves the idle step's menu loop, passes through Popup and comes out of Run.
    // The checks that follow make sure the active menu, its window and the mouse capture were
    // given up on the way.
    EXPECT_THROW(Run(300, 200, {K('R')}), std::runtime_error);
    EXPECT_FALSE(acMenusHasActivePopup());
    EXPECT_EQ(popup->PopupWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    recent->OnClick = TNotifyEvent(static_cast<PopupFixture*>(this), &PopupFixture::FillRecent);
    Run(300, 200, {K(VK_DOWN), K(VK_RETURN)});
    PumpMessages();
    ASSERT_EQ(clicked.size(), 1u) << "the popup opens again";
}

// Counts the pixels of one colour in a part of a row (x from the row's left).
int CountInRow(DibSurface& s, const TRect& row, int x0, int x1, COLORREF colour) {
    // Matches the colour exactly, so it suits solid glyphs, marks and lines. The right bound x1 is
    // not included.
    int n = 0;
    for (int y = row.Top; y < row.Bottom; ++y)
        for (int x = x0; x < x1; ++x)
            n += s.At(x, y) == colour;
    return n;
}

TEST_F(PopupFixture, RowsAreDrawnInTheMenuStyleInTheirStates) {
    BuildMenu();
    TCustomImageList images(nullptr);
    images.SetSize(16, 16);
    TBitmap glyph;
    glyph.SetPixelFormat(pf24bit);
    glyph.SetSize(16, 16);
    glyph.Canvas()->Brush()->SetColor(TColor(RGB(0, 200, 0)));
    // A solid 16 by 16 square has 256 green pixels, well above the 100 asked for in the gutter
    // below, and the style's own ink cannot be mistaken for it.
    glyph.Canvas()->FillRect(TRect(0, 0, 16, 16));
    ASSERT_EQ(images.Add(&glyph, nullptr), 0);
    popup->SetImages(&images);
    popup->Items()->Items(0)->SetImageIndex(0); // Open: its glyph
    popup->Items()->Items(5)->SetImageIndex(0); // Shuffle: checked, so its mark instead
    TVUXStyleMenu* style = popup->Style();
    const Integer itemHeight = style->GetItemHeight(), gutter = style->GetItemGutterWidth();
    std::unique_ptr<DibSurface> s;
    std::vector<TRect> rows;
    Integer widest = 0, clientWidth = 0, width = 0;
    TRect borders;
    Run(300, 200,
        {K(VK_DOWN),
         [&] {
             // The rows' controls belong to the running menu, so bounds and picture are copied out
             // here, while it is open. The Down before this step has selected Open, the row later
             // compared as the selected one.
             TVUXMenuPopupWindow* w = Root();
             for (Integer i = 0; i < w->GetItemCount(); ++i) {
                 TControl* c = w->GetControl(i);
                 if (c->Visible()) rows.push_back(c->BoundsRect());
                 widest = std::max(widest, w->GetControl(i)->Width());
             }
             clientWidth = w->ClientWidth();
             width = w->Width();
             borders = w->GetBorders();
             // Filled with a colour that none of the checks count, so an area left unpainted
             // cannot pass for ink, grey or the glyph.
             s = std::make_unique<DibSurface>(w->ClientWidth(), w->ClientHeight(), 0x123456);
             w->PaintTo(s->dc(), 0, 0);
         },
         K(VK_ESCAPE)});
    ASSERT_TRUE(s);
    ASSERT_EQ(rows.size(), 7u) << "the hidden item has no row";
    const TRect open = rows[0];
    const TRect separator = rows[1];
    const TRect recentRow = rows[2];
    const TRect disabledRow = rows[3];
    const TRect shuffle = rows[4];
    const TRect alphaRow = rows[5];
    const TRect betaRow = rows[6];
    EXPECT_EQ(open.Height(), itemHeight);
    EXPECT_EQ(separator.Height(), style->GetSeparatorHeight());
    EXPECT_EQ(width, widest + borders.Left + borders.Right)
        << "the window is the widest row plus its borders";
    EXPECT_EQ(clientWidth, widest);

    // Font 0 is for enabled rows and font 1 for disabled ones. The two colours must differ, or the
    // checks on the disabled row would prove nothing.
    const COLORREF ink = ColorToRGB(style->GetFont(0)->GetColor());
    const COLORREF grey = ColorToRGB(style->GetFont(1)->GetColor());
    const COLORREF green = RGB(0, 200, 0);
    ASSERT_NE(ink, grey);
    EXPECT_GT(CountInRow(*s, open, 0, gutter, green), 100) << "the glyph in the gutter";
    EXPECT_EQ(CountInRow(*s, shuffle, 0, gutter, green), 0) << "a checked item shows no glyph";
    const int check = CountInRow(*s, shuffle, 0, gutter, ink);
    const int dot = CountInRow(*s, alphaRow, 0, gutter, ink);
    EXPECT_GT(check, 4) << "the check mark";
    EXPECT_GT(dot, 4) << "the radio dot";
    EXPECT_NE(check, dot) << "a radio item is marked differently";
    EXPECT_EQ(CountInRow(*s, betaRow, 0, gutter, ink), 0) << "an unchecked radio item has no mark";
    // The sub-menu arrow is looked for in a square at the row's right end, as wide as the row is
    // high.
    const int side = recentRow.Height();
    EXPECT_GT(CountInRow(*s, recentRow, widest - side, widest, ink), 4) << "the sub-menu arrow";
    EXPECT_EQ(CountInRow(*s, betaRow, widest - side, widest, ink), 0);
    EXPECT_GT(CountInRow(*s, disabledRow, widest - side, widest, grey), 4) << "a disabled sub-menu's arrow";
    EXPECT_EQ(CountInRow(*s, disabledRow, 0, widest, ink), 0) << "a disabled row has no enabled ink";
    EXPECT_GT(CountInRow(*s, disabledRow, gutter, widest - side, grey), 4) << "its caption is grey";
    // The selected row's background differs from the same place of a plain row.
    EXPECT_NE(s->At(gutter + 2, open.Top + 1), s->At(gutter + 2, betaRow.Top + 1));
    // Two unselected rows match at the same offset, so the difference found just above comes from
    // the selection and not from the row's position.
    EXPECT_EQ(s->At(gutter + 2, shuffle.Top + 1), s->At(gutter + 2, betaRow.Top + 1));
}

// Like CountInRow, but each channel may be off by up to 40, since smoothed text has few pixels of
// the pure colour. For a red of 225, values from 185 up to 255 count; for black, 0 to 40.
int CountNear(DibSurface& s, const TRect& row, int x0, int x1, COLORREF colour) {
    auto near = [](int a, int b) { return std::abs(a - b) <= 40; };
    int n = 0;
    for (int y = row.Top; y < row.Bottom; ++y)
        for (int x = x0; x < x1; ++x) {
            const COLORREF p = s.At(x, y);
            n += near(GetRValue(p), GetRValue(colour)) && near(GetGValue(p), GetGValue(colour)) &&
                 near(GetBValue(p), GetBValue(colour));
        }
    return n;
}

// The window's buffer starts black: rows whose texture frame is transparent (the default
// style's) or that have no texture at all must still lie on the menu's colour, with text on it.
TEST_F(PopupFixture, UnselectedRowsAreOpaqueAndCarryTheirTextWithAndWithoutTextures) {
    struct StyleCase {
        const char* name;
        bool textures;
        COLORREF back, ink, frame;
    };
    const StyleCase cases[] = {
        {"the default style", true, RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128)},
        {"colours and fonts only", false, RGB(36, 40, 49), RGB(225, 227, 235), RGB(58, 64, 76)},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh popup for each case, so that textures, colours and fonts changed for one case do
        // not carry over to the next.
        popup = std::make_unique<TVUXPopup>(nullptr);
        Add(popup->Items(), u"&Open");
        TMenuItemHelper::AddSeparator(popup->Items());
        Add(popup->Items(), u"Wide plain caption");
        TVUXStyleMenu* style = popup->Style();
        if (!c.textures) {
            // With the textures gone, colour 0 draws the separator's line and colour 1 the rows'
            // background. Fonts 0 and 2 are the plain and the selected text, so both get the
            // case's ink.
            for (Integer key : {0, 1, 2})
                style->SetTexture(key, nullptr);
            style->SetColor(0, TColor(c.frame));
            style->SetColor(1, TColor(c.back));
            for (Integer i : {0, 2})
                style->GetFont(i)->SetColor(TColor(c.ink));
        }
        std::unique_ptr<DibSurface> s;
        std::vector<TRect> rows;
        Run(300, 200,
            {K(VK_DOWN),
             [&] {
                 TVUXMenuPopupWindow* w = Root();
                 for (Integer i = 0; i < w->GetItemCount(); ++i)
                     rows.push_back(w->GetControl(i)->BoundsRect());
                 // Starts black, so a row that fails to paint its background stays black and
                 // differs from both cases' back colour.
                 s = std::make_unique<DibSurface>(w->ClientWidth(), w->ClientHeight(), 0);
                 w->PaintTo(s->dc(), 0, 0);
             },
             K(VK_ESCAPE)});
        ASSERT_TRUE(s);
        ASSERT_EQ(rows.size(), 3u);
        const TRect selected = rows[0], separator = rows[1], plain = rows[2];
        ASSERT_GE(plain.Height(), 16) << "rows high enough for their text";
        ASSERT_GT(separator.Height(), 0);
        const int gutter = style->GetItemGutterWidth(), right = plain.Right;
        // The background is checked near two opposite corners before ink is counted. In the
        // default case the ink is black like the untouched buffer, so the count means text only
        // once the background is known to be painted.
        EXPECT_EQ(s->At(gutter + 2, plain.Top + 1), c.back) << "an unselected row's background";
        EXPECT_EQ(s->At(right - 3, plain.Bottom - 2), c.back);
        EXPECT_GT(CountNear(*s, plain, gutter, right, c.ink), 20) << "its caption in the font's colour";
        EXPECT_NE(s->At(gutter + 4, selected.Top + selected.Height() / 2), c.back) << "the selection shows";
        EXPECT_GT(CountNear(*s, selected, gutter, right, c.ink), 10) << "the selected caption";
        if (!c.textures) {
            EXPECT_GT(CountInRow(*s, separator, gutter, right, c.frame), 20) << "the separator's line";
        }
    }
}

// At a popup scale of 2 (a skin laid out at 2 on a high-DPI screen) the rows, their text and
// the separators are twice as big as at 1, with the default style's textures and without.
TEST_F(PopupFixture, RowsAndTextFollowThePopupScale) {
    // Sizes are in pixels: ink counts the dark pixels of the first row's caption, and line is the
    // thickness of the separator's line. All stay 0 if the measuring step never ran.
    struct Size {
        Integer row = 0, separator = 0, width = 0, ink = 0, line = 0;
    };
    auto measure = [&](Integer scale, bool textures) {
        // The scale is set before the popup and its style are made and is put back to 1 after the
        // run, so the following measurement and the other tests start from 1.
        vuxSetPopupScale(scale);
        popup = std::make_unique<TVUXPopup>(nullptr);
        Add(popup->Items(), u"Open Folder");
        TMenuItemHelper::AddSeparator(popup->Items());
        Add(popup->Items(), u"Exit");
        TVUXStyleMenu* style = popup->Style();
        if (!textures) {
            for (Integer key : {0, 1, 2})
                style->SetTexture(key, nullptr);
            style->SetColor(1, TColor(RGB(255, 255, 255)));
        }
        Size size;
        std::unique_ptr<DibSurface> s;
        TRect row, separatorRow;
        Run(300, 200,
            {K(VK_DOWN),
             [&] {
                 TVUXMenuPopupWindow* w = Root();
                 row = w->GetControl(0)->BoundsRect();
                 separatorRow = w->GetControl(1)->BoundsRect();
                 size.separator = separatorRow.Height();
                 s = std::make_unique<DibSurface>(w->ClientWidth(), w->ClientHeight(), 0);
                 w->PaintTo(s->dc(), 0, 0);
             },
             K(VK_ESCAPE)});
        vuxSetPopupScale(1);
        size.row = row.Height();
        size.width = row.Width();
        // The lambda returns a value, so the fatal ASSERT macros cannot be used in it. With no
        // picture the sizes stay 0 and the caller's check on one.row reports it.
        if (s)
            for (int y = row.Top; y < row.Bottom; ++y)
                for (int x = style->GetItemGutterWidth(); x < row.Right; ++x)
                    if (GetRValue(s->At(x, y)) < 128) ++size.ink;
        // Goes down the middle column and counts pixels that differ from the separator's top one.
        // That gives the line's thickness as long as the line does not touch the top edge.
        if (s) {
            const int mid = (separatorRow.Left + separatorRow.Right) / 2;
            for (int y = separatorRow.Top; y < separatorRow.Bottom; ++y)
                if (s->At(mid, y) != s->At(mid, separatorRow.Top)) ++size.line;
        }
        return size;
    };
    for (bool textures : {false, true}) {
        SCOPED_TRACE(textures ? "the default textures" : "colours and fonts only");
        // Rounding gets a few pixels of slack: a row of 22 must become at least 42. Text twice as
        // large covers about four times the area, so more than three times the ink is required.
        // The separator's line must double exactly.
        const Size one = measure(1, textures), two = measure(2, textures);
        ASSERT_GT(one.row, 0);
        EXPECT_GE(two.row, 2 * one.row - 2);
        EXPECT_GE(two.separator, 2 * one.separator - 1);
        EXPECT_GE(two.width, 2 * one.width - 10);
        EXPECT_GT(two.ink, 3 * one.ink) << "the caption's text is drawn twice as large";
        if (!textures) {
            ASSERT_GT(one.line, 0);
            EXPECT_EQ(two.line, 2 * one.line) << "the separator's line is twice as thick";
        }
    }
}

TEST_F(PopupFixture, ControlsOpenItUnderThemselvesThroughTheirInterface) {
    BuildMenu();
    auto* anchor = new BareRoot();
    anchor->SetParent(root_.get());
    anchor->SetBounds(100, 50, 80, 20);
    anchor->Show();
    ComPtr<IVUXPopup> intf;
    ASSERT_TRUE(Supports(static_cast<TPopupMenu*>(popup.get()), intf));
    TRect at;
    TPoint point;
    // The steps are set by hand because the menu is opened through the interface and not through
    // Run. next must be reset with them, or Idle would start in the middle of the script.
    steps = {[&] {
                 at = Root()->BoundsRect();
                 point = popup->PopupPoint();
             },
             K(VK_ESCAPE)};
    next = 0;
    intf->PopupUnderControl(anchor, taLeftJustify);
    EXPECT_FALSE(ranOut);
    // The control's top of 50 plus its height of 20 gives the popup point's 70, and the window
    // opens one pixel below that, at 71.
    EXPECT_EQ(at.TopLeft(), TPoint(100, 71)) << "at the control's left, below its bottom";
    EXPECT_EQ(point, TPoint(100, 70));
    delete anchor;
}

// As desktop menus open: below the point, else above it (4 pixels clear, as under a control),
// leftward where the right side has no room, clamped into the work area only when neither
// way fits; on the monitor of the point. The panel of the primary monitor is its bottom 40
// rows; the tray lies in it and its menu keeps clear of it.
TEST_F(PopupFixture, ItOpensUpwardOrLeftwardWhereItFitsAndIsClampedOnlyWhenNeither) {
    // The second monitor starts at a negative y and its work area ends 50 pixels before its right
    // edge, so placement that assumes an origin of 0 or uses the full monitor shows up as wrong.
    backend_->SetMonitors({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
                           TestMonitor({1920, -200, 3200, 824}, {1920, -200, 3150, 824}, false)});
    PumpMessages();
    // Taller than half the work area: a point in the middle has room neither below nor above.
    for (int i = 0; i < 30; ++i)
        Add(popup->Items(), u"Item");
    TRect at;
    auto open = [&](int x, int y) {
        at = TRect();
        Run(x, y, {[&] { at = Root()->BoundsRect(); }, K(VK_ESCAPE)});
        return at;
    };
    const TRect free = open(100, 100);
    // The menu's natural size, taken where it has room, is the base for the expected positions.
    // More than 520 rows is over half of the 1040 high work area, which the case of no room either
    // way needs.
    const int w = free.Width(), h = free.Height();
    ASSERT_GT(h, 520);
    ASSERT_LT(h, 1000);
    EXPECT_EQ(free.TopLeft(), TPoint(100, 101)) << "below the point";

    // At (300, 1000) the bottom lands on 996. At (1900, 1060) the point is inside the panel, so
    // the bottom is 1040, not 1056. At y 520 there are 519 rows below and 516 above, both too few,
    // so the bottom is held at 1040. At (3140, 800) only 10 columns remain before 3150, so the
    // menu goes left.
    struct Case {
        const char* what;
        int x, y;
        TPoint topLeft;
        int height;
    } const cases[] = {
        {"above the point", 300, 1000, TPoint(300, 1000 - 4 - h), h},
        {"the tray in the panel: above the panel, leftward", 1900, 1060, TPoint(1900 - w, 1040 - h), h},
        {"leftward near the right edge", 1920 - w / 2, 100, TPoint(1920 - w / 2 - w, 101), h},
        {"neither way: kept as low as the work area lets it", 300, 520, TPoint(300, 1040 - h), h},
        {"on the second monitor, within its work area", 3140, 800, TPoint(3140 - w, 796 - h), h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRect r = open(c.x, c.y);
        EXPECT_EQ(r.TopLeft(), c.topLeft);
        EXPECT_EQ(r.Height(), c.height);
        EXPECT_EQ(r.Width(), w);
    }
}

TEST_F(PopupFixture, ItemsAreToldBeforeTheirListIsBuiltAndChangesShowNextTime) {
    Add(popup->Items(), u"&First");
    auto* late = new PopupTestShowItem(popup->Items());
    late->SetCaption(u"&Late");
    popup->Items()->Add(late);
    std::vector<Integer> counts;
    auto count = [&] { counts.push_back(Root()->GetItemCount()); };
    Run(300, 200, {count, K(VK_ESCAPE)});
    late->show = true;
    Run(300, 200, {count, K(VK_ESCAPE)});
    Add(popup->Items(), u"&Added");
    Run(300, 200, {count, K('A')});
    // One call per run, and none from adding or changing items between runs.
    EXPECT_EQ(late->asked, 3);
    EXPECT_EQ(counts, (std::vector<Integer>{1, 2, 3}))
        << "each run builds its list from the items as they are";
    PumpMessages();
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], u"&Added");
}

TEST_F(PopupFixture, ATallMenuScrollsFromStripsDrawnInTheStyle) {
    // At 120 rows, any row higher than 9 pixels makes the list taller than the 1080 pixel screen,
    // so the strips must appear.
    for (int i = 0; i < 120; ++i)
        Add(popup->Items(), u"Item");
    TVUXStyleMenu* style = popup->Style();
    const COLORREF ink = ColorToRGB(style->GetFont(0)->GetColor());
    Integer strip = 0, first = -1;
    int downInk = 0, upInk = 0;
    Run(300, 500,
        {[&] {
             TVUXMenuPopupWindow* w = Root();
             strip = w->ScrollButtonHeight();
             DibSurface s(w->ClientWidth(), w->ClientHeight(), 0x123456);
             w->PaintTo(s.dc(), 0, 0);
             const TRect up = w->ScrollUpRect(), down = w->ScrollDownRect();
             upInk = CountInRow(s, up, up.Left, up.Right, ink);
             downInk = CountInRow(s, down, down.Left, down.Right, ink);
             const TPoint o = w->ClientOrigin();
             // The strip's rectangle is in client coordinates, so the window's origin is added to
             // reach the middle of the down strip on the screen. The pointer then rests there
             // while the clock advances by one scroll interval.
             backend_->InjectMouseMove(POINT{o.X + 10, o.Y + down.Top + strip / 2});
         },
         [&] { clock_.Advance(125); }, [&] { first = Root()->FirstVisibleIndex(); }, K(VK_ESCAPE)});
    EXPECT_EQ(strip, style->GetItemHeight()) << "the strips are one row high";
    EXPECT_GT(downInk, 4) << "the down arrow in the enabled font colour";
    EXPECT_EQ(upInk, 0) << "nothing to scroll up to: the up arrow is drawn disabled";
    EXPECT_EQ(first, 1) << "one row per 125 ms on the down strip";
}

TEST_F(PopupFixture, AMenuWithoutVisibleItemsShowsNothing) {
    Add(popup->Items(), u"Gone")->SetVisible(false);
    // The empty script acts as a detector: had a loop started, its first idle turn would have
    // found no step and set ranOut.
    Run(300, 200, {});
    EXPECT_FALSE(ranOut) << "no loop ran";
    EXPECT_FALSE(acMenusHasActivePopup());
}

} // namespace popupmenutest
