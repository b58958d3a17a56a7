/* Integer messages between components: the dispatcher service and the hooks that answer.
 * Identifiers 1..4095 are commands, 4096..8192 properties (Param1 0 reads, 1 writes; Param2
 * points to the value), 8193..65535 events (every hook hears them), 65536 and up names
 * registered with New. A hook changes Result to answer; commands and properties stop at the
 * first answer other than E_NOTIMPL. */
#ifndef ZOLV_API_MESSAGES_H
#define ZOLV_API_MESSAGES_H

#include "apiCore.h"

ZOLV_FORWARD(IZOLVMessageHook)

#define ZOLV_METHODS_IZOLVMessageHook(M, S)                                                                  \
    M(S, void, CoreMessage,                                                                                  \
      (S * This, uint32_t Message, int32_t Param1, void* Param2, ZOLV_REF(HRESULT) Result))
ZOLV_DECLARE_INTERFACE_GUID(IZOLVMessageHook, IUnknown,
                            ZOLV_GUID_INIT(0xFC6FB524, 0xA959, 0x4089, 0xAA, 0x0A, 0xEA, 0x40, 0xAB, 0x73,
                                           0x74, 0xCD))

/* New takes a zero-terminated name and gives 65536 + its place among the names. */
#define ZOLV_METHODS_IZOLVServiceMessageDispatcher(M, S)                                                     \
    M(S, HRESULT, Send, (S * This, uint32_t Message, int32_t Param1, void* Param2))                          \
    M(S, uint32_t, New, (S * This, const char16_t* Name))                                                    \
    M(S, HRESULT, Hook, (S * This, IZOLVMessageHook * Hook))                                                 \
    M(S, HRESULT, Unhook, (S * This, IZOLVMessageHook * Hook))
ZOLV_DECLARE_INTERFACE(IZOLVServiceMessageDispatcher, IUnknown, "SrvMsgDspr",
                       ('S', 'r', 'v', 'M', 's', 'g', 'D', 's', 'p', 'r'))

#ifdef __cplusplus
#include "apiCoreMessages.h"
#endif

#endif /* ZOLV_API_MESSAGES_H */
