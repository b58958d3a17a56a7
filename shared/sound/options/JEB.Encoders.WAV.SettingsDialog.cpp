/*
 * Wraps the override group in a dialog with no controls of its own beyond it: loaded in the
 * constructor, saved on OK.
 */
#include "shared/sound/options/JEB.Encoders.WAV.SettingsDialog.h"

TJEBWaveEncoderSettingsDialog::TJEBWaveEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()) {
    SetCaption(u"WAVE");
    group_ = std::make_unique<TJEBFormatOverrideGroup>(this, this, Margin, Margin, DialogWidth - 2 * Margin,
                                                       TJEBWaveEncoder::Candidates());
    // The group needs only the TJEBCustomWaveEncoderSettings part, so the cast stops there; the
    // encoder's settings must derive from that type or be it.
    group_->Load(*static_cast<TJEBCustomWaveEncoderSettings*>(settings_));
    FinishLayout(group_->Bottom());
}

void TJEBWaveEncoderSettingsDialog::SaveSettings() {
    group_->Save(*static_cast<TJEBCustomWaveEncoderSettings*>(settings_));
}

bool TJEBWaveEncoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBWaveEncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBWaveEncoderSettingsDialog)
