// Fuzzes the player's command line: what a second start, the library browser, the desktop's
// file associations or a script hands over. The bytes (UTF-8) are one command line: split into
// arguments, made into the parameters text with relative names made absolute, and split again
// into a command and its parameters as the command processor does, with every name classified.
// A crash, a hang or a sanitizer report is a finding.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "player/program/ZOLVCmdLineProcessor.h"
#include "player/program/ZOLVProgram.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const UnicodeString line = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<UnicodeString> args = win::SplitCommandLine(u"ZOLV3 " + line);
    (void)ZOLVHasSwitch(args, u"NOSPLASH");
    const UnicodeString text = ZOLVProgramParameters(args, u"/nonexistent/folder");
    for (const UnicodeString& t : {line, text}) {
        UnicodeString command, params;
        TZOLVCommandProcessor::SplitSwitch(t, command, params);
        TZOLVCommandProcessor::SplitName(t, command, params);
    }
    return 0;
}
