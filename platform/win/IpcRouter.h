#pragma once
// The bridge between the windowing core and the cross-process windows: the router the core
// calls for handles of other processes, and the delivery that runs incoming messages on the
// owner threads of local windows. Installed when the library loads.

#include "platform/win/IpcWindows.h"

namespace win::ipc {

// The windowing core's delivery (tests that stand in for the core put it back with this).
LocalDelivery* WindowingDelivery();

} // namespace win::ipc
