// Base objects.
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/SysUtils.h"

// Gives the counted base its release of the construction reference and the persistent base its
// interface lookup.
ZOLV_CLASS_IMPL(TVUXUnknownObject)

ZOLV_CLASS_IMPL(TVUXInterfacedObject)

void TVUXInterfacedObject::AfterConstruction() {
    TInterfacedObject::AfterConstruction();
    // The creator takes the object from here.
    DropConstructionReference();
}

ZOLV_CLASS_IMPL(TVUXUnknownPersistent)

HRESULT TVUXUnknownPersistent::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return rtl::ObjectQueryInterface(this, iid, obj);
}

void* TVUXUnknownPersistent::GetInterfaceEntry(const TGUID& iid) {
    // The cast yields the address of the IUnknown base, which a plain object pointer need not
    // equal.
    if (iid == IUnknown::IID) return static_cast<IUnknown*>(this);
    return TObject::GetInterfaceEntry(iid);
}
