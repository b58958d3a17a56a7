#include "runtime/controls/VUX.Styles.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/Filer.h"
#include "platform/win/AtomicFile.h"
#include "runtime/controls/VUX.Graphics.Internal.h"

#include <algorithm>
#include <cstdlib>

ZOLV_DEFINE_ENUM_TYPE(TAlignment, taLeftJustify, taRightJustify, taCenter)
ZOLV_DEFINE_ENUM_TYPE(TVUXStyleCategoryAssignedValue, cavHeaderTextAlignment)

namespace {

TVUXStyleSource* gGlobalSource = nullptr;

void FreeGlobalSource() {
    TVUXStyleSource* s = gGlobalSource;
    gGlobalSource = nullptr;
    if (s) rtl::Free(s);
}

RTL_REGISTER_UNIT("ZOLV.Runtime", 250, "VUX.Styles", nullptr, &FreeGlobalSource);

// A font made from a style font, selected for the length of a scope with its colour.
class SelectedFont {
public:
    SelectedFont(HDC dc, TVUXFont* font, bool addBold = false) : dc_(dc) {
        TFontStyles style = font->GetStyle();
        if (addBold && !style.Contains(fsBold)) {
            TVUXFont bold;
            bold.Assign(font);
            style.Include(fsBold);
            bold.SetStyle(style);
            font_ = bold.CreateHandle();
            color_ = bold.GetColor();
        } else {
            font_ = font->CreateHandle();
            color_ = font->GetColor();
        }
        old_ = SelectObject(dc, font_);
        SetTextColor(dc, ColorToRGB(color_));
        SetBkMode(dc, TRANSPARENT);
    }
    ~SelectedFont() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;
    HFONT Handle() const { return font_; }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_;
    TColor color_;
};

} // namespace

// ---- Free routines ----

TVUXStyleSource* acGlobalSource() {
    if (!gGlobalSource) {
        gGlobalSource = rtl::New<TVUXStyleSource>(nullptr);
        try {
            gGlobalSource->LoadFromResource(HInstance(), u"RUDIZODIZUREZ");
        } catch (const Exception&) {
            // A damaged default style keeps what it read; controls still draw with that.
        }
    }
    return gGlobalSource;
}

void acGlobalSourceAddListener(IVUXSkinDataListener* listener) {
    acGlobalSource()->ListenerAdd(listener);
}

TColor acGlobalSourceContentColor() {
    return acGlobalSource()->StyleContent()->GetColor(2);
}

bool acGlobalSourceRemoveListener(IVUXSkinDataListener* listener) {
    if (!gGlobalSource) return false;
    gGlobalSource->ListenerRemove(listener);
    return true;
}

void acNotifySkinDataChanged(TObject* control) {
    ComPtr<IVUXSkinDataListener> l;
    if (control && Supports(control, l)) l->SkinDataChanged();
}

void acDesignerSetModified(TPersistent* persistent) {
    (void)persistent;
}

// ---- TVUXTexture ----

ZOLV_CLASS_IMPL(TVUXTexture)

TVUXTexture::TVUXTexture(TVUXStyle* style, Integer index) : index_(index), style_(style) {
    // Made quietly: creating a texture on first use is no change of the style.
    if (!HasAncestor()) image_ = NewImage(icmDrawAndEdit);
}

TVUXTexture::~TVUXTexture() = default;

bool TVUXTexture::HasAncestor() const {
    return style_ && !style_->IsGlobal();
}

void TVUXTexture::SetOverriden(bool value) {
    if (value == GetOverriden()) return;
    if (!value && HasAncestor()) {
        image_.reset();
    } else if (!image_) {
        image_ = NewImage(icmDrawAndEdit);
        image_->SetStretchMode(mbsStretch);
    }
    SkinImageChanged(this);
}

void TVUXTexture::SkinImageChanged(TObject* sender) {
    (void)sender;
    if (!style_) return;
    acDesignerSetModified(style_->Owner());
    style_->Changed(this);
}

TVUXSkinImage* TVUXTexture::GetSkinImage() {
    if (image_) return image_.get();
    if (!style_) return nullptr;
    TVUXStyle* actual = style_->GetActualStyle();
    if (!actual || actual == style_) return nullptr;
    return actual->GetTexture(index_)->GetSkinImage();
}

void TVUXTexture::Assign(TPersistent* source) {
    if (source == this) return;
    if (auto* t = dynamic_cast<TVUXTexture*>(source)) {
        SetOverriden(t->GetOverriden());
        if (GetOverriden()) {
            if (TVUXSkinImage* img = t->GetSkinImage())
                AssignImage(img);
            else
                image_->Clear();
        }
    } else if (auto* img = dynamic_cast<TVUXSkinImage*>(source)) {
        SetOverriden(true);
        AssignImage(img);
    } else if (!source) {
        SetOverriden(true);
        image_->Clear();
    } else {
        TVUXUnknownPersistent::Assign(source);
    }
}

void TVUXTexture::DefineProperties(TFiler* filer) {
    filer->DefineBinaryProperty(u"Data", TFiler::TStreamProc(this, &TVUXTexture::DataRead),
                                TFiler::TStreamProc(this, &TVUXTexture::DataWrite), GetOverriden());
}

void TVUXTexture::DataRead(TStream* stream) {
    SetOverriden(true);
    const Int64 start = stream->Position();
    try {
        image_->LoadFromStream(*stream);
    } catch (const EVUXSkinImageException&) {
        // An editable image cannot read premultiplied pixels: take them as a draw-only image
        // (a stream that is simply bad fails again here, with the reader's error).
        stream->SetPosition(start);
        auto drawOnly = NewImage(icmDraw);
        drawOnly->LoadFromStream(*stream);
        image_ = std::move(drawOnly);
        SkinImageChanged(this);
    }
}

std::unique_ptr<TVUXSkinImage> TVUXTexture::NewImage(TVUXSkinImageCompatibilityMode mode) {
    return std::make_unique<TVUXSkinImage>([this](TVUXSkinImage*) { SkinImageChanged(nullptr); }, mode);
}

void TVUXTexture::AssignImage(TVUXSkinImage* source) {
    // An editable image takes only editable pixels; a draw-only source makes ours draw-only.
    if (source->CompatibilityMode() == icmDraw && image_->CompatibilityMode() != icmDraw) {
        image_ = NewImage(icmDraw);
        SkinImageChanged(this);
    }
    image_->Assign(source);
}

void TVUXTexture::DataWrite(TStream* stream) {
    // In the image's own form: straight pixels for an editable image, so that every texture can
    // read it back.
    if (TVUXSkinImage* img = GetSkinImage()) img->SaveToStream(*stream, icmDefault);
}

void TVUXTexture::Draw(HDC dc, const TRect& r, Integer frameIndex, Byte alpha) {
    if (TVUXSkinImage* img = GetSkinImage()) img->Draw(dc, r, frameIndex, alpha);
}

void TVUXTexture::DrawBorders(HDC dc, const TRect& r, Integer frameIndex, TVUXBorders borders) {
    TVUXSkinImage* img = GetSkinImage();
    if (!img) return;
    const TRect m = img->Margins();
    if ((borders & acAllBorders) == acAllBorders || acMarginIsEmpty(m)) {
        img->Draw(dc, r, frameIndex, 255);
        return;
    }
    const vux::graphics::SavedDC saved(dc);
    IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
    TRect q = r;
    if (!(borders & acBorder(mLeft))) q.Left -= m.Left;
    if (!(borders & acBorder(mTop))) q.Top -= m.Top;
    if (!(borders & acBorder(mRight))) q.Right += m.Right;
    if (!(borders & acBorder(mBottom))) q.Bottom += m.Bottom;
    img->Draw(dc, q, frameIndex, 255);
}

void TVUXTexture::LoadFromBitmap(const TVUXBitmap& bitmap) {
    LoadFromBitmap(bitmap, TRect(), 1, mbslHorizontal, mbsStretch);
}

void TVUXTexture::LoadFromBitmap(const TVUXBitmap& bitmap, const TRect& margins, Integer frameCount,
                                 TVUXSkinImageLayout layout, TVUXSkinImageStretch stretchMode) {
    SetOverriden(true);
    const rtl::UpdateScope update(*image_);
    image_->LoadFromBitmap(bitmap);
    image_->SetLayout(layout);
    image_->SetStretchMode(stretchMode);
    image_->SetFrameCount(frameCount);
    image_->SetMargins(margins);
}

void TVUXTexture::LoadFromBitmapFile(const UnicodeString& fileName) {
    SetOverriden(true);
    image_->LoadFromBitmapFile(fileName);
}

bool TVUXTexture::LoadFromBitmapResource(HINSTANCE module, const UnicodeString& name) {
    return LoadFromBitmapResource(module, name, TRect(), 1, mbslHorizontal, mbsStretch);
}

bool TVUXTexture::LoadFromBitmapResource(HINSTANCE module, const UnicodeString& name, const TRect& margins,
                                         Integer frameCount, TVUXSkinImageLayout layout,
                                         TVUXSkinImageStretch stretchMode) {
    SetOverriden(true);
    const rtl::UpdateScope update(*image_);
    const bool ok = image_->LoadFromBitmapResource(module, name);
    image_->SetLayout(layout);
    image_->SetStretchMode(stretchMode);
    image_->SetFrameCount(frameCount);
    image_->SetMargins(margins);
    return ok;
}

bool TVUXTexture::SaveToBitmapFile(const UnicodeString& fileName) {
    TVUXSkinImage* img = GetSkinImage();
    return img && img->SaveToBitmapFile(fileName);
}

Integer TVUXTexture::FrameCount() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->FrameCount() : 0;
}
Integer TVUXTexture::FrameHeight() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->GetFrameHeight() : 0;
}
Integer TVUXTexture::FrameWidth() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->GetFrameWidth() : 0;
}
TSize TVUXTexture::FrameSize() {
    return {FrameWidth(), FrameHeight()};
}
bool TVUXTexture::HasAlpha() {
    TVUXSkinImage* img = GetSkinImage();
    return img && img->GetHasAlpha();
}
TRect TVUXTexture::Margins() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->Margins() : TRect();
}
TRect TVUXTexture::ContentOffset() {
    TVUXSkinImage* img = GetSkinImage();
    return img ? img->ContentOffsets() : TRect();
}

// ---- TVUXStyle ----

ZOLV_PUBLISHED(TVUXStyle, rtl::Prop(u"StyleSource", &TVUXStyle::StyleSource, &TVUXStyle::SetStyleSource))

TVUXStyle::TVUXStyle(TPersistent* owner) : owner_(owner) {}

TVUXStyle::~TVUXStyle() {
    if (styleSource_) {
        if (!styleSource_->IsDestroying()) styleSource_->ListenerRemove(this);
        RemoveNotificator()->NotificationRemove(styleSource_, ComPtr<IVUXRemoveNotificationListener>(this));
        styleSource_ = nullptr;
    }
    textures_.clear();
    colors_.clear();
}

void TVUXStyle::AfterConstruction() {
    TVUXUnknownPersistent::AfterConstruction();
    if (updateCount_ > 0) --updateCount_;
    changePending_ = false;
}

void TVUXStyle::BeforeDestruction() {
    BeginUpdate();
    SetStyleSource(nullptr);
    TVUXUnknownPersistent::BeforeDestruction();
}

void TVUXStyle::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    if (changePending_) Changed(this);
}

void TVUXStyle::Changed(TObject* sender) {
    (void)sender;
    changePending_ = true;
    if (updateCount_ == 0) {
        changePending_ = false;
        SkinDataChanged();
    }
}

void TVUXStyle::SkinDataChanged() {
    ComPtr<IVUXSkinDataListener> l;
    if (owner_ && Supports(owner_, l)) l->SkinDataChanged();
    if (OnChanged) OnChanged(this);
}

TColor TVUXStyle::GetColor(Integer key) {
    if (auto it = colors_.find(key); it != colors_.end()) return it->second;
    if (IsGlobal()) return clDefault;
    TVUXStyle* actual = GetActualStyle();
    if (!actual || actual == this) return clDefault;
    return actual->GetColor(key);
}

void TVUXStyle::SetColor(Integer key, TColor value) {
    if (colors_.count(key) && value == GetColor(key)) return;
    if (value == clDefault)
        colors_.erase(key);
    else
        colors_[key] = value;
    Changed(this);
}

TVUXTexture* TVUXStyle::GetTexture(Integer key) {
    auto& slot = textures_[key];
    if (!slot) slot = std::make_unique<TVUXTexture>(this, key);
    return slot.get();
}

void TVUXStyle::SetTexture(Integer key, TVUXTexture* texture) {
    GetTexture(key)->Assign(texture);
}

TVUXStyleSource* TVUXStyle::GetActualStyleSource() {
    if (styleSource_) return styleSource_;
    ComPtr<IVUXStyleSource> s;
    if (owner_ && Supports(owner_, s)) return s->GetActualStyleSource();
    return acGlobalSource();
}

bool TVUXStyle::IsGlobal() {
    ComPtr<IVUXStyleSource> s;
    return owner_ && Supports(owner_, s) && s->IsGlobal();
}

void TVUXStyle::SetStyleSource(TVUXStyleSource* value) {
    if (value == styleSource_) return;
    // A style inside a source must not end up following that very source.
    if (auto* own = dynamic_cast<TVUXStyleSource*>(owner_))
        for (TVUXStyleSource* s = value; s; s = s->StyleSource())
            if (s == own) return;
    const ComPtr<IVUXRemoveNotificationListener> me(this);
    if (styleSource_) {
        // A source that is going has no list to leave any more.
        if (!styleSource_->IsDestroying()) styleSource_->ListenerRemove(this);
        RemoveNotificator()->NotificationRemove(styleSource_, me);
        styleSource_ = nullptr;
    }
    if (value) {
        styleSource_ = value;
        value->ListenerAdd(this);
        RemoveNotificator()->NotificationAdd(value, me);
    }
    Changed(this);
}

void TVUXStyle::Removing(TComponent* component) {
    if (component && component == styleSource_) SetStyleSource(nullptr);
}

void TVUXStyle::Assign(TPersistent* source) {
    const rtl::UpdateScope update(*this);
    DoAssign(source);
}

void TVUXStyle::DoAssign(TPersistent* source) {
    auto* s = dynamic_cast<TVUXStyle*>(source);
    if (!s || s == this) return;
    SetStyleSource(s->StyleSource());
    textures_.clear();
    for (auto& [key, texture] : s->textures_)
        SetTexture(key, texture.get());
    colors_.clear();
    for (auto& [key, color] : s->colors_)
        SetColor(key, color);
    Changed(this);
}

void TVUXStyle::Reset() {
    if (!IsGlobal()) DoReset();
}

void TVUXStyle::DoReset() {
    textures_.clear();
    colors_.clear();
    Changed(this);
}

// ---- The style classes ----

#define VUX_COLOR_PROP(Name, Key)                                                                            \
    rtl::Prop(u"" #Name, &TVUXStyle::GetColor, &TVUXStyle::SetColor)                                         \
        .Index(Key)                                                                                          \
        .Stored(&TVUXStyle::IsColorAssigned)                                                                 \
        .Type(vcl::ColorType())
#define VUX_TEXTURE_PROP(Name, Key)                                                                          \
    rtl::Prop(u"" #Name, &TVUXStyle::GetTexture, &TVUXStyle::SetTexture).Index(Key)

ZOLV_PUBLISHED(TVUXStyleBevel, VUX_COLOR_PROP(ColorBorder1, 0), VUX_COLOR_PROP(ColorBorder2, 1))
TVUXStyle* TVUXStyleBevel::GetActualStyle() {
    return GetActualStyleSource()->StyleBevel();
}

ZOLV_PUBLISHED(TVUXStyleButton, VUX_COLOR_PROP(TextColor, 0), VUX_COLOR_PROP(TextColorHover, 1),
               VUX_COLOR_PROP(TextColorPressed, 2), VUX_COLOR_PROP(TextColorDisabled, 3),
               VUX_TEXTURE_PROP(Texture, 0))
TVUXStyle* TVUXStyleButton::GetActualStyle() {
    return GetActualStyleSource()->StyleButton();
}
void TVUXStyleButton::Draw(HDC dc, const TRect& r, TVUXButtonState state, TVUXButtonPart part) {
    GetTexture(0)->Draw(dc, r, Integer(part) * 5 + Integer(state), 255);
}
void TVUXStyleButton::Draw(HDC dc, const TRect& r, TVUXButtonState state, TCheckBoxState checkState) {
    GetTexture(0)->Draw(dc, r, Integer(checkState) * 5 + Integer(state), 255);
}
TRect TVUXStyleButton::GetContentOffsets() {
    return GetTexture(0)->ContentOffset();
}
TColor TVUXStyleButton::GetTextColor(TVUXButtonState state) {
    switch (state) {
    case msbsHover:
        return GetColor(1);
    case msbsPressed:
        return GetColor(2);
    case msbsDisabled:
        return GetColor(3);
    default:
        return GetColor(0);
    }
}

ZOLV_CLASS_IMPL(TVUXStyleCheckBox)
TVUXStyle* TVUXStyleCheckBox::GetActualStyle() {
    return GetActualStyleSource()->StyleCheckBox();
}
ZOLV_CLASS_IMPL(TVUXStyleRadioBox)
TVUXStyle* TVUXStyleRadioBox::GetActualStyle() {
    return GetActualStyleSource()->StyleRadioBox();
}
ZOLV_CLASS_IMPL(TVUXStyleEditorButton)
TVUXStyle* TVUXStyleEditorButton::GetActualStyle() {
    return GetActualStyleSource()->StyleEditorButton();
}
ZOLV_CLASS_IMPL(TVUXStyleEditorButtonSpin)
TVUXStyle* TVUXStyleEditorButtonSpin::GetActualStyle() {
    return GetActualStyleSource()->StyleEditorButtonSpin();
}

// Category

ZOLV_PUBLISHED(TVUXStyleCategory,
               rtl::Prop(u"AssignedValues", &TVUXStyleCategory::AssignedValues,
                         &TVUXStyleCategory::SetAssignedValues)
                   .Default(TVUXStyleCategoryAssignedValues{}),
               VUX_COLOR_PROP(ColorBorder1, 0), VUX_COLOR_PROP(ColorBorder2, 1),
               VUX_COLOR_PROP(ColorContent1, 2), VUX_COLOR_PROP(ColorContent2, 3),
               VUX_COLOR_PROP(HeaderColorContent1, 4), VUX_COLOR_PROP(HeaderColorContent2, 5),
               rtl::Prop(u"HeaderTextAlignment", &TVUXStyleCategory::GetHeaderTextAlignment,
                         &TVUXStyleCategory::SetHeaderTextAlignment)
                   .Stored(&TVUXStyleCategory::IsHeaderTextAlignmentStored),
               rtl::Prop(u"HeaderTextFont", &TVUXStyleCategory::HeaderTextFont,
                         &TVUXStyleCategory::SetHeaderTextFont))

TVUXStyleCategory::TVUXStyleCategory(TPersistent* owner)
    : TVUXStyle(owner), headerTextFont_(std::make_unique<TVUXFont>(
                            TVUXStylePersistentGetMasterEvent(this, &TVUXStyleCategory::GetFontMaster),
                            TNotifyEvent(static_cast<TVUXStyle*>(this), &TVUXStyle::Changed))) {}

TVUXStyle* TVUXStyleCategory::GetActualStyle() {
    return GetActualStyleSource()->StyleCategory();
}

TVUXStylePersistent* TVUXStyleCategory::GetFontMaster(TObject* sender) {
    (void)sender;
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleCategory*>(GetActualStyle());
    return a && a != this ? a->HeaderTextFont() : nullptr;
}

void TVUXStyleCategory::SetAssignedValues(TVUXStyleCategoryAssignedValues value) {
    if (value == assignedValues_) return;
    assignedValues_ = value;
    Changed(this);
}

TAlignment TVUXStyleCategory::GetHeaderTextAlignment() {
    if (IsHeaderTextAlignmentStored()) return headerTextAlignment_;
    auto* a = dynamic_cast<TVUXStyleCategory*>(GetActualStyle());
    return a && a != this ? a->GetHeaderTextAlignment() : headerTextAlignment_;
}

void TVUXStyleCategory::SetHeaderTextAlignment(TAlignment value) {
    if (!assignedValues_.Contains(cavHeaderTextAlignment)) {
        assignedValues_.Include(cavHeaderTextAlignment);
        Changed(this);
    }
    if (headerTextAlignment_ != value) {
        headerTextAlignment_ = value;
        Changed(this);
    }
}

void TVUXStyleCategory::SetHeaderTextFont(TVUXFont* font) {
    headerTextFont_->Assign(font);
}

void TVUXStyleCategory::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    if (auto* c = dynamic_cast<TVUXStyleCategory*>(source); c && c != this) {
        SetHeaderTextAlignment(c->GetHeaderTextAlignment());
        SetHeaderTextFont(c->HeaderTextFont());
        SetAssignedValues(c->AssignedValues());
    }
}

void TVUXStyleCategory::DoReset() {
    TVUXStyle::DoReset();
    headerTextAlignment_ = taLeftJustify;
    headerTextFont_->Reset();
    SetAssignedValues({});
}

void TVUXStyleCategory::DrawContent(HDC dc, const TRect& r) {
    acDrawGradient(dc, r, GetColor(2), GetColor(3));
    acDrawComplexFrame(dc, r, GetColor(0), GetColor(1),
                       acBorder(mLeft) | acBorder(mRight) | acBorder(mBottom));
}

void TVUXStyleCategory::DrawHeader(HDC dc, const TRect& r) {
    acDrawGradient(dc, r, GetColor(4), GetColor(5));
    acDrawFrame(dc, r, GetColor(0));
}

void TVUXStyleCategory::DrawHeaderText(HDC dc, const TRect& r, UnicodeStringView text) {
    const SelectedFont font(dc, headerTextFont_.get());
    WideTextDraw(dc, text, acRectInflate(r, -4, 0), GetHeaderTextAlignment(), taVerticalCenter, false);
}

// Content

ZOLV_PUBLISHED(TVUXStyleContent, VUX_COLOR_PROP(ColorBorder1, 0), VUX_COLOR_PROP(ColorBorder2, 1),
               VUX_COLOR_PROP(ColorContent1, 2), VUX_COLOR_PROP(ColorContent2, 3),
               VUX_COLOR_PROP(ColorGroupHeaderText, 4), VUX_COLOR_PROP(ColorText, 5),
               VUX_COLOR_PROP(ColorTextDisabled, 6))
TVUXStyle* TVUXStyleContent::GetActualStyle() {
    return GetActualStyleSource()->StyleContent();
}
void TVUXStyleContent::DrawBorder(HDC dc, const TRect& r, TVUXBorders borders) {
    acDrawFrameEx(dc, r, GetColor(0), borders);
    acDrawFrameEx(dc, acRectContent(r, TRect(1, 1, 1, 1), borders, true), GetColor(1), borders);
}
void TVUXStyleContent::DrawContent(HDC dc, const TRect& r) {
    acDrawGradient(dc, r, GetColor(2), GetColor(3));
}

ZOLV_PUBLISHED(TVUXStyleEditor, VUX_COLOR_PROP(ColorBorder, 0), VUX_COLOR_PROP(ColorContent, 1),
               VUX_COLOR_PROP(ColorContentDisabled, 2), VUX_COLOR_PROP(ColorText, 3),
               VUX_COLOR_PROP(ColorTextDisabled, 4))
TVUXStyle* TVUXStyleEditor::GetActualStyle() {
    return GetActualStyleSource()->StyleEditor();
}

// Hint

ZOLV_PUBLISHED(TVUXStyleHint, VUX_COLOR_PROP(ColorBorder, 0), VUX_COLOR_PROP(ColorContent1, 1),
               VUX_COLOR_PROP(ColorContent2, 2), VUX_COLOR_PROP(ColorText, 3))
TVUXStyle* TVUXStyleHint::GetActualStyle() {
    return GetActualStyleSource()->StyleHint();
}

void TVUXStyleHint::Draw(HDC dc, const TRect& r) {
    acDrawGradient(dc, r, GetColor(1), GetColor(2));
    const TColor border = GetColor(0);
    if (RoundRadius <= 0) {
        acDrawFrame(dc, r, border);
        return;
    }
    if (border == clNone || border == clDefault) return;
    HPEN pen = CreatePen(PS_SOLID, 1, ColorToRGB(border));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    RoundRect(dc, r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1, 6, 6);
    RoundRect(dc, r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1, 3, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
}

HRGN TVUXStyleHint::CreateRegion(const TRect& r) {
    if (RoundRadius <= 0) return nullptr;
    return CreateRoundRectRgn(r.Left + 1, r.Top + 1, r.Right, r.Bottom, RoundRadius, RoundRadius);
}

ZOLV_PUBLISHED(TVUXStyleLabel, VUX_COLOR_PROP(ColorHyperText, 0), VUX_COLOR_PROP(ColorLine1, 1),
               VUX_COLOR_PROP(ColorLine2, 2), VUX_COLOR_PROP(ColorShadow, 3), VUX_COLOR_PROP(ColorText, 4),
               VUX_COLOR_PROP(ColorTextDisabled, 5))
TVUXStyle* TVUXStyleLabel::GetActualStyle() {
    return GetActualStyleSource()->StyleLabel();
}

// Menu

ZOLV_PUBLISHED(TVUXStyleMenu, VUX_COLOR_PROP(ColorBorder1, 0), VUX_COLOR_PROP(ColorBorder2, 1),
               rtl::Prop(u"Borders", &TVUXStyleMenu::Borders, &TVUXStyleMenu::SetBorders),
               rtl::Prop(u"Font", &TVUXStyleMenu::GetFont, &TVUXStyleMenu::SetFont).Index(0),
               rtl::Prop(u"FontDisabled", &TVUXStyleMenu::GetFont, &TVUXStyleMenu::SetFont).Index(1),
               rtl::Prop(u"FontSelected", &TVUXStyleMenu::GetFont, &TVUXStyleMenu::SetFont).Index(2),
               VUX_TEXTURE_PROP(Texture, 0), VUX_TEXTURE_PROP(TextureGutter, 1),
               VUX_TEXTURE_PROP(TextureSeparator, 2))

TVUXStyleMenu::TVUXStyleMenu(TPersistent* owner) : TVUXStyle(owner) {
    const TVUXStylePersistentGetMasterEvent master(this, &TVUXStyleMenu::GetMaster);
    const TNotifyEvent changed(static_cast<TVUXStyle*>(this), &TVUXStyle::Changed);
    borders_ = std::make_unique<TVUXMargins>(TRect(2, 2, 2, 2), master, changed);
    for (Integer i = 0; i < 3; ++i) {
        fonts_[i] = std::make_unique<TVUXFont>(master, changed);
        fonts_[i]->Index = i;
    }
}

TVUXStyle* TVUXStyleMenu::GetActualStyle() {
    return GetActualStyleSource()->StylePopup();
}

TVUXStylePersistent* TVUXStyleMenu::GetMaster(TObject* sender) {
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleMenu*>(GetActualStyle());
    if (!a || a == this) return nullptr;
    if (sender == borders_.get()) return a->Borders();
    auto* p = dynamic_cast<TVUXStylePersistent*>(sender);
    return a->GetFont(p ? p->Index : 0);
}

void TVUXStyleMenu::SetBorders(TVUXMargins* margins) {
    borders_->Assign(margins);
}

void TVUXStyleMenu::SetFont(Integer index, TVUXFont* font) {
    GetFont(index)->Assign(font);
}

// A menu drawn without textures (a style source that gives none) still needs rows to click:
// they are as high as the text needs and the gutter is square enough for a mark or glyph.
// At a popup scale above 1 the textures (which stretch) are at least as big as the scaled font
// needs: a skin's own come scaled already, the default ones at 1.
Integer TVUXStyleMenu::GetItemGutterWidth() {
    const Integer scale = vuxPopupScale(), fitting = GetItemHeight() + 5 * scale;
    if (!HasTexture(1)) return fitting;
    return scale > 1 ? std::max(GetTexture(1)->FrameWidth(), fitting) : GetTexture(1)->FrameWidth();
}
Integer TVUXStyleMenu::GetItemHeight() {
    const Integer scale = vuxPopupScale();
    const Integer fitting = std::max<Integer>(20 * scale, (std::abs(GetFont(0)->GetHeight()) + 8) * scale);
    if (!HasTexture(0)) return fitting;
    return scale > 1 ? std::max(GetTexture(0)->FrameHeight(), fitting) : GetTexture(0)->FrameHeight();
}
Integer TVUXStyleMenu::GetSeparatorHeight() {
    const Integer scale = vuxPopupScale();
    if (!HasTexture(2)) return 5 * scale;
    return scale > 1 ? std::max(GetTexture(2)->FrameHeight(), 5 * scale) : GetTexture(2)->FrameHeight();
}

bool TVUXStyleMenu::HasTexture(Integer key) {
    return !GetTexture(key)->Empty();
}

TColor TVUXStyleMenu::GetBackgroundColor() {
    const TColor c1 = GetColor(0), c2 = GetColor(1);
    return c2 == clNone ? c1 : c2;
}

HFONT TVUXStyleMenu::AssignFontParams(HDC dc, bool selected, bool isDefault, bool enabled) {
    TVUXFont font;
    font.Assign(!enabled ? GetFont(1) : selected ? GetFont(2) : GetFont(0));
    font.SetHeight(font.GetHeight() * vuxPopupScale());
    if (isDefault) {
        TFontStyles s = font.GetStyle();
        s.Include(fsBold);
        font.SetStyle(s);
    }
    HFONT h = font.CreateHandle();
    SelectObject(dc, h);
    SetTextColor(dc, ColorToRGB(font.GetColor()));
    SetBkMode(dc, TRANSPARENT);
    return h;
}

void TVUXStyleMenu::DrawBackground(HDC dc, const TRect& r, bool selected) {
    // Texture frames may be transparent (the default item frame is): they lie on the menu's own
    // colour, never on whatever the window's buffer held.
    acFillRect(dc, r, GetBackgroundColor());
    const Integer gutter = GetItemGutterWidth();
    GetTexture(1)->Draw(dc, TRect(r.Left, r.Top, r.Left + gutter, r.Bottom), selected ? 1 : 0);
    if (HasTexture(0)) {
        GetTexture(0)->Draw(dc, TRect(r.Left + gutter, r.Top, r.Right, r.Bottom), selected ? 1 : 0);
    } else if (selected) {
        // Without a texture the selection is drawn from the style's two colours.
        TColor fill = GetBackgroundColor();
        PixelFilterAlphaBlend(fill, GetColor(0), 64);
        const TRect row(r.Left + 1, r.Top, r.Right - 1, r.Bottom);
        acFillRect(dc, row, fill);
        acDrawFrame(dc, row, GetColor(0));
    }
}

void TVUXStyleMenu::DrawBorder(HDC dc, const TRect& r) {
    acFillRect(dc, r, GetBackgroundColor());
    acDrawFrame(dc, r, GetColor(0));
}

void TVUXStyleMenu::DrawMark(HDC dc, const TRect& r, bool radioItem, bool selected) {
    const Integer gutter = GetItemGutterWidth();
    const Integer f = 2 + 2 * Integer(radioItem) + Integer(selected);
    if (GetTexture(1)->FrameCount() > f) {
        GetTexture(1)->Draw(dc, TRect(r.Left, r.Top, r.Left + gutter, r.Bottom), f);
        return;
    }
    const TColor color = GetFont(0)->GetColor();
    const Integer x0 = (r.Left + gutter - 14) / 2, y0 = (r.Top + r.Bottom - 14) / 2;
    if (radioItem) {
        HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, x0 + 3, y0 + 3, x0 + 11, y0 + 11);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
        return;
    }
    for (Integer i = 0; i < 3; ++i)
        acFillRect(dc, TRect(x0 + 3 + i, y0 + 5 + i, x0 + 4 + i, y0 + 9 + i), color);
    for (Integer i = 0; i < 5; ++i)
        acFillRect(dc, TRect(x0 + 6 + i, y0 + 7 - i, x0 + 7 + i, y0 + 11 - i), color);
}

void TVUXStyleMenu::DrawSeparator(HDC dc, const TRect& r) {
    acFillRect(dc, r, GetBackgroundColor());
    if (HasTexture(2)) {
        GetTexture(2)->Draw(dc, r, 0);
        return;
    }
    const Integer scale = vuxPopupScale();
    const Integer y = (r.Top + r.Bottom) / 2 - (scale - 1) / 2;
    acFillRect(dc, TRect(r.Left + GetItemGutterWidth() + 4 * scale, y, r.Right - 4 * scale, y + scale),
               GetColor(0));
}

void TVUXStyleMenu::DrawText(HDC dc, const TRect& r, UnicodeStringView text, UnicodeStringView shortCutText,
                             bool selected, bool isDefault, bool enabled) {
    const Integer pad = 4 * vuxPopupScale();
    TRect t(r.Left + GetItemGutterWidth() + pad, r.Top, r.Right - pad, r.Bottom);
    HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
    HFONT font = AssignFontParams(dc, selected, isDefault, enabled);
    constexpr UINT kFlags = 0x108124; // single line, vertically centred, end ellipsis, no clip, no prefix
    WideTextDraw(dc, font, text, t, kFlags);
    if (!shortCutText.empty()) WideTextDraw(dc, font, shortCutText, t, kFlags | 2);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

void TVUXStyleMenu::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    if (auto* m = dynamic_cast<TVUXStyleMenu*>(source); m && m != this) {
        SetBorders(m->Borders());
        for (Integer i = 0; i < 3; ++i)
            SetFont(i, m->GetFont(i));
    }
}

void TVUXStyleMenu::DoReset() {
    TVUXStyle::DoReset();
    borders_->SetAssignedValues({});
    for (auto& f : fonts_)
        f->Reset();
}

// Progress

ZOLV_PUBLISHED(TVUXStyleProgress, VUX_TEXTURE_PROP(Texture, 0))
TVUXStyle* TVUXStyleProgress::GetActualStyle() {
    return GetActualStyleSource()->StyleProgress();
}
void TVUXStyleProgress::DrawBackground(HDC dc, const TRect& r, bool enabled) {
    GetTexture(0)->Draw(dc, r, enabled ? 0 : 2);
}
void TVUXStyleProgress::DrawProgress(HDC dc, const TRect& r) {
    GetTexture(0)->Draw(dc, r, 1);
}

ZOLV_PUBLISHED(TVUXStyleProgressBox, VUX_COLOR_PROP(ColorBorder1, 0), VUX_COLOR_PROP(ColorBorder2, 1),
               VUX_COLOR_PROP(ColorContent, 2), VUX_COLOR_PROP(ColorCover, 3), VUX_COLOR_PROP(ColorText, 4))
TVUXStyle* TVUXStyleProgressBox::GetActualStyle() {
    return GetActualStyleSource()->StyleProgressBox();
}
void TVUXStyleProgressBox::Draw(HDC dc, const TRect& r) {
    acFillRect(dc, r, GetColor(2));
    acDrawComplexFrame(dc, r, GetColor(0), GetColor(1), acAllBorders);
}

// Scroll bar

ZOLV_PUBLISHED(TVUXStyleScrollBar, VUX_TEXTURE_PROP(TextureBackground, 0), VUX_TEXTURE_PROP(TextureThumb, 1),
               VUX_TEXTURE_PROP(TextureButtons, 2))
TVUXStyle* TVUXStyleScrollBar::GetActualStyle() {
    return GetActualStyleSource()->StyleScrollBar();
}
void TVUXStyleScrollBar::DrawBackground(HDC dc, const TRect& r) {
    GetTexture(0)->Draw(dc, r, 0);
}
void TVUXStyleScrollBar::DrawPart(HDC dc, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state,
                                  bool vertical) {
    const Integer v = vertical ? 1 : 0, s = Integer(state);
    switch (part) {
    case sbpLineUp:
        GetTexture(2)->Draw(dc, r, v * 8 + s);
        break;
    case sbpLineDown:
        GetTexture(2)->Draw(dc, r, v * 8 + 4 + s);
        break;
    case sbpThumbnail:
        GetTexture(1)->Draw(dc, r, v * 4 + s);
        break;
    default:
        break;
    }
}
void TVUXStyleScrollBar::DrawSizeGripArea(HDC dc, const TRect& r) {
    if (!acRectIsEmpty(r)) GetTexture(0)->DrawBorders(dc, r, 0, 0);
}

// Slider

ZOLV_PUBLISHED(TVUXStyleSlider, VUX_COLOR_PROP(ColorMark, 0), VUX_COLOR_PROP(ColorMarkDisabled, 1),
               VUX_TEXTURE_PROP(Texture, 0), VUX_TEXTURE_PROP(TextureThumb, 1))
TVUXStyle* TVUXStyleSlider::GetActualStyle() {
    return GetActualStyleSource()->StyleSlider();
}
void TVUXStyleSlider::Draw(HDC dc, const TRect& r, bool enabled) {
    GetTexture(0)->Draw(dc, r, enabled ? 1 : 0);
}
void TVUXStyleSlider::DrawThumb(HDC dc, const TRect& r, TVUXButtonState state) {
    GetTexture(1)->Draw(dc, r, Integer(state));
}

// Table

#define VUX_TABLE_PROPS                                                                                      \
    VUX_COLOR_PROP(ColorCell, 0), VUX_COLOR_PROP(ColorGroupHeader, 1),                                       \
        VUX_COLOR_PROP(ColorGroupHeaderBorder, 2), VUX_COLOR_PROP(ColorIncSearch, 3),                        \
        VUX_COLOR_PROP(ColorIncSearchText, 4), VUX_COLOR_PROP(ColorRow1, 5), VUX_COLOR_PROP(ColorRow2, 6),   \
        VUX_COLOR_PROP(ColorRowHovered, 7), VUX_COLOR_PROP(ColorRowHoveredText, 8),                          \
        VUX_COLOR_PROP(ColorRowSelected, 9), VUX_COLOR_PROP(ColorRowSelectedText, 10),                       \
        VUX_COLOR_PROP(ColorSelectionRect, 11), VUX_COLOR_PROP(ColorRowSelectedFocused, 12),                 \
        VUX_COLOR_PROP(ColorRowSelectedTextFocused, 13),                                                     \
        rtl::Prop(u"GroupHeaderFont", &TVUXStyleTable::GroupHeaderFont,                                      \
                  &TVUXStyleTable::SetGroupHeaderFont),                                                      \
        rtl::Prop(u"HeaderFont", &TVUXStyleTable::HeaderFont, &TVUXStyleTable::SetHeaderFont),               \
        VUX_TEXTURE_PROP(Header, 0), VUX_TEXTURE_PROP(HeaderSortingArrow, 1)

ZOLV_PUBLISHED(TVUXStyleTable, VUX_TABLE_PROPS)

TVUXStyleTable::TVUXStyleTable(TPersistent* owner)
    : TVUXStyle(owner),
      groupHeaderFont_(std::make_unique<TVUXFont>(
          TVUXStylePersistentGetMasterEvent(this, &TVUXStyleTable::GetGroupHeaderFontMaster),
          TNotifyEvent(static_cast<TVUXStyle*>(this), &TVUXStyle::Changed))),
      headerFont_(std::make_unique<TVUXFont>(
          TVUXStylePersistentGetMasterEvent(this, &TVUXStyleTable::GetHeaderFontMaster),
          TNotifyEvent(static_cast<TVUXStyle*>(this), &TVUXStyle::Changed))) {}

TVUXStyle* TVUXStyleTable::GetActualStyle() {
    return GetActualStyleSource()->StyleTable();
}

TVUXStylePersistent* TVUXStyleTable::GetGroupHeaderFontMaster(TObject*) {
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleTable*>(GetActualStyle());
    return a && a != this ? a->GroupHeaderFont() : nullptr;
}

TVUXStylePersistent* TVUXStyleTable::GetHeaderFontMaster(TObject*) {
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleTable*>(GetActualStyle());
    return a && a != this ? a->HeaderFont() : nullptr;
}

void TVUXStyleTable::DrawHeader(HDC dc, const TRect& r, TVUXBorders borders) {
    GetTexture(0)->DrawBorders(dc, r, 0, borders);
}

void TVUXStyleTable::DrawGroupHeader(HDC dc, const TRect& r, TVUXBorders borders) {
    acFillRect(dc, r, GetColor(1));
    acDrawFrameEx(dc, r, GetColor(2), borders);
}

void TVUXStyleTable::DrawHeaderSortingArrow(HDC dc, const TRect& r, bool ascending, bool enabled) {
    GetTexture(1)->Draw(dc, r, 2 * Integer(ascending) + Integer(enabled));
}

TColor TVUXStyleTable::GetColorRowSelected(bool focused) {
    if (focused)
        if (const TColor c = GetColor(12); c != clDefault) return c;
    return GetColor(9);
}

TColor TVUXStyleTable::GetColorRowSelectedText(bool focused) {
    if (focused)
        if (const TColor c = GetColor(13); c != clDefault) return c;
    return GetColor(10);
}

void TVUXStyleTable::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    if (auto* t = dynamic_cast<TVUXStyleTable*>(source); t && t != this) {
        SetHeaderFont(t->HeaderFont());
        SetGroupHeaderFont(t->GroupHeaderFont());
    }
}

void TVUXStyleTable::DoReset() {
    TVUXStyle::DoReset();
    headerFont_->Reset();
    groupHeaderFont_->Reset();
}

ZOLV_PUBLISHED(TVUXStyleTreeList, VUX_TABLE_PROPS, VUX_TEXTURE_PROP(ButtonExpandGroup, 2),
               VUX_TEXTURE_PROP(ButtonExpandNode, 3))
TVUXStyle* TVUXStyleTreeList::GetActualStyle() {
    return GetActualStyleSource()->StyleTreeList();
}

ZOLV_PUBLISHED(TVUXStyleTree, VUX_COLOR_PROP(ColorSelection, 0), VUX_COLOR_PROP(ColorTreeLine, 1),
               VUX_TEXTURE_PROP(ButtonAddSubNode, 0), VUX_TEXTURE_PROP(ButtonExpand, 1))
TVUXStyle* TVUXStyleTree::GetActualStyle() {
    return GetActualStyleSource()->StyleTree();
}

// Tab control

ZOLV_PUBLISHED(TVUXStyleTabControl, VUX_COLOR_PROP(ColorBorder, 0), VUX_COLOR_PROP(ColorContent, 1),
               rtl::Prop(u"HeaderFont", &TVUXStyleTabControl::HeaderFont, &TVUXStyleTabControl::SetFont),
               rtl::Prop(u"HeaderFontActive", &TVUXStyleTabControl::HeaderFontActive,
                         &TVUXStyleTabControl::SetFontActive),
               VUX_TEXTURE_PROP(HeaderTexture, 0))

TVUXStyleTabControl::TVUXStyleTabControl(TPersistent* owner)
    : TVUXStyle(owner), headerFont_(std::make_unique<TVUXFont>(
                            TVUXStylePersistentGetMasterEvent(this, &TVUXStyleTabControl::GetFontMaster),
                            TNotifyEvent(static_cast<TVUXStyle*>(this), &TVUXStyle::Changed))),
      headerFontActive_(std::make_unique<TVUXFont>(
          TVUXStylePersistentGetMasterEvent(this, &TVUXStyleTabControl::GetFontActiveMaster),
          TNotifyEvent(static_cast<TVUXStyle*>(this), &TVUXStyle::Changed))) {}

TVUXStyle* TVUXStyleTabControl::GetActualStyle() {
    return GetActualStyleSource()->StyleTabControl();
}

TVUXStylePersistent* TVUXStyleTabControl::GetFontMaster(TObject*) {
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleTabControl*>(GetActualStyle());
    return a && a != this ? a->HeaderFont() : nullptr;
}

TVUXStylePersistent* TVUXStyleTabControl::GetFontActiveMaster(TObject*) {
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleTabControl*>(GetActualStyle());
    return a && a != this ? a->HeaderFontActive() : nullptr;
}

void TVUXStyleTabControl::Draw(HDC dc, const TRect& r, bool active, TVUXTabsStyle tabsStyle) {
    GetTexture(0)->Draw(dc, r, 2 * Integer(tabsStyle) + Integer(active));
}

void TVUXStyleTabControl::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    if (auto* t = dynamic_cast<TVUXStyleTabControl*>(source); t && t != this) {
        SetFont(t->HeaderFont());
        SetFontActive(t->HeaderFontActive());
    }
}

void TVUXStyleTabControl::DoReset() {
    TVUXStyle::DoReset();
    headerFont_->Reset();
    headerFontActive_->Reset();
}

// ---- TVUXStyleSource ----

#define VUX_SOURCE_PROP(Name) rtl::Prop(u"" #Name, &TVUXStyleSource::Name, &TVUXStyleSource::Set##Name)

ZOLV_PUBLISHED(TVUXStyleSource, VUX_SOURCE_PROP(StyleBevel), VUX_SOURCE_PROP(StyleButton),
               VUX_SOURCE_PROP(StyleCategory), VUX_SOURCE_PROP(StyleCheckBox), VUX_SOURCE_PROP(StyleContent),
               VUX_SOURCE_PROP(StyleEditor), VUX_SOURCE_PROP(StyleEditorButton),
               VUX_SOURCE_PROP(StyleEditorButtonSpin), VUX_SOURCE_PROP(StyleHint),
               VUX_SOURCE_PROP(StyleLabel), VUX_SOURCE_PROP(StylePopup), VUX_SOURCE_PROP(StyleProgress),
               VUX_SOURCE_PROP(StyleProgressBox), VUX_SOURCE_PROP(StyleRadioBox),
               VUX_SOURCE_PROP(StyleScrollBar), VUX_SOURCE_PROP(StyleSlider), VUX_SOURCE_PROP(StyleSource),
               VUX_SOURCE_PROP(StyleTable), VUX_SOURCE_PROP(StyleTabControl), VUX_SOURCE_PROP(StyleTree),
               VUX_SOURCE_PROP(StyleTreeList))
ZOLV_REGISTER_CLASS(TVUXStyleSource)

template <class S> void TVUXStyleSource::StyleDeleter<S>::operator()(S* s) const {
    rtl::Free(s);
}

TVUXStyleSource::TVUXStyleSource(TComponent* owner) : TComponent(owner) {
    StyleBevel_.reset(CreateStyleBevel());
    StyleButton_.reset(CreateStyleButton());
    StyleCategory_.reset(CreateStyleCategory());
    StyleCheckBox_.reset(CreateStyleCheckBox());
    StyleContent_.reset(CreateStyleContent());
    StyleEditor_.reset(CreateStyleEditor());
    StyleEditorButton_.reset(CreateStyleEditorButton());
    StyleEditorButtonSpin_.reset(CreateStyleEditorButtonSpin());
    StyleHint_.reset(CreateStyleHint());
    StyleLabel_.reset(CreateStyleLabel());
    StylePopup_.reset(CreateStylePopup());
    StyleProgress_.reset(CreateStyleProgress());
    StyleProgressBox_.reset(CreateStyleProgressBox());
    StyleRadioBox_.reset(CreateStyleRadioBox());
    StyleScrollBar_.reset(CreateStyleScrollBar());
    StyleSlider_.reset(CreateStyleSlider());
    StyleTable_.reset(CreateStyleTable());
    StyleTabControl_.reset(CreateStyleTabControl());
    StyleTree_.reset(CreateStyleTree());
    StyleTreeList_.reset(CreateStyleTreeList());
}

void TVUXStyleSource::AfterConstruction() {
    TComponent::AfterConstruction();
}

TVUXStyleSource::~TVUXStyleSource() {
    Destroying(); // callbacks during the teardown see a source that is going
    SetStyleSource(nullptr);
    listeners_.reset();
    StyleTreeList_.reset();
    StyleTree_.reset();
    StyleTabControl_.reset();
    StyleTable_.reset();
    StyleSlider_.reset();
    StyleScrollBar_.reset();
    StyleRadioBox_.reset();
    StyleProgressBox_.reset();
    StyleProgress_.reset();
    StylePopup_.reset();
    StyleLabel_.reset();
    StyleHint_.reset();
    StyleEditorButtonSpin_.reset();
    StyleEditorButton_.reset();
    StyleEditor_.reset();
    StyleContent_.reset();
    StyleCheckBox_.reset();
    StyleCategory_.reset();
    StyleButton_.reset();
    StyleBevel_.reset();
}

std::vector<TVUXStyle*> TVUXStyleSource::Styles() const {
    return {StyleBevel_.get(),        StyleButton_.get(),
            StyleCategory_.get(),     StyleCheckBox_.get(),
            StyleContent_.get(),      StyleEditor_.get(),
            StyleEditorButton_.get(), StyleEditorButtonSpin_.get(),
            StyleHint_.get(),         StyleLabel_.get(),
            StylePopup_.get(),        StyleProgress_.get(),
            StyleProgressBox_.get(),  StyleRadioBox_.get(),
            StyleScrollBar_.get(),    StyleSlider_.get(),
            StyleTable_.get(),        StyleTabControl_.get(),
            StyleTree_.get(),         StyleTreeList_.get()};
}

void TVUXStyleSource::Assign(TPersistent* source) {
    auto* s = dynamic_cast<TVUXStyleSource*>(source);
    if (!s || s == this) return;
    const auto mine = Styles(), theirs = s->Styles();
    for (size_t i = 0; i < 16; ++i)
        mine[i]->Assign(theirs[i]);
    SetStyleSource(s->StyleSource());
    for (size_t i = 16; i < mine.size(); ++i)
        mine[i]->Assign(theirs[i]);
}

void TVUXStyleSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove || !component) return;
    if (component == styleSource_) SetStyleSource(nullptr);
    for (TVUXStyle* style : Styles())
        if (style && style->StyleSource() == component) style->SetStyleSource(nullptr);
}

void TVUXStyleSource::ListenerAdd(IVUXSkinDataListener* listener) {
    if (!listener) return;
    if (!listeners_) listeners_ = std::make_unique<std::vector<IVUXSkinDataListener*>>();
    listeners_->push_back(listener);
}

void TVUXStyleSource::ListenerRemove(IVUXSkinDataListener* listener) {
    if (!listeners_) return;
    auto it = std::find(listeners_->begin(), listeners_->end(), listener);
    if (it == listeners_->end()) return;
    listeners_->erase(it);
    if (listeners_->empty()) listeners_.reset();
}

void TVUXStyleSource::SkinDataChanged() {
    if (!listeners_ || IsDestroying()) return;
    const size_t count = listeners_->size();
    for (size_t i = 0; i < count && listeners_ && i < listeners_->size(); ++i)
        (*listeners_)[i]->SkinDataChanged();
}

TVUXStyleSource* TVUXStyleSource::GetActualStyleSource() {
    return styleSource_ ? styleSource_ : acGlobalSource();
}

bool TVUXStyleSource::IsGlobal() {
    return this == gGlobalSource;
}

void TVUXStyleSource::SetStyleSource(TVUXStyleSource* source) {
    if (source == styleSource_) return;
    for (TVUXStyleSource* s = source; s; s = s->StyleSource())
        if (s == this) return; // would follow itself
    if (styleSource_) {
        if (!styleSource_->IsDestroying()) {
            styleSource_->ListenerRemove(this);
            styleSource_->RemoveFreeNotification(this);
        }
        styleSource_ = nullptr;
    }
    if (source) {
        styleSource_ = source;
        source->FreeNotification(this);
        source->ListenerAdd(this);
    }
    SkinDataChanged();
}

void TVUXStyleSource::LoadFromStream(TStream& stream) {
    TReader reader(stream);
    reader.ReadRootComponent(this);
}

void TVUXStyleSource::LoadFromFile(const UnicodeString& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TVUXStyleSource::LoadFromResource(HINSTANCE module, const UnicodeString& resourceName) {
    TResourceStream res(module, resourceName, rtl::ResourceId(Word(10))); // RT_RCDATA
    LoadFromStream(res);
}

void TVUXStyleSource::SaveToStream(TStream& stream) {
    TWriter writer(stream);
    writer.WriteRootComponent(this);
}

void TVUXStyleSource::SaveToFile(const UnicodeString& fileName) {
    TBytesStream bytes;
    SaveToStream(bytes);
    win::AtomicFileWriter out(fileName);
    if (!out.IsOpen() || !out.Write(bytes.Bytes().data(), bytes.Bytes().size()) || !out.Commit())
        throw EFCreateError(u"Cannot create file \"" + fileName + u"\"");
}

namespace {
Integer gPopupScale = 1;
} // namespace

Integer vuxPopupScale() {
    return gPopupScale;
}

void vuxSetPopupScale(Integer scale) {
    gPopupScale = scale > 1 ? scale : 1;
}
