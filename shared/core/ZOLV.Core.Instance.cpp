#include "shared/core/ZOLV.Core.Instance.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/GlobalAtoms.h"
#include "platform/win/IpcWire.h"
#include "platform/win/Messages.h"
#include "platform/win/Sync.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <cstdio>

namespace {
// A send to a busy copy waits this long for it to take the text.
constexpr UINT kSendTimeoutMs = 30000;

ATOM heldAtom = 0;
UnicodeString refusedReason;

TZOLVCoreInstance::TWaitProc& WaitProc() {
    static TZOLVCoreInstance::TWaitProc proc;
    return proc;
}

void Wait(DWORD ms) {
    if (const auto& proc = WaitProc())
        proc(ms);
    else
        Sleep(ms);
}

UnicodeString Parameters() {
    return WideExpandCommandLineParameters();
}
} // namespace

// --- Atom -------------------------------------------------------------------------------------

UnicodeString TZOLVCoreAtom::Name() {
    return vuxUpperCase(WideExtractFileName(WideSelfExeName()));
}

bool TZOLVCoreAtom::Exists() {
    return GlobalFindAtomW(Name().c_str()) != 0;
}

bool TZOLVCoreAtom::Held() {
    return heldAtom != 0;
}

bool TZOLVCoreAtom::Claim() {
    if (!heldAtom && !Exists()) heldAtom = GlobalAddAtomW(Name().c_str());
    return heldAtom != 0;
}

void TZOLVCoreAtom::Adopt() {
    // A reference of our own: the atom stays while this process runs, whatever became of the
    // process that added it.
    if (!heldAtom) heldAtom = GlobalAddAtomW(Name().c_str());
}

void TZOLVCoreAtom::Release() {
    if (!heldAtom) return;
    GlobalDeleteAtomW(heldAtom);
    heldAtom = 0;
}

// --- Hand-over --------------------------------------------------------------------------------

TZOLVCoreInstance::TWaitProc TZOLVCoreInstance::SetWaitProc(TWaitProc proc) {
    TWaitProc previous = std::move(WaitProc());
    WaitProc() = std::move(proc);
    return previous;
}

const UnicodeString& TZOLVCoreInstance::RefusedReason() {
    return refusedReason;
}

bool TZOLVCoreInstance::Send(HWND window, const UnicodeString& text) {
    if (!window) return false;
    COPYDATASTRUCT data{};
    data.dwData = kCopyDataID;
    data.cbData = static_cast<DWORD>(text.size() * sizeof(char16_t));
    data.lpData = const_cast<char16_t*>(text.data());
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                               kSendTimeoutMs, &result) != 0;
}

bool TZOLVCoreInstance::SendParamsToToolHelper(const UnicodeString& text) {
    refusedReason.clear();
    // The transport carries one message of limited size; a bigger text is refused rather than
    // left in a file where others could read or replace it.
    if (text.size() * sizeof(char16_t) > win::ipc::kMaxPayload) {
        refusedReason = u"The command line is too long to hand over to the running copy.";
        std::fprintf(stderr, "%s\n", rtl::Utf16ToUtf8(refusedReason).c_str());
        return false;
    }
    HWND window = FindWindowW(kPlayerWindowClass, kPlayerWindowTitle);
    for (int look = 1; look < kLooks && !window && TZOLVCoreAtom::Exists(); ++look) {
        Wait(kLookInterval);
        window = FindWindowW(kPlayerWindowClass, kPlayerWindowTitle);
    }
    return Send(window, text);
}

bool TZOLVCoreInstance::SendParamsToWindow(const UnicodeString& className) {
    refusedReason.clear();
    const UnicodeString text = Parameters();
    if (text.size() * sizeof(char16_t) > win::ipc::kMaxPayload) {
        refusedReason = u"The command line is too long to hand over to the running copy.";
        return false;
    }
    return Send(FindWindowW(className.c_str(), nullptr), text);
}

bool TZOLVCoreInstance::CheckForRunningCopy() {
    if (TZOLVCoreAtom::Held() || !TZOLVCoreAtom::Exists()) return false;
    UnicodeString text = Parameters();
    if (text.empty()) text = u"/RESTORE ";
    if (SendParamsToToolHelper(text)) return true;
    // Refused for its size: the running copy is there all the same.
    if (!refusedReason.empty()) return false;
    TZOLVCoreAtom::Adopt();
    return false;
}
