/*
 * Pins down numeric and date routines with tables of inputs and expected results, covering
 * rounding, random numbers, tick counters and conversions between TDateTime, calendar fields, Unix
 * time, DOS file dates and text. A TDateTime is a double whose whole part counts days from
 * 1899-12-30 and whose fraction is the time of day. The zone test changes the process-wide TZ
 * variable through a scoped helper, and most formatting checks pass their settings explicitly so
 * that the environment's locale plays no part.
 */
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Ticks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

TEST(MathRoutines, RoundIsBankersAndTruncGoesTowardZero) {
    // Round sends halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while Trunc drops
    // the fraction, so -2.7 gives -2. The value 1e15 + 0.5 is exact in a double and is thus a true
    // half.
    struct Case {
        double v;
        Int64 round, trunc;
    } cases[] = {
        {2.5, 2, 2}, {3.5, 4, 3},    {-2.5, -2, -2}, {-3.5, -4, -3},
        {0.5, 0, 0}, {1.4999, 1, 1}, {-2.7, -3, -2}, {1e15 + 0.5, 1000000000000000, 1000000000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Round(c.v), c.round) << c.v;
        EXPECT_EQ(Trunc(c.v), c.trunc) << c.v;
    }
    EXPECT_THROW(Round(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
    // 1e19 lies above the Int64 maximum of about 9.22e18, so there is no result to return.
    EXPECT_THROW(Trunc(1e19), EInvalidOp);
}

TEST(MathRoutines, MulDivRoundsToNearestAndGivesMinusOneOnZeroDivisor) {
    // Halves go away from zero here, unlike in Round: 3 * 1 / -2 is -1.5 and gives -2. The product
    // needs more than 32 bits, as 65536 * 65536 shows. A zero divisor or a result too large for
    // Integer gives -1, which can also be a genuine result, as for -1 * 1 / 2.
    struct Case {
        Integer a, b, c, want;
    } cases[] = {
        {100, 1, 3, 33},
        {100, 2, 3, 67},
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, -2, -2},
        {5, 7, 0, -1},
        {100, 50, 100, 50},
        {2147483647, 2, 2, 2147483647},
        {2147483647, 2, 1, -1},
        {-2147483647 - 1, 1, 1, -2147483647 - 1},
        {65536, 65536, 65536, 65536},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(MathRoutines, RandomStaysInRangeAndRepeatsFromASeed) {
    SetRandSeed(42);
    const double first = Random();
    SetRandSeed(42);
    EXPECT_EQ(Random(), first);
    for (int i = 0; i < 1000; ++i) {
        const double d = Random();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
        const Integer r = Random(10);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        // The upper bound is excluded, so the values run from -3 to 2.
        const Integer rr = RandomRange(-3, 3);
        ASSERT_GE(rr, -3);
        ASSERT_LT(rr, 3);
    }
    // Empty ranges do not fail; they return the lower bound.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(RandomRange(5, 5), 5);
}

TEST(Ticks, CountersMoveForwardAndAgree) {
    const UInt64 t64 = GetTickCount64();
    // The subtraction is unsigned and modulo 2^32, so a wrap of the 32-bit counter between the two
    // reads does no harm: 4 - 0xFFFFFFFF is 5. Both orders are tried so that a small lead on
    // either side passes.
    EXPECT_EQ(static_cast<DWORD>(t64) - GetTickCount() <= 1000u ||
                  GetTickCount() - static_cast<DWORD>(t64) <= 1000u,
              true);
    Int64 f = 0, a = 0, b = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f, 1000000000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // Two quick reads may return the same count, so equality is allowed.
    EXPECT_GE(b, a);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(DateUtils, EncodeDecodeRoundTripsAndKnownDays) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2001, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    // Days are numbered from Sunday as 1, which makes Monday 2 and Saturday 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2); // a Monday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);

    for (Word y : {1u, 1600u, 1899u, 1900u, 1980u, 2024u, 2107u, 9999u})
        for (Word m : {1u, 2u, 7u, 12u})
            for (Word d : {1u, 15u, 28u}) {
                for (auto [h, mi, s, ms] : {std::tuple{0, 0, 0, 0}, {23, 59, 59, 999}, {6, 30, 15, 500}}) {
                    // For a negative date the time is subtracted. Adding 06:00 to day -1 would
                    // give -0.75, whose whole part is day 0, instead of -1.25.
                    const TDateTime v =
                        EncodeDate(y, m, d) +
                        (EncodeDate(y, m, d) < 0 ? -1 : 1) * EncodeTime(Word(h), Word(mi), Word(s), Word(ms));
                    Word yy, mm, dd, hh, nn, ss, zz;
                    DecodeDate(v, yy, mm, dd);
                    DecodeTime(v, hh, nn, ss, zz);
                    ASSERT_EQ(std::tuple(yy, mm, dd, hh, nn, ss, zz),
                              std::tuple(y, m, d, Word(h), Word(mi), Word(s), Word(ms)));
                }
            }
    // Before the epoch the fraction still runs forward: -1.25 is 1899-12-29 06:00.
    Word y, m, d, h, mi, s, ms;
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, mi, s, ms);
    EXPECT_EQ(std::tuple(y, m, d, h), std::tuple(Word(1899), Word(12), Word(29), Word(6)));
    // A time that rounds up to midnight carries into the next day.
    DecodeDate(1.0 - 1e-10, y, m, d);
    // The gap to midnight is 8.64 microseconds, less than half a millisecond, so the time becomes
    // 00:00. DecodeDate has to make the same carry, or date and time would be a day apart.
    DecodeTime(1.0 - 1e-10, h, mi, s, ms);
    EXPECT_EQ(std::tuple(y, m, d, h, ms), std::tuple(Word(1899), Word(12), Word(31), Word(0), Word(0)));
}

TEST(DateUtils, UnixAndLocalConversions) {
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
    EXPECT_EQ(UnixToDateTime(0), UnixDateDelta);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(-1234567)), -1234567);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
    EXPECT_EQ(rtl::DateTimeToUnixMs(rtl::UnixMsToDateTime(-2208988800000 - 21600000)),
              -2208988800000 - 21600000);
    // In plain arithmetic this instant lies 0.75 days before day 0. That is 06:00 on day -1, which
    // is stored as -1.25 and not as -0.75.
    EXPECT_EQ(rtl::UnixMsToDateTime(-2209226400000), -1.25); // 1899-12-29 06:00
    EXPECT_EQ(rtl::DateTimeToUnixMs(-1.25), -2209226400000);
}

namespace {

// Runs the body with a POSIX time-zone rule (no zone files needed), then restores TZ.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The old value is copied into a string because setenv may invalidate the pointer from
        // getenv.
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again, here and after restoring it.
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    // Tells an unset TZ from one set to an empty string, since the two are restored differently.
    bool had_ = false;
};

} // namespace

TEST(DateUtils, LocalTimeFollowsTheZoneRulesIncludingSummerTime) {
    // The rule puts local time five hours behind UTC in winter and four in summer, from the second
    // Sunday in March to the first Sunday in November. Noon UTC is therefore 07:00 in January and
    // 08:00 in July.
    ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");
    const TDateTime winterUtc = EncodeDate(2024, 1, 15) + EncodeTime(12, 0, 0, 0);
    const TDateTime summerUtc = EncodeDate(2024, 7, 15) + EncodeTime(12, 0, 0, 250);
    EXPECT_EQ(FormatDateTime(u"hh:nn:ss.zzz", rtl::UTCToLocal(winterUtc)), u"07:00:00.000");
    EXPECT_EQ(FormatDateTime(u"hh:nn:ss.zzz", rtl::UTCToLocal(summerUtc)), u"08:00:00.250");
    EXPECT_EQ(rtl::LocalToUTC(rtl::UTCToLocal(summerUtc)), summerUtc);
    // With false the value is taken as local time, so local midnight is 05:00 UTC, or 18000
    // seconds.
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1), false), 5 * 3600);
    EXPECT_EQ(UnixToDateTime(5 * 3600, false), EncodeDate(1970, 1, 1));
    // Now is local: within a day of UTC now.
    const double utcNow = UnixDateDelta + static_cast<double>(std::time(nullptr)) / SecsPerDay;
    EXPECT_LT(std::fabs(Now() - utcNow), 1.0);
    EXPECT_EQ(Date(), std::trunc(Date()));
}

TEST(DateUtils, DosFileDates) {
    const TDateTime v = EncodeDate(2009, 6, 30) + EncodeTime(13, 45, 31, 0);
    const Cardinal packed = DateTimeToFileDate(v);
    // The high word holds years since 1980, month and day, here 29, 6 and 30. The low word stores
    // seconds halved, so 31 becomes 15 and reads back as 30.
    EXPECT_EQ(packed >> 16, Cardinal((2009 - 1980) << 9 | 6 << 5 | 30));
    EXPECT_EQ(FileDateToDateTime(packed),
              EncodeDate(2009, 6, 30) + EncodeTime(13, 45, 30, 0)); // two-second steps
    // Years before 1980 cannot be stored and give 0.
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0u);
    EXPECT_EQ(FileDateToDateTime(0), 0.0); // month 0 is not a date
    // The high word 0x0021 is year 0, month 1, day 1. In the low word, 0xBF7D is 23 << 11 | 59 <<
    // 5 | 29, and 29 doubles to 58 seconds.
    EXPECT_EQ(FileDateToDateTime(0x00210000u | 0xBF7Du), EncodeDate(1980, 1, 1) + EncodeTime(23, 59, 58, 0));
    EXPECT_EQ(FileDateToDateTime(0x00210000u | 0xC000u), 0.0); // hour 24
}

TEST(DateUtils, FormatDateTimePatterns) {
    const TFormatSettings fs = TFormatSettings::Invariant();
    const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    // The letters "mm" mean minutes after an hour field and the month elsewhere, as the first two
    // rows show. An am/pm marker switches the hour to the 12-hour clock, so 14 becomes 2.
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
    } cases[] = {
        {u"yyyy.MM.dd hh:mm:ss", u"2024.03.05 14:07:09"},
        {u"yyyy-mm-dd", u"2024-03-05"},
        {u"d/m/yy", u"5/3/24"},
        {u"dddd, mmmm d", u"Tuesday, March 5"},
        {u"ddd mmm", u"Tue Mar"},
        {u"h:nn am/pm", u"2:07 pm"},
        {u"hh:nn AMPM", u"02:07 PM"},
        {u"h:n:s.zzz", u"14:7:9.045"},
        {u"\"at\" hh'h'", u"at 14h"},
        {u"ddddd", u"3/5/2024"},
        {u"c", u"3/5/2024 2:07:09 PM"},
        {u"t", u"2:07 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, v, fs), c.text);
    // With a time of midnight, "c" leaves out the time part.
    EXPECT_EQ(FormatDateTime(u"c", EncodeDate(2024, 3, 5), fs), u"3/5/2024");

    TFormatSettings de = fs;
    de.DateSeparator = u'.';
    de.ShortDateFormat = u"dd/MM/yyyy";
    // The slash in a pattern stands for DateSeparator, so "dd/MM/yyyy" comes out with dots.
    EXPECT_EQ(FormatDateTime(u"ddddd", v, de), u"05.03.2024");
    // Settings that name themselves do not recurse without end.
    de.ShortDateFormat = u"ddddd";
    EXPECT_EQ(FormatDateTime(u"ddddd", v, de), u"");
}

TEST(MathRoutines, RandomMayBeDrawnFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> outOfRange{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const double d = Random();
                // The threads just count bad draws, and the check runs once after they are joined.
                if (d < 0 || d >= 1) ++outOfRange;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(outOfRange.load(), 0);
}

TEST(DateUtils, ExtremeValuesStayBounded) {
    Word y, m, d;
    // Converting such doubles to an integer is undefined in C++, so the range has to be checked
    // first. The text falls back to day 0, while the Unix conversions need only return.
    for (double v : {1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
        DecodeDate(v, y, m, d);
        EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd", v), u"1899-12-30");
        (void)DateTimeToUnix(v);
    }
    (void)UnixToDateTime(std::numeric_limits<Int64>::max());
    (void)UnixToDateTime(std::numeric_limits<Int64>::min());
}
