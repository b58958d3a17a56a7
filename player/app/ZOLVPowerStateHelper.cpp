/*
 * Combines a user setting with the application's activation and turns the result into a thread
 * execution state. The window hook and the setter each store their half and call Update, which
 * calls the platform just when the combined answer changes.
 */
#include "player/app/ZOLVPowerStateHelper.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Power.h"

#include <memory>

ZOLV_CLASS_IMPL(TZOLVPowerStateHelper)

namespace {
std::unique_ptr<TZOLVPowerStateHelper>& PowerStateHelperSlot() {
    static std::unique_ptr<TZOLVPowerStateHelper> instance;
    return instance;
}
} // namespace

TZOLVPowerStateHelper* PowerStateHelper() {
    if (!PowerStateHelperSlot()) PowerStateHelperSlot() = std::make_unique<TZOLVPowerStateHelper>();
    return PowerStateHelperSlot().get();
}

TZOLVPowerStateHelper::TZOLVPowerStateHelper() {
    Application->HookMainWindow(TWindowHook(this, &TZOLVPowerStateHelper::MainWindowHook));
}

TZOLVPowerStateHelper::~TZOLVPowerStateHelper() {
    // Built from the same object and method as in the constructor, so that it names the same hook.
    Application->UnhookMainWindow(TWindowHook(this, &TZOLVPowerStateHelper::MainWindowHook));
    if (applied_) SetThreadExecutionState(ES_CONTINUOUS);
}

bool TZOLVPowerStateHelper::MainWindowHook(TMessage& message) {
    if (message.Msg == WM_ACTIVATEAPP) {
        applicationActive_ = message.WParam != 0;
        Update();
    }
    return false;
}

void TZOLVPowerStateHelper::SetBlockDesktopLocking(bool value) {
    blockDesktopLocking_ = value;
    // Until the first WM_ACTIVATEAPP the application counts as inactive, so a setting loaded at
    // start-up waits for that message.
    Update();
}

void TZOLVPowerStateHelper::Update() {
    const bool wanted = blockDesktopLocking_ && applicationActive_;
    if (wanted == applied_) return;
    applied_ = wanted;
    // ES_CONTINUOUS makes the state last until the next call; passed alone it drops the display
    // and system requests.
    SetThreadExecutionState(wanted ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED
                                   : ES_CONTINUOUS);
}

namespace {
void Finalize() {
    PowerStateHelperSlot().reset();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV3", 900, "ZOLVPowerStateHelper", nullptr, &Finalize);
