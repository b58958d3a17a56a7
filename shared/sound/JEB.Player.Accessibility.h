#pragma once
// How the sound engine's option pages reach the running player: the player program offers
// IJEBPlayerAccessibility among its core services.
//
// Threading: main thread (the player is a main-thread object).

#include "platform/rtl/Interfaces.h"

class TJEBPlayer;

struct IJEBPlayerAccessibility : IUnknown {
    ZOLV_INTERFACE(IJEBPlayerAccessibility, "{2776B643-CEDB-422E-9D2A-16F4226FF220}")
    virtual TJEBPlayer* GetPlayer() = 0;

protected:
    ~IJEBPlayerAccessibility() = default;
};

// The player of the service that offers it; raises "SoundOutGetCurrentPlayer fails" when no
// service does.
TJEBPlayer* SoundOutGetCurrentPlayer();
