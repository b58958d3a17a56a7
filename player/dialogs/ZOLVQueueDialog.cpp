/*
 * Shows the playlist controller's queue as a table and turns the user's edits into calls on that
 * queue. The queue is the master: when its content changes, a listener has the form build its rows
 * again, and when just its state changes the buttons are refreshed. Keys, mouse and buttons lead
 * to the form's methods; reordering is the one edit made in the table first and then copied to the
 * queue. Rows carry plain entry pointers, so a pointer taken from a row is checked with the
 * controller before the entry is used.
 */
#include "player/dialogs/ZOLVQueueDialog.h"

#include "platform/rtl/NumberConv.h"
#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"

#include <set>

ZOLV_CLASS_IMPL(TZOLVQueueManagerForm)

namespace {

// The one open window, or null. ShowQueueManager sets it and the form's destructor clears it.
TZOLVQueueManagerForm* gQueueManager = nullptr;

// Asked for at each use rather than kept. The destructor goes through PlaylistControllerIfExists
// instead, as the controller may be gone by then.
TZOLVPlaylistQueue* TheQueue() {
    return PlaylistController()->Queue();
}

UnicodeString QueueTime(Int64 ms) {
    return TVUXTimeFormat::Format(ms, {ftpMinutes, ftpSeconds});
}

} // namespace

// A selected row keeps the colour the base class picks. The others follow the queue's enabled
// state, which is why UpdateButtons repaints the table.
TColor TZOLVQueueListView::GetItemColorText(Integer row) {
    const TColor c = TVUXListView::GetItemColorText(row);
    if (IsValid(row) && Items()->GetItem(row)->GetSelected()) return c;
    return TheQueue()->GetEnabled() ? TColor(clWindowText) : TColor(clBtnShadow);
}

// A key handled here is set to 0 and not passed on, so it acts once. The modifiers must match
// exactly: Ctrl+Shift+Up and Shift+Delete go to the base class.
void TZOLVQueueListView::KeyDown(Word& key, TShiftState shift) {
    if (Form && shift == TShiftState{ssCtrl} && (key == VK_UP || key == VK_DOWN)) {
        Form->MoveSelection(key == VK_UP);
        key = 0;
        return;
    }
    if (Form && shift.Empty() && key == VK_DELETE) {
        Form->RemoveSelected();
        key = 0;
        return;
    }
    if (shift == TShiftState{ssCtrl} && key == 'A') {
        SelectAll();
        key = 0;
        return;
    }
    TVUXListView::KeyDown(key, shift);
}

// The base class goes first, so the removal works on the selection as the click left it, whatever
// row lies under the pointer.
void TZOLVQueueListView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXListView::MouseUp(button, shift, x, y);
    if (button == mbMiddle && Form) Form->RemoveSelected();
}

void TZOLVQueueListView::DblClick() {
    TVUXListView::DblClick();
    if (!Form) return;
    // Without a focused row there is no entry. An entry may also have left its playlist since the
    // row was made, hence the controller's check before the cursor moves.
    TZOLVPlaylistItem* entry = Form->RowEntry(ItemIndex());
    if (entry && PlaylistController()->IsValid(entry)) PlaylistController()->SetCursorTo(entry);
}

// Passes the queue's notices to the form. New content needs new rows, and RebuildRows ends in
// UpdateButtons; a change of state needs the buttons and a repaint but leaves the rows alone. The
// form owns the listener and takes it off the queue before it goes, so form_ needs no check.
class TZOLVQueueManagerForm::Listener final : public TZOLVWindowListener<IZOLVPlaylistQueueListener> {
public:
    explicit Listener(TZOLVQueueManagerForm* form) : form_(form) {}
    void QueueChanged() override { form_->RebuildRows(); }
    void QueueStateChanged() override { form_->UpdateButtons(); }

private:
    TZOLVQueueManagerForm* form_;
};

TZOLVQueueManagerForm::TZOLVQueueManagerForm(TComponent*)
    : TZOLVPlayerDialogForm(u"QueueDialog", u"Queue Manager", TSize{500, 300}) {
    const TAnchors all{akLeft, akTop, akRight, akBottom};
    ListView = rtl::New<TZOLVQueueListView>(static_cast<TComponent*>(this));
    ListView->SetName(u"ListView");
    ListView->SetParent(this);
    ListView->SetBoundsRect(TRect(8, 8, 492, 254));
    ListView->SetAnchors(all);
    // The table's handlers reach the window through this pointer and test it for null, since the
    // destructor clears it.
    ListView->Form = this;
    ListView->OptionsSelection()->MultiSelect = true;
    ListView->OptionsBehavior()->DragDropReordering = true;
    ListView->OptionsBehavior()->DragAllow = true;
    ListView->BeginUpdate();
    ListView->AddColumn(u"#", 36)->SetTextAlign(taRightJustify);
    ListView->AddColumn(u"Title", 260);
    ListView->AddColumn(u"Playlist", 110);
    ListView->AddColumn(u"Duration", 60)->SetTextAlign(taRightJustify);
    ListView->EndUpdate();
    ListView->OnDragDropReorderingDone = TNotifyEvent(this, &TZOLVQueueManagerForm::ReorderingDone);
    ListView->OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVQueueManagerForm::SelectionChanged);

    const TAnchors bottomLeft{akLeft, akBottom}, bottomRight{akRight, akBottom};
    lbTotal = Make<TVUXLabel>(this, u"lbTotal", TRect(8, 262, 200, 278), bottomLeft);
    CB1 = Make<TVUXCheckBox>(this, u"CB1", TRect(8, 278, 200, 296), bottomLeft);
    CB1->SetCaption(u"Queue paused");
    CB1->OnClick = TNotifyEvent(this, &TZOLVQueueManagerForm::PausedClick);
    // Gives the member to fill, the name, the caption and the left edge of each button. With a
    // width of 68 they stand 4 apart (208 + 68 = 276, the next at 280), and the last ends at 424 +
    // 68 = 492, the table's right edge.
    struct Button {
        TVUXButton** button;
        const char16_t* name;
        const char16_t* caption;
        Integer left;
    };
    for (const Button& b : {Button{&B1, u"B1", u"Clear", 208}, Button{&B2, u"B2", u"Remove", 280},
                            Button{&B3, u"B3", u"Save...", 352}, Button{&B4, u"B4", u"Close", 424}}) {
        *b.button = Make<TVUXButton>(this, b.name, TRect(b.left, 264, b.left + 68, 292), bottomRight);
        (*b.button)->SetCaption(b.caption);
        (*b.button)->OnClick = TNotifyEvent(this, &TZOLVQueueManagerForm::ButtonClick);
    }

    DropFileTarget = rtl::New<TVUXDropTarget>(static_cast<TComponent*>(this));
    DropFileTarget->SetName(u"DropFileTarget");
    DropFileTarget->SetTarget(ListView);
    DropFileTarget->OnOver = TVUXDropTargetOverEvent(this, &TZOLVQueueManagerForm::DropOver);
    DropFileTarget->OnDrop = TVUXDropTargetDropEvent(this, &TZOLVQueueManagerForm::Drop);

    // Registered once the controls exist, because a notice goes straight to methods that use them.
    // The rebuild that follows fills the table with what the queue already holds.
    listener_ = std::make_unique<Listener>(this);
    TheQueue()->ListenerAdd(listener_.get());
    RebuildRows();
}

// Settings are stored first, while the table exists and virtual calls still reach this class. The
// listener leaves the queue before its unique_ptr frees it. The table may outlive this body, so
// its pointer back to the form is cleared last.
TZOLVQueueManagerForm::~TZOLVQueueManagerForm() {
    StoreSettings();
    if (gQueueManager == this) gQueueManager = nullptr;
    if (TZOLVPlaylistController* controller = PlaylistControllerIfExists())
        controller->Queue()->ListenerRemove(listener_.get());
    ListView->Form = nullptr;
}

void TZOLVQueueManagerForm::SettingsLoad(TVUXIniFile* ini) {
    ListView->LoadSettings(ini, GetLangSection(), u"TableView");
}

void TZOLVQueueManagerForm::SettingsSave(TVUXIniFile* ini) {
    ListView->SaveSettings(ini, GetLangSection(), u"TableView");
}

// Data is the pointer RebuildRows stored. It is not owned and may be stale, so callers just
// compare it or ask the controller's IsValid before using the entry.
TZOLVPlaylistItem* TZOLVQueueManagerForm::RowEntry(Integer row) const {
    TVUXListViewItem* item = ListView->Items()->GetItem(row);
    return item ? static_cast<TZOLVPlaylistItem*>(item->Data) : nullptr;
}

void TZOLVQueueManagerForm::RebuildRows() {
    // While this is set SelectionChanged does nothing, so clearing and reselecting rows does not
    // switch B2 again and again; UpdateButtons sets it once at the end.
    rebuilding_ = true;
    // Old row pointers serve as lookup keys and are not dereferenced here, as their entries may be
    // gone.
    std::set<TZOLVPlaylistItem*> selected;
    for (Integer i = 0; i < ListView->GetCount(); ++i)
        if (ListView->Items()->GetItem(i)->GetSelected()) selected.insert(RowEntry(i));
    const Integer focused = ListView->ItemIndex();
    TZOLVPlaylistQueue* queue = TheQueue();
    Int64 total = 0;
    ListView->BeginUpdate();
    ListView->Clear();
    for (Integer i = 0; i < queue->GetItemCount(); ++i) {
        TZOLVPlaylistItem* entry = queue->GetItem(i);
        const Int64 ms = entry->StreamInfo().Duration;
        total += ms;
        TZOLVPlaylistStorage* playlist = entry->GetStorage();
        TVUXListViewItem* row =
            ListView->Add({IntToStr(i + 1), entry->GetMainLineText(),
                           playlist ? playlist->GetName() : UnicodeString(), QueueTime(ms)});
        row->Data = entry;
        if (selected.count(entry)) ListView->Select(row, true);
    }
    // Focus goes by position, not by entry, and is held within the new count: focus on index 4 of
    // five rows, with one row gone, becomes min(4, 3) = 3, the new last row.
    if (focused >= 0 && ListView->GetCount() > 0)
        ListView->SetFocusedItem(std::min(focused, ListView->GetCount() - 1), false);
    ListView->EndUpdate();
    lbTotal->SetCaption(LangGet(GetLangSection(), u"L1", u"Total:") + u" " + QueueTime(total));
    rebuilding_ = false;
    UpdateButtons();
}

void TZOLVQueueManagerForm::UpdateButtons() {
    TZOLVPlaylistQueue* queue = TheQueue();
    const bool any = queue->GetItemCount() > 0;
    CB1->SetChecked(!queue->GetEnabled());
    CB1->SetEnabled(any);
    B1->SetEnabled(any);
    B3->SetEnabled(any);
    B2->SetEnabled(ListView->GetHasSelection());
    ListView->Invalidate();
}

// Row order is read out in full before the queue is touched, because the queue's notice rebuilds
// the very rows it comes from.
void TZOLVQueueManagerForm::ApplyRowOrder() {
    TZOLVPlaylistQueue* queue = TheQueue();
    std::vector<TZOLVPlaylistItem*> order;
    for (Integer i = 0; i < ListView->GetCount(); ++i)
        order.push_back(RowEntry(i));
    queue->BeginUpdate();
    queue->Clear();
    for (TZOLVPlaylistItem* entry : order)
        // An entry that left its playlist meanwhile left the queue too.
        if (PlaylistController()->IsValid(entry)) queue->Add(entry);
    queue->EndUpdate();
}

void TZOLVQueueManagerForm::MoveSelection(bool up) {
    const Integer count = ListView->GetCount();
    if (count == 0) return;
    auto selected = [&](Integer i) { return ListView->Items()->GetItem(i)->GetSelected(); };
    // A block already at the edge stops the whole move: with rows 0 and 2 selected, moving up
    // leaves row 2 in place too.
    if (selected(up ? 0 : count - 1)) return;
    ListView->BeginUpdate();
    // The walk starts at the edge the rows move towards, so a block keeps its own order. With A B
    // C D, B and C selected and moving up, i = 1 gives B A C D and i = 2 gives B C A D. Walking
    // the other way would swap selected rows with each other.
    if (up) {
        for (Integer i = 1; i < count; ++i)
            if (selected(i)) ListView->Exchange(i, i - 1);
    } else {
        for (Integer i = count - 2; i >= 0; --i)
            if (selected(i)) ListView->Exchange(i, i + 1);
    }
    ListView->EndUpdate();
    ApplyRowOrder();
}

void TZOLVQueueManagerForm::RemoveSelected() {
    TZOLVPlaylistQueue* queue = TheQueue();
    queue->BeginUpdate();
    // Row i stands for queue index i, as RebuildRows adds rows in queue order. Going from the end
    // keeps the lower indexes right after each delete.
    for (Integer i = ListView->GetCount() - 1; i >= 0; --i)
        if (ListView->Items()->GetItem(i)->GetSelected() && queue->IsValid(i)) queue->Delete(i);
    queue->EndUpdate();
}

// False when the queue is empty, the dialog is cancelled or the save fails. The folder is
// remembered as soon as the dialog is accepted, whatever the save returns.
bool TZOLVQueueManagerForm::SaveQueue() {
    if (TheQueue()->GetItemCount() == 0) return false;
    TZOLVPlaylistSaveDialog dialog;
    dialog.InitialDir = LastPlsDir;
    dialog.FileName = LangGet(GetLangSection(), u"Caption", u"Queue");
    if (!dialog.Execute()) return false;
    LastPlsDir = WideExtractFilePath(dialog.FileName);
    return TheQueue()->SaveAsPlaylist(dialog.FileName, dialog.CheckBoxState);
}

void TZOLVQueueManagerForm::ButtonClick(TObject* sender) {
    if (sender == B1)
        TheQueue()->Clear();
    else if (sender == B2)
        RemoveSelected();
    else if (sender == B3)
        SaveQueue();
    else if (sender == B4)
        Close();
}

void TZOLVQueueManagerForm::PausedClick(TObject*) {
    // The box shows the queue's state: a click switches the queue, whose notice sets the box.
    TheQueue()->SetEnabled(!CB1->GetChecked());
}

void TZOLVQueueManagerForm::ReorderingDone(TObject*) {
    ApplyRowOrder();
}

void TZOLVQueueManagerForm::SelectionChanged(TObject*, TVUXListViewItem*) {
    if (!rebuilding_) B2->SetEnabled(ListView->GetHasSelection());
}

void TZOLVQueueManagerForm::DropOver(TObject*, TShiftState, TPoint, UnicodeString&, bool& allow,
                                     TVUXDropAction& action) {
    // Only entries of the player's own lists: files from elsewhere have no place in the queue.
    std::vector<TZOLVPlaylistItem*> entries;
    allow = PlayerDragSourceEntries(entries) && !entries.empty();
    action = daCopy;
}

// Asks for the dragged entries again instead of relying on DropOver, and leaves out those no
// longer valid. The drop point plays no part.
void TZOLVQueueManagerForm::Drop(TObject*, TShiftState, TPoint, TVUXDropAction) {
    std::vector<TZOLVPlaylistItem*> entries;
    if (!PlayerDragSourceEntries(entries)) return;
    TZOLVPlaylistQueue* queue = TheQueue();
    queue->BeginUpdate();
    for (TZOLVPlaylistItem* entry : entries)
        if (PlaylistController()->IsValid(entry)) queue->Add(entry);
    queue->EndUpdate();
}

// After a close the destructor has reset the pointer, so the next call makes a new window; until
// then the same one is brought up again.
TZOLVQueueManagerForm* ShowQueueManager() {
    if (!gQueueManager) gQueueManager = rtl::New<TZOLVQueueManagerForm>();
    gQueueManager->ShowAndActivate();
    return gQueueManager;
}

TZOLVQueueManagerForm* QueueManager() {
    return gQueueManager;
}
