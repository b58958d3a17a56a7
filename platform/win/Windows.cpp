// Window classes, the window table, window procedures and message routing.
// Threading story: see WindowTable.h (table lock before any queue lock; procedures run unlocked).

#include "platform/win/WindowTable.h"

#include "platform/win/IpcWindowKeys.h"

#include "platform/win/Threads.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace win {

namespace {

// Keeps the process's window classes and windows in one shared table and carries each message to
// the right window procedure. A handle is first resolved to a record here, to another process
// through the router, or to a foreign window through the back end; the message then runs directly
// on the owner's thread or is handed to that thread's queue. Creation links the record into the
// table before the first message is sent, and destruction takes it out after the last. Table state
// is read or changed under the table lock, which is released before procedures, the back end or
// the router are called, since these can call back in.
constexpr int kMaxExtraBytes = 4096;

// Folds only a-z, by subtracting 32, so "Button" and "BUTTON" give the same class key while
// letters outside ASCII stay case-sensitive. Every lookup in the class map must use the folded
// form.
UnicodeString Fold(UnicodeStringView s) {
    UnicodeString r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return r;
}

UnicodeString FromPtr(LPCWSTR p) {
    return p ? UnicodeString(p) : UnicodeString();
}

std::uint64_t const kPid = std::uint64_t(getpid());

// The process id fills the high half and the window number the low half: process 0x1234 and number
// 5 give 0x0000123400000005. IsLocalWindowHandle and NumberOf take the two halves apart again, so
// all three must agree on this layout.
HWND MakeHandle(std::uint32_t n) {
    return reinterpret_cast<HWND>((kPid << 32) | n);
}

// Class lookup by name or MAKEINTATOM (lock held).
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    // A value that passes IS_INTRESOURCE is an atom and not a pointer, so it must be recognised
    // before Fold reads it as a string. The map is keyed by name, hence the linear scan for atoms.
    auto& t = T();
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM a = ATOM(reinterpret_cast<std::uintptr_t>(name));
        for (auto& [k, c] : t.classes)
            if (c->atom == a) return c;
        return nullptr;
    }
    auto it = t.classes.find(Fold(name));
    return it == t.classes.end() ? nullptr : it->second;
}

// Returns null for a null or local handle, and also when no router is set. Any other handle counts
// as remote, including a foreign one, so callers that treat foreign windows differently must test
// for them first.
RemoteWindowRouter* RemoteFor(HWND hwnd) {
    if (!hwnd || IsLocalWindowHandle(hwnd)) return nullptr;
    return T().router.load();
}

// Unpublished windows are not reported to the router. Callers here have released the table lock by
// this point.
void NotifyChanged(const Window& w, bool destroyed) {
    if (!w.published) return;
    if (auto* r = T().router.load()) r->LocalWindowChanged(w.hwnd, destroyed);
}

// Takes a window out of the tree and the table (lock held).
void RemoveLocked(Window& w) {
    // Paint state and tree links go while the record is still in the table; the erase below may
    // drop the last reference to it unless the caller holds one.
    ForgetPaintLocked(w);
    UnlinkLocked(w);
    w.parentRec = nullptr;
    DropProperties(w);
    auto& t = T();
    auto it = t.windows.find(NumberOf(w.hwnd));
    // The class count drops only if the table still holds this very record. A second removal
    // therefore cannot lower it twice, which would let UnregisterClassW drop a class that has
    // windows.
    if (it != t.windows.end() && it->second.get() == &w) {
        if (w.cls) --w.cls->windows;
        t.windows.erase(it);
    }
    // This takes the key lock while the table lock is held. Code holding the key lock must
    // therefore never ask for the table lock.
    if (w.published) SetLocalWindowKey(w.hwnd, 0);
}

void Remove(Window& w) {
    // Holds a reference past the erase, so that w can still be used for the queue cleanup after
    // the lock is released.
    std::shared_ptr<Window> keep;
    {
        std::lock_guard<std::mutex> g(T().lock);
        keep = FindLocked(w.hwnd) == &w ? T().windows[NumberOf(w.hwnd)] : nullptr;
        RemoveLocked(w);
    }
    if (auto q = w.queue.lock()) ForgetWindowInQueue(*q, w.hwnd);
}

// Collects shared references under the lock so the caller can walk the list unlocked, while window
// procedures create and destroy windows. Windows already being destroyed are left out.
std::vector<std::shared_ptr<Window>> OwnedWindows(HWND owner) {
    std::lock_guard<std::mutex> g(T().lock);
    std::vector<std::shared_ptr<Window>> r;
    for (auto& [n, w] : T().windows)
        if (w->owner == owner && !w->destroying) r.push_back(w);
    return r;
}

std::vector<std::shared_ptr<Window>> ChildWindows(Window& parent) {
    std::lock_guard<std::mutex> g(T().lock);
    std::vector<std::shared_ptr<Window>> r;
    for (Window* c : parent.children) {
        // The child list holds raw pointers; the table entry supplies the shared reference that
        // keeps the child alive once the lock is gone.
        auto it = T().windows.find(NumberOf(c->hwnd));
        if (!c->destroying && it != T().windows.end()) r.push_back(it->second);
    }
    return r;
}

void DestroyTree(const std::shared_ptr<Window>& w) {
    {
        // Set before any message goes out: a DestroyWindow call from inside a handler then returns
        // at once, and the window lists skip this window.
        std::lock_guard<std::mutex> g(T().lock);
        w->destroying = true;
    }
    // Owned windows go first, then the window itself gets WM_DESTROY before its children and
    // WM_NCDESTROY after them.
    for (auto& o : OwnedWindows(w->hwnd))
        if (IsOwnThread(*o)) DestroyTree(o);
    std::shared_ptr<WindowBackend> be;
    {
        // The back end pointer is copied under the lock and called after it, so Show may call back
        // into this code. WS_VISIBLE is already cleared by then.
        std::lock_guard<std::mutex> g(T().lock);
        be = w->nativeBackend;
        w->style &= ~WS_VISIBLE;
    }
    if (be) be->Show(w->hwnd, NativeShow::Hide);
    // Input state is cleared before WM_DESTROY, so it no longer refers to this window while the
    // handlers run.
    ForgetInputWindow(w->hwnd);
    CallWindowRecord(*w, WM_DESTROY, 0, 0);
    for (auto& c : ChildWindows(*w))
        DestroyTree(c);
    // The last message the window gets. Its record is still in the table, so the handle still
    // resolves inside the handler; Remove follows only after the paint, native and hotkey cleanup.
    CallWindowRecord(*w, WM_NCDESTROY, 0, 0);
    if (auto gone = GetPaintHooks().destroyed) gone(w->hwnd);
    DestroyNativeWindow(*w);
    ForgetWindowHotkeys(w->hwnd);
    Remove(*w);
    NotifyChanged(*w, true);
}

} // namespace

// The table is allocated once and never freed, so threads that end during process exit can still
// use it.
Table& T() {
    static Table* t = new Table; // outlives every thread's exit
    return *t;
}

std::uint32_t NumberOf(HWND h) {
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(h) & 0xFFFFFFFF);
}

// Needs the table lock held. The raw pointer is good only while that lock is kept, unless the
// caller also owns a reference; FindWindowRecord is the variant for code that does not hold the
// lock.
Window* FindLocked(HWND hwnd) {
    hwnd = CanonicalHandle(hwnd);
    if (!IsLocalWindowHandle(hwnd)) return nullptr;
    auto it = T().windows.find(NumberOf(hwnd));
    return it == T().windows.end() ? nullptr : it->second.get();
}

// Lookup for API entry points: a failure also sets ERROR_INVALID_WINDOW_HANDLE, whereas
// FindWindowRecord leaves the last error alone.
std::shared_ptr<Window> Need(HWND hwnd) {
    auto w = FindWindowRecord(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Fails with an invalid-handle error if fn could not be run, for instance because the owner's
// queue is gone. SetWindowLongPtrW passes a function that writes to its local variables, so fn
// must have finished by the time this returns.
bool RunOnOwner(const std::shared_ptr<Window>& w, const std::function<void()>& fn) {
    if (!RunOnThread(w->queue.lock(), fn)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

bool IsLocalWindowHandle(HWND h) {
    // A short window key is translated first, so a key that belongs to one of this process's
    // windows counts as local. The test looks at the handle's form only; the window may already be
    // gone.
    h = CanonicalHandle(h);
    return h && (reinterpret_cast<std::uintptr_t>(h) >> 32) == kPid && NumberOf(h) != 0;
}

namespace {
// No process has this id: the process half of other programs' handles.
constexpr std::uint64_t kForeignPid = 0xFFFFFFFFu;
} // namespace

// Id 7 becomes 0xFFFFFFFF00000007. Id 0 means no window and gives null.
HWND ForeignWindowHandle(std::uint32_t id) {
    return id ? reinterpret_cast<HWND>((kForeignPid << 32) | id) : nullptr;
}

// Undoes ForeignWindowHandle: 0xFFFFFFFF00000007 gives 7, and a handle with any other high half
// gives 0.
std::uint32_t ForeignWindowId(HWND h) {
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    return (v >> 32) == kForeignPid ? std::uint32_t(v) : 0;
}

// The back end is asked only when the handle has the foreign form. IsWindow passes a null out
// because it needs just the yes or no.
bool ForeignWindowOf(HWND h, ForeignWindowDesc* out) {
    const std::uint32_t id = ForeignWindowId(h);
    return id && GetWindowBackend()->ForeignWindow(id, out);
}

// Turns a short window key into the full handle it stands for. Values outside the key range return
// before the lock is taken, and an unknown key comes back unchanged. Lookups call this with the
// table lock held, so it must use nothing but the key lock.
HWND CanonicalHandle(HWND h) {
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    if (v < ipc::kFirstWindowKey || v > ipc::kLastWindowKey) return h;
    auto& t = T();
    std::lock_guard<std::mutex> g(t.keyLock);
    auto it = t.keys.find(std::uint32_t(v));
    return it == t.keys.end() ? h : it->second;
}

void SetLocalWindowKey(HWND hwnd, std::uint32_t key) {
    auto& t = T();
    std::lock_guard<std::mutex> g(t.keyLock);
    // Drops the window's earlier key first, so a window has at most one. Key 0 therefore just
    // removes the mapping, as RemoveLocked does.
    std::erase_if(t.keys, [&](const auto& k) { return k.second == hwnd; });
    if (key) t.keys[key] = hwnd;
}

// Takes the table lock itself, so it must not be called with that lock held: the mutex is not
// recursive. The shared reference keeps the record alive even if the window is removed meanwhile;
// it does not keep the handle valid.
std::shared_ptr<Window> FindWindowRecord(HWND hwnd) {
    hwnd = CanonicalHandle(hwnd);
    if (!IsLocalWindowHandle(hwnd)) return nullptr;
    auto& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.windows.find(NumberOf(hwnd));
    return it == t.windows.end() ? nullptr : it->second;
}

LRESULT CallWindowRecord(Window& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The procedure is read once before the call, so replacing it from inside a handler takes
    // effect with the next message. Callers must not hold the table lock, because the procedure
    // may call any function here that takes it.
    const WNDPROC proc = Snapshot([&] { return w.proc; });
    return proc ? proc(w.hwnd, msg, wParam, lParam) : DefWindowProcW(w.hwnd, msg, wParam, lParam);
}

// Removes a thread's windows without sending them any message, unlike DestroyTree.
void DropThreadWindows(DWORD tid) {
    std::vector<std::shared_ptr<Window>> gone;
    {
        auto& t = T();
        std::lock_guard<std::mutex> g(t.lock);
        // The thread's windows and, with them, their descendants on other threads.
        for (auto& [n, w] : t.windows) {
            // Walks up the parents until one belongs to the thread. If thread 1 owns A, and A's
            // child B belongs to thread 2, B is dropped too. Matches are gathered first because
            // RemoveLocked erases from the map being iterated and clears the parent links this
            // walk depends on.
            bool drop = w->tid == tid;
            for (Window* a = w->parentRec; a && !drop; a = a->parentRec)
                drop = a->tid == tid;
            if (drop) gone.push_back(w);
        }
        for (auto& w : gone) {
            w->destroying = true;
            w->children.clear();
        }
        for (auto& w : gone)
            RemoveLocked(*w);
    }
    const auto forget = GetPaintHooks().destroyed;
    // The list still holds the records, so they can be used after leaving the table. The hooks,
    // back end and router are called only now, with the lock released.
    for (auto& w : gone) {
        if (forget) forget(w->hwnd);
        DestroyNativeWindow(*w);
        // Only descendants on other threads are purged from a queue here; the queue of the dropped
        // thread itself is left alone.
        if (w->tid != tid)
            if (auto q = w->queue.lock()) ForgetWindowInQueue(*q, w->hwnd);
        NotifyChanged(*w, true);
    }
}

// A null class or title matches anything. A given class must be registered, otherwise nothing can
// match; the title is compared exactly, including case. Children, message-only windows and windows
// being destroyed are passed over, and the first match in table order wins.
HWND FindLocalWindow(LPCWSTR className, LPCWSTR windowName) {
    auto& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    std::shared_ptr<WindowClass> cls;
    if (className) {
        cls = FindClassLocked(className);
        if (!cls) return nullptr;
    }
    for (auto& [n, w] : t.windows) {
        if (w->parent || w->messageOnly || w->destroying) continue;
        if (cls && w->cls != cls) continue;
        if (windowName && w->text != windowName) continue;
        return w->hwnd;
    }
    return nullptr;
}

// Returns handles, not references: a window in the list may be gone by the time the caller reaches
// it.
std::vector<HWND> LocalTopLevelWindows() {
    auto& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    std::vector<HWND> r;
    for (auto& [n, w] : t.windows)
        if (!w->parent && !w->messageOnly && !w->destroying) r.push_back(w->hwnd);
    return r;
}

// Stores a bare pointer and takes no ownership, so the router must outlive every call that may
// have loaded it. Null turns remote routing off.
void SetRemoteWindowRouter(RemoteWindowRouter* router) {
    T().router.store(router);
}
RemoteWindowRouter* GetRemoteWindowRouter() {
    return T().router.load();
}

// Works on local windows only and never consults the router, so a message handed in here is not
// sent out again. On the window's own thread the procedure is called directly and the timeout
// plays no part.
bool DeliverSentMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
    auto w = Need(hwnd);
    if (!w) return false;
    if (IsOwnThread(*w)) {
        LRESULT r = CallWindowRecord(*w, msg, wParam, lParam);
        if (result) *result = r;
        return true;
    }
    return SendToOtherThread(w, msg, wParam, lParam, SMTO_NORMAL, timeoutMs, result);
}

bool DeliverPostedMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Need(hwnd);
    return w && PostToWindow(w, msg, wParam, lParam);
}

// Publishing decides whether NotifyChanged reports the window and whether RemoveLocked clears its
// key. An unknown handle is ignored.
void SetWindowPublished(HWND hwnd, bool published) {
    auto w = FindWindowRecord(hwnd);
    if (!w) return;
    std::lock_guard<std::mutex> g(T().lock);
    w->published = published;
}

bool IsWindowPublished(HWND hwnd) {
    auto w = FindWindowRecord(hwnd);
    if (!w) return false;
    std::lock_guard<std::mutex> g(T().lock);
    return w->published;
}

} // namespace win

// ---- classes ----

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // The class name must be a real, non-empty string, since an atom cannot name a new class. Each
    // extra size may run from 0 to 4096 bytes, so 4096 passes and 4097 is refused.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName ||
        wc->cbWndExtra < 0 || wc->cbWndExtra > win::kMaxExtraBytes || wc->cbClsExtra < 0 ||
        wc->cbClsExtra > win::kMaxExtraBytes)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    auto c = std::make_shared<win::WindowClass>();
    c->name = wc->lpszClassName;
    // The strings are copied into the record and the pointers in info cleared, so the caller's
    // memory may go away after this call. A menu given as a resource number is not a pointer to
    // text and stays in info as it is.
    c->menuName = IS_INTRESOURCE(wc->lpszMenuName) ? UnicodeString() : win::FromPtr(wc->lpszMenuName);
    c->info = *wc;
    c->info.lpszClassName = nullptr;
    c->info.lpszMenuName = IS_INTRESOURCE(wc->lpszMenuName) ? wc->lpszMenuName : nullptr;
    auto& t = win::T();
    std::lock_guard<std::mutex> g(t.lock);
    UnicodeString key = win::Fold(c->name);
    // Both refusals come before the atom is taken, so a failed registration uses none up. 0xFFFF
    // is the stopping mark and is never handed out.
    if (t.classes.count(key)) return SetLastError(ERROR_CLASS_ALREADY_EXISTS), 0;
    if (t.nextClassAtom == 0xFFFF) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), 0;
    c->atom = t.nextClassAtom++;
    t.classes.emplace(std::move(key), c);
    return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    // The two structures have different layouts, so the fields are copied one by one; the checks
    // and the registration itself stay in RegisterClassExW.
    WNDCLASSEXW ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto& t = win::T();
    std::lock_guard<std::mutex> g(t.lock);
    auto c = win::FindClassLocked(className);
    if (!c) return SetLastError(ERROR_CLASS_DOES_NOT_EXIST), 0;
    // RemoveLocked lowers this count as windows leave the table, so a class can go only after its
    // last window has.
    if (c->windows > 0) return SetLastError(ERROR_CLASS_HAS_WINDOWS), 0;
    // Erases by the record's own name, because className may be an atom.
    t.classes.erase(win::Fold(c->name));
    return 1;
}

// The instance is ignored. The class atom doubles as the success value, and wc may be null to ask
// only whether the class exists.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
    auto& t = win::T();
    std::lock_guard<std::mutex> g(t.lock);
    auto c = win::FindClassLocked(className);
    if (!c) return SetLastError(ERROR_CLASS_DOES_NOT_EXIST), 0;
    if (wc) {
        *wc = c->info;
        wc->lpszClassName = className; // as Windows does: the caller's pointer
        // This pointer leads into the class record's own string, so the caller must not use it
        // after the class is unregistered.
        if (!c->menuName.empty()) wc->lpszMenuName = c->menuName.c_str();
    }
    return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    // Filled even when wc is null, which lets callers test for a class without supplying a
    // structure.
    WNDCLASSEXW ex;
    if (!GetClassInfoExW(instance, className, &ex)) return 0;
    if (wc) {
        wc->style = ex.style;
        wc->lpfnWndProc = ex.lpfnWndProc;
        wc->cbClsExtra = ex.cbClsExtra;
        wc->cbWndExtra = ex.cbWndExtra;
        wc->hInstance = ex.hInstance;
        wc->hIcon = ex.hIcon;
        wc->hCursor = ex.hCursor;
        wc->hbrBackground = ex.hbrBackground;
        wc->lpszMenuName = ex.lpszMenuName;
        wc->lpszClassName = ex.lpszClassName;
    }
    return 1;
}

namespace {
// Copies at most maxCount - 1 characters, adds a terminator and returns the count without it:
// "Hello" with maxCount 4 writes "Hel" and returns 3. With a null buffer or no room nothing is
// written.
int CopyOut(const UnicodeString& s, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    int n = std::min<int>(int(s.size()), maxCount - 1);
    std::memcpy(buffer, s.data(), std::size_t(n) * sizeof(WideChar));
    buffer[n] = 0;
    return n;
}
} // namespace

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
    // Foreign handles are tested first, because they are not local either and would otherwise go
    // to the remote lookup below. A null handle passes both tests and gets its error from Need.
    if (win::ForeignWindowDesc f; win::ForeignWindowOf(hwnd, &f))
        return CopyOut(f.className, buffer, maxCount);
    if (hwnd && !win::IsLocalWindowHandle(hwnd)) return win::ipc::RemoteClassName(hwnd, buffer, maxCount);
    auto w = win::Need(hwnd);
    if (!w) return 0;
    return CopyOut(w->cls ? w->cls->name : UnicodeString(), buffer, maxCount);
}

// ---- windows ----

// ---- windows ----

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    auto w = std::make_shared<win::Window>();
    // HWND_MESSAGE is a marker and not a window, so it is noted and cleared before the parent
    // lookup, which would reject it.
    bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) parent = nullptr;
    std::shared_ptr<win::Window> parentRec;
    if (parent) {
        // Only a window of this process can be the parent or owner; the reference keeps its record
        // alive through the creation.
        parentRec = win::FindWindowRecord(parent);
        if (!parentRec) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    }
    if ((style & WS_CHILD) && !parentRec && !messageOnly)
        return SetLastError(ERROR_TLW_WITH_WSCHILD), nullptr;
    // A default x makes y default too, and a default width does the same for height. Children and
    // message-only windows simply end up with zeros, while other windows get a placement computed
    // before the table lock is taken.
    const bool defaultPos = x == CW_USEDEFAULT, defaultSize = width == CW_USEDEFAULT;
    if (defaultPos || defaultSize) {
        // Windows ignores y and cy when x and cx ask for the default.
        if (defaultPos) x = y = 0;
        if (defaultSize) width = height = 0;
        if (!(style & WS_CHILD) && !messageOnly) {
            HWND ownerHint = parentRec ? parent : nullptr;
            win::DefaultPlacement(style, ownerHint, &x, &y, &width, &height, defaultPos, defaultSize);
        }
    }
    {
        auto& t = win::T();
        std::lock_guard<std::mutex> g(t.lock);
        w->cls = win::FindClassLocked(className);
        if (!w->cls) return SetLastError(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
        // The counter stops here instead of wrapping, so a new window cannot be given the number
        // of an earlier one.
        if (t.next == 0xFFFFFFFF) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
        w->hwnd = win::MakeHandle(t.next++);
        w->tid = GetCurrentThreadId();
        w->queue = win::CurrentQueue();
        w->proc = w->cls->info.lpfnWndProc;
        w->text = IS_INTRESOURCE(windowName) ? UnicodeString() : win::FromPtr(windowName);
        // WS_VISIBLE is held back until ShowWindow at the end, so the window counts as hidden
        // while its creation messages run.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->messageOnly = messageOnly;
        win::Window* linkParent = nullptr;
        if (style & WS_CHILD) {
            // For a child, the menu argument carries its numeric id. A message-only child has no
            // parent record and is linked with a null parent.
            linkParent = parentRec.get();
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else if (parentRec) {
            // The owner of a top-level window is the top-level window of the one given.
            w->owner = win::RootLocked(*parentRec)->hwnd;
            // A window owned by a topmost window becomes topmost as well.
            if (win::RootLocked(*parentRec)->exStyle & WS_EX_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        }
        w->instance = instance;
        w->x = x;
        w->y = y;
        w->width = std::max(0, width);
        w->height = std::max(0, height);
        // A first value covering the whole window; RecalcClient replaces it after WM_NCCREATE.
        w->client = RECT{0, 0, w->width, w->height};
        w->extra.assign(std::size_t(w->cls->info.cbWndExtra), 0);
        // Counting, inserting and linking happen under one lock, so other threads never see a
        // half-entered window. The entry must exist before WM_NCCREATE, because handlers use the
        // handle straight away.
        ++w->cls->windows;
        t.windows.emplace(win::NumberOf(w->hwnd), w);
        win::LinkLocked(*w, linkParent);
    }
    // Reports the caller's arguments, with default positions already resolved. The style here
    // still includes WS_VISIBLE, unlike the one in the record.
    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = messageOnly ? HWND_MESSAGE : parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = LONG(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // Native windows come later, at the first show or picture (hidden utility windows never
    // get one).
    if (!win::CallWindowRecord(*w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // A window that refuses WM_NCCREATE gets WM_NCDESTROY but no WM_DESTROY, and only its
        // record has to be removed.
        CallWindowRecord(*w, WM_NCDESTROY, 0, 0);
        win::Remove(*w);
        return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    }
    win::RecalcClient(w);
    if (win::CallWindowRecord(*w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // Past WM_NCCREATE the full destruction sequence is used, so children and owned windows
        // made during WM_CREATE go too.
        DestroyWindow(w->hwnd);
        return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    }
    // A WM_CREATE handler may have destroyed the window. The local reference keeps the record
    // usable, but the handle no longer names a window.
    if (!IsWindow(w->hwnd)) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    {
        RECT c;
        POINT o;
        {
            // Size and origin are copied together under the lock and sent after it. With x = 100
            // and a client left edge of 8, WM_MOVE reports 108; each coordinate is cut to 16 bits,
            // so -10 travels as 0xFFF6.
            std::lock_guard<std::mutex> g(win::T().lock);
            c = w->client;
            o = POINT{w->x + c.left, w->y + c.top};
        }
        win::CallWindowRecord(*w, WM_SIZE, SIZE_RESTORED,
                              MAKELPARAM(WORD(c.right - c.left), WORD(c.bottom - c.top)));
        CallWindowRecord(*w, WM_MOVE, 0, MAKELPARAM(WORD(o.x), WORD(o.y)));
    }
    if (style & WS_VISIBLE) {
        // If both state bits are given, minimized wins.
        const int cmd = (style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                        : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                : SW_SHOW;
        // The state bits are cleared first, so the window stands as restored when ShowWindow
        // receives the command.
        if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
            std::lock_guard<std::mutex> g(win::T().lock);
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        }
        ShowWindow(w->hwnd, cmd);
    }
    return w->hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    // Only the owning thread may destroy a window, because DestroyTree calls its procedure
    // directly on the current thread.
    if (!win::IsOwnThread(*w)) return SetLastError(ERROR_ACCESS_DENIED), 0;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        // A nested call from a handler such as WM_DESTROY counts as success and must not start a
        // second teardown.
        if (w->destroying) return 1;
    }
    win::DestroyTree(w);
    return 1;
}

BOOL IsWindow(HWND hwnd) {
    // This has to come before RemoteFor, which would hand a foreign handle to the router.
    if (win::ForeignWindowId(hwnd)) return win::ForeignWindowOf(hwnd, nullptr);
    if (auto* r = win::RemoteFor(hwnd)) return r->IsWindow(hwnd);
    return win::FindWindowRecord(hwnd) != nullptr;
}

// Offers the message to the paint hook, then to the position and input defaults, and handles it
// here only if none of them took it. A hook that returns false lets the message carry on down this
// chain.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT handled = 0;
    switch (msg) {
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_NCPAINT:
    case WM_PRINT:
    case WM_PRINTCLIENT:
    case WM_SETREDRAW:
    case WM_SYNCPAINT:
    case WM_SETICON:
    case WM_GETICON:
        if (auto paint = win::GetPaintHooks().defMessage; paint && paint(hwnd, msg, wParam, lParam, &handled))
            return handled;
        break;
    default:
        break;
    }
    if (win::DefPositionMessage(hwnd, msg, wParam, lParam, &handled)) return handled;
    if (win::DefInputMessage(hwnd, msg, wParam, lParam, &handled)) return handled;
    switch (msg) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return 1;
    case WM_SETTEXT: {
        auto w = win::FindWindowRecord(hwnd);
        if (!w) return 0;
        LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
        std::shared_ptr<win::WindowBackend> be;
        {
            // The text is stored under the lock, but the back end and the router hear of it after
            // the release. A null text is stored as an empty one.
            std::lock_guard<std::mutex> g(win::T().lock);
            w->text = win::FromPtr(text);
            be = w->nativeBackend;
        }
        if (be) be->SetTitle(hwnd, win::FromPtr(text));
        win::NotifyChanged(*w, false);
        return 1;
    }
    case WM_GETTEXT: {
        auto w = win::FindWindowRecord(hwnd);
        if (!w) return 0;
        UnicodeString text;
        {
            std::lock_guard<std::mutex> g(win::T().lock);
            text = w->text;
        }
        // wParam is the buffer size including the terminator. It is capped at the largest int,
        // because a bigger value could turn negative in the conversion and be taken for no room.
        return CopyOut(text, reinterpret_cast<LPWSTR>(lParam), int(std::min<WPARAM>(wParam, 0x7FFFFFFF)));
    }
    case WM_GETTEXTLENGTH: {
        auto w = win::FindWindowRecord(hwnd);
        if (!w) return 0;
        std::lock_guard<std::mutex> g(win::T().lock);
        return LRESULT(w->text.size());
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    // A null handle is kept out of the remote path so that Need reports it as invalid.
    if (hwnd && !win::IsLocalWindowHandle(hwnd)) return win::ipc::RemoteWindowText(hwnd, buffer, maxCount);
    auto w = win::Need(hwnd);
    if (!w || !buffer || maxCount <= 0) return 0;
    // On the owner's thread the text is asked for by message, so a procedure that answers
    // WM_GETTEXT itself is heard. Callers on other threads get the stored text, which can differ
    // from that answer.
    if (win::IsOwnThread(*w))
        return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(buffer)));
    // Another thread's window: its stored text, without waiting for that thread.
    UnicodeString text;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        text = w->text;
    }
    return CopyOut(text, buffer, maxCount);
}

// Follows the same split as GetWindowTextW, so the length and the text come from the same source
// for a given caller. A null buffer asks the remote side for the length alone.
int GetWindowTextLengthW(HWND hwnd) {
    if (hwnd && !win::IsLocalWindowHandle(hwnd)) return win::ipc::RemoteWindowText(hwnd, nullptr, 0);
    auto w = win::Need(hwnd);
    if (!w) return 0;
    if (win::IsOwnThread(*w)) return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard<std::mutex> g(win::T().lock);
    return int(w->text.size());
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!win::Need(hwnd)) return 0;
    // Sent and not posted, because lParam points at the caller's string, which must stay valid
    // until the procedure has read it.
    return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return LONG_PTR(w->style);
    case GWL_EXSTYLE:
        return LONG_PTR(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default:
        // The whole value must fit: with 16 extra bytes, index 8 passes and index 9 fails.
        // Negative indexes not listed above are refused first, before the conversion to an
        // unsigned size. The copy uses memcpy because the offset need not be aligned.
        if (index < 0 || std::size_t(index) + sizeof(LONG_PTR) > w->extra.size())
            return SetLastError(ERROR_INVALID_INDEX), 0;
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
}

namespace {

// A style change on the owner thread: WM_STYLECHANGING may rewrite it, WM_STYLECHANGED reports
// it, and the back end follows.
LONG_PTR ChangeStyle(const std::shared_ptr<win::Window>& w, int index, DWORD value) {
    STYLESTRUCT ss{};
    {
        // The lock is held only for the read and later for the write; the messages between them
        // run unlocked, so a handler may query the window.
        std::lock_guard<std::mutex> g(win::T().lock);
        ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    }
    ss.styleNew = value;
    win::CallWindowRecord(*w, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        // Stores ss.styleNew and not value, since the WM_STYLECHANGING handler may have altered
        // it.
        if (index == GWL_STYLE)
            w->style = ss.styleNew;
        else
            w->exStyle = ss.styleNew;
    }
    CallWindowRecord(*w, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
    win::ForwardStyle(w);
    return LONG_PTR(ss.styleOld);
}

LONG_PTR ChangeOwner(const std::shared_ptr<win::Window>& w, HWND owner) {
    LONG_PTR old;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        // A child window has a parent and no owner, so it is refused. A null owner passes and
        // clears the present one.
        if (w->parentRec) return SetLastError(ERROR_INVALID_PARAMETER), 0;
        win::Window* o = win::FindLocked(owner);
        // An owner is a top-level window, never the window itself or one it owns.
        if (o) o = win::RootLocked(*o);
        // Climbs the owner chain from the candidate. If A owns B and B is proposed as A's owner,
        // the walk goes from B to A and refuses. A loop in the chain would keep this walk from
        // ever ending.
        for (win::Window* a = o; a; a = win::FindLocked(a->owner))
            if (a == w.get()) return SetLastError(ERROR_INVALID_PARAMETER), 0;
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = o ? o->hwnd : nullptr;
        if (o) win::RestackLocked(*w, HWND_TOP, true); // an owned window sits above its owner
    }
    win::ForwardStyle(w);
    return old;
}

} // namespace

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    // Zero can be a genuine old value, so the last error is cleared to let callers tell it from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    // Style and owner changes run on the owner's thread, since they can call its procedure and
    // update the native window. They must be done before the table lock is taken below, because
    // both helpers take it themselves.
    if (index == GWL_STYLE || index == GWL_EXSTYLE || index == GWLP_HWNDPARENT) {
        LONG_PTR old = 0;
        auto run = [&] {
            old = index == GWLP_HWNDPARENT ? ChangeOwner(w, reinterpret_cast<HWND>(value))
                                           : ChangeStyle(w, index, DWORD(value));
        };
        if (!win::RunOnOwner(w, run)) return 0;
        return old;
    }
    std::lock_guard<std::mutex> g(win::T().lock);
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // The old procedure is returned so that the new one can pass messages on through
        // CallWindowProcW.
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        if (index < 0 || std::size_t(index) + sizeof(LONG_PTR) > w->extra.size())
            return SetLastError(ERROR_INVALID_INDEX), 0;
        // The old bytes are read before they are overwritten, under one lock, so two threads
        // writing the same slot each get a proper previous value.
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
}

LONG GetWindowLongW(HWND hwnd, int index) {
    if (index == GWLP_WNDPROC || index == GWLP_HWNDPARENT || index == GWLP_USERDATA ||
        index == GWLP_HINSTANCE)
        return SetLastError(ERROR_INVALID_INDEX), 0; // pointer-sized: use GetWindowLongPtrW
    // Extra bytes are handled here because only a LONG has to fit: index 0 works with 4 extra
    // bytes, where GetWindowLongPtrW would need 8. Other negative indexes go on to that function,
    // and the result is cut to a LONG.
    if (index >= 0) {
        auto w = win::Need(hwnd);
        if (!w) return 0;
        std::lock_guard<std::mutex> g(win::T().lock);
        if (std::size_t(index) + sizeof(LONG) > w->extra.size()) return SetLastError(ERROR_INVALID_INDEX), 0;
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    return LONG(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    if (index == GWLP_WNDPROC || index == GWLP_HWNDPARENT || index == GWLP_USERDATA ||
        index == GWLP_HINSTANCE)
        return SetLastError(ERROR_INVALID_INDEX), 0;
    if (index >= 0) {
        auto w = win::Need(hwnd);
        if (!w) return 0;
        SetLastError(ERROR_SUCCESS);
        std::lock_guard<std::mutex> g(win::T().lock);
        if (std::size_t(index) + sizeof(LONG) > w->extra.size()) return SetLastError(ERROR_INVALID_INDEX), 0;
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    // The value is sign-extended on the way, which does no harm to styles: 0x80000000 becomes
    // 0xFFFFFFFF80000000, and the DWORD cast in SetWindowLongPtrW brings back 0x80000000.
    return LONG(SetWindowLongPtrW(hwnd, index, LONG_PTR(value)));
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    // Remote windows are answered by the router; a window found in this table necessarily belongs
    // to this process, so kPid is its process id.
    if (auto* r = win::RemoteFor(hwnd)) return r->WindowThreadProcessId(hwnd, processId);
    auto w = win::Need(hwnd);
    if (!w) return 0;
    if (processId) *processId = DWORD(win::kPid);
    return w->tid;
}

// For a top-level window the result is its owner, or null if it has none.
HWND GetParent(HWND hwnd) {
    auto w = win::Need(hwnd);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> g(win::T().lock);
    return w->parent ? w->parent : w->owner;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // A window being disabled loses the focus and the capture it or its children had.
    if (!enable && !wasDisabled && win::IsOwnThread(*w)) win::WindowDisabled(hwnd);
    // Equality here means the state really changed. A disabled window being enabled compares true
    // with true and gets WM_ENABLE; enabling one that is already enabled compares false with true
    // and sends nothing.
    if (wasDisabled == bool(enable)) SendMessageW(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    // Returns the previous state, nonzero if the window was disabled before, and not whether the
    // call succeeded.
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = win::FindWindowRecord(hwnd);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(win::T().lock);
    return (w->style & WS_DISABLED) == 0;
}

// ---- geometry ----

// ---- routing ----

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Without a window the message goes to the calling thread's own queue.
    if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
    // Must be tested before RemoteFor, since the broadcast marker is not a local handle. It
    // reaches this process's top-level windows only, and reports success whatever the single posts
    // return.
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : win::LocalTopLevelWindows())
            PostMessageW(h, msg, wParam, lParam);
        return 1;
    }
    if (auto* r = win::RemoteFor(hwnd)) return r->Post(hwnd, msg, wParam, lParam);
    auto w = win::Need(hwnd);
    return w && win::PostToWindow(w, msg, wParam, lParam);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Starts at 0, which is what the caller gets if the send fails without writing a result.
    LRESULT result = 0;
    if (auto* r = win::RemoteFor(hwnd)) {
        r->Send(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
        return result;
    }
    auto w = win::Need(hwnd);
    if (!w) return 0;
    // On the owner's thread the procedure runs right here, after the hooks, without passing
    // through the queue. Otherwise the caller waits with no time limit, so it must not hold a lock
    // the other thread may need.
    if (win::IsOwnThread(*w)) {
        win::CallWndProcHooks(hwnd, msg, wParam, lParam, true);
        return win::CallWindowRecord(*w, msg, wParam, lParam);
    }
    win::SendToOtherThread(w, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return result;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result) {
    LRESULT r = 0;
    bool ok;
    if (auto* router = win::RemoteFor(hwnd)) {
        ok = router->Send(hwnd, msg, wParam, lParam, flags, timeoutMs, &r);
    } else {
        auto w = win::Need(hwnd);
        if (!w) return 0;
        // A same-thread call runs the procedure directly, so neither the flags nor the timeout
        // limit it.
        if (win::IsOwnThread(*w)) {
            r = win::CallWindowRecord(*w, msg, wParam, lParam);
            ok = true;
        } else {
            ok = win::SendToOtherThread(w, msg, wParam, lParam, flags, timeoutMs, &r);
        }
    }
    // On failure the caller's result is left untouched. The return value tells only whether the
    // message was handled, so an answer of 0 from the procedure still counts as success.
    if (!ok) return 0;
    if (result) *result = DWORD_PTR(r);
    return 1;
}
