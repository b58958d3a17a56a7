// The EDIT class headless: key scripts through the input queue and TranslateMessage, mouse
// selection on the fake clock, notifications, scroll info and pixels of its painting.

#include "platform/gdi/EditControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/WinClipboard.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <thread>

namespace {

// Global because the window procedure is a plain function. It outlives a test, so SetUp and Make
// clear it, and counts add up between clears.
std::vector<WORD> g_codes; // notifications the parent heard, in order

// A control's WM_COMMAND carries its window in lp and the notification code in the high word of
// wp; a zero lp marks a menu or accelerator command, which is left out.
LRESULT ParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && lp) g_codes.push_back(HIWORD(wp));
    return DefWindowProcW(h, msg, wp, lp);
}

// Gives each test a fresh parent window on a headless backend and a fake clock. Tests create edits
// with Make, drive them with Run or injected mouse input, and read the outcome with Text, Sel and
// Count.
class EditTest : public ::testing::Test {
protected:
    // Registered once for the whole suite, since registering the same class name again would fail.
    static void SetUpTestSuite() {
        WNDCLASSW wc;
        wc.lpfnWndProc = &ParentProc;
        wc.lpszClassName = u"ZolvEditParent";
        RegisterClassW(&wc);
    }
    // The clock and the backend are swapped in before the parent is created, so the window lives
    // on them from the start. The previous ones are kept for TearDown.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        parent_ = CreateWindowExW(0, u"ZolvEditParent", u"", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
        Pump();
        g_codes.clear();
    }
    void TearDown() override {
        // A modifier that is still down is released here, so that the next test does not start
        // with Shift or Ctrl held.
        for (UINT vk : {VK_SHIFT, VK_CONTROL})
            if (GetKeyState(int(vk)) < 0) headless_->InjectKey(vk, false);
        Pump();
        // Destroys the edits a test left behind along with their parent. This comes before the
        // backend and clock are put back, so the windows go away on the ones they were made on.
        DestroyWindow(parent_);
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // Returns an edit that has the focus, with the queue drained and g_codes empty. Making a
    // second edit therefore moves the focus to it, where the next Run types, and drops the codes
    // heard so far.
    HWND Make(DWORD style, const char16_t* text = u"", int w = 300, int h = 24) {
        HWND e = CreateWindowExW(0, WC_EDITW, text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent_,
                                 reinterpret_cast<HMENU>(std::uintptr_t(7)), nullptr, nullptr);
        EXPECT_NE(e, nullptr);
        SetFocus(e);
        Pump();
        g_codes.clear();
        return e;
    }
    // TranslateMessage posts the character message of a key press to the same queue, so the loop
    // also picks that up before it ends.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // A script: words separated by spaces. "t:abc" types (with '_' for a space), "S-", "C-" and
    // "CS-" prefix a key name with Shift, Ctrl or both; key names are Left, Right, Home, End, Up,
    // Down, BS, Del, Enter or a letter.
    void Run(const std::string& script) {
        std::istringstream in(script);
        std::string w;
        while (in >> w) {
            if (w.rfind("t:", 0) == 0) {
                // The loop variable is a plain char, so typed script text has to be ASCII.
                for (char c : U16(w.substr(2))) {
                    char16_t ch = c == u'_' ? u' ' : char16_t(c);
                    // Small letters and digits get their own key codes: 'a' (97) becomes 65, the
                    // code of the A key. Other characters, capitals included, go with 0xE7. In
                    // each case the character itself is the third argument.
                    UINT vk = ch >= u'a' && ch <= u'z'   ? UINT(ch - 32)
                              : ch >= u'0' && ch <= u'9' ? UINT(ch)
                                                         : 0xE7;
                    headless_->InjectKey(vk, true, ch);
                    headless_->InjectKey(vk, false);
                }
                Pump();
                continue;
            }
            bool shift = false, ctrl = false;
            if (w.rfind("CS-", 0) == 0) shift = ctrl = true, w = w.substr(3);
            // The prefixes are stripped in this order, so "S-C-X" works like "CS-X", but "C-S-X"
            // leaves "S-X" and presses the S key.
            if (w.rfind("S-", 0) == 0) shift = true, w = w.substr(2);
            if (w.rfind("C-", 0) == 0) ctrl = true, w = w.substr(2);
            static const std::map<std::string, UINT> keys{
                {"Left", VK_LEFT}, {"Right", VK_RIGHT}, {"Home", VK_HOME},
                {"End", VK_END},   {"Up", VK_UP},       {"Down", VK_DOWN},
                {"BS", VK_BACK},   {"Del", VK_DELETE},  {"Enter", VK_RETURN}};
            // A word that is not in the map presses the key of its first letter, "A" giving 65. A
            // misspelt key name does the same instead of failing.
            UINT vk = keys.count(w) ? keys.at(w) : UINT(std::toupper(w[0]));
            // The modifiers go down before the key and come up after it, so the edit sees them
            // held when it handles the key press.
            if (shift) headless_->InjectKey(VK_SHIFT, true);
            if (ctrl) headless_->InjectKey(VK_CONTROL, true);
            headless_->InjectKey(vk, true);
            headless_->InjectKey(vk, false);
            if (ctrl) headless_->InjectKey(VK_CONTROL, false);
            if (shift) headless_->InjectKey(VK_SHIFT, false);
            Pump();
        }
    }
    static UnicodeString Text(HWND e) {
        // WM_GETTEXT counts the terminator in the buffer size, hence the extra character; the
        // string is then cut to the number of characters copied.
        UnicodeString s(std::size_t(SendMessageW(e, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
        s.resize(std::size_t(SendMessageW(e, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()))));
        return s;
    }
    static std::pair<int, int> Sel(HWND e) {
        DWORD a = 0, b = 0;
        // The pointers return full 32-bit positions, while the message's own result packs both
        // into 16 bits each.
        SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {int(a), int(b)};
    }
    static int Count(WORD code) { return int(std::count(g_codes.begin(), g_codes.end(), code)); }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    HWND parent_ = nullptr;
};

// One row of KeyScripts: the window style and starting text, the script, then the text and
// selection expected after it. Equal selection numbers mean a caret without a selection.
struct ScriptCase {
    const char* name;
    DWORD style;
    const char16_t* start;
    const char* script;
    const char16_t* text;
    int selStart, selEnd;
};

TEST_F(EditTest, KeyScripts) {
    // Positions count UTF-16 units, and a line break takes two. In "one two  three" words start at
    // 0, 4 and 9, so two C-Right from Home reach 9 and two C-Left from the end at 14 reach 4. In
    // "abcd\r\nabcd" the second line starts at 6: C-End is 10, two Left give 8, which is column 2,
    // and Up lands on 2.
    const ScriptCase cases[] = {
        {"typing", 0, u"", "t:hello", u"hello", 5, 5},
        {"shift arrows select, typing replaces", 0, u"abcdef", "Home S-Right S-Right t:X", u"Xcdef", 1, 1},
        {"left ends a selection at its start", 0, u"abcdef", "End S-Left S-Left Left", u"abcdef", 4, 4},
        {"word right stops at word starts", 0, u"one two  three", "Home C-Right C-Right", u"one two  three",
         9, 9},
        {"word left stops at word starts", 0, u"one two  three", "End C-Left C-Left", u"one two  three", 4,
         4},
        {"ctrl shift right selects a word", 0, u"hello world", "Home CS-Right", u"hello world", 0, 6},
        {"punctuation is a word of its own", 0, u"a.b", "Home C-Right", u"a.b", 1, 1},
        {"backspace and delete", 0, u"abc", "End BS Home Del", u"b", 0, 0},
        {"ctrl backspace removes the word before", 0, u"one two", "End t:\x7f", u"one ", 4, 4},
        {"undo takes back the typing run", 0, u"x", "End t:abc C-Z", u"x", 1, 1},
        {"a second undo redoes", 0, u"x", "End t:abc C-Z C-Z", u"xabc", 4, 4},
        {"undo of a deletion", 0, u"abc", "Home S-End Del C-Z", u"abc", 0, 3},
        {"ctrl a selects all", 0, u"abc", "Home C-A", u"abc", 0, 3},
        {"numbers only refuses letters", ES_NUMBER, u"", "t:1a2b_3", u"123", 3, 3},
        {"upper case", ES_UPPERCASE, u"", "t:abc", u"ABC", 3, 3},
        {"lower case", ES_LOWERCASE, u"", "t:ABC", u"abc", 3, 3},
        {"read-only takes no typing", ES_READONLY, u"keep", "End t:x BS", u"keep", 4, 4},
        {"single line ignores enter", 0, u"a", "End Enter", u"a", 1, 1},
        {"multi-line enter breaks the line", ES_MULTILINE, u"", "t:ab Enter t:cd", u"ab\r\ncd", 6, 6},
        {"up keeps the column", ES_MULTILINE, u"abcd\r\nabcd", "C-End Left Left Up", u"abcd\r\nabcd", 2, 2},
        {"home and end of a line", ES_MULTILINE, u"ab\r\ncd", "C-Home Down End S-Home", u"ab\r\ncd", 6, 4},
        {"a line break moves as one", ES_MULTILINE, u"ab\r\ncd", "C-Home End Right", u"ab\r\ncd", 4, 4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a window of its own, so undo state and selection do not carry over.
        // Multi-line cases are taller to give room for more than one line.
        HWND e = Make(c.style, c.start, 300, c.style & ES_MULTILINE ? 100 : 24);
        Run(c.script);
        EXPECT_EQ(U8(Text(e)), U8(c.text));
        auto [a, b] = Sel(e);
        // EM_GETSEL gives the ordered range; the anchor is the case's second number when it is smaller.
        EXPECT_EQ(a, std::min(c.selStart, c.selEnd));
        EXPECT_EQ(b, std::max(c.selStart, c.selEnd));
        DestroyWindow(e);
    }
}

TEST_F(EditTest, ChangeIsToldOncePerChange) {
    HWND e = Make(0, u"");
    Run("t:abc");
    // Three typed characters are three changes, each told with one EN_UPDATE and one EN_CHANGE.
    EXPECT_EQ(Count(EN_CHANGE), 3);
    EXPECT_EQ(Count(EN_UPDATE), 3);
    g_codes.clear();
    Run("Home S-End Left Right C-Right");
    // 0 and -1 select the whole text, so the EM_REPLACESEL below replaces all of it, and that
    // counts as one change however long the new text is.
    SendMessageW(e, EM_SETSEL, 0, -1);
    EXPECT_EQ(Count(EN_CHANGE), 0) << "moves and selections change nothing";
    SendMessageW(e, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(u"many characters"));
    EXPECT_EQ(Count(EN_CHANGE), 1);
    SetWindowTextW(e, u"set");
    // The count is cumulative: one from EM_REPLACESEL and one from SetWindowTextW.
    EXPECT_EQ(Count(EN_CHANGE), 2) << "a single line tells of WM_SETTEXT";
    g_codes.clear();
    Make(0, u"");
    HWND numbers = Make(ES_NUMBER);
    Run("t:x");
    EXPECT_EQ(Count(EN_CHANGE), 0) << "a refused character is no change";
    // With a limit of 2, "1" and "2" are two changes, and "3" is refused with EN_MAXTEXT instead
    // of EN_CHANGE.
    SendMessageW(numbers, EM_SETLIMITTEXT, 2, 0);
    Run("t:123");
    EXPECT_EQ(Count(EN_CHANGE), 2);
    EXPECT_EQ(Count(EN_MAXTEXT), 1);
    EXPECT_EQ(Text(numbers), u"12");
    HWND memo = Make(ES_MULTILINE, u"", 300, 100);
    SetWindowTextW(memo, u"a\r\nb");
    EXPECT_EQ(Count(EN_CHANGE), 0) << "a multi-line edit does not tell of WM_SETTEXT";
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 2);
}

TEST_F(EditTest, CutCopyPasteThroughTheClipboard) {
    HWND e = Make(0, u"hello world");
    // CS-Right selects "hello " with its trailing space. The typed space and the paste then turn
    // "hello world" into "hello world hello ".
    Run("Home CS-Right C-C End t:_ C-V");
    EXPECT_EQ(Text(e), u"hello world hello ");
    Run("Home S-Right C-X");
    EXPECT_EQ(Text(e), u"ello world hello ");
    Run("C-Z");
    EXPECT_EQ(Text(e), u"hello world hello ");
    // A single line takes what comes before a pasted line break; a memo takes it all.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const char16_t two[] = u"one\ntwo";
    // Clipboard data has to be in movable memory, and CF_UNICODETEXT needs its terminator, which
    // sizeof includes. After SetClipboardData the block belongs to the clipboard, so it is not
    // freed here.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof two);
    std::memcpy(GlobalLock(h), two, sizeof two);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
    HWND line = Make(0);
    Run("C-V");
    EXPECT_EQ(Text(line), u"one");
    HWND memo = Make(ES_MULTILINE, u"", 300, 100);
    SendMessageW(memo, WM_PASTE, 0, 0);
    // The bare \n on the clipboard arrives in the memo as \r\n, the break that its line messages
    // count with.
    EXPECT_EQ(Text(memo), u"one\r\ntwo");
    HWND numbers = Make(ES_NUMBER);
    SendMessageW(numbers, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(numbers), u"") << "numbers only refuses a pasted text with letters";
}

TEST_F(EditTest, PasswordTextStaysInTheControl) {
    HWND e = Make(ES_PASSWORD, u"secret");
    EXPECT_EQ(SendMessageW(e, EM_GETPASSWORDCHAR, 0, 0), u'*');
    EXPECT_EQ(Text(e), u"secret") << "its own thread reads it, as on the platform";
    Run("End t:1");
    // Another thread gets the window record's copy, which never holds the text.
    UnicodeString seen = u"unset";
    // The starting values "unset" and -1 differ from the expected results, so the checks below
    // also show that both calls really answered.
    int length = -1;
    // The thread is joined at once, so its references to the locals stay valid and the edit is not
    // used from two threads at the same time.
    std::thread([&] {
        WideChar buf[64];
        seen.assign(buf, std::size_t(GetWindowTextW(e, buf, 64)));
        length = GetWindowTextLengthW(e);
    }).join();
    EXPECT_EQ(seen, u"");
    EXPECT_EQ(length, 0);
    // Nor does it reach the clipboard.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Emptied first, so that text left by something else cannot make the format look available.
    // The clipboard is closed again before Run, because the control could not open it otherwise.
    EmptyClipboard();
    CloseClipboard();
    Run("C-A C-C C-X");
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // The "1" typed earlier is still there, so C-X neither copied nor deleted the selection.
    EXPECT_EQ(Text(e), u"secret1");
    // Word moves see one word.
    Run("C-Left");
    EXPECT_EQ(Sel(e), std::make_pair(0, 0));
}

TEST_F(EditTest, MemoScrollInfoFollowsTheCaret) {
    HWND memo = Make(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, u"", 200, 100);
    UnicodeString all;
    for (int i = 0; i < 40; ++i)
        all += U16("line " + std::to_string(i) + "\r\n");
    all += u"last";
    SetWindowTextW(memo, all.c_str());
    // Forty lines that end in a break plus "last" make 41, numbered 0 to 40, which is why nMax is
    // 40.
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 41);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(memo, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 40);
    EXPECT_GT(si.nPage, 2u);
    EXPECT_EQ(si.nPos, 0);
    const int page = int(si.nPage);
    Run("C-End");
    GetScrollInfo(memo, SB_VERT, &si);
    // At the end the last page is in view: with a page of 6 lines, the first visible one would be
    // 35 and the last 40.
    EXPECT_EQ(si.nPos, 41 - page);
    EXPECT_EQ(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), si.nPos);
    Run("C-Home Down Down");
    GetScrollInfo(memo, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 0) << "a caret still in view scrolls nothing";
    for (int i = 0; i < page; ++i)
        Run("Down");
    GetScrollInfo(memo, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 3) << "the caret's line is the last in view";
    // An index of -1 asks for the line that holds the caret.
    EXPECT_EQ(SendMessageW(memo, EM_LINEFROMCHAR, WPARAM(-1), 0), page + 2);
    // The scroll bar's requests scroll and are told with EN_VSCROLL.
    g_codes.clear();
    SendMessageW(memo, WM_VSCROLL, SB_LINEDOWN, 0);
    GetScrollInfo(memo, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 4);
    EXPECT_EQ(Count(EN_VSCROLL), 1);
    SendMessageW(memo, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 41 - page);
    EXPECT_EQ(SendMessageW(memo, EM_LINEINDEX, 40, 0), LRESULT(all.size() - 4));
}

TEST_F(EditTest, WordWrapBreaksAtSpacesWithinTheWidth) {
    HWND memo = Make(ES_MULTILINE, u"", 80, 200);
    SetWindowTextW(memo, u"alpha beta gamma delta epsilon");
    LRESULT lines = SendMessageW(memo, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(lines, 2);
    for (LRESULT i = 1; i < lines; ++i) {
        LRESULT start = SendMessageW(memo, EM_LINEINDEX, WPARAM(i), 0);
        // A wrapped line keeps its space at the end and adds no characters to the text, so line
        // starts index the original string.
        EXPECT_EQ(Text(memo)[std::size_t(start - 1)], u' ') << "line " << i << " starts after a space";
        POINT p{};
        // The position comes back packed, x in the low word and y in the high word. The cast to
        // short keeps the sign, since a scrolled-out character has a negative position.
        LRESULT at = SendMessageW(memo, EM_POSFROMCHAR, WPARAM(start), 0);
        p.x = short(LOWORD(at));
        EXPECT_LE(p.x, 2) << "each line starts at the left margin";
    }
    // Without wrapping (horizontal scrolling) it stays one line.
    HWND wide = Make(ES_MULTILINE | ES_AUTOHSCROLL, u"alpha beta gamma delta epsilon", 80, 200);
    EXPECT_EQ(SendMessageW(wide, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(EditTest, MouseSelectsAndDoubleClickTakesAWord) {
    HWND e = Make(0, u"first second third");
    // Gives a point just inside the character, 1 pixel right and 5 down from its top-left corner,
    // so that the hit test picks this index. Mouse input is injected in screen coordinates, hence
    // ClientToScreen.
    auto screenOf = [&](int index) {
        LRESULT r = SendMessageW(e, EM_POSFROMCHAR, WPARAM(index), 0);
        POINT p{short(LOWORD(r)) + 1, short(HIWORD(r)) + 5};
        ClientToScreen(e, &p);
        return p;
    };
    headless_->InjectMouseMove(screenOf(0));
    headless_->InjectButton(win::MouseButton::Left, true);
    headless_->InjectMouseMove(screenOf(5));
    headless_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(0, 5));
    EXPECT_EQ(win::PrimarySelectionText(), u"first") << "a selection becomes the primary selection";
    // Moves well past the double-click time, so the first press below is not paired with the
    // release of the drag.
    clock_.Advance(5000);
    POINT mid = screenOf(8);
    headless_->InjectMouseMove(mid);
    // The clock stands still between the two clicks, so they count as a double click. Index 8 lies
    // in "second", which covers 6 to 11; the selection ends at 12, without the space.
    for (int i = 0; i < 2; ++i) {
        headless_->InjectButton(win::MouseButton::Left, true);
        headless_->InjectButton(win::MouseButton::Left, false);
    }
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(6, 12));
}

TEST_F(EditTest, MessagesOfLinesMarginsCueAndLimits) {
    HWND memo = Make(ES_MULTILINE, u"ab\r\ncde\r\n", 300, 100);
    // The text ends with a line break, so an empty third line follows it. "cde" starts at 4, after
    // "ab" and the two characters of its break.
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(memo, EM_LINEINDEX, 1, 0), 4);
    EXPECT_EQ(SendMessageW(memo, EM_LINEINDEX, 3, 0), -1);
    // EM_LINELENGTH takes a character index, not a line number: 4 is the start of "cde", hence 3.
    EXPECT_EQ(SendMessageW(memo, EM_LINELENGTH, 4, 0), 3);
    EXPECT_EQ(SendMessageW(memo, EM_LINEFROMCHAR, 5, 0), 1);
    // EM_GETLINE reads the buffer's capacity from its first word, here 8. It writes no terminator,
    // so the string below is built from the returned length.
    WideChar buf[8] = {8};
    EXPECT_EQ(SendMessageW(memo, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 3);
    EXPECT_EQ(UnicodeString(buf, 3), u"cde");
    // The left margin is in the low word and the right one in the high word; the first character
    // then starts at x = 12.
    SendMessageW(memo, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(12, 4));
    EXPECT_EQ(SendMessageW(memo, EM_GETMARGINS, 0, 0), LRESULT(12 | (4 << 16)));
    EXPECT_EQ(short(LOWORD(SendMessageW(memo, EM_POSFROMCHAR, 0, 0))), 12);
    HWND e = Make(0);
    EXPECT_TRUE(SendMessageW(e, EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(u"Search")));
    WideChar cue[16];
    SendMessageW(e, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 16);
    EXPECT_EQ(UnicodeString(cue), u"Search");
    EXPECT_EQ(Text(e), u"") << "the cue is no text";
    EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
    Run("t:a");
    EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
    EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
    // Drops the undo step of the typed "a" but leaves the text, so e still has a character to
    // compare positions with below.
    SendMessageW(e, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
    // Centred and right-aligned text starts further right.
    HWND centre = Make(ES_CENTER, u"ab"), right = Make(ES_RIGHT, u"ab");
    int l = short(LOWORD(SendMessageW(e, EM_POSFROMCHAR, 0, 0)));
    int c = short(LOWORD(SendMessageW(centre, EM_POSFROMCHAR, 0, 0)));
    int r = short(LOWORD(SendMessageW(right, EM_POSFROMCHAR, 0, 0)));
    EXPECT_LT(l, c);
    EXPECT_LT(c, r);
    // Read-only on and off changes that bit only: a window shown after it was made stays shown.
    HWND later =
        CreateWindowExW(0, WC_EDITW, u"", WS_CHILD, 10, 10, 100, 24, parent_, nullptr, nullptr, nullptr);
    // The visible bit is set after creation, so an EM_SETREADONLY that wrote back the creation
    // styles would lose it and fail the IsWindowVisible check.
    ShowWindow(later, SW_SHOW);
    SendMessageW(later, EM_SETREADONLY, 1, 0);
    EXPECT_TRUE(GetWindowLongPtrW(later, GWL_STYLE) & ES_READONLY);
    SendMessageW(later, EM_SETREADONLY, 0, 0);
    EXPECT_TRUE(IsWindowVisible(later));
    EXPECT_FALSE(GetWindowLongPtrW(later, GWL_STYLE) & ES_READONLY);
    DestroyWindow(later);
}

TEST_F(EditTest, PaintsTextAndSelectionWithTheSelectedFont) {
    HWND e = Make(0, u"WWWWWWWW", 200, 30);
    LOGFONTW lf{};
    // A negative height asks for a character height of 20 pixels rather than a cell height.
    lf.lfHeight = -20;
    std::u16string face = u"DejaVu Sans";
    // The copy brings no terminator; the zeroed LOGFONTW supplies it.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT big = CreateFontIndirectW(&lf);
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(big), 1);
    SendMessageW(e, EM_SETSEL, 0, 4);
    // The edit paints into the top-level window's buffer, so both windows are brought up to date
    // before that buffer is read.
    UpdateWindow(parent_);
    UpdateWindow(e);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gdi::ReadWindowBuffer(parent_, &px, &w, &h));
    RECT er;
    GetWindowRect(e, &er);
    RECT pr;
    GetWindowRect(parent_, &pr);
    const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
    // A COLORREF has red in its low byte, while the buffer has blue there, so the bytes are
    // swapped: red 0x0000FF becomes 0xFF0000.
    const std::uint32_t hiPixel = (GetRValue(hi) << 16) | (GetGValue(hi) << 8) | GetBValue(hi);
    int highlighted = 0, inkRight = 0, widthFirstHalf = 0;
    LRESULT fourth = SendMessageW(e, EM_POSFROMCHAR, 4, 0);
    const int split = short(LOWORD(fourth));
    for (int y = 0; y < er.bottom - er.top; ++y)
        for (int x = 0; x < er.right - er.left; ++x) {
            // The buffer covers the whole parent with w pixels to a row, so the edit's offset
            // inside the parent is added to x and y. The mask drops the top byte, which is not
            // part of the colour.
            std::uint32_t p = px[std::size_t((er.top - pr.top + y) * w + (er.left - pr.left + x))] & 0xFFFFFF;
            // widthFirstHalf ends up as the rightmost highlighted column, which is checked against
            // the start of character 4 below.
            if (p == hiPixel) ++highlighted, widthFirstHalf = std::max(widthFirstHalf, x);
            if (x > split && (p & 0xFF) < 0x40) ++inkRight; // dark ink on white after the selection
        }
    EXPECT_GT(highlighted, 100);
    EXPECT_LE(widthFirstHalf, split + 1) << "only the selected part is highlighted";
    EXPECT_GT(inkRight, 20);
    EXPECT_GT(split, 40) << "four W at 20 pixels are wide: the font was used";
    // The edit still uses the font, so it is destroyed before the font is deleted.
    DestroyWindow(e);
    DeleteObject(big);
}

// A focused edit paints its caret (its column of ink, empty or not); without the focus it does not.
TEST_F(EditTest, AFocusedEditPaintsItsCaret) {
    for (const char16_t* text : {u"", u"ab"}) {
        HWND e = Make(0, text, 200, 24);
        SendMessageW(e, EM_SETSEL, 0, 0);
        // Gives the focus somewhere else to go within the same parent, so that e can be painted
        // without it.
        HWND other = Make(0, u"", 50, 24);
        // Paints e afresh in the wanted focus state and counts the dark pixels in its three
        // leftmost columns, where a caret at position 0 stands.
        auto inkColumns = [&](bool focused) {
            SetFocus(focused ? e : other);
            Pump();
            InvalidateRect(e, nullptr, 1);
            UpdateWindow(parent_);
            UpdateWindow(e);
            std::vector<std::uint32_t> px;
            int w = 0, h = 0;
            EXPECT_TRUE(gdi::ReadWindowBuffer(parent_, &px, &w, &h));
            RECT er, pr;
            GetWindowRect(e, &er);
            GetWindowRect(parent_, &pr);
            // Ink in the first columns, left of any text.
            int dark = 0;
            for (int y = 0; y < er.bottom - er.top; ++y)
                for (int x = 0; x < 3; ++x) {
                    const std::uint32_t p =
                        px[std::size_t((er.top - pr.top + y) * w + (er.left - pr.left + x))] & 0xFFFFFF;
                    if ((p & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40) ++dark;
                }
            return dark;
        };
        // The unfocused count is the baseline, so dark pixels present in both states cancel out.
        // The caret has to add at least 10 in an edit 24 pixels high, and the last call shows that
        // it goes away again.
        const int unfocused = inkColumns(false);
        EXPECT_GE(inkColumns(true), unfocused + 10) << "caret of a focused edit";
        EXPECT_EQ(inkColumns(false), unfocused) << "no caret without the focus";
        DestroyWindow(other);
        DestroyWindow(e);
    }
}

} // namespace
