/*
 * Draws the skin's scene items, colour fills and text on a device context, and turns the alpha
 * channel of a layer into window regions. TRUKFont carries the text settings and creates its GDI
 * handle on first use; a changed setting drops the handle, and the text functions fetch it anew
 * for each call. Fonts are read from and written to skin XML, with the schema supplying scale and
 * colour shift. Fills share a single one-pixel layer that lives until the unit is finalized. The
 * mask functions collect one-row rectangles and build a region from them in one go.
 */
#include "shared/skins/base/RUK.Scene.Graphics.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Controls.h"
#include "runtime/controls/VUX.Graphics.Text32.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "runtime/foundation/VUX.XML.h"

#include <vector>

// ---- Scene items

namespace {

// Answers 0 when the property is missing, unreadable or not a plain integer, so an object that
// publishes no position is drawn at the origin.
Integer OrdPropOrZero(TObject* obj, UnicodeStringView name) {
    const PPropInfo prop = GetPropInfo(obj, name);
    return prop && prop->Readable() && (prop->Kind() == tkInteger)
               ? static_cast<Integer>(GetOrdProp(obj, prop))
               : 0;
}

// Restores the exact level SaveDC returned, which also drops states that were saved later and left
// on the stack.
class TSavedDC {
public:
    explicit TSavedDC(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~TSavedDC() { RestoreDC(dc_, saved_); }
    TSavedDC(const TSavedDC&) = delete;
    TSavedDC& operator=(const TSavedDC&) = delete;

private:
    HDC dc_;
    int saved_;
};

} // namespace

// Without an item the control itself is asked for one; the local reference keeps it alive until
// the drawing is done.
void DrawSceneItem(HDC canvas, TObject* control, IRUKSceneItem* item) {
    ComPtr<IRUKSceneItem> own;
    if (!item && control && Supports(control, own)) item = own.Get();
    if (!item || !canvas) return;
    const TSavedDC saved(canvas);
    // A class-library control has its place; anything else publishes it.
    auto* placed = dynamic_cast<TControl*>(control);
    const Integer left = placed ? placed->Left() : control ? OrdPropOrZero(control, u"Left") : 0;
    const Integer top = placed ? placed->Top() : control ? OrdPropOrZero(control, u"Top") : 0;
    // Moving the window origin by the negated position lets the item draw from its own 0,0. With
    // Left 30 and Top 10 the origin moves by -30,-10, so the item's corner lands 30 to the right
    // and 10 down. The saved state undoes this on return.
    OffsetWindowOrgEx(canvas, -left, -top, nullptr);
    item->ItemDraw(canvas);
}

// ---- Fills

namespace {

// Held by pointer so that unit finalization can free the layer; the next fill after a reset would
// create it again.
std::unique_ptr<TVUXAlphaLayer>& FillPixel() {
    static std::unique_ptr<TVUXAlphaLayer> layer;
    return layer;
}

void FinalizeGraphics() {
    FillPixel().reset();
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 701, "RUK.Scene.Graphics", nullptr, &FinalizeGraphics);

// The colour is laid out as alpha, red, green, blue from the high byte down. For 0x80FF0000 the
// pixel starts as red 255 with alpha 128, and premultiplying brings red to about 128. The single
// pixel then covers the whole rectangle, with 255 adding no further transparency. The shared pixel
// is rewritten on each call, so nothing remains from the previous colour.
void rukFillRect(HDC dc, const TRect& r, TGpColor color) {
    if (color == 0 || r.IsEmpty()) return;
    auto& layer = FillPixel();
    if (!layer) layer = std::make_unique<TVUXAlphaLayer>(1, 1);
    // Blending takes premultiplied pixels.
    TRGBQuad pixel{Byte(color & 0xFF), Byte((color >> 8) & 0xFF), Byte((color >> 16) & 0xFF),
                   Byte(color >> 24)};
    PixelPreMultify(pixel);
    layer->Colors()[0] = pixel;
    layer->DrawAlphaBlend(dc, r, 255);
}

// ---- Font

ZOLV_CLASS_IMPL(TRUKFont)

TRUKFont::~TRUKFont() {
    FreeHandle();
}

HRESULT TRUKFont::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return rtl::ObjectQueryInterface(this, iid, obj);
}

void* TRUKFont::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IRUKSchemaComplexProperty::IID) return static_cast<IRUKSchemaComplexProperty*>(this);
    if (iid == IUnknown::IID) return static_cast<IUnknown*>(this);
    return TPersistent::GetInterfaceEntry(iid);
}

// Fields are copied directly instead of through the setters, so OnChange fires once for the whole
// copy. The source's handle is not taken over; each font creates and deletes its own.
void TRUKFont::Assign(TPersistent* source) {
    if (auto* f = rtl::As<TRUKFont>(source)) {
        name_ = f->name_;
        height_ = f->height_;
        color_ = f->color_;
        style_ = f->style_;
        shadowColor_ = f->shadowColor_;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

// An empty name is ignored and the current one stays.
void TRUKFont::SetName(const UnicodeString& value) {
    if (value.empty() || value == name_) return;
    name_ = value;
    Changed();
}

void TRUKFont::SetHeight(Integer value) {
    if (value == height_) return;
    height_ = value;
    Changed();
}

void TRUKFont::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    Changed();
}

void TRUKFont::SetStyle(TFontStyles value) {
    if (value == style_) return;
    style_ = value;
    Changed();
}

void TRUKFont::SetShadowColor(TColor value) {
    if (value == shadowColor_) return;
    shadowColor_ = value;
    Changed();
}

// The handle goes first, so a listener that calls Handle() from OnChange already gets a font with
// the new settings.
void TRUKFont::Changed() {
    FreeHandle();
    if (OnChange) OnChange(this);
}

// An HFONT obtained earlier from Handle() is dead after this, so callers should fetch it for each
// use rather than store it.
void TRUKFont::FreeHandle() {
    if (handle_) DeleteObject(handle_);
    handle_ = nullptr;
}

HFONT TRUKFont::Handle() {
    if (!handle_) {
        LOGFONTW lf{};
        lf.lfHeight = height_;
        lf.lfWeight = style_.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = style_.Contains(fsItalic);
        lf.lfUnderline = style_.Contains(fsUnderline);
        lf.lfStrikeOut = style_.Contains(fsStrikeOut);
        lf.lfCharSet = DEFAULT_CHARSET;
        // One place is left for the terminator, which the zeroed structure already holds; longer
        // names are cut to 31 characters.
        const std::size_t n = std::min<std::size_t>(name_.size(), LF_FACESIZE - 1);
        std::copy_n(name_.data(), n, lf.lfFaceName);
        handle_ = CreateFontIndirectW(&lf);
    }
    return handle_;
}

// The colour schema of a skin applied to a font (RUK.Types.h declares it).
void TRUKColorSchema::ApplyTo(TRUKFont& font) const {
    // The colour is resolved to plain RGB before the hue shift, because a system colour constant
    // has no channels to shift. An unassigned schema leaves the font untouched.
    if (!IsAssigned()) return;
    TColor c = ColorToRGB(font.Color());
    TVUXColorHelper::ChangeHue(c, Hue, HueIntensivity);
    font.SetColor(c);
}

// A missing name keeps the current one, while numbers that don't parse become 0. The height is
// multiplied by the schema's scale, so -11 at scale 2 becomes -22; Save takes the scale out again.
// The font colour must be set before the schema is applied, since the shift works on the font's
// current colour.
void TRUKFont::Load(TVUXXMLNode* node, TRUKSchema* schema) {
    TVUXFontData data;
    StringToFontData(node->Attributes()->GetValue("value"), data);
    if (!data.Name.empty()) SetName(data.Name);
    SetColor(static_cast<TColor>(StrToIntDef(data.Color, 0)));
    SetHeight(StrToIntDef(data.Height, 0) * (schema ? schema->Scale : 1));
    SetStyle(FontStyleEncode(StrToIntDef(data.Style, 0)));
    TColor shadow = static_cast<TColor>(node->Attributes()->GetValueInteger("ShadowColor", Integer(clNone)));
    if (schema) {
        schema->ColorSchema.ApplyTo(*this);
        schema->ColorSchema.ApplyTo(shadow);
    }
    SetShadowColor(shadow);
}

void TRUKFont::Save(TVUXXMLNode* node, TRUKSchema* schema) {
    const Integer height = schema ? schema->Unscaled(height_) : height_;
    node->Attributes()->SetValue("value", FontToString(name_, Integer(color_), height, style_));
    // The attribute is left out for a font without a shadow, and Load reads its absence as clNone.
    if (HasShadow()) node->Attributes()->SetValueInteger("ShadowColor", Integer(shadowColor_));
}

// ---- Text

void rukTextDraw(HDC dc, const TRect& r, UnicodeStringView text, HFONT font, TColor fontColor,
                 TAlignment horzAlign, TVerticalAlignment vertAlign, bool endEllipsis, TColor color) {
    DrawText32(dc, r, text, font, fontColor, horzAlign, vertAlign, endEllipsis, color);
}

void rukTextDraw(HDC dc, const TRect& r, UnicodeStringView text, TRUKFont& font, TAlignment horzAlign,
                 TVerticalAlignment vertAlign, bool endEllipsis, TColor color) {
    // The shadow is drawn first, one pixel right and down, so that the text itself lies on top of
    // it.
    if (font.HasShadow()) {
        const TRect shadow{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
        DrawText32(dc, shadow, text, font.Handle(), font.Color(), horzAlign, vertAlign, endEllipsis,
                   font.ShadowColor());
    }
    DrawText32(dc, r, text, font.Handle(), font.Color(), horzAlign, vertAlign, endEllipsis, color);
}

void rukTextDrawDuplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                           Integer offset, HFONT font, TColor fontColor) {
    DrawText32Duplicated(dc, r, text, origin, offset, font, fontColor, clDefault);
}

void rukTextDrawDuplicated(HDC dc, const TRect& r, UnicodeStringView text, const TPoint& origin,
                           Integer offset, TRUKFont& font) {
    // Both passes use the same origin and offset; only the rectangle moves by one pixel for the
    // shadow.
    if (font.HasShadow()) {
        const TRect shadow{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
        DrawText32Duplicated(dc, shadow, text, origin, offset, font.Handle(), font.Color(),
                             font.ShadowColor());
    }
    DrawText32Duplicated(dc, r, text, origin, offset, font.Handle(), font.Color(), clDefault);
}

// ---- Masks

namespace {

// The rectangles go into one data block, which needs a single region creation instead of a combine
// for each of them.
std::unique_ptr<TVUXRegion> RegionOf(const std::vector<TRect>& rects) {
    TVUXRegionData data(static_cast<Integer>(rects.size()));
    for (std::size_t i = 0; i < rects.size(); ++i)
        data.SetRect(static_cast<Integer>(i), rects[i]);
    auto region = std::make_unique<TVUXRegion>();
    region->SetHandle(data.CreateHandle());
    return region;
}

} // namespace

// Covers the pixels whose alpha reaches the threshold. Each row is cut into runs with an exclusive
// right edge: alphas 0, 200, 255, 0 at threshold 128 give one run from 1 to 3. If no pixel
// qualifies, the result is a one-pixel region at the corner, never null.
std::unique_ptr<TVUXRegion> TRUKMaskHelper::CreateLayerMask(const TVUXAlphaLayer& layer, Byte threshold) {
    std::vector<TRect> runs;
    const Integer w = layer.Width(), h = layer.Height();
    const TRGBQuad* pixels = layer.Colors();
    for (Integer y = 0; y < h && pixels; ++y) {
        const TRGBQuad* row = pixels + static_cast<std::size_t>(y) * w;
        for (Integer x = 0; x < w;) {
            if (row[x].rgbReserved < threshold) {
                ++x;
                continue;
            }
            const Integer start = x;
            while (x < w && row[x].rgbReserved >= threshold)
                ++x;
            runs.push_back({start, y, x, y + 1});
        }
    }
    if (runs.empty()) return std::make_unique<TVUXRegion>(TRect{0, 0, 1, 1});
    return RegionOf(runs);
}

// Starts from the full rectangle and removes what a fill from the four corners reaches through
// pixels below the threshold. A transparent hole closed in by opaque pixels therefore stays in the
// mask, unlike in CreateLayerMask. The result is null for an empty layer or when nothing is left,
// so callers must check it.
std::unique_ptr<TVUXRegion> TRUKMaskHelper::CreateBlurMask(const TVUXAlphaLayer& layer, Byte threshold) {
    const Integer w = layer.Width(), h = layer.Height();
    if (w <= 0 || h <= 0) return nullptr;
    const TRGBQuad* pixels = layer.Colors();
    std::vector<bool> collected(static_cast<std::size_t>(w) * h, false);
    auto index = [&](Integer x, Integer y) { return static_cast<std::size_t>(y) * w + x; };
    // The bounds are tested before the pixel is read, so steps may point outside the layer.
    auto open = [&](Integer x, Integer y) {
        return x >= 0 && y >= 0 && x < w && y < h && pixels[index(x, y)].rgbReserved < threshold;
    };

    // The recursive fill done with a stack of pending steps: the six steps of a span are pushed
    // in reverse, so they run in their order and each one's own steps run before the next.
    std::vector<TRect> spans;
    std::vector<TPoint> steps;
    const TPoint corners[4] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    for (const TPoint& corner : corners) {
        steps.push_back(corner);
        while (!steps.empty()) {
            const TPoint p = steps.back();
            steps.pop_back();
            // Also ends the fill at once for a corner that an earlier corner's fill has already
            // covered.
            if (!open(p.X, p.Y) || collected[index(p.X, p.Y)]) continue;
            // The run is widened to its full extent and marked whole, so a run is collected once
            // and the spans don't overlap.
            Integer left = p.X, right = p.X;
            while (open(left - 1, p.Y))
                --left;
            while (open(right + 1, p.Y))
                ++right;
            for (Integer x = left; x <= right; ++x)
                collected[index(x, p.Y)] = true;
            spans.push_back({left, p.Y, right + 1, p.Y + 1});
            // The neighbouring rows are tried at the entry column and at both ends: a run from 0
            // to 9 entered at 4 tries columns 4, 0 and 9 above and below.
            const TPoint next[6] = {{p.X, p.Y - 1},  {p.X, p.Y + 1},   {left, p.Y - 1},
                                    {left, p.Y + 1}, {right, p.Y - 1}, {right, p.Y + 1}};
            for (Integer i = 5; i >= 0; --i)
                steps.push_back(next[i]);
        }
    }
    auto result = std::make_unique<TVUXRegion>(layer.GetClientRect());
    if (!spans.empty()) result->Combine(*RegionOf(spans), rcmDiff);
    if (result->GetIsEmpty()) return nullptr;
    return result;
}
