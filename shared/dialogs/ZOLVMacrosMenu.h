#pragma once
// A popup menu of template macros: each item shows a macro (or its description) and, chosen,
// inserts its text at the selection of the edit it serves. The send-to dialog fills it from the
// file-information formatter's legend, the auto-tag dialog from its own macro list.
//
// Threading: main thread only.

#include "runtime/controls/VUX.PopupMenu.h"

#include <utility>
#include <vector>

class TVUXCustomTextEdit;

class TZOLVMacrosMenu : public TVUXPopup {
    ZOLV_CLASS(TZOLVMacrosMenu, TVUXPopup)
public:
    // (caption, inserted text) pairs.
    using TMacros = std::vector<std::pair<UnicodeString, UnicodeString>>;

    TZOLVMacrosMenu(TComponent* owner, TVUXCustomTextEdit* target);

    // The items again, in order; an empty inserted text inserts the caption.
    void SetMacros(const TMacros& macros);
    // The formatter's legend in the language file's order.
    void SetFormatterLegend();
    TVUXCustomTextEdit* Target() const { return target_; }
    // What choosing item index does (the tests' way in).
    void Choose(Integer index);

    // The text replacing the selection of the edit's text, the caret after it.
    static void InsertText(TVUXCustomTextEdit* edit, const UnicodeString& text);

private:
    void ItemClick(TObject* sender);

    TVUXCustomTextEdit* target_;
    std::vector<UnicodeString> texts_;
};
