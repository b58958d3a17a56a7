// The process runner of VUX.SysUtils.
//
// Threading: Execute runs on the caller's thread and blocks it while waiting; the child's
// pipes are read on that thread only.
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/win/SystemMessages.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/win/Process.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Reads what the pipe holds now into the stream (or drops it); false at its end or on an error.
bool Pump(int fd, TStream* target) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) {
            if (target) target->WriteBuffer(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

// Captures both pipes until the child has ended, then drains them once more. A grandchild that
// keeps a pipe open does not hold the caller after the child is gone.
void Capture(win::Process& child, TStream* output, TStream* errors) {
    int fds[2] = {child.StdoutFd(), child.StderrFd()};
    TStream* targets[2] = {output, errors};
    for (int fd : fds)
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool open[2] = {fds[0] >= 0, fds[1] >= 0};
    while (!child.HasExited()) {
        pollfd p[3];
        nfds_t n = 0;
        int which[2] = {-1, -1};
        for (int i = 0; i < 2; ++i)
            if (open[i]) {
                which[i] = int(n);
                p[n++] = {fds[i], POLLIN, 0};
            }
        p[n++] = {child.WaitFd(), POLLIN, 0};
        if (::poll(p, n, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i)
            if (which[i] >= 0 && (p[which[i]].revents & (POLLIN | POLLHUP | POLLERR)))
                open[i] = Pump(fds[i], targets[i]);
    }
    for (int i = 0; i < 2; ++i)
        if (open[i]) Pump(fds[i], targets[i]);
}

} // namespace

UnicodeString SystemErrorMessage(DWORD code) {
    return win::SystemMessageText(code);
}

bool TProcessHelper::Execute(const UnicodeString& commandLine, TExecuteOptions options, TStream* output,
                             TStream* errors) {
    const bool wait = options.Contains(eoWaitForTerminate);
    const bool capture = wait && (output || errors);
    win::ProcessStartInfo info;
    info.commandLine = commandLine;
    info.hidden = !options.Contains(eoShowGUI);
    info.captureStdout = capture;
    info.captureStderr = capture;
    std::shared_ptr<win::Process> child = win::Process::Start(info);
    if (!child) return false;
    // There is no input-idle state to wait for: a started child counts as started.
    if (!wait) return true;
    if (capture) Capture(*child, output, errors);
    child->Wait(INFINITE);
    return true;
}

bool TProcessHelper::Execute(const UnicodeString& commandLine, IStringReceiver* receiver,
                             TExecuteOptions options) {
    TMemoryStream output, errors;
    const bool started = Execute(commandLine, options, &output, &errors);
    const DWORD error = GetLastError();
    if (!receiver) return started;
    receiver->DoAdd(u"Executing: " + commandLine);
    if (!started) {
        receiver->DoAdd(SystemErrorMessage(error));
        return false;
    }
    auto text = [](TMemoryStream& s) {
        return WideFromAnsi(RawByteString(static_cast<const char*>(s.Memory()), std::size_t(s.Size())));
    };
    receiver->DoAdd(text(output));
    receiver->DoAdd(text(errors));
    return true;
}

bool TProcessHelper::IsWow64(HANDLE) {
    return false;
}
bool TProcessHelper::IsWow64() {
    return false;
}
bool TProcessHelper::IsWow64Window(HWND) {
    return false;
}
bool TProcessHelper::Wow64SetFileSystemRedirection(bool) {
    return false;
}
