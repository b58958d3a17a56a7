#pragma once
// The auto-tag template dialog: the user picks or types a template such as
// "%track%. %title%" (parsed by the tag library's auto-tag) and chooses whether only empty fields
// are filled. The list of templates lives in section [AutoTagTemplates] of the main
// configuration, one template a line; an empty list offers the two built-in ones.
//
// Threading: main thread only.

#include "runtime/controls/VUX.Forms.h"

#include <functional>

class TQEKAutoTag;
class TVUXButton;
class TVUXCheckBox;
class TVUXComboBox;
class TVUXIniFile;
class TZOLVMacrosMenu;

inline constexpr const char16_t* kAutoTagDefaultTemplates = u"%track%. %title%\r\n%Artist%-%Title%";

class TZOLVAutoTagForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVAutoTagForm, TVUXLocalizableForm)
public:
    explicit TZOLVAutoTagForm(HWND ownerWindow);
    UnicodeString GetLangSection() override { return u"AutoTag"; }
    void LangChange() override;
    void Dispatch(TMessage& message) override;

    // The section's lines become the items (the built-in templates when none).
    void LoadTemplates(TVUXIniFile* ini);
    // The items plus, when new, the current text as a last line.
    void SaveTemplates(TVUXIniFile* ini);
    // The template text and the item matching it; without a template the first item.
    void SetTemplate(const UnicodeString& text);
    void EditListClick(TObject* sender);
    void MacrosClick(TObject* sender);

    TVUXComboBox* cbTemplates = nullptr;
    TVUXCheckBox* CB1 = nullptr;
    TVUXButton* bOk = nullptr;
    TZOLVMacrosMenu* pmTemplates = nullptr;

    // How the list is edited (the lines in and out; false when cancelled): the memo box.
    std::function<bool(TStrings* lines)> EditTemplateList;

protected:
    bool CanCloseByEscape() override { return true; }

private:
    void FillMacros();
};

// Runs the dialog on the object's template and its mask's "only empty fields"; on OK the object
// takes the new template and option. True on OK only.
bool AutoTagDialogExecute(HWND owner, TQEKAutoTag* autoTag);
// The same on a template and an option, in and out; the list is saved only after OK.
bool AutoTagDialogExecute(HWND owner, UnicodeString& templ, bool& onlyEmptyFields);

// Where the template list is kept: the main configuration by default (none before the core has
// one: the built-in templates, nothing saved). Returns the previous source.
using TZOLVAutoTagConfigSource = std::function<TVUXIniFile*()>;
TZOLVAutoTagConfigSource SetAutoTagConfigSource(TZOLVAutoTagConfigSource source);
