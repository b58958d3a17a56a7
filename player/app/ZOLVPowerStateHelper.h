#pragma once
// Keeps the system and the display awake while the player is the active application, when the
// user asked for it ("BlockDesktopLocking"). It hears the application's activation through a
// hook of the main window and asks the platform's thread execution state.
//
// Threading: main thread only (the execution state belongs to the main thread).

#include "platform/win/Messages.h"
#include "runtime/foundation/VUX.Classes.h"

class TZOLVPowerStateHelper : public TObject {
    ZOLV_CLASS(TZOLVPowerStateHelper, TObject)
public:
    // Hooks the application's main window.
    TZOLVPowerStateHelper();
    // Unhooks it; a request still in force is released.
    ~TZOLVPowerStateHelper() override;

    bool ApplicationActive() const { return applicationActive_; }
    bool BlockDesktopLocking() const { return blockDesktopLocking_; }
    void SetBlockDesktopLocking(bool value);
    // Whether the keep-awake request is in force.
    bool Applied() const { return applied_; }

private:
    // Never reports a message as handled.
    bool MainWindowHook(TMessage& message);
    void Update();

    bool applicationActive_ = false;
    bool blockDesktopLocking_ = false;
    bool applied_ = false;
};

// Made on first use; freed when the program's units finalize.
TZOLVPowerStateHelper* PowerStateHelper();
