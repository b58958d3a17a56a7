#pragma once
// The library browser's data controller: binds the grouping combo, the group tree and the track
// table to the library engine. It owns the data views and switches between them, builds the
// tree, fills the table with the rows of the selected group, keeps a short back history of where
// the user was (at most six places), follows links from table cells to groups and carries out
// the commands on the selected tracks that change the library (marks, labels, removal). The
// engine's notices (files or labels changed) and the core's mark events keep the window current.
//
// Threading story: main thread only (the engine's notices and the core events arrive there).

#include "platform/rtl/Component.h"
#include "shared/sdk/zolv/apiMessages.h"
#include "tools/library/ZOLVLib.DataViews.h"
#include "tools/library/mediagrid/ZOLVMediaGridLocalization.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TNUQCustomFileInfo;
class TVUXIniFile;
class TVUXStringList;
class TVUXTreeViewNode;
class TZOLVMediaGridGroupCombo;
class TZOLVMediaGridTable;
class TZOLVMediaGridTableColumn;
class TZOLVMediaGridTableRow;
class TZOLVMediaGridTree;

using TZOLVLibBeforeRemoveFilesEvent =
    TDelegate<void(TObject* Sender, bool APhysically, TVUXStringList* AFilesToRemove, bool& AHandled)>;

class TZOLVAudioLibraryDataController : public TComponent,
                                        public IZOLVMediaGridLocalization,
                                        public IZOLVMessageHook {
    ZOLV_CLASS(TZOLVAudioLibraryDataController, TComponent)
    ZOLV_INTERFACES(TComponent, IZOLVMediaGridLocalization, IZOLVMessageHook)
public:
    static constexpr Integer HistoryLimit = 6;
    static constexpr Byte ChangedTable = 1;

    // Where the user is: the window's "DataController" section and each back step.
    struct TState {
        UnicodeString DataView;
        std::optional<Integer> GroupAlpha;
        UnicodeString GroupPath;
        UnicodeString FocusedFileName;
    };

    explicit TZOLVAudioLibraryDataController(TComponent* owner);
    ~TZOLVAudioLibraryDataController() override;
    void BeforeDestruction() override;

    bool Active() const { return active_; }
    void SetActive(bool value);
    // The views file of the folder, or the default views when it is absent; then the state.
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& folder);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& folder);

    void BeginUpdate() { ++lock_; }
    void EndUpdate();
    void Changed(Byte flags);

    void SelectView(TZOLVAudioLibraryDataView* view);
    void UpdateView();
    void Refresh();
    void RefreshTable();

    // False without a table selection.
    bool GetSelectedFiles(std::vector<UnicodeString>& files);
    bool GetSelectedIDs(std::vector<Int64>& ids);
    void SetMark(double mark);
    void ModifyLabels(Int64 labelID, bool add);
    void RemoveFiles(bool physically);
    void RemoveGroup();

    void GoBack();
    bool CanGoBack() const { return !history_.empty(); }
    Integer HistoryCount() const { return Integer(history_.size()); }
    bool FollowLink(TZOLVMediaGridTableRow* row, TZOLVMediaGridTableColumn* column);
    TZOLVAudioLibraryDataView* AddViewForColumn(TZOLVMediaGridTableColumn* column);
    void JumpTo(const UnicodeString& fileName, const UnicodeString& groupValue,
                TZOLVAudioLibraryDataView* view);
    void JumpToFile(const TNUQCustomFileInfo& info);

    // Every library file with its ID.
    std::vector<std::pair<UnicodeString, Int64>> GetAllFiles();
    void RefreshFile(const UnicodeString& fileName);
    // Called when the window is activated: the files' information changed meanwhile.
    void FileInfoChangedCheck();
    // The files of the loaded rows (containers for their tracks) that exist, once each.
    std::unique_ptr<TVUXStringList> NodeFiles();

    TState SaveState();
    void RestoreState(const TState& state);

    // IZOLVMessageHook
    void CoreMessage(uint32_t message, int32_t param1, void* param2, HRESULT& result) override;
    // IZOLVMediaGridLocalization
    void Localize() override;

    TZOLVAudioLibraryDataViewList* Views() const { return views_.get(); }
    TZOLVAudioLibraryDataView* CurrentView() const { return current_; }
    TZOLVAudioLibraryFileDataView* FileView() const { return fileView_; }
    const TZOLVMediaGridGroupFilterData* Columns() const { return columns_.get(); }

    TZOLVMediaGridGroupCombo* GroupCombo() const { return combo_; }
    void SetGroupCombo(TZOLVMediaGridGroupCombo* value);
    TZOLVMediaGridTree* GroupTree() const { return tree_; }
    void SetGroupTree(TZOLVMediaGridTree* value);
    TZOLVMediaGridTable* Table() const { return table_; }
    void SetTable(TZOLVMediaGridTable* value);

    TZOLVLibBeforeRemoveFilesEvent OnBeforeRemoveFiles;
    TNotifyEvent OnGrouppingHistoryChanged;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TZOLVAudioLibraryTreePath TreePath() const;
    void RefillCombo();
    void ViewsChanged();
    void LabelsChanged();
    void HistoryChanged();
    void ComboChange(TObject* sender);
    void TreeSelect(TObject* sender);
    void TreeGroupChar(TObject* sender, const UnicodeString& text, WideChar& c);
    void TreeDrop(TObject* sender, TVUXTreeViewNode* node, bool toNewSubNode, TVUXStringList* files);
    void TreeDropHint(TObject* sender, TVUXTreeViewNode* node, TShiftState shift, bool toNewSubNode,
                      UnicodeString& hint);
    void TreeDropOver(TObject* sender, TVUXTreeViewNode* node, bool& allow, bool& allowNewSubNode);
    void TreeDropSource(TObject* sender, TVUXStringList* files);
    void ConnectTree(bool connect);
    bool ViewHasField(const UnicodeString& field);
    void Detach();

    bool active_ = false;
    Byte pending_ = 0;
    TZOLVAudioLibraryDataView* current_ = nullptr;
    TZOLVAudioLibraryFileDataView* fileView_ = nullptr;
    bool fileInfoChanged_ = false;
    std::unique_ptr<TZOLVAudioLibraryDataViewList> views_;
    TZOLVMediaGridGroupCombo* combo_ = nullptr;
    std::unique_ptr<TZOLVMediaGridGroupFilterData> columns_;
    std::vector<TState> history_;
    TZOLVMediaGridTree* tree_ = nullptr;
    Integer lock_ = 0;
    TZOLVMediaGridTable* table_ = nullptr;
    bool hooked_ = false;
    bool updatingView_ = false;
};
