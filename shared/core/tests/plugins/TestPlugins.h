/* What the plug-in manager's test plug-ins and the host test share: a journal the host
 * registers (the plug-ins write what happens to them), a service each plug-in registers, and
 * the identifier of an extendable service the host registers. */
#ifndef ZOLV_CORE_TEST_PLUGINS_H
#define ZOLV_CORE_TEST_PLUGINS_H

#include "zolv/api.h"

#define ZOLV_METHODS_IZOLVTestJournal(M, S) M(S, void, Log, (S * This, const char16_t* Line))
ZOLV_DECLARE_INTERFACE(IZOLVTestJournal, IUnknown, "TestJournal",
                       ('T', 'e', 's', 't', 'J', 'o', 'u', 'r', 'n', 'a', 'l'))

/* Registered by a plug-in as its service; Name gives the plug-in's name. */
#define ZOLV_METHODS_IZOLVTestProbe(M, S) M(S, const char16_t*, Name, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVTestProbe, IUnknown, "TestProbe", ('T', 'e', 's', 't', 'P', 'r', 'o', 'b', 'e'))

/* The host's extendable service; plug-ins register an IZOLVTestProbe with it. */
ZOLV_DECLARE_IID(IZOLVTestExtHost, "TestExtHost", ('T', 'e', 's', 't', 'E', 'x', 't', 'H', 'o', 's', 't'))

/* Modes of ManagerPlugin.cpp. */
#define ZOLV_TEST_MODE_GOOD 1
#define ZOLV_TEST_MODE_INIT_FAILS 2
#define ZOLV_TEST_MODE_THROWS 3
#define ZOLV_TEST_MODE_NOTIFY_THROWS 4
#define ZOLV_TEST_MODE_NO_EXPORT 5

#endif
