/*
 * Converts between day-count doubles, calendar fields, Unix times and packed file dates. Decoding
 * goes through Split, which turns a double into a whole day and milliseconds, and then through
 * integer calendar arithmetic; encoding runs the other way. Since Split does the rounding for both
 * the date and the time, the two halves of a decoded value agree. Local time is reached through
 * the C library's time-zone functions, with milliseconds carried separately because those work in
 * whole seconds.
 */
#include "platform/rtl/DateUtils.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end, so January and February
    // belong to the year before. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and
    // doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<Int64>(doe) - 719468;
}

// The inverse of DaysFromCivil. Day 0 becomes doe 135080, yoe 369 and doy 306, then mp 10, which
// is January, and the last line moves the year from 1969 to 1970.
void CivilFromDays(Int64 z, Int64& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to get the floor and keep
    // doe in 0..146096.
    const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<Int64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

const unsigned kDaysInMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days since 1899-12-30 and milliseconds into the day, carrying a rounded-up day.
void Split(TDateTime value, Int64& days, Int64& ms) {
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) { // beyond year 9999 either way
        days = 0;
        ms = 0;
        return;
    }
    days = static_cast<Int64>(std::trunc(value));
    // The fraction is measured away from the truncated day and made positive, so -1.25 gives day
    // -1 and 21600000 ms, which is 06:00.
    ms = std::llround(std::fabs(value - static_cast<double>(days)) * MSecsPerDay);
    // Rounding can reach a full day: 1.9999999999 gives 86400000 ms, which becomes day 2 with 0
    // ms. Keeping ms below a day is what stops DecodeTime from returning hour 24.
    if (ms >= static_cast<Int64>(MSecsPerDay)) {
        ms -= static_cast<Int64>(MSecsPerDay);
        days += value < 0 ? -1 : 1;
    }
}

const Int64 kDelphiEpochFromUnix = 25569; // days from 1899-12-30 to 1970-01-01

TDateTime FromTm(const std::tm& t, Int64 ms) {
    // Both start at 0 because the encoders leave their output untouched when they fail.
    TDateTime d = 0, tm = 0;
    TryEncodeDate(static_cast<Word>(t.tm_year + 1900), static_cast<Word>(t.tm_mon + 1),
                  static_cast<Word>(t.tm_mday), d);
    // A tm may carry second 60 for a leap second, which TryEncodeTime rejects, so it is held at
    // 59.
    TryEncodeTime(static_cast<Word>(t.tm_hour), static_cast<Word>(t.tm_min),
                  static_cast<Word>(std::min(t.tm_sec, 59)), static_cast<Word>(ms), tm);
    // For days before the epoch the time of day is subtracted: day -1 at 06:00 is -1.25.
    return d >= 0 ? d + tm : d - tm;
}

} // namespace

bool IsLeapYear(Word year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    // The month was checked just above, so the table index is in bounds.
    if (day < 1 || day > kDaysInMonth[IsLeapYear(year)][month - 1]) return false;
    value = static_cast<double>(DaysFromCivil(year, month, day) + kDelphiEpochFromUnix);
    return true;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& value) {
    if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
    // Yields a fraction from 0 up to but not including 1; 06:00 gives 0.25.
    value = ((hour * 3600.0 + min * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v)) throw EConvertError(u"Invalid argument to date encode");
    return v;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
    TDateTime v;
    if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError(u"Invalid argument to time encode");
    return v;
}

// A non-finite or far out-of-range value decodes as day 0, 1899-12-30, instead of failing.
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day) {
    Int64 days, ms;
    Split(value, days, ms);
    Int64 y;
    unsigned m, d;
    CivilFromDays(days - kDelphiEpochFromUnix, y, m, d);
    year = static_cast<Word>(y);
    month = static_cast<Word>(m);
    day = static_cast<Word>(d);
}

void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec) {
    Int64 days, ms;
    Split(value, days, ms);
    hour = static_cast<Word>(ms / 3600000);
    min = static_cast<Word>(ms / 60000 % 60);
    sec = static_cast<Word>(ms / 1000 % 60);
    msec = static_cast<Word>(ms % 1000);
}

// The remainder is normalised twice because it can be negative for early dates. Day 0 gives 7, and
// day -8 gives -2, then 5, so 6 for Friday.
Word DayOfWeek(TDateTime value) {
    Int64 days, ms;
    Split(value, days, ms);
    // 1899-12-30 was a Saturday (7).
    const Int64 w = ((days + 6) % 7 + 7) % 7; // 0 = Sunday
    return static_cast<Word>(w + 1);
}

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm t{};
    const time_t secs = ts.tv_sec;
    localtime_r(&secs, &t);
    return FromTm(t, ts.tv_nsec / 1000000);
}

TDateTime Date() {
    return std::trunc(Now());
}

TDateTime Time() {
    const TDateTime n = Now();
    return n - std::trunc(n);
}

namespace rtl {

TDateTime UnixMsToDateTime(Int64 ms) {
    const Int64 dayMs = static_cast<Int64>(MSecsPerDay);
    // The remainder takes the sign of ms, so a negative one borrows a day: -1 ms becomes day -1
    // with 86399999 ms, the last millisecond of 1969-12-31.
    Int64 days = ms / dayMs, rest = ms % dayMs;
    if (rest < 0) {
        rest += dayMs;
        --days;
    }
    days += kDelphiEpochFromUnix;
    // Before 1899-12-30 the integer part counts back while the fraction still runs forward.
    const double fraction = static_cast<double>(rest) / MSecsPerDay;
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

Int64 DateTimeToUnixMs(TDateTime value) {
    Int64 days, ms;
    Split(value, days, ms);
    // -1.25 is day -1 at 06:00: the time of day adds in either direction.
    return (days - kDelphiEpochFromUnix) * static_cast<Int64>(MSecsPerDay) + ms;
}

TDateTime LocalToUTC(TDateTime local) {
    Word y, mo, d, h, mi, s, ms;
    DecodeDate(local, y, mo, d);
    DecodeTime(local, h, mi, s, ms);
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative flag lets mktime decide whether daylight saving applies on that date.
    t.tm_isdst = -1;
    const time_t secs = mktime(&t);
    return UnixMsToDateTime(static_cast<Int64>(secs) * 1000 + ms);
}

TDateTime UTCToLocal(TDateTime utc) {
    const Int64 ms = DateTimeToUnixMs(utc);
    Int64 secs = ms / 1000, rest = ms % 1000;
    // Floors to whole seconds so that the rest passed to FromTm lies in 0..999.
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    const time_t t = static_cast<time_t>(secs);
    std::tm local{};
    // A time the library cannot convert is returned unchanged, still in UTC.
    if (!localtime_r(&t, &local)) return utc;
    return FromTm(local, rest);
}

} // namespace rtl

Int64 DateTimeToUnix(TDateTime value, bool inputIsUTC) {
    if (!inputIsUTC) value = rtl::LocalToUTC(value);
    const Int64 ms = rtl::DateTimeToUnixMs(value);
    // Rounds down on both sides of the epoch: -1 ms gives second -1, as does -1000, while -1001
    // gives -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TDateTime UnixToDateTime(Int64 seconds, bool returnUTC) {
    // Far beyond the years a date-time holds anyway; keeps the product in range.
    constexpr Int64 kLimit = 1000000000000000; // about 31 million years
    seconds = std::clamp(seconds, -kLimit, kLimit);
    const TDateTime utc = rtl::UnixMsToDateTime(seconds * 1000);
    return returnUTC ? utc : rtl::UTCToLocal(utc);
}

Cardinal DateTimeToFileDate(TDateTime value) {
    Word y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    if (value < 0 || y < 1980 || y > 2107) return 0;
    // The year takes the bits from 9 up, the month bits 5 to 8 and the day bits 0 to 4. The range
    // check keeps the year offset within seven bits, 0..127. 2024-05-17 packs as 44, 5 and 17,
    // giving 22705.
    const Cardinal date = static_cast<Cardinal>((y - 1980) << 9 | mo << 5 | d);
    // Halving drops an odd second, so 13:45:31 is stored as 13:45:30.
    const Cardinal time = static_cast<Cardinal>(h << 11 | mi << 5 | s / 2);
    return date << 16 | time;
}

TDateTime FileDateToDateTime(Cardinal fileDate) {
    const Word date = static_cast<Word>(fileDate >> 16), time = static_cast<Word>(fileDate & 0xFFFF);
    TDateTime d, t;
    if (!TryEncodeDate(static_cast<Word>((date >> 9) + 1980), static_cast<Word>(date >> 5 & 15),
                       static_cast<Word>(date & 31), d))
        return 0;
    // The fields can hold impossible values, such as a seconds field of 30, which doubles to 60;
    // the encoder rejects them.
    if (!TryEncodeTime(static_cast<Word>(time >> 11), static_cast<Word>(time >> 5 & 63),
                       static_cast<Word>((time & 31) * 2), 0, t))
        return 0;
    return d + t;
}
