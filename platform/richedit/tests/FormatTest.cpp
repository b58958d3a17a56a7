// Character and paragraph formats: hidden text, "@" faces, alignment, exact spacing, the records'
// sizes and masks, the default format and the insertion point's format.

#include "platform/richedit/tests/TestHost.h"

using namespace retest;

namespace {

CHARFORMAT2W Effects(DWORD mask, DWORD effects) {
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = mask;
    f.dwEffects = effects;
    return f;
}

CHARFORMAT2W Height(LONG twips) {
    CHARFORMAT2W f = Effects(CFM_SIZE, 0);
    f.yHeight = twips;
    return f;
}

CHARFORMAT2W Color(COLORREF c) {
    CHARFORMAT2W f = Effects(CFM_COLOR, 0);
    f.crTextColor = c;
    return f;
}

PARAFORMAT2 Align(WORD a) {
    PARAFORMAT2 p{};
    p.cbSize = sizeof p;
    p.dwMask = PFM_ALIGNMENT;
    p.wAlignment = a;
    return p;
}

} // namespace

TEST(RichEditFormats, HiddenTextTakesNoRoom) {
    // Hidden by the effect and by a height of 0.
    const CHARFORMAT2W hide[] = {Effects(CFM_HIDDEN, CFE_HIDDEN), Height(0)};
    for (const CHARFORMAT2W& f : hide) {
        Host h;
        Engine e(h);
        e.SetText(u"ab[00:01.00]cd\r[00:02.00]\rnext");
        ASSERT_TRUE(e.FormatRange(2, 12, f));
        // The paragraph made only of hidden text, its end included, takes no room either.
        ASSERT_TRUE(e.FormatRange(15, 26, f));
        EXPECT_EQ(e.Point(12, tomStart | TA_LEFT).x, TextWidth(u"ab"));
        EXPECT_EQ(e.Point(5, tomStart | TA_LEFT).x, e.Point(5, tomStart | TA_RIGHT).x);
        EXPECT_EQ(e.Point(13, tomStart | TA_RIGHT).x, TextWidth(u"abcd"));
        EXPECT_EQ(e.NaturalHeight(400),
                  OracleLayout(u"abcd", 400).Height() + OracleLayout(u"next", 400).Height());
        // The text itself is all there.
        EXPECT_EQ(e.Text(), u"ab[00:01.00]cd\r[00:02.00]\rnext");
    }
}

TEST(RichEditFormats, AtFacesAreLaidOutSideways) {
    // An "@" face is the face with vertical gravity: the host turns the text upright.
    const std::u16string text = u"歌词 AB";
    Host h;
    Engine e(h);
    e.SetText(text);
    CHARFORMAT2W f = Effects(CFM_FACE, 0);
    const char16_t face[] = u"@DejaVu Sans";
    std::copy(std::begin(face), std::end(face), f.szFaceName);
    ASSERT_TRUE(e.Format(SCF_ALL, f));
    OracleLayout sideways(text, -1);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_gravity_new(PANGO_GRAVITY_EAST));
    pango_layout_set_attributes(sideways.get(), attrs);
    pango_attr_list_unref(attrs);
    ASSERT_NE(sideways.Width(), TextWidth(text));
    const LONG last = LONG(text.size()) - 1;
    EXPECT_EQ(e.Point(last, tomStart | TA_RIGHT).x, sideways.Width());
    EXPECT_EQ(e.NaturalHeight(400), sideways.Height());
}

TEST(RichEditFormats, CentredAndRightParagraphs) {
    const std::u16string text = u"centre these words over rows";
    const struct {
        WORD align;
        PangoAlignment pango;
    } cases[] = {
        {PFA_CENTER, PANGO_ALIGN_CENTER}, {PFA_RIGHT, PANGO_ALIGN_RIGHT}, {PFA_LEFT, PANGO_ALIGN_LEFT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        Host h;
        h.client = {0, 0, 120, 400};
        Engine e(h);
        e.SetText(text);
        ASSERT_TRUE(e.Para(Align(c.align)));
        OracleLayout oracle(text, 120, c.pango);
        ASSERT_GT(oracle.Lines(), 1);
        for (std::size_t u = 0; u < text.size(); ++u) {
            PangoRectangle pos = oracle.Pos(u);
            EXPECT_EQ(e.Point(LONG(u), tomStart | TA_LEFT).x,
                      PANGO_PIXELS(std::min(pos.x, pos.x + pos.width)));
        }
        // Without wrapping the row is placed in the client's width the same way.
        h.props &= ~TXTBIT_WORDWRAP;
        e.ts()->OnTxPropertyBitsChange(TXTBIT_WORDWRAP, 0);
        h.client.right = 400;
        const int free = 400 - TextWidth(text);
        const int expect = c.align == PFA_CENTER ? free / 2 : c.align == PFA_RIGHT ? free : 0;
        EXPECT_EQ(e.Point(0, tomStart | TA_LEFT).x, expect);
        EXPECT_EQ(e.Send(EM_GETLINECOUNT), 1);
    }
}

TEST(RichEditFormats, ExactSpacingOf440TwipsIs29Pixels) {
    Host h;
    h.client = {0, 0, TextWidth(u"Hello "), 400};
    Engine e(h);
    e.SetText(u"Hello world");
    PARAFORMAT2 p{};
    p.cbSize = sizeof p;
    p.dwMask = PFM_LINESPACING;
    p.bLineSpacingRule = 4;
    p.dyLineSpacing = 440; // 29.33 pixels, MulDiv's rounding
    ASSERT_TRUE(e.Para(p));
    for (LONG cp : {0, 6})
        EXPECT_EQ(e.Point(cp, tomStart | TA_BOTTOM).y - e.Point(cp, tomStart | TA_TOP).y, 29);
    EXPECT_EQ(e.Point(6, tomStart | TA_TOP).y, 29);
    EXPECT_EQ(e.NaturalHeight(h.client.right), 58);
    // The text sits on the row's bottom: the baseline keeps the font's descent below it.
    OracleLayout oracle(u"Hello", -1);
    const int descent = oracle.Height() - PANGO_PIXELS(pango_layout_get_baseline(oracle.get()));
    EXPECT_EQ(e.Point(0, tomStart | TA_BASELINE).y, 29 - descent);
}

TEST(RichEditFormats, RecordSizesAreChecked) {
    Host h;
    Engine e(h);
    e.SetText(u"abc");
    e.Select(0, 3);
    // A CHARFORMAT2W of the wrong size changes nothing.
    CHARFORMAT2W bold = Effects(CFM_BOLD, CFE_BOLD);
    bold.cbSize = 100;
    EXPECT_EQ(e.Send(EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&bold)), 0);
    CHARFORMAT2W got{};
    got.cbSize = sizeof got;
    EXPECT_EQ(e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&got)) & CFM_BOLD, CFM_BOLD);
    EXPECT_EQ(got.dwEffects & CFE_BOLD, 0u);
    got.cbSize = 50;
    EXPECT_EQ(e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&got)), 0);
    // CHARFORMATW (92 bytes) carries the first record's attributes only.
    CHARFORMATW small{};
    small.cbSize = sizeof small;
    small.dwMask = CFM_BOLD | CFM_HIDDEN;
    small.dwEffects = CFE_BOLD | CFE_HIDDEN;
    EXPECT_EQ(e.Send(EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&small)), 1);
    got.cbSize = sizeof got;
    e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&got));
    EXPECT_EQ(got.dwEffects & (CFE_BOLD | CFE_HIDDEN), CFE_BOLD);
    EXPECT_EQ(got.wWeight, 700);
    // The smaller record is read back with its own size and mask.
    CHARFORMATW back{};
    back.cbSize = sizeof back;
    EXPECT_EQ(DWORD(e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&back))), CFM_ALL);
    EXPECT_EQ(back.cbSize, sizeof back);
    EXPECT_EQ(back.yHeight, kFontTwips);
    // Paragraph records: 156 and 188 bytes.
    PARAFORMAT2 para = Align(PFA_RIGHT);
    para.cbSize = 150;
    EXPECT_EQ(e.Send(EM_SETPARAFORMAT, 0, LPARAM(&para)), 0);
    para.cbSize = sizeof(PARAFORMAT);
    EXPECT_EQ(e.Send(EM_SETPARAFORMAT, 0, LPARAM(&para)), 1);
    PARAFORMAT2 readBack{};
    readBack.cbSize = sizeof readBack;
    e.Send(EM_GETPARAFORMAT, 0, LPARAM(&readBack));
    EXPECT_EQ(readBack.wAlignment, PFA_RIGHT);
}

TEST(RichEditFormats, MasksTellWhatIsTheSameThroughout) {
    Host h;
    Engine e(h);
    e.SetText(u"abcd");
    ASSERT_TRUE(e.FormatRange(0, 2, Effects(CFM_BOLD, CFE_BOLD)));
    ASSERT_TRUE(e.FormatRange(0, 4, Color(RGB(10, 20, 30))));
    e.Select(0, 4);
    CHARFORMAT2W got{};
    got.cbSize = sizeof got;
    const DWORD mask = DWORD(e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&got)));
    EXPECT_EQ(mask & (CFM_BOLD | CFM_WEIGHT), 0u);
    EXPECT_EQ(mask & (CFM_COLOR | CFM_SIZE | CFM_FACE), CFM_COLOR | CFM_SIZE | CFM_FACE);
    EXPECT_EQ(got.crTextColor, RGB(10, 20, 30));
    EXPECT_EQ(got.dwEffects & CFE_AUTOCOLOR, 0u);
    // Bold and the weight are one attribute.
    CHARFORMAT2W w = Effects(CFM_WEIGHT, 0);
    w.wWeight = 700;
    ASSERT_TRUE(e.FormatRange(2, 4, w));
    e.Select(0, 4);
    EXPECT_EQ(DWORD(e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&got))) & CFM_BOLD, CFM_BOLD);
    EXPECT_NE(got.dwEffects & CFE_BOLD, 0u);
}

TEST(RichEditFormats, TheDefaultFormatAndItsText) {
    Host h;
    Engine e(h);
    e.SetText(u"status text");
    const LONG before = e.NaturalHeight(400);
    // SCF_DEFAULT changes text that has the default format; negative heights read as sizes.
    ASSERT_TRUE(e.Format(SCF_DEFAULT, Height(-420)));
    const LONG larger = e.NaturalHeight(400);
    EXPECT_GT(larger, before + 10);
    CHARFORMAT2W got{};
    got.cbSize = sizeof got;
    e.Send(EM_GETCHARFORMAT, SCF_DEFAULT, LPARAM(&got));
    EXPECT_EQ(got.yHeight, 420);
    // New text set afterwards takes it too.
    e.SetText(u"other");
    EXPECT_EQ(e.NaturalHeight(400), larger);
    e.Select(0, 5);
    e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&got));
    EXPECT_EQ(got.yHeight, 420);
}

TEST(RichEditFormats, TheInsertionPointsFormat) {
    Host h;
    Engine e(h);
    e.SetText(u"ab");
    // A format for the empty selection is what the next text takes.
    e.Select(2, 2);
    ASSERT_TRUE(e.Format(SCF_SELECTION, Color(RGB(255, 0, 0))));
    e.Send(EM_REPLACESEL, 1, LPARAM(u"cd"));
    auto colorOf = [&](LONG a, LONG b) {
        e.Select(a, b);
        CHARFORMAT2W f{};
        f.cbSize = sizeof f;
        e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&f));
        return (f.dwEffects & CFE_AUTOCOLOR) ? COLORREF(0xFFFFFFFF) : f.crTextColor;
    };
    EXPECT_EQ(colorOf(2, 4), RGB(255, 0, 0));
    EXPECT_EQ(colorOf(0, 2), 0xFFFFFFFFu);
    // Moving the selection forgets it: text takes its neighbour's format.
    e.Select(1, 1);
    ASSERT_TRUE(e.Format(SCF_SELECTION, Color(RGB(0, 0, 255))));
    e.Select(0, 0);
    e.Select(1, 1);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"x"));
    EXPECT_EQ(colorOf(1, 2), 0xFFFFFFFFu);
    // Text typed beside hidden text stays visible; the hidden run stays hidden.
    e.SetText(u"[tag]text");
    ASSERT_TRUE(e.FormatRange(0, 5, Effects(CFM_HIDDEN, CFE_HIDDEN)));
    e.Select(5, 5);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"A"));
    e.Select(0, 0);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"B"));
    EXPECT_EQ(e.Text(), u"B[tag]Atext");
    EXPECT_EQ(e.Point(7, tomStart | TA_LEFT).x, PANGO_PIXELS(OracleLayout(u"BAtext", -1).Pos(2).x));
    // SCF_WORD inside a word formats the word.
    e.SetText(u"one two three");
    e.Select(5, 5);
    ASSERT_TRUE(e.Format(SCF_SELECTION | SCF_WORD, Color(RGB(0, 128, 0))));
    EXPECT_EQ(colorOf(4, 7), RGB(0, 128, 0));
    EXPECT_EQ(colorOf(3, 4), 0xFFFFFFFFu);
}
