#pragma once
// Colours and the graphics objects of the class library: TColor with the system colours, and the
// font, pen and brush a canvas selects. Each object owns one GDI handle, made when first asked
// for and dropped when a property changes, so a canvas always selects the current state.
//
// Threading: main-thread objects (a canvas on another thread locks itself, see Canvas.h).

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Types.h"

#include <cstdint>

// ---- Colours ----
// 0x00BBGGRR, system colours 0xFF0000nn (the COLOR_xxx index), clNone draws nothing and
// clDefault leaves the choice to the one asking.
using TColor = std::uint32_t;
constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
// clang-format off
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clLtGray = 0xC0C0C0, clDkGray = 0x808080, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6,
                 clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR, clBackground = clSystemColor | COLOR_BACKGROUND,
                 clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION,
                 clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION, clMenu = clSystemColor | COLOR_MENU,
                 clWindow = clSystemColor | COLOR_WINDOW, clWindowFrame = clSystemColor | COLOR_WINDOWFRAME,
                 clMenuText = clSystemColor | COLOR_MENUTEXT, clWindowText = clSystemColor | COLOR_WINDOWTEXT,
                 clCaptionText = clSystemColor | COLOR_CAPTIONTEXT,
                 clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER,
                 clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER,
                 clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE, clHighlight = clSystemColor | COLOR_HIGHLIGHT,
                 clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT, clBtnFace = clSystemColor | COLOR_BTNFACE,
                 clBtnShadow = clSystemColor | COLOR_BTNSHADOW, clGrayText = clSystemColor | COLOR_GRAYTEXT,
                 clBtnText = clSystemColor | COLOR_BTNTEXT,
                 clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT,
                 clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT, cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW,
                 cl3DLight = clSystemColor | COLOR_3DLIGHT, clInfoText = clSystemColor | COLOR_INFOTEXT,
                 clInfoBk = clSystemColor | COLOR_INFOBK, clHotLight = clSystemColor | COLOR_HOTLIGHT,
                 clGradientActiveCaption = clSystemColor | COLOR_GRADIENTACTIVECAPTION,
                 clGradientInactiveCaption = clSystemColor | COLOR_GRADIENTINACTIVECAPTION,
                 clMenuHighlight = clSystemColor | COLOR_MENUHILIGHT, clMenuBar = clSystemColor | COLOR_MENUBAR;
// clang-format on

// System colours through GetSysColor (0 for an index outside the table), others masked to RGB.
COLORREF ColorToRGB(TColor color);
// The colour's name ("clRed", "clBtnFace", "clNone" …), compared ignoring ASCII case.
bool IdentToColor(UnicodeStringView ident, TColor& color);
bool ColorToIdent(TColor color, UnicodeString& ident);

namespace vcl {
// The type record of TColor for published properties (its names registered as identifiers).
PTypeInfo ColorType();
} // namespace vcl

// ---- Graphics objects ----
class TGraphicsObject : public TPersistent {
    ZOLV_CLASS(TGraphicsObject, TPersistent)
public:
    TNotifyEvent OnChange;

protected:
    // Drops the handle and tells OnChange.
    virtual void Changed();
};

enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontQuality {
    fqDefault,
    fqDraft,
    fqProof,
    fqNonAntialiased,
    fqAntialiased,
    fqClearType,
    fqClearTypeNatural
};
using TFontCharset = Byte;

// The default screen font: Tahoma, 8 points at 96 pixels per inch.
class TFont : public TGraphicsObject {
    ZOLV_CLASS(TFont, TGraphicsObject)
public:
    TFont();
    ~TFont() override;
    void Assign(TPersistent* source) override;

    // A font made from the handle's LOGFONT (the handle is not kept).
    void SetHandle(HFONT font);
    HFONT Handle();

    const UnicodeString& Name() const { return name_; }
    void SetName(const UnicodeString& name);
    // Negative: the character height in pixels; positive: the cell height.
    Integer Height() const { return height_; }
    void SetHeight(Integer height);
    // Points at PixelsPerInch: Height = -Size * PixelsPerInch / 72.
    Integer Size() const;
    void SetSize(Integer points);
    Integer PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(Integer ppi) { pixelsPerInch_ = ppi > 0 ? ppi : 96; }
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch pitch);
    TFontCharset Charset() const { return charset_; }
    void SetCharset(TFontCharset charset);
    TFontQuality Quality() const { return quality_; }
    void SetQuality(TFontQuality quality);
    // Tenths of a degree.
    Integer Orientation() const { return orientation_; }
    void SetOrientation(Integer orientation);

    LOGFONTW LogFont() const;
    bool Equals(const TFont& other) const;

protected:
    void Changed() override;

private:
    void AssignLogFont(const LOGFONTW& lf);

    UnicodeString name_ = u"Tahoma";
    Integer height_ = -11;
    Integer pixelsPerInch_ = 96;
    TColor color_ = clWindowText;
    TFontStyles style_;
    TFontPitch pitch_ = fpDefault;
    TFontCharset charset_ = DEFAULT_CHARSET;
    TFontQuality quality_ = fqDefault;
    Integer orientation_ = 0;
    HFONT handle_ = nullptr;
};

enum TPenStyle {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame,
    psUserStyle,
    psAlternate
};
enum TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};

class TPen : public TGraphicsObject {
    ZOLV_CLASS(TPen, TGraphicsObject)
public:
    TPen() = default;
    ~TPen() override;
    void Assign(TPersistent* source) override;

    HPEN Handle();
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    Integer Width() const { return width_; }
    void SetWidth(Integer width);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle style);
    // Kept for callers; the stand-in's GDI draws every pen as a copy.
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode mode);

protected:
    void Changed() override;

private:
    TColor color_ = clBlack;
    Integer width_ = 1;
    TPenStyle style_ = psSolid;
    TPenMode mode_ = pmCopy;
    HPEN handle_ = nullptr;
};

enum TBrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

class TBitmap;

class TBrush : public TGraphicsObject {
    ZOLV_CLASS(TBrush, TGraphicsObject)
public:
    TBrush() = default;
    ~TBrush() override;
    void Assign(TPersistent* source) override;

    HBRUSH Handle();
    TColor Color() const { return color_; }
    // A colour sets bsSolid when the brush was clear, as the class library does.
    void SetColor(TColor color);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle style);
    // A pattern brush of the bitmap (not owned; the caller keeps it alive while it is set).
    TBitmap* Bitmap() const { return bitmap_; }
    void SetBitmap(TBitmap* bitmap);

protected:
    void Changed() override;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
    TBitmap* bitmap_ = nullptr;
    HBRUSH handle_ = nullptr;
};
