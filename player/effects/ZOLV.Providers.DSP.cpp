/*
 * Feeds a skin's two pins from the DSP plug-in manager. The provider listens to the manager and
 * passes both kinds of notice on as pin changes; the services hold no module of their own but ask
 * the manager on each call, so a client that reads again after a notice gets the current state.
 */
#include "player/effects/ZOLV.Providers.DSP.h"

#include "player/effects/ZOLV.Dialogs.DSP.h"
#include "runtime/foundation/VUX.MUI.h"

ZOLV_CLASS_IMPL(TZOLVDSPPluginInfoProvider)
ZOLV_CLASS_IMPL(TZOLVDSPPluginInfoProviderServiceAction)
ZOLV_CLASS_IMPL(TZOLVDSPPluginInfoProviderServiceInfo)

TZOLVDSPPluginInfoProvider::TZOLVDSPPluginInfoProvider(TComponent* owner) : TRUKCustomProvider(owner) {
    DSPPluginManager()->ListenerAdd(this);
    Binding()->RegisterService(u"Action", new TZOLVDSPPluginInfoProviderServiceAction(this));
    Binding()->RegisterService(u"Info", new TZOLVDSPPluginInfoProviderServiceInfo(this));
}

TZOLVDSPPluginInfoProvider::~TZOLVDSPPluginInfoProvider() {
    // Asks for the manager without creating one, since it may already be gone. While it lives, the
    // listener must be removed, or later notices would reach a destroyed provider.
    if (TZOLVDSPPluginManager* dsp = DSPPluginManagerIfExists()) dsp->ListenerRemove(this);
}

void TZOLVDSPPluginInfoProvider::ActiveItemChanged() {
    Binding()->NotifyPinChanged(u"Info");
    Binding()->NotifyPinChanged(u"Action");
}

void TZOLVDSPPluginInfoProvider::ItemsChanged() {
    ActiveItemChanged();
}

bool TZOLVDSPPluginInfoProviderServiceAction::Execute() {
    TZOLVDSPPluginManager* dsp = DSPPluginManagerIfExists();
    if (!dsp || !dsp->Active()) return false;
    dsp->Active()->ShowSettings();
    return true;
}

bool TZOLVDSPPluginInfoProviderServiceAction::IsAccessible() {
    TZOLVDSPPluginManager* dsp = DSPPluginManagerIfExists();
    return dsp && dsp->Active();
}

bool TZOLVDSPPluginInfoProviderServiceInfo::Execute() {
    ShowDSPDialog(0);
    return true;
}

UnicodeString TZOLVDSPPluginInfoProviderServiceInfo::DataGetAsText() {
    TZOLVDSPPluginManager* dsp = DSPPluginManagerIfExists();
    if (dsp && dsp->Active()) return dsp->Active()->DisplayName();
    return LangGet(u"MSG", u"5", u"None");
}
