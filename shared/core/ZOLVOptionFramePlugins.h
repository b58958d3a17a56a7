#pragma once
// The plug-ins page of the options dialog (identifier 2): every library of the plug-ins folder
// in the plug-ins table, filtered by category tab, by state and by a search text. Checking a row
// switches its plug-in on or off at once through the plug-in manager (off: it stays loaded until
// the next start, and a panel offers the restart); checking a row that is not loaded loads it.
// Rows that are not loaded can be deleted (their folder goes to the trash). The page has no
// settings of its own to load or save: every change acts when made, and the dialog's OK applies
// nothing here. It remembers its tab and filter in [Plugins.Settings].
//
// The texts of rows that are not loaded come from the manager's information cache, or from
// the library loaded briefly when it is a plug-in candidate (Plugins/<name>/<name>.so).
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.Plugins.Viewer.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"

#include <functional>

// The page's request to fill the list again (posted, so triggers in a row fill it once).
constexpr UINT WM_ZOLV_PLUGINS_POPULATE = 0x0400; // WM_USER

class TZOLVOptionsFramePlugins : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFramePlugins, TZOLVOptionsDialogCustomFrameWindow)
public:
    // Bits of the page's state: a bulk change is running (no filling), the list is being
    // filled (check events are ignored).
    static constexpr Byte BulkChange = 1;
    static constexpr Byte Populating = 2;

    explicit TZOLVOptionsFramePlugins(TComponent* owner);
    ~TZOLVOptionsFramePlugins() override;
    void Dispatch(TMessage& message) override;

    static Integer ClassFrameID(TClass) { return ZOLV_OPTIONS_PAGE_PLUGINS; }
    UnicodeString GetLangSection() override { return u"OptionsFramePlugins"; }
    void LangChange() override;
    // When the list is empty, a filling is posted.
    void PrepareData() override;

    void PopulateCategories();
    void PopulatePlugins(Byte categories, const UnicodeString& searchText);
    void PostPopulatePlugins();
    void UpdateWarningLabels();
    // Every selected row, last first, to the state; then one filling.
    void LoadUnloadPlugins(bool checked);
    // Tab 0: all four categories; another tab: its category's bit.
    Byte GetSelectedCategories();
    Byte State() const { return state_; }

    // Handlers of the page's components.
    void B1Click(TObject* sender);
    void cbFilterSelect(TObject* sender) { PostPopulatePlugins(); }
    void edSearchChange(TObject* sender);
    void edSearchButtons0Click(TObject* sender);
    void lvPluginsButtonClick(TObject* sender, TZOLVPluginTableViewItem* item);
    void lvPluginsCheck(TObject* sender, TVUXListViewItem* item);
    void lvPluginsKeyDown(TObject* sender, Word& key, TShiftState shift);
    void tcMainTabChanged(TObject* sender, Integer index) { PostPopulatePlugins(); }
    void miFileFolderClick(TObject* sender);
    void N1Click(TObject* sender);
    void N2Click(TObject* sender) { LoadUnloadPlugins(true); }
    void N3Click(TObject* sender);
    void N4Click(TObject* sender) { LoadUnloadPlugins(false); }
    void N5Click(TObject* sender);
    void VindelPopupPopup(TObject* sender);

    TVUXTabControl* tcMain = nullptr;
    TVUXPanel* pnlTop = nullptr;
    TVUXComboBox* cbFilter = nullptr;
    TVUXEdit* edSearch = nullptr;
    TZOLVPluginTableView* lvPlugins = nullptr;
    TVUXValidationLabel* L1 = nullptr;
    TVUXPanel* pnlWarning = nullptr;
    TVUXValidationLabel* L4 = nullptr;
    TVUXButton* B1 = nullptr;
    TVUXPopup* VindelPopup = nullptr;
    TMenuItem* miFileFolder = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* N2 = nullptr;
    TMenuItem* N3 = nullptr;
    TMenuItem* N4 = nullptr;
    TMenuItem* N5 = nullptr;

    // The manager the page works with; null is the process's (PluginManager()).
    static void SetPluginManager(TZOLVPluginManager* manager);
    static TZOLVPluginManager* Manager();
    // How a library is shown in its folder; null is the file manager's WideJumpToFile.
    static std::function<void(const UnicodeString& fileName)>& ShowFileProc();

protected:
    void AfterFormCreate() override;

private:
    void LoadViewSettings();
    void SaveViewSettings();
    void ApplyRowState(TZOLVPluginTableViewItem* item);

    Byte state_ = 0;
    bool settingsLoaded_ = false;
    // Row button clicks running (a settings dialog's modal loop), and a filling that waits for them.
    Integer rowClicks_ = 0;
    bool populateDeferred_ = false;
};

void ZOLVRegisterOptionsFramePlugins(TZOLVCustomOptionsDialogFrames* frames, bool isChild);
