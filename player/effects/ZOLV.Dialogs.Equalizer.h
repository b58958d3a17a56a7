#pragma once
// What the sound effects dialog and the main window share of the equalizer and the effects: the
// modal list of equalizer presets (load, delete, restore the default set), the prompt that saves
// the live equalizer as a named preset, and the texts that slider hints show for an effect
// property's value.
//
// Threading: main thread only.

#include "player/app/services/ZOLV.EqualizerPresets.h"
#include "runtime/controls/VUX.Forms.h"

#include <functional>

class TVUXButton;
class TVUXListView;
class TVUXListViewItem;

namespace zolvfx {
// A number with "." as the decimal separator, whatever the user's locale ("0.00").
UnicodeString Fixed(const char16_t* pattern, double value);
} // namespace zolvfx

// ---- Value texts of the effect properties (balance .. true bass) ----

// The effect's name from the language ("DSPDialog" keys, message 45 for the balance); empty for
// other properties.
UnicodeString EffectName(Cardinal property);
// The value as a slider shows it, "." the decimal separator: "L = R", "R +12.5 %", "46.00 %",
// "-2.00 st", "1.25 X"; empty for other properties and for values that are no numbers.
UnicodeString EffectValueText(Cardinal property, double value);
// "<name> (<value text>)".
UnicodeString EffectHintText(Cardinal property, double value);

// ---- The presets dialog ----

class TZOLVEQSettingsForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVEQSettingsForm, TVUXLocalizableForm)
public:
    // Takes the copies of the live equalizer and of the user's own setting.
    explicit TZOLVEQSettingsForm(TComponent* owner);

    // The library's presets in library order (each item's tag its index), the current preset
    // selected, sorted by name.
    void Fill();
    // B1 and B3 enabled only with a selection.
    void UpdateButtons();
    // The selected preset goes to the live equalizer.
    void ApplySelected();
    // B3 and B4 after their question.
    void DeleteSelected();
    void RestoreDefaults();
    // The two copies back: the live equalizer first, then the user's own setting (the equalizer's
    // change notice would make the setting follow the live bands).
    void RestoreCopies();

    // Yes or No to a question (default: a message box with the question icon, No the default).
    std::function<bool(const UnicodeString& text)> Confirm;

    TVUXListView* lvPresets = nullptr;
    TVUXButton* B1 = nullptr;
    TVUXButton* B2 = nullptr;
    TVUXButton* B3 = nullptr;
    TVUXButton* B4 = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"EQPresetsDialog"; }

private:
    void ListSelectItem(TObject* sender, TVUXListViewItem* item);
    void ListDblClick(TObject* sender);
    // Enter on the list loads the selected preset, as the default button would: the list takes
    // characters for its search, so the Enter key never reaches the button.
    void ListKeyDown(TObject* sender, Word& key, TShiftState shift);
    void DeleteClick(TObject* sender);
    void RestoreClick(TObject* sender);
    bool Ask(const UnicodeString& text);

    TZOLVEqualizerBands live_ = {};
    TZOLVEqualizerBands custom_ = {};
    bool filling_ = false;
};

// Shows the dialog modally, centred on the owner, and frees it; anything but OK puts the live
// equalizer and the user's own setting back as they were.
void ShowEqualizerPresets(TComponent* owner);
// How the dialog is run (tests replace it; nil restores the modal run): it gets the made dialog
// and returns its modal result. Returns the previous runner.
using TZOLVEqualizerPresetsRunner = std::function<TModalResult(TZOLVEQSettingsForm* form)>;
TZOLVEqualizerPresetsRunner SetEqualizerPresetsRunner(TZOLVEqualizerPresetsRunner runner);

// Asks for a name (proposed: the playing file's own preset name, else message 58) and stores the
// live bands under it in the library; it becomes the current preset and is announced. False when
// cancelled or the name is empty.
bool SaveEqualizerPreset(TComponent* owner);
// The name prompt (default: the one-line input dialog). Returns the previous one.
using TZOLVPresetNameQuery =
    std::function<bool(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& name)>;
TZOLVPresetNameQuery SetEqualizerPresetNameQuery(TZOLVPresetNameQuery query);
