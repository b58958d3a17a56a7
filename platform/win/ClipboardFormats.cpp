// Registered clipboard formats: a process-wide table of names.

#include "platform/win/ClipboardFormats.h"

#include "platform/win/CaseFold.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Entries are only ever appended, so an index handed out as a format number keeps naming the same
// string. Both functions below hold the lock while they touch the vector.
struct Formats {
    std::mutex lock;
    std::vector<UnicodeString> names; // index + 0xC000
};
Formats& F() {
    static auto* f = new Formats;
    return *f;
}

} // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    UnicodeString n(name);
    std::lock_guard<std::mutex> g(F().lock);
    for (std::size_t i = 0; i < F().names.size(); ++i)
        if (win::EqualIgnoringCase(F().names[i], n)) return UINT(0xC000 + i);
    // The highest index accepted is 0x3FFE, which gives 0xFFFE, so a number still fits in 16 bits.
    if (F().names.size() >= 0x3FFF) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), 0;
    F().names.push_back(std::move(n));
    return UINT(0xC000 + F().names.size() - 1);
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount) {
    if (!name || maxCount <= 0) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::mutex> g(F().lock);
    if (format < 0xC000 || format - 0xC000 >= F().names.size())
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    const UnicodeString& n = F().names[format - 0xC000];
    // One place is kept for the terminator: with maxCount 4 a six-character name is cut to three,
    // and 3 is returned.
    const int len = int(std::min<std::size_t>(n.size(), std::size_t(maxCount - 1)));
    for (int i = 0; i < len; ++i)
        name[i] = n[std::size_t(i)];
    name[len] = 0;
    return len;
}
