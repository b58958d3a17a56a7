// The skin engine's vocabulary: constraints, the colour schema, anchors and the designer hooks.

#include "shared/skins/base/RUK.Scene.Graphics.h"
#include "shared/skins/base/RUK.Types.h"

#include <gtest/gtest.h>

// A maximum of 0 means no upper limit, and the minimum is applied last: with 100 and 50 the value
// 70 becomes 100, not 50. The plain pair 0, 0 still lifts -5 to 0 and lets 7 through.
TEST(SkinTypes, ConstraintsClampWithTheMinimumWinning) {
    struct Case {
        Integer min, max, value, expected;
    };
    for (const Case& c : {Case{100, 50, 70, 100}, Case{0, 0, -5, 0}, Case{0, 80, 120, 80}, Case{10, 0, 5, 10},
                          Case{0, 0, 7, 7}}) {
        EXPECT_EQ(rukCheckConstraints(c.min, c.max, c.value), c.expected)
            << c.min << " " << c.max << " " << c.value;
    }
    // The four numbers are minimum width, minimum height, maximum width and maximum height. Equal
    // width limits of 10 pin the width, so 50 comes back as 10, while the height has a minimum of
    // 20 and no maximum and stays resizable.
    TRUKConstraints k{10, 20, 10, 0};
    EXPECT_FALSE(k.IsResizableByWidth());
    EXPECT_TRUE(k.IsResizableByHeight());
    EXPECT_EQ(k.CheckWidth(50), 10);
    EXPECT_EQ(k.CheckHeight(5), 20);
    k.Reset();
    EXPECT_EQ(k, TRUKConstraints());
}

TEST(SkinTypes, AnchorsRoundTripThroughTheirRectangle) {
    // A side counts as anchored when its field is not zero, so the 5 in Top reads the same as a 1.
    // Encoding writes plain ones, which means a rectangle need not survive decoding unchanged,
    // though a set of anchors does.
    EXPECT_EQ(AnchorsDecode(TRect{0, 5, 0, 1}), (TAnchors{akTop, akBottom}));
    EXPECT_EQ(AnchorsEncode(TAnchors{akLeft, akBottom}), (TRect{1, 0, 0, 1}));
    // Four anchors make sixteen masks, so the loop covers each possible set, the empty one
    // included.
    for (Byte mask = 0; mask < 16; ++mask) {
        const TAnchors a = TAnchors::FromMask(mask);
        EXPECT_EQ(AnchorsDecode(AnchorsEncode(a)), a);
    }
}

TEST(SkinTypes, ColorSchemaWithoutHueChangesNothing) {
    TRUKColorSchema schema;
    // An intensity alone does not make the schema count as assigned; without a hue each ApplyTo
    // overload below has to hand its input back untouched.
    schema.SetHueIntensivity(30);
    ASSERT_FALSE(schema.IsAssigned());
    TColor color = 0x123456;
    schema.ApplyTo(color);
    EXPECT_EQ(color, 0x123456u);
    TGpColor argb = 0x80123456;
    schema.ApplyToGpColor(argb);
    EXPECT_EQ(argb, 0x80123456u);

    TVUXBitmap bitmap(2, 1);
    // The fields run blue, green, red, alpha, so the 200 checked below is a green value and the
    // 160 a red one.
    TRGBColors pixels{{10, 200, 30, 255}, {90, 20, 160, 128}};
    acSetBitmapBits(bitmap, pixels);
    schema.ApplyTo(bitmap);
    const TRGBColors after = acGetBitmapBits(bitmap);
    EXPECT_EQ(after[0].rgbGreen, 200);
    EXPECT_EQ(after[1].rgbRed, 160);

    TRUKFont font;
    // A system colour is used on purpose: the font must keep the symbolic value, and not the RGB
    // it resolves to, when there is nothing to shift.
    font.SetColor(clBtnFace);
    schema.ApplyTo(font);
    EXPECT_EQ(font.Color(), clBtnFace);
}

TEST(SkinTypes, ColorSchemaShiftsColoursButKeepsNoneAlphaAndTransparentBlack) {
    TRUKColorSchema schema;
    schema.SetHue(170); // blue-ish
    schema.SetHueIntensivity(100);
    TColor none = clNone;
    schema.ApplyTo(none);
    EXPECT_EQ(none, clNone);

    TColor red = clRed;
    schema.ApplyTo(red);
    EXPECT_NE(red, clRed);

    TGpColor transparent = 0;
    schema.ApplyToGpColor(transparent);
    EXPECT_EQ(transparent, 0u);

    // ARGB red in bits 16..23: shifted like the colour, alpha untouched.
    TGpColor argb = 0x7FFF0000;
    schema.ApplyToGpColor(argb);
    TColor expected = clRed;
    schema.ApplyTo(expected);
    EXPECT_EQ(argb >> 24, 0x7Fu);
    // TColor holds red in the low byte and ARGB holds it in bits 16 to 23, so red and blue trade
    // places before the two results are compared. Green sits in the same bits in both.
    EXPECT_EQ(argb & 0xFFFFFF, ((expected & 0xFF) << 16) | (expected & 0xFF00) | ((expected >> 16) & 0xFF));

    // A font's system colour is resolved before the shift.
    TRUKFont font;
    font.SetColor(clHighlight);
    schema.ApplyTo(font);
    TColor resolved = ColorToRGB(clHighlight);
    schema.ApplyTo(resolved);
    EXPECT_EQ(font.Color(), resolved);
}

namespace {

class TFakeDesigner : public TInterfacedObject,
                      public IRUKDesignDesktop,
                      public IRUKDesignDesktopNotifications {
    ZOLV_INTERFACES(TInterfacedObject, IRUKScene, IRUKDesignDesktop, IRUKDesignDesktopNotifications)
public:
    void InvalidateRect(const TRect&, bool) override {}
    // A marker value that is compared and not used as a real window.
    HWND ContainerGet() override { return reinterpret_cast<HWND>(0x1234); }
    void ContainerRealign(TObject*) override {}
    void NotifyBoundsChanged(TComponent*) override {}
    void NotifyNameChanged(TComponent*) override {}
    void NotifyReferenceNotFound(TObject*, const UnicodeString& property,
                                 const UnicodeString& name) override {
        missing = property + u"=" + name;
    }
    void NotifyStructureChanged(TComponent*) override {}
    UnicodeString missing;
};

} // namespace

TEST(SkinTypes, DesignerHooksDoNothingWithoutADesigner) {
    ASSERT_FALSE(TRUKDesignHelper::IsDesigning());
    EXPECT_EQ(TRUKDesignHelper::ContainerGet(), nullptr);
    TMessage message{};
    EXPECT_FALSE(TRUKDesignHelper::ProcessMessage(message, nullptr));
    TRUKDesignHelper::NotifyReferenceNotFound(nullptr, u"Link", u"Nobody");

    ComPtr<TFakeDesigner> designer(rtl::New<TFakeDesigner>());
    // The designer is a process-wide variable, so it has to be cleared at the end of the test or
    // later tests would run as if in design mode.
    FRUKDesigner = ComPtr<IRUKDesignDesktop>(designer.Get());
    EXPECT_TRUE(TRUKDesignHelper::IsDesigning());
    EXPECT_EQ(TRUKDesignHelper::ContainerGet(), reinterpret_cast<HWND>(0x1234));
    TRUKDesignHelper::NotifyReferenceNotFound(nullptr, u"Link", u"Nobody");
    EXPECT_EQ(designer->missing, u"Link=Nobody");
    // No hook interface: the message is not taken.
    EXPECT_FALSE(TRUKDesignHelper::ProcessMessage(message, nullptr));
    FRUKDesigner.Reset();
}

TEST(SkinMasks, LayerAndBlurMasksFollowTheAlpha) {
    // A 6 x 4 layer: transparent ring, an opaque 2 x 2 centre and one transparent hole in it
    // that the corners cannot reach.
    TVUXAlphaLayer layer(6, 4);
    // Opaque pixels are x 1 to 4 and y 1 to 2. Region bounds exclude their right and bottom edges,
    // hence the expected 1, 1, 5, 3.
    for (Integer y = 0; y < 4; ++y)
        for (Integer x = 0; x < 6; ++x)
            layer.Colors()[y * 6 + x].rgbReserved = (x >= 1 && x <= 4 && y >= 1 && y <= 2) ? 255 : 0;
    // Alpha 10 lies below the threshold of 128, so this pixel drops out of the layer mask, while
    // its neighbour at 3, 1 with alpha 255 stays in.
    layer.Colors()[1 * 6 + 2].rgbReserved = 10;
    auto mask = TRUKMaskHelper::CreateLayerMask(layer, 128);
    EXPECT_EQ(mask->GetBounds(), (TRect{1, 1, 5, 3}));
    EXPECT_FALSE(PtInRegion(mask->Handle(), 2, 1));
    EXPECT_TRUE(PtInRegion(mask->Handle(), 3, 1));
    auto blur = TRUKMaskHelper::CreateBlurMask(layer, 128);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->GetBounds(), (TRect{1, 1, 5, 3}));
    EXPECT_TRUE(PtInRegion(blur->Handle(), 2, 1)); // enclosed: kept
    EXPECT_FALSE(PtInRegion(blur->Handle(), 0, 0));

    // Nothing opaque: the 1 x 1 mask at the origin, and no blur mask at all.
    TVUXAlphaLayer clear(3, 3);
    for (Integer i = 0; i < 9; ++i)
        clear.Colors()[i].rgbReserved = 0;
    // The two helpers answer an empty layer differently: one still returns a usable region, the
    // other a null pointer that callers have to check.
    EXPECT_EQ(TRUKMaskHelper::CreateLayerMask(clear, 1)->GetBounds(), (TRect{0, 0, 1, 1}));
    EXPECT_EQ(TRUKMaskHelper::CreateBlurMask(clear, 1), nullptr);
}
