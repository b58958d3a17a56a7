/* A service the services test plug-in registers with the core: the host asks it to run one call
 * of the playlist manager, play queue or skins manager services at a time, as outside plug-ins
 * call them, and reads back the result and what its playlist-manager listener heard. */
#ifndef ZOLV_TEST_SERVICESPROBE_H
#define ZOLV_TEST_SERVICESPROBE_H

#include "zolv/api.h"

/* Run: Code picks the call (ServicesPlugin.cpp lists them), Arg, A and B are its arguments, Out
 * the text result; the call's HRESULT is the result. Journal: "created <name>", "closed <name>",
 * "active <name>" lines of the listener. */
#define ZOLV_METHODS_IZOLVTestServicesProbe(M, S)                                                            \
    M(S, HRESULT, Run,                                                                                       \
      (S * This, int32_t Code, IZOLVString * Arg, int32_t A, int32_t B, IZOLVString * *Out))                 \
    M(S, HRESULT, Journal, (S * This, IZOLVString * *Text))
ZOLV_DECLARE_INTERFACE(IZOLVTestServicesProbe, IUnknown, "TestSrvProbe",
                       ('T', 'e', 's', 't', 'S', 'r', 'v', 'P', 'r', 'o', 'b', 'e'))

#endif
