/* Localized texts of the current language file. Main thread only. */
#ifndef ZOLV_API_MUI_H
#define ZOLV_API_MUI_H

#include "apiObjects.h"

/* KeyPath is "Section\Key"; Part -1 is the whole text, 0.. a piece cut at '|'. */
#define ZOLV_METHODS_IZOLVServiceMUI(M, S)                                                                   \
    M(S, HRESULT, GetName, (S * This, IZOLVString * *Name))                                                  \
    M(S, HRESULT, GetValue, (S * This, IZOLVString * KeyPath, IZOLVString * *Value))                         \
    M(S, HRESULT, GetValuePart, (S * This, IZOLVString * KeyPath, int32_t Part, IZOLVString * *Value))
ZOLV_DECLARE_INTERFACE(IZOLVServiceMUI, IUnknown, "SrvMUI", ('S', 'r', 'v', 'M', 'U', 'I'))

#endif /* ZOLV_API_MUI_H */
