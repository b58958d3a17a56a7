#pragma once
// The root of the class system: TObject and its meta-class TClass.
//
// Every class of the system that takes part in the class system (class names, InheritsFrom,
// the class registry, published properties) declares itself with ZOLV_CLASS in its body and
// defines its class record with ZOLV_CLASS_IMPL (or ZOLV_PUBLISHED, TypInfo.h) in its .cpp:
//
//     class TFoo : public TPersistent {
//         ZOLV_CLASS(TFoo, TPersistent)
//     public: ...
//     };
//     ZOLV_CLASS_IMPL(TFoo)                 // in Foo.cpp
//
// Classes without ZOLV_CLASS still work as C++ classes; they report their nearest declared
// ancestor as their class.

#include "platform/rtl/Guid.h"

#include <memory>
#include <type_traits>

class TObject;
class TComponent;
class TCollection;
class TClassInfo;
namespace rtl {
class TPropTable;
}

// A class reference (Delphi's "class of TObject"): the address of the class's record.
using TClass = const TClassInfo*;

// What a virtual constructor gets when a class is created from its class reference: components
// take their owner, collection items their collection; other classes are default-constructed.
struct TCreateArgs {
    TComponent* Owner = nullptr;
    TCollection* Collection = nullptr;
};

class TClassInfo {
public:
    using Factory = TObject* (*)(const TCreateArgs&);
    using PropsFn = const rtl::TPropTable& (*)();

    TClassInfo(UnicodeStringView name, TClass parent, Factory factory, PropsFn props = nullptr)
        : name_(name), parent_(parent), factory_(factory), props_(props) {}
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    UnicodeString ClassName() const { return UnicodeString(name_); }
    UnicodeStringView Name() const { return name_; }
    TClass ClassParent() const { return parent_; }
    bool InheritsFrom(TClass ancestor) const;
    // Case-insensitive (ASCII), as class names compare in the class system.
    bool ClassNameIs(UnicodeStringView name) const;
    bool CanCreate() const { return factory_ != nullptr; }
    // A new instance, AfterConstruction done; null for abstract classes or classes without a
    // matching constructor. A component created with an owner is owned (and freed) by it.
    TObject* NewInstance(const TCreateArgs& args = {}) const;
    // The published properties of this class and its ancestors (empty when none).
    const rtl::TPropTable& Properties() const;

private:
    UnicodeStringView name_;
    TClass parent_;
    Factory factory_;
    PropsFn props_;
};

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    static TClass ClassId();
    virtual TClass ClassType() const { return ClassId(); }
    UnicodeString ClassName() const { return ClassType()->ClassName(); }
    bool ClassNameIs(UnicodeStringView name) const { return ClassType()->ClassNameIs(name); }
    bool InheritsFrom(TClass ancestor) const { return ClassType()->InheritsFrom(ancestor); }

    // Run by rtl::Create / TClassInfo::NewInstance after the constructor, and by rtl::Free
    // before the destructor; a plain new/delete skips them.
    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}

    // The interface `iid` of this object, AddRef'd, in *obj (null and false when not there).
    bool GetInterface(const TGUID& iid, void** obj);

protected:
    // The interface pointer of `iid`, not AddRef'd, or null. Classes that implement interfaces
    // extend it (ZOLV_INTERFACES in Interfaces.h).
    virtual void* GetInterfaceEntry(const TGUID& iid);
};

namespace rtl {

// The most derived form of a class marked ZOLV_ONLY_THROUGH_RTL_NEW: every such class is abstract
// (no new, ::new, std::make_shared, std::make_unique or variable of it compiles) but this one,
// which only rtl::New and the class registry make.
template <class T> class Made final : public T {
public:
    using T::T;

private:
    void MadeThroughRtlNew() noexcept override {}
};
template <class T> using Concrete = std::conditional_t < requires {
    typename T::MadeThroughRtlNewTag;
}
, Made<T>, T > ;

template <class T> TObject* DefaultFactory(const TCreateArgs& args) {
    using C = Concrete<T>;
    if constexpr (std::is_abstract_v<C>) {
        return nullptr;
    } else if constexpr (requires { typename T::ComponentClassTag; }) {
        if constexpr (std::is_constructible_v<C, TComponent*>)
            return new C(args.Owner);
        else
            return nullptr;
    } else if constexpr (requires { typename T::CollectionItemClassTag; }) {
        if constexpr (std::is_constructible_v<C, TCollection*>)
            return new C(args.Collection);
        else
            return nullptr;
    } else if constexpr (std::is_default_constructible_v<C>) {
        (void)args;
        return new C();
    } else {
        return nullptr;
    }
}

// new T(args...) followed by AfterConstruction.
template <class T, class... A> T* New(A&&... args) {
    T* obj = new Concrete<T>(std::forward<A>(args)...);
    try {
        obj->AfterConstruction();
    } catch (...) {
        delete obj;
        throw;
    }
    return obj;
}
template <class T, class... A> std::unique_ptr<T> Create(A&&... args) {
    return std::unique_ptr<T>(New<T>(std::forward<A>(args)...));
}
// BeforeDestruction, then delete. Null does nothing.
void Free(TObject* obj);

// Checked down-cast: null when obj is not a T.
template <class T> T* As(TObject* obj) {
    return dynamic_cast<T*>(obj);
}

} // namespace rtl

// In the body of a class whose AfterConstruction must run (after ZOLV_CLASS): a plain new or
// std::make_unique of it, or of a class derived from it, does not compile; rtl::New, rtl::Create
// and the class registry allocate it.
#define ZOLV_CREATE_WITH_RTL_NEW                                                                             \
private:                                                                                                     \
    static void* operator new(std::size_t size) {                                                            \
        return ::operator new(size);                                                                         \
    }                                                                                                        \
    template <class T_, class... A_> friend T_* rtl::New(A_&&... args);                                      \
    template <class T_> friend TObject* rtl::DefaultFactory(const TCreateArgs& args);                        \
                                                                                                             \
public:                                                                                                      \
    static void operator delete(void* p) noexcept {                                                          \
        ::operator delete(p);                                                                                \
    }                                                                                                        \
                                                                                                             \
private:

// In the body of a reference-counted class whose objects must come from rtl::New (after
// ZOLV_CREATE_WITH_RTL_NEW): the class and every class derived from it are abstract, so that not
// even ::new or std::make_shared of them compiles (they would keep the construction reference);
// rtl::New makes the one concrete form, rtl::Made.
#define ZOLV_ONLY_THROUGH_RTL_NEW                                                                            \
public:                                                                                                      \
    using MadeThroughRtlNewTag = void;                                                                       \
                                                                                                             \
private:                                                                                                     \
    virtual void MadeThroughRtlNew() noexcept = 0;                                                           \
                                                                                                             \
private:

// The class reference of a ZOLV_CLASS class.
template <class T> TClass ClassOf() {
    return T::ClassId();
}

#define ZOLV_CLASS(Class, Base)                                                                              \
public:                                                                                                      \
    using inherited = Base;                                                                                  \
    static TClass ClassId();                                                                                 \
    TClass ClassType() const override {                                                                      \
        return Class::ClassId();                                                                             \
    }                                                                                                        \
                                                                                                             \
private:

// Defines the class record of a class without published properties of its own.
#define ZOLV_CLASS_IMPL(Class)                                                                               \
    TClass Class::ClassId() {                                                                                \
        static const TClassInfo info(u## #Class, Class::inherited::ClassId(),                                \
                                     &::rtl::DefaultFactory<Class>);                                         \
        return &info;                                                                                        \
    }
