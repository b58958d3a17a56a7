#pragma once
// Between the drag loop, the registrations and the bridge to other programs' drags.

#include "platform/com/Ole2.h"

#include <functional>

namespace com {

// The registered target of the deepest window of ours under the point that has one (or the
// built-in file target of one accepting files); false when there is none.
bool FindRegisteredTarget(POINT screen, HWND* window, ComPtr<IDropTarget>* target, DWORD* thread,
                          HWND* relay);
// Runs `call` on the registering thread (through its relay window when that is another one).
HRESULT CallTarget(DWORD thread, HWND relay, const std::function<void()>& call);

namespace detail {
// A window gained or lost its registration: the back end learns whether its top-level window
// takes drags of other programs.
void Registered(HWND hwnd, bool registered);
} // namespace detail

} // namespace com
