/*
 * Builds the three pop-up menus of the tag editor: one over the album-art display, one for the
 * editor's case mode and one for text fields. A shared base listens for language changes and, once
 * construction is complete, fills the menu and then captions it. The album-art and case menus
 * refresh their enabled, visible or checked state from the controller just before they open, and
 * their clicks go back to the display or the controller. The text-field menu works through actions
 * instead, so its commands also have shortcuts, and its conversions rewrite the text of whichever
 * edit has the focus.
 */
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/StdActns.h"
#include "platform/vcl/StdCtrls.h"
#include "runtime/audioinfo/QEK.Editor.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Controller.h"

#include <fstream>

ZOLV_CLASS_IMPL(TZOLVQuickTagEditorCustomMenu)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorAlbumArtDisplayMenu)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorChangeCaseMenu)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorEditFieldContextMenu)

namespace {

// An empty text from the language file counts as missing, so the caption falls back to the
// built-in one.
UnicodeString MenuMsg(Integer number, const char16_t* fallback) {
    const UnicodeString text = LangGetMsg(number);
    return text.empty() ? UnicodeString(fallback) : text;
}

// The five case modes in menu order, with the built-in captions.
const char16_t* const kCaseCaptions[] = {u"No change", u"Every Word Capitalized", u"First word capitalized",
                                         u"UPPER CASE", u"lower case"};

// The index is not checked and must lie in 0..4, the range of kCaseCaptions. Index 3, for example,
// looks up "i[3]" and falls back to "UPPER CASE".
UnicodeString CaseCaption(Integer index) {
    return LangGet(u"EditorForm.RegisterFmt", u"i[" + IntToStr(Int64(index)) + u"]", kCaseCaptions[index]);
}

// Null when the core does not offer the interface; callers test for that and then show no online
// search or catalogs.
ComPtr<IZOLVAlbumArtManager> MenuAlbumArtManager() {
    ComPtr<IZOLVAlbumArtManager> manager;
    if (FAILED(Core()->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf())))
        return nullptr;
    return manager;
}

// The file's own name for a plain file; for a track inside a container, the container's.
UnicodeString RealFileName(const UnicodeString& fileName) {
    return TZOLVFileURI::GetContainerFileName(fileName);
}

} // namespace

// --- Base ------------------------------------------------------------------------------------

HRESULT TZOLVQuickTagEditorCustomMenu::LangListener::QueryInterface(const TGUID& iid, void** obj) noexcept {
    // The pointer is handed out without counting a reference: the listener is a member of the menu
    // and lives exactly as long as the menu does.
    if (!obj) return E_POINTER;
    if (iid == IVUXLocalizationListener::IID || iid == IUnknown::IID) {
        *obj = static_cast<IVUXLocalizationListener*>(this);
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

TZOLVQuickTagEditorCustomMenu::TZOLVQuickTagEditorCustomMenu(TComponent* owner) : TVUXPopup(owner) {}

TZOLVQuickTagEditorCustomMenu::~TZOLVQuickTagEditorCustomMenu() {
    // The language file holds the address of a member, so it has to be taken off the list before
    // the menu's memory goes.
    LangFile()->ListenerRemove(&listener_);
}

// PopulateMenu and Localize are virtual and would not reach the derived overrides from the base
// constructor, so they are called here. Populating comes first because the album-art menu's
// Localize dereferences item pointers that its PopulateMenu sets.
void TZOLVQuickTagEditorCustomMenu::AfterConstruction() {
    TVUXPopup::AfterConstruction();
    LangFile()->ListenerAdd(&listener_);
    PopulateMenu();
    Localize();
}

// --- Album-art menu ----------------------------------------------------------------------------

TZOLVQuickTagEditorAlbumArtDisplayMenu::TZOLVQuickTagEditorAlbumArtDisplayMenu(
    TComponent* owner, TZOLVQuickTagEditorController* controller)
    : TZOLVQuickTagEditorCustomMenu(owner), controller_(controller),
      icons_(std::make_unique<TVUXImageList>(static_cast<TComponent*>(nullptr))) {
    SetImages(icons_.get());
    // The default chooser; another function may be assigned in its place. It returns an empty name
    // when the user cancels, and LoadClick then does nothing.
    ChooseImageToLoad = [this](const UnicodeString& filter, const UnicodeString& folder) {
        TVUXFileDialog dialog(nullptr);
        dialog.SetFilter(filter);
        dialog.SetOptions(dialog.Options() + ofFileMustExist);
        if (!folder.empty()) dialog.SetInitialDir(folder);
        TCustomForm* form = controller_->GetOwnerForm();
        return dialog.Execute(false, form ? form->Handle() : nullptr) ? dialog.FileName() : UnicodeString();
    };
    // The proposed name arrives with its path and extension already set by SaveClick; an empty
    // result again means cancelled.
    ChooseImageToSave = [this](const UnicodeString& filter, const UnicodeString& proposed) {
        TVUXFileDialog dialog(nullptr);
        dialog.SetFilter(filter);
        dialog.SetFileName(proposed);
        TCustomForm* form = controller_->GetOwnerForm();
        return dialog.Execute(true, form ? form->Handle() : nullptr) ? dialog.FileName() : UnicodeString();
    };
}

TZOLVQuickTagEditorAlbumArtDisplayMenu::~TZOLVQuickTagEditorAlbumArtDisplayMenu() {
    // icons_ is destroyed before the base class destructor runs, so the popup must let go of the
    // list here.
    SetImages(nullptr);
}

// The component the menu was opened over, or null if that is not an album-art display. Every click
// handler therefore tests the result before using it.
TZOLVQTEAlbumArtDisplay* TZOLVQuickTagEditorAlbumArtDisplayMenu::Display() const {
    return dynamic_cast<TZOLVQTEAlbumArtDisplay*>(PopupComponent());
}

// Items are created without captions, which Localize supplies. catalogs_ and resize_ get no click
// handler because they are only parents: Prepare fills their submenus.
void TZOLVQuickTagEditorAlbumArtDisplayMenu::PopulateMenu() {
    Items()->Clear();
    auto add = [this](TNotifyEvent click) {
        return TMenuItemHelper::AddItem(Items(), UnicodeString(), click, 0);
    };
    findOnline_ = add(TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtDisplayMenu::FindOnlineClick));
    TMenuItemHelper::AddSeparator(Items());
    catalogs_ = add(TNotifyEvent());
    TMenuItemHelper::AddSeparator(Items());
    resize_ = add(TNotifyEvent());
    TMenuItemHelper::AddSeparator(Items());
    load_ = add(TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtDisplayMenu::LoadClick));
    load_->SetDefault(true);
    save_ = add(TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtDisplayMenu::SaveClick));
    remove_ = add(TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtDisplayMenu::RemoveClick));
}

void TZOLVQuickTagEditorAlbumArtDisplayMenu::Localize() {
    findOnline_->SetCaption(MenuMsg(41, u"Find online"));
    catalogs_->SetCaption(MenuMsg(125, u"Catalogs"));
    resize_->SetCaption(MenuMsg(135, u"Resize"));
    load_->SetCaption(LangGet(u"QteForm", u"L1", u"Load from file..."));
    save_->SetCaption(MenuMsg(40, u"Save to file..."));
    remove_->SetCaption(LangGet(u"ATEForm", u"miDelete", u"Remove"));
}

// Prepare has to run before the inherited call so that the states and submenus are current when
// the menu appears.
void TZOLVQuickTagEditorAlbumArtDisplayMenu::DoPopup(TObject* sender) {
    Prepare();
    TZOLVQuickTagEditorCustomMenu::DoPopup(sender);
}

void TZOLVQuickTagEditorAlbumArtDisplayMenu::Prepare() {
    TZOLVQTEAlbumArtDisplay* display = Display();
    const bool canChange = controller_->GetCanChangeAlbumArt();
    const bool hasPicture = display && display->HasPicture();
    ComPtr<IZOLVAlbumArtManager> manager = MenuAlbumArtManager();
    load_->SetEnabled(canChange);
    findOnline_->SetVisible(manager && manager->HasProvidersInCategory(ZOLV_ALBUMART_CATEGORY_INTERNET));
    // hasPicture implies a display, so the remove condition below reaches display only when it is
    // not null.
    save_->SetEnabled(hasPicture);
    // A picture shown from a file beside the track is no tag's: there is nothing to remove.
    remove_->SetEnabled(load_->Enabled() && save_->Enabled() && display->GetSourceFileName().empty());

    // Both lists are emptied together, as each catalog item's image index refers to a position in
    // icons_.
    catalogs_->Clear();
    icons_->Clear();
    TZOLVAlbumArtCatalogList* list = manager ? manager->GetCatalogs() : nullptr;
    // Without a manager or a list the count is 0, so the loop is skipped and the Catalogs item is
    // hidden below.
    const Integer count = list ? list->Count() : 0;
    for (Integer i = 0; i < count; ++i) {
        TZOLVAlbumArtCatalog* catalog = list->Get(i);
        TMenuItem* item = TMenuItemHelper::AddItem(
            catalogs_, catalog->GetName(),
            TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtDisplayMenu::CatalogClick), i);
        // An icon is optional: a catalog that gives none still gets its item, just without an
        // image index.
        std::unique_ptr<TZOLVAlbumArtCatalogIcon> icon;
        if (catalog->CreateIcon(icon) && icon && icon->Handle()) {
            TIcon picture;
            picture.SetHandle(icon->Handle());
            item->SetImageIndex(icons_->AddIcon(&picture));
            // picture only borrowed the handle, which icon still owns. Without this release both
            // would destroy the same handle.
            picture.ReleaseHandle();
        }
    }
    catalogs_->SetVisible(count > 0);

    resize_->SetEnabled(hasPicture && canChange);
    // Cleared before the early return, so that sizes computed for an earlier picture do not linger
    // in the submenu.
    resize_->Clear();
    if (!resize_->Enabled()) return;
    const TSize size = display->GetPictureSize();
    bool first = true;
    // Factor counts hundredths of a percent: 5000 is shown as "50%", and the item's tag keeps the
    // full 5000 for ResizeClick.
    for (const TZOLVQTEResizeItem& r : QTEResizeItems(size.cx, size.cy)) {
        TMenuItem* item = TMenuItemHelper::AddItem(
            resize_,
            IntToStr(Int64(r.Factor / 100)) + u"% - " + IntToStr(Int64(r.Width)) + u" x " +
                IntToStr(Int64(r.Height)),
            TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtDisplayMenu::ResizeClick), r.Factor);
        // The first entry is for information only: it is disabled and set apart from the sizes
        // that can be chosen.
        if (first) {
            item->SetEnabled(false);
            TMenuItemHelper::AddSeparator(resize_);
            first = false;
        }
    }
}

void TZOLVQuickTagEditorAlbumArtDisplayMenu::FindOnlineClick(TObject*) {
    if (TZOLVQTEAlbumArtDisplay* display = Display())
        display->LoadFromInternet(controller_->Editor()->GetMixedInfo());
}

// The tag is the catalog's index at the time Prepare built the submenu. The list is fetched afresh
// here, so the index is checked against its present count before use.
void TZOLVQuickTagEditorAlbumArtDisplayMenu::CatalogClick(TObject* sender) {
    auto* item = dynamic_cast<TMenuItem*>(sender);
    ComPtr<IZOLVAlbumArtManager> manager = MenuAlbumArtManager();
    TZOLVAlbumArtCatalogList* list = manager ? manager->GetCatalogs() : nullptr;
    if (!item || !list || item->Tag() < 0 || item->Tag() >= list->Count()) return;
    ComPtr<IZOLVImageContainer> container;
    if (list->Get(item->Tag())->Show(controller_->Editor()->GetMixedInfo(), container) && container)
        if (TZOLVQTEAlbumArtDisplay* display = Display()) {
            // The display takes the engine's kind of container. If the helper cannot supply one
            // from the catalog's result, the raw bytes are copied into a new one, provided there
            // are any.
            ComPtr<INUQImageContainer> data = TZOLVImageContainerHelper::GetContainer(container.Get());
            if (!data && container->GetDataSize() > 0 && container->GetData()) {
                ComPtr<TNUQImageContainer> copy(new TNUQImageContainer());
                copy->GetData()->Write(container->GetData(), container->GetDataSize());
                data = ComPtr<INUQImageContainer>(copy.Get());
            }
            display->SetImageContainer(data.Get());
        }
}

void TZOLVQuickTagEditorAlbumArtDisplayMenu::ResizeClick(TObject* sender) {
    auto* item = dynamic_cast<TMenuItem*>(sender);
    // The factor is taken over 10000, so a tag of 2500 asks for a quarter. A tag of 0 or less is
    // ignored.
    if (TZOLVQTEAlbumArtDisplay* display = Display(); display && item && item->Tag() > 0)
        display->ResizeImage(item->Tag(), 10000);
}

// Permission is asked again here, so the handler does not depend on the enabled state that Prepare
// left on the item.
void TZOLVQuickTagEditorAlbumArtDisplayMenu::LoadClick(TObject*) {
    TZOLVQTEAlbumArtDisplay* display = Display();
    if (!display || !controller_->GetCanChangeAlbumArt() || !ChooseImageToLoad) return;
    const UnicodeString file = controller_->GetFileName();
    // A URL has no folder to start in, so the dialog gets none. For a track inside a container it
    // is the container's folder.
    const UnicodeString folder =
        IsUrlFileName(file) ? UnicodeString() : WideExtractFilePath(RealFileName(file));
    const UnicodeString chosen =
        ChooseImageToLoad(u"All Images (*.jpeg;*.jpg;*.bmp;*.png;)|*.jpeg;*.jpg;*.bmp;*.png;", folder);
    if (!chosen.empty()) display->LoadFromFile(chosen);
}

// Writes the picture's bytes without re-encoding, so the file type follows from the picture and
// not from the name the user types.
void TZOLVQuickTagEditorAlbumArtDisplayMenu::SaveClick(TObject*) {
    TZOLVQTEAlbumArtDisplay* display = Display();
    INUQImageContainer* container = display ? display->GetImageContainer() : nullptr;
    if (!container || !ChooseImageToSave) return;
    UnicodeString filter, ext;
    // The picture's format decides both the dialog filter and the extension; if no filter is known
    // for it, nothing is saved.
    if (!TNUQImageFormatHelper::GetDialogFilter(TNUQImageFormatHelper::GetImageClass(container), filter, ext))
        return;
    const UnicodeString base = RealFileName(controller_->GetFileName());
    // The picture is offered beside the track under the same name: with ext ".jpg",
    // "D:\Music\song.mp3" proposes "D:\Music\song.jpg".
    const UnicodeString proposed = WideChangeFileExt(base, ext);
    UnicodeString chosen = ChooseImageToSave(filter, proposed);
    if (chosen.empty()) return;
    // The extension is forced to match the format, so "cover.png" typed for a JPEG becomes
    // "cover.jpg". This must precede the existence check, which otherwise would test a different
    // name from the one written.
    chosen = WideChangeFileExt(chosen, ext);
    // A new file of the picture's bytes as they are; an existing one is not replaced.
    if (WideFileExists(chosen)) {
        TCustomForm* form = controller_->GetOwnerForm();
        const UnicodeString caption = form ? form->Caption() : UnicodeString();
        MessageBoxW(form ? form->Handle() : nullptr,
                    (u"The file \"" + chosen + u"\" already exists.").c_str(), caption.c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    std::ofstream out(rtl::Utf16ToUtf8(chosen), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(container->GetDataPtr()), std::streamsize(container->GetDataSize()));
}

void TZOLVQuickTagEditorAlbumArtDisplayMenu::RemoveClick(TObject*) {
    if (TZOLVQTEAlbumArtDisplay* display = Display()) display->SetImageContainer(nullptr);
}

// --- Change-case menu ------------------------------------------------------------------------

TZOLVQuickTagEditorChangeCaseMenu::TZOLVQuickTagEditorChangeCaseMenu(
    TComponent* owner, TZOLVQuickTagEditorController* controller)
    : TZOLVQuickTagEditorCustomMenu(owner), controller_(controller) {}

// Each tag is the case mode's number: Prepare compares it with the editor's mode and ItemClick
// casts it back, so the order must match TQEKEditorCaseMode.
void TZOLVQuickTagEditorChangeCaseMenu::PopulateMenu() {
    Items()->Clear();
    for (Integer i = 0; i < 5; ++i) {
        TMenuItem* item = TMenuItemHelper::AddItem(
            Items(), kCaseCaptions[i], TNotifyEvent(this, &TZOLVQuickTagEditorChangeCaseMenu::ItemClick), i);
        item->SetRadioItem(true);
    }
}

void TZOLVQuickTagEditorChangeCaseMenu::Localize() {
    // The limit of 5 keeps the index inside kCaseCaptions, whatever the item count.
    for (Integer i = 0; i < Items()->Count() && i < 5; ++i)
        Items()->Items(i)->SetCaption(CaseCaption(i));
}

void TZOLVQuickTagEditorChangeCaseMenu::DoPopup(TObject* sender) {
    Prepare();
    TZOLVQuickTagEditorCustomMenu::DoPopup(sender);
}

void TZOLVQuickTagEditorChangeCaseMenu::Prepare() {
    // Without a controller the mode counts as 0, so "No change" is the checked item.
    const Integer mode = controller_ ? Integer(controller_->Editor()->CaseMode) : 0;
    for (Integer i = 0; i < Items()->Count(); ++i)
        Items()->Items(i)->SetChecked(Items()->Items(i)->Tag() == mode);
}

void TZOLVQuickTagEditorChangeCaseMenu::ItemClick(TObject* sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(sender); item && controller_)
        controller_->ChangeCase(TQEKEditorCaseMode(item->Tag()));
}

// --- Edit-field context menu -----------------------------------------------------------------

namespace {

// One entry per action. Conversion is a code understood by Convert and is stored in the action's
// tag.
struct TQTEActionSpec {
    TShortCut ShortCut;
    Integer Conversion; // -1: a standard edit action
};
// Not among the platform's key names.
constexpr Word kQTEKeyF1 = 0x70, kQTEKeyF2 = 0x71, kQTEKeyF3 = 0x72, kQTEKeyF4 = 0x73;
// The position here is the action's index, and the constructor's switch, the captions in Localize
// and the ranges in Rebuild all rely on it. Conversion codes follow another order: entry 0,
// Shift+F1, has code 3, which capitalizes every word and is captioned by CaseCaption(1).
const TQTEActionSpec kQTEActions[10] = {
    {TShortCut(scShift | kQTEKeyF1), 3}, {TShortCut(scShift | kQTEKeyF2), 2},
    {TShortCut(scShift | kQTEKeyF3), 0}, {TShortCut(scShift | kQTEKeyF4), 1},
    {TShortCut(scCtrl | 'T'), 4},        {TShortCut(scCtrl | 'R'), 5},
    {TShortCut(scCtrl | 'X'), -1},       {TShortCut(scCtrl | 'C'), -1},
    {TShortCut(scCtrl | 'V'), -1},       {TShortCut(scCtrl | 'A'), -1},
};

} // namespace

TZOLVQuickTagEditorEditFieldContextMenu::TZOLVQuickTagEditorEditFieldContextMenu(TComponent* owner)
    : TZOLVQuickTagEditorCustomMenu(owner) {
    // The actions must exist before AfterConstruction runs, because Localize captions them and
    // links the items to them.
    actions_ = new TActionList(this);
    for (Integer i = 0; i < 10; ++i) {
        TAction* action = nullptr;
        switch (i) {
        case 6:
            action = new TEditCut(this);
            break;
        case 7:
            action = new TEditCopy(this);
            break;
        case 8:
            action = new TEditPaste(this);
            break;
        case 9:
            action = new TEditSelectAll(this);
            break;
        // Entries 0 to 5 share one handler and are told apart by their tag. The standard edit
        // actions above bring their own behaviour and get no handler.
        default:
            action = new TAction(this);
            action->OnExecute =
                TNotifyEvent(this, &TZOLVQuickTagEditorEditFieldContextMenu::ConversionExecute);
            break;
        }
        action->SetTag(kQTEActions[i].Conversion);
        action->SetShortCut(kQTEActions[i].ShortCut);
        // Joining the list in loop order is what makes Action(i) return the entry for
        // kQTEActions[i].
        action->SetActionList(actions_);
    }
}

TZOLVQuickTagEditorEditFieldContextMenu::~TZOLVQuickTagEditorEditFieldContextMenu() {
    // The items go first, while the actions they are linked to still exist; the actions are owned
    // by the menu and are freed later, by the base class.
    Items()->Clear();
}

// Null for an index out of range, so callers may probe freely.
TAction* TZOLVQuickTagEditorEditFieldContextMenu::Action(Integer index) const {
    return index >= 0 && index < actions_->ActionCount() ? dynamic_cast<TAction*>(actions_->Actions(index))
                                                         : nullptr;
}

// Empty on purpose: Localize ends with Rebuild, which creates the items, and it always follows
// this call.
void TZOLVQuickTagEditorEditFieldContextMenu::PopulateMenu() {}

// Captions are set on the actions, in the order of kQTEActions, and the items show them through
// their links.
void TZOLVQuickTagEditorEditFieldContextMenu::Localize() {
    const UnicodeString captions[10] = {CaseCaption(1),
                                        CaseCaption(2),
                                        CaseCaption(3),
                                        CaseCaption(4),
                                        LangGet(u"ZOLV", u"acTranslit", u"Translit"),
                                        LangGet(u"ZOLV", u"acDetranslit", u"Detranslit"),
                                        MenuMsg(88, u"Cut"),
                                        MenuMsg(86, u"Copy"),
                                        MenuMsg(87, u"Paste"),
                                        LangGet(u"ZOLV", u"acPlaylistSelectAll", u"Select all")};
    for (Integer i = 0; i < 10; ++i)
        if (TAction* a = Action(i)) a->SetCaption(captions[i]);
    Rebuild();
}

// Lays out a "Change case" submenu with the four case actions and the two transliterations, then
// Cut, Copy and Paste, then Select all. The old items are dropped first, so a repeated call does
// not duplicate them.
void TZOLVQuickTagEditorEditFieldContextMenu::Rebuild() {
    Items()->Clear();
    auto link = [](TMenuItem* parent, TAction* action) {
        auto* item = new TMenuItem(parent);
        item->SetAction(action);
        parent->Add(item);
    };
    auto* sub = new TMenuItem(Items());
    sub->SetCaption(MenuMsg(49, u"Change case"));
    Items()->Add(sub);
    for (Integer i = 0; i < 4; ++i)
        link(sub, Action(i));
    TMenuItemHelper::AddSeparator(sub);
    link(sub, Action(4));
    link(sub, Action(5));
    TMenuItemHelper::AddSeparator(Items());
    for (Integer i = 6; i < 9; ++i)
        link(Items(), Action(i));
    TMenuItemHelper::AddSeparator(Items());
    link(Items(), Action(9));
}

// Works on a copy and returns it. Code 0 turns "Abc" into "ABC"; an unknown code, including the -1
// of the standard actions, gives the text back unchanged.
UnicodeString TZOLVQuickTagEditorEditFieldContextMenu::Convert(const UnicodeString& text,
                                                               Integer conversion) {
    UnicodeString result = text;
    switch (conversion) {
    case 0:
        TagsTranslateString(result, tecmUpper, tetmNone);
        break;
    case 1:
        TagsTranslateString(result, tecmLower, tetmNone);
        break;
    case 2:
        TagsTranslateString(result, tecmFirstWordUpper, tetmNone);
        break;
    case 3:
        TagsTranslateString(result, tecmAllWordUpper, tetmNone);
        break;
    case 4:
        TagsTranslateString(result, tecmNone, tetmTranslit);
        break;
    case 5:
        TagsTranslateString(result, tecmNone, tetmDetranslit);
        break;
    default:
        break;
    }
    return result;
}

// Converts the whole text, not just the selection. It goes by the keyboard focus and not by the
// component the menu was opened over, so it also works when a shortcut fires without the menu.
void TZOLVQuickTagEditorEditFieldContextMenu::ConvertFocused(Integer conversion) {
    TWinControl* focused = FindControl(GetFocus());
    if (!focused) return;
    // The inner editor of a library edit: its container holds the text the field reads.
    if (auto* inner = dynamic_cast<TVUXInnerEdit*>(focused)) {
        // If the parent is not a library edit, control falls through and the focused control is
        // tried as a plain edit.
        if (auto* container = dynamic_cast<TVUXCustomTextEdit*>(inner->Parent())) {
            container->SetText(Convert(container->Text(), conversion));
            return;
        }
    }
    // Other kinds of focused control are left untouched.
    if (auto* edit = dynamic_cast<TCustomEdit*>(focused)) edit->SetText(Convert(edit->GetText(), conversion));
}

void TZOLVQuickTagEditorEditFieldContextMenu::ConversionExecute(TObject* sender) {
    if (auto* action = dynamic_cast<TAction*>(sender)) ConvertFocused(action->Tag());
}
