/*
 * Edits the shared tray settings and, through the main form's hooks, the visibility of the skinned
 * tray control. Most values go straight between the settings object and the controls in
 * DoLoadConfig and SaveConfig. The tray control is different: its state is asked of a hook,
 * remembered in trayControlLoaded_, and passed on only when the box was changed.
 */
#include "player/options/ZOLVOptionFrameTray.h"

#include "player/mainform/ZOLVMain.h"
#include "player/mainform/ZOLVTraySettings.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameTray)

TZOLVOptionsFrameTray::TZOLVOptionsFrameTray(TComponent* owner) : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Tray");
    C1 = AddCategory(u"C1", u"Notification area", 420);
    CB1 = AddCheck(C1, u"CB1", u"Minimize to the notification area", 12, 30);
    CB2 = AddCheck(C1, u"CB2", u"Hide to the notification area on start", 12, 54);
    CB3 = AddCheck(C1, u"CB3", u"Show the tray control", 12, 78);
    CB5 = AddCheck(C1, u"CB5", u"Always show the icon", 12, 102);
    CB4 = AddCheck(C1, u"CB4", u"Show the playback state on the icon", 12, 126);
    CB13 = AddCheck(C1, u"CB13", u"Show the playing file's information on hovering", 12, 150);
    L34 = AddLabel(C1, u"L34", u"After:", TRect(30, 180, 110, 196));
    seTrayDelay = AddSpin(C1, u"seTrayDelay", TRect(110, 176, 230, 200), 100, 5000, u"%s msec", 100);
    // All three boxes share this list, and the settings store the position in it as the command.
    // Inserting or reordering entries would change what saved numbers mean: 5 is "Play or pause"
    // only while it stays sixth.
    const std::vector<UnicodeString> commands = {
        u"Nothing",       u"Minimize or restore", u"Restore",    u"Show file information", u"Volume",
        u"Play or pause", u"Add files",           u"Next track", u"Previous track"};
    L1 = AddLabel(C1, u"L1", u"Click:", TRect(12, 222, 140, 238));
    cbTrayOC = AddCombo(C1, u"cbTrayOC", TRect(140, 218, 400, 242), commands);
    L2 = AddLabel(C1, u"L2", u"Double click:", TRect(12, 254, 140, 270));
    cbTrayDC = AddCombo(C1, u"cbTrayDC", TRect(140, 250, 400, 274), commands);
    L3 = AddLabel(C1, u"L3", u"Middle click:", TRect(12, 286, 140, 302));
    cbTrayMC = AddCombo(C1, u"cbTrayMC", TRect(140, 282, 400, 306), commands);
}

void TZOLVOptionsFrameTray::LangChange() {
    TZOLVPlayerOptionsFrame::LangChange();
    // The base class goes first; then the three lists take their texts from one common section,
    // OptionsFrameTray.TrayCmd, as their commands are the same.
    for (TVUXComboBox* box : {cbTrayOC, cbTrayDC, cbTrayMC})
        box->Localize(GetLangSection() + u".TrayCmd");
}

void TZOLVOptionsFrameTray::DoLoadConfig() {
    const TZOLVTraySettings& s = TraySettings();
    CB1->SetChecked(s.MinimizeToTray);
    CB2->SetChecked(s.HideToTrayOnStart);
    const TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    // The hook may be unset, and calling an empty one would fail; without it the control counts as
    // hidden.
    trayControlLoaded_ = hooks.TrayControlVisible && hooks.TrayControlVisible();
    CB3->SetChecked(trayControlLoaded_);
    // With no hook to carry out a change the box is disabled rather than left without effect.
    CB3->SetEnabled(static_cast<bool>(hooks.SetTrayControlVisible));
    CB5->SetChecked(s.AlwaysShowIcon);
    CB4->SetChecked(s.ShowStatusOnIcon);
    CB13->SetChecked(s.ShowFileInfo);
    LoadSpin(seTrayDelay, s.ShowFileInfoDelay);
    SelectIndex(cbTrayOC, s.CmdOC);
    SelectIndex(cbTrayDC, s.CmdDC);
    SelectIndex(cbTrayMC, s.CmdMC);
}

void TZOLVOptionsFrameTray::UpdateStates() {
    seTrayDelay->SetEnabled(CB13->GetChecked());
    L34->SetEnabled(CB13->GetChecked());
}

void TZOLVOptionsFrameTray::SaveConfig() {
    TZOLVTraySettings& s = TraySettings();
    s.MinimizeToTray = CB1->GetChecked();
    s.HideToTrayOnStart = CB2->GetChecked();
    // The tray control shows or hides at once.
    const TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    if (CB3->GetChecked() != trayControlLoaded_ && hooks.SetTrayControlVisible) {
        hooks.SetTrayControlVisible(CB3->GetChecked());
        // Keeps the remembered state level with the control, so a second save does not call the
        // hook again.
        trayControlLoaded_ = CB3->GetChecked();
    }
    s.AlwaysShowIcon = CB5->GetChecked();
    s.ShowStatusOnIcon = CB4->GetChecked();
    s.ShowFileInfo = CB13->GetChecked();
    if (SpinChanged(seTrayDelay)) s.ShowFileInfoDelay = SpinValue(seTrayDelay);
    // The present setting is the fallback, so a box without a selection does not overwrite the
    // command.
    s.CmdOC = IndexOr(cbTrayOC->ItemIndex(), s.CmdOC);
    s.CmdDC = IndexOr(cbTrayDC->ItemIndex(), s.CmdDC);
    s.CmdMC = IndexOr(cbTrayMC->ItemIndex(), s.CmdMC);
}
