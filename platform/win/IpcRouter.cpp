#include "platform/win/IpcRouter.h"

// Threading: the router holds no state of its own; every call may come from any thread. Incoming
// messages reach it on the listener's handler threads and wait there for the owner thread
// (DeliverSentMessage). Retitles arrive on the window's owner thread, inside WM_SETTEXT.

#include "platform/win/IpcWindowKeys.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Messages.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"

#include <algorithm>
#include <cstring>

namespace win::ipc {
namespace {

static_assert(sizeof(COPYDATASTRUCT) == sizeof(std::uintptr_t) * 2 + sizeof(void*) ||
              sizeof(COPYDATASTRUCT) == 3 * sizeof(void*));
static_assert(kCopyDataMessage == WM_COPYDATA);

UnicodeString ClassOf(HWND h) {
    WideChar buf[kMaxClassName + 1];
    int n = GetClassNameW(h, buf, int(kMaxClassName + 1));
    return UnicodeString(buf, std::size_t(n > 0 ? n : 0));
}
UnicodeString TitleOf(HWND h) {
    UnicodeString buf(kMaxTitle + 1, u'\0');
    int n = GetWindowTextW(h, buf.data(), int(buf.size()));
    buf.resize(std::size_t(n > 0 ? n : 0));
    return buf;
}

class Router final : public RemoteWindowRouter {
public:
    bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        return PostRemote(hwnd, msg, wParam, lParam);
    }
    bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs,
              LRESULT* result) override {
        if (flags & SMTO_BLOCK) return SendRemote(hwnd, msg, wParam, lParam, timeoutMs, result);
        // While it waits, the thread serves what is sent to its own windows, as a cross-thread
        // send does: two processes that send to each other at once (or a receiver that sends
        // back before answering) then both complete instead of waiting for the time-out.
        auto q = CurrentQueue();
        WaitService serving{q->wake.Fd(), [&q] {
                                q->wake.Drain();
                                ServeSentMessages(*q);
                            }};
        bool ok = SendRemote(hwnd, msg, wParam, lParam, timeoutMs, result, &serving);
        DWORD err = GetLastError();
        q->Wake(); // what we drained may have been meant for a loop further up
        SetLastError(err);
        return ok;
    }
    bool IsWindow(HWND hwnd) override { return IsRemoteWindow(hwnd); }
    DWORD WindowThreadProcessId(HWND hwnd, DWORD* processId) override {
        return RemoteWindowThreadProcessId(hwnd, processId);
    }
    void LocalWindowChanged(HWND hwnd, bool destroyed) override {
        if (destroyed)
            ipc::UnpublishWindow(hwnd);
        else
            UpdatePublishedTitle(hwnd, TitleOf(hwnd));
    }
};

// System messages whose parameters are addresses: from another process they would make us read
// or write wherever its numbers point, so they are refused (WM_COPYDATA comes with its data).
bool CarriesAddresses(UINT msg) {
    switch (msg) {
    case 0x0001: // WM_CREATE
    case 0x000C: // WM_SETTEXT
    case 0x000D: // WM_GETTEXT
    case 0x001A: // WM_SETTINGCHANGE
    case 0x001B: // WM_DEVMODECHANGE
    case 0x0024: // WM_GETMINMAXINFO
    case 0x002B: // WM_DRAWITEM
    case 0x002C: // WM_MEASUREITEM
    case 0x002D: // WM_DELETEITEM
    case 0x0039: // WM_COMPAREITEM
    case 0x0046: // WM_WINDOWPOSCHANGING
    case 0x0047: // WM_WINDOWPOSCHANGED
    case 0x004E: // WM_NOTIFY
    case 0x0053: // WM_HELP
    case 0x007C: // WM_STYLECHANGING
    case 0x007D: // WM_STYLECHANGED
    case 0x0081: // WM_NCCREATE
    case 0x0083: // WM_NCCALCSIZE
    case 0x0214: // WM_SIZING
    case 0x0216: // WM_MOVING
        return true;
    default:
        // The edit messages that take buffers or rectangles (EM_GETSEL … EM_GETCUEBANNER).
        return (msg >= 0x00B0 && msg <= 0x00DA) || msg == 0x1501 || msg == 0x1502;
    }
}

// Messages from other processes for our windows, run on their owner threads.
class Incoming final : public LocalDelivery {
public:
    bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const CopyData* copyData, DWORD timeoutMs,
              LRESULT* result) override {
        if (!copyData && CarriesAddresses(msg)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (!copyData) return DeliverSentMessage(hwnd, msg, wParam, lParam, timeoutMs, result);
        // The receiver's own record, pointing at the copy that came over the socket.
        COPYDATASTRUCT cds;
        cds.dwData = ULONG_PTR(copyData->dwData);
        cds.cbData = copyData->cbData;
        cds.lpData = copyData->hasData ? const_cast<char*>(copyData->bytes.data()) : nullptr;
        return DeliverSentMessage(hwnd, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds), timeoutMs,
                                  result);
    }
    bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (CarriesAddresses(msg)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return DeliverPostedMessage(hwnd, msg, wParam, lParam);
    }
};

Router& TheRouter() {
    static Router* r = new Router; // never destroyed: other threads may call it during exit
    return *r;
}
Incoming& TheIncoming() {
    static Incoming* i = new Incoming;
    return *i;
}

const bool g_installed = [] {
    SetRemoteWindowRouter(&TheRouter());
    SetLocalDelivery(&TheIncoming());
    return true;
}();

int CopyOut(const UnicodeString& s, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return int(s.size());
    int n = std::min<int>(int(s.size()), maxCount - 1);
    std::memcpy(buffer, s.data(), std::size_t(n) * sizeof(WideChar));
    buffer[n] = 0;
    return n;
}

// The published windows of the user's other processes, in handle order.
std::vector<PublishedWindow> OtherProcesses(LPCWSTR className, LPCWSTR windowName) {
    auto all = FindPublishedWindows(className, windowName);
    auto self = std::uint32_t(::getpid());
    std::erase_if(all, [&](const PublishedWindow& w) { return w.owner.pid == self; });
    return all;
}

bool LocalMatches(HWND h, LPCWSTR className, LPCWSTR windowName) {
    if (className && !SameName(ClassOf(h), className)) return false;
    if (windowName && !SameName(TitleOf(h), windowName)) return false;
    return true;
}

} // namespace

LocalDelivery* WindowingDelivery() {
    return &TheIncoming();
}

int RemoteClassName(HWND hwnd, LPWSTR buffer, int maxCount) {
    std::string dir = WindowsDir();
    auto w = dir.empty() ? std::nullopt : ReadWindowInfo(dir, ResolveTarget(hwnd));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return buffer ? CopyOut(w->className, buffer, maxCount) : 0;
}

int RemoteWindowText(HWND hwnd, LPWSTR buffer, int maxCount) {
    std::string dir = WindowsDir();
    auto w = dir.empty() ? std::nullopt : ReadWindowInfo(dir, ResolveTarget(hwnd));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return CopyOut(w->title, buffer, maxCount);
}

} // namespace win::ipc

namespace win {

bool PublishWindow(HWND hwnd) {
    hwnd = CanonicalHandle(hwnd);
    if (!IsLocalWindowHandle(hwnd) || !::IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    SetWindowPublished(hwnd, true);
    if (!ipc::PublishWindow(hwnd, ipc::ClassOf(hwnd), ipc::TitleOf(hwnd),
                            GetWindowThreadProcessId(hwnd, nullptr))) {
        SetWindowPublished(hwnd, false);
        return false;
    }
    SetLocalWindowKey(hwnd, ipc::PublishedKey(hwnd));
    // Destroyed meanwhile: the core's notice may have come before the entry existed.
    if (!::IsWindow(hwnd)) {
        SetLocalWindowKey(hwnd, 0);
        ipc::UnpublishWindow(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

void UnpublishWindow(HWND hwnd) {
    hwnd = CanonicalHandle(hwnd);
    SetWindowPublished(hwnd, false);
    SetLocalWindowKey(hwnd, 0);
    ipc::UnpublishWindow(hwnd);
}

DWORD WindowKey(HWND hwnd) {
    hwnd = CanonicalHandle(hwnd);
    if (IsLocalWindowHandle(hwnd)) {
        // A key promises that other processes can reach the window.
        if (!ipc::IsPublished(hwnd) && !PublishWindow(hwnd)) return 0;
        return ipc::PublishedKey(hwnd);
    }
    std::string dir = ipc::WindowsDir();
    const std::uint64_t h = ipc::ResolveTarget(hwnd);
    auto info = dir.empty() || h == 0 ? std::nullopt : ipc::ReadWindowInfo(dir, h);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // An entry written before windows had keys: the table gives it one.
    return info->key ? info->key : ipc::AssignWindowKey(h, info->owner);
}

HWND WindowFromKey(DWORD key) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    if (!ipc::IsWindowKeyValue(key)) return nullptr;
    const HWND asHandle = ipc::HandleFromKey(key);
    if (HWND local = CanonicalHandle(asHandle); local != asHandle) return ::IsWindow(local) ? local : nullptr;
    const std::uint64_t h = ipc::WindowOfKey(key);
    if (h == 0 || ipc::HandleProcessId(h) == std::uint32_t(::getpid())) return nullptr;
    std::string dir = ipc::WindowsDir();
    auto info = dir.empty() ? std::nullopt : ipc::ReadWindowInfo(dir, h);
    if (!info || (info->key && info->key != key)) {
        ipc::ForgetWindowKey(h);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return ipc::HandleFromKey(h);
}

} // namespace win

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    if (parent) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (className && IS_INTRESOURCE(className)) {
        if (childAfter) return nullptr;
        return win::FindLocalWindow(className, windowName);
    }
    if (const auto v = reinterpret_cast<std::uintptr_t>(childAfter); win::ipc::IsWindowKeyValue(v))
        if (HWND resolved = win::WindowFromKey(DWORD(v))) childAfter = resolved;
    // Local windows come first, then those of other processes.
    bool remoteAfter = childAfter && !win::IsLocalWindowHandle(childAfter);
    bool started = childAfter == nullptr;
    for (HWND h : remoteAfter ? std::vector<HWND>() : win::LocalTopLevelWindows()) {
        if (!started) {
            started = h == childAfter;
            continue;
        }
        if (win::ipc::LocalMatches(h, className, windowName)) return h;
    }
    if (!started && !remoteAfter) {
        // childAfter was ours but is gone: its place is unknown.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Remote windows come in handle order, so a childAfter of another process that has gone
    // meanwhile still has its place.
    for (auto& w : win::ipc::OtherProcesses(className, windowName)) {
        if (remoteAfter && w.hwnd <= win::ipc::HandleKey(childAfter)) continue;
        return win::ipc::HandleFromKey(w.hwnd);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (HWND h : win::LocalTopLevelWindows())
        if (!proc(h, lParam)) return 0;
    for (auto& w : win::ipc::OtherProcesses(nullptr, nullptr))
        if (!proc(win::ipc::HandleFromKey(w.hwnd), lParam)) return 0;
    return 1;
}
