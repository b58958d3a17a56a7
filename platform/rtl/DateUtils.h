#pragma once
// TDateTime: days since 1899-12-30 00:00 as a double; the fraction is the time of day. Before
// that day the integer part counts back and the fraction still runs forward (-1.25 is
// 1899-12-29 06:00), as the platform has it. Values carry no time zone: Now and Date are local,
// the Unix conversions name what they expect.

#include "platform/rtl/FormatSettings.h"

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
// TDateTime of 1970-01-01.
constexpr double UnixDateDelta = 25569.0;

// EConvertError "Invalid argument to date encode" / "... time encode" for impossible values.
TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& value);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& value);
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime value, Word& hour, Word& min, Word& sec, Word& msec);
// 1 = Sunday ... 7 = Saturday.
Word DayOfWeek(TDateTime value);
bool IsLeapYear(Word year);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Seconds since 1970-01-01 UTC. With isUTC false the date-time is taken as local time.
Int64 DateTimeToUnix(TDateTime value, bool inputIsUTC = true);
TDateTime UnixToDateTime(Int64 seconds, bool returnUTC = true);

namespace rtl {
// Local time to UTC and back, through the system's time-zone rules (DST included).
TDateTime LocalToUTC(TDateTime local);
TDateTime UTCToLocal(TDateTime utc);
// Milliseconds since 1970-01-01 UTC to a UTC date-time and back (file times, stamps).
TDateTime UnixMsToDateTime(Int64 ms);
Int64 DateTimeToUnixMs(TDateTime value);
} // namespace rtl

// The DOS packed form (two-second resolution, years 1980 to 2107): date in the high word, time
// in the low. DateTimeToFileDate gives 0 outside that range; FileDateToDateTime gives 0 for a
// value that is not a valid DOS date.
Cardinal DateTimeToFileDate(TDateTime value);
TDateTime FileDateToDateTime(Cardinal fileDate);

// Pattern letters (case-insensitive): y yy yyyy, m mm mmm mmmm (minutes right after h/hh),
// d dd ddd dddd ddddd dddddd, h hh, n nn, s ss, z zzz, am/pm a/p ampm, c, t tt, "/" ":" and
// quoted literals. With an am/pm letter hours count 1..12.
UnicodeString FormatDateTime(UnicodeStringView pattern, TDateTime value);
UnicodeString FormatDateTime(UnicodeStringView pattern, TDateTime value, const TFormatSettings& fs);
UnicodeString DateTimeToStr(TDateTime value);
UnicodeString DateToStr(TDateTime value);
UnicodeString TimeToStr(TDateTime value);
