#pragma once
// Number and date formatting settings. The global FormatSettings is read from the user's locale
// (LC_NUMERIC for the separators, LC_TIME for names and date/time patterns) when the library is
// loaded; the C and POSIX locales give the English defaults. Code (and tests) may assign to it or
// pass their own TFormatSettings. It is not guarded: change it only while no other thread formats.

#include "platform/rtl/System.h"

#include <array>
#include <string>

struct TFormatSettings {
    WideChar DecimalSeparator = u'.';
    WideChar ThousandSeparator = u',';
    WideChar DateSeparator = u'/';
    WideChar TimeSeparator = u':';
    UnicodeString ShortDateFormat = u"M/d/yyyy";
    UnicodeString LongDateFormat = u"dddd, MMMM d, yyyy";
    UnicodeString ShortTimeFormat = u"h:mm AMPM";
    UnicodeString LongTimeFormat = u"h:mm:ss AMPM";
    UnicodeString TimeAMString = u"AM";
    UnicodeString TimePMString = u"PM";
    std::array<UnicodeString, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                  u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    std::array<UnicodeString, 12> LongMonthNames{u"January",   u"February", u"March",    u"April",
                                                 u"May",       u"June",     u"July",     u"August",
                                                 u"September", u"October",  u"November", u"December"};
    // Sunday first, as the platform has them.
    std::array<UnicodeString, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    std::array<UnicodeString, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                              u"Thursday", u"Friday", u"Saturday"};

    // Settings of the locale the environment selects (LC_ALL, LC_NUMERIC, LC_TIME, LANG).
    static TFormatSettings Create();
    // Settings of a named locale ("de_DE.UTF-8"); the English defaults when it is not installed.
    static TFormatSettings Create(const std::string& localeName);
    // The English defaults with "." and ",": for text that must read back anywhere.
    static TFormatSettings Invariant();
};

extern TFormatSettings FormatSettings;
