/*
 * Builds the player's effects stage, registering nine filters and keeping a typed pointer to each
 * for direct access, with preamp calls forwarded to the equalizer.
 */
#include "shared/sound/JEB.Player.h"

#include "shared/sound/JEB.Filters.DMO.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

// C++ initialises members in the order the header declares them, so reordering those fields would
// reorder the Register calls, whatever this list says.
TJEBDSPManager::TJEBDSPManager()
    : chorus_(Register<TJEBDMOChorusFilter>()), echo_(Register<TJEBDMOEchoFilter>()),
      enhancer_(Register<TJEBEnhancer>()), equalizer_(Register<TJEBFFTEqualizer>()),
      flanger_(Register<TJEBDMOFlangerFilter>()), reverb_(Register<TJEBDMOReverbFilter>()),
      trueBass_(Register<TJEBTrueBass>()), voiceRemover_(Register<TJEBVoiceRemover>()),
      normalizer_(Register<TJEBNormalizer>()) {}

void TJEBDSPManager::ResetEffects() {
    for (Integer i = 0; i < Filters().Count(); ++i)
        if (Filters()[i] != equalizer_) Filters()[i]->ResetToDefaults();
}

float TJEBDSPManager::GetPreamp() const {
    return equalizer_->Preamp();
}

void TJEBDSPManager::SetPreamp(float value) {
    equalizer_->SetPreamp(value);
}

ZOLV_CLASS_IMPL(TJEBDSPManager)
