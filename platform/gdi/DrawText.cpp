// DrawTextW / DrawTextExW: line breaking, word wrap, prefix characters, tabs, ellipses,
// alignment and the size calculation, on top of the single-line text engine.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextEngine.h"

#include <cstring>

using namespace gdi;

namespace {

constexpr std::u16string_view kEllipsis = u"...";

// Each step that cuts or joins text must also shift or clear underline, because it indexes the
// stripped text and not the caller's string. The value -1 means the line has no mark.
struct TextLine {
    std::u16string text;
    int underline = -1; // index in text of the accelerator character
};

// Measuring and drawing share one font, one extra spacing and one set of tab stops, so that a line
// is drawn at the width it was measured with. The dc and font are borrowed and must outlive the
// context.
struct Ctx {
    const DC* dc;
    const FontImpl* font;
    int tabWidth = 0; // 0: tabs are not expanded
    int charExtra = 0;

    int SegWidth(std::u16string_view s) const { return text::Width(*font, s, charExtra); }
    // Tab stops count from the start of s, so s has to be a line from its beginning and not a
    // piece from its middle. Without tabs, or with expansion off, the string is measured in one
    // go.
    int Width(std::u16string_view s) const {
        if (!tabWidth || s.find(u'\t') == std::u16string_view::npos) return SegWidth(s);
        int x = 0;
        std::size_t start = 0;
        while (true) {
            std::size_t tab = s.find(u'\t', start);
            x += SegWidth(
                s.substr(start, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - start));
            if (tab == std::u16string_view::npos) break;
            // Goes to the next stop strictly beyond x: with tabWidth 40, x 39 gives 40 and x 40
            // gives 80. A tab therefore has some width even when the text before it ends exactly
            // on a stop.
            x = (x / tabWidth + 1) * tabWidth;
            start = tab + 1;
        }
        return x;
    }
    // The longest prefix (in units, whole clusters) of s whose width is at most max.
    std::size_t Fit(std::u16string_view s, int max) const {
        // The width of a tab depends on where it falls, so the running totals used below do not
        // apply. Each longer prefix is measured again from the start, which costs more on long
        // lines.
        if (tabWidth && s.find(u'\t') != std::u16string_view::npos) {
            std::size_t n = 0;
            while (n < s.size() && Width(s.substr(0, n + 1)) <= max)
                ++n;
            return n;
        }
        std::vector<int> cum;
        text::Extents(*font, s, charExtra, cum);
        // cum[n] is the width up to and including unit n, so n counts the units that fit. With
        // units 10 wide and max 25 the loop stops at n = 2, because cum[2] is 30.
        std::size_t n = 0;
        while (n < s.size() && cum[n] <= max)
            ++n;
        // Never end inside a surrogate pair.
        if (n > 0 && n < s.size() && s[n] >= 0xDC00 && s[n] < 0xE000 && s[n - 1] >= 0xD800 &&
            s[n - 1] < 0xDC00)
            --n;
        return n;
    }
};

// Removes prefix characters: "&x" marks x, "&&" is a literal "&".
std::u16string StripPrefix(std::u16string_view s, int& underline) {
    std::u16string out;
    underline = -1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            if (i + 1 < s.size() && s[i + 1] == u'&') {
                out += u'&';
                ++i;
                continue;
            }
            if (i + 1 < s.size() && underline < 0) underline = int(out.size());
            continue;
        }
        out += s[i];
    }
    return out;
}

// Tests single UTF-16 units. Surrogates lie outside these ranges, so a character stored as a pair
// gives no break of its own and is not split here.
bool IsIdeograph(char16_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

// Greedy word wrap of one paragraph.
void Wrap(const Ctx& c, const TextLine& para, int width, bool cjkBreaks, std::vector<TextLine>& out) {
    const std::u16string& s = para.text;
    std::size_t start = 0;
    // An empty paragraph still yields a line, so blank lines keep their height.
    if (s.empty()) {
        out.push_back(para);
        return;
    }
    while (start < s.size()) {
        // Break opportunities: after a run of spaces, and around ideographs.
        std::size_t best = std::u16string::npos; // end of the text kept on this line
        std::size_t next = std::u16string::npos; // where the next line starts
        std::size_t i = start;
        while (i < s.size()) {
            std::size_t j = i;
            if (s[j] == u' ' || s[j] == u'\t') {
                while (j < s.size() && (s[j] == u' ' || s[j] == u'\t'))
                    ++j;
            } else if (cjkBreaks && IsIdeograph(s[j])) {
                ++j;
            } else {
                while (j < s.size() && s[j] != u' ' && s[j] != u'\t' && !(cjkBreaks && IsIdeograph(s[j])))
                    ++j;
            }
            // Candidate: the text up to j (trailing spaces do not count against the width).
            std::size_t end = j;
            while (end > start && (s[end - 1] == u' ' || s[end - 1] == u'\t'))
                --end;
            // The first run is accepted whatever its width, as best is still unset. A word wider
            // than the rectangle thus stays whole on its own line and runs over the edge.
            if (best != std::u16string::npos &&
                c.Width(std::u16string_view(s).substr(start, end - start)) > width)
                break;
            best = end;
            next = j;
            i = j;
        }
        if (best == std::u16string::npos || next == std::u16string::npos) {
            best = next = s.size();
        }
        TextLine l;
        l.text = s.substr(start, best - start);
        // The mark moves to the line that holds it and is counted from that line's start. A mark
        // on spaces dropped at the break belongs to no line and disappears.
        if (para.underline >= int(start) && para.underline < int(best))
            l.underline = para.underline - int(start);
        out.push_back(std::move(l));
        // Each pass must move start forward, or the loop would not end.
        if (next <= start) next = start + 1;
        start = next;
        // Spaces at the start of a wrapped line are dropped.
        while (start < s.size() && s[start] == u' ')
            ++start;
        if (start >= s.size()) break;
    }
}

// Keeps the longest prefix that leaves room for the dots: with units 10 wide and width 50,
// "abcdefgh" becomes "ab...". If not even the dots fit, they stand alone and may be wider than
// width.
void EndEllipsis(const Ctx& c, TextLine& l, int width) {
    if (c.Width(l.text) <= width) return;
    int room = width - c.Width(kEllipsis);
    std::size_t n = room > 0 ? c.Fit(l.text, room) : 0;
    l.text = l.text.substr(0, n) + std::u16string(kEllipsis);
    // From n on the text is dots, so a mark there would underline one of them.
    if (l.underline >= int(n)) l.underline = -1;
}

void WordEllipsis(const Ctx& c, TextLine& l, int width) {
    if (c.Width(l.text) <= width) return;
    int room = width - c.Width(kEllipsis);
    std::size_t n = room > 0 ? c.Fit(l.text, room) : 0;
    // Back to the end of the last whole word that fits, when there is one.
    std::size_t cut = n;
    // Unit n is the first that does not fit. If it is not a space, the cut is inside or just
    // before a word and moves back to that word's start. With units 10 wide and width 80, "open
    // file" has n = 5 and ends as "open...". A first word that is itself too long is cut at n
    // instead.
    if (n < l.text.size() && l.text[n] != u' ') {
        while (cut > 0 && l.text[cut - 1] != u' ')
            --cut;
        if (cut == 0) cut = n;
    }
    while (cut > 0 && l.text[cut - 1] == u' ')
        --cut;
    l.text = l.text.substr(0, cut) + std::u16string(kEllipsis);
    if (l.underline >= int(cut)) l.underline = -1;
}

// Shortens the part before the last separator and keeps the separator with the file name. With
// units 10 wide and width 100, "C:\dir\a.txt" has a tail of 60 and dots of 30, so one unit of the
// head remains: "C...\a.txt".
void PathEllipsis(const Ctx& c, TextLine& l, int width) {
    if (c.Width(l.text) <= width) return;
    std::size_t sep = l.text.find_last_of(u"\\/");
    // With no separator, or only a leading one, there is no head to shorten.
    if (sep == std::u16string::npos || sep == 0) {
        EndEllipsis(c, l, width);
        return;
    }
    std::u16string tail = l.text.substr(sep);
    std::u16string head = l.text.substr(0, sep);
    int room = width - c.Width(kEllipsis) - c.Width(tail);
    std::size_t n = room > 0 ? c.Fit(head, room) : 0;
    l.text = head.substr(0, n) + std::u16string(kEllipsis) + tail;
    l.underline = -1;
    // The tail alone can be too wide, and then the joined text is cut at its end as well.
    if (c.Width(l.text) > width) EndEllipsis(c, l, width);
}

void DrawLine(const Ctx& c, const TextLine& l, int x, int y, int lineHeight, const RECT* clip, bool drawText,
              bool drawUnderline) {
    const DC& dc = *c.dc;
    // The background is filled once for the whole line, before any text. It covers the gaps left
    // by tabs, but only the line's own width and not the full rectangle.
    if (dc.st.bkMode == OPAQUE && drawText) {
        BrushPaint p;
        p.hollow = false;
        p.solid = ColorToPixel(dc.st.bkColor);
        RECT bg{dc.DX(x), dc.DY(y), dc.DX(x) + c.Width(l.text), dc.DY(y) + lineHeight};
        if (clip) IntersectRect(&bg, &bg, clip);
        FillDeviceRect(dc, bg, p);
    }
    text::Underline u;
    if (drawUnderline && l.underline >= 0) {
        u.start = l.underline;
        u.length = 1;
    }
    std::u16string_view s = l.text;
    int px = x;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = c.tabWidth ? s.find(u'\t', start) : std::u16string_view::npos;
        std::u16string_view seg =
            s.substr(start, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - start);
        text::Underline su;
        // The mark counts from the start of the line while each segment is drawn on its own, so
        // the index is shifted to the segment that holds it.
        if (u.start >= int(start) && u.start < int(start + seg.size()))
            su = text::Underline{u.start - int(start), 1};
        if (drawText) {
            text::Draw(dc, *c.font, dc.DX(px), dc.DY(y), seg, dc.st.textColor, clip, su, c.charExtra);
        } else if (su.start >= 0) {
            // Prefix only: the underline without the text. Draw the marked character's underline
            // by drawing it transparently is not possible; draw a line under its cell instead.
            std::vector<int> cum;
            text::Extents(*c.font, seg, c.charExtra, cum);
            // The marked unit's cell runs from the end of the unit before it to its own end. The
            // first unit in a segment has none before it and starts at 0.
            int x0 = su.start > 0 ? cum[std::size_t(su.start - 1)] : 0, x1 = cum[std::size_t(su.start)];
            const text::FontMetrics& m = text::Metrics(*c.font);
            BrushPaint p;
            p.hollow = false;
            p.solid = ColorToPixel(dc.st.textColor);
            int uy = dc.DY(y) + m.ascent + std::max(1, m.descent / 2);
            RECT ur{dc.DX(px) + x0, uy, dc.DX(px) + std::max(x0 + 1, x1), uy + 1};
            if (clip) IntersectRect(&ur, &ur, clip);
            FillDeviceRect(dc, ur, p);
        }
        if (tab == std::u16string_view::npos) break;
        // Uses the same stop rule as Width, measured from the line's start, so that segments land
        // where the measurement put them.
        px = x + ((c.Width(s.substr(0, tab)) / c.tabWidth) + 1) * c.tabWidth;
        start = tab + 1;
    }
}

} // namespace

int DrawTextExW(HDC h, LPWSTR textBuf, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
    DC* dc = GetDCObject(h);
    // A null buffer is accepted only with a count of 0. A count of -1 means the text ends at its
    // terminator, and lower values are refused.
    if (!dc || !rect || (count != 0 && !textBuf) || count < -1) return 0;
    std::u16string_view input =
        count == -1 ? std::u16string_view(textBuf) : std::u16string_view(textBuf, std::size_t(count));
    if (params && params->cbSize != sizeof(DRAWTEXTPARAMS)) return 0;
    Ctx c;
    c.dc = dc;
    c.font = &text::FontOf(*dc);
    c.charExtra = dc->st.charExtra;
    const text::FontMetrics& m = text::Metrics(*c.font);
    if (format & DT_EXPANDTABS) {
        int tabChars = 8;
        // A length in params wins over the one packed in bits 8 to 15 of format, and a packed 0
        // means 8. The product is at least 1 because Ctx reads 0 as no expansion. A length of 4
        // with an average width of 7 gives stops every 28.
        if (params && params->iTabLength > 0)
            tabChars = params->iTabLength;
        else if (format & DT_TABSTOP)
            tabChars = int((format >> 8) & 0xFF) ? int((format >> 8) & 0xFF) : 8;
        c.tabWidth = std::max(1, tabChars * std::max(1, m.aveCharWidth));
    }
    // r is the rectangle inside the margins and is used for layout. The caller's rect stays as it
    // was for clipping, the size result and the return value.
    RECT r = *rect;
    if (params) {
        r.left += params->iLeftMargin;
        r.right -= params->iRightMargin;
    }
    int width = r.right - r.left;
    int lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);

    // Paragraphs, prefix characters.
    bool prefix = !(format & DT_NOPREFIX);
    std::vector<TextLine> paras;
    if (format & DT_SINGLELINE) {
        TextLine l;
        // Break characters are dropped and nothing takes their place, so "a\r\nb" becomes "ab".
        std::u16string flat;
        for (char16_t ch : input)
            if (ch != u'\r' && ch != u'\n') flat += ch;
        l.text = prefix ? StripPrefix(flat, l.underline) : flat;
        paras.push_back(std::move(l));
    } else {
        std::size_t i = 0;
        // Accepts CR, LF and CR LF as breaks. Empty input still gives one empty paragraph, while a
        // final break adds none: "a\r\n" is one paragraph and "a\r\n\r\n" is two.
        while (true) {
            std::size_t j = input.find_first_of(u"\r\n", i);
            std::u16string_view piece =
                input.substr(i, j == std::u16string_view::npos ? std::u16string_view::npos : j - i);
            TextLine l;
            l.text = prefix ? StripPrefix(piece, l.underline) : std::u16string(piece);
            paras.push_back(std::move(l));
            if (j == std::u16string_view::npos) break;
            i = j + 1;
            if (input[j] == u'\r' && i < input.size() && input[i] == u'\n') ++i;
            if (i >= input.size()) break;
        }
    }
    std::vector<TextLine> lines;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        for (const TextLine& p : paras)
            Wrap(c, p, width, !(format & DT_NOFULLWIDTHCHARBREAK), lines);
    } else {
        lines = std::move(paras);
    }
    bool ellipsized = false;
    // Runs after wrapping, so a word that was too wide to wrap is shortened here. If several
    // ellipsis flags are set, path comes before end and end before word.
    for (TextLine& l : lines) {
        std::u16string before = l.text;
        if (format & DT_PATH_ELLIPSIS)
            PathEllipsis(c, l, width);
        else if (format & DT_END_ELLIPSIS)
            EndEllipsis(c, l, width);
        else if (format & DT_WORD_ELLIPSIS)
            WordEllipsis(c, l, width);
        ellipsized = ellipsized || l.text != before;
    }
    if ((format & DT_MODIFYSTRING) && ellipsized && lines.size() == 1 && count != 0) {
        // The caller's buffer holds count units (plus its terminator for count -1): never more.
        std::size_t cap = input.size();
        const std::u16string& out = lines[0].text;
        // Dots can make a short text longer than it was: "ab" may become "...", of which only two
        // units are copied back.
        std::size_t n = std::min(cap, out.size());
        std::memcpy(textBuf, out.data(), n * 2);
        if (n < cap || count == -1) textBuf[n] = 0;
    }

    int maxWidth = 0;
    for (const TextLine& l : lines)
        maxWidth = std::max(maxWidth, c.Width(l.text));
    int total = int(lines.size()) * lineHeight;
    if (params) params->uiLengthDrawn = UINT(input.size());
    if (format & DT_CALCRECT) {
        // Top and left stay as given, and both margins are part of the result. With left 10,
        // margins of 5 and a widest line of 80, right becomes 15 + 80 + 5 = 100.
        rect->right = r.left + maxWidth + (params ? params->iRightMargin : 0);
        rect->bottom = rect->top + total;
        return total;
    }

    int y = r.top;
    bool single = (format & DT_SINGLELINE) != 0;
    // Vertical placement applies to single lines only. With a height of 40 and a line height of 16
    // the line starts 12 below the top.
    if (single && (format & DT_VCENTER))
        y = r.top + (r.bottom - r.top - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        y = r.bottom - lineHeight;
    RECT devClip = dc->DevRect(*rect);
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : &devClip;
    bool drawText = !(format & DT_PREFIXONLY);
    bool drawUnderline = prefix && !(format & DT_HIDEPREFIX);
    int ly = y;
    for (const TextLine& l : lines) {
        int lw = c.Width(l.text);
        int x = r.left;
        if (format & DT_CENTER)
            x = r.left + (width - lw) / 2;
        else if (format & DT_RIGHT)
            x = r.right - lw;
        DrawLine(c, l, x, ly, lineHeight, clip, drawText, drawUnderline);
        ly += lineHeight;
    }
    // Returns the distance from the top of the rectangle to the bottom of the line, 12 + 16 = 28
    // in the case above, and not just the line height.
    if (single && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top + lineHeight;
    return total;
}

// Passing no params means no margins, and tab stops of 8 average widths unless DT_TABSTOP gives
// another number.
int DrawTextW(HDC h, LPCWSTR text, int count, RECT* rect, UINT format) {
    // Without DT_MODIFYSTRING the text is only read.
    return DrawTextExW(h, const_cast<LPWSTR>(text), count, rect, format & ~DT_MODIFYSTRING, nullptr);
}
