// Threading story: see ObjectInstance.h.

#include "platform/win/ObjectInstance.h"

#include <ffi.h>
#include <mutex>
#include <unordered_map>

namespace {

// The prepared closure keeps pointers to cif, args and the instance itself, so this must stay at
// one heap address for as long as the code can be called.
struct Instance {
    ffi_closure* closure = nullptr;
    ffi_cif cif;
    ffi_type* args[4];
    TWndMethod method;
};

struct Registry {
    std::mutex lock;
    // Keyed by the callable address, which libffi may place elsewhere than the writable closure.
    std::unordered_map<void*, Instance*> byCode;
};
Registry& Reg() {
    static Registry* r = new Registry;
    return *r;
}

// libffi passes a pointer to each argument. The window handle in args[0] is not forwarded, so the
// method sees only the message and its two parameters.
void Trampoline(ffi_cif*, void* ret, void** args, void* user) {
    auto* inst = static_cast<Instance*>(user);
    TMessage m;
    m.Msg = *static_cast<UINT*>(args[1]);
    m.WParam = *static_cast<WPARAM*>(args[2]);
    m.LParam = *static_cast<LPARAM*>(args[3]);
    inst->method(m);
    *static_cast<ffi_arg*>(ret) = ffi_arg(m.Result);
}

void DestroyInstance(Instance* inst) {
    if (inst->closure) ffi_closure_free(inst->closure);
    delete inst;
}

} // namespace

WNDPROC MakeObjectInstance(TWndMethod method) {
    auto* inst = new Instance;
    inst->method = std::move(method);
    void* code = nullptr;
    inst->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    // LRESULT (HWND, UINT, WPARAM, LPARAM) on LP64: pointer, uint32, uint64, sint64 -> sint64.
    inst->args[0] = &ffi_type_pointer;
    inst->args[1] = &ffi_type_uint32;
    inst->args[2] = &ffi_type_uint64;
    inst->args[3] = &ffi_type_sint64;
    static_assert(sizeof(WPARAM) == 8 && sizeof(LPARAM) == 8 && sizeof(LRESULT) == 8);
    // Any failure releases what was built so far; the instance is registered only once its code
    // can be called.
    if (!inst->closure ||
        ffi_prep_cif(&inst->cif, FFI_DEFAULT_ABI, 4, &ffi_type_sint64, inst->args) != FFI_OK ||
        ffi_prep_closure_loc(inst->closure, &inst->cif, &Trampoline, inst, code) != FFI_OK) {
        DestroyInstance(inst);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        auto& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        r.byCode.emplace(code, inst);
    }
    return reinterpret_cast<WNDPROC>(code);
}

void FreeObjectInstance(WNDPROC instance) {
    if (!instance) return;
    Instance* inst = nullptr;
    {
        auto& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.byCode.find(reinterpret_cast<void*>(instance));
        // An address that is not registered is ignored, so a foreign window procedure or a second
        // free does nothing.
        if (it == r.byCode.end()) return;
        inst = it->second;
        r.byCode.erase(it);
    }
    DestroyInstance(inst);
}

namespace {
LPCWSTR const kUtilClass = u"TPUtilWindow";

void EnsureUtilClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = kUtilClass;
        RegisterClassW(&wc);
    });
}
} // namespace

// The window is created with DefWindowProcW and gets the method's procedure afterwards, so the
// method does not see messages sent during creation. An empty method leaves the default procedure
// in place.
HWND AllocateHWnd(TWndMethod method) {
    EnsureUtilClass();
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, kUtilClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             nullptr, nullptr);
    if (!h || !method) return h;
    WNDPROC proc = MakeObjectInstance(std::move(method));
    if (!proc) {
        DestroyWindow(h);
        return nullptr;
    }
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    return h;
}

void DeallocateHWnd(HWND hwnd) {
    // Read before the window is destroyed, while the handle is still valid. The procedure is freed
    // only afterwards, since destroying the window can still send it messages.
    WNDPROC proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    DestroyWindow(hwnd);
    if (proc != &DefWindowProcW) FreeObjectInstance(proc);
}
