/*
 * Offers macros in a popup menu and writes the chosen one into a text edit. SetMacros fills the
 * items and texts_ in step, and each item's tag is its index in texts_. A click goes through
 * ItemClick to Choose, which looks the text up and hands it to InsertText. SetFormatterLegend only
 * prepares captions and ends in SetMacros.
 */
#include "shared/dialogs/ZOLVMacrosMenu.h"

#include "runtime/controls/VUX.Editors.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVMacrosMenu)

TZOLVMacrosMenu::TZOLVMacrosMenu(TComponent* owner, TVUXCustomTextEdit* target)
    : TVUXPopup(owner), target_(target) {}

void TZOLVMacrosMenu::SetMacros(const TMacros& macros) {
    Items()->Clear();
    texts_.clear();
    for (const auto& [caption, text] : macros) {
        // The tag is the size of texts_ before the push below, so it is the index this text will
        // get.
        TMenuItemHelper::AddItem(Items(), caption, text.empty() ? caption : text, 0,
                                 TNotifyEvent(this, &TZOLVMacrosMenu::ItemClick), Integer(texts_.size()));
        texts_.push_back(text.empty() ? caption : text);
    }
}

void TZOLVMacrosMenu::SetFormatterLegend() {
    TMacros macros;
    for (const TZOLVFileInfoFormatterLegendItem& item : FileInfoFormatterLegendItems()) {
        const UnicodeString text = FileInfoFormatterLegendText(item);
        // The English list's captions already begin with their macro.
        const bool plain = item.Caption.empty() || item.Caption == text;
        // For a macro %x, an empty caption shows "%x", "Title" shows "%x  Title", and "%x Title"
        // stays as it is.
        macros.emplace_back(plain                            ? text
                            : item.Caption.starts_with(text) ? item.Caption
                                                             : text + u"  " + item.Caption,
                            text);
    }
    SetMacros(macros);
}

void TZOLVMacrosMenu::Choose(Integer index) {
    // An index out of range or a null target does nothing.
    if (index >= 0 && index < Integer(texts_.size()) && target_)
        InsertText(target_, texts_[std::size_t(index)]);
}

void TZOLVMacrosMenu::ItemClick(TObject* sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(sender)) Choose(item->Tag());
}

void TZOLVMacrosMenu::InsertText(TVUXCustomTextEdit* edit, const UnicodeString& text) {
    UnicodeString value = edit->Text();
    const TVUXTextSelection selection = edit->GetSelection();
    // The selection is cut to the text: start 3 and length 9 in five characters become 3 and 2.
    const Integer start = std::clamp<Integer>(selection.Start, 0, Integer(value.size()));
    const Integer length = std::clamp<Integer>(selection.Length, 0, Integer(value.size()) - start);
    value.replace(std::size_t(start), std::size_t(length), text);
    edit->SetText(value);
    // With "abcdef", start 2, length 3 and text "XY" the edit holds "abXYf" and the caret stands
    // at 4. It is set last because it refers to the new text.
    edit->SetSelection(WideMakeSelection(start + Integer(text.size()), 0));
}
