#include "shared/core/ZOLV.Plugins.Wrapped.h"

ZOLV_CLASS_IMPL(TZOLVCustomWrappedPlugin)

TZOLVCustomWrappedPlugin::TZOLVCustomWrappedPlugin(HMODULE module, const UnicodeString& fileName,
                                                   TZOLVPluginManager* manager)
    : TZOLVPlugin(module, fileName, manager) {}

TZOLVCustomWrappedPlugin::~TZOLVCustomWrappedPlugin() {
    // While this object is still whole: the base's destructor would reach a partly gone one.
    try {
        TZOLVPlugin::Finalize();
    } catch (...) {
        // A destructor must not raise: the plug-in is let go regardless.
    }
}

bool TZOLVCustomWrappedPlugin::LoadPluginHeader() {
    SetPluginObject(this);
    return true;
}

const char16_t* TZOLVCustomWrappedPlugin::InfoGet(int32_t index) noexcept {
    switch (index) {
    case ZOLV_PLUGIN_INFO_NAME:
        return FName.c_str();
    case ZOLV_PLUGIN_INFO_AUTHOR:
        return FAuthor.c_str();
    case ZOLV_PLUGIN_INFO_DESCRIPTION:
        return FDescription.c_str();
    case ZOLV_PLUGIN_INFO_FULL_DESCRIPTION:
        return FFullDescription.c_str();
    default:
        return nullptr;
    }
}

HRESULT TZOLVCustomWrappedPlugin::Initialize(IZOLVCore*) noexcept {
    return S_OK;
}

void TZOLVCustomWrappedPlugin::Finalize() noexcept {}

void TZOLVCustomWrappedPlugin::SystemNotification(int32_t, IUnknown*) noexcept {}
