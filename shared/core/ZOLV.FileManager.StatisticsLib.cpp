/*
 * Turns a rating mark into a whole number from 0 to 5 or into two-decimal text.
 */
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"

#include <algorithm>
#include <cmath>

Integer FileMarkToInteger(double mark) {
    // NaN would pass through clamp unchanged, so it is caught before Round.
    if (std::isnan(mark)) return 0;
    return Integer(Round(std::clamp(mark, 0.0, 5.0)));
}

UnicodeString FileMarkToString(double mark) {
    return FormatFloat(u"0.00", mark);
}
