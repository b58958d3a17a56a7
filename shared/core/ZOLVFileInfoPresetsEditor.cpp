/*
 * Edits a list of template lines in a modal form. Execute covers the form's whole life: create,
 * translate, fill the memo, show, remember the size and copy the lines back on OK. The constructor
 * lays the controls out for a client area of 417 x 262 and leaves later sizes to their anchors.
 * Both ways to the legend end in the same popup, which takes a point in the memo's coordinates.
 */
#include "shared/core/ZOLVFileInfoPresetsEditor.h"

#include "platform/vcl/Forms.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"

ZOLV_CLASS_IMPL(TZOLVFileInfoPresetsEditDialog)

namespace {

// The client size of the dialog when it last closed (0: the designed one).
TSize gPresetsDialogSize{0, 0};

// An empty message counts as missing and gives way to the built-in text.
UnicodeString PresetsMsg(Integer number, const char16_t* fallback) {
    const UnicodeString text = LangGetMsg(number);
    return text.empty() ? UnicodeString(fallback) : text;
}

} // namespace

TZOLVFileInfoPresetsEditDialog::TZOLVFileInfoPresetsEditDialog(HWND ownerWindow)
    : TVUXLocalizableForm(ownerWindow, true) {
    SetName(u"FileInfoPresetsEditDialog");
    SetBorderStyle(bsSingle);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetPosition(poScreenCenter);
    // The frame is known once the window is: the client size is set against it.
    HandleNeeded();
    SetClientWidth(417);
    SetClientHeight(262);

    mePresets = rtl::New<TVUXMemo>(static_cast<TComponent*>(this));
    mePresets->SetName(u"mePresets");
    mePresets->SetParent(this);
    // The height comes to 213, so the memo ends at 221, 8 pixels above the buttons at 229.
    mePresets->SetBounds(8, 8, 417 - 16, 262 - 8 - 8 - 25 - 8);
    mePresets->SetAnchors({akLeft, akTop, akRight, akBottom});
    mePresets->SetScrollBars(ssBoth);
    mePresets->OnContextPopup = TContextPopupEvent(this, &TZOLVFileInfoPresetsEditDialog::MemoContextPopup);

    auto button = [&](const char16_t* name, const char16_t* caption, Integer left, Integer width,
                      TNotifyEvent click) {
        TVUXButton* b = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
        b->SetName(name);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(left, 262 - 8 - 25, width, 25);
        b->SetAnchors({akRight, akBottom});
        b->OnClick = click;
        return b;
    };
    btnLegend =
        button(u"btnLegend", u"%", 8, 25, TNotifyEvent(this, &TZOLVFileInfoPresetsEditDialog::LegendClick));
    // Replaces the right anchor set by the helper, so this button stays at the left edge.
    btnLegend->SetAnchors({akLeft, akBottom});
    // OK spans 207 to 305 and Cancel 311 to 409: a gap of 6 and a right margin of 8.
    btnOk = button(u"btnOk", u"OK", 417 - 8 - 2 * 98 - 6, 98,
                   TNotifyEvent(this, &TZOLVFileInfoPresetsEditDialog::OkClick));
    btnOk->SetDefault(true);
    btnCancel = button(u"btnCancel", u"Cancel", 417 - 8 - 98, 98,
                       TNotifyEvent(this, &TZOLVFileInfoPresetsEditDialog::CancelClick));
    // Applied after the controls are placed, so that their anchors carry them from the designed
    // size to the remembered one.
    if (gPresetsDialogSize.cx > 0 && gPresetsDialogSize.cy > 0) {
        SetClientWidth(gPresetsDialogSize.cx);
        SetClientHeight(gPresetsDialogSize.cy);
    }
}

TZOLVFileInfoPresetsEditDialog::~TZOLVFileInfoPresetsEditDialog() = default;

// Needs the buttons, so it may run only after the constructor has made them.
void TZOLVFileInfoPresetsEditDialog::LangChange() {
    TVUXLocalizableForm::LangChange();
    SetCaption(PresetsMsg(99, u"Template presets"));
    btnOk->SetCaption(PresetsMsg(69, u"OK"));
    btnCancel->SetCaption(PresetsMsg(70, u"Cancel"));
}

void TZOLVFileInfoPresetsEditDialog::LegendClick(TObject*) {
    const TPoint p(btnLegend->Left(), btnLegend->Top() + btnLegend->Height());
    // The button's lower left corner is in form coordinates and goes through screen coordinates to
    // reach the memo's.
    FileInfoFormatterLegend()->Popup(mePresets, mePresets->ScreenToClient(ClientToScreen(p)));
}

void TZOLVFileInfoPresetsEditDialog::MemoContextPopup(TObject*, TPoint mousePos, bool& handled) {
    // Keeps the memo's standard context menu from opening as well.
    handled = true;
    FileInfoFormatterLegend()->Popup(mePresets, mousePos);
}

// The caller's strings change only on OK; a null list returns false without showing anything.
bool TZOLVFileInfoPresetsEditDialog::Execute(TStrings* strings, HWND ownerWindow) {
    if (!strings) return false;
    std::unique_ptr<TZOLVFileInfoPresetsEditDialog> dialog(
        rtl::New<TZOLVFileInfoPresetsEditDialog>(ownerWindow));
    dialog->LangChange();
    dialog->mePresets->GetLines()->Assign(strings);
    const bool accepted = dialog->ShowModal() == mrOk;
    // Taken while the form still exists, and after a cancel too.
    gPresetsDialogSize = TSize{dialog->ClientWidth(), dialog->ClientHeight()};
    if (accepted) strings->Assign(dialog->mePresets->GetLines());
    return accepted;
}
