#pragma once
// Command lines as one string, the Windows way.
//
// Splitting follows CommandLineToArgvW:
// - The program name (the first argument) ends at the next '"' when it begins with one, else at
//   the first space or tab; backslashes mean nothing in it.
// - Other arguments are separated by spaces and tabs outside quotes. 2n backslashes before a
//   '"' give n backslashes and the '"' opens or closes quoting; 2n+1 backslashes before a '"'
//   give n backslashes and a literal '"'; backslashes before anything else stay as they are.
// - Inside quotes, a run of quotes counts as in CommandLineToArgvW: each third quote of a run
//   is literal, so "" inside quotes gives one '"' and ends the quoted part.
// Joining quotes each argument so that the splitter gives it back unchanged.

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

namespace win {

std::vector<UnicodeString> SplitCommandLine(UnicodeStringView commandLine);
// One argument in the form the splitter reads back as that argument.
UnicodeString QuoteArgument(UnicodeStringView argument);
// The program name's form: quoted when it holds a space or tab (a '"' cannot be represented
// and is dropped).
UnicodeString QuoteProgramName(UnicodeStringView program);
UnicodeString JoinCommandLine(const std::vector<UnicodeString>& argv);

} // namespace win

// The process's own command line: its argv (from /proc/self/cmdline) joined with the Windows
// quoting rules, so that splitting it gives the same arguments back. Lives to process exit.
LPCWSTR GetCommandLineW();
// CommandLineToArgvW: an empty command line gives the program's own file as the only argument.
// The result is released with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs);
void* LocalFree(void* memory);
