// The engine's layout against Pango's own, in a pinned font: natural heights, rows of
// characters and their points, through the UTF-16 to UTF-8 maps (pairs and CJK included).

#include "platform/richedit/tests/TestHost.h"

using namespace retest;

namespace {

std::vector<std::u16string> Paragraphs(const std::u16string& text) {
    std::vector<std::u16string> out(1);
    for (char16_t c : text) {
        if (c == u'\r')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Pixel heights of a layout's lines.
std::vector<int> LineHeights(const OracleLayout& l) {
    std::vector<int> h;
    for (GSList* it = pango_layout_get_lines_readonly(l.get()); it; it = it->next) {
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(static_cast<PangoLayoutLine*>(it->data), nullptr, &logical);
        h.push_back(logical.height);
    }
    return h;
}

} // namespace

TEST(RichEditLayout, NaturalHeightIsTheSumOfPangoLayouts) {
    struct Case {
        std::u16string text;
        int width;
    } cases[] = {
        {u"Hello", 400},
        {u"Hello world", 60},
        {u"one\rtwo\r\rthree four five six seven eight", 90},
        {u"歌词 lyric 卡拉OK \U0001D11E music and more words", 70},
        {u"", 100},
        {u"trailing\r", 100},
        {u"averyveryverylongwordthatcannotwrapatspaces", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()).size());
        Host h;
        Engine e(h);
        e.SetText(c.text);
        int expected = 0;
        for (const std::u16string& p : Paragraphs(c.text))
            expected += OracleLayout(p, c.width).Height();
        EXPECT_EQ(e.NaturalHeight(c.width), expected);
        // Another width and back: the engine follows each.
        e.NaturalHeight(c.width * 3);
        EXPECT_EQ(e.NaturalHeight(c.width), expected);
    }
}

TEST(RichEditLayout, NaturalHeightFollowsTheSpacingRules) {
    const std::u16string text = u"spacing rules over three rows of text here";
    const int width = 110;
    OracleLayout oracle(text, width);
    std::vector<int> lines = LineHeights(oracle);
    ASSERT_EQ(lines.size(), 3u);
    struct Case {
        BYTE rule;
        LONG spacing;
        int (*row)(int natural);
    } cases[] = {
        {0, 0, [](int n) { return n; }},
        {1, 0, [](int n) { return n + n / 2; }},
        {2, 0, [](int n) { return 2 * n; }},
        {3, 600, [](int n) { return std::max(n, 40); }}, // at least 40 px
        {3, 30, [](int n) { return std::max(n, 2); }},   // never below single
        {4, 300, [](int) { return 20; }},                // exactly 20 px, below single too
        {5, 60, [](int n) { return 3 * n; }},            // three lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rule));
        Host h;
        Engine e(h);
        e.SetText(text);
        PARAFORMAT2 pf{};
        pf.cbSize = sizeof pf;
        pf.dwMask = PFM_LINESPACING | PFM_SPACEBEFORE | PFM_SPACEAFTER;
        pf.bLineSpacingRule = c.rule;
        pf.dyLineSpacing = c.spacing;
        pf.dySpaceBefore = 90; // 6 px
        pf.dySpaceAfter = 150; // 10 px
        e.Select(0, -1);
        ASSERT_TRUE(e.Para(pf));
        int expected = 6 + 10;
        for (int n : lines)
            expected += c.row(n);
        EXPECT_EQ(e.NaturalHeight(width), expected);
    }
}

TEST(RichEditLayout, RowsAndPointsArePangosThroughTheIndexMaps) {
    const std::u16string first =
        u"a\U0001D11Eb 世界 Hello 歌词卡拉 wrap \U0001D11E\U0001D11E test words again";
    const std::u16string second = u"second 段落 with \U0001D11E";
    const int width = 80;
    Host h;
    h.client = {0, 0, width, 2000};
    Engine e(h);
    e.SetText(first + u"\r" + second);
    OracleLayout a(first, width), b(second, width);
    ASSERT_GT(a.Lines(), 3);
    auto check = [&](const OracleLayout& l, const std::u16string& text, LONG base, int lineBase, int yBase) {
        for (std::size_t u = 0; u < text.size(); ++u) {
            SCOPED_TRACE(base + LONG(u));
            EXPECT_EQ(e.Send(EM_EXLINEFROMCHAR, 0, base + LONG(u)), lineBase + l.LineOf(u));
            // x from the character's position, y from its line's extents (a row's top and bottom,
            // whatever font the character itself is in).
            PangoRectangle pos = l.Pos(u);
            auto [top, bottom] = l.LineYRange(l.LineOf(u));
            POINT br = e.Point(base + LONG(u), tomStart | TA_BOTTOM | TA_RIGHT);
            EXPECT_EQ(br.x, PANGO_PIXELS(std::max(pos.x, pos.x + pos.width)));
            EXPECT_EQ(br.y, yBase + bottom);
            POINT tl = e.Point(base + LONG(u), tomStart | TA_TOP | TA_LEFT);
            EXPECT_EQ(tl.x, PANGO_PIXELS(std::min(pos.x, pos.x + pos.width)));
            EXPECT_EQ(tl.y, yBase + top);
        }
    };
    check(a, first, 0, 0, 0);
    check(b, second, LONG(first.size()) + 1, a.Lines(), a.Height());
    EXPECT_EQ(e.Send(EM_GETLINECOUNT), a.Lines() + b.Lines());
    // Screen coordinates come from the host's conversion.
    auto r = e.Range(2, 3);
    LONG x = 0, y = 0, cx = 0, cy = 0;
    ASSERT_EQ(r->GetPoint(tomStart | TA_TOP | TA_LEFT, &x, &y), S_OK);
    ASSERT_EQ(r->GetPoint(tomStart | TA_TOP | TA_LEFT | tomClientCoord, &cx, &cy), S_OK);
    EXPECT_EQ(x - cx, 1000);
    EXPECT_EQ(y - cy, 500);
}

TEST(RichEditLayout, HelloWorldWrappedAfterTheSpace) {
    Host h;
    h.client = {0, 0, TextWidth(u"Hello "), 400};
    Engine e(h);
    e.SetText(u"Hello world\rab");
    ASSERT_EQ(e.Send(EM_GETLINECOUNT), 3);
    EXPECT_EQ(e.Send(EM_LINEINDEX, 0), 0);
    EXPECT_EQ(e.Send(EM_LINEINDEX, 1), 6);
    EXPECT_EQ(e.Send(EM_LINEINDEX, 2), 12);
    EXPECT_EQ(e.Send(EM_LINEINDEX, 3), -1);
    EXPECT_EQ(e.Send(EM_LINELENGTH, 0), 6);
    EXPECT_EQ(e.Send(EM_LINELENGTH, 6), 5);
    EXPECT_EQ(e.Send(EM_LINEFROMCHAR, 5), 0);
    EXPECT_EQ(e.Send(EM_LINEFROMCHAR, 6), 1);
    EXPECT_EQ(e.Send(EM_LINEFROMCHAR, 11), 1); // the paragraph end belongs to its last row
    // EM_GETLINE: the row's text with the paragraph end of a paragraph's last row.
    auto line = [&](int n) {
        WCHAR buf[32] = {};
        buf[0] = 31;
        LRESULT got = e.Send(EM_GETLINE, WPARAM(n), LPARAM(buf));
        return std::u16string(buf, std::size_t(got));
    };
    EXPECT_EQ(line(0), u"Hello ");
    EXPECT_EQ(line(1), u"world\r");
    EXPECT_EQ(line(2), u"ab");
    // The row breaks at the engine's own rows after a change of width.
    h.client.right = 2000;
    EXPECT_EQ(e.Send(EM_GETLINECOUNT), 2);
}
