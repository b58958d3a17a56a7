/*
 * Keeps named atoms in one file shared between processes, with a reference count per owning
 * process. Integer atoms are settled without touching the file; for string atoms the calls go
 * through WithTable, which parses the bytes, drops owners that have ended and runs the caller's
 * lambda on the entries. A lambda that returns true has the table written back, so even a plain
 * lookup saves that pruning. No entries stay in memory between calls, and pointers into the vector
 * hold only inside the lambda.
 */
#include "platform/win/GlobalAtoms.h"

#include "platform/win/IpcBytes.h"
#include "platform/win/IpcRuntimeDir.h"
#include "platform/win/IpcTableFile.h"

#include <algorithm>
#include <vector>

// Table file: "ZATM", u32 version (1), u32 count, then per atom: u16 atom, u16 name length,
// the name's UTF-16 units, u16 owner count, per owner u32 pid, u64 start time, u32 references.
// Parsing stops at the first damaged entry and keeps the ones before it.

namespace {

using win::ipc::ProcessIdentity;

constexpr ATOM kFirstString = 0xC000;
constexpr std::size_t kMaxName = 255;
constexpr std::uint32_t kVersion = 1;
// One slot for each value from 0xC000 to 0xFFFF, so atom - kFirstString is always a valid index
// below this.
constexpr std::size_t kMaxAtoms = 0x4000;
// Must stay within 65535, because the file stores the owner count in 16 bits.
constexpr std::size_t kMaxOwners = 4096;
constexpr std::size_t kMaxTable = 16 * 1024 * 1024;

// The start time is compared along with the pid, so a new process that gets a reused pid does not
// inherit the references.
struct Owner {
    ProcessIdentity process;
    std::uint32_t refs = 0;
};
// The name keeps the spelling it was first added with; lookups ignore case, but GlobalGetAtomNameW
// returns this spelling.
struct Entry {
    ATOM atom = 0;
    UnicodeString name;
    std::vector<Owner> owners;
};

std::vector<Entry> Parse(const std::string& bytes) {
    std::vector<Entry> out;
    win::ipc::ByteReader r(bytes);
    std::string_view magic;
    std::uint32_t version = 0, count = 0;
    if (!r.Bytes(4, magic) || magic != "ZATM" || !r.U32(version) || version != kVersion || !r.U32(count))
        return out;
    // The count comes from the file, so the loop is also capped at the number of possible atoms.
    for (std::uint32_t i = 0; i < count && i < kMaxAtoms; ++i) {
        Entry e;
        std::uint16_t len = 0, owners = 0;
        if (!r.U16(e.atom) || e.atom < kFirstString || !r.U16(len) || len == 0 || len > kMaxName ||
            !r.Units(len, e.name) || !r.U16(owners) || owners > kMaxOwners)
            break;
        bool ok = true;
        for (std::uint16_t k = 0; k < owners && ok; ++k) {
            Owner o;
            ok = r.U32(o.process.pid) && r.U64(o.process.startTime) && r.U32(o.refs);
            // Owners with zero references are skipped, so GlobalDeleteAtomW can decrement a count
            // without wrapping it.
            if (ok && o.refs > 0) e.owners.push_back(o);
        }
        // An entry whose owner list is cut short is dropped whole, not kept with some of its
        // owners.
        if (!ok) break;
        out.push_back(std::move(e));
    }
    return out;
}

std::string Write(const std::vector<Entry>& entries) {
    win::ipc::ByteWriter w;
    w.Bytes("ZATM");
    w.U32(kVersion);
    w.U32(std::uint32_t(entries.size()));
    for (const Entry& e : entries) {
        w.U16(e.atom);
        w.U16(std::uint16_t(e.name.size()));
        w.Units(e.name);
        w.U16(std::uint16_t(e.owners.size()));
        for (const Owner& o : e.owners) {
            w.U32(o.process.pid);
            w.U64(o.process.startTime);
            w.U32(o.refs);
        }
    }
    return std::move(w.Data());
}

// Drops references of ended processes and atoms left without any.
void DropDead(std::vector<Entry>& entries) {
    for (Entry& e : entries)
        std::erase_if(e.owners, [](const Owner& o) { return !win::ipc::IsProcessAlive(o.process); });
    // Runs after the owners are pruned, so every entry that reaches a lambda has at least one
    // owner.
    std::erase_if(entries, [](const Entry& e) { return e.owners.empty(); });
}

std::string TablePath() {
    std::string dir = win::ipc::RuntimeDir();
    return dir.empty() ? dir : dir + win::ipc::SessionName("atoms");
}

// Runs fn over the live table; writes it back when fn returns true.
template <class Fn> bool WithTable(Fn fn) {
    std::string path = TablePath();
    if (path.empty()) return false;
    return win::ipc::EditTableFile(path, kMaxTable, [&](std::string& bytes) {
        std::vector<Entry> entries = Parse(bytes);
        DropDead(entries);
        // Returning false leaves bytes untouched, so a refused change never reaches the file.
        if (!fn(entries)) return false;
        bytes = Write(entries);
        return true;
    });
}

enum class NameKind { Invalid, Integer, String };

// Classifies a name: MAKEINTATOM values and "#<decimal>" are integer atoms.
NameKind Classify(const WideChar* name, ATOM& integer, UnicodeString& text) {
    auto raw = reinterpret_cast<std::uintptr_t>(name);
    // A null pointer lands here as 0 and is invalid, so it is never read as a string.
    if (raw < 0x10000) {
        integer = ATOM(raw);
        return integer >= 1 && integer < kFirstString ? NameKind::Integer : NameKind::Invalid;
    }
    text = name;
    if (text.empty() || text.size() > kMaxName) return NameKind::Invalid;
    if (text[0] == u'#') {
        std::uint32_t v = 0;
        std::size_t i = 1;
        // The bound on v ends the loop before the sum can overflow: v is at most 65535 before a
        // step, which gives at most 655359.
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v < 0x10000; ++i)
            v = v * 10 + std::uint32_t(text[i] - u'0');
        // Only a name made wholly of digits after the # is a number: "#123" gives integer atom
        // 123, while "#12a" and a lone "#" are ordinary strings and "#0" is invalid.
        if (i == text.size() && i > 1) {
            if (v < 1 || v >= kFirstString) return NameKind::Invalid;
            integer = ATOM(v);
            return NameKind::Integer;
        }
    }
    return NameKind::String;
}

// The caller passes a name already folded with UpperName; an unfolded one would miss its entry.
// The pointer is lost once entries grows or shrinks.
Entry* FindByName(std::vector<Entry>& entries, const UnicodeString& upper) {
    for (Entry& e : entries)
        if (win::ipc::UpperName(e.name) == upper) return &e;
    return nullptr;
}

} // namespace

ATOM GlobalAddAtomW(const WideChar* name) {
    ATOM integer = 0;
    UnicodeString text;
    switch (Classify(name, integer, text)) {
    case NameKind::Invalid:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    case NameKind::Integer:
        return integer;
    case NameKind::String:
        break;
    }
    UnicodeString upper = win::ipc::UpperName(text);
    ProcessIdentity self = win::ipc::CurrentProcess();
    ATOM result = 0;
    bool ok = WithTable([&](std::vector<Entry>& entries) {
        Entry* e = FindByName(entries, upper);
        if (!e) {
            if (entries.size() >= kMaxAtoms) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
            // Picks the lowest free value: with 0xC000 and 0xC002 taken, the first false slot is 1
            // and the new atom is 0xC001. The size check above guarantees a free slot.
            std::vector<bool> used(kMaxAtoms, false);
            for (const Entry& x : entries)
                used[x.atom - kFirstString] = true;
            auto freeIt = std::find(used.begin(), used.end(), false);
            entries.push_back(Entry{ATOM(kFirstString + (freeIt - used.begin())), text, {}});
            // Taken after the push, which may move the whole vector.
            e = &entries.back();
        }
        auto own = std::find_if(e->owners.begin(), e->owners.end(), [&](const Owner& o) {
            return o.process.pid == self.pid && o.process.startTime == self.startTime;
        });
        if (own == e->owners.end()) {
            if (e->owners.size() >= kMaxOwners) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
            // Starts at zero because the shared increment below counts this first reference too.
            e->owners.push_back(Owner{self, 0});
            own = e->owners.end() - 1;
        }
        // Stops at the maximum; wrapping to zero would make Parse discard the owner.
        if (own->refs < 0xFFFFFFFFu) ++own->refs;
        result = e->atom;
        return true;
    });
    return ok ? result : 0;
}

ATOM GlobalFindAtomW(const WideChar* name) {
    ATOM integer = 0;
    UnicodeString text;
    switch (Classify(name, integer, text)) {
    case NameKind::Invalid:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    case NameKind::Integer:
        return integer;
    case NameKind::String:
        break;
    }
    UnicodeString upper = win::ipc::UpperName(text);
    ATOM result = 0;
    // Finding an atom adds no reference, so it can vanish once its owners release it or end.
    WithTable([&](std::vector<Entry>& entries) {
        if (Entry* e = FindByName(entries, upper)) result = e->atom;
        return true;
    });
    if (!result) SetLastError(ERROR_FILE_NOT_FOUND);
    return result;
}

ATOM GlobalDeleteAtomW(ATOM atom) {
    if (atom >= 1 && atom < kFirstString) return 0;
    ProcessIdentity self = win::ipc::CurrentProcess();
    bool found = false;
    WithTable([&](std::vector<Entry>& entries) {
        auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.atom == atom; });
        // Still returns true, so the pruned table is saved although nothing was deleted.
        if (e == entries.end()) return true;
        found = true;
        auto own = std::find_if(e->owners.begin(), e->owners.end(), [&](const Owner& o) {
            return o.process.pid == self.pid && o.process.startTime == self.startTime;
        });
        // DropDead left no entry without owners, so begin() is valid when this process holds no
        // reference.
        if (own == e->owners.end()) own = e->owners.begin();
        if (--own->refs == 0) e->owners.erase(own);
        // Erasing the entry frees its value, and a later GlobalAddAtomW may give the same number
        // to another name.
        if (e->owners.empty()) entries.erase(e);
        return true;
    });
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return atom;
    }
    return 0;
}

UINT GlobalGetAtomNameW(ATOM atom, WideChar* buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    UnicodeString name;
    if (atom >= 1 && atom < kFirstString) {
        for (char c : std::to_string(atom))
            name.push_back(char16_t(c));
        name.insert(name.begin(), u'#');
    } else if (atom >= kFirstString) {
        WithTable([&](std::vector<Entry>& entries) {
            for (const Entry& e : entries)
                if (e.atom == atom) name = e.name;
            return true;
        });
    }
    // Stored names are never empty, so an empty name here means that no atom was found. The buffer
    // still gets a terminator.
    if (name.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        buffer[0] = 0;
        return 0;
    }
    // One unit is kept for the terminator: atom 1234 with size 5 yields "#123" and returns 4.
    std::size_t n = std::min(name.size(), std::size_t(size - 1));
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    return UINT(n);
}
