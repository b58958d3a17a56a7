/* A service the test plug-ins register with the core, so that the host can hand them objects. */
#ifndef ZOLV_TEST_EXCHANGE_H
#define ZOLV_TEST_EXCHANGE_H

#include "zolv/api.h"

/* Properties of the list Describe reads: 1 a count (32-bit), 2 a factor (float), 3 non-zero
 * makes the C++ plug-in raise inside the call; property 0 holds a string. Describe answers
 * "<plug-in>:<text>:<count>" and writes back count * 2 into 1 and a new string into 0. */
#define ZOLV_METHODS_IZOLVTestExchange(M, S)                                                                 \
    M(S, HRESULT, Describe, (S * This, IZOLVPropertyList * List, IZOLVString * *Reply))                      \
    M(S, int32_t, LiveObjects, (S * This))
ZOLV_DECLARE_INTERFACE(IZOLVTestExchange, IUnknown, "TestExchange",
                       ('T', 'e', 's', 't', 'E', 'x', 'c', 'h', 'a', 'n', 'g', 'e'))

#endif
