/*
 * Splits a block of text into trimmed parameter lines and looks a switch up among them. The first
 * matching line wins, so a repeated switch keeps its earliest value.
 */
#include "shared/core/ZOLV.CommandLine.h"

#include "runtime/foundation/VUX.StringsUtils.h"

std::vector<UnicodeString> ZOLVCommandLineLines(const UnicodeString& text) {
    std::vector<UnicodeString> lines;
    std::size_t start = 0;
    // The <= allows one last empty pass for text ending in a break. "\r\n" likewise yields an
    // empty piece between its two characters; both are dropped.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == UnicodeString::npos) end = text.size();
        UnicodeString line = WideTrim(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool ZOLVCommandLineSwitch(const std::vector<UnicodeString>& lines, const UnicodeString& name,
                           UnicodeString& value) {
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
