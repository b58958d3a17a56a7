/*
 * Ties the grouping combo, the group tree and the file table of the library browser to a list of
 * data views. Picking a view leads to UpdateView, which rebuilds the group columns and the tree;
 * the tree's selection then shapes the query with which RefreshTable fills the rows. A lock count
 * and the pending_ flags fold several changes into one refill, so code that changes view and
 * selection together works between BeginUpdate and EndUpdate. Messages from the core refresh
 * single rows or the whole view. Table and tree are filled only while the controller is active.
 */
#include "tools/library/ZOLVLib.DataController.h"

#include "platform/rtl/TextCompare.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVCommonUtils.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"
#include "shared/sdk/zolv/apiCoreMessages.h"
#include "tools/library/mediagrid/ZOLVMediaGridDataItem.h"
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"
#include "tools/library/mediagrid/ZOLVMediaGridTree.h"
#include "tools/library/mediagrid/ZOLVMediaGridUtils.h"

#include <algorithm>
#include <unordered_set>

ZOLV_CLASS_IMPL(TZOLVAudioLibraryDataController)

namespace {

// The icon is made on first use and kept for the rest of the program. A temporary group filter
// turns the resource into a bitmap, which is copied through a stream because the filter goes away
// at the end of the block; the stream has to be rewound before it is read.
const TVUXBitmap* NoGroupIcon() {
    static TVUXBitmap icon;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        TZOLVAudioLibraryGroupFilter probe;
        probe.SetIconData(AudioLibResourceBitmapFile(u"MEDIAGRID_NOGROUP"));
        TMemoryStream stream;
        probe.Icon().SaveToStream(stream);
        stream.SetPosition(0);
        icon.LoadFromStream(stream);
    }
    return &icon;
}

// Used for whole refills and for single rows alike. Values are stored by column position, which
// FollowLink relies on when it looks up a value by the column's index; the loop stops at the
// shorter of the two lists.
void FillRow(TZOLVMediaGridTableDataSource* source, TZOLVMediaGridTableDataTableRow* row,
             TZOLVAudioLibraryTable* result) {
    row->ID = result->ReadID();
    row->FileName = result->ReadFileName();
    for (Integer i = 0; i < source->Columns.Count() && i < row->Count(); ++i)
        row->Values[std::size_t(i)] = source->Columns.GetItem(i)->AddValue(result);
}

} // namespace

TZOLVAudioLibraryDataController::TZOLVAudioLibraryDataController(TComponent* owner)
    : TComponent(owner), views_(std::make_unique<TZOLVAudioLibraryDataViewList>()) {
    // Adding the file view may already report a change, which ViewsChanged ignores while the
    // controller is inactive.
    views_->OnChanged = [this] { ViewsChanged(); };
    fileView_ = views_->AddFileView();
    current_ = fileView_;
    Localizations()->AddListener(this);
    if (TZOLVCore* core = TZOLVCore::Core(); core && core->MessageDispatcher()) {
        core->MessageDispatcher()->Hook(static_cast<IZOLVMessageHook*>(this));
        // Remembered so that Detach unhooks only what was really hooked; there may be no core or
        // dispatcher at this point.
        hooked_ = true;
    }
}

TZOLVAudioLibraryDataController::~TZOLVAudioLibraryDataController() {
    Detach();
}

void TZOLVAudioLibraryDataController::BeforeDestruction() {
    Detach();
    TComponent::BeforeDestruction();
}

// Runs from BeforeDestruction and again from the destructor; the missing views_ turns the second
// run into a no-op. Deactivation comes first because it still needs the table and the tree. The
// group columns were built from a view's filter, so they go before the views, and the OnChanged
// callback is cut before the list is destroyed.
void TZOLVAudioLibraryDataController::Detach() {
    if (!views_) return;
    SetActive(false);
    if (hooked_) {
        if (TZOLVCore* core = TZOLVCore::Core(); core && core->MessageDispatcher())
            core->MessageDispatcher()->Unhook(static_cast<IZOLVMessageHook*>(this));
        hooked_ = false;
    }
    Localizations()->RemoveListener(this);
    OnGrouppingHistoryChanged = {};
    history_.clear();
    columns_.reset();
    views_->OnChanged = nullptr;
    current_ = fileView_ = nullptr;
    views_.reset();
}

// The three controls are not owned here. The setters ask for a free notification, and this drops
// the pointer when a control is destroyed first, so later null checks hold.
void TZOLVAudioLibraryDataController::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == combo_) combo_ = nullptr;
    if (component == tree_) tree_ = nullptr;
    if (component == table_) table_ = nullptr;
}

// The old combo loses its handler, so it can no longer switch views here. The new one is not
// filled at this point; that happens on activation, on Refresh or when the views change.
void TZOLVAudioLibraryDataController::SetGroupCombo(TZOLVMediaGridGroupCombo* value) {
    if (combo_ == value) return;
    if (combo_) combo_->OnChange = {};
    combo_ = value;
    if (combo_) {
        combo_->FreeNotification(this);
        combo_->OnChange = TNotifyEvent(this, &TZOLVAudioLibraryDataController::ComboChange);
    }
}

void TZOLVAudioLibraryDataController::SetGroupTree(TZOLVMediaGridTree* value) {
    if (tree_ == value) return;
    // The tree is wired only while the controller is active: the old one is released before the
    // pointer changes and the new one is connected after. A tree set earlier is connected by
    // SetActive.
    if (active_ && tree_) ConnectTree(false);
    tree_ = value;
    if (tree_) tree_->FreeNotification(this);
    if (active_ && tree_) ConnectTree(true);
}

// Only keeps the pointer. The columns are added by SetActive, so the table has to be set before
// activation to get them.
void TZOLVAudioLibraryDataController::SetTable(TZOLVMediaGridTable* value) {
    if (table_ == value) return;
    table_ = value;
    if (table_) table_->FreeNotification(this);
}

void TZOLVAudioLibraryDataController::ConnectTree(bool connect) {
    TZOLVMediaGridTreeView* view = tree_->TreeView();
    if (connect) {
        tree_->OnSelectInternal = TNotifyEvent(this, &TZOLVAudioLibraryDataController::TreeSelect);
        // A group character handler that somebody else has set is kept.
        if (!tree_->OnGetGroupChar)
            tree_->OnGetGroupChar =
                TZOLVMediaGridGetGroupCharEvent(this, &TZOLVAudioLibraryDataController::TreeGroupChar);
        view->OnDrop = TVUXTreeViewDropEvent(this, &TZOLVAudioLibraryDataController::TreeDrop);
        view->OnDropHint = TVUXTreeViewDropHintEvent(this, &TZOLVAudioLibraryDataController::TreeDropHint);
        view->OnDropOver = TVUXTreeViewDropOverEvent(this, &TZOLVAudioLibraryDataController::TreeDropOver);
        view->OnDropSource =
            TVUXTreeViewDropSourceEvent(this, &TZOLVAudioLibraryDataController::TreeDropSource);
    } else {
        tree_->OnSelectInternal = {};
        view->OnDrop = {};
        view->OnDropHint = {};
        view->OnDropOver = {};
        view->OnDropSource = {};
    }
}

void TZOLVAudioLibraryDataController::SetActive(bool value) {
    if (active_ == value) return;
    // The flag changes before the work because UpdateView returns at once while it is false.
    active_ = value;
    if (value) {
        if (table_) {
            TZOLVMediaGridTableDataSource* source = table_->DataSource();
            source->BeginUpdate();
            for (const TZOLVMediaGridStandardColumn& c : MediaGridStandardColumns())
                source->AddColumn(c.field, c.kind, c.canFilter, c.visible);
            source->EndUpdate();
            if (TZOLVMediaGridTableAlbumView* album = table_->AlbumViewInfo()) {
                // The fields are added in this order, first those that form an album group and
                // then the lines of its caption area. A field without a table column is skipped.
                for (const char16_t* field : {u"sDate", u"sAlbum", u"sDisk"})
                    if (TZOLVMediaGridTableColumn* column = table_->FindTableColumn(field))
                        album->AddGroupColumn(column);
                for (const char16_t* field : {u"sAlbumArtist", u"sAlbum", u"sGenre", u"sDate"})
                    if (TZOLVMediaGridTableColumn* column = table_->FindTableColumn(field))
                        album->AddLine(column);
            }
        }
        if (tree_) ConnectTree(true);
        RefillCombo();
        UpdateView();
    } else {
        columns_.reset();
        if (table_) {
            TZOLVMediaGridTableDataSource* source = table_->DataSource();
            source->BeginUpdate();
            // Rows go before columns, since their values were made by the columns and are stored
            // by column position.
            source->ClearRows();
            source->Columns.Clear();
            source->EndUpdate();
        }
        if (tree_) ConnectTree(false);
    }
}

// Only the outermost call refills, and only if a table change is pending. A call without a
// matching BeginUpdate is ignored, so the count does not drop below zero.
void TZOLVAudioLibraryDataController::EndUpdate() {
    if (lock_ <= 0 || --lock_ > 0) return;
    if (pending_ & ChangedTable) RefreshTable();
}

// Under a lock this only notes the change for EndUpdate; otherwise the table is refilled at once.
void TZOLVAudioLibraryDataController::Changed(Byte flags) {
    pending_ |= flags;
    if (lock_ == 0) RefreshTable();
}

void TZOLVAudioLibraryDataController::RefillCombo() {
    if (!combo_ || !views_) return;
    TZOLVMediaGridGroupComboItems* items = combo_->Items();
    items->BeginUpdate();
    items->Clear();
    std::vector<TZOLVAudioLibraryDataView*> sorted;
    for (Integer i = 0; i < views_->Count(); ++i)
        sorted.push_back(views_->Item(i));
    // Views with equal names keep their order from the list, so the combo does not shuffle them
    // between refills.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](TZOLVAudioLibraryDataView* a, TZOLVAudioLibraryDataView* b) {
                         return rtl::CompareText(a->GetName(), b->GetName(), true) < 0;
                     });
    for (TZOLVAudioLibraryDataView* view : sorted) {
        const TVUXBitmap* icon = view->GetIcon();
        // The item carries the raw view pointer, which ComboChange casts back. The combo therefore
        // has to be refilled when views are removed, as ViewsChanged does while active.
        TZOLVMediaGridGroupComboItems::AddItem(items, view->GetName(), icon ? icon : NoGroupIcon(), view);
    }
    items->EndUpdate();
    combo_->SetSelected(TZOLVMediaGridGroupComboItems::FindByData(items, current_));
}

void TZOLVAudioLibraryDataController::ViewsChanged() {
    if (!active_ || !views_) return;
    RefillCombo();
    // When the current view has been removed, the first one takes its place. The refill above
    // still searched for the old view; UpdateView then selects the new one in the combo.
    if (views_->IndexOf(current_) < 0) {
        current_ = views_->Item(0);
        UpdateView();
    }
}

void TZOLVAudioLibraryDataController::SelectView(TZOLVAudioLibraryDataView* view) {
    if (view == current_) return;
    current_ = view;
    UpdateView();
}

void TZOLVAudioLibraryDataController::UpdateView() {
    if (!active_) return;
    // The group columns belong to the previous view and must be replaced before the tree is
    // populated or the table queried, as both use them. A view without filter fields works with
    // none, and an empty column set stands in when there is no table.
    columns_.reset();
    if (current_ && current_->GetFilter() && !current_->GetFilter()->Fields.empty()) {
        static const TZOLVMediaGridDataColumns none;
        columns_ = std::make_unique<TZOLVMediaGridGroupFilterData>(
            current_->GetFilter(), table_ ? table_->DataSource()->Columns : none);
    }
    if (combo_) combo_->SetSelected(TZOLVMediaGridGroupComboItems::FindByData(combo_->Items(), current_));
    // One refill of the table for the whole rebuild, whatever the tree's selection does.
    BeginUpdate();
    if (tree_) {
        // The letter bar shows for views without group columns, and otherwise only if the first
        // group column uses group characters.
        tree_->SetAlphaBarVisible(!columns_ || columns_->Count() == 0 || columns_->Column(0)->UseGroupChar);
        TZOLVMediaGridTreeDataSource* source = tree_->DataSource();
        source->BeginUpdate();
        source->Root.Clear();
        if (current_) current_->PopulateTree(AudioLib().get(), columns_.get(), &source->Root);
        source->EndUpdate();
    }
    // Set by hand because rebuilding the tree need not raise a selection event; without it
    // EndUpdate could leave the rows of the previous view in the table.
    pending_ |= ChangedTable;
    EndUpdate();
}

void TZOLVAudioLibraryDataController::Refresh() {
    RefillCombo();
    UpdateView();
}

TZOLVAudioLibraryTreePath TZOLVAudioLibraryDataController::TreePath() const {
    TZOLVAudioLibraryTreePath path;
    if (!tree_) return path;
    TVUXStringList* list = tree_->SelectedPathList();
    for (Integer i = 0; i < list->Count(); ++i) {
        const UnicodeString line = list->GetString(i);
        // Splits at the first '=', so the value may contain more of them: "sAlbum=A=B" gives the
        // field "sAlbum" and the value "A=B". Lines without '=' are left out of the path.
        const std::size_t eq = line.find(u'=');
        if (eq == UnicodeString::npos) continue;
        path.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return path;
}

void TZOLVAudioLibraryDataController::RefreshTable() {
    // The request counts as done even when a control or the view is missing and nothing can be
    // filled.
    pending_ &= Byte(~ChangedTable);
    if (!tree_ || !table_ || !current_) return;
    std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    const TZOLVAudioLibraryQuery query =
        current_->GetQuery(library.get(), tree_->GetSelectedAlphaItem(), TreePath(), columns_.get());
    TZOLVMediaGridTableDataSource* source = table_->DataSource();
    source->BeginUpdate();
    source->ClearRows();
    std::unique_ptr<TZOLVAudioLibraryTable> rows;
    // A successful Exec already stands on the first record, so the loop reads before it advances.
    // Without a library or a result the table stays empty, as its rows have been cleared by then.
    if (library && library->Exec(query, rows)) {
        do {
            FillRow(source, source->AddRow(), rows.get());
        } while (rows->NextRecord());
    }
    source->EndUpdate();
}

bool TZOLVAudioLibraryDataController::GetSelectedFiles(std::vector<UnicodeString>& files) {
    files.clear();
    if (!table_) return false;
    std::unique_ptr<TVUXStringList> list = table_->GetFiles(true, false);
    for (Integer i = 0; i < list->Count(); ++i)
        files.push_back(list->GetString(i));
    return !files.empty();
}

// Without a table the list is emptied, so IDs from an earlier call do not linger. The editing
// methods below stop on false and so never build a condition from an empty list.
bool TZOLVAudioLibraryDataController::GetSelectedIDs(std::vector<Int64>& ids) {
    ids = table_ ? table_->GetIDs(true) : std::vector<Int64>();
    return !ids.empty();
}

void TZOLVAudioLibraryDataController::SetMark(double mark) {
    std::vector<Int64> ids;
    std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    if (!library || !GetSelectedIDs(ids)) return;
    const Integer value = FileMarkToInteger(mark);
    // One update writes the integer mark for the whole selection; the library is then told about
    // each file by itself.
    library->Exec(TZOLVAudioLibraryQueryBuilder::Update(
        {u"iMark"}, {Int64(value)}, TZOLVAudioLibraryQueryBuilder::QueryConditionByID(ids)));
    for (const Int64 id : ids)
        library->MarkChanged(id, value);
}

void TZOLVAudioLibraryDataController::ModifyLabels(Int64 labelID, bool add) {
    std::vector<Int64> ids;
    std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    if (!library || !GetSelectedIDs(ids)) return;
    library->Exec(TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(labelID, add, ids));
    LabelsChanged();
}

void TZOLVAudioLibraryDataController::RemoveFiles(bool physically) {
    std::vector<Int64> ids;
    std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    if (!library || !GetSelectedIDs(ids)) return;
    // The names are taken while the rows are still there, as DeleteSelected at the end removes the
    // selection they come from.
    std::unique_ptr<TVUXStringList> files = table_->GetFiles(true, false);
    bool handled = false;
    if (OnBeforeRemoveFiles) OnBeforeRemoveFiles(this, physically, files.get(), handled);
    // A handler that sets handled takes over the whole removal: neither the library nor the table
    // is touched afterwards.
    if (handled) return;
    library->DropFiles(TZOLVAudioLibraryQueryBuilder::QueryConditionByID(ids));
    if (physically) AsyncPhysicallyRemoveFiles(files.get());
    table_->DeleteSelected();
}

void TZOLVAudioLibraryDataController::RemoveGroup() {
    std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    if (!library || !current_ || !tree_) return;
    const TZOLVAudioLibraryCondition condition =
        current_->GetCondition(library.get(), tree_->GetSelectedAlphaItem(), TreePath(), columns_.get());
    // An empty condition singles out no group, so nothing is dropped.
    if (condition.IsEmpty()) return;
    library->DropFiles(condition);
    Refresh();
}

// The letter is stored only while the letter bar is visible; otherwise GroupAlpha stays unset,
// which ConfigSave tells apart from a real code.
TZOLVAudioLibraryDataController::TState TZOLVAudioLibraryDataController::SaveState() {
    TState state;
    if (current_) state.DataView = current_->GetName();
    if (tree_) {
        if (tree_->AlphaBarVisible())
            if (TZOLVMediaGridAlphabeticItem* item = tree_->GetSelectedAlphaItem())
                state.GroupAlpha = item->Code;
        state.GroupPath = tree_->GetSelectedPath();
    }
    if (table_) state.FocusedFileName = table_->FocusedFileName();
    return state;
}

void TZOLVAudioLibraryDataController::RestoreState(const TState& state) {
    // The order matters: choosing the view rebuilds the tree, and only then can a letter and a
    // path be selected in it. The lock keeps these steps from refilling the table one by one. An
    // empty or unknown view name falls back to the file view.
    BeginUpdate();
    TZOLVAudioLibraryDataView* view = state.DataView.empty() ? nullptr : views_->FindByName(state.DataView);
    SelectView(view ? view : fileView_);
    if (tree_) {
        if (tree_->AlphaBarVisible()) {
            TZOLVMediaGridAlphabetic* bar = tree_->AlphaBar();
            const Word code = Word(state.GroupAlpha.value_or(0));
            // The code for all entries has an item of its own and is not looked up with Find. A
            // missing code counts as 0, and if no item matches, the bar keeps its selection.
            if (TZOLVMediaGridAlphabeticItem* item =
                    code == TZOLVMediaGridAlphabeticItem::AllCode ? bar->AllItem() : bar->Find(code))
                bar->SetSelected(item);
        }
        tree_->SetSelectedPath(state.GroupPath);
    }
    pending_ |= ChangedTable;
    EndUpdate();
    if (table_ && !state.FocusedFileName.empty()) table_->SelectFile(state.FocusedFileName);
}

void TZOLVAudioLibraryDataController::HistoryChanged() {
    if (OnGrouppingHistoryChanged) OnGrouppingHistoryChanged(this);
}

void TZOLVAudioLibraryDataController::GoBack() {
    if (history_.empty()) return;
    // Copied, because pop_back destroys the entry before it is restored. GoBack adds nothing to
    // the history, so repeated calls walk further back.
    const TState state = history_.back();
    history_.pop_back();
    RestoreState(state);
    HistoryChanged();
}

// Leads from a table cell to the view whose first field is that column's. The result tells whether
// such a view exists, and is true even when a missing control or data row prevents the jump.
bool TZOLVAudioLibraryDataController::FollowLink(TZOLVMediaGridTableRow* row,
                                                 TZOLVMediaGridTableColumn* column) {
    if (!row || !column || !column->DataColumn) return false;
    TZOLVAudioLibraryDataView* view = views_->FindByLeadingField(column->DataColumn->FieldName);
    if (!view) return false;
    if (table_ && tree_ && row->DataRow) {
        // The oldest states make room first, so the history does not exceed HistoryLimit after the
        // push. The state must be saved before JumpTo changes view and selection.
        while (Integer(history_.size()) >= HistoryLimit)
            history_.erase(history_.begin());
        history_.push_back(SaveState());
        HistoryChanged();
        const Integer index = column->DataColumn->Index();
        const TZOLVMediaGridDataValue* value =
            index >= 0 && index < row->DataRow->Count() ? row->DataRow->Values[std::size_t(index)] : nullptr;
        JumpTo(row->DataRow->FileName, value ? column->DataColumn->GetValueText(value) : UnicodeString(),
               view);
    }
    return true;
}

TZOLVAudioLibraryDataView*
TZOLVAudioLibraryDataController::AddViewForColumn(TZOLVMediaGridTableColumn* column) {
    if (!column || !column->DataColumn) return nullptr;
    auto filter = std::make_unique<TZOLVAudioLibraryGroupFilter>();
    filter->Fields = AudioLibFieldsForColumn(column->DataColumn->FieldName);
    filter->UpdateCaption(table_);
    // The view list takes over the filter. Its change callback, not this method, brings the new
    // view into the combo.
    return views_->AddUserView(std::move(filter));
}

void TZOLVAudioLibraryDataController::JumpTo(const UnicodeString& fileNameRef,
                                             const UnicodeString& groupValueRef,
                                             TZOLVAudioLibraryDataView* view) {
    if (!tree_) return;
    // Copies: the texts may live in a table row the refill frees.
    const UnicodeString fileName = fileNameRef, groupValue = groupValueRef;
    BeginUpdate();
    tree_->TreeView()->BeginUpdate();
    SelectView(view);
    TZOLVMediaGridAlphabetic* bar = tree_->AlphaBar();
    // A letter left over from earlier could hide the wanted group, so the bar moves to the group's
    // own letter, or to the item for all if there is none. If that item is already selected,
    // nothing needs to change.
    if (tree_->AlphaBarVisible() && bar->Selected() != bar->AllItem()) {
        TZOLVMediaGridAlphabeticItem* item = nullptr;
        if (!groupValue.empty()) {
            const UnicodeString initial = AudioLibGetGroupChar(groupValue);
            item = initial.empty() ? nullptr : bar->Find(Word(initial[0]));
        }
        bar->SetSelected(item ? item : bar->AllItem());
    }
    // A tree path ends in a backslash: "Rock" becomes "Rock\", while an empty path stays empty and
    // one that already ends so is not doubled.
    tree_->SetSelectedPath(groupValue.empty() || groupValue.back() == u'\\' ? groupValue
                                                                            : groupValue + u"\\");
    tree_->TreeView()->EndUpdate();
    pending_ |= ChangedTable;
    EndUpdate();
    // Comes after EndUpdate, which refills the rows when no outer lock is held; before that the
    // table still shows the old group.
    if (table_) table_->SelectFile(fileName);
}

void TZOLVAudioLibraryDataController::JumpToFile(const TNUQCustomFileInfo& info) {
    if (!table_ || !current_) return;
    const UnicodeString& fileName = info.GetFileName();
    // If the file is already in the table, selecting its row is enough and the group stays as it
    // is.
    if (table_->SelectFile(fileName)) return;
    if (current_ == fileView_) {
        // The folder path as the tree shows it: the mount point, then the folders below it.
        std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
        const UnicodeString mount =
            TZOLVAudioLibraryMounts::MountPointOf(fileName, TZOLVAudioLibraryMounts::Current());
        // With the mount point "/mnt/usb" the file "/mnt/usb/rock/a.flac" first gives
        // "/mnt/usb/rock/". Removing the prefix "/mnt/usb/" leaves "rock/", and the path for the
        // tree becomes "/mnt/usb\rock\". The mount point keeps its slashes because it is a single
        // tree level.
        UnicodeString rest = fileName.substr(0, fileName.rfind(u'/') + 1);
        const UnicodeString prefix = !mount.empty() && mount.back() == u'/' ? mount : mount + u"/";
        if (rest.compare(0, prefix.size(), prefix) == 0) rest.erase(0, prefix.size());
        std::replace(rest.begin(), rest.end(), u'/', u'\\');
        JumpTo(fileName, mount + u"\\" + rest, fileView_);
        return;
    }
    UnicodeString value;
    const TZOLVAudioLibraryGroupFilter* filter = current_->GetFilter();
    // Only the first field counts, as it forms the top level of the tree. For a field not handled
    // below the value stays empty, and the jump goes to an empty path.
    const UnicodeString field = filter && !filter->Fields.empty() ? filter->Fields.front() : UnicodeString();
    if (rtl::SameText(field, u"sAlbum"))
        value = info.GetAlbum();
    else if (rtl::SameText(field, u"sAlbumArtist"))
        value = info.GetAlbumArtist();
    else if (rtl::SameText(field, u"sArtist"))
        value = info.GetArtist();
    else if (rtl::SameText(field, u"sDate"))
        value = info.GetDate();
    else if (rtl::SameText(field, u"sGenre"))
        value = info.GetGenre();
    JumpTo(fileName, value, current_);
}

std::vector<std::pair<UnicodeString, Int64>> TZOLVAudioLibraryDataController::GetAllFiles() {
    std::vector<std::pair<UnicodeString, Int64>> files;
    std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    std::unique_ptr<TZOLVAudioLibraryTable> rows;
    if (library && library->Exec(TZOLVAudioLibraryDataControllerQueryBuilder::QueryFileList(), rows)) {
        do {
            files.emplace_back(rows->ReadFileName(), rows->ReadID());
        } while (rows->NextRecord());
    }
    return files;
}

// Reads one record again by its ID and replaces the values in place, so the tree, the selection
// and the other rows are left alone. If the file is not in the table or the query gives nothing,
// the row stays as it is.
void TZOLVAudioLibraryDataController::RefreshFile(const UnicodeString& fileName) {
    TZOLVMediaGridTableRow* row = nullptr;
    std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    if (!table_ || !library || !table_->FindRow(fileName, row) || !row->DataRow) return;
    std::unique_ptr<TZOLVAudioLibraryTable> result;
    if (!library->Exec(TZOLVAudioLibraryQueryBuilder::Select({}, {u"ID = ?", {row->DataRow->ID}},
                                                             AudioLibSelectOneRecord),
                       result))
        return;
    FillRow(table_->DataSource(), row->DataRow, result.get());
    table_->RowDataChanged(row);
}

// CoreMessage only raises the flag, so a run of file info changes costs a single rebuild at the
// next call of this method.
void TZOLVAudioLibraryDataController::FileInfoChangedCheck() {
    if (!fileInfoChanged_) return;
    fileInfoChanged_ = false;
    UpdateView();
}

bool TZOLVAudioLibraryDataController::ViewHasField(const UnicodeString& field) {
    const TZOLVAudioLibraryGroupFilter* filter = current_ ? current_->GetFilter() : nullptr;
    if (!filter) return false;
    return std::any_of(filter->Fields.begin(), filter->Fields.end(),
                       [&](const UnicodeString& f) { return rtl::SameText(f, field); });
}

void TZOLVAudioLibraryDataController::LabelsChanged() {
    if (!table_) return;
    // The refill throws away the rows, so selection and scroll position are saved first and put
    // back after. Only a view grouped by labels needs its tree rebuilt; for others new rows are
    // enough.
    const Integer top = table_->GetTopIndex();
    std::unique_ptr<std::vector<Int64>> selection;
    table_->SaveSelection(selection);
    if (ViewHasField(u"sLabels"))
        UpdateView();
    else
        Changed(ChangedTable);
    table_->RestoreSelection(selection);
    table_->SetTopIndex(top);
}

// Messages are ignored while the controller is inactive. Changed file info is only noted for
// FileInfoChangedCheck, and label changes are handled at once. Flushed marks refresh the named
// file, or the whole view if no name comes along. A single changed mark rebuilds a view grouped by
// iMark, since the file may now belong to another group.
void TZOLVAudioLibraryDataController::CoreMessage(uint32_t message, int32_t, void* param2, HRESULT&) {
    if (!active_) return;
    const UnicodeString fileName =
        param2 ? UnicodeString(static_cast<const char16_t*>(param2)) : UnicodeString();
    if (message == FDataBaseNotifyFileInfoChanged()) {
        fileInfoChanged_ = true;
    } else if (message == FDataBaseNotifyLabelsChanged()) {
        LabelsChanged();
    } else if (message == evt::FileMarksFlushed) {
        if (!fileName.empty())
            RefreshFile(fileName);
        else
            UpdateView();
    } else if (message == evt::FileMarkChanged) {
        if (ViewHasField(u"iMark"))
            UpdateView();
        else if (!fileName.empty())
            RefreshFile(fileName);
    }
}

void TZOLVAudioLibraryDataController::Localize() {
    // The combo is sorted by name, so it is filled and sorted anew when the language changes.
    RefillCombo();
}

void TZOLVAudioLibraryDataController::ComboChange(TObject*) {
    if (combo_ && combo_->Selected())
        SelectView(static_cast<TZOLVAudioLibraryDataView*>(combo_->Selected()->Data));
}

void TZOLVAudioLibraryDataController::TreeGroupChar(TObject*, const UnicodeString& text, WideChar& c) {
    // An empty initial leaves the character as the tree passed it in.
    const UnicodeString initial = AudioLibGetGroupChar(text);
    if (!initial.empty()) c = initial[0];
}

void TZOLVAudioLibraryDataController::TreeSelect(TObject*) {
    Changed(ChangedTable);
}

void TZOLVAudioLibraryDataController::TreeDrop(TObject*, TVUXTreeViewNode* node, bool toNewSubNode,
                                               TVUXStringList* files) {
    if (!current_ || !node || !files) return;
    std::vector<UnicodeString> names;
    for (Integer i = 0; i < files->Count(); ++i)
        names.push_back(files->GetString(i));
    const TShiftState shift = KeyboardStateToShiftState();
    current_->DropFilesOnNode(static_cast<TZOLVMediaGridDataTreeNode*>(node->Data), toNewSubNode, names,
                              shift.Contains(ssShift) || shift.Contains(ssAlt));
}

void TZOLVAudioLibraryDataController::TreeDropHint(TObject*, TVUXTreeViewNode* node, TShiftState shift,
                                                   bool toNewSubNode, UnicodeString& hint) {
    if (current_ && node)
        hint =
            current_->GetDropHint(static_cast<TZOLVMediaGridDataTreeNode*>(node->Data), shift, toNewSubNode);
}

void TZOLVAudioLibraryDataController::TreeDropOver(TObject*, TVUXTreeViewNode* node, bool& allow,
                                                   bool& allowNewSubNode) {
    // Both answers start as a refusal, so without a view or a node nothing can be dropped;
    // otherwise the view decides.
    allow = allowNewSubNode = false;
    if (current_ && node)
        allow =
            current_->CanDropOnNode(static_cast<TZOLVMediaGridDataTreeNode*>(node->Data), allowNewSubNode);
}

void TZOLVAudioLibraryDataController::TreeDropSource(TObject*, TVUXStringList* files) {
    if (!files) return;
    std::unique_ptr<TVUXStringList> found = NodeFiles();
    files->Append(found.get());
}

// Collects the files of the selected node from the table, whose rows the tree selection has
// already narrowed. Several rows may share one audio source, so each source is added once, in
// table order, and sources that do not exist on disk are left out.
std::unique_ptr<TVUXStringList> TZOLVAudioLibraryDataController::NodeFiles() {
    auto files = std::unique_ptr<TVUXStringList>(rtl::New<TVUXStringList>());
    if (!table_) return files;
    std::unordered_set<UnicodeString> seen;
    for (const auto& row : table_->DataSource()->Rows) {
        const UnicodeString source = FileManager()->GetAudioSource(row->FileName);
        if (seen.insert(source).second && WideFileExists(source)) files->Add(source);
    }
    return files;
}

void TZOLVAudioLibraryDataController::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section,
                                                 const UnicodeString& folder) {
    const UnicodeString file =
        WideIncludeTrailingPathDelimiter(folder) + TZOLVAudioLibraryDataViewList::FileName;
    // The outer lock spans loading the views and restoring the state, so the table is refilled
    // once, by the last EndUpdate.
    BeginUpdate();
    if (WideFileExists(file))
        views_->LoadFromFile(file);
    else
        views_->AddDefaultViews(table_);
    TState state;
    if (ini) {
        state.DataView = ini->ReadString(section, u"DataView", {});
        UnicodeString alpha;
        // Read as text first to learn whether the key exists at all.
        if (ini->ReadStringEx(section, u"GroupAlpha", alpha))
            state.GroupAlpha = ini->ReadInteger(section, u"GroupAlpha", 0);
        state.GroupPath = ini->ReadString(section, u"GroupPath", {});
        state.FocusedFileName = ini->ReadString(section, u"FocusedFileName", {});
    }
    if (!state.GroupAlpha) state.GroupAlpha = 0;
    RestoreState(state);
    EndUpdate();
}

void TZOLVAudioLibraryDataController::ConfigSave(TVUXIniFile* ini, const UnicodeString& section,
                                                 const UnicodeString& folder) {
    views_->SaveToFile(WideIncludeTrailingPathDelimiter(folder) + TZOLVAudioLibraryDataViewList::FileName);
    if (!ini) return;
    const TState state = SaveState();
    if (state.DataView.empty())
        ini->DeleteKey(section, u"DataView");
    else
        ini->WriteString(section, u"DataView", state.DataView);
    // With the letter bar hidden there is no code to write, and the value already in the section
    // is kept.
    if (state.GroupAlpha) ini->WriteInteger(section, u"GroupAlpha", *state.GroupAlpha);
    ini->WriteString(section, u"GroupPath", state.GroupPath);
    ini->WriteString(section, u"FocusedFileName", state.FocusedFileName);
}
