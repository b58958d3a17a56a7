// The text services object: creation, the interfaces' identity, the messages it answers,
// drawing, natural size, scrolling, activation and what it tells its host.

#include "platform/richedit/RichEditInternal.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPango.h"
#include "platform/gdi/SysColors.h"
#include "platform/win/WinScroll.h"
#include "platform/win/WinUser.h"

#include <pango/pangocairo.h>

#include <cstring>

// Exported by name, as the platform's library exports them (GetProcAddress finds them).
extern "C" {
// The extern declarations in TextServ.h are what give these const objects external linkage.
// Without them, a const at namespace scope would be local to this file and the export by name
// would have nothing to export.
const TGUID IID_ITextServices = ITextServices::IID;
const TGUID IID_ITextHost = ITextHost::IID;
const TGUID IID_ITextHost2 = MakeGUID("{13E670F5-1A5A-11CF-ABEB-00AA00B65EA1}");

// The constructor calls straight back into the host for its property bits, formats and limits, so
// the host must be ready to answer before this returns and before it holds a pointer to the
// object.
HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** object) {
    // With a valid object pointer, *object is cleared before the host is checked, so a caller that
    // ignores E_INVALIDARG for a null host still finds null there.
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!host) return E_INVALIDARG;
    return richedit::Guarded([&] {
        auto* s = new richedit::TextServices(outer, host);
        *object = s->Inner();
        return S_OK;
    });
}
}

namespace richedit {

namespace {

// Covers bits 0 to 21, which is TXTBIT_RICHTEXT (0x1) up to TXTBIT_USECURRENTBKG (0x200000), so
// the constructor reads every property in one call.
constexpr DWORD kAllProps = 0x003FFFFF;
constexpr LONG kDefaultLimit = 65536; // EM_LIMITTEXT and EM_EXLIMITTEXT with 0
constexpr int kWheelRows = 3;

// Reads a message parameter as a pointer without checking it. A sender may pass 0, so handlers
// test the result or hand it to a helper that accepts null.
template <class T> T* As(LPARAM p) {
    return reinterpret_cast<T*>(p);
}

// Copies text into a caller's buffer of `capacity` characters with a terminating zero; the
// characters copied.
LONG CopyOut(const std::u16string& text, WCHAR* buffer, std::size_t capacity) {
    // The zero check also protects the next line, where capacity - 1 would wrap round to a huge
    // count.
    if (!buffer || capacity == 0) return 0;
    // One place is kept for the terminator: "hello" into a capacity of 4 gives "hel" plus the
    // zero, and the answer is 3.
    std::size_t n = std::min(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), buffer);
    buffer[n] = 0;
    return LONG(n);
}

// Null counts as empty text. The view points into the caller's memory and copies nothing, so it
// must not be kept once the message or call that supplied the pointer has returned.
std::u16string_view Zstring(const WCHAR* text) {
    if (!text) return {};
    std::size_t n = 0;
    while (text[n])
        ++n;
    return {text, n};
}

// Turns a GDI font into a character format laid over `base`. What a font can't express, such as
// the text colour, stays as in `base`, and a null or unreadable font returns `base` unchanged.
CHARFORMAT2W FromFont(HFONT font, const CHARFORMAT2W& base) {
    CHARFORMAT2W f = base;
    LOGFONTW lf{};
    if (!font || GetObjectW(font, sizeof lf, &lf) != int(sizeof lf)) return f;
    // The sign of lfHeight is dropped, so -16 and 16 both mean 16 pixels, and 0 falls back to 16
    // as well.
    const LONG px = lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight == 0 ? 16 : lf.lfHeight);
    // Pixels to twips, 1440 to the inch: 16 pixels on a 96 dpi screen give 16 * 1440 / 96 = 240
    // twips, which is 12 points.
    f.yHeight = MulDiv(px, 1440, kScreenDpi);
    f.wWeight = WORD(lf.lfWeight ? lf.lfWeight : 400);
    // The four effects a font decides are cleared first, so that a plain font also removes bold or
    // italic inherited from `base`.
    f.dwEffects &= ~(CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
    if (f.wWeight >= 700) f.dwEffects |= CFE_BOLD;
    if (lf.lfItalic) f.dwEffects |= CFE_ITALIC;
    if (lf.lfUnderline) f.dwEffects |= CFE_UNDERLINE;
    if (lf.lfStrikeOut) f.dwEffects |= CFE_STRIKEOUT;
    f.bCharSet = lf.lfCharSet;
    f.bPitchAndFamily = lf.lfPitchAndFamily;
    std::memcpy(f.szFaceName, lf.lfFaceName, sizeof f.szFaceName);
    return f;
}

} // namespace

// ---- Creation and identity.

TextServices::TextServices(IUnknown* outer, ITextHost* host) : outer_(outer), host_(host) {
    // inner_ is the object's own IUnknown, which holds the real reference count. Without an outer
    // object outer_ points at it, so the delegating methods below work the same way whether or not
    // the object is aggregated. An outer object gets no AddRef here: in COM aggregation that would
    // make a reference cycle.
    inner_.self = this;
    if (!outer_) outer_ = &inner_;
    defChar_ = pool_.Char(StandardCharFormat());
    defPara_ = pool_.Para(StandardParaFormat());
    // A document has at least one paragraph, even when empty. Its single run has length 1 although
    // there is no text yet; code elsewhere counts breaks as paras_.size() - 1 and relies on that
    // never going below zero.
    auto para = std::make_unique<Para>();
    para->runs.push_back({1, nullptr});
    paras_.push_back(std::move(para));
    RebuildTrees();
    // The host is asked last, once the standard formats, the first paragraph and the trees exist,
    // because applying its answers replaces the defaults set above. A failed call leaves the
    // earlier value in place.
    DWORD bits = 0;
    if (SUCCEEDED(host_->TxGetPropertyBits(kAllProps, &bits))) props_ = bits;
    ReadHostFormats(true, true);
    ReadHostLimits();
}

TextServices::~TextServices() {
    // Range objects can outlive the text services through references their clients hold. Each is
    // told that its document is gone before the paragraphs are destroyed.
    for (TomRange* r : ranges_)
        r->Released();
    ranges_.clear();
    // The list is emptied first and each layout is then marked as not being in it, so no layout
    // still claims a place in lru_ when its paragraph is destroyed.
    lru_.clear();
    for (auto& p : paras_)
        if (p->lay) p->lay->inLru = false;
    paras_.clear();
}

// The non-delegating lookup that COM aggregation needs. IUnknown answers with inner_ itself and
// counts on it directly, since sending it to outer_ would give the outer object back its own
// identity.
HRESULT TextServices::InnerUnknown::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid == IUnknown::IID) {
        *obj = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == ITextServices::IID)
        *obj = static_cast<ITextServices*>(self);
    else if (iid == ITextDocument::IID || iid == IDispatch::IID)
        *obj = static_cast<ITextDocument*>(self);
    else
        return E_NOINTERFACE;
    // The ITextServices and ITextDocument pointers delegate their counting to outer_, so the
    // reference is added through self. Whoever releases such a pointer then releases on the same
    // counter.
    self->AddRef();
    return S_OK;
}

Integer TextServices::InnerUnknown::AddRef() noexcept {
    return ++self->refs_;
}

Integer TextServices::InnerUnknown::Release() noexcept {
    // The count is copied first because inner_ lives inside the object: after delete self neither
    // refs_ nor this InnerUnknown may be touched.
    Integer left = --self->refs_;
    if (left == 0) delete self;
    return left;
}

// The three public IUnknown methods forward to outer_, so every interface of an aggregated object
// shows the outer object's identity and shares its lifetime.
HRESULT TextServices::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return outer_->QueryInterface(iid, obj);
}

Integer TextServices::AddRef() noexcept {
    return outer_->AddRef();
}

Integer TextServices::Release() noexcept {
    return outer_->Release();
}

// ---- What the host gives.

void TextServices::ReadHostFormats(bool chars, bool paras) {
    // The host's format is merged over the standard one, not over the current default. A property
    // missing from the host's dwMask therefore goes back to its standard value instead of keeping
    // an older setting.
    if (chars) {
        const CHARFORMATW* cf = nullptr;
        CHARFORMAT2W f;
        if (SUCCEEDED(host_->TxGetCharFormat(&cf)) && cf && ReadCharFormat(cf, f)) {
            CHARFORMAT2W m = StandardCharFormat();
            MergeChar(m, f, f.dwMask);
            SetDefaultChar(m);
        }
    }
    if (paras) {
        const PARAFORMAT* pf = nullptr;
        PARAFORMAT2 f;
        if (SUCCEEDED(host_->TxGetParaFormat(&pf)) && pf && ReadParaFormat(pf, f)) {
            PARAFORMAT2 m = StandardParaFormat();
            // PFM_OFFSETINDENT gives an indent relative to what a paragraph already has. A default
            // format is built from scratch, so the bit is kept out of the merge and the offset is
            // taken as the start indent itself.
            MergePara(m, f, f.dwMask & ~PFM_OFFSETINDENT);
            if (f.dwMask & PFM_OFFSETINDENT) m.dxStartIndent = f.dxStartIndent;
            SetDefaultPara(m);
        }
    }
}

// Each limit is replaced only if the host's call succeeds, so a host that doesn't implement one of
// them leaves the value from before.
void TextServices::ReadHostLimits() {
    DWORD max = 0;
    if (SUCCEEDED(host_->TxGetMaxLength(&max))) maxLength_ = max;
    WCHAR ch = 0;
    if (SUCCEEDED(host_->TxGetPasswordChar(&ch))) password_ = ch;
    DWORD bars = 0;
    if (SUCCEEDED(host_->TxGetScrollBars(&bars))) scrollBars_ = bars;
}

COLORREF TextServices::SysColor(int index) const {
    // The mask drops the top byte of the COLORREF and leaves red, green and blue.
    return host_->TxGetSysColor(index) & 0xFFFFFF;
}

RECT TextServices::ClientRect() const {
    RECT r{};
    // A failing host may already have written part of the rectangle, so it is reset to empty.
    if (FAILED(host_->TxGetClientRect(&r))) r = RECT{};
    return r;
}

// The host gives the inset in HIMETRIC, while the layout and scroll code work in pixels, so each
// side is converted here once.
RECT TextServices::InsetPx() const {
    RECT in{};
    if (FAILED(host_->TxGetViewInset(&in))) return RECT{};
    return RECT{HimetricToPx(in.left), HimetricToPx(in.top), HimetricToPx(in.right), HimetricToPx(in.bottom)};
}

// The client rectangle less the insets, in client pixels. Drawing, caret and hit-testing code
// turns a document point into a client point by adding this area's top left and subtracting the
// scroll position.
RECT TextServices::TextArea() const {
    RECT c = ClientRect(), in = InsetPx();
    RECT a{c.left + in.left, c.top + in.top, c.right - in.right, c.bottom - in.bottom};
    // Insets wider than the client would turn the area inside out. With a client from 0 to 10 and
    // insets of 8, left is 8 and right would be 2; it is raised to 8, giving width 0.
    if (a.right < a.left) a.right = a.left;
    if (a.bottom < a.top) a.bottom = a.top;
    return a;
}

// ---- Notifications.

void TextServices::Flush() {
    // A host may react to a notification by sending more messages, which set new pending flags, so
    // delivery goes in rounds. Eight rounds bound a host that answers each notice with another
    // change; flags still set after that wait for the next Flush.
    for (int round = 0; round < 8; ++round) {
        const bool view = pendView_, sel = pendSel_, change = pendChange_, maxText = pendMaxText_,
                   resize = pendResize_, scroll = pendScroll_;
        // The flags are copied and cleared before the host is called. Clearing them afterwards
        // would lose whatever the host changes during its callbacks.
        pendView_ = pendSel_ = pendChange_ = pendMaxText_ = pendResize_ = pendScroll_ = false;
        if (!(view || sel || change || maxText || resize || scroll)) return;
        ++scope_; // what the host does now is collected for the next round
        if (view || scroll || sel) {
            // While the display is frozen the host is not asked to repaint; frozenView_ records
            // that an update is owed.
            if (freeze_ > 0) {
                frozenView_ = true;
            } else if (inPlace_) {
                host_->TxInvalidateRect(nullptr, FALSE);
                host_->TxViewChange(TRUE);
            } else if (view) {
                host_->TxViewChange(FALSE);
            }
        }
        // Scroll bars and caret belong to the host's window, so they are touched only while the
        // object is active in place and the display is not frozen.
        if (inPlace_ && freeze_ == 0) {
            UpdateScrollBars();
            UpdateCaret();
        }
        // EN_MAXTEXT goes out whatever the event mask says, while the notifications below need
        // their ENM_ bit set.
        if (maxText) host_->TxNotify(EN_MAXTEXT, nullptr);
        if (change && (eventMask_ & ENM_CHANGE)) host_->TxNotify(EN_CHANGE, nullptr);
        if (scroll && (eventMask_ & ENM_SCROLL)) host_->TxNotify(EN_VSCROLL, nullptr);
        if (sel && (eventMask_ & ENM_SELCHANGE)) {
            SELCHANGE sc{};
            sc.chrg = {SelMin(), SelMax()};
            const LONG n = SelMax() - SelMin();
            // One selected character is SEL_TEXT alone; from two characters on SEL_MULTICHAR is
            // added.
            sc.seltyp = n == 0 ? SEL_EMPTY : WORD(SEL_TEXT | (n > 1 ? SEL_MULTICHAR : 0));
            host_->TxNotify(EN_SELCHANGE, &sc);
        }
        if (resize && (eventMask_ & ENM_REQUESTRESIZE)) {
            const int h = ContentHeight();
            // A host usually answers by resizing, which can raise the resize flag again. Comparing
            // with the height last reported ends that exchange once the height settles;
            // EMRequestResize resets the stored height to force a report.
            if (h != lastResizeHeight_) {
                lastResizeHeight_ = h;
                RECT c = ClientRect(), in = InsetPx();
                REQRESIZE rr{};
                // Left and right stay as they are and the height is the content plus both insets:
                // content 100 with insets of 4 asks for 108 pixels from the client's top.
                rr.rc = RECT{c.left, c.top, c.right, c.top + in.top + h + in.bottom};
                host_->TxNotify(EN_REQUESTRESIZE, &rr);
            }
        }
        --scope_;
    }
}

void TextServices::UpdateCaret() {
    // A caret is wanted only with the focus, while active in place, and with an empty selection.
    // If one of these fails, the host is told to hide it, but only if it was showing.
    const bool want = focused_ && inPlace_ && SelMin() == SelMax();
    if (!want) {
        if (caretShown_) host_->TxShowCaret(FALSE);
        caretShown_ = false;
        return;
    }
    Point pt = PointOf(active_);
    RECT area = TextArea();
    // A caret height below 1 is never passed on, even if the row at the insertion point measures
    // as empty.
    const int h = std::max(1, pt.bottom - pt.top);
    if (h != caretHeight_ || !caretShown_) {
        host_->TxCreateCaret(nullptr, 1, h);
        caretHeight_ = h;
    }
    host_->TxSetCaretPos(area.left + pt.x - scrollX_, area.top + pt.top - scrollY_);
    if (!caretShown_) host_->TxShowCaret(TRUE);
    caretShown_ = true;
}

void TextServices::UpdateScrollBars() {
    if (!(scrollBars_ & (WS_VSCROLL | WS_HSCROLL))) return;
    RECT area = TextArea();
    if (scrollBars_ & WS_VSCROLL) {
        const int content = ContentHeight(), view = area.bottom - area.top;
        // A bar is shown when the content exceeds the view, or in any case with
        // ES_DISABLENOSCROLL, which keeps bars visible when there is nothing to scroll.
        const bool need = content > view;
        host_->TxShowScrollBar(SB_VERT, need || (scrollBars_ & ES_DISABLENOSCROLL));
        // The range is the content in pixels and its end is inclusive, hence content - 1. With
        // content 300 and a view of 100 the range is 0 to 299, while ScrollTo stops the position
        // at 200.
        host_->TxSetScrollRange(SB_VERT, 0, std::max(0, content - 1), FALSE);
        host_->TxSetScrollPos(SB_VERT, scrollY_, TRUE);
    }
    if (scrollBars_ & WS_HSCROLL) {
        const int content = ContentWidth(), view = area.right - area.left;
        const bool need = content > view;
        host_->TxShowScrollBar(SB_HORZ, need || (scrollBars_ & ES_DISABLENOSCROLL));
        host_->TxSetScrollRange(SB_HORZ, 0, std::max(0, content - 1), FALSE);
        host_->TxSetScrollPos(SB_HORZ, scrollX_, TRUE);
    }
}

// ---- Scrolling.

void TextServices::ScrollTo(int x, int y) {
    RECT area = TextArea();
    // The furthest position puts the end of the content at the end of the view; content that fits
    // gives 0, which pins the position to the start.
    const int maxY = std::max(0, ContentHeight() - int(area.bottom - area.top));
    const int maxX = std::max(0, ContentWidth() - int(area.right - area.left));
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    // An unchanged position, including one clamped back to the same place, raises no flag and so
    // causes no repaint and no EN_VSCROLL.
    if (x == scrollX_ && y == scrollY_) return;
    scrollX_ = x;
    scrollY_ = y;
    // The host is not called here. Flush later turns this flag into the repaint, the scroll bar
    // update and the notification.
    pendScroll_ = true;
}

void TextServices::ScrollPointIntoView(LONG cp, bool endOfRange) {
    Scope scope(*this);
    Point pt = PointOf(cp, endOfRange);
    RECT area = TextArea();
    const int viewH = area.bottom - area.top, viewW = area.right - area.left;
    int y = scrollY_, x = scrollX_;
    // Moves by the least amount that shows the row. With a view of 100 scrolled to 0 and a row
    // from 130 to 150, y becomes 50. The bottom test comes first so that the top test has the last
    // word.
    if (pt.bottom > y + viewH) y = pt.bottom - viewH;
    if (pt.top < y) y = pt.top; // a row taller than the view shows its top
    if (pt.x < x) x = pt.x;
    // The point's own pixel has to be visible, hence the + 1: x 250 in a view 200 wide scrolls to
    // 51, which shows pixels 51 to 250.
    if (pt.x >= x + viewW) x = pt.x - viewW + 1;
    ScrollTo(x, y);
}

// Answers the same range, position and need for a bar that UpdateScrollBars tells the host, for
// hosts that ask instead. Each out pointer may be null.
HRESULT TextServices::TxGetHScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) {
    return Guarded([&] {
        RECT area = TextArea();
        const int content = ContentWidth(), view = area.right - area.left;
        if (minPos) *minPos = 0;
        if (maxPos) *maxPos = std::max(0, content - 1);
        if (pos) *pos = scrollX_;
        if (page) *page = view;
        if (enabled) *enabled = content > view;
        return S_OK;
    });
}

HRESULT TextServices::TxGetVScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) {
    return Guarded([&] {
        RECT area = TextArea();
        const int content = ContentHeight(), view = area.bottom - area.top;
        if (minPos) *minPos = 0;
        if (maxPos) *maxPos = std::max(0, content - 1);
        if (pos) *pos = scrollY_;
        if (page) *page = view;
        if (enabled) *enabled = content > view;
        return S_OK;
    });
}

// ---- Drawing.

void TextServices::DrawRows(HDC dc, const RECT& textArea, const RECT& clip, int scrollX, int scrollY,
                            bool selection) {
    TXTBACKSTYLE back = TXTBACK_OPAQUE;
    if (FAILED(host_->TxGetBackStyle(&back))) back = TXTBACK_OPAQUE;
    const COLORREF bg = backgroundSys_ ? SysColor(COLOR_WINDOW) : background_;
    const COLORREF hiBack = SysColor(COLOR_HIGHLIGHT), hiText = SysColor(COLOR_HIGHLIGHTTEXT);
    // Origin of the document in device coordinates: adding ox and oy to a document point gives the
    // place where it is drawn.
    const int ox = textArea.left - scrollX, oy = textArea.top - scrollY;
    const int total = ContentHeight();

    // The paragraphs the clip reaches; rows are drawn whole (glyphs may reach past their rows).
    std::vector<std::size_t> shown;
    // The clip's top and bottom in document coordinates. The test below skips the paragraph search
    // when the clip lies wholly above or below the content.
    const int y0 = clip.top - oy, y1 = clip.bottom - oy;
    if (y1 > 0 && y0 < total) {
        // The height tree finds the paragraph at the clip's top, so a long document is not walked
        // from its start. The loop ends at the first paragraph that begins at or below the clip's
        // bottom.
        for (std::size_t p = heightTree_.Find(std::max(0, y0)); p < paras_.size(); ++p) {
            if (ParaTop(p) >= y1) break;
            // Must run for each paragraph listed, because the drawing loop below dereferences
            // para.lay without a check.
            EnsurePaint(p);
            shown.push_back(p);
        }
    }
    const LONG selMin = SelMin(), selMax = SelMax();
    const auto rgb = [](cairo_t* cr, COLORREF c) {
        cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    };
    gdi::DrawWithCairo(dc, clip, [&](cairo_t* cr) {
        // Limits all that follows to the clip, so cairo_paint fills just that rectangle and not
        // the whole surface.
        cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        cairo_clip(cr);
        if (back == TXTBACK_OPAQUE) {
            rgb(cr, bg);
            cairo_paint(cr);
        }
        for (std::size_t p : shown) {
            const Para& para = *paras_[p];
            ParaLayout& lay = *para.lay;
            const int top = oy + heightTree_.Prefix(p);
            const LONG start = ParaStart(p);
            // The selection relative to this paragraph, clamped to its text. A paragraph of 5
            // characters starting at 10, with 12 to 30 selected, gets 2 to 5. A paragraph outside
            // the selection gets two equal ends and is drawn without highlight.
            const LONG selA = std::clamp<LONG>(selMin - start, 0, LONG(para.text.size()));
            const LONG selB = std::clamp<LONG>(selMax - start, 0, LONG(para.text.size()));
            for (const Row& row : lay.rows) {
                const int rowTop = top + row.top;
                // Rows are skipped only when they are more than two row heights away from the
                // clip, since tall glyphs and accents can reach beyond their own row.
                if (rowTop - 2 * row.height > clip.bottom || rowTop + 3 * row.height < clip.top) continue;
                // The layout keeps ownership of the line, so it is not released here.
                PangoLayoutLine* line = pango_layout_get_line_readonly(lay.layout, row.line);
                const double x = ox + lay.baseX + lay.shiftX + double(row.lineX) / PANGO_SCALE;
                const double y = top + row.baseline;
                cairo_move_to(cr, x, y);
                // The row is first drawn whole in its own colours; a selected part is then painted
                // over it below.
                pango_cairo_show_layout_line(cr, line);
                if (!selection || selA >= selB) continue;
                // The part of the selection that falls in this row, still counted from the
                // paragraph's start.
                const LONG a = std::max(selA, row.start), b = std::min(selB, row.start + row.len);
                if (a >= b) continue;
                int* ranges = nullptr;
                int count = 0;
                // Pango counts in UTF-8 bytes, so u2b translates the UTF-16 positions. b may equal
                // the paragraph's length, so u2b needs an entry for the end as well. With mixed
                // left-to-right and right-to-left text one selection can give several separate
                // ranges.
                pango_layout_line_get_x_ranges(line, lay.u2b[std::size_t(a)], lay.u2b[std::size_t(b)],
                                               &ranges, &count);
                if (count > 0) {
                    cairo_save(cr);
                    for (int i = 0; i < count; ++i) {
                        const double l = x + double(ranges[2 * i]) / PANGO_SCALE;
                        const double r = x + double(ranges[2 * i + 1]) / PANGO_SCALE;
                        // At least one pixel wide, so that selected characters without width still
                        // show.
                        cairo_rectangle(cr, l, rowTop, std::max(1.0, r - l), row.height);
                    }
                    // The rectangles become one clip, so the fill and the recoloured text reach
                    // exactly the selected parts. The matching cairo_restore lifts it again before
                    // the next row.
                    cairo_clip(cr);
                    rgb(cr, hiBack);
                    cairo_paint(cr);
                    // The selected text in the highlight colour, through its own coverage.
                    cairo_push_group(cr);
                    cairo_move_to(cr, x, y);
                    pango_cairo_show_layout_line(cr, line);
                    cairo_pattern_t* text = cairo_pop_group(cr);
                    rgb(cr, hiText);
                    // Only the opacity of the redrawn row counts as a mask, so text of whatever
                    // colour comes out in the highlight text colour.
                    cairo_mask(cr, text);
                    cairo_pattern_destroy(text);
                    cairo_restore(cr);
                }
                // Pango allocates the array for the caller, so it is freed even when count is 0.
                g_free(ranges);
            }
        }
    });
}

HRESULT TextServices::TxDraw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC dc, HDC, LPCRECTL bounds,
                             LPCRECTL, RECT* update, BOOL (*)(DWORD), DWORD, LONG viewId) {
    if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_DOCPRINT) return E_INVALIDARG;
    return Guarded([&] {
        Scope scope(*this);
        const bool activeView = viewId == TXTVIEW_ACTIVE;
        // Given bounds replace the host's client rectangle, so a host can draw the text at another
        // place or size than its window.
        RECT view = bounds ? *bounds : ClientRect();
        RECT in = InsetPx();
        RECT area{view.left + in.left, view.top + in.top, view.right - in.right, view.bottom - in.bottom};
        if (area.right < area.left) area.right = area.left;
        const RECT clip = update ? *update : view;
        // An empty clip counts as success and returns before a device context is taken, so nothing
        // has to be undone.
        if (clip.right <= clip.left || clip.bottom <= clip.top) return S_OK;
        HDC target = dc;
        if (!target) target = host_->TxGetDC();
        if (!target) return E_FAIL;
        // While set, the layout uses the width being drawn instead of the one from the host's
        // client rectangle. INT_MIN is put back afterwards as the value for no override, so later
        // queries see the host's width again.
        widthOverride_ = int(area.right - area.left);
        // The selection shows only in the active view of an object active in place.
        // TXTBIT_HIDESELECTION hides it just while the focus is elsewhere, whereas
        // EM_HIDESELECTION hides it regardless of focus.
        const bool showSel =
            activeView && inPlace_ && !hideSelection_ && (focused_ || !(props_ & TXTBIT_HIDESELECTION));
        DrawRows(target, area, clip, activeView ? scrollX_ : 0, activeView ? scrollY_ : 0, showSel);
        widthOverride_ = INT_MIN;
        // Only a device context obtained from the host here goes back to it; one passed in still
        // belongs to the caller.
        if (!dc) host_->TxReleaseDC(target);
        return S_OK;
    });
}

// ---- Natural size.

HRESULT TextServices::TxGetNaturalSize(DWORD aspect, HDC dc, HDC, DVTARGETDEVICE*, DWORD mode, const SIZEL*,
                                       LONG* width, LONG* height) {
    // *width and *height are both input and output: the width to wrap to goes in, and the size the
    // text needs comes out. The work in between is done in pixels.
    if (aspect != DVASPECT_CONTENT || !width || !height) return E_INVALIDARG;
    return Guarded([&] {
        Scope scope(*this);
        // The width in the DC's logical units, in pixels.
        POINT w[2] = {{0, 0}, {*width, 0}};
        // Two points are converted and then subtracted, so that the device context's origin
        // cancels out and only its scale counts.
        if (dc) LPtoDP(dc, w, 2);
        const int px = std::max<LONG>(0, w[1].x - w[0].x);
        RECT in = InsetPx();
        const int text = std::max<LONG>(0, px - in.left - in.right);
        // The override has to be in place before EnsureGeometry and stay until ContentWidth has
        // been read; measuring outside that span would use the host's own width.
        widthOverride_ = text;
        EnsureGeometry();
        int h = ContentHeight();
        // The low byte holds the mode; the mask takes off the high flags such as
        // TXTNS_INCLUDELASTLINE.
        if ((mode & 0xFF) == TXTNS_ROUNDTOLINE) {
            // Whole rows that fit the height asked.
            POINT hh[2] = {{0, 0}, {0, *height}};
            if (dc) LPtoDP(dc, hh, 2);
            const int limit = std::max<LONG>(0, hh[1].y - hh[0].y - in.top - in.bottom);
            // `fit` grows to the bottom of the last row that still fits. Rows 20 high with a limit
            // of 50 give 40, and a limit smaller than the first row gives 0.
            int fit = 0;
            for (std::size_t p = 0; p < paras_.size() && fit < limit; ++p)
                for (const Row& r : paras_[p]->lay->rows) {
                    const int bottom = heightTree_.Prefix(p) + r.top + r.height;
                    if (bottom > limit) break;
                    fit = bottom;
                }
            h = fit;
        }
        const int wide = ContentWidth();
        widthOverride_ = INT_MIN;
        // Kept in pixels with the insets included, for TxGetCachedSize.
        naturalWidth_ = wide + in.left + in.right;
        naturalHeight_ = h + in.top + in.bottom;
        POINT out[2] = {{0, 0}, {naturalWidth_, naturalHeight_}};
        if (dc) DPtoLP(dc, out, 2);
        *width = out[1].x - out[0].x;
        *height = out[1].y - out[0].y;
        return S_OK;
    });
}

// Answers the pixel size that TxGetNaturalSize stored, without measuring again. Unlike that method
// it does not convert to a device context's logical units.
HRESULT TextServices::TxGetCachedSize(DWORD* width, DWORD* height) {
    if (width) *width = DWORD(naturalWidth_);
    if (height) *height = DWORD(naturalHeight_);
    return S_OK;
}

// ---- Activation, cursor, hit tests.

HRESULT TextServices::OnTxInPlaceActivate(const RECT*) {
    // The rectangle passed in is not used; the area is asked from the host whenever it is needed.
    // inPlace_ opens the way in Flush to repaints, scroll bars and the caret.
    Scope scope(*this);
    inPlace_ = true;
    ViewChanged();
    return S_OK;
}

HRESULT TextServices::OnTxInPlaceDeactivate() {
    Scope scope(*this);
    // The caret has to be hidden here, because Flush no longer reaches UpdateCaret once inPlace_
    // is false.
    if (caretShown_) host_->TxShowCaret(FALSE);
    caretShown_ = false;
    inPlace_ = false;
    return S_OK;
}

HRESULT TextServices::OnTxUIActivate() {
    return S_OK;
}

HRESULT TextServices::OnTxUIDeactivate() {
    return S_OK;
}

// The cursor is the text beam whatever the position or aspect; deciding whether the pointer is
// over the text at all is left to the caller.
HRESULT TextServices::OnTxSetCursor(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, const RECT*, INT, INT) {
    host_->TxSetCursor(LoadCursorW(nullptr, IDC_IBEAM), TRUE);
    return S_OK;
}

HRESULT TextServices::TxQueryHitPoint(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, const RECT* client,
                                      INT x, INT y, DWORD* hit) {
    if (!hit) return E_INVALIDARG;
    // A plain rectangle test with right and bottom excluded: in a client from 0 to 100, x 99 is a
    // hit and x 100 is not. Transparent backgrounds are not treated differently.
    RECT c = client ? *client : ClientRect();
    *hit = x >= c.left && x < c.right && y >= c.top && y < c.bottom ? TXTHITRESULT_HIT : TXTHITRESULT_NOHIT;
    return S_OK;
}

// The string is allocated for the caller, who frees it with SysFreeString. A failed allocation is
// reported as E_OUTOFMEMORY, with *text left null.
HRESULT TextServices::TxGetText(BSTR* text) {
    if (!text) return E_INVALIDARG;
    return Guarded([&] {
        std::u16string t = AllText();
        *text = SysAllocStringLen(t.data(), UINT(t.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT TextServices::TxSetText(LPCWSTR text) {
    return Guarded([&] {
        ResetText(Zstring(text));
        return S_OK;
    });
}

// The horizontal place of the selection's active end within the document; the scroll position and
// the text area's offset are not applied.
HRESULT TextServices::TxGetCurTargetX(LONG* x) {
    if (!x) return E_INVALIDARG;
    return Guarded([&] {
        *x = PointOf(active_).x;
        return S_OK;
    });
}

HRESULT TextServices::TxGetBaseLinePos(LONG* baseline) {
    if (!baseline) return E_INVALIDARG;
    return Guarded([&] {
        *baseline = PointOf(0).baseline;
        return S_OK;
    });
}

// The out pointer is cleared before the refusal, so a caller that overlooks E_NOTIMPL doesn't
// release a stray pointer.
HRESULT TextServices::TxGetDropTarget(IDropTarget** target) {
    if (target) *target = nullptr;
    return E_NOTIMPL;
}

HRESULT TextServices::OnTxPropertyBitsChange(DWORD mask, DWORD bits) {
    return Guarded([&] {
        Scope scope(*this);
        // Only bits named in mask change. With props_ 0x5, mask 0x4 and bits 0, the result is 0x1:
        // read-only goes off and rich text stays.
        props_ = (props_ & ~mask) | (bits & mask);
        // The CHANGE bits carry no value of their own. They say that something at the host is
        // different, so the host is asked again for just that part.
        if (mask & TXTBIT_CHARFORMATCHANGE) ReadHostFormats(true, false);
        if (mask & TXTBIT_PARAFORMATCHANGE) ReadHostFormats(false, true);
        if (mask & (TXTBIT_MAXLENGTHCHANGE | TXTBIT_SCROLLBARCHANGE | TXTBIT_USEPASSWORD)) ReadHostLimits();
        // A password character or a switch between rich and plain text can change what is
        // measured, so the stored geometry is dropped.
        if (mask & (TXTBIT_USEPASSWORD | TXTBIT_RICHTEXT)) MarkAllGeometry();
        // The client rectangle, inset, extent, wrapping and multi-line change the layout width,
        // which the next query picks up.
        ViewChanged();
        pendResize_ = true;
        return S_OK;
    });
}

// ---- Messages.

DWORD TextServices::Options() const {
    // Five options live in props_, where the host can change them too, so their copies in options_
    // are masked out and rebuilt from there. ECO_NOHIDESEL is the reverse of TXTBIT_HIDESELECTION.
    DWORD cur =
        options_ & ~(ECO_READONLY | ECO_NOHIDESEL | ECO_AUTOWORDSELECTION | ECO_SAVESEL | ECO_VERTICAL);
    if (props_ & TXTBIT_READONLY) cur |= ECO_READONLY;
    if (!(props_ & TXTBIT_HIDESELECTION)) cur |= ECO_NOHIDESEL;
    if (props_ & TXTBIT_AUTOWORDSEL) cur |= ECO_AUTOWORDSELECTION;
    if (props_ & TXTBIT_SAVESELECTION) cur |= ECO_SAVESEL;
    if (props_ & TXTBIT_VERTICAL) cur |= ECO_VERTICAL;
    return cur;
}

HRESULT TextServices::TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Handlers write *result without checking, so a caller that passed null gets a local to write
    // to. It is zeroed first, which lets a handler refuse a request by simply returning.
    LRESULT dummy = 0;
    if (!result) result = &dummy;
    *result = 0;
    return Guarded([&] { return Message(msg, wParam, lParam, result); });
}

HRESULT TextServices::Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    Scope scope(*this);
    // A message passes through up to three stages: this switch, then StateMessage, then
    // HandleInput.
    switch (msg) {
    case WM_SETTEXT:
        return WMSetText(lParam, result);
    case WM_GETTEXT:
        *result = CopyOut(AllText(true), As<WCHAR>(lParam), std::size_t(wParam));
        return S_OK;
    // Adds one for each paragraph break, because WM_GETTEXT writes a break as two characters: text
    // of Length() 3 with one break in it answers 4. A buffer sized from this needs one more place
    // for the terminator.
    case WM_GETTEXTLENGTH:
        *result = Length() + LONG(paras_.size()) - 1;
        return S_OK;
    case EM_GETTEXTEX:
        return EMGetTextEx(wParam, lParam, result);
    case EM_GETTEXTLENGTHEX:
        return EMGetTextLengthEx(wParam, result);
    case EM_SETTEXTEX:
        return EMSetTextEx(wParam, lParam, result);
    case EM_GETSEL:
        return EMGetSel(wParam, lParam, result);
    case EM_SETSEL:
        return EMSetSel(wParam, lParam);
    case EM_EXSETSEL:
        return EMExSetSel(lParam, result);
    case EM_EXGETSEL:
        if (auto* cr = As<CHARRANGE>(lParam)) *cr = {SelMin(), SelMax()};
        return S_OK;
    // The message carries no buffer size, so the capacity given is practically unlimited. The
    // sender must provide room for the selection and a terminating zero.
    case EM_GETSELTEXT:
        *result = CopyOut(Text(SelMin(), SelMax() - SelMin()), As<WCHAR>(lParam), std::size_t(-1) / 4);
        return S_OK;
    case EM_REPLACESEL:
        return EMReplaceSel(wParam, lParam);
    case EM_SETCHARFORMAT:
        return EMSetCharFormat(wParam, lParam, result);
    case EM_GETCHARFORMAT:
        return EMGetCharFormat(wParam, lParam, result);
    case EM_SETPARAFORMAT:
        return EMSetParaFormat(lParam, result);
    case EM_GETPARAFORMAT:
        return EMGetParaFormat(lParam, result);
    case EM_EXLINEFROMCHAR:
        *result = RowOfCp(lParam < 0 ? SelMin() : LONG(lParam));
        return S_OK;
    // The cast to LONG matters here and in the next cases: -1 arrives in an unsigned WPARAM and
    // would otherwise never test as negative.
    case EM_LINEFROMCHAR:
        *result = RowOfCp(LONG(wParam) < 0 ? SelMin() : LONG(wParam));
        return S_OK;
    case EM_LINEINDEX:
        *result = RowStartCp(LONG(wParam) < 0 ? RowOfCp(active_) : LONG(wParam));
        return S_OK;
    // The parameter is a character position, not a row number; the row containing it is looked up
    // first.
    case EM_LINELENGTH:
        *result = RowLength(RowOfCp(LONG(wParam) < 0 ? active_ : LONG(wParam)));
        return S_OK;
    case EM_GETLINECOUNT:
        *result = RowCount();
        return S_OK;
    case EM_GETLINE:
        return EMGetLine(wParam, lParam, result);
    // The row at the left edge of the document at the current vertical scroll position, which may
    // be partly scrolled out of view.
    case EM_GETFIRSTVISIBLELINE:
        *result = RowOfCp(CpFromPoint(0, scrollY_));
        return S_OK;
    case EM_POSFROMCHAR:
        return EMPosFromChar(wParam, lParam, result);
    case EM_CHARFROMPOS:
        return EMCharFromPos(lParam, result);
    case EM_HIDESELECTION:
        return EMHideSelection(wParam);
    case EM_SETBKGNDCOLOR:
        return EMSetBkgndColor(wParam, lParam, result);
    case EM_SETEVENTMASK:
        return EMSetEventMask(lParam, result);
    default:
        return StateMessage(msg, wParam, lParam, result);
    }
}

// Limits, options, undo, find, scrolling and the rest; what none of them is goes on as input.
HRESULT TextServices::StateMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    case EM_GETEVENTMASK:
        *result = LRESULT(eventMask_);
        return S_OK;
    // Zero does not mean an empty limit but the default of 65536. EM_EXLIMITTEXT below treats
    // negative values the same way.
    case EM_LIMITTEXT:
        maxLength_ = wParam ? DWORD(wParam) : kDefaultLimit;
        return S_OK;
    case EM_EXLIMITTEXT:
        maxLength_ = lParam > 0 ? DWORD(lParam) : kDefaultLimit;
        return S_OK;
    case EM_GETLIMITTEXT:
        *result = LRESULT(maxLength_);
        return S_OK;
    case EM_SETOPTIONS:
        return EMSetOptions(wParam, lParam, result);
    case EM_GETOPTIONS:
        *result = LRESULT(Options());
        return S_OK;
    case EM_SETREADONLY:
        return EMSetReadOnly(wParam, result);
    case EM_SETUNDOLIMIT:
        return EMSetUndoLimit(wParam, result);
    case EM_UNDO:
    case WM_UNDO:
        *result = UndoOne();
        return S_OK;
    case EM_REDO:
        *result = RedoOne();
        return S_OK;
    case EM_CANUNDO:
        *result = CanUndo();
        return S_OK;
    case EM_CANREDO:
        *result = CanRedo();
        return S_OK;
    case EM_EMPTYUNDOBUFFER:
        ClearUndo();
        return S_OK;
    case EM_STOPGROUPTYPING:
        StopGrouping();
        return S_OK;
    case EM_FINDTEXT:
    case EM_FINDTEXTW:
        return EMFindText(wParam, lParam, result);
    case EM_FINDTEXTEX:
    case EM_FINDTEXTEXW:
        return EMFindTextEx(wParam, lParam, result);
    case EM_FINDWORDBREAK:
        *result = FindWordBreak(wParam, LONG(lParam));
        return S_OK;
    case EM_GETTEXTRANGE:
        return EMGetTextRange(lParam, result);
    case EM_SETTARGETDEVICE:
        return EMSetTargetDevice(lParam, result);
    case EM_SCROLLCARET:
        ScrollPointIntoView(active_);
        return S_OK;
    case EM_GETMODIFY:
        *result = modified_;
        return S_OK;
    case EM_SETMODIFY:
        modified_ = wParam != 0;
        return S_OK;
    case EM_GETSCROLLPOS:
        return EMGetScrollPos(lParam, result);
    case EM_SETSCROLLPOS:
        return EMSetScrollPos(lParam, result);
    case EM_LINESCROLL:
        return EMLineScroll(wParam, lParam, result);
    case EM_GETRECT:
        if (auto* r = As<RECT>(lParam)) *r = TextArea();
        return S_OK;
    case EM_GETOLEINTERFACE:
        return EMGetOleInterface(lParam, result);
    case EM_SELECTIONTYPE:
        return EMSelectionType(result);
    case EM_REQUESTRESIZE:
        return EMRequestResize();
    case EM_SETPASSWORDCHAR:
        return EMSetPasswordChar(wParam);
    case EM_GETPASSWORDCHAR:
        *result = password_;
        return S_OK;
    case WM_SYSCOLORCHANGE:
        return WMSysColorChange();
    case WM_SETFONT:
        return WMSetFont(wParam, lParam);
    default:
        break;
    }
    // HandleInput comes last and says whether it took the message. If it didn't, S_FALSE leaves
    // the message to the host.
    if (HandleInput(msg, wParam, lParam, result)) return S_OK;
    return S_FALSE;
}

HRESULT TextServices::EMSetOptions(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Starts from Options() and not from options_, so that OR, AND and XOR work on the read-only
    // and selection bits as they stand in props_.
    DWORD cur = Options();
    const DWORD v = DWORD(lParam);
    switch (LOWORD(wParam)) {
    case ECOOP_SET:
        cur = v;
        break;
    case ECOOP_OR:
        cur |= v;
        break;
    case ECOOP_AND:
        cur &= v;
        break;
    case ECOOP_XOR:
        cur ^= v;
        break;
    default:
        break;
    }
    options_ = cur;
    // Writes one option back to its property bit. With `invert` the meaning flips: setting
    // ECO_NOHIDESEL clears TXTBIT_HIDESELECTION.
    auto bit = [&](DWORD eco, DWORD txt, bool invert) {
        const bool on = ((cur & eco) != 0) != invert;
        props_ = on ? (props_ | txt) : (props_ & ~txt);
    };
    bit(ECO_READONLY, TXTBIT_READONLY, false);
    bit(ECO_NOHIDESEL, TXTBIT_HIDESELECTION, true);
    bit(ECO_AUTOWORDSELECTION, TXTBIT_AUTOWORDSEL, false);
    bit(ECO_SAVESEL, TXTBIT_SAVESELECTION, false);
    bit(ECO_VERTICAL, TXTBIT_VERTICAL, false);
    ViewChanged();
    *result = LRESULT(cur);
    return S_OK;
}

HRESULT TextServices::WMSetText(LPARAM lParam, LRESULT* result) {
    ResetText(Zstring(As<const WCHAR>(lParam)));
    *result = TRUE;
    return S_OK;
}

HRESULT TextServices::EMGetTextEx(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* gt = reinterpret_cast<const GETTEXTEX*>(wParam);
    // A missing request or another code page gets no text; the answer stays the 0 that
    // TxSendMessage put there.
    if (!gt || (gt->codepage != CP_UNICODE_RE && gt->codepage != 0)) return S_OK;
    const bool crlf = gt->flags & GT_USECRLF;
    // GT_USECRLF makes a paragraph break two characters, and GT_SELECTION limits the text to the
    // selected range. Text beyond the buffer is cut off in CopyOut.
    std::u16string t = (gt->flags & GT_SELECTION) ? Text(SelMin(), SelMax() - SelMin(), crlf) : AllText(crlf);
    *result = CopyOut(t, As<WCHAR>(lParam), gt->cb / sizeof(WCHAR));
    return S_OK;
}

HRESULT TextServices::EMGetTextLengthEx(WPARAM wParam, LRESULT* result) {
    auto* gl = reinterpret_cast<const GETTEXTLENGTHEX*>(wParam);
    LONG n = Length();
    // One extra character for each break, to match what EMGetTextEx returns with GT_USECRLF. The
    // terminating zero is not counted.
    if (gl && (gl->flags & GTL_USECRLF)) n += LONG(paras_.size()) - 1;
    if (gl && (gl->flags & GTL_NUMBYTES) && gl->codepage == CP_UNICODE_RE) n *= 2;
    *result = n;
    return S_OK;
}

HRESULT TextServices::EMSetTextEx(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* st = reinterpret_cast<const SETTEXTEX*>(wParam);
    std::u16string_view text = Zstring(As<const WCHAR>(lParam));
    // With ST_SELECTION the text replaces the selection and can stay undoable through ST_KEEPUNDO;
    // otherwise the whole document is reset.
    if (st && (st->flags & ST_SELECTION)) {
        Insert how;
        how.undo = st->flags & ST_KEEPUNDO;
        LONG n = ReplaceText(SelMin(), SelMax() - SelMin(), text, how);
        SetSelection(SelMin() + n, SelMin() + n);
    } else {
        ResetText(text);
    }
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMGetSel(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The full positions go through the two pointers. The packed answer has 16 bits for each end,
    // start in the low half, so a selection ending beyond 65535 answers -1.
    if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(SelMin());
    if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(SelMax());
    *result = SelMax() > 0xFFFF ? -1 : LRESULT(DWORD(MAKELPARAM(WORD(SelMin()), WORD(SelMax()))));
    return S_OK;
}

HRESULT TextServices::EMSetSel(WPARAM wParam, LPARAM lParam) {
    LONG a = LONG(wParam), b = LONG(lParam);
    // A start of -1 removes the selection and leaves the caret at the active end. A negative end
    // means the end of the text, so 0 and -1 together select everything.
    if (a == -1)
        SetSelection(active_, active_);
    else
        SetSelection(a, b < 0 ? Length() : b);
    return S_OK;
}

HRESULT TextServices::EMExSetSel(LPARAM lParam, LRESULT* result) {
    auto* cr = As<const CHARRANGE>(lParam);
    if (!cr) return S_OK;
    if (cr->cpMin < 0)
        SetSelection(active_, active_);
    else
        SetSelection(cr->cpMin, cr->cpMax < 0 ? Length() : cr->cpMax);
    *result = SelMax();
    return S_OK;
}

HRESULT TextServices::EMReplaceSel(WPARAM wParam, LPARAM lParam) {
    Insert how;
    how.undo = wParam != 0;
    // The start is saved before the text changes, so the new caret position doesn't depend on what
    // ReplaceText does to the selection. Three characters inserted at 5 put the caret at 8.
    const LONG at = SelMin();
    LONG n = ReplaceText(at, SelMax() - at, Zstring(As<const WCHAR>(lParam)), how);
    SetSelection(at + n, at + n);
    return S_OK;
}

HRESULT TextServices::EMSetCharFormat(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const bool rich = (props_ & TXTBIT_RICHTEXT) != 0;
    CHARFORMAT2W f;
    if (!ReadCharFormat(reinterpret_cast<const void*>(lParam), f)) return S_OK; // answers 0
    const DWORD mask = f.dwMask;
    // Plain text has one format throughout, so each request there covers the whole document and
    // also becomes the default. In rich text SCF_ALL formats the existing text and leaves the
    // default alone.
    if (!rich || (wParam & SCF_ALL)) {
        SetCharFormat(0, Length(), f, mask, true);
        if (!rich) {
            CHARFORMAT2W d = defChar_->cf;
            MergeChar(d, f, mask);
            SetDefaultChar(d);
        }
    } else if (wParam & SCF_SELECTION) {
        LONG a = SelMin(), b = SelMax();
        LONG ws, we;
        // With SCF_WORD an empty selection is widened to the word around the caret. If there is no
        // word, the format is kept for the next insertion instead, as SetInsertFormat does below.
        if (a == b && (wParam & SCF_WORD) && WordAt(a, &ws, &we, true)) {
            a = ws;
            b = we;
        }
        if (a == b)
            SetInsertFormat(f, mask);
        else
            SetCharFormat(a, b - a, f, mask, b == Length());
    } else {
        CHARFORMAT2W d = defChar_->cf;
        MergeChar(d, f, mask);
        SetDefaultChar(d);
        // The host is told because the default format is the one it supplied at creation and may
        // want to keep in step.
        host_->OnTxCharFormatChange(reinterpret_cast<const CHARFORMATW*>(&defChar_->cf));
    }
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMGetCharFormat(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    void* rec = reinterpret_cast<void*>(lParam);
    // Stands for every property. It is handed to CharFormatOf for a range, while the default
    // format and the format at a caret are reported with the full mask.
    DWORD mask = CFM_ALL2;
    CHARFORMAT2W f = defChar_->cf;
    if (wParam & SCF_SELECTION) {
        if (SelMin() == SelMax())
            f = Resolve(InsertionFormat(active_)).cf;
        else
            f = CharFormatOf(SelMin(), SelMax() - SelMin(), &mask);
    }
    // The answer is the mask as it stands in the caller's record after writing; a record that
    // WriteCharFormat refuses leaves the answer at 0.
    if (WriteCharFormat(f, mask, rec)) *result = LRESULT(reinterpret_cast<const CHARFORMATW*>(rec)->dwMask);
    return S_OK;
}

HRESULT TextServices::EMSetParaFormat(LPARAM lParam, LRESULT* result) {
    const bool rich = (props_ & TXTBIT_RICHTEXT) != 0;
    PARAFORMAT2 f;
    if (!ReadParaFormat(reinterpret_cast<const void*>(lParam), f)) return S_OK;
    // Rich text formats the paragraphs of the selection. Plain text keeps one paragraph format, so
    // the whole document and the default change together and the host is told.
    if (rich) {
        SetParaFormat(SelMin(), SelMax() - SelMin(), f, f.dwMask);
    } else {
        SetParaFormat(0, Length(), f, f.dwMask);
        PARAFORMAT2 d = defPara_->pf;
        MergePara(d, f, f.dwMask);
        SetDefaultPara(d);
        host_->OnTxParaFormatChange(reinterpret_cast<const PARAFORMAT*>(&defPara_->pf));
    }
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMGetParaFormat(LPARAM lParam, LRESULT* result) {
    void* rec = reinterpret_cast<void*>(lParam);
    DWORD mask = PFM_ALL2;
    PARAFORMAT2 f = ParaFormatOf(SelMin(), SelMax() - SelMin(), &mask);
    if (WriteParaFormat(f, mask, rec)) *result = LRESULT(reinterpret_cast<const PARAFORMAT*>(rec)->dwMask);
    return S_OK;
}

HRESULT TextServices::EMGetLine(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* buffer = As<WCHAR>(lParam);
    if (!buffer || LONG(wParam) < 0 || LONG(wParam) >= RowCount()) return S_OK;
    // The sender puts the buffer's size in characters in its first WORD. It has to be read before
    // the text is copied over it.
    WORD capacity;
    std::memcpy(&capacity, buffer, sizeof capacity);
    std::u16string t = RowText(LONG(wParam));
    const std::size_t n = std::min<std::size_t>(t.size(), capacity);
    std::copy(t.begin(), t.begin() + std::ptrdiff_t(n), buffer);
    // A row that fills the buffer gets no terminating zero: 6 characters into a capacity of 4
    // copies 4 and answers 4, so the sender must go by the count.
    if (n < capacity) buffer[n] = 0;
    *result = LRESULT(n);
    return S_OK;
}

HRESULT TextServices::EMPosFromChar(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    RECT area = TextArea();
    // The message has two forms. A wParam above 0xFFFF is the address of a POINTL, with the
    // position in lParam; a smaller one is the position itself. Positions beyond 65535 therefore
    // need the pointer form, which also avoids cutting coordinates to 16 bits.
    if (wParam > 0xFFFF) {
        Point pt = PointOf(LONG(lParam));
        auto* out = reinterpret_cast<POINTL*>(wParam);
        out->x = area.left + pt.x - scrollX_;
        out->y = area.top + pt.top - scrollY_;
    } else {
        Point pt = PointOf(LONG(wParam));
        *result =
            LRESULT(DWORD(MAKELPARAM(WORD(area.left + pt.x - scrollX_), WORD(area.top + pt.top - scrollY_))));
    }
    return S_OK;
}

HRESULT TextServices::EMCharFromPos(LPARAM lParam, LRESULT* result) {
    auto* pt = As<const POINTL>(lParam);
    if (!pt) return S_OK;
    // The reverse of EMPosFromChar: takes off the text area's offset and adds the scroll position
    // to get a document point.
    RECT area = TextArea();
    *result = CpFromPoint(pt->x - area.left + scrollX_, pt->y - area.top + scrollY_);
    return S_OK;
}

HRESULT TextServices::EMHideSelection(WPARAM wParam) {
    if (hideSelection_ != (wParam != 0)) {
        hideSelection_ = wParam != 0;
        ViewChanged();
    }
    return S_OK;
}

HRESULT TextServices::EMSetBkgndColor(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = LRESULT(backgroundSys_ ? SysColor(COLOR_WINDOW) : background_);
    // A nonzero wParam selects the system window colour and the colour in lParam then has no
    // effect. DrawRows looks the system colour up at each drawing, so it follows a change of
    // scheme.
    backgroundSys_ = wParam != 0;
    background_ = COLORREF(lParam) & 0xFFFFFF;
    ViewChanged();
    return S_OK;
}

HRESULT TextServices::EMSetEventMask(LPARAM lParam, LRESULT* result) {
    *result = LRESULT(eventMask_);
    // The old mask is answered first, so a sender can silence notifications for a while and then
    // restore them.
    eventMask_ = DWORD(lParam);
    return S_OK;
}

HRESULT TextServices::EMSetReadOnly(WPARAM wParam, LRESULT* result) {
    // Changes just the property bit. Options() derives ECO_READONLY from it, so EM_GETOPTIONS
    // agrees at once.
    props_ = wParam ? (props_ | TXTBIT_READONLY) : (props_ & ~TXTBIT_READONLY);
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMSetUndoLimit(WPARAM wParam, LRESULT* result) {
    // The answer is the limit in force afterwards, read back from undoLimit_ and not taken from
    // the request.
    SetUndoLimit(LONG(wParam));
    *result = undoLimit_;
    return S_OK;
}

HRESULT TextServices::EMFindText(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* ft = As<const FINDTEXTW>(lParam);
    *result = ft ? FindText(wParam, ft->chrg, Zstring(ft->lpstrText), nullptr) : -1;
    return S_OK;
}

HRESULT TextServices::EMFindTextEx(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Differs from EMFindText in passing chrgText, where FindText can put the range it found. A
    // null request answers -1.
    auto* ft = As<FINDTEXTEXW>(lParam);
    *result = ft ? FindText(wParam, ft->chrg, Zstring(ft->lpstrText), &ft->chrgText) : -1;
    return S_OK;
}

HRESULT TextServices::EMGetTextRange(LPARAM lParam, LRESULT* result) {
    auto* tr = As<TEXTRANGEW>(lParam);
    if (!tr || !tr->lpstrText) return S_OK;
    LONG a = std::clamp<LONG>(tr->chrg.cpMin, 0, Length());
    // A negative end means the end of the text, and both ends are clamped to it. In a text of 10,
    // the range 4 to -1 copies 6 characters, so the sender's buffer needs 7 places; no size is
    // passed to check against.
    LONG b = tr->chrg.cpMax < 0 ? Length() : std::clamp<LONG>(tr->chrg.cpMax, 0, Length());
    std::u16string t = b > a ? Text(a, b - a) : std::u16string();
    std::copy(t.begin(), t.end(), tr->lpstrText);
    tr->lpstrText[t.size()] = 0;
    *result = LRESULT(t.size());
    return S_OK;
}

HRESULT TextServices::EMSetTargetDevice(LPARAM lParam, LRESULT* result) {
    targetWidth_ = LONG(lParam);
    // The target width affects where rows break, so the stored geometry is marked before the view
    // is reported as changed.
    MarkAllGeometry();
    ViewChanged();
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMGetScrollPos(LPARAM lParam, LRESULT* result) {
    if (auto* pt = As<POINT>(lParam)) *pt = {scrollX_, scrollY_};
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMSetScrollPos(LPARAM lParam, LRESULT* result) {
    if (auto* pt = As<const POINT>(lParam)) ScrollTo(pt->x, pt->y);
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMLineScroll(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Counted in rows from the first visible one: with row 3 at the top and lParam 2, the top of
    // row 5 moves to the top of the view. The row is clamped to those that exist, and ScrollTo may
    // stop earlier near the end.
    const LONG first = RowOfCp(CpFromPoint(0, scrollY_));
    const LONG row = std::clamp<LONG>(first + LONG(lParam), 0, std::max<LONG>(0, RowCount() - 1));
    std::size_t r;
    std::size_t p = RowPara(row, &r);
    ScrollTo(scrollX_ + int(wParam) * 8, ParaTop(p) + paras_[p]->lay->rows[r].top);
    *result = 1;
    return S_OK;
}

HRESULT TextServices::EMGetOleInterface(LPARAM lParam, LRESULT* result) {
    if (auto** out = As<IUnknown*>(lParam)) {
        *out = outer_;
        // The sender receives a reference of its own and must release it. Handing out outer_ keeps
        // the identity right when the object is aggregated.
        outer_->AddRef();
        *result = 1;
    }
    return S_OK;
}

HRESULT TextServices::EMSelectionType(LRESULT* result) {
    // Uses the same rule as the SELCHANGE record in Flush, so a polled answer and a notification
    // agree.
    const LONG n = SelMax() - SelMin();
    *result = n == 0 ? SEL_EMPTY : (SEL_TEXT | (n > 1 ? SEL_MULTICHAR : 0));
    return S_OK;
}

HRESULT TextServices::EMRequestResize() {
    // No content has a height of -1, so the comparison in Flush is bound to differ and the size is
    // reported again even if it hasn't changed.
    lastResizeHeight_ = -1;
    pendResize_ = true;
    return S_OK;
}

HRESULT TextServices::EMSetPasswordChar(WPARAM wParam) {
    password_ = WCHAR(wParam);
    // A zero character turns password display off. The stored geometry is dropped because the
    // characters shown, and so their widths, change.
    props_ = password_ ? (props_ | TXTBIT_USEPASSWORD) : (props_ & ~TXTBIT_USEPASSWORD);
    MarkAllGeometry();
    ViewChanged();
    return S_OK;
}

HRESULT TextServices::WMSysColorChange() {
    // Only the painting attributes are marked stale; system colours have no influence on sizes, so
    // the measured rows can stay.
    for (auto& para : paras_)
        if (para->lay) para->lay->paintStale = true;
    ViewChanged();
    return S_OK;
}

HRESULT TextServices::WMSetFont(WPARAM wParam, LPARAM lParam) {
    // The font is laid over the current default format, so its colour survives, and a null font
    // leaves the default as it is. lParam is the sender's request to redraw.
    SetDefaultChar(FromFont(reinterpret_cast<HFONT>(wParam), defChar_->cf));
    if (lParam) ViewChanged();
    return S_OK;
}

} // namespace richedit
