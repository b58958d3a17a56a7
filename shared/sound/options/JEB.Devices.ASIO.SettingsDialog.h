#pragma once
// The ASIO device's channel dialog: every output channel of the driver with its sample type,
// the selected ones ticked, the driver's own control panel, and OK (enabled while 1 to 8
// channels are ticked) that stores the ticked channels as the device's selection.
//
// Threading: main thread only.

#include "shared/sound/JEB.Devices.ASIO.h"
#include "shared/sound/options/JEB.Options.Controls.h"

#include "runtime/controls/VUX.ListView.h"

class TASIODeviceSettingsDialog : public TVUXLocalizableForm {
    ZOLV_CLASS(TASIODeviceSettingsDialog, TVUXLocalizableForm)
public:
    TASIODeviceSettingsDialog(HWND parentWindow, TJEBASIODevice* device);

    UnicodeString GetLangSection() override { return u"ASIODeviceSettingsDialog"; }
    void Dispatch(TMessage& message) override;
    // Loads the device's settings and lists the channels.
    void LoadChannels();
    // The ticked rows become the selection, which the device saves.
    void Apply();
    // How many rows are ticked; OK follows it.
    Integer CheckedCount();

    TVUXLabel* lbNote = nullptr;
    TVUXListView* lvChannels = nullptr;
    TVUXButton* btnSettings = nullptr;
    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCancel = nullptr;

private:
    void ChannelChecked(TObject*, TVUXListViewItem*) { UpdateOk(); }
    void SettingsClick(TObject*);
    void UpdateOk();

    TJEBASIODevice* device_;
};

// Shows the dialog for the device; true when OK saved a selection. A driver that cannot be made
// is reported in a message box and gives false.
bool ASIODeviceDialogExecute(TJEBASIODevice* device, HWND parentWindow);
