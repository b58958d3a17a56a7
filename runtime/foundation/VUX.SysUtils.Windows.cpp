// Module, window, message and application helpers of VUX.SysUtils.
#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/gdi/GdiTypes.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Threads.h"

#include <climits>
#include <malloc.h>
#include <unistd.h>

// --- Modules and processes ----------------------------------------------------------------

HMODULE WideLoadLibrary(const UnicodeString& fileName) {
    return LoadLibraryW(fileName.c_str());
}

// A null module counts as a missing routine, so a failed library load needs no separate test. A
// caller can set ok to true once, resolve a whole series of routines and test ok only at the end.
FARPROC WideGetProcAddress(HMODULE module, const RawByteString& name, bool& ok) {
    FARPROC p = module ? GetProcAddress(module, name.c_str()) : nullptr;
    if (!p) ok = false;
    return p;
}

HMODULE WideModuleHandle(const UnicodeString& name) {
    // The null pointer asks for the module of the running program itself, which an empty string
    // would not do.
    return GetModuleHandleW(name.empty() ? nullptr : name.c_str());
}

UnicodeString WideModuleFileName(HMODULE module) {
    return win::ModuleFileName(module);
}

namespace {
thread_local UINT tErrorMode = 0;
}

UINT vuxSetThreadErrorMode(UINT mode) {
    // The previous mode is returned so that the caller can put it back afterwards; a thread that
    // has set none gets 0.
    return std::exchange(tErrorMode, mode);
}

UnicodeString vuxGetProcessFileName(HWND window) {
    DWORD pid = 0;
    if (!window || !GetWindowThreadProcessId(window, &pid) || pid == 0) return {};
    char buf[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buf, sizeof(buf));
    // readlink adds no terminator and cuts a long path silently. A result that fills the buffer
    // may therefore be cut, and is dropped rather than returned as a wrong path.
    if (n <= 0 || std::size_t(n) >= sizeof(buf)) return {};
    return rtl::Utf8ToUtf16(std::string_view(buf, std::size_t(n)));
}

void MinimizeMemoryUsage() {
    malloc_trim(0);
}

// --- Windows and messages -----------------------------------------------------------------

HWND WndCreate(const TWndMethod& method, const UnicodeString& className, const UnicodeString& caption) {
    if (GetCurrentThreadId() != MainThreadID)
        throw EInvalidOperation(UnicodeString(u"Cannot create window in non-main thread"));
    const HINSTANCE instance = HInstance();
    WNDCLASSW existing{};
    const bool registered = GetClassInfoW(instance, className.c_str(), &existing);
    // A class of this name is kept only if its procedure is DefWindowProcW; otherwise it is
    // registered anew. WndFree relies on this, because it takes any other procedure on the window
    // for a thunk.
    if (!registered || existing.lpfnWndProc != &DefWindowProcW) {
        if (registered) UnregisterClassW(className.c_str(), instance);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = className.c_str();
        if (!RegisterClassW(&wc)) return nullptr;
    }
    // Messages sent during creation, such as WM_CREATE, still go to DefWindowProcW; the method
    // receives messages only after the thunk is installed below.
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), caption.c_str(), WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, instance, nullptr);
    if (h && method) {
        WNDPROC thunk = MakeObjectInstance(method);
        if (!thunk) {
            DestroyWindow(h);
            return nullptr;
        }
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(thunk));
    }
    return h;
}

void WndDefaultProc(HWND window, TMessage& message) {
    message.Result = DefWindowProcW(window, message.Msg, message.WParam, message.LParam);
}

// Meant for windows from WndCreate: any procedure other than DefWindowProcW is freed as an object
// instance, so a window with a procedure of its own must not be passed.
void WndFree(HWND window) {
    if (!window) return;
    // The procedure is read while the window still exists, but freed only after DestroyWindow,
    // which still sends messages such as WM_DESTROY through it.
    const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    DestroyWindow(window);
    if (proc && proc != &DefWindowProcW) FreeObjectInstance(proc);
}

HWND WideFindWindow(const UnicodeString& className) {
    return FindWindowW(className.c_str(), nullptr);
}

UnicodeString WideGetClassName(HWND window) {
    WideChar buf[65] = {};
    const int n = GetClassNameW(window, buf, 64);
    return n > 0 ? UnicodeString(buf, std::size_t(n)) : UnicodeString();
}

UnicodeString WideGetWindowText(HWND window) {
    WideChar buf[256] = {};
    const int n = GetWindowTextW(window, buf, 255);
    return n > 0 ? UnicodeString(buf, std::size_t(n)) : UnicodeString();
}

void WideSetWindowText(HWND window, const UnicodeString& text) {
    SetWindowTextW(window, text.c_str());
}

TRect acGetWindowRect(HWND window) {
    RECT r;
    if (!window || !GetWindowRect(window, &r)) return NullRect;
    return TRect(r.left, r.top, r.right, r.bottom);
}

bool TMessagesHelper::IsInQueue(HWND window, UINT message) {
    MSG m{};
    return PeekMessageW(&m, window, message, message, PM_NOREMOVE);
}

void TMessagesHelper::Process(UINT message) {
    Process(message, message);
}

void TMessagesHelper::Process(UINT first, UINT last) {
    MSG m{};
    // Messages are dispatched without TranslateMessage, so key messages produce no character
    // messages here. A handler that keeps posting messages within the range keeps this loop
    // running.
    while (PeekMessageW(&m, nullptr, first, last, PM_REMOVE))
        DispatchMessageW(&m);
}

void TMessagesHelper::Remove(UINT message, HWND window) {
    MSG m{};
    while (PeekMessageW(&m, window, message, message, PM_REMOVE)) {
    }
}

// --- Application --------------------------------------------------------------------------

HWND TVUXAppUtils::GetHandle() {
    return Application ? Application->MainFormHandle() : nullptr;
}

bool TVUXAppUtils::IsMinimized() {
    HWND h = GetHandle();
    return h && (GetWindowLongW(h, GWL_STYLE) & LONG(WS_MINIMIZE));
}

void TVUXAppUtils::ExecCommand(WPARAM command) {
    if (HWND h = GetHandle()) SendMessageW(h, WM_SYSCOMMAND, command, 0);
}

void TVUXAppUtils::Minimize() {
    ExecCommand(SC_MINIMIZE);
}

void TVUXAppUtils::RestoreIfMinimized() {
    // The test matters because SC_RESTORE would also bring a maximized window back to its normal
    // size.
    if (IsMinimized()) ExecCommand(SC_RESTORE);
}

void TVUXAppUtils::PostTerminate() {
    // The message is posted, not sent, so the caller's current work finishes before the form
    // handles the close.
    if (HWND h = GetHandle())
        PostMessageW(h, WM_CLOSE, 0, 0);
    else if (Application)
        Application->Terminate();
}
