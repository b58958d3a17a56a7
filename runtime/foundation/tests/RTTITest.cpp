/*
 * Writes and reads the published properties of one sample class as text and checks what lands in
 * its fields. GetPropInfo looks a property up by name, and TRTTIHelper converts between text and
 * the property's kind, going through a field or an accessor method. Bad text is handled by kind:
 * numbers fall back to 0, while enumerations raise EPropertyConvertError. The later tests cover
 * default detection, typed record access and the listing of properties.
 */
#include "runtime/foundation/VUX.RTTI.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

// The ordinals run from 0 to 3, which makes "4" the first number the range test expects to be
// refused.
enum TRttiKind { rkNone, rkSome, rkMore, rkMost };
ZOLV_DECLARE_ENUM_TYPE(TRttiKind);
ZOLV_DEFINE_ENUM_TYPE(TRttiKind, rkNone, rkSome, rkMore, rkMost)
using TRttiKinds = TSet<TRttiKind, Byte>;

namespace {

// An Integer type under a name of its own. IsColor accepts the property that carries it and
// refuses Count, although both are plain Integer fields. Properties refer to it by address, so it
// must live as long as they do.
const TTypeInfo kColorType = rtl::MakeIntegerType(u"TColor", otSLong, INT32_MIN, INT32_MAX);

// One property of every kind the text forms know, through fields and indexed methods.
class TRttiSample : public TObject {
    ZOLV_CLASS(TRttiSample, TObject)
public:
    TRect GetArea(Integer index) const { return areas_[index]; }
    void SetArea(Integer index, const TRect& r) { areas_[index] = r; }

    Integer FCount = 0;
    Int64 FBig = 0;
    TRttiKind FKind = rkNone;
    double FRatio = 0;
    UnicodeString FCaption;
    TRttiKinds FKinds;
    TSize FExtent;
    // A record kind without a text form; the start value 3, 4 shows whether a write got through.
    TPoint FOrigin{3, 4};
    Integer FColor = 0;
    bool FVisible = true;
    Integer FReadOnly = 9;

private:
    // Two slots, of which the Area property uses slot 1, so a write through a wrong index would
    // show in slot 0.
    TRect areas_[2];
};

} // namespace

// Prop takes the getter and then the setter; ReadOnly has no setter. Index(1) is handed to both
// Area methods. The order matters, since the property list is expected to start with Count, and a
// property added here also changes the expected count of 12.
ZOLV_PUBLISHED(TRttiSample, rtl::Prop(u"Count", &TRttiSample::FCount, &TRttiSample::FCount).Default(0),
               rtl::Prop(u"Big", &TRttiSample::FBig, &TRttiSample::FBig),
               rtl::Prop(u"Kind", &TRttiSample::FKind, &TRttiSample::FKind).Default(rkNone),
               rtl::Prop(u"Ratio", &TRttiSample::FRatio, &TRttiSample::FRatio),
               rtl::Prop(u"Caption", &TRttiSample::FCaption, &TRttiSample::FCaption),
               rtl::Prop(u"Kinds", &TRttiSample::FKinds, &TRttiSample::FKinds).Default(TRttiKinds{}),
               rtl::Prop(u"Area", &TRttiSample::GetArea, &TRttiSample::SetArea).Index(1),
               rtl::Prop(u"Extent", &TRttiSample::FExtent, &TRttiSample::FExtent),
               rtl::Prop(u"Origin", &TRttiSample::FOrigin, &TRttiSample::FOrigin),
               rtl::Prop(u"Color", &TRttiSample::FColor, &TRttiSample::FColor).Type(&kColorType),
               rtl::Prop(u"Visible", &TRttiSample::FVisible, &TRttiSample::FVisible).Default(true),
               rtl::Prop(u"ReadOnly", &TRttiSample::FReadOnly))

TEST(RTTIHelper, TextRoundTripsForEveryKind) {
    struct Case {
        const char16_t* name;
        UnicodeString text;     // set from this
        UnicodeString readBack; // and read back as this
    };
    // Rows share one object and run in order, so a bad number after a good one shows that 0 is
    // really written: "forty" turns -42 into 0. Enumerations accept a name in any case or an
    // ordinal and read back as declared. Parts left out of a record become 0, so "1,2" reads back
    // as "1,2,0,0". The Big value does not fit in 32 bits. The "2.5" row relies on '.' being the
    // decimal separator.
    const Case cases[] = {
        {u"Count", u"-42", u"-42"},
        {u"Count", u"forty", u"0"},
        {u"Big", u"-9000000000", u"-9000000000"},
        {u"Big", u"x", u"0"},
        {u"Kind", u"RKMORE", u"rkMore"},
        {u"Kind", u"1", u"rkSome"},
        {u"Ratio", u"2.5", u"2.5"},
        {u"Ratio", u"n/a", u"0"},
        {u"Caption", u"Hello, world", u"Hello, world"},
        {u"Kinds", u"rkSome,rkMost", u"rkSome,rkMost"},
        {u"Kinds", u"[rkNone]", u"rkNone"},
        {u"Area", u"0,0,100,50", u"0,0,100,50"},
        {u"Area", u"1,2", u"1,2,0,0"},
        {u"Extent", u"640,480", u"640,480"},
        {u"Extent", u"7", u"7,0"},
        {u"Visible", u"false", u"False"},
    };
    TRttiSample s;
    for (const Case& c : cases) {
        TRTTIHelper::SetPropValue(&s, c.name, c.text);
        EXPECT_EQ(TRTTIHelper::GetPropValue(&s, c.name), c.readBack) << rtl::Utf16ToUtf8(c.name);
    }
    // The indexed accessor reached its own slot only.
    EXPECT_EQ(s.GetArea(0), TRect());
    // Kinds without a text form read as empty and ignore writes.
    TRTTIHelper::SetPropValue(&s, u"Origin", u"9,9");
    EXPECT_EQ(s.FOrigin, TPoint(3, 4));
    EXPECT_EQ(TRTTIHelper::GetPropValue(&s, u"Origin"), u"");
    UnicodeString text = u"x";
    // This overload reports a kind without text through its result, where the one by name returns
    // an empty string.
    EXPECT_FALSE(TRTTIHelper::GetPropValue(&s, GetPropInfo(&s, u"Origin"), text));
    // Names the class does not publish, and read-only properties, change nothing.
    EXPECT_EQ(TRTTIHelper::GetPropValue(&s, u"NoSuch"), u"");
    TRTTIHelper::SetPropValue(&s, u"NoSuch", u"1");
    TRTTIHelper::SetPropValue(&s, u"ReadOnly", u"1");
    EXPECT_EQ(s.FReadOnly, 9);
    // A null object reads as empty too.
    EXPECT_EQ(TRTTIHelper::GetPropValue(nullptr, u"Count"), u"");
}

TEST(RTTIHelper, FloatsUseTheUserLocale) {
    // FormatSettings is shared by the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    TRttiSample s;
    TRTTIHelper::SetPropValue(&s, u"Ratio", u"1,5");
    EXPECT_EQ(s.FRatio, 1.5);
    EXPECT_EQ(TRTTIHelper::GetPropValue(&s, u"Ratio"), u"1,5");
    FormatSettings = saved;
}

TEST(RTTIHelper, EnumerationsOutOfRangeRaise) {
    TRttiSample s;
    PPropInfo kind = GetPropInfo(&s, u"Kind");
    TRTTIHelper::SetEnumPropValue(&s, kind, u"2");
    EXPECT_EQ(s.FKind, rkMore);
    try {
        // One past rkMost. The message names both the refused text and the property.
        TRTTIHelper::SetEnumPropValue(&s, kind, u"4");
        FAIL() << "no error";
    } catch (const EPropertyConvertError& e) {
        EXPECT_EQ(e.Message(), u"Can't set \"4\" to \"Kind\"");
    }
    // An unknown name raises as well. Neither failed write touches the field, which still holds
    // the rkMore set above.
    EXPECT_THROW(TRTTIHelper::SetPropValue(&s, u"Kind", u"Least"), EPropertyConvertError);
    EXPECT_EQ(s.FKind, rkMore);
}

TEST(RTTIHelper, DefaultsRecordsAndAccessors) {
    TRttiSample s;
    // Looks the property up anew by name and asks about the current state of s.
    auto isDefault = [&](const char16_t* name) {
        return TRTTIHelper::IsDefaultValue(&s, GetPropInfo(&s, name));
    };
    // Extent, Area and Caption were published without a stated default; zero or empty counts as
    // theirs.
    EXPECT_TRUE(isDefault(u"Extent"));
    EXPECT_TRUE(isDefault(u"Area"));
    EXPECT_TRUE(isDefault(u"Count"));
    EXPECT_TRUE(isDefault(u"Visible"));
    EXPECT_TRUE(isDefault(u"Caption"));
    // One component other than zero is enough for a record to stop being default.
    s.FExtent = {0, 1};
    s.SetArea(1, {0, 0, 0, 1});
    s.FCount = 1;
    s.FVisible = false;
    s.FCaption = u"x";
    for (const char16_t* name : {u"Extent", u"Area", u"Count", u"Visible", u"Caption"})
        EXPECT_FALSE(isDefault(name)) << rtl::Utf16ToUtf8(name);

    EXPECT_EQ(TRTTIHelper::GetRecordType(GetPropInfo(&s, u"Area")), rtRect);
    EXPECT_EQ(TRTTIHelper::GetRecordType(GetPropInfo(&s, u"Extent")), rtSize);
    // Rectangles and sizes are told apart, while a TPoint is rtUnknown just like a property that
    // is no record.
    EXPECT_EQ(TRTTIHelper::GetRecordType(GetPropInfo(&s, u"Origin")), rtUnknown);
    EXPECT_EQ(TRTTIHelper::GetRecordType(GetPropInfo(&s, u"Count")), rtUnknown);
    TRTTIHelper::SetRectProp(&s, GetPropInfo(&s, u"Area"), {1, 2, 3, 4});
    EXPECT_EQ(TRTTIHelper::GetRectProp(&s, GetPropInfo(&s, u"Area")), TRect(1, 2, 3, 4));
    // A record of another type is not touched through the rectangle accessors.
    TRTTIHelper::SetRectProp(&s, GetPropInfo(&s, u"Extent"), {5, 6, 7, 8});
    EXPECT_EQ(s.FExtent, TSize(0, 1));

    TVUXFuncInfo info;
    // Area is read through a method with an index, Count is written straight to its field, and
    // ReadOnly has no setter to describe, so the last call returns false.
    ASSERT_TRUE(TRTTIHelper::GetFuncInfo(&s, GetPropInfo(&s, u"Area"), paGetter, info));
    EXPECT_FALSE(info.IsField);
    EXPECT_TRUE(info.HasIndex);
    ASSERT_TRUE(TRTTIHelper::GetFuncInfo(&s, GetPropInfo(&s, u"Count"), paSetter, info));
    EXPECT_TRUE(info.IsField);
    EXPECT_FALSE(info.HasIndex);
    EXPECT_FALSE(TRTTIHelper::GetFuncInfo(&s, GetPropInfo(&s, u"ReadOnly"), paSetter, info));

    EXPECT_TRUE(TRTTIHelper::IsColor(GetPropInfo(&s, u"Color")));
    EXPECT_FALSE(TRTTIHelper::IsColor(GetPropInfo(&s, u"Count")));
    // The GDI+ colour check does not accept a TColor property.
    EXPECT_FALSE(TRTTIHelper::IsGpColor(GetPropInfo(&s, u"Color")));

    TPropList list;
    Integer count = 0;
    ASSERT_TRUE(TRTTIHelper::GetProperties(&s, list, count));
    ASSERT_EQ(count, 12);
    EXPECT_EQ(list[0]->Name, u"Count");
    // Property names are matched without regard to case.
    EXPECT_TRUE(TRTTIHelper::HasProp(&s, u"extent"));
    EXPECT_FALSE(TRTTIHelper::HasProp(&s, u"Nothing"));
    // On failure the count is reset, so the 12 from the call above does not survive.
    EXPECT_FALSE(TRTTIHelper::GetProperties(nullptr, list, count));
    EXPECT_EQ(count, 0);
}
