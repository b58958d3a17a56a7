#include "runtime/controls/VUX.Statics.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/shell/ShellApi.h"
#include "platform/vcl/ControlMessages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

ZOLV_DEFINE_ENUM_TYPE(TVUXBevelBorderStyle, bbsNone, bbsSimple, bbs3D, bbsRounded)
ZOLV_DEFINE_ENUM_TYPE(TVUXLabelEffect, sleNone, sleContour, sleShadow)
ZOLV_DEFINE_ENUM_TYPE(TVUXValidationLabelIcon, vliSuccess, vliWarning, vliError, vliCriticalWarning)
ZOLV_DEFINE_ENUM_TYPE(TVUXImageOption, sioCenter, sioStretch, sioProportional)

ZOLV_PUBLISHED(
    TVUXBevelStyle,
    rtl::Prop(u"Borders", &TVUXBevelStyle::Borders, &TVUXBevelStyle::SetBorders).Default(acAllBorders),
    rtl::Prop(u"BorderStyle", &TVUXBevelStyle::BorderStyle, &TVUXBevelStyle::SetBorderStyle).Default(bbs3D))
ZOLV_PUBLISHED(TVUXBevel, rtl::Prop(u"Style", &TVUXBevel::Style, &TVUXBevel::SetStyle))
ZOLV_PUBLISHED(
    TVUXLabelStyle,
    rtl::Prop(u"Effect", &TVUXLabelStyle::Effect, &TVUXLabelStyle::SetEffect).Default(sleNone),
    rtl::Prop(u"EffectSize", &TVUXLabelStyle::EffectSize, &TVUXLabelStyle::SetEffectSize).Default(1),
    rtl::Prop(u"ShowLine", &TVUXLabelStyle::ShowLine, &TVUXLabelStyle::SetShowLine).Default(false),
    rtl::Prop(u"WordWrap", &TVUXLabelStyle::WordWrap, &TVUXLabelStyle::SetWordWrap).Default(false))
ZOLV_PUBLISHED(
    TVUXLabel,
    rtl::Prop(u"Alignment", &TVUXLabel::Alignment, &TVUXLabel::SetAlignment).Default(taLeftJustify),
    rtl::Prop(u"Style", &TVUXLabel::Style, &TVUXLabel::SetStyle),
    rtl::Prop(u"Transparent", &TVUXLabel::Transparent, &TVUXLabel::SetTransparent).Default(true),
    rtl::Prop(u"URL", &TVUXLabel::URL, &TVUXLabel::SetUrl))
ZOLV_PUBLISHED(
    TVUXValidationLabel,
    rtl::Prop(u"Icon", &TVUXValidationLabel::Icon, &TVUXValidationLabel::SetIcon).Default(vliWarning))
ZOLV_PUBLISHED(TVUXImage, rtl::Prop(u"Borders", &TVUXImage::Borders, &TVUXImage::SetBorders).Default(0),
               rtl::Prop(u"BordersColor", &TVUXImage::BordersColor, &TVUXImage::SetBorderColor)
                   .Default(TColor(0x808080)),
               rtl::Prop(u"BordersSize", &TVUXImage::BordersSize, &TVUXImage::SetBorderSize).Default(2),
               rtl::Prop(u"MirrorSize", &TVUXImage::MirrorSize, &TVUXImage::SetMirrorSize).Default(0),
               rtl::Prop(u"Options", &TVUXImage::Options, &TVUXImage::SetOptions))

namespace {

// Selects the font with a colour and a clear background for the scope.
class StaticsTextScope {
public:
    StaticsTextScope(HDC dc, HFONT font, TColor color) : dc_(dc), old_(SelectObject(dc, font)) {
        oldColor_ = SetTextColor(dc, ColorToRGB(color));
        oldMode_ = SetBkMode(dc, TRANSPARENT);
    }
    ~StaticsTextScope() {
        SetBkMode(dc_, oldMode_);
        SetTextColor(dc_, oldColor_);
        SelectObject(dc_, old_);
    }
    StaticsTextScope(const StaticsTextScope&) = delete;
    StaticsTextScope& operator=(const StaticsTextScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
    COLORREF oldColor_;
    int oldMode_;
};

// Saves the DC's state (clipping included) for the scope.
class StaticsDCState {
public:
    explicit StaticsDCState(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~StaticsDCState() { RestoreDC(dc_, saved_); }
    StaticsDCState(const StaticsDCState&) = delete;
    StaticsDCState& operator=(const StaticsDCState&) = delete;

private:
    HDC dc_;
    int saved_;
};

} // namespace

// ---- Bevel ----

void TVUXBevelStyle::SetBorders(TVUXBorders value) {
    value &= acAllBorders;
    if (value == borders_) return;
    borders_ = value;
    Changed(this);
}

void TVUXBevelStyle::SetBorderStyle(TVUXBevelBorderStyle value) {
    if (value == borderStyle_) return;
    borderStyle_ = value;
    Changed(this);
}

void TVUXBevelStyle::DoAssign(TPersistent* source) {
    TVUXStyleBevel::DoAssign(source);
    if (auto* s = dynamic_cast<TVUXBevelStyle*>(source); s && s != this) {
        SetBorders(s->Borders());
        SetBorderStyle(s->BorderStyle());
    }
}

void TVUXBevelStyle::Draw(HDC dc, const TRect& r) {
    switch (borderStyle_) {
    case bbsNone:
        break;
    case bbsSimple:
        acDrawFrameEx(dc, r, GetColor(0), borders_);
        break;
    case bbs3D:
        acDrawFrameEx(dc, r, GetColor(0), borders_);
        acDrawFrameEx(dc, acRectInflate(r, -1), GetColor(1), borders_);
        break;
    case bbsRounded: {
        const StaticsDCState state(dc);
        IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
        // The sides left out lie outside the clip, so only the listed edges and their corners show.
        TRect box = r;
        if (!(borders_ & acBorder(mLeft))) box.Left -= 5;
        if (!(borders_ & acBorder(mTop))) box.Top -= 5;
        if (!(borders_ & acBorder(mRight))) box.Right += 5;
        if (!(borders_ & acBorder(mBottom))) box.Bottom += 5;
        HPEN pen = CreatePen(PS_SOLID, 1, ColorToRGB(GetColor(0)));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        RoundRect(dc, box.Left, box.Top, box.Right, box.Bottom, 5, 5);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        break;
    }
    }
}

TVUXBevel::TVUXBevel(TComponent* owner) : TVUXGraphicControl(owner) {
    style_ = CreateStyle();
    style_->OnChanged = TNotifyEvent(this, &TVUXBevel::StyleChanged);
}

TVUXBevel::~TVUXBevel() {
    rtl::Free(style_);
}

void TVUXBevel::Paint() {
    style_->Draw(Canvas()->Handle(), ClientRect());
}

// ---- Label style ----

void TVUXLabelStyle::SetEffect(TVUXLabelEffect value) {
    if (value == effect_) return;
    effect_ = value;
    Changed(this);
}

void TVUXLabelStyle::SetEffectSize(Integer value) {
    value = std::clamp<Integer>(value, -10, 10);
    if (value == effectSize_) return;
    effectSize_ = value;
    Changed(this);
}

void TVUXLabelStyle::SetShowLine(bool value) {
    if (value == showLine_) return;
    const rtl::UpdateScope update(*this);
    showLine_ = value;
    if (value) SetWordWrap(false);
    Changed(this);
}

void TVUXLabelStyle::SetWordWrap(bool value) {
    if (value == wordWrap_) return;
    const rtl::UpdateScope update(*this);
    wordWrap_ = value;
    if (value) SetShowLine(false);
    Changed(this);
}

void TVUXLabelStyle::DoAssign(TPersistent* source) {
    TVUXStyleLabel::DoAssign(source);
    if (auto* s = dynamic_cast<TVUXLabelStyle*>(source); s && s != this) {
        SetEffect(s->Effect());
        SetEffectSize(s->EffectSize());
        SetWordWrap(s->WordWrap());
        SetShowLine(s->ShowLine());
    }
}

// ---- Label ----

TVUXLabel::TVUXLabel(TComponent* owner) : TVUXGraphicControl(owner) {
    style_ = CreateStyle();
    style_->OnChanged = TNotifyEvent(this, &TVUXLabel::StyleChanged);
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 75, 15);
}

TVUXLabel::~TVUXLabel() {
    rtl::Free(style_);
}

void TVUXLabel::Dispatch(TMessage& m) {
    TVUXGraphicControl::Dispatch(m);
    if (m.Msg == CM_TEXTCHANGED) AdjustSize();
}

void TVUXLabel::StyleChanged(TObject*) {
    AdjustSize();
    Invalidate();
}

void TVUXLabel::SetAlignment(TAlignment value) {
    if (value == alignment_) return;
    alignment_ = value;
    Invalidate();
}

void TVUXLabel::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    UpdateTransparency();
    Invalidate();
}

void TVUXLabel::SetUrl(const UnicodeString& value) {
    if (value == url_) return;
    url_ = value;
    Invalidate();
}

TCursor TVUXLabel::GetCursor(const TPoint& p) {
    if (GetIsURLMode() && Cursor() == crDefault) return crHandPoint;
    return TVUXGraphicControl::GetCursor(p);
}

void TVUXLabel::MouseEnter() {
    TVUXGraphicControl::MouseEnter();
    if (GetIsURLMode()) Invalidate();
}

void TVUXLabel::MouseLeave() {
    TVUXGraphicControl::MouseLeave();
    if (GetIsURLMode()) Invalidate();
}

void TVUXLabel::Click() {
    TVUXGraphicControl::Click();
    // A failure is the shell's to report.
    if (!GetIsURLMode()) return;
    if (acLabelOpenURL)
        acLabelOpenURL(url_);
    else
        ShellExecuteW(nullptr, u"open", url_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

TColor TVUXLabel::GetTextColor() {
    if (GetIsURLMode() && MouseInControl) return style_->GetColor(0);
    if (Font()->Color() != clWindowText) return Font()->Color();
    return style_->GetTextColor(Enabled());
}

TSize TVUXLabel::MeasureSize() {
    TSize s = WideTextSize(Font()->Handle(), Caption());
    if (style_->Effect() != sleNone) {
        const Integer grow = 2 * std::abs(style_->EffectSize());
        s.cx += grow;
        s.cy += grow;
    }
    return s;
}

bool TVUXLabel::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    if (!AutoSize() || style_->ShowLine() || style_->WordWrap()) return false;
    const TSize s = MeasureSize();
    newWidth = s.cx;
    newHeight = s.cy;
    return true;
}

void TVUXLabel::Paint() {
    HDC dc = Canvas()->Handle();
    TRect r = ClientRect();
    DrawBackground(dc, r);
    DrawTextEffects(dc, r);
    DrawText(dc, r, GetTextColor());
    if (style_->ShowLine()) DrawLabelLine(dc, r);
}

void TVUXLabel::DrawBackground(HDC dc, TRect& r) {
    if (!transparent_) style_->GetActualStyleSource()->StyleContent()->DrawContent(dc, r);
}

void TVUXLabel::DrawText(HDC dc, const TRect& r, TColor color) {
    if (color == clNone) return;
    const StaticsTextScope text(dc, Font()->Handle(), color);
    const UnicodeString caption = Caption();
    RECT rr{r.Left, r.Top, r.Right, r.Bottom};
    DrawTextW(dc, caption.c_str(), Integer(caption.size()), &rr,
              acTextAligns[alignment_] | acTextWordWrap[style_->WordWrap() ? 1 : 0]);
}

void TVUXLabel::DrawTextEffects(HDC dc, TRect& r) {
    const Integer size = style_->EffectSize();
    const TVUXLabelEffect effect = style_->Effect();
    if (size == 0 || effect == sleNone) return;
    const Integer n = std::abs(size);
    if (effect == sleContour) {
        r = acRectInflate(r, -n);
    } else if (size >= 0) {
        r.Right -= size;
        r.Bottom -= size;
    } else {
        r.Left += n;
        r.Top += n;
    }
    const TColor shadow = style_->GetColor(3);
    auto at = [&](Integer dx, Integer dy) {
        DrawText(dc, TRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy), shadow);
    };
    if (effect == sleContour) {
        for (Integer i = 1; i <= n; ++i) {
            at(i, i);
            at(i, -i);
            at(-i, i);
            at(-i, -i);
        }
    } else {
        at(size, size);
    }
}

void TVUXLabel::DrawLabelLine(HDC dc, const TRect& r) {
    TSize text;
    {
        const StaticsTextScope font(dc, Font()->Handle(), clBlack);
        text = WideTextSize(dc, Caption());
    }
    Integer left = r.Left;
    if (alignment_ == taRightJustify) left = r.Right - text.cx;
    if (alignment_ == taCenter) left = r.Left + (acRectWidth(r) - text.cx) / 2;
    const Integer top = r.Top + (acRectHeight(r) - text.cy) / 2;
    const StaticsDCState state(dc);
    ExcludeClipRect(dc, left - 4, top, left + text.cx + 4, top + text.cy);
    const Integer bandTop = (r.Top + r.Bottom - 2) / 2;
    acDrawComplexFrame(dc, TRect(r.Left, bandTop, r.Right, bandTop + 2), style_->GetColor(1),
                       style_->GetColor(2), acBorder(mTop));
}

// ---- Validation label ----

TVUXValidationLabel::TVUXValidationLabel(TComponent* owner)
    : TVUXLabel(owner), glyphs_(std::make_unique<TVUXSkinImage>()) {
    TResourceStream rs(HInstance(), u"VUXVALIDATEGLYPHS", RT_BITMAP);
    TMemoryStream bmp;
    acBitmapFileFromDib(rs, bmp);
    glyphs_->LoadFromBitmapStream(bmp);
    glyphs_->SetLayout(mbslVertical);
    glyphs_->SetFrameCount(4);
}

TVUXValidationLabel::~TVUXValidationLabel() = default;

void TVUXValidationLabel::SetIcon(TVUXValidationLabelIcon value) {
    if (value == icon_) return;
    icon_ = value;
    Invalidate();
}

TSize TVUXValidationLabel::MeasureSize() {
    TSize s = TVUXLabel::MeasureSize();
    s.cy = std::max(s.cy, glyphs_->GetFrameHeight());
    s.cx += glyphs_->GetFrameWidth() + 5;
    return s;
}

void TVUXValidationLabel::DrawBackground(HDC dc, TRect& r) {
    TVUXLabel::DrawBackground(dc, r);
    const TSize frame = glyphs_->GetFrameSize();
    const Integer top = r.Top + (acRectHeight(r) - frame.cy) / 2;
    const TRect box(r.Left, top, r.Left + frame.cx, top + frame.cy);
    glyphs_->Draw(dc, box, icon_, 255);
    r.Left = box.Right + 5;
}

// ---- Image ----

bool TVUXImageBitmap::LoadFromStream(TStream& stream) {
    const bool loaded = TVUXBitmap::LoadFromStream(stream);
    if (loaded) Changed();
    return loaded;
}

TVUXImage::TVUXImage(TComponent* owner)
    : TGraphicControl(owner), bitmap_(std::make_unique<TVUXImageBitmap>()) {
    bitmap_->OnChange = TNotifyEvent(this, &TVUXImage::BitmapChanged);
    controlStyle_ -= csOpaque;
    SetColor(clNone);
}

TVUXImage::~TVUXImage() {
    bitmap_->OnChange = TNotifyEvent();
}

void TVUXImage::SetBitmap(const TVUXBitmap* value) {
    if (!value || value->Empty()) {
        bitmap_->Clear();
    } else {
        TRGBColors colors = acGetBitmapBits(*value);
        bitmap_->SetPixelFormat(pf32bit);
        bitmap_->SetSize(value->Width(), value->Height());
        acSetBitmapBits(*bitmap_, colors);
    }
    bitmap_->Changed();
}

void TVUXImage::SetBorders(TVUXBorders value) {
    value &= acAllBorders;
    if (value == borders_) return;
    borders_ = value;
    Invalidate();
}

void TVUXImage::SetBorderColor(TColor value) {
    if (value == bordersColor_) return;
    bordersColor_ = value;
    Invalidate();
}

void TVUXImage::SetBorderSize(Integer value) {
    if (value == bordersSize_) return;
    bordersSize_ = value;
    Invalidate();
}

void TVUXImage::SetMirrorSize(Integer value) {
    value = std::max<Integer>(value, 0);
    if (value == mirrorSize_) return;
    mirrorSize_ = value;
    Invalidate();
}

void TVUXImage::SetOptions(TVUXImageOptions value) {
    if (value == options_) return;
    options_ = value;
    Invalidate();
}

TRect TVUXImage::GetContentRect() {
    TRect r = ClientRect();
    if (borders_ & acBorder(mLeft)) r.Left += bordersSize_;
    if (borders_ & acBorder(mTop)) r.Top += bordersSize_;
    if (borders_ & acBorder(mRight)) r.Right -= bordersSize_;
    if (borders_ & acBorder(mBottom)) r.Bottom -= bordersSize_;
    return r;
}

TRect TVUXImage::GetImageRect() {
    TRect area = GetContentRect();
    area.Bottom -= mirrorSize_;
    TSize size{bitmap_->Width(), bitmap_->Height()};
    if (options_.Contains(sioStretch)) {
        const TSize room{std::max<Integer>(acRectWidth(area), 0), std::max<Integer>(acRectHeight(area), 0)};
        size = options_.Contains(sioProportional) ? acFitSize(room, size, afmProportionalStretch) : room;
    }
    if (options_.Contains(sioCenter)) return acRectCenter(area, size);
    return TRect(area.Left, area.Top, area.Left + size.cx, area.Top + size.cy);
}

void TVUXImage::Paint() {
    HDC dc = Canvas()->Handle();
    const TRect r = ClientRect();
    DrawBackground(dc, r);
    if (ComponentState().Contains(csDesigning)) DrawDesignFrame(dc, r);
    DrawImage(dc);
    DoPaint();
}

void TVUXImage::DrawBackground(HDC dc, const TRect& r) {
    acFillRect(dc, r, Color());
    if (bordersColor_ != clNone) acDrawFrameEx(dc, r, bordersColor_, borders_);
}

void TVUXImage::DrawDesignFrame(HDC dc, const TRect& r) {
    acDrawFocusRect(dc, r, clBlack);
}

void TVUXImage::DrawImage(HDC dc) {
    const TRect image = GetImageRect();
    if (acRectWidth(image) <= 0 || acRectHeight(image) <= 0 || bitmap_->Empty()) return;
    const TRect content = GetContentRect();
    const StaticsDCState state(dc);
    IntersectClipRect(dc, content.Left, content.Top, content.Right, content.Bottom);
    if (!Enabled() || mirrorSize_ > 0) {
        const Integer w = acRectWidth(image), h = acRectHeight(image);
        TVUXAlphaLayer layer(w, h + mirrorSize_);
        layer.Reset();
        acAlphaBlend(layer.Handle(), *bitmap_, TRect(0, 0, w, h), 255, true);
        if (!Enabled()) layer.MakeDisabled();
        if (mirrorSize_ > 0) layer.MakeMirror(mirrorSize_);
        layer.DrawAlphaBlend(dc, TPoint(image.Left, image.Top));
    } else {
        acAlphaBlend(dc, *bitmap_, image, 255, true);
    }
}

void TVUXImage::DoPaint() {
    if (OnPaint) OnPaint(this);
}
