/*
 * Turns effect values into slider hint texts, runs the modal list of presets and saves the live
 * bands under a name. Selecting a row loads that preset at once, so the live equalizer takes it
 * before the user decides; the constructor's two copies let ShowEqualizerPresets put the bands
 * back on any result but OK. Deleting and restoring the defaults write the library immediately,
 * and a later Cancel does not reverse them. The modal run and the name prompt can each be replaced
 * by a function.
 */
#include "player/effects/ZOLV.Dialogs.Equalizer.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/MessageBox.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "zolv/apiCoreMessages.h"

#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TZOLVEQSettingsForm)

namespace {

UnicodeString MsgText(Integer number, const char16_t* fallback) {
    return LangGet(u"MSG", IntToStr(number), fallback);
}

TZOLVPlaybackControllerEqualizerInfo& EqualizerRecord() {
    return PlaybackController()->EqualizerInfo();
}

TJEBCustomEqualizer* LiveEqualizer() {
    return PlaybackController()->GetEqualizer();
}

// An empty function stands for the real modal run; the static keeps its content from one dialog to
// the next.
TZOLVEqualizerPresetsRunner& PresetsRunner() {
    static TZOLVEqualizerPresetsRunner runner;
    return runner;
}

TZOLVPresetNameQuery& PresetNameQuery() {
    static TZOLVPresetNameQuery query;
    return query;
}

} // namespace

// ---- Value texts ----

UnicodeString zolvfx::Fixed(const char16_t* pattern, double value) {
    static const TFormatSettings invariant = TFormatSettings::Invariant();
    return FormatFloat(pattern, value, invariant);
}

UnicodeString EffectName(Cardinal property) {
    struct Name {
        const char16_t* key;
        const char16_t* english;
    };
    // Chorus .. true bass in the order of the identifiers.
    static constexpr Name names[] = {
        {u"lbChorus", u"Chorus"},   {u"lbEcho", u"Echo"},     {u"lbEnhancer", u"Enhancer"},
        {u"lbFlanger", u"Flanger"}, {u"lbReverb", u"Reverb"}, {u"lbPitch", u"Pitch"},
        {u"lbSpeed", u"Rate"},      {u"lbTempo", u"Tempo"},   {u"lbTrueBass", u"True Bass"}};
    if (property == prop::Balance) return MsgText(45, u"Balance");
    // Both bounds are checked before the index is formed: the table has nine entries, and their
    // order must match consecutive identifiers from Chorus to TrueBass. Balance has no entry, so
    // it is answered first.
    if (property < prop::Chorus || property > prop::TrueBass) return UnicodeString();
    const Name& n = names[property - prop::Chorus];
    return LangGet(u"DSPDialog", n.key, n.english);
}

UnicodeString EffectValueText(Cardinal property, double value) {
    if (!std::isfinite(value)) return UnicodeString();
    switch (property) {
    case prop::Balance:
        if (value == 0) return u"L = R";
        // The sign picks the side and the size becomes a percentage: -0.5 gives "L +50.0 %", 0.125
        // gives "R +12.5 %".
        return UnicodeString(value < 0 ? u"L +" : u"R +") + zolvfx::Fixed(u"0.0", std::fabs(value) * 100) +
               u" %";
    case prop::Chorus:
    case prop::Echo:
    case prop::Flanger:
    case prop::Reverb:
        if (value == 0) return MsgText(5, u"None");
        // Rounding to whole percent first keeps float noise out of the text, so the decimals read
        // 00: 0.05f times 100 is a hair above 5 and shows "5.00 %". A value of 0.004 shows "0.00
        // %", since just an exact zero reads as none.
        return zolvfx::Fixed(u"0.00", std::round(value * 100)) + u" %";
    case prop::Pitch:
        return zolvfx::Fixed(u"0.00", value) + u" st";
    case prop::Enhancer:
    case prop::Speed:
    case prop::Tempo:
    case prop::TrueBass:
        return zolvfx::Fixed(u"0.00", value) + u" X";
    default:
        return UnicodeString();
    }
}

UnicodeString EffectHintText(Cardinal property, double value) {
    UnicodeString text = EffectValueText(property, value);
    // An empty text gets no brackets, and one that already opens with a bracket is not wrapped
    // twice; a tempo of 1.25 becomes "Tempo (1.25 X)".
    if (text.size() > 1 && text[0] != u'(') text = u"(" + text + u")";
    return EffectName(property) + u" " + text;
}

// ---- The presets dialog ----

TZOLVEQSettingsForm::TZOLVEQSettingsForm(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"EQPresetsDialog");
    SetCaption(u"Equalizer Presets");
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    SetClientWidth(305);
    SetClientHeight(296);
    SetDoubleBuffered(true);

    lvPresets = ListViewCreateBoxStyle(this, 0);
    lvPresets->SetName(u"lvPresets");
    lvPresets->SetBounds(8, 8, 170, 280);
    lvPresets->AddColumn(UnicodeString(), 150);
    lvPresets->OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVEQSettingsForm::ListSelectItem);
    lvPresets->OnDblClick = TNotifyEvent(this, &TZOLVEQSettingsForm::ListDblClick);
    lvPresets->OnKeyDown = TKeyEvent(this, &TZOLVEQSettingsForm::ListKeyDown);

    auto button = [this](const char16_t* name, const char16_t* caption, Integer top) {
        auto* b = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
        b->SetName(name);
        b->SetParent(this);
        b->SetBounds(187, top, 110, 25);
        b->SetCaption(caption);
        b->SetCursor(crHandPoint);
        return b;
    };
    B1 = button(u"B1", u"Load", 8);
    // The modal result just closes the dialog; a preset picked in the list was loaded at the
    // moment of its selection.
    B1->SetModalResult(mrOk);
    B1->SetDefault(true);
    B2 = button(u"B2", u"Cancel", 40);
    B2->SetModalResult(mrCancel);
    B3 = button(u"B3", u"Delete", 80);
    // Neither this button nor B4 has a modal result, so the dialog stays open after their
    // questions.
    B3->OnClick = TNotifyEvent(this, &TZOLVEQSettingsForm::DeleteClick);
    B4 = button(u"B4", u"Restore Defaults", 263);
    B4->OnClick = TNotifyEvent(this, &TZOLVEQSettingsForm::RestoreClick);

    LiveEqualizer()->GetEQBandsArr(live_);
    // Both copies are taken before the list can change anything; custom_ is an array, so sizeof
    // covers the whole of it.
    std::memcpy(custom_, EqualizerRecord().CustomPreset().Bands(), sizeof custom_);
    Fill();
}

void TZOLVEQSettingsForm::Fill() {
    // While this is set, ListSelectItem ignores the selection made below; otherwise merely opening
    // the dialog could load the current preset over the live bands.
    filling_ = true;
    // Clears the flag on each way out of the function, exceptions included.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{filling_};
    TZOLVEqualizerPresetsLibrary& library = EqualizerRecord().Library();
    const UnicodeString current = EqualizerRecord().PresetName();
    lvPresets->BeginUpdate();
    lvPresets->Clear();
    TVUXListViewItem* selected = nullptr;
    for (Integer i = 0; i < library.GetCount(); ++i) {
        TVUXListViewItem* item = lvPresets->Add({library.GetItem(i)->Name()});
        // Sorting moves rows away from library order, so each row carries its library index. The
        // indices go stale when the library changes: after entry 2 is deleted, the old 3 is 2,
        // which is why deleting and restoring end in another Fill.
        item->Tag = i;
        // The first match wins, and an empty current name selects nothing.
        if (!selected && !current.empty() && item->GetString(0) == current) selected = item;
    }
    lvPresets->SortManual(0, lvsdAlphabetic, vlstString);
    lvPresets->EndUpdate();
    if (selected) lvPresets->SetFocusedItem(selected, true);
    // Null when no preset matched, which leaves B1 and B3 disabled.
    lvPresets->SetSelected(selected);
    UpdateButtons();
}

void TZOLVEQSettingsForm::UpdateButtons() {
    const bool selected = lvPresets->GetSelected() != nullptr;
    B1->SetEnabled(selected);
    B3->SetEnabled(selected);
}

// Goes from the row's tag to the library entry and loads it by name; without a selection or an
// entry nothing changes.
void TZOLVEQSettingsForm::ApplySelected() {
    if (TVUXListViewItem* item = lvPresets->GetSelected())
        if (TZOLVEqualizerPreset* preset = EqualizerRecord().Library().GetItem(item->Tag))
            EqualizerRecord().LoadPreset(preset->Name());
}

void TZOLVEQSettingsForm::ListSelectItem(TObject*, TVUXListViewItem*) {
    if (filling_) return;
    // Does nothing when the selection was cleared, but the buttons still have to be updated then.
    ApplySelected();
    UpdateButtons();
}

void TZOLVEQSettingsForm::ListDblClick(TObject*) {
    // Without a selection a double click leaves the dialog open.
    if (lvPresets->GetSelected()) SetModalResult(mrOk);
}

void TZOLVEQSettingsForm::ListKeyDown(TObject*, Word& key, TShiftState shift) {
    if (key != VK_RETURN || !shift.Empty() || !lvPresets->GetSelected()) return;
    // Zero marks the key as handled, so the list does not process it further.
    key = 0;
    SetModalResult(mrOk);
}

bool TZOLVEQSettingsForm::Ask(const UnicodeString& text) {
    if (Confirm) return Confirm(text);
    return Application->MessageBox(text, Caption(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void TZOLVEQSettingsForm::DeleteSelected() {
    TVUXListViewItem* item = lvPresets->GetSelected();
    if (!item) return;
    TZOLVEqualizerPresetsLibrary& library = EqualizerRecord().Library();
    TZOLVEqualizerPreset* preset = library.GetItem(item->Tag);
    if (!preset) return;
    // A translation is never used as a format: only its "%s" is replaced.
    UnicodeString text = MsgText(91, u"Delete the preset \"%s\"?");
    const std::size_t at = text.find(u"%s");
    // The 2 is the length of "%s"; a translation without it is shown unchanged. The name goes in
    // as plain text, so a percent sign in it has no effect.
    if (at != UnicodeString::npos) text.replace(at, 2, preset->Name());
    if (!Ask(text)) return;
    // The preset pointer must not be used from here on, as its entry leaves the library.
    library.Delete(item->Tag);
    EqualizerRecord().SaveLibrary();
    Fill();
}

void TZOLVEQSettingsForm::RestoreDefaults() {
    if (!Ask(MsgText(96, u"Replace every preset with the default set?"))) return;
    EqualizerRecord().Library().LoadDefaults();
    EqualizerRecord().SaveLibrary();
    Fill();
}

void TZOLVEQSettingsForm::DeleteClick(TObject*) {
    DeleteSelected();
}

void TZOLVEQSettingsForm::RestoreClick(TObject*) {
    RestoreDefaults();
}

void TZOLVEQSettingsForm::RestoreCopies() {
    LiveEqualizer()->SetEQBandsArr(live_);
    EqualizerRecord().CustomPreset().SetBands(custom_);
}

TZOLVEqualizerPresetsRunner SetEqualizerPresetsRunner(TZOLVEqualizerPresetsRunner runner) {
    // Hands back the old runner in the same step, so a caller can reinstall it later.
    return std::exchange(PresetsRunner(), std::move(runner));
}

void ShowEqualizerPresets(TComponent* owner) {
    // Held here so that the form is still alive for RestoreCopies and is freed on each way out.
    std::unique_ptr<TZOLVEQSettingsForm> form(rtl::New<TZOLVEQSettingsForm>(owner));
    const TModalResult result = PresetsRunner() ? PresetsRunner()(form.get()) : form->ShowModal();
    if (result != mrOk) form->RestoreCopies();
}

// ---- Saving a preset ----

TZOLVPresetNameQuery SetEqualizerPresetNameQuery(TZOLVPresetNameQuery query) {
    return std::exchange(PresetNameQuery(), std::move(query));
}

bool SaveEqualizerPreset(TComponent* owner) {
    TZOLVPlaybackController* controller = PlaybackController();
    const UnicodeString file = controller->CurrentTrackInfo().GetFileName();
    // Passed by reference to the prompt: it goes in as the proposal and comes back as the user's
    // text.
    UnicodeString name =
        file.empty() ? MsgText(58, u"My Preset") : TZOLVEqualizerPresetsLibrary::FileNameKey(file);
    const UnicodeString caption = LangGet(u"EQPresetsDialog", u"Caption", u"Equalizer Presets");
    const UnicodeString prompt = MsgText(2, u"Preset name:");
    const bool ok = PresetNameQuery() ? PresetNameQuery()(caption, prompt, name)
                                      : WideInputQuery(caption, prompt, name, owner);
    // Trimmed before the test, so a name made of blanks counts as empty.
    name = WideTrim(name);
    if (!ok || name.empty()) return false;
    TZOLVEqualizerBands bands;
    // Read after the prompt, so the preset holds the bands as they are once the name is confirmed.
    controller->GetEqualizer()->GetEQBandsArr(bands);
    TZOLVPlaybackControllerEqualizerInfo& record = controller->EqualizerInfo();
    record.Library().AddOrUpdate(name, bands);
    // Written at once: a preset saved must survive the player's end, whatever way it ends.
    record.SaveLibrary();
    // Comes after the name is in the library, so whoever hears of the new current preset can find
    // it there.
    record.SelectPreset(name);
    return true;
}
