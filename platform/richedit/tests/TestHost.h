/*
 * Sets up the rich edit tests: an engine runs against a scripted host while Pango lays out the
 * same text on its own for comparison. A test changes the Host's fields, builds an Engine over it
 * and sends messages, and the engine calls back into the Host, which answers from those fields and
 * counts or stores some of the calls. OracleLayout gives the expected heights, rows and positions,
 * with MapUtf8 turning UTF-16 positions into Pango's byte indexes. Both sides must use the same
 * face and size, or the comparisons mean nothing. The Host must outlive its Engine.
 */
#pragma once
// A host for the text services in tests: a client rectangle, formats and properties the test
// sets, and a record of what the engine asked of it. Plus the Pango oracle's helpers: layouts
// made directly with the graphics layer's context and a pinned font (DejaVu Sans, 14 pixels).

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPango.h"
#include "platform/gdi/SysColors.h"
#include "platform/richedit/TextServ.h"
#include "platform/richedit/Tom.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace retest {

// 210 twips of 1440 to the inch is 210 * 96 / 1440 = 14 pixels, or 10.5 points. Change it together
// with kFontPx, which sizes the Pango side.
constexpr LONG kFontTwips = 210; // 14 pixels at 96 per inch
constexpr int kFontPx = 14;

inline CHARFORMAT2W PinnedFormat() {
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT |
               CFM_OFFSET | CFM_CHARSET | CFM_BACKCOLOR;
    f.dwEffects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
    f.yHeight = kFontTwips;
    const char16_t face[] = u"DejaVu Sans";
    // The end of the array takes in the terminating zero, so 12 units are copied for the 11
    // letters.
    std::copy(std::begin(face), std::end(face), f.szFaceName);
    return f;
}

// Lives on the test's stack, so references do not control its lifetime. Tests write the fields
// directly; after changing props they also call OnTxPropertyBitsChange to tell the engine.
class Host : public ITextHost {
public:
    RECT client{0, 0, 400, 2000};
    RECT inset{}; // HIMETRIC
    DWORD props = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
    CHARFORMAT2W cf = PinnedFormat();
    PARAFORMAT2 pf{};
    TXTBACKSTYLE back = TXTBACK_TRANSPARENT;
    DWORD maxLength = 32767;
    DWORD scrollBars = 0;
    COLORREF window = RGB(255, 255, 255), windowText = RGB(0, 0, 0);
    // Returned for EN_MSGFILTER alone; other notifications get S_OK whatever this holds.
    HRESULT notifyAnswer = S_OK;

    int viewChanges = 0, invalidates = 0;
    std::vector<DWORD> notes;
    std::vector<SELCHANGE> selChanges;
    std::vector<MSGFILTER> filtered;
    int caretShows = 0, caretHides = 0;
    POINT caret{};
    // A balance, not a count of calls: each capture adds one and each release takes one off, so 0
    // means they are paired.
    int captures = 0;

    Host() {
        pf.cbSize = sizeof pf;
        pf.dwMask = PFM_ALIGNMENT;
        pf.wAlignment = PFA_LEFT;
    }

    // Hands out the pointer without AddRef, which is harmless here because the counts are
    // constants.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (iid == IUnknown::IID || iid == ITextHost::IID) {
            *obj = static_cast<ITextHost*>(this);
            return S_OK;
        }
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers: Release never reaches 0 and never deletes, as the object belongs to the test.
    Integer AddRef() noexcept override { return 2; }
    Integer Release() noexcept override { return 1; }

    HDC TxGetDC() override { return GetDC(nullptr); }
    INT TxReleaseDC(HDC dc) override { return ReleaseDC(nullptr, dc); }
    BOOL TxShowScrollBar(INT, BOOL) override { return 1; }
    BOOL TxEnableScrollBar(INT, INT) override { return 1; }
    BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return 1; }
    BOOL TxSetScrollPos(INT, INT, BOOL) override { return 1; }
    void TxInvalidateRect(const RECT*, BOOL) override { ++invalidates; }
    void TxViewChange(BOOL) override { ++viewChanges; }
    BOOL TxCreateCaret(HBITMAP, INT, INT) override { return 1; }
    BOOL TxShowCaret(BOOL show) override {
        ++(show ? caretShows : caretHides);
        return 1;
    }
    BOOL TxSetCaretPos(INT x, INT y) override {
        caret = {x, y};
        return 1;
    }
    // Reports success but starts nothing, so no timer message arrives unless a test sends one.
    BOOL TxSetTimer(UINT, UINT) override { return 1; }
    void TxKillTimer(UINT) override {}
    void TxScrollWindowEx(INT, INT, const RECT*, const RECT*, HRGN, RECT*, UINT) override {}
    void TxSetCapture(BOOL on) override { captures += on ? 1 : -1; }
    void TxSetFocus() override {}
    void TxSetCursor(HCURSOR, BOOL) override {}
    // The "screen" is the client moved by (1000, 500).
    BOOL TxScreenToClient(POINT* pt) override {
        // The exact inverse of TxClientToScreen: screen (1010, 520) is client (10, 20). Keep the
        // two offsets in step, since the layout test expects differences of 1000 and 500.
        pt->x -= 1000;
        pt->y -= 500;
        return 1;
    }
    BOOL TxClientToScreen(POINT* pt) override {
        pt->x += 1000;
        pt->y += 500;
        return 1;
    }
    HRESULT TxActivate(LONG*) override { return S_OK; }
    HRESULT TxDeactivate(LONG) override { return S_OK; }
    HRESULT TxGetClientRect(RECT* r) override {
        *r = client;
        return S_OK;
    }
    HRESULT TxGetViewInset(RECT* r) override {
        *r = inset;
        return S_OK;
    }
    // Gives a pointer to the host's own field, not a copy. The cast works because the larger
    // structure begins with the smaller one's fields, and cbSize tells which it is.
    HRESULT TxGetCharFormat(const CHARFORMATW** f) override {
        *f = reinterpret_cast<const CHARFORMATW*>(&cf);
        return S_OK;
    }
    HRESULT TxGetParaFormat(const PARAFORMAT** f) override {
        *f = reinterpret_cast<const PARAFORMAT*>(&pf);
        return S_OK;
    }
    COLORREF TxGetSysColor(int index) override {
        if (index == COLOR_WINDOW) return window;
        if (index == COLOR_WINDOWTEXT) return windowText;
        return GetSysColor(index);
    }
    HRESULT TxGetBackStyle(TXTBACKSTYLE* s) override {
        *s = back;
        return S_OK;
    }
    HRESULT TxGetMaxLength(DWORD* n) override {
        *n = maxLength;
        return S_OK;
    }
    HRESULT TxGetScrollBars(DWORD* bars) override {
        *bars = scrollBars;
        return S_OK;
    }
    HRESULT TxGetPasswordChar(WCHAR* ch) override {
        *ch = 0;
        return S_OK;
    }
    HRESULT TxGetAcceleratorPos(LONG* cp) override {
        *cp = -1;
        return S_OK;
    }
    HRESULT TxGetExtent(SIZEL*) override { return E_NOTIMPL; }
    HRESULT OnTxCharFormatChange(const CHARFORMATW*) override { return S_OK; }
    HRESULT OnTxParaFormatChange(const PARAFORMAT*) override { return S_OK; }
    // Bits outside the mask come back as 0, even when they are set in props.
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override {
        *bits = props & mask;
        return S_OK;
    }
    HRESULT TxNotify(DWORD code, void* data) override {
        notes.push_back(code);
        // The structure is copied because the pointer is the caller's and may not outlive the
        // call.
        if (code == EN_SELCHANGE) selChanges.push_back(*static_cast<SELCHANGE*>(data));
        if (code == EN_MSGFILTER) {
            filtered.push_back(*static_cast<MSGFILTER*>(data));
            return notifyAnswer;
        }
        return S_OK;
    }
    HIMC TxImmGetContext() override { return nullptr; }
    void TxImmReleaseContext(HIMC) override {}
    HRESULT TxGetSelectionBarWidth(LONG* w) override {
        *w = 0;
        return S_OK;
    }

    int Count(DWORD code) const { return int(std::count(notes.begin(), notes.end(), code)); }
};

// Text services over a host, with the document and shortcuts for messages.
class Engine {
public:
    explicit Engine(Host& host) : host_(host) {
        IUnknown* unk = nullptr;
        EXPECT_EQ(CreateTextServices(nullptr, &host, &unk), S_OK);
        // Attach takes over the reference that creation returned; the two queries below add their
        // own for the other interfaces.
        unk_ = ComPtr<IUnknown>::Attach(unk);
        EXPECT_EQ(unk->QueryInterface(ITextServices::IID, reinterpret_cast<void**>(ts_.Out())), S_OK);
        EXPECT_EQ(unk->QueryInterface(ITextDocument::IID, reinterpret_cast<void**>(doc_.Out())), S_OK);
    }
    ITextServices* ts() const { return ts_.Get(); }
    ITextDocument* doc() const { return doc_.Get(); }

    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0, HRESULT* hr = nullptr) {
        // An unlikely value that shows up in a failed check if the engine leaves the result
        // unwritten. The test of unhandled messages relies on this: it expects a written 0 along
        // with S_FALSE.
        LRESULT r = -12345;
        HRESULT h = ts_->TxSendMessage(msg, w, l, &r);
        if (hr) *hr = h;
        return r;
    }
    void SetText(const std::u16string& text) { Send(WM_SETTEXT, 0, LPARAM(text.c_str())); }
    // Paragraph ends come back as a single \r, where WM_GETTEXT gives \r\n: "a\r\nb\nc" reads here
    // as "a\rb\rc".
    std::u16string Text() {
        BSTR b = nullptr;
        EXPECT_EQ(ts_->TxGetText(&b), S_OK);
        std::u16string t = com::BstrText(b);
        SysFreeString(b);
        return t;
    }
    // Passes the ends on unsorted: (0, -1) selects everything, (-1, 0) collapses the selection,
    // and (7, 3) puts the active end at 3 although Selection() reports 3 to 7.
    void Select(LONG a, LONG b) {
        CHARRANGE cr{a, b};
        Send(EM_EXSETSEL, 0, LPARAM(&cr));
    }
    CHARRANGE Selection() {
        CHARRANGE cr{-1, -1};
        Send(EM_EXGETSEL, 0, LPARAM(&cr));
        return cr;
    }
    bool Format(WPARAM scope, CHARFORMAT2W f) { return Send(EM_SETCHARFORMAT, scope, LPARAM(&f)) != 0; }
    // Moves the selection to a..b and leaves it there, so a test that cares about the caret must
    // select again.
    bool FormatRange(LONG a, LONG b, CHARFORMAT2W f) {
        Select(a, b);
        return Format(SCF_SELECTION, f);
    }
    // Applies to the paragraphs of the current selection, so call Select first.
    bool Para(PARAFORMAT2 p) { return Send(EM_SETPARAFORMAT, 0, LPARAM(&p)) != 0; }
    ComPtr<ITextRange> Range(LONG a, LONG b) {
        ComPtr<ITextRange> r;
        EXPECT_EQ(doc_->Range(a, b, r.Out()), S_OK);
        return r;
    }
    // A point of the character at cp in client pixels (GetPoint with tomClientCoord).
    POINT Point(LONG cp, LONG type) {
        POINT p{-1, -1};
        auto r = Range(cp, cp + 1);
        LONG x = 0, y = 0;
        // Without tomAllowOffClient a character outside the view gives S_FALSE and this check
        // would fail.
        EXPECT_EQ(r->GetPoint(type | tomClientCoord | tomAllowOffClient, &x, &y), S_OK);
        p = {x, y};
        return p;
    }
    // TxGetNaturalSize at a width in pixels (the screen DC: one logical unit a pixel).
    LONG NaturalHeight(LONG width) {
        // Both are in and out: the width goes in as the limit to wrap at, and the height starts at
        // the largest LONG so that it limits nothing.
        LONG w = width, h = 0x7FFFFFFF;
        HDC dc = GetDC(nullptr);
        SIZEL extent{0x7FFFFFFF, 0x7FFFFFFF};
        EXPECT_EQ(ts_->TxGetNaturalSize(DVASPECT_CONTENT, dc, nullptr, nullptr, TXTNS_FITTOCONTENT, &extent,
                                        &w, &h),
                  S_OK);
        ReleaseDC(nullptr, dc);
        return h;
    }

private:
    Host& host_;
    ComPtr<IUnknown> unk_;
    ComPtr<ITextServices> ts_;
    ComPtr<ITextDocument> doc_;
};

// Characters as a windowed host forwards them.
inline void Type(Engine& e, const std::u16string& s) {
    // One message per UTF-16 unit, so a surrogate pair arrives as two.
    for (char16_t c : s)
        e.Send(WM_CHAR, c, 0);
}

// The UTF-8 text of UTF-16 text and the byte of each unit (a pair's two units share one).
struct Utf8Map {
    std::string text;
    std::vector<int> byte;
};
// For "a\U0001D11Eb" the units map to bytes 0, 1, 1, 5 and the extra last entry is 6, the length.
// That entry makes the position after the last character valid too.
inline Utf8Map MapUtf8(const std::u16string& s) {
    Utf8Map m;
    m.byte.resize(s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        m.byte[i] = int(m.text.size());
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            // D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            m.byte[i + 1] = m.byte[i];
            ++i;
        }
        char buf[8];
        // Writes no terminating zero, hence the append by length.
        int n = g_unichar_to_utf8(gunichar(c), buf);
        m.text.append(buf, std::size_t(n));
    }
    m.byte[s.size()] = int(m.text.size());
    return m;
}

// A layout of one paragraph in the pinned font, made directly with Pango.
class OracleLayout {
public:
    // A width of 0 or less leaves the layout unwrapped, which TextWidth uses.
    OracleLayout(const std::u16string& text, int widthPx, PangoAlignment align = PANGO_ALIGN_LEFT)
        : map_(MapUtf8(text)) {
        layout_ = pango_layout_new(gdi::ThreadPangoContext(true));
        PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans");
        // An absolute size is in device units rather than points, so the text is 14 pixels high at
        // whatever resolution the context has.
        pango_font_description_set_absolute_size(d, kFontPx * PANGO_SCALE);
        pango_layout_set_font_description(layout_, d);
        pango_font_description_free(d);
        pango_layout_set_auto_dir(layout_, FALSE);
        pango_layout_set_text(layout_, map_.text.data(), int(map_.text.size()));
        // Breaks inside a word only when the word does not fit a row by itself, as in the test's
        // long unbroken word at 50 pixels.
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
        if (widthPx > 0) pango_layout_set_width(layout_, widthPx * PANGO_SCALE);
        pango_layout_set_alignment(layout_, align);
    }
    ~OracleLayout() { g_object_unref(layout_); }
    // A copy would drop the one layout reference a second time.
    OracleLayout(const OracleLayout&) = delete;
    PangoLayout* get() const { return layout_; }
    int Height() const {
        PangoRectangle logical;
        // The logical rectangle, not the ink: an empty paragraph still has a row's height, and in
        // Width() a trailing space counts, as in "Hello ".
        pango_layout_get_pixel_extents(layout_, nullptr, &logical);
        return logical.height;
    }
    int Width() const {
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout_, nullptr, &logical);
        return logical.width;
    }
    int Byte(std::size_t unit) const { return map_.byte[unit]; }
    int Lines() const { return pango_layout_get_line_count(layout_); }
    int LineOf(std::size_t unit) const {
        int line = 0, x = 0;
        pango_layout_index_to_line_x(layout_, Byte(unit), FALSE, &line, &x);
        return line;
    }
    // The top and bottom of a line, in pixels.
    std::pair<int, int> LineYRange(int line) const {
        PangoLayoutIter* it = pango_layout_get_iter(layout_);
        for (int i = 0; i < line; ++i)
            pango_layout_iter_next_line(it);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        pango_layout_iter_free(it);
        return {PANGO_PIXELS(y0), PANGO_PIXELS(y1)};
    }
    // In Pango units, not pixels. The width is negative for right-to-left characters, so callers
    // take the smaller or larger of x and x + width.
    PangoRectangle Pos(std::size_t unit) const {
        PangoRectangle r;
        pango_layout_index_to_pos(layout_, Byte(unit), &r);
        return r;
    }

private:
    Utf8Map map_;
    PangoLayout* layout_;
};

// The width of a text in the pinned font.
inline int TextWidth(const std::u16string& text) {
    return OracleLayout(text, -1).Width();
}

} // namespace retest
