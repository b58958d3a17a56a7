#pragma once
// The playlist-behaviour page of the options dialog: single-playlist mode (asked for before it
// is turned on), what is saved, prompts and confirmations, and the playlists' scroll speeds.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

#include <functional>

class TZOLVOptionsFramePlaylistBehavior : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFramePlaylistBehavior, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFramePlaylistBehavior(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFramePlaylistBehavior"; }
    void SaveConfig() override;
    void LangChange() override;

    TVUXCategory* C1 = nullptr;
    TVUXCheckBox* CB57 = nullptr;
    TVUXCheckBox* CB4 = nullptr;
    TVUXCheckBox* CB31 = nullptr;
    TVUXCheckBox* CB3 = nullptr;
    TVUXCheckBox* CB8 = nullptr;
    TVUXCheckBox* CB2 = nullptr;
    TVUXCheckBox* CB46 = nullptr;
    TVUXCheckBox* CB1 = nullptr;
    TVUXCheckBox* CB56 = nullptr;
    TVUXLabel* L17 = nullptr;
    TVUXSpinEdit* seScrollCustom = nullptr;
    TVUXLabel* L18 = nullptr;
    TVUXSpinEdit* seScrollAlt = nullptr;
    TVUXLabel* L19 = nullptr;
    TVUXSpinEdit* seScrollCtrl = nullptr;

    // The warning before single-playlist mode goes on (OK/Cancel, Cancel the default): true on OK.
    std::function<bool(const UnicodeString& caption, const UnicodeString& text)> ConfirmSinglePlaylistMode;

protected:
    void DoLoadConfig() override;
    bool DoControlChanged(TObject* sender) override;
};
