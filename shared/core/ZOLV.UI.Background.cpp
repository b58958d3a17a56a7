/*
 * Paints the shared dialog background and works out the room left for child controls. A single
 * painter in ResourcesSlot holds the bitmap, colours and caption font, and the backgrounds share
 * it by reference count. TZOLVBackground keeps only its own caption, flags and menu width and
 * hands them to the painter on each Paint and AdjustClientRect. Both paths take off the same
 * header and footer heights, so a change to one must be made in the other or the controls will no
 * longer match the picture.
 */
#include "shared/core/ZOLV.UI.Background.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/Resources.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

ZOLV_CLASS_IMPL(TZOLVDialogResources)
ZOLV_PUBLISHED(
    TZOLVBackground, rtl::Prop(u"Caption", &TZOLVBackground::Caption, &TZOLVBackground::SetCaption),
    rtl::Prop(u"MenuAreaWidth", &TZOLVBackground::MenuAreaWidth, &TZOLVBackground::SetMenuAreaWidth)
        .Default(0),
    rtl::Prop(u"ShowCaption", &TZOLVBackground::ShowCaption, &TZOLVBackground::SetShowCaption).Default(true),
    rtl::Prop(u"ShowFooter", &TZOLVBackground::ShowFooter, &TZOLVBackground::SetShowFooter).Default(true))

namespace {
// The static is built on the first call, so it is ready whatever the order in which units
// initialize. The reference lets FinalizeBackground empty it.
std::unique_ptr<TZOLVDialogResources>& ResourcesSlot() {
    static std::unique_ptr<TZOLVDialogResources> slot;
    return slot;
}

// A plain cast: the channels keep the order of RGB, with red in the low byte, so RGB(255, 0, 0)
// stays 0x0000FF.
TColor ColorFromRgb(Integer rgb) {
    return static_cast<TColor>(rgb);
}
} // namespace

// The slot keeps ownership, so callers must not delete the result. A new painter has a count of 0
// and nothing loaded until ReferenceAdd.
TZOLVDialogResources* DialogResources() {
    auto& slot = ResourcesSlot();
    if (!slot) slot = std::make_unique<TZOLVDialogResources>();
    return slot.get();
}

// The font and the INI object live as long as the painter; only the header image comes and goes
// with Load and Unload.
TZOLVDialogResources::TZOLVDialogResources()
    : captionFont_(std::make_unique<TFont>()), ini_(std::make_unique<TVUXIniFile>()) {}

TZOLVDialogResources::~TZOLVDialogResources() = default;

void TZOLVDialogResources::ReferenceAdd() {
    if (referenceCount_++ == 0) Load();
}

void TZOLVDialogResources::ReferenceRemove() {
    // A painter made anew after FinalizeBackground starts at 0, so a late release ends here
    // instead of driving the count negative.
    if (referenceCount_ <= 0) return;
    if (--referenceCount_ == 0) Unload();
}

void TZOLVDialogResources::Load() {
    HINSTANCE module = HInstance();
    headerImage_ = std::make_unique<TVUXSkinImage>();
    // A library without the resources still draws: the colours fall back, the header is empty.
    rtl::ResourceData data;
    if (rtl::FindResourceData(module, u"DLG_MAP", u"DATA", data)) {
        TResourceStream stream(module, u"DLG_MAP", u"DATA");
        headerImage_->LoadFromBitmapStream(stream);
    }
    // With an empty INI the reads below return the defaults given to them.
    ini_->Clear();
    if (rtl::FindResourceData(module, u"DLG_MAP_INFO", u"DATA", data)) {
        TResourceStream stream(module, u"DLG_MAP_INFO", u"DATA");
        ini_->LoadFromStream(&stream);
    }
    backgroundColor_ = ColorFromRgb(ini_->ReadColor(u"Colors", u"Background", RGB(192, 192, 192)));
    contentColor_ = ColorFromRgb(ini_->ReadColor(u"Colors", u"Content", RGB(227, 227, 227)));
    contentSeparatorColor_ =
        ColorFromRgb(ini_->ReadColor(u"Colors", u"ContentSeparator", RGB(128, 128, 128)));
    menuAreaColor_ = ColorFromRgb(ini_->ReadColor(u"Colors", u"MenuArea", RGB(255, 255, 255)));
    menuAreaSeparatorColor_ =
        ColorFromRgb(ini_->ReadColor(u"Colors", u"MenuAreaSeparator", RGB(192, 192, 192)));
    // The font object survives Unload, so it is reset on every load. This must come before
    // ReadFont, or it would overwrite what was read.
    captionFont_->SetColor(clWhite);
    captionFont_->SetSize(11);
    captionFont_->SetStyle(TFontStyles{fsBold});
    ini_->ReadFont(u"Header", u"Text", captionFont_.get());
    // The same key is read twice: first as text, where "None" in any letter case turns the shadow
    // off, then as a colour.
    if (WideSameText(ini_->ReadString(u"Header", u"TextShadow", UnicodeString()), u"None"))
        captionShadowColor_ = clNone;
    else
        captionShadowColor_ = ColorFromRgb(ini_->ReadColor(u"Header", u"TextShadow", RGB(141, 141, 141)));
    captionMargins_ = ini_->ReadRect(u"Header", u"TextMargins", TRect(0, 0, 0, 0));
    // Not a rectangle in meaning: (10, 20, 200, 30) gives a first tile at 10 with length 20 and a
    // second at 200 with length 30.
    const TRect tile = ini_->ReadRect(u"Header", u"TileParams", TRect(0, 0, 0, 0));
    TVUXSkinImageTilePoint tp;
    tp.Tile1Position = tile.Left;
    tp.Tile1Length = tile.Top;
    tp.Tile2Position = tile.Right;
    tp.Tile2Length = tile.Bottom;
    headerImage_->SetTilePoint(tp);
    headerImage_->SetStretchMode(mbsTile);
    loaded_ = true;
}

void TZOLVDialogResources::Unload() {
    // HeaderHeight() tests this pointer and returns 0 from here on. The colours and margins keep
    // their old values until the next Load sets them.
    headerImage_.reset();
    ini_->Clear();
    loaded_ = false;
}

// Shrinks rect in place. With a header 50 high and both strips shown, (0, 0, 400, 300) becomes
// (10, 60, 390, 248).
void TZOLVDialogResources::AdjustClientRect(TRect& rect, bool showCaption, bool showFooter) {
    rect.Left += ContentMargin;
    rect.Top += ContentMargin;
    rect.Right -= ContentMargin;
    rect.Bottom -= ContentMargin;
    if (showCaption) rect.Top += HeaderHeight();
    if (showFooter) rect.Bottom -= FooterHeight;
}

void TZOLVDialogResources::DrawHeader(HDC dc, const TRect& r, const UnicodeString& caption) {
    if (headerImage_ && !headerImage_->GetEmpty()) headerImage_->Draw(dc, r, 0, 255);
    if (caption.empty()) return;
    // The margins are distances inward from each edge, so the left and top are added while the
    // right and bottom are subtracted.
    TRect textRect(r.Left + captionMargins_.Left, r.Top + captionMargins_.Top,
                   r.Right - captionMargins_.Right, r.Bottom - captionMargins_.Bottom);
    // The DC belongs to the canvas, so the old font and background mode are kept and put back
    // after the text.
    HGDIOBJ oldFont = SelectObject(dc, captionFont_->Handle());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // DT_VCENTER works only together with DT_SINGLELINE; DT_NOPREFIX shows an "&" in the caption
    // as it is.
    const UINT format = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    auto text = [&](TRect box, TColor color) {
        SetTextColor(dc, ColorToRGB(color));
        RECT rc{box.Left, box.Top, box.Right, box.Bottom};
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(caption.c_str()), static_cast<int>(caption.size()), &rc,
                  format);
    };
    // The shadow goes first, one pixel right and down, so that the caption is drawn over it.
    if (captionShadowColor_ != clNone) {
        const TRect shadow(textRect.Left + 1, textRect.Top + 1, textRect.Right + 1, textRect.Bottom + 1);
        text(shadow, captionShadowColor_);
    }
    text(textRect, captionFont_->Color());
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

// Each part cuts its strip off r and the gradient gets the rest. For a 400 x 300 rect with a
// header of 50, the footer and a menu width of 100, the footer starts at 258, the separator is
// column 100 and the gradient fills (101, 50, 400, 258).
void TZOLVDialogResources::Draw(TCanvas* canvas, const TRect& rect, Integer menuAreaWidth, bool showFooter,
                                bool showCaption, const UnicodeString& caption) {
    HDC dc = canvas->Handle();
    RECT probe{rect.Left, rect.Top, rect.Right, rect.Bottom};
    // Nothing of rect lies in the clipping region, so all drawing can be skipped.
    if (!RectVisible(dc, &probe)) return;
    TRect r = rect;
    if (showCaption) {
        TRect header(r.Left, r.Top, r.Right, r.Top + HeaderHeight());
        DrawHeader(dc, header, caption);
        r.Top = header.Bottom;
    }
    if (showFooter) {
        TRect footer(r.Left, r.Bottom - FooterHeight, r.Right, r.Bottom);
        acFillRect(dc, footer, backgroundColor_);
        // The two lines lie on top of the footer's fill and have to follow it.
        acFillRect(dc, TRect(footer.Left, footer.Top, footer.Right, footer.Top + 1), contentSeparatorColor_);
        acFillRect(dc, TRect(footer.Left, footer.Top + 1, footer.Right, footer.Top + 2), clWhite);
        r.Bottom = footer.Top;
    }
    if (menuAreaWidth > 0) {
        // Fills the whole remaining area, not just the column; the separator and the gradient then
        // cover the part to the right.
        acFillRect(dc, r, menuAreaColor_);
        r.Left += menuAreaWidth;
        acFillRect(dc, TRect(r.Left, r.Top, r.Left + 1, r.Bottom), menuAreaSeparatorColor_);
        r.Left += 1;
    }
    // In a small window the strips can use up all the room, leaving r empty or inverted.
    if (r.Right > r.Left && r.Bottom > r.Top) acDrawGradient(dc, r, clWhite, contentColor_);
}

// --- TZOLVBackground ---------------------------------------------------------------------------

TZOLVBackground::TZOLVBackground(TComponent* owner) : TVUXContainer(owner) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
    SetDoubleBuffered(true);
    SetBorders(0);
    DialogResources()->ReferenceAdd();
}

TZOLVBackground::~TZOLVBackground() {
    DialogResources()->ReferenceRemove();
}

void TZOLVBackground::SetCaption(const UnicodeString& value) {
    if (value == caption_) return;
    caption_ = value;
    Invalidate();
}

// A repaint is enough, because AdjustClientRect does not use the menu width.
void TZOLVBackground::SetMenuAreaWidth(Integer value) {
    if (value == menuAreaWidth_) return;
    menuAreaWidth_ = value;
    Invalidate();
}

void TZOLVBackground::ChangeScale(Integer m, Integer d) {
    // MulDiv rounds to the nearest: 100 scaled by 120/96 gives 125. It returns -1 for a zero
    // divisor, which the test keeps out of the width.
    if (m != d && d != 0) SetMenuAreaWidth(MulDiv(menuAreaWidth_, m, d));
    TVUXContainer::ChangeScale(m, d);
}

void TZOLVBackground::SetShowCaption(bool value) {
    if (value == showCaption_) return;
    showCaption_ = value;
    // The header's height is part of the client area, so the children are laid out again before
    // the repaint.
    Realign();
    Invalidate();
}

void TZOLVBackground::SetShowFooter(bool value) {
    if (value == showFooter_) return;
    showFooter_ = value;
    Realign();
    Invalidate();
}

void TZOLVBackground::AdjustClientRect(TRect& rect) {
    // The incoming rect is dropped; the calculation starts from the full client area.
    rect = ClientRect();
    DialogResources()->AdjustClientRect(rect, showCaption_, showFooter_);
}

void TZOLVBackground::Paint() {
    DialogResources()->Draw(Canvas(), ClientRect(), menuAreaWidth_, showFooter_, showCaption_, caption_);
}

namespace {
// Frees the painter whatever its reference count, at the unit's finalization rather than at static
// destruction.
void FinalizeBackground() {
    ResourcesSlot().reset();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 225, "ZOLV.UI.Background", nullptr, &FinalizeBackground);
