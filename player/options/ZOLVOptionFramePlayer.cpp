/*
 * Edits the middle-click command, the seek and volume steps and the template for copied track
 * information. The steps live in the main form's two providers, while the template is kept both by
 * the form and by the player's configuration, so loading and saving both have to cope with there
 * being no main form. UpdateStates only refreshes the preview under the template.
 */
#include "player/options/ZOLVOptionFramePlayer.h"

#include "player/app/ZOLVPlayerConfigs.h"
#include "player/mainform/ZOLVMain.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFramePlayer)

TZOLVOptionsFramePlayer::TZOLVOptionsFramePlayer(TComponent* owner) : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Player");
    C1 = AddCategory(u"C1", u"Player", 250);
    L1 = AddLabel(C1, u"L1", u"Middle click on the main window:", TRect(12, 34, 240, 50));
    // The item order is the stored value: MiddleClickCommand is read and written as this index, so
    // a new item belongs at the end.
    moBox =
        AddCombo(C1, u"moBox", TRect(250, 30, 450, 54), {u"Does nothing", u"Pauses playback", u"Adds files"});
    L2 = AddLabel(C1, u"L2", u"Seek step:", TRect(12, 66, 240, 82));
    seSeekInc = AddSpin(C1, u"seSeekInc", TRect(250, 62, 350, 86), 1, 20, u"%s sec");
    L3 = AddLabel(C1, u"L3", u"Volume step:", TRect(12, 98, 240, 114));
    seVolumeInc = AddSpin(C1, u"seVolumeInc", TRect(250, 94, 350, 118), 1, 20, u"%s %%");
    L4 = AddLabel(C1, u"L4", u"Copy track information to the clipboard as:", TRect(12, 130, 450, 146));
    edCpyInfoFmt = AddTemplateEdit(C1, u"edCpyInfoFmt", TRect(12, 150, 450, 174));
    lbCpyInfoFmt = AddPreview(C1, u"lbCpyInfoFmt", TRect(12, 178, 450, 194));
}

void TZOLVOptionsFramePlayer::DoLoadConfig() {
    SelectIndex(moBox, MiddleClickCommand);
    // These values are shown when there is no main form. With a form, the second LoadSpin replaces
    // both the number shown and the one remembered for SpinChanged.
    LoadSpin(seSeekInc, 5);
    LoadSpin(seVolumeInc, 2);
    if (TZOLVMainForm* form = ZOLVMainForm()) {
        LoadSpin(seSeekInc, form->PlayerStateProvider()->GetPositionSmallChangeAsSeconds());
        LoadSpin(seVolumeInc, form->VolumeProvider()->GetPositionSmallChangeAsPercents());
        edCpyInfoFmt->SetText(form->FmtCopyInfoStr());
    } else {
        edCpyInfoFmt->SetText(GetCopyToClipboardTemplate());
    }
}

void TZOLVOptionsFramePlayer::UpdateStates() {
    lbCpyInfoFmt->SetCaption(Preview(edCpyInfoFmt->Text()));
}

void TZOLVOptionsFramePlayer::SaveConfig() {
    // An unknown stored command leaves the box without a selection; IndexOr then returns the old
    // value instead of -1.
    MiddleClickCommand = IndexOr(moBox->ItemIndex(), MiddleClickCommand);
    TZOLVMainForm* form = ZOLVMainForm();
    // A step of 30 sec shows as 20; as long as the user leaves the 20 alone, SpinChanged is false
    // and the provider keeps 30.
    if (form && SpinChanged(seSeekInc))
        form->PlayerStateProvider()->SetPositionSmallChangeAsSeconds(SpinValue(seSeekInc));
    if (form && SpinChanged(seVolumeInc))
        form->VolumeProvider()->SetPositionSmallChangeAsPercents(SpinValue(seVolumeInc));
    // Both copies are written, because DoLoadConfig reads the form's when a form exists and this
    // one otherwise.
    SetCopyToClipboardTemplate(edCpyInfoFmt->Text());
    if (form) form->SetFmtCopyInfoStr(edCpyInfoFmt->Text());
}
