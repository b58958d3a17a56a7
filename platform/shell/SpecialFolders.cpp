/*
 * Answers Windows' requests for well-known folders with the matching XDG folders, as UTF-16 in the
 * caller's buffer. An id becomes a UTF-8 path in SpecialFolder, which asks UserDir, ConfigHome,
 * DataHome or HomeDir, or uses a fixed path. UserDir reads its file below ConfigHome, and each of
 * these falls back on HomeDir in the end. The folder is created if asked for, and only then does
 * CopyOut convert and copy the path.
 */
#include "platform/shell/ShellInternal.h"

// Threading: nothing is cached; every call reads the environment and user-dirs.dirs anew, so a
// change of the user's folders is seen at once.

#include "platform/rtl/UnicodeConv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

// A relative value counts as unset, so the callers take their default instead of a path that
// depends on the current folder.
std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string WithoutTrailingSlash(std::string p) {
    // The size test keeps the root: "/music//" becomes "/music", but "/" stays "/".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// A value of user-dirs.dirs: "$HOME/part" or "/absolute", in double quotes, with backslash
// escapes.
std::string ParseUserDirValue(std::string_view v) {
    if (v.size() < 2 || v.front() != '"') return {};
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        if (c == '"') break;
        // An escaped character is taken literally, so \" adds a quote instead of ending the value.
        if (c == '\\' && i + 1 < v.size()) c = v[++i];
        out += c;
    }
    // $HOME counts only as a whole first component. "$HOME/Music" becomes HomeDir() plus "/Music",
    // while "$HOMEX/Music" falls through to the next line and is rejected as not absolute.
    if (out.rfind("$HOME", 0) == 0 && (out.size() == 5 || out[5] == '/')) return HomeDir() + out.substr(5);
    return out.empty() || out[0] != '/' ? std::string() : out;
}

bool SpecialFolder(int csidl, std::string& path) {
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        path = UserDir("DESKTOP");
        return true;
    case CSIDL_PERSONAL:
        path = UserDir("DOCUMENTS");
        return true;
    case CSIDL_MYMUSIC:
        path = UserDir("MUSIC");
        return true;
    case CSIDL_MYVIDEO:
        path = UserDir("VIDEOS");
        return true;
    case CSIDL_MYPICTURES:
        path = UserDir("PICTURES");
        return true;
    case CSIDL_TEMPLATES:
        path = UserDir("TEMPLATES");
        return true;
    case CSIDL_APPDATA:
        path = ConfigHome();
        return true;
    case CSIDL_LOCAL_APPDATA:
        path = DataHome();
        return true;
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
        path = DataHome() + "/applications"; // where desktop launchers of the user live
        return true;
    case CSIDL_FONTS:
        path = DataHome() + "/fonts";
        return true;
    case CSIDL_PROFILE:
        path = HomeDir();
        return true;
    case CSIDL_SYSTEM:
        path = "/usr/lib";
        return true;
    case CSIDL_WINDOWS:
        path = "/usr";
        return true;
    default: // network shortcuts and the rest have no counterpart
        return false;
    }
}

UINT CopyOut(const char* path, LPWSTR buffer, UINT size) {
    UnicodeString w = rtl::Utf8ToUtf16(path);
    // The terminator needs room too: "/usr" fits a size of 5 and returns 4. A size of 4 returns 0
    // and leaves the buffer untouched.
    if (!buffer || w.size() + 1 > size) return 0;
    std::memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(WideChar));
    return UINT(w.size());
}

} // namespace

std::string HomeDir() {
    std::string h = AbsoluteEnv("HOME");
    if (h.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    return WithoutTrailingSlash(h.empty() ? std::string("/") : h);
}

std::string ConfigHome() {
    std::string c = AbsoluteEnv("XDG_CONFIG_HOME");
    return WithoutTrailingSlash(c.empty() ? HomeDir() + "/.config" : c);
}

std::string DataHome() {
    std::string d = AbsoluteEnv("XDG_DATA_HOME");
    return WithoutTrailingSlash(d.empty() ? HomeDir() + "/.local/share" : d);
}

std::string UserDir(std::string_view key) {
    const std::string wanted = "XDG_" + std::string(key) + "_DIR";
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    std::string found;
    for (std::string line; std::getline(in, line);) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::size_t eq = line.find('=', start);
        // The text before '=' must equal the key exactly, so a blank between them prevents a
        // match. The loop reads on after a match: the last matching line wins, even if its value
        // parses to nothing.
        if (eq == std::string::npos || line.compare(start, eq - start, wanted) != 0) continue;
        found = ParseUserDirValue(std::string_view(line).substr(eq + 1));
    }
    if (!found.empty()) return WithoutTrailingSlash(found);
    // Without a usable entry a key other than DESKTOP means the home folder itself, not a
    // subfolder.
    return key == "DESKTOP" ? HomeDir() + "/Desktop" : HomeDir();
}

} // namespace shell

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
    std::string p;
    // The create flag shares the int with the id and must be masked off, or no case of the switch
    // would match.
    if (!shell::SpecialFolder(csidl & ~CSIDL_FLAG_CREATE, p)) return 0;
    if ((create || (csidl & CSIDL_FLAG_CREATE)) && !shell::MakeFolders(p, 0700)) return 0;
    return shell::CopyOut(p.c_str(), path, MAX_PATH) > 0 ? 1 : 0;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return shell::CopyOut("/usr/lib", buffer, size);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return shell::CopyOut("/usr", buffer, size);
}
