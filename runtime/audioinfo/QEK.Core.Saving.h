#pragma once
// Safe tag saves. Tag writers edit a TQEKSaveStream as if it were the open file: reads see the
// file through the edits so far, writes and size changes stay in memory, and QEKStreamReplace
// splices a region (a tag growing or shrinking) without moving a byte. Commit then writes:
// - in place, when every byte of the old file that stays keeps its offset (the new tags fit the
//   space of the old ones): only the tag bytes are overwritten and the file is cut or extended
//   at its end, so the audio is never touched;
// - otherwise as a new file beside the old one (fsynced, given the old file's mode) that is
//   renamed over it, so a crash or a full disk leaves the old file whole.
//
// Threading: one thread at a time, like any stream.

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <memory>
#include <vector>

class TVUXFileStream;

class TQEKSaveStream : public TStream {
    ZOLV_CLASS(TQEKSaveStream, TStream)
public:
    // Opens the file for reading; check GetIsValid.
    explicit TQEKSaveStream(const UnicodeString& fileName);
    ~TQEKSaveStream() override;

    bool GetIsValid() const;
    // The system's error code of a file that could not be opened (0 when it was).
    int OpenError() const { return openError_; }
    const UnicodeString& FileName() const { return fileName_; }

    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 Size() override { return size_; }
    void SetSize(Int64 newSize) override;

    // The `size` bytes at `position` become the data (clamped as StreamInsertData clamps).
    void Replace(Int64 position, Int64 size, const void* data, Int64 dataSize);
    // Every byte of the old file that stays is where it was.
    bool IsInPlace() const;
    bool HasChanges() const;
    // Writes the edits (see above). Raises EWriteError with the system's reason when the file
    // cannot be written; the old file is then whole (a failed in-place write only touches tag
    // bytes). The stream is finished afterwards.
    void Commit(const TVUXProgressEvent& progress = {}, TObject* sender = nullptr);

private:
    enum class TKind : Byte { File, Memory, Zero };
    struct TPiece {
        TKind Kind;
        Int64 Offset; // in the old file (File) or in the buffer (Memory)
        Int64 Length;
        std::size_t Buffer = 0;
    };

    // The index of the piece that starts at pos, splitting one when pos falls inside it.
    std::size_t SplitAt(Int64 pos);
    void ReadPiece(const TPiece& p, Int64 from, void* out, Int64 count);
    void CommitInPlace();
    void CommitNewFile(const TVUXProgressEvent& progress, TObject* sender);

    UnicodeString fileName_;
    std::unique_ptr<TVUXFileStream> file_;
    Int64 fileSize_ = 0;
    std::vector<TPiece> pieces_;
    std::vector<RawByteString> buffers_;
    Int64 size_ = 0;
    Int64 position_ = 0;
    bool finished_ = false;
    int openError_ = 0;
};

// A save refused before anything was written: the file stays as it was, and the message says
// why ("Cannot save "<file>": <what> The file was left as it was."). Writers raise it for what
// they will not do to a file (add a tag its format's readers do not expect, say).
class EQEKSaveRefused : public EWriteError {
public:
    using EWriteError::EWriteError;
};
// A save refused because the part of the file it would rewrite does not hold together (a
// damaged block list, atom tree or page): writing there would make the file worse. Writers raise
// it before anything is committed, so the file is left as it was.
class EQEKDamagedFile : public EQEKSaveRefused {
public:
    using EQEKSaveRefused::EQEKSaveRefused;
};
// Raises EQEKDamagedFile, or EQEKSaveRefused, with the message above (the file name when the
// stream is a save stream).
[[noreturn]] void QEKRefuseDamagedFile(TStream* stream, const UnicodeString& what);
[[noreturn]] void QEKRefuseSave(TStream* stream, const UnicodeString& what);

// StreamInsertData for tag writers: a splice on a TQEKSaveStream, the foundation's block move
// on any other stream (memory streams of tests and encoders).
void QEKStreamReplace(TStream* stream, TMemoryStream* data, Int64 position, Int64 size,
                      const TVUXProgressEvent& progress = {}, TObject* sender = nullptr);
