/*
 * Sends file lock, unlock and rename notices over the global data channel and passes incoming ones
 * to local listeners. The sending methods call no listener themselves: they post an ID and a text,
 * and Receive matches the ID, splits a rename text and calls the matching Notify method. One
 * shared notifier is created on demand in the main thread and deleted by the unit's finalizer.
 * TNUQFileChangeLock brackets a scope with a lock and an unlock notice.
 */
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"

#include "platform/rtl/ModuleInit.h"
#include "runtime/foundation/VUX.Threading.h"

#include <atomic>

ZOLV_CLASS_IMPL(TNUQFileChangeNotifier)

namespace {

std::atomic<TNUQFileChangeNotifier*> g_notifier{nullptr};

void FreeNotifier() {
    // The pointer is cleared before the object is destroyed, so a second call deletes null, which
    // does nothing.
    delete g_notifier.exchange(nullptr);
}

} // namespace

// Freed before the channel (300) it listens on.
RTL_REGISTER_UNIT("ZOLV.Runtime", 400, "NUQ.FileChangeNotifier", nullptr, &FreeNotifier);

TNUQFileChangeNotifier::TNUQFileChangeNotifier() {
    LockID = TVUXGlobalData::RegisterID(u"ZOLV:FileLock");
    RenameID = TVUXGlobalData::RegisterID(u"ZOLV:FileRename");
    UnlockID = TVUXGlobalData::RegisterID(u"ZOLV:FileUnlock");
    // Listening starts after the three IDs are set, so a notice that arrives at once is compared
    // with registered values.
    GlobalData()->ListenerRegister(this);
}

TNUQFileChangeNotifier::~TNUQFileChangeNotifier() {
    GlobalData()->ListenerUnregister(this);
}

void TNUQFileChangeNotifier::Lock(const UnicodeString& fileName) {
    GlobalData()->Send(LockID, fileName);
}

void TNUQFileChangeNotifier::Unlock(const UnicodeString& fileName) {
    GlobalData()->Send(UnlockID, fileName);
}

void TNUQFileChangeNotifier::Renamed(const UnicodeString& oldFileName, const UnicodeString& newFileName) {
    GlobalData()->Send(RenameID, oldFileName + u"\r\n" + newFileName);
}

void TNUQFileChangeNotifier::Receive(Cardinal id, const UnicodeString& text) {
    // Zero is the initial value of the ID fields, so without this test a zero message would match
    // a field still unset.
    if (id == 0) return;
    if (id == LockID) {
        NotifyFileLocked(text);
    } else if (id == UnlockID) {
        NotifyFileUnlocked(text);
    } else if (id == RenameID) {
        // Two lines: the old name, then the new one; anything less is no rename.
        const auto cr = text.find_first_of(u"\r\n");
        if (cr == UnicodeString::npos) return;
        auto next = cr + 1;
        // CR LF counts as one break: in "a\r\nb" cr is 1 and next moves from 2 to 3, where the new
        // name starts. A lone CR or LF is accepted too.
        if (text[cr] == u'\r' && next < text.size() && text[next] == u'\n') ++next;
        const auto end = text.find_first_of(u"\r\n", next);
        NotifyFileRenamed(text.substr(0, cr),
                          text.substr(next, end == UnicodeString::npos ? end : end - next));
    }
}

template <class F> void TNUQFileChangeNotifier::Notify(F&& call) {
    Listeners.Enum([&](const ComPtr<IUnknown>& item) {
        // The list holds plain IUnknown items; one that does not offer the notification interface
        // is skipped.
        if (const auto listener = item.As<INUQFileChangeNotification>()) call(listener.Get());
    });
}

void TNUQFileChangeNotifier::NotifyFileLocked(const UnicodeString& fileName) {
    Notify([&](INUQFileChangeNotification* l) { l->FileLocked(fileName); });
}

void TNUQFileChangeNotifier::NotifyFileRenamed(const UnicodeString& oldFileName,
                                               const UnicodeString& newFileName) {
    Notify([&](INUQFileChangeNotification* l) { l->FileRenamed(oldFileName, newFileName); });
}

void TNUQFileChangeNotifier::NotifyFileUnlocked(const UnicodeString& fileName) {
    Notify([&](INUQFileChangeNotification* l) { l->FileUnlocked(fileName); });
}

TNUQFileChangeNotifier* FileChangeNotifier() {
    if (TNUQFileChangeNotifier* n = g_notifier.load(std::memory_order_acquire)) return n;
    // Made in the main thread, like the channel, so first callers on two threads never race.
    RunInMainThread(
        [](void*) {
            // Two threads can both see null above and both get here. The calls run one after the
            // other in the main thread, so the second finds the object and creates nothing.
            if (!g_notifier.load(std::memory_order_relaxed))
                g_notifier.store(new TNUQFileChangeNotifier(), std::memory_order_release);
        },
        nullptr);
    // Acquire pairs with the release store, so the caller sees a fully constructed notifier.
    return g_notifier.load(std::memory_order_acquire);
}

TNUQFileChangeLock::TNUQFileChangeLock(const UnicodeString& fileName) : fileName_(fileName) {
    if (!fileName_.empty()) FileChangeNotifier()->Lock(fileName_);
}

TNUQFileChangeLock::~TNUQFileChangeLock() {
    if (fileName_.empty()) return;
    try {
        FileChangeNotifier()->Unlock(fileName_);
    } catch (const std::exception&) {
        // A notice that cannot be sent must not end the process from a destructor; the save it
        // bracketed has its own result.
    }
}
