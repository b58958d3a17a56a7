#pragma once
// Locks and threads of the class library over the kernel objects of platform/win.
//
// Lock(timeout) waits as WaitForSingleObject does (0 only tries; INFINITE waits for good) and
// answers TRUE when the object was acquired — also when a mutex comes abandoned by an owner
// that ended (its data may be inconsistent, but the lock is held).
//
// Threads: AfxBeginThread starts a worker running fn(param) (CREATE_SUSPENDED: started by
// ResumeThread). A CWinThread with m_bAutoDelete (the default) deletes itself when its thread
// ends, so a caller that joins it first clears m_bAutoDelete (made suspended, then resumed).
// AfxEndThread ends the calling worker: it unwinds to the thread's start (destructors run) and
// is seen by nothing in between but catch (...). A thread's message queue is made by its first
// PeekMessageW, as the platform does: thread messages posted before fail.
//
// Threading: every object may be used from any thread; a CSingleLock belongs to one thread.

#include "platform/mfc/AfxCore.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include <mutex>
#include <vector>

class CSyncObject : public CObject {
public:
    ~CSyncObject() override;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
    virtual BOOL Lock(DWORD timeout = INFINITE);
    virtual BOOL Unlock() = 0;
    operator HANDLE() const { return m_hObject; }
    HANDLE m_hObject = nullptr;

protected:
    CSyncObject() = default;
};

// Re-entrant per thread; abandoned when its owner ends.
class CMutex : public CSyncObject {
public:
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCTSTR name = nullptr, void* security = nullptr);
    BOOL Unlock() override;
};

class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, LPCTSTR name = nullptr,
                    void* security = nullptr);
    BOOL SetEvent();
    BOOL ResetEvent();
    BOOL PulseEvent();
    BOOL Unlock() override { return TRUE; }
};

class CSemaphore : public CSyncObject {
public:
    explicit CSemaphore(LONG initialCount = 1, LONG maxCount = 1, LPCTSTR name = nullptr,
                        void* security = nullptr);
    BOOL Unlock() override { return Unlock(1, nullptr); }
    BOOL Unlock(LONG count, LONG* previous);
};

// A process-local re-entrant lock; its Lock waits without a time-out.
class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() = default;
    BOOL Lock(DWORD timeout = INFINITE) override;
    BOOL Unlock() override;

private:
    std::recursive_mutex lock_;
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return locked_; }

private:
    CSyncObject* object_;
    BOOL locked_ = FALSE;
};

class CMultiLock {
public:
    CMultiLock(CSyncObject* objects[], DWORD count, BOOL initialLock = FALSE);
    ~CMultiLock() { Unlock(); }
    CMultiLock(const CMultiLock&) = delete;
    CMultiLock& operator=(const CMultiLock&) = delete;
    // WaitForMultipleObjects's answer (WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT or
    // WAIT_FAILED); the objects acquired are marked locked.
    DWORD Lock(DWORD timeout = INFINITE, BOOL waitForAll = TRUE, DWORD wakeMask = 0);
    BOOL Unlock();
    BOOL IsLocked(DWORD index) const { return index < locked_.size() && locked_[index]; }

private:
    std::vector<CSyncObject*> objects_;
    std::vector<HANDLE> handles_;
    std::vector<bool> locked_;
};

using AFX_THREADPROC = UINT (*)(LPVOID param);

class CWinThread : public CObject {
public:
    CWinThread() = default;
    CWinThread(AFX_THREADPROC fn, LPVOID param) : m_pfnThreadProc(fn), m_pThreadParams(param) {}
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, void* security = nullptr);
    DWORD ResumeThread();
    BOOL SetThreadPriority(int priority);
    int GetThreadPriority();
    BOOL PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    operator HANDLE() const { return m_hThread; }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

private:
    static DWORD Start(void* self);
};

CWinThread* AfxBeginThread(AFX_THREADPROC fn, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, void* security = nullptr);
[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteThread = TRUE);
// The CWinThread of the calling worker (null on other threads).
CWinThread* AfxGetThread();
