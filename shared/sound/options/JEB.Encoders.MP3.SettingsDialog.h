#pragma once
// The MP3 encoder's settings: bitrate mode, bitrate (or, for VBR, the quality), channels mode,
// and the library's version.

#include "shared/sound/JEB.Encoders.MP3.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

class TJEBMP3EncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBMP3EncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBMP3EncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    static constexpr Integer Bitrates[17] = {8,  16,  24,  32,  40,  48,  56,  64, 80,
                                             96, 112, 128, 160, 192, 224, 256, 320};

    TVUXComboBox* cbBitrateMode = nullptr;
    TVUXComboBox* cbBitrate = nullptr;
    TVUXComboBox* cbQuality = nullptr;
    TVUXComboBox* cbChannelsMode = nullptr;
    TVUXLabel* lbBitrate = nullptr;
    TVUXLabel* lbVersion = nullptr;

    // The quality box shows instead of the bitrate box while VBR is selected.
    void UpdateMode();

protected:
    void SaveSettings() override;

private:
    void ModeSelect(TObject*) { UpdateMode(); }
};
