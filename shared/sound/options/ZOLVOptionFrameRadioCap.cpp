/*
 * Edits the recording settings of the player that is current when the page is built. LoadConfig
 * copies the settings into the controls and the split parameters into split_; SaveConfig writes
 * both back. The spin edit serves three split modes, so BreakTypeChanged refits it to the selected
 * mode and SpinChange stores the user's number in the matching field of the copy. The loading_
 * flag separates values the page sets itself from those the user enters. User edits call Modified.
 */
#include "shared/sound/options/ZOLVOptionFrameRadioCap.h"

#include "platform/vcl/Menus.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/sound/JEB.Encoders.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"

namespace {
// Boxes start at 16 + 120 = 136 and end at 436; the check boxes are 420 wide and so end at the
// same right edge.
constexpr Integer kRadioLeft = 16, kRadioLabel = 120, kRadioBox = 300;

// The library's folder browser, opened at the folder and owned by the options dialog.
UnicodeString PickFolder(const UnicodeString& folder, TControl* page) {
    TCustomForm* form = GetParentForm(page);
    UnicodeString chosen = folder;
    // A browser that returns false yields an empty string, which CapturePathClick takes as a
    // reason to leave the path alone.
    return acShellSelectPath(chosen, form ? form->Handle() : nullptr) ? chosen : UnicodeString();
}
} // namespace

TZOLVOptionsFrameRadioCap::TZOLVOptionsFrameRadioCap(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner), player_(SoundOutGetCurrentPlayer()) {
    SetName(u"OptionsFrameRadioCap");
    SetCaption(u"Radio Recording");
    ChooseFolder = [this](const UnicodeString& folder) { return PickFolder(folder, this); };
    const Integer boxLeft = kRadioLeft + kRadioLabel;
    const TNotifyEvent changed(this, &TZOLVOptionsFrameRadioCap::ChangeClick);
    Integer y = 16;
    jebopt::Label(this, this, u"lbEncoder", u"Encoder:", kRadioLeft, y + 3, kRadioLabel);
    cbEncoder = jebopt::ListBox(this, this, u"cbEncoder", boxLeft, y, kRadioBox);
    cbEncoder->OnSelect = TNotifyEvent(this, &TZOLVOptionsFrameRadioCap::EncoderSelect);
    y += 28;
    edEncoderFormat = jebopt::Make<TVUXEdit>(this, this, u"edEncoderFormat", boxLeft, y, kRadioBox, 22);
    edEncoderFormat->SetReadOnly(true);
    TVUXEditButton* settings = edEncoderFormat->Buttons()->Add(u"...");
    settings->SetHint(u"Encoder settings");
    settings->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameRadioCap::EncoderButtonClick);
    y += 30;
    CB65 = jebopt::Check(this, this, u"CB65", u"Record the stream as it is received (MP3 and AAC)",
                         kRadioLeft, y, kRadioLabel + kRadioBox);
    CB65->OnClick = changed;
    y += 24;
    CB67 = jebopt::Check(this, this, u"CB67", u"Log the titles in a cue sheet", kRadioLeft, y,
                         kRadioLabel + kRadioBox);
    CB67->OnClick = changed;
    y += 30;

    GB9 = jebopt::Make<TVUXGroupBox>(this, this, u"GB9", kRadioLeft, y, kRadioLabel + kRadioBox, 90);
    GB9->SetCaption(u"Split the recording");
    GB9->SetCheckBoxMode(msgcbToggleEnableState);
    GB9->OnCheckBoxStateChanged = changed;
    const TRect inner = GB9->GetContentRect();
    // The order of the entries must follow TJEBRadioCaptureSplitMode, because the item index is
    // compared with its constants and cast to it when saving.
    cbBreakType = jebopt::ListBox(this, GB9, u"cbBreakType", inner.Left + 8, inner.Top + 6, 200,
                                  {u"By title change", u"By size", u"By time"});
    cbBreakType->OnSelect = TNotifyEvent(this, &TZOLVOptionsFrameRadioCap::BreakTypeSelect);
    lbBreakType =
        jebopt::Label(this, GB9, u"lbBreakType", UnicodeString(), inner.Left + 8, inner.Top + 38, 200);
    seBreakType =
        jebopt::Make<TVUXSpinEdit>(this, GB9, u"seBreakType", inner.Left + 212, inner.Top + 35, 140, 22);
    // Both limits are marked as assigned here; their values come from BreakTypeChanged, as each
    // mode has its own range.
    seBreakType->OptionsValue()->SetAssignedValues({seavMinValue, seavMaxValue});
    seBreakType->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameRadioCap::SpinChange);
    y += GB9->Height() + 10;

    jebopt::Label(this, this, u"lbCapturePath", u"Folder:", kRadioLeft, y + 3, kRadioLabel);
    beCapturePath = jebopt::Make<TVUXEdit>(this, this, u"beCapturePath", boxLeft, y, kRadioBox, 22);
    beCapturePath->SetReadOnly(true);
    beCapturePath->Buttons()->Add(u"...")->OnClick =
        TNotifyEvent(this, &TZOLVOptionsFrameRadioCap::PathButtonClick);
    y += 30;
    jebopt::Label(this, this, u"lbRadioCapTemplate", u"File name:", kRadioLeft, y + 3, kRadioLabel);
    edRadioCapTemplate = jebopt::Make<TVUXEdit>(this, this, u"edRadioCapTemplate", boxLeft, y, kRadioBox, 22);
    edRadioCapTemplate->OnChange = changed;
    TVUXEditButton* legend = edRadioCapTemplate->Buttons()->Add(u"?");
    legend->SetHint(u"Macros");
    legend->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameRadioCap::LegendButtonClick);

    pmRadioCapLegend = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmRadioCapLegend->SetName(u"pmRadioCapLegend");
    for (const char16_t* macro : Macros) {
        auto* item = rtl::New<TMenuItem>(static_cast<TComponent*>(pmRadioCapLegend));
        // The caption doubles as the text to insert: MacroClick passes it on unchanged, so
        // altering a caption would alter what lands in the template.
        item->SetCaption(macro);
        item->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameRadioCap::MacroClick);
        pmRadioCapLegend->Items()->Add(item);
    }
}

TJEBCustomEncoder* TZOLVOptionsFrameRadioCap::SelectedEncoder() {
    // The displayed name is the key, and LoadConfig fills the list from the same manager. Both
    // callers check for null, so a name that is not found does no harm.
    return EncoderManager()->FindByName(jebopt::SelectedText(cbEncoder));
}

void TZOLVOptionsFrameRadioCap::UpdateEncoderFormat() {
    TJEBCustomEncoder* encoder = SelectedEncoder();
    edEncoderFormat->SetText(encoder ? encoder->GetSettings()->GetParamsInfo() : UnicodeString());
}

void TZOLVOptionsFrameRadioCap::LoadConfig() {
    // While this is set, SpinChange ignores the spin edit, so filling the page does not write
    // values back into split_.
    loading_ = true;
    TJEBRadioCapture& capture = player_->RadioCapture();
    std::vector<UnicodeString> names;
    for (Integer i = 0; i < EncoderManager()->Count(); ++i)
        names.push_back(EncoderManager()->GetItem(i)->GetName());
    jebopt::SetItems(cbEncoder, names);
    CB65->SetChecked(capture.CaptureStreamAsIs);
    CB67->SetChecked(capture.CaptureCueLogging);
    GB9->SetCheckBoxState(capture.SplitParams()->Enabled);
    // The copy must be filled before the mode is selected, because BreakTypeChanged takes the
    // size, time or delay to show from it.
    split_.Assign(capture.SplitParams());
    cbBreakType->SetItemIndexWithNotify(split_.Mode, true);
    beCapturePath->SetText(capture.GetDestinationFolder());
    edRadioCapTemplate->SetText(capture.CaptureFileTemplate);
    // Selecting by name needs the list filled above, and the format text below needs the
    // selection.
    jebopt::SelectText(cbEncoder, capture.CaptureRipTemplate);
    UpdateEncoderFormat();
    loading_ = false;
}

void TZOLVOptionsFrameRadioCap::SaveConfig() {
    TJEBRadioCapture& capture = player_->RadioCapture();
    capture.CaptureCueLogging = CB67->GetChecked();
    capture.CaptureStreamAsIs = CB65->GetChecked();
    // The copy goes first and the two fields held by controls follow. split_ still has the Enabled
    // and Mode values from loading, so the reverse order would overwrite the user's choice with
    // them.
    capture.SplitParams()->Assign(&split_);
    capture.SplitParams()->Enabled = GB9->GetCheckBoxState();
    // With nothing selected the index is -1, which the lower bound turns into 0, the first entry.
    capture.SplitParams()->Mode = TJEBRadioCaptureSplitMode(std::max<Integer>(cbBreakType->ItemIndex(), 0));
    capture.SetDestinationFolder(beCapturePath->Text());
    capture.CaptureFileTemplate = edRadioCapTemplate->Text();
    capture.CaptureRipTemplate = cbEncoder->Text();
}

void TZOLVOptionsFrameRadioCap::BreakTypeChanged() {
    struct Unit {
        UnicodeString label, format;
        Integer minimum, maximum, value;
    };
    Unit unit;
    // Each case reads its own field of the copy. A size of 700, for example, is shown through "%s
    // MB" as 700 MB within a range of 1 to 4096. The default covers title changes and also a list
    // without a selection.
    switch (cbBreakType->ItemIndex()) {
    case rsmBySize:
        unit = {LangGet(GetLangSection(), u"L25", u"Split at size:"), u"%s MB", 1, 4096, split_.GetSize()};
        break;
    case rsmByTime:
        unit = {LangGet(GetLangSection(), u"L13", u"Split after:"), u"%s min", 5, 1440, split_.GetTime()};
        break;
    default:
        unit = {LangGet(u"MSG", u"121", u"Delay after the title change:"), u"%s msec", 100, 30000,
                split_.GetTrackDelay()};
        break;
    }
    // The spin edit shows the new field's value; only what the user changes goes into the copy.
    const bool wasLoading = loading_;
    loading_ = true;
    lbBreakType->SetCaption(unit.label);
    TVUXSpinEditOptionsValue* options = seBreakType->OptionsValue();
    // The limits come before the value. Going from time to title change with a delay of 2000, the
    // value would otherwise meet the old maximum of 1440.
    options->SetMinValue(Variant(unit.minimum));
    options->SetMaxValue(Variant(unit.maximum));
    options->SetDisplayFormat(unit.format);
    seBreakType->SetValue(Variant(unit.value));
    seBreakType->UpdateDisplayValue();
    loading_ = wasLoading;
}

void TZOLVOptionsFrameRadioCap::BreakTypeSelect(TObject*) {
    // The mode's number is not reset: size, time and delay each keep their place in split_, so
    // switching to another mode and back shows the earlier entry again.
    BreakTypeChanged();
    Modified();
}

void TZOLVOptionsFrameRadioCap::SpinChange(TObject*) {
    if (loading_) return;
    const Integer value = seBreakType->Value().AsInteger();
    // The current mode decides which field the number belongs to. The player's own parameters stay
    // untouched until SaveConfig.
    switch (cbBreakType->ItemIndex()) {
    case rsmBySize:
        split_.SetSize(value);
        break;
    case rsmByTime:
        split_.SetTime(value);
        break;
    default:
        split_.SetTrackDelay(value);
        break;
    }
    Modified();
}

void TZOLVOptionsFrameRadioCap::EncoderSelect(TObject*) {
    UpdateEncoderFormat();
    Modified();
}

void TZOLVOptionsFrameRadioCap::EncoderSettingsClick() {
    TJEBCustomEncoder* encoder = SelectedEncoder();
    // Without an encoder, or when its dialog returns false, neither the format text nor the
    // modified state changes.
    if (!encoder || !encoder->ExecuteOptionsDialog(Handle())) return;
    UpdateEncoderFormat();
    Modified();
}

void TZOLVOptionsFrameRadioCap::CapturePathClick() {
    if (!ChooseFolder) return;
    const UnicodeString folder = ChooseFolder(beCapturePath->Text());
    if (folder.empty()) return;
    // A folder such as D:\Radio is shown and later saved as D:\Radio\. The box has no change
    // handler, which is why Modified is called explicitly.
    beCapturePath->SetText(WideIncludeTrailingPathDelimiter(folder));
    Modified();
}

void TZOLVOptionsFrameRadioCap::InsertMacro(const UnicodeString& macro) {
    // The macro replaces the selected text; with nothing selected it goes in at the cursor.
    edRadioCapTemplate->SetSelText(macro);
    Modified();
}

void TZOLVOptionsFrameRadioCap::LegendButtonClick(TObject*) {
    // The menu opens at the edit box's lower right corner, under the button, and Popup needs that
    // point in screen coordinates.
    const TPoint p =
        edRadioCapTemplate->ClientToScreen(TPoint{edRadioCapTemplate->Width(), edRadioCapTemplate->Height()});
    pmRadioCapLegend->Popup(p.X, p.Y);
}

void TZOLVOptionsFrameRadioCap::MacroClick(TObject* sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(sender)) InsertMacro(item->Caption());
}

ZOLV_CLASS_IMPL(TZOLVOptionsFrameRadioCap)

void ZOLVRegisterOptionsFrameRadioCap(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameRadioCap>(), true);
}
