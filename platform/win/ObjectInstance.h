#pragma once
// Window procedures bound to C++ objects, as the class library's MakeObjectInstance and
// AllocateHWnd give them: a real WNDPROC function pointer per binding (a libffi closure), so it
// can be stored in a window class, set with SetWindowLongPtrW(GWLP_WNDPROC) and called through
// CallWindowProcW like any other procedure.
//
// Threading: creating and freeing instances may happen on any thread; a bound procedure runs on
// the thread of the window it serves.

#include "platform/win/WinUser.h"

#include <functional>

// The class library's window method: handles a message record and sets its Result.
using TWndMethod = std::function<void(TMessage& message)>;

// A procedure that calls `method` with the message record and returns its Result. Null (and
// ERROR_NOT_ENOUGH_MEMORY) when no closure can be made.
WNDPROC MakeObjectInstance(TWndMethod method);
void FreeObjectInstance(WNDPROC instance);

// A hidden top-level utility window (class "TPUtilWindow", popup, tool window) whose messages
// go to `method`. Free it with DeallocateHWnd.
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND hwnd);
