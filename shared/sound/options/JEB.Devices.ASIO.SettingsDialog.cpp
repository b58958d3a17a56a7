/*
 * Lets the user pick the output channels of an ASIO device and stores the choice in that device.
 * The constructor builds the controls and then fills the list from the driver, so a driver failure
 * surfaces as an exception while the dialog is being made. ASIODeviceDialogExecute turns that into
 * a message box; otherwise it shows the dialog and calls Apply only after OK. The device's
 * ChannelIndexes list is the shared state: it is read when the rows are loaded and rewritten by
 * Apply.
 */
#include "shared/sound/options/JEB.Devices.ASIO.SettingsDialog.h"

#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <memory>

namespace {
constexpr Integer kWidth = 420, kMargin = 12;
} // namespace

TASIODeviceSettingsDialog::TASIODeviceSettingsDialog(HWND parentWindow, TJEBASIODevice* device)
    : TVUXLocalizableForm(parentWindow, true), device_(device) {
    jebopt::PrepareDialog(this, u"ASIODeviceSettingsDialog");
    SetCaption(device->Name());
    lbNote =
        jebopt::Label(this, this, u"lbNote", u"Tick the output channels to play on (all of one sample type):",
                      kMargin, kMargin, kWidth - 2 * kMargin);
    lvChannels = jebopt::Make<TVUXListView>(this, this, u"lvChannels", kMargin, kMargin + 22,
                                            kWidth - 2 * kMargin, 220);
    lvChannels->OptionsView()->SetCheckBoxes(true);
    lvChannels->AddColumn(u"Channel", 200);
    // The two columns take 200 and 192 of the list's 396 pixels, which leaves 4 spare.
    lvChannels->AddColumn(u"Format", kWidth - 2 * kMargin - 204);
    lvChannels->OnCheck = TVUXListViewSelectItemEvent(this, &TASIODeviceSettingsDialog::ChannelChecked);
    const Integer top = lvChannels->Top() + lvChannels->Height() + kMargin;
    btnSettings = jebopt::Button(this, this, u"btnSettings", u"Driver Settings...", kMargin, top, 130);
    btnSettings->OnClick = TNotifyEvent(this, &TASIODeviceSettingsDialog::SettingsClick);
    // The right-hand buttons are placed from the edge inwards: Cancel at 420 - 12 - 96 = 312, then
    // OK at 312 - 8 - 96 = 208.
    btnCancel = jebopt::Button(this, this, u"btnCancel", acLangButtonCancel, kWidth - kMargin - 96, top, 96,
                               25, mrCancel);
    btnOk =
        jebopt::Button(this, this, u"btnOk", acLangButtonOK, btnCancel->Left() - 8 - 96, top, 96, 25, mrOk);
    btnOk->SetDefault(true);
    SetClientSize(kWidth, top + 25 + kMargin);
    // This has to stay last: loading ends in UpdateOk, which uses both the list and the OK button.
    LoadChannels();
}

void TASIODeviceSettingsDialog::Dispatch(TMessage& message) {
    // Return gets the first look at each message; whatever OkOnReturn does not handle goes on to
    // the form.
    if (!jebopt::OkOnReturn(message, btnOk)) TVUXLocalizableForm::Dispatch(message);
}

void TASIODeviceSettingsDialog::LoadChannels() {
    // The settings are loaded before the selection is read, so that the ticks show the stored
    // channels.
    device_->LoadSettings();
    IJEBASIODriver* driver = device_->GetDriver();
    const std::vector<Integer>& selected = device_->ChannelIndexes().Items;
    lvChannels->BeginUpdate();
    lvChannels->Clear();
    for (Integer i = 0; i < driver->OutputChannelCount(); ++i) {
        const TJEBASIOChannelInfo info = driver->GetChannelInfo(i);
        TVUXListViewItem* item = lvChannels->Add({info.Name, info.FormatText()});
        // The tag holds the driver's channel index, and Apply reads that instead of the row
        // number.
        item->Tag = i;
        item->SetChecked(std::find(selected.begin(), selected.end(), i) != selected.end());
    }
    lvChannels->EndUpdate();
    UpdateOk();
}

Integer TASIODeviceSettingsDialog::CheckedCount() {
    Integer n = 0;
    for (Integer i = 0; i < lvChannels->GetCount(); ++i)
        if (lvChannels->Items()->GetItem(i)->Checked()) ++n;
    return n;
}

void TASIODeviceSettingsDialog::UpdateOk() {
    const Integer n = CheckedCount();
    // With no row ticked, or more than MaxChannels, OK is disabled, so such a selection cannot be
    // confirmed with the button.
    btnOk->SetEnabled(n >= 1 && n <= TJEBASIODevice::MaxChannels);
}

void TASIODeviceSettingsDialog::Apply() {
    // This is a reference to the device's own list, so clearing and refilling it changes the
    // device at once; SaveSettings then stores the result. The indexes come out in row order.
    std::vector<Integer>& selection = device_->ChannelIndexes().Items;
    selection.clear();
    for (Integer i = 0; i < lvChannels->GetCount(); ++i)
        if (TVUXListViewItem* item = lvChannels->Items()->GetItem(i); item->Checked())
            selection.push_back(item->Tag);
    device_->SaveSettings();
}

void TASIODeviceSettingsDialog::SettingsClick(TObject*) {
    device_->GetDriver()->ControlPanel();
}

bool ASIODeviceDialogExecute(TJEBASIODevice* device, HWND parentWindow) {
    std::unique_ptr<TASIODeviceSettingsDialog> dialog;
    try {
        // Only construction is guarded, since that is where the driver is first asked for. When it
        // throws, the dialog pointer is still empty and nothing is shown.
        dialog.reset(rtl::New<TASIODeviceSettingsDialog>(parentWindow, device));
    } catch (const Exception& e) {
        MessageBoxW(parentWindow, e.Message().c_str(), device->Name().c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    if (dialog->ShowModal() != mrOk) return false;
    dialog->Apply();
    return true;
}

bool TJEBASIODevice::DialogExecute(HWND parentWindow) {
    return ASIODeviceDialogExecute(this, parentWindow);
}

ZOLV_CLASS_IMPL(TASIODeviceSettingsDialog)
