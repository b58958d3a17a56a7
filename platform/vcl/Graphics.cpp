// Colours, their names and the font, pen and brush objects.

#include "platform/vcl/Graphics.h"

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/FontStyles.h"

#include "platform/rtl/AsciiText.h"

#include <algorithm>

namespace {

// Maps colour names to values and back, and wraps GDI fonts, pens and brushes in objects that
// build their handles lazily. Setters change plain fields and then call Changed(), which drops the
// cached handle and fires OnChange; the next Handle() call builds a new GDI object from the
// current fields. A handle fetched earlier is therefore dead after such a change and should be
// fetched again, not stored. Colours stay symbolic in the fields, and ColorToRGB resolves system
// colours only when a pen or brush is created.
struct ColorName {
    const char16_t* name;
    TColor color;
};
constexpr ColorName kColorNames[] = {
    {u"clBlack", clBlack},
    {u"clMaroon", clMaroon},
    {u"clGreen", clGreen},
    {u"clOlive", clOlive},
    {u"clNavy", clNavy},
    {u"clPurple", clPurple},
    {u"clTeal", clTeal},
    {u"clGray", clGray},
    {u"clSilver", clSilver},
    {u"clRed", clRed},
    {u"clLime", clLime},
    {u"clYellow", clYellow},
    {u"clBlue", clBlue},
    {u"clFuchsia", clFuchsia},
    {u"clAqua", clAqua},
    {u"clWhite", clWhite},
    {u"clMoneyGreen", clMoneyGreen},
    {u"clSkyBlue", clSkyBlue},
    {u"clCream", clCream},
    {u"clMedGray", clMedGray},
    {u"clNone", clNone},
    {u"clDefault", clDefault},
    {u"clScrollBar", clScrollBar},
    {u"clBackground", clBackground},
    {u"clActiveCaption", clActiveCaption},
    {u"clInactiveCaption", clInactiveCaption},
    {u"clMenu", clMenu},
    {u"clWindow", clWindow},
    {u"clWindowFrame", clWindowFrame},
    {u"clMenuText", clMenuText},
    {u"clWindowText", clWindowText},
    {u"clCaptionText", clCaptionText},
    {u"clActiveBorder", clActiveBorder},
    {u"clInactiveBorder", clInactiveBorder},
    {u"clAppWorkSpace", clAppWorkSpace},
    {u"clHighlight", clHighlight},
    {u"clHighlightText", clHighlightText},
    {u"clBtnFace", clBtnFace},
    {u"clBtnShadow", clBtnShadow},
    {u"clGrayText", clGrayText},
    {u"clBtnText", clBtnText},
    {u"clInactiveCaptionText", clInactiveCaptionText},
    {u"clBtnHighlight", clBtnHighlight},
    {u"cl3DDkShadow", cl3DDkShadow},
    {u"cl3DLight", cl3DLight},
    {u"clInfoText", clInfoText},
    {u"clInfoBk", clInfoBk},
    {u"clHotLight", clHotLight},
    {u"clGradientActiveCaption", clGradientActiveCaption},
    {u"clGradientInactiveCaption", clGradientInactiveCaption},
    {u"clMenuHighlight", clMenuHighlight},
    {u"clMenuBar", clMenuBar},
};

bool IdentToColorValue(UnicodeStringView ident, Int64& value) {
    TColor c;
    if (!IdentToColor(ident, c)) return false;
    // Going through a signed 32-bit value keeps the result inside the range that ColorType()
    // declares. For example, 0xFF000005 becomes -16777211, not a large positive number;
    // ColorValueToIdent narrows it back to the same bits.
    value = Int64(std::int32_t(c));
    return true;
}
bool ColorValueToIdent(Int64 value, UnicodeString& ident) {
    return ColorToIdent(TColor(value), ident);
}

BYTE QualityOf(TFontQuality q) {
    switch (q) {
    case fqDraft:
        return DRAFT_QUALITY;
    case fqProof:
        return PROOF_QUALITY;
    case fqNonAntialiased:
        return NONANTIALIASED_QUALITY;
    case fqAntialiased:
        return ANTIALIASED_QUALITY;
    case fqClearType:
    // Both ClearType settings share one GDI quality, so the distinction is lost in the created
    // font.
    case fqClearTypeNatural:
        return CLEARTYPE_QUALITY;
    default:
        return DEFAULT_QUALITY;
    }
}

// An 8x8 hatch: lines in the brush colour on white (the stand-in's GDI has no hatched brushes).
HBRUSH MakeHatchBrush(TBrushStyle style, COLORREF color) {
    // One 32-bit value per pixel, stored row by row: pixel (x, y) is at y * 8 + x. Lines that
    // touch the edge of the tile join up when the pattern repeats.
    std::uint32_t px[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (style) {
            case bsHorizontal:
                on = y == 0;
                break;
            case bsVertical:
                on = x == 0;
                break;
            case bsFDiagonal:
                on = x == y;
                break;
            // Runs from top right to bottom left: row 0 sets x = 7, row 7 sets x = 0.
            case bsBDiagonal:
                on = x == 7 - y;
                break;
            case bsCross:
                on = x == 0 || y == 0;
                break;
            // Any style not listed above gets both diagonals.
            default:
                on = x == y || x == 7 - y;
                break;
            }
            const COLORREF c = on ? color : 0xFFFFFF;
            // COLORREF keeps red in the low byte, while a 32-bit bitmap pixel keeps blue there, so
            // the two are swapped. Pure red, 0x0000FF, is stored as 0xFF0000.
            px[y * 8 + x] = GetBValue(c) | (GetGValue(c) << 8) | (std::uint32_t(GetRValue(c)) << 16);
        }
    HBITMAP bmp = CreateBitmap(8, 8, 1, 32, px);
    HBRUSH brush = CreatePatternBrush(bmp);
    // The bitmap is needed only to build the brush. Releasing it here leaves the caller with a
    // single object to delete.
    DeleteObject(bmp);
    return brush;
}

} // namespace

// The top byte decides the case: for a system colour the low byte is the GetSysColor index,
// otherwise the low 24 bits are the colour itself. So 0x02123456 gives 0x123456.
COLORREF ColorToRGB(TColor color) {
    if ((color & 0xFF000000) == clSystemColor) return GetSysColor(int(color & 0xFF));
    return color & 0x00FFFFFF;
}

// On failure the output colour is left untouched, so callers must check the result.
bool IdentToColor(UnicodeStringView ident, TColor& color) {
    for (auto& n : kColorNames)
        if (rtl::SameTextAscii(ident, n.name)) {
            color = n.color;
            return true;
        }
    return false;
}

// Compares the stored value, not the resolved RGB, so a system colour is not mistaken for a fixed
// colour that happens to look the same. If two entries had equal values, the earlier one in the
// table would win.
bool ColorToIdent(TColor color, UnicodeString& ident) {
    for (auto& n : kColorNames)
        if (n.color == color) {
            ident = n.name;
            return true;
        }
    return false;
}

PTypeInfo vcl::ColorType() {
    static const TTypeInfo type = [] {
        TTypeInfo t = rtl::MakeIntegerType(u"TColor", otSLong, INT32_MIN, INT32_MAX);
        return t;
    }();
    // A static initialiser runs once, so repeated calls register the converters a single time. It
    // must follow the type descriptor, whose address it hands over.
    static const bool registered = [] {
        RegisterIntegerConsts(&type, &IdentToColorValue, &ColorValueToIdent);
        return true;
    }();
    (void)registered;
    return &type;
}

ZOLV_DEFINE_ENUM_TYPE(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)

ZOLV_CLASS_IMPL(TGraphicsObject)
ZOLV_CLASS_IMPL(TFont)
ZOLV_CLASS_IMPL(TPen)
ZOLV_CLASS_IMPL(TBrush)

void TGraphicsObject::Changed() {
    if (OnChange) OnChange(this);
}

// ---- TFont ----

TFont::TFont() = default;

TFont::~TFont() {
    if (handle_) DeleteObject(handle_);
}

// Fields are copied directly, not through the setters, so listeners get one notification for the
// whole change. The handle is not shared; each font builds and deletes its own. Because
// pixelsPerInch_ is not copied, the point size can differ: a height of -16 is 12 points at 96
// pixels per inch but 6 at 192.
void TFont::Assign(TPersistent* source) {
    if (auto* f = dynamic_cast<TFont*>(source)) {
        if (f == this) return;
        name_ = f->name_;
        height_ = f->height_;
        // The height stays in pixels; a font of another density keeps its pixel size here.
        color_ = f->color_;
        style_ = f->style_;
        pitch_ = f->pitch_;
        charset_ = f->charset_;
        quality_ = f->quality_;
        orientation_ = f->orientation_;
        Changed();
        return;
    }
    inherited::Assign(source);
}

// The handle goes before the notification, so a listener that calls Handle() already gets the new
// font.
void TFont::Changed() {
    if (handle_) {
        DeleteObject(handle_);
        handle_ = nullptr;
    }
    inherited::Changed();
}

LOGFONTW TFont::LogFont() const {
    LOGFONTW lf;
    lf.lfHeight = height_;
    lf.lfWeight = style_.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = style_.Contains(fsItalic);
    lf.lfUnderline = style_.Contains(fsUnderline);
    lf.lfStrikeOut = style_.Contains(fsStrikeOut);
    lf.lfCharSet = charset_;
    lf.lfQuality = QualityOf(quality_);
    lf.lfEscapement = lf.lfOrientation = orientation_;
    lf.lfPitchAndFamily = pitch_ == fpFixed ? FIXED_PITCH : pitch_ == fpVariable ? VARIABLE_PITCH : 0;
    // Leaves room for the terminator: names longer than LF_FACESIZE - 1 characters are cut.
    const std::size_t n = std::min<std::size_t>(name_.size(), LF_FACESIZE - 1);
    std::copy_n(name_.data(), n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
    return lf;
}

HFONT TFont::Handle() {
    if (!handle_) {
        const LOGFONTW lf = LogFont();
        handle_ = CreateFontIndirectW(&lf);
    }
    return handle_;
}

// Colour, quality and pixels per inch keep their present values. Changed() runs even when nothing
// differs.
void TFont::AssignLogFont(const LOGFONTW& lf) {
    UnicodeString face;
    // The bound matters when the face name fills the array and has no terminator.
    for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i)
        face += lf.lfFaceName[i];
    name_ = face;
    height_ = lf.lfHeight;
    TFontStyles s;
    // Weight is reduced to bold or not. A weight of 600 counts as bold and comes back from
    // LogFont() as 700.
    if (lf.lfWeight >= FW_SEMIBOLD) s.Include(fsBold);
    if (lf.lfItalic) s.Include(fsItalic);
    if (lf.lfUnderline) s.Include(fsUnderline);
    if (lf.lfStrikeOut) s.Include(fsStrikeOut);
    style_ = s;
    charset_ = lf.lfCharSet;
    orientation_ = lf.lfEscapement;
    // The low two bits hold the pitch; the bits above them hold the font family, which is dropped.
    pitch_ = (lf.lfPitchAndFamily & 3) == FIXED_PITCH      ? fpFixed
             : (lf.lfPitchAndFamily & 3) == VARIABLE_PITCH ? fpVariable
                                                           : fpDefault;
    Changed();
}

// Copies the font's attributes only. The passed handle stays with the caller, and Handle() creates
// a separate font. A null handle or a failed query changes nothing.
void TFont::SetHandle(HFONT font) {
    LOGFONTW lf;
    if (font && GetObjectW(font, sizeof lf, &lf) == int(sizeof lf)) AssignLogFont(lf);
}

void TFont::SetName(const UnicodeString& name) {
    // An empty name is ignored, so the previous face stays.
    if (name.empty() || name == name_) return;
    name_ = name;
    Changed();
}
void TFont::SetHeight(Integer height) {
    if (height == height_) return;
    height_ = height;
    Changed();
}
Integer TFont::Size() const {
    // Negative heights give positive point sizes, hence the sign change: -16 at 96 pixels per inch
    // is 12 points.
    return -MulDiv(height_, 72, pixelsPerInch_);
}
void TFont::SetSize(Integer points) {
    // MulDiv rounds to the nearest pixel: 10 points at 96 pixels per inch is 13.33, stored as -13,
    // which Size() reads back as 10.
    SetHeight(-MulDiv(points, pixelsPerInch_, 72));
}
void TFont::SetColor(TColor color) {
    if (color == color_) return;
    color_ = color;
    // The colour is not part of the GDI font: keep the handle.
    TGraphicsObject::Changed();
}
void TFont::SetStyle(TFontStyles style) {
    if (style == style_) return;
    style_ = style;
    Changed();
}
void TFont::SetPitch(TFontPitch pitch) {
    if (pitch == pitch_) return;
    pitch_ = pitch;
    Changed();
}
void TFont::SetCharset(TFontCharset charset) {
    if (charset == charset_) return;
    charset_ = charset;
    Changed();
}
void TFont::SetQuality(TFontQuality quality) {
    if (quality == quality_) return;
    quality_ = quality;
    Changed();
}
void TFont::SetOrientation(Integer orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    Changed();
}

// Compares what Assign() copies; pixels per inch, the handle and the listener do not count.
bool TFont::Equals(const TFont& o) const {
    return name_ == o.name_ && height_ == o.height_ && color_ == o.color_ && style_ == o.style_ &&
           pitch_ == o.pitch_ && charset_ == o.charset_ && quality_ == o.quality_ &&
           orientation_ == o.orientation_;
}

// ---- TPen ----

TPen::~TPen() {
    if (handle_) DeleteObject(handle_);
}

void TPen::Assign(TPersistent* source) {
    if (auto* p = dynamic_cast<TPen*>(source)) {
        if (p == this) return;
        color_ = p->color_;
        width_ = p->width_;
        style_ = p->style_;
        mode_ = p->mode_;
        Changed();
        return;
    }
    inherited::Assign(source);
}

void TPen::Changed() {
    if (handle_) {
        DeleteObject(handle_);
        handle_ = nullptr;
    }
    inherited::Changed();
}

HPEN TPen::Handle() {
    if (!handle_) {
        // The stock pen is returned without being cached, because Changed() and the destructor
        // delete whatever handle_ holds.
        if (style_ == psClear) return static_cast<HPEN>(GetStockObject(NULL_PEN));
        int style = PS_SOLID;
        switch (style_) {
        case psDash:
            style = PS_DASH;
            break;
        case psDot:
        case psAlternate:
            style = PS_DOT;
            break;
        case psDashDot:
            style = PS_DASHDOT;
            break;
        case psDashDotDot:
            style = PS_DASHDOTDOT;
            break;
        case psInsideFrame:
            style = PS_INSIDEFRAME;
            break;
        default:
            break;
        }
        // System colours are resolved at this moment, and the cached pen keeps that RGB until the
        // next Changed().
        handle_ = CreatePen(style, width_, ColorToRGB(color_));
    }
    return handle_;
}

void TPen::SetColor(TColor color) {
    if (color == color_) return;
    color_ = color;
    Changed();
}
void TPen::SetWidth(Integer width) {
    // Negative widths are clamped before the comparison, so -3 on a pen of width 0 is no change.
    width = std::max(0, width);
    if (width == width_) return;
    width_ = width;
    Changed();
}
void TPen::SetStyle(TPenStyle style) {
    if (style == style_) return;
    style_ = style;
    Changed();
}
void TPen::SetMode(TPenMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    Changed();
}

// ---- TBrush ----

TBrush::~TBrush() {
    if (handle_) DeleteObject(handle_);
}

void TBrush::Assign(TPersistent* source) {
    if (auto* b = dynamic_cast<TBrush*>(source)) {
        if (b == this) return;
        color_ = b->color_;
        style_ = b->style_;
        // Both brushes now refer to the same bitmap, while each builds its own handle.
        bitmap_ = b->bitmap_;
        Changed();
        return;
    }
    inherited::Assign(source);
}

void TBrush::Changed() {
    if (handle_) {
        DeleteObject(handle_);
        handle_ = nullptr;
    }
    inherited::Changed();
}

HBRUSH TBrush::Handle() {
    if (!handle_) {
        // A non-empty bitmap takes priority over style and colour, even for bsClear. As with the
        // pen, the stock null brush is returned without being cached.
        if (bitmap_ && !bitmap_->Empty())
            handle_ = CreatePatternBrush(bitmap_->Handle());
        else if (style_ == bsClear)
            return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        else if (style_ == bsSolid)
            handle_ = CreateSolidBrush(ColorToRGB(color_));
        else
            handle_ = MakeHatchBrush(style_, ColorToRGB(color_));
    }
    return handle_;
}

void TBrush::SetColor(TColor color) {
    // Setting a colour on a clear brush also makes it solid, so an equal colour may be skipped
    // only when the brush is not clear.
    if (color == color_ && style_ != bsClear) return;
    color_ = color;
    if (style_ == bsClear) style_ = bsSolid;
    Changed();
}
void TBrush::SetStyle(TBrushStyle style) {
    if (style == style_) return;
    style_ = style;
    Changed();
}
void TBrush::SetBitmap(TBitmap* bitmap) {
    if (bitmap == bitmap_) return;
    // With a null bitmap, Handle() falls back to style and colour.
    bitmap_ = bitmap;
    Changed();
}
