// The local atom table, and registered window messages (the per-user table, else a table of
// this process).
// Threading: each table is guarded by its own mutex.

#include "platform/win/RegisteredMessages.h"
#include "platform/win/WinUser.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Counted in UTF-16 units without the terminator: 255 is accepted, 256 is refused.
constexpr std::size_t kMaxAtomName = 255;

// Changes ASCII letters and nothing else, so "open" and "OPEN" give one key while names differing
// in the case of an accented letter stay apart.
UnicodeString Fold(UnicodeStringView s) {
    UnicodeString r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return r;
}

// name keeps the spelling of the first AddAtomW, which GetAtomNameW gives back; refs counts the
// adds not yet undone by DeleteAtomW.
struct AtomEntry {
    UnicodeString name;
    int refs = 0;
};

// The two maps mirror each other: a string atom is entered in both or in neither, and both change
// under the lock.
struct Atoms {
    std::mutex lock;
    std::map<UnicodeString, ATOM> byName; // folded
    std::map<ATOM, AtomEntry> byAtom;
    // The next number to try, not necessarily a free one; it runs from 0xC000 to 0xFFFF and wraps.
    ATOM next = 0xC000;
};
// The table is never deleted, so calls made while the process shuts down still find it.
Atoms& A() {
    static Atoms* a = new Atoms;
    return *a;
}

// "#123" and MAKEINTATOM(123) are integer atoms (1..0xBFFF); 0 when the text is not one.
ATOM IntegerAtom(LPCWSTR name, bool* isInteger) {
    *isInteger = false;
    // This test must come before name is read, because such a value is a number in pointer form
    // and not an address.
    if (IS_INTRESOURCE(name)) {
        *isInteger = true;
        return ATOM(reinterpret_cast<std::uintptr_t>(name));
    }
    if (name[0] != u'#') return 0;
    unsigned v = 0;
    const WideChar* p = name + 1;
    if (!*p) return 0;
    for (; *p; ++p) {
        if (*p < u'0' || *p > u'9') return 0;
        v = v * 10 + unsigned(*p - u'0');
        // Stops before v can overflow. "#65536" therefore counts as an ordinary string name, while
        // "#49152" (0xC000) is an integer that AddAtomW then refuses.
        if (v > 0xFFFF) return 0;
    }
    *isInteger = true;
    return ATOM(v);
}

struct Registered {
    std::mutex lock;
    std::map<UnicodeString, UINT> byName;
    UINT next = WM_REGISTERED_FIRST;
};
Registered& R() {
    static Registered* r = new Registered;
    return *r;
}

} // namespace

ATOM AddAtomW(LPCWSTR name) {
    if (!name) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    bool isInt;
    ATOM i = IntegerAtom(name, &isInt);
    if (isInt) {
        if (i == 0 || i >= 0xC000) return SetLastError(ERROR_INVALID_PARAMETER), 0;
        return i;
    }
    std::size_t len = std::char_traits<char16_t>::length(name);
    if (len == 0 || len > kMaxAtomName) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    auto& a = A();
    std::lock_guard<std::mutex> g(a.lock);
    UnicodeString key = Fold(UnicodeStringView(name, len));
    auto it = a.byName.find(key);
    if (it != a.byName.end()) {
        // Adding a name again in another case returns the same atom and leaves the stored spelling
        // alone.
        ++a.byAtom[it->second].refs;
        return it->second;
    }
    // Reuse freed numbers once the range is used up.
    ATOM atom = 0;
    // 0x4000 tries make one full lap of the range, so atom stays 0 only when every number is
    // taken.
    for (unsigned n = 0; n < 0x4000 && !atom; ++n) {
        ATOM c = a.next;
        a.next = a.next == 0xFFFF ? 0xC000 : ATOM(a.next + 1);
        if (!a.byAtom.count(c)) atom = c;
    }
    if (!atom) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), 0;
    a.byName.emplace(key, atom);
    a.byAtom.emplace(atom, AtomEntry{UnicodeString(name, len), 1});
    return atom;
}

ATOM FindAtomW(LPCWSTR name) {
    if (!name) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    bool isInt;
    ATOM i = IntegerAtom(name, &isInt);
    // An integer atom needs no lookup; one out of range gives 0 without touching the last error.
    if (isInt) return i > 0 && i < 0xC000 ? i : 0;
    auto& a = A();
    std::lock_guard<std::mutex> g(a.lock);
    auto it = a.byName.find(Fold(name));
    if (it == a.byName.end()) return SetLastError(ERROR_FILE_NOT_FOUND), 0;
    return it->second;
}

// Returns 0 on success and the atom itself on failure.
ATOM DeleteAtomW(ATOM atom) {
    if (atom < 0xC000) return 0; // integer atoms are not stored
    auto& a = A();
    std::lock_guard<std::mutex> g(a.lock);
    auto it = a.byAtom.find(atom);
    if (it == a.byAtom.end()) return SetLastError(ERROR_INVALID_HANDLE), atom;
    if (--it->second.refs == 0) {
        // The key is folded from the entry's own name, so this erase must come before the entry
        // goes.
        a.byName.erase(Fold(it->second.name));
        a.byAtom.erase(it);
    }
    return 0;
}

UINT GetAtomNameW(ATOM atom, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    UnicodeString name;
    if (atom > 0 && atom < 0xC000) {
        std::u16string digits;
        for (unsigned v = atom; v; v /= 10)
            digits.insert(digits.begin(), char16_t(u'0' + v % 10));
        name = u"#" + digits;
    } else {
        auto& a = A();
        std::lock_guard<std::mutex> g(a.lock);
        auto it = a.byAtom.find(atom);
        if (it == a.byAtom.end()) return SetLastError(ERROR_INVALID_HANDLE), 0;
        name = it->second.name;
    }
    // size counts the terminator, so a long name is cut: "#123" into a buffer of 3 gives "#1" and
    // returns 2.
    int n = std::min<int>(int(name.size()), size - 1);
    std::memcpy(buffer, name.data(), std::size_t(n) * sizeof(WideChar));
    buffer[n] = 0;
    return UINT(n);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::size_t len = std::char_traits<char16_t>::length(name);
    if (len > kMaxAtomName) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    if (UINT shared = win::ipc::RegisterSharedWindowMessage(UnicodeStringView(name, len))) return shared;
    // Exhaustion reported by the shared registration ends the call; after other failures the
    // process's own table hands out the number.
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return 0;
    auto& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    UnicodeString key = Fold(UnicodeStringView(name, len));
    auto it = r.byName.find(key);
    if (it != r.byName.end()) return it->second;
    // Numbers are never given back, so next passes the last one when the range is used up.
    if (r.next > WM_REGISTERED_LAST) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), 0;
    UINT n = r.next++;
    r.byName.emplace(std::move(key), n);
    return n;
}
