#pragma once
// The small style values that are each either set locally or taken from a master object of the
// same class: fonts and margins. Apart from the rest of the styles so that the bridge to the
// class library's TFont can see them without the drawing layer's names.
//
// Main thread only.

#include "platform/rtl/Delegates.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/FontStyles.h"
#include "runtime/foundation/VUX.Classes.h"

class TVUXStylePersistent;
using TVUXStylePersistentGetMasterEvent = TDelegate<TVUXStylePersistent*(TObject*)>;

class TVUXStylePersistent : public TVUXUnknownPersistent {
    ZOLV_CLASS(TVUXStylePersistent, TVUXUnknownPersistent)
public:
    Integer Index = 0;
    TVUXStylePersistentGetMasterEvent OnGetMaster;
    TNotifyEvent OnChanged;

    TVUXStylePersistent() = default;
    TVUXStylePersistent(TVUXStylePersistentGetMasterEvent getMaster, TNotifyEvent changed)
        : OnGetMaster(getMaster), OnChanged(changed) {}

    virtual void Changed();
    TVUXStylePersistent* GetMaster();
};

enum TVUXFontAssignedValue { favColor, favName, favHeight, favStyle };
ZOLV_DECLARE_ENUM_TYPE(TVUXFontAssignedValue);
using TVUXFontAssignedValues = TSet<TVUXFontAssignedValue, Byte>;

// The platform's default font data: what a new font holds.
struct TVUXDefaultFontData {
    UnicodeString Name;
    Integer Height;
    TFontStyles Style;
};
const TVUXDefaultFontData& vuxDefaultFontData();

class TVUXFont : public TVUXStylePersistent {
    ZOLV_CLASS(TVUXFont, TVUXStylePersistent)
public:
    TVUXFont();
    TVUXFont(TVUXStylePersistentGetMasterEvent getMaster, TNotifyEvent changed);

    // From a TVUXFont: its resolved values and mask; from a class-library TFont: all four values
    // become local; anything else is ignored.
    void Assign(TPersistent* source) override;

    TVUXFontAssignedValues AssignedValues() const { return assignedValues_; }
    void SetAssignedValues(TVUXFontAssignedValues value);
    TColor GetColor();
    Integer GetHeight();
    UnicodeString GetName();
    TFontStyles GetStyle();
    void SetColor(TColor value);
    void SetHeight(Integer value);
    void SetName(const UnicodeString& value);
    void SetStyle(TFontStyles value);
    bool IsColorStored() { return IsStored(favColor); }
    bool IsHeightStored() { return IsStored(favHeight); }
    bool IsNameStored() { return IsStored(favName); }
    bool IsStyleStored() { return IsStored(favStyle); }
    void Reset() { SetAssignedValues({}); }

    // A font handle of the resolved values; the caller deletes it.
    HFONT CreateHandle();

protected:
    // Into a class-library TFont: its defaults first, then the resolved values.
    void AssignTo(TPersistent* dest) override;

private:
    bool IsStored(TVUXFontAssignedValue v) { return assignedValues_.Contains(v) || !GetMaster(); }
    TVUXFont* Master() { return dynamic_cast<TVUXFont*>(GetMaster()); }
    void AddAssigned(TVUXFontAssignedValue v);

    TVUXFontAssignedValues assignedValues_;
    TColor color_ = 0;
    Integer height_;
    UnicodeString name_;
    TFontStyles style_;
};

enum TVUXMarginsAssignedValue { mavLeft, mavTop, mavRight, mavBottom };
ZOLV_DECLARE_ENUM_TYPE(TVUXMarginsAssignedValue);
using TVUXMarginsAssignedValues = TSet<TVUXMarginsAssignedValue, Byte>;

class TVUXMargins : public TVUXStylePersistent {
    ZOLV_CLASS(TVUXMargins, TVUXStylePersistent)
public:
    TVUXMargins() = default;
    TVUXMargins(const TRect& defaults, TVUXStylePersistentGetMasterEvent getMaster, TNotifyEvent changed);

    void Assign(TPersistent* source) override;

    TVUXMarginsAssignedValues AssignedValues() const { return assignedValues_; }
    void SetAssignedValues(TVUXMarginsAssignedValues value);
    // Side 0 to 3: left, top, right, bottom.
    Integer GetSide(Integer side);
    void SetSide(Integer side, Integer value);
    bool IsSideStored(Integer side);
    TRect GetRect();
    void SetRect(const TRect& r);

private:
    TVUXMargins* Master() { return dynamic_cast<TVUXMargins*>(GetMaster()); }
    Integer& Field(Integer side);

    TVUXMarginsAssignedValues assignedValues_;
    Integer left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};
