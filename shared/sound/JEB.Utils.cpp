#include "shared/sound/JEB.Utils.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Types.h"

double SoundOutEqBandToPercent(double dB) {
    return (dB + 15) * 100 / 30;
}

double SoundOutPercentToEqBand(double percent) {
    return percent * 30 / 100 - 15;
}

UnicodeString SoundOutEqBandFreqString(Integer index) {
    const float hz = EQ_BANDS[index];
    if (hz >= 1000) return FormatFloat(u"0.0", hz / 1000.0) + u" k";
    return IntToStr(Integer(hz));
}

void jebWriteFloat(TVUXIniFile& ini, const UnicodeString& section, const UnicodeString& key, double value,
                   double defaultValue) {
    if (value == defaultValue)
        ini.DeleteKey(section, key);
    else
        ini.WriteFloat(section, key, value);
}
