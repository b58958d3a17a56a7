#pragma once
// The adding-files page of the options dialog: where opened, dropped and handed-over files go,
// and whether playback starts after them.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFrameAddFiles : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameAddFiles, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameAddFiles(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameAddFiles"; }
    void SaveConfig() override;
    void LangChange() override;

    TVUXCategory* C1 = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXComboBox* cbOpenFilesCommon = nullptr;
    TVUXCheckBox* CB6 = nullptr;
    TVUXCheckBox* CB9 = nullptr;
    TVUXCheckBox* CB15 = nullptr;
    TZOLVOptionsRadioGroup* RG4 = nullptr; // 0 at the point, 1 bottom, 2 top, 3 random
    TVUXCheckBox* CB1 = nullptr;
    TVUXCheckBox* CB59 = nullptr;
    TVUXLabel* L2 = nullptr;
    TVUXComboBox* cbOpenFromApps = nullptr;
    TVUXCheckBox* CB47 = nullptr;
    TVUXCheckBox* CB19 = nullptr;
    // On the page and bound to nothing.
    TVUXCheckBox* CB2 = nullptr;

protected:
    void DoLoadConfig() override;
};
