#pragma once
// Two skin controls beside the playlist: the quick search field (singleton "PlaylistSearch"),
// which moves the cursor of the active playlist to the next entry matching every typed word,
// and the playlist box, which shows the active playlist's name and drops down a list of all
// playlists to switch between them.
//
// Threading: main thread only.

#include "platform/vcl/Controls.h"
#include "runtime/controls/VUX.Forms.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/skins/base/RUK.Scene.Graphics.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/base/RUK.Types.h"
#include "shared/skins/scene/RUK.Scene.Controls.Edit.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The core message "RUK:SetFocusToPlaylist" (registered on first use): the search field gives
// the keyboard focus back to the playlist through it.
Cardinal RUKMessageSetFocusToPlaylist();

class TRUKSearchEdit : public TRUKEdit, public IRUKSchemaNotify {
    ZOLV_CLASS(TRUKSearchEdit, TRUKEdit)
    ZOLV_INTERFACES(TRUKEdit, IRUKSchemaNotify)
public:
    explicit TRUKSearchEdit(TComponent* owner);

    void BeforeReading() override;
    void Changed(TRUKControlChanges changes) override;
    void KeyDown(Word& key, TShiftState shift) override;

    // Restarts from the first entry with the edit's words (an empty text goes to the playing
    // entry).
    void SearchStart();
    // The next or previous match of the same words; without the focus the edit takes it and
    // shows the last words again.
    void SearchContinue(bool forward);
    void SearchNext(bool forward);

    TZOLVPlaylistStorage* Storage() const { return storage_; }
    const UnicodeString& LastSearchText() const { return lastSearchText_; }
    Integer SearchPosition() const { return searchPosition_; }

protected:
    UnicodeString GetTextHint() override;
    void TextChanged() override;

private:
    void SetStorage(TZOLVPlaylistStorage* playlist);
    void InitializeParams(bool forward);
    void SetTextSilently(const UnicodeString& text);

    bool restart_ = false;
    Integer programmaticChange_ = 0;
    Integer searchPosition_ = -1;
    UnicodeString lastSearchText_;
    TZOLVPlaylistStorage* storage_ = nullptr;
};

class TRUKPlaylistBoxPopupResources : public TPersistent {
    ZOLV_CLASS(TRUKPlaylistBoxPopupResources, TPersistent)
public:
    TRUKPlaylistBoxPopupResources();
    ~TRUKPlaylistBoxPopupResources() override;
    void Assign(TPersistent* source) override;

    TRUKFont* Font() const { return font_.get(); }
    void SetFont(TRUKFont* value);
    TColor GetColor(Integer index) const { return colors_[size_t(index)]; }
    void SetColor(Integer index, TColor value) { colors_[size_t(index)] = value; }
    TColor ColorBackground() const { return colors_[0]; }
    void SetColorBackground(TColor v) { colors_[0] = v; }
    TColor ColorBorder() const { return colors_[1]; }
    void SetColorBorder(TColor v) { colors_[1] = v; }
    TColor ColorSelection() const { return colors_[2]; }
    void SetColorSelection(TColor v) { colors_[2] = v; }
    TColor ColorSelectionHot() const { return colors_[3]; }
    void SetColorSelectionHot(TColor v) { colors_[3] = v; }

private:
    std::unique_ptr<TRUKFont> font_;
    std::array<TColor, 4> colors_{TColor(0xFFFFFF), TColor(0), TColor(0x9FD5FF), TColor(0xFFD9C4)};
};

class TRUKPlaylistBox;

// The drop-down's content: one row per playlist, the active one selected, the hot one marked.
class TRUKPlaylistBoxListView : public TCustomControl {
public:
    explicit TRUKPlaylistBoxListView(TComponent* owner) : TCustomControl(owner) {}
    struct Row {
        UnicodeString Caption;
        TZOLVPlaylistStorage* Data;
    };
    std::vector<Row> Rows;
    Integer Selected = -1;
    Integer Hot = -1;
    TRUKPlaylistBoxPopupResources* Resources = nullptr;
    // Clicking a row runs this with the row's playlist.
    std::function<void(TZOLVPlaylistStorage*)> OnPick;

    Integer RowHeight() const;
    Integer TopRow = 0;
    Integer RowAt(Integer y) const;
    void MakeVisible(Integer row);

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
};

class TRUKPlaylistBoxDropDownForm : public TVUXCustomPopupForm {
    ZOLV_CLASS(TRUKPlaylistBoxDropDownForm, TVUXCustomPopupForm)
public:
    explicit TRUKPlaylistBoxDropDownForm(TRUKPlaylistBox* box);
    TRUKPlaylistBox* Box() const { return box_; }
    TRUKPlaylistBoxListView* List() const { return static_cast<TRUKPlaylistBoxListView*>(Control()); }

protected:
    TVUXControlClass GetControlClass() override { return vuxControlClass<TRUKPlaylistBoxListView>(); }

private:
    TRUKPlaylistBox* box_;
};

class TRUKPlaylistBox : public TRUKControl,
                        public IZOLVPlaylistStorageContainerListener,
                        public IZOLVPlaylistControllerListener {
    ZOLV_CLASS(TRUKPlaylistBox, TRUKControl)
    ZOLV_INTERFACES(TRUKControl, IZOLVPlaylistStorageContainerListener, IZOLVPlaylistControllerListener)
public:
    explicit TRUKPlaylistBox(TComponent* owner);
    ~TRUKPlaylistBox() override;

    TRUKPlaylistBoxPopupResources* PopupResources() const { return popupResources_.get(); }
    void SetPopupResources(TRUKPlaylistBoxPopupResources* value);
    TAlignment TextAlign() const { return textAlign_; }
    void SetTextAlign(TAlignment value);
    // Where the active playlist's name is drawn: clear of the skin's arrow.
    TRect TextRect() const;
    // The open drop-down, or nil.
    TRUKPlaylistBoxDropDownForm* DropDown() const { return dropDownOpen_ ? dropDown_.get() : nullptr; }
    // Makes the drop-down form with its rows (not shown).
    void CreateDropDownWindow();
    void DoDropDownClosed(TObject* sender);

    void ControllerChanged(TZOLVPlaylistControllerChanges changes) override;
    void StorageAdded(TZOLVPlaylistStorage*) override {}
    void StorageChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes,
                        void* data) override;
    void StoragePositionChanged(TZOLVPlaylistStorage*, Integer) override {}
    void StorageRemoved(TZOLVPlaylistStorage*) override {}

    bool CanShowContextMenu(TMouseButton button) override { return button == mbRight; }
    void Draw(HDC canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void TextureChanged() override;

private:
    std::unique_ptr<TRUKPlaylistBoxDropDownForm> dropDown_;
    bool dropDownOpen_ = false;
    std::unique_ptr<TRUKPlaylistBoxPopupResources> popupResources_;
    TAlignment textAlign_ = taLeftJustify;
};
