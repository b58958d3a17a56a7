/*
 * Edits the settings of a command-line encoder, with controls that depend on how the encoder
 * defines its formats. For the cleftAutogen kind the constructor builds a format override group
 * from the allowed rates, sample formats and channels; for other kinds it offers a list of fixed
 * formats that a check box turns on. Only one of the two sets exists in a dialog, and SaveSettings
 * tells them apart by whether group_ is set.
 */
#include "shared/sound/options/JEB.Encoders.CmdLine.SettingsDialog.h"

#include <algorithm>

TJEBCmdLineEncoderSettingsDialog::TJEBCmdLineEncoderSettingsDialog(HWND parentWindow,
                                                                   TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()),
      encoder_(static_cast<TJEBCmdLineEncoder*>(encoder)) {
    SetCaption(encoder_->Name + u" CmdLine Encoder");
    const TJEBCmdLineEncoderSettings* settings = encoder_->Settings();
    const Integer width = DialogWidth - 2 * Margin;
    std::vector<UnicodeString> presets;
    for (Integer i = 0; i < encoder_->Presets.Count(); ++i)
        presets.push_back(encoder_->Presets.GetItem(i)->Name);
    cbPresets = LabelledList(u"lbPresets", u"Preset:", u"cbPresets", Margin, presets);
    // Without an actual preset nothing is selected here, and SaveSettings leaves the stored name
    // alone as long as the box has no selection.
    if (const TJEBCmdLineEncoderPreset* actual = encoder_->Presets.GetActualPreset(settings->Preset))
        jebopt::SelectText(cbPresets, actual->Name);
    Integer y = Margin + RowHeight + 4;

    const TJEBCmdLineEncoderFormats& formats = encoder_->Formats;
    if (formats.Kind == cleftAutogen) {
        TJEBFormatCandidates candidates{formats.SampleRates, {}, formats.Channels};
        // The set is turned into a list by trying each value from sf08 to sf32Float, so the
        // candidates follow the order of the enumeration.
        for (Integer f = sf08; f <= sf32Float; ++f)
            if (formats.SampleFormats.Contains(TJEBSampleFormat(f)))
                candidates.Formats.push_back(TJEBSampleFormat(f));
        cbChangeFormat = jebopt::Make<TVUXGroupBox>(this, this, u"cbChangeFormat", Margin, y, width, 40);
        cbChangeFormat->SetCaption(u"Format");
        const TRect inner = cbChangeFormat->GetContentRect();
        group_ = std::make_unique<TJEBFormatOverrideGroup>(this, cbChangeFormat, inner.Left + 4,
                                                           inner.Top + 4, inner.Width() - 8, candidates);
        group_->Load(*settings);
        // The box was made 40 high only to measure its frame. The difference to the content height
        // is what caption and borders take, for example 18 when the content is 22 high, and it is
        // added below the group.
        cbChangeFormat->SetBounds(Margin, y, width, group_->Bottom() + (40 - inner.Height()) + 4);
        y += cbChangeFormat->Height();
    } else {
        gbFormatList = jebopt::Make<TVUXGroupBox>(this, this, u"gbFormatList", Margin, y, width, 72);
        gbFormatList->SetCaption(u"Use format");
        gbFormatList->SetCheckBoxMode(msgcbToggleEnableState);
        const TRect inner = gbFormatList->GetContentRect();
        std::vector<UnicodeString> texts;
        for (Integer i = 0; i < formats.Formats.Count(); ++i)
            texts.push_back(formats.Formats[i].ToString());
        cbFormatList = jebopt::ListBox(this, gbFormatList, u"cbFormatList", inner.Left + 4, inner.Top + 4,
                                       inner.Width() - 8, texts);
        // An index that no longer fits the list counts as no choice: 5 with three formats leaves
        // the box unticked, and saving then stores -1.
        const bool chosen = settings->FormatIndex >= 0 && settings->FormatIndex < formats.Formats.Count();
        // The first entry is preselected even when no format is in use, so that ticking the box at
        // once gives a valid choice.
        cbFormatList->SetItemIndex(chosen ? settings->FormatIndex : (texts.empty() ? -1 : 0));
        gbFormatList->SetCheckBoxState(chosen);
        y += gbFormatList->Height();
    }
    FinishLayout(y);
}

void TJEBCmdLineEncoderSettingsDialog::SaveSettings() {
    TJEBCmdLineEncoderSettings* settings = encoder_->Settings();
    if (cbPresets->HasSelection()) settings->Preset = jebopt::SelectedText(cbPresets);
    if (group_) {
        group_->Save(*settings);
    } else {
        settings->FormatIndex =
            gbFormatList->GetCheckBoxState() && cbFormatList->HasSelection() ? cbFormatList->ItemIndex() : -1;
    }
}

bool TJEBCmdLineEncoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBCmdLineEncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBCmdLineEncoderSettingsDialog)
