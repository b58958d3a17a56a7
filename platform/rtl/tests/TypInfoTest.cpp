/*
 * Exercises run-time access to published properties: finding them by name, reading and writing
 * them by kind, and asking whether a value is stored or at its default. TSample publishes
 * properties backed by fields or by accessor methods, and TSampleChild adds one and republishes
 * another. The tests change a value through its property description and look at the object, or
 * change the object and question the description. Each test builds its own objects, so values do
 * not carry over, while the descriptions are shared.
 */
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

enum TTestAlign { taLeftJustify, taRightJustify, taCenter };
ZOLV_DECLARE_ENUM_TYPE(TTestAlign);
// The names have to follow the order of the enumerators, because value and name are converted both
// ways: 1 must give taRightJustify, and tacenter must give 2.
ZOLV_DEFINE_ENUM_TYPE(TTestAlign, taLeftJustify, taRightJustify, taCenter)

enum class TTestStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
ZOLV_DECLARE_ENUM_TYPE(TTestStyle);
// In a set each ordinal is a bit number, so fsBold is bit 0 and fsStrikeOut bit 3. Reordering the
// styles would change the set values expected below.
ZOLV_DEFINE_ENUM_TYPE(TTestStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TTestStyles = TSet<TTestStyle, Byte>;

namespace {

struct IThing : IUnknown {
    ZOLV_INTERFACE(IThing, "{26D2224E-744E-4F9F-8595-66E150004BFE}")
};
class TThing : public TInterfacedObject, public IThing {
    ZOLV_CLASS(TThing, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IThing)
};

// Gives an Integer property a named type of its own. The colour properties refer to this object by
// address, so it has to live as long as their descriptions.
const TTypeInfo kColorType = rtl::MakeIntegerType(u"TColor", otSLong, INT32_MIN, INT32_MAX);

// One property of every kind, through fields, plain and indexed methods.
class TSample : public TComponent {
    ZOLV_CLASS(TSample, TComponent)
public:
    using TComponent::TComponent;
    // One pair of accessors serves both colours, with the key supplied by the Index of the
    // property. The arrays have two entries, so the key must be 0 or 1.
    Integer GetColor(Integer key) const { return colors_[key]; }
    void SetColor(Integer key, Integer v) {
        colors_[key] = v;
        // Records that a colour was set, even to the 0 it already had, because storing depends on
        // assignment and not on the value.
        assigned_[key] = true;
    }
    bool IsColorStored(Integer key) const { return assigned_[key]; }
    const UnicodeString& GetCaption() const { return caption_; }
    void SetCaption(const UnicodeString& s) { caption_ = s; }

    // Has to equal the Default(5) declared when publishing: IsDefaultPropValue compares with the
    // declared number, and an untouched object is expected to be at its default.
    Integer FCount = 5;
    Int64 FBig = 0;
    TTestAlign FAlign = taLeftJustify;
    TTestStyles FStyle;
    double FRatio = 0;
    bool FEnabled = true;
    // No default is declared for this field, so even its untouched value does not count as one.
    char16_t FAccel = u'a';
    TRect FBounds;
    TSize FExtent;
    TPoint FOrigin;
    TSample* FBuddy = nullptr;
    TNotifyEvent FOnChange;
    ComPtr<IThing> FThing;
    // Published with a getter alone, which makes the property read-only although the field itself
    // can be changed.
    Cardinal FReadOnly = 9;

private:
    UnicodeString caption_;
    Integer colors_[2] = {};
    bool assigned_[2] = {};
};

// Registered by name further down, so that a test can find the class through FindClass and create
// it without naming the type.
class TSampleChild : public TSample {
    ZOLV_CLASS(TSampleChild, TSample)
public:
    using TSample::TSample;
    Integer FExtra = 0;
};

} // namespace

// The order of the entries is the order GetPropList gives after TComponent's Name and Tag, so
// Caption is at 2 and ReadOnly at 18. Adding or moving an entry shifts the positions and the count
// of 19 used in the tests.
ZOLV_PUBLISHED(TSample, rtl::Prop(u"Caption", &TSample::GetCaption, &TSample::SetCaption),
               rtl::Prop(u"Count", &TSample::FCount, &TSample::FCount).Default(5),
               rtl::Prop(u"Big", &TSample::FBig, &TSample::FBig),
               rtl::Prop(u"Align", &TSample::FAlign, &TSample::FAlign).Default(taLeftJustify),
               rtl::Prop(u"Style", &TSample::FStyle, &TSample::FStyle).Default(TTestStyles{}),
               rtl::Prop(u"Ratio", &TSample::FRatio, &TSample::FRatio),
               rtl::Prop(u"Enabled", &TSample::FEnabled, &TSample::FEnabled).Default(true),
               rtl::Prop(u"Accel", &TSample::FAccel, &TSample::FAccel),
               rtl::Prop(u"Bounds", &TSample::FBounds, &TSample::FBounds),
               rtl::Prop(u"Extent", &TSample::FExtent, &TSample::FExtent),
               rtl::Prop(u"Origin", &TSample::FOrigin, &TSample::FOrigin),
               rtl::Prop(u"TextColor", &TSample::GetColor, &TSample::SetColor)
                   .Index(0)
                   .Stored(&TSample::IsColorStored)
                   .Type(&kColorType),
               rtl::Prop(u"BackColor", &TSample::GetColor, &TSample::SetColor)
                   .Index(1)
                   .Stored(&TSample::IsColorStored)
                   .Type(&kColorType),
               rtl::Prop(u"Buddy", &TSample::FBuddy, &TSample::FBuddy),
               rtl::Prop(u"OnChange", &TSample::FOnChange, &TSample::FOnChange),
               rtl::Prop(u"Thing", &TSample::FThing, &TSample::FThing),
               rtl::Prop(u"ReadOnly", &TSample::FReadOnly).Stored(false))

ZOLV_PUBLISHED(TSampleChild, rtl::Prop(u"Extra", &TSampleChild::FExtra, &TSampleChild::FExtra),
               rtl::Prop(u"Count", &TSample::FCount, &TSample::FCount).Default(7))
ZOLV_CLASS_IMPL(TThing)
ZOLV_REGISTER_CLASS(TSampleChild)

namespace {
// A missing name is reported as a test failure here, and null is still returned. Tests that expect
// a name to be missing call GetPropInfo directly.
PPropInfo P(const TObject* o, const char16_t* name) {
    PPropInfo p = GetPropInfo(o, name);
    EXPECT_NE(p, nullptr) << "no property";
    return p;
}
} // namespace

TEST(TypInfo, PropertiesInDeclarationOrderAndByName) {
    TSample s(nullptr);
    const TPropList& list = GetPropList(&s);
    // This must stop the test on a mismatch, since the fixed positions below could otherwise lie
    // past the end of the list.
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list[0]->Name, u"Name"); // TComponent's own come first
    EXPECT_EQ(list[1]->Name, u"Tag");
    EXPECT_EQ(list[2]->Name, u"Caption");
    EXPECT_EQ(list[18]->Name, u"ReadOnly");
    EXPECT_EQ(GetSortedPropList(&s).front()->Name, u"Accel");
    EXPECT_EQ(GetSortedPropList(&s).back()->Name, u"Thing");
    // Lookup ignores case and returns the very entry of the list, not an equal copy.
    EXPECT_EQ(GetPropInfo(&s, u"caption"), list[2]);
    EXPECT_FALSE(IsStoredProp(&s, list[0]));
    SetStrProp(&s, u"Name", u"Sample1");
    EXPECT_EQ(s.Name(), u"Sample1");
    // The component's own check of the name runs behind the property, and its exception arrives as
    // raised, not turned into a conversion error.
    EXPECT_THROW(SetStrProp(&s, u"Name", u"not valid"), EComponentError);
    EXPECT_TRUE(IsDefaultPropValue(&s, list[1]));
    SetInt64Prop(&s, list[1], 77);
    EXPECT_EQ(s.Tag(), 77);
    EXPECT_EQ(GetPropInfo(&s, u"Missing"), nullptr);
    // The search starts at the class given and does not see what a descendant publishes.
    EXPECT_EQ(GetPropInfo(ClassOf<TComponent>(), u"Caption"), nullptr);
    EXPECT_TRUE(list[2]->Writable());
    EXPECT_FALSE(P(&s, u"ReadOnly")->Writable());
    EXPECT_TRUE(P(&s, u"Count")->ReadIsField);
    EXPECT_FALSE(P(&s, u"Caption")->ReadIsField);
}

TEST(TypInfo, KindsAndRoundTripOfEveryKind) {
    TSample s(nullptr), other(nullptr);
    struct Case {
        const char16_t* name;
        // A Boolean counts as an enumeration, which is why Enabled is read and written through the
        // enumeration calls with the names True and False.
        TTypeKind kind;
    } kinds[] = {{u"Caption", tkUString},     {u"Count", tkInteger},   {u"Big", tkInt64},
                 {u"Align", tkEnumeration},   {u"Style", tkSet},       {u"Ratio", tkFloat},
                 {u"Enabled", tkEnumeration}, {u"Accel", tkWChar},     {u"Bounds", tkRecord},
                 {u"Buddy", tkClass},         {u"OnChange", tkMethod}, {u"Thing", tkInterface}};
    for (const Case& c : kinds)
        EXPECT_EQ(P(&s, c.name)->Kind(), c.kind) << rtl::Utf16ToUtf8(c.name);

    SetStrProp(&s, u"Caption", u"Play");
    EXPECT_EQ(s.GetCaption(), u"Play");
    EXPECT_EQ(GetStrProp(&s, u"CAPTION"), u"Play");
    SetOrdProp(&s, u"Count", 12);
    EXPECT_EQ(s.FCount, 12);
    // The value needs 41 bits, so a path that narrows to 32 would lose it.
    SetInt64Prop(&s, P(&s, u"Big"), Int64(1) << 40);
    EXPECT_EQ(GetInt64Prop(&s, P(&s, u"Big")), Int64(1) << 40);
    // Names are matched without regard to case, but reading gives back the declared spelling.
    SetEnumProp(&s, P(&s, u"Align"), u"TACENTER");
    EXPECT_EQ(s.FAlign, taCenter);
    EXPECT_EQ(GetEnumProp(&s, P(&s, u"Align")), u"taCenter");
    // Brackets and blanks are accepted on input. Output has no blanks and adds brackets only on
    // request.
    SetSetProp(&s, P(&s, u"Style"), u"[fsBold, fsUnderline]");
    EXPECT_EQ(s.FStyle, (TTestStyles{TTestStyle::fsBold, TTestStyle::fsUnderline}));
    EXPECT_EQ(GetSetProp(&s, P(&s, u"Style")), u"fsBold,fsUnderline");
    EXPECT_EQ(GetSetProp(&s, P(&s, u"Style"), true), u"[fsBold,fsUnderline]");
    SetFloatProp(&s, P(&s, u"Ratio"), 0.25);
    EXPECT_EQ(s.FRatio, 0.25);
    EXPECT_EQ(GetEnumProp(&s, P(&s, u"Enabled")), u"True");
    SetEnumProp(&s, P(&s, u"Enabled"), u"false");
    EXPECT_FALSE(s.FEnabled);
    SetOrdProp(&s, P(&s, u"Accel"), u'Z');
    EXPECT_EQ(s.FAccel, u'Z');
    SetRecordProp(&s, P(&s, u"Bounds"), TRect(0, 0, 100, 50));
    EXPECT_EQ(GetRecordProp<TRect>(&s, P(&s, u"Bounds")), TRect(0, 0, 100, 50));
    EXPECT_EQ(P(&s, u"Extent")->PropType->Name, u"TSize");
    SetRecordProp(&s, P(&s, u"Origin"), TPoint(3, 4));
    EXPECT_EQ(s.FOrigin, TPoint(3, 4));
    // The record type has to match exactly: a TSize is refused for a TRect property instead of
    // being copied over part of it.
    EXPECT_THROW(SetRecordProp(&s, P(&s, u"Bounds"), TSize(1, 2)), EPropertyConvertError);

    SetObjectProp(&s, P(&s, u"Buddy"), &other);
    EXPECT_EQ(s.FBuddy, &other);
    TComponent plain(nullptr);
    // Unlike a record of the wrong type this raises nothing, so a caller has to read the property
    // back to learn whether the object was taken.
    SetObjectProp(&s, P(&s, u"Buddy"), &plain); // not a TSample: not taken
    EXPECT_EQ(GetObjectProp(&s, P(&s, u"Buddy")), &other);
    EXPECT_EQ(P(&s, u"Buddy")->PropType->TypeName(), u"TSample");

    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"OnChange")));
    struct H {
        int n = 0;
        void On(TObject*) { ++n; }
    } h;
    SetMethodProp(&s, P(&s, u"OnChange"), TNotifyEvent(&h, &H::On));
    // Reads the handler back and calls it at once. The count going from 0 to 1 shows that both the
    // object and its method came through.
    GetMethodProp<TNotifyEvent>(&s, P(&s, u"OnChange"))(&s);
    EXPECT_EQ(h.n, 1);
    EXPECT_FALSE(IsDefaultPropValue(&s, P(&s, u"OnChange")));

    ComPtr<IThing> thing(new TThing);
    SetInterfaceProp(&s, P(&s, u"Thing"), ComPtr<IUnknown>(static_cast<IUnknown*>(thing.Get())));
    EXPECT_EQ(s.FThing, thing);
    EXPECT_EQ(P(&s, u"Thing")->PropType->Guid, IThing::IID);

    // Only key 1 may change: TextColor shares the same setter and has to stay at 0.
    SetOrdProp(&s, P(&s, u"BackColor"), 0x00FF00);
    EXPECT_EQ(s.GetColor(1), 0x00FF00);
    EXPECT_EQ(GetOrdProp(&s, P(&s, u"TextColor")), 0);
    EXPECT_EQ(P(&s, u"TextColor")->PropType, &kColorType);
}

TEST(TypInfo, WrongKindsReadOnlyAndUnknownNamesRaise) {
    TSample s(nullptr);
    EXPECT_THROW(GetStrProp(&s, P(&s, u"Count")), EPropertyConvertError);
    EXPECT_THROW(SetOrdProp(&s, P(&s, u"ReadOnly"), 1), EPropertyConvertError);
    EXPECT_EQ(GetOrdProp(&s, P(&s, u"ReadOnly")), 9);
    EXPECT_THROW(GetStrProp(&s, u"Nope"), EPropertyConvertError);
    EXPECT_THROW(SetEnumProp(&s, P(&s, u"Align"), u"taNowhere"), EPropertyConvertError);
    // The valid fsBold comes first, so applying names while still reading the text would leave it
    // set when fsShadow fails.
    EXPECT_THROW(SetSetProp(&s, P(&s, u"Style"), u"fsBold,fsShadow"), EPropertyConvertError);
    EXPECT_EQ(s.FStyle, TTestStyles{}); // a bad set text changes nothing
    // The requested delegate takes no argument while OnChange passes an object, and calling
    // through the wrong signature must not become possible.
    EXPECT_THROW(GetMethodProp<TDelegate<void()>>(&s, P(&s, u"OnChange")), EPropertyConvertError);
}

TEST(TypInfo, EnumerationAndSetNames) {
    PTypeInfo align = rtl::TypeInfoOf<TTestAlign>();
    EXPECT_EQ(align->Name, u"TTestAlign");
    EXPECT_EQ(align->MinValue, 0);
    EXPECT_EQ(align->MaxValue, 2);
    EXPECT_EQ(GetEnumName(align, 1), u"taRightJustify");
    // An unknown value or name is answered with an empty text or -1 here, whereas SetEnumProp
    // raises for a name it cannot find.
    EXPECT_EQ(GetEnumName(align, 3), u"");
    EXPECT_EQ(GetEnumValue(align, u"tacenter"), 2);
    EXPECT_EQ(GetEnumValue(align, u"x"), -1);
    PTypeInfo styles = rtl::TypeInfoOf<TTestStyles>();
    EXPECT_EQ(styles->CompType, rtl::TypeInfoOf<TTestStyle>());
    // Bits 1 and 3 are set, which gives fsItalic and fsStrikeOut in order of their values.
    EXPECT_EQ(SetToString(styles, 0b1010), u"fsItalic,fsStrikeOut");
    // Blanks around names are skipped and their order does not matter: bit 3 and bit 0 make
    // 0b1001.
    EXPECT_EQ(StringToSet(styles, u" fsStrikeOut , fsBold "), 0b1001);
    EXPECT_EQ(StringToSet(styles, u"[]"), 0);
}

TEST(TypInfo, DefaultsAndStoredSpecifiers) {
    TSample s(nullptr);
    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"Count")));
    s.FCount = 6;
    EXPECT_FALSE(IsDefaultPropValue(&s, P(&s, u"Count")));
    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"Enabled")));
    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"Style")));
    EXPECT_FALSE(IsDefaultPropValue(&s, P(&s, u"Accel"))); // no default declared
    // These have no declared default either, but an empty text, a zero real, a null object and a
    // null interface count as one. The character above and the record below do not.
    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"Caption")));
    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"Ratio")));
    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"Buddy")));
    EXPECT_TRUE(IsDefaultPropValue(&s, P(&s, u"Thing")));
    EXPECT_FALSE(IsDefaultPropValue(&s, P(&s, u"Bounds")));
    EXPECT_FALSE(IsStoredProp(&s, P(&s, u"ReadOnly")));
    EXPECT_FALSE(IsStoredProp(&s, P(&s, u"TextColor")));
    // Setting key 0 makes TextColor stored and must leave BackColor, asked with key 1, as it was.
    s.SetColor(0, 1);
    EXPECT_TRUE(IsStoredProp(&s, P(&s, u"TextColor")));
    EXPECT_FALSE(IsStoredProp(&s, P(&s, u"BackColor")));
    EXPECT_TRUE(IsStoredProp(&s, P(&s, u"Caption")));
}

TEST(TypInfo, DescendantsSeeAncestorsPropertiesAndMayRepublish) {
    TComponent owner(nullptr);
    TComponent* c = rtl::CreateComponent(FindClass(u"TSampleChild"), &owner);
    const TPropList& list = GetPropList(c);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[19]->Name, u"Extra");
    // The republished Count keeps its place and takes the new default.
    EXPECT_EQ(list[3]->Name, u"Count");
    EXPECT_EQ(list[3]->Default, 7);
    EXPECT_EQ(list[3]->Owner, ClassOf<TSampleChild>());
    // Republishing changes the description for the descendant only, so the ancestor keeps its
    // default of 5.
    EXPECT_EQ(GetPropInfo(ClassOf<TSample>(), u"Count")->Default, 5);
    // The object starts with 5 in the field, so it reaches the descendant's default only once 7 is
    // set.
    SetOrdProp(c, u"Count", 7);
    EXPECT_TRUE(IsDefaultPropValue(c, list[3]));
    SetStrProp(c, u"Caption", u"inherited");
    EXPECT_EQ(static_cast<TSample*>(c)->GetCaption(), u"inherited");
}
