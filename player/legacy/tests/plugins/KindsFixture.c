/* A library that only exports entries, for the choice of its plug-in kind: each FIXTURE_*
 * definition adds one export. No entry does anything. */
#include <stddef.h>
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef FIXTURE_NATIVE
EXPORT int32_t ZOLVPluginGetHeader(void** header) {
    *header = NULL;
    return (int32_t)0x80004005u;
}
#endif
#ifdef FIXTURE_DSP_VERSION
static const int32_t dspHeader[4] = {FIXTURE_DSP_VERSION, 0, 0, 0};
EXPORT const void* winampDSPGetHeader2(void) {
    return dspHeader;
}
#endif
#ifdef FIXTURE_WINAMP_GENERAL
EXPORT void* winampGetGeneralPurposePlugin(void) {
    return NULL;
}
#endif
#ifdef FIXTURE_ADDON_2500
EXPORT void* ZOLV_QueryAddon(void) {
    return NULL;
}
#endif
#ifdef FIXTURE_ADDON_2600
EXPORT void* ZOLV_QueryAddonEx(void) {
    return NULL;
}
#endif
#ifdef FIXTURE_ADDON_3000
EXPORT void* ZOLV_QueryAddonEx3(void) {
    return NULL;
}
#endif
#ifdef FIXTURE_ADDON_3100
EXPORT void* ZOLV_QueryAddon3(void) {
    return NULL;
}
#endif
#ifdef FIXTURE_SONIQUE
EXPORT void* QueryModule(void) {
    return NULL;
}
#endif
#ifdef FIXTURE_SONIQUE_CXX
/* The name a C++ compiler gives "UltraVisInfo* QueryModule()". */
EXPORT void* QueryModuleCxx(void) __asm__("_Z11QueryModulev");
void* QueryModuleCxx(void) {
    return NULL;
}
#endif
#ifdef FIXTURE_VISUAL_2
EXPORT void ZOLV_QueryVisual(void** module) {
    *module = NULL;
}
#endif
#ifdef FIXTURE_VISUAL_3
EXPORT int32_t ZOLV_QueryVisual3(void** module) {
    *module = NULL;
    return 0;
}
#endif

EXPORT int KindsFixtureLoaded(void) {
    return 1;
}
