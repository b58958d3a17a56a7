/* An add-on of the 3100 API with a hand-written vtable. It notes what the host hands it; its
 * flags (bit 0: a settings dialog) are the state's, so a test can change them. With
 * FIXTURE_QUERY_ZERO the entry answers false. */
#include "player/legacy/apiAddons.h"

#include <stddef.h>

#define EXPORT __attribute__((visibility("default")))

/* The counters rise by one per call, while parent and core hold only the argument of the latest
   call. */
typedef struct TAddonFixtureState {
    int32_t initializes, finalizes, settings;
    int32_t flags;
    uintptr_t parent;
    IZOLVCoreUnit* core;
    int32_t refs;
} TAddonFixtureState;

/* Static storage starts as zeros, so the add-on reports no settings dialog until a test sets bit 0
   of flags through the pointer from AddonFixtureState. */
static TAddonFixtureState state;

EXPORT TAddonFixtureState* AddonFixtureState(void) {
    return &state;
}

/* Refuses each interface id with E_NOINTERFACE and clears the out pointer; the reference count
   stays as it was. */
static HRESULT QueryInterface(IZOLVAddonPlugin* self, const TGUID* iid, void** obj) {
    (void)self;
    (void)iid;
    *obj = NULL;
    return (HRESULT)0x80004002u;
}
/* The count is only a record: the object is static, so Release frees nothing when it reaches zero. */
static int32_t AddRef(IZOLVAddonPlugin* self) {
    (void)self;
    return ++state.refs;
}
static int32_t Release(IZOLVAddonPlugin* self) {
    (void)self;
    return --state.refs;
}
static const char16_t* GetAuthor(IZOLVAddonPlugin* self) {
    (void)self;
    return u"Fixture author";
}
static const char16_t* GetDescription(IZOLVAddonPlugin* self) {
    (void)self;
    return u"An add-on that notes what it gets";
}
static const char16_t* GetName(IZOLVAddonPlugin* self) {
    (void)self;
    return u"Fixture add-on";
}
static int32_t GetFlags(IZOLVAddonPlugin* self) {
    (void)self;
    return state.flags;
}
static HRESULT Initialize(IZOLVAddonPlugin* self, IZOLVCoreUnit* core) {
    (void)self;
    ++state.initializes;
    /* Kept as a plain pointer with no reference taken here, so it says nothing about whether the
       core is still alive. */
    state.core = core;
    return (HRESULT)0x80004005u; /* not looked at */
}
static HRESULT Finalize(IZOLVAddonPlugin* self) {
    (void)self;
    ++state.finalizes;
    return 0;
}
static HRESULT ShowSettings(IZOLVAddonPlugin* self, uintptr_t parent) {
    (void)self;
    ++state.settings;
    state.parent = parent;
    return 0;
}

/* The initializer is positional, so the order must match the slots of IZOLVAddonPluginVtbl. */
static const IZOLVAddonPluginVtbl vtable = {QueryInterface, AddRef,   Release,    GetAuthor, GetDescription,
                                            GetName,        GetFlags, Initialize, Finalize,  ShowSettings};
static IZOLVAddonPlugin addon = {&vtable};

EXPORT int32_t ZOLV_QueryAddon3(IZOLVAddonPlugin** header) {
#ifdef FIXTURE_QUERY_ZERO
    *header = NULL;
    return 0;
#else
    /* Counts the reference handed to the caller: refs goes from 0 to 1 on the first query, and a
       matching Release brings it back to 0. */
    AddRef(&addon);
    *header = &addon;
    return -1;
#endif
}
