#pragma once
// The skin theme: what a skin gives to menus, hints, tray icons and the float arrow.
//
// TRUKSkinTheme is a style source whose menu style (TRUKSkinThemeStyleMenu) and hint style are
// read from the skin's "skin/properties/Menu" and "skin/properties/Hint" nodes; the menu images
// (square icons in a row, "MenuImages") and tray icons ("TrayIcons") are bitmaps of the package
// cut into 32-bit image lists; "FloatArrow" and "FloatArrowVert" are skin images. Menu textures
// are stored in the package as "ContextMenuSkin<index>".
//
// Threading: main thread only.

#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.Styles.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <memory>

class TRUKSkinTheme;
class TVUXPopup;
class TIcon;

// The menu style's textures come from the skin as skin images named by "value"; a texture the
// skin gives is stored again as "ContextMenuSkin<index>".
struct TRUKSkinThemeTexture {
    // Marks the texture overridden and reads the image (colour schema applied).
    static void Load(TVUXTexture* texture, TVUXXMLNode* node, TRUKSchema* schema);
    // Nothing for a texture the skin did not give.
    static void Save(TVUXTexture* texture, TVUXXMLNode* node, const UnicodeString& propertyName,
                     TRUKSchema* schema);
};

class TRUKSkinThemeStyleMenu : public TVUXStyleMenu, public IRUKSchemaNotify {
    ZOLV_CLASS(TRUKSkinThemeStyleMenu, TVUXStyleMenu)
    ZOLV_INTERFACES(TVUXStyleMenu, IRUKSchemaNotify)
public:
    explicit TRUKSkinThemeStyleMenu(TPersistent* owner);

    // Colour slots 6-11.
    TColor GetColorListBorder() { return GetColor(6); }
    void SetColorListBorder(TColor value) { SetColor(6, value); }
    TColor GetColorListRow1() { return GetColor(7); }
    void SetColorListRow1(TColor value) { SetColor(7, value); }
    TColor GetColorListRow2() { return GetColor(8); }
    void SetColorListRow2(TColor value) { SetColor(8, value); }
    TColor GetColorListSelection() { return GetColor(9); }
    void SetColorListSelection(TColor value) { SetColor(9, value); }
    TColor GetColorListSelectionHot() { return GetColor(10); }
    void SetColorListSelectionHot(TColor value) { SetColor(10, value); }
    TColor GetColorListText() { return GetColor(11); }
    void SetColorListText(TColor value) { SetColor(11, value); }
    // Copies of the style's fonts 0, 1 and 2; assigning copies into them.
    TVUXFont* GetFontNormal() const { return GetFont(0); }
    void SetFontNormal(TVUXFont* value) { SetFont(0, value); }
    TVUXFont* GetFontDisabled() const { return GetFont(1); }
    void SetFontDisabled(TVUXFont* value) { SetFont(1, value); }
    TVUXFont* GetFontSelected() const { return GetFont(2); }
    void SetFontSelected(TVUXFont* value) { SetFont(2, value); }
    // IRUKSchemaNotify: the margins become 2 on every side.
    void BeforeReading() override;
};

class TRUKSkinTheme : public TVUXStyleSource {
    ZOLV_CLASS(TRUKSkinTheme, TVUXStyleSource)
public:
    explicit TRUKSkinTheme(TComponent* owner = nullptr);
    ~TRUKSkinTheme() override;

    // The skin's menu style; StylePopup() (what menus following this source use) takes a copy
    // of it after every load.
    TRUKSkinThemeStyleMenu* MenuStyle() const { return menuStyle_.get(); }
    TVUXStyleHint* HintStyle() const { return StyleHint(); }

    TVUXBitmap& MenuImagesBitmap() { return menuImagesBitmap_; }
    TVUXBitmap& TrayIconsBitmap() { return trayIconsBitmap_; }
    TVUXImageList* MenuImages() const { return menuImages_.get(); }
    TVUXImageList* TrayIcons() const { return trayIcons_.get(); }
    TVUXSkinImage& FloatArrow() { return *floatArrow_; }
    TVUXSkinImage& FloatArrowVert() { return *floatArrowVert_; }

    // Refill the image lists from their bitmaps: menu icons are squares of the bitmap's height.
    void MenuImagesChanged();
    void TrayIconsChanged();

    // The menu gets the menu images and this theme as its style source.
    void ApplyTo(TVUXPopup* menu);
    // The tray icon at the index; false when there is none.
    bool QueryTrayIcon(Integer index, TIcon* icon) const;

    // Everything back to empty (a skin is being unloaded).
    void Clear();
    // "skin/properties/Menu" and "Hint", the bitmaps and images.
    void LoadFromSkin(TVUXXMLNode* root, TRUKSchema* schema, TRUKSkinResources& resources);
    void SaveToSkin(TVUXXMLNode* root, TRUKSchema* schema, TRUKSkinResources& resources);

private:
    // The style source makes its styles in its own constructor, where an override of
    // CreateStylePopup is not called yet: the skin's menu style is kept here.
    std::unique_ptr<TRUKSkinThemeStyleMenu> menuStyle_;
    TVUXBitmap menuImagesBitmap_;
    TVUXBitmap trayIconsBitmap_;
    std::unique_ptr<TVUXImageList> menuImages_;
    std::unique_ptr<TVUXImageList> trayIcons_;
    std::unique_ptr<TVUXSkinImage> floatArrow_;
    std::unique_ptr<TVUXSkinImage> floatArrowVert_;
};
