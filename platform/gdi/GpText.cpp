// Text of the flat imaging interface: font families, fonts, string formats, drawing and
// measuring through Pango on cairo.
//
// Threads: measuring uses a per-thread Pango context; drawing uses the calling canvas.

#include "platform/gdi/GpInternal.h"
#include "platform/gdi/TextEngine.h"

#include "platform/rtl/UnicodeConv.h"

#include <pango/pangocairo.h>

#include <cctype>
#include <cmath>
#include <cstring>

using namespace gdi;

namespace {

// Creates font families, fonts and string formats, and lays out text with Pango to measure it,
// draw it or turn it into a path. Layout converts the UTF-16 text and applies font, wrapping and
// alignment; Place adds padding and finds the top-left corner. Drawing, path building and range
// measuring go through Place, so they share one positioning rule, while GdipMeasureString uses
// Layout directly. Measuring and outlines reuse one context per thread, and drawing makes its own
// from the canvas. Pango lengths are integers scaled by PANGO_SCALE and are divided by it on the
// way out.
std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Pango needs a cairo context even when nothing is drawn, hence the one-pixel surface. The members
// are initialised in declaration order and each uses the one before it, so they must not be
// reordered; the destructor releases them in reverse.
struct MeasureContext {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoContext* ctx = pango_cairo_create_context(cr);
    ~MeasureContext() {
        g_object_unref(ctx);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};
PangoContext* Measurer() {
    // Built on a thread's first call and released when the thread ends. Callers borrow the context
    // and must not unref it.
    thread_local MeasureContext m;
    return m.ctx;
}

// Compares names without regard to ASCII case, as the lowered copies on both sides show; a full
// pass over the font map is made when the name is absent.
bool FamilyInstalled(const std::string& family) {
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(pango_context_get_font_map(Measurer()), &families, &n);
    bool found = false;
    std::string want = Lower(family);
    for (int i = 0; i < n && !found; ++i)
        found = Lower(pango_font_family_get_name(families[i])) == want;
    // Only the array is ours to free; the families in it belong to the font map.
    g_free(families);
    return found;
}

// The caller must free the description. Underline and strikeout are not part of it; Layout adds
// them as attributes.
PangoFontDescription* Describe(const GpFont& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.family.c_str());
    // An absolute size is in device units, so Pango applies no points-to-pixels resolution on top.
    // A size of 12 becomes 12288, and anything below 1 is raised to 1.
    pango_font_description_set_absolute_size(d, std::max(1.0, double(f.size)) * PANGO_SCALE);
    pango_font_description_set_weight(d, (f.style & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d,
                                     (f.style & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// Builds a layout that the caller owns and must unref. A negative length means the text ends at
// its null; otherwise exactly that many UTF-16 units are read. Both rect and fmt may be null,
// which gives unwrapped, left-aligned text.
PangoLayout* Layout(PangoContext* ctx, const WCHAR* text, INT length, const GpFont& font, const GpRectF* rect,
                    const GpStringFormat* fmt) {
    std::u16string s = length < 0 ? std::u16string(text) : std::u16string(text, std::size_t(length));
    std::string utf8 = rtl::Utf16ToUtf8(s);
    PangoLayout* l = pango_layout_new(ctx);
    PangoFontDescription* d = Describe(font);
    pango_layout_set_font_description(l, d);
    // The layout keeps its own copy of the description, so it can be freed here.
    pango_font_description_free(d);
    pango_layout_set_text(l, utf8.data(), int(utf8.size()));
    // New attributes span the whole text by default, so no start or end index is set.
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.style & FontStyleUnderline)
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.style & FontStyleStrikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
    bool wrap = !(fmt && (fmt->flags & StringFormatFlagsNoWrap));
    // Without a width Pango breaks lines only at paragraph ends, which is what a point-like
    // rectangle or the no-wrap flag calls for.
    if (rect && rect->Width > 0 && wrap) {
        pango_layout_set_width(l, int(rect->Width * PANGO_SCALE));
        // Breaks at words first and inside a word when it alone is wider than the line.
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    }
    PangoAlignment a = PANGO_ALIGN_LEFT;
    if (fmt && fmt->align == StringAlignmentCenter)
        a = PANGO_ALIGN_CENTER;
    else if (fmt && fmt->align == StringAlignmentFar)
        a = PANGO_ALIGN_RIGHT;
    // This aligns lines inside the layout's width. When there is no width, Place moves the whole
    // block instead.
    pango_layout_set_alignment(l, a);
    return l;
}

// The platform pads a string's box by a sixth of the em on each side, except in typographic formats.
double Padding(const GpFont& f, const GpStringFormat* fmt) {
    return fmt && fmt->typographic ? 0 : f.size / 6.0;
}

// A layout placed as GdipDrawString places it in the rectangle: its top-left at (x, y).
struct Placed {
    // Owned: the destructor unrefs it. Copying is disabled because two copies would release the
    // same layout twice.
    PangoLayout* layout = nullptr;
    double x = 0, y = 0;
    Placed() = default;
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;
    ~Placed() {
        if (layout) g_object_unref(layout);
    }
};

// Lays the text out in the rectangle less its side padding, then derives the corner at which to
// draw. Out receives ownership of the layout, so it must arrive empty or the layout it held would
// leak.
void Place(PangoContext* ctx, const WCHAR* text, INT length, const GpFont& font, const GpRectF& rect,
           const GpStringFormat* fmt, Placed& out) {
    // A copy, since the alignment steps below still need the unpadded rectangle.
    GpRectF inner = rect;
    double pad = Padding(font, fmt);
    if (inner.Width > 0) inner.Width = REAL(std::max(0.0, inner.Width - 2 * pad));
    PangoLayout* l = Layout(ctx, text, length, font, &inner, fmt);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    double tw = double(logical.width) / PANGO_SCALE, th = double(logical.height) / PANGO_SCALE;
    // Enough for wrapped text, whose centre or far alignment Pango has already done within the
    // inner width.
    double x = rect.X + pad, y = rect.Y;
    if (rect.Width <= 0 || (fmt && (fmt->flags & StringFormatFlagsNoWrap))) {
        // No wrapping width: alignment places the text against the rectangle (or the point).
        pango_layout_set_width(l, -1);
        // For X 10, Width 100 and a padding of 2, the room is 96; centred text 40 wide starts at
        // 10 + 2 + 28 = 40. With no width the room is 0, so centred text straddles the point and
        // far-aligned text ends at it, shifted by the padding.
        double room = rect.Width > 0 ? rect.Width - 2 * pad : 0;
        if (fmt && fmt->align == StringAlignmentCenter)
            x = rect.X + pad + (room - tw) / 2;
        else if (fmt && fmt->align == StringAlignmentFar)
            x = rect.X + pad + room - tw;
    }
    // Text taller than the rectangle overflows both ways when centred: a height of 20 with 30 of
    // text starts 5 above the top. Without a format, or with no height, the text stays at the top.
    if (rect.Height > 0 && fmt) {
        if (fmt->lineAlign == StringAlignmentCenter)
            y = rect.Y + (rect.Height - th) / 2;
        else if (fmt->lineAlign == StringAlignmentFar)
            y = rect.Y + rect.Height - th;
    }
    out.layout = l;
    out.x = x;
    out.y = y;
}

// Unhinted outlines: a path is not drawn on a pixel grid.
struct OutlineContext {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoContext* ctx = nullptr;
    OutlineContext() {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, o);
        cairo_font_options_destroy(o);
        ctx = pango_cairo_create_context(cr);
    }
    ~OutlineContext() {
        g_object_unref(ctx);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};
// The cairo context is shared by successive calls on a thread and keeps its current path, so a
// user must clear the path before and after building one.
OutlineContext& Outliner() {
    thread_local OutlineContext o;
    return o;
}

// Counts UTF-16 units, not characters; a negative length means null-terminated text.
std::size_t TextLength(const WCHAR* text, INT length) {
    return length < 0 ? std::char_traits<char16_t>::length(text) : std::size_t(length);
}

// The UTF-8 byte offset of each UTF-16 position of the text (and its end), as Layout converts it.
std::vector<int> Utf8Offsets(const std::u16string& s) {
    // The extra entry lets an exclusive end index be looked up like a start. For a, é, an emoji
    // and b (five units) the offsets are 0, 1, 3, 3, 7, 8.
    std::vector<int> off(s.size() + 1, 0);
    int b = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        off[i] = b;
        const char16_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Both halves of a pair map to the start of its four bytes, so no offset falls inside
            // a character.
            off[i + 1] = b;
            b += 4;
            ++i;
            continue;
        }
        // Goes through the converter Layout uses, so a lone surrogate counts for as many bytes as
        // that converter writes for it.
        b += int(rtl::Utf16ToUtf8(s.substr(i, 1)).size());
    }
    off[s.size()] = b;
    return off;
}

} // namespace

Status GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection*, GpFontFamily** family) {
    if (!name || !family) return InvalidParameter;
    *family = nullptr;
    LOGFONTW lf;
    // Leaves room for the terminator in the fixed-size face name; longer names are cut, and the
    // cut name is also what is compared and stored.
    std::size_t n = std::min<std::size_t>(std::char_traits<char16_t>::length(name), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, name, n * 2);
    lf.lfHeight = -12;
    auto impl = text::MakeFont(lf);
    std::u16string fam = text::FamilyOf(*impl);
    std::string fam8 = rtl::Utf16ToUtf8(fam);
    // A name outside the substitution table must be installed.
    std::string asked = rtl::Utf16ToUtf8(std::u16string(name, n));
    // An unchanged name means no substitution took place. One that was substituted is accepted
    // without looking for the replacement in the font map.
    if (Lower(fam8) == Lower(asked) && !FamilyInstalled(fam8)) return FontFamilyNotFound;
    auto* f = new GpFontFamily;
    // Two names are kept: the resolved family, which Pango is asked for, and the requested name,
    // which GdipGetFamilyName reports.
    f->family = fam8;
    f->name = std::u16string(name, n);
    *family = f;
    return Ok;
}

// Pairs the family handed to Pango with the name shown to callers. Each call allocates a new
// object, to be released with GdipDeleteFontFamily.
static Status Generic(const char* fam, const char16_t* name, GpFontFamily** family) {
    if (!family) return InvalidParameter;
    *family = new GpFontFamily{fam, name};
    return Ok;
}
Status GdipGetGenericFontFamilySansSerif(GpFontFamily** f) {
    return Generic("DejaVu Sans", u"Microsoft Sans Serif", f);
}
Status GdipGetGenericFontFamilySerif(GpFontFamily** f) {
    return Generic("Liberation Serif", u"Times New Roman", f);
}
Status GdipGetGenericFontFamilyMonospace(GpFontFamily** f) {
    return Generic("Liberation Mono", u"Courier New", f);
}
Status GdipDeleteFontFamily(GpFontFamily* f) {
    delete f;
    return Ok;
}
Status GdipGetFamilyName(const GpFontFamily* f, WCHAR name[32], WORD) {
    if (!f || !name) return InvalidParameter;
    // The buffer holds 32 units, so at most 31 are copied and the terminator always fits.
    std::size_t n = std::min<std::size_t>(f->name.size(), 31);
    std::memcpy(name, f->name.data(), n * 2);
    name[n] = 0;
    return Ok;
}
Status GdipIsStyleAvailable(const GpFontFamily* f, INT, BOOL* available) {
    if (!f || !available) return InvalidParameter;
    *available = 1; // styles the files lack are synthesised
    return Ok;
}

// Reports metrics on an em of 2048 units. The font is loaded at 2048 pixels, so measured pixels
// are design units already: a line spacing of 2384 means 12 * 2384 / 2048, or about 13.97 pixels,
// for a 12-pixel font. If no font loads, the result stays 2048 and the call still succeeds.
static Status DesignMetric(const GpFontFamily* f, INT style, UINT16* out, bool lineSpacing) {
    if (!f || !out) return InvalidParameter;
    GpFont font{f->family, 2048, style, 0};
    PangoFontDescription* d = Describe(font);
    PangoFont* pf = pango_font_map_load_font(pango_context_get_font_map(Measurer()), Measurer(), d);
    pango_font_description_free(d);
    *out = 2048;
    if (pf && lineSpacing) {
        PangoFontMetrics* m = pango_font_get_metrics(pf, nullptr);
        int h = pango_font_metrics_get_height(m) / PANGO_SCALE;
        // Falls back on ascent plus descent when the font gives no line height. The clamp after it
        // keeps the value within 1 to 65535, the range UINT16 can hold without wrapping.
        if (h <= 0) h = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
        *out = UINT16(std::min(65535, std::max(1, h)));
        pango_font_metrics_unref(m);
    }
    if (pf) g_object_unref(pf);
    return Ok;
}
Status GdipGetEmHeight(const GpFontFamily* f, INT style, UINT16* em) {
    return DesignMetric(f, style, em, false);
}
Status GdipGetLineSpacing(const GpFontFamily* f, INT style, UINT16* s) {
    return DesignMetric(f, style, s, true);
}

Status GdipCreateFont(const GpFontFamily* family, REAL size, INT style, GpUnit unit, GpFont** font) {
    if (!family || !font || size <= 0) return InvalidParameter;
    REAL px = size;
    if (unit == UnitPoint)
        px = size * 96 / 72;
    else if (unit == UnitInch)
        px = size * 96;
    else if (unit == UnitMillimeter)
        px = size * 96 / 25.4f;
    *font = new GpFont{family->family, px, style, 0};
    return Ok;
}

// The size comes from the realised font's em rather than from lfHeight. Weights from FW_SEMIBOLD
// up count as bold, since the style has a single bold bit. The quality is kept because
// GdipDrawString consults it under the system default hint.
Status GdipCreateFontFromLogfontW(HDC, const LOGFONTW* lf, GpFont** font) {
    if (!lf || !font) return InvalidParameter;
    auto impl = text::MakeFont(*lf);
    const text::FontMetrics& m = text::Metrics(*impl);
    INT style = (lf->lfWeight >= FW_SEMIBOLD ? FontStyleBold : 0) | (lf->lfItalic ? FontStyleItalic : 0) |
                (lf->lfUnderline ? FontStyleUnderline : 0) | (lf->lfStrikeOut ? FontStyleStrikeout : 0);
    *font = new GpFont{rtl::Utf16ToUtf8(text::FamilyOf(*impl)), REAL(m.em), style, lf->lfQuality};
    return Ok;
}

Status GdipCreateFontFromDC(HDC h, GpFont** font) {
    DC* dc = GetDCObject(h);
    if (!dc) return InvalidParameter;
    // A device context with no font selected falls back on the stock system font.
    const Font* f = dc->st.font ? dc->st.font : static_cast<Font*>(Stock(SYSTEM_FONT));
    return GdipCreateFontFromLogfontW(h, &f->lf, font);
}

Status GdipGetFontSize(GpFont* f, REAL* size) {
    if (!f || !size) return InvalidParameter;
    *size = f->size;
    return Ok;
}
Status GdipDeleteFont(GpFont* f) {
    delete f;
    return Ok;
}

Status GdipCreateStringFormat(INT flags, WORD, GpStringFormat** format) {
    if (!format) return InvalidParameter;
    *format = new GpStringFormat;
    (*format)->flags = flags;
    return Ok;
}
// Gives a fresh object each time, so the caller may alter it and must delete it.
Status GdipStringFormatGetGenericDefault(GpStringFormat** format) {
    return GdipCreateStringFormat(0, 0, format);
}
Status GdipStringFormatGetGenericTypographic(GpStringFormat** format) {
    Status s = GdipCreateStringFormat(StringFormatFlagsNoClip | StringFormatFlagsLineLimit, 0, format);
    // Makes Padding return 0, so text starts at the rectangle's edge and measures without side
    // margins.
    if (s == Ok) (*format)->typographic = true;
    return s;
}
Status GdipCloneStringFormat(const GpStringFormat* f, GpStringFormat** clone) {
    if (!f || !clone) return InvalidParameter;
    *clone = new GpStringFormat(*f);
    return Ok;
}
Status GdipSetStringFormatAlign(GpStringFormat* f, StringAlignment a) {
    if (!f) return InvalidParameter;
    f->align = a;
    return Ok;
}
Status GdipSetStringFormatLineAlign(GpStringFormat* f, StringAlignment a) {
    if (!f) return InvalidParameter;
    f->lineAlign = a;
    return Ok;
}
Status GdipSetStringFormatFlags(GpStringFormat* f, INT flags) {
    if (!f) return InvalidParameter;
    f->flags = flags;
    return Ok;
}
Status GdipDeleteStringFormat(GpStringFormat* f) {
    delete f;
    return Ok;
}

Status GdipMeasureString(GpGraphics* g, const WCHAR* text, INT length, const GpFont* font,
                         const GpRectF* layout, const GpStringFormat* fmt, GpRectF* bounds, INT* fitted,
                         INT* lines) {
    if (!g || !text || !font || !layout || !bounds) return InvalidParameter;
    PangoLayout* l = Layout(Measurer(), text, length, *font, layout, fmt);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    // At size 12 the padding is 2 a side, so text 40 wide measures 44. The caps below then limit
    // each dimension to the rectangle's, unless that is zero or negative and so unbounded.
    double w = double(logical.width) / PANGO_SCALE + 2 * Padding(*font, fmt);
    double h = double(logical.height) / PANGO_SCALE;
    if (layout->Width > 0) w = std::min<double>(w, layout->Width);
    if (layout->Height > 0) h = std::min<double>(h, layout->Height);
    *bounds = GpRectF{layout->X, layout->Y, REAL(w), REAL(h)};
    if (fitted) *fitted = length < 0 ? INT(std::char_traits<char16_t>::length(text)) : length;
    if (lines) *lines = pango_layout_get_line_count(l);
    g_object_unref(l);
    return Ok;
}

Status GdipDrawString(GpGraphics* g, const WCHAR* text, INT length, const GpFont* font, const GpRectF* layout,
                      const GpStringFormat* fmt, const GpBrush* brush) {
    if (!g || !text || !font || !layout || !brush) return InvalidParameter;
    gp::Canvas c(g);
    // With no canvas there is nothing to paint on, and that counts as success.
    if (!c) return Ok;
    cairo_t* cr = c.cr();
    // Glyph outlines sit on the pixel grid, not on pixel centres.
    bool shifted = g->pixelOffset != PixelOffsetModeHalf && g->pixelOffset != PixelOffsetModeHighQuality;
    // Comes before the clip and the text position, so both move together.
    if (shifted) cairo_translate(cr, -0.5, -0.5);
    PangoContext* ctx = pango_cairo_create_context(cr);
    cairo_font_options_t* o = cairo_font_options_create();
    // An explicit hint decides alone; the font's own quality matters only when the hint is the
    // system default.
    bool mono = g->textHint == TextRenderingHintSingleBitPerPixel ||
                g->textHint == TextRenderingHintSingleBitPerPixelGridFit ||
                (g->textHint == TextRenderingHintSystemDefault && font->quality == NONANTIALIASED_QUALITY);
    cairo_font_options_set_antialias(o, mono ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    // Must precede Place, because the layout is measured with the options its context has at that
    // time.
    pango_cairo_context_set_font_options(ctx, o);
    cairo_font_options_destroy(o);
    Placed placed;
    Place(ctx, text, length, *font, *layout, fmt, placed);
    // A rectangle lacking width or height is just an anchor point, and clipping to it would hide
    // the text.
    if (!(fmt && (fmt->flags & StringFormatFlagsNoClip)) && layout->Width > 0 && layout->Height > 0) {
        cairo_rectangle(cr, layout->X, layout->Y, layout->Width, layout->Height);
        cairo_clip(cr);
    }
    // Pango draws a layout with its top-left corner at cairo's current point.
    cairo_move_to(cr, placed.x, placed.y);
    gp::SetSource(cr, brush);
    pango_cairo_show_layout(cr, placed.layout);
    // Drops our reference only; the layout holds its own until placed goes out of scope.
    g_object_unref(ctx);
    return Ok;
}

Status GdipAddPathString(GpPath* path, const WCHAR* text, INT length, const GpFontFamily* family, INT style,
                         REAL emSize, const GpRectF* layout, const GpStringFormat* fmt) {
    // The size test is written as a negation so that NaN is refused along with zero and negatives.
    if (!path || !text || !family || !layout || !(emSize > 0)) return InvalidParameter;
    GpFont font{family->family, emSize, style, 0};
    OutlineContext& o = Outliner();
    Placed placed;
    Place(o.ctx, text, length, font, *layout, fmt, placed);
    // The context is shared between calls, so leftovers are dropped before the text is added.
    cairo_new_path(o.cr);
    cairo_move_to(o.cr, placed.x, placed.y);
    pango_cairo_layout_path(o.cr, placed.layout);
    cairo_path_t* cp = cairo_copy_path(o.cr);
    cairo_new_path(o.cr);
    // A failed copy is still an object carrying a status, and has to be destroyed too. The
    // caller's path has not been touched yet.
    if (cp->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(cp);
        return OutOfMemory;
    }
    gp::AppendCairoPath(path, cp);
    cairo_path_destroy(cp);
    return Ok;
}

Status GdipAddPathStringI(GpPath* path, const WCHAR* text, INT length, const GpFontFamily* family, INT style,
                          REAL emSize, const GpRect* layout, const GpStringFormat* fmt) {
    // Checked here because the conversion below reads it; the other arguments are checked by the
    // call it forwards to.
    if (!layout) return InvalidParameter;
    GpRectF f{REAL(layout->X), REAL(layout->Y), REAL(layout->Width), REAL(layout->Height)};
    return GdipAddPathString(path, text, length, family, style, emSize, &f, fmt);
}

constexpr INT kMaxCharacterRanges = 32;

Status GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* f, INT count,
                                                    const CharacterRange* ranges) {
    // A count of zero may come with a null pointer, and clears the ranges set before. Refused
    // calls keep the old ones.
    if (!f || count < 0 || (count > 0 && !ranges)) return InvalidParameter;
    if (count > kMaxCharacterRanges) return ValueOverflow;
    f->ranges.assign(ranges, ranges + count);
    return Ok;
}

Status GdipGetStringFormatMeasurableCharacterRangeCount(const GpStringFormat* f, INT* count) {
    if (!f || !count) return InvalidParameter;
    *count = INT(f->ranges.size());
    return Ok;
}

// Fills one caller-supplied region per range in the format, with a rectangle for each visual run
// on each line. Arguments and ranges are checked before the first region is changed, so
// InvalidParameter leaves them all intact.
Status GdipMeasureCharacterRanges(GpGraphics* g, const WCHAR* text, INT length, const GpFont* font,
                                  const GpRectF* layout, const GpStringFormat* fmt, INT count,
                                  GpRegion** regions) {
    if (!g || !text || !font || !layout || !fmt || !regions || count != INT(fmt->ranges.size()))
        return InvalidParameter;
    for (INT i = 0; i < count; ++i)
        if (!regions[i]) return InvalidParameter;
    const std::u16string s(text, TextLength(text, length));
    // Each range as [first, end) in UTF-16 units, no surrogate pair cut in two.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    auto lowSurrogateAfterHigh = [&](std::size_t i) {
        return i > 0 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000 && s[i - 1] >= 0xD800 &&
               s[i - 1] < 0xDC00;
    };
    for (const CharacterRange& r : fmt->ranges) {
        // Summed in 64 bits so that a large Length cannot overflow. A negative Length counts
        // backwards: First 5 with Length -2 covers units 3 and 4.
        long long first = r.First, end = (long long)r.First + r.Length;
        if (first > end) std::swap(first, end);
        if (first < 0 || end > (long long)s.size()) return InvalidParameter;
        std::size_t a = std::size_t(first), b = std::size_t(end);
        // Empty ranges are not widened. With a pair at units 2 and 3, both [2, 3) and [3, 4) grow
        // to [2, 4).
        if (a < b) {
            if (lowSurrogateAfterHigh(a)) --a;
            if (lowSurrogateAfterHigh(b)) ++b;
        }
        spans.emplace_back(a, b);
    }
    Placed placed;
    Place(Measurer(), text, length, *font, *layout, fmt, placed);
    const std::vector<int> bytes = Utf8Offsets(s);
    for (INT i = 0; i < count; ++i) {
        GpRegion* region = regions[i];
        *region = GpRegion{};
        auto [a, b] = spans[std::size_t(i)];
        // The region has been reset by now, so an empty range yields an empty region.
        if (a >= b) continue;
        PangoLayoutIter* it = pango_layout_get_iter(placed.layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle lineBox;
            pango_layout_iter_get_line_extents(it, nullptr, &lineBox);
            // Only the part on this line: Pango widens ranges that begin or end beyond it.
            const int from = std::max(bytes[a], line->start_index);
            const int to = std::min(bytes[b], line->start_index + line->length);
            // Inside do-while, continue jumps to the loop condition, so the iterator still
            // advances to the next line.
            if (from >= to) continue;
            int* xs = nullptr;
            int n = 0;
            // Yields start and end pairs measured from the layout's left edge, not the line's, so
            // no line offset is added below. Text of mixed direction can give several pairs for
            // one range. The array is ours to free.
            pango_layout_line_get_x_ranges(line, from, to, &xs, &n);
            for (int k = 0; k < n; ++k)
                if (xs[2 * k + 1] > xs[2 * k])
                    region->rects.push_back(GpRectF{REAL(placed.x + double(xs[2 * k]) / PANGO_SCALE),
                                                    REAL(placed.y + double(lineBox.y) / PANGO_SCALE),
                                                    REAL(double(xs[2 * k + 1] - xs[2 * k]) / PANGO_SCALE),
                                                    REAL(double(lineBox.height) / PANGO_SCALE)});
            g_free(xs);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    return Ok;
}
