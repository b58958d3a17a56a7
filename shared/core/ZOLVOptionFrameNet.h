#pragma once
// The network page of the options dialog: the connection settings of the foundation library
// (time-out, connection mode, proxy) and the decoder's network settings (buffer, user agent).
// The page changes these objects in memory only; their owners write them to the configuration
// (the proxy password through the connection settings' protected store). The password edit
// shows only placeholder characters.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"

class TZOLVOptionsFrameNet : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameNet, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameNet(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameNet"; }
    void LoadConfig() override;
    void SaveConfig() override;

    // The proxy labels and edits follow CB3; the page is modified.
    void CB3Click(TObject* sender);
    void DoModified(TObject* sender) { Modified(); }

    TVUXCategory* C21 = nullptr;
    TVUXLabel* L79 = nullptr;
    TVUXLabel* L81 = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXSpinEdit* seTimeOut = nullptr;
    TVUXSpinEdit* seNetBufferSize = nullptr;
    TVUXComboBox* edUserAgent = nullptr;
    TVUXGroupBox* GB1 = nullptr;
    TVUXRadioBox* CB1 = nullptr;
    TVUXRadioBox* CB2 = nullptr;
    TVUXRadioBox* CB3 = nullptr;
    TVUXEdit* eProxyServer = nullptr;
    TVUXEdit* eProxyPort = nullptr;
    TVUXEdit* eProxyUser = nullptr;
    TVUXEdit* eProxyPass = nullptr;
    TVUXLabel* L106 = nullptr;
    TVUXLabel* L107 = nullptr;
    TVUXLabel* L108 = nullptr;
    TVUXLabel* L98 = nullptr;
};

void ZOLVRegisterOptionsFrameNet(TZOLVCustomOptionsDialogFrames* frames, bool isChild);
