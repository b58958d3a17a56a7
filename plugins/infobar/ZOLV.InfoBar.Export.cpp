// The plug-in's one export: a new plug-in object on every call.
#include "plugins/infobar/ZOLV.InfoBar.Plugin.h"

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    if (!header) return E_POINTER;
    *header = nullptr;
    try {
        ComPtr<TZOLVInfoBarPlugin> plugin = rtl::New<TZOLVInfoBarPlugin>();
        *header = static_cast<IZOLVPlugin*>(plugin.Detach());
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
