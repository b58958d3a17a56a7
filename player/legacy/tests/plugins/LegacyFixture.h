/* What the legacy test plug-ins record of the host's calls, read by the tests through the
 * export "LegacyFixtureState". C and C++. */
#ifndef LEGACY_FIXTURE_H
#define LEGACY_FIXTURE_H

#include "player/legacy/apiLegacy.h"

typedef struct TLegacyFixtureState {
    int32_t starts, stops, renders, resizes, clicks;
    int32_t clickX, clickY, clickButtons;
    int32_t width, height;
    /* What the module answers for its data flags (second and third API). */
    int32_t flags;
    /* Inside the last render: the x87 control word and MXCSR. */
    uint16_t controlWord;
    uint32_t mxcsr;
    void* dc;
    IZOLVCoreUnit* core;
    TZOLVLegacyVisualData data;
    TSoniqueVisData sonique;
    /* The first 256 bytes of the picture as the last render found them. */
    uint8_t pixels[256];
} TLegacyFixtureState;

typedef TLegacyFixtureState* (*TLegacyFixtureStateProc)(void);

#endif
