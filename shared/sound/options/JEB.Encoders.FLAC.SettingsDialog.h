/*
 * Declares a dialog that builds and loads its controls in the constructor and hands their values
 * back through SaveSettings.
 */
#pragma once
// The FLAC encoder's settings: the format override group and the compression level.

#include "shared/sound/JEB.Encoders.FLAC.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

#include <memory>

class TJEBFLACEncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBFLACEncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBFLACEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    // Valid once the constructor has run, as that is where group_ is created.
    TJEBFormatOverrideGroup& Group() { return *group_; }
    TVUXSlider* tbCompression = nullptr; // 0..8

protected:
    void SaveSettings() override;

private:
    std::unique_ptr<TJEBFormatOverrideGroup> group_;
};
