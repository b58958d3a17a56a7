#pragma once
// A host that records what the layout asks of its scene, and a control that counts what it is
// told, for the scene tests and the scene benchmark.

#include "platform/gdi/Gdi.h"
#include "platform/rtl/TextCompare.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <cstdint>
#include <vector>

// A skinned control of a fixed skin size that counts clicks and hover changes.
class TRUKTestControl : public TRUKControl {
    ZOLV_CLASS(TRUKTestControl, TRUKControl)
public:
    explicit TRUKTestControl(TComponent* owner = nullptr, Integer width = 20, Integer height = 10)
        : TRUKControl(owner) {
        Skin()->InitializeBitmap(width, height);
    }
    void Click() override {
        ++Clicks;
        TRUKControl::Click();
    }
    void MouseEnter() override { ++Enters; }
    void MouseLeave() override { ++Leaves; }
    void MakeFocusable() { SetStyles(Styles() + csCanFocus); }
    void MakeSingleton() { SetStyles(Styles() + csSingleton); }

    int Clicks = 0;
    int Enters = 0;
    int Leaves = 0;
};

namespace scenetest {

class TestHost : public TRUKLayoutHost {
public:
    bool LayoutInvalidate(const TRect& r, bool immediately) override {
        (void)immediately;
        Invalidated.push_back(r);
        return true;
    }
    bool LayoutCanSizeStoreRestore() override { return CanStore; }
    Integer LayoutSkinVersion() override { return 350; }
    UnicodeString LayoutDocumentName() override { return DocumentName; }
    TRUKControl* LayoutFindControlSingleton(const UnicodeString& name) override {
        for (TRUKControl* c : Singletons)
            if (rtl::SameText(c->Name(), name)) return c;
        return nullptr;
    }
    // Whether some invalidated rectangle covers r.
    bool WasInvalidated(const TRect& r) const {
        for (const TRect& i : Invalidated)
            if (i.Left <= r.Left && i.Top <= r.Top && i.Right >= r.Right && i.Bottom >= r.Bottom) return true;
        return false;
    }

    std::vector<TRect> Invalidated;
    std::vector<TRUKControl*> Singletons;
    UnicodeString DocumentName = u"Main";
    bool CanStore = true;
};

// The scene's answer to a changed layout: lay it out again in its client rectangle.
class Relayout : public TObject {
public:
    Relayout(TRUKLayout* layout, const TRect& client) : Layout(layout), Client(client) {
        layout->OnChanged = TNotifyEvent(this, &Relayout::Changed);
    }
    void Changed(TObject*) {
        ++Count;
        Layout->Resize(Client);
    }
    TRUKLayout* Layout;
    TRect Client;
    int Count = 0;
};

// Every pixel of the image one opaque colour (0xRRGGBB).
inline void FillSkin(TVUXSkinImage& image, Integer width, Integer height, std::uint32_t rgb) {
    image.InitializeBitmap(width, height);
    TRGBQuad px{};
    px.rgbBlue = Byte(rgb);
    px.rgbGreen = Byte(rgb >> 8);
    px.rgbRed = Byte(rgb >> 16);
    px.rgbReserved = 255;
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = px;
    image.Changed();
}

// A 32-bit top-down surface selected into a memory DC, cleared to 0.
class Surface {
public:
    Surface(int width, int height) : width_(width), dc_(CreateCompatibleDC(nullptr)) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint32_t*>(bits);
        old_ = SelectObject(dc_, bitmap_);
        for (int i = 0; i < width * height; ++i)
            bits_[i] = 0;
    }
    ~Surface() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    HDC DC() const { return dc_; }
    // 0xRRGGBB.
    std::uint32_t At(int x, int y) const {
        GdiFlush();
        return bits_[y * width_ + x] & 0xFFFFFF;
    }

private:
    int width_;
    HDC dc_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

} // namespace scenetest
