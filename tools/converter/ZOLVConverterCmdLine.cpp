#include "tools/converter/ZOLVConverterCmdLine.h"

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.CommandLine.h"
#include "tools/converter/ZOLVConverterCore.h"

#include <algorithm>

TZOLVConverterCommandLine ZOLVParseConverterCommandLine(const UnicodeString& text) {
    TZOLVConverterCommandLine result;
    const std::vector<UnicodeString> lines = ZOLVCommandLineLines(text);
    result.HasOutPath = ZOLVCommandLineSwitch(lines, u"OutPath", result.OutPath);
    UnicodeString value;
    if (ZOLVCommandLineSwitch(lines, u"list", value)) {
        TVUXStringList list;
        if (!value.empty() && list.LoadFromFile(value))
            for (const UnicodeString& line : ZOLVCommandLineLines(list.GetText()))
                result.Files.push_back(line);
    } else if (ZOLVCommandLineSwitch(lines, u"file", value)) {
        if (!value.empty()) result.Files.push_back(value);
    } else if (!result.HasOutPath) {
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
    if (text.empty() || std::find(history.begin(), history.end(), text) != history.end()) return;
    while (history.size() >= ZOLVHistoryMax)
        history.erase(history.begin());
    history.push_back(text);
}
