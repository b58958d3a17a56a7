#pragma once
// The skins manager service: plug-ins list, inspect, install, remove and apply skin packages and
// convert colours the way the skin engine's colour schema does. Registered with the core when
// the program starts; counted, so it lives while the core or a plug-in holds it.
//
// It works on the process's skin package manager and on the runtime skin manager through a
// small set of procedures (TZOLVSkinsRuntime, by default the process's runtime manager). Without
// them it keeps its own record of the skin in use, which ApplySkin sets only after the package
// loaded.
//
// Threading story: ApplySkin, InstallSkin and RemoveSkin answer only in the main thread; the
// listing, the details and the colour routines run in the caller's thread (the package registry
// is only read after start-up).

#include "player/app/services/zolv/apiPlayerServices.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <functional>
#include <memory>

class TZOLVCore;

// The runtime skin manager as the service sees it.
struct TZOLVSkinsRuntime {
    // The file name of the skin in use, empty for the built-in one.
    std::function<UnicodeString()> SkinFileName;
    // Loads the skin (errors are not shown); the result is read back through SkinFileName.
    std::function<void(const UnicodeString& fileName)> LoadSkin;
    // The colour schema of the skin in use.
    std::function<TRUKColorSchema&()> ColorSchema;
};

// The procedures over the process's runtime skin manager (RUKManager()).
TZOLVSkinsRuntime RUKManagerSkinsRuntime();

class TZOLVSkinInfoAdapter : public TZOLVCustomPropertyListAdapter, public IZOLVSkinInfo {
    ZOLV_CLASS(TZOLVSkinInfoAdapter, TZOLVCustomPropertyListAdapter)
    ZOLV_INTERFACES(TZOLVCustomPropertyListAdapter, IZOLVSkinInfo)
public:
    ZOLV_PROPERTY_LIST_METHODS
    TRUKSkinDetails& Details() { return details_; }

protected:
    bool CheckAccess(HRESULT&) override { return true; }
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;

private:
    TRUKSkinDetails details_;
};

class TZOLVServiceSkinsManager : public TZOLVCustomPropertyListAdapter, public IZOLVServiceSkinsManager {
    ZOLV_CLASS(TZOLVServiceSkinsManager, TZOLVCustomPropertyListAdapter)
    ZOLV_INTERFACES(TZOLVCustomPropertyListAdapter, IZOLVServiceSkinsManager)
public:
    // Nil for the package manager takes the process's.
    explicit TZOLVServiceSkinsManager(TZOLVSkinsRuntime runtime = {}, TRUKSkinManager* packages = nullptr);

    // Makes one over the process's runtime skin manager and registers it with the core.
    static void Register(TZOLVCore* core);

    HRESULT EnumSkins(IZOLVObjectList** list) noexcept override;
    HRESULT ReadSkinInfo(IZOLVString* fileName, IZOLVSkinInfo** info) noexcept override;
    HRESULT ApplySkin(IZOLVString* fileName) noexcept override;
    HRESULT InstallSkin(IZOLVString* fileName, uint32_t flags) noexcept override;
    HRESULT RemoveSkin(IZOLVString* fileName) noexcept override;
    HRESULT ColorFromHSL(uint8_t h, uint8_t s, uint8_t l, uint8_t* r, uint8_t* g,
                         uint8_t* b) noexcept override;
    HRESULT ColorToHSL(uint8_t r, uint8_t g, uint8_t b, uint8_t* h, uint8_t* s, uint8_t* l) noexcept override;

protected:
    bool CheckAccess(HRESULT&) override { return true; }
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;

private:
    TRUKSkinManager& Packages();

    TZOLVSkinsRuntime runtime_;
    TRUKSkinManager* packages_;
    // The stand-in record of the runtime manager while no runtime is connected.
    UnicodeString ownFileName_;
    TRUKColorSchema ownSchema_;
};
