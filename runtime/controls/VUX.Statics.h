#pragma once
// The library's static controls: a label (one line or word-wrapped, with a contour or shadow, an
// etched line beside the text, or a link that opens its URL on click), a label with a status
// glyph, a bevel (frame or rounded box) and a picture box with borders, fitting, a disabled look
// and a mirror reflection.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.SkinImage.h"

#include <memory>

enum TVUXBevelBorderStyle { bbsNone, bbsSimple, bbs3D, bbsRounded };
ZOLV_DECLARE_ENUM_TYPE(TVUXBevelBorderStyle);
enum TVUXLabelEffect { sleNone, sleContour, sleShadow };
ZOLV_DECLARE_ENUM_TYPE(TVUXLabelEffect);
// Also the glyph's frame index.
enum TVUXValidationLabelIcon { vliSuccess, vliWarning, vliError, vliCriticalWarning };
ZOLV_DECLARE_ENUM_TYPE(TVUXValidationLabelIcon);
enum TVUXImageOption { sioCenter, sioStretch, sioProportional };
ZOLV_DECLARE_ENUM_TYPE(TVUXImageOption);
using TVUXImageOptions = TSet<TVUXImageOption, Byte>;

// How a link label opens its URL; null is the shell (tests put their own here).
inline void (*acLabelOpenURL)(const UnicodeString& url) = nullptr;

// ---- Bevel ----

class TVUXBevelStyle : public TVUXStyleBevel {
    ZOLV_CLASS(TVUXBevelStyle, TVUXStyleBevel)
public:
    explicit TVUXBevelStyle(TPersistent* owner) : TVUXStyleBevel(owner) {}

    virtual void Draw(HDC dc, const TRect& r);

    TVUXBorders Borders() const { return borders_; }
    void SetBorders(TVUXBorders value);
    TVUXBevelBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TVUXBevelBorderStyle value);

protected:
    void DoAssign(TPersistent* source) override;

private:
    TVUXBorders borders_ = acAllBorders;
    TVUXBevelBorderStyle borderStyle_ = bbs3D;
};

class TVUXBevel : public TVUXGraphicControl {
    ZOLV_CLASS(TVUXBevel, TVUXGraphicControl)
public:
    explicit TVUXBevel(TComponent* owner);
    ~TVUXBevel() override;

    bool HasTransparency() override { return true; }
    TVUXBevelStyle* Style() const { return style_; }
    // Copies the values.
    void SetStyle(TVUXBevelStyle* value) { style_->Assign(value); }

protected:
    virtual TVUXBevelStyle* CreateStyle() { return rtl::New<TVUXBevelStyle>(this); }
    void Paint() override;

private:
    void StyleChanged(TObject*) { Invalidate(); }
    TVUXBevelStyle* style_ = nullptr;
};

// ---- Label ----

class TVUXLabelStyle : public TVUXStyleLabel {
    ZOLV_CLASS(TVUXLabelStyle, TVUXStyleLabel)
public:
    explicit TVUXLabelStyle(TPersistent* owner) : TVUXStyleLabel(owner) {}

    TVUXLabelEffect Effect() const { return effect_; }
    void SetEffect(TVUXLabelEffect value);
    Integer EffectSize() const { return effectSize_; }
    // Clamped to -10 .. 10.
    void SetEffectSize(Integer value);
    // An etched line beside the text; excludes WordWrap.
    bool ShowLine() const { return showLine_; }
    void SetShowLine(bool value);
    // Excludes ShowLine.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);

protected:
    void DoAssign(TPersistent* source) override;

private:
    TVUXLabelEffect effect_ = sleNone;
    Integer effectSize_ = 1;
    bool showLine_ = false;
    bool wordWrap_ = false;
};

class TVUXLabel : public TVUXGraphicControl {
    ZOLV_CLASS(TVUXLabel, TVUXGraphicControl)
public:
    explicit TVUXLabel(TComponent* owner);
    ~TVUXLabel() override;
    void Dispatch(TMessage& message) override;

    bool HasTransparency() override { return transparent_; }
    void MouseEnter() override;
    void MouseLeave() override;
    // A link shows the hand unless the control names a cursor of its own.
    TCursor GetCursor(const TPoint& p) override;

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TVUXLabelStyle* Style() const { return style_; }
    // Copies the values.
    void SetStyle(TVUXLabelStyle* value) { style_->Assign(value); }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    const UnicodeString& URL() const { return url_; }
    void SetUrl(const UnicodeString& value);

    // A URL is set and the label is not being designed.
    bool GetIsURLMode() const { return !url_.empty() && !GetIsDesigning(); }
    // The hover colour of a hovered link, else a font colour of its own, else the style's.
    TColor GetTextColor();
    // The caption's size in the label's font, grown by the effect on both sides.
    virtual TSize MeasureSize();

protected:
    virtual TVUXLabelStyle* CreateStyle() { return rtl::New<TVUXLabelStyle>(this); }
    // The rectangle may narrow (the validation label's glyph).
    virtual void DrawBackground(HDC dc, TRect& r);
    virtual void DrawLabelLine(HDC dc, const TRect& r);
    virtual void DrawText(HDC dc, const TRect& r, TColor color);
    // The rectangle narrows by the effect.
    virtual void DrawTextEffects(HDC dc, TRect& r);

    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;
    void Paint() override;
    void Click() override;

private:
    void StyleChanged(TObject*);

    TAlignment alignment_ = taLeftJustify;
    TVUXLabelStyle* style_ = nullptr;
    bool transparent_ = true;
    UnicodeString url_;
};

class TVUXValidationLabel : public TVUXLabel {
    ZOLV_CLASS(TVUXValidationLabel, TVUXLabel)
public:
    // Raises EResNotFound when the runtime has no "VUXVALIDATEGLYPHS".
    explicit TVUXValidationLabel(TComponent* owner);
    ~TVUXValidationLabel() override;

    TVUXValidationLabelIcon Icon() const { return icon_; }
    void SetIcon(TVUXValidationLabelIcon value);
    TSize MeasureSize() override;

protected:
    void DrawBackground(HDC dc, TRect& r) override;

private:
    std::unique_ptr<TVUXSkinImage> glyphs_;
    TVUXValidationLabelIcon icon_ = vliWarning;
};

// ---- Image ----

// The picture of an image control: a load through a stream, or Changed after editing the
// pixels, repaints the control.
class TVUXImageBitmap : public TVUXBitmap {
public:
    bool LoadFromStream(TStream& stream) override;
    void Changed() {
        if (OnChange) OnChange(nullptr);
    }
    TNotifyEvent OnChange;
};

// A windowless picture box; OnPaint draws over the picture.
class TVUXImage : public TGraphicControl {
    ZOLV_CLASS(TVUXImage, TGraphicControl)
public:
    explicit TVUXImage(TComponent* owner);
    ~TVUXImage() override;

    TVUXImageBitmap* Bitmap() const { return bitmap_.get(); }
    // Copies the picture (32 bits); null empties it.
    void SetBitmap(const TVUXBitmap* value);
    TVUXBorders Borders() const { return borders_; }
    void SetBorders(TVUXBorders value);
    TColor BordersColor() const { return bordersColor_; }
    void SetBorderColor(TColor value);
    Integer BordersSize() const { return bordersSize_; }
    void SetBorderSize(Integer value);
    Integer MirrorSize() const { return mirrorSize_; }
    // Negative values store 0.
    void SetMirrorSize(Integer value);
    TVUXImageOptions Options() const { return options_; }
    void SetOptions(TVUXImageOptions value);

    // The client rectangle inset by BordersSize on the sides in Borders.
    TRect GetContentRect();
    // Where the picture goes (the reflection runs below it).
    TRect GetImageRect();

    TNotifyEvent OnPaint;

protected:
    virtual void DrawBackground(HDC dc, const TRect& r);
    virtual void DrawDesignFrame(HDC dc, const TRect& r);
    virtual void DrawImage(HDC dc);
    virtual void DoPaint();
    void Paint() override;

private:
    void BitmapChanged(TObject*) { Invalidate(); }

    std::unique_ptr<TVUXImageBitmap> bitmap_;
    TColor bordersColor_ = TColor(0x808080);
    TVUXBorders borders_ = 0;
    Integer bordersSize_ = 2;
    Integer mirrorSize_ = 0;
    TVUXImageOptions options_;
};
