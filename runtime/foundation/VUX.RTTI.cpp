/*
 * Converts published properties to and from text by switching on the property's type kind. The
 * overloads taking a name look up the property record and pass it to the ones that do the work,
 * and reading and writing use matching conversions for each kind, so text from GetPropValue can be
 * given back to SetPropValue. TRect and TSize go through one pair of templates that check the type
 * before touching memory. The class holds no state, but float texts depend on the global
 * FormatSettings at the time of each call.
 */
#include "runtime/foundation/VUX.RTTI.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

namespace {

// A record property whose type carries the name and also the size of R, so that a foreign
// record that happens to share the name is never copied into the wrong shape.
template <class R> bool IsRecordOf(PPropInfo prop, TVUXRecordType wanted) {
    return TRTTIHelper::GetRecordType(prop) == wanted && prop->PropType->RecordSize == sizeof(R);
}

template <class R> R GetRecord(TObject* obj, PPropInfo prop, TVUXRecordType kind) {
    R r{};
    // The accessor fills r through an untyped pointer, so name and size must match before the
    // call. When a test fails, r stays zeroed and the caller gets an empty record, not an error.
    if (obj && prop && prop->Readable() && IsRecordOf<R>(prop, kind)) prop->GetValue(obj, &r);
    return r;
}

template <class R> void SetRecord(TObject* obj, PPropInfo prop, TVUXRecordType kind, const R& value) {
    if (obj && prop && prop->Writable() && IsRecordOf<R>(prop, kind)) prop->SetValue(obj, &value);
}

Int64 Int64OrZero(const UnicodeString& text) {
    Int64 v = 0;
    return TryStrToInt64(text, v) ? v : 0;
}

} // namespace

UnicodeString TRTTIHelper::GetPropValue(TObject* obj, PPropInfo prop) {
    if (!obj || !prop || !prop->Readable()) return {};
    const TTypeKind kind = prop->Kind();
    switch (kind) {
    case tkInteger:
        return IntToStr(GetOrdProp(obj, prop));
    case tkInt64:
        return IntToStr(GetInt64Prop(obj, prop));
    case tkEnumeration:
        return GetEnumProp(obj, prop);
    case tkFloat:
        // Uses the same FormatSettings as the write below; a text stored under one decimal
        // separator may not convert under another and would then be written as 0.
        return FloatToStr(GetFloatProp(obj, prop), FormatSettings);
    case tkSet:
        return GetSetProp(obj, prop, false);
    case tkRecord:
        switch (GetRecordType(prop)) {
        case rtRect:
            return WideRectToString(GetRectProp(obj, prop));
        case rtSize:
            return WideSizeToString(GetSizeProp(obj, prop));
        default:
            return {};
        }
    default:
        return IsStringKind(kind) ? GetStrProp(obj, prop) : UnicodeString();
    }
}

bool TRTTIHelper::IsStringKind(TTypeKind kind) {
    return kind == tkString || kind == tkLString || kind == tkWString || kind == tkUString;
}

bool TRTTIHelper::GetPropValue(TObject* obj, PPropInfo prop, UnicodeString& value) {
    value = GetPropValue(obj, prop);
    // False does not prove that the property is absent: a string property holding an empty text
    // gives the same answer. HasProp tells the two apart.
    return !value.empty();
}

UnicodeString TRTTIHelper::GetPropValue(TObject* obj, UnicodeStringView name) {
    return obj ? GetPropValue(obj, GetPropInfo(obj, name)) : UnicodeString();
}

void TRTTIHelper::SetPropValue(TObject* obj, PPropInfo prop, const UnicodeString& value) {
    if (!obj || !prop || !prop->Writable()) return;
    const TTypeKind kind = prop->Kind();
    switch (kind) {
    case tkInteger:
        SetOrdProp(obj, prop, Int64OrZero(value));
        break;
    case tkInt64:
        SetInt64Prop(obj, prop, Int64OrZero(value));
        break;
    case tkEnumeration:
        // The one conversion here that raises by its own code on unusable text; integers and
        // floats fall back to 0. A caller restoring many properties must expect the exception to
        // end its loop.
        SetEnumPropValue(obj, prop, value);
        break;
    case tkFloat: {
        double v = 0;
        SetFloatProp(obj, prop, TryStrToFloat(value, v, FormatSettings) ? v : 0.0);
        break;
    }
    case tkSet:
        SetSetProp(obj, prop, value);
        break;
    case tkRecord:
        switch (GetRecordType(prop)) {
        case rtRect:
            SetRectProp(obj, prop, WideStringToRect(value));
            break;
        case rtSize:
            SetSizeProp(obj, prop, WideStringToSize(value));
            break;
        default:
            break;
        }
        break;
    default:
        if (IsStringKind(kind)) SetStrProp(obj, prop, value);
        break;
    }
}

void TRTTIHelper::SetPropValue(TObject* obj, UnicodeStringView name, const UnicodeString& value) {
    if (obj) SetPropValue(obj, GetPropInfo(obj, name), value);
}

void TRTTIHelper::SetEnumPropValue(TObject* obj, PPropInfo prop, const UnicodeString& value) {
    if (!obj || !prop || prop->Kind() != tkEnumeration) return;
    const PTypeInfo type = prop->PropType;
    Int64 v = GetEnumValue(type, value);
    // A negative result means that no member has this name, and the text is then tried as a
    // number. For an enumeration ranging from 0 to 2, "1" is accepted, while "3" and an unknown
    // name raise.
    if (v < 0) {
        if (!TryStrToInt64(value, v) || v < type->MinValue || v > type->MaxValue)
            throw EPropertyConvertError(
                Format(u"Can't set \"%s\" to \"%s\"", {value.c_str(), UnicodeString(prop->Name).c_str()}));
    }
    SetOrdProp(obj, prop, v);
}

bool TRTTIHelper::HasProp(TObject* obj, UnicodeStringView name) {
    return obj && GetPropInfo(obj, name) != nullptr;
}

bool TRTTIHelper::GetProperties(TObject* obj, TPropList& list, Integer& count) {
    list.clear();
    count = 0;
    if (!obj) return false;
    list = GetPropList(obj);
    count = static_cast<Integer>(list.size());
    return count > 0;
}

TVUXRecordType TRTTIHelper::GetRecordType(PPropInfo prop) {
    // This test makes the function usable on a null property and on other kinds, which
    // IsDefaultValue relies on when it switches on the result before looking at the kind.
    if (!prop || prop->Kind() != tkRecord) return rtUnknown;
    const UnicodeStringView name = prop->PropType->TypeName();
    if (name == u"TRect") return rtRect;
    // Both names are accepted because the Windows SIZE structure is declared under the tag
    // tagSIZE. The match is by name alone; the size of the record is checked later, in IsRecordOf.
    if (name == u"TSize" || name == u"tagSIZE") return rtSize;
    return rtUnknown;
}

TRect TRTTIHelper::GetRectProp(TObject* obj, PPropInfo prop) {
    return GetRecord<TRect>(obj, prop, rtRect);
}

void TRTTIHelper::SetRectProp(TObject* obj, PPropInfo prop, const TRect& value) {
    SetRecord(obj, prop, rtRect, value);
}

TSize TRTTIHelper::GetSizeProp(TObject* obj, PPropInfo prop) {
    return GetRecord<TSize>(obj, prop, rtSize);
}

void TRTTIHelper::SetSizeProp(TObject* obj, PPropInfo prop, const TSize& value) {
    SetRecord(obj, prop, rtSize, value);
}

bool TRTTIHelper::GetFuncInfo(TObject* obj, PPropInfo prop, TVUXPropAccessor accessor, TVUXFuncInfo& info) {
    // Cleared before the tests, so nothing from an earlier call survives. On success just one of
    // Getter and Setter is filled, and IsField describes that accessor only.
    info = {};
    if (!obj || !prop) return false;
    info.HasIndex = prop->Indexed();
    if (accessor == paGetter) {
        if (!prop->Readable()) return false;
        info.IsField = prop->ReadIsField;
        info.Getter = prop->get_;
    } else {
        if (!prop->Writable()) return false;
        info.IsField = prop->WriteIsField;
        info.Setter = prop->set_;
    }
    return true;
}

bool TRTTIHelper::IsDefaultValue(TObject* obj, PPropInfo prop) {
    switch (GetRecordType(prop)) {
    case rtRect:
        // A record that could not be read comes back zeroed from GetRectProp and therefore counts
        // as default.
        return GetRectProp(obj, prop) == TRect();
    case rtSize:
        return GetSizeProp(obj, prop) == TSize();
    default:
        return obj && IsDefaultPropValue(obj, prop);
    }
}

bool TRTTIHelper::IsColor(PPropInfo prop) {
    // Decided by the exact type name and not by the kind, so an integer property of a differently
    // named type is not taken for a colour.
    return prop && prop->PropType && prop->PropType->TypeName() == u"TColor";
}

bool TRTTIHelper::IsGpColor(PPropInfo prop) {
    return prop && prop->PropType && prop->PropType->TypeName() == u"TGpColor";
}
