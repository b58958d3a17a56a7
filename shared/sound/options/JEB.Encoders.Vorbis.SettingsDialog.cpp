/*
 * Shows the override group with a quality slider under it and writes both back on OK. The
 * encoder's ExecuteOptionsDialog opens it through the shared template, which has the encoder
 * refill its format list after OK.
 */
#include "shared/sound/options/JEB.Encoders.Vorbis.SettingsDialog.h"

TJEBVorbisEncoderSettingsDialog::TJEBVorbisEncoderSettingsDialog(HWND parentWindow,
                                                                 TJEBCustomEncoder* encoder)
    : TJEBCustomEncoderSettingsDialog(parentWindow, encoder->GetSettings()) {
    SetCaption(u"OGG Vorbis");
    // The cast is unchecked, so the encoder passed in must carry TJEBVorbisEncoderSettings.
    auto* settings = static_cast<TJEBVorbisEncoderSettings*>(settings_);
    group_ = std::make_unique<TJEBFormatOverrideGroup>(this, this, Margin, Margin, DialogWidth - 2 * Margin,
                                                       TJEBVorbisEncoder::Candidates());
    group_->Load(*settings);
    Integer bottom = 0;
    // The captions show a tenth of the position: 5 stands under the middle, at position 50.
    tbQuality = CaptionedSlider(this, u"tbQuality", Margin, group_->Bottom() + 8, DialogWidth - 2 * Margin, 0,
                                100, 10, {u"0", u"5", u"10"}, bottom);
    // jebopt::Slider leaves the default one below the minimum, here -1; this brings it into the
    // range.
    tbQuality->Options()->SetValueDefault(50);
    tbQuality->SetPosition(settings->Quality);
    jebopt::Label(this, this, u"lbBestCompression", u"Best Compression", Margin, bottom, 150);
    jebopt::Label(this, this, u"lbBestQuality", u"Best Quality", DialogWidth - Margin - 150, bottom, 150)
        ->SetAlignment(taRightJustify);
    // The two texts start at bottom and are 16 high, so the content ends there.
    FinishLayout(bottom + 16);
}

void TJEBVorbisEncoderSettingsDialog::SaveSettings() {
    auto* settings = static_cast<TJEBVorbisEncoderSettings*>(settings_);
    group_->Save(*settings);
    settings->Quality = tbQuality->Position();
}

bool TJEBVorbisEncoder::ExecuteOptionsDialog(HWND parentWindow) {
    return EncoderSettingsDialogExecute<TJEBVorbisEncoderSettingsDialog>(this, parentWindow);
}

ZOLV_CLASS_IMPL(TJEBVorbisEncoderSettingsDialog)
