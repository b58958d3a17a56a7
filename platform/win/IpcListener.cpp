#include "platform/win/IpcListener.h"

// Threading: one listener thread, started with the first published window and living to the end
// of the process, polls an eventfd and the listening sockets. `mutex_` guards the socket map and
// the list of sockets to close; only the listener thread closes listening sockets, after its
// poll returned, so a descriptor number is never reused under a poll. Each accepted connection
// of our own user is served by a short-lived detached handler thread (at most kMaxHandlers at
// once; beyond that connections are closed at once), which reads one request before a deadline,
// hands it to the LocalDelivery (which runs it on the window's owner thread and may block up to
// the request's time-out), writes the reply and ends. The listener object is never destroyed,
// so handler threads may outlive everything else.

#include "platform/win/IpcWire.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win::ipc {
namespace {

constexpr int kMaxHandlers = 32;
constexpr DWORD kRequestReadMs = 30000;
constexpr DWORD kReplyWriteMs = 5000;
constexpr DWORD kMaxDeliveryMs = 600000;

std::atomic<LocalDelivery*> g_delivery{nullptr};
std::atomic<uid_t> g_expectedUid{::geteuid()};
std::atomic<DWORD> g_defaultTimeout{30000};

class Listener {
public:
    static Listener& Instance() {
        static Listener* l = new Listener; // never destroyed: handler threads may outlive statics
        return *l;
    }

    void Add(std::uint64_t hwnd, UniqueFd fd) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = sockets_.find(hwnd);
        if (it != sockets_.end()) toClose_.push_back(it->second);
        sockets_[hwnd] = fd.Release();
        Wake();
    }

    void Remove(std::uint64_t hwnd) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = sockets_.find(hwnd);
        if (it == sockets_.end()) return;
        toClose_.push_back(it->second);
        sockets_.erase(it);
        Wake();
    }

private:
    Listener() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        std::thread(&Listener::Run, this).detach();
    }

    void Wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
    }

    void Run() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> owners;
        for (;;) {
            fds.assign(1, pollfd{wake_, POLLIN, 0});
            owners.assign(1, 0);
            {
                std::lock_guard<std::mutex> g(mutex_);
                for (int fd : toClose_)
                    ::close(fd);
                toClose_.clear();
                for (auto& [hwnd, fd] : sockets_) {
                    fds.push_back(pollfd{fd, POLLIN, 0});
                    owners.push_back(hwnd);
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                std::uint64_t n = 0;
                [[maybe_unused]] ssize_t r = ::read(wake_, &n, sizeof n);
            }
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents) AcceptAll(fds[i].fd, owners[i]);
        }
    }

    void AcceptAll(int listenFd, std::uint64_t hwnd) {
        for (;;) {
            UniqueFd conn(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!conn.Valid()) return; // EAGAIN, or the socket went bad: the next turn tells
            uid_t uid = 0;
            if (!PeerUid(conn.Get(), &uid) || uid != g_expectedUid.load()) {
                // Refused; the answer fits the fresh socket's buffer, so this never blocks.
                std::string reply = EncodeReply(Reply{false, ERROR_ACCESS_DENIED, 0});
                [[maybe_unused]] ssize_t w =
                    ::send(conn.Get(), reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                continue;
            }
            if (handlers_.fetch_add(1) >= kMaxHandlers) {
                handlers_.fetch_sub(1);
                continue;
            }
            std::thread([this, hwnd, c = std::move(conn)]() mutable {
                Serve(hwnd, std::move(c));
                handlers_.fetch_sub(1);
            }).detach();
        }
    }

    static void Answer(int fd, bool ok, DWORD error, LRESULT result) {
        std::string reply = EncodeReply(Reply{ok, error, result});
        WriteAll(fd, reply.data(), reply.size(), DeadlineIn(kReplyWriteMs));
    }

    static void Serve(std::uint64_t hwnd, UniqueFd conn) {
        Deadline deadline = DeadlineIn(kRequestReadMs);
        unsigned char len[4];
        if (!ReadExact(conn.Get(), len, 4, deadline)) return;
        std::uint32_t length = std::uint32_t(len[0]) | std::uint32_t(len[1]) << 8 |
                               std::uint32_t(len[2]) << 16 | std::uint32_t(len[3]) << 24;
        if (!RequestLengthOk(length)) {
            Answer(conn.Get(), false, ERROR_INVALID_DATA, 0);
            return;
        }
        std::string body(length, '\0');
        if (!ReadExact(conn.Get(), body.data(), length, deadline)) return;
        auto req = DecodeRequest(body);
        body = std::string();
        if (!req) {
            Answer(conn.Get(), false, ERROR_INVALID_DATA, 0);
            return;
        }
        LocalDelivery* delivery = g_delivery.load();
        // A request that came in on another window's socket is not for this one.
        if (req->target != hwnd || !delivery) {
            Answer(conn.Get(), false, ERROR_INVALID_WINDOW_HANDLE, 0);
            return;
        }
        HWND target = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
        bool ok = false;
        LRESULT result = 0;
        SetLastError(0);
        if (req->kind == RequestKind::Post) {
            ok = delivery->Post(target, req->msg, WPARAM(req->wParam), LPARAM(req->lParam));
        } else {
            DWORD timeout = req->timeoutMs < kMaxDeliveryMs ? req->timeoutMs : kMaxDeliveryMs;
            ok = delivery->Send(target, req->msg, WPARAM(req->wParam), LPARAM(req->lParam),
                                req->copyData ? &*req->copyData : nullptr, timeout, &result);
        }
        DWORD error = ok ? 0 : GetLastError();
        if (!ok && error == 0) error = ERROR_INVALID_WINDOW_HANDLE;
        Answer(conn.Get(), ok, error, result);
    }

    std::mutex mutex_;
    std::map<std::uint64_t, int> sockets_;
    std::vector<int> toClose_;
    int wake_;
    std::atomic<int> handlers_{0};
};

} // namespace

void ListenerAdd(std::uint64_t hwnd, UniqueFd socket) {
    Listener::Instance().Add(hwnd, std::move(socket));
}
void ListenerRemove(std::uint64_t hwnd) {
    Listener::Instance().Remove(hwnd);
}
LocalDelivery* CurrentDelivery() {
    return g_delivery.load();
}

void SetLocalDelivery(LocalDelivery* delivery) {
    g_delivery.store(delivery);
}
void SetExpectedPeerUid(uid_t uid) {
    g_expectedUid.store(uid);
}
uid_t ExpectedPeerUid() {
    return g_expectedUid.load();
}
DWORD DefaultSendTimeout() {
    return g_defaultTimeout.load();
}
void SetDefaultSendTimeout(DWORD ms) {
    g_defaultTimeout.store(ms);
}

} // namespace win::ipc
