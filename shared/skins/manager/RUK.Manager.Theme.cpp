/*
 * Carries a skin's menu and hint styles, menu and tray icons and float arrow pictures between the
 * skin's XML and resources and the live style objects. LoadFromSkin lets the schema read the plain
 * properties, then reads the menu's textures and fonts itself, and last loads the pictures,
 * recolours them and cuts the icon strips into image lists. SaveToSkin goes the other way, writing
 * the strips rather than the lists. The slot tables drive both directions and also tell the schema
 * which names to skip, so the two readers never handle the same property. ApplyTo and
 * QueryTrayIcon serve what was loaded.
 */
#include "shared/skins/manager/RUK.Manager.Theme.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Bitmap.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// The menu style's textures by published name and key.
struct TRUKThemeTextureSlot {
    const char16_t* Name;
    // The index passed to the menu style's GetTexture or GetFont.
    Integer Key;
};
// A row here is enough to have a texture skipped by the schema, loaded and saved, as all three
// loops run over this table.
constexpr TRUKThemeTextureSlot kThemeTextureSlots[] = {
    {u"Texture", 0}, {u"TextureGutter", 1}, {u"TextureSeparator", 2}};

// The menu style's fonts: in the schema one text each ("name,colour,height,style"), not the
// font's own properties. Heights stay unscaled: menus scale their fonts as they draw.
constexpr TRUKThemeTextureSlot kThemeFontSlots[] = {{u"Font", 0}, {u"FontDisabled", 1}, {u"FontSelected", 2}};

// An empty part leaves that side of the font alone: "Arial,,-12," changes the name and height but
// neither colour nor style. The colour schema is applied just to a colour given in the text, so a
// colour the font already had is not shifted a second time.
void ThemeLoadFont(TVUXFont* font, TVUXXMLNode* node, TRUKSchema* schema) {
    TVUXFontData data;
    StringToFontData(node->Attributes()->GetValue("value"), data);
    if (!data.Name.empty()) font->SetName(data.Name);
    if (!data.Color.empty()) {
        TColor color = static_cast<TColor>(StrToIntDef(data.Color, 0));
        if (schema) schema->ColorSchema.ApplyTo(color);
        font->SetColor(color);
    }
    // Zero stands for "not given", so a missing, unreadable or literal 0 height keeps the present
    // one.
    if (const Integer height = StrToIntDef(data.Height, 0); height != 0) font->SetHeight(height);
    if (!data.Style.empty()) font->SetStyle(FontStyleEncode(StrToIntDef(data.Style, 0)));
}

// A font with nothing assigned writes no property. Once one value is assigned, all four parts are
// written, the unassigned ones with their current values.
void ThemeSaveFont(TVUXFont* font, TVUXXMLNode* menu, const UnicodeString& name) {
    if (font->AssignedValues().Empty()) return;
    SchemaAddProperty(
        menu, name,
        FontToString(font->GetName(), Integer(font->GetColor()), font->GetHeight(), font->GetStyle()));
}

// The names the schema's generic reading and writing must pass over: the theme does them itself.
std::vector<UnicodeString> ThemeOwnProperties(const std::vector<UnicodeString>& ignored) {
    // Starts from the caller's own list, so names that were already ignored stay ignored.
    std::vector<UnicodeString> names = ignored;
    for (const TRUKThemeTextureSlot& slot : kThemeTextureSlots)
        names.push_back(slot.Name);
    for (const TRUKThemeTextureSlot& slot : kThemeFontSlots)
        names.push_back(slot.Name);
    return names;
}

// The image lists cut class-library bitmaps. A 32-bit bitmap with alpha hands its pixels over
// as they are: read back from a BMP stream its alpha is ignored, and the icons' see-through
// corners came out black. Other bitmaps go through the stream (opaque, or keyed by magenta).
void ThemeFillImageList(TVUXImageList& list, const TVUXBitmap& bitmap, Integer width, Integer height) {
    // Cleared before the checks, so an empty bitmap empties the list instead of leaving the old
    // icons in it.
    list.Clear();
    if (bitmap.Empty() || width <= 0 || height <= 0) return;
    // The cell size has to be known before the strip is loaded, because the strip is cut by it: 64
    // x 16 with 16 x 16 cells gives four icons.
    list.SetSize(width, height);
    TBitmap strip;
    const TRGBColors colors = bitmap.PixelFormat() == pf32bit ? acGetBitmapBits(bitmap) : TRGBColors();
    // One non-zero alpha byte is enough. A 32-bit bitmap whose alpha is zero throughout counts as
    // having none and takes the stream path.
    const bool alpha =
        std::any_of(colors.begin(), colors.end(), [](const TRGBQuad& p) { return p.rgbReserved != 0; });
    // The size check keeps the row offsets below inside the colors array.
    if (alpha && colors.size() == std::size_t(bitmap.Width()) * std::size_t(bitmap.Height())) {
        strip.SetPixelFormat(pf32bit);
        strip.SetSize(bitmap.Width(), bitmap.Height());
        // Copied row by row through ScanLine, as a bitmap's rows need not lie in memory from top
        // to bottom.
        for (Integer y = 0; y < bitmap.Height(); ++y)
            std::memcpy(strip.ScanLine(y), &colors[std::size_t(y) * std::size_t(bitmap.Width())],
                        std::size_t(bitmap.Width()) * sizeof(TRGBQuad));
        strip.SetAlphaFormat(afDefined);
    } else {
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        // Saving leaves the position at the end, and loading reads from the current position.
        stream.SetPosition(0);
        strip.LoadFromStream(&stream);
    }
    list.LoadFromBitmap(&strip);
}

// Restores the resources' compatibility mode also when a write fails.
class TRUKThemeCompatibilityScope {
public:
    // Null resources make the scope do nothing, in the constructor and the destructor alike.
    TRUKThemeCompatibilityScope(TRUKSchemaResources* resources, TVUXSkinImageCompatibilityMode mode)
        : resources_(resources), saved_(resources ? resources->CompatibilityMode : icmDefault) {
        if (resources_) resources_->CompatibilityMode = mode;
    }
    ~TRUKThemeCompatibilityScope() {
        if (resources_) resources_->CompatibilityMode = saved_;
    }
    // A copy would restore the saved mode a second time, at the end of its own life.
    TRUKThemeCompatibilityScope(const TRUKThemeCompatibilityScope&) = delete;
    TRUKThemeCompatibilityScope& operator=(const TRUKThemeCompatibilityScope&) = delete;

private:
    TRUKSchemaResources* resources_;
    TVUXSkinImageCompatibilityMode saved_;
};

} // namespace

// ---- Textures ----

void TRUKSkinThemeTexture::Load(TVUXTexture* texture, TVUXXMLNode* node, TRUKSchema* schema) {
    if (!texture || !node) return;
    // Save skips textures without this mark, so setting it here is what lets a loaded texture be
    // written back.
    texture->SetOverriden(true);
    TVUXSkinImage image;
    // At the skin's scale (its "@2x" picture on a high-density screen), as the forms' pictures.
    if (schema && schema->Resources()) schema->LoadImage(node->Attributes()->GetValue("value"), image);
    // Recoloured while still a local picture, so the texture receives the finished image in one
    // Assign.
    if (schema) schema->ColorSchema.ApplyTo(image);
    texture->Assign(&image);
}

void TRUKSkinThemeTexture::Save(TVUXTexture* texture, TVUXXMLNode* node, const UnicodeString& propertyName,
                                TRUKSchema* schema) {
    if (!texture || !node || !texture->GetOverriden() || !texture->Image()) return;
    // Built from the texture's index, so each slot gets its own resource: index 1 gives
    // "ContextMenuSkin1". The same name goes into the XML property as the link to the picture.
    const UnicodeString name = u"ContextMenuSkin" + IntToStr(texture->Index());
    if (schema && schema->Resources()) {
        const TRUKThemeCompatibilityScope scope(schema->Resources(), icmDefault);
        schema->Resources()->SaveImage(name, *texture->Image());
    }
    SchemaAddProperty(node, propertyName, name);
}

// ---- Menu style ----

#define RUK_THEME_COLOR_PROP(Name, Key)                                                                      \
    rtl::Prop(u"" #Name, &TVUXStyle::GetColor, &TVUXStyle::SetColor)                                         \
        .Index(Key)                                                                                          \
        .Stored(&TVUXStyle::IsColorAssigned)                                                                 \
        .Type(vcl::ColorType())

// The colours share one getter and setter and differ by the index passed to them. IsColorAssigned
// decides whether a colour is stored, so unassigned ones stay out of a saved skin.
ZOLV_PUBLISHED(TRUKSkinThemeStyleMenu, RUK_THEME_COLOR_PROP(ColorListBorder, 6),
               RUK_THEME_COLOR_PROP(ColorListRow1, 7), RUK_THEME_COLOR_PROP(ColorListRow2, 8),
               RUK_THEME_COLOR_PROP(ColorListSelection, 9), RUK_THEME_COLOR_PROP(ColorListSelectionHot, 10),
               RUK_THEME_COLOR_PROP(ColorListText, 11))
#undef RUK_THEME_COLOR_PROP

TRUKSkinThemeStyleMenu::TRUKSkinThemeStyleMenu(TPersistent* owner) : TVUXStyleMenu(owner) {}

// Gives the borders a baseline of 2 on all four sides for whatever is read next.
void TRUKSkinThemeStyleMenu::BeforeReading() {
    Borders()->SetRect(TRect(2, 2, 2, 2));
}

// ---- Theme ----

ZOLV_CLASS_IMPL(TRUKSkinTheme)

TRUKSkinTheme::TRUKSkinTheme(TComponent* owner) : TVUXStyleSource(owner) {
    // Created without a component owner: the unique_ptr alone frees the list.
    menuImages_ = std::make_unique<TVUXImageList>(nullptr);
    menuImages_->SetColorDepth(cd32Bit);
    trayIcons_ = std::make_unique<TVUXImageList>(nullptr);
    trayIcons_->SetColorDepth(cd32Bit);
    floatArrow_ = std::make_unique<TVUXSkinImage>();
    floatArrowVert_ = std::make_unique<TVUXSkinImage>();
    menuStyle_.reset(rtl::New<TRUKSkinThemeStyleMenu>(static_cast<TPersistent*>(this)));
}

TRUKSkinTheme::~TRUKSkinTheme() = default;

// Menu icons are square, so the strip's height is also the icon width: 160 x 16 yields ten icons.
// Call this after every change to the bitmap, or the list keeps the old icons.
void TRUKSkinTheme::MenuImagesChanged() {
    const Integer size = menuImagesBitmap_.Height();
    ThemeFillImageList(*menuImages_, menuImagesBitmap_, size, size);
}

void TRUKSkinTheme::TrayIconsChanged() {
    // Tray icons are squares too: a strip of them as high as one.
    const Integer size = trayIconsBitmap_.Height();
    ThemeFillImageList(*trayIcons_, trayIconsBitmap_, size, size);
}

// The menu gets plain pointers to objects the theme keeps owning.
void TRUKSkinTheme::ApplyTo(TVUXPopup* menu) {
    if (!menu) return;
    menu->SetImages(menuImages_.get());
    menu->SetStyle(menuStyle_.get());
}

// False for a null icon or an index outside the list, which includes every index while no tray
// strip is loaded.
bool TRUKSkinTheme::QueryTrayIcon(Integer index, TIcon* icon) const {
    if (!icon || index < 0 || index >= trayIcons_->Count()) return false;
    return trayIcons_->GetIcon(index, icon);
}

void TRUKSkinTheme::Clear() {
    for (TVUXStyle* style : Styles())
        style->Reset();
    menuStyle_->Reset();
    menuImagesBitmap_.Clear();
    trayIconsBitmap_.Clear();
    // Run after the bitmaps are emptied, so both rebuilds leave empty lists.
    MenuImagesChanged();
    TrayIconsChanged();
    floatArrow_->Clear();
    floatArrowVert_->Clear();
}

// A null root or a missing node just skips the XML part; the pictures are loaded regardless. The
// schema is used unchecked and must not be null.
void TRUKSkinTheme::LoadFromSkin(TVUXXMLNode* root, TRUKSchema* schema, TRUKSkinResources& resources) {
    TVUXXMLNode* properties = root ? root->FindNode("properties") : nullptr;
    if (TVUXXMLNode* menu = properties ? properties->FindNode("Menu") : nullptr) {
        // The textures and fonts are not schema objects of their own: they are read here.
        const std::vector<UnicodeString> ignored = schema->IgnoredProperties;
        // Widened for this one read. Both the catch and the normal path put the old list back, so
        // a failed read does not leave the schema skipping these names elsewhere.
        schema->IgnoredProperties = ThemeOwnProperties(ignored);
        try {
            schema->LoadObjectProperties(MenuStyle(), menu);
        } catch (...) {
            schema->IgnoredProperties = ignored;
            throw;
        }
        schema->IgnoredProperties = ignored;
        for (const TRUKThemeTextureSlot& slot : kThemeTextureSlots) {
            TVUXXMLNode* node = nullptr;
            // A property the skin does not name leaves its texture as it was.
            if (SchemaFindProperty(menu, slot.Name, node))
                TRUKSkinThemeTexture::Load(MenuStyle()->GetTexture(slot.Key), node, schema);
        }
        for (const TRUKThemeTextureSlot& slot : kThemeFontSlots) {
            TVUXXMLNode* node = nullptr;
            if (SchemaFindProperty(menu, slot.Name, node))
                ThemeLoadFont(MenuStyle()->GetFont(slot.Key), node, schema);
        }
    }
    SetStylePopup(menuStyle_.get());
    if (TVUXXMLNode* hint = properties ? properties->FindNode("Hint") : nullptr)
        schema->LoadObjectProperties(HintStyle(), hint);

    resources.LoadBitmap(u"MenuImages", menuImagesBitmap_);
    // Each picture is recoloured right after loading, ahead of the two Changed calls, so the image
    // lists are cut from the final colours.
    schema->ColorSchema.ApplyTo(menuImagesBitmap_);
    resources.LoadBitmap(u"TrayIcons", trayIconsBitmap_);
    schema->ColorSchema.ApplyTo(trayIconsBitmap_);
    resources.LoadImage(u"FloatArrow", *floatArrow_);
    schema->ColorSchema.ApplyTo(*floatArrow_);
    resources.LoadImage(u"FloatArrowVert", *floatArrowVert_);
    schema->ColorSchema.ApplyTo(*floatArrowVert_);
    MenuImagesChanged();
    TrayIconsChanged();
}

void TRUKSkinTheme::SaveToSkin(TVUXXMLNode* root, TRUKSchema* schema, TRUKSkinResources& resources) {
    TVUXXMLNode* properties = root->FindNode("properties");
    if (!properties) properties = root->Add("properties");

    TVUXXMLNode* menu = properties->Add("Menu");
    const std::vector<UnicodeString> ignored = schema->IgnoredProperties;
    schema->IgnoredProperties = ThemeOwnProperties(ignored);
    // StyleSource is skipped on saving only; loading does not add it.
    schema->IgnoredProperties.push_back(u"StyleSource");
    try {
        schema->SaveObjectProperties(MenuStyle(), menu, u"Menu.");
    } catch (...) {
        schema->IgnoredProperties = ignored;
        throw;
    }
    for (const TRUKThemeTextureSlot& slot : kThemeTextureSlots)
        TRUKSkinThemeTexture::Save(MenuStyle()->GetTexture(slot.Key), menu, slot.Name, schema);
    for (const TRUKThemeTextureSlot& slot : kThemeFontSlots)
        ThemeSaveFont(MenuStyle()->GetFont(slot.Key), menu, slot.Name);
    TVUXXMLNode* hint = properties->Add("Hint");
    // The widened ignore list is still in force here, so StyleSource is left out of the hint as
    // well; the old list returns once the hint is written.
    try {
        schema->SaveObjectProperties(HintStyle(), hint, u"Hint.");
    } catch (...) {
        schema->IgnoredProperties = ignored;
        throw;
    }
    schema->IgnoredProperties = ignored;

    resources.SaveBitmap(u"TrayIcons", trayIconsBitmap_);
    resources.SaveBitmap(u"MenuImages", menuImagesBitmap_);
    // An empty arrow picture writes no resource, whereas the two strips above are handed over
    // without such a check.
    if (!floatArrow_->GetEmpty()) resources.SaveImage(u"FloatArrow", *floatArrow_);
    if (!floatArrowVert_->GetEmpty()) resources.SaveImage(u"FloatArrowVert", *floatArrowVert_);
}
