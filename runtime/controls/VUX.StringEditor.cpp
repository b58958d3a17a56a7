#include "runtime/controls/VUX.StringEditor.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"

ZOLV_CLASS_IMPL(TVUXStringEditorDialog)

TVUXStringEditorDialog::TVUXStringEditorDialog(TComponent* owner) : TVUXForm(owner) {
    SetCaption(u"Multiline String Editor");
    SetBorderStyle(bsSizeToolWin);
    Font()->SetName(u"Tahoma");
    Font()->SetSize(8);
    SetDoubleBuffered(true);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(471, 457);
    const Integer w = ClientWidth(), h = ClientHeight();
    edMemo = rtl::New<TVUXMemo>(static_cast<TComponent*>(this));
    edMemo->SetParent(this);
    edMemo->SetBounds(8, 8, w - 16, h - 8 - 40);
    edMemo->SetAnchors({akLeft, akTop, akRight, akBottom});
    edMemo->SetScrollBars(ssVertical);
    const Integer buttonsTop = h - 8 - 25;
    btnCancel = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    btnCancel->SetParent(this);
    btnCancel->SetBounds(w - 8 - 120, buttonsTop, 120, 25);
    btnCancel->SetCaption(u"Cancel");
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetAnchors({akRight, akBottom});
    btnOk = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    btnOk->SetParent(this);
    btnOk->SetBounds(btnCancel->Left() - 8 - 120, buttonsTop, 120, 25);
    btnOk->SetCaption(u"OK");
    btnOk->SetDefault(true);
    btnOk->SetModalResult(mrOk);
    btnOk->SetAnchors({akRight, akBottom});
    edMemo->SetTabOrder(0);
    btnOk->SetTabOrder(1);
    btnCancel->SetTabOrder(2);
    FocusControl(edMemo);
}
