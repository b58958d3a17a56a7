/*
 * Keeps one shared hook set and answers layered drawing from its hook, else from the window
 * backend's compositor setting.
 */
#include "shared/skins/base/RUK.FormsHooks.h"

#include "platform/win/WindowBackend.h"

TRUKFormsHooks& rukFormsHooks() {
    static TRUKFormsHooks hooks;
    return hooks;
}

bool rukLayeredDrawing() {
    const TRUKFormsHooks& hooks = rukFormsHooks();
    if (hooks.LayeredDrawing) return hooks.LayeredDrawing();
    auto backend = win::GetWindowBackend();
    return backend && backend->Settings().compositor;
}
