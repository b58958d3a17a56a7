/*
 * Shows and edits the output settings of the current player. The device box leads: the helpers for
 * rate, format and channels are built on the device helper, so a new device or a confirmed device
 * dialog reloads their lists. LoadConfig fills the device first and the dependent boxes after it,
 * and SaveConfig passes the four values on together. A one-second timer refreshes the information
 * text independently of the settings.
 */
#include "shared/sound/options/ZOLVOptionFrameSoundOut.h"

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"

#include <algorithm>

namespace {
constexpr Integer kLeft = 16, kLabelWidth = 130, kBoxWidth = 300;
// One slider step stands for 5 MB, so positions 0 to 50 cover 0 to 250 MB.
constexpr Integer kCacheStepMB = 5;
} // namespace

TZOLVOptionsFrameSoundOut::TZOLVOptionsFrameSoundOut(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner), player_(SoundOutGetCurrentPlayer()) {
    SetName(u"OptionsSoundOutFrame");
    SetCaption(u"Sound Output");
    const Integer boxLeft = kLeft + kLabelWidth;
    Integer y = 16;
    jebopt::Label(this, this, u"lbDevice", u"Output device:", kLeft, y + 3, kLabelWidth);
    // In place of the designed spacer cbDeviceHost.
    cbDevice = jebopt::Make<TJEBDeviceComboBox>(this, this, u"cbDevice", boxLeft, y, kBoxWidth, 22);
    TVUXEditButton* edit = cbDevice->Buttons()->Add(u"..");
    edit->SetHint(u"Device settings");
    edit->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameSoundOut::EditButtonClick);
    cbDevice->OnSelect = TNotifyEvent(this, &TZOLVOptionsFrameSoundOut::DeviceSelect);
    y += 26;
    lbWarning = jebopt::Label(
        this, this, u"lbWarning",
        LangGet(u"MSG", u"142", u"Exclusive mode: other programs cannot play sound while this device plays."),
        boxLeft, y, kBoxWidth);
    lbWarning->Font()->SetColor(clMaroon);
    // Stays hidden until UpdateSettingsButton finds a selected device with the exclusive
    // attribute.
    lbWarning->SetVisible(false);
    y += 24;

    const TNotifyEvent paramSelect(this, &TZOLVOptionsFrameSoundOut::ParamSelect);
    // Captures y by reference, so each call places one row and moves the next one down by 28
    // pixels; the order of the calls is the order on the page.
    auto param = [&](const UnicodeString& label, const UnicodeString& caption, const UnicodeString& name) {
        jebopt::Label(this, this, label, caption, kLeft, y + 3, kLabelWidth);
        TVUXComboBox* box = jebopt::ListBox(this, this, name, boxLeft, y, kBoxWidth);
        box->OnSelect = paramSelect;
        y += 28;
        return box;
    };
    cbFreq = param(u"lbFreq", u"Sample rate:", u"cbFreq");
    cbBitDepths = param(u"lbBitDepths", u"Sample format:", u"cbBitDepths");
    cbChannelMode = param(u"lbChannelMode", u"Channels:", u"cbChannelMode");
    // The device helper has to exist first, because the other three receive a pointer to it.
    devices_ = std::make_unique<TJEBSettingsDevicesComboboxHelper>(cbDevice);
    devices_->OnValidate = TNotifyEvent(this, &TZOLVOptionsFrameSoundOut::DevicesValidated);
    rates_ = std::make_unique<TJEBSettingsSampleRateComboboxHelper>(cbFreq, devices_.get());
    formats_ = std::make_unique<TJEBSettingsSampleFormatComboboxHelper>(cbBitDepths, devices_.get());
    channels_ = std::make_unique<TJEBSettingsChannelsComboboxHelper>(cbChannelMode, devices_.get());
    y += 8;

    jebopt::Label(this, this, u"lbCache", u"Read-ahead cache:", kLeft, y + 4, kLabelWidth);
    tsCache = jebopt::Slider(this, this, u"tsCache", boxLeft, y, kBoxWidth - 70, 0, 50);
    tsCache->Options()->SetValueDefault(0);
    tsCache->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameSoundOut::CacheChange);
    lbCacheSize =
        jebopt::Label(this, this, u"lbCacheSize", CacheText(0), boxLeft + kBoxWidth - 64, y + 4, 64);
    y += 32;
    CB2 = jebopt::Check(this, this, u"CB2", u"Logarithmic volume control", kLeft, y, kLabelWidth + kBoxWidth);
    CB2->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameSoundOut::ChangeClick);
    y += 32;
    lbInfo = jebopt::Make<TVUXLabel>(this, this, u"lbInfo", kLeft, y, kLabelWidth + kBoxWidth, 70);
    lbInfo->Style()->SetWordWrap(true);
    y += 78;
    B1 = jebopt::Make<TJEBSoundEffectsButton>(this, this, u"B1", kLeft, y, 150, 25);
    B1->UpdateVisible();
    // Started last, since every tick writes to lbInfo, which must exist by then.
    timer_ =
        std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVOptionsFrameSoundOut::TimerTick), 1000, true);
}

TZOLVOptionsFrameSoundOut::~TZOLVOptionsFrameSoundOut() {
    // The timer goes first so that no tick can reach a page that is being taken apart.
    timer_.reset();
    // The helpers let go of the boxes before the boxes go.
    channels_.reset();
    formats_.reset();
    rates_.reset();
    // Released after the three parameter helpers, which were built with a pointer to it.
    devices_.reset();
}

Integer TZOLVOptionsFrameSoundOut::CachePosition(Integer megabytes) {
    // Sizes of 1 to 4 MB would divide down to 0 and look like no cache, so they show as position
    // 1. Otherwise 12 MB gives position 2, 400 MB is held at 50, and a negative size ends at 0.
    if (megabytes > 0 && megabytes < kCacheStepMB) return 1;
    return std::clamp<Integer>(megabytes / kCacheStepMB, 0, 50);
}

UnicodeString TZOLVOptionsFrameSoundOut::CacheText(Integer position) {
    return position == 0 ? UnicodeString(u" - ") : IntToStr(position * kCacheStepMB) + u" MB";
}

UnicodeString TZOLVOptionsFrameSoundOut::InfoText() const {
    TJEBDevice* device = player_->Device();
    const UnicodeString name =
        TJEBDeviceHelper::GetDisplayName(device ? device->Name() : player_->DeviceParams().DeviceName);
    return name + u"\r\n" + u"Engine: " + SizeFormat(SoundOutBufferAllocation.load(), false) + u"\r\n" +
           u"Input: " + player_->StreamInfo().GetFormatInput() + u"\r\n" + u"Output: " +
           player_->StreamInfo().GetFormatOutput() + u"\r\n";
}

void TZOLVOptionsFrameSoundOut::LoadConfig() {
    const TJEBDeviceParams& params = player_->DeviceParams();
    // The device is selected before the other values, because their helpers work from the device
    // helper's selection.
    devices_->SetValue(params.DeviceName);
    channels_->SetValueAsInteger(params.Channels);
    formats_->SetValueAsInteger(params.SampleFormat);
    rates_->SetValueAsInteger(params.SampleRate);
    tsCache->SetPosition(CachePosition(player_->Settings().FileCacheSizeInMB()));
    CB2->SetChecked(player_->VolumeSettings().Method() == ovmLogarithmic);
    UpdateSettingsButton();
    lbInfo->SetCaption(InfoText());
    // Set directly, so the text is right even if setting the slider's position raised no change
    // event.
    lbCacheSize->SetCaption(CacheText(tsCache->Position()));
}

void TZOLVOptionsFrameSoundOut::SaveConfig() {
    // The parameters are handed over as a complete set or not at all. If one box has no selection
    // the player keeps its present device settings, while the cache size and volume method below
    // are still saved.
    if (cbDevice->HasSelection() && cbFreq->HasSelection() && cbBitDepths->HasSelection() &&
        cbChannelMode->HasSelection()) {
        TJEBDeviceParams params;
        params.Channels = TJEBChannelsMode(channels_->GetValueAsInteger());
        params.DeviceName = devices_->GetValue();
        params.SampleFormat = TJEBSampleFormat(formats_->GetValueAsInteger());
        params.SampleRate = rates_->GetValueAsInteger();
        // The player takes them only when they differ and then reopens its output.
        player_->SetDeviceParams(params);
    }
    // Saving rounds to the slider's steps: a loaded 12 MB is written back as 10, and 3 MB as 5.
    player_->Settings().SetFileCacheSizeInMB(tsCache->Position() * kCacheStepMB);
    player_->VolumeSettings().SetMethod(CB2->GetChecked() ? ovmLogarithmic : ovmLinear);
}

void TZOLVOptionsFrameSoundOut::DeviceSelect(TObject*) {
    // Another device can offer other values, so the lists are rebuilt here; ParamSelect keeps the
    // device and only validates them.
    rates_->Reload();
    formats_->Reload();
    channels_->Reload();
    UpdateSettingsButton();
    Modified();
}

void TZOLVOptionsFrameSoundOut::ParamSelect(TObject*) {
    rates_->Validate();
    formats_->Validate();
    channels_->Validate();
    Modified();
}

void TZOLVOptionsFrameSoundOut::CacheChange(TObject*) {
    lbCacheSize->SetCaption(CacheText(tsCache->Position()));
    Modified();
}

void TZOLVOptionsFrameSoundOut::UpdateSettingsButton() {
    TJEBDevice* device = devices_->GetSelectedDevice();
    // The count check protects the access to item 0, the button added in the constructor. It stays
    // enabled without a device, so a click can still validate the list and look for the device
    // again.
    if (cbDevice->Buttons()->Count() > 0)
        cbDevice->Buttons()->GetItem(0)->SetEnabled(device == nullptr || device->DialogAvailable());
    lbWarning->SetVisible(device != nullptr && device->GetAttributes().Contains(sodaExclusive));
}

void TZOLVOptionsFrameSoundOut::DeviceSettingsClick() {
    // The device is fetched only after validation and never carried across it, so the pointer
    // reflects the validated list.
    devices_->Validate();
    UpdateSettingsButton();
    TJEBDevice* device = devices_->GetSelectedDevice();
    // No device, or a dialog that returns false, ends here with the parameter boxes and the
    // modified state untouched.
    if (!device || !device->DialogExecute(Handle())) return;
    rates_->Reload();
    formats_->Reload();
    channels_->Reload();
    Modified();
}

ZOLV_CLASS_IMPL(TZOLVOptionsFrameSoundOut)

void ZOLVRegisterOptionsFrameSoundOut(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameSoundOut>(), false);
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameSoundOutTransform>(), true);
}
