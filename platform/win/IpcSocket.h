#pragma once
// Unix stream sockets with deadlines, for the cross-process windows. Every blocking step
// (connect, read, write) takes an absolute deadline and fails with ERROR_TIMEOUT when it passes,
// so a dead or stuck peer never hangs the caller.

#include "platform/win/WinTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace win::ipc {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline DeadlineIn(DWORD ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

// An owned descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = o.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void Reset();

private:
    int fd_ = -1;
};

// Why a connect failed, beyond the last error: a refused connection or a missing socket means
// nobody listens there any more.
enum class ConnectResult { Ok, NoListener, TimedOut, Failed };

// Binds and listens on path (non-blocking, close-on-exec), replacing a leftover socket file.
// Invalid fd and the last error on failure (ERROR_FILENAME_EXCED_RANGE for a path too long).
UniqueFd ListenAt(const std::string& path);
// Connects to path before the deadline.
ConnectResult ConnectTo(const std::string& path, Deadline deadline, UniqueFd& out);

// Writes or reads exactly n bytes before the deadline; false with the last error set
// (ERROR_TIMEOUT, ERROR_BROKEN_PIPE for a peer that closed, ...).
bool WriteAll(int fd, const void* data, std::size_t n, Deadline deadline);
bool ReadExact(int fd, void* data, std::size_t n, Deadline deadline);

// Work a waiting thread keeps doing: `fd` is polled beside the socket, and `serve` runs each
// time it is readable (a thread waiting for another process serves the messages sent to it).
struct WaitService {
    int fd = -1;
    std::function<void()> serve;
};
// ReadExact that runs the service while no data has come (null: none).
bool ReadExact(int fd, void* data, std::size_t n, Deadline deadline, const WaitService* whileWaiting);

// The uid of the peer process (SO_PEERCRED); false when it cannot be told.
bool PeerUid(int fd, uid_t* uid);

} // namespace win::ipc
