#pragma once
// The skin's view of the DSP plug-ins ("DSPPluginInfo" of the main window): pin "Action" opens
// the active module's own settings (accessible only while one is active), pin "Info" opens the
// sound effects window and reads as the active module's name ("None", message 5, without one).
//
// Threading: main thread only.

#include "player/app/services/ZOLV.DSPPluginManager.h"
#include "shared/skins/binding/RUK.Providers.h"

class TZOLVDSPPluginInfoProvider : public TRUKCustomProvider, public IZOLVDSPPluginManagerListener {
    ZOLV_CLASS(TZOLVDSPPluginInfoProvider, TRUKCustomProvider)
    ZOLV_INTERFACES(TRUKCustomProvider, IZOLVDSPPluginManagerListener)
public:
    // Listens to the DSP plug-in manager and registers the two services.
    explicit TZOLVDSPPluginInfoProvider(TComponent* owner);
    ~TZOLVDSPPluginInfoProvider() override;

    // Both tell "Info", then "Action".
    void ActiveItemChanged() override;
    void ItemsChanged() override;
};

class TZOLVDSPPluginInfoProviderServiceAction : public TRUKBindingProviderCustomService,
                                                public IRUKBindingServiceAction,
                                                public IRUKBindingServiceActionAccessibility {
    ZOLV_CLASS(TZOLVDSPPluginInfoProviderServiceAction, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceAction,
                    IRUKBindingServiceActionAccessibility)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    // The active module's settings.
    bool Execute() override;
    bool IsAccessible() override;
};

class TZOLVDSPPluginInfoProviderServiceInfo : public TZOLVDSPPluginInfoProviderServiceAction,
                                              public IRUKBindingServiceDataText {
    ZOLV_CLASS(TZOLVDSPPluginInfoProviderServiceInfo, TZOLVDSPPluginInfoProviderServiceAction)
    ZOLV_INTERFACES(TZOLVDSPPluginInfoProviderServiceAction, IRUKBindingServiceDataText)
public:
    using TZOLVDSPPluginInfoProviderServiceAction::TZOLVDSPPluginInfoProviderServiceAction;
    // The sound effects window on page 0: a new one opens the page it was last closed on.
    bool Execute() override;
    bool IsAccessible() override { return true; }
    UnicodeString DataGetAsText() override;
};
