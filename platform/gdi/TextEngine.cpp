// The text engine: Pango layouts over cairo for measuring and drawing single lines, fontconfig
// matching through the face substitution table, per-thread layout caches.
//
// Threads: Pango font maps and contexts are per thread (thread_local Engine); FontImpl objects
// are shared and read-only except for their metrics (std::call_once).

#include "platform/gdi/TextEngine.h"
#include "platform/gdi/GdiPango.h"

#include "platform/rtl/UnicodeConv.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

namespace gdi {

// Turns a LOGFONTW into a shared Pango font description and measures and draws single lines with
// it. MakeFont resolves face and size once per description; Width, Extents and Draw then get their
// shaped line from Layout, which caches it in the calling thread's Engine. The Engine is reached
// through Eng(), which first discards layouts made before a change of the private fonts. Draw
// renders to an alpha mask with cairo and hands it to PaintMask with the text colour. A FontImpl
// is shared between threads, so after MakeFont only its metrics may change, under the once_flag.
struct FontImpl {
    // Part of the layout cache key. Ids are not reused, so layouts left over from a destroyed font
    // cannot be taken for those of a new one, as could happen with its address.
    std::uint64_t id = 0;
    LOGFONTW lf;
    std::string family; // fontconfig family list, UTF-8
    PangoFontDescription* desc = nullptr;
    bool antialias = true;
    std::once_flag once;
    text::FontMetrics metrics;
    ~FontImpl() {
        if (desc) pango_font_description_free(desc);
    }
};

namespace text {
namespace {

// Faces the system names, matched to packaged fonts of similar metrics.
struct Substitute {
    const char* face;
    const char* family;
};
// Names here must be lower case and without trailing spaces, because ResolveFamily brings the
// requested face to that form before an exact comparison; other spellings would never match.
const Substitute kSubstitutes[] = {
    {"", "DejaVu Sans"},
    {"tahoma", "DejaVu Sans"},
    {"segoe ui", "DejaVu Sans"},
    {"segoe ui semibold", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},
    {"ms shell dlg 2", "DejaVu Sans"},
    {"trebuchet ms", "DejaVu Sans"},
    {"lucida sans unicode", "DejaVu Sans"},
    {"system", "DejaVu Sans"},
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"microsoft sans serif", "Liberation Sans"},
    {"ms sans serif", "Liberation Sans"},
    {"ms shell dlg", "Liberation Sans"},
    {"calibri", "Liberation Sans"},
    {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"ms serif", "Liberation Serif"},
    {"cambria", "Liberation Serif"},
    {"georgia", "DejaVu Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"consolas", "DejaVu Sans Mono"},
    {"lucida console", "DejaVu Sans Mono"},
    {"fixedsys", "DejaVu Sans Mono"},
    {"terminal", "DejaVu Sans Mono"},
    {"simsun", "Noto Sans CJK SC"},
    {"nsimsun", "Noto Sans CJK SC"},
    {"microsoft yahei", "Noto Sans CJK SC"},
    {"pmingliu", "Noto Sans CJK TC"},
    {"mingliu", "Noto Sans CJK TC"},
    {"ms gothic", "Noto Sans CJK JP"},
    {"ms ui gothic", "Noto Sans CJK JP"},
    {"ms pgothic", "Noto Sans CJK JP"},
    {"meiryo", "Noto Sans CJK JP"},
    {"malgun gothic", "Noto Sans CJK KR"},
    {"gulim", "Noto Sans CJK KR"},
};

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ResolveFamily(const std::string& face) {
    std::string key = Lower(face);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    for (const auto& s : kSubstitutes)
        if (key == s.face) return s.family;
    // Unknown faces are asked for as named, with the default face behind them.
    return face + ",DejaVu Sans";
}

std::atomic<std::uint64_t> g_nextId{1};

// Per-thread Pango state.
struct Engine {
    PangoFontMap* map = nullptr;
    // Index 0 renders without antialiasing and index 1 with grey levels; FontImpl::antialias
    // selects between them.
    PangoContext* ctx[2] = {nullptr, nullptr}; // [antialias]
    struct Entry {
        // The key is kept here too, so that evicting the oldest entry can also find and erase its
        // place in the index.
        std::string key;
        PangoLayout* layout;
    };
    // Most recently used first. The index holds iterators into this list, which stay valid while
    // other entries are added, moved or removed.
    std::list<Entry> lru;
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    std::uint64_t generation = FontSetGeneration();

    // Private fonts came or went: Pango reads fontconfig's sets again, and cached layouts that
    // hold the old fonts go.
    void CatchUp() {
        std::uint64_t now = FontSetGeneration();
        if (now == generation) return;
        generation = now;
        // The call exists only for fontconfig-based maps, hence the type check before the cast.
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
        // An Entry has no destructor that releases its layout, so the references must be given
        // back before the list is cleared.
        for (auto& e : lru)
            g_object_unref(e.layout);
        lru.clear();
        index.clear();
        for (auto* c : ctx)
            pango_context_changed(c);
    }

    Engine() {
        map = pango_cairo_font_map_new();
        for (int aa = 0; aa < 2; ++aa) {
            ctx[aa] = pango_font_map_create_context(map);
            cairo_font_options_t* o = cairo_font_options_create();
            cairo_font_options_set_antialias(o, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
            cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
            cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
            pango_cairo_context_set_font_options(ctx[aa], o);
            cairo_font_options_destroy(o);
            pango_cairo_context_set_resolution(ctx[aa], 96);
            pango_context_set_round_glyph_positions(ctx[aa], TRUE);
        }
    }
    // Runs when the thread ends and gives back the one reference held on each layout, context and
    // the map.
    ~Engine() {
        for (auto& e : lru)
            g_object_unref(e.layout);
        for (auto* c : ctx)
            g_object_unref(c);
        g_object_unref(map);
    }
};

Engine& Eng() {
    thread_local Engine e;
    // Checked on each access, so a thread notices a font change made by another one at its next
    // use. This may free cached layouts, so a pointer from Layout must not be kept across later
    // calls that reach the Engine.
    e.CatchUp();
    return e;
}

constexpr std::size_t kCacheSize = 256;

void SetSize(PangoFontDescription* d, int em) {
    // Absolute sizes are in device units, independent of resolution: 12 pixels become 12 * 1024.
    // Sizes below 1 are raised to 1.
    pango_font_description_set_absolute_size(d, double(std::max(1, em)) * PANGO_SCALE);
}

// A layout of one line of text in the font, from the thread's cache.
PangoLayout* Layout(const FontImpl& f, std::u16string_view text, int charExtra) {
    Engine& e = Eng();
    std::string utf8 = rtl::Utf16ToUtf8(UnicodeString(text));
    std::string key;
    key.reserve(utf8.size() + 24);
    // The id and charExtra go in as raw bytes of fixed length ahead of the text, so two different
    // combinations cannot produce the same key. Anything else that comes to influence a layout
    // must be added here.
    key.append(reinterpret_cast<const char*>(&f.id), sizeof f.id);
    key.append(reinterpret_cast<const char*>(&charExtra), sizeof charExtra);
    key += utf8;
    auto it = e.index.find(key);
    if (it != e.index.end()) {
        // Splicing moves the node to the front without copying it, so the iterator in the index
        // stays valid.
        e.lru.splice(e.lru.begin(), e.lru, it->second);
        return it->second->layout;
    }
    PangoLayout* l = pango_layout_new(e.ctx[f.antialias ? 1 : 0]);
    // Pango copies the description, so the layout can outlive the FontImpl.
    pango_layout_set_font_description(l, f.desc);
    // Keeps line breaks in the text from starting a new paragraph; together with the width of -1,
    // which turns wrapping off, the result stays one line.
    pango_layout_set_single_paragraph_mode(l, TRUE);
    pango_layout_set_width(l, -1);
    pango_layout_set_auto_dir(l, TRUE);
    pango_layout_set_text(l, utf8.data(), int(utf8.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    if (f.lf.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.lf.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    if (charExtra) pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(charExtra * PANGO_SCALE));
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
    e.lru.push_front(Engine::Entry{key, l});
    e.index[key] = e.lru.begin();
    // The new layout is at the front, so the one evicted is never the one returned. The index
    // entry goes first because its key is read from the list node.
    if (e.lru.size() > kCacheSize) {
        e.index.erase(e.lru.back().key);
        g_object_unref(e.lru.back().layout);
        e.lru.pop_back();
    }
    return l;
}

// Byte offsets of each UTF-16 unit's start in the UTF-8 text (plus the end).
std::vector<int> ByteOffsets(std::u16string_view text) {
    // Has to follow the byte lengths the UTF-8 conversion produces, because Extents compares these
    // offsets with Pango's cluster starts. A letter "a", U+00E9 and a surrogate pair give 0, 1, 3,
    // 3 and the end 7.
    std::vector<int> off(text.size() + 1);
    int b = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        off[i] = b;
        char16_t c = text[i];
        if (c < 0x80)
            b += 1;
        else if (c < 0x800)
            b += 2;
        else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                 text[i + 1] < 0xE000) {
            b += 4;
            off[++i] = b - 4; // the low surrogate belongs to the same character
        } else if (c >= 0xDC80 && c < 0xDD00)
            b += 1; // escaped raw byte
        else
            b += 3;
    }
    off[text.size()] = b;
    return off;
}

} // namespace

std::shared_ptr<FontImpl> MakeFont(const LOGFONTW& given) {
    // Fonts of the same description share one engine font (made once, its metrics measured
    // once, its layouts cached once): controls make the same few fonts again and again, and each
    // new one measured its texts anew through Pango.
    LOGFONTW lf{};
    lf = given;
    std::size_t n = 0;
    // Clears what follows the terminator, since the whole structure becomes the key: leftovers
    // there would make equal descriptions look different.
    while (n < LF_FACESIZE && lf.lfFaceName[n])
        ++n;
    std::fill(lf.lfFaceName + n, lf.lfFaceName + LF_FACESIZE, WCHAR(0));
    std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
    // With the generation in the key, a font made after private fonts change gets a new FontImpl,
    // sized against the new set instead of the old one.
    const std::uint64_t generation = FontSetGeneration();
    key.append(reinterpret_cast<const char*>(&generation), sizeof generation);
    static std::mutex lock;
    static std::unordered_map<std::string, std::weak_ptr<FontImpl>> made;
    // Held until the font is complete: its map entry is stored before its fields are filled, and
    // another thread must not find it half made.
    std::lock_guard<std::mutex> guard(lock);
    // The map holds weak references, so it keeps no font alive. An expired entry falls through and
    // is overwritten below.
    if (auto it = made.find(key); it != made.end())
        if (auto f = it->second.lock()) return f;
    // Drop what no font uses any more before it grows.
    if (made.size() > 256)
        for (auto it = made.begin(); it != made.end();)
            it = it->second.expired() ? made.erase(it) : std::next(it);
    auto f = std::make_shared<FontImpl>();
    made[key] = f;
    f->id = g_nextId++;
    f->lf = given;
    f->family = ResolveFamily(rtl::Utf16ToUtf8(UnicodeString(lf.lfFaceName, n)));
    f->antialias = lf.lfQuality != NONANTIALIASED_QUALITY;
    f->desc = pango_font_description_new();
    pango_font_description_set_family(f->desc, f->family.c_str());
    // Zero means "don't care" and becomes normal weight; others are clamped, so 50 becomes 100.
    int w = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
    pango_font_description_set_weight(f->desc, PangoWeight(w));
    pango_font_description_set_style(f->desc, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Negative heights are the character height; positive ones the cell height (ascent + descent).
    int em;
    if (lf.lfHeight < 0) {
        // -12 gives an em of 12; the limit keeps extreme requests to 16384 pixels.
        em = -std::max<LONG>(lf.lfHeight, -16384);
    } else {
        int cell = lf.lfHeight == 0 ? 16 : std::min<LONG>(lf.lfHeight, 16384);
        // A cell height has to be converted to an em size, so the face is measured at 1000 pixels,
        // where rounding hardly counts. If ascent plus descent come to 1160 there, a cell of 16
        // gives 16 * 1000 / 1160 = 13.8, so em is 14. If no font loads, the ratio stays 1 and the
        // em equals the cell.
        PangoFontDescription* probe = pango_font_description_copy(f->desc);
        SetSize(probe, 1000);
        PangoFont* font = pango_font_map_load_font(Eng().map, Eng().ctx[1], probe);
        double ratio = 1.0;
        if (font) {
            PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
            double cellAt1000 =
                double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
            if (cellAt1000 > 0) ratio = 1000.0 / cellAt1000;
            pango_font_metrics_unref(m);
            g_object_unref(font);
        }
        pango_font_description_free(probe);
        em = std::max(1, int(std::lround(cell * ratio)));
    }
    SetSize(f->desc, em);
    f->metrics.em = em;
    return f;
}

std::u16string FamilyOf(const FontImpl& f) {
    // Takes the first name of the list. For a face without a substitute that is the name as
    // requested, even if fontconfig ends up choosing the fallback behind it.
    std::string fam = f.family.substr(0, f.family.find(','));
    return rtl::Utf8ToUtf16(fam);
}

const FontMetrics& Metrics(const FontImpl& cf) {
    auto& f = const_cast<FontImpl&>(cf);
    // The first caller measures while other threads wait, so the cast-away const is written only
    // once.
    std::call_once(f.once, [&] {
        FontMetrics& m = f.metrics;
        PangoFont* font = pango_font_map_load_font(Eng().map, Eng().ctx[f.antialias ? 1 : 0], f.desc);
        if (font) {
            PangoFontMetrics* pm = pango_font_get_metrics(font, nullptr);
            // Ascent and descent are rounded up separately so neither is cut: 12.3 and 3.2 give 13
            // + 4, a height of 17.
            m.ascent = int(std::ceil(double(pango_font_metrics_get_ascent(pm)) / PANGO_SCALE));
            m.descent = int(std::ceil(double(pango_font_metrics_get_descent(pm)) / PANGO_SCALE));
            int lineHeight = int(std::ceil(double(pango_font_metrics_get_height(pm)) / PANGO_SCALE));
            m.aveCharWidth =
                int(std::lround(double(pango_font_metrics_get_approximate_char_width(pm)) / PANGO_SCALE));
            pango_font_metrics_unref(pm);
            g_object_unref(font);
            m.height = m.ascent + m.descent;
            m.externalLeading = std::max(0, lineHeight - m.height);
        } else {
            // Estimates for when no font loads: an em of 16 gives ascent 16, descent 4, height 20
            // and average width 8.
            m.ascent = m.em;
            m.descent = std::max(1, m.em / 4);
            m.height = m.ascent + m.descent;
            m.aveCharWidth = std::max(1, m.em / 2);
        }
        m.internalLeading = std::max(0, m.height - m.em);
        // Width is usable here because it does not call Metrics; doing so would re-enter this
        // call_once and deadlock.
        m.maxCharWidth = std::max(m.aveCharWidth, Width(f, u"W"));
    });
    return f.metrics;
}

int Width(const FontImpl& f, std::u16string_view text, int charExtra) {
    if (text.empty()) return 0;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(Layout(f, text, charExtra), nullptr, &logical);
    // The logical width rather than the ink width, so spaces at the ends count.
    return logical.width;
}

void Extents(const FontImpl& f, std::u16string_view text, int charExtra, std::vector<int>& cumulative) {
    cumulative.assign(text.size(), 0);
    if (text.empty()) return;
    PangoLayout* l = Layout(f, text, charExtra);
    // Cluster widths in logical order.
    std::vector<std::pair<int, int>> clusters; // start byte, width (pango units)
    PangoLayoutIter* it = pango_layout_get_iter(l);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_cluster_extents(it, nullptr, &logical);
        clusters.push_back({pango_layout_iter_get_index(it), logical.width});
    } while (pango_layout_iter_next_cluster(it));
    pango_layout_iter_free(it);
    // The iterator runs in visual order, which for right-to-left text is not the order of the
    // bytes. The walk below needs ascending start bytes.
    std::sort(clusters.begin(), clusters.end());
    std::vector<int> off = ByteOffsets(text);
    std::size_t ci = 0;
    long long sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int b = off[i];
        // Advance to the cluster that holds byte b, adding the widths of the clusters passed.
        while (ci + 1 < clusters.size() && clusters[ci + 1].first <= b) {
            sum += clusters[ci].second;
            ++ci;
        }
        // The running sum is rounded, not each cluster, so errors do not pile up: two clusters of
        // 7.5 pixels end at 8 and 15, not 16. Units inside a cluster get its full end.
        cumulative[i] = int((sum + clusters[ci].second + PANGO_SCALE / 2) / PANGO_SCALE);
    }
}

void Draw(const DC& dc, const FontImpl& f, int x, int y, std::u16string_view text, COLORREF color,
          const RECT* devClip, Underline underline, int charExtra) {
    if (text.empty()) return;
    Target t = dc.GetTarget();
    if (!t) return;
    const FontMetrics& m = Metrics(f);
    PangoLayout* l = Layout(f, text, charExtra);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(l, &ink, &logical);
    // A fallback font in the line can raise the layout's baseline distance above this font's
    // ascent. With m.ascent 13 and a baseline of 15, the layout starts 2 pixels above y and the
    // letters still stand on the cell's baseline.
    int baseline = pango_layout_get_baseline(l) / PANGO_SCALE;
    // Put the layout's baseline on the cell's baseline.
    int ox = x, oy = y + m.ascent - baseline;
    // Ink may reach outside the logical box, as with slanted letters, so the mask covers both,
    // with a pixel to spare.
    RECT box{ox + std::min(ink.x, logical.x) - 1, oy + std::min(ink.y, logical.y) - 1,
             ox + std::max(ink.x + ink.width, logical.x + logical.width) + 1,
             oy + std::max(ink.y + ink.height, logical.y + logical.height) + 1};
    // Cutting the box to the target and clip before allocating keeps the mask no larger than what
    // can show, even for very long text.
    box.left = std::max<LONG>(box.left, 0);
    box.top = std::max<LONG>(box.top, 0);
    box.right = std::min<LONG>(box.right, t.width);
    box.bottom = std::min<LONG>(box.bottom, t.height);
    if (devClip) {
        box.left = std::max(box.left, devClip->left);
        box.top = std::max(box.top, devClip->top);
        box.right = std::min(box.right, devClip->right);
        box.bottom = std::min(box.bottom, devClip->bottom);
    }
    int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return;
    // Only coverage is rendered; the colour is applied by the brush passed to PaintMask.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    cairo_t* cr = cairo_create(s);
    // Pixel (0, 0) of the mask is device (box.left, box.top), so the layout origin is shifted; it
    // is negative when the text starts left of the clip.
    cairo_translate(cr, ox - box.left, oy - box.top);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    pango_cairo_show_layout(cr, l);
    if (underline.start >= 0 && underline.length > 0 && std::size_t(underline.start) < text.size()) {
        // The accelerator underline: a one-pixel line under the marked characters.
        std::vector<int> cum;
        Extents(f, text, charExtra, cum);
        // The line runs from the end of the previous unit to the end of the last marked one: edges
        // 7, 14, 21 with start 1 and length 1 give 7 to 14. A length past the text is cut to its
        // end.
        int x0 = underline.start > 0 ? cum[std::size_t(underline.start - 1)] : 0;
        std::size_t endIdx = std::min(text.size(), std::size_t(underline.start + underline.length)) - 1;
        int x1 = cum[endIdx];
        int uy = baseline + std::max(1, m.descent / 2);
        cairo_rectangle(cr, x0, uy, std::max(1, x1 - x0), 1);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(s);
    BrushPaint p;
    p.hollow = false;
    p.solid = ColorToPixel(color);
    // The stride is passed along because cairo may pad rows beyond w bytes. The data belongs to
    // the surface, which is therefore destroyed only afterwards.
    PaintMask(dc, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), box.left, box.top, w, h,
              p);
    cairo_surface_destroy(s);
}

const FontImpl& FontOf(const DC& dc) {
    const Font* f = dc.st.font ? dc.st.font : static_cast<Font*>(Stock(SYSTEM_FONT));
    // The reference borrows from the font object, so it must not be kept beyond that font's life.
    return *f->impl;
}

} // namespace text
} // namespace gdi

// The text engine to engines above the graphics layer (GdiPango.h).
namespace gdi {

// The context stays owned by this thread's Engine: it must not be unreferenced by the caller or
// used on another thread.
PangoContext* ThreadPangoContext(bool antialias) {
    return text::Eng().ctx[antialias ? 1 : 0];
}

PangoFontDescription* NewPangoFontDescription(const LOGFONTW& lf) {
    // The caller owns the copy and frees it with pango_font_description_free; it does not depend
    // on the shared FontImpl, which may expire at once.
    return pango_font_description_copy(text::MakeFont(lf)->desc);
}

std::uint64_t PangoFontGeneration() {
    return text::FontSetGeneration();
}

} // namespace gdi
