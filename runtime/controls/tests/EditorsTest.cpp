// The edit base headless on the fake clock: auto height, the layout of borders and edit buttons,
// the numbers-only filter for typed and pasted text, the data flow between the container and
// its inner editor (also across closing and reopening it), clicks, cursor and hints of the
// buttons, the tab order, and the drawn background, hint and password text.

#include "runtime/controls/VUX.Editors.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Hints.h"
#include "platform/win/Messages.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace editorstest {

// Counts events and keeps the last click's sender. With closeOnChange set, the change handler
// closes the editor while that editor is still handling the keystroke that raised the event.
struct Events {
    int changes = 0, clicks = 0;
    TObject* sender = nullptr;
    TVUXCustomEdit* closeOnChange = nullptr;
    void Change(TObject*) {
        ++changes;
        if (closeOnChange) closeOnChange->EditorClose();
    }
    void Click(TObject* s) {
        ++clicks;
        sender = s;
    }
};

// Measures the line height independently of the edit, on a memory DC. The old font is selected
// back before the DC is deleted, so the edit's font is not left selected in it.
Integer EditorsTestLineHeight(TFont* font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font->Handle());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

// SendMessageW returns after the character has been handled, so the text can be checked without
// pumping. No key-down messages are sent, only characters.
void EditorsTestType(TWinControl* c, const std::u16string& text) {
    for (char16_t ch : text)
        SendMessageW(c->Handle(), WM_CHAR, ch, 0);
}

class Editors : public HeadlessRootTest<BareRoot> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(50, 50, 400, 300);
        Show();
    }
    // The root owns the edit, so tests never free it. The handle is forced and the queue emptied,
    // so that the inner editor exists when a test starts. The default rectangle is 121 wide; its
    // height of 21 gives way to auto height.
    TVUXCustomTextEdit* Make(TRect r = TRect(10, 10, 131, 31)) {
        auto* e = rtl::New<TVUXCustomTextEdit>(static_cast<TComponent*>(root_.get()));
        e->SetParent(root_.get());
        e->SetBoundsRect(r);
        e->HandleNeeded();
        PumpMessages();
        return e;
    }
    // A whole click at one point, in client coordinates of c: the pointer moves there first, then
    // the button goes down and up.
    void Click(TWinControl* c, int x, int y) {
        SendMessageW(c->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        SendMessageW(c->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(c->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        PumpMessages();
    }
};

TEST_F(Editors, AutoHeightIsTheLineHeightPlusFourAndFourMoreWithBorders) {
    auto* e = Make();
    for (int size : {8, 10, 14, 20}) {
        e->Font()->SetSize(size);
        // With a line height of 13 the edit is 17 high without borders and 21 with them. The line
        // is measured again for each size because the height must follow the font.
        const Integer line = EditorsTestLineHeight(e->Font());
        e->SetBorders(false);
        EXPECT_EQ(e->Height(), line + 4) << size << "pt without borders";
        e->SetBorders(true);
        EXPECT_EQ(e->Height(), line + 8) << size << "pt with borders";
        // A requested height is replaced while auto height is on, kept once it is off.
        e->SetHeight(60);
        EXPECT_EQ(e->Height(), line + 8);
    }
    e->SetAutoHeight(false);
    e->SetHeight(60);
    EXPECT_EQ(e->Height(), 60);
}

TEST_F(Editors, ButtonsTakeTheRightEndFirstLeftmostAndTheEditorIsCentred) {
    auto* e = Make();
    e->SetAutoHeight(false);
    // A fixed height of 40 keeps the vertical numbers below independent of the font.
    e->SetBounds(10, 10, 121, 40);
    const Integer before = e->ContentRect().Right;
    EXPECT_EQ(before, 121 - 2);
    TVUXEditButton* first = e->Buttons()->Add(u"a");
    TVUXEditButton* second = e->Buttons()->Add(u"b");
    TVUXEditButton* third = e->Buttons()->Add(u"c");
    second->SetVisible(false);
    // The hidden button takes no room, so two buttons of 18 take 36 and the content's right edge
    // goes from 119 to 83.
    EXPECT_EQ(e->ContentRect().Right, before - 36);
    // The third button fills 102 to 120 inside the border, and the first ends where it begins, at
    // 102, although a hidden one stands between them in the collection. The text rectangle keeps 2
    // more pixels from the content edge: 83 - 2 = 81.
    EXPECT_EQ(third->SubControl()->Bounds, TRect(120 - 18, 1, 120, 39));
    EXPECT_EQ(first->SubControl()->Bounds.Right, third->SubControl()->Bounds.Left);
    EXPECT_EQ(e->TextRect(), TRect(4, 4, before - 36 - 2, 36));
    TWinControl* editor = e->InnerEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Left(), 4);
    EXPECT_EQ(editor->Width(), e->TextRect().Width());
    // The editor is centred between 4 and 36: with a height of 14 its top is (40 - 14) / 2 = 13.
    EXPECT_EQ(editor->Top(), (4 + 36 - editor->Height()) / 2);
    // A width change refreshes the layout at once.
    third->SetWidth(30);
    // The visible widths are now 18 and 30, 48 together.
    EXPECT_EQ(e->ContentRect().Right, before - 48);
}

// One row of the filter table: the starting text, the selection to set (start and length), the
// characters typed over it and the text expected afterwards.
struct NumberCase {
    const char16_t* text;
    Integer selStart, selLength;
    const char16_t* typed;
    const char16_t* result;
};

TEST_F(Editors, NumbersOnlyFiltersTypedCharacters) {
    // A minus is taken only at the very start, and not in front of another minus unless the
    // selection replaces that one. The filter looks at single characters, not at the number as a
    // whole: "..5." after "1" gives "1..5.". Enter is dropped, while backspace still deletes.
    const NumberCase cases[] = {
        {u"12", 0, 0, u"-", u"-12"},     {u"-12", 0, 0, u"-", u"-12"}, {u"-12", 0, 3, u"-", u"-"},
        {u"12", 2, 0, u"-", u"12"},      {u"", 0, 0, u"-5", u"-5"},    {u"1", 1, 0, u"a2b3", u"123"},
        {u"1", 1, 0, u"..5.", u"1..5."}, {u"12", 2, 0, u"\r", u"12"},  {u"123", 3, 0, u"\b", u"12"},
    };
    auto* e = Make();
    e->SetNumbersOnly(true);
    for (const NumberCase& c : cases) {
        // Names the failing row by its index in the table.
        SCOPED_TRACE(&c - cases);
        e->SetText(c.text);
        e->SetSelection(WideMakeSelection(c.selStart, c.selLength));
        EditorsTestType(e->GetInnerEdit(), c.typed);
        EXPECT_EQ(e->Text(), UnicodeString(c.result));
    }
}

TEST_F(Editors, EnterNeverReachesTheEditorAndOtherTextPasses) {
    auto* e = Make();
    // Without the numbers-only mode letters and a trailing minus are accepted, and only the
    // carriage return disappears.
    EditorsTestType(e->GetInnerEdit(), u"ab\rc-");
    EXPECT_EQ(e->Text(), u"abc-");
}

TEST_F(Editors, NumbersOnlyRefusesPastedTextThatIsNoNumber) {
    auto* e = Make();
    e->SetNumbersOnly(true);
    struct Case {
        const char16_t* clip;
        // Unlike typing, a paste is taken or refused as a whole: "3a" leaves "12" and does not add
        // the 3. "-3" is refused because the caret stands behind the digits. Of "3.5\r\nx" only
        // the first line counts, giving "123.5".
        const char16_t* result;
    } cases[] = {{u"34", u"1234"}, {u"3a", u"12"}, {u"-3", u"12"}, {u"3.5\r\nx", u"123.5"}};
    for (const Case& c : cases) {
        e->SetText(u"12");
        e->SetSelection(WideMakeSelection(2, 0));
        Clipboard()->SetAsText(c.clip);
        // Ctrl+V arrives as control character 22, which a filter for single characters could
        // swallow. It must give the same result as the paste message sent below.
        SendMessageW(e->GetInnerEdit()->Handle(), WM_CHAR, 22, 0); // Ctrl+V
        EXPECT_EQ(e->Text(), UnicodeString(c.result)) << "Ctrl+V";
        e->SetText(u"12");
        e->SetSelection(WideMakeSelection(2, 0));
        SendMessageW(e->GetInnerEdit()->Handle(), WM_PASTE, 0, 0);
        EXPECT_EQ(e->Text(), UnicodeString(c.result)) << "paste command";
    }
    // A minus sign pasted in front of digits makes a number.
    e->SetText(u"12");
    e->SetSelection(WideMakeSelection(0, 0));
    Clipboard()->SetAsText(u"-");
    SendMessageW(e->GetInnerEdit()->Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(e->Text(), u"-12");
}

TEST_F(Editors, TextSettingsAndSelectionSurviveANewEditor) {
    Events ev;
    auto* e = Make();
    e->OnChange = TNotifyEvent(&ev, &Events::Change);
    EditorsTestType(e->GetInnerEdit(), u"abc");
    EXPECT_EQ(e->Text(), u"abc");
    // One change for each typed character.
    EXPECT_EQ(ev.changes, 3);
    e->SetText(u"abc"); // the same text is no change
    EXPECT_EQ(ev.changes, 3);
    e->SetMaxLength(6);
    e->SetReadOnly(true);
    e->SetTextHint(u"Search");
    e->SetSelection(WideMakeSelection(1, 2));
    EXPECT_EQ(e->GetSelText(), u"bc");
    // From here on the container alone holds the text, the settings and the selection. Anything
    // kept only in the inner editor would be lost with it.
    e->EditorClose();
    EXPECT_NE(e->InnerEditor(), nullptr) << "freed from the posted message only";
    PumpMessages();
    EXPECT_EQ(e->InnerEditor(), nullptr);
    // Without an editor the text still changes and still raises OnChange, which makes the fourth
    // change.
    e->SetText(u"abcdef");
    EXPECT_EQ(ev.changes, 4);
    static_cast<TVUXCustomEdit*>(e)->EditorOpen();
    TVUXInnerEdit* inner = e->GetInnerEdit();
    ASSERT_NE(inner, nullptr);
    // The new editor is filled from the container, including the text set while there was none.
    EXPECT_EQ(inner->GetText(), u"abcdef");
    EXPECT_EQ(inner->MaxLength(), 6);
    EXPECT_TRUE(inner->ReadOnly());
    EXPECT_EQ(inner->TextHint(), u"Search");
    EXPECT_EQ(e->GetSelection(), WideMakeSelection(1, 2));
    EXPECT_EQ(ev.changes, 4) << "copying into the new editor is no change";
}

TEST_F(Editors, ClosingTheEditorFromItsOwnChangeEventIsSafe) {
    Events ev;
    auto* e = Make();
    ev.closeOnChange = e;
    e->OnChange = TNotifyEvent(&ev, &Events::Change);
    // The handler asks for the close while the editor's WM_CHAR is still being processed. Freeing
    // the editor right there would return into a deleted object, so it goes when the queue is
    // pumped, and the "q" still reaches the container.
    EditorsTestType(e->GetInnerEdit(), u"q");
    EXPECT_EQ(e->Text(), u"q");
    PumpMessages();
    EXPECT_EQ(e->InnerEditor(), nullptr);
    // A reopen drops a close still waiting in the queue.
    ev.closeOnChange = nullptr;
    static_cast<TVUXCustomEdit*>(e)->EditorOpen();
    // There is no pump between closing and reopening, so the close request is still queued when
    // the editor is opened again. If it were carried out later, it would destroy an editor that is
    // wanted.
    e->EditorClose();
    static_cast<TVUXCustomEdit*>(e)->EditorOpen();
    PumpMessages();
    EXPECT_NE(e->InnerEditor(), nullptr);
}

TEST_F(Editors, ButtonClicksCursorAndHints) {
    Events ev;
    auto* e = Make();
    e->SetHint(u"edit hint");
    TVUXEditButton* a = e->Buttons()->Add(u"...");
    TVUXEditButton* b = e->Buttons()->Add(u"x");
    a->OnClick = TNotifyEvent(&ev, &Events::Click);
    b->OnClick = TNotifyEvent(&ev, &Events::Click);
    a->SetHint(u"Browse");
    // The buttons have no windows of their own: their bounds are in the edit's coordinates, and
    // the mouse messages below go to the edit.
    const TRect ra = a->SubControl()->Bounds, rb = b->SubControl()->Bounds;
    const TPoint pa{(ra.Left + ra.Right) / 2, (ra.Top + ra.Bottom) / 2};
    const TPoint pb{(rb.Left + rb.Right) / 2, (rb.Top + rb.Bottom) / 2};

    Click(e, pa.X, pa.Y);
    EXPECT_EQ(ev.clicks, 1);
    // The sender is the button's SubControl, not the TVUXEditButton, so a handler must not cast it
    // to the latter.
    EXPECT_EQ(ev.sender, a->SubControl());
    // Pressed on one button, released on the other: no click.
    SendMessageW(e->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pa.X, pa.Y));
    SendMessageW(e->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(pb.X, pb.Y));
    EXPECT_EQ(ev.clicks, 1);

    EXPECT_EQ(e->GetCursor(pa), crHandPoint);
    a->SetEnabled(false);
    EXPECT_FALSE(a->SubControl()->GetFlag(bsfEnabled));
    EXPECT_NE(e->GetCursor(pa), crHandPoint);
    Click(e, pa.X, pa.Y);
    EXPECT_EQ(ev.clicks, 1) << "a disabled button does not click";
    // A disabled edit disables its buttons.
    e->SetEnabled(false);
    // The flag combines the state of the edit and of the button: b was never disabled itself, and
    // it comes back once the edit is enabled again.
    EXPECT_FALSE(b->SubControl()->GetFlag(bsfEnabled));
    e->SetEnabled(true);
    EXPECT_TRUE(b->SubControl()->GetFlag(bsfEnabled));

    // Asks for a hint with a CM_HINTSHOW message. HintStr starts as the edit's own hint, and the
    // edit overwrites it only where a button with a hint lies under the point.
    auto hintAt = [&](TPoint p) {
        THintInfo info;
        info.HintControl = e;
        info.CursorPos = p;
        info.HintStr = e->Hint();
        e->Perform(CM_HINTSHOW, 0, LPARAM(&info));
        return info.HintStr;
    };
    EXPECT_EQ(hintAt(pa), u"Browse");
    EXPECT_EQ(hintAt(pb), u"edit hint") << "a button without hint leaves the edit's";
    EXPECT_EQ(hintAt(TPoint{2, 2}), u"edit hint");

    // Leaving the edit leaves no button hot.
    SendMessageW(e->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(pb.X, pb.Y));
    EXPECT_EQ(b->SubControl()->State, msbsHover);
    e->MouseLeave();
    EXPECT_EQ(b->SubControl()->State, msbsNormal);
}

TEST_F(Editors, ACaptionShowsOnlyWithoutImageAndAssignCopiesTheLook) {
    auto* e = Make();
    TVUXEditButton* a = e->Buttons()->Add(u"Go");
    EXPECT_EQ(a->SubControl()->Caption, u"Go");
    // The image hides the caption in what is drawn, but the button keeps it: the copy made below
    // still gets "Go".
    a->SetImageIndex(2);
    EXPECT_EQ(a->SubControl()->Caption, u"");
    a->SetHint(u"h");
    a->SetWidth(25);
    a->SetEnabled(false);
    TVUXEditButton* b = e->Buttons()->Add(u"");
    b->Assign(a);
    EXPECT_EQ(b->Caption(), u"Go");
    EXPECT_EQ(b->GetImageIndex(), 2);
    EXPECT_EQ(b->Hint(), u"h");
    EXPECT_EQ(b->Width(), 25);
    EXPECT_TRUE(b->Enabled()) << "enabled is not copied";
    EXPECT_EQ(e->Buttons()->GetOwner(), e);
    EXPECT_EQ(b->SubControl()->GetOwnerControl(), e);
    // The buttons' image list going away leaves the edit without it.
    auto* images = new TVUXImageList(nullptr);
    e->SetButtonsImages(images);
    EXPECT_EQ(a->SubControl()->GetImages(), images);
    delete images;
    EXPECT_EQ(e->ButtonsImages(), nullptr);
    EXPECT_EQ(a->SubControl()->GetImages(), nullptr);
}

TEST_F(Editors, TabGoesStraightIntoTheInnerEditor) {
    auto* before = Make(TRect(10, 10, 131, 31));
    auto* e = Make(TRect(10, 50, 131, 71));
    std::vector<TWinControl*> list;
    root_->GetTabOrderList(list);
    // The container is left out of the tab order and its inner editor takes its place. With both
    // in the list, each edit would need two Tab presses.
    EXPECT_EQ(std::count(list.begin(), list.end(), static_cast<TWinControl*>(e)), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), e->InnerEditor()), 1);
    EXPECT_EQ(root_->FindNextControl(before->InnerEditor(), true, true, false), e->InnerEditor());
    EXPECT_EQ(root_->FindNextControl(e->InnerEditor(), false, true, false), before->InnerEditor());
    // Focusing the container hands the focus to its editor.
    e->SetFocus();
    PumpMessages();
    // Focused() is true for the container although the inner editor's window has the focus.
    EXPECT_TRUE(e->IsEditorFocused());
    EXPECT_TRUE(e->Focused());
}

TEST_F(Editors, GetContainerRefusesAnotherParent) {
    // The inner edit is put straight into the root, which is no edit container. The lookup throws
    // instead of returning an object of the wrong type.
    auto* inner = new TVUXInnerEdit(root_.get());
    inner->SetParent(root_.get());
    EXPECT_THROW(inner->GetContainer(), EInvalidCast);
}

// The pixels of the edit painted on its own.
std::unique_ptr<DibSurface> EditorsTestPaint(TWinControl* c) {
    // The surface starts in an arbitrary fill colour, so pixels the control leaves unpainted do
    // not pass for border or content.
    auto s = std::make_unique<DibSurface>(c->Width(), c->Height(), 0x123456);
    c->PaintTo(s->dc(), 0, 0);
    return s;
}

TEST_F(Editors, PaintsBackgroundBorderHintAndPasswordText) {
    auto* e = Make();
    e->SetTextHint(u"Search");
    // With the editor gone, the container has to draw the text and the hint itself, and that is
    // the drawing tested here.
    e->EditorClose();
    PumpMessages();
    ASSERT_EQ(e->InnerEditor(), nullptr);
    const COLORREF border = ColorToRGB(e->Style()->GetColor(0));
    const COLORREF content = ColorToRGB(e->Style()->GetContentColor(true));
    auto s = EditorsTestPaint(e);
    EXPECT_EQ(s->At(0, 0), border);
    EXPECT_EQ(s->At(e->Width() - 1, e->Height() / 2), border);
    EXPECT_EQ(s->At(1, 1), content);
    // One pixel of the exact grey is enough, and the scan stops at the first.
    const TRect tr = e->TextRect();
    const COLORREF grey = ColorToRGB(clGrayText);
    bool hintShown = false;
    for (int y = tr.Top; y < tr.Bottom && !hintShown; ++y)
        for (int x = tr.Left; x < tr.Right && !hintShown; ++x)
            hintShown = s->At(x, y) == grey;
    EXPECT_TRUE(hintShown) << "the empty edit shows its hint in grey";

    // A password edit draws as many x as its text has characters.
    e->SetPasswordChar(true);
    // "abc" as a password must match a plain "xxx" pixel for pixel, so neither the letters nor
    // their widths may show through.
    e->SetText(u"abc");
    auto password = EditorsTestPaint(e);
    e->SetPasswordChar(false);
    e->SetText(u"xxx");
    auto plain = EditorsTestPaint(e);
    bool same = true;
    for (int y = 0; y < e->Height(); ++y)
        for (int x = 0; x < e->Width(); ++x)
            same = same && password->At(x, y) == plain->At(x, y);
    EXPECT_TRUE(same);

    e->SetEnabled(false);
    auto off = EditorsTestPaint(e);
    EXPECT_EQ(off->At(1, 1), ColorToRGB(e->Style()->GetContentColor(false)));
}

} // namespace editorstest
