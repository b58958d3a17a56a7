#pragma once
// The per-user folder that the processes of one user share for cross-process windows, the
// registered-message table and the global atoms, and the identity of a process (pid plus start
// time, so that a reused pid is not taken for the process that died).
//
// The folder is $XDG_RUNTIME_DIR/zolv, or $TMPDIR/zolv-<uid> (default /tmp) when
// XDG_RUNTIME_DIR is unset. It is created 0700; an existing folder that is not a directory of
// ours with mode 0700 is refused, so another user cannot plant entries in it.

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace win::ipc {

// The folder with a trailing '/', created when missing; empty (last error set) when it cannot be
// made safe. Sub-folder `sub` (e.g. "windows") is created 0700 beside it when given.
std::string RuntimeDir(std::string_view sub = {});

// `name` for this process's desktop session: the X display it is started on ($DISPLAY without
// its screen; "unix:1", "localhost:1" and ":1.0" are ":1") as in "windows@:1", or `name` itself
// without a display. The running-copy atoms and the cross-process windows are kept per session,
// as the platform keeps them, so a second login's player does not hand its files to the first.
std::string SessionName(std::string_view name);

struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0; // clock ticks since boot, from /proc/<pid>/stat; 0 when unknown
};

// This process.
ProcessIdentity CurrentProcess();
// True while the process with that pid runs and, when startTime is not 0, started at that time.
bool IsProcessAlive(const ProcessIdentity& p);
// The start time of a running process, or 0.
std::uint64_t ProcessStartTime(std::uint32_t pid);

// Case-insensitive comparison of names (atoms, registered messages, window classes), one UTF-16
// unit at a time with the simple upper-case mapping, as the platform does.
UnicodeString UpperName(UnicodeStringView s);
bool SameName(UnicodeStringView a, UnicodeStringView b);

} // namespace win::ipc
