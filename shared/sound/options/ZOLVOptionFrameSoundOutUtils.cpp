/*
 * Fills the sound output page's combo boxes late and translates between stored values, shown texts
 * and list rows. A helper starts dirty, when SetValue puts a single row in the box; dropping the
 * list down or calling Validate swaps that row for the real list. Filling a parameter box first
 * validates the device box, because its rows depend on the selected device's formats. Subclasses
 * supply the rows and the conversions, while the base class keeps the dirty state and the order of
 * a refill.
 */
#include "shared/sound/options/ZOLVOptionFrameSoundOutUtils.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"

#include <algorithm>
#include <vector>

TJEBSettingsCustomComboboxHelper::TJEBSettingsCustomComboboxHelper(TVUXComboBox* box) : box_(box) {
    box_->OnDropDown = TNotifyEvent(this, &TJEBSettingsCustomComboboxHelper::BeforeDrop);
}

TJEBSettingsCustomComboboxHelper::~TJEBSettingsCustomComboboxHelper() {
    // The handler is cleared only while it is still this helper's, so one assigned later by other
    // code survives. The box has to be alive at this point.
    if (box_->OnDropDown.IsBoundTo(this)) box_->OnDropDown = nullptr;
}

void TJEBSettingsCustomComboboxHelper::Validate() {
    if (!dirty_) return;
    // Read before the rows are cleared: while dirty, GetValue looks at the row count and would
    // fall back to the box's text on an empty list.
    const UnicodeString value = GetValue();
    {
        const rtl::UpdateScope update(*box_->Items());
        box_->Items()->Clear();
        Populate(box_->Items());
    }
    // Has to come before SetValue, which on a dirty helper would replace the fresh list with a
    // single row.
    dirty_ = false;
    SetValue(value);
    if (OnValidate) OnValidate(box_);
}

void TJEBSettingsCustomComboboxHelper::Reload() {
    MakeDirty();
    Validate();
}

void TJEBSettingsCustomComboboxHelper::SetValue(const UnicodeString& text) {
    if (dirty_) {
        const rtl::UpdateScope update(*box_->Items());
        box_->Items()->Clear();
        box_->Items()->Add(DisplayOf(text));
        box_->SetItemIndex(0);
        // The row holds only the display text, so the value behind it is kept separately.
        dirtyValue_ = text;
        return;
    }
    const Integer index = GetIndexOfValue(text);
    // An unknown value selects the first row, and an empty list selects nothing (-1).
    box_->SetItemIndex(index >= 0 ? index : (box_->Count() > 0 ? 0 : -1));
}

UnicodeString TJEBSettingsCustomComboboxHelper::GetValue() const {
    if (dirty_) return box_->Count() > 0 ? dirtyValue_ : box_->Text();
    const Integer index = box_->ItemIndex();
    return index >= 0 && index < box_->Count() ? ValueAt(index) : box_->Text();
}

UnicodeString TJEBSettingsCustomComboboxHelper::ValueAt(Integer index) const {
    return box_->Items()->Get(index);
}

Integer TJEBSettingsCustomComboboxHelper::DecodeValue(const UnicodeString& text) {
    Integer value = 0;
    return TryStrToInt(text, value) ? value : -1;
}

UnicodeString TJEBSettingsCustomComboboxHelper::EncodeValue(Integer value) {
    return IntToStr(value);
}

Integer TJEBSettingsCustomComboboxHelper::GetIndexOfValue(const UnicodeString& text) {
    return box_->IndexOf(text);
}

// --- Devices ------------------------------------------------------------------------------------

void TJEBSettingsDevicesComboboxHelper::Populate(TStrings* items) {
    // The devices are fetched once; later refills reuse the same objects, which the rows point to.
    if (!listed_) {
        SoundOutDeviceManager()->PopulateDevices(devices_);
        listed_ = true;
    }
    std::vector<TJEBDevice*> sorted;
    for (Integer i = 0; i < devices_.Count(); ++i)
        sorted.push_back(devices_[i]);
    // Group decides first, then device name, so each group's rows are adjacent. Devices equal in
    // both keep the manager's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](TJEBDevice* a, TJEBDevice* b) {
        const UnicodeString x = TJEBDeviceHelper::GetDisplayName(a->Name()),
                            y = TJEBDeviceHelper::GetDisplayName(b->Name());
        const Integer byGroup =
            WideCompareStrings(TJEBDeviceHelper::GetGroupName(x), TJEBDeviceHelper::GetGroupName(y), true);
        if (byGroup != 0) return byGroup < 0;
        return WideCompareStrings(TJEBDeviceHelper::GetDeviceName(x), TJEBDeviceHelper::GetDeviceName(y),
                                  true) < 0;
    });
    for (TJEBDevice* device : sorted)
        items->AddObject(TJEBDeviceHelper::GetDisplayName(device->Name()), device);
}

UnicodeString TJEBSettingsDevicesComboboxHelper::DisplayOf(const UnicodeString& value) const {
    return TJEBDeviceHelper::GetDisplayName(value);
}

UnicodeString TJEBSettingsDevicesComboboxHelper::ValueAt(Integer index) const {
    auto* device = static_cast<TJEBDevice*>(ComboBox()->Items()->GetObject(index));
    return device ? device->Name() : TJEBSettingsCustomComboboxHelper::ValueAt(index);
}

// Looks up by device name, not by row text, since the rows show display names.
Integer TJEBSettingsDevicesComboboxHelper::GetIndexOfValue(const UnicodeString& text) {
    TJEBDevice* device = devices_.Find(text);
    return device ? ComboBox()->IndexOfObject(device) : -1;
}

TJEBDevice* TJEBSettingsDevicesComboboxHelper::GetSelectedDevice() const {
    return Dirty() ? nullptr : static_cast<TJEBDevice*>(ComboBox()->SelectedObject());
}

// --- Parameters ---------------------------------------------------------------------------------

const TJEBDeviceFormats& TJEBSettingsCustomParamsComboboxHelper::SelectedFormats() {
    // A dirty device box reports no selected device, which would leave this list empty.
    devices_->Validate();
    TJEBDevice* device = devices_->GetSelectedDevice();
    return device ? device->GetFormats() : none_;
}

void TJEBSettingsCustomEnumComboboxHelper::Populate(TStrings* items) {
    const TJEBDeviceFormats& formats = SelectedFormats();
    for (Integer v = 0; v < Count(); ++v)
        if (Offered(v, formats)) items->Add(Text(v));
}

// Returns the enumeration value, not the row: if only values 1 and 3 are offered, the second row
// gives 3.
Integer TJEBSettingsCustomEnumComboboxHelper::DecodeValue(const UnicodeString& text) {
    for (Integer v = 0; v < Count(); ++v)
        if (Text(v) == text) return v;
    return 0;
}

UnicodeString TJEBSettingsCustomEnumComboboxHelper::EncodeValue(Integer value) {
    return Text(std::clamp<Integer>(value, 0, Count() - 1));
}

UnicodeString TJEBSettingsChannelsComboboxHelper::Text(Integer value) const {
    return ChannelModeToString(TJEBChannelsMode(value));
}

bool TJEBSettingsChannelsComboboxHelper::Offered(Integer value, const TJEBDeviceFormats& formats) const {
    return formats.Channels.Contains(ChannelModeToInteger(TJEBChannelsMode(value)));
}

UnicodeString TJEBSettingsSampleFormatComboboxHelper::Text(Integer value) const {
    return SampleFormatToString(TJEBSampleFormat(value));
}

bool TJEBSettingsSampleFormatComboboxHelper::Offered(Integer value, const TJEBDeviceFormats& formats) const {
    return formats.SampleFormats.Contains(TJEBSampleFormat(value));
}

void TJEBSettingsSampleRateComboboxHelper::Populate(TStrings* items) {
    for (Integer rate : SelectedFormats().SampleRates)
        items->Add(EncodeValue(rate));
}

Integer TJEBSettingsSampleRateComboboxHelper::DecodeValue(const UnicodeString& text) {
    // Cuts the three characters of " Hz", so "44100 Hz" gives 44100. A text of three characters or
    // fewer leaves an empty string, which StrToInt rejects.
    return StrToInt(text.substr(0, text.size() >= 3 ? text.size() - 3 : 0));
}

UnicodeString TJEBSettingsSampleRateComboboxHelper::EncodeValue(Integer value) {
    return IntToStr(value) + u" Hz";
}

// --- Sound effects button -----------------------------------------------------------------------

TJEBSoundEffectsButton::TJEBSoundEffectsButton(TComponent* owner) : TVUXButton(owner) {
    SetCaption(u"Sound Effects...");
}

void TJEBSoundEffectsButton::UpdateVisible() {
    // The state is asked for only at this call, so the owner has to call again to follow a change.
    SetVisible(CoreCommandGetState(cmd::DSPManager));
}

void TJEBSoundEffectsButton::Click() {
    TVUXButton::Click();
    CoreSend(cmd::DSPManager, 0, nullptr);
}

ZOLV_CLASS_IMPL(TJEBSoundEffectsButton)
