#pragma once
// The receiving side of the cross-process windows: one thread per process that listens on the
// sockets of all published windows of the process. Internal to IpcWindows.cpp.

#include "platform/win/IpcSocket.h"
#include "platform/win/IpcWindows.h"

namespace win::ipc {

// Starts listening on a window's socket (the listener takes the descriptor).
void ListenerAdd(std::uint64_t hwnd, UniqueFd socket);
// Stops listening on it; connections already accepted are still answered.
void ListenerRemove(std::uint64_t hwnd);
// The installed delivery, for the handler threads.
LocalDelivery* CurrentDelivery();

} // namespace win::ipc
