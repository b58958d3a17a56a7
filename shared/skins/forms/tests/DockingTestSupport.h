#pragma once
// Scenes built in code for the docking tests: one client container of a colour and a minimum
// size holding one focusable control.

#include "shared/skins/forms/RUK.Scene.DockSite.h"
#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include <cstdint>
#include <memory>

// A focusable control painted in its skin.
class TRUKDockTestControl : public TRUKControl {
    ZOLV_CLASS(TRUKDockTestControl, TRUKControl)
public:
    explicit TRUKDockTestControl(TComponent* owner) : TRUKControl(owner) { SetStyles(Styles() + csCanFocus); }
};

namespace rukdocktest {

constexpr std::uint32_t kHost = 0x2040C0, kDocked = 0x20A040, kControl = 0xC02020;

// Every pixel one opaque colour (0xRRGGBB).
inline void Fill(TVUXSkinImage& image, std::uint32_t rgb, Integer size = 4) {
    image.InitializeBitmap(size, size);
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(rgb), Byte(rgb >> 8), Byte(rgb >> 16), 255};
    image.Changed();
}

// At (400, 300), with a window; the control 10 x 10 at (5, 5).
inline std::unique_ptr<TRUKScene> MakeDockTestScene(const char16_t* name, std::uint32_t colour, TSize minimum,
                                                    TRUKControl*& control) {
    std::unique_ptr<TRUKScene> scene(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
    scene->SetName(name);
    auto* panel = new TRUKLayoutContainer(nullptr);
    panel->SetName(UnicodeString(name) + u"Panel");
    panel->SetAlignment(laClient);
    panel->SetSizeMinimal(minimum);
    Fill(*panel->Texture(), colour);
    panel->SetParent(scene->Layout());
    control = panel->AddControl(TRUKDockTestControl::ClassId());
    Fill(*control->Skin(), kControl, 10);
    control->PlaceInfo()->SetAnchors({akLeft, akTop});
    control->PlaceInfo()->SetMargins(TRect(5, 5, 0, 0));
    control->PlaceInfo()->SetSize(TSize(10, 10));
    scene->SetLeft(400);
    scene->SetTop(300);
    scene->HandleNeeded();
    return scene;
}

// A dock site at the bottom of the host's layout, for the form of that name.
inline TRUKLayoutDockSite* AddDockSite(TRUKScene* host, const char16_t* formName) {
    auto* site = new TRUKLayoutDockSite(nullptr);
    site->SetName(u"Site");
    site->SetAlignment(laBottom);
    site->SetParent(host->Layout());
    site->SetControlName(formName);
    return site;
}

} // namespace rukdocktest
