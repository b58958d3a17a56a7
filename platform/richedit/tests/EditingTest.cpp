// What a windowed host forwards: keys on the caret and selection, the mouse, the clipboard,
// read-only, overtype and the host's message filter.

#include "platform/richedit/tests/TestHost.h"

#include "platform/win/WinClipboard.h"
#include "platform/win/WinInput.h"

using namespace retest;

namespace {

// Holds keys down in the thread's key state for the scope.
class Keys {
public:
    // Replaces the whole 256-entry key table rather than adding to it, so a key not listed reads
    // as up. 0x80 is the high bit, which marks a key as down.
    explicit Keys(std::initializer_list<int> down) {
        BYTE s[256] = {};
        for (int vk : down)
            s[vk] = 0x80;
        SetKeyboardState(s);
    }
    // Clears the table instead of restoring what was there, so an inner Keys would also release
    // the keys of an outer one.
    ~Keys() {
        BYTE s[256] = {};
        SetKeyboardState(s);
    }
};

// The held keys stay down until Send has returned. The key itself is not marked down in the table,
// and neither a WM_CHAR nor a WM_KEYUP follows.
void Key(Engine& e, int vk, std::initializer_list<int> held = {}) {
    Keys k(held);
    e.Send(WM_KEYDOWN, WPARAM(vk), 0);
}

LPARAM At(int x, int y) {
    return MAKELPARAM(WORD(x), WORD(y));
}

// Gives an empty string both when the clipboard can't be opened and when it holds no Unicode text.
// The text is copied before the unlock because the handle still belongs to the clipboard.
std::u16string ClipboardText() {
    std::u16string t;
    if (!OpenClipboard(nullptr)) return t;
    if (HANDLE m = GetClipboardData(CF_UNICODETEXT)) {
        auto* p = static_cast<const WCHAR*>(GlobalLock(m));
        t = p;
        GlobalUnlock(m);
    }
    CloseClipboard();
    return t;
}

} // namespace

// Offsets count UTF-16 units: "two" starts at 4, the CJK run at 8, the surrogate pair takes 11 and
// 12, and the text ends at 17.
TEST(RichEditEditing, CaretAndSelectionByKeys) {
    Host h;
    Engine e(h);
    e.SetText(u"one two 世界 \U0001D11E end");
    e.Select(0, 0);
    Key(e, VK_RIGHT, {VK_CONTROL});
    EXPECT_EQ(e.Selection().cpMin, 4);
    Key(e, VK_RIGHT, {VK_CONTROL, VK_SHIFT});
    EXPECT_EQ(e.Selection().cpMin, 4);
    EXPECT_EQ(e.Selection().cpMax, 8);
    Key(e, VK_RIGHT); // collapses to the end
    EXPECT_EQ(e.Selection().cpMin, 8);
    EXPECT_EQ(e.Selection().cpMax, 8);
    // Into the CJK run and over the pair as one character.
    Key(e, VK_RIGHT, {VK_CONTROL});
    const LONG cjk = e.Selection().cpMin;
    // Both word rules pass: a stop after the first ideograph (9), or after the run and its space
    // (11).
    EXPECT_TRUE(cjk == 9 || cjk == 11);
    e.Select(11, 11);
    Key(e, VK_RIGHT);
    EXPECT_EQ(e.Selection().cpMin, 13);
    Key(e, VK_LEFT, {VK_SHIFT});
    EXPECT_EQ(e.Selection().cpMin, 11);
    EXPECT_EQ(e.Selection().cpMax, 13);
    Key(e, VK_END, {VK_CONTROL});
    EXPECT_EQ(e.Selection().cpMin, 17);
    Key(e, VK_HOME, {VK_SHIFT});
    EXPECT_EQ(e.Selection().cpMin, 0);
    EXPECT_EQ(e.Selection().cpMax, 17);
    Key(e, 'A', {VK_CONTROL});
    EXPECT_EQ(e.Selection().cpMax, 17);
}

TEST(RichEditEditing, RowsByKeys) {
    Host h;
    // The client is just wide enough for "Hello ", so the rows start at 0, 6 and, after the
    // paragraph end at 11, at 12. One character into each row is 1, 7 and 13.
    h.client = {0, 0, TextWidth(u"Hello "), 400};
    Engine e(h);
    e.SetText(u"Hello world\rab");
    e.Select(1, 1);
    Key(e, VK_DOWN);
    EXPECT_EQ(e.Selection().cpMin, 7); // the column kept over the wrap
    Key(e, VK_DOWN);
    EXPECT_EQ(e.Selection().cpMin, 13);
    Key(e, VK_UP);
    Key(e, VK_UP);
    EXPECT_EQ(e.Selection().cpMin, 1);
    Key(e, VK_END);
    EXPECT_EQ(e.Selection().cpMin, 5); // before the space the row broke at
    e.Select(8, 8);
    Key(e, VK_HOME);
    EXPECT_EQ(e.Selection().cpMin, 6);
    Key(e, VK_END);
    EXPECT_EQ(e.Selection().cpMin, 11);
}

TEST(RichEditEditing, TypingDeletingAndOvertype) {
    Host h;
    Engine e(h);
    e.SetText(u"a\U0001D11Eb");
    e.Select(3, 3);
    Type(e, u"\b");
    EXPECT_EQ(e.Text(), u"ab"); // the pair goes whole
    e.Select(0, 0);
    Key(e, VK_DELETE);
    EXPECT_EQ(e.Text(), u"b");
    Type(e, u"x\ry\tz");
    EXPECT_EQ(e.Text(), u"x\ry\tzb");
    Key(e, VK_INSERT);
    // The caret is at 5, before the "b", so Q replaces it.
    Type(e, u"Q");
    EXPECT_EQ(e.Text(), u"x\ry\tzQ");
    Type(e, u"R"); // at the end overtype inserts
    EXPECT_EQ(e.Text(), u"x\ry\tzQR");
    Key(e, VK_INSERT);
    // Control characters of Ctrl combinations type nothing.
    Type(e, std::u16string(1, char16_t(3)));
    EXPECT_EQ(e.Text(), u"x\ry\tzQR");
    // Steps: the backspace, the delete, the typing run, the overtyping run.
    e.Select(0, -1);
    // One undo takes back both Q and R and returns the overwritten "b".
    Key(e, 'Z', {VK_CONTROL});
    EXPECT_EQ(e.Text(), u"x\ry\tzb");
    // These two undo the typing run and then the delete. The backspace stays done, so the text is
    // "ab" without the pair.
    Key(e, 'Z', {VK_CONTROL});
    Key(e, 'Z', {VK_CONTROL});
    EXPECT_EQ(e.Text(), u"ab");
    Key(e, 'Y', {VK_CONTROL});
    Key(e, 'Y', {VK_CONTROL});
    EXPECT_EQ(e.Text(), u"x\ry\tzb");
    // Read-only takes no typing.
    e.Send(EM_SETREADONLY, 1);
    Type(e, u"no");
    Key(e, VK_DELETE);
    EXPECT_EQ(e.Text(), u"x\ry\tzb");
}

TEST(RichEditEditing, ClipboardRoundTrip) {
    Host h;
    Engine e(h);
    e.SetText(u"one\rtwo three");
    e.Select(2, 7);
    Key(e, 'C', {VK_CONTROL});
    // The paragraph end, a single \r in the text, goes to the clipboard as \r\n.
    EXPECT_EQ(ClipboardText(), u"e\r\ntwo");
    Key(e, 'X', {VK_CONTROL});
    EXPECT_EQ(e.Text(), u"on three");
    e.Select(8, 8);
    Key(e, 'V', {VK_CONTROL});
    EXPECT_EQ(e.Text(), u"on threee\rtwo");
    // The pasted \r\n becomes one \r again, so five units go in at 8 and the caret lands on 13,
    // not 14.
    EXPECT_EQ(e.Selection().cpMin, 13);
    Key(e, 'Z', {VK_CONTROL});
    EXPECT_EQ(e.Text(), u"on three");
    EXPECT_TRUE(e.Send(EM_CANPASTE));
}

TEST(RichEditEditing, Mouse) {
    Host h;
    Engine e(h);
    e.SetText(u"alpha beta gamma");
    const int y = 5;
    const int betaMid = TextWidth(u"alpha be");
    e.Send(WM_LBUTTONDOWN, MK_LBUTTON, At(betaMid, y));
    EXPECT_EQ(e.Selection().cpMin, 8);
    // The host's count is back at 0 after the button is released, so each capture must be matched
    // by a release.
    EXPECT_EQ(h.captures, 1);
    e.Send(WM_MOUSEMOVE, MK_LBUTTON, At(TextWidth(u"alpha beta ga"), y));
    EXPECT_EQ(e.Selection().cpMin, 8);
    EXPECT_EQ(e.Selection().cpMax, 13);
    e.Send(WM_LBUTTONUP, 0, At(0, y));
    EXPECT_EQ(h.captures, 0);
    e.Send(WM_LBUTTONDBLCLK, MK_LBUTTON, At(betaMid, y));
    EXPECT_EQ(e.Selection().cpMin, 6);
    // The double click takes "beta" from 6 to 10, without the space after it.
    EXPECT_EQ(e.Selection().cpMax, 10);
    e.Send(WM_LBUTTONUP, 0, At(0, y));
    // Shift extends from the anchor.
    e.Select(2, 2);
    e.Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, At(TextWidth(u"alpha beta"), y));
    EXPECT_EQ(e.Selection().cpMin, 2);
    EXPECT_EQ(e.Selection().cpMax, 10);
    e.Send(WM_LBUTTONUP, 0, At(0, y));
}

TEST(RichEditEditing, TheHostsFilterSeesAndMaySwallowInput) {
    Host h;
    Engine e(h);
    e.SetText(u"");
    e.Send(EM_SETEVENTMASK, 0, ENM_KEYEVENTS);
    Type(e, u"a");
    ASSERT_EQ(h.filtered.size(), 1u);
    EXPECT_EQ(h.filtered[0].msg, UINT(WM_CHAR));
    EXPECT_EQ(h.filtered[0].wParam, WPARAM(u'a'));
    h.notifyAnswer = S_FALSE;
    Type(e, u"+");
    // The filter's S_FALSE kept the "+" out of the text, though the host still recorded the
    // message.
    EXPECT_EQ(e.Text(), u"a");
    // Mouse messages only with their own bit.
    e.Send(WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
    // The two entries are the typed characters; the click added none, as only ENM_KEYEVENTS is
    // set.
    EXPECT_EQ(h.filtered.size(), 2u);
}

TEST(RichEditEditing, FocusShowsTheCaretWhileActive) {
    Host h;
    Engine e(h);
    e.SetText(u"ab");
    e.Select(1, 1);
    e.Send(WM_SETFOCUS);
    EXPECT_EQ(h.caretShows, 0); // not active yet
    ASSERT_EQ(e.ts()->OnTxInPlaceActivate(&h.client), S_OK);
    // Activation alone brings up the caret, since the focus came earlier.
    EXPECT_EQ(h.caretShows, 1);
    EXPECT_EQ(h.caret.x, PANGO_PIXELS(OracleLayout(u"ab", -1).Pos(1).x));
    e.Select(0, 2); // a selection hides it
    EXPECT_EQ(h.caretHides, 1);
    e.Select(2, 2);
    // The counts are running totals: collapsing the selection shows the caret a second time, and
    // losing the focus then hides it a second time.
    EXPECT_EQ(h.caretShows, 2);
    e.Send(WM_KILLFOCUS);
    EXPECT_EQ(h.caretHides, 2);
}
