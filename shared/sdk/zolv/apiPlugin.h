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

#define ZOLV_METHODS_IZOLVPlugin(M, S)                                                                \
    M(S, const char16_t*, InfoGet, (S * This, int32_t Index))                                       \
    M(S, int32_t, GetCategories, (S * This))                                                        \
    M(S, HRESULT, Initialize, (S * This, IZOLVCore * Core))                                         \
    M(S, void, Finalize, (S * This))                                                                \
    M(S, void, SystemNotification, (S * This, int32_t ID, IUnknown * Data))
ZOLV_DECLARE_INTERFACE_NO_IID(IZOLVPlugin, IUnknown)

#define ZOLV_METHODS_IZOLVExternalSettingsDialog(M, S)                                                \
    M(S, HRESULT, ShowDialog, (S * This, uintptr_t ParentWindow))
ZOLV_DECLARE_INTERFACE(IZOLVExternalSettingsDialog, IUnknown, "ExtrnOptDlg",
                       ('E', 'x', 't', 'r', 'n', 'O', 'p', 't', 'D', 'l', 'g'))

typedef HRESULT (*ZOLVPluginGetHeaderProc)(IZOLVPlugin** Header);
#define ZOLV_PLUGIN_HEADER_EXPORT "ZOLVPluginGetHeader"

#endif /* ZOLV_API_PLUGIN_H */
