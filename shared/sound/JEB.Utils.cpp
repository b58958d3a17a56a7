/*
 * Converts equalizer gains, pitch ratios and band labels with plain arithmetic that keeps no
 * state; one helper also writes a float setting to an ini file.
 */
#include "shared/sound/JEB.Utils.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Types.h"

#include <cmath>

// A gain of 0 dB gives 15 * 100 / 30 = 50 %. Nothing is clamped, so 20 dB gives about 116.7 %.
double SoundOutEqBandToPercent(double dB) {
    return (dB + 15) * 100 / 30;
}

double SoundOutPercentToEqBand(double percent) {
    return percent * 30 / 100 - 15;
}

UnicodeString SoundOutEqBandFreqString(Integer index) {
    // The index is not checked here and must lie in 0..17.
    const float hz = EQ_BANDS[index];
    if (hz >= 1000) return FormatFloat(u"0.0", hz / 1000.0) + u" k";
    return IntToStr(Integer(hz));
}

void jebWriteFloat(TVUXIniFile& ini, const UnicodeString& section, const UnicodeString& key, double value,
                   double defaultValue) {
    // The comparison is exact, so a value that differs from the default by rounding alone is still
    // written.
    if (value == defaultValue)
        ini.DeleteKey(section, key);
    else
        ini.WriteFloat(section, key, value);
}

float PitchConvertFromOctaves(float octaves) {
    return std::exp(octaves * std::log(2.0f));
}

float PitchConvertFromSemitones(float semitones) {
    return PitchConvertFromOctaves(semitones / 12.0f);
}

float PitchConvertToOctaves(float ratio) {
    return std::log(ratio) / std::log(2.0f);
}

float PitchConvertToSemitones(float ratio) {
    return 12.0f * PitchConvertToOctaves(ratio);
}

double RoundRange(double scale, double x) {
    // nearbyint follows the default rounding mode: to nearest, halves to even.
    return std::nearbyint(x * scale) / scale;
}
