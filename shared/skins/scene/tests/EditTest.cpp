// The skinned edit through its own entry points (keys, characters, mouse, focus) as the scene
// controller calls them: typing, caret and scrolling, selection, word moves, clipboard and the
// drawn states.

#include "SceneTestSupport.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/RUK.Scene.Controls.Edit.h"
#include "shared/skins/scene/RUK.Scene.Controls.RunningLine.h"

#include <gtest/gtest.h>

namespace {

// Counts the text changes it is told of.
class EditTestEdit : public TRUKEdit {
    // Goes together with the ZOLV_CLASS_IMPL line after the class.
    ZOLV_CLASS(EditTestEdit, TRUKEdit)
public:
    using TRUKEdit::TRUKEdit;
    int TextChanges = 0;

protected:
    // Counts instead of calling the inherited method, so a test can tell how many changes its
    // input caused.
    void TextChanged() override { ++TextChanges; }
};

ZOLV_CLASS_IMPL(EditTestEdit)

class EditTest : public ::testing::Test {
protected:
    EditTest() : layout(&host) {
        // The fake clock is installed before the edit exists, so the caret timer runs on it from
        // the start.
        previousClock = win::SetClock(&clock);
        container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        edit = new EditTestEdit(nullptr);
        // The edit covers 80 x 20 pixels from (10, 5). The mouse tests use coordinates within the
        // edit, while the drawing test adds this offset to find its pixels.
        edit->PlaceInfo()->SetMargins(TRect(10, 5, 0, 0));
        edit->PlaceInfo()->SetSize(TSize(80, 20));
        edit->Font()->SetColor(clWhite);
        edit->SetColor(TColor(0x400000)); // dark blue (BGR)
        edit->SetSelectionColor(TColor(0x0000C0));
        edit->SetSelectionTextColor(TColor(0x00FFFF));
        edit->SetParent(container);
        layout.Resize(TRect(0, 0, 120, 30));
        // Focus comes last, when the edit has its parent and its size.
        edit->SetFocused(true);
    }
    ~EditTest() override {
        // The focus is taken away while the edit still exists, because the controller outlives the
        // fixture. The layout is destroyed with the members, after this body.
        RUKController()->SetFocusedControl(nullptr);
        win::SetClock(previousClock);
    }
    // Sends the key press alone, without a character or a release, so a letter key does not type
    // anything; Type does that.
    void Key(Word key, TShiftState shift = {}) { edit->KeyDown(key, shift); }
    // Sends each UTF-16 unit as a character, without key presses.
    void Type(UnicodeStringView text) {
        for (char16_t c : text)
            edit->KeyChar(c);
    }
    static void Pump() {
        // Timer ticks arrive as messages, so advancing the fake clock shows no effect until the
        // queue is emptied here.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // The middle of character i in control coordinates.
    Integer CharMiddle(Integer i) const {
        const UnicodeString& t = edit->Text();
        // The width of the text before the character is added to the left edge of the text, so the
        // result also holds when the text is scrolled. For i = 3 in "ab cd" it is the width of "ab
        // " plus half of "c". The index has to be that of an existing character.
        const Integer left =
            edit->TextRect().Left +
            (i == 0 ? 0 : WideTextSize(edit->Font()->Handle(), UnicodeStringView(t).substr(0, i)).cx);
        return left + WideTextSize(edit->Font()->Handle(), UnicodeStringView(t).substr(i, 1)).cx / 2;
    }

    // Declared before the layout, the clock is destroyed after it and its controls.
    win::FakeClock clock;
    win::Clock* previousClock = nullptr;
    scenetest::TestHost host;
    TRUKLayout layout;
    TRUKLayoutContainer* container = nullptr;
    EditTestEdit* edit = nullptr;
};

TEST_F(EditTest, TypingMovesTheCaret_PastTheRightEdgeTheTextScrolls) {
    ASSERT_TRUE(edit->GetFocused());
    Type(u"abc");
    EXPECT_EQ(edit->Text(), u"abc");
    EXPECT_EQ(edit->CursorPos(), 3);
    // Each typed character reports one change.
    EXPECT_EQ(edit->TextChanges, 3);
    EXPECT_EQ(edit->TextRect().Left, 0);
    EXPECT_EQ(edit->CursorRect().Left, edit->TextRect().Right);
    EXPECT_EQ(edit->CursorRect().Width(), 1);

    // These 33 characters are far wider than the 80 pixels of the edit, so the text has to shift
    // left to keep the caret in view.
    Type(u"defghijklmnopqrstuvwxyz0123456789");
    EXPECT_EQ(edit->CursorRect().Left, 80 - 2) << "the caret stays 2 pixels inside";
    EXPECT_LT(edit->TextRect().Left, 0);
    EXPECT_EQ(edit->AlignmentRect().Left, 0) << "the alignment rectangle does not scroll";

    // Back at the start the text is unshifted again.
    Key(VK_HOME);
    EXPECT_EQ(edit->CursorPos(), 0);
    EXPECT_EQ(edit->TextRect().Left, 0);
    EXPECT_EQ(edit->CursorRect().Left, 0);
}

TEST_F(EditTest, CharactersReplaceTheSelection_ControlCharactersAreDropped) {
    // The tab is turned into a space, whereas the delete, backspace and return characters are
    // dropped. Deleting is the work of KeyDown, so KeyChar(8) must not remove the b.
    Type(u"a\tb");
    edit->KeyChar(127);
    edit->KeyChar(8);
    edit->KeyChar(13);
    EXPECT_EQ(edit->Text(), u"a b");
    // The press of Shift itself fixes the anchor of the selection at the caret, so it is sent
    // before the key that moves.
    Key(VK_SHIFT, {ssShift});
    Key(VK_HOME, {ssShift});
    // SelStart counts from 1, unlike CursorPos, which is 0 at the same place.
    EXPECT_EQ(edit->SelStart(), 1);
    EXPECT_EQ(edit->SelLength(), 3);
    EXPECT_EQ(edit->GetSelText(), u"a b") << "Shift+Home after three characters selects them";
    Type(u"X");
    EXPECT_EQ(edit->Text(), u"X");
    EXPECT_EQ(edit->CursorPos(), 1);
    EXPECT_EQ(edit->SelLength(), 0);
}

TEST_F(EditTest, KeysEditAndMove) {
    // A word move goes to the start of a word, past the separators next to it. In "one -- two" the
    // caret at 7 is already at the start of "two", so Ctrl+Left crosses " -- " and the word before
    // and ends at 0. Ctrl+Backspace removes positions 6 to 10 and leaves the spaces on both sides.
    struct Case {
        const char* Name;
        const char16_t* Text;
        Integer Caret;
        Word Key;
        TShiftState Shift;
        const char16_t* ResultText;
        Integer ResultCaret;
    } cases[] = {
        {"Ctrl+Left from the end", u"ab cd", 5, VK_LEFT, {ssCtrl}, u"ab cd", 3},
        {"Ctrl+Right from the start", u"ab cd", 0, VK_RIGHT, {ssCtrl}, u"ab cd", 3},
        {"Ctrl+Right again", u"ab cd", 3, VK_RIGHT, {ssCtrl}, u"ab cd", 5},
        {"Ctrl+Left stops after a separator", u"one,two", 7, VK_LEFT, {ssCtrl}, u"one,two", 4},
        {"Ctrl+Left over separators", u"one -- two", 7, VK_LEFT, {ssCtrl}, u"one -- two", 0},
        {"Ctrl+Backspace deletes the word", u"aaaaa bbbbb ccc", 11, VK_BACK, {ssCtrl}, u"aaaaa  ccc", 6},
        {"Backspace", u"abc", 2, VK_BACK, {}, u"ac", 1},
        {"Backspace at the start", u"abc", 0, VK_BACK, {}, u"abc", 0},
        {"Delete", u"abc", 1, VK_DELETE, {}, u"ac", 1},
        {"Delete at the end", u"abc", 3, VK_DELETE, {}, u"abc", 3},
        {"Left", u"abc", 2, VK_LEFT, {}, u"abc", 1},
        {"Right at the end", u"abc", 3, VK_RIGHT, {}, u"abc", 3},
        {"End", u"abc", 0, VK_END, {}, u"abc", 3},
    };
    for (const Case& c : cases) {
        // The same edit serves all rows, so text and caret are set anew, the text first because
        // the caret position refers to it.
        edit->SetText(c.Text);
        edit->SetCursorPos(c.Caret);
        Word key = c.Key;
        edit->KeyDown(key, c.Shift);
        EXPECT_EQ(edit->Text(), c.ResultText) << c.Name;
        EXPECT_EQ(edit->CursorPos(), c.ResultCaret) << c.Name;
        EXPECT_EQ(edit->SelLength(), 0) << c.Name;
    }

    // With a selection, Backspace and Delete take it and leave the caret where it began.
    for (Word key : {Word(VK_BACK), Word(VK_DELETE)}) {
        // From caret 1, two steps with Shift select positions 1 and 2, "bc".
        edit->SetText(u"abcdef");
        edit->SetCursorPos(1);
        Key(VK_SHIFT, {ssShift});
        Key(VK_RIGHT, {ssShift});
        Key(VK_RIGHT, {ssShift});
        ASSERT_EQ(edit->GetSelText(), u"bc");
        Key(key);
        EXPECT_EQ(edit->Text(), u"adef");
        EXPECT_EQ(edit->CursorPos(), 1);
    }
    // Shift+Ctrl+Left selects back to the word bound from the anchor.
    edit->SetText(u"ab cd");
    edit->SetCursorPos(5);
    Key(VK_SHIFT, {ssShift});
    Key(VK_LEFT, {ssShift, ssCtrl});
    EXPECT_EQ(edit->GetSelText(), u"cd");
    EXPECT_EQ(edit->CursorPos(), 3);
}

TEST_F(EditTest, ClipboardCopyCutAndPaste) {
    // The clipboard is shared with the rest of the system, so it is emptied to keep earlier text
    // from deciding the next check.
    Clipboard()->SetAsText(UnicodeString());
    edit->SetText(u"hello world");
    Key('C', {ssCtrl});
    EXPECT_EQ(Clipboard()->AsText(), u"") << "no selection, nothing copied";
    Key('A', {ssCtrl});
    EXPECT_EQ(edit->GetSelText(), u"hello world");
    Key('C', {ssCtrl});
    EXPECT_EQ(Clipboard()->AsText(), u"hello world");

    // From position 6 to the end lies "world", so the cut leaves "hello " with its space and the
    // caret where the selection began.
    edit->SetCursorPos(6);
    Key(VK_SHIFT, {ssShift});
    Key(VK_END, {ssShift});
    Key('X', {ssCtrl});
    EXPECT_EQ(edit->Text(), u"hello ");
    EXPECT_EQ(Clipboard()->AsText(), u"world");
    EXPECT_EQ(edit->CursorPos(), 6);

    // Five characters are pasted at the start, which moves the caret from 0 to 5.
    edit->SetCursorPos(0);
    Key('V', {ssCtrl});
    EXPECT_EQ(edit->Text(), u"worldhello ");
    EXPECT_EQ(edit->CursorPos(), 5) << "after the pasted text";

    Key(VK_SHIFT, {ssShift});
    Key(VK_END, {ssShift});
    Key(VK_INSERT, {ssCtrl});
    EXPECT_EQ(Clipboard()->AsText(), u"hello ");
    // Home without Shift drops the selection, so the paste inserts at the start instead of
    // replacing "hello ".
    Key(VK_HOME);
    Key(VK_INSERT, {ssShift});
    EXPECT_EQ(edit->Text(), u"hello worldhello ") << "Shift+Insert pastes";

    // A pasted block stays one line.
    Clipboard()->SetAsText(u"a\r\nb");
    Key(VK_END);
    edit->PasteFromClipboard();
    // The return and the line feed each become one space, which gives the two spaces between a and
    // b.
    EXPECT_EQ(edit->Text(), u"hello worldhello a  b");
}

TEST_F(EditTest, KeyPreviewClaimsEditingKeysOnly) {
    // Plain editing keys are claimed, as are Ctrl with C, V, X and Insert. Ctrl+Left is not
    // claimed, although KeyDown handles it. The function keys are left alone from F1 to F20, and
    // the rows at +19 and +20 test both sides of that bound.
    struct Case {
        Word Key;
        TShiftState Shift;
        bool Claimed;
    } cases[] = {
        {'A', {}, true},
        {'A', {ssShift}, true},
        {VK_LEFT, {}, true},
        {VK_BACK, {}, true},
        {VK_RETURN, {}, false},
        {VK_SHIFT, {ssShift}, false},
        {VK_CONTROL, {}, false},
        {VK_MENU, {}, false},
        {VK_LWIN, {}, false},
        {VK_F1, {}, false},
        {Word(VK_F1 + 19), {}, false},
        {Word(VK_F1 + 20), {}, true},
        {'C', {ssCtrl}, true},
        {'V', {ssCtrl}, true},
        {'X', {ssCtrl}, true},
        {VK_INSERT, {ssCtrl}, true},
        {'P', {ssCtrl}, false},
        {VK_LEFT, {ssCtrl}, false},
        {'A', {ssAlt}, false},
    };
    for (const Case& c : cases) {
        // The flag starts as false, so a key that KeyPreview does not touch counts as not claimed.
        bool handled = false;
        edit->KeyPreview(c.Key, c.Shift, handled);
        EXPECT_EQ(handled, c.Claimed) << "key " << c.Key;
    }
}

TEST_F(EditTest, MouseSetsTheCaretAndSelects_DoublePressSelectsAWord) {
    edit->SetText(u"ab cd");
    // Left of a character's middle: before it; right of it: after it.
    const Integer middleOfC = CharMiddle(3);
    EXPECT_EQ(edit->TextHitTest(middleOfC - 1, 10), 3);
    EXPECT_EQ(edit->TextHitTest(middleOfC + 1, 10), 4);
    EXPECT_EQ(edit->TextHitTest(-20, 10), 0) << "clamped into the text";
    EXPECT_EQ(edit->TextHitTest(500, 10), 5);

    // The press left of the middle of "b" puts the caret and the anchor at 1. The moves then reach
    // 4, 0 and 5, and each selection is measured from that anchor, not from the previous move.
    edit->MouseDown(mbLeft, {ssLeft}, CharMiddle(1) - 1, 10);
    EXPECT_EQ(edit->CursorPos(), 1);
    edit->MouseMove({ssLeft}, CharMiddle(3) + 1, 10);
    EXPECT_EQ(edit->GetSelText(), u"b c");
    edit->MouseMove({ssLeft}, CharMiddle(0) - 1, 10);
    EXPECT_EQ(edit->GetSelText(), u"a") << "backwards from the press";
    edit->MouseMove({ssLeft}, CharMiddle(4) + 1, 10);
    edit->MouseUp(mbLeft, {}, CharMiddle(4) + 1, 10);
    EXPECT_EQ(edit->GetSelText(), u"b cd");
    EXPECT_EQ(edit->CursorPos(), 5);
    // This move comes after the release and has no button in its state, so it must not change the
    // selection.
    edit->MouseMove({}, CharMiddle(0), 10);
    EXPECT_EQ(edit->GetSelText(), u"b cd") << "selecting ended";

    edit->MouseDown(mbLeft, {ssLeft, ssDouble}, CharMiddle(0) + 1, 10);
    EXPECT_EQ(edit->GetSelText(), u"ab ") << "the word and the separator after it";
    // Dragging after a double press does not extend the selected word.
    edit->MouseMove({ssLeft}, CharMiddle(4), 10);
    EXPECT_EQ(edit->GetSelText(), u"ab ");

    // The right button does nothing.
    edit->MouseDown(mbRight, {ssRight}, CharMiddle(4), 10);
    EXPECT_EQ(edit->GetSelText(), u"ab ");

    // An empty edit: the press puts the caret at 0.
    edit->SetText(UnicodeString());
    // With no characters there is no index to return, hence -1, but a press still has to leave a
    // valid caret.
    EXPECT_EQ(edit->TextHitTest(5, 10), -1);
    edit->MouseDown(mbLeft, {ssLeft}, 5, 10);
    EXPECT_EQ(edit->CursorPos(), 0);
}

TEST_F(EditTest, TheCaretBlinksOnlyWhileFocused) {
    // The fixture has already focused the edit; losing and regaining focus starts the blinking
    // afresh with a visible caret.
    edit->SetFocused(false);
    edit->SetFocused(true);
    ASSERT_TRUE(edit->CaretTimer()->GetEnabled());
    EXPECT_TRUE(edit->CursorVisible());
    // The interval is read from the timer, so the test holds for whatever blink rate is in force.
    // One interval gives one tick, and each tick flips the caret.
    const UINT blink = edit->CaretTimer()->GetInterval();
    clock.Advance(blink);
    Pump();
    EXPECT_FALSE(edit->CursorVisible());
    clock.Advance(blink);
    Pump();
    EXPECT_TRUE(edit->CursorVisible());

    edit->SetFocused(false);
    EXPECT_FALSE(edit->CaretTimer()->GetEnabled());
}

TEST_F(EditTest, DrawsTextCaretAndSelection_UnfocusedShowsNoText) {
    const std::uint32_t background = 0x000040; // 0x400000 as BGR
    edit->SetText(u"WWW WWW");
    // Glyph pixels are blended at their edges: count those nearer yellow (red and green high,
    // blue low) or nearer white (all three high).
    auto textPixels = [&](const scenetest::Surface& s, std::uint32_t colour, int fromX, int toX) {
        int n = 0;
        for (int x = fromX; x < toX; ++x)
            for (int y = 5; y < 25; ++y) {
                const std::uint32_t v = s.At(10 + x, y);
                const bool r = (v >> 16 & 0xFF) > 0x90, g = (v >> 8 & 0xFF) > 0x90, b = (v & 0xFF) > 0x90;
                n += (r && g && (colour == 0xFFFFFFu ? b : !b)) ? 1 : 0;
            }
        return n;
    };
    // Counts whatever differs from the background, the caret and the selection box included, so
    // callers limit the columns.
    auto differing = [&](const scenetest::Surface& s, int fromX, int toX) {
        int n = 0;
        for (int x = fromX; x < toX; ++x)
            for (int y = 5; y < 25; ++y)
                n += s.At(10 + x, y) != background ? 1 : 0;
        return n;
    };
    edit->SetFocused(false);
    {
        scenetest::Surface s(120, 30);
        layout.Paint(s.DC());
        EXPECT_EQ(s.At(10, 5), background);
        EXPECT_EQ(s.At(9, 5), 0u) << "nothing outside the edit";
        EXPECT_EQ(differing(s, 0, 80), 0) << "an unfocused base edit shows no text";
    }
    edit->SetFocused(true);
    edit->SetCursorPos(7);
    const TRect caret = edit->CursorRect();
    {
        // Each state is painted on a new surface, so nothing from the previous picture is counted.
        scenetest::Surface s(120, 30);
        layout.Paint(s.DC());
        // The range ends before the caret column, so the caret does not count as text.
        EXPECT_GT(differing(s, 0, caret.Left), 20) << "the text";
        // The clock has not moved since the focus was set, so the caret is in its visible phase
        // and every row of it can be checked.
        for (int y = caret.Top; y < caret.Bottom; ++y)
            EXPECT_EQ(s.At(10 + caret.Left, 5 + y), 0xFFFFFFu) << "caret row " << y;
    }
    // Select the second word: its box in the selection colour, its glyphs in the selection text colour.
    Key(VK_SHIFT, {ssShift});
    // The caret goes from 7 back to 4, the start of the second word.
    Key(VK_LEFT, {ssShift, ssCtrl});
    ASSERT_EQ(edit->GetSelText(), u"WWW");
    const TRect sel = edit->SelectionRect();
    {
        scenetest::Surface s(120, 30);
        layout.Paint(s.DC());
        // Sampled near the top corner of the box, clear of the glyphs.
        EXPECT_EQ(s.At(10 + sel.Left + 1, 5 + sel.Top), 0xC00000u) << "selection colour (0x0000C0 as BGR)";
        EXPECT_GT(textPixels(s, 0xFFFF00u, sel.Left, sel.Right), 5) << "selected glyphs";
        // The range stops short of the box, since the selection must not recolour the first word.
        EXPECT_EQ(textPixels(s, 0xFFFF00u, 0, sel.Left - 1), 0) << "the rest keeps the font colour";
        EXPECT_GT(textPixels(s, 0xFFFFFFu, 0, sel.Left - 1), 5);
    }
}

// The layout reader makes controls by their class names.
TEST_F(EditTest, TheLayoutReaderMakesBothControlsByName) {
    // The container creates the control from the class found by name, which is the path a skin's
    // layout takes.
    TRUKControl* e = container->AddControl(GetClass(u"TRUKEdit"));
    TRUKControl* r = container->AddControl(GetClass(u"TRUKRunningLine"));
    EXPECT_NE(rtl::As<TRUKEdit>(e), nullptr);
    EXPECT_NE(rtl::As<TRUKRunningLine>(r), nullptr);
    // The lines below use both pointers, so a null ends the test here.
    ASSERT_TRUE(e && r);
    EXPECT_EQ(e->Parent(), container);
    EXPECT_TRUE(e->Styles().Contains(csCanFocus));
    EXPECT_EQ(r->Cursor(), crHandPoint);
}

} // namespace
