// Accelerator tables and TranslateAcceleratorW.

#include "platform/user/WinMenus.h"

#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"
#include "platform/win/WinResources.h"

#include <mutex>
#include <unordered_map>

namespace {

// Keeps accelerator tables in one process-wide map from handle value to entries, and turns key
// messages into WM_COMMAND. Tables built from an array and tables read from a resource go through
// the same creation call, so both get their handles the same way. One mutex guards the map and the
// handle counter. Translation matches against a copy taken under that lock, so the lock is free
// again while the window handles the command, and the handler may create or destroy tables.
struct AccelTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::vector<ACCEL>> tables;
    std::uintptr_t next = 0x2008;
};

// The function-local static is built once, on first use, even with several threads arriving
// together.
AccelTable& A() {
    static AccelTable* t = new AccelTable; // lives as long as the process
    return *t;
}

// A copy of a table's entries; false (ERROR_INVALID_ACCEL_HANDLE) for a bad handle.
bool Entries(HACCEL table, std::vector<ACCEL>* out) {
    std::lock_guard<std::mutex> g(A().lock);
    auto f = A().tables.find(reinterpret_cast<std::uintptr_t>(table));
    if (f == A().tables.end()) return SetLastError(ERROR_INVALID_ACCEL_HANDLE), false;
    *out = f->second;
    return true;
}

bool Down(int vk) {
    return GetKeyState(vk) < 0;
}

} // namespace

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
    // Refusing a count of zero means that a stored table has at least one entry.
    if (!entries || count <= 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    std::lock_guard<std::mutex> g(A().lock);
    const std::uintptr_t key = A().next;
    // Handles run 0x2008, 0x2018, 0x2028; destroying a table doesn't wind the counter back.
    A().next += 0x10;
    A().tables.emplace(key, std::vector<ACCEL>(entries, entries + count));
    return reinterpret_cast<HACCEL>(key);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    std::lock_guard<std::mutex> g(A().lock);
    // Erase gives 0 for an unknown handle, so destroying a table twice fails the second time.
    if (!A().tables.erase(reinterpret_cast<std::uintptr_t>(table)))
        return SetLastError(ERROR_INVALID_ACCEL_HANDLE), 0;
    return 1;
}

int CopyAcceleratorTableW(HACCEL table, ACCEL* out, int count) {
    std::vector<ACCEL> entries;
    if (!Entries(table, &entries)) return 0;
    // A null buffer asks for the size only, whatever the count.
    if (!out) return int(entries.size());
    // With 5 entries and room for 3, three are copied and 3 is returned; a negative count copies
    // nothing and gives 0.
    const int n = std::min(count, int(entries.size()));
    for (int i = 0; i < n; ++i)
        out[i] = entries[std::size_t(i)];
    return std::max(n, 0);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_ACCELERATOR);
    if (!res) return nullptr;
    const void* data = LockResource(LoadResource(instance, res));
    std::vector<rc::AcceleratorEntry> read;
    if (!data || !rc::ReadAcceleratorTable(data, SizeofResource(instance, res), read) || read.empty())
        return SetLastError(ERROR_INVALID_DATA), nullptr;
    std::vector<ACCEL> entries;
    for (const rc::AcceleratorEntry& e : read)
        entries.push_back({BYTE(e.flags & 0xFF), e.key, e.id});
    return CreateAcceleratorTableW(entries.data(), int(entries.size()));
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, const MSG* msg) {
    if (!msg || !IsWindow(hwnd)) return 0;
    const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character) return 0;
    std::vector<ACCEL> entries;
    if (!Entries(table, &entries)) return 0;
    // Alt shows in the key message itself (its context bit) as well as in the key state.
    const bool alt = (msg->lParam & (LPARAM(1) << 29)) != 0 || Down(VK_MENU);
    const bool ctrl = Down(VK_CONTROL), shift = Down(VK_SHIFT);
    // The first matching entry wins. Virtual-key entries need all three modifiers to agree
    // exactly, so one for Ctrl+S ignores Ctrl+Shift+S. Character entries compare Alt alone.
    for (const ACCEL& a : entries) {
        bool hit;
        if (a.fVirt & FVIRTKEY)
            hit = keyDown && a.key == WORD(msg->wParam) && ((a.fVirt & FCONTROL) != 0) == ctrl &&
                  ((a.fVirt & FSHIFT) != 0) == shift && ((a.fVirt & FALT) != 0) == alt;
        else
            hit = character && a.key == WORD(msg->wParam) && ((a.fVirt & FALT) != 0) == alt;
        if (!hit) continue;
        // The high word 1 marks the command as an accelerator's.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
