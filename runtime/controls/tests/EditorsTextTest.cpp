// The search edit and the memo headless on the fake clock: the search delay and its restarts,
// Escape in a search edit against the form's cancel key, the memo's bar layout and size grip,
// and its skinned bars in step with the edit window (text, caret, thumb drag).

#include "runtime/controls/VUX.Editors.Text.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Filer.h"
#include "platform/win/Messages.h"
#include "platform/win/WinScroll.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace editorstexttest {

// A root that counts the dialog keys it is asked to take.
class DialogRoot : public BareRoot {
public:
    int escapes = 0;
    // Takes Escape as a form with a Cancel button would: Result 1 marks the key as handled, and
    // the base class does not see it. A higher count means that the control let the key through to
    // the form.
    void Dispatch(TMessage& m) override {
        if (m.Msg == CM_DIALOGKEY && m.WParam == VK_ESCAPE) {
            ++escapes;
            m.Result = 1;
            return;
        }
        BareRoot::Dispatch(m);
    }
};

struct Searches {
    int count = 0, changes = 0;
    UnicodeString lastText;
    // The text is read at the moment of the event, so a search that runs too early would show an
    // incomplete text. The sender must be the edit itself.
    void Search(TObject* sender) {
        ++count;
        lastText = static_cast<TVUXEdit*>(sender)->Text();
    }
    void Change(TObject*) { ++changes; }
};

class EditorsText : public HeadlessRootTest<DialogRoot> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(50, 50, 400, 300);
        Show();
    }
    template <class T> T* Make(TRect r) {
        auto* c = rtl::New<T>(static_cast<TComponent*>(root_.get()));
        c->SetParent(root_.get());
        c->SetBoundsRect(r);
        c->HandleNeeded();
        PumpMessages();
        return c;
    }
    // The handler is attached last, so switching the mode on cannot add to the count.
    TVUXEdit* MakeSearch(Integer delay) {
        auto* e = Make<TVUXEdit>(TRect(10, 10, 160, 31));
        e->SearchMode()->SetActive(true);
        e->SearchMode()->SetDelay(delay);
        e->OnSearch = TNotifyEvent(&searches_, &Searches::Search);
        return e;
    }
    // The fake clock moves first and the pump then delivers the timers that have become due.
    // Without the pump no delayed search would run.
    void Advance(int ms) {
        clock_.Advance(std::uint64_t(ms));
        PumpMessages();
    }
    Searches searches_;
};

TEST_F(EditorsText, DelayZeroSearchesOnceInsideSetText) {
    auto* e = MakeSearch(0);
    e->SetText(u"abc");
    // Neither the clock nor the queue moves here: with a delay of 0 the search runs before SetText
    // returns.
    EXPECT_EQ(searches_.count, 1);
    EXPECT_EQ(searches_.lastText, u"abc");
    e->SetText(u"abc");
    EXPECT_EQ(searches_.count, 1) << "the same text is no change";
}

TEST_F(EditorsText, TypingSearchesOnceTheDelayAfterTheLastCharacter) {
    auto* e = MakeSearch(500);
    // Characters arrive at 0, 100, 200, 300 and 400, each starting the delay of 500 anew. The loop
    // ends at 500, the next step reaches 890, just before the search is due at 900, and the last
    // one 910. A delay counted from the first character would have fired at 500.
    for (char16_t c : std::u16string(u"hello")) {
        SendMessageW(e->GetInnerEdit()->Handle(), WM_CHAR, c, 0);
        Advance(100);
    }
    EXPECT_EQ(searches_.count, 0);
    Advance(390);
    EXPECT_EQ(searches_.count, 0);
    Advance(20);
    EXPECT_EQ(searches_.count, 1);
    EXPECT_EQ(searches_.lastText, u"hello");
    Advance(2000);
    EXPECT_EQ(searches_.count, 1) << "one search per pause";
}

TEST_F(EditorsText, SwitchingOrChangingTheModeDropsAPendingSearch) {
    auto* e = MakeSearch(300);
    struct Case {
        const char* what;
        void (*change)(TVUXEditSearchMode*);
    } cases[] = {{"deactivated", [](TVUXEditSearchMode* m) { m->SetActive(false); }},
                 {"new delay", [](TVUXEditSearchMode* m) { m->SetDelay(400); }}};
    for (const Case& c : cases) {
        e->SearchMode()->SetActive(true);
        // The two cases need different texts, "t1" and "t2": setting the same text again is no
        // change and would start no search.
        e->SetText(UnicodeString(u"t") + UnicodeString(c.what[0] == 'd' ? u"1" : u"2"));
        EXPECT_TRUE(e->SearchMode()->Pending()) << c.what;
        // Both changes drop the waiting search instead of running it early or moving it to the new
        // delay, as the long wait afterwards shows.
        c.change(e->SearchMode());
        EXPECT_FALSE(e->SearchMode()->Pending()) << c.what;
        Advance(1000);
        EXPECT_EQ(searches_.count, 0) << c.what;
    }
    // Delays are held within 0 to 5000, the nearest limit replacing a value outside.
    e->SearchMode()->SetDelay(-5);
    EXPECT_EQ(e->SearchMode()->Delay(), 0);
    e->SearchMode()->SetDelay(99999);
    EXPECT_EQ(e->SearchMode()->Delay(), 5000);
    TVUXEditSearchMode copy(nullptr);
    copy.Assign(e->SearchMode());
    EXPECT_EQ(copy.Delay(), 5000);
    EXPECT_TRUE(copy.Active());
}

TEST_F(EditorsText, EscapeEmptiesAnActiveSearchEditInsteadOfCancellingTheForm) {
    auto* e = MakeSearch(500);
    TVUXInnerEdit* inner = e->GetInnerEdit();
    e->SetText(u"abc");
    // Lets the search for "abc" run first, so the one counted later can only come from Escape.
    Advance(600);
    ASSERT_EQ(searches_.count, 1);
    // CN_KEYDOWN asks who takes the key: a control that does not claim it passes it on to the form
    // as CM_DIALOGKEY. It changes no text; the WM_KEYDOWN that follows does the emptying.
    inner->Perform(CN_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(root_->escapes, 0) << "the form does not take it as Cancel";
    SendMessageW(inner->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(e->Text(), u"");
    // Emptying is a text change like any other, so its search waits for the delay too.
    EXPECT_EQ(searches_.count, 1);
    Advance(600);
    EXPECT_EQ(searches_.count, 2);
    EXPECT_EQ(searches_.lastText, u"");
    // Empty, the key is the form's.
    inner->Perform(CN_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(root_->escapes, 1);
    // So it is without the search mode.
    e->SetText(u"x");
    e->SearchMode()->SetActive(false);
    inner->Perform(CN_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(root_->escapes, 2);
    EXPECT_EQ(e->Text(), u"x");
}

UnicodeString EditorsTextLines(int n) {
    UnicodeString s;
    for (int i = 0; i < n; ++i)
        s += u"line " + UnicodeString(1, char16_t(u'a' + i % 26)) + u"\r\n";
    return s;
}

TEST_F(EditorsText, MemoWithBothBarsLaysThemOutAndPaintsTheSizeGrip) {
    auto* m = Make<TVUXMemo>(TRect(10, 10, 210, 130));
    EXPECT_FALSE(m->HorzScrollBar()->Visible());
    EXPECT_FALSE(m->VertScrollBar()->Visible());
    EXPECT_EQ(m->GetSizeGripArea(), TRect(0, 0, 0, 0));
    const TRect full = m->GetInnerMemo()->BoundsRect();
    // The memo is 200 by 120, and the inner memo keeps 2 pixels free on each side.
    EXPECT_EQ(full, TRect(2, 2, 198, 118));
    m->SetScrollBars(ssBoth);
    TVUXScrollBar *h = m->HorzScrollBar(), *v = m->VertScrollBar();
    ASSERT_TRUE(h->Visible());
    ASSERT_TRUE(v->Visible());
    EXPECT_EQ(v->Left() + v->Width(), 198);
    EXPECT_EQ(v->Top(), 2);
    // The inside height is 118 - 2 = 116, and the vertical bar gives up the horizontal one's
    // height so that the corner stays free for the grip.
    EXPECT_EQ(v->Height(), 116 - h->Height());
    EXPECT_EQ(h->Left(), 2);
    EXPECT_EQ(h->Top() + h->Height(), 118);
    EXPECT_EQ(h->Left() + h->Width(), v->Left()) << "the horizontal bar ends where the vertical begins";
    EXPECT_EQ(m->GetInnerMemo()->BoundsRect(), TRect(2, 2, 198 - v->Width(), 118 - h->Height()));
    const TRect grip = m->GetSizeGripArea();
    EXPECT_EQ(grip, TRect(v->Left(), h->Top(), v->Left() + v->Width(), h->Top() + h->Height()));

    // The corner shows the style's size grip.
    DibSurface want(grip.Width(), grip.Height(), 0x123456);
    SetWindowOrgEx(want.dc(), grip.Left, grip.Top, nullptr);
    m->StyleScrollBar()->DrawSizeGripArea(want.dc(), grip);
    SetWindowOrgEx(want.dc(), 0, 0, nullptr);
    DibSurface got(m->Width(), m->Height(), 0x123456);
    m->PaintTo(got.dc(), 0, 0);
    int differ = 0;
    for (int y = 0; y < grip.Height(); ++y)
        for (int x = 0; x < grip.Width(); ++x)
            differ += got.At(grip.Left + x, grip.Top + y) != want.At(x, y);
    EXPECT_EQ(differ, 0);
    // This is the fill value 0x123456 with red in the low byte. Without the check, two unpainted
    // corners would count as equal.
    EXPECT_NE(want.At(grip.Width() / 2, grip.Height() / 2), RGB(0x56, 0x34, 0x12))
        << "the grip draws something";

    m->SetScrollBars(ssVertical);
    EXPECT_FALSE(h->Visible());
    // With a single bar there is no corner: the vertical bar gets the full inside height back and
    // the grip area is empty.
    EXPECT_EQ(v->Height(), 116);
    EXPECT_EQ(m->GetSizeGripArea(), TRect(0, 0, 0, 0));
}

TEST_F(EditorsText, MemoBarsFollowTheTextAndTheCaret) {
    Searches ev;
    auto* m = Make<TVUXMemo>(TRect(10, 10, 210, 130));
    m->OnChange = TNotifyEvent(&ev, &Searches::Change);
    m->SetScrollBars(ssVertical);
    TVUXScrollBar* v = m->VertScrollBar();
    HWND inner = m->GetInnerMemo()->Handle();
    m->InplaceSetValue(u"one\r\ntwo\r\n");
    SendMessageW(inner, WM_CHAR, u'!', 0);
    // The count is 1 and not 2 because InplaceSetValue raises no OnChange; only the typed
    // character does.
    EXPECT_EQ(ev.changes, 1) << "typing raises OnChange";
    EXPECT_FALSE(v->Enabled()) << "the text fits: page beyond the maximum";
    m->InplaceSetValue(EditorsTextLines(40));
    EXPECT_TRUE(v->Enabled());
    SCROLLINFO si{};
    si.fMask = SIF_ALL;
    // The edit window's own scroll data is the reference: the skinned bar must mirror its range
    // and page.
    GetScrollInfo(inner, SB_VERT, &si);
    EXPECT_EQ(v->GetScrollInfo().Max, si.nMax);
    EXPECT_EQ(v->GetScrollInfo().Page, Integer(si.nPage));

    // The caret on the last line scrolls the edit; the bar follows.
    m->SetCaretPos(TPoint{0, 39});
    PumpMessages();
    EXPECT_GT(GetScrollPos(inner, SB_VERT), 0);
    EXPECT_EQ(v->GetScrollInfo().Position, GetScrollPos(inner, SB_VERT));
    EXPECT_EQ(m->GetSelLine(), u"line n");
    m->SetCaretPos(TPoint{0, 0});
    PumpMessages();
    EXPECT_EQ(v->GetScrollInfo().Position, 0);
    EXPECT_EQ(m->GetSelLine(), u"line a");

    m->Clear();
    EXPECT_EQ(m->GetLines()->Count(), 0);
    EXPECT_EQ(m->GetSelLine(), u"");
    // Clearing must refresh the bar too, or it would stay enabled for text that is gone.
    EXPECT_FALSE(v->Enabled());
}

TEST_F(EditorsText, DraggingTheThumbScrollsLiveAndReleasingSettles) {
    auto* m = Make<TVUXMemo>(TRect(10, 10, 210, 130));
    m->SetScrollBars(ssVertical);
    m->InplaceSetValue(EditorsTextLines(40));
    TVUXScrollBar* v = m->VertScrollBar();
    HWND inner = m->GetInnerMemo()->Handle();
    Integer pos = 12;
    // The position is passed by reference, so the memo can correct it. During tracking the text
    // moves at once, and 12 is in range and stays as it is.
    v->Scroll(scTrack, pos);
    EXPECT_EQ(SendMessageW(inner, EM_GETFIRSTVISIBLELINE, 0, 0), 12) << "the text follows the thumb";
    EXPECT_EQ(pos, 12);
    // Past the end: the edit clamps, and the settled position is read back.
    pos = 1000;
    v->Scroll(scPosition, pos);
    const int last = GetScrollPos(inner, SB_VERT);
    EXPECT_LT(last, 1000);
    // The caller's variable and the bar must both end at the position the edit really reached.
    // Otherwise the thumb would stay where the text cannot go.
    EXPECT_EQ(pos, last);
    EXPECT_EQ(v->GetScrollInfo().Position, last);
    pos = 0;
    // A line step starts from where the text stands, not from the 0 passed in; otherwise the text
    // would jump back to the top.
    v->Scroll(scLineDown, pos);
    EXPECT_EQ(SendMessageW(inner, EM_GETFIRSTVISIBLELINE, 0, 0), last) << "already at the end";
}

TEST_F(EditorsText, MemoReadOnlyTextAndFocusGoToTheInnerMemo) {
    auto* m = Make<TVUXMemo>(TRect(10, 10, 210, 130));
    m->SetReadOnly(true);
    EXPECT_TRUE(m->GetInnerMemo()->ReadOnly());
    m->InplaceSetValue(u"a\r\nb");
    // The value comes back with a line break after the last line, even though none was set.
    // Read-only stops typing, but not a value set by the program.
    EXPECT_EQ(m->InplaceGetValue(), u"a\r\nb\r\n");
    SendMessageW(m->GetInnerMemo()->Handle(), WM_CHAR, u'z', 0);
    EXPECT_EQ(m->InplaceGetValue(), u"a\r\nb\r\n") << "read only";
    m->SetFocus();
    PumpMessages();
    EXPECT_TRUE(m->IsEditorFocused());
    EXPECT_EQ(m->GetInnerMemo()->GetContainer(), m);
}

TEST(EditorsTextStream, AnEditAndAMemoKeepTheirSettingsThroughTheComponentStream) {
    // Without an owner or a parent the edit belongs to the unique_ptr, and the settings must hold
    // without any window being shown.
    std::unique_ptr<TVUXEdit> out(rtl::New<TVUXEdit>(static_cast<TComponent*>(nullptr)));
    // The switches are turned away from the state a new edit has. A setting missing from the
    // stream would come back as that state and fail below.
    out->SetText(u"Blue Train");
    out->SetTextHint(u"Search");
    out->SetMaxLength(40);
    out->SetReadOnly(true);
    out->SetBorders(false);
    out->SearchMode()->SetActive(true);
    out->SearchMode()->SetDelay(250);
    TMemoryStream stream;
    TWriter(stream).WriteRootComponent(out.get());

    Searches ev;
    std::unique_ptr<TVUXEdit> in(rtl::New<TVUXEdit>(static_cast<TComponent*>(nullptr)));
    // The handler is attached before reading, so changes raised in the middle of loading would be
    // counted as well.
    in->OnChange = TNotifyEvent(&ev, &Searches::Change);
    // Writing leaves the stream at its end, so it is set back to the start before it is read.
    stream.SetPosition(0);
    TReader(stream).ReadRootComponent(in.get());
    EXPECT_EQ(in->Text(), u"Blue Train");
    EXPECT_EQ(in->TextHint(), u"Search");
    EXPECT_EQ(in->MaxLength(), 40);
    EXPECT_TRUE(in->ReadOnly());
    EXPECT_FALSE(in->Borders());
    EXPECT_TRUE(in->SearchMode()->Active());
    EXPECT_EQ(in->SearchMode()->Delay(), 250);
    EXPECT_EQ(ev.changes, 1) << "one change once loaded, none while reading";

    std::unique_ptr<TVUXMemo> memo(rtl::New<TVUXMemo>(static_cast<TComponent*>(nullptr)));
    memo->SetReadOnly(true);
    memo->SetBorders(false);
    TMemoryStream memoStream;
    TWriter(memoStream).WriteRootComponent(memo.get());
    std::unique_ptr<TVUXMemo> back(rtl::New<TVUXMemo>(static_cast<TComponent*>(nullptr)));
    memoStream.SetPosition(0);
    TReader(memoStream).ReadRootComponent(back.get());
    EXPECT_TRUE(back->GetReadOnly());
    EXPECT_FALSE(back->Borders());
}

} // namespace editorstexttest
