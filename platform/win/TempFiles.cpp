/*
 * Provides a per-user temporary folder and unique files. TempFolder creates and checks the folder
 * anew on each call; GetTempPathW copies its path out, and CreateTempFile hands it, or the
 * caller's own folder, to GetTempFileNameW. A free name is claimed by creating the file, which
 * then stays on disk until somebody deletes it.
 */
#include "platform/win/TempFiles.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

UnicodeString TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string base = env && *env ? env : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string dir = base + "/zolv3-" + std::to_string(::getuid());
    // An existing folder is accepted here only because the checks below decide whether it may be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorForPath(errno, dir);
        return {};
    }
    struct stat st;
    // lstat does not follow a link, so a link to a directory fails the S_ISDIR test below.
    if (::lstat(dir.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return {};
    }
    // Any right for group or others is refused: 0750 & 077 leaves 050, while 0700 leaves 0.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return rtl::Utf8ToUtf16(dir + "/");
}

UnicodeString CreateTempFile(UnicodeStringView folder, UnicodeStringView prefix) {
    UnicodeString dir = folder.empty() ? TempFolder() : UnicodeString(folder);
    if (dir.empty()) return {};
    UnicodeString pre(prefix);
    WideChar buf[4096];
    if (!GetTempFileNameW(dir.c_str(), pre.c_str(), 0, buf, 4096)) return {};
    return buf;
}

} // namespace win

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    UnicodeString dir = win::TempFolder();
    if (dir.empty()) return 0;
    return win::CopyToBuffer(dir, buffer, bufferLength);
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName,
                      DWORD bufferLength) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UnicodeString dir = pathName;
    if (!dir.empty() && dir.back() != u'/') dir += u'/';
    UnicodeString prefix = prefixString ? UnicodeString(prefixString).substr(0, 3) : UnicodeString();
    auto nameFor = [&](UINT n) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", n);
        return dir + prefix + rtl::Utf8ToUtf16(hex) + u".tmp";
    };
    if (unique != 0) {
        UnicodeString name = nameFor(unique & 0xFFFF);
        if (win::CopyToBuffer(name, tempFileName, bufferLength) != name.size()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return unique & 0xFFFF;
    }
    std::random_device rd;
    UINT start = (rd() % 0xFFFF) + 1;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        // Runs through 1 to 0xFFFF once, wrapping past 0, which would mean failure to the caller:
        // from start 0xFFFF the next number is 1.
        UINT n = (start + i - 1) % 0xFFFF + 1;
        UnicodeString name = nameFor(n);
        std::string native = win::NativePath(name);
        // O_EXCL makes the test for a free name and the creation one step, so two processes cannot
        // claim the same file.
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            win::SetLastErrorForPath(errno, native);
            return 0;
        }
        ::close(fd);
        // The caller never learns a name that does not fit, so the new file is removed again.
        if (win::CopyToBuffer(name, tempFileName, bufferLength) != name.size()) {
            ::unlink(native.c_str());
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return n;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
