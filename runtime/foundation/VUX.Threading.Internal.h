#pragma once
// Pieces the thread classes and the task dispatcher share inside the library.

#include "platform/rtl/Object.h"

#include <exception>

namespace vux::threading {

// Shows the exception in the main thread through the application's standard exception display
// (its OnException when assigned) and returns after it was shown; EAbort is never shown.
void ShowExceptionInMainThread(std::exception_ptr error, TObject* sender);

} // namespace vux::threading

namespace vux::threading {
// The unit's finalization frees the process-wide dispatcher, then the synchronizer.
void FreeTaskDispatcher();
} // namespace vux::threading
