#pragma once
// Play statistics and rating marks of files: the records the audio library engine keeps, the
// interface through which the file manager asks it, and the mark conversions templates use.
//
// Threading story: plain records and stateless routines. The statistics library behind the
// interface keeps its own rules; the file manager calls it from any thread.

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Interfaces.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"

// A file's rating mark, 0..5 (fractions allowed).
using TZOLVFileMark = float;

struct TZOLVFileStatistics {
    TDateTime AddingDate = 0;
    TDateTime LastPlayDate = 0;
    Integer Mark = 0;
    Integer PlayCount = 0;
    double Rating = 0; // 0..1
};

// The audio library engine's statistics (an internal interface).
struct IZOLVFileStatisticsLibrary : IUnknown {
    ZOLV_INTERFACE(IZOLVFileStatisticsLibrary, "{8C5B2E71-3F0A-4D6B-9E27-4A1C6D0B9F52}")
    virtual bool GetMark(const UnicodeString& fileName, TZOLVFileMark& mark) = 0;
    virtual bool GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) = 0;
    virtual void SetMark(const UnicodeString& fileName, TZOLVFileMark mark) = 0;
    virtual void Update(TNUQFileInfo* info) = 0;

protected:
    ~IZOLVFileStatisticsLibrary() = default;
};

// Rounded to the nearest whole mark and kept within 0..5.
Integer FileMarkToInteger(double mark);
// "0.00" with the user's decimal separator.
UnicodeString FileMarkToString(double mark);
