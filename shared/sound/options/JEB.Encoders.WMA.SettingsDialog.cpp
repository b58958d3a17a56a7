/*
 * Limits the choice of bitrate to what the encoder reports for the selected sample rate, channels
 * and mode. Selecting an entry in one of those three lists runs RefillBitrates, which rebuilds the
 * fourth list and enables or disables OK. SaveSettings then turns positions and texts back into
 * numbers.
 */
#include "shared/sound/options/JEB.Encoders.WMA.SettingsDialog.h"

TJEBWMAEncoderSettingsDialog::TJEBWMAEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()) {
    SetCaption(u"Windows Media Audio");
    const auto* settings = static_cast<const TJEBWMAEncoderSettings*>(settings_);
    const TNotifyEvent select(this, &TJEBWMAEncoderSettingsDialog::ChoiceSelect);
    Integer y = Margin;
    cbFreqs = LabelledList(u"lbFreqs", u"SampleRate:", u"cbFreqs", y,
                           jebopt::IntegerTexts(std::vector<Integer>(std::begin(Rates), std::end(Rates))));
    y += RowHeight;
    cbChannels = LabelledList(u"lbChannels", u"Channels:", u"cbChannels", y, {u"Mono", u"Stereo"});
    y += RowHeight;
    cbMode = LabelledList(u"lbMode", u"Bitrate Mode:", u"cbMode", y, {u"CBR", u"VBR"});
    y += RowHeight;
    cbBitrate = LabelledList(u"lbBitrate", u"Value:", u"cbBitrate", y, {});
    // LabelledList returns only the box, so the label is found by name; RefillBitrates changes its
    // caption with the mode.
    lbBitrate = static_cast<TVUXLabel*>(FindComponent(u"lbBitrate"));
    // Must come before RefillBitrates, which uses btnOk.
    FinishLayout(y + RowHeight);

    jebopt::SelectText(cbFreqs, IntToStr(settings->SampleRate));
    cbChannels->SetItemIndex(settings->Channels == 1 ? 0 : 1);
    cbMode->SetItemIndex(settings->BitrateType == 1 ? 1 : 0);
    RefillBitrates();
    // RefillBitrates selects the first entry, so the stored value has to be chosen after it. If it
    // is not offered, the first entry is taken again.
    jebopt::SelectTextOrNone(cbBitrate, IntToStr(settings->BitrateValue));
    if (!cbBitrate->HasSelection() && cbBitrate->Count() > 0) cbBitrate->SetItemIndex(0);
    // Attached last, so the selections made above cannot start a refill through these handlers.
    cbFreqs->OnSelect = select;
    cbChannels->OnSelect = select;
    cbMode->OnSelect = select;
}

void TJEBWMAEncoderSettingsDialog::RefillBitrates() {
    const bool vbr = cbMode->ItemIndex() == 1;
    lbBitrate->SetCaption(vbr ? u"Quality (%):" : u"Value:");
    // The list was filled from Rates in order, so its position indexes the array; 44100 stands in
    // when nothing is selected.
    const Integer rate = cbFreqs->HasSelection() ? Rates[cbFreqs->ItemIndex()] : 44100;
    std::vector<UnicodeString> texts;
    // Position 0 is Mono and 1 is Stereo, so adding one gives the channel count.
    for (Cardinal b : WMAEncoderGetRates(rate, cbChannels->ItemIndex() + 1, vbr ? FlagsVBR : FlagsCBR))
        texts.push_back(IntToStr(Integer(b)));
    jebopt::SetItems(cbBitrate, texts);
    cbBitrate->SetItemIndex(texts.empty() ? -1 : 0);
    cbBitrate->SetEnabled(!texts.empty());
    // With no entry to pick, SaveSettings would store a bitrate of 0. Disabling OK prevents that,
    // for Return too, since OkOnReturn checks Enabled.
    btnOk->SetEnabled(!texts.empty());
}

void TJEBWMAEncoderSettingsDialog::SaveSettings() {
    auto* settings = static_cast<TJEBWMAEncoderSettings*>(settings_);
    settings->BitrateType = cbMode->ItemIndex() == 1 ? 1 : 0;
    // The entries were written by IntToStr, so parsing returns the same number.
    settings->BitrateValue = StrToIntDef(jebopt::SelectedText(cbBitrate), 0);
    if (cbFreqs->HasSelection()) settings->SampleRate = Rates[cbFreqs->ItemIndex()];
    settings->Channels = cbChannels->ItemIndex() + 1;
}

bool TJEBWMAEncoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBWMAEncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBWMAEncoderSettingsDialog)
