#pragma once
// Global atoms, shared by the processes of the user through a table file in the runtime folder
// ("atoms"). String atoms are 0xC000..0xFFFF, names compared without regard to case; integer
// atoms (MAKEINTATOM(n), i.e. the number as the name pointer, or "#n", 1..0xBFFF) are their own
// value and are not stored.
//
// Each string atom counts its references per owning process (pid and start time). References
// of processes that have ended are dropped whenever the table is read, so an atom left by a
// crashed process disappears by itself.

#include "platform/win/WinTypes.h"

// Adds a reference for this process (creating the atom); 0 and the last error on failure
// (ERROR_INVALID_PARAMETER for an empty, over-long (more than 255 units) or out-of-range name).
ATOM GlobalAddAtomW(const WideChar* name);
// The atom of a name, or 0 with ERROR_FILE_NOT_FOUND.
ATOM GlobalFindAtomW(const WideChar* name);
// Drops one reference (this process's own first, else another's); the atom goes with its last.
// Returns 0 on success, the atom itself (ERROR_INVALID_HANDLE) when there was no such atom.
ATOM GlobalDeleteAtomW(ATOM atom);
// Copies the name (integer atoms: "#n") with a terminator, truncated to size - 1 units; returns
// the number of units copied, 0 with ERROR_INVALID_HANDLE for an unknown atom.
UINT GlobalGetAtomNameW(ATOM atom, WideChar* buffer, int size);
