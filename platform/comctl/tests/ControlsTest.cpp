// The up-down, track bar and hot-key controls headless: a held arrow stepping by the acceleration
// table on the fake clock and stopping at the range's end, refused steps, wrapping and the buddy's
// text; the track bar's keys and thumb drag with their TB_* sequence and a custom-drawn channel;
// typed hot keys and the rules that refuse or change them.

#include "platform/comctl/tests/ComCtlFixture.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Resources.h"
#include "platform/user/WinDialogs.h"
#include "platform/win/ControlMessages.h"
#include "platform/win/WinScroll.h"

#include <set>

using comctl_test::g_parent;
using comctl_test::Scroll;

// Drives real up-down, track bar, hot-key and dialog windows by sent messages and injected keys,
// then checks three things: the state they report back, the text they show and the notifications
// that reached their parent. The parent's record is the shared g_parent, which the tests reset to
// {} before a new phase so that counts and sequences start from nothing. Held buttons repeat only
// as Advance moves the fake clock, so the repeat times can be compared exactly. In the dialog test
// the dialog is the parent, so its own procedure records the scroll messages in g_dialogScrolls
// instead.
class UpDown : public comctl_test::Headless {
protected:
    // A buddy edit with an up-down at its right edge.
    void Make(DWORD style) {
        edit_ = Child(WC_EDITW, 0, 10, 10, 80, 22, 5);
        updown_ = Child(UPDOWN_CLASSW, style | UDS_ALIGNRIGHT, 0, 0, 16, 22, 6);
        // The buddy is set after both windows exist, and this is when UDS_ALIGNRIGHT moves the
        // up-down to the edit's edge. The 0, 0 it was created at therefore does not matter.
        Send(updown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_));
    }
    // The control is 16 x 22, so x = 8 is its middle, y = 4 falls on the upper arrow and y = 18 on
    // the lower one. The first step is taken on the press itself, not on the release.
    void Press(int dir) { Send(updown_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, dir > 0 ? 4 : 18)); }
    void Release() { Send(updown_, WM_LBUTTONUP, 0, MAKELPARAM(8, 4)); }
    void Click(int dir) {
        Press(dir);
        Release();
    }
    // With UDS_SETBUDDYINT this reads the number out of the buddy's text, so it depends on what
    // the edit holds at that moment.
    int Pos() { return int(Send(updown_, UDM_GETPOS32)); }
    HWND edit_ = nullptr, updown_ = nullptr;
};

TEST_F(UpDown, AHeldArrowAcceleratesByTheTableAndStopsAtTheEnd) {
    Make(UDS_SETBUDDYINT | UDS_NOTHOUSANDS);
    // Placed inside the buddy's right edge, the buddy narrowed by its width.
    RECT e, u;
    GetWindowRect(edit_, &e);
    GetWindowRect(updown_, &u);
    // The edit was made 80 wide and gives up the up-down's 16, which leaves 64.
    EXPECT_EQ(e.right - e.left, 64);
    EXPECT_EQ(u.left, e.right);
    EXPECT_EQ(u.bottom - u.top, 22);

    // Each entry is a number of seconds held and the step used from then on. The first entry
    // starts at 2 s, yet its step of 1 also serves the time before that.
    const UDACCEL table[] = {{2, 1}, {3, 5}, {4, 10}, {5, 50}, {6, 100}};
    ASSERT_TRUE(Send(updown_, UDM_SETACCEL, 5, reinterpret_cast<LPARAM>(table)));
    UDACCEL back[5];
    // The return value is the number of entries in the table, and the entries themselves are
    // copied to the buffer.
    EXPECT_EQ(Send(updown_, UDM_GETACCEL, 5, reinterpret_cast<LPARAM>(back)), 5);
    EXPECT_EQ(back[3].nInc, 50u);
    Send(updown_, UDM_SETRANGE32, 0, 100000);
    Send(updown_, UDM_SETPOS32, 0, 0);

    // Taken before the press, so that the first step is at 0 ms and the later times are measured
    // from the press.
    const std::uint64_t start = clock_.NowMs();
    Press(1);
    Advance(7000);
    Release();
    ASSERT_FALSE(g_parent.deltas.empty());
    std::set<int> seen;
    // The sum of the steps so far. A notification carries the position before its step, so iPos
    // has to equal this sum before iDelta is added to it.
    int expectedPos = 0;
    for (std::size_t i = 0; i < g_parent.deltas.size(); ++i) {
        const std::uint64_t t = g_parent.deltaTimes[i] - start;
        // A step due exactly on a boundary already uses the new increment: at 3000 ms it is 5, not
        // 1.
        const int want = t < 3000 ? 1 : t < 4000 ? 5 : t < 5000 ? 10 : t < 6000 ? 50 : 100;
        EXPECT_EQ(g_parent.deltas[i].iDelta, want) << "at " << t << " ms";
        EXPECT_EQ(g_parent.deltas[i].iPos, expectedPos);
        expectedPos += g_parent.deltas[i].iDelta;
        seen.insert(g_parent.deltas[i].iDelta);
    }
    EXPECT_EQ(seen, (std::set<int>{1, 5, 10, 50, 100}));
    // At once, after 500 ms, then every 100 ms up to the release at 7 s.
    EXPECT_EQ(g_parent.deltaTimes[1] - start, 500u);
    // One step on the press, then those at 500, 600 and so on up to and including 7000 ms: (7000 -
    // 500) / 100 + 1 = 66. The position ends at 26 x 1 + 10 x 5 + 10 x 10 + 10 x 50 + 11 x 100 =
    // 1776.
    EXPECT_EQ(g_parent.deltas.size(), 1u + 66u);
    EXPECT_EQ(Pos(), expectedPos);
    // The plain digits are widened to UTF-16. They match only because UDS_NOTHOUSANDS keeps a
    // separator out of the four-digit number.
    EXPECT_EQ(
        TextOf(edit_), std::u16string(u"") + [&] {
            std::string s = std::to_string(expectedPos);
            return std::u16string(s.begin(), s.end());
        }());
    // The closing SB_ENDSCROLL carries the position in 16 bits, hence the cast; 1776 fits.
    EXPECT_EQ(g_parent.scrolls.back(), (Scroll{WM_VSCROLL, SB_ENDSCROLL, short(expectedPos)}));

    // Held near the top of 1..100: it reaches 100 and asks nothing more.
    g_parent = {};
    Send(updown_, UDM_SETRANGE32, 1, 100);
    // From 95 the steps at 0, 500, 600, 700 and 800 ms reach 100. The acceleration table is still
    // set, but the end is reached long before 3 s, so all five steps are by 1.
    Send(updown_, UDM_SETPOS32, 0, 95);
    Press(1);
    Advance(3000);
    Release();
    EXPECT_EQ(Pos(), 100);
    EXPECT_EQ(TextOf(edit_), u"100");
    EXPECT_EQ(g_parent.deltas.size(), 5u);
    std::vector<Scroll> steps;
    // The release adds an SB_ENDSCROLL to the record, so the steps are picked out by their
    // SB_THUMBPOSITION code.
    for (const Scroll& s : g_parent.scrolls)
        if (s.code == SB_THUMBPOSITION) steps.push_back(s);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps.back().pos, 100);
}

TEST_F(UpDown, ARefusedStepKeepsTheValueAndWrapWraps) {
    Make(UDS_SETBUDDYINT | UDS_WRAP | UDS_ARROWKEYS);
    Send(updown_, UDM_SETRANGE32, 1, 10);
    Send(updown_, UDM_SETPOS32, 0, 5);
    // Makes the parent answer UDN_DELTAPOS with a refusal. The request is still recorded, which is
    // why one delta is expected although the position stays at 5.
    g_parent.refuseDeltas = 1;
    Click(1);
    EXPECT_EQ(g_parent.deltas.size(), 1u);
    EXPECT_EQ(Pos(), 5);
    EXPECT_EQ(TextOf(edit_), u"5");
    // Only the code that reports a new position must be absent; the test leaves open whether the
    // release still sends its SB_ENDSCROLL.
    for (const Scroll& s : g_parent.scrolls)
        EXPECT_NE(s.code, SB_THUMBPOSITION);

    // Steps have to be accepted again before wrapping can be seen.
    g_parent.refuseDeltas = 0;
    Send(updown_, UDM_SETPOS32, 0, 10);
    Click(1);
    EXPECT_EQ(Pos(), 1) << "past the top wraps to the bottom";
    Click(-1);
    EXPECT_EQ(Pos(), 10);
    // The buddy's own arrow keys step too.
    Send(edit_, WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(Pos(), 9);
    EXPECT_EQ(TextOf(edit_), u"9");
}

TEST_F(UpDown, TheBuddyShowsAndReadsBackItsNumber) {
    // The expected texts use the separator in force at run time, so the test does not depend on
    // the locale.
    const std::u16string sep(1, FormatSettings.ThousandSeparator);
    struct Case {
        DWORD style;
        int base, pos;
        std::u16string text;
    };
    // Digits are grouped from the right and the sign stays in front, so -1234567 becomes -1, 234
    // and 567. Base 16 gives 0x and capital digits, with no grouping.
    const Case cases[] = {
        {UDS_SETBUDDYINT, 10, 12345, u"12" + sep + u"345"},
        {UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 10, 12345, u"12345"},
        {UDS_SETBUDDYINT, 10, -1234567, u"-1" + sep + u"234" + sep + u"567"},
        {UDS_SETBUDDYINT, 16, 255, u"0xFF"},
    };
    for (const Case& c : cases) {
        Make(c.style);
        // The range has to hold all the cases, since a position outside it would be clamped to the
        // nearer end.
        Send(updown_, UDM_SETRANGE32, -2000000, 2000000);
        // UDM_SETBASE returns the base that was set before, which is 10 on a new control whatever
        // base the case asks for.
        EXPECT_EQ(Send(updown_, UDM_SETBASE, WPARAM(c.base)), 10);
        Send(updown_, UDM_SETPOS32, 0, c.pos);
        EXPECT_EQ(TextOf(edit_), c.text);
        // Starts as true, so that the check below proves the control wrote the flag.
        BOOL error = 1;
        EXPECT_EQ(Send(updown_, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), c.pos);
        EXPECT_FALSE(error);
        // Both windows go before the next case, which makes a new pair with the same ids.
        DestroyWindow(updown_);
        DestroyWindow(edit_);
    }
    // A typed number is read back; text that is none reports an error and keeps the position.
    Make(UDS_SETBUDDYINT);
    Send(updown_, UDM_SETRANGE32, 0, 100000);
    // The text is changed behind the up-down's back and no position is set. The 2500 below can
    // only come from parsing the edit, with the separator skipped.
    SetWindowTextW(edit_, (u"2" + sep + u"500").c_str());
    BOOL error = 1;
    EXPECT_EQ(Send(updown_, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 2500);
    EXPECT_FALSE(error);
    SetWindowTextW(edit_, u"abc");
    // The last number that could be read, 2500, is returned together with the error flag.
    EXPECT_EQ(Send(updown_, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 2500);
    EXPECT_TRUE(error);
    // The 16-bit message has no pointer for the flag and reports the error in its high word. The
    // edit still holds abc here.
    EXPECT_EQ(HIWORD(Send(updown_, UDM_GETPOS)), 1);
    // The 16-bit range and its default, where the up arrow lowers the number.
    HWND plain = Child(UPDOWN_CLASSW, 0, 200, 10, 16, 22, 8);
    // The low word is the upper end and the high word the lower end, so the default runs from 100
    // at the bottom to 0 at the top. An up arrow moves towards the upper end, which takes 50 to
    // 49.
    EXPECT_EQ(Send(plain, UDM_GETRANGE), MAKELONG(0, 100));
    Send(plain, UDM_SETPOS, 0, 50);
    Send(plain, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 4));
    Send(plain, WM_LBUTTONUP, 0, MAKELPARAM(8, 4));
    // The position is the signed low word alone, as the high word is kept for the error flag.
    EXPECT_EQ(short(LOWORD(Send(plain, UDM_GETPOS))), 49);
}

TEST_F(UpDown, AnAutoBuddyIsTheControlMadeBeforeIt) {
    // The edit has to be created first, because UDS_AUTOBUDDY takes the window that precedes the
    // up-down among its siblings.
    HWND edit = Child(WC_EDITW, 0, 10, 10, 80, 22, 5);
    HWND updown = Child(UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT, 0, 0, 16, 22, 6);
    EXPECT_EQ(reinterpret_cast<HWND>(Send(updown, UDM_GETBUDDY)), edit);
    EXPECT_EQ(Send(updown, WM_GETDLGCODE), DLGC_WANTARROWS);
}

class TrackBar : public comctl_test::Headless {};

TEST_F(TrackBar, KeysAndAThumbDragSendTheirCodesAndPositions) {
    HWND tb = Child(TRACKBAR_CLASSW, TBS_AUTOTICKS, 10, 10, 200, 40, 8);
    // Here the low word is the minimum and the high word the maximum, the reverse of the order
    // UDM_GETRANGE uses.
    Send(tb, TBM_SETRANGE, 1, MAKELONG(0, 100));
    // A page is a fifth of the range, 100 / 5 = 20. TBS_AUTOTICKS puts a tick on each position
    // from 0 to 100, both ends counted, so 101.
    EXPECT_EQ(Send(tb, TBM_GETPAGESIZE), 20);
    EXPECT_EQ(Send(tb, TBM_GETNUMTICS), 101);
    // Injected keys go to the window with the focus, so the focus has to settle on the bar before
    // the first one.
    SetFocus(tb);
    Drain();
    // The position goes 0, 20, 40 and back to 0. The key's release is what sends TB_ENDTRACK, so
    // each pass gives two messages.
    for (UINT vk : {VK_NEXT, VK_NEXT, VK_HOME}) {
        Key(vk, true);
        Key(vk, false);
    }
    // Codes sent for keys carry 0 in place of a position; a parent has to ask with TBM_GETPOS.
    // Only the two thumb codes carry it, as the drag below shows.
    const std::vector<Scroll> keys{{WM_HSCROLL, TB_PAGEDOWN, 0}, {WM_HSCROLL, TB_ENDTRACK, 0},
                                   {WM_HSCROLL, TB_PAGEDOWN, 0}, {WM_HSCROLL, TB_ENDTRACK, 0},
                                   {WM_HSCROLL, TB_TOP, 0},      {WM_HSCROLL, TB_ENDTRACK, 0}};
    EXPECT_EQ(g_parent.scrolls, keys);
    EXPECT_EQ(Send(tb, TBM_GETPOS), 0);

    // The thumb's centre moves over the channel between 8 and 191: 91 pixels are half the range.
    g_parent = {};
    RECT thumb, channel;
    Send(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    Send(tb, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    EXPECT_EQ(channel.left, 7);
    EXPECT_EQ(channel.right, 193);
    // The press lands on the thumb's exact centre, so the pointer and the centre move by the same
    // amount during the drag.
    const int cx = (thumb.left + thumb.right) / 2, cy = (thumb.top + thumb.bottom) / 2;
    EXPECT_EQ(cx, 8);
    Send(tb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(cx), WORD(cy)));
    // The centre has 191 - 8 = 183 pixels to travel, so 91 of them are 49.7 of 100, rounded to 50.
    Send(tb, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(cx + 91), WORD(cy)));
    // Far outside the 200-pixel bar: the position stops at the maximum of 100.
    Send(tb, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(cx + 400), WORD(cy)));
    Send(tb, WM_LBUTTONUP, 0, MAKELPARAM(WORD(cx + 400), WORD(cy)));
    const std::vector<Scroll> drag{{WM_HSCROLL, TB_THUMBTRACK, 50},
                                   {WM_HSCROLL, TB_THUMBTRACK, 100},
                                   {WM_HSCROLL, TB_THUMBPOSITION, 100},
                                   {WM_HSCROLL, TB_ENDTRACK, 0}};
    EXPECT_EQ(g_parent.scrolls, drag);
    EXPECT_EQ(Send(tb, TBM_GETPOS), 100);

    // A click left of the thumb pages down to the pointer, again on the clock while held.
    g_parent = {};
    headless_->InjectMouseMove(POINT{100 + 10 + 20, 100 + 10 + cy}); // the parent's at (100, 100)
    // The move is handled before the button goes down, so it cannot be taken for part of the hold.
    Drain();
    Send(tb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, WORD(cy)));
    // Five pages of 20 are needed from 100 to 0. The pointer stands at (20 - 8) x 100 / 183, about
    // 7, so at position 20 the thumb is still right of it and one more page follows.
    Advance(2000, 50);
    Send(tb, WM_LBUTTONUP, 0, MAKELPARAM(20, WORD(cy)));
    // How often the page repeats is not fixed here, only that the sequence starts with a page and
    // closes with TB_ENDTRACK.
    ASSERT_GE(g_parent.scrolls.size(), 2u);
    EXPECT_EQ(g_parent.scrolls.front(), (Scroll{WM_HSCROLL, TB_PAGEUP, 0}));
    EXPECT_EQ(g_parent.scrolls.back(), (Scroll{WM_HSCROLL, TB_ENDTRACK, 0}));
    EXPECT_EQ(Send(tb, TBM_GETPOS), 0) << "20 pixels from the left is position 7: the pages reach 0";
    // A vertical bar asks by WM_VSCROLL.
    g_parent = {};
    HWND vert = Child(TRACKBAR_CLASSW, TBS_VERT, 250, 10, 40, 200, 9);
    SetFocus(vert);
    Drain();
    Key(VK_DOWN, true);
    Key(VK_DOWN, false);
    EXPECT_EQ(g_parent.scrolls,
              (std::vector<Scroll>{{WM_VSCROLL, TB_LINEDOWN, 0}, {WM_VSCROLL, TB_ENDTRACK, 0}}));
    // Down raises the position, since a vertical bar has its minimum at the top.
    EXPECT_EQ(Send(vert, TBM_GETPOS), 1);
}

TEST_F(TrackBar, ACustomDrawnChannelReplacesTheDefaultOne) {
    HWND tb = Child(TRACKBAR_CLASSW, TBS_NOTICKS, 10, 10, 200, 40, 8);
    // The middle position leaves a stretch of bare channel on the left of the thumb to look at.
    Send(tb, TBM_SETPOS, 1, 50);
    RECT channel, thumb;
    Send(tb, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    Send(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // Only this part can be compared as a whole, because the thumb covers the channel further
    // right.
    const RECT leftOfThumb{channel.left, channel.top, thumb.left, channel.bottom};
    {
        comctl_test::Snapshot plain(tb);
        EXPECT_EQ(plain.At(channel.left, channel.top), GetSysColor(COLOR_3DSHADOW));
        EXPECT_EQ(plain.At((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2),
                  GetSysColor(COLOR_3DFACE));
    }
    const COLORREF red = RGB(255, 0, 0);
    // The lambda holds references to this test's locals and stays in g_parent until it is replaced
    // further down.
    g_parent.customDraw = [&](NMCUSTOMDRAW& cd) -> LRESULT {
        // Without this answer to the first stage the control would not ask about its single parts,
        // and the channel branch would not run.
        if (cd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd.dwDrawStage == CDDS_ITEMPREPAINT && cd.dwItemSpec == TBCD_CHANNEL) {
            EXPECT_TRUE(EqualRect(&cd.rc, &channel));
            HBRUSH b = CreateSolidBrush(red);
            FillRect(cd.hdc, &cd.rc, b);
            DeleteObject(b);
            // Tells the control to leave out its own channel, which would otherwise be painted
            // over the red.
            return CDRF_SKIPDEFAULT;
        }
        return CDRF_DODEFAULT;
    };
    // Drops what the plain picture recorded, so that only the custom-drawn one is compared.
    g_parent.drawStages.clear();
    {
        comctl_test::Snapshot custom(tb);
        EXPECT_TRUE(custom.All(leftOfThumb, red));
        // The thumb is still the control's own, drawn over the channel.
        EXPECT_EQ(custom.At((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2),
                  GetSysColor(COLOR_3DFACE));
    }
    // The parts come from back to front. The ticks get their stage even with TBS_NOTICKS, and no
    // post-paint stage appears because the answers did not ask for one.
    const std::vector<std::pair<DWORD, DWORD_PTR>> stages{{CDDS_PREPAINT, 0},
                                                          {CDDS_ITEMPREPAINT, TBCD_CHANNEL},
                                                          {CDDS_ITEMPREPAINT, TBCD_TICS},
                                                          {CDDS_ITEMPREPAINT, TBCD_THUMB}};
    EXPECT_EQ(g_parent.drawStages, stages);

    // CDRF_SKIPDEFAULT for the whole control: nothing of it is drawn.
    g_parent.customDraw = [](NMCUSTOMDRAW&) -> LRESULT { return CDRF_SKIPDEFAULT; };
    // The bitmap starts in an unusual colour, so anything the control painted would stand out from
    // it.
    comctl_test::Snapshot none(tb, RGB(1, 2, 3));
    EXPECT_TRUE(none.All(RECT{0, 0, none.Width(), none.Height()}, RGB(1, 2, 3)));
}

class HotKey : public comctl_test::Headless {
protected:
    // Holds the modifiers down in the order given, strikes the key while they are all held and
    // lets them go in reverse, as a hand would.
    void Type(std::initializer_list<UINT> mods, UINT vk) {
        for (UINT m : mods)
            Key(m, true);
        Key(vk, true);
        Key(vk, false);
        for (auto it = std::rbegin(mods); it != std::rend(mods); ++it)
            Key(*it, false);
    }
};

TEST_F(HotKey, TypedKeysReadBackAndRulesRefuseOrChangeThem) {
    HWND hk = Child(HOTKEY_CLASSW, 0, 10, 10, 150, 22, 9);
    EXPECT_EQ(TextOf(hk), u"None");
    SetFocus(hk);
    Drain();
    Key(VK_CONTROL, true);
    Key(VK_MENU, true);
    // Modifiers alone already show as a prefix while they are held, though no hot key is complete
    // yet.
    EXPECT_EQ(TextOf(hk), u"Ctrl + Alt + ");
    Key('S', true);
    Key('S', false);
    Key(VK_MENU, false);
    Key(VK_CONTROL, false);
    // The low byte is the virtual key and the high byte the HOTKEYF_ flags.
    EXPECT_EQ(Send(hk, HKM_GETHOTKEY), MAKEWORD('S', HOTKEYF_CONTROL | HOTKEYF_ALT));
    EXPECT_EQ(TextOf(hk), u"Ctrl + Alt + S");
    // Six key events make a single EN_CHANGE: modifiers going down or up do not count as a change.
    EXPECT_EQ(g_parent.commands, (std::vector<WORD>{EN_CHANGE}));

    // A bare letter is not allowed and there is nothing to put in its place: refused.
    Send(hk, HKM_SETRULES, HKCOMB_NONE | HKCOMB_S, 0);
    Type({}, 'A');
    Type({VK_SHIFT}, 'B');
    // A refused key leaves the earlier hot key in place and notifies nobody.
    EXPECT_EQ(Send(hk, HKM_GETHOTKEY), MAKEWORD('S', HOTKEYF_CONTROL | HOTKEYF_ALT));
    EXPECT_EQ(g_parent.commands.size(), 1u);
    // With Alt in its place, a bare letter becomes Alt and the letter.
    Send(hk, HKM_SETRULES, HKCOMB_NONE, HOTKEYF_ALT);
    Type({}, 'A');
    EXPECT_EQ(Send(hk, HKM_GETHOTKEY), MAKEWORD('A', HOTKEYF_ALT));
    EXPECT_EQ(TextOf(hk), u"Alt + A");
    // VK_F1 + 4 is F5. Ctrl with Shift is not among the barred combinations, so it is kept without
    // Alt being put in.
    Type({VK_CONTROL, VK_SHIFT}, VK_F1 + 4);
    EXPECT_EQ(TextOf(hk), u"Ctrl + Shift + F5");
    // Backspace alone clears it.
    Send(hk, HKM_SETRULES, 0, 0);
    Type({}, VK_BACK);
    EXPECT_EQ(Send(hk, HKM_GETHOTKEY), 0);
    EXPECT_EQ(TextOf(hk), u"None");
    // One for each accepted change: Ctrl + Alt + S, Alt + A, Ctrl + Shift + F5 and the clearing.
    // The two refused keys added none.
    EXPECT_EQ(g_parent.commands.size(), 4u);
    // Set by the program: shown, not notified.
    Send(hk, HKM_SETHOTKEY, MAKEWORD(VK_HOME, HOTKEYF_SHIFT | HOTKEYF_EXT));
    EXPECT_EQ(TextOf(hk), u"Shift + Home");
    EXPECT_EQ(g_parent.commands.size(), 4u);
    EXPECT_EQ(Send(hk, WM_GETDLGCODE), DLGC_WANTCHARS | DLGC_WANTARROWS);
}

namespace {

// Kept outside the fixture because the dialog procedure is a plain function with no access to it.
// The test empties it before creating the dialog.
std::vector<Scroll> g_dialogScrolls;

// WM_INITDIALOG is handled before CreateDialogParamW returns, so the range and the 40 are in place
// when the test first looks. Scroll messages are unpacked into code and signed position, the same
// form g_parent uses.
INT_PTR PercentDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SendDlgItemMessageW(dlg, 1011, UDM_SETRANGE32, 1, 100);
        SendDlgItemMessageW(dlg, 1011, UDM_SETPOS32, 0, 40);
        return 1;
    }
    if (msg == WM_HSCROLL || msg == WM_VSCROLL) {
        g_dialogScrolls.push_back(Scroll{msg, LOWORD(wp), short(HIWORD(wp))});
        return 1;
    }
    return 0;
}

} // namespace

class InDialog : public comctl_test::Headless {
protected:
    // Empties the queue without waiting. IsDialogMessageW comes first because it turns Tab into a
    // change of focus; only what it declines is translated and dispatched here.
    void Pump(HWND dlg) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageW(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
    }
    void Press(HWND dlg, UINT vk) {
        // Both halves of the stroke are queued before pumping, so a key that moves the focus may
        // have its release delivered to the next control.
        headless_->InjectKey(vk, true);
        headless_->InjectKey(vk, false);
        Pump(dlg);
    }
};

TEST_F(InDialog, TheControlsTakeTheirKeysAndTabMovesOn) {
    g_dialogScrolls.clear();
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(601), parent_, &PercentDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND edit = GetDlgItem(dlg, 1073), updown = GetDlgItem(dlg, 1011), track = GetDlgItem(dlg, 1012),
         hotkey = GetDlgItem(dlg, 1013);
    // The up-down took the edit before it as its buddy and sits at the edit's right edge.
    EXPECT_EQ(reinterpret_cast<HWND>(Send(updown, UDM_GETBUDDY)), edit);
    EXPECT_EQ(TextOf(edit), u"40");
    RECT e, u;
    GetWindowRect(edit, &e);
    GetWindowRect(updown, &u);
    EXPECT_EQ(u.left, e.right);

    SetFocus(edit);
    Pump(dlg);
    // The edit has the focus, so the step to 41 shows that the up-down follows its buddy's arrow
    // keys inside a dialog too.
    Press(dlg, VK_UP);
    EXPECT_EQ(TextOf(edit), u"41");
    Press(dlg, VK_TAB); // the up-down is no tab stop: on to the track bar
    EXPECT_EQ(GetFocus(), track);
    // The arrow reaches the track bar instead of moving the focus, as the position of 1 and the
    // following Tab confirm.
    Press(dlg, VK_RIGHT);
    EXPECT_EQ(Send(track, TBM_GETPOS), 1);
    Press(dlg, VK_TAB);
    EXPECT_EQ(GetFocus(), hotkey);
    // Ctrl is only queued here and is pumped together with the K, so it is already down when the
    // letter arrives.
    headless_->InjectKey(VK_CONTROL, true);
    Press(dlg, 'K');
    headless_->InjectKey(VK_CONTROL, false);
    Pump(dlg);
    EXPECT_EQ(Send(hotkey, HKM_GETHOTKEY), MAKEWORD('K', HOTKEYF_CONTROL));
    Press(dlg, VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
    // The up-down reports its position with both codes, while the track bar's key codes carry 0.
    // The hot-key control adds no scroll message.
    const std::vector<Scroll> scrolls{{WM_VSCROLL, SB_THUMBPOSITION, 41},
                                      {WM_VSCROLL, SB_ENDSCROLL, 41},
                                      {WM_HSCROLL, TB_LINEDOWN, 0},
                                      {WM_HSCROLL, TB_ENDTRACK, 0}};
    EXPECT_EQ(g_dialogScrolls, scrolls);
    DestroyWindow(dlg);
}
