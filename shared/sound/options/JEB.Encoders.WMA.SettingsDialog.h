#pragma once
// The WMA encoder's settings: sample rate, channels, CBR or VBR, and the bitrate (or quality)
// among those the add-on offers for that choice. OK is enabled only while it offers some.

#include "shared/sound/JEB.Encoders.WMA.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

class TJEBWMAEncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBWMAEncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBWMAEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    static constexpr Integer Rates[9] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
    static constexpr Cardinal FlagsCBR = 0x2000;
    static constexpr Cardinal FlagsVBR = 0x12000;

    TVUXComboBox* cbFreqs = nullptr;
    TVUXComboBox* cbChannels = nullptr;
    TVUXComboBox* cbMode = nullptr;
    TVUXComboBox* cbBitrate = nullptr;
    TVUXLabel* lbBitrate = nullptr;

    // The add-on's bitrates for the chosen rate, channels and mode; the first selected.
    void RefillBitrates();

protected:
    void SaveSettings() override;

private:
    void ChoiceSelect(TObject*) { RefillBitrates(); }
};
