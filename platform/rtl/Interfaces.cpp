/*
 * Answers interface queries for the counted and non-counted object bases, and runs the counted
 * life cycle. QueryInterface goes through ObjectQueryInterface to the object's GetInterface.
 * GetInterfaceEntry maps an identifier to a pointer and passes unknown ones to the base class.
 */
#include "platform/rtl/Interfaces.h"

#include "platform/rtl/SysUtils.h"

ComPtr<IUnknown> IdentityOf(IUnknown* intf) {
    ComPtr<IUnknown> r;
    if (intf) intf->QueryInterface(IUnknown::IID, r.ReleaseAndGetAddressOf());
    return r;
}

bool SupportsIntf(IUnknown* intf, const TGUID& iid) {
    void* p = nullptr;
    if (!intf || FAILED(intf->QueryInterface(iid, &p)) || !p) return false;
    // A successful query hands over a reference; only the answer is wanted here, so it is given
    // back.
    static_cast<IUnknown*>(p)->Release();
    return true;
}

bool SupportsObj(TObject* obj, const TGUID& iid) {
    if (!obj) return false;
    void* p = nullptr;
    if (!obj->GetInterface(iid, &p)) return false;
    static_cast<IUnknown*>(p)->Release();
    return true;
}

HRESULT rtl::ObjectQueryInterface(TObject* self, const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    return self->GetInterface(iid, obj) ? S_OK : E_NOINTERFACE;
}

ZOLV_CLASS_IMPL(TInterfacedObject)

HRESULT TInterfacedObject::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return rtl::ObjectQueryInterface(this, iid, obj);
}

Integer TInterfacedObject::AddRef() noexcept {
    return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

Integer TInterfacedObject::Release() noexcept {
    // Acquire-release ordering makes writes by threads that released earlier visible to the thread
    // that frees the object.
    const Integer n = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
        try {
            BeforeDestruction();
        } catch (...) {
            // The count is 0, so the base check passes; a descendant's failure must not leak it.
        }
        delete this;
    }
    // n is a local because refCount_ no longer exists after the delete.
    return n;
}

void TInterfacedObject::BeforeDestruction() {
    if (RefCount() != 0) throw EInvalidPointer(u"Invalid Pointer");
}

void* TInterfacedObject::GetInterfaceEntry(const TGUID& iid) {
    // The cast must come before the conversion to void*, since the IUnknown part does not share
    // the TObject address. Giving the same part each time is what lets IdentityOf compare objects.
    if (iid == IUnknown::IID) return static_cast<IUnknown*>(this);
    return TObject::GetInterfaceEntry(iid);
}

ZOLV_CLASS_IMPL(TNoRefCountObject)

HRESULT TNoRefCountObject::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return rtl::ObjectQueryInterface(this, iid, obj);
}

void* TNoRefCountObject::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IUnknown::IID) return static_cast<IUnknown*>(this);
    return TObject::GetInterfaceEntry(iid);
}
