#pragma once
// The MIDI add-on's SoundFont settings window over the plug-in's dialog state: the font's name,
// file and description, the font setting with a "..." file choice, and OK, which makes the
// typed or chosen font the default of later MIDI streams. Closing it otherwise changes nothing.
//
// Threading: main thread only.

#include "shared/core/ZOLV.Plugins.Input.BASS.h"
#include "shared/sound/options/JEB.Options.Controls.h"

#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"

class TZOLVBASSMIDIPluginSettingsForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVBASSMIDIPluginSettingsForm, TVUXLocalizableForm)
public:
    TZOLVBASSMIDIPluginSettingsForm(HWND parentWindow, TZOLVBASSMIDIPlugin* plugin);

    UnicodeString GetLangSection() override { return u"BASSMIDISettings"; }
    void Dispatch(TMessage& message) override;
    // The labels from the state's font information.
    void RefreshLabels();
    // The "..." button: a file dialog, then the chosen font's details.
    void ChooseFile();
    // OK: the edit box's text becomes the SoundFont.
    void Apply();

    TZOLVBASSMIDIPluginSettingsDialog& State() { return state_; }
    TVUXCategory* Category = nullptr;
    TVUXLabel* lbFontName = nullptr;
    TVUXLabel* lbFileName = nullptr;
    TVUXEdit* edFont = nullptr;
    TVUXLabel* lbDescription = nullptr;
    TVUXButton* btnOk = nullptr;

private:
    void BrowseClick(TObject*) { ChooseFile(); }

    TZOLVBASSMIDIPluginSettingsDialog state_;
};

// Runs the window modally; true when OK closed it.
bool BASSMIDIPluginSettingsExecute(TZOLVBASSMIDIPlugin* plugin, HWND parentWindow);
