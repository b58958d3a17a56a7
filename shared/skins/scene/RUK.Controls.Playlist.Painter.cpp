/*
 * Keeps the look of a playlist view (colours, fonts, images, indents) and paints its rows and
 * group headers from it. The resources class funnels changes of its values into Changed, which has
 * the painter recalculate and then refreshes the owner; an update counter folds a batch of changes
 * into one such notice. The painter does not draw text with the resource fonts directly: Calculate
 * makes zoomed copies, measures them and stores the header and line heights. The row Draw methods
 * at the end take rectangles already laid out and call the painter for backgrounds, switches and
 * marks, so the resources must exist before the painter, and Calculate must have run before
 * drawing.
 */
#include "shared/skins/scene/RUK.Controls.Playlist.Painter.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.Queue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Entries without a setter hand out a font or image object that is edited in place; the edit
// reaches Changed through that object's own change callback. Indents, the second line offset and
// the expand button position are not in this table and are set from code.
ZOLV_CLASS_IMPL(TZOLVPlaylistPainter)
ZOLV_PUBLISHED(
    TZOLVPlaylistResources,
    rtl::Prop(u"BackgroundColor", &TZOLVPlaylistResources::BackgroundColor,
              &TZOLVPlaylistResources::SetBackgroundColor),
    rtl::Prop(u"FocusRectColor", &TZOLVPlaylistResources::FocusRectColor,
              &TZOLVPlaylistResources::SetFocusRectColor),
    rtl::Prop(u"HeaderBackground", &TZOLVPlaylistResources::HeaderBackground),
    rtl::Prop(u"HeaderExpandButtons", &TZOLVPlaylistResources::HeaderExpandButtons),
    rtl::Prop(u"HeaderFont", &TZOLVPlaylistResources::HeaderFont, &TZOLVPlaylistResources::SetHeaderFont),
    rtl::Prop(u"HeaderFontSelected", &TZOLVPlaylistResources::HeaderFontSelected,
              &TZOLVPlaylistResources::SetHeaderFontSelected),
    rtl::Prop(u"HeaderHighlightColorSelected", &TZOLVPlaylistResources::HeaderHighlightColorSelected,
              &TZOLVPlaylistResources::SetHeaderHighlightColorSelected),
    rtl::Prop(u"HeaderSwitches", &TZOLVPlaylistResources::HeaderSwitches),
    rtl::Prop(u"ItemBackgroundColor", &TZOLVPlaylistResources::ItemBackgroundColor,
              &TZOLVPlaylistResources::SetItemBackgroundColor),
    rtl::Prop(u"ItemBackgroundColor2", &TZOLVPlaylistResources::ItemBackgroundColor2,
              &TZOLVPlaylistResources::SetItemBackgroundColor2)
        .Default(0),
    rtl::Prop(u"ItemHighlightColorPlaying", &TZOLVPlaylistResources::ItemHighlightColorPlaying,
              &TZOLVPlaylistResources::SetItemHighlightColorPlaying),
    rtl::Prop(u"ItemHighlightColorSelected", &TZOLVPlaylistResources::ItemHighlightColorSelected,
              &TZOLVPlaylistResources::SetItemHighlightColorSelected),
    rtl::Prop(u"ItemHighlightColorSelectedPlaying",
              &TZOLVPlaylistResources::ItemHighlightColorSelectedPlaying,
              &TZOLVPlaylistResources::SetItemHighlightColorSelectedPlaying),
    rtl::Prop(u"ItemLine1Font", &TZOLVPlaylistResources::ItemLine1Font),
    rtl::Prop(u"ItemLine1FontPlaying", &TZOLVPlaylistResources::ItemLine1FontPlaying),
    rtl::Prop(u"ItemLine1FontSelected", &TZOLVPlaylistResources::ItemLine1FontSelected),
    rtl::Prop(u"ItemLine1FontSelectedPlaying", &TZOLVPlaylistResources::ItemLine1FontSelectedPlaying),
    rtl::Prop(u"ItemLine2Font", &TZOLVPlaylistResources::ItemLine2Font),
    rtl::Prop(u"ItemLine2FontPlaying", &TZOLVPlaylistResources::ItemLine2FontPlaying),
    rtl::Prop(u"ItemLine2FontSelected", &TZOLVPlaylistResources::ItemLine2FontSelected),
    rtl::Prop(u"ItemLine2FontSelectedPlaying", &TZOLVPlaylistResources::ItemLine2FontSelectedPlaying),
    rtl::Prop(u"ItemTextColorDead", &TZOLVPlaylistResources::ItemTextColorDead,
              &TZOLVPlaylistResources::SetItemTextColorDead),
    rtl::Prop(u"OverlayColor", &TZOLVPlaylistResources::OverlayColor,
              &TZOLVPlaylistResources::SetOverlayColor),
    rtl::Prop(u"Skin", &TZOLVPlaylistResources::Skin),
    rtl::Prop(u"SkinMarks", &TZOLVPlaylistResources::SkinMarks),
    rtl::Prop(u"SkinSwitches", &TZOLVPlaylistResources::SkinSwitches))

namespace ruk_playlist_paint {

// Keeps the left and right edges and centres vertically. A height larger than the rectangle sticks
// out on both sides: for 10 to 20 and height 14 the offset is (10 - 14) / 2 = -2, giving 8 to 22.
TRect CenterToHeight(const TRect& r, Integer height) {
    const Integer top = r.Top + (r.Height() - height) / 2;
    return {r.Left, top, r.Right, top + height};
}

// Inverted rectangles count as empty too, so callers may shrink a rectangle past zero and test it
// afterwards.
bool IsEmptyRect(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

Integer FontTextWidth(TRUKFont& font, const UnicodeString& text) {
    return WideTextSize(font.Handle(), text).cx;
}

// Skins may give fewer frames than a state asks for: such a state draws nothing.
void DrawFrame(TVUXSkinImage* image, HDC dc, const TRect& r, Integer frame) {
    if (image->GetEmpty() || frame < 0 || frame >= image->FrameCount() || IsEmptyRect(r)) return;
    image->Draw(dc, r, frame, Byte(255));
}

// A change of the value stores it and tells the resources' owner once.
template <class T> bool StoreIfChanged(T& field, const T& value) {
    // The result tells the setter whether to call Changed, so setting an equal value costs no
    // recalculation and no repaint.
    if (field == value) return false;
    field = value;
    return true;
}

} // namespace ruk_playlist_paint

// ---- Resources

TZOLVPlaylistResources::TZOLVPlaylistResources(TZOLVPlaylistView* owner) : TZOLVPlaylistPersistent(owner) {
    // The handler is tied to the font object, not to the setter, so a font edited through its
    // getter is noticed as well. Replacing one of these objects later would lose that link; fill
    // them with Assign instead.
    for (auto& f : fonts_) {
        f = std::make_unique<TRUKFont>();
        f->OnChange = TNotifyEvent(this, &TZOLVPlaylistResources::FontChangeHandler);
    }
    headerFont_ = std::make_unique<TRUKFont>();
    headerFont_->OnChange = TNotifyEvent(this, &TZOLVPlaylistResources::FontChangeHandler);
    headerFontSelected_ = std::make_unique<TRUKFont>();
    headerFontSelected_->OnChange = TNotifyEvent(this, &TZOLVPlaylistResources::FontChangeHandler);
    for (auto& i : images_)
        i = std::make_unique<TVUXSkinImage>([this](TVUXSkinImage*) { Changed(); }, icmDefault);
    // The owner is still making its companions: nothing to tell yet.
    ++updateCount_;
    // Reset raises the counter to 2 and drops it back to 1, so its closing call to Changed still
    // finds a batch open and merely sets the flag. Clearing the flag afterwards discards that
    // notice, which would otherwise go out with the next batch.
    Reset();
    --updateCount_;
    changed_ = false;
}

TZOLVPlaylistResources::~TZOLVPlaylistResources() {
    // Raised and not lowered again: a notice sent by a font or image while the members are being
    // destroyed stops at the flag in Changed and does not reach the painter or the owner.
    ++updateCount_;
}

// Inside a batch this just records that something changed; whoever brings the counter back to zero
// calls it again to deliver the notice. Outside a batch the painter recalculates first, so that
// the owner's refresh works with the new heights and fonts. The painter may be null, in which case
// the owner is still refreshed.
void TZOLVPlaylistResources::Changed() {
    if (updateCount_ > 0) {
        changed_ = true;
        return;
    }
    changed_ = false;
    if (TZOLVPlaylistPainter* p = Painter()) p->Calculate();
    Owner()->Refresh(true);
}

void TZOLVPlaylistResources::FontChangeHandler(TObject* sender) {
    (void)sender;
    Changed();
}

// Restores the defaults listed here and leaves the rest as it is: the item fonts, the selected
// header font, the dead text colour and the images other than the header background keep their
// values.
void TZOLVPlaylistResources::Reset() {
    ++updateCount_;
    try {
        HeaderBackground()->Clear();
        SetItemBackgroundColor2(0);
        SetFocusRectColor(0);
        SetOverlayColor(0xA0FFFFFFu);
        headerFont_->SetColor(clMaroon);
        headerFont_->SetStyle(TFontStyles{fsBold});
        SetBackgroundColor(0xAAAAAA);
        // Zero means no fill: ItemDrawBackground skips the row, and the view's background shows
        // through. The second row colour above uses the same convention.
        SetItemBackgroundColors(visNormal, 0);
        SetItemBackgroundColors(visPlaying, 0xFF808080u);
        SetItemBackgroundColors(visSelected, 0xFFA6CAF0u);
        SetItemBackgroundColors(visSelectedPlaying, 0xFFC0C0C0u);
        SetHeaderExpandButtonPosition(ebpLeft);
        SetItemIndents(TRect(2, 2, 2, 2));
        SetHeaderIndents(TRect(2, 2, 2, 2));
        SetItemLine2Offset(0);
    } catch (...) {
        // The counter must come down on failure too, or later changes would be recorded but not
        // delivered.
        --updateCount_;
        throw;
    }
    --updateCount_;
    // When Reset runs inside an outer batch, the counter is still above zero here and Changed
    // leaves the notice to that batch.
    if (changed_) Changed();
}

void TZOLVPlaylistResources::Assign(TPersistent* source) {
    // The cast gives null both for a null source and for an object of another class; the base
    // class decides what to do with either.
    auto* s = dynamic_cast<TZOLVPlaylistResources*>(source);
    if (!s) {
        TZOLVPlaylistPersistent::Assign(source);
        return;
    }
    // The setters below can each report a change, and the painter's recalculation measures fonts
    // anew. With the counter raised they end in a single Changed call after the last value is in.
    ++updateCount_;
    try {
        SetBackgroundColor(s->BackgroundColor());
        SetFocusRectColor(s->FocusRectColor());
        SetImage(HeaderBackground(), s->HeaderBackground());
        SetHeaderExpandButtonPosition(s->HeaderExpandButtonPosition());
        SetImage(HeaderExpandButtons(), s->HeaderExpandButtons());
        SetHeaderFont(s->HeaderFont());
        SetHeaderFontSelected(s->HeaderFontSelected());
        SetHeaderHighlightColorSelected(s->HeaderHighlightColorSelected());
        SetHeaderIndents(s->HeaderIndents());
        SetItemBackgroundColor(s->ItemBackgroundColor());
        SetItemBackgroundColor2(s->ItemBackgroundColor2());
        SetItemHighlightColorPlaying(s->ItemHighlightColorPlaying());
        SetItemHighlightColorSelected(s->ItemHighlightColorSelected());
        SetItemHighlightColorSelectedPlaying(s->ItemHighlightColorSelectedPlaying());
        SetItemIndents(s->ItemIndents());
        for (Integer line : {1, 2})
            for (auto state : {visNormal, visPlaying, visSelected, visSelectedPlaying})
                SetItemFont(line, state, s->ItemFont(line, state));
        SetItemLine2Offset(s->ItemLine2Offset());
        SetItemTextColorDead(s->ItemTextColorDead());
        SetOverlayColor(s->OverlayColor());
        SetImage(Skin(), s->Skin());
        SetImage(SkinMarks(), s->SkinMarks());
        SetImage(SkinSwitches(), s->SkinSwitches());
    } catch (...) {
        --updateCount_;
        throw;
    }
    --updateCount_;
    if (changed_) Changed();
}

// The target object stays where it is and takes over the value's content, so pointers to it and
// its change callback remain in use. Null and the target itself are ignored, which makes
// self-assignment harmless.
void TZOLVPlaylistResources::SetImage(TVUXSkinImage* target, TVUXSkinImage* value) {
    if (value && value != target) target->Assign(value);
}

void TZOLVPlaylistResources::AssignFont(TRUKFont* target, TRUKFont* value) {
    if (value && value != target) target->Assign(value);
}

void TZOLVPlaylistResources::SetBackgroundColor(TColor value) {
    if (ruk_playlist_paint::StoreIfChanged(backgroundColor_, value)) Changed();
}

void TZOLVPlaylistResources::SetItemTextColorDead(TColor value) {
    if (ruk_playlist_paint::StoreIfChanged(itemTextColorDead_, value)) Changed();
}

void TZOLVPlaylistResources::SetItemBackgroundColors(TZOLVPlaylistViewItemState state, TGpColor value) {
    if (ruk_playlist_paint::StoreIfChanged(itemColors_[state], value)) Changed();
}

void TZOLVPlaylistResources::SetFocusRectColor(TGpColor value) {
    if (ruk_playlist_paint::StoreIfChanged(focusRectColor_, value)) Changed();
}

// Does not call Changed itself: the notice is left to the target font's OnChange, set in the
// constructor. The two header font setters work the same way.
void TZOLVPlaylistResources::SetItemFont(Integer line, TZOLVPlaylistViewItemState state, TRUKFont* value) {
    AssignFont(ItemFont(line, state), value);
}

void TZOLVPlaylistResources::SetHeaderExpandButtonPosition(TZOLVPlaylistHeaderExpandButtonPosition value) {
    if (ruk_playlist_paint::StoreIfChanged(expandButtonPosition_, value)) Changed();
}

void TZOLVPlaylistResources::SetHeaderFont(TRUKFont* value) {
    AssignFont(headerFont_.get(), value);
}

void TZOLVPlaylistResources::SetHeaderFontSelected(TRUKFont* value) {
    AssignFont(headerFontSelected_.get(), value);
}

// Headers have two fonts for four states: being selected picks the font, playing makes no
// difference. HeaderDrawFont uses the same split for the zoomed copies, and the two must stay in
// step.
TRUKFont* TZOLVPlaylistResources::GetHeaderFonts(TZOLVPlaylistViewItemState state) const {
    return state == visSelected || state == visSelectedPlaying ? headerFontSelected_.get()
                                                               : headerFont_.get();
}

void TZOLVPlaylistResources::SetHeaderHighlightColorSelected(TGpColor value) {
    if (ruk_playlist_paint::StoreIfChanged(headerHighlightColorSelected_, value)) Changed();
}

void TZOLVPlaylistResources::SetHeaderIndents(const TRect& value) {
    if (ruk_playlist_paint::StoreIfChanged(headerIndents_, value)) Changed();
}

void TZOLVPlaylistResources::SetItemBackgroundColor2(TGpColor value) {
    if (ruk_playlist_paint::StoreIfChanged(itemBackgroundColor2_, value)) Changed();
}

void TZOLVPlaylistResources::SetItemIndents(const TRect& value) {
    if (ruk_playlist_paint::StoreIfChanged(itemIndents_, value)) Changed();
}

void TZOLVPlaylistResources::SetItemLine2Offset(Integer value) {
    if (ruk_playlist_paint::StoreIfChanged(itemLine2Offset_, value)) Changed();
}

void TZOLVPlaylistResources::SetOverlayColor(TGpColor value) {
    if (ruk_playlist_paint::StoreIfChanged(overlayColor_, value)) Changed();
}

// ---- Painter: sizes

TZOLVPlaylistPainter::TZOLVPlaylistPainter(TZOLVPlaylistView* owner)
    : TZOLVPlaylistPersistent(owner), maximalItemFont_(std::make_unique<TRUKFont>()) {
    // The font objects must all exist before Calculate at the end, which assigns into them and
    // takes their handles for measuring.
    for (auto& f : itemDrawFonts_)
        f = std::make_unique<TRUKFont>();
    for (auto& f : headerDrawFonts_)
        f = std::make_unique<TRUKFont>();
    Calculate();
}

TZOLVPlaylistPainter::~TZOLVPlaylistPainter() = default;

TSize TZOLVPlaylistPainter::GetExpandButtonSize() {
    return Resources()->HeaderExpandButtons()->GetFrameSize();
}

TSize TZOLVPlaylistPainter::GetMarksSize() {
    return Resources()->SkinMarks()->GetFrameSize();
}

TSize TZOLVPlaylistPainter::GetSwitchSize() {
    return Resources()->SkinSwitches()->GetFrameSize();
}

TSize TZOLVPlaylistPainter::GetHeaderSwitchSize() {
    return Resources()->HeaderSwitches()->GetFrameSize();
}

// The order matters. Cached mark strips go first, since they were built from an image that may
// have changed; MarkStrip rebuilds them when next needed. Sizes come last because they are
// measured on the zoomed fonts made by the two steps before.
void TZOLVPlaylistPainter::Calculate() {
    for (auto& m : marks_)
        m.reset();
    CalculateMaximalItemFont();
    CalculateDrawFonts();
    CalculateSizes();
    Owner()->Refresh(false);
}

// Scales the font in place, so it must be applied once to a height freshly taken from the
// resources. At zoom 1.5 a height of -12 becomes -18; a second call would make it -27.
void TZOLVPlaylistPainter::ZoomFont(TRUKFont& font) const {
    const float zoom = Owner()->ViewerSettings()->GetZoom();
    if (zoom != 1.0f) font.SetHeight(Integer(Round(double(font.Height()) * zoom)));
}

// Builds one font large enough for the first line in the four item states, so that columns and
// rows keep their size when a row gets selected or starts playing.
void TZOLVPlaylistPainter::CalculateMaximalItemFont() {
    TZOLVPlaylistResources* res = Resources();
    Integer height = 0;
    TFontStyles styles;
    for (auto state : {visNormal, visPlaying, visSelected, visSelectedPlaying}) {
        TRUKFont* f = res->ItemFont(1, state);
        // Font heights may be negative, so sizes are compared without the sign while the original
        // value is kept: of -11 and -13, the -13 wins.
        if (std::abs(f->Height()) > std::abs(height)) height = f->Height();
        // Styles are united: bold in one state and italic in another give a measuring font that is
        // both.
        styles += f->Style();
    }
    maximalItemFont_->SetName(res->ItemFont(1, visNormal)->Name());
    maximalItemFont_->SetHeight(height);
    maximalItemFont_->SetStyle(styles);
    ZoomFont(*maximalItemFont_);
    // Must start from zero, because the loop takes a maximum; otherwise the width could not shrink
    // after a change to a smaller font. The loop also has to follow ZoomFont, as it measures the
    // zoomed font.
    widestDigitWidth_ = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        widestDigitWidth_ = std::max(
            widestDigitWidth_, ruk_playlist_paint::FontTextWidth(*maximalItemFont_, UnicodeString(1, d)));
}

void TZOLVPlaylistPainter::CalculateDrawFonts() {
    TZOLVPlaylistResources* res = Resources();
    for (Integer line : {1, 2})
        for (auto state : {visNormal, visPlaying, visSelected, visSelectedPlaying}) {
            // A state takes two neighbouring slots, the second line at the even index and the
            // first line at the odd one: state value 2 uses 4 and 5. ItemDrawFont reads with the
            // same formula, so change both together.
            TRUKFont* f = itemDrawFonts_[state * 2 + (line == 1 ? 1 : 0)].get();
            f->Assign(res->ItemFont(line, state));
            ZoomFont(*f);
        }
    headerDrawFonts_[0]->Assign(res->HeaderFont());
    headerDrawFonts_[1]->Assign(res->HeaderFontSelected());
    for (auto& f : headerDrawFonts_)
        ZoomFont(*f);
}

void TZOLVPlaylistPainter::CalculateSizes() {
    TZOLVPlaylistResources* res = Resources();
    // The tallest of text, switch and expand button decides, plus 2 pixels: heights 16, 13 and 9
    // give 18. The normal and selected header fonts are separate, and the normal one is measured
    // here.
    headerHeight_ = std::max({WideFontHeight(headerDrawFonts_[0]->Handle()), GetHeaderSwitchSize().cy,
                              GetExpandButtonSize().cy}) +
                    2;
    // Measured on the maximal font, not on the font of one state, so the line height does not
    // depend on a row's state.
    lineHeight_ = std::max(WideFontHeight(maximalItemFont_->Handle()), GetMarksSize().cy);
    // The switch counts towards the line height just for skins from 300, 5 on; rows of older skins
    // keep the height given by text and marks.
    if (Owner()->GetSkinVersionEx().IsEqualOrNewer(300, 5))
        lineHeight_ = std::max(lineHeight_, GetSwitchSize().cy);
    (void)res;
}

TRUKFont* TZOLVPlaylistPainter::ItemDrawFont(Integer line, TZOLVPlaylistViewItemState state) const {
    return itemDrawFonts_[state * 2 + (line == 1 ? 1 : 0)].get();
}

TRUKFont* TZOLVPlaylistPainter::HeaderDrawFont(TZOLVPlaylistViewItemState state) const {
    return headerDrawFonts_[state == visSelected || state == visSelectedPlaying ? 1 : 0].get();
}

// With grouping on, items are indented by the expand button's width on the side where headers show
// that button. With a left indent of 2 and a button width of 11, content starts at 13.
TRect TZOLVPlaylistPainter::ItemContentOffset(bool grouping) const {
    TRect r = Resources()->ItemIndents();
    if (grouping) {
        const Integer w = Owner()->GroupViewInfo()->GetExpandButtonWidth();
        if (Resources()->HeaderExpandButtonPosition() == ebpRight)
            r.Right += w;
        else
            r.Left += w;
    }
    return r;
}

// An image brings its own separator as its bottom margin; without one, 3 pixels are kept for the
// line that HeaderDrawBackground draws.
Integer TZOLVPlaylistPainter::HeaderGetSeparatorSize() const {
    TVUXSkinImage* background = Resources()->HeaderBackground();
    return background->GetEmpty() ? 3 : background->Margins().Bottom;
}

Integer TZOLVPlaylistPainter::GetTextWidth(const UnicodeString& text) const {
    return ruk_playlist_paint::FontTextWidth(*maximalItemFont_, text);
}

// Counts digits at the width of the widest one, so texts of the same pattern get the same width
// whatever their digits. With digits up to 7 wide and a colon of 3, "12:34" takes 4 * 7 + 3 = 31.
// The other characters are gathered and measured as one string.
Integer TZOLVPlaylistPainter::GetDigitsWidth(const UnicodeString& text) const {
    Integer width = 0;
    UnicodeString others;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9')
            width += widestDigitWidth_;
        else
            others += c;
    }
    return others.empty() ? width : width + GetTextWidth(others);
}

// ---- Painter: drawing

void TZOLVPlaylistPainter::DrawBackground(HDC canvas, const TRect& r) {
    // The plain colour goes down first and stays visible where the skin is missing or lets it
    // through.
    acFillRect(canvas, r, Resources()->BackgroundColor());
    ruk_playlist_paint::DrawFrame(Resources()->Skin(), canvas, r, 0);
}

void TZOLVPlaylistPainter::DrawOverlay(HDC canvas, const TRect& r) {
    if (!Resources()->Skin()->GetEmpty()) rukFillRect(canvas, r, Resources()->OverlayColor());
}

void TZOLVPlaylistPainter::DrawCoverGlass(HDC canvas, const TRect& r) {
    TVUXSkinImage* skin = Resources()->Skin();
    if (skin->FrameCount() >= 2) ruk_playlist_paint::DrawFrame(skin, canvas, r, 1);
}

void TZOLVPlaylistPainter::DrawDropLine(HDC canvas, const TRect& bounds, Integer position) {
    // 1 before the row, 2 after it.
    const TColor color = Resources()->ItemFont(1, visNormal)->Color();
    // Both lines are 2 pixels thick and lie inside the bounds: for a row from 40 to 60 they cover
    // 40 to 42 or 58 to 60. Other positions draw nothing.
    if (position == 1)
        acFillRect(canvas, {bounds.Left, bounds.Top, bounds.Right, bounds.Top + 2}, color);
    else if (position == 2)
        acFillRect(canvas, {bounds.Left, bounds.Bottom - 2, bounds.Right, bounds.Bottom}, color);
}

void TZOLVPlaylistPainter::DrawFocusRect(HDC canvas, const TRect& r) {
    GpFocusRectEx(canvas, r, Resources()->FocusRectColor());
}

void TZOLVPlaylistPainter::HeaderDrawBackground(HDC canvas, const TRect& r, bool expanded) {
    TVUXSkinImage* background = Resources()->HeaderBackground();
    if (!background->GetEmpty()) {
        ruk_playlist_paint::DrawFrame(background, canvas, r, expanded ? 1 : 0);
    } else if (expanded) {
        const Integer separator = HeaderGetSeparatorSize();
        // Puts a line one pixel thick in the middle of the separator. With a separator of 3 and a
        // bottom of 20, y is 20 - 3 + 1 = 18, the middle of 17, 18 and 19. Collapsed headers
        // without an image get no line.
        const Integer y = r.Bottom - separator + (separator - 1) / 2;
        acFillRect(canvas, {r.Left, y, r.Right, y + 1}, Resources()->HeaderFont()->Color());
    }
}

void TZOLVPlaylistPainter::HeaderDrawSelection(HDC canvas, const TRect& r, TZOLVPlaylistViewItemState state) {
    // A state other than normal gets the highlight, so playing counts here, although
    // HeaderDrawFont gives that state the unselected font.
    if (state != visNormal) rukFillRect(canvas, r, Resources()->HeaderHighlightColorSelected());
}

void TZOLVPlaylistPainter::ItemDrawBackground(HDC canvas, const TRect& r, TZOLVPlaylistViewItemState state,
                                              Integer visibleIndex) {
    TZOLVPlaylistResources* res = Resources();
    TGpColor color = res->ItemBackgroundColors(state);
    // Striping applies to normal rows with an odd visible index; selected and playing rows keep
    // their state's colour, so they look the same on both stripes.
    if (state == visNormal && visibleIndex % 2 == 1) color = res->ItemBackgroundColor2();
    if (color != 0) rukFillRect(canvas, r, color);
}

void TZOLVPlaylistPainter::ItemDrawSwitch(HDC canvas, const TRect& r, bool on) {
    TVUXSkinImage* switches = Resources()->SkinSwitches();
    ruk_playlist_paint::DrawFrame(switches, canvas, r, on ? 1 : 0);
}

// Builds a strip of five equal frames on first use and keeps it in marks_ until Calculate drops
// it. Kind 0 is the empty strip, 1 the set one and 2 the automatically set one. The caller gets a
// borrowed pointer and must not hold it across a Calculate.
TVUXAlphaLayer* TZOLVPlaylistPainter::MarkStrip(Integer kind) {
    auto& strip = marks_[size_t(kind)];
    if (!strip) {
        TVUXSkinImage* marks = Resources()->SkinMarks();
        const TSize frame = marks->GetFrameSize();
        strip = std::make_unique<TVUXAlphaLayer>(frame.cx * 5, frame.cy);
        strip->Reset();
        Integer frameIndex = kind;
        // Skins before 350 show automatic marks with the ordinary set frame.
        if (kind == 2 && !Owner()->GetSkinVersionEx().IsEqualOrNewer(350, 0)) frameIndex = 1;
        // A skin with too few frames falls back to its last one: kind 2 with two frames uses frame
        // 1. Without frames the index becomes -1, which DrawFrame ignores.
        if (frameIndex >= marks->FrameCount()) frameIndex = marks->FrameCount() - 1;
        for (Integer i = 0; i < 5; ++i)
            ruk_playlist_paint::DrawFrame(marks, strip->Handle(),
                                          {i * frame.cx, 0, (i + 1) * frame.cx, frame.cy}, frameIndex);
    }
    return strip.get();
}

// Draws the set strip up to a split point and the empty strip from there on, which allows
// fractions of a mark. In a width of 80 a mark of 3.5 splits at 56: set covers 0 to 56, empty 56
// to 80. Marks outside 0 to 5 are clamped, and at either end one strip is drawn alone.
void TZOLVPlaylistPainter::ItemDrawMark(HDC canvas, const TRect& r, float mark, bool automatic) {
    TVUXSkinImage* marks = Resources()->SkinMarks();
    if (marks->GetEmpty() || ruk_playlist_paint::IsEmptyRect(r)) return;
    const TRect box = ruk_playlist_paint::CenterToHeight(r, marks->GetFrameHeight());
    const Integer width = box.Width();
    const Integer split = Integer(Round(double(width) * std::clamp(mark, 0.0f, 5.0f) / 5.0));
    TVUXAlphaLayer* empty = MarkStrip(0);
    TVUXAlphaLayer* set = MarkStrip(automatic ? 2 : 1);
    // Source and target widths stay equal, so the strips are not stretched. A rectangle narrower
    // than the strip cuts off its right end, and a wider one leaves space there.
    const Integer stripWidth = std::min(width, empty->Width());
    if (split < stripWidth)
        acAlphaBlend(canvas, empty->Handle(), {box.Left + split, box.Top, box.Left + stripWidth, box.Bottom},
                     {split, 0, stripWidth, empty->Height()}, 255, true);
    if (split > 0)
        acAlphaBlend(canvas, set->Handle(),
                     {box.Left, box.Top, box.Left + std::min(split, stripWidth), box.Bottom},
                     {0, 0, std::min(split, stripWidth), set->Height()}, 255, true);
}

// ---- Rows

void TZOLVPlaylistViewItemGroupViewInfo::Draw(HDC canvas, TZOLVPlaylistViewItem* row,
                                              TZOLVPlaylistViewItemState state) {
    using namespace ruk_playlist_paint;
    TZOLVPlaylistGroup* group = row->Group();
    TZOLVPlaylistPainter* painter = Painter();
    TZOLVPlaylistResources* res = Resources();
    const bool expanded = group->GetExpanded();
    // Painted from back to front: background, selection, texts, then the expand button and switch.
    // Moving the selection later would paint it over the title.
    painter->HeaderDrawBackground(canvas, GetBounds(), expanded);
    painter->HeaderDrawSelection(canvas, GetFocusRect(), state);
    TRUKFont& font = *painter->HeaderDrawFont(state);
    // A copy, since the title's room is narrowed below; TextRect itself belongs to the layout and
    // must survive for the next paint.
    TRect text = TextRect;
    // A group without a known duration shows neither the time nor the item count, and its title
    // gets the full width.
    if (const Int64 duration = group->GetDuration(); duration > 0) {
        const UnicodeString info = IntToStr(group->Items()->Count()) + u" / " +
                                   TVUXTimeFormat::Format(duration, {ftpSeconds, ftpMinutes, ftpHours});
        // The extra 3 pixels form a gap between title and info, as the info is right-justified.
        // With a text width of 200 and an info width of 77, the title keeps 120.
        const Integer w = FontTextWidth(font, info) + 3;
        rukTextDraw(canvas, {text.Right - w, text.Top, text.Right, text.Bottom}, info, font, taRightJustify,
                    taVerticalCenter, false, clDefault);
        text.Right -= w;
    }
    // Info wider than the text area turns the rest inside out, which the empty test catches.
    // RectVisible also skips titles that lie outside the canvas's clipping region.
    if (const RECT t{text.Left, text.Top, text.Right, text.Bottom};
        !IsEmptyRect(text) && RectVisible(canvas, &t))
        rukTextDraw(canvas, text, group->GetTitle(), font, taLeftJustify, taVerticalCenter, true, clDefault);
    DrawFrame(res->HeaderExpandButtons(), canvas, ExpandButtonRect, expanded ? 1 : 0);
    // The switch state's number is used directly as the frame index; a state the skin has no frame
    // for is not drawn.
    DrawFrame(res->HeaderSwitches(), canvas, SwitchRect, Integer(group->GetSwitchStateEx()));
}

void TZOLVPlaylistViewItemViewInfo::Draw(HDC canvas, TZOLVPlaylistViewItem* row,
                                         TZOLVPlaylistViewItemState state) {
    using namespace ruk_playlist_paint;
    TZOLVPlaylistItem* entry = row->Item();
    TZOLVPlaylistPainter* painter = Painter();
    // Stripes follow the visible index, while the number printed below comes from the painting
    // index, which starts at zero and is shown plus one. The two are separate, so don't swap them.
    painter->ItemDrawBackground(canvas, SelectionRect, state, row->VisibleIndex());
    painter->ItemDrawSwitch(canvas, SwitchRect, entry->GetFlag(pifSwitchedOn));
    // Missing and unreadable files share one colour, which is passed to the text drawing of the
    // row in place of clDefault, whatever the row's state.
    const TColor color = entry->GetFlag(pifNotFound) || entry->GetFlag(pifUnreadable)
                             ? Resources()->ItemTextColorDead()
                             : clDefault;
    TRUKFont& font = *painter->ItemDrawFont(1, state);
    // An empty rectangle means the layout gave that part no room. The test comes before the text
    // is made, so parts not shown cost no formatting.
    if (!IsEmptyRect(NumbersRect))
        rukTextDraw(canvas, NumbersRect, IntToStr(row->GetPaintingIndex() + 1) + u".", font, taRightJustify,
                    taVerticalCenter, false, color);
    if (!IsEmptyRect(DurationRect))
        rukTextDraw(canvas, DurationRect, entry->GetTimeColumnData(), font, taRightJustify, taVerticalCenter,
                    false, color);
    // The view may have no queue; the column then stays blank.
    if (!IsEmptyRect(QueueRect))
        if (TZOLVPlaylistQueue* queue = Owner()->GetQueue())
            rukTextDraw(canvas, QueueRect, queue->FormatMarker(entry), font, taLeftJustify, taVerticalCenter,
                        false, color);
    if (!IsEmptyRect(TextRect))
        rukTextDraw(canvas, TextRect, entry->GetMainLineText(), font, taLeftJustify, taVerticalCenter, true,
                    color);
    // Entries flagged as URLs show no marks, even when the layout reserves room for them.
    if (!IsEmptyRect(MarksRect) && !entry->GetFlag(pifURL))
        painter->ItemDrawMark(canvas, MarksRect, entry->GetMark(), entry->GetMarkIsAutoSet());
    // The second line has its own font for the state; the texts above share the first line's font.
    if (!IsEmptyRect(Text2Rect))
        rukTextDraw(canvas, Text2Rect, entry->GetSecondaryLineText(), *painter->ItemDrawFont(2, state),
                    taLeftJustify, taVerticalCenter, true, color);
}
