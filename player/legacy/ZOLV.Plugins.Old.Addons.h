#pragma once
// Add-ons of the player's older plug-in APIs: the base every add-on kind shares (the add-on
// category, a settings dialog only when the add-on has one) and the kind of version 3100
// ("ZOLV_QueryAddon3"), which hands the add-on the old core unit.
//
// Threading: main thread only, as every plug-in.

#include "player/legacy/apiAddons.h"
#include "shared/core/ZOLV.Plugins.Wrapped.h"

class TZOLVCustomAddonPlugin : public TZOLVCustomWrappedPlugin, public IZOLVExternalSettingsDialog {
    ZOLV_CLASS(TZOLVCustomAddonPlugin, TZOLVCustomWrappedPlugin)
public:
    using TZOLVCustomWrappedPlugin::TZOLVCustomWrappedPlugin;

    // The settings dialog is refused while HasSettings is false.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return TZOLVCustomWrappedPlugin::AddRef(); }
    Integer Release() noexcept override { return TZOLVCustomWrappedPlugin::Release(); }

    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_ADDON; }
    // IZOLVExternalSettingsDialog
    HRESULT ShowDialog(uintptr_t parentWindow) noexcept override;

    virtual bool HasSettings() { return false; }
    virtual void ShowSettings(uintptr_t) {}

protected:
    // The error of an entry that gave no header: "Cannot get plugin header (<file>)".
    [[noreturn]] void RaiseHeaderError();
};

class TZOLVAddonPlugin3100 : public TZOLVCustomAddonPlugin {
    ZOLV_CLASS(TZOLVAddonPlugin3100, TZOLVCustomAddonPlugin)
public:
    // Calls the entry; raises the header error when it answers false or gives nothing.
    TZOLVAddonPlugin3100(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    ~TZOLVAddonPlugin3100() override;

    static Integer InterfaceVersion() { return 3100; }
    static bool IsSupported(HMODULE module);

    // The add-on gets the old core unit; its answer is not looked at.
    HRESULT Initialize(IZOLVCore* core) noexcept override;
    void Finalize() noexcept override;
    bool HasSettings() override;
    void ShowSettings(uintptr_t parentWindow) override;

private:
    ComPtr<IZOLVAddonPlugin> header_;
};
