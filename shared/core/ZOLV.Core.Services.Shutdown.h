#pragma once
// The shut-down service: restarting the program and the computer's shut-down actions, posted to
// the main thread so that plug-ins may ask from any thread; actions go through the shell's
// logind calls, after the countdown unless asked not to.
//
// Threading story: Restart and Shutdown may be called from any thread; the posted requests and
// the countdown run in the main thread.

#include "runtime/foundation/VUX.Shell.h"
#include "shared/core/ZOLV.Core.h"

#include <functional>

// Restart of the program and shut-down actions of the computer. Actions 1 hibernate, 2 power
// off, 3 sleep, 4 restart, 5 log off; flag 16 also closes the program, 32 acts without the
// countdown.
class TZOLVCoreServiceShutdown : public TInterfacedObject, public IZOLVServiceShutdown {
    ZOLV_CLASS(TZOLVCoreServiceShutdown, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceShutdown)
public:
    // Joins the message window (in the main thread).
    explicit TZOLVCoreServiceShutdown(TZOLVCore* core);
    ~TZOLVCoreServiceShutdown() override;

    HRESULT Restart(IZOLVString* params) noexcept override;
    HRESULT Shutdown(int32_t flags) noexcept override;

    UINT Message() const { return message_; }

    // How an action reaches the system (the shell's logind calls unless a test installs
    // another); how the countdown is shown (the countdown of ZOLVShutdownDialog unless
    // replaced). Both return the previous one.
    using TShellProc = std::function<void(TShellShutdownMode mode)>;
    using TCountdownProc = std::function<void(TShellShutdownMode mode, bool closeProgram)>;
    static TShellProc SetShellProc(TShellProc proc);
    static TCountdownProc SetCountdownProc(TCountdownProc proc);
    // Asks the system for the action (what a posted request and the countdown end in).
    static void Perform(TShellShutdownMode mode);

private:
    void Handler(TMessage& message, bool& handled);

    TZOLVCore* core_;
    UINT message_ = 0;
};
