#include "tools/converter/ZOLVConverterCmdLine.h"

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "tools/converter/ZOLVConverterCore.h"

#include <algorithm>

namespace {

std::vector<UnicodeString> SplitLines(const UnicodeString& text) {
    std::vector<UnicodeString> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == UnicodeString::npos) end = text.size();
        UnicodeString line = WideTrim(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The value of "-name=value" or "/name=value" on a line of its own; a bare "-name" has an empty
// value.
bool FindSwitch(const std::vector<UnicodeString>& lines, const UnicodeString& name, UnicodeString& value) {
    for (const UnicodeString& line : lines) {
        if (line.size() < 2 || (line[0] != u'-' && line[0] != u'/')) continue;
        const std::size_t eq = line.find(u'=');
        const UnicodeString key = line.substr(1, eq == UnicodeString::npos ? UnicodeString::npos : eq - 1);
        if (!WideSameText(key, name)) continue;
        value = eq == UnicodeString::npos ? UnicodeString() : WideTrim(line.substr(eq + 1));
        return true;
    }
    return false;
}

} // namespace

TZOLVConverterCommandLine ZOLVParseConverterCommandLine(const UnicodeString& text) {
    TZOLVConverterCommandLine result;
    const std::vector<UnicodeString> lines = SplitLines(text);
    result.HasOutPath = FindSwitch(lines, u"OutPath", result.OutPath);
    UnicodeString value;
    if (FindSwitch(lines, u"list", value)) {
        TVUXStringList list;
        if (!value.empty() && list.LoadFromFile(value))
            for (const UnicodeString& line : SplitLines(list.GetText()))
                result.Files.push_back(line);
    } else if (FindSwitch(lines, u"file", value)) {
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
