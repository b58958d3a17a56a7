/*
 * Asks the core services for the running player and raises an exception when there is none, so
 * callers need no null test.
 */
#include "shared/sound/JEB.Player.Accessibility.h"

#include "platform/rtl/SysUtils.h"
#include "shared/core/ZOLV.Core.h"

TJEBPlayer* SoundOutGetCurrentPlayer() {
    void* obj = nullptr;
    if (Core()->QueryInterface(IJEBPlayerAccessibility::IID, &obj) != S_OK || obj == nullptr)
        throw Exception(u"SoundOutGetCurrentPlayer fails");
    // Attach takes over QueryInterface's reference, released on return.
    ComPtr<IJEBPlayerAccessibility> access =
        ComPtr<IJEBPlayerAccessibility>::Attach(static_cast<IJEBPlayerAccessibility*>(obj));
    TJEBPlayer* player = access->GetPlayer();
    if (player == nullptr) throw Exception(u"SoundOutGetCurrentPlayer fails");
    return player;
}
