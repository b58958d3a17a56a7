#pragma once
// The base of plug-in kinds that wrap libraries of other formats (decoding-library add-ons,
// outside decoders, older plug-in formats): the wrapper is its own plug-in object. A kind sets
// the four texts, answers GetCategories and IsSupported, and does its own start and stop in
// Initialize and Finalize. A kind that overrides Finalize calls TZOLVPlugin::Finalize in its
// own destructor, while its override still exists.
//
// Threading: main thread only, as every plug-in.

#include "shared/core/ZOLV.Plugins.h"

class TZOLVCustomWrappedPlugin : public TZOLVPlugin, public IZOLVPlugin {
    ZOLV_CLASS(TZOLVCustomWrappedPlugin, TZOLVPlugin)
    ZOLV_INTERFACES(TZOLVPlugin, IZOLVPlugin)
public:
    TZOLVCustomWrappedPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVCustomWrappedPlugin() override;

    // IZOLVPlugin: texts 0 name, 1 author, 2 short and 3 full description; nil for others.
    const char16_t* InfoGet(int32_t index) noexcept override;
    int32_t GetCategories() noexcept override = 0;
    HRESULT Initialize(IZOLVCore* core) noexcept override;
    void Finalize() noexcept override;
    void SystemNotification(int32_t id, IUnknown* data) noexcept override;

protected:
    bool LoadPluginHeader() override;

    UnicodeString FName;
    UnicodeString FAuthor;
    UnicodeString FDescription;
    UnicodeString FFullDescription;
};
