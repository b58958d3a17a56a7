#pragma once
// The player's small file and address dialogs: the internet radio catalogs menu (read from
// "System/Data/Catalogs-Radio.ini"), the add-internet-stream dialog and the playlist save dialog
// with its format choice and "absolute file names" option.
//
// Threading: main thread only.

#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.Forms.h"

#include <functional>
#include <vector>

class TCustomImageList;
class TMenuItem;
class TPopupMenu;
class TVUXButton;
class TVUXDropTarget;
class TVUXEdit;
class TVUXLabel;
class TZOLVPlaylistStorage;

class TZOLVRadioCatalogHelper {
public:
    TZOLVRadioCatalogHelper() = delete;
    // The catalog file of the program.
    static UnicodeString CatalogFileName();
    // Adds one child per catalog (the icon into the list when both are there); the parent is
    // visible only with children. Clicking one opens its web page in the browser (only http and
    // https addresses: the file is data, never a program to run).
    static void LoadRadioCatalogs(TMenuItem* item, TCustomImageList* images);
    static void LoadRadioCatalogs(TMenuItem* item, TCustomImageList* images, const UnicodeString& fileName);
    // The address a child of LoadRadioCatalogs opens (empty for other items).
    static UnicodeString CatalogURL(TMenuItem* item);
};

// A typed link as the player takes it: trimmed, and "http://" put before one without a scheme.
UnicodeString AddLinkNormalize(const UnicodeString& link);
// Whether the decoding library can open the (normalized) link: http and https streams only.
bool AddLinkIsPlayable(const UnicodeString& link);

class TZOLVAddLinkDialogForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVAddLinkDialogForm, TVUXLocalizableForm)
public:
    explicit TZOLVAddLinkDialogForm(TComponent* owner);
    void Dispatch(TMessage& message) override;

    // The clipboard's text goes into the link edit when it is a URL.
    void TakeClipboard();
    // What dropping text on the link edit does; false (nothing taken) unless it is a URL.
    static bool AcceptsDrop(const UnicodeString& text);
    void DropText(const UnicodeString& text);

    TVUXLabel* lbLinkToStream = nullptr;
    TVUXLabel* lbLinkName = nullptr;
    TVUXEdit* edLinkToStream = nullptr;
    TVUXEdit* edLinkName = nullptr;
    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCatalogs = nullptr;
    TPopupMenu* pmCatalogs = nullptr;
    TCustomImageList* ilIcons = nullptr;
    TVUXDropTarget* dtLink = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"AddLinkDialog"; }

private:
    void LinkDragOver(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                      TVUXDropAction& action);
    void LinkDrop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
};

// Shows the dialog modally; true only when it ended with OK and the link is not empty and
// playable. The link comes back normalized, the name as typed.
bool ExecuteAddLinkDialog(TComponent* owner, UnicodeString& link, UnicodeString& name);
// How the dialog is run (tests replace it; nil restores the modal run). It gets the made dialog
// and returns its modal result.
using TZOLVAddLinkDialogRunner = std::function<TModalResult(TZOLVAddLinkDialogForm* form)>;
TZOLVAddLinkDialogRunner SetAddLinkDialogRunner(TZOLVAddLinkDialogRunner runner);

// The playlist save dialog: the playlist formats' save filter and one extra check box (its
// caption key "N1" of section "PLS", its initial state the common "save absolute file names").
// The class library has no system file dialog yet: Execute runs the replaceable procedure, and
// without one answers false.
class TZOLVPlaylistSaveDialog : public TObject {
    ZOLV_CLASS(TZOLVPlaylistSaveDialog, TObject)
public:
    TZOLVPlaylistSaveDialog();

    UnicodeString Filter;
    // "Title|*.ext" rows as pairs, in the filter's order.
    std::vector<std::pair<UnicodeString, UnicodeString>> FilterRows() const;
    Integer FilterIndex = 1; // 1-based, as file dialogs count
    UnicodeString FileName;
    UnicodeString InitialDir;
    UnicodeString CheckBoxCaption;
    bool CheckBoxState = true;

    // The chosen name gets the extension of the chosen format when it has none of its own.
    bool Execute();

    using TRunner = std::function<bool(TZOLVPlaylistSaveDialog& dialog)>;
    static TRunner SetRunner(TRunner runner);
};

// Shows the save dialog for the playlist; on OK the playlist takes the file's name (without folder
// and extension) and is written there in the chosen file's format. False when cancelled or when
// writing failed.
bool SavePlaylistAs(TZOLVPlaylistStorage* playlist, TComponent* owner = nullptr);
