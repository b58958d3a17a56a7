#pragma once
// A small per-user table file shared by the processes of a user (registered messages, global
// atoms). Changes are made under an exclusive flock of "<file>.lock" and replace the table
// atomically (temporary file, fsync, rename), so readers never see half a table and a crash
// mid-update leaves the previous one.

#include <cstddef>
#include <functional>
#include <string>

namespace win::ipc {

// Locks the table, reads it (empty when missing; refused when larger than maxBytes) and calls
// edit with its bytes. When edit returns true the bytes it left are written back. Returns false
// with the last error set when the table cannot be locked, read or written; edit's own refusals
// are its business (it sets the last error and returns false).
bool EditTableFile(const std::string& path, std::size_t maxBytes,
                   const std::function<bool(std::string& bytes)>& edit);

// Writes bytes to path atomically (same folder temporary, fsync, rename), mode 0600.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);

// Reads a whole file up to maxBytes; false when missing, unreadable or larger.
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& out);

} // namespace win::ipc
