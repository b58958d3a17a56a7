/*
 * Helpers for the converter that keep no state between calls: they turn command-line text into a
 * file list and output path, job results into row states, and times into text. The history lives
 * in the caller's vector and is changed in place. Only a list file named on the command line makes
 * them read from disk.
 */
#include "tools/converter/ZOLVConverterCmdLine.h"

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.CommandLine.h"
#include "tools/converter/ZOLVConverterCore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

TZOLVConverterCommandLine ZOLVParseConverterCommandLine(const UnicodeString& text) {
    TZOLVConverterCommandLine result;
    const std::vector<UnicodeString> lines = ZOLVCommandLineLines(text);
    result.HasOutPath = ZOLVCommandLineSwitch(lines, u"OutPath", result.OutPath);
    UnicodeString value;
    // The list switch wins over the file switch, even when its value is empty or the list cannot
    // be loaded; Files is then empty.
    if (ZOLVCommandLineSwitch(lines, u"list", value)) {
        TVUXStringList list;
        if (!value.empty() && list.LoadFromFile(value))
            for (const UnicodeString& line : ZOLVCommandLineLines(list.GetText()))
                result.Files.push_back(line);
    } else if (ZOLVCommandLineSwitch(lines, u"file", value)) {
        if (!value.empty()) result.Files.push_back(value);
    } else if (!result.HasOutPath) {
        // Without any of the three switches each line is taken as a file. OutPath alone leaves
        // Files empty.
        result.Files = lines;
    }
    return result;
}

Byte ZOLVRowStateForJobStatus(Byte status) {
    switch (status) {
    case ZOLVJobDone:
        return ZOLVRowDone;
    case ZOLVJobStopped:
        return ZOLVRowCancelled;
    case ZOLVJobSourceBusy:
        return ZOLVRowNone;
    default:
        return ZOLVRowError;
    }
}

void ZOLVHistoryAdd(std::vector<UnicodeString>& history, const UnicodeString& text) {
    // A repeated text keeps its old place and does not move to the newest end.
    if (text.empty() || std::find(history.begin(), history.end(), text) != history.end()) return;
    // The oldest entry is at the front and goes first; the loop also cuts down a history that came
    // in too long.
    while (history.size() >= ZOLVHistoryMax)
        history.erase(history.begin());
    history.push_back(text);
}

namespace {
UnicodeString ConverterClockText(std::uint64_t ms) {
    // 3725000 ms are 3725 seconds, shown as 1:02:05. Part seconds are dropped, and hours run on
    // past 24.
    const std::uint64_t seconds = ms / 1000;
    char buffer[32];
    std::snprintf(
        buffer, sizeof buffer, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
        static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    UnicodeString text;
    for (const char* c = buffer; *c; ++c)
        text += char16_t(*c);
    return text;
}
} // namespace

UnicodeString ZOLVConverterElapsedText(const UnicodeString& label, Cardinal elapsedMs) {
    return label + u" " + ConverterClockText(elapsedMs);
}

UnicodeString ZOLVConverterTimeLeftText(const UnicodeString& label, Cardinal elapsedMs, Integer bar) {
    // No progress gives no rate to reckon with, and the division below would be by zero.
    if (bar <= 0) return label + u" -";
    // A bar above 100 would make 100 - bar negative and, once unsigned, huge. With 30000 ms gone
    // at 25, 30000 * 75 / 25 leaves 90000 ms, shown as ~0:01:30. The product is 64 bits wide
    // because long runs would overflow 32.
    bar = std::min<Integer>(bar, 100);
    return label + u" ~" +
           ConverterClockText(std::uint64_t(elapsedMs) * std::uint64_t(100 - bar) / std::uint64_t(bar));
}
