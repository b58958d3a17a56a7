#pragma once
// Published properties read and written by name as text, on the platform's reflection. The skin
// engine stores and restores skin elements this way; dialogs and the player set single
// properties by name.
//
// Text forms by kind: integers and 64-bit integers in decimal (0 when the text does not
// convert), enumerations by member name (or a number within the type's range), floats with the
// user's locale settings, strings as they are, sets as member names joined by "," without
// brackets, TRect as "l,t,r,b" and TSize as "cx,cy"; other kinds read as empty and ignore writes.
//
// Threading: none of its own; the object's owner decides.

#include "platform/rtl/TypInfo.h"

enum TVUXRecordType : Byte { rtUnknown, rtRect, rtSize };

// Which accessor of a property GetFuncInfo resolves.
enum TVUXPropAccessor : Byte { paGetter, paSetter };

// A resolved accessor: a field or a method (given the index first when the property has one).
// Target is the platform's entry point that reaches it.
struct TVUXFuncInfo {
    bool IsField = false;
    bool HasIndex = false;
    rtl::detail::GetThunk Getter = nullptr;
    rtl::detail::SetThunk Setter = nullptr;
};

class TRTTIHelper {
public:
    TRTTIHelper() = delete;

    // Empty for a null property.
    static UnicodeString GetPropValue(TObject* obj, PPropInfo prop);
    // True when the text is not empty.
    static bool GetPropValue(TObject* obj, PPropInfo prop, UnicodeString& value);
    // Empty when the class publishes no property of that name.
    static UnicodeString GetPropValue(TObject* obj, UnicodeStringView name);

    // Nothing for a null property or a name the class does not publish.
    static void SetPropValue(TObject* obj, PPropInfo prop, const UnicodeString& value);
    static void SetPropValue(TObject* obj, UnicodeStringView name, const UnicodeString& value);
    // The member of that name (ignoring case), else the number within the type's range; raises
    // EPropertyConvertError otherwise.
    static void SetEnumPropValue(TObject* obj, PPropInfo prop, const UnicodeString& value);

    static bool HasProp(TObject* obj, UnicodeStringView name);
    // The published properties in declaration order; False (and an empty list) when there are
    // none or the object is null.
    static bool GetProperties(TObject* obj, TPropList& list, Integer& count);

    static TVUXRecordType GetRecordType(PPropInfo prop);
    // The empty record without a read accessor; the setters do nothing without a write one.
    static TRect GetRectProp(TObject* obj, PPropInfo prop);
    static void SetRectProp(TObject* obj, PPropInfo prop, const TRect& value);
    static TSize GetSizeProp(TObject* obj, PPropInfo prop);
    static void SetSizeProp(TObject* obj, PPropInfo prop, const TSize& value);

    // False for a null object or property, or an accessor the property lacks.
    static bool GetFuncInfo(TObject* obj, PPropInfo prop, TVUXPropAccessor accessor, TVUXFuncInfo& info);

    // TRect and TSize: all zero; other kinds: the platform's test for the declared default.
    static bool IsDefaultValue(TObject* obj, PPropInfo prop);
    // Of the platform's colour type (TColor) and of the GDI+ colour type (TGpColor).
    static bool IsColor(PPropInfo prop);
    static bool IsGpColor(PPropInfo prop);
    // The kinds read and written as text as they are.
    static bool IsStringKind(TTypeKind kind);
};
