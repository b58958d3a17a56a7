#pragma once
// What the converter's window does with a command line (its own start-up's or a second start's,
// one parameter a line): the switches "OutPath", "list" and "file" (written "-name=value" or
// "/name=value", without case), and the files to add. Also the small rules of the window that
// need no window: the row state a job's status gives, and the combo histories.

#include "platform/rtl/System.h"

#include <vector>

struct TZOLVConverterCommandLine {
    bool HasOutPath = false;
    UnicodeString OutPath;
    // "list" names a text file of files (one a line, any encoding); else "file" names one file;
    // else, without "OutPath", every line is a file.
    std::vector<UnicodeString> Files;
};

// Lines are whole parameters, so a value keeps its blanks; a line that only looks like a path
// ("/home/…") is a switch only when its name is one of the three followed by '=' or nothing.
TZOLVConverterCommandLine ZOLVParseConverterCommandLine(const UnicodeString& text);

// The table's row states.
enum : Byte {
    ZOLVRowNone = 0,
    ZOLVRowWaiting = 1,
    ZOLVRowConverting = 2,
    ZOLVRowDone = 3,
    ZOLVRowError = 4,
    ZOLVRowCancelled = 5,
};
// A job's status as the row shows it: failed → error, done → done, stopped → cancelled, a busy
// source → none.
Byte ZOLVRowStateForJobStatus(Byte status);

// A combo's history keeps the newest entries, at most this many.
inline constexpr std::size_t ZOLVHistoryMax = 5;
// Adds the text when it is not there yet, the oldest entries dropped to make room.
void ZOLVHistoryAdd(std::vector<UnicodeString>& history, const UnicodeString& text);

// The time labels: "<label> h:mm:ss" of the elapsed milliseconds; the time left "<label> -" while
// the bar is at 0, else "<label> ~h:mm:ss" of elapsed × (100 − bar) / bar.
UnicodeString ZOLVConverterElapsedText(const UnicodeString& label, Cardinal elapsedMs);
UnicodeString ZOLVConverterTimeLeftText(const UnicodeString& label, Cardinal elapsedMs, Integer bar);
