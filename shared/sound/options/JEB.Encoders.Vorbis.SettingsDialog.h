#pragma once
// The Ogg Vorbis encoder's settings: the sample rate and channel overrides (the samples are
// always float) and the quality 0..100.

#include "shared/sound/JEB.Encoders.Vorbis.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

#include <memory>

class TJEBVorbisEncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBVorbisEncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBVorbisEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    TJEBFormatOverrideGroup& Group() { return *group_; }
    TVUXSlider* tbQuality = nullptr;

protected:
    void SaveSettings() override;

private:
    std::unique_ptr<TJEBFormatOverrideGroup> group_;
};
