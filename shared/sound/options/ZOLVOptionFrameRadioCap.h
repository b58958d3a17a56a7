#pragma once
// The radio recording page of the options dialog: the encoder for re-encoded recordings with its
// settings, raw recording and the cue log, splitting by title, size or time, the destination
// folder and the file name template with its macros. The page edits a copy of the split
// parameters; saving hands everything to the current player's radio capture.
//
// Threading: main thread only.

#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"
#include "shared/sound/JEB.Player.RadioCapture.h"
#include "shared/sound/options/JEB.Options.Controls.h"

#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"

#include <functional>

class TJEBPlayer;

class TZOLVOptionsFrameRadioCap : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameRadioCap, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameRadioCap(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameRadioCap"; }
    void LoadConfig() override;
    void SaveConfig() override;

    // The spin edit follows the break type: its label, unit, range and the copy's value.
    void BreakTypeChanged();
    // The encoder's settings dialog, then its parameters' text again.
    void EncoderSettingsClick();
    // The folder picker; a chosen folder is stored with a trailing delimiter.
    void CapturePathClick();
    // Inserts a macro's caption at the template's cursor.
    void InsertMacro(const UnicodeString& macro);
    const TJEBRadioCaptureSplitParams& SplitCopy() const { return split_; }

    static constexpr const char16_t* Macros[6] = {u"%album%",       u"%artist%", u"%date%",
                                                  u"%stationname%", u"%time%",   u"%title%"};

    TVUXComboBox* cbEncoder = nullptr;
    TVUXEdit* edEncoderFormat = nullptr;
    TVUXCheckBox* CB65 = nullptr;
    TVUXCheckBox* CB67 = nullptr;
    TVUXGroupBox* GB9 = nullptr;
    TVUXComboBox* cbBreakType = nullptr;
    TVUXLabel* lbBreakType = nullptr;
    TVUXSpinEdit* seBreakType = nullptr;
    TVUXEdit* beCapturePath = nullptr;
    TVUXEdit* edRadioCapTemplate = nullptr;
    TVUXPopup* pmRadioCapLegend = nullptr;

    // The folder picker (the library's folder browser unless replaced): the current folder in,
    // the chosen one out (empty: cancelled).
    std::function<UnicodeString(const UnicodeString& folder)> ChooseFolder;

private:
    void EncoderSelect(TObject*);
    void BreakTypeSelect(TObject*);
    void SpinChange(TObject*);
    void ChangeClick(TObject*) { Modified(); }
    void EncoderButtonClick(TObject*) { EncoderSettingsClick(); }
    void PathButtonClick(TObject*) { CapturePathClick(); }
    void LegendButtonClick(TObject*);
    void MacroClick(TObject* sender);
    void UpdateEncoderFormat();
    TJEBCustomEncoder* SelectedEncoder();

    TJEBPlayer* player_;
    TJEBRadioCaptureSplitParams split_;
    bool loading_ = false;
};

// Adds the radio recording page to the options dialog as a sub-page.
void ZOLVRegisterOptionsFrameRadioCap(TZOLVCustomOptionsDialogFrames* frames);
