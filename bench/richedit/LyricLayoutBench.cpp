// Laying out a 300-line lyric of mixed CJK and Latin text and reading every row's points, the
// way the lyrics panel measures its lines: through the rich-text engine, and with the same
// PangoLayouts made directly. The ratio of the two is printed after the runs.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPango.h"
#include "platform/gdi/SysColors.h"
#include "platform/richedit/TextServ.h"
#include "platform/richedit/Tom.h"

#include "bench/common/PeerRatio.h"

#include <pango/pangocairo.h>

#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kLines = 300;
// A twip is 1/1440 inch, so at 96 dpi 210 * 96 / 1440 = 14. The Pango run sets its 14 pixels
// separately; both must change together or the layouts stop matching.
constexpr LONG kTwips = 210; // 14 pixels

// The text follows from the line number alone, so both benchmarks lay out the same lyric. Every
// word consists of characters that fit one UTF-16 unit, which the position arithmetic and the
// UTF-8 conversion below rely on.
std::vector<std::u16string> Lyric() {
    const char16_t* latin[] = {u"love",  u"night", u"sky",   u"we",   u"dance",
                               u"under", u"the",   u"stars", u"again"};
    const char16_t* cjk[] = {u"夜空", u"星星", u"歌词", u"我们", u"一起", u"跳舞", u"再次", u"心跳"};
    std::vector<std::u16string> lines;
    for (int i = 0; i < kLines; ++i) {
        std::u16string l;
        const int words = 3 + (i * 7) % 11; // some lines wrap, some do not
        for (int w = 0; w < words; ++w) {
            // Every third joint has no space, so CJK and Latin words also touch directly.
            if (w) l += (i + w) % 3 ? u" " : u"";
            l += (i + w) % 2 ? cjk[(i * 3 + w) % 8] : latin[(i * 5 + w) % 9];
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

// The smallest host the engine can run on: it supplies the default formats, a client area and the
// property bits, and answers the scrolling, caret, timer and focus calls without doing anything.
class Host : public ITextHost {
public:
    CHARFORMAT2W cf{};
    PARAFORMAT2 pf{};
    Host() {
        cf.cbSize = sizeof cf;
        cf.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR;
        cf.dwEffects = CFE_AUTOCOLOR;
        cf.yHeight = kTwips;
        const char16_t face[] = u"DejaVu Sans";
        // std::end of the array lies past its terminating zero, so the terminator is copied too.
        std::copy(std::begin(face), std::end(face), cf.szFaceName);
        pf.cbSize = sizeof pf;
        pf.dwMask = PFM_ALIGNMENT;
        pf.wAlignment = PFA_CENTER;
    }
    HRESULT QueryInterface(const TGUID&, void** obj) noexcept override {
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the host is a local variable of the benchmark: no Release may ever
    // destroy it.
    Integer AddRef() noexcept override { return 2; }
    Integer Release() noexcept override { return 1; }
    HDC TxGetDC() override { return GetDC(nullptr); }
    INT TxReleaseDC(HDC dc) override { return ReleaseDC(nullptr, dc); }
    BOOL TxShowScrollBar(INT, BOOL) override { return 1; }
    BOOL TxEnableScrollBar(INT, INT) override { return 1; }
    BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return 1; }
    BOOL TxSetScrollPos(INT, INT, BOOL) override { return 1; }
    void TxInvalidateRect(const RECT*, BOOL) override {}
    void TxViewChange(BOOL) override {}
    BOOL TxCreateCaret(HBITMAP, INT, INT) override { return 1; }
    BOOL TxShowCaret(BOOL) override { return 1; }
    BOOL TxSetCaretPos(INT, INT) override { return 1; }
    BOOL TxSetTimer(UINT, UINT) override { return 1; }
    void TxKillTimer(UINT) override {}
    void TxScrollWindowEx(INT, INT, const RECT*, const RECT*, HRGN, RECT*, UINT) override {}
    void TxSetCapture(BOOL) override {}
    void TxSetFocus() override {}
    void TxSetCursor(HCURSOR, BOOL) override {}
    BOOL TxScreenToClient(POINT*) override { return 1; }
    BOOL TxClientToScreen(POINT*) override { return 1; }
    HRESULT TxActivate(LONG*) override { return S_OK; }
    HRESULT TxDeactivate(LONG) override { return S_OK; }
    // The width is the one given to Pango, so lines wrap at the same place. The height leaves
    // about 333 pixels for each of the 300 lines.
    HRESULT TxGetClientRect(RECT* r) override {
        *r = RECT{0, 0, kWidth, 100000};
        return S_OK;
    }
    HRESULT TxGetViewInset(RECT* r) override {
        *r = RECT{};
        return S_OK;
    }
    // The larger structure begins with the fields of the smaller one, and cbSize tells the reader
    // which of them it got. The pointer stays valid as long as the host.
    HRESULT TxGetCharFormat(const CHARFORMATW** f) override {
        *f = reinterpret_cast<const CHARFORMATW*>(&cf);
        return S_OK;
    }
    HRESULT TxGetParaFormat(const PARAFORMAT** f) override {
        *f = reinterpret_cast<const PARAFORMAT*>(&pf);
        return S_OK;
    }
    COLORREF TxGetSysColor(int index) override { return GetSysColor(index); }
    HRESULT TxGetBackStyle(TXTBACKSTYLE* s) override {
        *s = TXTBACK_TRANSPARENT;
        return S_OK;
    }
    // 1,048,576 characters, far above the lyric, which stays below 25,000.
    HRESULT TxGetMaxLength(DWORD* n) override {
        *n = 1 << 20;
        return S_OK;
    }
    HRESULT TxGetScrollBars(DWORD* b) override {
        *b = 0;
        return S_OK;
    }
    HRESULT TxGetPasswordChar(WCHAR* c) override {
        *c = 0;
        return S_OK;
    }
    HRESULT TxGetAcceleratorPos(LONG* cp) override {
        *cp = -1;
        return S_OK;
    }
    HRESULT TxGetExtent(SIZEL*) override { return E_NOTIMPL; }
    HRESULT OnTxCharFormatChange(const CHARFORMATW*) override { return S_OK; }
    HRESULT OnTxParaFormatChange(const PARAFORMAT*) override { return S_OK; }
    // Reports only the bits that were asked for. Word wrap must be among them, or each lyric line
    // would stay on one row whatever the width.
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override {
        *bits = (TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP) & mask;
        return S_OK;
    }
    HRESULT TxNotify(DWORD, void*) override { return S_OK; }
    HIMC TxImmGetContext() override { return nullptr; }
    void TxImmReleaseContext(HIMC) override {}
    HRESULT TxGetSelectionBarWidth(LONG* w) override {
        *w = 0;
        return S_OK;
    }
};

// Through the engine: the text, its format and paragraph format, then per line the rows of its
// first and last character and per row the top, bottom and right edge.
void BM_LyricLayout_Engine(benchmark::State& state) {
    const std::vector<std::u16string> lines = Lyric();
    std::u16string text;
    for (const auto& l : lines)
        text += l + u"\n";
    // Without this the text would end in a line break and the engine would get an empty paragraph
    // that the Pango run does not have.
    text.pop_back();
    Host host;
    IUnknown* unk = nullptr;
    CreateTextServices(nullptr, &host, &unk);
    ITextServices* ts = nullptr;
    ITextDocument* doc = nullptr;
    // Two more references to the same object, one for messages and one for ranges. All three are
    // released at the end, while the host still exists.
    unk->QueryInterface(ITextServices::IID, reinterpret_cast<void**>(&ts));
    unk->QueryInterface(ITextDocument::IID, reinterpret_cast<void**>(&doc));
    CHARFORMAT2W cf = host.cf;
    PARAFORMAT2 pf = host.pf;
    long long sum = 0, rows = 0;
    for (auto _ : state) {
        // Reset per pass so that the counter shows the rows of one layout; the sum runs on and
        // only keeps the reads from being optimised away.
        rows = 0;
        LRESULT r;
        // Setting the text again in each iteration discards the previous layout, so every pass
        // measures a full one.
        ts->TxSendMessage(WM_SETTEXT, 0, LPARAM(text.c_str()), &r);
        ts->TxSendMessage(EM_SETCHARFORMAT, SCF_ALL, LPARAM(&cf), &r);
        // 0 to -1 selects the whole text. The paragraph format applies to the selection, while the
        // character format above reaches everything through SCF_ALL.
        CHARRANGE all{0, -1};
        ts->TxSendMessage(EM_EXSETSEL, 0, LPARAM(&all), &r);
        ts->TxSendMessage(EM_SETPARAFORMAT, 0, LPARAM(&pf), &r);
        LONG cp = 0;
        for (const auto& l : lines) {
            LRESULT first = 0, last = 0;
            ts->TxSendMessage(EM_EXLINEFROMCHAR, 0, cp, &first);
            // Position of the line's last character. A wrapped line has a higher row here than for
            // its first character, and the loop visits the rows between them too.
            ts->TxSendMessage(EM_EXLINEFROMCHAR, 0, cp + LONG(l.size()) - 1, &last);
            for (LRESULT row = first; row <= last; ++row) {
                LRESULT start = 0, len = 0;
                ts->TxSendMessage(EM_LINEINDEX, WPARAM(row), 0, &start);
                // This message takes a character position, not a row number, hence the row's start
                // from the call before.
                ts->TxSendMessage(EM_LINELENGTH, WPARAM(start), 0, &len);
                ITextRange* a = nullptr;
                doc->Range(LONG(start), LONG(start) + 1, &a);
                LONG x, top, bottom, right;
                a->GetPoint(tomStart | tomClientCoord | tomAllowOffClient, &x, &top);
                a->GetPoint(tomStart | TA_BOTTOM | tomClientCoord | tomAllowOffClient, &x, &bottom);
                // Moves the same range onto the row's last character instead of creating a second
                // one. The next call writes top again, which is harmless because both characters
                // are on the same row.
                a->SetRange(LONG(start + len) - 1, LONG(start + len));
                a->GetPoint(tomStart | TA_RIGHT | tomClientCoord | tomAllowOffClient, &right, &top);
                a->Release();
                sum += bottom - top + right - x;
                ++rows;
            }
            // One more than the length, for the line break: a 10-character line starting at 0 puts
            // the next one at 11.
            cp += LONG(l.size()) + 1;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["rows"] = double(rows); // the same as Pango's: both lay out alike
    doc->Release();
    ts->Release();
    unk->Release();
}

// The same layouts and points from Pango directly.
void BM_LyricLayout_Pango(benchmark::State& state) {
    const std::vector<std::u16string> lines = Lyric();
    std::vector<std::string> utf8;
    for (const auto& l : lines) {
        std::string s;
        for (std::size_t i = 0; i < l.size(); ++i) {
            char buf[8];
            // Converts unit by unit, which is right only because no word contains surrogate pairs.
            // Done before the loop, so the conversion is not timed.
            s.append(buf, std::size_t(g_unichar_to_utf8(gunichar(l[i]), buf)));
        }
        utf8.push_back(std::move(s));
    }
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
    // An absolute size is in device units, so the 14 pixels do not depend on the resolution,
    // unlike a size in points.
    pango_font_description_set_absolute_size(desc, 14 * PANGO_SCALE);
    long long sum = 0, rows = 0;
    for (auto _ : state) {
        rows = 0;
        // Layouts stay alive until the whole lyric is measured and are then freed together, still
        // inside the timed loop.
        std::vector<PangoLayout*> made;
        int y = 0;
        for (const std::string& s : utf8) {
            PangoLayout* l = pango_layout_new(gdi::ThreadPangoContext(true));
            pango_layout_set_font_description(l, desc);
            pango_layout_set_auto_dir(l, FALSE);
            pango_layout_set_text(l, s.data(), int(s.size()));
            pango_layout_set_width(l, kWidth * PANGO_SCALE);
            // Breaks between words first, and inside a word only when it is wider than the row.
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
            PangoLayoutIter* it = pango_layout_get_iter(l);
            // A layout has at least one line, so the body can run before the first advance.
            do {
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
                int y0, y1;
                pango_layout_iter_get_line_yrange(it, &y0, &y1);
                PangoRectangle a, b;
                pango_layout_index_to_pos(l, line->start_index, &a);
                // Start plus length is the byte after the row; stepping back from there finds the
                // start of its last character, three bytes back for a CJK one. The minimum of 1
                // makes an empty row yield its own start instead of a character before it.
                const char* end = g_utf8_prev_char(s.data() + line->start_index + std::max(1, line->length));
                pango_layout_index_to_pos(l, int(end - s.data()), &b);
                sum +=
                    PANGO_PIXELS(y1) - PANGO_PIXELS(y0) + PANGO_PIXELS(b.x + b.width) - PANGO_PIXELS(a.x) + y;
                ++rows;
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(l, nullptr, &logical);
            // Stacks the layouts: y is the top of the next lyric line in pixels.
            y += logical.height;
            made.push_back(l);
        }
        for (PangoLayout* l : made)
            g_object_unref(l);
    }
    pango_font_description_free(desc);
    benchmark::DoNotOptimize(sum);
    state.counters["rows"] = double(rows);
}

BENCHMARK(BM_LyricLayout_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LyricLayout_Pango)->Unit(benchmark::kMillisecond);

} // namespace

// The two names are the endings of the benchmark names above, so renaming a benchmark means
// changing the pair as well.
int main(int argc, char** argv) {
    return zolvbench::RunWithRatios(argc, argv, {{"Engine", "Pango"}});
}
