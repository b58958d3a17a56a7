#pragma once
// Conversions between equalizer band gains, slider percentages and band labels (the skin
// engine's equalizer and the player's equalizer dialogs use them), and the settings helpers of
// the sound engine's section.

#include "platform/rtl/System.h"

class TVUXIniFile;

// The section of every sound engine setting.
inline constexpr const char16_t* SoundOutSection = u"ZOLVSoundOut";

// -15..+15 dB to 0..100 % and back.
double SoundOutEqBandToPercent(double dB);
double SoundOutPercentToEqBand(double percent);
// "31" below 1000 Hz (the whole hertz), "1.4 k" from 1000 Hz on.
UnicodeString SoundOutEqBandFreqString(Integer index);

// Writes a float setting, or deletes the key when the value is the one read by default.
void jebWriteFloat(TVUXIniFile& ini, const UnicodeString& section, const UnicodeString& key, double value,
                   double defaultValue);

// Pitch ratios: 2^x for octaves, 2^(x/12) for semitones, and back.
float PitchConvertFromOctaves(float octaves);
float PitchConvertFromSemitones(float semitones);
float PitchConvertToOctaves(float ratio);
float PitchConvertToSemitones(float ratio);
// round(x × scale) / scale, halves to even: RoundRange(100, x) quantises to 0.01.
double RoundRange(double scale, double x);
