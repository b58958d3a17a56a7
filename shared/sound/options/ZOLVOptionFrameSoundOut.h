#pragma once
// The sound output page of the options dialog: the output device with its own settings dialog,
// the device's sample rate, sample format and channels, the read-ahead cache, the volume curve
// and what the engine is doing now. Saving hands the device parameters to the current player,
// which reopens its output on the new device when they changed.
//
// Threading: main thread only (the player is a main-thread object).

#include "shared/core/ZOLVOptionsDialogClasses.h"
#include "shared/sound/options/JEB.Options.Controls.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOutClasses.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOutTransform.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOutUtils.h"

#include <memory>

class TJEBPlayer;
class TVUXTimer;

class TZOLVOptionsFrameSoundOut : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameSoundOut, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameSoundOut(TComponent* owner);
    ~TZOLVOptionsFrameSoundOut() override;

    UnicodeString GetLangSection() override { return u"OptionsSoundOutFrame"; }
    static Integer ClassAttributes() { return ZOLV_OPTIONS_PAGE_LOAD_ON_SHOW; }
    void LoadConfig() override;
    void SaveConfig() override;

    // The cache slider's position for a size in megabytes (a size below 5 but above 0 shows 1).
    static Integer CachePosition(Integer megabytes);
    // " - " for 0, else the size and " MB".
    static UnicodeString CacheText(Integer position);
    // The device's name (the configured one while none is open) and the engine's formats.
    UnicodeString InfoText() const;
    // The edit button: the selected device's own dialog; a confirmed dialog reloads the
    // parameter boxes.
    void DeviceSettingsClick();

    TJEBDeviceComboBox* cbDevice = nullptr;
    TVUXComboBox* cbFreq = nullptr;
    TVUXComboBox* cbBitDepths = nullptr;
    TVUXComboBox* cbChannelMode = nullptr;
    TVUXSlider* tsCache = nullptr;
    TVUXLabel* lbCacheSize = nullptr;
    TVUXCheckBox* CB2 = nullptr;
    TVUXLabel* lbInfo = nullptr;
    TVUXLabel* lbWarning = nullptr;
    TJEBSoundEffectsButton* B1 = nullptr;
    TVUXTimer* UpdateTimer() const { return timer_.get(); }

    TJEBSettingsDevicesComboboxHelper& Devices() { return *devices_; }
    TJEBSettingsSampleRateComboboxHelper& Rates() { return *rates_; }
    TJEBSettingsSampleFormatComboboxHelper& Formats() { return *formats_; }
    TJEBSettingsChannelsComboboxHelper& Channels() { return *channels_; }

private:
    void DeviceSelect(TObject*);
    void ParamSelect(TObject*);
    void CacheChange(TObject*);
    void ChangeClick(TObject*) { Modified(); }
    void EditButtonClick(TObject*) { DeviceSettingsClick(); }
    void TimerTick(TObject*) { lbInfo->SetCaption(InfoText()); }
    void DevicesValidated(TObject*) { UpdateSettingsButton(); }
    void UpdateSettingsButton();

    TJEBPlayer* player_;
    std::unique_ptr<TJEBSettingsDevicesComboboxHelper> devices_;
    std::unique_ptr<TJEBSettingsSampleRateComboboxHelper> rates_;
    std::unique_ptr<TJEBSettingsSampleFormatComboboxHelper> formats_;
    std::unique_ptr<TJEBSettingsChannelsComboboxHelper> channels_;
    std::unique_ptr<TVUXTimer> timer_;
};

// Adds the sound output page and, below it, the conversion page to the options dialog.
void ZOLVRegisterOptionsFrameSoundOut(TZOLVCustomOptionsDialogFrames* frames);
