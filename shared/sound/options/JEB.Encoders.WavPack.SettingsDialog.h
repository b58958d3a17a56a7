#pragma once
// The WavPack encoder's settings: the format override group, lossless (with its compression) or
// hybrid (with its bitrate and the correction file), and the MD5 sum.

#include "shared/sound/JEB.Encoders.WavPack.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

#include "runtime/controls/VUX.Groups.h"

#include <memory>

class TJEBWavPackEncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBWavPackEncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBWavPackEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    TJEBFormatOverrideGroup& Group() { return *group_; }
    TVUXRadioBox* rbLossless = nullptr;
    TVUXRadioBox* rbHybrid = nullptr;
    TVUXPanel* pnLossless = nullptr;
    TVUXPanel* pnHybrid = nullptr;
    TVUXSlider* tbCompression = nullptr; // 0..3
    TVUXSlider* tbBitrate = nullptr;     // 24..2048 kbps
    TVUXCheckBox* cbCorrectionFile = nullptr;
    TVUXCheckBox* cbIncludeMD5 = nullptr;

    // The panel of the checked mode is enabled, the other not.
    void UpdatePanels();

protected:
    void SaveSettings() override;

private:
    void ModeClick(TObject*) { UpdatePanels(); }

    std::unique_ptr<TJEBFormatOverrideGroup> group_;
};
