#pragma once
// The read-ahead file cache: an IZOLVStream between a file and its decoder that serves reads
// from memory chunks which one background thread fills ahead of the reader, so that a decoder
// on a slow or sleeping disk or a network share does not stall playback. A file smaller than
// the cache is read into memory completely.
//
// Threading story: a stream is read and sought by one thread at a time (the decoder's). Every
// buffered stream of the process shares one read-ahead thread (lower priority) run by the
// manager, which calls Update of each registered stream while any of them has more to do and
// sleeps until a read or seek wakes it. Three locks per stream, always taken in this order:
// write (one read-ahead step), chunk (the chunk list and the read position), source (seeks
// and reads of the source). A read that hits takes only the chunk lock, so it never waits for
// the source; a miss also takes the source lock and reads directly. Read-ahead holds the
// source lock only for one read of at most 64 KB, and never together with the chunk lock.
// The manager's list lock is held only to pick the next stream; unregistering waits just for
// the stream's own step to end, never for the others.

#include "platform/rtl/Interfaces.h"
#include "shared/core/apiCore.h"
#include "shared/sound/JEB.Buffer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TJEBUpdateThread;

// One chunk of cached bytes: the file's bytes from Position to End.
class TJEBBufferedStreamDataChunk : public TJEBBuffer {
public:
    explicit TJEBBufferedStreamDataChunk(Integer capacity) : TJEBBuffer(capacity) {}
    Int64 Position = 0;
    Int64 End() const { return Position + Used(); }
    bool Holds(Int64 offset) const { return Position <= offset && offset < End(); }
};

class TJEBBufferedStreamDataChunkList {
public:
    Integer Count() const { return Integer(items_.size()); }
    TJEBBufferedStreamDataChunk* operator[](Integer i) const { return items_[std::size_t(i)].get(); }
    void Add(std::unique_ptr<TJEBBufferedStreamDataChunk> chunk) { items_.push_back(std::move(chunk)); }
    std::unique_ptr<TJEBBufferedStreamDataChunk> Extract(Integer index);
    // The chunk holding offset, or null.
    TJEBBufferedStreamDataChunk* Find(Int64 offset) const;

private:
    std::vector<std::unique_ptr<TJEBBufferedStreamDataChunk>> items_;
};

class TJEBBufferedStreamManager;

class TJEBBufferedStream : public TInterfacedObject, public IZOLVStream {
    ZOLV_CLASS(TJEBBufferedStream, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVStream)
public:
    static constexpr Integer kMaxReadAheadPiece = 65536;
    static constexpr Int64 kMegabyte = 1048576;

    // Registers with the manager, which starts read-ahead; without a manager nothing reads
    // ahead until Update is called (tests drive it so).
    TJEBBufferedStream(IZOLVStream* source, Integer cacheMegabytes,
                       TJEBBufferedStreamManager* manager = DefaultManager());
    ~TJEBBufferedStream() override;

    static TJEBBufferedStreamManager* DefaultManager();

    Int64 GetSize() noexcept override { return size_; }
    HRESULT SetSize(Int64) noexcept override { return E_NOTIMPL; }
    Int64 GetPosition() noexcept override;
    // Origin 0 from the beginning, 1 from the current position, 2 from the end; always S_OK.
    HRESULT Seek(Int64 offset, Integer origin) noexcept override;
    Int64 Read(void* buffer, Int64 count) noexcept override;
    HRESULT Write(const void*, Int64, Int64* written) noexcept override;

    void SetPosition(Int64 position);
    // One read-ahead step; true while the chunk being filled still has room.
    bool Update();

    bool WholeFile() const { return wholeFile_; }
    Int64 CacheSize() const { return cacheSize_; }
    Integer ChunkSize() const { return chunkSize_; }
    Integer ChunkCount() const { return chunkCount_; }
    // Where read-ahead continues (diagnostics and tests).
    Int64 WritePosition();

private:
    // One piece of a read at the read position: from a chunk or, on a miss, from the source.
    Int64 InternalRead(Byte* buffer, Int64 count);
    // Under the chunk lock: the chunk to fill next, taken out of the list, or null.
    std::unique_ptr<TJEBBufferedStreamDataChunk> SafeTakeChunkForWriting();

    Int64 size_ = 0;
    Int64 cacheSize_ = 0;
    Integer chunkSize_ = 0;
    Integer chunkCount_ = 0;
    bool wholeFile_ = false;

    std::mutex writeLock_;
    Int64 writePosition_ = 0;                                   // under writeLock_
    bool readAheadStopped_ = false;                             // under writeLock_
    std::unique_ptr<TJEBBufferedStreamDataChunk> writingChunk_; // under writeLock_

    std::mutex chunkLock_;
    TJEBBufferedStreamDataChunkList chunks_; // under chunkLock_
    Int64 readPosition_ = 0;                 // under chunkLock_

    std::mutex sourceLock_;
    ComPtr<IZOLVStream> source_;

    TJEBBufferedStreamManager* manager_;
    // Set when read-ahead waits for the reader to move on: the next read wakes the thread.
    std::atomic<bool> wakeOnRead_{false};
};

// The one read-ahead thread of the process and the streams it serves.
class TJEBBufferedStreamManager {
public:
    TJEBBufferedStreamManager();
    ~TJEBBufferedStreamManager();
    TJEBBufferedStreamManager(const TJEBBufferedStreamManager&) = delete;
    TJEBBufferedStreamManager& operator=(const TJEBBufferedStreamManager&) = delete;

    // Adds the stream, creates the thread on first use and wakes it.
    void Register(TJEBBufferedStream* stream);
    // Removes the stream, after its read-ahead step (if one runs) has ended.
    void Unregister(TJEBBufferedStream* stream);
    void Wake();
    // Ends the thread (the unit's finalization); a later registration starts a new one.
    void Shutdown();

private:
    static bool ThreadCallback(void* self);
    bool UpdateAll();

    std::mutex lock_;
    std::condition_variable stepDone_;
    std::vector<TJEBBufferedStream*> streams_; // under lock_
    TJEBBufferedStream* updating_ = nullptr;   // under lock_: the stream whose step runs
    TJEBUpdateThread* thread_ = nullptr;       // owned, under lock_
};
