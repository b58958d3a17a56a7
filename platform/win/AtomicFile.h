#pragma once
// Atomic replacement of a file: the new content goes to a temporary file in the target's
// folder, is flushed to disk, and is renamed over the target, so a reader sees the old file
// or the new one whole, never a mixture, even when the writer dies midway.
//
// The new file keeps the mode bits (and, where allowed, the owner) of the file it replaces; a
// new file gets 0666 less the umask. A target that is a symbolic link has the file it points
// to replaced, and the link stays.
//
// One writer object belongs to one thread.

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

namespace win {

enum class AtomicTemp {
    Unique, // a fresh name beside the target (mkstemp)
    Fixed,  // "<target>.new", replaced if left over; only for callers that hold a lock
};

class AtomicFileWriter {
public:
    // newFileMode (less the umask) is the mode of a target that does not exist yet.
    explicit AtomicFileWriter(UnicodeStringView target, AtomicTemp temp = AtomicTemp::Unique,
                              unsigned newFileMode = 0666);
    ~AtomicFileWriter(); // discards the temporary file unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be made; Error() tells why.
    bool IsOpen() const { return fd_ >= 0; }
    // Appends bytes; after a failed write the writer stays failed and Commit refuses.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Flushes, closes and renames over the target; the folder entry is flushed too.
    bool Commit();
    // As Commit, but fails with ERROR_FILE_EXISTS instead of replacing an existing target.
    bool CommitNew();
    // Drops the temporary file; the target is untouched.
    void Discard();
    DWORD Error() const { return error_; }
    // The descriptor of the temporary file while open (for stream wrappers).
    int Fd() const { return fd_; }

private:
    bool Fail(int err);
    bool Finish(bool replace);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    DWORD error_ = ERROR_SUCCESS;
};

// Replaces path with bytes atomically. FALSE with the last error set on failure (the old file
// is then untouched).
BOOL AtomicReplaceFile(UnicodeStringView path, std::string_view bytes);

} // namespace win
