/*
 * Builds the conversion page, fills its controls and writes them back. The values have two homes:
 * resampling, mixing, anti-clipping and dither belong to the player that was current when the page
 * was built, while ramping, surround and playback mode are variables of the decoding library.
 * Editing a control only marks the page modified through Changed, and neither home is written
 * before SaveConfig runs.
 */
#include "shared/sound/options/ZOLVOptionFrameSoundOutTransform.h"

#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"

#include <algorithm>

namespace {
constexpr Integer kTransformLeft = 16, kTransformWidth = 420;
} // namespace

TZOLVOptionsFrameSoundOutTransform::TZOLVOptionsFrameSoundOutTransform(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner), player_(SoundOutGetCurrentPlayer()) {
    SetName(u"OptionsSoundOutTransformFrame");
    SetCaption(u"Conversion");
    const TNotifyEvent changed(this, &TZOLVOptionsFrameSoundOutTransform::Changed);
    // A running top edge shared by both lambdas below, so the order of the calls is the layout:
    // slider at 36, check boxes at 70, 114 and 158, lists at 208, 236 and 264, button at 300.
    Integer y = 16;
    jebopt::Label(this, this, u"lbResamplerQuality", u"Resampling quality:", kTransformLeft, y,
                  kTransformWidth);
    y += 20;
    tsResamplerQuality = jebopt::Slider(this, this, u"tsResamplerQuality", kTransformLeft, y, 240, 0, 4);
    tsResamplerQuality->Options()->SetValueDefault(3);
    tsResamplerQuality->OnChange = changed;
    y += 34;
    // The box is taken by reference because the call assigns the member itself, which LoadConfig
    // and SaveConfig use later.
    auto check = [&](TVUXCheckBox*& box, const UnicodeString& name, const UnicodeString& caption,
                     const UnicodeString& hintName, const UnicodeString& hint) {
        box = jebopt::Check(this, this, name, caption, kTransformLeft, y, kTransformWidth);
        box->OnClick = changed;
        TVUXLabel* label =
            jebopt::Label(this, this, hintName, hint, kTransformLeft + 20, y + 20, kTransformWidth - 20);
        label->Font()->SetColor(clGray);
        y += 44;
    };
    check(CB1, u"CB1", u"Advanced channel mixing", u"lbCB1Hint",
          u"Mixes the channels down or up by their places.");
    check(CB2, u"CB2", u"Anti-clipping", u"lbCB2Hint",
          u"Lowers the level of loud passages instead of clipping them.");
    check(CB3, u"CB3", u"Dither", u"lbCB3Hint", u"Adds a little noise when reducing the bit depth.");
    y += 6;
    auto list = [&](const UnicodeString& name, std::vector<UnicodeString> items) {
        TVUXComboBox* box = jebopt::ListBox(this, this, name, kTransformLeft, y, 240, items);
        box->OnSelect = changed;
        y += 28;
        return box;
    };
    // In these three lists the row number is the stored value, 0 to 2, so reordering the rows
    // would change what saved settings mean.
    cbRamping = list(u"cbRamping", {u"Ramping: Off", u"Ramping: Normal", u"Ramping: Sensitive"});
    cbSurround = list(u"cbSurround", {u"Surround: Off", u"Surround: Mode 1", u"Surround: Mode 2"});
    cbModPBM = list(u"cbModPBM", {u"Playback Mode: Normal", u"Playback Mode: FT2", u"Playback Mode: PT1"});
    y += 8;
    B1 = jebopt::Make<TJEBSoundEffectsButton>(this, this, u"B1", kTransformLeft, y, 150, 25);
    B1->UpdateVisible();
}

void TZOLVOptionsFrameSoundOutTransform::LoadConfig() {
    const TJEBPlayerSettings& settings = player_->Settings();
    tsResamplerQuality->SetPosition(settings.ResamplingQuality());
    CB1->SetChecked(settings.AdvancedChannelsMixing());
    CB2->SetChecked(settings.Anticlipping());
    CB3->SetChecked(settings.Dither());
    // A stored value outside the list still selects a row: 5 selects row 2 and -1 selects row 0.
    // The variable itself stays as it was until a save.
    cbRamping->SetItemIndex(std::clamp<Integer>(ModRamping, 0, 2));
    cbModPBM->SetItemIndex(std::clamp<Integer>(ModPlaybackMode, 0, 2));
    cbSurround->SetItemIndex(std::clamp<Integer>(ModSurround, 0, 2));
}

void TZOLVOptionsFrameSoundOutTransform::SaveConfig() {
    // A list without a selection has no valid value to give, so its variable is left alone.
    if (cbRamping->HasSelection()) ModRamping = cbRamping->ItemIndex();
    if (cbModPBM->HasSelection()) ModPlaybackMode = cbModPBM->ItemIndex();
    if (cbSurround->HasSelection()) ModSurround = cbSurround->ItemIndex();
    TJEBPlayerSettings& settings = player_->Settings();
    settings.SetAdvancedChannelsMixing(CB1->GetChecked());
    // The cast relies on the slider's range of 0 to 4.
    settings.SetResamplingQuality(TJEBResamplingQuality(tsResamplerQuality->Position()));
    settings.SetDither(CB3->GetChecked());
    settings.SetAnticlipping(CB2->GetChecked());
}

ZOLV_CLASS_IMPL(TZOLVOptionsFrameSoundOutTransform)
