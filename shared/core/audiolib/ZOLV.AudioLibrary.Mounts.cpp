// The mount points the library files are filed under (iDriveID): the kernel's mount table of this
// process, read at each scan's start.

#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::mutex gMountsLock;
// The table given by SetTable, guarded by the lock above; while it is empty the kernel's table is
// read.
std::vector<UnicodeString> gMountsGiven;

// mountinfo writes blanks, tabs, line ends and backslashes of a path as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                // Three octal digits make one byte: \040 is 0 * 64 + 4 * 8 + 0 = 32, a blank. The
                // first digit ends at 3, so the largest value, \377, is 255 and still fits.
                out.push_back(char((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// MountPointOf takes the first match, so the deepest mount has to come first: "/media/disk" before
// "/media" before "/". The order among equal lengths puts duplicates side by side, which
// std::unique needs.
void LongestFirst(std::vector<UnicodeString>& mounts) {
    std::sort(mounts.begin(), mounts.end(), [](const UnicodeString& a, const UnicodeString& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    mounts.erase(std::unique(mounts.begin(), mounts.end()), mounts.end());
}

} // namespace

std::vector<UnicodeString> TZOLVAudioLibraryMounts::Parse(const std::string& mountInfo) {
    std::vector<UnicodeString> mounts;
    std::istringstream lines(mountInfo);
    for (std::string line; std::getline(lines, line);) {
        // id, parent id, major:minor, root, mount point, ...
        std::istringstream fields(line);
        // Splitting at blanks works because a blank inside a path is still escaped here; Unescape
        // therefore runs on the single field, after the split.
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i)
            if (i == 4 && !field.empty() && field[0] == '/')
                mounts.push_back(rtl::Utf8ToUtf16(Unescape(field)));
    }
    LongestFirst(mounts);
    return mounts;
}

std::vector<UnicodeString> TZOLVAudioLibraryMounts::Current() {
    {
        std::lock_guard<std::mutex> guard(gMountsLock);
        if (!gMountsGiven.empty()) return gMountsGiven;
    }
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<UnicodeString> mounts = Parse(text.str());
    // An unreadable or empty table still leaves one mount, so the result is never empty.
    if (mounts.empty()) mounts.push_back(u"/");
    return mounts;
}

// Expects the order LongestFirst makes; a path that no mount in the list holds is filed under "/".
UnicodeString TZOLVAudioLibraryMounts::MountPointOf(const UnicodeString& path,
                                                    const std::vector<UnicodeString>& mounts) {
    for (const UnicodeString& mount : mounts) {
        if (mount == u"/") return mount;
        // "/media/disk" holds "/media/disk" and "/media/disk/...", not "/media/disk2".
        if (path.size() >= mount.size() && path.compare(0, mount.size(), mount) == 0 &&
            (path.size() == mount.size() || path[mount.size()] == u'/' || mount.back() == u'/'))
            return mount;
    }
    return u"/";
}

void TZOLVAudioLibraryMounts::SetTable(const std::vector<UnicodeString>& mounts) {
    std::lock_guard<std::mutex> guard(gMountsLock);
    // An empty list brings the kernel's table back.
    gMountsGiven = mounts;
    LongestFirst(gMountsGiven);
}
