#include "platform/shell/ShellInternal.h"

// Threading: stateless; the opener runs as a child process of the caller's thread.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "platform/win/NativePath.h"
#include "platform/win/Process.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

// How long an opener may take before we take its start for success: openers that hand the
// target to a running desktop end at once, others stay with the program they started.
constexpr DWORD kOpenerWaitMs = 5000;
constexpr INT kOpened = 42;

std::shared_ptr<win::Process> Run(const std::string& program, const std::vector<UnicodeString>& argv,
                                  const std::string& directory) {
    win::ProcessStartInfo start;
    // A bare name is looked for in the program's folder, then in the absolute folders of $PATH.
    start.applicationName =
        program.find('/') != std::string::npos ? rtl::Utf8ToUtf16(program) : UnicodeString();
    start.commandLine = win::JoinCommandLine(argv);
    start.currentDirectory = rtl::Utf8ToUtf16(directory);
    return win::Process::Start(start);
}

bool HasPrefixNoCase(const std::string& s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(s[i]))) != prefix[i]) return false;
    return true;
}

bool HasControlCharacters(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// "scheme:" before any '/'.
bool LooksLikeAddress(const std::string& s) {
    std::size_t colon = s.find(':');
    return colon != std::string::npos && colon > 1 && s.find('/') > colon;
}

// What ShellExecuteW may hand on: an address of an allowed scheme as it is, or the absolute
// path of an existing entry. SE_ERR code when none.
INT Target(const std::string& file, const std::string& directory, std::string& target, bool& isPath) {
    isPath = false;
    if (HasPrefixNoCase(file, "http://") || HasPrefixNoCase(file, "https://") ||
        HasPrefixNoCase(file, "mailto:")) {
        if (HasControlCharacters(file)) return SE_ERR_NOASSOC;
        target = file;
        return 0;
    }
    std::string path = file;
    if (HasPrefixNoCase(file, "file://")) {
        std::string rest = file.substr(7);
        if (HasPrefixNoCase(rest, "localhost/")) rest = rest.substr(9);
        if (rest.empty() || rest[0] != '/' || !PercentDecode(rest, path)) return SE_ERR_FNF;
    } else if (file[0] != '/' && !directory.empty()) {
        path = directory + "/" + file;
    }
    target = ExistingAbsolutePath(path);
    if (target.empty()) return LooksLikeAddress(file) ? SE_ERR_NOASSOC : SE_ERR_FNF;
    isPath = true;
    return 0;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

INT OpenWithDesktop(const std::string& target) {
    const UnicodeString t = rtl::Utf8ToUtf16(target);
    auto p = Run("xdg-open", {u"xdg-open", t}, {});
    if (!p && GetLastError() == ERROR_FILE_NOT_FOUND) p = Run("gio", {u"gio", u"open", t}, {});
    if (!p) return SE_ERR_NOASSOC;
    if (!p->Wait(kOpenerWaitMs)) return kOpened;
    switch (p->ExitCode()) {
    case 0:
        return kOpened;
    case 2: // xdg-open: the file does not exist
        return SE_ERR_FNF;
    default:
        return SE_ERR_NOASSOC;
    }
}

} // namespace shell

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    auto result = [](INT code) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code)); };
    const UnicodeString v = verb ? UnicodeString(verb) : UnicodeString();
    if (!v.empty() && v != u"open" && v != u"explore") return result(SE_ERR_NOASSOC);
    if (!file || !*file) return result(SE_ERR_FNF);
    const std::string dir = directory && *directory ? win::NativePath(directory) : std::string();
    std::string target;
    bool isPath = false;
    if (INT bad = shell::Target(win::NativePath(file), dir, target, isPath)) return result(bad);

    // Parameters only mean something to a program: one given by its path runs with them,
    // directly (they are split into arguments, never given to a shell).
    if (parameters && *parameters && isPath && shell::IsExecutableFile(target)) {
        std::vector<UnicodeString> argv = win::SplitCommandLine(UnicodeString(u"x ") + parameters);
        argv[0] = rtl::Utf8ToUtf16(target);
        return result(shell::Run(target, argv, dir) ? shell::kOpened : SE_ERR_ACCESSDENIED);
    }
    return result(shell::OpenWithDesktop(target));
}
