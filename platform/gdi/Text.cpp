// Fonts and single-line text output and measuring.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextEngine.h"

#include <cstring>

using namespace gdi;

namespace {

// Creates fonts, and measures and draws single lines for a DC, leaving shaping and metrics to the
// text engine. The measuring and drawing calls resolve the handle, take the DC's font through
// text::FontOf and pass the text on as a view. TextOutW goes through ExtTextOutW, which fills
// backgrounds before it draws glyphs, so a fill does not cover the text of the same call. Without
// explicit advances, drawing uses the same charExtra as measuring, so the widths agree.
std::u16string_view View(LPCWSTR text, int count) {
    if (!text) return {};
    if (count < 0) return std::u16string_view(text);
    return std::u16string_view(text, std::size_t(count));
}

void FillBackground(const DC& dc, const RECT& dev) {
    BrushPaint p;
    p.hollow = false;
    p.solid = ColorToPixel(dc.st.bkColor);
    FillDeviceRect(dc, dev, p);
}

// The cell's top-left for a reference point under the DC's text alignment.
POINT CellOrigin(const DC& dc, int x, int y, int width, const text::FontMetrics& m) {
    UINT a = dc.st.textAlign;
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains the TA_BOTTOM bit, so the
    // wider mask has to be compared in full first; testing TA_RIGHT first would treat centred text
    // as right-aligned. A width of 15 centred on x = 100 starts at 93.
    if ((a & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (a & TA_RIGHT)
        x -= width;
    if ((a & TA_BASELINE) == TA_BASELINE)
        y -= m.ascent;
    else if (a & TA_BOTTOM)
        y -= m.height;
    return POINT{x, y};
}

} // namespace

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) return nullptr;
    auto* f = New<Font>();
    f->lf = *lf;
    // A name that fills the whole array is cut to 31 units plus a terminator, before MakeFont
    // reads it.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->impl = text::MakeFont(f->lf);
    return reinterpret_cast<HFONT>(static_cast<Object*>(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfStrikeOut = BYTE(strikeOut);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (face) {
        // At most 31 units are copied, which leaves the last element for the terminator that
        // CreateFontIndirectW writes.
        std::size_t n = std::min<std::size_t>(std::char_traits<char16_t>::length(face), LF_FACESIZE - 1);
        std::memcpy(lf.lfFaceName, face, n * 2);
    }
    return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC h, TEXTMETRICW* tm) {
    DC* dc = GetDCObject(h);
    if (!dc || !tm) return 0;
    const FontImpl& f = text::FontOf(*dc);
    const text::FontMetrics& m = text::Metrics(f);
    // Sizes come from the engine, but style, weight and charset are echoed from the LOGFONTW. The
    // fallback to SYSTEM_FONT must match the one in text::FontOf, or the two halves would describe
    // different fonts.
    const LOGFONTW& lf = (dc->st.font ? dc->st.font : static_cast<Font*>(Stock(SYSTEM_FONT)))->lf;
    *tm = TEXTMETRICW{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmExternalLeading = m.externalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmCharSet = lf.lfCharSet;
    // The low bit set means variable pitch, as GDI reports it.
    tm->tmPitchAndFamily = BYTE((lf.lfPitchAndFamily & 0xF0) | 0x06);
    return 1;
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int count, SIZE* size) {
    DC* dc = GetDCObject(h);
    // A null text is accepted when count is 0; the size is then zero wide but still one line high.
    if (!dc || !size || count < 0 || (count > 0 && !text)) return 0;
    const FontImpl& f = text::FontOf(*dc);
    size->cx = text::Width(f, View(text, count), dc->st.charExtra);
    size->cy = text::Metrics(f).height;
    return 1;
}

BOOL GetTextExtentExPointW(HDC h, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
    DC* dc = GetDCObject(h);
    if (!dc || count < 0 || (count > 0 && !text)) return 0;
    const FontImpl& f = text::FontOf(*dc);
    std::vector<int> cum;
    text::Extents(f, View(text, count), dc->st.charExtra, cum);
    if (fit) {
        int n = 0;
        // Counts the leading units whose right edge lies within maxExtent: edges 7, 14, 21 with a
        // limit of 15 give 2. Units of one cluster share an edge, so a cluster fits whole or not
        // at all.
        while (n < count && cum[std::size_t(n)] <= maxExtent)
            ++n;
        *fit = n;
    }
    if (dx)
        for (int i = 0; i < count; ++i)
            dx[i] = cum[std::size_t(i)];
    if (size) {
        size->cx = text::Width(f, View(text, count), dc->st.charExtra);
        size->cy = text::Metrics(f).height;
    }
    return 1;
}

int GetTextFaceW(HDC h, int count, LPWSTR face) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    std::u16string fam = text::FamilyOf(text::FontOf(*dc));
    // The size query counts the terminator, while the copying path below returns the units written
    // without it.
    if (!face) return int(fam.size()) + 1;
    if (count <= 0) return 0;
    std::size_t n = std::min<std::size_t>(fam.size(), std::size_t(count - 1));
    std::memcpy(face, fam.data(), n * 2);
    face[n] = 0;
    return int(n);
}

BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) {
    DC* dc = GetDCObject(h);
    if (!dc || (count > 0 && !text)) return 0;
    if (!dc->GetTarget()) return 1; // the screen DC has no pixels
    RECT devRect{};
    if (rect) devRect = dc->DevRect(*rect);
    if (rect && (options & ETO_OPAQUE)) FillBackground(*dc, devRect);
    // Tested after the opaque fill, so a call with no text still paints its rectangle.
    if (count == 0) return 1;
    const FontImpl& f = text::FontOf(*dc);
    const text::FontMetrics& m = text::Metrics(f);
    std::u16string_view s(text, count);
    const RECT* clip = rect && (options & ETO_CLIPPED) ? &devRect : nullptr;
    if (dx) {
        // Explicit advances: each character at its own position.
        int total = 0;
        for (UINT i = 0; i < count; ++i)
            total += dx[i];
        POINT o = CellOrigin(*dc, x, y, total, m);
        int px = dc->DX(o.x), py = dc->DY(o.y);
        if (dc->st.bkMode == OPAQUE) FillBackground(*dc, RECT{px, py, px + total, py + m.height});
        for (UINT i = 0; i < count; ++i) {
            // A high surrogate is drawn together with the unit after it, since half a pair is not
            // a character. Both advances are still consumed: with dx of 8, 9, 0 for a letter and a
            // pair, px moves by 8 and then by 9 + 0.
            std::size_t len = (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < count) ? 2 : 1;
            text::Draw(*dc, f, px, py, s.substr(i, len), dc->st.textColor, clip, {}, 0);
            px += dx[i];
            if (len == 2) px += dx[++i];
        }
        return 1;
    }
    int width = text::Width(f, s, dc->st.charExtra);
    POINT o = CellOrigin(*dc, x, y, width, m);
    int px = dc->DX(o.x), py = dc->DY(o.y);
    if (dc->st.bkMode == OPAQUE) {
        RECT bg{px, py, px + width, py + m.height};
        // ETO_CLIPPED limits the text's background here as well as its glyphs.
        if (clip) IntersectRect(&bg, &bg, clip);
        FillBackground(*dc, bg);
    }
    text::Draw(*dc, f, px, py, s, dc->st.textColor, clip, {}, dc->st.charExtra);
    return 1;
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int count) {
    // Refused before the cast, which would turn -1 into a huge unsigned count.
    if (count < 0) return 0;
    return ExtTextOutW(h, x, y, 0, nullptr, text, UINT(count), nullptr);
}
