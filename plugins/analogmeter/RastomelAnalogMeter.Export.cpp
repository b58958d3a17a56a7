// The plug-in's one export: a new plug-in object on every call.
#include "plugins/analogmeter/RastomelAnalogMeter.h"

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    if (!header) return E_POINTER;
    *header = nullptr;
    try {
        ComPtr<TRastomelAnalogMeterPlugin> plugin = rtl::New<TRastomelAnalogMeterPlugin>();
        *header = static_cast<IZOLVPlugin*>(plugin.Detach());
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
