#pragma once
// The thread execution state: what a thread asks of the power management (keep the system and
// the display awake). Windows forwards it to its power manager; here the requests are recorded
// per thread, and the process's combined request can be read; the session layer follows it with
// the desktop's idle and sleep inhibits (SetExecutionStateListener). ES_CONTINUOUS keeps a request until the
// thread changes it; a call without it only counts as activity once and changes no kept request.
//
// Threading: any thread; one lock guards the table. A thread's request ends with the thread.
// The listener is called with no lock held, on the thread whose request changed.

#include "platform/win/WinTypes.h"

using EXECUTION_STATE = DWORD;
constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
constexpr EXECUTION_STATE ES_USER_PRESENT = 0x00000004;
constexpr EXECUTION_STATE ES_AWAYMODE_REQUIRED = 0x00000040;
constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

// The calling thread's previous kept state (with ES_CONTINUOUS); 0 for unknown flags.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);

namespace win {
// The kept requests of every thread joined (without ES_CONTINUOUS); 0 when none keeps one.
EXECUTION_STATE ProcessExecutionState();
// The kept state of the calling thread (ES_CONTINUOUS alone when it never set one).
EXECUTION_STATE ThreadExecutionState();
// Called whenever ProcessExecutionState may have changed (null: none). The listener reads the
// state itself, so calls from threads that race are never applied out of order.
void SetExecutionStateListener(void (*listener)());
} // namespace win
