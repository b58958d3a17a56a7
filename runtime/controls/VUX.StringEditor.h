#pragma once
// The multi-line string editor of the style designer: a memo with OK and Cancel, and nothing
// more than the form. Nothing of the running system opens it. The form is built in code.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Forms.h"

class TVUXButton;
class TVUXMemo;

class TVUXStringEditorDialog : public TVUXForm {
    ZOLV_CLASS(TVUXStringEditorDialog, TVUXForm)
public:
    explicit TVUXStringEditorDialog(TComponent* owner);

    TVUXMemo* edMemo = nullptr;
    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCancel = nullptr;
};
