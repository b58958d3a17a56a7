#include "runtime/foundation/VUX.GlobalData.h"

// Threading: see the header. GlobalData() creates the object in the main thread only, so two
// first callers never race; the object is freed in the main thread at finalization.

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileOps.h"
#include "platform/win/Files.h"
#include "platform/win/IpcWire.h"
#include "platform/win/Process.h"
#include "platform/win/Sync.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.Threading.h"

#include <algorithm>
#include <atomic>
#include <random>

ZOLV_CLASS_IMPL(TVUXGlobalData)

namespace {

constexpr const WideChar* kClassName = u"TVUXGlobalData";
// A text read from the file form is at most this long (bytes of the file).
constexpr Int64 kMaxFileBytes = Int64(256) << 20;

std::atomic<Integer> g_pollTries{10};
std::atomic<DWORD> g_pollIntervalMs{300};

UnicodeString Hex8(Cardinal n) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    UnicodeString s(8, u'0');
    for (int i = 7; i >= 0; --i, n >>= 4)
        s[std::size_t(i)] = kDigits[n & 15];
    return s;
}

UnicodeString FileFormName(Cardinal number) {
    return WideTempPath() + Hex8(number) + u".tmp";
}

// The file form of a text too long for one message: a new file of our own in the private
// temporary folder, removed when this goes.
class TextFile {
public:
    bool Write(const UnicodeString& text) {
        std::random_device rd;
        for (int attempt = 0; attempt < 16; ++attempt) {
            Cardinal n = Cardinal(rd());
            if (n == 0) continue;
            UnicodeString name;
            try {
                name = FileFormName(n);
            } catch (...) {
                return false;
            }
            HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            if (f == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS) continue;
                return false;
            }
            name_ = name;
            number_ = n;
            static const Byte kBom[2] = {0xFF, 0xFE};
            bool ok = WriteAll(f, kBom, 2) && WriteAll(f, text.data(), text.size() * 2);
            CloseHandle(f);
            return ok;
        }
        return false;
    }
    ~TextFile() {
        if (!name_.empty()) DeleteFileW(name_.c_str());
    }
    Cardinal Number() const { return number_; }

private:
    static bool WriteAll(HANDLE f, const void* data, std::size_t n) {
        auto p = static_cast<const Byte*>(data);
        while (n > 0) {
            DWORD chunk = DWORD(std::min<std::size_t>(n, 1u << 30)), written = 0;
            if (!WriteFile(f, p, chunk, &written, nullptr) || written == 0) return false;
            p += written;
            n -= written;
        }
        return true;
    }

    UnicodeString name_;
    Cardinal number_ = 0;
};

UnicodeString ReadFileForm(Cardinal number) {
    const UnicodeString name = FileFormName(number);
    Cardinal attributes = 0;
    // A plain file only: a folder, device or FIFO planted under the name is not read.
    if (!WideFileGetAttr(name, attributes) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) != 0)
        return {};
    if (WideFileSize(name) > kMaxFileBytes) return {};
    TVUXFileStream stream(name, fmOpenRead | fmShareDenyNone);
    if (!stream.GetIsValid() || stream.GetSize() > kMaxFileBytes) return {};
    return WideLoadString(&stream, stAuto);
}

// WM_COPYDATA to a window, waiting at most timeoutMs (INFINITE: without limit for our own
// windows, the platform's default for another process's). `from` goes in wParam.
bool SendCopyData(HWND target, HWND from, const UnicodeString& text, Cardinal id, DWORD timeoutMs) {
    if (!target) return false;
    COPYDATASTRUCT cds;
    cds.dwData = id;
    const std::uint64_t bytes = std::uint64_t(text.size()) * 2;
    const bool remote = win::WindowProcessId(target) != GetCurrentProcessId();
    TextFile file;
    if (remote && bytes > win::ipc::kMaxPayload) {
        if (!file.Write(text)) return false;
        cds.cbData = file.Number();
        cds.lpData = nullptr;
    } else {
        if (bytes > 0xFFFFFFFFu) return false;
        cds.cbData = DWORD(bytes);
        cds.lpData = const_cast<WideChar*>(text.data());
    }
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(target, WM_COPYDATA, WPARAM(from), reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                               timeoutMs, &result) != 0;
}

bool IsOurClass(HWND window) {
    WideChar buf[64];
    const int n = GetClassNameW(window, buf, 64);
    return n > 0 && rtl::SameText(UnicodeString(buf, std::size_t(n)), kClassName);
}

std::atomic<TVUXGlobalData*> g_globalData{nullptr};

void FreeGlobalData() {
    delete g_globalData.exchange(nullptr);
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Runtime", 300, "VUX.GlobalData", nullptr, &FreeGlobalData);

// --- Copy-data helpers ------------------------------------------------------------------------

bool SendDataToHandle(HWND window, const UnicodeString& text, Cardinal id) {
    return SendCopyData(window, nullptr, text, id, INFINITE);
}

bool SendDataToHandle(HWND window, const UnicodeString& text) {
    return SendDataToHandle(window, text, GlobalDataDefaultID);
}

UnicodeString SendDataGetData(const COPYDATASTRUCT* data) {
    if (!data) return {};
    try {
        if (!data->lpData) return data->cbData != 0 ? ReadFileForm(data->cbData) : UnicodeString();
        return UnicodeString(static_cast<const WideChar*>(data->lpData), data->cbData / 2);
    } catch (...) {
        return {};
    }
}

UnicodeString SendDataGetData(const TMessage& message) {
    if (message.Msg != WM_COPYDATA || message.LParam == 0) return {};
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(message.LParam);
    return data->dwData == GlobalDataDefaultID ? SendDataGetData(data) : UnicodeString();
}

bool SendDataToApplication(const UnicodeString& programFile, const UnicodeString& windowClass,
                           const UnicodeString& text) {
    HWND window = WideFindWindow(windowClass);
    if (!window) {
        win::ProcessStartInfo start;
        start.applicationName = programFile;
        start.commandLine = win::QuoteProgramName(programFile);
        if (!win::Process::Start(start)) return false;
        const Integer tries = g_pollTries.load();
        for (Integer i = 0; i < tries && !window; ++i) {
            window = WideFindWindow(windowClass);
            if (!window) Sleep(g_pollIntervalMs.load());
        }
    }
    return window && SendDataToHandle(window, text, GlobalDataDefaultID);
}

namespace vux::globaldata {
void SetApplicationPolling(Integer tries, DWORD intervalMs) {
    g_pollTries.store(tries);
    g_pollIntervalMs.store(intervalMs);
}
} // namespace vux::globaldata

// --- TVUXGlobalData ---------------------------------------------------------------------------

TVUXGlobalData::TVUXGlobalData() {
    FHelloMessage = RegisterID(UnicodeString(kClassName) + u":Hello");
    // Through the message window, which any message loop of the main thread serves.
    RunInMainThread([this](void*) { CreateHandle(); }, nullptr);
}

TVUXGlobalData::~TVUXGlobalData() {
    if (FHandle) {
        HWND h = FHandle;
        RunInMainThread([h](void*) { WndFree(h); }, nullptr);
        FHandle = nullptr;
    }
}

void TVUXGlobalData::CreateHandle() {
    FHandle = WndCreate([this](TMessage& m) { WndProc(m); }, kClassName, UnicodeString());
    if (!FHandle) return;
    win::PublishWindow(FHandle);
    for (HWND h = FindWindowExW(nullptr, nullptr, kClassName, nullptr); h;
         h = FindWindowExW(nullptr, h, kClassName, nullptr)) {
        if (h == FHandle) continue;
        AddPeer(h);
        PostMessageW(h, FHelloMessage, 0, LPARAM(reinterpret_cast<std::uintptr_t>(FHandle)));
    }
}

void TVUXGlobalData::WndProc(TMessage& message) {
    if (message.Msg == FHelloMessage && FHelloMessage != 0) {
        AddPeer(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(message.LParam)));
        message.Result = 0;
        return;
    }
    if (message.Msg == WM_COPYDATA && message.LParam != 0) {
        // A peer we dropped (it was slow once) comes back as soon as it sends to us again.
        AddPeer(reinterpret_cast<HWND>(message.WParam));
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(message.LParam);
        Receive(Cardinal(data->dwData), SendDataGetData(data));
        message.Result = 1;
        return;
    }
    WndDefaultProc(FHandle, message);
}

void TVUXGlobalData::AddPeer(HWND window) {
    if (!window || window == FHandle) return;
    {
        std::lock_guard<std::mutex> g(FPeersLock);
        if (std::find(FPeers.begin(), FPeers.end(), window) != FPeers.end()) return;
    }
    // Only the hidden windows of the other processes' objects take part.
    if (!IsWindow(window) || !IsOurClass(window)) return;
    std::lock_guard<std::mutex> g(FPeersLock);
    if (std::find(FPeers.begin(), FPeers.end(), window) == FPeers.end()) FPeers.push_back(window);
}

void TVUXGlobalData::RemovePeer(HWND window) {
    std::lock_guard<std::mutex> g(FPeersLock);
    FPeers.erase(std::remove(FPeers.begin(), FPeers.end(), window), FPeers.end());
}

std::vector<HWND> TVUXGlobalData::Peers() const {
    std::lock_guard<std::mutex> g(FPeersLock);
    return FPeers;
}

void TVUXGlobalData::Send(Cardinal id, const UnicodeString& text) {
    // Every broadcast runs in the main thread, one after the other. Holding a lock in the calling
    // thread instead would deadlock as soon as a listener (in the main thread) sends in turn
    // while that thread waits for the main thread.
    if (GetCurrentThreadId() != MainThreadID) {
        RunInMainThread([&](void*) { Send(id, text); }, nullptr);
        return;
    }
    SendLocal(id, text);
    // A newcomer's greeting may still wait in our queue behind this very call (a sent message or
    // a main-thread request runs before posted ones): take it in first, so that every process
    // whose channel existed before the broadcast hears it.
    MSG hello;
    while (FHelloMessage != 0 && PeekMessageW(&hello, FHandle, FHelloMessage, FHelloMessage, PM_REMOVE))
        AddPeer(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hello.lParam)));
    const std::vector<HWND> peers = Peers();
    for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
        // A peer that is gone or hangs is dropped, so one stuck program costs one time-out.
        if (!IsWindow(*it) || !SendCopyData(*it, FHandle, text, id, FPeerTimeout)) RemovePeer(*it);
    }
}

void TVUXGlobalData::SendLocal(Cardinal id, const UnicodeString& text) {
    if (GetCurrentThreadId() == MainThreadID)
        Receive(id, text);
    else
        SendCopyData(FHandle, nullptr, text, id, INFINITE);
}

void TVUXGlobalData::Receive(Cardinal id, const UnicodeString& text) {
    if (id == 0 && text.empty()) return;
    FListeners.Lock();
    const rtl::ScopeExit unlock([this] { FListeners.Unlock(); });
    for (Integer i = 0; i < FListeners.Count();) {
        ComPtr<IUnknown> item = FListeners.Get(i);
        static_cast<IVUXGlobalDataClient*>(item.Get())->Receive(id, text);
        // A listener that unregistered itself (or one before it) must not make us skip the next.
        if (i < FListeners.Count() && FListeners.Get(i).Get() == item.Get()) ++i;
    }
}

void TVUXGlobalData::ListenerRegister(IVUXGlobalDataClient* client) {
    if (client) FListeners.Add(ComPtr<IUnknown>(static_cast<IUnknown*>(client)));
}

void TVUXGlobalData::ListenerUnregister(IVUXGlobalDataClient* client) {
    if (client) FListeners.Remove(ComPtr<IUnknown>(static_cast<IUnknown*>(client)));
}

UINT TVUXGlobalData::RegisterID(const UnicodeString& name) {
    return RegisterWindowMessageW(name.c_str());
}

TVUXGlobalData* GlobalData() {
    if (TVUXGlobalData* d = g_globalData.load(std::memory_order_acquire)) return d;
    RunInMainThread(
        [](void*) {
            if (!g_globalData.load(std::memory_order_relaxed))
                g_globalData.store(new TVUXGlobalData(), std::memory_order_release);
        },
        nullptr);
    return g_globalData.load(std::memory_order_acquire);
}
