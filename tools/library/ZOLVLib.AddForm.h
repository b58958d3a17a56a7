#pragma once
// The scan folders dialog: the folders to scan (ticked in a shell folder tree, sub-folders left
// out by unticking them), the file types to take and the optional minimum size (in KB) and
// duration (in seconds). It edits a scan settings object; settings from it always scan
// recursively.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Forms.h"

#include <memory>
#include <vector>

class TVUXButton;
class TVUXCheckBox;
class TVUXGroupBox;
class TVUXListView;
class TVUXListViewItem;
class TVUXPanel;
class TVUXShellTreeView;
class TVUXSpinEdit;
class TZOLVPathScanSettings;

class TZOLVLibAddForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVLibAddForm, TVUXLocalizableForm)
public:
    explicit TZOLVLibAddForm(TComponent* owner);
    ~TZOLVLibAddForm() override;

    // Loads the settings, shows the dialog modally and writes it back on OK.
    static bool Execute(TZOLVPathScanSettings* settings);
    // The file types the dialog lists: the known audio formats' and the tags library's
    // extensions as "*.EXT", once each, sorted.
    static std::vector<UnicodeString> FileTypes();

    void Load(const TZOLVPathScanSettings* settings);
    void Store(TZOLVPathScanSettings* settings);
    void UpdateState();

    TVUXShellTreeView* tvDirs = nullptr;
    TVUXListView* lvTypes = nullptr;
    TVUXGroupBox* gbFiltBy = nullptr;
    TVUXCheckBox* cbMinFS = nullptr;
    TVUXSpinEdit* seMinFS = nullptr;
    TVUXCheckBox* cbMinFD = nullptr;
    TVUXSpinEdit* seMinFD = nullptr;
    TVUXButton* bScan = nullptr;

protected:
    // The folders go into the tree once it has its window (the shell tree selects paths then).
    void DoShow() override;

private:
    void FilterClick(TObject* sender);
    void TypesCheck(TObject* sender, TVUXListViewItem* item);
    TVUXPanel* panel_ = nullptr;
    std::unique_ptr<TZOLVPathScanSettings> pending_;
};
