#pragma once
// The player's pipeline pieces. TJEBDSPManager is the DSP stage with the player's nine effects,
// registered (and run) in this order: chorus, echo, enhancer, equalizer, flanger, reverb, bass
// boost, voice remover, normalizer.
//
// Threading story: as TJEBCustomDSPManager; the filter accessors are fixed after construction.

#include "shared/sound/JEB.Filters.h"

class TJEBDMOChorusFilter;
class TJEBDMOEchoFilter;
class TJEBDMOFlangerFilter;
class TJEBDMOReverbFilter;
class TJEBEnhancer;
class TJEBFFTEqualizer;
class TJEBNormalizer;
class TJEBTrueBass;
class TJEBVoiceRemover;

class TJEBDSPManager : public TJEBCustomDSPManager {
    ZOLV_CLASS(TJEBDSPManager, TJEBCustomDSPManager)
public:
    TJEBDSPManager();

    TJEBDMOChorusFilter* Chorus() const { return chorus_; }
    TJEBDMOEchoFilter* Echo() const { return echo_; }
    TJEBEnhancer* Enhancer() const { return enhancer_; }
    TJEBFFTEqualizer* Equalizer() const { return equalizer_; }
    TJEBDMOFlangerFilter* Flanger() const { return flanger_; }
    TJEBDMOReverbFilter* Reverb() const { return reverb_; }
    TJEBTrueBass* TrueBass() const { return trueBass_; }
    TJEBVoiceRemover* VoiceRemover() const { return voiceRemover_; }
    TJEBNormalizer* Normalizer() const { return normalizer_; }

    // Every filter back to its defaults except the equalizer, whose bands and preamp stay.
    void ResetEffects();
    // The equalizer's preamp, dB.
    float GetPreamp() const;
    void SetPreamp(float value);

private:
    TJEBDMOChorusFilter* chorus_;
    TJEBDMOEchoFilter* echo_;
    TJEBEnhancer* enhancer_;
    TJEBFFTEqualizer* equalizer_;
    TJEBDMOFlangerFilter* flanger_;
    TJEBDMOReverbFilter* reverb_;
    TJEBTrueBass* trueBass_;
    TJEBVoiceRemover* voiceRemover_;
    TJEBNormalizer* normalizer_;
};
