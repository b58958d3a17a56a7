// The tab strip and the page control, headless: tab places for both styles, the active index
// through hiding and clamping, arrows and Ctrl+Tab from a child, clicks and hover on the fake
// clock, pages (errors, tab order, focus, front page) and the drawn tabs.

#include "runtime/controls/VUX.TabControl.h"

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tabcontroltest {

// A focusable child.
class Child : public TVUXCustomControl {
public:
    explicit Child(TComponent* owner) : TVUXCustomControl(owner) { SetTabStop(true); }
};

struct Recorder {
    std::vector<std::string> log;
    void Changing(TObject*, Integer i) { log.push_back("changing " + std::to_string(i)); }
    void Changed(TObject*, Integer i) { log.push_back("changed " + std::to_string(i)); }
};

class Tabs : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        form_->SetBounds(100, 100, 500, 400);
    }
    void TearDown() override {
        form_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Pump() { Application->ProcessMessages(); }
    void Show() {
        form_->Show();
        Pump();
    }
    template <class T> T* Add(TRect r, TWinControl* parent = nullptr) {
        auto* c = rtl::New<T>(form_.get());
        c->SetBoundsRect(r);
        c->SetParent(parent ? parent : form_.get());
        return c;
    }
    void Key(UINT vk, bool ctrl = false, bool shift = false, bool alt = false) {
        if (ctrl) backend_->InjectKey(VK_CONTROL, true);
        if (shift) backend_->InjectKey(VK_SHIFT, true);
        if (alt) backend_->InjectKey(VK_MENU, true);
        Pump();
        backend_->InjectKey(vk, true);
        backend_->InjectKey(vk, false);
        Pump();
        if (alt) backend_->InjectKey(VK_MENU, false);
        if (shift) backend_->InjectKey(VK_SHIFT, false);
        if (ctrl) backend_->InjectKey(VK_CONTROL, false);
        Pump();
    }
    void Send(TWinControl* c, UINT msg, WPARAM w, int x, int y) {
        SendMessageW(c->Handle(), msg, w, MAKELPARAM(WORD(x), WORD(y)));
        Pump();
    }
    void MoveTo(TControl* c, int x, int y) {
        const TPoint p = c->ClientToScreen(TPoint(x, y));
        SetCursorPos(p.X, p.Y);
        Send(static_cast<TWinControl*>(c), WM_MOUSEMOVE, 0, x, y);
    }
    TRect Bounds(TVUXCustomTabControl* c, Integer viewIndex) {
        return c->ViewItems()->Item(viewIndex)->Bounds;
    }
    static int TextWidth(TVUXFont* font, const UnicodeString& text) {
        HFONT h = font->CreateHandle();
        const int w = WideTextSize(h, text).cx;
        DeleteObject(h);
        return w;
    }
    static int CaptionWidth(TVUXCustomTabControl* c, const UnicodeString& text) {
        return std::max(TextWidth(c->Style()->HeaderFont(), text),
                        TextWidth(c->Style()->HeaderFontActive(), text));
    }
    static int TextHeight(TVUXCustomTabControl* c) {
        HFONT a = c->Style()->HeaderFont()->CreateHandle(),
              b = c->Style()->HeaderFontActive()->CreateHandle();
        const int h = std::max(WideTextSize(a, u"Wg").cy, WideTextSize(b, u"Wg").cy);
        DeleteObject(a);
        DeleteObject(b);
        return h;
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXForm> form_;
};

TEST_F(Tabs, WithoutTabsTheContentFillsTheControl) {
    auto* tabs = Add<TVUXTabControl>(TRect(10, 10, 310, 210));
    Show();
    EXPECT_EQ(tabs->ActiveIndex(), -1);
    EXPECT_EQ(tabs->GetActiveTab(), nullptr);
    EXPECT_EQ(tabs->TabArea().Height(), 0);
    EXPECT_EQ(tabs->ContentFrame(), TRect(0, 0, 300, 200));
    // Children get the frame less the content offset and its border.
    auto* child = Add<Child>(TRect(0, 0, 10, 10), tabs);
    child->SetAlign(alClient);
    EXPECT_EQ(child->BoundsRect(), TRect(6, 6, 294, 194));
    // The first tab becomes the active one.
    tabs->Tabs()->Add(u"One");
    EXPECT_EQ(tabs->ActiveIndex(), 0);
}

TEST_F(Tabs, ClassicTabPlaces) {
    auto* tabs = Add<TVUXTabControl>(TRect(10, 10, 410, 310));
    tabs->Tabs()->Add(u"General");
    tabs->Tabs()->Add(u"Output devices");
    tabs->Tabs()->Add(u"Al");
    Show();
    const int h = TextHeight(tabs) + 4 + 4 + 2;
    EXPECT_EQ(tabs->TabArea(), TRect(0, 0, 400, h));
    EXPECT_EQ(tabs->ContentFrame(), TRect(0, h, 400, 300));
    const int w0 = CaptionWidth(tabs, u"General") + 8, w1 = CaptionWidth(tabs, u"Output devices") + 8;
    // Active: 2 pixels wider on each side and 2 lower; the others start 2 below the top. The next
    // slot starts at right - 1 + indent.
    EXPECT_EQ(Bounds(tabs, 0), TRect(2 - 2, 0, 2 + w0 + 2, h + 2));
    const int x1 = 2 + w0 - 1 + 2;
    EXPECT_EQ(Bounds(tabs, 1), TRect(x1, 2, x1 + w1, h));
    tabs->SetActiveIndex(1);
    EXPECT_EQ(Bounds(tabs, 0), TRect(2, 2, 2 + w0, h));
    EXPECT_EQ(Bounds(tabs, 1), TRect(x1 - 2, 0, x1 + w1 + 2, h + 2));
    // A fixed width and a wider indent; hidden tabs take no place.
    tabs->OptionsView()->SetTabWidth(50);
    tabs->OptionsView()->SetTabIndent(5);
    tabs->Tabs()->GetItem(0)->SetVisible(false);
    ASSERT_EQ(tabs->ViewItems()->Count(), 2);
    EXPECT_EQ(Bounds(tabs, 0), TRect(0, 0, 54, h + 2));
    EXPECT_EQ(Bounds(tabs, 1), TRect(56, 2, 106, h));
}

TEST_F(Tabs, HeadersShareTheWidth) {
    auto* tabs = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    tabs->OptionsView()->SetStyle(tsHeader);
    for (auto* c : {u"A", u"B", u"C"})
        tabs->Tabs()->Add(c);
    Show();
    const int h = TextHeight(tabs) + 8 + 2;
    EXPECT_EQ(tabs->TabArea().Height(), h);
    EXPECT_EQ(Bounds(tabs, 0), TRect(0, 0, 98, h - 2));
    EXPECT_EQ(Bounds(tabs, 1), TRect(100, 0, 198, h - 2));
    EXPECT_EQ(Bounds(tabs, 2), TRect(200, 0, 300, h - 2));
    tabs->OptionsView()->SetTabIndent(0);
    EXPECT_EQ(tabs->TabArea().Height(), h - 2);
    EXPECT_EQ(Bounds(tabs, 2), TRect(200, 0, 300, h - 2));
}

TEST_F(Tabs, ActiveIndexClampsSkipsHiddenTabsAndReports) {
    auto* tabs = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    for (auto* c : {u"A", u"B", u"C", u"D"})
        tabs->Tabs()->Add(c);
    Show();
    Recorder rec;
    std::vector<std::string>& log = rec.log;
    tabs->OnTabChanging = TVUXTabsActiveChangeEvent(&rec, &Recorder::Changing);
    tabs->OnTabChanged = TVUXTabsActiveChangeEvent(&rec, &Recorder::Changed);
    tabs->SetActiveIndex(99);
    EXPECT_EQ(tabs->ActiveIndex(), 3);
    tabs->SetActiveIndex(3); // unchanged: nothing reported
    EXPECT_EQ(log, (std::vector<std::string>{"changing 3", "changed 3"}));
    tabs->SetActiveIndex(-5);
    EXPECT_EQ(tabs->ActiveIndex(), 0);
    // Hiding the active tab activates the next visible one.
    tabs->Tabs()->GetItem(0)->SetVisible(false);
    EXPECT_EQ(tabs->ActiveIndex(), 1);
    tabs->Tabs()->GetItem(1)->SetVisible(false);
    EXPECT_EQ(tabs->ActiveIndex(), 2);
    tabs->Tabs()->GetItem(3)->SetVisible(false);
    EXPECT_EQ(tabs->ActiveIndex(), 2);
    // Showing the first again and hiding the active last wraps to the first.
    tabs->Tabs()->GetItem(0)->SetVisible(true);
    tabs->Tabs()->GetItem(2)->SetVisible(false);
    EXPECT_EQ(tabs->ActiveIndex(), 0);
    tabs->Tabs()->GetItem(0)->SetVisible(false);
    EXPECT_EQ(tabs->ActiveIndex(), -1);
    EXPECT_EQ(tabs->GetActiveTab(), nullptr);
    EXPECT_EQ(tabs->ViewItems()->Count(), 0);
    // Deleting every tab keeps -1.
    tabs->Tabs()->Clear();
    EXPECT_EQ(tabs->ActiveIndex(), -1);
}

TEST_F(Tabs, WhileLoadingTheIndexWaits) {
    auto* tabs = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    tabs->IncludeState(csLoading);
    tabs->SetActiveIndex(2);
    for (auto* c : {u"A", u"B", u"C"})
        tabs->Tabs()->Add(c);
    EXPECT_EQ(tabs->ActiveIndex(), 0);
    static_cast<TComponent*>(tabs)->Loaded();
    EXPECT_EQ(tabs->ActiveIndex(), 2);
}

TEST_F(Tabs, ArrowsOnTheControlAndCtrlTabFromAChild) {
    auto* tabs = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    for (auto* c : {u"A", u"B", u"C", u"D"})
        tabs->Tabs()->Add(c);
    tabs->Tabs()->GetItem(2)->SetVisible(false);
    auto* child = Add<Child>(TRect(20, 60, 100, 90), tabs);
    Show();
    EXPECT_EQ(tabs->Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
    tabs->SetFocus();
    Pump();
    Key(VK_RIGHT);
    EXPECT_EQ(tabs->ActiveIndex(), 1);
    EXPECT_TRUE(tabs->Focused()); // a user's switch leaves the focus where it is
    Key(VK_RIGHT);                // over the hidden tab
    EXPECT_EQ(tabs->ActiveIndex(), 3);
    Key(VK_RIGHT); // the last: it stays
    EXPECT_EQ(tabs->ActiveIndex(), 3);
    Key(VK_LEFT); // back over the hidden one
    EXPECT_EQ(tabs->ActiveIndex(), 1);
    Key(VK_LEFT);
    Key(VK_LEFT); // the first: it stays
    EXPECT_EQ(tabs->ActiveIndex(), 0);
    tabs->SetActiveIndex(0);

    child->SetFocus();
    Pump();
    struct Case {
        UINT key;
        bool ctrl, shift, alt;
        int active;
    } cases[] = {
        {VK_TAB, true, false, false, 1},   {VK_TAB, true, false, false, 3}, // skips the hidden one
        {VK_TAB, true, false, false, 0},  // from the last visible to the first
        {VK_TAB, true, true, false, 3},   // backwards, wrapping
        {VK_TAB, true, true, false, 1},   //
        {VK_NEXT, true, false, false, 3}, //
        {VK_PRIOR, true, false, false, 1}, {VK_NEXT, true, true, false, 1}, // Shift: not ours
        {VK_TAB, true, false, true, 1},                                     // Alt: not ours
        {VK_TAB, false, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.key << " ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt);
        Key(c.key, c.ctrl, c.shift, c.alt);
        EXPECT_EQ(tabs->ActiveIndex(), c.active);
    }
}

TEST_F(Tabs, ClickHoverAndCursor) {
    auto* tabs = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    for (auto* c : {u"First", u"Second"})
        tabs->Tabs()->Add(c);
    auto* child = Add<Child>(TRect(20, 60, 100, 90), tabs);
    Show();
    child->SetFocus();
    Pump();
    const TRect second = Bounds(tabs, 1);
    const TPoint mid((second.Left + second.Right) / 2, (second.Top + second.Bottom) / 2);
    MoveTo(tabs, mid.X, mid.Y);
    EXPECT_EQ(tabs->HoverTab(), tabs->Tabs()->GetItem(1));
    EXPECT_TRUE(tabs->ViewItems()->Item(1)->Hover);
    EXPECT_EQ(tabs->GetCursor(mid), crHandPoint);
    EXPECT_EQ(tabs->GetCursor(TPoint(150, 150)), crDefault);
    Send(tabs, WM_LBUTTONDOWN, MK_LBUTTON, mid.X, mid.Y);
    Send(tabs, WM_LBUTTONUP, 0, mid.X, mid.Y);
    EXPECT_EQ(tabs->ActiveIndex(), 1);
    EXPECT_TRUE(tabs->Focused());
    EXPECT_EQ(tabs->GetCursor(mid), crDefault); // the active tab takes no click
    // A click beside the tabs changes nothing.
    Send(tabs, WM_LBUTTONDOWN, MK_LBUTTON, 290, 5);
    Send(tabs, WM_LBUTTONUP, 0, 290, 5);
    EXPECT_EQ(tabs->ActiveIndex(), 1);
    // The pointer leaves: the tracker's tick clears the hover.
    SetCursorPos(10, 10);
    clock_.Advance(50);
    Pump();
    EXPECT_EQ(tabs->HoverTab(), nullptr);
    // A switch by code moves the focus into the control's content.
    tabs->SetActiveIndex(0);
    EXPECT_EQ(form_->ActiveControl(), child);
}

TEST_F(Tabs, TabsAssignAndCopy) {
    auto* a = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    auto* b = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    int data = 0;
    a->Tabs()->Add(u"A", &data);
    a->Tabs()->Add(u"B")->SetVisible(false);
    b->SetTabs(a->Tabs());
    ASSERT_EQ(b->Tabs()->Count(), 2);
    EXPECT_EQ(b->Tabs()->GetItem(0)->Caption(), u"A");
    EXPECT_EQ(b->Tabs()->GetItem(0)->Data, nullptr); // the data stays the owner's
    EXPECT_FALSE(b->Tabs()->GetItem(1)->Visible());
    EXPECT_EQ(b->Tabs()->GetOwner(), b);
    TVUXTabsOptionsView options;
    options.SetStyle(tsHeader);
    options.SetContentOffset(0);
    b->SetOptionsView(&options);
    EXPECT_EQ(b->OptionsView()->Style(), tsHeader);
    EXPECT_EQ(b->OptionsView()->ContentOffset(), 0);
}

TEST_F(Tabs, PagesFollowTheirTabs) {
    auto* pages = Add<TVUXPageControl>(TRect(0, 0, 300, 200));
    TVUXPageControlPage* one = pages->AddPage(u"One");
    TVUXPageControlPage* two = pages->AddPage(u"Two");
    TVUXPageControlPage* three = pages->AddPage(u"Three");
    Show();
    EXPECT_EQ(one->Owner(), form_.get());
    EXPECT_FALSE(one->Name().empty());
    EXPECT_NE(one->Name(), two->Name());
    EXPECT_EQ(pages->GetPageCount(), 3);
    EXPECT_EQ(pages->GetChildren(), (std::vector<TVUXPageControlPage*>{one, two, three}));
    EXPECT_EQ(pages->Tabs()->GetItem(1)->Caption(), u"Two");
    two->SetCaption(u"Second");
    EXPECT_EQ(pages->Tabs()->GetItem(1)->Caption(), u"Second");
    EXPECT_EQ(pages->GetActivePage(), one);
    EXPECT_TRUE(one->GetActive());
    // Every page fills the content; the active one lies in front.
    TRect frame = pages->ContentFrame();
    EXPECT_EQ(two->BoundsRect(), TRect(frame.Left + 6, frame.Top + 6, frame.Right - 6, frame.Bottom - 6));
    pages->SetActivePage(three);
    EXPECT_EQ(pages->ActiveIndex(), 2);
    EXPECT_EQ(pages->Controls(pages->ControlCount() - 1), three);
    // Order and visibility.
    three->SetPageIndex(0);
    EXPECT_EQ(pages->GetPages(0), three);
    EXPECT_EQ(three->GetPageIndex(), 0);
    EXPECT_EQ(pages->GetActivePage(), two); // the index stayed, the tab under it moved
    one->SetPageVisible(false);
    EXPECT_FALSE(pages->Tabs()->GetItem(1)->Visible());
    two->SetPageVisible(false); // the active page: the next visible one, wrapping
    EXPECT_EQ(pages->GetActivePage(), three);
    two->SetPageVisible(true);
    pages->SetActivePage(nullptr);
    EXPECT_EQ(pages->ActiveIndex(), 0); // -1 is clamped while tabs exist
    // A page that goes takes its tab along.
    delete two;
    EXPECT_EQ(pages->GetPageCount(), 2);
    EXPECT_EQ(pages->GetChildren(), (std::vector<TVUXPageControlPage*>{three, one}));
}

TEST_F(Tabs, PagesOnlyOnPageControlsAndOnlyPagesThere) {
    auto* pages = Add<TVUXPageControl>(TRect(0, 0, 300, 200));
    auto* tabs = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    auto* page = rtl::New<TVUXPageControlPage>(form_.get());
    try {
        page->SetParent(tabs);
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), u"TVUXPageControlPage should be placed on TVUXPageControl");
    }
    EXPECT_EQ(page->Parent(), nullptr);
    EXPECT_EQ(page->GetPageIndex(), -1);
    auto* child = rtl::New<Child>(form_.get());
    try {
        child->SetParent(pages);
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), u"Only TVUXPageControlPage can be placed on TVUXPageControl");
    }
    EXPECT_EQ(pages->ControlCount(), 0);
    // A page moved from one page control to another changes its tab.
    auto* other = Add<TVUXPageControl>(TRect(0, 0, 300, 200));
    page->SetPageControl(pages);
    page->SetCaption(u"Moved");
    EXPECT_EQ(pages->GetPageCount(), 1);
    page->SetPageControl(other);
    EXPECT_EQ(pages->GetPageCount(), 0);
    EXPECT_EQ(other->GetPages(0), page);
    EXPECT_EQ(other->Tabs()->GetItem(0)->Caption(), u"Moved");
    EXPECT_EQ(page->GetPageControl(), other);
    // A page control that goes first leaves its pages' tabs behind safely.
    delete other;
    EXPECT_EQ(form_->FindComponent(u"Moved"), nullptr);
}

TEST_F(Tabs, FocusAndTabOrderStayOnTheActivePage) {
    auto* pages = Add<TVUXPageControl>(TRect(0, 0, 300, 200));
    TVUXPageControlPage* one = pages->AddPage(u"One");
    TVUXPageControlPage* two = pages->AddPage(u"Two");
    auto* a = Add<Child>(TRect(5, 5, 50, 30), one);
    auto* b = Add<Child>(TRect(5, 5, 50, 30), two);
    auto* c = Add<Child>(TRect(60, 5, 100, 30), two);
    Show();
    std::vector<TWinControl*> list;
    pages->GetTabOrderList(list);
    EXPECT_EQ(list, (std::vector<TWinControl*>{a}));
    pages->SetActiveIndex(1);
    EXPECT_EQ(form_->ActiveControl(), b);
    list.clear();
    pages->GetTabOrderList(list);
    EXPECT_EQ(list, (std::vector<TWinControl*>{b, c}));
    // Ctrl+Tab from inside a page goes to the next page.
    c->SetFocus();
    Pump();
    Key(VK_TAB, true);
    EXPECT_EQ(pages->ActiveIndex(), 0);
    EXPECT_EQ(form_->ActiveControl(), a);
}

TEST_F(Tabs, DrawnTabsAndFrame) {
    auto* tabs = Add<TVUXTabControl>(TRect(0, 0, 300, 200));
    for (auto* c : {u"One", u"Two", u"Three"})
        tabs->Tabs()->Add(c);
    tabs->Style()->SetColor(0, clRed);  // border
    tabs->Style()->SetColor(1, clLime); // content
    Show();
    tabs->SetActiveIndex(1);
    DibSurface s(300, 200, 0x123456);
    tabs->PaintTo(s.dc(), 0, 0);
    const TRect frame = tabs->ContentFrame();
    const TRect active = Bounds(tabs, 1), inactive = Bounds(tabs, 0);
    // The frame: a red line round a green content.
    EXPECT_EQ(s.At(frame.Left, frame.Top + 20), ColorToRGB(clRed));
    EXPECT_EQ(s.At(frame.Right - 1, frame.Bottom - 1), ColorToRGB(clRed));
    EXPECT_EQ(s.At(150, 150), ColorToRGB(clLime));
    // The frame's top border is red beside the tabs and under the inactive one ...
    EXPECT_EQ(s.At(290, frame.Top), ColorToRGB(clRed));
    EXPECT_EQ(s.At((inactive.Left + inactive.Right) / 2, frame.Top), ColorToRGB(clRed));
    // ... while the active tab, drawn last, covers it in its own white.
    EXPECT_EQ(s.At((active.Left + active.Right) / 2, frame.Top), ColorToRGB(clWhite));
    EXPECT_EQ(s.At(active.Left + 1, frame.Top + 1), ColorToRGB(clWhite));
    // Above an inactive tab the parent shows through: its top starts 2 pixels down.
    const int mx = (inactive.Left + inactive.Right) / 2;
    EXPECT_NE(s.At(mx, inactive.Top - 1), s.At(mx, inactive.Top + 4));
    // The captions: the active one in its (black) font somewhere in its box.
    bool dark = false;
    for (int y = active.Top + 4; y < active.Bottom - 4; ++y)
        for (int x = active.Left + 4; x < active.Right - 4; ++x)
            dark = dark || (s.At(x, y) & 0xFF) < 0x60;
    EXPECT_TRUE(dark);
}

} // namespace tabcontroltest
