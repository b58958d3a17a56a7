#pragma once
// The X11 back end: each top-level window of the core becomes an X window on one XCB
// connection. Requests go out from the calling (owner) thread; one reader thread turns the
// server's events into the core's upward events (BackendEvents), which queue them for the owner
// threads. X, XCB and xkbcommon types stay in the sources.
//
// Threading story:
// - XCB is thread-safe: any thread may send requests and wait for replies on the connection.
// - `lock_` (in the implementation) guards the window table, the desktop facts and the keyboard
//   state. Each native window has its own lock for its pixels (Present, shapes), taken before
//   `lock_` when both are needed; no lock is held while an event goes up or a window procedure
//   runs.
// - The reader thread is the only one that takes events from the connection. It ends when the
//   back end is destroyed (a client message to its own hidden window wakes it) or when the
//   server goes away; then every call down is a no-op, and the main thread is asked to quit
//   (WM_QUIT), so a program ends cleanly instead of dying in a write to a dead socket.

#include "platform/win/WindowBackend.h"

#include <cstdint>
#include <memory>
#include <string>

namespace x11 {

class X11Backend : public win::WindowBackend {
public:
    // Connects to `display` (null: $DISPLAY). Null with the reason in *why when no server answers
    // or it lacks what the back end needs.
    static std::shared_ptr<X11Backend> Connect(const char* display, std::string* why = nullptr);
    ~X11Backend() override;

    // The X window of a native window (0 for none): for tests and embedding.
    virtual std::uint32_t WindowId(HWND hwnd) const = 0;
    // Whether the connection still works.
    virtual bool Connected() const = 0;
    // Waits until the server has handled every request sent so far (tests, benchmarks).
    virtual void Sync() = 0;
    // Whether presenting goes through shared memory (MIT-SHM) or PutImage.
    virtual bool UsesSharedMemory() const = 0;
    // How long another program may send nothing while we read its selection or drop (10 s; tests
    // shorten it). Later reads only.
    virtual void SetReadPatience(std::uint32_t ms) = 0;

protected:
    X11Backend() = default;
};

// Installs the X11 back end when $DISPLAY is set and a server answers; otherwise the headless
// one stays. True when X11 is in use. Programs call it once at start.
bool InstallBackendFromEnvironment();

} // namespace x11
