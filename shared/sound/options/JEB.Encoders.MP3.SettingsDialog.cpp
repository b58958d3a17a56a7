/*
 * Edits the LAME encoder's bitrate mode, bitrate or quality, and channel mode. Bitrate and quality
 * share one row: both boxes exist all the time, and UpdateMode shows the one that fits the
 * selected mode and renames the label. SaveSettings stores both values whatever the mode, so the
 * hidden one is kept as well.
 */
#include "shared/sound/options/JEB.Encoders.MP3.SettingsDialog.h"

#include "platform/vcl/Colors.h"

#include <algorithm>

TJEBMP3EncoderSettingsDialog::TJEBMP3EncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()) {
    SetCaption(u"LAME MP3");
    const auto* settings = static_cast<const TJEBMP3EncoderSettings*>(settings_);
    Integer y = Margin;
    cbBitrateMode =
        LabelledList(u"lbBitrateMode", u"Bitrate Mode:", u"cbBitrateMode", y,
                     {BitrateModeToName(lbmVBR), BitrateModeToName(lbmABR), BitrateModeToName(lbmCBR)});
    // The mode's value serves directly as the row number, so the rows above must follow the order
    // of the enumeration. UpdateMode and SaveSettings rely on the same match.
    cbBitrateMode->SetItemIndex(settings->BitrateMode);
    cbBitrateMode->OnSelect = TNotifyEvent(this, &TJEBMP3EncoderSettingsDialog::ModeSelect);
    y += RowHeight;
    std::vector<UnicodeString> bitrates;
    for (Integer b : Bitrates)
        bitrates.push_back(IntToStr(b) + u" kbps");
    cbBitrate = LabelledList(u"lbBitrate", u"Bitrate:", u"cbBitrate", y, bitrates);
    // LabelledList returns only the box, so the label is looked up by name; UpdateMode needs it to
    // change the caption.
    lbBitrate = static_cast<TVUXLabel*>(FindComponent(u"lbBitrate"));
    // The lookup goes by text, so it must be built exactly like the rows: 192 is searched as "192
    // kbps".
    jebopt::SelectTextOrNone(cbBitrate, IntToStr(Integer(settings->Bitrate)) + u" kbps");
    // The quality box takes the bitrate box's place.
    cbQuality =
        jebopt::ListBox(this, this, u"cbQuality", cbBitrate->Left(), y, cbBitrate->Width(),
                        std::vector<UnicodeString>(std::begin(LameQualityStr), std::end(LameQualityStr)));
    // A stored quality of 12 shows as 9, and saving then stores 9.
    cbQuality->SetItemIndex(std::clamp<Integer>(settings->Quality, 0, 9));
    y += RowHeight;
    cbChannelsMode = LabelledList(
        u"lbChannelsMode", u"Channels Mode:", u"cbChannelsMode", y,
        {ChannelsModeToName(lcmStereo), ChannelsModeToName(lcmJointStereo), ChannelsModeToName(lcmMono)});
    cbChannelsMode->SetItemIndex(settings->ChannelsMode);
    y += RowHeight;
    lbVersion = jebopt::Label(this, this, u"lbVersion", u"Lame " + GetLameVersion(), Margin, y + 3,
                              DialogWidth - 2 * Margin);
    lbVersion->Font()->SetColor(clGray);
    // Called once all boxes exist, so that the first display already matches the loaded mode.
    UpdateMode();
    FinishLayout(y + 20);
}

void TJEBMP3EncoderSettingsDialog::UpdateMode() {
    const bool vbr = cbBitrateMode->ItemIndex() == lbmVBR;
    cbQuality->SetVisible(vbr);
    cbBitrate->SetVisible(!vbr);
    if (lbBitrate) lbBitrate->SetCaption(vbr ? u"Quality:" : u"Bitrate:");
}

void TJEBMP3EncoderSettingsDialog::SaveSettings() {
    auto* settings = static_cast<TJEBMP3EncoderSettings*>(settings_);
    if (cbBitrateMode->HasSelection()) settings->BitrateMode = TLameBitrateMode(cbBitrateMode->ItemIndex());
    // A bitrate not in the list stays as it was unless one is chosen.
    if (cbBitrate->HasSelection()) settings->Bitrate = Cardinal(Bitrates[cbBitrate->ItemIndex()]);
    if (cbQuality->HasSelection()) settings->Quality = cbQuality->ItemIndex();
    if (cbChannelsMode->HasSelection())
        settings->ChannelsMode = TLameChannelsMode(cbChannelsMode->ItemIndex());
}

bool TJEBMP3Encoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBMP3EncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBMP3EncoderSettingsDialog)
