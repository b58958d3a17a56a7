#pragma once
// The file manager's memory of the last files whose information it read: a repeated request is
// answered from memory while the file's directory entry is unchanged. Virtual files and URLs
// are never kept.
//
// The entry compares everything the file system reports (attributes, creation and write times,
// size, name) except the last-access time, which reading the file itself may change.
//
// Threading story: Add, Get, CheckForCapacity and CheckForObsolete hold the cache's lock (the
// caller's information object is filled under it, so nothing else may lock while it is filled).
// The flush timer belongs to the main thread: an Add on another thread asks the main thread to
// start it.

#include "platform/rtl/DateUtils.h"
#include "platform/win/FileFind.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/apiCore.h"
#include "zolv/apiFileManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TVUXTimer;
class TObject;

class TZOLVFileInfoCacheItem {
public:
    TZOLVFileInfoCacheItem(TDateTime timeAdded, const WIN32_FIND_DATAW& findData, ComPtr<IZOLVFileInfo> info,
                           const UnicodeString& fileName);

    // The same directory entry, the last-access time left out.
    bool Compare(const WIN32_FIND_DATAW& findData) const;

    TDateTime TimeAdded;
    WIN32_FIND_DATAW FindData;
    ComPtr<IZOLVFileInfo> FileInfo;
    UnicodeString FileName;
};

class TZOLVFileInfoCache {
public:
    using TClock = std::function<TDateTime()>;

    TZOLVFileInfoCache();
    ~TZOLVFileInfoCache();
    TZOLVFileInfoCache(const TZOLVFileInfoCache&) = delete;
    TZOLVFileInfoCache& operator=(const TZOLVFileInfoCache&) = delete;

    // Keeps a clone of the information with the file's directory entry (fetched unless the
    // block is marked fetched); a virtual address or a file that cannot be examined is not kept.
    void Add(const UnicodeString& fileName, IZOLVFileInfo* info, WIN32_FIND_DATAW& findData);
    // The oldest entry of that name: when the file's entry is unchanged the information is
    // copied into info; otherwise the entry is dropped.
    bool Get(const UnicodeString& fileName, IZOLVFileInfo* info, WIN32_FIND_DATAW& findData);

    // The directory entry, marked fetched (dwReserved0 = 1); zeros when the file is missing.
    static void GetFileData(const UnicodeString& fileName, WIN32_FIND_DATAW& findData);
    static void CheckFileData(const UnicodeString& fileName, WIN32_FIND_DATAW& findData);

    void CheckForCapacity();
    // Drops the entries older than the lifetime; the timer runs only while entries remain.
    void CheckForObsolete();
    void SetCapacity(Integer value);
    Integer Capacity() const { return capacity_; }
    Integer Count();
    bool TimerEnabled() const;

    // The time source of the entries' ages (Now by default); for tests.
    void SetClock(TClock clock);

    static constexpr Cardinal FlushInterval = 60000;

private:
    void HandlerFlushTimer(TObject* sender);
    // Lock held.
    void TrimToCapacity();
    void SetTimerEnabled(bool enabled);

    Integer capacity_ = 10;
    std::unique_ptr<TVUXTimer> flushTimer_;
    std::vector<std::unique_ptr<TZOLVFileInfoCacheItem>> items_; // oldest first
    TVUXCriticalSection lock_;
    TDateTime lifeTime_;
    TClock clock_;
    // Cleared by the destructor (main thread) so that a queued timer start finds nothing.
    std::shared_ptr<TZOLVFileInfoCache*> self_;
    // Set while a timer start is queued for the main thread: workers adding thousands of
    // entries queue one, not one each (each took the lock on the main thread).
    std::atomic<bool> startQueued_{false};
};
