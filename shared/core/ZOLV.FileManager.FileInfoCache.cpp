/*
 * Remembers file information by file name, each entry with the file's directory data from the time
 * it was stored, and gives it out only while that data still matches the disk. Add appends a clone
 * and Get compares before copying, dropping an entry that no longer fits. Entries stand in the
 * order they were added, which both the capacity trim and the age check rely on to remove from the
 * front. One lock guards the list, the clock and the capacity. The timer that drives the age check
 * is switched on the main thread only and runs while entries remain.
 */
#include "shared/core/ZOLV.FileManager.FileInfoCache.h"

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"

#include <algorithm>
#include <cstring>

namespace {
bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}
} // namespace

TZOLVFileInfoCacheItem::TZOLVFileInfoCacheItem(TDateTime timeAdded, const WIN32_FIND_DATAW& findData,
                                               ComPtr<IZOLVFileInfo> info, const UnicodeString& fileName)
    : TimeAdded(timeAdded), FindData(findData), FileInfo(std::move(info)), FileName(fileName) {}

// The last access time is left out, since merely reading a file may change it. The name buffers
// are compared whole, including what follows the terminator, so both records must be filled the
// same way.
bool TZOLVFileInfoCacheItem::Compare(const WIN32_FIND_DATAW& d) const {
    const WIN32_FIND_DATAW& s = FindData;
    return s.dwFileAttributes == d.dwFileAttributes && SameTime(s.ftCreationTime, d.ftCreationTime) &&
           SameTime(s.ftLastWriteTime, d.ftLastWriteTime) && s.nFileSizeHigh == d.nFileSizeHigh &&
           s.nFileSizeLow == d.nFileSizeLow && s.dwReserved0 == d.dwReserved0 &&
           s.dwReserved1 == d.dwReserved1 && std::memcmp(s.cFileName, d.cFileName, sizeof s.cFileName) == 0 &&
           std::memcmp(s.cAlternateFileName, d.cAlternateFileName, sizeof s.cAlternateFileName) == 0;
}

// The timer starts disabled, as there is nothing to expire yet. An entry's lifetime is ten
// minutes. self_ is a shared box holding this pointer, which queued calls keep alive after the
// cache is gone.
TZOLVFileInfoCache::TZOLVFileInfoCache()
    : flushTimer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVFileInfoCache::HandlerFlushTimer),
                                              FlushInterval, false)),
      lifeTime_(EncodeTime(0, 10, 0, 0)), clock_([] { return Now(); }),
      self_(std::make_shared<TZOLVFileInfoCache*>(this)) {}

TZOLVFileInfoCache::~TZOLVFileInfoCache() {
    *self_ = nullptr;
    items_.clear();
    flushTimer_.reset();
}

void TZOLVFileInfoCache::SetClock(TClock clock) {
    TVUXLockGuard guard(lock_);
    // An empty function brings back the system time, so clock_ can be called without a test.
    clock_ = clock ? std::move(clock) : TClock([] { return Now(); });
}

// dwReserved0 serves as the "filled" mark: 1 after a successful read, 0 after a failed one because
// the record is zeroed. CheckFileData then reads the disk only for unmarked records, so a caller
// can pass the record from Get on to Add without a second read.
void TZOLVFileInfoCache::GetFileData(const UnicodeString& fileName, WIN32_FIND_DATAW& findData) {
    if (TVUXFileDateTimeHelper::GetFileData(fileName, findData))
        findData.dwReserved0 = 1;
    else
        findData = WIN32_FIND_DATAW{};
}

void TZOLVFileInfoCache::CheckFileData(const UnicodeString& fileName, WIN32_FIND_DATAW& findData) {
    if (findData.dwReserved0 == 0) GetFileData(fileName, findData);
}

void TZOLVFileInfoCache::Add(const UnicodeString& fileName, IZOLVFileInfo* info, WIN32_FIND_DATAW& findData) {
    if (!info || TZOLVFileURI::IsVirtual(fileName)) return;
    ComPtr<IZOLVFileInfo> clone;
    // The cache keeps its own clone, so later changes to the caller's object do not reach the
    // entry. Cloning happens before the lock is taken.
    if (FAILED(info->Clone(clone.Out())) || !clone) return;
    {
        TVUXLockGuard guard(lock_);
        CheckFileData(fileName, findData);
        // A file that vanished meanwhile is not remembered.
        if (findData.dwReserved0 == 0) return;
        items_.push_back(
            std::make_unique<TZOLVFileInfoCacheItem>(clock_(), findData, std::move(clone), fileName));
        TrimToCapacity();
    }
    SetTimerEnabled(true);
}

bool TZOLVFileInfoCache::Get(const UnicodeString& fileName, IZOLVFileInfo* info, WIN32_FIND_DATAW& findData) {
    TVUXLockGuard guard(lock_);
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const auto& item) { return item->FileName == fileName; });
    if (it == items_.end()) return false;
    CheckFileData(fileName, findData);
    // With matching data the entry stays, even if info is null or Assign fails and the result is
    // false. A file that can no longer be read has mark 0 against the stored 1, so its entry is
    // erased below.
    if ((*it)->Compare(findData)) return info && SUCCEEDED(info->Assign((*it)->FileInfo.Get()));
    items_.erase(it);
    return false;
}

void TZOLVFileInfoCache::TrimToCapacity() {
    // With 12 entries and a capacity of 10, the first two go, which are the oldest. The caller
    // must hold the lock.
    if (Integer(items_.size()) > capacity_) items_.erase(items_.begin(), items_.end() - capacity_);
}

void TZOLVFileInfoCache::CheckForCapacity() {
    TVUXLockGuard guard(lock_);
    TrimToCapacity();
}

void TZOLVFileInfoCache::SetCapacity(Integer value) {
    TVUXLockGuard guard(lock_);
    // At least one entry is allowed, so the one Add has just appended survives the trim.
    capacity_ = std::max<Integer>(value, 1);
    TrimToCapacity();
}

Integer TZOLVFileInfoCache::Count() {
    TVUXLockGuard guard(lock_);
    return Integer(items_.size());
}

void TZOLVFileInfoCache::CheckForObsolete() {
    bool remaining;
    {
        TVUXLockGuard guard(lock_);
        const TDateTime limit = clock_() - lifeTime_;
        // The newest entry older than the limit goes with every older one.
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
            if ((*it)->TimeAdded < limit) {
                // base() points one past the entry found, so that entry is erased too. At 12:00
                // the limit is 11:50: with entries from 11:45, 11:49 and 11:55 the search stops at
                // 11:49 and the first two go.
                items_.erase(items_.begin(), it.base());
                break;
            }
        }
        remaining = !items_.empty();
    }
    SetTimerEnabled(remaining);
}

void TZOLVFileInfoCache::HandlerFlushTimer(TObject*) {
    CheckForObsolete();
}

bool TZOLVFileInfoCache::TimerEnabled() const {
    return flushTimer_->GetEnabled();
}

void TZOLVFileInfoCache::SetTimerEnabled(bool enabled) {
    if (GetCurrentThreadId() == MainThreadID) {
        flushTimer_->SetEnabled(enabled);
        return;
    }
    // The timer lives on the main thread's message window; a queued start that arrives after
    // the cache went finds the cleared pointer.
    if (enabled && startQueued_.exchange(true)) return;
    std::shared_ptr<TZOLVFileInfoCache*> self = self_;
    TThread::Queue(nullptr, [self, enabled] {
        TZOLVFileInfoCache* cache = *self;
        if (!cache) return;
        // Cleared first: an entry added from here on queues a start of its own. The lock is
        // not taken here (readers hold it often; the main thread would wait in its sleeps): a
        // tick on a cache emptied meanwhile stops the timer again.
        if (enabled) cache->startQueued_.store(false);
        cache->flushTimer_->SetEnabled(enabled);
    });
}
