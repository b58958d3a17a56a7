/*
 * Builds the page for the scrolling text and carries its values between the controls and two live
 * objects: the playing-file provider with the two templates, and the running-line controller with
 * the animations and the interval. The constructor only creates controls. DoLoadConfig fills them,
 * UpdateStates derives the enabled state and the preview from them, and SaveConfig writes them
 * back.
 */
#include "player/options/ZOLVOptionFrameRunningLine.h"

#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "shared/skins/scene/RUK.Scene.Controls.RunningLine.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameRunningLine)

TZOLVOptionsFrameRunningLine::TZOLVOptionsFrameRunningLine(TComponent* owner)
    : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Running line");
    C1 = AddCategory(u"C1", u"Running line", 420);
    L1 = AddLabel(C1, u"L1", u"Files:", TRect(12, 34, 110, 50));
    edRunStrFmt = AddTemplateEdit(C1, u"edRunStrFmt", TRect(110, 30, 458, 54));
    L2 = AddLabel(C1, u"L2", u"Internet radio:", TRect(12, 62, 110, 78));
    edRunStrRadioFmt = AddTemplateEdit(C1, u"edRunStrRadioFmt", TRect(110, 58, 458, 82));
    lbTemplate = AddPreview(C1, u"lbTemplate", TRect(110, 86, 458, 102));
    rsShow =
        AddRadio(C1, u"rsShow", u"Showing", TRect(12, 112, 228, 242),
                 {u"No animation", u"From the left", u"From the right", u"From the top", u"From the bottom"});
    rsRun = AddRadio(C1, u"rsRun", u"Running", TRect(240, 112, 458, 198),
                     {u"Not running", u"To the left", u"To the right"});
    CB75 = AddCheck(C1, u"CB75", u"Run round without a gap", 252, 210, 200);
    L3 = AddLabel(C1, u"L3", u"Animation interval:", TRect(12, 258, 200, 274));
    seRunStr = AddSpin(C1, u"seRunStr", TRect(200, 254, 320, 278), 10, 1000, u"%s msec", 5);
}

void TZOLVOptionsFrameRunningLine::DoLoadConfig() {
    TRUKProviderPlayingFileInfo* info = PlayingFileInfoProvider();
    TRUKRunningLineController* c = RunningLineController();
    edRunStrFmt->SetText(info->TemplateRunningLine());
    edRunStrRadioFmt->SetText(info->TemplateRunningLineRadio());
    // The radio index is cast to and from the enumeration, so the captions listed in the
    // constructor must stay in the order of the enumerators.
    rsShow->SetItemIndex(Integer(c->Animation()->ShowingAnimation()));
    rsRun->SetItemIndex(Integer(c->Animation()->RunningAnimation()));
    CB75->SetChecked(c->Animation()->Cyclic());
    LoadSpin(seRunStr, Integer(c->GetAnimationInterval()));
}

void TZOLVOptionsFrameRunningLine::UpdateStates() {
    // Index 0 is "Not running", where a gapless round has nothing to act on.
    CB75->SetEnabled(rsRun->ItemIndex() != 0);
    // The radio template is previewed only while its own editor has the focus; with the focus
    // anywhere else the files template is shown.
    TVUXEdit* shown = edRunStrRadioFmt->IsEditorFocused() ? edRunStrRadioFmt : edRunStrFmt;
    lbTemplate->SetCaption(Preview(shown->Text()));
}

void TZOLVOptionsFrameRunningLine::SaveConfig() {
    TRUKRunningLineController* c = RunningLineController();
    TRUKRunningLineAnimation* a = c->Animation();
    a->BeginUpdate();
    // An index below zero means that no row is selected; it must not be cast to an enumerator, so
    // the present animation stays.
    if (rsShow->ItemIndex() >= 0)
        a->SetShowingAnimation(TRUKRunningLineShowingAnimation(rsShow->ItemIndex()));
    if (rsRun->ItemIndex() >= 0) a->SetRunningAnimation(TRUKRunningLineRunningAnimation(rsRun->ItemIndex()));
    a->SetCyclic(CB75->GetChecked());
    a->EndUpdate();
    if (SpinChanged(seRunStr)) c->SetAnimationInterval(Cardinal(SpinValue(seRunStr)));
    PlayingFileInfoProvider()->SetTemplateRunningLine(edRunStrFmt->Text());
    PlayingFileInfoProvider()->SetTemplateRunningLineRadio(edRunStrRadioFmt->Text());
}
