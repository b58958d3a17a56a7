#pragma once
// Where the user sees the bookmarks: the manager window (list grouped by bookmark group, search,
// add, edit, delete, reorder, open into a playlist), the editor of one bookmark, and the skinned
// popup under a skin control (two command rows, then every bookmark). The skin reaches the popup
// through the provider "prvBookmarks" and its pin "ContextMenu".
//
// Threading: main thread only.

#include "player/app/services/ZOLV.Bookmarks.h"
#include "player/dialogs/ZOLVPlayerDialogs.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.ListView.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <functional>
#include <memory>

class TPopupMenu;
class TMenuItem;
class TVUXButton;
class TVUXEdit;
class TVUXLabel;
class TVUXStyleMenu;
class TVUXTimeEdit;
class TVUXTimer;

// A row over one bookmark: title, file name, position as a time, notes.
class TZOLVBookmarkListViewItem : public TVUXListViewItem {
    ZOLV_CLASS(TZOLVBookmarkListViewItem, TVUXListViewItem)
public:
    using TVUXListViewItem::TVUXListViewItem;
    TZOLVBookmark* Bookmark() const { return static_cast<TZOLVBookmark*>(Data); }
    Integer GetCount() const override { return 4; }
    UnicodeString GetString(Integer index) const override;
};

// "m:ss" (hours when there are any) of a position in seconds.
UnicodeString ZOLVBookmarkPositionText(Integer seconds);
// The path of group titles from the top down to the group, joined by "\", without the root's.
UnicodeString ZOLVBookmarkGroupCaption(const TZOLVBookmarkGroup* group);

// What the manager and the popup share over their lists of bookmark rows.
class TZOLVBookmarksListHelper {
public:
    TZOLVBookmarksListHelper() = delete;
    // Every bookmark whose title, file name or notes hold all the words (the root's, then each
    // group's, depth first); the focused index kept within the new count.
    static void Fill(TVUXCustomListView* list, const UnicodeString& search);
    static void SetItemClass(TVUXListViewItemClass& cls);
    // The rows' order back to the bookmarks: each moves to its row's place among its group's rows.
    static void ApplyRowOrder(TVUXCustomListView* list);
    // The selected rows' bookmarks (all rows' when none is selected and allWhenNone).
    static std::vector<TZOLVBookmark*> Selected(TVUXCustomListView* list, bool allWhenNone);
    // Opens the bookmarks; with play, the one at playIndex of the list given.
    static void Open(const std::vector<TZOLVBookmark*>& bookmarks, bool play, Integer playIndex);
    // Frees the selected bookmarks in one batch, keeping the list's focused and top rows.
    static void RemoveSelected(TVUXCustomListView* list);
};

class TZOLVBookmarksManagerForm : public TZOLVPlayerDialogForm {
    ZOLV_CLASS(TZOLVBookmarksManagerForm, TZOLVPlayerDialogForm)
public:
    explicit TZOLVBookmarksManagerForm(TComponent* owner = nullptr);
    ~TZOLVBookmarksManagerForm() override;

    void Fill();
    void UpdateActions();
    // "B1" (add) and "B2" (open and play).
    void OpenSelected(bool play);
    void EditFocused();
    void RemoveSelected();
    void AddFiles();
    void AddFolder();
    void AddLink();
    // What dropping onto the list does: files become bookmarks, a dropped address one bookmark.
    void DropFiles(const TVUXStringList* files);
    void DropText(const UnicodeString& text);

    TVUXListView* lvItems = nullptr;
    TVUXEdit* edSearch = nullptr;
    TVUXButton* B1 = nullptr;
    TVUXButton* B2 = nullptr;
    TVUXButton* btnAdd = nullptr;
    TVUXButton* btnClose = nullptr;
    TPopupMenu* pmAdd = nullptr;
    TMenuItem *miAddFile = nullptr, *miAddFolder = nullptr, *miAddLink = nullptr;
    TVUXDropTarget* dtItems = nullptr;
    UnicodeString LastPath;

    void Dispatch(TMessage& message) override;

protected:
    UnicodeString GetLangSection() override { return u"BookmarksManagerDialog"; }
    bool CanCloseByEscape() override { return false; }
    void SettingsLoad(TVUXIniFile* ini) override;
    void SettingsSave(TVUXIniFile* ini) override;

private:
    class Listener;
    friend class TZOLVBookmarksManagerList;
    void GetItemClass(TObject* sender, TVUXListViewItemClass& cls);
    bool GetGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);
    void Click(TObject* sender);
    void SearchChanged(TObject* sender);
    void SearchTyped(TObject* sender);
    void SearchClearClick(TObject* sender);
    void SelectionChanged(TObject* sender, TVUXListViewItem* item);
    void ReorderingDone(TObject* sender);
    void ListColumnClick(TObject* sender, Integer index, bool& handled);
    void DropOver(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                  TVUXDropAction& action);
    void Drop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
    // Esc in the search: cleared, the list focused, a beep; elsewhere the window closes.
    void SearchKeyDown(TObject* sender, Word& key, TShiftState shift);
    void Escape();

    std::unique_ptr<Listener> listener_;
};

// Makes the window on first use, shows and activates it.
TZOLVBookmarksManagerForm* ShowBookmarksManager(TComponent* owner = nullptr);
TZOLVBookmarksManagerForm* BookmarksManagerForm();

class TZOLVBookmarksEditorForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVBookmarksEditorForm, TVUXLocalizableForm)
public:
    explicit TZOLVBookmarksEditorForm(TComponent* owner);

    TVUXEdit* edTitle = nullptr;
    TVUXEdit* edPath = nullptr;
    TVUXEdit* edNotes = nullptr;
    TVUXTimeEdit* edPosition = nullptr;
    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCancel = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"BookmarkEditDialog"; }
    bool CanCloseByEscape() override { return true; }
    // Enter confirms from the edits too: they take characters, so the default button never
    // sees it. A focused Cancel keeps its own Enter.
    void Dispatch(TMessage& message) override;
};

// The editor over the bookmark; on OK all four values go back (the position in whole seconds).
bool EditBookmark(TComponent* owner, TZOLVBookmark* bookmark);
// How the editor is run (tests replace it; nil restores the modal run).
using TZOLVBookmarkEditorRunner = std::function<TModalResult(TZOLVBookmarksEditorForm* form)>;
TZOLVBookmarkEditorRunner SetBookmarkEditorRunner(TZOLVBookmarkEditorRunner runner);

class TZOLVBookmarkPopup : public TVUXCustomPopupForm {
    ZOLV_CLASS(TZOLVBookmarkPopup, TVUXCustomPopupForm)
public:
    explicit TZOLVBookmarkPopup(TComponent* owner = nullptr);
    ~TZOLVBookmarkPopup() override;

    // Sized to the titles and placed under the control's screen rectangle, kept on the desktop.
    void ShowUnder(const TRect& controlRect);
    // 300 high; 250 wide at least, as wide as the widest title needs up to a little past 500.
    TSize CalculateSize();
    TRect RowRect(Integer row);
    // -1 none, 0 the add row, 1 the manager row, 2 the list.
    Integer HotRow() const { return hotRow_; }
    void SetHotRow(Integer row);
    // A release over a command row.
    void RowClicked(Integer row);

    TVUXListView* List = nullptr;
    TVUXStyleMenu* Style() const { return style_.get(); }

    void Dispatch(TMessage& message) override;

protected:
    void PaintWindow(HDC dc) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DoMouseLeave() override;
    void DoClosePopup() override;

private:
    class Listener;
    void GetItemClass(TObject* sender, TVUXListViewItemClass& cls);
    void ListMouseEnter(TObject* sender);
    void ListDblClick(TObject* sender);
    void ListKeyDown(TObject* sender, Word& key, TShiftState shift);
    void ReorderingDone(TObject* sender);
    void Layout();
    Integer ItemHeight();

    std::unique_ptr<TVUXStyleMenu> style_;
    std::unique_ptr<Listener> listener_;
    Integer hotRow_ = -1;
};

// The one popup while it shows (nil otherwise).
TZOLVBookmarkPopup* BookmarkPopup();
// The menu style the popup copies (the skin theme's; the program sets it). Nil: the library's.
using TZOLVMenuStyleSource = std::function<TVUXStyleMenu*()>;
TZOLVMenuStyleSource SetBookmarkPopupStyleSource(TZOLVMenuStyleSource source);

// Pin "ContextMenu" of "prvBookmarks": the popup under the clicked control.
class TZOLVBookmarkMenuService : public TRUKBindingProviderCustomService,
                                 public IRUKBindingServiceMenu,
                                 public IRUKBindingServiceHint {
    ZOLV_CLASS(TZOLVBookmarkMenuService, TRUKBindingProviderCustomService)
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceMenu, IRUKBindingServiceHint)
public:
    using TRUKBindingProviderCustomService::TRUKBindingProviderCustomService;
    // Not for the right button (that one keeps the control's own menu).
    bool MenuCanShow(TMouseButton button) override { return button != mbRight; }
    bool MenuShow(TMouseButton button, const TPoint& screenPoint, const TRect& screenRect) override;
    UnicodeString GetHint() override;
};

class TRUKBookmarksProvider : public TRUKCustomProvider {
    ZOLV_CLASS(TRUKBookmarksProvider, TRUKCustomProvider)
public:
    explicit TRUKBookmarksProvider(TComponent* owner);
};

// The main form's provider "prvBookmarks", owned by it.
TRUKBookmarksProvider* ZOLVBookmarksProviderCreate(TComponent* owner);
