#pragma once
// IUnknown-style interfaces: abstract classes whose first three virtual slots are
// QueryInterface, AddRef and Release (so plug-ins built apart from us share the layout), the
// interface smart pointer ComPtr, and the two implementation bases: TInterfacedObject (counted,
// interlocked; the last Release frees it) and TNoRefCountObject (not counted; its owner frees it
// even while interfaces to it are held).
//
// Declaring and implementing an interface:
//
//     struct IFoo : IUnknown {
//         ZOLV_INTERFACE(IFoo, "{5A4F4C56-466F-6F00-0000-000000000000}")
//         virtual HRESULT Bar() = 0;
//     };
//     class TFoo : public TInterfacedObject, public IFoo {
//         ZOLV_CLASS(TFoo, TInterfacedObject)
//         ZOLV_INTERFACES(TInterfacedObject, IFoo)
//     public:
//         HRESULT Bar() override;
//     };
//
// Interfaces have no virtual destructor (it would take vtable slots); objects are freed through
// their class, never through an interface pointer.

#include "platform/rtl/Object.h"

#include <atomic>
#include <utility>

struct IUnknown {
    static constexpr TGUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");
    using ZolvInterfaceType = IUnknown;
    virtual HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept = 0;
    virtual Integer AddRef() noexcept = 0;
    virtual Integer Release() noexcept = 0;

protected:
    ~IUnknown() = default;
};
using IInterface = IUnknown;

// Names an interface's identifier. Every interface declares its own: one that inherited its
// base's would answer QueryInterface for the base with the wrong pointer.
#define ZOLV_INTERFACE(Interface, guidText)                                                                  \
    static constexpr TGUID IID = MakeGUID(guidText);                                                         \
    using ZolvInterfaceType = Interface;

template <class I> constexpr const TGUID& IIDOf() {
    return I::IID;
}

// An interface reference: copying AddRefs, destruction and reassignment Release.
template <class I> class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference (AddRef).
    ComPtr(I* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
    ComPtr(const ComPtr<J>& o) noexcept : ComPtr(static_cast<I*>(o.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& o) noexcept { return *this = o.p_; }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ComPtr& operator=(I* p) noexcept {
        if (p) p->AddRef();
        I* old = std::exchange(p_, p);
        if (old) old->Release();
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Adopts a reference the caller already holds (no AddRef).
    static ComPtr Attach(I* p) noexcept {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Gives up the reference without Release.
    I* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept {
        if (I* old = std::exchange(p_, nullptr)) old->Release();
    }
    // For out parameters: releases what is held and gives the slot to fill.
    void** ReleaseAndGetAddressOf() noexcept {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    I** Out() noexcept {
        Reset();
        return &p_;
    }

    I* Get() const noexcept { return p_; }
    I* operator->() const noexcept { return p_; }
    I& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // QueryInterface for J; an empty pointer when not supported.
    template <class J> ComPtr<J> As() const noexcept {
        ComPtr<J> r;
        if (p_) p_->QueryInterface(J::IID, r.ReleaseAndGetAddressOf());
        return r;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    I* p_ = nullptr;
};

// The IUnknown identity of an interface (QueryInterface for IUnknown), for comparing whether
// two interface pointers belong to one object.
ComPtr<IUnknown> IdentityOf(IUnknown* intf);

// Supports: whether an object or interface offers `I`, with the reference in `out` when asked.
bool SupportsIntf(IUnknown* intf, const TGUID& iid);
bool SupportsObj(TObject* obj, const TGUID& iid);
template <class T> bool Supports(T* p, const TGUID& iid) {
    if constexpr (std::is_base_of_v<TObject, T>)
        return SupportsObj(p, iid);
    else
        return SupportsIntf(p, iid);
}
template <class I, class T> bool Supports(T* p, ComPtr<I>& out) {
    out.Reset();
    if (!p) return false;
    if constexpr (std::is_base_of_v<TObject, T>)
        return static_cast<TObject*>(p)->GetInterface(I::IID, out.ReleaseAndGetAddressOf());
    else
        return SUCCEEDED(static_cast<IUnknown*>(p)->QueryInterface(I::IID, out.ReleaseAndGetAddressOf()));
}
template <class I, class J> bool Supports(const ComPtr<J>& intf, ComPtr<I>& out) {
    return Supports(intf.Get(), out);
}
template <class J> bool Supports(const ComPtr<J>& intf, const TGUID& iid) {
    return SupportsIntf(intf.Get(), iid);
}

namespace rtl::detail {
template <class Self> void* FindInterface(Self*, const TGUID&) {
    return nullptr;
}
template <class Self, class I, class... Rest> void* FindInterface(Self* self, const TGUID& iid) {
    static_assert(std::is_same_v<typename I::ZolvInterfaceType, I>,
                  "interface without its own ZOLV_INTERFACE");
    if (iid == I::IID) return static_cast<I*>(self);
    return FindInterface<Self, Rest...>(self, iid);
}
} // namespace rtl::detail

// In a class that adds interfaces to `Base` (a class that already implements IUnknown): routes
// the IUnknown methods of every interface to the base and answers QueryInterface for the listed
// interfaces (list a derived interface's bases too, when they should be answered).
#define ZOLV_INTERFACES(Base, ...)                                                                           \
public:                                                                                                      \
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {                                 \
        return Base::QueryInterface(iid, obj);                                                               \
    }                                                                                                        \
    Integer AddRef() noexcept override {                                                                     \
        return Base::AddRef();                                                                               \
    }                                                                                                        \
    Integer Release() noexcept override {                                                                    \
        return Base::Release();                                                                              \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    void* GetInterfaceEntry(const TGUID& iid) override {                                                     \
        if (void* p =                                                                                        \
                ::rtl::detail::FindInterface<std::remove_pointer_t<decltype(this)>, __VA_ARGS__>(this, iid)) \
            return p;                                                                                        \
        return Base::GetInterfaceEntry(iid);                                                                 \
    }                                                                                                        \
                                                                                                             \
private:

// Counted base: starts at 0; the Release that brings the count to 0 frees the object.
class TInterfacedObject : public TObject, public IUnknown {
    ZOLV_CLASS(TInterfacedObject, TObject)
public:
    TInterfacedObject() = default;
    ~TInterfacedObject() override = default;

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override;
    Integer Release() noexcept override;
    Integer RefCount() const noexcept { return refCount_.load(std::memory_order_acquire); }

    // Freeing a counted object that still has references raises EInvalidPointer.
    void BeforeDestruction() override;

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;
    // For descendants that hold a reference of their own while their constructors run.
    explicit TInterfacedObject(Integer initialCount) : refCount_(initialCount) {}
    // Drops such a reference without freeing the object.
    void DropConstructionReference() noexcept { refCount_.fetch_sub(1, std::memory_order_release); }

private:
    std::atomic<Integer> refCount_{0};
};

// Non-counted base: AddRef and Release return -1 and never free; the owner frees the object.
class TNoRefCountObject : public TObject, public IUnknown {
    ZOLV_CLASS(TNoRefCountObject, TObject)
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;
};

namespace rtl {
// The QueryInterface of an object through its interface table (GetInterface).
HRESULT ObjectQueryInterface(TObject* self, const TGUID& iid, void** obj) noexcept;
} // namespace rtl
