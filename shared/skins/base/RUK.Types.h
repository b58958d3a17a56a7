#pragma once
// The skin engine's small shared vocabulary: size constraints, the colour schema with its hue
// shift, the anchors encoding, the engine's exception, the scene-item drawing interfaces and the
// hooks through which a skin designer could take part. No designer is part of this system: the
// hooks answer "not designing" and do nothing while none is set.
//
// Threading: main thread only (the designer variable is not locked).

#include "platform/rtl/Component.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/ControlTypes.h"
#include "platform/win/Messages.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.SkinImage.h"

class TVUXIniFile;
class TRUKFont;

// ---- Colour types of published properties (the schema tells them by type name).
using TGpColor = std::uint32_t;
PTypeInfo rukColorType();
PTypeInfo rukGpColorType();

// A 32-bit-capable bitmap that takes part in the class system (published properties, skin
// details). Stand-in for the class library's bitmap until it exists.
class TRUKBitmap : public TPersistent, public TVUXBitmap {
    ZOLV_CLASS(TRUKBitmap, TPersistent)
public:
    TRUKBitmap() = default;
    // Copies another bitmap's pixels and format; nil empties it.
    void Assign(TPersistent* source) override;
    void Assign(const TVUXBitmap& source);
};

// ---- Constraints: 0 is "no limit".
Integer rukCheckConstraints(Integer minValue, Integer maxValue, Integer value);

struct TRUKConstraints {
    Integer MinWidth = 0;
    Integer MinHeight = 0;
    Integer MaxWidth = 0;
    Integer MaxHeight = 0;

    Integer CheckWidth(Integer value) const { return rukCheckConstraints(MinWidth, MaxWidth, value); }
    Integer CheckHeight(Integer value) const { return rukCheckConstraints(MinHeight, MaxHeight, value); }
    bool IsResizableByWidth() const { return !(MaxWidth != 0 && MinWidth >= MaxWidth); }
    bool IsResizableByHeight() const { return !(MaxHeight != 0 && MinHeight >= MaxHeight); }
    void Reset() { *this = TRUKConstraints(); }
    bool operator==(const TRUKConstraints&) const = default;
};

// ---- Colour schema: a hue (0 leaves everything as it is) and its intensity.
struct TRUKColorSchema {
    Byte Hue = 0;
    Byte HueIntensivity = 100;

    void SetHue(Byte value) { Hue = value; }
    void SetHueIntensivity(Byte value) { HueIntensivity = value; }
    bool IsAssigned() const { return Hue != 0; }

    void ApplyTo(TVUXBitmap& bitmap) const;
    void ApplyTo(TRUKFont& font) const;
    void ApplyTo(TVUXSkinImage& image) const;
    // clNone stays.
    void ApplyTo(TColor& color) const;
    // ARGB: 0 (transparent black) stays, the alpha byte is kept.
    void ApplyToGpColor(TGpColor& color) const;
};

// ---- Anchors as a rectangle of 0/1 values (left, top, right, bottom).
TRect AnchorsEncode(TAnchors anchors);
TAnchors AnchorsDecode(const TRect& r);

class ERUKException : public Exception {
public:
    using Exception::Exception;
};

// ---- Interfaces

struct IRUKForm : IUnknown {
    ZOLV_INTERFACE(IRUKForm, "{033077C7-3323-4896-A308-3B5AEEB405DB}")
};

struct IRUKScene : IUnknown {
    ZOLV_INTERFACE(IRUKScene, "{18933742-44E3-492D-A018-1B1D19998692}")
    virtual void InvalidateRect(const TRect& r, bool updateNow) = 0;
};

struct IRUKConfigurableObject : IUnknown {
    ZOLV_INTERFACE(IRUKConfigurableObject, "{AC6E7E9F-6C40-4EE7-83FE-07D3261D02D3}")
    virtual void ConfigLoad(TVUXIniFile* config, const UnicodeString& section) = 0;
    virtual void ConfigSave(TVUXIniFile* config, const UnicodeString& section) = 0;
};

// The canvas is the DC of the surface being painted (the class library's canvas wraps it).
struct IRUKSceneItem : IUnknown {
    ZOLV_INTERFACE(IRUKSceneItem, "{CC13E82E-BAB4-4194-BA68-C0D113A0830B}")
    virtual void ItemDraw(HDC canvas) = 0;
    virtual void ItemGetConstraints(TRUKConstraints& constraints) = 0;
};

struct IRUKSceneDragHelper : IUnknown {
    ZOLV_INTERFACE(IRUKSceneDragHelper, "{8D535CD5-F39A-460F-A641-7F038DB18C7B}")
    virtual void StartDrag(const TPoint& screenPoint) = 0;
};

// The skin designer's desktop: a scene that hosts the edited forms in a container window.
struct IRUKDesignDesktop : IRUKScene {
    ZOLV_INTERFACE(IRUKDesignDesktop, "{14549B68-9606-49FA-AF1E-A042470EC4CF}")
    virtual HWND ContainerGet() = 0;
    virtual void ContainerRealign(TObject* form) = 0;
};

struct IRUKDesignDesktopHook : IUnknown {
    ZOLV_INTERFACE(IRUKDesignDesktopHook, "{C1C26A2E-F9C8-4896-8A81-FD028F19526C}")
    // True when the designer took the message of the control.
    virtual bool ProcessMessage(TMessage& message, TObject* control) = 0;
};

struct IRUKDesignDesktopNotifications : IUnknown {
    ZOLV_INTERFACE(IRUKDesignDesktopNotifications, "{EEE11C84-335E-4532-B7F1-B380E5286412}")
    virtual void NotifyBoundsChanged(TComponent* component) = 0;
    virtual void NotifyNameChanged(TComponent* component) = 0;
    virtual void NotifyReferenceNotFound(TObject* obj, const UnicodeString& propertyName,
                                         const UnicodeString& componentName) = 0;
    virtual void NotifyStructureChanged(TComponent* component) = 0;
};

// The designer's desktop while a designer runs; nil in the player. Cleared at finalization.
extern ComPtr<IRUKDesignDesktop> FRUKDesigner;

class TRUKDesignHelper {
public:
    TRUKDesignHelper() = delete;
    static HWND ContainerGet();
    static void ContainerRealign(TObject* form);
    static bool IsDesigning() { return FRUKDesigner != nullptr; }
    static void NotifyBoundsChanged(TComponent* component);
    static void NotifyNameChanged(TComponent* component);
    static void NotifyStructureChanged(TComponent* component);
    static void NotifyReferenceNotFound(TObject* obj, const UnicodeString& propertyName,
                                        const UnicodeString& componentName);
    static bool ProcessMessage(TMessage& message, TObject* control);
};
