/*
 * Edits the FLAC encoder's format override and compression level. The constructor loads both from
 * the encoder's settings object, and SaveSettings writes the controls back into that same object.
 */
#include "shared/sound/options/JEB.Encoders.FLAC.SettingsDialog.h"

TJEBFLACEncoderSettingsDialog::TJEBFLACEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()) {
    SetCaption(u"Free Lossless Audio Codec");
    auto* settings = static_cast<TJEBFLACEncoderSettings*>(settings_);
    group_ = std::make_unique<TJEBFormatOverrideGroup>(this, this, Margin, Margin, DialogWidth - 2 * Margin,
                                                       TJEBFLACEncoder::Candidates());
    group_->Load(*settings);
    Integer bottom = 0;
    // The slider sits 8 pixels below the override group, so the group has to exist first. The call
    // also yields the bottom edge that FinishLayout needs.
    tbCompression =
        CaptionedSlider(this, u"tbCompression", Margin, group_->Bottom() + 8, DialogWidth - 2 * Margin, 0, 8,
                        1, {u"Least Compression", u"Most Compression"}, bottom);
    // Positions 0 to 8 are the stored levels themselves, so neither loading nor saving converts
    // them.
    tbCompression->SetPosition(settings->Compression);
    FinishLayout(bottom);
}

void TJEBFLACEncoderSettingsDialog::SaveSettings() {
    auto* settings = static_cast<TJEBFLACEncoderSettings*>(settings_);
    group_->Save(*settings);
    settings->Compression = tbCompression->Position();
}

bool TJEBFLACEncoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBFLACEncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBFLACEncoderSettingsDialog)
