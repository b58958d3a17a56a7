/*
 * Moves bytes over non-blocking Unix stream sockets while holding the caller to one absolute
 * deadline. ListenAt makes the listening end and ConnectTo the connected one; WriteAll and
 * ReadExact then try the socket first and go to WaitFor only when it would block. WaitFor works
 * out the time left afresh on each round, so interrupted or partial steps do not extend the
 * deadline.
 */
#include "platform/win/IpcSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace win::ipc {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // One byte is kept for the terminating zero that the memset left: with a 108-byte sun_path,
    // 107 characters are the longest path accepted.
    if (path.size() >= sizeof addr.sun_path) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// The cast drops fractions: 2.7 ms left becomes 2 and is returned as 3, while 0.7 ms becomes 0 and
// counts as passed. WaitFor and ConnectTo take 0 as the time-out.
int MsLeft(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left) + 1; // round up: never spin at 0
}

// Waits for events on fd until the deadline; false (ERROR_TIMEOUT or the error) when none came.
// With a service, its descriptor is watched too and its work done whenever it is readable.
bool WaitFor(int fd, short events, Deadline deadline, const WaitService* service = nullptr) {
    for (;;) {
        int ms = MsLeft(deadline);
        if (ms == 0) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        pollfd p[2] = {{fd, events, 0}, {service ? service->fd : -1, POLLIN, 0}};
        int r = ::poll(p, service ? 2 : 1, ms);
        // The socket goes first when both are ready. An error or hang-up also sets revents, so the
        // caller's next call on the socket is what reports it.
        if (r > 0 && p[0].revents) return true;
        if (r > 0) {
            // Only the service's descriptor can have woken poll here, so service is not null:
            // without one, a single entry is polled.
            service->serve();
            continue;
        }
        if (r < 0 && errno != EINTR) {
            SetLastErrorFromErrno();
            return false;
        }
    }
}

} // namespace

void UniqueFd::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

UniqueFd ListenAt(const std::string& path) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return UniqueFd();
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.Valid()) {
        SetLastErrorFromErrno();
        return UniqueFd();
    }
    ::unlink(path.c_str());
    // bind creates the socket file and fails if the name exists, hence the unlink before it. When
    // the backlog is full, a connecting client gets EAGAIN and ConnectTo retries.
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.Get(), 64) != 0) {
        SetLastErrorFromErrno();
        return UniqueFd();
    }
    return s;
}

ConnectResult ConnectTo(const std::string& path, Deadline deadline, UniqueFd& out) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return ConnectResult::Failed;
    for (;;) {
        UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!s.Valid()) {
            SetLastErrorFromErrno();
            return ConnectResult::Failed;
        }
        if (::connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            out = std::move(s);
            return ConnectResult::Ok;
        }
        int err = errno;
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTSOCK) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return ConnectResult::NoListener;
        }
        if (err == EINPROGRESS) {
            if (!WaitFor(s.Get(), POLLOUT, deadline)) return ConnectResult::TimedOut;
            // Writable only means that the attempt has ended; SO_ERROR tells how.
            int soErr = 0;
            socklen_t len = sizeof soErr;
            ::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &soErr, &len);
            if (soErr == 0) {
                out = std::move(s);
                return ConnectResult::Ok;
            }
            err = soErr;
            if (err == ECONNREFUSED) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return ConnectResult::NoListener;
            }
        }
        if (err != EAGAIN && err != EINTR) {
            errno = err;
            SetLastErrorFromErrno();
            return ConnectResult::Failed;
        }
        // The listener's backlog is full: it is alive but busy. Try again shortly, within the
        // deadline (a Unix socket gives no readiness event for this case).
        if (MsLeft(deadline) == 0) {
            SetLastError(ERROR_TIMEOUT);
            return ConnectResult::TimedOut;
        }
        ::poll(nullptr, 0, 5);
    }
}

bool WriteAll(int fd, const void* data, std::size_t n, Deadline deadline) {
    auto p = static_cast<const char*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE would by
        // default end the process.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
            continue;
        }
        SetLastError(w < 0 && errno != EPIPE && errno != ECONNRESET ? win::ErrorFromErrno(errno)
                                                                    : ERROR_BROKEN_PIPE);
        return false;
    }
    return true;
}

bool ReadExact(int fd, void* data, std::size_t n, Deadline deadline) {
    return ReadExact(fd, data, n, deadline, nullptr);
}

// On failure the bytes read so far are already taken from the stream and lie in data, so the
// caller cannot simply start the read again. With n at 0 it returns true without touching the
// socket.
bool ReadExact(int fd, void* data, std::size_t n, Deadline deadline, const WaitService* whileWaiting) {
    auto p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r > 0) {
            p += r;
            n -= std::size_t(r);
            continue;
        }
        // End of stream is a failure even partway: 8 bytes asked, 5 received and then a close
        // gives ERROR_BROKEN_PIPE.
        if (r == 0) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd, POLLIN, deadline, whileWaiting)) return false;
            continue;
        }
        SetLastError(errno == ECONNRESET ? ERROR_BROKEN_PIPE : win::ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool PeerUid(int fd, uid_t* uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    *uid = cred.uid;
    return true;
}

} // namespace win::ipc
