#pragma once
// A command-line encoder's settings: the preset, and either the format override group over the
// definition's generated formats or the choice of one entry of its format list.

#include "shared/sound/JEB.Encoders.CmdLine.h"
#include "shared/sound/options/JEB.Encoders.SettingsDialog.h"

#include "runtime/controls/VUX.Groups.h"

#include <memory>

class TJEBCmdLineEncoderSettingsDialog : public TJEBCustomEncoderSettingsDialog {
    ZOLV_CLASS(TJEBCmdLineEncoderSettingsDialog, TJEBCustomEncoderSettingsDialog)
public:
    TJEBCmdLineEncoderSettingsDialog(HWND parentWindow, TJEBCustomEncoder* encoder);

    TVUXComboBox* cbPresets = nullptr;
    // The generated kind's group (null for a list).
    TVUXGroupBox* cbChangeFormat = nullptr;
    TJEBFormatOverrideGroup* Group() { return group_.get(); }
    // The list kind's group: its caption's check box enables the choice of one format.
    TVUXGroupBox* gbFormatList = nullptr;
    TVUXComboBox* cbFormatList = nullptr;

protected:
    void SaveSettings() override;

private:
    TJEBCmdLineEncoder* encoder_;
    std::unique_ptr<TJEBFormatOverrideGroup> group_;
};
