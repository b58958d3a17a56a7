// TEdit, TMemo and TClipboard headless, and one real run on a private Xvfb: text copied in the
// edit is read by xclip, text set by xclip is pasted into it.

#include "platform/gdi/Painting.h"
#include "platform/gdi/tests/TestDib.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/tests/TestRoot.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/X11Backend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace vcl_edits_test {

namespace {

using zolv::testing::XServer;

// Its corner is not at 0,0, so screen coordinates of its children differ from their places in its
// own picture.
class Root : public TestRoot {
public:
    Root() { SetBounds(50, 50, 400, 300); }
};

struct Counter {
    int n = 0;
    void Changed(TObject*) { ++n; }
};

// Empties this thread's queue and returns without waiting. Messages posted by the handlers it runs
// are taken in the same loop.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Sends each UTF-16 unit straight to the window procedure as WM_CHAR, with no key-down and no
// queue, so the control has dealt with the text when this returns. Tab and Enter go in as the
// characters \t and \r.
void Type(TWinControl* c, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p)
        SendMessageW(c->Handle(), WM_CHAR, *p, 0);
}

// Runs each test on a headless backend and a fake clock. Both are process-wide settings, so the
// former ones are kept here and put back afterwards.
class Edits : public ::testing::Test {
protected:
    // The clock and the backend go in before the root is made, so its window is created on the
    // headless backend.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(std::make_shared<win::HeadlessBackend>());
        root_ = std::make_unique<Root>();
        root_->Show();
        Pump();
    }
    // Goes in the reverse order: the root and its controls are destroyed, and the messages they
    // left are drained, while the headless backend is still installed. The clock is a member of
    // the fixture, so it must be out of use before the fixture ends.
    void TearDown() override {
        root_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // The root is both owner and parent, so it frees the control and tests may keep plain pointers
    // until TearDown. HandleNeeded makes the window at once, ready for messages.
    template <class T> T* Make() {
        auto* c = new T(root_.get());
        c->SetParent(root_.get());
        c->HandleNeeded();
        return c;
    }
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<Root> root_;
};

TEST_F(Edits, EditChangesOncePerChangeAndKeepsItsSelection) {
    auto* e = Make<TEdit>();
    Counter counter;
    int& changes = counter.n;
    e->OnChange = TNotifyEvent(&counter, &Counter::Changed);
    e->SetText(u"hello");
    EXPECT_EQ(changes, 1);
    // Setting the text leaves the caret at the start, so the typed character lands before "hello".
    Type(e, u"!");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(e->GetText(), u"!hello");
    e->SetSelStart(1);
    e->SetSelLength(5);
    EXPECT_EQ(e->SelText(), u"hello");
    // Replacing a selection counts as one change, not as a deletion and an insertion.
    e->SetSelText(u"bye");
    EXPECT_EQ(e->GetText(), u"!bye");
    EXPECT_EQ(changes, 3);
    // Offset 4 is the end of "!bye". Typing there raises one change per character, 3 + 2 = 5, yet
    // a single undo takes both back.
    e->SetSelStart(4);
    Type(e, u"??");
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(e->CanUndo());
    e->Undo();
    EXPECT_EQ(e->GetText(), u"!bye") << "one undo takes back the run typed";
    e->SetMaxLength(3);
    e->SetText(u"");
    // The length limit cuts typed input: of six characters the first three stay.
    Type(e, u"abcdef");
    EXPECT_EQ(e->GetText(), u"abc");
    e->SetNumbersOnly(true); // remade with the new style, keeping its text
    Type(e, u"x");
    EXPECT_EQ(e->GetText(), u"abc");
    e->SetReadOnly(true);
    e->SelectAll();
    Type(e, u"z");
    EXPECT_EQ(e->GetText(), u"abc");
}

TEST_F(Edits, MemoLinesAreBoundToTheControl) {
    auto* m = Make<TMemo>();
    Counter counter;
    int& changes = counter.n;
    m->OnChange = TNotifyEvent(&counter, &Counter::Changed);
    TStrings* lines = m->Lines();
    lines->Add(u"one");
    lines->Add(u"two");
    // Every added line brings its own CR LF, and the break at the very end does not count as a
    // third line.
    EXPECT_EQ(m->GetText(), u"one\r\ntwo\r\n");
    EXPECT_EQ(lines->Count(), 2);
    EXPECT_EQ(changes, 2);
    lines->Insert(1, u"between");
    lines->Put(0, u"first");
    EXPECT_EQ(lines->Get(0), u"first");
    EXPECT_EQ(lines->Get(1), u"between");
    // The lines are now "first", "between", "two". Deleting index 2 takes the last one out
    // together with its break.
    lines->Delete(2);
    EXPECT_EQ(m->GetText(), u"first\r\nbetween\r\n");
    lines->SetText(u"a\nb\nc");
    EXPECT_EQ(lines->Count(), 3);
    EXPECT_EQ(lines->Get(2), u"c");
    EXPECT_EQ(m->GetText(), u"a\r\nb\r\nc") << "the memo's breaks are CR LF";
    m->SetCaretPos(TPoint{1, 1});
    EXPECT_EQ(m->SelStart(), 4);
    m->SetCaretPos(TPoint{0, 2});
    EXPECT_EQ(m->SelStart(), 6);
    EXPECT_EQ(m->CaretPos().Y, 2);
    // Tab belongs to the dialog unless the memo wants it; Enter breaks the line.
    Type(m, u"\t");
    EXPECT_EQ(lines->Get(2), u"c");
    m->SetWantTabs(true);
    Type(m, u"\t\r");
    EXPECT_EQ(lines->Get(2), u"\t");
    EXPECT_EQ(lines->Count(), 4);
    m->SetWantReturns(false);
    Type(m, u"\r");
    EXPECT_EQ(lines->Count(), 4);
    EXPECT_THROW(lines->Get(9), EListError);
}

TEST_F(Edits, MemoWithScrollBarsAndWithoutWrapping) {
    auto* m = Make<TMemo>();
    m->SetScrollBars(ssVertical);
    m->SetWordWrap(false);
    // The style is read from the window itself, through a handle asked for after both properties
    // were set, since a style change may remake the window.
    EXPECT_TRUE(GetWindowLongPtrW(m->Handle(), GWL_STYLE) & WS_VSCROLL);
    EXPECT_TRUE(GetWindowLongPtrW(m->Handle(), GWL_STYLE) & 0x0080 /*ES_AUTOHSCROLL*/);
    UnicodeString longLine(300, u'x');
    m->SetText(longLine);
    EXPECT_EQ(m->Lines()->Count(), 1) << "without wrapping one line stays one";
}

// Dark pixels inside the control (a 3-pixel border left out) in a top-down 32-bit picture.
int Ink(const std::vector<std::uint32_t>& px, int stride, const RECT& r) {
    // The stride counts pixels, not bytes, and nothing is clipped, so the rectangle must lie
    // inside the picture. A pixel is judged by its low byte alone, which is blue in this layout. A
    // 200 by 24 control has 194 by 18 pixels looked at.
    int dark = 0;
    for (int y = r.top + 3; y < r.bottom - 3; ++y)
        for (int x = r.left + 3; x < r.right - 3; ++x)
            if ((px[std::size_t(y * stride + x)] & 0xFF) < 0x40) ++dark;
    return dark;
}

// The typed text shows: in the window, plain and double-buffered, edit and memo, and in a
// picture the control paints itself into (the edit class paints into the DC it is handed).
TEST_F(Edits, TextShowsInTheWindowAndWhereTheControlPaintsItself) {
    auto onScreen = [&](TWinControl* c) {
        // No message loop runs between typing and looking, so pending painting is forced here
        // before the buffer is read.
        UpdateWindow(root_->Handle());
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(gdi::ReadWindowBuffer(root_->Handle(), &px, &w, &h));
        RECT er, pr;
        GetWindowRect(c->Handle(), &er);
        GetWindowRect(root_->Handle(), &pr);
        // Both rectangles are in screen coordinates while the buffer starts at the root's corner.
        // With the root at 50, a left edge of 60 becomes 10.
        OffsetRect(&er, -pr.left, -pr.top);
        return Ink(px, w, er);
    };
    auto painted = [](TWinControl* c) {
        zolv::gditest::Dib dib(int(c->Width()), int(c->Height()));
        // A white ground first, so that dark pixels can come only from what the control paints.
        dib.Fill(0x00FFFFFFu);
        c->PaintTo(dib.dc, 0, 0);
        // GDI may batch its drawing, so it must be flushed before the bits are read directly.
        GdiFlush();
        return Ink(std::vector<std::uint32_t>(dib.px, dib.px + dib.w * dib.h), dib.w,
                   RECT{0, 0, dib.w, dib.h});
    };
    struct Case {
        const char* name;
        bool memo, buffered;
    };
    for (const Case& k :
         {Case{"edit", false, false}, Case{"buffered edit", false, true}, Case{"memo", true, false}}) {
        // The two classes are siblings, so one branch is cast to the shared base to give the
        // conditional a common type.
        TCustomEdit* e = k.memo ? static_cast<TCustomEdit*>(Make<TMemo>()) : Make<TEdit>();
        e->SetBounds(10, 10, 200, k.memo ? 60 : 24);
        e->SetDoubleBuffered(k.buffered);
        // The empty control must show no ink in either picture; otherwise the counts after typing
        // would prove nothing about the text.
        EXPECT_EQ(onScreen(e), 0) << k.name;
        EXPECT_EQ(painted(e), 0) << k.name;
        Type(e, u"WWWW");
        EXPECT_GT(onScreen(e), 20) << k.name;
        EXPECT_GT(painted(e), 20) << k.name;
        // The next case uses the same place in the root, so this control has to be gone by then.
        delete e;
    }
}

TEST_F(Edits, ClipboardObjectAsTextAndFormats) {
    auto* c = Clipboard();
    c->SetAsText(u"clip \u00e9");
    EXPECT_TRUE(c->HasFormat(CF_UNICODETEXT));
    EXPECT_TRUE(c->HasFormat(CF_TEXT));
    EXPECT_FALSE(c->HasFormat(CF_HDROP));
    EXPECT_EQ(c->AsText(), u"clip \u00e9");
    // The file list replaces the text set before, and the paths can still be read as text, joined
    // by CR LF with none at the end.
    c->SetFiles({u"/a/b.mp3", u"/c.ogg"});
    EXPECT_TRUE(c->HasFormat(CF_HDROP));
    EXPECT_EQ(c->AsText(), u"/a/b.mp3\r\n/c.ogg");
    EXPECT_EQ(c->FormatCount(), 2);
    auto* e = Make<TEdit>();
    e->SetText(u"copy me");
    e->SelectAll();
    e->CopyToClipboard();
    EXPECT_EQ(c->AsText(), u"copy me");
    e->SetText(u"");
    c->SetAsText(u"pasted");
    e->PasteFromClipboard();
    EXPECT_EQ(e->GetText(), u"pasted");
    // Held open by another thread: the object says so instead of failing quietly.
    std::promise<void> opened, release;
    // The first promise tells the test that the clipboard is held, the second lets the thread
    // close it. The thread that opened it must also close it. The check between them must stay a
    // non-fatal EXPECT: returning early would destroy a joinable thread and end the process.
    std::thread holder([&] {
        OpenClipboard(nullptr);
        opened.set_value();
        release.get_future().wait();
        CloseClipboard();
    });
    opened.get_future().wait();
    EXPECT_THROW(c->SetAsText(u"x"), EClipboardException);
    release.set_value();
    holder.join();
}

// Takes the menus the edits show, with each item's enabled state at that moment.
class MenuTaker : public IMenuEngine {
public:
    // Puts itself in as the menu engine and remembers the former one for the destructor, so takers
    // must be nested if there are several.
    MenuTaker() : previous_(vcl::SetMenuEngine(this)) {}
    ~MenuTaker() override { vcl::SetMenuEngine(previous_); }
    // Returns at once without a menu loop, so a test can click the items later. Separators are
    // skipped, which leaves one digit per real item.
    bool Popup(TPopupMenu* menu, TPoint) override {
        shown = menu;
        enabled.clear();
        for (Integer i = 0; i < menu->Items()->Count(); ++i)
            if (menu->Items()->Items(i)->Caption() != u"-")
                enabled += menu->Items()->Items(i)->Enabled() ? '1' : '0';
        return true;
    }
    // The shown menu's item of that caption (hot-key marks left out).
    TMenuItem* Item(const UnicodeString& caption) const {
        // The marks are stripped from a copy of the caption. The result is null when no menu was
        // shown or no caption matches.
        for (Integer i = 0; shown && i < shown->Items()->Count(); ++i) {
            UnicodeString c = shown->Items()->Items(i)->Caption();
            c.erase(std::remove(c.begin(), c.end(), u'&'), c.end());
            if (c == caption) return shown->Items()->Items(i);
        }
        return nullptr;
    }
    TPopupMenu* shown = nullptr;
    std::string enabled; // Undo, Cut, Copy, Paste, Delete, Select All

private:
    IMenuEngine* previous_;
};

// WM_CONTEXTMENU carries screen coordinates, so the client point is converted first. The message
// is sent, not posted, so a menu it brings up has reached the engine on return.
void RightClick(TWinControl* c) {
    POINT p{5, 5};
    ClientToScreen(c->Handle(), &p);
    SendMessageW(c->Handle(), WM_CONTEXTMENU, WPARAM(c->Handle()), MAKELPARAM(p.x, p.y));
}

struct ContextPopupTaker {
    void On(TObject*, TPoint, bool& handled) { handled = true; }
};

TEST_F(Edits, RightClickShowsTheEditMenuWithWhatCanBeDoneNow) {
    MenuTaker menus;
    auto* e = Make<TEdit>();
    struct Case {
        const char* name;
        const char16_t* text;
        int selStart, selLength;
        bool readOnly, password, clipboardText, typed;
        const char* enabled;
    };
    // The digits stand for Undo, Cut, Copy, Paste, Delete, Select All. "All selected" gives
    // 011010: the clipboard is empty, so no Paste, and nothing is left to select. A password gives
    // 000011, as its text may be deleted but not cut or copied.
    const Case cases[] = {
        {"empty", u"", 0, 0, false, false, false, false, "000000"},
        {"empty, text to paste", u"", 0, 0, false, false, true, false, "000100"},
        {"caret inside", u"title", 2, 0, false, false, false, false, "000001"},
        {"part selected", u"title", 1, 2, false, false, true, false, "011111"},
        {"all selected", u"title", 0, 5, false, false, false, false, "011010"},
        {"after typing", u"title", 5, 0, false, false, false, true, "100001"},
        {"read-only", u"title", 1, 2, true, false, true, false, "001001"},
        {"password", u"secret", 1, 2, false, true, false, false, "000011"},
    };
    for (const Case& c : cases) {
        e->SetReadOnly(c.readOnly);
        e->SetPasswordChar(c.password ? u'*' : 0);
        e->SetText(c.text);
        // One edit serves every case, so undo left by an earlier case or by setting the text must
        // not count.
        e->ClearUndo();
        if (c.typed) {
            // Types a character and takes it back with Backspace: the text is "title" again, but
            // there is now something to undo.
            e->SetSelStart(Integer(std::u16string(c.text).size()));
            Type(e, u"s");
            SendMessageW(e->Handle(), WM_CHAR, VK_BACK, 0);
        }
        e->SetSelStart(c.selStart);
        e->SetSelLength(c.selLength);
        // Without this, the "x" put there for an earlier case would enable Paste in the cases that
        // expect it off.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
        if (c.clipboardText) Clipboard()->SetAsText(u"x");
        // Cleared so that a menu left from the previous case cannot pass for a new one.
        menus.shown = nullptr;
        RightClick(e);
        ASSERT_NE(menus.shown, nullptr) << c.name;
        EXPECT_EQ(menus.enabled, c.enabled) << c.name;
    }
    // The control's own ways come first: OnContextPopup, then its PopupMenu.
    ContextPopupTaker taker;
    e->OnContextPopup = TContextPopupEvent(&taker, &ContextPopupTaker::On);
    menus.shown = nullptr;
    RightClick(e);
    EXPECT_EQ(menus.shown, nullptr);
    e->OnContextPopup = nullptr;
    TPopupMenu own(nullptr);
    e->SetPopupMenu(&own);
    RightClick(e);
    EXPECT_EQ(menus.shown, &own);
    // The menu is a local and goes at the end of this test, while the edit lives until TearDown,
    // so the link is cut first.
    e->SetPopupMenu(nullptr);
}

TEST_F(Edits, CutFromTheEditMenuThenPasteIntoAnotherEditMovesTheText) {
    MenuTaker menus;
    auto* from = Make<TEdit>();
    auto* to = Make<TMemo>();
    from->SetText(u"Song title");
    to->SetText(u"");
    from->SetFocus();
    from->SelectAll();
    RightClick(from);
    ASSERT_NE(menus.Item(u"Cut"), nullptr);
    menus.Item(u"Cut")->Click();
    EXPECT_EQ(from->GetText(), u"");
    RightClick(to);
    EXPECT_EQ(to->Handle(), GetFocus()) << "the edit takes the focus";
    menus.Item(u"Paste")->Click();
    EXPECT_EQ(to->GetText(), u"Song title");
    // The cut is undone in the first edit even though its text has since been pasted elsewhere.
    RightClick(from);
    menus.Item(u"Undo")->Click();
    EXPECT_EQ(from->GetText(), u"Song title");
    RightClick(to);
    menus.Item(u"Select All")->Click();
    EXPECT_EQ(to->SelLength(), 10);
    // This right click must keep the selection made by Select All, as Delete removes just what is
    // selected.
    RightClick(to);
    menus.Item(u"Delete")->Click();
    EXPECT_EQ(to->GetText(), u"");
}

// The real desktop: an edit on Xvfb and xclip, both ways.
TEST(EditsOnXServer, CopiedTextReachesXclipAndXclipTextIsPasted) {
    std::string why;
    XServer* server = XServer::Shared(&why);
    if (!server) {
        // A missing X server is a failure under CI, where it would otherwise go unnoticed, and a
        // skip elsewhere.
        if (zolv::testing::UnderCI()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ZOLV_REQUIRE_TOOL("xclip");
    auto backend = x11::X11Backend::Connect(server->Display().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    auto previous = win::SetWindowBackend(backend);
    {
        // The inner block destroys the root and the edit while the X11 backend is still installed.
        Root root;
        root.Show();
        auto* e = new TEdit(&root);
        e->SetParent(&root);
        e->SetText(u"from the edit \u2713");
        e->SelectAll();
        e->CopyToClipboard();
        Pump();
        auto out = std::make_shared<std::string>();
        // On X11 the owner of a selection hands out its text on request. xclip therefore runs on
        // another thread while this one keeps handling messages; waiting for it here would leave
        // its request unanswered.
        auto done = std::async(std::launch::async, [out] {
            zolv::testing::RunTool({"xclip", "-selection", "clipboard", "-o"}, out.get());
        });
        EXPECT_TRUE(XServer::WaitUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000,
            [] {
                // Sleeps until input comes, 10 ms at most, so the loop neither spins nor misses
                // the end of xclip for long.
                MsgWaitForMultipleObjects(0, nullptr, 0, 10, QS_ALLINPUT);
                Pump();
            }));
        // Even if the wait above gave up, the thread must have finished before the string it
        // writes is read.
        done.wait();
        EXPECT_EQ(*out, "from the edit \xE2\x9C\x93");

        auto file = zolv::testing::MakeTempDir("clip") / "in";
        zolv::testing::WriteFileBytes(file, "typed elsewhere");
        ASSERT_EQ(zolv::testing::RunTool({"xclip", "-selection", "clipboard", "-i", file.string()}), 0);
        EXPECT_TRUE(XServer::WaitUntil(
            [&] {
                Pump();
                // Emptied before every try, so that repeated pastes do not pile up and the earlier
                // text cannot stay. The paste is retried until the text held by xclip arrives.
                e->SetText(u"");
                e->PasteFromClipboard();
                return e->GetText() == u"typed elsewhere";
            },
            60000, Pump));
    }
    // Drains what the destroyed windows left before their backend is replaced.
    Pump();
    win::SetWindowBackend(previous);
}

} // namespace

} // namespace vcl_edits_test
