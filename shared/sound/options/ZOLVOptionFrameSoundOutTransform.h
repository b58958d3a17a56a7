#pragma once
// The format conversion page of the options dialog: the resampling quality, channel mixing,
// anti-clipping and dither of the current player's stream, and the decoding library's tracker
// music settings (ramping, surround, playback mode).
//
// Threading: main thread only.

#include "shared/core/ZOLVOptionsDialogClasses.h"
#include "shared/sound/options/JEB.Options.Controls.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOutUtils.h"

class TJEBPlayer;

class TZOLVOptionsFrameSoundOutTransform : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameSoundOutTransform, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameSoundOutTransform(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsSoundOutTransformFrame"; }
    void LoadConfig() override;
    void SaveConfig() override;

    TVUXComboBox* cbRamping = nullptr;
    TVUXComboBox* cbSurround = nullptr;
    TVUXComboBox* cbModPBM = nullptr;
    TVUXSlider* tsResamplerQuality = nullptr; // 0..4
    TVUXCheckBox* CB1 = nullptr;              // advanced channel mixing
    TVUXCheckBox* CB2 = nullptr;              // anti-clipping
    TVUXCheckBox* CB3 = nullptr;              // dither
    TJEBSoundEffectsButton* B1 = nullptr;

private:
    void Changed(TObject*) { Modified(); }

    TJEBPlayer* player_;
};
