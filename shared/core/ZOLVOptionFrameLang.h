#pragma once
// The language page of the options dialog (identifier 1): the language files of the language
// folder in the language box, and the code page of 8-bit texts. Picking a language (a double
// click, Return, or the dialog's save) loads it, so the whole system changes language; the save
// also sets the code page. The list is read from the folder once per page window.
//
// Threading story: main thread only.

#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLVOptionFrameLangClasses.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"

#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"

class TZOLVOptionsFrameLang : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameLang, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameLang(TComponent* owner);

    static Integer ClassFrameID(TClass) { return ZOLV_OPTIONS_PAGE_LANGUAGE; }
    static Integer ClassAttributes() { return ZOLV_OPTIONS_PAGE_LOAD_ON_SHOW; }
    UnicodeString GetLangSection() override { return u"OptionsFrameLang"; }

    void LoadConfig() override;
    void SaveConfig() override { ApplyLanguage(nullptr); }
    void LangChange() override;

    // Loads the selected language when it is not the one in use; sets the code page of the
    // selected item in any case.
    void ApplyLanguage(TObject* sender);
    void CodePageSelect(TObject* sender);
    void LangBoxSelectItem(TObject* sender, TVUXListViewItem* item);
    bool LangBoxGetItemGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);
    // The item of the global default code page, else "Default".
    void UpdateCodePage();

    TVUXCategory* C1 = nullptr;
    TZOLVLangBox* LangBox = nullptr;
    TVUXLabel* L1 = nullptr;
    TVUXComboBox* cbCodePage = nullptr;

private:
    void PopulateCodePages();
    // The user picked a code page since the page loaded.
    bool codePageChosen_ = false;
};

void ZOLVRegisterOptionsFrameLang(TZOLVCustomOptionsDialogFrames* frames, bool isChild);
