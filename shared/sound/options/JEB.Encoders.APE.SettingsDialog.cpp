/*
 * Edits the Monkey's Audio encoder's format override and compression level. The constructor copies
 * the settings into the controls and SaveSettings writes them back, translating between slider
 * positions and stored levels both ways.
 */
#include "shared/sound/options/JEB.Encoders.APE.SettingsDialog.h"

#include <algorithm>

TJEBAPEEncoderSettingsDialog::TJEBAPEEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()) {
    SetCaption(u"Monkey's Audio");
    auto* settings = static_cast<TJEBAPEEncoderSettings*>(settings_);
    group_ = std::make_unique<TJEBFormatOverrideGroup>(this, this, Margin, Margin, DialogWidth - 2 * Margin,
                                                       TJEBAPEEncoder::Candidates());
    group_->Load(*settings);
    Integer bottom = 0;
    tbCompression =
        CaptionedSlider(this, u"tbCompression", Margin, group_->Bottom() + 8, DialogWidth - 2 * Margin, 0, 4,
                        1, {u"Least Compression", u"Most Compression"}, bottom);
    // Level 3000 becomes position 2, and SaveSettings turns 2 back into 3000. Levels between the
    // steps round down, so 3500 also shows as 2 and is saved as 3000; the clamp keeps values
    // outside the range on the slider.
    tbCompression->SetPosition(std::clamp<Integer>(settings->Compression / 1000 - 1, 0, 4));
    FinishLayout(bottom);
}

void TJEBAPEEncoderSettingsDialog::SaveSettings() {
    auto* settings = static_cast<TJEBAPEEncoderSettings*>(settings_);
    group_->Save(*settings);
    settings->Compression = tbCompression->Position() * 1000 + 1000;
}

bool TJEBAPEEncoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBAPEEncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBAPEEncoderSettingsDialog)
