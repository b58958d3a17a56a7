// Paragraph layout with Pango: the layout's text and attributes from the runs, rows by the
// paragraph's spacing rule, the trees of rows and heights, positions and hit tests.

#include "platform/richedit/RichEditInternal.h"

#include "platform/gdi/GdiPango.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/MathRoutines.h"

#include <pango/pangocairo.h>

#include <climits>

namespace richedit {

namespace {

constexpr std::size_t kLiveLayouts = 512; // PangoLayouts kept; the rest keep only their rows
// At 1440 twips and 96 pixels to the inch, 720 / 1440 * 96 = 48.
constexpr int kDefaultTabPx = 48;         // 720 twips

// Pango counts 1024 units to the pixel and PANGO_PIXELS rounds to the nearest one: 1535 units give
// 1 pixel, 1536 give 2.
int Px(int pangoUnits) {
    return PANGO_PIXELS(pangoUnits);
}

// Appends one code point as one to four bytes; U+2028 becomes E2 80 A8. Surrogate values are not
// checked here, so BuildAttrs joins pairs and replaces lone halves before it calls this.
void PutUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Offsets are bytes of the UTF-8 text, with the end exclusive. They are set before the attribute
// goes into a list, because insertion sorts by start index and the list then owns the attribute.
PangoAttribute* Ranged(PangoAttribute* a, std::size_t from, std::size_t to) {
    a->start_index = guint(from);
    a->end_index = guint(to);
    return a;
}

// The row heights of the spacing rules: 0 single, 1 one and a half, 2 double, 3 at least the
// spacing, 4 exactly the spacing, 5 the spacing in twentieths of lines.
int RowHeight(const PARAFORMAT2& pf, int natural) {
    switch (pf.bLineSpacingRule) {
    case 1:
        return natural + natural / 2;
    case 2:
        return natural * 2;
    case 3:
        return std::max(natural, TwipsToPx(pf.dyLineSpacing));
    case 4:
        // A height of exactly the spacing may be less than the text needs; a negative spacing
        // gives 0, so row tops never run backwards.
        return std::max(0, TwipsToPx(pf.dyLineSpacing));
    case 5:
        // A spacing of 20 is one line and 40 is two. Zero or less would collapse the row, so it
        // falls back to the natural height.
        return pf.dyLineSpacing > 0 ? MulDiv(natural, pf.dyLineSpacing, 20) : natural;
    default:
        return natural;
    }
}

} // namespace

// The pointer is null once Touch has let the layout go. Nothing here removes the paragraph from
// lru_; Evict does that.
ParaLayout::~ParaLayout() {
    if (layout) g_object_unref(layout);
}

// ---- Width and invalidation.

int TextServices::TextAreaWidth() const {
    RECT area = TextArea();
    return std::max<LONG>(0, area.right - area.left);
}

// Stores wrap mode and width in one number and marks every paragraph only when that number
// changes, so EnsureGeometry can call this on each query at little cost. A target width of 1 turns
// wrapping off, and a larger one is a width in twips that replaces the text area's.
void TextServices::SetLayoutWidth(int textWidth) {
    // Wrapping needs several lines and the host's word wrap; the target device may fix the width.
    const bool wrap = MultiLine() && (props_ & TXTBIT_WORDWRAP) && targetWidth_ != 1;
    int width = textWidth;
    if (wrap && targetWidth_ > 1) width = std::max(1, TwipsToPx(targetWidth_));
    // Positive means wrapped and negative unwrapped: 300 pixels are stored as 300 or as -301, and
    // an unwrapped width of 0 as -1. LayOut decodes the same way, so both must change together.
    const int key = wrap ? std::max(1, width) : -1 - std::max(0, width);
    if (key != layoutWidth_) {
        layoutWidth_ = key;
        MarkAllGeometry();
    }
}

// Only records the work; LayOut runs at the next EnsureGeometry. The queued flag keeps a paragraph
// from entering dirty_ twice, however many edits touch it in between.
void TextServices::MarkGeometry(std::size_t p) {
    Para& para = *paras_[p];
    if (para.lay) para.lay->paintStale = true;
    para.geomDirty = true;
    if (!para.queued) {
        para.queued = true;
        dirty_.push_back(p);
    }
}

void TextServices::MarkAllGeometry() {
    for (std::size_t p = 0; p < paras_.size(); ++p)
        MarkGeometry(p);
}

// For changes that leave the measurements alone, such as colours: rows and heights stay valid, and
// EnsurePaint rebuilds the attributes when they are next needed.
void TextServices::MarkPaint(std::size_t p) {
    if (paras_[p]->lay) paras_[p]->lay->paintStale = true;
}

// The trees and dirty_ are keyed by paragraph index, so both are made anew from the paragraphs
// themselves. Paragraphs still dirty enter with their old rows and height, which LayOut later
// corrects by adding the difference.
void TextServices::RebuildTrees() {
    std::vector<LONG> lens(paras_.size()), rows(paras_.size()), heights(paras_.size());
    dirty_.clear();
    for (std::size_t i = 0; i < paras_.size(); ++i) {
        Para& para = *paras_[i];
        // Each paragraph but the last counts one more position for its end: "ab" followed by "c"
        // gives lengths 3 and 1.
        lens[i] = LONG(para.text.size()) + (i + 1 < paras_.size() ? 1 : 0);
        rows[i] = para.rows;
        heights[i] = para.height;
        para.queued = para.geomDirty;
        if (para.geomDirty) dirty_.push_back(i);
    }
    lenTree_.Build(lens);
    rowTree_.Build(rows);
    heightTree_.Build(heights);
}

// Moves the paragraph to the front of lru_ and drops PangoLayouts from the back beyond the limit.
// The paragraph just touched is at the front, so its own layout survives. Dropped paragraphs keep
// rows and u2b, which is enough for row queries. The paragraph must already have its ParaLayout.
void TextServices::Touch(Para& para) {
    ParaLayout& lay = *para.lay;
    if (lay.inLru) lru_.erase(lay.lru);
    lru_.push_front(&para);
    lay.lru = lru_.begin();
    lay.inLru = true;
    while (lru_.size() > kLiveLayouts) {
        Para* old = lru_.back();
        lru_.pop_back();
        old->lay->inLru = false;
        if (old->lay->layout) {
            g_object_unref(old->lay->layout);
            old->lay->layout = nullptr;
        }
    }
}

// lru_ holds plain pointers to paragraphs, so a listed paragraph has to leave it before it is
// destroyed. The PangoLayout itself is not released here.
void TextServices::Evict(Para& para) {
    if (para.lay && para.lay->inLru) {
        lru_.erase(para.lay->lru);
        para.lay->inLru = false;
    }
}

// ---- Building a paragraph's layout.

void TextServices::BuildAttrs(std::size_t p, bool paint, PangoAttrList* list, std::string* utf8,
                              std::vector<int>* u2b) {
    // Fills three results in one pass: the UTF-8 text, the attributes over its byte ranges, and
    // u2b, which gives the byte offset for each UTF-16 unit. u2b never decreases, which lets
    // LayOut and CpFromPoint search it backwards with lower_bound. Without paint, only attributes
    // that affect measuring are added.
    const Para& para = *paras_[p];
    const std::u16string& t = para.text;
    const std::size_t n = t.size();
    const bool password = (props_ & TXTBIT_USEPASSWORD) && password_;
    utf8->clear();
    utf8->reserve(n + n / 2);
    // The extra entry is for the position after the last unit, so the end of the paragraph can be
    // looked up as well.
    u2b->assign(n + 1, 0);
    std::size_t run = 0;
    // With no runs the end lies beyond the text, so the loop below never looks for a next run.
    LONG runEnd = para.runs.empty() ? LONG(n) + 1 : para.runs[0].len;
    std::size_t runByte = 0;
    // Gives the bytes written since the last call the attributes of f. runByte advances even when
    // the range is empty or hidden, so the next run starts at the right byte.
    auto flush = [&](const CharFmt& f) {
        const std::size_t b0 = runByte, b1 = utf8->size();
        runByte = b1;
        if (b0 >= b1 || f.hidden) return;
        const CHARFORMAT2W& cf = f.cf;
        pango_attr_list_insert(list, Ranged(pango_attr_font_desc_new(f.Desc()), b0, b1));
        int rise = TwipsToPx(cf.yOffset);
        // Superscript rises by a third of the font height and subscript sinks by a fifth, each by
        // at least one pixel: at 16 pixels that is 5 up or 3 down. Both add to the format's own
        // offset.
        if (cf.dwEffects & CFE_SUPERSCRIPT) rise += std::max(1, TwipsToPx(cf.yHeight) / 3);
        if (cf.dwEffects & CFE_SUBSCRIPT) rise -= std::max(1, TwipsToPx(cf.yHeight) / 5);
        if (rise) pango_attr_list_insert(list, Ranged(pango_attr_rise_new(rise * PANGO_SCALE), b0, b1));
        if (cf.sSpacing)
            pango_attr_list_insert(
                list, Ranged(pango_attr_letter_spacing_new(TwipsToPx(cf.sSpacing) * PANGO_SCALE), b0, b1));
        if (f.vertical)
            pango_attr_list_insert(list, Ranged(pango_attr_gravity_new(PANGO_GRAVITY_EAST), b0, b1));
        if (cf.dwEffects & CFE_ALLCAPS)
            pango_attr_list_insert(
                list, Ranged(pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_UPPERCASE), b0, b1));
        if (cf.dwEffects & CFE_SMALLCAPS)
            pango_attr_list_insert(list, Ranged(pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), b0, b1));
        if (!paint) return;
        COLORREF c = (cf.dwEffects & CFE_AUTOCOLOR) ? autoColor_ : cf.crTextColor;
        // Pango takes 16-bit colour channels; multiplying by 257 maps 0 to 0 and 255 to 65535
        // exactly.
        pango_attr_list_insert(
            list, Ranged(pango_attr_foreground_new(guint16(GetRValue(c) * 257), guint16(GetGValue(c) * 257),
                                                   guint16(GetBValue(c) * 257)),
                         b0, b1));
        if (!(cf.dwEffects & CFE_AUTOBACKCOLOR)) {
            COLORREF b = cf.crBackColor;
            pango_attr_list_insert(list, Ranged(pango_attr_background_new(guint16(GetRValue(b) * 257),
                                                                          guint16(GetGValue(b) * 257),
                                                                          guint16(GetBValue(b) * 257)),
                                                b0, b1));
        }
        if (cf.dwEffects & CFE_UNDERLINE) {
            PangoUnderline u = PANGO_UNDERLINE_SINGLE;
            // Underline types other than double and wave are drawn as a single line.
            if (cf.bUnderlineType == CFU_UNDERLINEDOUBLE) u = PANGO_UNDERLINE_DOUBLE;
            if (cf.bUnderlineType == CFU_UNDERLINEWAVE) u = PANGO_UNDERLINE_ERROR;
            pango_attr_list_insert(list, Ranged(pango_attr_underline_new(u), b0, b1));
        }
        if (cf.dwEffects & CFE_STRIKEOUT)
            pango_attr_list_insert(list, Ranged(pango_attr_strikethrough_new(TRUE), b0, b1));
    };
    const CharFmt* fmt = &Resolve(para.runs.empty() ? CharRef() : para.runs[0].fmt);
    for (std::size_t i = 0; i < n; ++i) {
        // A loop rather than a single test, so that runs of length zero are stepped over. The last
        // run also covers whatever text lies beyond the sum of the lengths.
        while (LONG(i) >= runEnd && run + 1 < para.runs.size()) {
            flush(*fmt);
            ++run;
            runEnd += para.runs[run].len;
            fmt = &Resolve(para.runs[run].fmt);
        }
        (*u2b)[i] = int(utf8->size());
        char32_t c = t[i];
        bool pair = false;
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            pair = true;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Half a pair alone has no valid UTF-8 form, so the replacement character stands in
            // for it.
            c = 0xFFFD;
        }
        // Hidden characters write no bytes; their u2b entries point at the next visible character,
        // or at the end of the text.
        if (!fmt->hidden) {
            // Tested first, so that line breaks are masked too. A surrogate pair shows one
            // password character, not two.
            if (password)
                c = password_;
            else if (c == 0x0B || c == 0x2029 || c == u'\r' || c == u'\n')
                c = 0x2028; // a line break inside the paragraph
            else if (c == 0)
                c = 0xFFFD;
            PutUtf8(*utf8, c);
        }
        if (pair) {
            (*u2b)[i + 1] = (*u2b)[i]; // the low surrogate maps to its character too
            ++i;
        }
    }
    // The loop flushes only when a new run begins, so the last run is still open here.
    flush(*fmt);
    (*u2b)[n] = int(utf8->size());
}

// Rebuilds the paragraph's Pango layout and then its rows, and brings rowTree_ and heightTree_ up
// to date. It always works from the current text and formats, so it serves dirty geometry, stale
// paint and dropped layouts alike.
void TextServices::LayOut(std::size_t p) {
    Para& para = *paras_[p];
    if (!para.lay) para.lay = std::make_unique<ParaLayout>();
    ParaLayout& lay = *para.lay;
    const PARAFORMAT2& pf = ParaFormat(p);
    const CharFmt& mark = Resolve(para.runs.empty() ? CharRef() : para.runs.back().fmt);

    if (!lay.layout) lay.layout = pango_layout_new(gdi::ThreadPangoContext(true));
    PangoLayout* pl = lay.layout;
    std::string utf8;
    PangoAttrList* attrs = pango_attr_list_new();
    // Has to come before BuildAttrs, which paints automatic text with this colour. EnsureGeometry
    // compares against it to notice a change of the system colour.
    autoColor_ = SysColor(COLOR_WINDOWTEXT);
    BuildAttrs(p, true, attrs, &utf8, &lay.u2b);
    pango_layout_set_auto_dir(pl, FALSE);
    pango_layout_set_single_paragraph_mode(pl, FALSE);
    // An empty paragraph has no attributes, so this font alone decides the height of its row.
    pango_layout_set_font_description(pl, (mark.hidden ? *defChar_ : mark).Desc());
    pango_layout_set_text(pl, utf8.data(), int(utf8.size()));
    pango_layout_set_attributes(pl, attrs);
    // The layout holds its own reference to the list.
    pango_attr_list_unref(attrs);

    // Indents: the first row starts at the start indent, the others at start + offset.
    const int start = TwipsToPx(pf.dxStartIndent), others = start + TwipsToPx(pf.dxOffset);
    // The layout's left edge is the smaller indent and Pango's indent makes up the difference.
    // With the first row at 20 and the others at 50, base is 20 and the indent -30, which Pango
    // applies to the later rows.
    const int base = std::min(start, others);
    const int right = TwipsToPx(pf.dxRightIndent);
    pango_layout_set_indent(pl, (start - others) * PANGO_SCALE);
    const bool wrap = layoutWidth_ > 0;
    const int area = wrap ? layoutWidth_ : -1 - layoutWidth_;
    // At least one pixel, since indents may use up the whole area.
    const int avail = std::max(1, area - base - right);
    pango_layout_set_width(pl, wrap ? avail * PANGO_SCALE : -1);
    pango_layout_set_wrap(pl, PANGO_WRAP_WORD_CHAR);
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (pf.wAlignment == PFA_CENTER) align = PANGO_ALIGN_CENTER;
    if (pf.wAlignment == PFA_RIGHT) align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(pl, align);
    pango_layout_set_justify(pl, pf.wAlignment == PFA_JUSTIFY);
    {
        // Without tab stops one default entry is set, and Pango continues at the same distance
        // after it. Of a given stop only the low 24 bits are used as the position.
        const int count = std::max<int>(1, pf.cTabCount);
        PangoTabArray* tabs = pango_tab_array_new(count, TRUE);
        for (int i = 0; i < count; ++i)
            pango_tab_array_set_tab(tabs, i, PANGO_TAB_LEFT,
                                    pf.cTabCount ? std::max(1, TwipsToPx(pf.rgxTabs[i] & 0xFFFFFF))
                                                 : kDefaultTabPx);
        pango_layout_set_tabs(pl, tabs);
        pango_tab_array_free(tabs);
    }
    lay.paintStale = false;

    // Rows.
    const bool noRoom = mark.hidden && utf8.empty(); // all of it hidden: the paragraph takes no room
    const int before = noRoom ? 0 : TwipsToPx(std::max<LONG>(0, pf.dySpaceBefore));
    const int after = noRoom ? 0 : TwipsToPx(std::max<LONG>(0, pf.dySpaceAfter));
    lay.rows.clear();
    PangoLayoutIter* it = pango_layout_get_iter(pl);
    int y = before, line = 0, widest = 0;
    // Pango gives even an empty text one line, so every laid out paragraph has at least one row.
    // RowIn, PointOf and CpFromPoint rely on that.
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        const int baseline = pango_layout_iter_get_baseline(it);
        PangoLayoutLine* pline = pango_layout_iter_get_line_readonly(it);
        Row r;
        // Turns the line's first byte back into a UTF-16 offset. Hidden units just before that
        // byte share its value, so they fall to this row and not to the one before.
        auto first = std::lower_bound(lay.u2b.begin(), lay.u2b.end(), pline->start_index);
        r.start = line == 0 ? 0 : LONG(first - lay.u2b.begin());
        const int natural = noRoom ? 0 : Px(logical.height);
        const int ascent = noRoom ? 0 : Px(baseline - logical.y);
        r.height = noRoom ? 0 : RowHeight(pf, natural);
        r.top = y;
        // Extra height goes above the text and the descent stays at the bottom: natural 20, ascent
        // 15 and double spacing give height 40 and baseline y + 35.
        r.baseline = y + r.height - (natural - ascent);
        // Kept in Pango units, because CpFromPoint subtracts it before any rounding.
        r.lineX = logical.x;
        r.width = Px(logical.width);
        r.line = line++;
        widest = std::max(widest, r.width);
        y += r.height;
        lay.rows.push_back(r);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    for (std::size_t i = 0; i < lay.rows.size(); ++i) {
        // The last row also counts the paragraph's end: "abc" on one row has length 4. RowLength
        // and RowText take it off where needed.
        LONG end = i + 1 < lay.rows.size() ? lay.rows[i + 1].start : LONG(para.text.size()) + 1;
        lay.rows[i].len = std::max<LONG>(0, end - lay.rows[i].start);
    }
    lay.height = y + after;
    lay.width = widest;
    // Without wrapping the rows are aligned within the text area here.
    lay.shiftX = 0;
    if (!wrap && area > 0) {
        PangoRectangle logical;
        pango_layout_get_extents(pl, nullptr, &logical);
        // With 300 pixels available and 100 used, centring shifts by 100 and right alignment by
        // 200; content wider than the area is not shifted.
        const int free = std::max(0, avail - Px(logical.width));
        if (pf.wAlignment == PFA_CENTER) lay.shiftX = free / 2;
        if (pf.wAlignment == PFA_RIGHT) lay.shiftX = free;
    }
    lay.baseX = base;
    for (Row& r : lay.rows)
        r.x = base + lay.shiftX + Px(r.lineX);

    // The trees hold the paragraph's old counts, so the differences must be added before para.rows
    // and para.height are overwritten.
    rowTree_.Add(p, LONG(lay.rows.size()) - para.rows);
    heightTree_.Add(p, lay.height - para.height);
    para.rows = int(lay.rows.size());
    para.height = lay.height;
    para.geomDirty = false;
    Touch(para);
}

// Brings all rows and trees up to date, and runs before each query that reads them. Width, fonts
// and text colour are checked first because the first two may queue paragraphs; the queue is
// worked off last.
void TextServices::EnsureGeometry() {
    SetLayoutWidth(widthOverride_ != INT_MIN ? widthOverride_ : TextAreaWidth());
    const std::uint64_t generation = gdi::PangoFontGeneration();
    if (generation != fontGeneration_) {
        fontGeneration_ = generation;
        for (auto& para : paras_)
            if (para->lay && para->lay->layout) {
                // Fonts came or went: the layouts measure again with the new set.
                pango_layout_context_changed(para->lay->layout);
            }
        MarkAllGeometry();
    }
    // A new colour changes no measurement, so the rows stay and only the paint goes stale.
    if (SysColor(COLOR_WINDOWTEXT) != autoColor_)
        for (auto& para : paras_)
            if (para->lay) para->lay->paintStale = true;
    if (dirty_.empty()) return;
    std::vector<std::size_t> work;
    // Working from a swapped list lets paragraphs marked during the loop collect in an empty
    // dirty_.
    work.swap(dirty_);
    for (std::size_t p : work) {
        // A queued index may lie past the end if paragraphs have gone since it was recorded.
        if (p >= paras_.size()) continue;
        Para& para = *paras_[p];
        para.queued = false;
        if (para.geomDirty) LayOut(p);
    }
}

// The rows are current on return, but the PangoLayout may be null; PangoOf and EnsurePaint are the
// ways to get one.
ParaLayout& TextServices::Lay(std::size_t p) {
    EnsureGeometry();
    return *paras_[p]->lay;
}

PangoLayout* TextServices::PangoOf(std::size_t p) {
    ParaLayout& lay = Lay(p);
    if (!lay.layout) LayOut(p); // let go: made again, to the same rows
    Touch(*paras_[p]);
    return lay.layout;
}

void TextServices::EnsurePaint(std::size_t p) {
    ParaLayout& lay = Lay(p);
    if (!lay.layout || lay.paintStale) LayOut(p);
}

// ---- Rows and positions.

LONG TextServices::RowCount() {
    EnsureGeometry();
    return rowTree_.Total();
}

namespace {
// The last row that starts at or before the offset, so a position at a wrap belongs to the later
// row: with starts 0, 10 and 20, offset 10 is in row 1.
std::size_t RowIn(const ParaLayout& lay, LONG offset) {
    std::size_t r = 0;
    while (r + 1 < lay.rows.size() && lay.rows[r + 1].start <= offset)
        ++r;
    return r;
}
} // namespace

LONG TextServices::RowOfCp(LONG cp) {
    EnsureGeometry();
    LONG start;
    std::size_t p = ParaOf(cp, &start);
    return rowTree_.Prefix(p) + LONG(RowIn(*paras_[p]->lay, cp - start));
}

std::size_t TextServices::RowPara(LONG row, std::size_t* rowInPara) {
    EnsureGeometry();
    // Rows out of range are moved to the nearest valid one. Callers that must report a bad row
    // test it themselves first.
    row = std::clamp<LONG>(row, 0, std::max<LONG>(0, rowTree_.Total() - 1));
    std::size_t p = rowTree_.Find(row);
    if (rowInPara) *rowInPara = std::size_t(row - rowTree_.Prefix(p));
    return p;
}

LONG TextServices::RowStartCp(LONG row) {
    if (row < 0 || row >= RowCount()) return -1;
    std::size_t r;
    std::size_t p = RowPara(row, &r);
    return ParaStart(p) + paras_[p]->lay->rows[r].start;
}

LONG TextServices::RowLength(LONG row) {
    if (row < 0 || row >= RowCount()) return 0;
    std::size_t r;
    std::size_t p = RowPara(row, &r);
    const ParaLayout& lay = *paras_[p]->lay;
    const Row& x = lay.rows[r];
    // Leaves out the paragraph's end, which only the last row counts.
    return r + 1 == lay.rows.size() ? std::max<LONG>(0, x.len - 1) : x.len;
}

std::u16string TextServices::RowText(LONG row) {
    if (row < 0 || row >= RowCount()) return {};
    std::size_t r;
    std::size_t p = RowPara(row, &r);
    const ParaLayout& lay = *paras_[p]->lay;
    const LONG len =
        r + 1 == lay.rows.size() && p + 1 == paras_.size() ? lay.rows[r].len - 1 : lay.rows[r].len;
    return Text(ParaStart(p) + lay.rows[r].start, len);
}

int TextServices::ContentHeight() {
    EnsureGeometry();
    return heightTree_.Total();
}

// Visits every row of every paragraph, unlike the height, which is a tree total.
int TextServices::ContentWidth() {
    EnsureGeometry();
    int w = 0;
    for (auto& para : paras_)
        for (const Row& r : para->lay->rows)
            w = std::max(w, r.x + r.width);
    return w;
}

int TextServices::ParaTop(std::size_t p) {
    EnsureGeometry();
    return heightTree_.Prefix(p);
}

// Coordinates count from the top of the content; no scroll position is applied here. A cp outside
// the text is moved to its nearest end.
TextServices::Point TextServices::PointOf(LONG cp, bool endOfRange) {
    EnsureGeometry();
    cp = std::clamp<LONG>(cp, 0, Length());
    LONG start;
    std::size_t p = ParaOf(cp, &start);
    const LONG o = cp - start;
    PangoLayout* pl = PangoOf(p);
    ParaLayout& lay = *paras_[p]->lay;
    std::size_t r = RowIn(lay, o);
    Point pt;
    PangoRectangle pos;
    if (endOfRange && r > 0 && lay.rows[r].start == o) {
        // The end of a range at a wrap lies at the end of the row before.
        --r;
        pango_layout_index_to_pos(pl, lay.u2b[std::size_t(o - 1)], &pos);
        // Pango reports a negative width for right-to-left text, so the larger of the two edges is
        // the right one.
        pt.left = pt.right = pt.x = lay.baseX + lay.shiftX + Px(std::max(pos.x, pos.x + pos.width));
    } else {
        pango_layout_index_to_pos(pl, lay.u2b[std::size_t(o)], &pos);
        const int a = Px(pos.x), b = Px(pos.x + pos.width);
        pt.left = pt.x = lay.baseX + lay.shiftX + std::min(a, b);
        pt.right = lay.baseX + lay.shiftX + std::max(a, b);
        // Hidden characters and paragraph ends take no room.
        if (o >= LONG(paras_[p]->text.size()) || FormatAt(cp).hidden) pt.right = pt.left;
    }
    const Row& row = lay.rows[r];
    const int top = heightTree_.Prefix(p);
    pt.top = top + row.top;
    pt.bottom = top + row.top + row.height;
    pt.baseline = top + row.baseline;
    return pt;
}

LONG TextServices::CpFromPoint(int x, int y) {
    EnsureGeometry();
    const int total = heightTree_.Total();
    // Points above or below the content hit the first or last row.
    y = std::clamp(y, 0, std::max(0, total - 1));
    std::size_t p = heightTree_.Find(y);
    PangoLayout* pl = PangoOf(p);
    ParaLayout& lay = *paras_[p]->lay;
    const int local = y - heightTree_.Prefix(p);
    std::size_t r = 0;
    while (r + 1 < lay.rows.size() && lay.rows[r + 1].top <= local)
        ++r;
    const Row& row = lay.rows[r];
    PangoLayoutLine* line = pango_layout_get_line_readonly(pl, row.line);
    int index = 0, trailing = 0;
    // The x passed is relative to the line's own left edge, so the shifts that placed the row are
    // taken off again. A point beside the line still yields its nearest end.
    pango_layout_line_x_to_index(line, (x - lay.baseX - lay.shiftX) * PANGO_SCALE - row.lineX, &index,
                                 &trailing);
    const char* text = pango_layout_get_text(pl);
    // On the far half of a character trailing is the number of characters to step over, so the
    // result is the position after it; on the near half it is 0.
    const char* at = g_utf8_offset_to_pointer(text + index, trailing);
    int byte = int(at - text);
    // Both halves of a surrogate pair share one byte offset and lower_bound finds the first, so
    // the result never falls inside a pair.
    LONG unit = LONG(std::lower_bound(lay.u2b.begin(), lay.u2b.end(), byte) - lay.u2b.begin());
    // A wrapped row's last position is before its last character: its end is the next row's start.
    const LONG rowEnd = row.start + row.len - 1;
    // A wrapped row with start 0 and length 10 stops at 9; a last row "abc" with length 4 stops at
    // 3, after its final letter.
    unit = std::clamp<LONG>(unit, row.start, std::max(row.start, rowEnd));
    return ParaStart(p) + unit;
}

} // namespace richedit
