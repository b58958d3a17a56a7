// The style classes: one per kind of control (bevel, button, category, editor, menu, scroll
// bar, table, tab control, ...), with their published colours and textures.

#include "runtime/controls/VUX.Styles.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Filer.h"
#include "runtime/controls/VUX.Graphics.Internal.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A font made from a style font, selected for the length of a scope with its colour.
class SelectedFont {
public:
    // A style that is already bold, or a call without addBold, takes the plain branch. The bold
    // branch works on a private copy, so the shared style font stays as it is and raises no change
    // notification.
    SelectedFont(HDC dc, TVUXFont* font, bool addBold = false) : dc_(dc) {
        TFontStyles style = font->GetStyle();
        if (addBold && !style.Contains(fsBold)) {
            TVUXFont bold;
            bold.Assign(font);
            // SetStyle marks the style as assigned on the copy, so the handle is built with the
            // bold style whatever mask Assign brought along.
            style.Include(fsBold);
            bold.SetStyle(style);
            font_ = bold.CreateHandle();
            color_ = bold.GetColor();
        } else {
            font_ = font->CreateHandle();
            color_ = font->GetColor();
        }
        // The previous font is kept for the destructor; the colour comes from the same font as the
        // handle, so both always match.
        old_ = SelectObject(dc, font_);
        SetTextColor(dc, ColorToRGB(color_));
        SetBkMode(dc, TRANSPARENT);
    }
    // GDI objects must not be deleted while selected, so the old font goes back into the DC first.
    // Text colour and background mode are left as the constructor set them.
    ~SelectedFont() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    // A copy would own the same HFONT and delete it a second time, so copying is ruled out.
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

// ---- The style classes ----

#define VUX_COLOR_PROP(Name, Key)                                                                            \
    rtl::Prop(u"" #Name, &TVUXStyle::GetColor, &TVUXStyle::SetColor)                                         \
        .Index(Key)                                                                                          \
        .Stored(&TVUXStyle::IsColorAssigned)                                                                 \
        .Type(vcl::ColorType())
// Key is the index handed to the shared getter and setter. Colours and textures count separately,
// so colour 0 and texture 0 can stand side by side in one class, as in TVUXStyleButton.
#define VUX_TEXTURE_PROP(Name, Key)                                                                          \
    rtl::Prop(u"" #Name, &TVUXStyle::GetTexture, &TVUXStyle::SetTexture).Index(Key)

ZOLV_PUBLISHED(TVUXStyleBevel, VUX_COLOR_PROP(ColorBorder1, 0), VUX_COLOR_PROP(ColorBorder2, 1))
TVUXStyle* TVUXStyleBevel::GetActualStyle() {
    // The classes here follow one pattern: the actual source is asked for its style of the same
    // kind. The result can be this very object, which is why code that inherits from it compares
    // it with this first.
    return GetActualStyleSource()->StyleBevel();
}

ZOLV_PUBLISHED(TVUXStyleButton, VUX_COLOR_PROP(TextColor, 0), VUX_COLOR_PROP(TextColorHover, 1),
               VUX_COLOR_PROP(TextColorPressed, 2), VUX_COLOR_PROP(TextColorDisabled, 3),
               VUX_TEXTURE_PROP(Texture, 0))
TVUXStyle* TVUXStyleButton::GetActualStyle() {
    return GetActualStyleSource()->StyleButton();
}
void TVUXStyleButton::Draw(HDC dc, const TRect& r, TVUXButtonState state, TVUXButtonPart part) {
    // The texture holds five frames per part, one for each state, part after part. Part ordinal 1
    // with state ordinal 2 gives frame 1 * 5 + 2 = 7.
    GetTexture(0)->Draw(dc, r, Integer(part) * 5 + Integer(state), 255);
}
void TVUXStyleButton::Draw(HDC dc, const TRect& r, TVUXButtonState state, TCheckBoxState checkState) {
    // Same layout with the check state in the place of the part: check state ordinal 2 with state
    // ordinal 1 is frame 2 * 5 + 1 = 11. A new button state would shift the frames of both
    // overloads.
    GetTexture(0)->Draw(dc, r, Integer(checkState) * 5 + Integer(state), 255);
}
TRect TVUXStyleButton::GetContentOffsets() {
    return GetTexture(0)->ContentOffset();
}
// The indices are the colour keys published above. A state without a colour of its own falls
// through to key 0, the normal text colour.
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

// This class and the three after it register without a property list here; in this code they
// differ only in which style they ask the source for.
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

// headerTextFont_ calls this whenever it needs a value that it does not hold itself. Null ends the
// chain: for a global style, for an actual style of another class, and for this object itself,
// where the font would otherwise ask itself without end.
TVUXStylePersistent* TVUXStyleCategory::GetFontMaster(TObject* sender) {
    (void)sender;
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleCategory*>(GetActualStyle());
    return a && a != this ? a->HeaderTextFont() : nullptr;
}

void TVUXStyleCategory::SetAssignedValues(TVUXStyleCategoryAssignedValues value) {
    // Changed is raised only for a real difference, so assigning the same set again causes no
    // repaint or other work in listeners.
    if (value == assignedValues_) return;
    assignedValues_ = value;
    Changed(this);
}

TAlignment TVUXStyleCategory::GetHeaderTextAlignment() {
    // An unassigned alignment is looked up in the actual style, which may pass the question on in
    // the same way. With no other style to ask, the local field is the answer.
    if (IsHeaderTextAlignmentStored()) return headerTextAlignment_;
    auto* a = dynamic_cast<TVUXStyleCategory*>(GetActualStyle());
    return a && a != this ? a->GetHeaderTextAlignment() : headerTextAlignment_;
}

void TVUXStyleCategory::SetHeaderTextAlignment(TAlignment value) {
    // The flag is set even when the value equals the field, because assigning an inherited value
    // must pin it here. A first assignment that also alters the value raises Changed twice: once
    // for the flag, once for the value.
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
    // Assign copies into the font this style owns. The caller keeps its own font, and the
    // callbacks set in the constructor stay in place.
    headerTextFont_->Assign(font);
}

void TVUXStyleCategory::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    // The mask has to come last: SetHeaderTextAlignment marks the alignment as assigned, and
    // copying the source's set afterwards removes that mark if the source only inherited its
    // alignment.
    if (auto* c = dynamic_cast<TVUXStyleCategory*>(source); c && c != this) {
        SetHeaderTextAlignment(c->GetHeaderTextAlignment());
        SetHeaderTextFont(c->HeaderTextFont());
        SetAssignedValues(c->AssignedValues());
    }
}

void TVUXStyleCategory::DoReset() {
    TVUXStyle::DoReset();
    // The field is written directly, without a notification of its own; SetAssignedValues below
    // raises Changed if a flag was set until now.
    headerTextAlignment_ = taLeftJustify;
    headerTextFont_->Reset();
    SetAssignedValues({});
}

void TVUXStyleCategory::DrawContent(HDC dc, const TRect& r) {
    // The gradient fills the whole rectangle, so the frame has to follow it. The top side is left
    // out of the frame; DrawHeader draws a full frame around the header.
    acDrawGradient(dc, r, GetColor(2), GetColor(3));
    acDrawComplexFrame(dc, r, GetColor(0), GetColor(1),
                       acBorder(mLeft) | acBorder(mRight) | acBorder(mBottom));
}

void TVUXStyleCategory::DrawHeader(HDC dc, const TRect& r) {
    // The header has its own gradient pair, keys 4 and 5, but shares border colour 0 with the
    // content so that the two join up.
    acDrawGradient(dc, r, GetColor(4), GetColor(5));
    acDrawFrame(dc, r, GetColor(0));
}

void TVUXStyleCategory::DrawHeaderText(HDC dc, const TRect& r, UnicodeStringView text) {
    // The object must live until the text is drawn: its destructor takes the font out of the DC
    // again. The rectangle is narrowed by 4 pixels on the left and right to keep text off the
    // frame.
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
    // Two nested frames: the outer in colour 0, then one in colour 1 inside a one-pixel margin.
    // Both get the same borders set, so a side left out is missing from both.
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
    // The gradient goes first in both variants; the frame, square or round, is drawn over it.
    acDrawGradient(dc, r, GetColor(1), GetColor(2));
    const TColor border = GetColor(0);
    if (RoundRadius <= 0) {
        acDrawFrame(dc, r, border);
        return;
    }
    // These two values are markers and not colours to draw with, so the round frame is skipped
    // before a pen is made.
    if (border == clNone || border == clDefault) return;
    HPEN pen = CreatePen(PS_SOLID, 1, ColorToRGB(border));
    // RoundRect fills its inside with the current brush; the null brush keeps the gradient
    // visible.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The same rectangle is outlined twice, with corner ellipses of 6 and 3. The straight sides
    // coincide, and only the corners gain extra pixels.
    RoundRect(dc, r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1, 6, 6);
    RoundRect(dc, r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1, 3, 3);
    // The pen must be out of the DC before it is deleted. The null brush is a stock object and
    // needs no deletion.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
}

// Null means that no rounding is wanted and the window can stay rectangular. Otherwise the caller
// owns the region until it hands it on, for instance to SetWindowRgn, which takes it over.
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
    // Borders and fonts share one master callback; GetMaster tells them apart by the sender.
    const TVUXStylePersistentGetMasterEvent master(this, &TVUXStyleMenu::GetMaster);
    const TNotifyEvent changed(static_cast<TVUXStyle*>(this), &TVUXStyle::Changed);
    // The two-pixel margins apply as long as a side is neither assigned here nor supplied by a
    // master.
    borders_ = std::make_unique<TVUXMargins>(TRect(2, 2, 2, 2), master, changed);
    for (Integer i = 0; i < 3; ++i) {
        fonts_[i] = std::make_unique<TVUXFont>(master, changed);
        // GetMaster reads this Index to find the matching font in the actual style. Without it,
        // the disabled and selected fonts would inherit from the wrong one.
        fonts_[i]->Index = i;
    }
}

TVUXStyle* TVUXStyleMenu::GetActualStyle() {
    return GetActualStyleSource()->StylePopup();
}

TVUXStylePersistent* TVUXStyleMenu::GetMaster(TObject* sender) {
    // No master for a global style, nor when the actual style is missing, of another class or this
    // object; the part then uses its own values.
    if (IsGlobal()) return nullptr;
    auto* a = dynamic_cast<TVUXStyleMenu*>(GetActualStyle());
    if (!a || a == this) return nullptr;
    // The margins are recognised by address. What remains is taken for a font: fonts_[2] as sender
    // yields font 2 of the actual style.
    if (sender == borders_.get()) return a->Borders();
    auto* p = dynamic_cast<TVUXStylePersistent*>(sender);
    return a->GetFont(p ? p->Index : 0);
}

void TVUXStyleMenu::SetBorders(TVUXMargins* margins) {
    // Only values and the assigned set are copied; the margins object and its callbacks stay, so
    // inheritance goes on working.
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
    // The row height plus 5 scaled pixels is the smallest width for a mark. With font height -16
    // and scale 1 the row is 24 high and the gutter 29 wide.
    const Integer scale = vuxPopupScale(), fitting = GetItemHeight() + 5 * scale;
    if (!HasTexture(1)) return fitting;
    // At scale 1 the texture's width counts even if it is smaller than the fitting one; above 1
    // the larger of the two wins.
    return scale > 1 ? std::max(GetTexture(1)->FrameWidth(), fitting) : GetTexture(1)->FrameWidth();
}
Integer TVUXStyleMenu::GetItemHeight() {
    const Integer scale = vuxPopupScale();
    // Font heights may be negative, hence abs. Eight pixels are added to the text and the row
    // never drops below 20, both before scaling: height -12 at scale 2 gives max(40, (12 + 8) * 2)
    // = 40.
    const Integer fitting = std::max<Integer>(20 * scale, (std::abs(GetFont(0)->GetHeight()) + 8) * scale);
    if (!HasTexture(0)) return fitting;
    return scale > 1 ? std::max(GetTexture(0)->FrameHeight(), fitting) : GetTexture(0)->FrameHeight();
}
Integer TVUXStyleMenu::GetSeparatorHeight() {
    const Integer scale = vuxPopupScale();
    // Five scaled pixels are the height without a texture and also the lower limit for a texture
    // at scales above 1.
    if (!HasTexture(2)) return 5 * scale;
    return scale > 1 ? std::max(GetTexture(2)->FrameHeight(), 5 * scale) : GetTexture(2)->FrameHeight();
}

// Keys as published: 0 is the item, 1 the gutter, 2 the separator. Measuring and drawing both ask
// here, so a row's size always fits the way it is painted.
bool TVUXStyleMenu::HasTexture(Integer key) {
    return !GetTexture(key)->Empty();
}

TColor TVUXStyleMenu::GetBackgroundColor() {
    const TColor c1 = GetColor(0), c2 = GetColor(1);
    // The second border colour doubles as the menu's background; where it is clNone, the first one
    // stands in.
    return c2 == clNone ? c1 : c2;
}

// Leaves the new font selected in the DC and returns it. The caller must remember the old font
// beforehand, select it back and then delete this one, as DrawText does.
HFONT TVUXStyleMenu::AssignFontParams(HDC dc, bool selected, bool isDefault, bool enabled) {
    TVUXFont font;
    // Disabled goes before selected: a disabled row under the cursor still gets font 1. Working on
    // a copy keeps the scaled height and the bold style out of the shared style fonts.
    font.Assign(!enabled ? GetFont(1) : selected ? GetFont(2) : GetFont(0));
    font.SetHeight(font.GetHeight() * vuxPopupScale());
    // Bold for the default item is added to whichever font was chosen, so it combines with the
    // selected and disabled looks.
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
    // The row is split at this x position; DrawMark, DrawSeparator and DrawText use the same
    // width, so all of them line up.
    const Integer gutter = GetItemGutterWidth();
    GetTexture(1)->Draw(dc, TRect(r.Left, r.Top, r.Left + gutter, r.Bottom), selected ? 1 : 0);
    if (HasTexture(0)) {
        GetTexture(0)->Draw(dc, TRect(r.Left + gutter, r.Top, r.Right, r.Bottom), selected ? 1 : 0);
    } else if (selected) {
        // Without a texture the selection is drawn from the style's two colours.
        TColor fill = GetBackgroundColor();
        PixelFilterAlphaBlend(fill, GetColor(0), 64);
        // This row starts at the left edge and so covers the gutter too, unlike the textured case.
        // Marks and glyphs therefore have to be drawn after the background.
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
    // Frames 0 and 1 are the plain gutter, so marks start at 2: check 2, selected check 3, radio
    // 4, selected radio 5.
    const Integer f = 2 + 2 * Integer(radioItem) + Integer(selected);
    // The count is tested for the exact frame. A gutter texture with four frames supplies the
    // check marks, while radio marks are still drawn by hand below.
    if (GetTexture(1)->FrameCount() > f) {
        GetTexture(1)->Draw(dc, TRect(r.Left, r.Top, r.Left + gutter, r.Bottom), f);
        return;
    }
    const TColor color = GetFont(0)->GetColor();
    const Integer x0 = (r.Left + gutter - 14) / 2, y0 = (r.Top + r.Bottom - 14) / 2;
    if (radioItem) {
        HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        // The null pen keeps an outline from being added to the filled dot.
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, x0 + 3, y0 + 3, x0 + 11, y0 + 11);
        // Both old objects go back before the brush is deleted; the pen is a stock object and
        // stays.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
        return;
    }
    // The tick is built from columns one pixel wide and four high. Three columns step down from y0
    // + 5 to y0 + 7, then five step up from y0 + 7 to y0 + 3, which gives the short and the long
    // stroke.
    for (Integer i = 0; i < 3; ++i)
        acFillRect(dc, TRect(x0 + 3 + i, y0 + 5 + i, x0 + 4 + i, y0 + 9 + i), color);
    for (Integer i = 0; i < 5; ++i)
        acFillRect(dc, TRect(x0 + 6 + i, y0 + 7 - i, x0 + 7 + i, y0 + 11 - i), color);
}

void TVUXStyleMenu::DrawSeparator(HDC dc, const TRect& r) {
    // The background is filled in both cases, since a separator texture may let it show through.
    acFillRect(dc, r, GetBackgroundColor());
    if (HasTexture(2)) {
        GetTexture(2)->Draw(dc, r, 0);
        return;
    }
    const Integer scale = vuxPopupScale();
    // Centres a line that is scale pixels thick. In a row from 0 to 15 at scale 3, y is 7 - 1 = 6
    // and the line covers 6 up to 9, with six pixels on either side.
    const Integer y = (r.Top + r.Bottom) / 2 - (scale - 1) / 2;
    // The line begins 4 scaled pixels after the gutter, exactly where DrawText begins the text.
    acFillRect(dc, TRect(r.Left + GetItemGutterWidth() + 4 * scale, y, r.Right - 4 * scale, y + scale),
               GetColor(0));
}

void TVUXStyleMenu::DrawText(HDC dc, const TRect& r, UnicodeStringView text, UnicodeStringView shortCutText,
                             bool selected, bool isDefault, bool enabled) {
    const Integer pad = 4 * vuxPopupScale();
    TRect t(r.Left + GetItemGutterWidth() + pad, r.Top, r.Right - pad, r.Bottom);
    // Read before AssignFontParams, which replaces the font in the DC.
    HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
    HFONT font = AssignFontParams(dc, selected, isDefault, enabled);
    constexpr UINT kFlags = 0x108124; // single line, vertically centred, end ellipsis, no clip, no prefix
    WideTextDraw(dc, font, text, t, kFlags);
    // The added 2 is DT_RIGHT. Both texts are laid out in the same rectangle, so the menu has to
    // be wide enough for the two side by side.
    if (!shortCutText.empty()) WideTextDraw(dc, font, shortCutText, t, kFlags | 2);
    // Restore first, delete second: the font may not be deleted while the DC still holds it.
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

void TVUXStyleMenu::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    // A source of another class passes on only what the base class copies. Each part's Assign
    // brings its own assigned set along, so no mask has to be copied here.
    if (auto* m = dynamic_cast<TVUXStyleMenu*>(source); m && m != this) {
        SetBorders(m->Borders());
        for (Integer i = 0; i < 3; ++i)
            SetFont(i, m->GetFont(i));
    }
}

void TVUXStyleMenu::DoReset() {
    TVUXStyle::DoReset();
    // With the set empty, each side follows the master again if there is one.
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
    // One texture serves the whole bar: frame 0 is the enabled background, 1 the filled part (see
    // DrawProgress), 2 the disabled background.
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
    // The fill covers the full rectangle, so the frame must come after it.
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
    // The texture holds four states for each direction, horizontal first. The buttons run up 0 to
    // 3, down 4 to 7, then the same again for vertical from 8; vertical line-down in state 2 is 8
    // + 4 + 2 = 14. A state ordinal above 3 would land in the next group.
    const Integer v = vertical ? 1 : 0, s = Integer(state);
    switch (part) {
    case sbpLineUp:
        GetTexture(2)->Draw(dc, r, v * 8 + s);
        break;
    case sbpLineDown:
        GetTexture(2)->Draw(dc, r, v * 8 + 4 + s);
        break;
    case sbpThumbnail:
        // The thumb has one group per orientation, so vertical begins at 4: state 1 gives frame 5.
        GetTexture(1)->Draw(dc, r, v * 4 + s);
        break;
    // Other parts draw nothing here; the track is painted by DrawBackground.
    default:
        break;
    }
}
void TVUXStyleScrollBar::DrawSizeGripArea(HDC dc, const TRect& r) {
    // Reuses the track texture with an empty border set, so the corner between two scroll bars
    // matches them.
    if (!acRectIsEmpty(r)) GetTexture(0)->DrawBorders(dc, r, 0, 0);
}

// Slider

ZOLV_PUBLISHED(TVUXStyleSlider, VUX_COLOR_PROP(ColorMark, 0), VUX_COLOR_PROP(ColorMarkDisabled, 1),
               VUX_TEXTURE_PROP(Texture, 0), VUX_TEXTURE_PROP(TextureThumb, 1))
TVUXStyle* TVUXStyleSlider::GetActualStyle() {
    return GetActualStyleSource()->StyleSlider();
}
void TVUXStyleSlider::Draw(HDC dc, const TRect& r, bool enabled) {
    // Here frame 1 is the enabled look and 0 the disabled one, the reverse of the progress
    // background.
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

// The list is a macro because TVUXStyleTreeList publishes the same properties under the same keys
// and then adds its own.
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

// Each of the two fonts has its own callback, so the sender need not be examined as in
// TVUXStyleMenu::GetMaster. The null cases are the same.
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
    // The borders set is passed on to the texture, so a caller can drop sides where header cells
    // meet.
    GetTexture(0)->DrawBorders(dc, r, 0, borders);
}

void TVUXStyleTable::DrawGroupHeader(HDC dc, const TRect& r, TVUXBorders borders) {
    acFillRect(dc, r, GetColor(1));
    acDrawFrameEx(dc, r, GetColor(2), borders);
}

void TVUXStyleTable::DrawHeaderSortingArrow(HDC dc, const TRect& r, bool ascending, bool enabled) {
    // Frames in order: descending disabled 0, descending enabled 1, ascending disabled 2,
    // ascending enabled 3.
    GetTexture(1)->Draw(dc, r, 2 * Integer(ascending) + Integer(enabled));
}

// clDefault in key 12 means that the style has no separate focused colour, and the ordinary
// selection colour is used.
TColor TVUXStyleTable::GetColorRowSelected(bool focused) {
    if (focused)
        if (const TColor c = GetColor(12); c != clDefault) return c;
    return GetColor(9);
}

// Falls back on its own, independently of the background: a style that sets only key 12 gets the
// focused background with the ordinary selected text colour.
TColor TVUXStyleTable::GetColorRowSelectedText(bool focused) {
    if (focused)
        if (const TColor c = GetColor(13); c != clDefault) return c;
    return GetColor(10);
}

void TVUXStyleTable::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    if (auto* t = dynamic_cast<TVUXStyleTable*>(source); t && t != this) {
        // The setters copy into the fonts owned here, together with their assigned sets, so
        // inherited attributes stay inherited.
        SetHeaderFont(t->HeaderFont());
        SetGroupHeaderFont(t->GroupHeaderFont());
    }
}

void TVUXStyleTable::DoReset() {
    TVUXStyle::DoReset();
    // The fonts are separate objects with their own assigned sets, so they are reset one by one in
    // addition to the base class.
    headerFont_->Reset();
    groupHeaderFont_->Reset();
}

// Texture keys 0 and 1 are taken by the table's header and sorting arrow, so the two expand
// buttons go on at 2 and 3.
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

// Serves only the inactive header font; the active one has its own callback, so each inherits from
// its counterpart in the actual style.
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
    // Two frames per tabs style, inactive then active: style ordinal 1 and active gives 2 * 1 + 1
    // = 3.
    GetTexture(0)->Draw(dc, r, 2 * Integer(tabsStyle) + Integer(active));
}

void TVUXStyleTabControl::DoAssign(TPersistent* source) {
    TVUXStyle::DoAssign(source);
    if (auto* t = dynamic_cast<TVUXStyleTabControl*>(source); t && t != this) {
        // Both fonts are copied by value; afterwards the source can change or go away without
        // affecting this style.
        SetFont(t->HeaderFont());
        SetFontActive(t->HeaderFontActive());
    }
}

void TVUXStyleTabControl::DoReset() {
    TVUXStyle::DoReset();
    headerFont_->Reset();
    headerFontActive_->Reset();
}

#undef VUX_COLOR_PROP
#undef VUX_TEXTURE_PROP
#undef VUX_TABLE_PROPS
