/*
 * Holds font and margin settings that can each be assigned locally or inherited from a master
 * object. A set of flags records what is assigned; the getters return the local field or ask the
 * master, which may ask its own in turn. Setters first add the flag, then store the value, and
 * report both steps through OnChanged. Owners supply the two callbacks, one to find the master and
 * one to hear of changes. Copying takes over the effective values and then the source's flags, so
 * what was inherited stays inherited.
 */
#include "runtime/controls/VUX.Styles.Persistent.h"

#include "platform/vcl/Graphics.h"

ZOLV_DEFINE_ENUM_TYPE(TVUXFontAssignedValue, favColor, favName, favHeight, favStyle)
ZOLV_DEFINE_ENUM_TYPE(TVUXMarginsAssignedValue, mavLeft, mavTop, mavRight, mavBottom)

// ---- TVUXStylePersistent ----

ZOLV_CLASS_IMPL(TVUXStylePersistent)

void TVUXStylePersistent::Changed() {
    // Both callbacks are optional: a temporary font made with the default constructor has neither
    // a listener nor a master.
    if (OnChanged) OnChanged(this);
}

TVUXStylePersistent* TVUXStylePersistent::GetMaster() {
    return OnGetMaster ? OnGetMaster(this) : nullptr;
}

// ---- TVUXFont ----

const TVUXDefaultFontData& vuxDefaultFontData() {
    // Read once, on first use; every later TVUXFont starts from the same values.
    static const TVUXDefaultFontData data = [] {
        const TFont font;
        return TVUXDefaultFontData{font.Name(), font.Height(), font.Style()};
    }();
    return data;
}

ZOLV_PUBLISHED(
    TVUXFont,
    rtl::Prop(u"AssignedValues", &TVUXFont::AssignedValues, &TVUXFont::SetAssignedValues)
        .Default(TVUXFontAssignedValues{}),
    rtl::Prop(u"Color", &TVUXFont::GetColor, &TVUXFont::SetColor)
        .Stored(&TVUXFont::IsColorStored)
        .Type(vcl::ColorType()),
    rtl::Prop(u"Height", &TVUXFont::GetHeight, &TVUXFont::SetHeight).Stored(&TVUXFont::IsHeightStored),
    rtl::Prop(u"Name", &TVUXFont::GetName, &TVUXFont::SetName).Stored(&TVUXFont::IsNameStored),
    rtl::Prop(u"Style", &TVUXFont::GetStyle, &TVUXFont::SetStyle).Stored(&TVUXFont::IsStyleStored))

TVUXFont::TVUXFont()
    : height_(vuxDefaultFontData().Height), name_(vuxDefaultFontData().Name),
      style_(vuxDefaultFontData().Style) {}

TVUXFont::TVUXFont(TVUXStylePersistentGetMasterEvent getMaster, TNotifyEvent changed) : TVUXFont() {
    // The callbacks are set after the fields are filled, so construction notifies nobody.
    OnGetMaster = getMaster;
    OnChanged = changed;
}

void TVUXFont::AddAssigned(TVUXFontAssignedValue v) {
    if (!assignedValues_.Contains(v)) {
        assignedValues_.Include(v);
        // Raised before the setter stores the new value, so a listener may still see the old
        // field; a second call follows if the value differs.
        Changed();
    }
}

void TVUXFont::SetAssignedValues(TVUXFontAssignedValues value) {
    if (value == assignedValues_) return;
    assignedValues_ = value;
    Changed();
}

TColor TVUXFont::GetColor() {
    // Master() is used without a null check, so this test must hold whenever there is no master.
    // The other getters rely on the same rule.
    if (IsColorStored()) return color_;
    return Master()->GetColor();
}
Integer TVUXFont::GetHeight() {
    if (IsHeightStored()) return height_;
    return Master()->GetHeight();
}
UnicodeString TVUXFont::GetName() {
    if (IsNameStored()) return name_;
    return Master()->GetName();
}
TFontStyles TVUXFont::GetStyle() {
    if (IsStyleStored()) return style_;
    return Master()->GetStyle();
}

void TVUXFont::SetColor(TColor value) {
    AddAssigned(favColor);
    if (color_ != value) {
        color_ = value;
        Changed();
    }
}
void TVUXFont::SetHeight(Integer value) {
    AddAssigned(favHeight);
    if (height_ != value) {
        height_ = value;
        Changed();
    }
}
void TVUXFont::SetName(const UnicodeString& value) {
    AddAssigned(favName);
    if (name_ != value) {
        name_ = value;
        Changed();
    }
}
void TVUXFont::SetStyle(TFontStyles value) {
    AddAssigned(favStyle);
    if (style_ != value) {
        style_ = value;
        Changed();
    }
}

void TVUXFont::Assign(TPersistent* source) {
    if (auto* f = dynamic_cast<TVUXFont*>(source)) {
        if (f == this) return;
        // The getters resolve inherited values, so the copy looks right even without a master.
        // Writing the fields directly avoids a notification for each one.
        name_ = f->GetName();
        color_ = f->GetColor();
        style_ = f->GetStyle();
        height_ = f->GetHeight();
        // Must be compared before the next line changes the set. SetAssignedValues notifies only
        // on a difference, so this makes exactly one notification in either case.
        const bool sameMask = assignedValues_ == f->AssignedValues();
        SetAssignedValues(f->AssignedValues());
        if (sameMask) Changed();
    } else if (auto* pf = dynamic_cast<TFont*>(source)) {
        // A TFont has no flags, so the setters are used and mark all four attributes as assigned.
        SetColor(pf->Color());
        SetHeight(pf->Height());
        SetStyle(pf->Style());
        SetName(pf->Name());
    }
}

void TVUXFont::AssignTo(TPersistent* dest) {
    auto* pf = dynamic_cast<TFont*>(dest);
    if (!pf) TVUXStylePersistent::AssignTo(dest);
    const TFont defaults;
    // Starting from defaults clears attributes of the target that this font does not carry.
    pf->Assign(const_cast<TFont*>(&defaults));
    pf->SetColor(GetColor());
    pf->SetHeight(GetHeight());
    pf->SetStyle(GetStyle());
    pf->SetName(GetName());
}

// Builds the handle from the effective values, inherited ones included. The caller owns it and
// must free it with DeleteObject.
HFONT TVUXFont::CreateHandle() {
    TFont f;
    AssignTo(&f);
    const LOGFONTW lf = f.LogFont();
    return CreateFontIndirectW(&lf);
}

// ---- TVUXMargins ----

ZOLV_PUBLISHED(TVUXMargins,
               rtl::Prop(u"AssignedValues", &TVUXMargins::AssignedValues, &TVUXMargins::SetAssignedValues)
                   .Default(TVUXMarginsAssignedValues{}),
               rtl::Prop(u"Bottom", &TVUXMargins::GetSide, &TVUXMargins::SetSide)
                   .Index(mavBottom)
                   .Stored(&TVUXMargins::IsSideStored),
               rtl::Prop(u"Left", &TVUXMargins::GetSide, &TVUXMargins::SetSide)
                   .Index(mavLeft)
                   .Stored(&TVUXMargins::IsSideStored),
               rtl::Prop(u"Right", &TVUXMargins::GetSide, &TVUXMargins::SetSide)
                   .Index(mavRight)
                   .Stored(&TVUXMargins::IsSideStored),
               rtl::Prop(u"Top", &TVUXMargins::GetSide, &TVUXMargins::SetSide)
                   .Index(mavTop)
                   .Stored(&TVUXMargins::IsSideStored))

TVUXMargins::TVUXMargins(const TRect& defaults, TVUXStylePersistentGetMasterEvent getMaster,
                         TNotifyEvent changed)
    : left_(defaults.Left), top_(defaults.Top), right_(defaults.Right), bottom_(defaults.Bottom) {
    OnGetMaster = getMaster;
    OnChanged = changed;
}

Integer& TVUXMargins::Field(Integer side) {
    // The mask keeps any index within the four sides. Returning a reference lets SetSide read and
    // write through the same lookup.
    switch (side & 3) {
    case mavLeft:
        return left_;
    case mavTop:
        return top_;
    case mavRight:
        return right_;
    default:
        return bottom_;
    }
}

bool TVUXMargins::IsSideStored(Integer side) {
    // Without a master the local field counts even if unassigned, which is how the constructor's
    // defaults take effect.
    return assignedValues_.Contains(TVUXMarginsAssignedValue(side & 3)) || !GetMaster();
}

Integer TVUXMargins::GetSide(Integer side) {
    if (IsSideStored(side)) return Field(side);
    return Master()->GetSide(side);
}

void TVUXMargins::SetSide(Integer side, Integer value) {
    const auto flag = TVUXMarginsAssignedValue(side & 3);
    // Flagged even if the value stays equal, so that a later change in the master no longer
    // reaches this side.
    if (!assignedValues_.Contains(flag)) {
        assignedValues_.Include(flag);
        Changed();
    }
    if (Field(side) != value) {
        Field(side) = value;
        Changed();
    }
}

void TVUXMargins::SetAssignedValues(TVUXMarginsAssignedValues value) {
    if (value == assignedValues_) return;
    assignedValues_ = value;
    Changed();
}

TRect TVUXMargins::GetRect() {
    return {GetSide(mavLeft), GetSide(mavTop), GetSide(mavRight), GetSide(mavBottom)};
}

void TVUXMargins::SetRect(const TRect& r) {
    SetSide(mavLeft, r.Left);
    SetSide(mavTop, r.Top);
    SetSide(mavRight, r.Right);
    SetSide(mavBottom, r.Bottom);
}

void TVUXMargins::Assign(TPersistent* source) {
    if (auto* m = dynamic_cast<TVUXMargins*>(source)) {
        // SetRect marks all four sides, so the source's set must follow: if only the left side was
        // assigned there, only the left stays assigned here.
        SetRect(m->GetRect());
        SetAssignedValues(m->AssignedValues());
    }
}
