/*
 * Takes restart and shut-down requests and carries them to the main thread. An action without the
 * no-countdown flag is handed over as a countdown; otherwise Shutdown posts up to two messages,
 * which Handler turns into the end of the program or a call to Perform. The shell call and the
 * countdown each sit behind a replaceable procedure, and an empty one means the built-in way.
 * Restart takes another path: the core notes the request and ends the program.
 */
#include "shared/core/ZOLV.Core.Services.Shutdown.h"

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLVShutdownDialog.h"

ZOLV_CLASS_IMPL(TZOLVCoreServiceShutdown)

namespace {
constexpr Integer kActionMask = 0x0F;
constexpr Integer kFlagCloseProgram = 0x10;
constexpr Integer kFlagNoCountdown = 0x20;
constexpr WPARAM kPostTerminate = 1;
constexpr WPARAM kPostAction = 2;

TZOLVCoreServiceShutdown::TShellProc& ShellProc() {
    static TZOLVCoreServiceShutdown::TShellProc proc;
    return proc;
}

TZOLVCoreServiceShutdown::TCountdownProc& CountdownProc() {
    static TZOLVCoreServiceShutdown::TCountdownProc proc;
    return proc;
}

// Actions 1..5 of the API.
TShellShutdownMode ModeOf(Integer action) {
    switch (action) {
    case 1:
        return sdHibernate;
    case 2:
        return sdPowerOff;
    case 3:
        return sdSleep;
    case 4:
        return sdReboot;
    // Everything outside 1..4 becomes a log-off, so callers must rule out 0 and values above 5
    // first, as Shutdown and Handler do.
    default:
        return sdLogOff;
    }
}
} // namespace

TZOLVCoreServiceShutdown::TZOLVCoreServiceShutdown(TZOLVCore* core) : core_(core) {
    message_ = MessageWindow()->RegisterMessage(u"ZOLV.CoreService.Shutdown.PostMsg");
    MessageWindow()->HandlerAdd(TVUXMessageWindowHandler(this, &TZOLVCoreServiceShutdown::Handler));
}

TZOLVCoreServiceShutdown::~TZOLVCoreServiceShutdown() {
    // The window can be null by now; while it exists, the handler must go, as it is bound to this
    // object.
    if (TVUXMessageWindow* window = MessageWindow())
        window->HandlerRemove(TVUXMessageWindowHandler(this, &TZOLVCoreServiceShutdown::Handler));
}

TZOLVCoreServiceShutdown::TShellProc TZOLVCoreServiceShutdown::SetShellProc(TShellProc proc) {
    // Passing an empty proc brings the built-in shell call back. Nothing locks the slot, so swap
    // it while no action is running.
    TShellProc previous = std::move(ShellProc());
    ShellProc() = std::move(proc);
    return previous;
}

TZOLVCoreServiceShutdown::TCountdownProc TZOLVCoreServiceShutdown::SetCountdownProc(TCountdownProc proc) {
    TCountdownProc previous = std::move(CountdownProc());
    CountdownProc() = std::move(proc);
    return previous;
}

void TZOLVCoreServiceShutdown::Perform(TShellShutdownMode mode) {
    // A refusal (logind, polkit) is not reported.
    if (const auto& proc = ShellProc())
        proc(mode);
    else
        ShellShutdown(mode);
}

HRESULT TZOLVCoreServiceShutdown::Restart(IZOLVString* params) noexcept {
    return ApiGuard([&]() -> HRESULT {
        core_->RestartApplication(TZOLVStringHelper::GetData(params));
        return S_OK;
    });
}

HRESULT TZOLVCoreServiceShutdown::Shutdown(int32_t flags) noexcept {
    // Flags 18 (0x12) give action 2 with close-program set, hence a power-off countdown; 50 (0x32)
    // skips the countdown and posts both messages; 16 alone has action 0 and posts kPostTerminate.
    const Integer action = flags & kActionMask;
    if (action > 5) return E_INVALIDARG;
    return ApiGuard([&]() -> HRESULT {
        if (action != 0 && !(flags & kFlagNoCountdown)) {
            const bool closeProgram = (flags & kFlagCloseProgram) != 0;
            // Copied into the lambda, because the call below does not wait and this frame may be
            // gone when it runs.
            const TShellShutdownMode mode = ModeOf(action);
            // The countdown belongs to the main thread.
            RunInMainThread(
                [mode, closeProgram] {
                    if (const auto& proc = CountdownProc())
                        proc(mode, closeProgram);
                    else
                        ZOLVShutdownDialogShow(mode, closeProgram);
                },
                false);
            return S_OK;
        }
        TVUXMessageWindow* window = MessageWindow();
        if (!window) return E_UNEXPECTED;
        if (flags & kFlagCloseProgram) window->PostMessage(message_, kPostTerminate, 0);
        if (action != 0) window->PostMessage(message_, kPostAction, static_cast<LPARAM>(action));
        return S_OK;
    });
}

void TZOLVCoreServiceShutdown::Handler(TMessage& message, bool& handled) {
    if (message.Msg != message_) return;
    // Claimed even if the parameters fit neither case below. The range test on LParam matters
    // because ModeOf would turn a stray value into a log-off.
    handled = true;
    if (message.WParam == kPostTerminate)
        TVUXAppUtils::PostTerminate();
    else if (message.WParam == kPostAction && message.LParam >= 1 && message.LParam <= 5)
        Perform(ModeOf(static_cast<Integer>(message.LParam)));
}

namespace {
// Stores a maker during static initialization; the service itself is made when Initialize calls it
// with the core.
const bool kShutdownServiceRegistered =
    (TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService::Shutdown,
                                  [](TZOLVCore* core) {
                                      return ComPtr<IUnknown>(static_cast<IZOLVServiceShutdown*>(
                                          rtl::New<TZOLVCoreServiceShutdown>(core)));
                                  }),
     true);
} // namespace
