// The windows the main form's commands, actions and menus open by default: ShowDialog finds the
// dialog's entry in the hooks' Dialogs, so each dialog's unit adds one line here.

#include "player/mainform/ZOLVMain.h"

#include "player/effects/ZOLV.Dialogs.DSP.h"
#include "player/effects/ZOLV.Dialogs.Equalizer.h"
#include "player/effects/ZOLV.Providers.DSP.h"
#include "shared/dialogs/ZOLVSendToDialog.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"

void ZOLVMainFormDefaultDialogs(TZOLVMainFormHooks& hooks) {
    using D = TZOLVMainFormDialog;
    hooks.ShowDialog = [](D dialog, Integer param) {
        const auto& dialogs = ZOLVMainFormHooks().Dialogs;
        const auto it = dialogs.find(dialog);
        if (it != dialogs.end() && it->second) it->second(param);
    };
    auto& d = hooks.Dialogs;
    d[D::DSPManager] = [](Integer page) { ShowDSPDialog(page); };
    d[D::EqualizerPresetsLoad] = [](Integer) { ShowEqualizerPresets(ZOLVMainForm()); };
    d[D::EqualizerPresetsSave] = [](Integer) { SaveEqualizerPreset(ZOLVMainForm()); };
    d[D::SendTo] = [](Integer) {
        if (TZOLVMainForm* form = ZOLVMainForm()) form->SendSelectionTo(UnicodeString());
    };
}

void TZOLVMainForm::SendSelectionTo(const UnicodeString& folder) {
    TZOLVPlaylistStorage* active = ActivePlaylist();
    if (!active) return;
    TZOLVSendToSettings settings;
    settings.Assign(SendToHistory()->Settings());
    if (folder.empty()) {
        if (!SendToDialog(Handle(), settings)) return;
    } else {
        settings.SetPath(folder);
    }
    TVUXStringList list;
    active->GetFiles(&list, TZOLVPlaylistGetFilesOptions(gfoCheckExists | gfoCollapseVirtualFiles |
                                                         gfoExcludeURL | gfoSelected));
    std::vector<UnicodeString> files;
    for (Integer i = 0; i < list.Count(); ++i)
        files.push_back(list.GetString(i));
    if (files.empty() || settings.GetPath().empty()) return;
    if (SendTo(settings, files)) SendToHistory()->Add(settings.GetPath());
}
