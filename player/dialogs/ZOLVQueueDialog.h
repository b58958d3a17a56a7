#pragma once
// The queue manager: the play queue of the playlist controller as a table the user reorders (by
// dragging rows, Ctrl+Up and Ctrl+Down), removes from, clears, pauses, saves as a playlist and
// adds to by dragging entries from a playlist. One window, freed when closed.
//
// Threading: main thread only.

#include "player/dialogs/ZOLVPlayerDialogs.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "shared/playlists/ZOLV.Playlists.Queue.h"

#include <vector>

#include "runtime/controls/VUX.ListView.h"

class TVUXButton;
class TVUXCheckBox;
class TVUXDropTarget;
class TVUXLabel;
class TZOLVQueueManagerForm;

// The table: grey text while the queue is off; Ctrl+Up, Ctrl+Down, Delete, Ctrl+A, the middle
// button and a double click act on the window.
class TZOLVQueueListView : public TVUXListView {
public:
    using TVUXListView::TVUXListView;
    TColor GetItemColorText(Integer row) override;
    TZOLVQueueManagerForm* Form = nullptr;

protected:
    void KeyDown(Word& key, TShiftState shift) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DblClick() override;
};

class TZOLVQueueManagerForm : public TZOLVPlayerDialogForm {
    ZOLV_CLASS(TZOLVQueueManagerForm, TZOLVPlayerDialogForm)
public:
    explicit TZOLVQueueManagerForm(TComponent* owner = nullptr);
    ~TZOLVQueueManagerForm() override;

    // The rows from the queue, keeping the selected entries and the focused row's index.
    void RebuildRows();
    void UpdateButtons();
    // The queue in the table's order.
    void ApplyRowOrder();
    // Every selected row one place up (down); nothing when the first (last) row is selected.
    void MoveSelection(bool up);
    void RemoveSelected();
    // The player's save dialog, then the queue written as that playlist.
    bool SaveQueue();
    // The entry of a row (nil for none).
    TZOLVPlaylistItem* RowEntry(Integer row) const;

    TZOLVQueueListView* ListView = nullptr;
    TVUXLabel* lbTotal = nullptr;
    TVUXButton* B1 = nullptr;    // clear
    TVUXButton* B2 = nullptr;    // remove selected
    TVUXButton* B3 = nullptr;    // save as playlist
    TVUXButton* B4 = nullptr;    // close
    TVUXCheckBox* CB1 = nullptr; // queue paused
    TVUXDropTarget* DropFileTarget = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"QueueDialog"; }
    void SettingsLoad(TVUXIniFile* ini) override;
    void SettingsSave(TVUXIniFile* ini) override;

private:
    class Listener;
    friend class TZOLVQueueListView;
    void ButtonClick(TObject* sender);
    void PausedClick(TObject* sender);
    void ReorderingDone(TObject* sender);
    void SelectionChanged(TObject* sender, TVUXListViewItem* item);
    void DropOver(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                  TVUXDropAction& action);
    void Drop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);

    std::unique_ptr<Listener> listener_;
    bool rebuilding_ = false;
};

// Makes the window on first use, shows and activates it.
TZOLVQueueManagerForm* ShowQueueManager();
TZOLVQueueManagerForm* QueueManager();
