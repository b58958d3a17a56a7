/*
 * Builds the private folder path of the current user and tells whether a recorded process is still
 * the same one. RuntimeDir passes each level through EnsurePrivateDir before going deeper, so a
 * refused level yields an empty path. The identity half reads /proc through ReadProcStat:
 * CurrentProcess gives the pid and start time to record, and IsProcessAlive later compares them.
 * UpperName and SameName fold names without using the program's own locale.
 */
#include "platform/win/IpcRuntimeDir.h"
#include "platform/rtl/UserSession.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::ipc {
namespace {

// Creates dir 0700 when missing and checks that it is a real directory of ours, closed to others.
bool EnsurePrivateDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno();
        return false;
    }
    struct stat st {};
    // lstat does not follow a link, so a symlink at this path fails the directory test below even
    // when it leads to a folder of ours.
    if (::lstat(dir.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // The mask 077 picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and
    // is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

locale_t UpperLocale() {
    // C.UTF-8 carries the full simple case mapping; without it only ASCII is folded.
    static locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return loc;
}

} // namespace

std::string RuntimeDir(std::string_view sub) {
    std::string base;
    if (const std::string xdg = rtl::XdgRuntimeDir(); !xdg.empty()) {
        if (!EnsurePrivateDir(xdg)) return {};
        base = xdg + "/zolv";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // A relative TMPDIR is ignored, since the path would then depend on the working directory.
        // With uid 1000 and no TMPDIR this gives /tmp/zolv-1000.
        base = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zolv-" + std::to_string(::geteuid());
    }
    if (!EnsurePrivateDir(base)) return {};
    base += '/';
    if (!sub.empty()) {
        base.append(sub);
        if (!EnsurePrivateDir(base)) return {};
        base += '/';
    }
    return base;
}

namespace {

// State letter and start time (field 3 and 22) of /proc/<pid>/stat; false when unreadable.
bool ReadProcStat(std::uint32_t pid, char* state, std::uint64_t* start) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    std::string_view s(buf, std::size_t(n));
    // The command name may hold blanks and parentheses: fields restart after the last ')'.
    auto close = s.rfind(')');
    if (close == std::string_view::npos) return false;
    s.remove_prefix(close + 1);
    // The first field after the name is number 3, so counting starts at 2.
    int field = 2;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\n')
            ++j;
        if (j == i) break;
        ++field;
        if (field == 3) *state = s[i];
        if (field == 22) {
            std::uint64_t v = 0;
            for (std::size_t k = i; k < j; ++k) {
                if (s[k] < '0' || s[k] > '9') return false;
                v = v * 10 + std::uint64_t(s[k] - '0');
            }
            *start = v;
            return true;
        }
        i = j;
    }
    return false;
}

} // namespace

std::uint64_t ProcessStartTime(std::uint32_t pid) {
    char state = 0;
    std::uint64_t start = 0;
    if (!ReadProcStat(pid, &state, &start)) return 0;
    return start;
}

ProcessIdentity CurrentProcess() {
    static const ProcessIdentity self{std::uint32_t(::getpid()), ProcessStartTime(std::uint32_t(::getpid()))};
    // A forked child has another pid: compute afresh then.
    if (self.pid != std::uint32_t(::getpid()))
        return {std::uint32_t(::getpid()), ProcessStartTime(std::uint32_t(::getpid()))};
    return self;
}

bool IsProcessAlive(const ProcessIdentity& p) {
    if (p.pid == 0) return false;
    // Signal 0 only probes. ESRCH proves that the pid is free; EPERM means that a process of
    // another user has it, and the checks below decide.
    if (::kill(pid_t(p.pid), 0) != 0 && errno == ESRCH) return false;
    char state = 0;
    std::uint64_t start = 0;
    if (!ReadProcStat(p.pid, &state, &start)) return false;
    // A zombie has ended; only its parent has not collected it yet.
    if (state == 'Z' || state == 'X') return false;
    // A pid recorded with start time 5000 whose process now shows 9000 has been reused. A recorded
    // 0 skips this test.
    if (p.startTime != 0 && start != p.startTime) return false;
    return true;
}

UnicodeString UpperName(UnicodeStringView s) {
    UnicodeString out(s);
    locale_t loc = UpperLocale();
    for (auto& c : out) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x80) {
            if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
            continue;
        }
        if (loc == locale_t(0)) continue;
        wint_t up = ::towupper_l(wint_t(c), loc);
        // A result that does not fit one ordinary unit is dropped, so the output keeps the length
        // of the input; SameName relies on this when it compares sizes first.
        if (up <= 0xFFFF && !(up >= 0xD800 && up <= 0xDFFF)) c = char16_t(up);
    }
    return out;
}

bool SameName(UnicodeStringView a, UnicodeStringView b) {
    return a.size() == b.size() && UpperName(a) == UpperName(b);
}

} // namespace win::ipc
