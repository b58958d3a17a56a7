/* A service the player test plug-in registers with the core: the host asks it to drive the
 * player through the player service only, and reads what the plug-in heard of the player's
 * broadcasts. */
#ifndef ZOLV_TEST_PLAYERPROBE_H
#define ZOLV_TEST_PLAYERPROBE_H

#include "zolv/api.h"

/* Command: 1 play the file (Play4 with flags 5), 2 pause, 3 resume, 4 stop, 5 next, 6 seek to
 * Value seconds, 7 set the volume to Value, 8 stop after the track. Journal: what the plug-in's
 * message hook heard, one line each: "state <n>" (8198), "tick" (8208), "prop <id> <value>"
 * (8199, the value an integer or a float with three decimals), "start <file>" (8195), "finish
 * <flags>" (8197). Query: "<state> <position> <duration> <volume> <mute> <file>" read through
 * the service. */
#define ZOLV_METHODS_IZOLVTestPlayerProbe(M, S)                                                              \
    M(S, HRESULT, Command, (S * This, int32_t Code, IZOLVString * FileName, double Value))                   \
    M(S, HRESULT, Journal, (S * This, IZOLVString * *Text))                                                  \
    M(S, HRESULT, Query, (S * This, IZOLVString * *Text))
ZOLV_DECLARE_INTERFACE(IZOLVTestPlayerProbe, IUnknown, "TestPlrProbe",
                       ('T', 'e', 's', 't', 'P', 'l', 'r', 'P', 'r', 'o', 'b', 'e'))

#endif
