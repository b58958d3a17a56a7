#include "platform/win/IpcWindows.h"

// Threading: the table of this process's published windows is guarded by `PublishedLock()`;
// sends and lookups take no lock of ours (the folder is the shared state, changed by atomic
// renames and unlinks). The receiving side is IpcListener.cpp.

#include "platform/win/IpcListener.h"
#include "platform/win/IpcWindowKeys.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace win::ipc {
namespace {

constexpr DWORD kPostTimeoutMs = 5000;

// The layout of the platform's copy-data record, which a WM_COPYDATA's lParam points to.
struct CopyDataRecord {
    std::uintptr_t dwData;
    DWORD cbData;
    const void* lpData;
};

struct Published {
    UnicodeString className;
    UnicodeString title;
    DWORD threadId = 0;
    std::uint32_t key = 0;
};

std::mutex& PublishedLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<std::uint64_t, Published>& PublishedMap() {
    static auto* m = new std::map<std::uint64_t, Published>;
    return *m;
}

// At exit the entries go with the process, so that others need not find them stale.
void RemoveEntriesAtExit() {
    std::string dir = WindowsDir();
    std::lock_guard<std::mutex> g(PublishedLock());
    if (dir.empty()) return;
    for (auto& [h, p] : PublishedMap())
        RemoveEntry(dir, h);
}

bool WriteInfo(const std::string& dir, std::uint64_t h, const Published& p) {
    PublishedWindow w;
    w.hwnd = h;
    w.owner = CurrentProcess();
    w.threadId = p.threadId;
    w.key = p.key;
    w.className = p.className;
    w.title = p.title;
    return WriteWindowInfo(dir, w);
}

// One request and its reply over the window's socket. On failure the last error says why;
// an entry nobody answers for any more is removed.
bool Transact(std::uint64_t h, const Request& req, DWORD timeoutMs, Reply& reply,
              const WaitService* whileWaiting = nullptr) {
    std::string dir = WindowsDir();
    if (dir.empty()) return false;
    auto info = ReadWindowInfo(dir, h);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Deadline deadline = DeadlineIn(timeoutMs);
    UniqueFd s;
    switch (ConnectTo(EntryBase(dir, h) + ".sock", deadline, s)) {
    case ConnectResult::Ok:
        break;
    case ConnectResult::NoListener:
        RemoveEntry(dir, h);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    case ConnectResult::TimedOut:
    case ConnectResult::Failed:
        return false;
    }
    uid_t uid = 0;
    if (!PeerUid(s.Get(), &uid) || uid != ::geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string frame = EncodeRequest(req);
    unsigned char len[4];
    bool ok = WriteAll(s.Get(), frame.data(), frame.size(), deadline);
    // A peer that refuses (another user's, a bad frame) answers and hangs up at once, maybe while
    // we are still writing: its answer is there to read all the same.
    if (ok || GetLastError() == ERROR_BROKEN_PIPE) ok = ReadExact(s.Get(), len, 4, deadline, whileWaiting);
    frame = std::string();
    if (ok) {
        std::uint32_t n = std::uint32_t(len[0]) | std::uint32_t(len[1]) << 8 | std::uint32_t(len[2]) << 16 |
                          std::uint32_t(len[3]) << 24;
        char body[kReplySize];
        if (n != kReplySize || !ReadExact(s.Get(), body, n, deadline)) {
            if (n != kReplySize) SetLastError(ERROR_INVALID_DATA);
            ok = false;
        } else if (auto r = DecodeReply(std::string_view(body, n))) {
            reply = *r;
            return true;
        } else {
            SetLastError(ERROR_INVALID_DATA);
            ok = false;
        }
    }
    // The peer hung up without answering: when its process has ended, so has the window. A killed
    // process closes its sockets a moment before it counts as ended, so give it a bounded while.
    if (GetLastError() == ERROR_BROKEN_PIPE) {
        bool alive = IsProcessAlive(info->owner);
        for (int i = 0; alive && i < 50; ++i) {
            ::usleep(10000);
            alive = IsProcessAlive(info->owner);
        }
        if (!alive) {
            RemoveEntry(dir, h);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        } else {
            SetLastError(ERROR_BROKEN_PIPE);
        }
    }
    return false;
}

bool Finish(const Reply& reply, LRESULT* result) {
    if (result) *result = reply.ok ? LRESULT(reply.result) : 0;
    if (!reply.ok) SetLastError(reply.error ? reply.error : ERROR_INVALID_WINDOW_HANDLE);
    return reply.ok;
}

} // namespace

bool PublishWindow(HWND hwnd, UnicodeStringView className, UnicodeStringView title, DWORD threadId) {
    std::uint64_t h = HandleKey(hwnd);
    if (h == 0 || HandleProcessId(h) != std::uint32_t(::getpid())) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (className.size() > kMaxClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string dir = WindowsDir();
    if (dir.empty()) return false;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(RemoveEntriesAtExit); });

    Published p{UnicodeString(className), UnicodeString(title.substr(0, kMaxTitle)), threadId};
    std::lock_guard<std::mutex> g(PublishedLock());
    auto& map = PublishedMap();
    auto known = map.find(h);
    bool fresh = known == map.end();
    if (fresh) {
        // Every published window has its key, so that this process knows the keys of its own
        // windows when other programs hand them back.
        p.key = AssignWindowKey(h, CurrentProcess());
        if (!p.key) return false;
        // The socket first: once the entry can be found, it can be reached.
        UniqueFd sock = ListenAt(EntryBase(dir, h) + ".sock");
        if (!sock.Valid()) {
            ForgetWindowKey(h);
            return false;
        }
        ListenerAdd(h, std::move(sock));
    } else {
        p.key = known->second.key;
    }
    if (!WriteInfo(dir, h, p)) {
        if (fresh) {
            ListenerRemove(h);
            RemoveEntry(dir, h);
            ForgetWindowKey(h);
        }
        return false;
    }
    map[h] = std::move(p);
    return true;
}

bool UpdatePublishedTitle(HWND hwnd, UnicodeStringView title) {
    std::uint64_t h = HandleKey(hwnd);
    std::string dir = WindowsDir();
    std::lock_guard<std::mutex> g(PublishedLock());
    auto it = PublishedMap().find(h);
    if (it == PublishedMap().end() || dir.empty()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Published p = it->second;
    p.title = UnicodeString(title.substr(0, kMaxTitle));
    if (!WriteInfo(dir, h, p)) return false;
    it->second = std::move(p);
    return true;
}

void UnpublishWindow(HWND hwnd) {
    std::uint64_t h = HandleKey(hwnd);
    std::string dir = WindowsDir();
    std::lock_guard<std::mutex> g(PublishedLock());
    if (PublishedMap().erase(h) == 0) return;
    if (!dir.empty()) RemoveEntry(dir, h);
    ListenerRemove(h);
    ForgetWindowKey(h);
}

std::uint32_t PublishedKey(HWND hwnd) {
    std::lock_guard<std::mutex> g(PublishedLock());
    auto it = PublishedMap().find(HandleKey(hwnd));
    return it == PublishedMap().end() ? 0 : it->second.key;
}

bool IsPublished(HWND hwnd) {
    std::lock_guard<std::mutex> g(PublishedLock());
    return PublishedMap().count(HandleKey(hwnd)) != 0;
}

std::uint64_t ResolveTarget(HWND hwnd) {
    std::uint64_t h = HandleKey(hwnd);
    if (IsWindowKeyValue(h))
        if (std::uint64_t w = WindowOfKey(std::uint32_t(h))) return w;
    return h;
}

bool SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
    return SendRemote(hwnd, msg, wParam, lParam, timeoutMs, result, nullptr);
}

bool SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result,
                const WaitService* whileWaiting) {
    if (result) *result = 0;
    if (timeoutMs == INFINITE) timeoutMs = DefaultSendTimeout();
    Request req;
    req.kind = RequestKind::Send;
    req.target = ResolveTarget(hwnd);
    req.msg = msg;
    req.wParam = wParam;
    req.lParam = std::uint64_t(lParam);
    req.timeoutMs = timeoutMs;
    if (msg == kCopyDataMessage && lParam != 0) {
        auto* rec = reinterpret_cast<const CopyDataRecord*>(lParam);
        CopyData cd;
        cd.dwData = rec->dwData;
        cd.cbData = rec->cbData;
        cd.hasData = rec->lpData != nullptr;
        if (cd.hasData) {
            if (rec->cbData > kMaxPayload) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            cd.bytes.assign(static_cast<const char*>(rec->lpData), rec->cbData);
        }
        req.copyData = std::move(cd);
        req.lParam = 0; // the receiver points it at its own copy
    }
    Reply reply;
    if (!Transact(req.target, req, timeoutMs, reply, whileWaiting)) return false;
    return Finish(reply, result);
}

bool PostRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kCopyDataMessage) {
        SetLastError(kErrorMessageSyncOnly);
        return false;
    }
    Request req;
    req.kind = RequestKind::Post;
    req.target = ResolveTarget(hwnd);
    req.msg = msg;
    req.wParam = wParam;
    req.lParam = std::uint64_t(lParam);
    req.timeoutMs = 0;
    Reply reply;
    if (!Transact(req.target, req, kPostTimeoutMs, reply)) return false;
    return Finish(reply, nullptr);
}

bool IsRemoteWindow(HWND hwnd) {
    std::string dir = WindowsDir();
    std::uint64_t h = ResolveTarget(hwnd);
    return !dir.empty() && h != 0 && ReadWindowInfo(dir, h).has_value();
}

DWORD RemoteWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    if (processId) *processId = 0;
    std::string dir = WindowsDir();
    std::uint64_t h = ResolveTarget(hwnd);
    auto info = dir.empty() || h == 0 ? std::nullopt : ReadWindowInfo(dir, h);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = info->owner.pid;
    return info->threadId;
}

std::vector<PublishedWindow> FindPublishedWindows(const WideChar* className, const WideChar* title) {
    std::vector<PublishedWindow> out;
    std::string dir = WindowsDir();
    if (dir.empty()) return out;
    for (auto& w : ListWindows(dir)) {
        if (className && !SameName(w.className, className)) continue;
        if (title && !SameName(w.title, title)) continue;
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace win::ipc
