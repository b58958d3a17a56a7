#pragma once
// One design for the two hook libraries: a library forwards what its low-level hook sees to a
// target window as a registered message with a time-out, and the window's answer 1 swallows the
// event (where the desktop lets a hook withhold it).
//
// The record "ZOLV3:...HookShare" (8 bytes) names the window that gets the events now, as a
// 32-bit window key, and the hook key of the enable that set it. Each process keeps its own hook
// and target: its hook sends only while the record names a window of its own process, or names
// none or a dead one and this process enabled before. Disable removes the caller's hook and,
// when the record still names the caller's window, writes back the live target it replaced. So
// the last enabler gets each event once, and an earlier one gets them back when it disables or
// ends (a SIGKILL too: its window is dead then).
//
// Threading: the export is called by the player on its main thread; the procedure runs on the
// installing thread. The record is read and written by whole 32-bit words (atomic_ref) without a
// lock: other processes write it the same way.

#include "platform/win/FileMapping.h"
#include "platform/win/Handles.h"
#include "platform/win/Process.h"
#include "platform/win/WinUser.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolvhook {

struct HookRecord {
    std::uint32_t window; // the window key of the target
    std::uint32_t hook;   // the hook key of the enable that set it
};
static_assert(sizeof(HookRecord) == 8 && offsetof(HookRecord, window) == 0 &&
              offsetof(HookRecord, hook) == 4);

// `Lib` gives kMessageName, kShareName, kKind and Proc (the hook procedure).
template <class Lib> class THook {
public:
    static void Initialize() {
        if (mapping_) return;
        message_ = RegisterWindowMessageW(Lib::kMessageName);
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(HookRecord),
                                      Lib::kShareName);
        if (mapping_)
            record_ = static_cast<HookRecord*>(
                MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HookRecord)));
        if (!record_) Finalize();
    }
    static void Finalize() {
        if (record_) UnmapViewOfFile(record_);
        if (mapping_) CloseHandle(mapping_);
        record_ = nullptr;
        mapping_ = nullptr;
    }
    static bool IsInitialized() { return record_ != nullptr; }

    static BOOL Export(BOOL enable, HWND window, UINT* message) {
        if (!IsInitialized()) return 0; // FALSE
        if (!enable) {
            const BOOL removed = UnhookWindowsHookEx(hook_); // null before any enable: FALSE
            hook_ = nullptr;
            if (ownKey_ && Word(&record_->window).load() == ownKey_) {
                const bool replacedLives =
                    replaced_ && WindowFromKey(replaced_) && !IsOwn(WindowFromKey(replaced_));
                Word(&record_->window).store(replacedLives ? replaced_ : 0);
            }
            return removed;
        }
        HHOOK h = SetWindowsHookExW(Lib::kKind, &Lib::Proc, nullptr, 0);
        if (!h) return 0; // FALSE
        if (message) *message = message_;
        const std::uint32_t key = win::WindowKey(window);
        const std::uint32_t before = Word(&record_->window).load();
        if (before != key && !(before && IsOwn(WindowFromKey(before)))) replaced_ = before;
        Word(&record_->window).store(key);
        Word(&record_->hook).store(std::uint32_t(reinterpret_cast<std::uintptr_t>(h)));
        hook_ = h;
        target_ = window;
        ownKey_ = key;
        return -1; // TRUE, all bits set
    }

    // Offers an event to the target; true when it answered 1 (handled).
    static bool Send(WPARAM wParam, LPARAM lParam, UINT timeoutMs) {
        const HWND to = Target();
        if (!to) return false;
        DWORD_PTR answer = 0;
        return SendMessageTimeoutW(to, message_, wParam, lParam, SMTO_NORMAL, timeoutMs, &answer) &&
               answer == 1;
    }

    static LRESULT Next(int code, WPARAM wParam, LPARAM lParam) {
        return CallNextHookEx(hook_, code, wParam, lParam);
    }

private:
    static std::atomic_ref<std::uint32_t> Word(std::uint32_t* p) {
        return std::atomic_ref<std::uint32_t>(*p);
    }
    static HWND WindowFromKey(std::uint32_t key) { return key ? win::WindowFromKey(key) : nullptr; }
    static bool IsOwn(HWND hwnd) {
        DWORD pid = 0;
        return hwnd && GetWindowThreadProcessId(hwnd, &pid) && pid == GetCurrentProcessId();
    }
    // The window this process sends to now; null: another live process's window has the events.
    static HWND Target() {
        const std::uint32_t key = Word(&record_->window).load();
        if (const HWND named = WindowFromKey(key)) return IsOwn(named) ? named : nullptr;
        return hook_ ? target_ : nullptr; // none or a dead one: ours, as we enabled before
    }

    static inline HANDLE mapping_ = nullptr;
    static inline HookRecord* record_ = nullptr;
    static inline UINT message_ = 0;
    // This process's own enable.
    static inline HHOOK hook_ = nullptr;
    static inline HWND target_ = nullptr;
    static inline std::uint32_t ownKey_ = 0, replaced_ = 0;
};

} // namespace zolvhook
