/*
 * Holds the value types shared by the skin engine: colour type descriptors, a bitmap that can be
 * assigned, size limits, hue shifting and anchor encoding. It also keeps the one global designer
 * reference. The TRUKDesignHelper calls forward to it and do nothing when no designer is set or it
 * lacks the interface needed.
 */
#include "shared/skins/base/RUK.Types.h"

#include "platform/rtl/ModuleInit.h"

PTypeInfo rukColorType() {
    // A function-local static is built on the first call and keeps one address, so the returned
    // pointer stays valid and can be compared.
    static const TTypeInfo type = rtl::MakeIntegerType(u"TColor", otSLong, INT32_MIN, INT32_MAX);
    return &type;
}

PTypeInfo rukGpColorType() {
    static const TTypeInfo type = rtl::MakeIntegerType(u"TGpColor", otULong, 0, UINT32_MAX);
    return &type;
}

// ---- TRUKBitmap

ZOLV_CLASS_IMPL(TRUKBitmap)

void TRUKBitmap::Assign(TPersistent* source) {
    if (!source) {
        Clear();
        return;
    }
    if (auto* b = rtl::As<TRUKBitmap>(source)) {
        Assign(static_cast<const TVUXBitmap&>(*b));
        return;
    }
    TPersistent::Assign(source);
}

void TRUKBitmap::Assign(const TVUXBitmap& source) {
    // Self-assignment must stop here, because the next line would discard the source's pixels.
    if (&source == this) return;
    SetSize(0, 0);
    if (source.Empty()) return;
    // The format is set while the bitmap is still 0 x 0, so the new pixels are allocated in the
    // source's format and the copy needs no conversion.
    SetPixelFormat(source.PixelFormat());
    SetSize(source.Width(), source.Height());
    BitBlt(Canvas(), 0, 0, source.Width(), source.Height(), source.Canvas(), 0, 0, SRCCOPY);
}

// A limit of 0 or less means no limit, and the minimum is applied last, so it wins a conflict:
// minimum 50, maximum 30 and value 40 give 30, then 50.
Integer rukCheckConstraints(Integer minValue, Integer maxValue, Integer value) {
    Integer v = std::max<Integer>(0, value);
    if (maxValue > 0) v = std::min(v, maxValue);
    if (minValue > 0) v = std::max(v, minValue);
    return v;
}

// ---- TRUKColorSchema

void TRUKColorSchema::ApplyTo(TVUXBitmap& bitmap) const {
    if (!IsAssigned() || bitmap.Empty()) return;
    if (bitmap.PixelFormat() == pf32bit) {
        bitmap.ChangeHue(Hue, HueIntensivity);
        return;
    }
    // Other formats go through a 32-bit copy and back.
    const TPixelFormat format = bitmap.PixelFormat();
    bitmap.SetPixelFormat(pf32bit);
    bitmap.ChangeHue(Hue, HueIntensivity);
    bitmap.SetPixelFormat(format);
}

void TRUKColorSchema::ApplyTo(TVUXSkinImage& image) const {
    if (IsAssigned()) image.ChangeHue(Hue, HueIntensivity);
}

void TRUKColorSchema::ApplyTo(TColor& color) const {
    // clNone marks the absence of a colour, so shifting its hue would turn it into a real one.
    if (IsAssigned() && color != clNone) TVUXColorHelper::ChangeHue(color, Hue, HueIntensivity);
}

void TRUKColorSchema::ApplyToGpColor(TGpColor& color) const {
    if (!IsAssigned() || color == 0) return;
    // ARGB keeps red in bits 16..23, TColor in bits 0..7.
    const TGpColor alpha = color & 0xFF000000u;
    // Swaps red and blue and leaves out alpha: 0x80112233 becomes 0x332211. After the shift they
    // are swapped back and the saved alpha 0x80 is put on again.
    TColor c = ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16);
    ApplyTo(c);
    color = alpha | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// ---- Anchors

TRect AnchorsEncode(TAnchors anchors) {
    // The rectangle serves as four flags, not as a place: left and right anchors give 1,0,1,0.
    // Decoding accepts any nonzero value as set.
    return {anchors.Contains(akLeft) ? 1 : 0, anchors.Contains(akTop) ? 1 : 0,
            anchors.Contains(akRight) ? 1 : 0, anchors.Contains(akBottom) ? 1 : 0};
}

TAnchors AnchorsDecode(const TRect& r) {
    TAnchors result;
    if (r.Left != 0) result += akLeft;
    if (r.Top != 0) result += akTop;
    if (r.Right != 0) result += akRight;
    if (r.Bottom != 0) result += akBottom;
    return result;
}

// ---- Designer hooks

ComPtr<IRUKDesignDesktop> FRUKDesigner;

namespace {

ComPtr<IRUKDesignDesktopNotifications> Notifications() {
    ComPtr<IRUKDesignDesktopNotifications> n;
    if (FRUKDesigner) Supports(FRUKDesigner, n);
    return n;
}

void FinalizeTypes() {
    // Releases the designer at unit finalization, rather than leaving it to the destruction of
    // globals.
    FRUKDesigner.Reset();
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 700, "RUK.Types", nullptr, &FinalizeTypes);

HWND TRUKDesignHelper::ContainerGet() {
    return FRUKDesigner ? FRUKDesigner->ContainerGet() : nullptr;
}

void TRUKDesignHelper::ContainerRealign(TObject* form) {
    if (FRUKDesigner) FRUKDesigner->ContainerRealign(form);
}

void TRUKDesignHelper::NotifyBoundsChanged(TComponent* component) {
    if (auto n = Notifications()) n->NotifyBoundsChanged(component);
}

void TRUKDesignHelper::NotifyNameChanged(TComponent* component) {
    if (auto n = Notifications()) n->NotifyNameChanged(component);
}

void TRUKDesignHelper::NotifyStructureChanged(TComponent* component) {
    if (auto n = Notifications()) n->NotifyStructureChanged(component);
}

void TRUKDesignHelper::NotifyReferenceNotFound(TObject* obj, const UnicodeString& propertyName,
                                               const UnicodeString& componentName) {
    if (auto n = Notifications()) n->NotifyReferenceNotFound(obj, propertyName, componentName);
}

bool TRUKDesignHelper::ProcessMessage(TMessage& message, TObject* control) {
    ComPtr<IRUKDesignDesktopHook> hook;
    // False tells the caller that no designer handled the message.
    return FRUKDesigner && Supports(FRUKDesigner, hook) && hook->ProcessMessage(message, control);
}
