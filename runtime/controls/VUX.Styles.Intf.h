#pragma once
// What windows need of the style system without its drawing layer (whose names clash with the
// class library's pictures): the change listener and the global source's listener list.

#include "platform/rtl/Interfaces.h"
#include "platform/vcl/Colors.h"

struct IVUXSkinDataListener : IUnknown {
    ZOLV_INTERFACE(IVUXSkinDataListener, "{A3F29D84-6C1B-4E57-8B0D-2F4C9E7A1B36}")
    virtual void SkinDataChanged() = 0;
};

// Creates the global source when needed.
void acGlobalSourceAddListener(IVUXSkinDataListener* listener);
// Never creates the global source; false when there is none.
bool acGlobalSourceRemoveListener(IVUXSkinDataListener* listener);
// ColorContent1 of the global source's content style: the background of forms.
TColor acGlobalSourceContentColor();
