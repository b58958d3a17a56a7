/* The plug-in object and the library's one export:
 *     HRESULT ZOLVPluginGetHeader(IZOLVPlugin** Header);
 * InfoGet texts stay valid as long as the plug-in object. */
#ifndef ZOLV_API_PLUGIN_H
#define ZOLV_API_PLUGIN_H

#include "apiCore.h"

ZOLV_FORWARD(IZOLVPlugin)

/* InfoGet indices. */
#define ZOLV_PLUGIN_INFO_NAME 0
#define ZOLV_PLUGIN_INFO_AUTHOR 1
#define ZOLV_PLUGIN_INFO_DESCRIPTION 2
#define ZOLV_PLUGIN_INFO_FULL_DESCRIPTION 3
/* Category flags. */
#define ZOLV_PLUGIN_CATEGORY_ADDON 1
#define ZOLV_PLUGIN_CATEGORY_DECODER 2
#define ZOLV_PLUGIN_CATEGORY_VISUALIZATION 4
#define ZOLV_PLUGIN_CATEGORY_DSP 8
/* SystemNotification identifiers. */
#define ZOLV_NOTIFICATION_SERVICE_REGISTERED 1
#define ZOLV_NOTIFICATION_SERVICE_UNREGISTERED 2
#define ZOLV_NOTIFICATION_EXTENSION_UNREGISTERED 3

#define ZOLV_METHODS_IZOLVPlugin(M, S)                                                                       \
    M(S, const char16_t*, InfoGet, (S * This, int32_t Index))                                                \
    M(S, int32_t, GetCategories, (S * This))                                                                 \
    M(S, HRESULT, Initialize, (S * This, IZOLVCore * Core))                                                  \
    M(S, void, Finalize, (S * This))                                                                         \
    M(S, void, SystemNotification, (S * This, int32_t ID, IUnknown * Data))
ZOLV_DECLARE_INTERFACE_NO_IID(IZOLVPlugin, IUnknown)

#define ZOLV_METHODS_IZOLVExternalSettingsDialog(M, S)                                                       \
    M(S, HRESULT, ShowDialog, (S * This, uintptr_t ParentWindow))
ZOLV_DECLARE_INTERFACE(IZOLVExternalSettingsDialog, IUnknown, "ExtrnOptDlg",
                       ('E', 'x', 't', 'r', 'n', 'O', 'p', 't', 'D', 'l', 'g'))

typedef HRESULT (*ZOLVPluginGetHeaderProc)(IZOLVPlugin** Header);
#define ZOLV_PLUGIN_HEADER_EXPORT "ZOLVPluginGetHeader"

/* The optional second export, in place of the version information that ELF libraries cannot
 * carry: the library's company (the host shows it as the author) and its description, both
 * zero-terminated UTF-16 texts that live as long as the library. A library writes
 *     ZOLV_PLUGIN_FILE_DETAILS(u"Company", u"What it does")
 * once at file level. */
typedef HRESULT (*ZOLVPluginGetFileDetailsProc)(const char16_t** Company, const char16_t** Description);
#define ZOLV_PLUGIN_FILE_DETAILS_EXPORT "ZOLVPluginGetFileDetails"
#define ZOLV_PLUGIN_FILE_DETAILS(company, description)                                                       \
    ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetFileDetails(const char16_t** Company,                            \
                                                        const char16_t** Description) {                      \
        if (!Company || !Description) return E_POINTER;                                                      \
        *Company = company;                                                                                  \
        *Description = description;                                                                          \
        return S_OK;                                                                                         \
    }

#endif /* ZOLV_API_PLUGIN_H */
