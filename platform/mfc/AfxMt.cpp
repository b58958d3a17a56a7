/*
 * Provides waitable lock objects, guards that remember what they hold, and worker threads with an
 * owning object. The lock classes create a kernel object and share one wait, except
 * CCriticalSection, which uses an in-process lock. A worker is created suspended, runs through
 * CWinThread::Start, and there may delete its own object when the procedure returns or
 * AfxEndThread throws.
 */
#include "platform/mfc/AfxMt.h"

#include "platform/win/Handles.h"
#include "platform/win/WinUser.h"

namespace {

thread_local CWinThread* t_thread = nullptr;

// Thrown by AfxEndThread and caught where the worker started.
struct EndThread {
    UINT code;
    BOOL deleteThread;
};

bool Acquired(DWORD r, DWORD count = 1) {
    // An abandoned mutex counts as acquired, since the wait does give ownership although the last
    // owner ended without releasing it. With count 3 the accepted results are 0 to 2 and 128 to
    // 130; a timeout or failed wait lies outside both ranges.
    return r < WAIT_OBJECT_0 + count || (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count);
}

} // namespace

CSyncObject::~CSyncObject() {
    if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD timeout) {
    return m_hObject && Acquired(WaitForSingleObject(m_hObject, timeout)) ? TRUE : FALSE;
}

CMutex::CMutex(BOOL initiallyOwn, LPCTSTR name, void* security) {
    m_hObject = CreateMutexW(security, initiallyOwn, name);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CMutex::Unlock() {
    return ReleaseMutex(m_hObject);
}

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCTSTR name, void* security) {
    // For an event, initiallyOwn is the initial signalled state, and the system call takes it
    // after manualReset, the reverse of the order here.
    m_hObject = CreateEventW(security, manualReset, initiallyOwn, name);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CEvent::SetEvent() {
    return ::SetEvent(m_hObject);
}
BOOL CEvent::ResetEvent() {
    return ::ResetEvent(m_hObject);
}
BOOL CEvent::PulseEvent() {
    // Releases what waits now, then leaves the event reset.
    const BOOL ok = ::SetEvent(m_hObject);
    ::ResetEvent(m_hObject);
    return ok;
}

CSemaphore::CSemaphore(LONG initialCount, LONG maxCount, LPCTSTR name, void* security) {
    m_hObject = CreateSemaphoreW(security, initialCount, maxCount, name);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CSemaphore::Unlock(LONG count, LONG* previous) {
    return ReleaseSemaphore(m_hObject, count, previous);
}

// The timeout is ignored: this waits until the lock is free.
BOOL CCriticalSection::Lock(DWORD) {
    lock_.lock();
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    lock_.unlock();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : object_(object) {
    if (!object_) AfxThrowInvalidArgException();
    if (initialLock) Lock();
}

BOOL CSingleLock::Lock(DWORD timeout) {
    // A guard that already holds the object answers at once without locking again, so calls do not
    // nest and one Unlock releases it.
    if (!locked_) locked_ = object_->Lock(timeout);
    return locked_;
}

BOOL CSingleLock::Unlock() {
    // If the object refuses to unlock, the guard still counts as holding it and FALSE is returned.
    // Unlocking a guard that holds nothing answers TRUE.
    if (locked_) locked_ = !object_->Unlock();
    return !locked_;
}

CMultiLock::CMultiLock(CSyncObject* objects[], DWORD count, BOOL initialLock)
    : objects_(objects, objects + count), locked_(count, false) {
    if (!objects || count == 0) AfxThrowInvalidArgException();
    for (CSyncObject* o : objects_)
        handles_.push_back(o->m_hObject);
    if (initialLock) Lock();
}

DWORD CMultiLock::Lock(DWORD timeout, BOOL waitForAll, DWORD) {
    const DWORD n = DWORD(handles_.size());
    const DWORD r = WaitForMultipleObjects(n, handles_.data(), waitForAll, timeout);
    if (Acquired(r, n)) {
        if (waitForAll) {
            std::fill(locked_.begin(), locked_.end(), true);
        } else {
            // When waiting for any one object, the result encodes its index: 1 and 129 both mean
            // the second object, the latter as an abandoned mutex (129 - 128). Only that entry is
            // marked, so Unlock leaves the others alone.
            locked_[r >= WAIT_ABANDONED_0 ? r - WAIT_ABANDONED_0 : r - WAIT_OBJECT_0] = true;
        }
    }
    // The raw wait result is returned, so the caller must tell a timeout or failure from success
    // itself.
    return r;
}

BOOL CMultiLock::Unlock() {
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (locked_[i] && objects_[i]->Unlock()) locked_[i] = false;
    return TRUE;
}

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
}

DWORD CWinThread::Start(void* self) {
    auto* t = static_cast<CWinThread*>(self);
    t_thread = t;
    UINT code = 0;
    BOOL deleteThread = TRUE;
    try {
        code = t->m_pfnThreadProc ? t->m_pfnThreadProc(t->m_pThreadParams) : 0;
    } catch (const EndThread& end) {
        code = end.code;
        deleteThread = end.deleteThread;
    }
    // Cleared before the object can be deleted, so AfxGetThread does not return a freed pointer.
    // The exit code is in a local for the same reason.
    t_thread = nullptr;
    // The object goes only if both agree: AfxEndThread with deleteThread FALSE keeps it even when
    // m_bAutoDelete is set. The destructor closes the thread's handle, which does not stop the
    // running thread.
    if (deleteThread && t->m_bAutoDelete) delete t;
    return code;
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, void* security) {
    // Always made suspended, so that the object is whole before its thread can end and free it.
    m_hThread = ::CreateThread(security, stackSize, &CWinThread::Start, this, CREATE_SUSPENDED, &m_nThreadID);
    if (!m_hThread) return FALSE;
    if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
    return TRUE;
}

DWORD CWinThread::ResumeThread() {
    return ::ResumeThread(m_hThread);
}

BOOL CWinThread::SetThreadPriority(int priority) {
    return ::SetThreadPriority(m_hThread, priority);
}

int CWinThread::GetThreadPriority() {
    return ::GetThreadPriority(m_hThread);
}

BOOL CWinThread::PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(m_nThreadID, msg, wParam, lParam);
}

CWinThread* AfxBeginThread(AFX_THREADPROC fn, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           void* security) {
    if (!fn) AfxThrowInvalidArgException();
    auto* t = new CWinThread(fn, param);
    // Suspended whatever the caller asked, so the priority is set before the procedure runs and
    // while the object surely exists.
    if (!t->CreateThread(flags | CREATE_SUSPENDED, stackSize, security)) {
        delete t;
        return nullptr;
    }
    t->SetThreadPriority(priority);
    // Once resumed, an auto-deleting thread may finish and free t at any time. A caller that needs
    // the object should pass CREATE_SUSPENDED, set it up, and resume it itself.
    if (!(flags & CREATE_SUSPENDED)) t->ResumeThread();
    return t;
}

void AfxEndThread(UINT exitCode, BOOL deleteThread) {
    // Ends the thread by unwinding to CWinThread::Start, so destructors on the worker's stack run.
    // Call it only on a thread started there, and do not let a catch (...) in the procedure
    // swallow it.
    throw EndThread{exitCode, deleteThread};
}

CWinThread* AfxGetThread() {
    // Null on threads not started through CWinThread, the program's first thread included.
    return t_thread;
}
