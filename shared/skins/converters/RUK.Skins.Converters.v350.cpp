// 350.0 to 350.1: the menu texture cut, opaque hit-tests of frame 0, the playlist's header
// background as an image.

#include "shared/skins/converters/RUK.Skins.Converters.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/skins/base/RUK.Schema.h"

#include <algorithm>

// Moves a skin forward by changing its XML documents and stored images in place. Convert loads the
// schema, passes its menu node to ConvertMenuTexture and the root item of each form that has a
// file to ConvertLayoutItem, which goes down into nested items by calling itself. New pictures are
// built in memory, saved in the skin's resources and then named in the XML by a property. The
// version number is set at the end, and the schema is written as Convert is left.
ZOLV_CLASS_IMPL(TRUKSkinFormatTUZ3v5Converter)

// ---- 350.0 to 350.1

namespace {

// Columns sx0..sx1 of rows sy0..sy0+rows of the source stretched (nearest pixel) over columns
// dx0..dx1 of the target from row dy0.
void CopyStretched(TVUXSkinImage& source, Integer sx0, Integer sx1, Integer sy0, Integer rows,
                   TVUXSkinImage& target, Integer dx0, Integer dx1, Integer dy0) {
    // Only columns are scaled, rows are copied one to one. From 20 to 25 columns, x = 24 reads 24
    // * 20 / 25 = 19, the last source column. A target range with dx1 <= dx0 copies nothing, and
    // pixels outside either image are skipped.
    const Integer sw = std::max(1, sx1 - sx0), dw = dx1 - dx0;
    for (Integer y = 0; y < rows; ++y) {
        const Integer sy = sy0 + y, ty = dy0 + y;
        if (sy < 0 || sy >= source.Height() || ty < 0 || ty >= target.Height()) continue;
        for (Integer x = 0; x < dw; ++x) {
            const Integer sx = sx0 + x * sw / std::max(1, dw), tx = dx0 + x;
            if (sx < 0 || sx >= source.Width() || tx < 0 || tx >= target.Width()) continue;
            target.Bits()[ty * target.Width() + tx] = source.Bits()[sy * source.Width() + sx];
        }
    }
}

} // namespace

void TRUKSkinFormatTUZ3v5Converter::ConvertMenuTexture(TVUXXMLNode* menu) {
    TVUXXMLNode* property = nullptr;
    if (!SchemaFindProperty(menu, u"Texture", property)) return;
    const UnicodeString name = property->Attributes()->GetValue("value");
    TVUXBitmap bitmap;
    Resources()->LoadBitmap(name, bitmap);
    if (bitmap.Empty()) return;
    TVUXSkinImage old;
    old.LoadFromBitmap(bitmap);
    const Integer w = old.Width(), h = old.Height();
    // The gutter strip is the left 20 columns of a picture 45 high and 25 of any other; the new
    // image is 25 wide either way.
    const Integer g = h == 45 ? 20 : 25;
    // A picture 65 high has four more cells side by side in rows 45 to 64. They are stacked below
    // the first two frames, cell i at row 40 + i * 20.
    const bool six = h == 65;

    TVUXSkinImage gutter;
    gutter.InitializeBitmap(25, six ? 120 : 40);
    CopyStretched(old, 0, g, 0, 20, gutter, 0, 25, 0);
    CopyStretched(old, 0, g, 20, 20, gutter, 0, 25, 20);
    if (six)
        for (Integer i = 0; i < 4; ++i)
            CopyStretched(old, i * g, (i + 1) * g, 45, 20, gutter, 0, 25, 40 + i * 20);
    gutter.SetLayout(mbslVertical);
    gutter.SetFrameCount(six ? 6 : 2);
    gutter.SetMargins(TRect{4, 4, 4, 4});

    TVUXSkinImage texture;
    texture.InitializeBitmap(std::max(1, w - g), 40);
    CopyStretched(old, g, w, 0, 40, texture, 0, w - g, 0);
    texture.SetLayout(mbslVertical);
    texture.SetFrameCount(2);
    texture.SetMargins(TRect{4, 4, 4, 4});

    TVUXSkinImage separator;
    // The separator's left part is stretched to the gutter's 25 columns so that the two line up;
    // the left margin of 28 spans it.
    separator.InitializeBitmap(std::max(1, w - g + 25), 5);
    CopyStretched(old, 0, g, 40, 5, separator, 0, 25, 0);
    CopyStretched(old, g, w, 40, 5, separator, 25, 25 + w - g, 0);
    separator.SetMargins(TRect{28, 0, 4, 0});

    // The old property goes before the parts are added, since one of them is called Texture again.
    property->SetParent(nullptr);
    delete property;
    const std::array<std::pair<const char16_t*, TVUXSkinImage*>, 3> parts{
        {{u"TextureGutter", &gutter}, {u"Texture", &texture}, {u"TextureSeparator", &separator}}};
    for (const auto& [part, image] : parts) {
        const UnicodeString resource = UnicodeString(u"ContextMenu.") + part;
        Resources()->SaveImage(resource, *image);
        SchemaAddProperty(menu, part, resource);
    }
}

void TRUKSkinFormatTUZ3v5Converter::ConvertLayoutItem(TVUXXMLNode* item) {
    TVUXXMLNode* properties = item->FindNode("properties");
    TVUXXMLNode* texture = nullptr;
    if (properties && SchemaFindProperty(properties, u"Texture", texture)) {
        const UnicodeString name = texture->Attributes()->GetValue("value");
        if (Skin()->Files().Exists(name + u".vdimg")) {
            TVUXSkinImage image;
            Resources()->LoadImage(name, image);
            // A mask taken from another frame stays as it is.
            if (image.HitTestMode == htmMask && image.HitTestMaskFrameIndex == 0) {
                image.HitTestMode = htmOpaque;
                Resources()->SaveImage(name, image);
            }
        }
    }
    if (TVUXXMLNode* controls = item->FindNode("controls"))
        for (Integer i = 0; i < controls->GetCount(); ++i) {
            TVUXXMLNode* control = controls->GetNode(i);
            TVUXXMLNode* resources = nullptr;
            TVUXXMLNode* header = nullptr;
            TVUXXMLNode* controlProperties = control->FindNode("properties");
            if (!WideSameText(control->Attributes()->GetValue("link"), u"Playlist") || !controlProperties ||
                !SchemaFindProperty(controlProperties, u"Resources", resources) ||
                !SchemaFindProperty(resources, u"HeaderBackgroundColor", header))
                continue;
            // The text is a signed decimal: -16776961 becomes 0xFF0000FF, opaque blue. Text that
            // is no number gives 0, which is fully transparent.
            const Cardinal argb =
                static_cast<Cardinal>(StrToIntDef(header->Attributes()->GetValue("value"), 0));
            auto quad = [](Cardinal c) {
                return TRGBQuad{Byte(c & 0xFF), Byte((c >> 8) & 0xFF), Byte((c >> 16) & 0xFF), Byte(c >> 24)};
            };
            TVUXSkinImage image;
            image.InitializeBitmap(10, 10);
            for (Integer p = 0; p < 100; ++p)
                image.Bits()[p] = quad(argb);
            TVUXXMLNode* font = nullptr;
            if (SchemaFindProperty(resources, u"HeaderFont", font)) {
                const UnicodeString text = font->Attributes()->GetValue("value");
                const std::size_t comma = text.find(u',');
                if (comma != UnicodeString::npos) {
                    const UnicodeString rest = text.substr(comma + 1);
                    const Cardinal color =
                        static_cast<Cardinal>(StrToIntDef(rest.substr(0, rest.find(u',')), 0));
                    // The font's colour has red in its low byte where the image colour has blue,
                    // so the two change places and the alpha is set to opaque: 65280 (0x00FF00)
                    // becomes 0xFF00FF00.
                    const Cardinal line =
                        0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
                    // Indexes 90 to 99 are row 9, in the second of the two frames of 5 rows.
                    for (Integer x = 0; x < 10; ++x)
                        image.Bits()[90 + x] = quad(line);
                }
            }
            image.SetLayout(mbslVertical);
            image.SetFrameCount(2);
            image.SetMargins(TRect{0, 0, 0, 3});
            Resources()->SaveImage(u"Playlist.HeaderBackground", image);
            SchemaAddProperty(resources, u"HeaderBackground", u"Playlist.HeaderBackground");
        }
    if (TVUXXMLNode* items = item->FindNode("items"))
        for (Integer i = 0; i < items->GetCount(); ++i)
            ConvertLayoutItem(items->GetNode(i));
}

void TRUKSkinFormatTUZ3v5Converter::Convert() {
    TVUXXMLDocument document;
    Resources()->LoadSchema(u"Schema", document);
    // Saves the schema on every way out, early return and exceptions included. It must be declared
    // after the document, so that it runs while the document still exists. The catch is needed
    // because an exception leaving a destructor ends the program.
    struct TSaveBack {
        TRUKSkinFormatTUZ3v5Converter* Self;
        TVUXXMLDocument& Document;
        ~TSaveBack() {
            try {
                Self->Resources()->SaveSchema(u"Schema", Document);
            } catch (...) {
            }
        }
    } saveBack{this, document};
    TVUXXMLNode* root = document.GetNode(0);
    if (!root) return;
    TVUXXMLNode* menu = nullptr;
    if (TVUXXMLNode* properties = root->FindNode("properties")) menu = properties->FindNode("Menu");
    if (menu) ConvertMenuTexture(menu);
    if (TVUXXMLNode* forms = root->FindNode("forms"))
        for (Integer i = 0; i < forms->GetCount(); ++i) {
            const UnicodeString name = forms->GetNode(i)->Attributes()->GetValue("name");
            if (name.empty() || !Skin()->Files().Exists(name + u".xml")) continue;
            std::unique_ptr<TVUXXMLDocument> form = Resources()->LoadSchema(name);
            if (TVUXXMLNode* item = form->GetNode(0)) ConvertLayoutItem(item);
            Resources()->SaveSchema(name, *form);
        }
    // Reached only after the whole form loop, so an exception or a schema without a root leaves
    // the old number.
    Skin()->Details().Version = TargetVersion();
}
