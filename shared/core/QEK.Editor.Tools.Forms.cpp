/*
 * Provides the frame that tool dialogs share, along with helpers that fill their combos, read them
 * back and report batch progress. The fill functions add entries in the order of the mode enums,
 * so a combo's index is the mode's value; QEKCaseModeOf and QEKTransliterateModeOf rely on this
 * when they cast it back. Dialogs call the fill functions again after a language change, which is
 * why these preserve the selection.
 */
#include "shared/core/QEK.Editor.Tools.Forms.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/VUX.Editors.DropDown.h"

ZOLV_CLASS_IMPL(TQEKToolDialog)

UnicodeString QEKToolsCancelCaption() {
    return LangGet(u"MSG", u"70", u"Cancel");
}

void QEKFillCaseModes(TVUXComboBox* combo) {
    static const char16_t* const defaults[] = {u"Do not change", u"All Words Capitalized",
                                               u"First word capitalized", u"UPPER CASE", u"lower case"};
    // Remembered because the list is cleared below. A first fill finds -1 and selects entry 0; a
    // refill with "UPPER CASE" chosen finds 3 and selects 3 again.
    const Integer keep = combo->ItemIndex();
    combo->SetMode(cbmList);
    combo->Items()->Clear();
    // The index is both the lookup key and the position, so reordering the defaults would mismatch
    // the language file and the enum.
    for (Integer i = 0; i < Integer(std::size(defaults)); ++i)
        combo->Items()->Add(LangGet(u"EditorForm.RegisterFmt", IntToStr(i), defaults[i]));
    combo->SetItemIndex(keep < 0 ? 0 : keep);
}

void QEKFillTransliterateModes(TVUXComboBox* combo, TVUXComboBox* caseCombo) {
    const Integer keep = combo->ItemIndex();
    combo->SetMode(cbmList);
    combo->Items()->Clear();
    // Reuses the "Do not change" text of the case list; without a filled case combo the entry is a
    // plain "0".
    combo->Items()->Add(caseCombo && caseCombo->Count() > 0 ? caseCombo->Items()->Strings(0) : u"0");
    combo->Items()->Add(u"RU -> EN");
    combo->Items()->Add(u"EN -> RU");
    combo->SetItemIndex(keep < 0 ? 0 : keep);
}

UnicodeString QEKFieldTitle(TQEKQuickSetMaskField field) {
    static const struct {
        TQEKQuickSetMaskField field;
        const char16_t* message;
    } messages[] = {{qsAlbum, u"100"},       {qsArtist, u"102"},      {qsComment, u"104"},
                    {qsGenre, u"105"},       {qsTitle, u"103"},       {qsYear, u"107"},
                    {qsLyrics, u"81"},       {qsComposer, u"27"},     {qsCopyright, u"83"},
                    {qsLink, u"101"},        {qsAlbumArtist, u"130"}, {qsDiskNumber, u"109"},
                    {qsTrackNumber, u"108"}, {qsPublisher, u"140"}};
    // Serves twice: as the default text for the lookup and as the title of a field that is not in
    // the table.
    const UnicodeString name = TQEKQuickSetMaskFieldHelper::GetName(field);
    for (const auto& m : messages)
        if (m.field == field) return LangGet(u"MSG", m.message, name);
    return name;
}

TQEKEditorCaseMode QEKCaseModeOf(TVUXComboBox* combo) {
    const Integer i = combo->ItemIndex();
    // An index outside the enum, such as -1 for no selection, becomes tecmNone, so callers never
    // get an invalid mode.
    return i >= tecmNone && i <= tecmLower ? TQEKEditorCaseMode(i) : tecmNone;
}

TQEKEditorTransliterateMode QEKTransliterateModeOf(TVUXComboBox* combo) {
    const Integer i = combo->ItemIndex();
    return i >= tetmNone && i <= tetmDetranslit ? TQEKEditorTransliterateMode(i) : tetmNone;
}

TQEKToolDialog::TQEKToolDialog(TComponent* owner, const UnicodeString& name, Integer clientWidth,
                               Integer clientHeight)
    : TVUXLocalizableForm(owner) {
    SetName(name);
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    // The frame is known once the window exists: the client size then counts without it.
    HandleNeeded();
    SetClientWidth(clientWidth);
    SetClientHeight(clientHeight);
    // The second argument is the gap to the right edge. In a client area 420 wide, Cancel with 8
    // spans 316 to 412 and OK with 112 spans 212 to 308, leaving 8 between them.
    auto button = [this, clientWidth, clientHeight](const char16_t* n, Integer right, TModalResult result) {
        auto* b = AddControl<TVUXButton>(
            this, n,
            TRect(clientWidth - right - 96, clientHeight - 34, clientWidth - right, clientHeight - 8));
        b->SetModalResult(result);
        return b;
    };
    btnCancel = button(u"btnCancel", 8, mrCancel);
    btnCancel->SetCaption(QEKToolsCancelCaption());
    btnOK = button(u"btnOK", 112, mrOk);
    btnOK->SetCaption(u"OK");
    btnOK->SetDefault(true);
}

TVUXLabel* TQEKToolDialog::AddLabel(TWinControl* parent, const UnicodeString& name,
                                    const UnicodeString& caption, const TRect& bounds) {
    auto* label = AddControl<TVUXLabel>(parent, name, bounds);
    label->SetAutoSize(false);
    // Set again now that auto-sizing is off, so the label has the full rectangle even if its size
    // was adjusted on creation.
    label->SetBoundsRect(bounds);
    label->SetCaption(caption);
    return label;
}

TVUXComboBox* TQEKToolDialog::AddCombo(TWinControl* parent, const UnicodeString& name, const TRect& bounds,
                                       bool pickOnly, TNotifyEvent changed) {
    auto* combo = AddControl<TVUXComboBox>(parent, name, bounds);
    combo->SetMode(pickOnly ? cbmList : cbmEdit);
    // Both events share one handler, so it must tolerate running more than once for a single
    // choice.
    combo->OnChange = changed;
    combo->OnSelect = changed;
    return combo;
}

// A null box gives an empty function, which callers have to test before calling. Otherwise the
// result holds the bare pointer, so the box must outlive it.
TQEKToolsProgress QEKProgressOf(TVUXProgressBox* box) {
    if (!box) return {};
    return [box](Integer index, Integer count) {
        // Started on the first report, so a batch without files never starts the box.
        if (!box->Running()) box->StartProgress(false);
        return box->Progress(index, count);
    };
}
