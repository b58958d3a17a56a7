/* A plug-in in plain C with hand-written vtables: registers an exchange service with the core
 * and answers through string objects made by the core's factory. */
#include "TestExchange.h"

#include <stdlib.h>
#include <string.h>

/* Registers an exchange service with the host's core and answers its calls with strings the core
   creates. ZOLVPluginGetHeader hands out the plug-in object, whose PluginInitialize stores the
   core here and registers an Exchange; ExchangeDescribe then builds its strings through that core.
   NewString uses the pointer unchecked, so Describe may run only between PluginInitialize and
   PluginFinalize, which releases the core and clears it. Each object starts with its interface
   struct, so an interface pointer casts straight to the object that holds the reference count. */
static IZOLVCore* core;
/* Plug-in and exchange objects together: raised after each successful calloc, lowered where
   Release frees. */
static int32_t liveObjects;

/* --- The exchange service ------------------------------------------------------------------ */

typedef struct Exchange {
    IZOLVTestExchange base;
    int32_t refs;
} Exchange;

static int SameGuid(const TGUID* a, const TGUID* b) {
    /* A bytewise compare works because the fields of TGUID fill its sixteen bytes without padding. */
    return memcmp(a, b, sizeof(TGUID)) == 0;
}

static HRESULT ExchangeQueryInterface(IZOLVTestExchange* This, const TGUID* iid, void** obj) {
    if (!obj) return E_POINTER;
    *obj = NULL;
    if (!SameGuid(iid, &IID_IUnknown) && !SameGuid(iid, &IID_IZOLVTestExchange)) return E_NOINTERFACE;
    *obj = This;
    /* The pointer handed out carries its own reference, which the caller must release. */
    This->lpVtbl->AddRef(This);
    return S_OK;
}

static int32_t ExchangeAddRef(IZOLVTestExchange* This) {
    return ++((Exchange*)This)->refs;
}

static int32_t ExchangeRelease(IZOLVTestExchange* This) {
    Exchange* self = (Exchange*)This;
    /* The new count is kept in a local because self can no longer be read once it is freed. */
    int32_t refs = --self->refs;
    if (refs == 0) {
        free(self);
        --liveObjects;
    }
    return refs;
}

/* Returns a string holding one reference the caller must release, or NULL when the core cannot
   create it. */
static IZOLVString* NewString(const char16_t* text) {
    IZOLVString* s = NULL;
    if (FAILED(core->lpVtbl->CreateObject(core, &IID_IZOLVString, (void**)&s))) return NULL;
    s->lpVtbl->SetData(s, text, -1);
    return s;
}

static void AppendNumber(IZOLVString* s, int32_t n) {
    char16_t digits[16];
    int count = 0;
    /* Widening to 64 bits before negating keeps the smallest value valid: -2147483648 becomes
       2147483648, which fits uint32_t. */
    uint32_t v = n < 0 ? (uint32_t)(-(int64_t)n) : (uint32_t)n;
    /* Digits fill the buffer from its end, and the loop runs once even for 0. For -42 it stores 2
       at index 15 and 4 at 14, the sign goes to 13, and three characters are added from index 13.
       The longest number takes 11 of the 16 places. */
    do {
        digits[15 - count++] = (char16_t)(u'0' + v % 10);
        v /= 10;
    } while (v);
    if (n < 0) digits[15 - count++] = u'-';
    s->lpVtbl->Add2(s, digits + 16 - count, count);
}

static HRESULT ExchangeDescribe(IZOLVTestExchange* This, IZOLVPropertyList* list, IZOLVString** reply) {
    IZOLVString* text = NULL;
    IZOLVString* answer;
    IZOLVString* back;
    int32_t count = 0;
    (void)This;
    if (!reply) return E_POINTER;
    *reply = NULL;
    if (!list) return E_INVALIDARG;
    /* Both properties are read before the writes below replace them. The result codes are ignored,
       so count stays 0 and text stays NULL if the list writes nothing. */
    list->lpVtbl->GetValueAsInt32(list, 1, &count);
    list->lpVtbl->GetValueAsObject(list, 0, &IID_IZOLVString, (void**)&text);

    answer = NewString(u"C:");
    if (!answer) {
        /* The string read from the list is a reference of this function and has to be dropped on
           this path too. */
        if (text) text->lpVtbl->Release(text);
        return E_UNEXPECTED;
    }
    if (text) {
        answer->lpVtbl->Add(answer, text);
        text->lpVtbl->Release(text);
    }
    answer->lpVtbl->Add2(answer, u":", 1);
    /* With text "ab" and count 21 the answer is now "C:ab:21", and 42 goes back into property 1. */
    AppendNumber(answer, count);

    list->lpVtbl->SetValueAsInt32(list, 1, count * 2);
    back = NewString(u"from C");
    /* A failure to make this second string is not reported: property 0 keeps its old value and the
       answer is still delivered. */
    if (back) {
        list->lpVtbl->SetValueAsObject(list, 0, (IUnknown*)back);
        back->lpVtbl->Release(back);
    }
    *reply = answer;
    return S_OK;
}

static int32_t ExchangeLiveObjects(IZOLVTestExchange* This) {
    (void)This;
    return liveObjects;
}

/* The initialisers are positional: IUnknown's three methods first, then the service's own in the
   order TestExchange.h lists them. */
static const IZOLVTestExchangeVtbl exchangeVtbl = {
    ExchangeQueryInterface, ExchangeAddRef, ExchangeRelease, ExchangeDescribe, ExchangeLiveObjects,
};

/* --- The plug-in object -------------------------------------------------------------------- */

typedef struct Plugin {
    IZOLVPlugin base;
    int32_t refs;
} Plugin;

static HRESULT PluginQueryInterface(IZOLVPlugin* This, const TGUID* iid, void** obj) {
    if (!obj) return E_POINTER;
    *obj = NULL;
    /* Only IUnknown is answered; a query for any other identifier fails with obj set to NULL. */
    if (!SameGuid(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *obj = This;
    This->lpVtbl->AddRef(This);
    return S_OK;
}

static int32_t PluginAddRef(IZOLVPlugin* This) {
    return ++((Plugin*)This)->refs;
}

static int32_t PluginRelease(IZOLVPlugin* This) {
    Plugin* self = (Plugin*)This;
    int32_t refs = --self->refs;
    if (refs == 0) {
        free(self);
        --liveObjects;
    }
    return refs;
}

/* The texts are literals, so they outlive the object and the caller frees nothing. An unknown
   index gives an empty text, not NULL. */
static const char16_t* PluginInfoGet(IZOLVPlugin* This, int32_t index) {
    (void)This;
    switch (index) {
    case ZOLV_PLUGIN_INFO_NAME:
        return u"C test plug-in";
    case ZOLV_PLUGIN_INFO_AUTHOR:
        return u"ZOLV3";
    default:
        return u"";
    }
}

static int32_t PluginGetCategories(IZOLVPlugin* This) {
    (void)This;
    return ZOLV_PLUGIN_CATEGORY_ADDON;
}

static HRESULT PluginInitialize(IZOLVPlugin* This, IZOLVCore* host) {
    Exchange* exchange;
    HRESULT hr;
    (void)This;
    if (!host) return E_INVALIDARG;
    exchange = (Exchange*)calloc(1, sizeof(Exchange));
    if (!exchange) return E_OUTOFMEMORY;
    ++liveObjects;
    exchange->base.lpVtbl = &exchangeVtbl;
    core = host;
    core->lpVtbl->AddRef(core);
    /* calloc leaves the count at 0, so this reference keeps the exchange alive while the core
       takes and drops its own. The Release after registration frees the object if the core kept
       none. */
    exchange->base.lpVtbl->AddRef(&exchange->base);
    hr = core->lpVtbl->RegisterService(core, (IUnknown*)&exchange->base);
    exchange->base.lpVtbl->Release(&exchange->base);
    return hr;
}

static void PluginFinalize(IZOLVPlugin* This) {
    (void)This;
    if (core) core->lpVtbl->Release(core);
    core = NULL;
}

static void PluginSystemNotification(IZOLVPlugin* This, int32_t id, IUnknown* data) {
    (void)This;
    (void)id;
    (void)data;
}

static const IZOLVPluginVtbl pluginVtbl = {
    PluginQueryInterface, PluginAddRef,     PluginRelease,  PluginInfoGet,
    PluginGetCategories,  PluginInitialize, PluginFinalize, PluginSystemNotification,
};

ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    Plugin* plugin;
    if (!header) return E_POINTER;
    *header = NULL;
    plugin = (Plugin*)calloc(1, sizeof(Plugin));
    if (!plugin) return E_OUTOFMEMORY;
    ++liveObjects;
    plugin->base.lpVtbl = &pluginVtbl;
    /* The one reference belongs to the caller, whose last Release frees the object. */
    plugin->refs = 1;
    *header = &plugin->base;
    return S_OK;
}
