#pragma once
// The base of a plug-in object: stores the core for the helpers while the plug-in is
// initialized. A plug-in derives from it, answers InfoGet (texts that live as long as the
// object) and GetCategories, and returns a new object from its ZOLVPluginGetHeader export.

#include "zolv/apiWrappers.h"

class TZOLVCustomPlugin : public IZOLVPlugin {
    ZOLV_SDK_REFCOUNTED
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    const char16_t* InfoGet(int32_t index) noexcept override = 0;
    int32_t GetCategories() noexcept override = 0;
    HRESULT Initialize(IZOLVCore* core) noexcept override;
    void Finalize() noexcept override;
    void SystemNotification(int32_t id, IUnknown* data) noexcept final;

    std::unique_ptr<TZOLVServiceConfig> ServiceGetConfig();

protected:
    virtual ~TZOLVCustomPlugin() = default;
};

// Hands out a new plug-in object; for the export.
template <class T> HRESULT ZOLVPluginMakeHeader(IZOLVPlugin** header) noexcept {
    if (!header) return E_POINTER;
    *header = nullptr;
    try {
        T* plugin = new T();
        plugin->AddRef();
        *header = plugin;
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
