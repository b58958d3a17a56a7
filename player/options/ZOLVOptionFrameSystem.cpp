/*
 * Gathers settings that live in different places: the process priority, the power-state helper,
 * the integration helper, the taskbar variables and the preview of the Aero Peek helper.
 * DoLoadConfig reads them into the controls and SaveConfig writes them back, while UpdateStates
 * enables the dependent boxes. The loaded priority is kept in a field so that saving touches the
 * process only after a real change. The Aero Peek helper may be absent, so its two boxes are
 * handled conditionally throughout.
 */
#include "player/options/ZOLVOptionFrameSystem.h"

#include "platform/vcl/Forms.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/ZOLVPowerStateHelper.h"
#include "player/mainform/ZOLVTrayCommands.h"
#include "player/popups/ZOLVAeroPeekHelper.h"
#include "player/shell/ZOLVFileAssociations.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/dialogs/ZOLVApplicationUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVOptionsFrameSystem)

TZOLVOptionsFrameSystem::TZOLVOptionsFrameSystem(TComponent* owner) : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"System");
    C1 = AddCategory(u"C1", u"System", 420);
    L1 = AddLabel(C1, u"L1", u"Priority of the player:", TRect(12, 34, 170, 50));
    // Drawn inverted: idle at the left end, high at the right.
    L2 = AddLabel(C1, u"L2", u"Idle", TRect(170, 58, 250, 72));
    L3 = AddLabel(C1, u"L3", u"High", TRect(378, 58, 458, 72));
    L3->SetAlignment(taRightJustify);
    tsPriority = AddSlider(C1, u"tsPriority", TRect(170, 28, 458, 56), 0, 2);
    tsPriority->Options()->SetInverseHorizontal(true);
    // Position 1, the normal priority, is both the default and the point the thumb is drawn to,
    // which makes the middle easy to hit.
    tsPriority->Options()->SetValueDefault(1);
    tsPriority->Options()->SetMagnetValue(1);
    tsPriority->Options()->SetMagnetActive(true);
    tsPriority->OnDrawBackground =
        TVUXCustomDrawEvent(this, &TZOLVOptionsFrameSystem::PriorityDrawBackground);
    CB18 = AddCheck(C1, u"CB18", u"Keep the desktop from locking while playing", 12, 80);
    CB60 = AddCheck(C1, u"CB60", u"Start the player with the session", 12, 104);
    CB40 = AddCheck(C1, u"CB40", u"Start the player by its name (~/.local/bin/ZOLV3)", 12, 128);
    GB2 = AddGroup(C1, u"GB2", u"Show the main window on the taskbar", TRect(12, 160, 458, 284), true);
    CB2 = AddCheck(GB2, u"CB2", u"Show the playing file in its text", 12, 24, 400);
    CB3 = AddCheck(GB2, u"CB3", u"Scroll the text", 30, 48, 380);
    CB4 = AddCheck(GB2, u"CB4", u"Show the playing progress on the launcher entry", 12, 72, 400);
    CB7 = AddCheck(GB2, u"CB7", u"The progress may be indeterminate", 30, 96, 380);
    L4 = ZOLVOptionsMake<TVUXValidationLabel>(this, C1, u"L4", TRect(12, 290, 458, 308));
    L4->SetCaption(ZOLVOptionsMsg(84, u"The player shows this after its next start."));
}

void TZOLVOptionsFrameSystem::PriorityDrawBackground(TObject*, TCanvas* canvas, const TRect& r,
                                                     bool& handled) {
    HDC dc = canvas->Handle();
    // A TColor holds blue, green and red from the high byte down, so 0x0080FF is red 255, green
    // 128 and blue 0: orange.
    acDrawGradientHorizontal(dc, r, clWhite, TColor(0x0080FF));
    acDrawFrame(dc, r, clBlack);
    // Tells the slider that its background is done, so that its own drawing does not cover the
    // gradient.
    handled = true;
}

void TZOLVOptionsFrameSystem::DoLoadConfig() {
    // The slider has only the positions 0 to 2, so a priority outside them is shown as the nearest
    // end. The clamped value is also the one remembered, so saving with the slider unmoved leaves
    // the real priority alone.
    loadedPriority_ = std::clamp<Integer>(ProcessGetPriority(), 0, 2);
    tsPriority->SetPosition(loadedPriority_);
    CB18->SetChecked(PowerStateHelper()->BlockDesktopLocking());
    CB60->SetChecked(TZOLVIntegrationHelper::IsAutoRunEnabled());
    CB40->SetChecked(TZOLVIntegrationHelper::IsAppPathRegistered());
    GB2->SetCheckBoxState(TaskBarShowButton);
    CB2->SetChecked(TaskBarShowFileInfo);
    CB3->SetChecked(TaskBarScrollFileInfo);
    if (TZOLVAeroPeekHelper* peek = ZOLVAeroPeekHelper()) {
        CB4->SetChecked(peek->Preview()->ShowProgress());
        CB7->SetChecked(peek->Preview()->ShowProgressCanBeIndeterminate());
    }
}

void TZOLVOptionsFrameSystem::UpdateStates() {
    const bool button = GB2->GetCheckBoxState();
    CB2->SetEnabled(button);
    CB4->SetEnabled(button && ZOLVAeroPeekHelper());
    // Disabling a box does not clear its check mark, and SaveConfig stores the mark as it stands;
    // the choice is there again when the group is switched back on.
    CB3->SetEnabled(button && CB2->GetChecked());
    // Reads the enabled state that CB4 was given above, so it has to come after that line.
    CB7->SetEnabled(CB4->Enabled() && CB4->GetChecked());
    // The taskbar button follows the setting from the next start on.
    L4->SetVisible(button != Application->MainFormOnTaskBar());
}

void TZOLVOptionsFrameSystem::SaveConfig() {
    if (tsPriority->Position() != loadedPriority_) {
        ProcessSetPriority(tsPriority->Position());
        // Remembers the applied value, so that saving again without a move does not set the
        // priority twice.
        loadedPriority_ = tsPriority->Position();
    }
    PowerStateHelper()->SetBlockDesktopLocking(CB18->GetChecked());
    TZOLVIntegrationHelper::SetAppPathRegistered(CB40->GetChecked());
    TZOLVIntegrationHelper::SetAutoRunEnabled(CB60->GetChecked());
    TaskBarShowButton = GB2->GetCheckBoxState();
    TaskBarShowFileInfo = CB2->GetChecked();
    TaskBarScrollFileInfo = CB3->GetChecked();
    if (TZOLVAeroPeekHelper* peek = ZOLVAeroPeekHelper()) {
        peek->Preview()->SetShowProgressCanBeIndeterminate(CB7->GetChecked());
        peek->Preview()->SetShowProgress(CB4->GetChecked());
    }
}
