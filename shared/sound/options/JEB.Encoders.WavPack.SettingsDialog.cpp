/*
 * Combines the override group with two mode panels, lossless and hybrid, of which only the one
 * under the checked radio box can be used. The constructor stacks everything by a running y, loads
 * the settings and then sets the panels' state. A click on either radio box runs UpdatePanels
 * again. On OK the controls of both panels are saved.
 */
#include "shared/sound/options/JEB.Encoders.WavPack.SettingsDialog.h"

namespace {
// Passes the state to the panel and its direct children, not deeper. The slider, its captions and
// the check box are all direct children of their panel.
void EnablePanel(TVUXPanel* panel, bool enabled) {
    panel->SetEnabled(enabled);
    for (Integer i = 0; i < panel->ControlCount(); ++i)
        panel->Controls(i)->SetEnabled(enabled);
}
} // namespace

TJEBWavPackEncoderSettingsDialog::TJEBWavPackEncoderSettingsDialog(HWND parentWindow,
                                                                   TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()) {
    SetCaption(u"WavPack");
    auto* settings = static_cast<TJEBWavPackEncoderSettings*>(settings_);
    const Integer width = DialogWidth - 2 * Margin;
    group_ = std::make_unique<TJEBFormatOverrideGroup>(this, this, Margin, Margin, width,
                                                       TJEBWavPackEncoder::Candidates());
    group_->Load(*settings);
    Integer y = group_->Bottom() + 8;

    const TNotifyEvent modeClick(this, &TJEBWavPackEncoderSettingsDialog::ModeClick);
    rbLossless = jebopt::Radio(this, this, u"rbLossless", u"Lossless", Margin, y, width);
    rbLossless->OnClick = modeClick;
    y += 24;
    // The slider and its captions take 24 + 2 + 16 = 42 pixels, which fits the 44 of the panel;
    // the step of 48 below leaves a gap of 4.
    pnLossless = jebopt::Make<TVUXPanel>(this, this, u"pnLossless", Margin + 16, y, width - 16, 44);
    Integer bottom = 0;
    // Positions inside a panel count from the panel's corner, so bottom is no position in the
    // dialog and y advances by fixed steps.
    tbCompression = CaptionedSlider(pnLossless, u"tbCompression", 0, 0, width - 16, 0, 3, 1,
                                    {u"Fast", u"Normal", u"High", u"Very High"}, bottom);
    tbCompression->SetPosition(settings->Compression);
    y += 48;

    rbHybrid = jebopt::Radio(this, this, u"rbHybrid", u"Hybrid", Margin, y, width);
    rbHybrid->OnClick = modeClick;
    y += 24;
    pnHybrid = jebopt::Make<TVUXPanel>(this, this, u"pnHybrid", Margin + 16, y, width - 16, 68);
    tbBitrate = CaptionedSlider(pnHybrid, u"tbBitrate", 0, 0, width - 16, 24, 2048, 128,
                                {u"Fast", u"Very High"}, bottom);
    tbBitrate->SetPosition(settings->GetBitrate());
    // At bottom + 4 = 46 and 20 high, the box ends at 66, inside the panel's 68.
    cbCorrectionFile =
        jebopt::Check(this, pnHybrid, u"cbCorrectionFile", u"Correction file", 0, bottom + 4, width - 16);
    cbCorrectionFile->SetChecked(settings->CorrectionFile);
    y += 72;

    cbIncludeMD5 = jebopt::Check(this, this, u"cbIncludeMD5", u"include md5", Margin, y, width);
    cbIncludeMD5->SetChecked(settings->IncludeMD5);
    (settings->Mode == wpmLossless ? rbLossless : rbHybrid)->SetChecked(true);
    // Reads the radio boxes, so it must follow the line that checks one, and it reaches only
    // children that exist by now.
    UpdatePanels();
    FinishLayout(y + 24);
}

void TJEBWavPackEncoderSettingsDialog::UpdatePanels() {
    EnablePanel(pnLossless, rbLossless->GetChecked());
    EnablePanel(pnHybrid, rbHybrid->GetChecked());
}

// The disabled panel's values are saved as well, so a later change of mode finds them again.
void TJEBWavPackEncoderSettingsDialog::SaveSettings() {
    auto* settings = static_cast<TJEBWavPackEncoderSettings*>(settings_);
    group_->Save(*settings);
    // Anything other than a checked Lossless counts as hybrid, matching the constructor, which
    // checks Hybrid for any mode but wpmLossless.
    settings->Mode = rbLossless->GetChecked() ? wpmLossless : wpmHybrid;
    settings->Compression = tbCompression->Position();
    settings->SetBitrate(tbBitrate->Position());
    settings->CorrectionFile = cbCorrectionFile->GetChecked();
    settings->IncludeMD5 = cbIncludeMD5->GetChecked();
}

bool TJEBWavPackEncoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBWavPackEncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBWavPackEncoderSettingsDialog)
