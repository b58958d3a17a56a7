/*
 * Builds the type records of the built-in types, merges each class's published properties with its
 * ancestors', and reads or writes them through type-erased thunks. A name goes through GetPropInfo
 * to the class's table and yields a PPropInfo; the typed accessor then runs CheckAccess, which
 * throws EPropertyConvertError on a mismatch, before it hands a transfer variable to GetValue or
 * SetValue. Type records are function-local statics, so their addresses stay fixed and serve as
 * identity, for instance as keys of the integer identifier map, which a mutex guards.
 */
#include "platform/rtl/TypInfo.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Compares ASCII-uppercased units and puts a proper prefix first, so Tag comes before TagEx. The
// sort in TPropTable and the binary search in Find must share this order, or Find misses entries.
bool LessText(UnicodeStringView a, UnicodeStringView b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = rtl::AsciiUpper(a[i]), y = rtl::AsciiUpper(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Cuts all units up to U+0020 from both ends, so tabs and line breaks go as well as spaces. The
// result is still a view of the caller's text.
UnicodeStringView Trim(UnicodeStringView s) {
    while (!s.empty() && s.front() <= u' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() <= u' ')
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void PropError(const UnicodeString& text) {
    throw EPropertyConvertError(text);
}

TTypeInfo Ordinal(TTypeKind kind, UnicodeStringView name, TOrdType ot, Int64 lo, Int64 hi) {
    TTypeInfo t;
    t.Kind = kind;
    t.Name = name;
    t.OrdType = ot;
    t.MinValue = lo;
    t.MaxValue = hi;
    return t;
}

TTypeInfo Record(UnicodeStringView name, std::size_t size) {
    TTypeInfo t;
    t.Kind = tkRecord;
    t.Name = name;
    t.RecordSize = size;
    return t;
}

} // namespace

UnicodeStringView TTypeInfo::TypeName() const {
    // ClassTypeInfo leaves Name empty and sets just ClassFn, so a class's name has to be fetched
    // from its class record.
    if (Kind == tkClass && ClassFn) return ClassFn()->Name();
    return Name;
}

// ---- Built-in types

PTypeInfo ZolvTypeInfo(bool*) {
    // Indexed by value, so the name for 0 must come first.
    static const UnicodeString names[] = {u"False", u"True"};
    static const TTypeInfo t = [] {
        TTypeInfo r = Ordinal(tkEnumeration, u"Boolean", otUByte, 0, 1);
        r.EnumNames = names;
        return r;
    }();
    return &t;
}
#define ZOLV_ORDINAL(Type, Kind, Name, Ot)                                                                   \
    PTypeInfo ZolvTypeInfo(Type*) {                                                                          \
        static const TTypeInfo t = Ordinal(Kind, Name, Ot, std::numeric_limits<Type>::min(),                 \
                                           static_cast<Int64>(std::numeric_limits<Type>::max()));            \
        return &t;                                                                                           \
    }
ZOLV_ORDINAL(ShortInt, tkInteger, u"ShortInt", otSByte)
ZOLV_ORDINAL(Byte, tkInteger, u"Byte", otUByte)
ZOLV_ORDINAL(SmallInt, tkInteger, u"SmallInt", otSWord)
ZOLV_ORDINAL(Word, tkInteger, u"Word", otUWord)
ZOLV_ORDINAL(Integer, tkInteger, u"Integer", otSLong)
ZOLV_ORDINAL(Cardinal, tkInteger, u"Cardinal", otULong)
ZOLV_ORDINAL(char16_t, tkWChar, u"WideChar", otUWord)
#undef ZOLV_ORDINAL
PTypeInfo ZolvTypeInfo(Int64*) {
    static const TTypeInfo t = Ordinal(tkInt64, u"Int64", otSLong, std::numeric_limits<Int64>::min(),
                                       std::numeric_limits<Int64>::max());
    return &t;
}
PTypeInfo ZolvTypeInfo(UInt64*) {
    // MaxValue is an Int64 and cannot express the full unsigned range, so the record ends at the
    // largest Int64.
    static const TTypeInfo t = Ordinal(tkInt64, u"UInt64", otULong, 0, std::numeric_limits<Int64>::max());
    return &t;
}
PTypeInfo ZolvTypeInfo(float*) {
    static const TTypeInfo t = [] {
        TTypeInfo r = rtl::MakeType(tkFloat, u"Single");
        r.FloatType = ftSingle;
        return r;
    }();
    return &t;
}
PTypeInfo ZolvTypeInfo(double*) {
    // FloatType keeps its initial ftDouble; Single above has to override it.
    static const TTypeInfo t = rtl::MakeType(tkFloat, u"Double");
    return &t;
}
PTypeInfo ZolvTypeInfo(UnicodeString*) {
    static const TTypeInfo t = rtl::MakeType(tkUString, u"string");
    return &t;
}
PTypeInfo ZolvTypeInfo(TPoint*) {
    static const TTypeInfo t = Record(u"TPoint", sizeof(TPoint));
    return &t;
}
PTypeInfo ZolvTypeInfo(TSize*) {
    static const TTypeInfo t = Record(u"TSize", sizeof(TSize));
    return &t;
}
PTypeInfo ZolvTypeInfo(TRect*) {
    static const TTypeInfo t = Record(u"TRect", sizeof(TRect));
    return &t;
}
PTypeInfo ZolvTypeInfo(TNotifyEvent*) {
    static const TTypeInfo t = rtl::MakeType(tkMethod, u"TNotifyEvent");
    return &t;
}

// Splits the member list that ZOLV_DEFINE_ENUM_TYPE turns into text: "taLeftJustify,
// taRightJustify, taCenter" gives three trimmed names and the range 0 to 2. Values come from
// position alone, so the enumeration must run from 0 without gaps or initializers.
PTypeInfo rtl::MakeEnumType(TTypeInfo& storage, std::vector<UnicodeString>& names, UnicodeStringView name,
                            UnicodeStringView commaNames) {
    names.clear();
    while (!commaNames.empty()) {
        const std::size_t comma = commaNames.find(u',');
        names.emplace_back(Trim(commaNames.substr(0, comma)));
        // Must precede the remove_prefix: npos + 1 wraps to 0, which would remove nothing and loop
        // forever.
        if (comma == UnicodeStringView::npos) break;
        commaNames.remove_prefix(comma + 1);
    }
    storage = Ordinal(tkEnumeration, name, names.size() <= 256 ? otUByte : otUWord, 0,
                      static_cast<Int64>(names.size()) - 1);
    // The record points into the vector's buffer, so names must live as long as storage and must
    // not change afterwards.
    storage.EnumNames = names.data();
    return &storage;
}

TTypeInfo rtl::MakeIntegerType(UnicodeStringView name, TOrdType ordType, Int64 minValue, Int64 maxValue) {
    return Ordinal(tkInteger, name, ordType, minValue, maxValue);
}

// ---- Property tables

rtl::TPropTable::TPropTable(TClass owner, std::initializer_list<TPropInfo> own) : own_(own) {
    // Copies the parent's pointers, not its entries: an inherited property is the ancestor's own
    // TPropInfo, so the parent's table must outlive this one.
    if (owner && owner->ClassParent()) ordered_ = owner->ClassParent()->Properties().List();
    // With Left and Top inherited, and Top and Color listed here, Top takes over place 1 and Color
    // gets 2. A name listed twice in own is handled the same way, the last one winning. The lists
    // hold addresses of elements of own_, so that vector must not be resized after this loop.
    for (TPropInfo& p : own_) {
        p.Owner = owner;
        auto same = std::find_if(ordered_.begin(), ordered_.end(),
                                 [&](PPropInfo q) { return rtl::SameTextAscii(q->Name, p.Name); });
        if (same != ordered_.end()) {
            // Republished: the descendant's accessors and default, the ancestor's place.
            p.NameIndex = (*same)->NameIndex;
            *same = &p;
        } else {
            p.NameIndex = static_cast<Integer>(ordered_.size());
            ordered_.push_back(&p);
        }
    }
    // Repeated names were replaced above, so each name occurs once, ignoring ASCII case, and Find
    // has at most one match.
    sorted_ = ordered_;
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](PPropInfo a, PPropInfo b) { return LessText(a->Name, b->Name); });
}

// Stands in for the table of a null class or object, so the list functions can return a reference
// in that case too.
const rtl::TPropTable& rtl::TPropTable::Empty() {
    static const TPropTable empty;
    return empty;
}

PPropInfo rtl::TPropTable::Find(UnicodeStringView name) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                               [](PPropInfo a, UnicodeStringView n) { return LessText(a->Name, n); });
    // lower_bound stops at the first name not less than the one sought, which may just be the next
    // larger name, so equality still has to be checked.
    return it != sorted_.end() && rtl::SameTextAscii((*it)->Name, name) ? *it : nullptr;
}

PPropInfo GetPropInfo(TClass cls, UnicodeStringView name) {
    return cls ? cls->Properties().Find(name) : nullptr;
}
PPropInfo GetPropInfo(const TObject* obj, UnicodeStringView name) {
    return obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
}
const TPropList& GetPropList(TClass cls) {
    return (cls ? cls->Properties() : rtl::TPropTable::Empty()).List();
}
const TPropList& GetPropList(const TObject* obj) {
    return GetPropList(obj ? obj->ClassType() : nullptr);
}
const TPropList& GetSortedPropList(const TObject* obj) {
    return (obj ? obj->ClassType()->Properties() : rtl::TPropTable::Empty()).Sorted();
}
bool IsPublishedProp(const TObject* obj, UnicodeStringView name) {
    return GetPropInfo(obj, name) != nullptr;
}

// ---- Access

namespace {
// tkInt64 is left out on purpose of the kinds here: GetOrdProp refuses such a property, while
// GetInt64Prop accepts both groups.
bool IsOrdinalKind(TTypeKind k) {
    return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration || k == tkSet;
}
bool IsStringKind(TTypeKind k) {
    return k == tkString || k == tkLString || k == tkWString || k == tkUString;
}

// tkInteger and tkUString as the wanted kind stand for their whole families; other kinds must
// match exactly, so GetFloatProp refuses an integer property.
bool KindFits(TTypeKind have, TTypeKind want) {
    if (want == tkInteger) // GetOrdProp / SetOrdProp take every ordinal kind
        return IsOrdinalKind(have);
    if (want == tkUString) return IsStringKind(have);
    return have == want;
}

// Never returns null. A null obj finds no property and ends in the same exception as an unknown
// name.
PPropInfo Lookup(TObject* obj, UnicodeStringView name) {
    PPropInfo p = GetPropInfo(obj, name);
    if (!p) PropError(u"Unknown property: '" + UnicodeString(name) + u"'");
    return p;
}
} // namespace

// Has to run before a thunk is called: the thunks cast a void pointer to the transfer type, and a
// missing accessor is a null function pointer. Passing tkUnknown always throws, which
// GetRecordProp and its siblings use when the kind fits but the C++ type differs.
void rtl::detail::CheckAccess(PPropInfo prop, TTypeKind kind, bool write) {
    if (!prop) PropError(u"Property not found");
    if (kind == tkUnknown || !KindFits(prop->Kind(), kind))
        PropError(u"Invalid property type: " + UnicodeString(prop->Name));
    if (write ? !prop->Writable() : !prop->Readable())
        PropError(write ? u"Property " + UnicodeString(prop->Name) + u" is read-only"
                        : u"Property " + UnicodeString(prop->Name) + u" is write-only");
}

// CheckAccess looks at prop alone. obj must really be an instance of the class the accessor
// belongs to, since the thunk reaches it with a static_cast.
Int64 GetOrdProp(TObject* obj, PPropInfo prop) {
    rtl::detail::CheckAccess(prop, tkInteger, false);
    // The thunk writes a whole Int64 even for a Byte or Boolean property, so a narrower variable
    // here would be overrun.
    Int64 v = 0;
    prop->GetValue(obj, &v);
    return v;
}
void SetOrdProp(TObject* obj, PPropInfo prop, Int64 value) {
    rtl::detail::CheckAccess(prop, tkInteger, true);
    prop->SetValue(obj, &value);
}
Int64 GetInt64Prop(TObject* obj, PPropInfo prop) {
    // A null prop skips this shortcut and is reported by CheckAccess below.
    if (prop && IsOrdinalKind(prop->Kind())) return GetOrdProp(obj, prop);
    rtl::detail::CheckAccess(prop, tkInt64, false);
    Int64 v = 0;
    prop->GetValue(obj, &v);
    return v;
}
void SetInt64Prop(TObject* obj, PPropInfo prop, Int64 value) {
    if (prop && IsOrdinalKind(prop->Kind())) return SetOrdProp(obj, prop, value);
    rtl::detail::CheckAccess(prop, tkInt64, true);
    prop->SetValue(obj, &value);
}
double GetFloatProp(TObject* obj, PPropInfo prop) {
    rtl::detail::CheckAccess(prop, tkFloat, false);
    double v = 0;
    prop->GetValue(obj, &v);
    return v;
}
void SetFloatProp(TObject* obj, PPropInfo prop, double value) {
    rtl::detail::CheckAccess(prop, tkFloat, true);
    prop->SetValue(obj, &value);
}
UnicodeString GetStrProp(TObject* obj, PPropInfo prop) {
    rtl::detail::CheckAccess(prop, tkUString, false);
    UnicodeString v;
    prop->GetValue(obj, &v);
    return v;
}
void SetStrProp(TObject* obj, PPropInfo prop, const UnicodeString& value) {
    rtl::detail::CheckAccess(prop, tkUString, true);
    prop->SetValue(obj, &value);
}
UnicodeString GetEnumProp(TObject* obj, PPropInfo prop) {
    // Needed besides the check in GetOrdProp, which would let every ordinal kind through.
    rtl::detail::CheckAccess(prop, tkEnumeration, false);
    return GetEnumName(prop->PropType, GetOrdProp(obj, prop));
}
void SetEnumProp(TObject* obj, PPropInfo prop, UnicodeStringView name) {
    rtl::detail::CheckAccess(prop, tkEnumeration, true);
    const Int64 v = GetEnumValue(prop->PropType, name);
    // Enumeration values made by MakeEnumType start at 0, so a negative result can only mean an
    // unknown name. Boolean is an enumeration too: the text "true" gives 1.
    if (v < 0) PropError(u"Invalid property element: " + UnicodeString(name));
    SetOrdProp(obj, prop, v);
}
UnicodeString GetSetProp(TObject* obj, PPropInfo prop, bool brackets) {
    rtl::detail::CheckAccess(prop, tkSet, false);
    return SetToString(prop->PropType, GetOrdProp(obj, prop), brackets);
}
void SetSetProp(TObject* obj, PPropInfo prop, UnicodeStringView text) {
    rtl::detail::CheckAccess(prop, tkSet, true);
    // StringToSet throws before the setter is reached, so text with an unknown member leaves the
    // property as it was.
    SetOrdProp(obj, prop, StringToSet(prop->PropType, text));
}
TObject* GetObjectProp(TObject* obj, PPropInfo prop) {
    rtl::detail::CheckAccess(prop, tkClass, false);
    TObject* v = nullptr;
    prop->GetValue(obj, &v);
    return v;
}
void SetObjectProp(TObject* obj, PPropInfo prop, TObject* value) {
    rtl::detail::CheckAccess(prop, tkClass, true);
    // The thunk expects the address of the TObject pointer, not the object's own address.
    prop->SetValue(obj, &value);
}
ComPtr<IUnknown> GetInterfaceProp(TObject* obj, PPropInfo prop) {
    rtl::detail::CheckAccess(prop, tkInterface, false);
    ComPtr<IUnknown> v;
    prop->GetValue(obj, &v);
    return v;
}
void SetInterfaceProp(TObject* obj, PPropInfo prop, const ComPtr<IUnknown>& value) {
    rtl::detail::CheckAccess(prop, tkInterface, true);
    prop->SetValue(obj, &value);
}

UnicodeString GetStrProp(TObject* obj, UnicodeStringView name) {
    return GetStrProp(obj, Lookup(obj, name));
}
void SetStrProp(TObject* obj, UnicodeStringView name, const UnicodeString& value) {
    SetStrProp(obj, Lookup(obj, name), value);
}
Int64 GetOrdProp(TObject* obj, UnicodeStringView name) {
    return GetOrdProp(obj, Lookup(obj, name));
}
void SetOrdProp(TObject* obj, UnicodeStringView name, Int64 value) {
    SetOrdProp(obj, Lookup(obj, name), value);
}

bool IsStoredProp(TObject* obj, PPropInfo prop) {
    if (!prop) return false;
    switch (prop->StoredKind) {
    case TStoredKind::Always:
        return true;
    case TStoredKind::Never:
        return false;
    case TStoredKind::Method:
        // Method is the kind TPropBuilder sets together with the stored_ thunk; for the others
        // that pointer may be null.
        return prop->CallStored(obj);
    }
    return true;
}

// Runs the property's getter, with whatever effects it has. A write-only property cannot be
// compared and counts as not default.
bool IsDefaultPropValue(TObject* obj, PPropInfo prop) {
    if (!prop || !prop->Readable()) return false;
    const TTypeKind k = prop->Kind();
    // HasDefault must be asked first: an undeclared Default holds the smallest Integer, which a
    // property could really contain.
    if (IsOrdinalKind(k)) return prop->HasDefault() && GetOrdProp(obj, prop) == prop->Default;
    switch (k) {
    case tkInt64:
        return GetInt64Prop(obj, prop) == 0;
    case tkFloat:
        return GetFloatProp(obj, prop) == 0;
    case tkUString:
    case tkString:
    case tkLString:
    case tkWString:
        return GetStrProp(obj, prop).empty();
    case tkClass:
        return GetObjectProp(obj, prop) == nullptr;
    case tkInterface:
        return !GetInterfaceProp(obj, prop);
    case tkMethod:
        // The delegate's C++ type is not known here, so the typed thunk that Prop installed asks
        // it. Without that thunk the event counts as not default.
        return prop->assigned_ && !prop->assigned_(*prop, obj);
    default:
        return false;
    }
}

// ---- Names

UnicodeString GetEnumName(PTypeInfo type, Int64 value) {
    if (!type) return {};
    // The range test protects the array access; a value outside it yields an empty string, not an
    // error.
    if (type->Kind == tkEnumeration && type->EnumNames && value >= type->MinValue && value <= type->MaxValue)
        return type->EnumNames[value - type->MinValue];
    return {};
}

Int64 GetEnumValue(PTypeInfo type, UnicodeStringView name) {
    if (!type || type->Kind != tkEnumeration || !type->EnumNames) return -1;
    name = Trim(name);
    for (Int64 v = type->MinValue; v <= type->MaxValue; ++v)
        if (rtl::SameTextAscii(type->EnumNames[v - type->MinValue], name)) return v;
    return -1;
}

UnicodeString SetToString(PTypeInfo setType, Int64 mask, bool brackets) {
    UnicodeString s;
    PTypeInfo comp = setType ? setType->CompType : nullptr;
    // Member v is bit v of the mask. For a set of taLeftJustify, taRightJustify and taCenter, mask
    // 5 has bits 0 and 2 and gives "taLeftJustify,taCenter". The bound of 64 keeps the shift
    // within the width of Int64.
    if (comp)
        for (Int64 v = comp->MinValue; v <= comp->MaxValue && v < 64; ++v)
            if (mask & (Int64(1) << v)) {
                if (!s.empty()) s += u',';
                s += GetEnumName(comp, v);
            }
    return brackets ? u"[" + s + u"]" : s;
}

// The reverse of SetToString: "[taLeftJustify, taCenter]" sets bits 0 and 2 and returns 5. Empty
// text and "[]" return 0, empty parts between commas are skipped, and a repeated name sets the
// same bit again.
Int64 StringToSet(PTypeInfo setType, UnicodeStringView text) {
    PTypeInfo comp = setType ? setType->CompType : nullptr;
    text = Trim(text);
    if (!text.empty() && text.front() == u'[') {
        text.remove_prefix(1);
        // The closing bracket is optional; one without an opening bracket stays in the last name
        // and makes it unknown.
        if (!text.empty() && text.back() == u']') text.remove_suffix(1);
    }
    Int64 mask = 0;
    while (true) {
        const std::size_t comma = text.find(u',');
        const UnicodeStringView part = Trim(text.substr(0, comma));
        if (!part.empty()) {
            // Without a member type no name can be resolved, so any non-empty part throws.
            const Int64 v = comp ? GetEnumValue(comp, part) : -1;
            if (v < 0 || v >= 64) PropError(u"Invalid property element: " + UnicodeString(part));
            mask |= Int64(1) << v;
        }
        if (comma == UnicodeStringView::npos) break;
        text.remove_prefix(comma + 1);
    }
    return mask;
}

// ---- Integer identifier tables

namespace {
struct IntConsts {
    TIdentToInt identToInt;
    TIntToIdent intToIdent;
};
// A function-local static is created on first use, so registration also works from another file's
// static initializers, whatever their order.
std::mutex& IntConstsLock() {
    static std::mutex m;
    return m;
}
// Callers must hold IntConstsLock. The key is the record's address, so registering and looking up
// need the same PTypeInfo; an equal type name is not enough.
std::unordered_map<PTypeInfo, IntConsts>& IntConstsMap() {
    static std::unordered_map<PTypeInfo, IntConsts> m;
    return m;
}
} // namespace

void RegisterIntegerConsts(PTypeInfo intType, TIdentToInt identToInt, TIntToIdent intToIdent) {
    std::lock_guard lock(IntConstsLock());
    // Registering a type again replaces both of its converters.
    IntConstsMap()[intType] = {identToInt, intToIdent};
}
TIdentToInt FindIdentToInt(PTypeInfo intType) {
    std::lock_guard lock(IntConstsLock());
    // Uses find because operator[] would insert an empty entry for an unregistered type. The
    // function pointer is returned by value and stays usable after the lock is released.
    auto it = IntConstsMap().find(intType);
    return it == IntConstsMap().end() ? nullptr : it->second.identToInt;
}
TIntToIdent FindIntToIdent(PTypeInfo intType) {
    std::lock_guard lock(IntConstsLock());
    auto it = IntConstsMap().find(intType);
    return it == IntConstsMap().end() ? nullptr : it->second.intToIdent;
}
