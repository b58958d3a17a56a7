#pragma once
// Tells every process of the system that a file is about to be rewritten (locked), may be taken
// back (unlocked) or has moved (renamed), so that a player holding it open lets go first.
//
// Notices travel over the inter-process text channel (TVUXGlobalData) under the registered
// message names "ZOLV:FileLock", "ZOLV:FileUnlock" and "ZOLV:FileRename"; the rename text is the
// old name, CR LF, the new name. Each process's notifier hands what it receives to its local
// listeners, the sender's own included.
//
// Threading story: listeners are always called in the main thread (the channel runs every
// delivery there; a send from another thread waits for it). The listener list is the
// foundation's listener list, which holds no lock while a listener runs, so listeners may add
// or remove themselves at any time, also from inside a callback.

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.GlobalData.h"

struct INUQFileChangeNotification : IUnknown {
    ZOLV_INTERFACE(INUQFileChangeNotification, "{4E555146-434E-4E01-8B17-2F6D0A4C9E31}")
    virtual void FileLocked(const UnicodeString& fileName) = 0;
    virtual void FileRenamed(const UnicodeString& oldFileName, const UnicodeString& newFileName) = 0;
    virtual void FileUnlocked(const UnicodeString& fileName) = 0;
};

class TNUQFileChangeNotifier : public TVUXUnknownObject, public IVUXGlobalDataClient {
    ZOLV_CLASS(TNUQFileChangeNotifier, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IVUXGlobalDataClient)
public:
    // Registers the three message names and listens on the channel.
    TNUQFileChangeNotifier();
    ~TNUQFileChangeNotifier() override;

    // Each goes to the local listeners first, then to every other process.
    void Lock(const UnicodeString& fileName);
    void Unlock(const UnicodeString& fileName);
    void Renamed(const UnicodeString& oldFileName, const UnicodeString& newFileName);

    // The channel's callback; identifiers other than the three are ignored.
    void Receive(Cardinal id, const UnicodeString& text) override;

    void NotifyFileLocked(const UnicodeString& fileName);
    void NotifyFileRenamed(const UnicodeString& oldFileName, const UnicodeString& newFileName);
    void NotifyFileUnlocked(const UnicodeString& fileName);

    // INUQFileChangeNotification objects, called in the order added.
    TVUXListenerList Listeners;

    UINT GetLockID() const { return LockID; }
    UINT GetRenameID() const { return RenameID; }
    UINT GetUnlockID() const { return UnlockID; }

private:
    template <class F> void Notify(F&& call);

    UINT LockID = 0;
    UINT RenameID = 0;
    UINT UnlockID = 0;
};

// The process-wide notifier, made on first call; freed when the library is finalized.
TNUQFileChangeNotifier* FileChangeNotifier();

// A file locked for the life of the scope: the lock notice when it begins, the unlock notice when
// it ends, also by an exception. An empty name (a stream that names no file) sends nothing.
class TNUQFileChangeLock {
public:
    explicit TNUQFileChangeLock(const UnicodeString& fileName);
    ~TNUQFileChangeLock();
    TNUQFileChangeLock(const TNUQFileChangeLock&) = delete;
    TNUQFileChangeLock& operator=(const TNUQFileChangeLock&) = delete;

private:
    UnicodeString fileName_;
};
