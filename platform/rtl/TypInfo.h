#pragma once
// Published properties and their type information: the one reflection mechanism of the system.
// Property access by name, localization, the component stream and skin schemas all go through
// it. A class lists its published properties in declaration order in its .cpp:
//
//     ZOLV_PUBLISHED(TFoo,
//         rtl::Prop(u"Caption", &TFoo::GetCaption, &TFoo::SetCaption),
//         rtl::Prop(u"Count", &TFoo::FCount).Default(0),
//         rtl::Prop(u"Color", &TFoo::GetColor, &TFoo::SetColor).Index(3).Stored(&TFoo::IsColorStored))
//
// Accessors are fields or methods (getters may take the property's index, setters the index
// and the value); their C++ type gives the property's type information (TypeInfoOf). Values
// cross the type-erased accessors in one transfer type per kind: Int64 for ordinals (integers,
// characters, enumerations, Boolean, sets as their member mask), double for floats,
// UnicodeString for strings, TObject* for objects, ComPtr<IUnknown> for interfaces, the record
// itself for records and the delegate itself for events.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Types.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
    tkUString,
    tkClassRef,
    tkPointer,
    tkProcedure
};
enum TOrdType { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// Index of a property without an index; Default of a property without a declared default.
constexpr Integer kNoIndex = std::numeric_limits<Integer>::min();
constexpr Int64 kNoDefault = std::numeric_limits<Integer>::min();

struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    UnicodeStringView Name;
    // Ordinals.
    TOrdType OrdType = otSLong;
    Int64 MinValue = 0;
    Int64 MaxValue = 0;
    // Enumerations: MaxValue - MinValue + 1 names.
    const UnicodeString* EnumNames = nullptr;
    // Sets: the member type.
    const TTypeInfo* CompType = nullptr;
    TFloatType FloatType = ftDouble;
    // Classes (the class record, resolved on use).
    TClass (*ClassFn)() = nullptr;
    // Records.
    std::size_t RecordSize = 0;
    // Interfaces.
    TGUID Guid;

    // The type's name (for classes, the class name).
    UnicodeStringView TypeName() const;
    TClass ClassType() const { return ClassFn ? ClassFn() : nullptr; }
};
using PTypeInfo = const TTypeInfo*;

// ---- Type information of C++ types: ZolvTypeInfo(T*) overloads, found by argument-dependent
// lookup for the system's own enumerations, records and distinct integer types.

PTypeInfo ZolvTypeInfo(bool*);
PTypeInfo ZolvTypeInfo(ShortInt*);
PTypeInfo ZolvTypeInfo(Byte*);
PTypeInfo ZolvTypeInfo(SmallInt*);
PTypeInfo ZolvTypeInfo(Word*);
PTypeInfo ZolvTypeInfo(Integer*);
PTypeInfo ZolvTypeInfo(Cardinal*);
PTypeInfo ZolvTypeInfo(Int64*);
PTypeInfo ZolvTypeInfo(UInt64*);
PTypeInfo ZolvTypeInfo(char16_t*);
PTypeInfo ZolvTypeInfo(float*);
PTypeInfo ZolvTypeInfo(double*);
PTypeInfo ZolvTypeInfo(UnicodeString*);
PTypeInfo ZolvTypeInfo(TPoint*);
PTypeInfo ZolvTypeInfo(TSize*);
PTypeInfo ZolvTypeInfo(TRect*);
PTypeInfo ZolvTypeInfo(TNotifyEvent*);

namespace rtl {
inline TTypeInfo MakeType(TTypeKind kind, UnicodeStringView name) {
    TTypeInfo t;
    t.Kind = kind;
    t.Name = name;
    return t;
}
// Fills an enumeration's type record and member names (both static, from ZOLV_DEFINE_ENUM_TYPE).
PTypeInfo MakeEnumType(TTypeInfo& storage, std::vector<UnicodeString>& names, UnicodeStringView name,
                       UnicodeStringView commaNames);
template <class C> PTypeInfo ClassTypeInfo() {
    static const TTypeInfo ti = [] {
        TTypeInfo t;
        t.Kind = tkClass;
        t.ClassFn = &C::ClassId;
        return t;
    }();
    return &ti;
}
template <class E, class M> PTypeInfo SetTypeInfo();
template <class S> PTypeInfo MethodTypeInfo() {
    static const TTypeInfo ti = MakeType(tkMethod, u"TMethod");
    return &ti;
}
template <class I> PTypeInfo InterfaceTypeInfo() {
    static const TTypeInfo ti = [] {
        TTypeInfo t = MakeType(tkInterface, u"IInterface");
        t.Guid = I::IID;
        return t;
    }();
    return &ti;
}
} // namespace rtl

template <class C>
requires std::is_base_of_v<TObject, C> PTypeInfo ZolvTypeInfo(C**) {
    return rtl::ClassTypeInfo<C>();
}
template <class E, class M> PTypeInfo ZolvTypeInfo(TSet<E, M>*) {
    return rtl::SetTypeInfo<E, M>();
}
template <class S> PTypeInfo ZolvTypeInfo(TDelegate<S>*) {
    return rtl::MethodTypeInfo<S>();
}
template <class I> PTypeInfo ZolvTypeInfo(ComPtr<I>*) {
    return rtl::InterfaceTypeInfo<I>();
}

namespace rtl {
template <class T> PTypeInfo TypeInfoOf() {
    return ZolvTypeInfo(static_cast<std::remove_cv_t<T>*>(nullptr));
}
template <class E, class M> PTypeInfo SetTypeInfo() {
    static const TTypeInfo ti = [] {
        TTypeInfo t = MakeType(tkSet, u"");
        t.OrdType = sizeof(M) <= 1 ? otUByte : sizeof(M) <= 2 ? otUWord : otULong;
        t.CompType = TypeInfoOf<E>();
        return t;
    }();
    return &ti;
}
// A distinct ordinal type (such as TColor) for `.Type()` or a ZolvTypeInfo overload.
TTypeInfo MakeIntegerType(UnicodeStringView name, TOrdType ordType, Int64 minValue, Int64 maxValue);
} // namespace rtl

// Declares, next to a namespace-scope enumeration, that it has type information; define it in
// one .cpp with ZOLV_DEFINE_ENUM_TYPE(TAlignment, taLeftJustify, taRightJustify, taCenter),
// listing every member in order.
#define ZOLV_DECLARE_ENUM_TYPE(Enum) PTypeInfo ZolvTypeInfo(Enum*)
#define ZOLV_DEFINE_ENUM_TYPE(Enum, ...)                                                                     \
    PTypeInfo ZolvTypeInfo(Enum*) {                                                                          \
        static TTypeInfo storage;                                                                            \
        static std::vector<UnicodeString> names;                                                             \
        static const PTypeInfo ti = ::rtl::MakeEnumType(storage, names, u## #Enum, u"" #__VA_ARGS__);        \
        return ti;                                                                                           \
    }

// ---- Property information

struct TPropInfo;

namespace rtl::detail {
struct AccessorBytes {
    alignas(void*) unsigned char bytes[2 * sizeof(void*)] = {};
};
using GetThunk = void (*)(const TPropInfo&, TObject*, void* out);
using SetThunk = void (*)(const TPropInfo&, TObject*, const void* in);
using StoredThunk = bool (*)(const TPropInfo&, TObject*);
} // namespace rtl::detail

enum class TStoredKind : Byte { Always, Never, Method };

struct TPropInfo {
    PTypeInfo PropType = nullptr;
    UnicodeStringView Name;
    Integer Index = kNoIndex;
    Int64 Default = kNoDefault;
    Integer NameIndex = 0;  // declaration order, ancestors' properties first
    TClass Owner = nullptr; // the class that published it
    bool ReadIsField = false;
    bool WriteIsField = false;
    TStoredKind StoredKind = TStoredKind::Always;
    bool Indexed() const { return Index != kNoIndex; }
    bool HasDefault() const { return Default != kNoDefault; }
    bool Readable() const { return get_ != nullptr; }
    bool Writable() const { return set_ != nullptr; }
    TTypeKind Kind() const { return PropType ? PropType->Kind : tkUnknown; }

    // Raw access in the transfer type of the property's kind (see the top of this file).
    void GetValue(TObject* obj, void* out) const { get_(*this, obj, out); }
    void SetValue(TObject* obj, const void* in) const { set_(*this, obj, in); }
    bool CallStored(TObject* obj) const { return stored_(*this, obj); }

    rtl::detail::GetThunk get_ = nullptr;
    rtl::detail::SetThunk set_ = nullptr;
    rtl::detail::StoredThunk stored_ = nullptr;
    rtl::detail::StoredThunk assigned_ = nullptr; // events: whether a handler is set
    rtl::detail::AccessorBytes getBytes_, setBytes_, storedBytes_;
};
using PPropInfo = const TPropInfo*;
using TPropList = std::vector<PPropInfo>;

namespace rtl {

// The published properties of one class with its ancestors'.
class TPropTable {
public:
    TPropTable() = default;
    TPropTable(TClass owner, std::initializer_list<TPropInfo> own);
    TPropTable(const TPropTable&) = delete;
    TPropTable& operator=(const TPropTable&) = delete;

    static const TPropTable& Empty();
    // In declaration order, ancestors' first (a republished property keeps its place).
    const TPropList& List() const { return ordered_; }
    // Sorted by name, ignoring ASCII case.
    const TPropList& Sorted() const { return sorted_; }
    Integer Count() const { return static_cast<Integer>(ordered_.size()); }
    // Ignoring ASCII case; null when there is none.
    PPropInfo Find(UnicodeStringView name) const;

private:
    std::vector<TPropInfo> own_;
    TPropList ordered_, sorted_;
};

namespace detail {

// How a C++ property type crosses the type-erased accessors.
template <class T, class = void> struct Transfer {
    static_assert(std::is_trivially_copyable_v<T>, "record properties must be trivially copyable");
    using X = T;
    static X To(const T& v) { return v; }
    static T From(const X& x) { return x; }
};
template <class T> struct Transfer<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    using X = Int64;
    static X To(T v) { return static_cast<Int64>(v); }
    static T From(X x) { return static_cast<T>(x); }
};
template <class T> struct Transfer<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using X = double;
    static X To(T v) { return static_cast<double>(v); }
    static T From(X x) { return static_cast<T>(x); }
};
template <> struct Transfer<UnicodeString> {
    using X = UnicodeString;
    static const X& To(const UnicodeString& v) { return v; }
    static const UnicodeString& From(const X& x) { return x; }
};
template <class E, class M> struct Transfer<TSet<E, M>> {
    using X = Int64;
    static X To(TSet<E, M> v) { return static_cast<Int64>(v.ToMask()); }
    static TSet<E, M> From(X x) { return TSet<E, M>::FromMask(static_cast<M>(x)); }
};
template <class C> struct Transfer<C*, std::enable_if_t<std::is_base_of_v<TObject, C>>> {
    using X = TObject*;
    static X To(C* v) { return v; }
    static C* From(X x) { return dynamic_cast<C*>(x); }
};
template <class I> struct Transfer<ComPtr<I>> {
    using X = ComPtr<IUnknown>;
    static X To(const ComPtr<I>& v) { return X(static_cast<IUnknown*>(v.Get())); }
    static ComPtr<I> From(const X& x) { return x.template As<I>(); }
};

template <class M> M LoadMember(const AccessorBytes& b) {
    M m;
    std::memcpy(&m, b.bytes, sizeof m);
    return m;
}
template <class M> AccessorBytes StoreMember(M m) {
    static_assert(sizeof(M) <= sizeof(AccessorBytes::bytes));
    AccessorBytes b;
    std::memcpy(b.bytes, &m, sizeof m);
    return b;
}

// Accessor shapes. Getters: a field, or a method taking nothing or the index. Setters: a field,
// or a method taking the value or the index and the value. Stored: a method like a getter.
template <class M> struct Getter;
template <class M> struct Setter;
template <class M> struct Stored;

template <class C, class T>
requires std::is_object_v<T>
struct Getter<T C::*> {
    using Value = T;
    static constexpr bool field = true;
    template <class M> static const T& Get(const TPropInfo&, TObject* o, M m) {
        return static_cast<C*>(o)->*m;
    }
};
template <class C, class T>
requires std::is_object_v<T>
struct Setter<T C::*> {
    using Value = T;
    static constexpr bool field = true;
    template <class M> static void Set(const TPropInfo&, TObject* o, M m, const T& v) {
        static_cast<C*>(o)->*m = v;
    }
};
template <class C> struct Stored<bool C::*> {
    template <class M> static bool Call(const TPropInfo&, TObject* o, M m) { return static_cast<C*>(o)->*m; }
};

#define ZOLV_ACCESSOR_SHAPES(CV, NX)                                                                         \
    template <class C, class R> struct Getter<R (C::*)() CV NX> {                                            \
        using Value = std::decay_t<R>;                                                                       \
        static constexpr bool field = false;                                                                 \
        template <class M> static Value Get(const TPropInfo&, TObject* o, M m) {                             \
            return (static_cast<C*>(o)->*m)();                                                               \
        }                                                                                                    \
    };                                                                                                       \
    template <class C, class R> struct Getter<R (C::*)(Integer) CV NX> {                                     \
        using Value = std::decay_t<R>;                                                                       \
        static constexpr bool field = false;                                                                 \
        template <class M> static Value Get(const TPropInfo& p, TObject* o, M m) {                           \
            return (static_cast<C*>(o)->*m)(p.Index);                                                        \
        }                                                                                                    \
    };                                                                                                       \
    template <class C, class A> struct Setter<void (C::*)(A) CV NX> {                                        \
        using Value = std::decay_t<A>;                                                                       \
        static constexpr bool field = false;                                                                 \
        template <class M> static void Set(const TPropInfo&, TObject* o, M m, const Value& v) {              \
            (static_cast<C*>(o)->*m)(v);                                                                     \
        }                                                                                                    \
    };                                                                                                       \
    template <class C, class A> struct Setter<void (C::*)(Integer, A) CV NX> {                               \
        using Value = std::decay_t<A>;                                                                       \
        static constexpr bool field = false;                                                                 \
        template <class M> static void Set(const TPropInfo& p, TObject* o, M m, const Value& v) {            \
            (static_cast<C*>(o)->*m)(p.Index, v);                                                            \
        }                                                                                                    \
    };                                                                                                       \
    template <class C> struct Stored<bool (C::*)() CV NX> {                                                  \
        template <class M> static bool Call(const TPropInfo&, TObject* o, M m) {                             \
            return (static_cast<C*>(o)->*m)();                                                               \
        }                                                                                                    \
    };                                                                                                       \
    template <class C> struct Stored<bool (C::*)(Integer) CV NX> {                                           \
        template <class M> static bool Call(const TPropInfo& p, TObject* o, M m) {                           \
            return (static_cast<C*>(o)->*m)(p.Index);                                                        \
        }                                                                                                    \
    };
ZOLV_ACCESSOR_SHAPES(, )
ZOLV_ACCESSOR_SHAPES(const, )
ZOLV_ACCESSOR_SHAPES(, noexcept)
ZOLV_ACCESSOR_SHAPES(const, noexcept)
#undef ZOLV_ACCESSOR_SHAPES

template <class T> struct IsObjectPointer : std::false_type {};
template <class C> struct IsObjectPointer<C*> : std::is_base_of<TObject, C> {};

template <class G> void GetValueThunk(const TPropInfo& p, TObject* o, void* out) {
    using Tr = Transfer<typename Getter<G>::Value>;
    *static_cast<typename Tr::X*>(out) = Tr::To(Getter<G>::Get(p, o, LoadMember<G>(p.getBytes_)));
}
template <class S> void SetValueThunk(const TPropInfo& p, TObject* o, const void* in) {
    using T = typename Setter<S>::Value;
    using Tr = Transfer<T>;
    const auto& x = *static_cast<const typename Tr::X*>(in);
    if constexpr (IsObjectPointer<T>::value) {
        // An object of another class is not taken (and not an error), as the class system does.
        if (x && !Tr::From(x)) return;
    }
    Setter<S>::Set(p, o, LoadMember<S>(p.setBytes_), Tr::From(x));
}
template <class G> bool AssignedThunk(const TPropInfo& p, TObject* o) {
    return Getter<G>::Get(p, o, LoadMember<G>(p.getBytes_)).Assigned();
}
template <class P> bool StoredPredThunk(const TPropInfo& p, TObject* o) {
    return Stored<P>::Call(p, o, LoadMember<P>(p.storedBytes_));
}

} // namespace detail

// The declarative form of one published property; see the top of this file.
class TPropBuilder {
public:
    explicit TPropBuilder(const TPropInfo& info) : info_(info) {}
    TPropBuilder Index(Integer index) const {
        TPropBuilder b = *this;
        b.info_.Index = index;
        return b;
    }
    template <class V> TPropBuilder Default(V value) const {
        TPropBuilder b = *this;
        if constexpr (requires { value.ToMask(); })
            b.info_.Default = static_cast<Int64>(value.ToMask());
        else
            b.info_.Default = static_cast<Int64>(value);
        return b;
    }
    TPropBuilder Stored(bool stored) const {
        TPropBuilder b = *this;
        b.info_.StoredKind = stored ? TStoredKind::Always : TStoredKind::Never;
        return b;
    }
    template <class P>
    requires(!std::is_same_v<P, bool>) TPropBuilder Stored(P predicate)
    const {
        TPropBuilder b = *this;
        b.info_.StoredKind = TStoredKind::Method;
        b.info_.stored_ = &detail::StoredPredThunk<P>;
        b.info_.storedBytes_ = detail::StoreMember(predicate);
        return b;
    }
    // Another type of the same transfer type (TColor for an Integer field).
    TPropBuilder Type(PTypeInfo type) const {
        TPropBuilder b = *this;
        b.info_.PropType = type;
        return b;
    }
    operator TPropInfo() const { return info_; }

private:
    TPropInfo info_;
};

template <class G> TPropBuilder Prop(UnicodeStringView name, G getter) {
    TPropInfo p;
    p.Name = name;
    p.PropType = TypeInfoOf<typename detail::Getter<G>::Value>();
    p.ReadIsField = detail::Getter<G>::field;
    p.get_ = &detail::GetValueThunk<G>;
    p.getBytes_ = detail::StoreMember(getter);
    if constexpr (requires(const typename detail::Getter<G>::Value& v) { v.Assigned(); })
        p.assigned_ = &detail::AssignedThunk<G>;
    return TPropBuilder(p);
}
template <class G, class S> TPropBuilder Prop(UnicodeStringView name, G getter, S setter) {
    static_assert(std::is_same_v<typename detail::Transfer<typename detail::Getter<G>::Value>::X,
                                 typename detail::Transfer<typename detail::Setter<S>::Value>::X>,
                  "getter and setter must have the same property type");
    TPropInfo p = Prop(name, getter);
    p.WriteIsField = detail::Setter<S>::field;
    p.set_ = &detail::SetValueThunk<S>;
    p.setBytes_ = detail::StoreMember(setter);
    return TPropBuilder(p);
}

} // namespace rtl

// Defines the class record of `Class` with its published properties (in declaration order).
#define ZOLV_PUBLISHED(Class, ...)                                                                           \
    TClass Class::ClassId() {                                                                                \
        static const TClassInfo info(u## #Class, Class::inherited::ClassId(), &::rtl::DefaultFactory<Class>, \
                                     []() -> const ::rtl::TPropTable& {                                      \
                                         static const ::rtl::TPropTable table(Class::ClassId(),              \
                                                                              {__VA_ARGS__});                \
                                         return table;                                                       \
                                     });                                                                     \
        return &info;                                                                                        \
    }

// ---- Access by property (the platform's TypInfo routines). Reading a property of another kind
// than the routine's, writing a read-only one, or a name the class does not publish raises
// EPropertyConvertError; the *Prop routines taking a name look it up first.

PPropInfo GetPropInfo(TClass cls, UnicodeStringView name);
PPropInfo GetPropInfo(const TObject* obj, UnicodeStringView name);
const TPropList& GetPropList(TClass cls);
const TPropList& GetPropList(const TObject* obj);
const TPropList& GetSortedPropList(const TObject* obj);
bool IsPublishedProp(const TObject* obj, UnicodeStringView name);

Int64 GetOrdProp(TObject* obj, PPropInfo prop);
void SetOrdProp(TObject* obj, PPropInfo prop, Int64 value);
Int64 GetInt64Prop(TObject* obj, PPropInfo prop);
void SetInt64Prop(TObject* obj, PPropInfo prop, Int64 value);
double GetFloatProp(TObject* obj, PPropInfo prop);
void SetFloatProp(TObject* obj, PPropInfo prop, double value);
UnicodeString GetStrProp(TObject* obj, PPropInfo prop);
void SetStrProp(TObject* obj, PPropInfo prop, const UnicodeString& value);
// The member name of an enumeration property's value.
UnicodeString GetEnumProp(TObject* obj, PPropInfo prop);
// By member name (ignoring case); raises EPropertyConvertError "Invalid property element: %s".
void SetEnumProp(TObject* obj, PPropInfo prop, UnicodeStringView name);
// Member names joined by ","; in brackets when asked.
UnicodeString GetSetProp(TObject* obj, PPropInfo prop, bool brackets = false);
void SetSetProp(TObject* obj, PPropInfo prop, UnicodeStringView text);
TObject* GetObjectProp(TObject* obj, PPropInfo prop);
void SetObjectProp(TObject* obj, PPropInfo prop, TObject* value);
ComPtr<IUnknown> GetInterfaceProp(TObject* obj, PPropInfo prop);
void SetInterfaceProp(TObject* obj, PPropInfo prop, const ComPtr<IUnknown>& value);

UnicodeString GetStrProp(TObject* obj, UnicodeStringView name);
void SetStrProp(TObject* obj, UnicodeStringView name, const UnicodeString& value);
Int64 GetOrdProp(TObject* obj, UnicodeStringView name);
void SetOrdProp(TObject* obj, UnicodeStringView name, Int64 value);

namespace rtl::detail {
void CheckAccess(PPropInfo prop, TTypeKind kind, bool write);
}
// Records (TRect, TSize, TPoint…) and events, in their own C++ type.
template <class R> R GetRecordProp(TObject* obj, PPropInfo prop) {
    rtl::detail::CheckAccess(prop, tkRecord, false);
    if (prop->PropType != rtl::TypeInfoOf<R>()) rtl::detail::CheckAccess(prop, tkUnknown, false);
    R r{};
    prop->GetValue(obj, &r);
    return r;
}
template <class R> void SetRecordProp(TObject* obj, PPropInfo prop, const R& value) {
    rtl::detail::CheckAccess(prop, tkRecord, true);
    if (prop->PropType != rtl::TypeInfoOf<R>()) rtl::detail::CheckAccess(prop, tkUnknown, true);
    prop->SetValue(obj, &value);
}
template <class D> D GetMethodProp(TObject* obj, PPropInfo prop) {
    rtl::detail::CheckAccess(prop, tkMethod, false);
    if (prop->PropType != rtl::TypeInfoOf<D>()) rtl::detail::CheckAccess(prop, tkUnknown, false);
    D d;
    prop->GetValue(obj, &d);
    return d;
}
template <class D> void SetMethodProp(TObject* obj, PPropInfo prop, const D& value) {
    rtl::detail::CheckAccess(prop, tkMethod, true);
    if (prop->PropType != rtl::TypeInfoOf<D>()) rtl::detail::CheckAccess(prop, tkUnknown, true);
    prop->SetValue(obj, &value);
}

// Whether the property is written to a stream (its stored specifier).
bool IsStoredProp(TObject* obj, PPropInfo prop);
// Whether it holds its default: the declared default for ordinals (none declared: never),
// 0 for 64-bit integers and floats, empty for strings, null for objects, interfaces and events.
// Records are never at their default here.
bool IsDefaultPropValue(TObject* obj, PPropInfo prop);

// Enumeration and set names.
UnicodeString GetEnumName(PTypeInfo type, Int64 value);
// -1 when no member has that name (ignoring ASCII case).
Int64 GetEnumValue(PTypeInfo type, UnicodeStringView name);
UnicodeString SetToString(PTypeInfo setType, Int64 mask, bool brackets = false);
// Member names separated by ",", optionally in brackets, blanks ignored; raises
// EPropertyConvertError "Invalid property element: %s" for an unknown name.
Int64 StringToSet(PTypeInfo setType, UnicodeStringView text);

// Identifier tables of integer types (colour names of TColor, cursor names…).
using TIdentToInt = bool (*)(UnicodeStringView ident, Int64& value);
using TIntToIdent = bool (*)(Int64 value, UnicodeString& ident);
void RegisterIntegerConsts(PTypeInfo intType, TIdentToInt identToInt, TIntToIdent intToIdent);
TIdentToInt FindIdentToInt(PTypeInfo intType);
TIntToIdent FindIntToIdent(PTypeInfo intType);
