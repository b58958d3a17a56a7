// The drag loop and the per-window drop-target registrations.
// Threading story: see Ole2.h. The registration table has one lock, never held while a target
// or source is called.

#include "platform/com/Ole2.h"

#include "platform/com/OleInternal.h"
#include "platform/rtl/CodePages.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace {

// Keeps a table from window to drop target and runs a target's methods on the thread that
// registered it. RegisterDragDrop stores the target with its thread and that thread's relay
// window; FindRegisteredTarget walks from the window under a point outwards until one takes drops;
// CallTarget then runs the caller's closure directly or sends it to the relay. A window with
// WS_EX_ACCEPTFILES but no registration gets a FileDropTarget made on the spot, which turns the
// drop into WM_DROPFILES.
constexpr UINT kRelayCall = WM_USER + 0x4F4C;

// Thread and relay are those of the registering thread, where the target's methods must run. With
// a null relay the target can be called from that thread alone.
struct Registration {
    ComPtr<IDropTarget> target;
    DWORD thread = 0;
    HWND relay = nullptr;
};

struct Registry {
    std::mutex lock;
    std::map<HWND, Registration> windows;
};
// Allocated once and not deleted, so calls made while static objects are being destroyed still
// find a live mutex and map.
Registry& R() {
    static auto* r = new Registry;
    return *r;
}

// lParam points at a std::function in the sender's frame, which stays valid because SendMessageW
// blocks until this returns. The 1 tells the sender that the call ran, as a failed send gives 0.
LRESULT RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kRelayCall && lParam) {
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The calling thread's hidden window, through which other threads' drags reach its targets.
HWND RelayWindow() {
    thread_local HWND relay = nullptr;
    if (relay && IsWindow(relay)) return relay;
    // The window class is registered once for the process, while each thread makes its own window
    // of it.
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RelayProc;
        wc.lpszClassName = u"ZolvOleDragRelay";
        return RegisterClassW(&wc);
    }();
    if (!atom) return nullptr;
    relay =
        CreateWindowExW(0, u"ZolvOleDragRelay", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return relay;
}

// Runs `call` on the target's thread (directly when that is this one). False when the thread
// is gone.
bool OnTargetThread(const Registration& reg, const std::function<void()>& call) {
    if (reg.thread == GetCurrentThreadId()) {
        call();
        return true;
    }
    std::function<void()> copy = call;
    // The send returns only after the relay's thread has handled the message, so a thread that
    // does not serve its messages holds up the drag.
    return reg.relay && SendMessageW(reg.relay, kRelayCall, 0, reinterpret_cast<LPARAM>(&copy)) == 1;
}

// The built-in target of a window that accepts files without a target of its own: a drop of
// CF_HDROP becomes a posted WM_DROPFILES with the block (the window frees it with DragFinish).
class FileDropTarget final : public TInterfacedObject, public IDropTarget {
    ZOLV_CLASS(FileDropTarget, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IDropTarget)
public:
    explicit FileDropTarget(HWND hwnd) : hwnd_(hwnd) {}
    HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        FORMATETC f;
        f.cfFormat = CF_HDROP;
        // Decided once on entry; DragOver and Drop rely on it through Choose.
        hasFiles_ = data && data->QueryGetData(&f) == S_OK;
        *effect = Choose(*effect);
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = Choose(*effect);
        return S_OK;
    }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject* data, DWORD, POINTL screen, DWORD* effect) override {
        *effect = Choose(*effect);
        if (!*effect || !data) return S_OK;
        FORMATETC f;
        f.cfFormat = CF_HDROP;
        STGMEDIUM m;
        if (FAILED(data->GetData(&f, &m))) return *effect = DROPEFFECT_NONE, S_OK;
        const auto names =
            m.tymed == TYMED_HGLOBAL ? win::DropFilePaths(m.hGlobal) : std::vector<UnicodeString>{};
        ReleaseStgMedium(&m);
        // The source's block is already released, so the window gets a new one holding the same
        // names.
        HGLOBAL block = names.empty() ? nullptr : win::DropFilesBlock(names);
        if (!block) return *effect = DROPEFFECT_NONE, S_OK;
        if (auto* df = static_cast<DROPFILES*>(GlobalLock(block))) {
            POINT p{screen.x, screen.y};
            ScreenToClient(hwnd_, &p);
            df->pt = p;
            GlobalUnlock(block);
        }
        // A successful post hands the block to the window; after a failed one it is still ours to
        // free.
        if (!PostMessageW(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
            GlobalFree(block);
            *effect = DROPEFFECT_NONE;
        }
        return S_OK;
    }

private:
    // Picks a single effect, copy before link before move: allowed copy|move (1|2) gives copy (1),
    // allowed move|link (2|4) gives link (4). Without files the answer is none.
    DWORD Choose(DWORD allowed) const {
        if (!hasFiles_) return DROPEFFECT_NONE;
        if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
        if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
        return allowed & DROPEFFECT_MOVE;
    }
    HWND hwnd_;
    bool hasFiles_ = false;
};
ZOLV_CLASS_IMPL(FileDropTarget)

} // namespace

namespace com {

// The innermost window that takes drops wins, and on one window a registration comes before
// WS_EX_ACCEPTFILES. The outputs are written only when it returns true.
bool FindRegisteredTarget(POINT screen, HWND* window, ComPtr<IDropTarget>* target, DWORD* thread,
                          HWND* relay) {
    for (HWND w = WindowFromPoint(screen); w; w = GetAncestor(w, GA_PARENT)) {
        {
            // The target is copied out under the lock, so the caller's reference keeps it alive
            // even if another thread revokes the window before the call.
            std::lock_guard<std::mutex> g(R().lock);
            auto it = R().windows.find(w);
            if (it != R().windows.end()) {
                *window = w;
                *target = it->second.target;
                *thread = it->second.thread;
                *relay = it->second.relay;
                return true;
            }
        }
        if (DWORD(GetWindowLongPtrW(w, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) {
            *window = w;
            *target = ComPtr<IDropTarget>(new FileDropTarget(w));
            *thread = GetCurrentThreadId();
            *relay = nullptr;
            return true;
        }
    }
    return false;
}

HRESULT CallTarget(DWORD thread, HWND relay, const std::function<void()>& call) {
    Registration reg;
    reg.thread = thread;
    reg.relay = relay;
    return OnTargetThread(reg, call) ? S_OK : E_FAIL;
}

// Counts registrations only; windows that merely have WS_EX_ACCEPTFILES are not seen here.
bool AnyRegistered() {
    std::lock_guard<std::mutex> g(R().lock);
    return !R().windows.empty();
}

} // namespace com

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    // An owner named here frees the memory itself, so freeing the block as well would release it
    // twice.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL) {
        GlobalFree(medium->hGlobal);
    } else if (medium->tymed == TYMED_FILE) {
        CoTaskMemFree(medium->lpszFileName);
    } else if (medium->tymed == TYMED_ISTREAM || medium->tymed == TYMED_ISTORAGE) {
        if (medium->pstm) medium->pstm->Release();
    }
    // With the fields cleared, a second release of the same medium does nothing.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

HRESULT OleInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void OleUninitialize() {
    CoUninitialize();
}

// Call it on the thread that is to run the target's methods: the current thread is recorded, not
// the window's owner.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!target) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    HWND relay = RelayWindow();
    {
        std::lock_guard<std::mutex> g(R().lock);
        if (R().windows.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
        R().windows[hwnd] = Registration{ComPtr<IDropTarget>(target), GetCurrentThreadId(), relay};
    }
    com::detail::Registered(hwnd, true);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    // Declared outside the lock's scope so that the last Release, which may run the target's
    // destructor, happens after the lock is gone.
    ComPtr<IDropTarget> old;
    {
        std::lock_guard<std::mutex> g(R().lock);
        auto it = R().windows.find(hwnd);
        if (it == R().windows.end()) return DRAGDROP_E_NOTREGISTERED;
        old = std::move(it->second.target);
        R().windows.erase(it);
    }
    com::detail::Registered(hwnd, false);
    return S_OK;
}
