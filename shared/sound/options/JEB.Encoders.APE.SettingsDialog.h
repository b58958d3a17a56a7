#pragma once
// The Monkey's Audio encoder's settings: the format override group and the compression level
// (the slider's positions 0..4 are the levels 1000..5000).

#include "shared/sound/JEB.Encoders.APE.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

#include <memory>

class TJEBAPEEncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBAPEEncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBAPEEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    TJEBFormatOverrideGroup& Group() { return *group_; }
    TVUXSlider* tbCompression = nullptr;

protected:
    void SaveSettings() override;

private:
    std::unique_ptr<TJEBFormatOverrideGroup> group_;
};
