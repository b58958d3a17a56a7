/* A visualization module of the second (default) or third API (FIXTURE_V3) with a hand-written
 * vtable; it records every call in its state. The second API's library exports both queries and
 * answers false to "ZOLV_QueryVisualEx", so the module comes from "ZOLV_QueryVisual".
 * FIXTURE_QUERY_FALSE: the third API's query answers false. */
#include "player/legacy/tests/plugins/LegacyFixture.h"

#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* FixturePaint.cpp */
void LegacyFixturePaint(void* dc, int32_t width, int32_t height, uint32_t rgb);

static TLegacyFixtureState state;
/* Kept outside the shared state, so a test cannot read it through LegacyFixtureState. */
static int32_t refs;

EXPORT TLegacyFixtureState* LegacyFixtureState(void) {
    return &state;
}

#ifdef FIXTURE_V3
/* These aliases let one set of functions serve both APIs; only Start and the exported queries
   differ between the builds. */
typedef IZOLVVisualModule3 TModule;
typedef IZOLVVisualModule3Vtbl TModuleVtbl;
#define FIXTURE_NAME u"Legacy V3"
#define FIXTURE_COLOR 0x2060E0u
#else
typedef IZOLVVisualModule2 TModule;
typedef IZOLVVisualModule2Vtbl TModuleVtbl;
#define FIXTURE_NAME u"Legacy V2"
#define FIXTURE_COLOR 0x20C040u
#endif

static HRESULT QueryInterface(TModule* self, const TGUID* iid, void** obj) {
    (void)self;
    (void)iid;
    *obj = NULL;
    return (HRESULT)0x80004002u;
}
static int32_t AddRef(TModule* self) {
    (void)self;
    return ++refs;
}
static int32_t Release(TModule* self) {
    (void)self;
    return --refs;
}
static const char16_t* GetAuthor(TModule* self) {
    (void)self;
    return u"Fixture author";
}
static const char16_t* GetName(TModule* self) {
    (void)self;
    return FIXTURE_NAME;
}
static const char16_t* GetDescription(TModule* self) {
    (void)self;
    return u"Records what it receives";
}
static int32_t GetFlags(TModule* self) {
    (void)self;
    return state.flags;
}
#ifdef FIXTURE_V3
/* The third API passes the core here; it is stored without taking a reference. */
static void Start(TModule* self, IZOLVCoreUnit* core) {
    (void)self;
    state.core = core;
    ++state.starts;
}
#else
/* No core arrives in the second API, so state.core stays null in this build. */
static void Start(TModule* self) {
    (void)self;
    ++state.starts;
}
#endif
static void Stop(TModule* self) {
    (void)self;
    ++state.stops;
}
static void Click(TModule* self, int32_t x, int32_t y) {
    (void)self;
    ++state.clicks;
    state.clickX = x;
    state.clickY = y;
}
/* Copies the data record, so a test can read it after the call, but keeps only the handle value of
   dc. The fill uses the size from the last Resize; before the first one both sides are 0 and
   LegacyFixturePaint returns without drawing. */
static void Render(TModule* self, void* dc, const TZOLVLegacyVisualData* data) {
    (void)self;
    ++state.renders;
    state.dc = dc;
    memcpy(&state.data, data, sizeof state.data);
    LegacyFixturePaint(dc, state.width, state.height, FIXTURE_COLOR);
}
static void Resize(TModule* self, int32_t width, int32_t height) {
    (void)self;
    ++state.resizes;
    state.width = width;
    state.height = height;
}

/* Positional like the struct it fills: a function moved here would be called through the wrong
   slot. */
static const TModuleVtbl vtable = {QueryInterface, AddRef, Release, GetAuthor, GetName, GetDescription,
                                   GetFlags,       Start,  Stop,    Click,     Render,  Resize};
static TModule module = {&vtable};

#ifdef FIXTURE_V3
/* The reference is counted and the module handed out in both builds. With FIXTURE_QUERY_FALSE only
   the return value says no, so the caller gets a valid pointer together with a false answer. */
EXPORT int32_t ZOLV_QueryVisual3(TModule** out) {
    AddRef(&module);
    *out = &module;
#ifdef FIXTURE_QUERY_FALSE
    return 0;
#else
    return -1;
#endif
}
#else
/* Takes no reference and clears the pointer, so refusing here leaves the count for
   ZOLV_QueryVisual untouched. */
EXPORT uint8_t ZOLV_QueryVisualEx(TModule** out) {
    *out = NULL;
    return 0;
}
/* With no return value, the pointer written to out is the whole answer. */
EXPORT void ZOLV_QueryVisual(TModule** out) {
    AddRef(&module);
    *out = &module;
}
#endif
