#pragma once
// The combo-box helpers of the sound output page: each fills its box only when asked (the
// box first shows just the stored value, a cheap display until the list is dropped down or
// another box needs it) and keeps the value across a refill. The device box lists every device
// of the device manager, grouped and sorted; the channel, sample format and sample rate boxes
// list what the device box's selected device accepts.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/sound/JEB.Devices.h"

class TJEBSettingsCustomComboboxHelper {
public:
    // Becomes the box's before-drop handler.
    explicit TJEBSettingsCustomComboboxHelper(TVUXComboBox* box);
    virtual ~TJEBSettingsCustomComboboxHelper();

    // When dirty: refills the items keeping the value, then tells OnValidate.
    void Validate();
    void MakeDirty() { dirty_ = true; }
    void Reload();
    bool Dirty() const { return dirty_; }

    // Dirty: the list becomes just that text, selected. Otherwise the item of that value is
    // selected, the first when there is none.
    void SetValue(const UnicodeString& text);
    void SetValueAsInteger(Integer value) { SetValue(EncodeValue(value)); }
    UnicodeString GetValue() const;
    Integer GetValueAsInteger() { return DecodeValue(GetValue()); }

    TVUXComboBox* ComboBox() const { return box_; }
    // Its sender is the combo box.
    TNotifyEvent OnValidate;

protected:
    virtual void Populate(TStrings* items) = 0;
    // The integer of the text, -1 when it is none.
    virtual Integer DecodeValue(const UnicodeString& text);
    virtual UnicodeString EncodeValue(Integer value);
    virtual Integer GetIndexOfValue(const UnicodeString& text);
    // What the box shows for a value, and the value of the item at an index (the item's text
    // unless a helper shows its values otherwise).
    virtual UnicodeString DisplayOf(const UnicodeString& value) const { return value; }
    virtual UnicodeString ValueAt(Integer index) const;

private:
    void BeforeDrop(TObject*) { Validate(); }

    TVUXComboBox* box_;
    bool dirty_ = true;
    UnicodeString dirtyValue_; // the value the box shows while dirty
};

// Every device of the device manager (listed once, owned here), shown by its display name and
// sorted by its group and then name, ignoring case; each item carries its device. The value is
// the device's own name, the one settings keep.
class TJEBSettingsDevicesComboboxHelper : public TJEBSettingsCustomComboboxHelper {
public:
    using TJEBSettingsCustomComboboxHelper::TJEBSettingsCustomComboboxHelper;

    TJEBDevice* GetSelectedDevice() const;
    const TJEBDeviceList& Devices() const { return devices_; }

protected:
    void Populate(TStrings* items) override;
    Integer GetIndexOfValue(const UnicodeString& text) override;
    UnicodeString DisplayOf(const UnicodeString& value) const override;
    UnicodeString ValueAt(Integer index) const override;

private:
    TJEBDeviceList devices_;
    bool listed_ = false;
};

// The parameter boxes follow the device box's selected device, validated first.
class TJEBSettingsCustomParamsComboboxHelper : public TJEBSettingsCustomComboboxHelper {
public:
    TJEBSettingsCustomParamsComboboxHelper(TVUXComboBox* box, TJEBSettingsDevicesComboboxHelper* devices)
        : TJEBSettingsCustomComboboxHelper(box), devices_(devices) {}

protected:
    // The selected device's formats; empty without a device.
    const TJEBDeviceFormats& SelectedFormats();

private:
    TJEBSettingsDevicesComboboxHelper* devices_;
    TJEBDeviceFormats none_;
};

// A choice among the values 0 .. Count() - 1 of an enumeration, listed by their texts as far
// as the device offers them; unknown text gives 0.
class TJEBSettingsCustomEnumComboboxHelper : public TJEBSettingsCustomParamsComboboxHelper {
public:
    using TJEBSettingsCustomParamsComboboxHelper::TJEBSettingsCustomParamsComboboxHelper;

protected:
    virtual Integer Count() const = 0;
    virtual UnicodeString Text(Integer value) const = 0;
    virtual bool Offered(Integer value, const TJEBDeviceFormats& formats) const = 0;
    void Populate(TStrings* items) override;
    Integer DecodeValue(const UnicodeString& text) override;
    UnicodeString EncodeValue(Integer value) override;
};

// docmMono .. docmSurround71 whose channel count the device takes.
class TJEBSettingsChannelsComboboxHelper : public TJEBSettingsCustomEnumComboboxHelper {
public:
    using TJEBSettingsCustomEnumComboboxHelper::TJEBSettingsCustomEnumComboboxHelper;

protected:
    Integer Count() const override { return docmSurround71 + 1; }
    UnicodeString Text(Integer value) const override;
    bool Offered(Integer value, const TJEBDeviceFormats& formats) const override;
};

// sf08 .. sf32Float that the device takes.
class TJEBSettingsSampleFormatComboboxHelper : public TJEBSettingsCustomEnumComboboxHelper {
public:
    using TJEBSettingsCustomEnumComboboxHelper::TJEBSettingsCustomEnumComboboxHelper;

protected:
    Integer Count() const override { return sf32Float + 1; }
    UnicodeString Text(Integer value) const override;
    bool Offered(Integer value, const TJEBDeviceFormats& formats) const override;
};

// The device's rates as "44100 Hz"; a text whose number cannot be read raises EConvertError.
class TJEBSettingsSampleRateComboboxHelper : public TJEBSettingsCustomParamsComboboxHelper {
public:
    using TJEBSettingsCustomParamsComboboxHelper::TJEBSettingsCustomParamsComboboxHelper;

protected:
    void Populate(TStrings* items) override;
    Integer DecodeValue(const UnicodeString& text) override;
    UnicodeString EncodeValue(Integer value) override;
};

// Core command 53: the player application's sound effects manager.

// "Sound effects...": shown only while the command reports a state; a click sends the command.
class TJEBSoundEffectsButton : public TVUXButton {
    ZOLV_CLASS(TJEBSoundEffectsButton, TVUXButton)
public:
    explicit TJEBSoundEffectsButton(TComponent* owner);
    void UpdateVisible();
    void Click() override;
};
