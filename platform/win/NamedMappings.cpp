/*
 * Keeps named memory mappings as files in a per-user folder, with a table file recording which
 * live processes hold each one. A caller turns its name into a file name with MappingFileName,
 * passes that to AcquireNamedMapping for an open descriptor, and later gives the same file name to
 * ReleaseNamedMapping. Acquire and release both run through WithMappingTable, which parses the
 * table, drops ended processes and lets a callback change the entries and the files together. The
 * owner lists, not the presence of a file, decide whether a name is in use.
 */
#include "platform/win/NamedMappings.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/IpcBytes.h"
#include "platform/win/IpcRuntimeDir.h"
#include "platform/win/IpcTableFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win::ipc {
namespace {

// ParseMappings reads a table of any other version as empty, so a change of layout needs a new
// number here.
constexpr std::uint32_t kMappingTableVersion = 1;
constexpr std::size_t kMaxMappingNameUnits = 260;
// Counted in bytes after escaping: a name of 100 '%' characters passes the 260-unit limit but
// escapes to 300 bytes and is refused.
constexpr std::size_t kMaxMappingFileName = 255;
constexpr std::size_t kMaxMappings = 4096;
constexpr std::size_t kMaxMappingOwners = 4096;
constexpr std::size_t kMaxMappingTable = 16 * 1024 * 1024;

// The start time tells a process from a later one that was given the same pid.
struct MappingOwner {
    ProcessIdentity process;
    std::uint32_t refs = 0;
};
struct MappingEntry {
    std::string file;
    std::uint64_t size = 0;
    std::vector<MappingOwner> owners;
};

// Applied to names made here and to names read from the table. With no '/' and no leading '.',
// folder + name cannot leave the mappings folder.
bool ValidMappingFileName(std::string_view f) {
    return !f.empty() && f.size() <= kMaxMappingFileName && f.find('/') == std::string_view::npos &&
           f.find('\0') == std::string_view::npos && f[0] != '.';
}

std::vector<MappingEntry> ParseMappings(const std::string& bytes) {
    std::vector<MappingEntry> out;
    ByteReader r(bytes);
    std::string_view magic, name;
    std::uint32_t version = 0, count = 0;
    if (!r.Bytes(4, magic) || magic != "ZMAP" || !r.U32(version) || version != kMappingTableVersion ||
        !r.U32(count))
        return out;
    for (std::uint32_t i = 0; i < count && i < kMaxMappings; ++i) {
        MappingEntry e;
        std::uint16_t len = 0, owners = 0;
        if (!r.U16(len) || !r.Bytes(len, name) || !ValidMappingFileName(name) || !r.U64(e.size) ||
            !r.U16(owners) || owners > kMaxMappingOwners)
            break;
        e.file = name;
        bool ok = true;
        for (std::uint16_t k = 0; k < owners && ok; ++k) {
            MappingOwner o;
            ok = r.U32(o.process.pid) && r.U64(o.process.startTime) && r.U32(o.refs);
            // A record with zero references is dropped, because being listed as an owner is what
            // counts as holding the mapping.
            if (ok && o.refs > 0) e.owners.push_back(o);
        }
        // A cut-off owner list discards the whole entry, not just the owners still to be read.
        if (!ok) break;
        out.push_back(std::move(e));
    }
    return out;
}

// Must write the fields in the order and widths ParseMappings reads them.
std::string WriteMappings(const std::vector<MappingEntry>& entries) {
    ByteWriter w;
    w.Bytes("ZMAP");
    w.U32(kMappingTableVersion);
    w.U32(std::uint32_t(entries.size()));
    for (const MappingEntry& e : entries) {
        w.U16(std::uint16_t(e.file.size()));
        w.Bytes(e.file);
        w.U64(e.size);
        w.U16(std::uint16_t(e.owners.size()));
        for (const MappingOwner& o : e.owners) {
            w.U32(o.process.pid);
            w.U64(o.process.startTime);
            w.U32(o.refs);
        }
    }
    return std::move(w.Data());
}

// Runs fn(entries, folder) over the owners table with ended processes dropped; writes the table
// back when fn returns true. A folder that cannot be made safe refuses access.
template <class Fn> bool WithMappingTable(Fn fn) {
    // The table lies in the parent folder, so no mapping's file name can collide with it.
    std::string dir = RuntimeDir(), files = dir.empty() ? dir : RuntimeDir("mappings");
    if (files.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return EditTableFile(dir + "mapping-owners", kMaxMappingTable, [&](std::string& bytes) {
        std::vector<MappingEntry> entries = ParseMappings(bytes);
        for (MappingEntry& e : entries)
            std::erase_if(e.owners, [](const MappingOwner& o) { return !IsProcessAlive(o.process); });
        // Entries whose owners have all ended are still passed to fn with an empty list, so it can
        // reclaim their files. On false the table text stays as it was, and the pruning is not
        // stored either.
        if (!fn(entries, files)) return false;
        bytes = WriteMappings(entries);
        return true;
    });
}

// A mapping file of ours, closed to others: anything else in the folder was not made by us.
bool OwnMappingFile(const struct stat& st) {
    // The mask rejects any group or other permission: 0600 passes, 0640 leaves 040 and fails. A
    // link count of 1 rules out a file that also has another name.
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 && st.st_nlink == 1;
}

// A process is listed once per mapping; acquiring again raises its count, so it must release as
// many times as it acquired.
void AddMappingReference(MappingEntry& e) {
    const ProcessIdentity self = CurrentProcess();
    for (MappingOwner& o : e.owners)
        if (o.process.pid == self.pid && o.process.startTime == self.startTime) {
            ++o.refs;
            return;
        }
    e.owners.push_back({self, 1});
}

} // namespace

bool MappingFileName(const WideChar* name, std::string& fileName) {
    // Set first so that each early return reports it; cleared only on success.
    SetLastError(ERROR_INVALID_NAME);
    if (!name) return false;
    UnicodeStringView n(name);
    if (n.empty() || n.size() > kMaxMappingNameUnits) return false;
    // Case is ignored and only one prefix is removed: "local\Foo" gives "Foo", but
    // "Global\Local\x" leaves "Local\x", which the backslash check refuses.
    for (UnicodeStringView ns : {UnicodeStringView(u"Global\\"), UnicodeStringView(u"Local\\")})
        if (n.size() >= ns.size() && UpperName(n.substr(0, ns.size())) == UpperName(ns)) {
            n.remove_prefix(ns.size());
            break;
        }
    if (n.empty() || n.find(u'\\') != UnicodeStringView::npos) return false;
    static const char kHex[] = "0123456789ABCDEF";
    fileName.clear();
    for (unsigned char c : rtl::Utf16ToUtf8(n)) {
        // For example "a/b%" becomes "a%2Fb%25" and ".x" becomes "%2Ex", while the dot in "a.b"
        // stays. Bytes of multi-byte UTF-8 characters pass unchanged.
        if (c == '%' || c == '/' || c < 0x20 || c == 0x7F || (c == '.' && fileName.empty())) {
            fileName += '%';
            fileName += kHex[c >> 4];
            fileName += kHex[c & 15];
        } else {
            fileName += char(c);
        }
    }
    if (!ValidMappingFileName(fileName)) return false;
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::u16string MappingNameOfFile(const std::string& f) {
    std::string raw;
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < f.size(); ++i) {
        // Only uppercase digits count, as MappingFileName writes them; a '%' without two of them
        // after it is copied as is. "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        if (f[i] == '%' && i + 2 < f.size() && hex(f[i + 1]) >= 0 && hex(f[i + 2]) >= 0) {
            raw += char(hex(f[i + 1]) * 16 + hex(f[i + 2]));
            i += 2;
        } else {
            raw += f[i];
        }
    }
    return rtl::Utf8ToUtf16(raw);
}

bool AcquireNamedMapping(const std::string& fileName, bool create, std::uint64_t size, bool writable,
                         NamedMappingFile& out) {
    out = NamedMappingFile{};
    // Kept apart from the callback's result: when the name is not held and create is false, the
    // callback returns true to store the cleaned table, yet the call must fail.
    bool acquired = false;
    const bool written = WithMappingTable([&](std::vector<MappingEntry>& entries, const std::string& folder) {
        const std::string path = folder + fileName;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const MappingEntry& e) { return e.file == fileName; });
        if (it != entries.end() && !it->owners.empty()) {
            int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && OwnMappingFile(st)) {
                // The size comes from the file itself; the size argument is ignored for an
                // existing mapping.
                out = {fd, std::uint64_t(st.st_size), true};
                AddMappingReference(*it);
                acquired = true;
                return true;
            }
            // Saved before close can change errno. An open descriptor here means the file failed
            // the checks and is refused; only ENOENT goes on to the code below.
            const int err = errno;
            if (fd >= 0) ::close(fd);
            if (fd >= 0 || err != ENOENT) {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            // Its file went behind the owners' backs: what they hold stays theirs.
        }
        // Nobody live holds the name. A file of ours left by owners that ended is reclaimed;
        // anything else there was put by someone else and is refused.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (!OwnMappingFile(st)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            ::unlink(path.c_str());
        }
        // The old entry goes before a new one is added, so a name has one entry at most. The
        // iterator is invalid from here on.
        if (it != entries.end()) entries.erase(it);
        if (!create) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return true; // the ended owners' entry goes
        }
        // O_EXCL makes this fail if something appeared at the path since the lstat, rather than
        // opening it.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) {
            if (errno == EEXIST || errno == ELOOP)
                SetLastError(ERROR_ACCESS_DENIED);
            else
                SetLastErrorFromErrno();
            if (fd >= 0) {
                ::close(fd);
                ::unlink(path.c_str());
            }
            return false;
        }
        out = {fd, size, false};
        entries.push_back({fileName, size, {}});
        AddMappingReference(entries.back());
        acquired = true;
        return true;
    });
    if (acquired && !written) {
        // The table could not be written: nobody would know that this process holds the file.
        ::close(out.fd);
        out = NamedMappingFile{};
        return false;
    }
    return acquired;
}

void ReleaseNamedMapping(const std::string& fileName) {
    // Kept and restored so that cleaning up does not overwrite the error of the call that led to
    // it.
    const DWORD err = GetLastError();
    WithMappingTable([&](std::vector<MappingEntry>& entries, const std::string& folder) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const MappingEntry& e) { return e.file == fileName; });
        if (it == entries.end()) return false;
        const ProcessIdentity self = CurrentProcess();
        for (MappingOwner& o : it->owners)
            if (o.process.pid == self.pid && o.process.startTime == self.startTime && o.refs > 0) {
                --o.refs;
                break;
            }
        // With two references the first release leaves one and the file stays; the second empties
        // the record, and the file goes if no other live owner is listed.
        std::erase_if(it->owners, [](const MappingOwner& o) { return o.refs == 0; });
        if (it->owners.empty()) {
            struct stat st {};
            const std::string path = folder + fileName;
            // Whatever else may lie at the path is left alone, but the entry is removed either
            // way.
            if (::lstat(path.c_str(), &st) == 0 && OwnMappingFile(st)) ::unlink(path.c_str());
            entries.erase(it);
        }
        return true;
    });
    SetLastError(err);
}

} // namespace win::ipc
