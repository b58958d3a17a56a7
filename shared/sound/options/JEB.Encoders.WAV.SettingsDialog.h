/*
 * Declares a dialog that owns one override group and hands its saving over to it.
 */
#pragma once
// The WAVE encoder's settings: the format override group alone.

#include "shared/sound/JEB.Encoders.WAV.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

#include <memory>

class TJEBWaveEncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBWaveEncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBWaveEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    TJEBFormatOverrideGroup& Group() { return *group_; }

protected:
    void SaveSettings() override;

private:
    // Created in the constructor, so Group() is valid afterwards. The group's click handlers point
    // at this object, which the pointer keeps in place.
    std::unique_ptr<TJEBFormatOverrideGroup> group_;
};
