/*
 * Connects a plug-in to its host: initialising hands the core to the API wrappers, finalising
 * releases it, and notifications are ignored.
 */
#include "zolv/ZOLVCustomPlugin.h"

HRESULT TZOLVCustomPlugin::QueryInterface(const TGUID& iid, void** obj) noexcept {
    // IZOLVPlugin has no identifier: the plug-in answers only for IUnknown.
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (!(iid == IUnknown::IID)) return E_NOINTERFACE;
    *obj = static_cast<IZOLVPlugin*>(this);
    // The returned pointer carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
}

HRESULT TZOLVCustomPlugin::Initialize(IZOLVCore* core) noexcept {
    TZOLVAPIWrappers::Initialize(core);
    return S_OK;
}

void TZOLVCustomPlugin::Finalize() noexcept {
    TZOLVAPIWrappers::Finalize();
}

void TZOLVCustomPlugin::SystemNotification(int32_t, IUnknown*) noexcept {}

std::unique_ptr<TZOLVServiceConfig> TZOLVCustomPlugin::ServiceGetConfig() {
    return std::make_unique<TZOLVServiceConfig>();
}
