#pragma once
// Internal to platform/win: the files behind named memory mappings (CreateFileMappingW with
// INVALID_HANDLE_VALUE and a name, OpenFileMappingW), shared by the processes of the user.
//
// A name becomes the file "mappings/<escaped name>" in the per-user folder (IpcRuntimeDir.h).
// "Local\" and "Global\" in front name the same per-user namespace. The escape is the name's
// UTF-8 with '%XX' for '%', '/', control characters and a leading '.', so it is reversible and
// "ZOLV2_RemoteInfo" or "ZOLV3:KeyboardHookShare" stay as they are.
//
// The owners of each mapping are recorded in the table file "mapping-owners" beside "atoms" (pid,
// start time, references; IpcTableFile.h): the file is created 0600 with O_EXCL|O_NOFOLLOW by
// the first owner, unlinked when the last live owner lets go, and reclaimed (made anew, zero
// filled) by the next creator when every owner has ended without letting go. Every step runs
// under the table's file lock, so two processes never both create one mapping.
//
// Table file: "ZMAP", u32 version (1), u32 count, then per mapping: u16 name length, the escaped
// name's bytes, u64 size, u16 owner count, per owner u32 pid, u64 start time, u32 references.
// Parsing stops at the first damaged entry and keeps the ones before it.

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

namespace win::ipc {

// The file name of a mapping name; false (ERROR_INVALID_NAME) for an empty name, one over 260
// units, one with a '\' after its namespace, or one whose escape is too long for a file name.
bool MappingFileName(const WideChar* name, std::string& fileName);
std::u16string MappingNameOfFile(const std::string& fileName); // the escape undone

struct NamedMappingFile {
    int fd = -1;
    std::uint64_t size = 0;
    bool existed = false; // another owner had it: the creator's size stands
};

// Opens the mapping of a file name for this process, creating it with `size` zero bytes when
// `create` and nobody holds it. False with the last error: ERROR_FILE_NOT_FOUND (not created
// and nobody holds it), ERROR_ACCESS_DENIED (a link, another user's file, one open to others,
// or a folder that is not ours).
bool AcquireNamedMapping(const std::string& fileName, bool create, std::uint64_t size, bool writable,
                         NamedMappingFile& out);
// Drops one reference of this process; the last live owner's release removes the file.
void ReleaseNamedMapping(const std::string& fileName);

} // namespace win::ipc
