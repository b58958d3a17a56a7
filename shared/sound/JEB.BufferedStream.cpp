/*
 * Serves reads from memory chunks that a shared thread fills ahead of the reader. UpdateAll calls
 * Update on the registered streams; Update fills writingChunk_ piece by piece and puts it into
 * chunks_ when it is complete, and only from then on can InternalRead find its bytes. Chunks the
 * reader has passed are taken out again by SafeTakeChunkForWriting, so the same buffers circulate
 * between the two sides. When read-ahead has to pause, wakeOnRead_ makes the next Read wake the
 * thread.
 */
#include "shared/sound/JEB.BufferedStream.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/SysUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/sound/JEB.Threads.h"

#include <algorithm>
#include <cstring>

ZOLV_CLASS_IMPL(TJEBBufferedStream)

// --- TJEBBufferedStreamDataChunkList

std::unique_ptr<TJEBBufferedStreamDataChunk> TJEBBufferedStreamDataChunkList::Extract(Integer index) {
    auto chunk = std::move(items_[std::size_t(index)]);
    items_.erase(items_.begin() + index);
    return chunk;
}

// An empty chunk is never found, because its End equals its Position.
TJEBBufferedStreamDataChunk* TJEBBufferedStreamDataChunkList::Find(Int64 offset) const {
    for (const auto& chunk : items_)
        if (chunk->Holds(offset)) return chunk.get();
    return nullptr;
}

// --- TJEBBufferedStream

TJEBBufferedStream::TJEBBufferedStream(IZOLVStream* source, Integer cacheMegabytes,
                                       TJEBBufferedStreamManager* manager)
    : source_(source), manager_(manager) {
    if (!source) throw EArgumentException(u"No source stream");
    if (cacheMegabytes < 1) throw EArgumentException(u"Invalid cache size");
    size_ = std::max<Int64>(0, source->GetSize());
    // A 3.5 MB source with 16 MB allowed gets a 4 MB cache, chunks of 4194304 / 10 = 419430 bytes
    // and, rounded up, 11 of them; 4 MB covers the source, so wholeFile_ is set.
    cacheSize_ = std::min<Int64>(cacheMegabytes, size_ / kMegabyte + 1) * kMegabyte;
    chunkSize_ = Integer(std::min<Int64>(cacheSize_ / 10, kMegabyte));
    chunkCount_ = Integer((cacheSize_ + chunkSize_ - 1) / chunkSize_);
    wholeFile_ = cacheSize_ >= size_ && size_ < 4 * 1024 * kMegabyte;
    writingChunk_ = std::make_unique<TJEBBufferedStreamDataChunk>(chunkSize_);
    // Starts at 1 because writingChunk_ already accounts for one of the chunkCount_ buffers.
    for (Integer i = 1; i < chunkCount_; ++i)
        chunks_.Add(std::make_unique<TJEBBufferedStreamDataChunk>(chunkSize_));
    // Last: from here on the read-ahead thread may call Update.
    if (manager_) manager_->Register(this);
}

TJEBBufferedStream::~TJEBBufferedStream() {
    // Must come before the members are destroyed, since a read-ahead step may still be using them.
    if (manager_) manager_->Unregister(this);
}

TJEBBufferedStreamManager* TJEBBufferedStream::DefaultManager() {
    static TJEBBufferedStreamManager manager;
    return &manager;
}

Int64 TJEBBufferedStream::GetPosition() noexcept {
    std::lock_guard<std::mutex> guard(chunkLock_);
    return readPosition_;
}

Int64 TJEBBufferedStream::WritePosition() {
    std::lock_guard<std::mutex> guard(writeLock_);
    return writePosition_;
}

HRESULT TJEBBufferedStream::Seek(Int64 offset, Integer origin) noexcept {
    return ApiGuard([&] {
        Int64 base = 0;
        switch (origin) {
        case 0:
            break;
        case 1:
            base = GetPosition();
            break;
        case 2:
            base = size_;
            break;
        default:
            return E_INVALIDARG;
        }
        // Targets before the beginning become 0; targets past the end are accepted, and read-ahead
        // then has nothing to do.
        SetPosition(base + offset);
        return S_OK;
    });
}

Int64 TJEBBufferedStream::Read(void* buffer, Int64 count) noexcept {
    if (!buffer || count <= 0) return 0;
    try {
        Byte* p = static_cast<Byte*>(buffer);
        Int64 total = 0;
        // InternalRead stops at the end of a chunk, so a read of 1000 bytes with 430 left in its
        // chunk needs a second call for the other 570.
        while (total < count) {
            const Int64 n = InternalRead(p + total, count - total);
            if (n <= 0) break;
            total += n;
        }
        // The exchange clears the flag, so one pause costs one wake-up and not one for every read.
        if (manager_ && wakeOnRead_.exchange(false)) manager_->Wake();
        return total;
    } catch (...) {
        return -1;
    }
}

HRESULT TJEBBufferedStream::Write(const void*, Int64, Int64* written) noexcept {
    if (written) *written = 0;
    return E_NOTIMPL;
}

Int64 TJEBBufferedStream::InternalRead(Byte* buffer, Int64 count) {
    if (count <= 0) return 0;
    // Held through the copy as well, so that the chunk cannot be taken for refilling while its
    // bytes are being read.
    std::lock_guard<std::mutex> chunks(chunkLock_);
    Int64 got = 0;
    if (const TJEBBufferedStreamDataChunk* chunk = chunks_.Find(readPosition_)) {
        got = std::min(count, chunk->End() - readPosition_);
        std::memcpy(buffer, chunk->Data() + (readPosition_ - chunk->Position), std::size_t(got));
    } else {
        std::lock_guard<std::mutex> source(sourceLock_);
        // A source that cannot be positioned gives nothing rather than bytes from elsewhere.
        if (SUCCEEDED(source_->Seek(readPosition_, 0)))
            got = std::max<Int64>(0, source_->Read(buffer, count));
    }
    readPosition_ += got;
    return got;
}

// Called with both the write and the chunk lock held, as it changes writePosition_ and chunks_.
std::unique_ptr<TJEBBufferedStreamDataChunk> TJEBBufferedStream::SafeTakeChunkForWriting() {
    // A reader that went past read-ahead (reading the source directly) is not followed over the
    // bytes it has taken; a cache of the whole file fills its gaps in order instead.
    if (!wholeFile_ && writePosition_ < readPosition_) writePosition_ = readPosition_;
    // Cached data is not read twice.
    while (const TJEBBufferedStreamDataChunk* held = chunks_.Find(writePosition_))
        writePosition_ = held->End();
    // Everything up to the end is cached. Update tells this null from the one below by
    // writePosition_, which is still below size_ when only a free chunk is lacking.
    if (writePosition_ >= size_) return nullptr;
    Integer pick = -1;
    // A chunk the reader has passed, or an unused one (they stay at the front of the list).
    for (Integer i = 0; i < chunks_.Count() && pick < 0; ++i)
        if (chunks_[i]->End() <= readPosition_) pick = i;
    // After a seek back, chunks beyond the write position would hold up read-ahead until the
    // reader passed them; the farthest one goes first.
    if (pick < 0)
        for (Integer i = 0; i < chunks_.Count(); ++i)
            if (chunks_[i]->Position > writePosition_ &&
                (pick < 0 || chunks_[i]->Position > chunks_[pick]->Position))
                pick = i;
    if (pick < 0) return nullptr;
    auto chunk = chunks_.Extract(pick);
    // Once emptied, the chunk holds no offset, so its old bytes cannot be served under the new
    // Position.
    chunk->Flush();
    chunk->Position = writePosition_;
    return chunk;
}

bool TJEBBufferedStream::Update() {
    std::lock_guard<std::mutex> write(writeLock_);
    if (readAheadStopped_ || writePosition_ >= size_) return false;
    if (!writingChunk_) {
        std::lock_guard<std::mutex> chunks(chunkLock_);
        writingChunk_ = SafeTakeChunkForWriting();
        // The flag is set under the chunk lock: a reader that moves on afterwards has to take that
        // lock first and so sees the flag.
        if (!writingChunk_) {
            // Every chunk still holds data ahead of the reader.
            wakeOnRead_.store(writePosition_ < size_);
            return false;
        }
    }
    TJEBBufferedStreamDataChunk& chunk = *writingChunk_;
    const Integer piece = std::min(chunk.GetUnused(), kMaxReadAheadPiece);
    // Stays -1 when the seek fails, which is then handled like a failed read.
    Int64 got = -1;
    {
        // Seek and read form one unit, because a miss in InternalRead moves the position of the
        // same source.
        std::lock_guard<std::mutex> source(sourceLock_);
        if (SUCCEEDED(source_->Seek(writePosition_, 0)))
            got = source_->Read(chunk.Data() + chunk.Used(), piece);
    }
    if (got > 0) {
        got = std::min<Int64>(got, piece);
        chunk.SetUsed(chunk.Used() + Integer(got));
        writePosition_ += got;
    } else {
        // A source that stops delivering before its end (cut short, a lost share) would
        // otherwise be retried every pass; reads past here go to it directly until a seek.
        readAheadStopped_ = true;
    }
    // A chunk of 419430 bytes is complete after six pieces of 65536 and one of 26214. A partly
    // filled one is also handed over at the end of the source or on a failure, so its bytes can be
    // read.
    if (chunk.GetUnused() == 0 || writePosition_ >= size_ || readAheadStopped_) {
        std::lock_guard<std::mutex> chunks(chunkLock_);
        chunks_.Add(std::move(writingChunk_));
    }
    // The move above leaves writingChunk_ null, so a finished chunk returns false and the next one
    // is started after a wake-up.
    if (writingChunk_) return true;
    wakeOnRead_.store(writePosition_ < size_ && !readAheadStopped_);
    return false;
}

// The read position is set under the chunk lock alone, which is released before the write lock is
// taken; holding it would reverse the lock order and could deadlock with Update. A seek to the
// current position leaves read-ahead as it is.
void TJEBBufferedStream::SetPosition(Int64 position) {
    position = std::max<Int64>(0, position);
    {
        std::lock_guard<std::mutex> chunks(chunkLock_);
        if (position == readPosition_) return;
        readPosition_ = position;
    }
    {
        std::lock_guard<std::mutex> write(writeLock_);
        std::lock_guard<std::mutex> chunks(chunkLock_);
        std::lock_guard<std::mutex> source(sourceLock_);
        readAheadStopped_ = false;
        // A cache that holds the whole file goes on reading in order.
        if (!wholeFile_) {
            writePosition_ = position;
            if (writingChunk_) {
                // A partly filled chunk keeps its bytes for later reads. An empty one goes back to
                // Position 0, so its End is not ahead of the reader and it counts as free.
                if (writingChunk_->Used() == 0) writingChunk_->Position = 0;
                chunks_.Add(std::move(writingChunk_));
            }
        }
    }
    if (manager_) manager_->Wake();
}

// --- TJEBBufferedStreamManager

TJEBBufferedStreamManager::TJEBBufferedStreamManager() = default;

TJEBBufferedStreamManager::~TJEBBufferedStreamManager() {
    Shutdown();
}

void TJEBBufferedStreamManager::Register(TJEBBufferedStream* stream) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!thread_) thread_ = rtl::New<TJEBUpdateThread>(tpLower, &ThreadCallback, this);
    streams_.push_back(stream);
    thread_->Update();
}

void TJEBBufferedStreamManager::Unregister(TJEBBufferedStream* stream) {
    std::unique_lock<std::mutex> guard(lock_);
    // Removal comes first, so no later step can start on the stream. The wait releases lock_,
    // which UpdateAll needs to clear updating_; a call from inside the stream's own Update would
    // wait forever.
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
    stepDone_.wait(guard, [&] { return updating_ != stream; });
}

void TJEBBufferedStreamManager::Wake() {
    std::lock_guard<std::mutex> guard(lock_);
    if (thread_) thread_->Update();
}

void TJEBBufferedStreamManager::Shutdown() {
    TJEBUpdateThread* thread;
    {
        std::lock_guard<std::mutex> guard(lock_);
        thread = thread_;
        thread_ = nullptr;
    }
    // Freed outside lock_, because UpdateAll on that thread takes the same lock and could not
    // finish.
    rtl::Free(thread);
}

bool TJEBBufferedStreamManager::ThreadCallback(void* self) {
    return static_cast<TJEBBufferedStreamManager*>(self)->UpdateAll();
}

bool TJEBBufferedStreamManager::UpdateAll() {
    std::vector<TJEBBufferedStream*> pass;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A copy, so streams can come and go during the pass. A copied pointer may be stale and is
        // used only after it is found in streams_ again.
        pass = streams_;
    }
    bool more = false;
    for (TJEBBufferedStream* stream : pass) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (std::find(streams_.begin(), streams_.end(), stream) == streams_.end()) continue;
            updating_ = stream;
        }
        bool streamMore = false;
        try {
            streamMore = stream->Update();
        } catch (...) {
            // One stream's failure (memory, a raising source) must not end the others' read-ahead.
        }
        // One stream with work left is enough for another pass, so busy streams advance in turn,
        // one piece each.
        more = more || streamMore;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Reached after an exception too, otherwise Unregister would never return. From here
            // the stream may be destroyed, so it is not touched again.
            updating_ = nullptr;
        }
        stepDone_.notify_all();
    }
    return more;
}

namespace {
// Ends the default manager's thread at unit finalization; the manager's destructor later finds
// thread_ already null.
void FinalizeBufferedStreams() {
    TJEBBufferedStream::DefaultManager()->Shutdown();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 410, "JEB.BufferedStream", nullptr, &FinalizeBufferedStreams);
