#pragma once
// The graphics objects of the class library (colours: Colors.h): the
// font, pen and brush a canvas selects. Each object owns one GDI handle, made when first asked
// for and dropped when a property changes, so a canvas always selects the current state.
//
// Threading: main-thread objects (a canvas on another thread locks itself, see Canvas.h).

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/ControlTypes.h"

#include <cstdint>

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
