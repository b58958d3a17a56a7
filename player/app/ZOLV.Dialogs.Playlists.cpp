/*
 * Fills a menu with radio catalogs, asks for a stream address and saves a playlist under a chosen
 * name. The catalog menu hangs on the address dialog's drop-down button and is loaded once, while
 * the dialog is built. Typed, pasted or dropped text lands in one edit, and ExecuteAddLinkDialog
 * normalizes and checks it after the dialog has closed. Both dialogs can be run by a replaceable
 * function: without one the address dialog runs modally, while the save dialog reports failure.
 * SavePlaylistAs takes the name and the check box from the save dialog and hands them to the
 * playlist's export.
 */
#include "player/app/ZOLV.Dialogs.Playlists.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVAddLinkDialogForm)
ZOLV_CLASS_IMPL(TZOLVPlaylistSaveDialog)

namespace {
bool IsWebAddress(const UnicodeString& url) {
    auto starts = [&](const UnicodeString& prefix) {
        return url.size() > prefix.size() && WideSameText(url.substr(0, prefix.size()), prefix);
    };
    return starts(u"http://") || starts(u"https://");
}

// A catalog's menu item: it opens its page when clicked.
class TCatalogMenuItem : public TMenuItem {
public:
    using TMenuItem::TMenuItem;
    // Kept as the file gives it, only trimmed. It is tested when clicked, so an entry with an
    // unusable address still shows in the menu but opens nothing.
    UnicodeString URL;
    void Click() override {
        TMenuItem::Click();
        // The catalog file is data: only a web page is opened, never a program or a file.
        if (IsWebAddress(URL)) ShellExecuteURL(URL);
    }
};

UnicodeString Trimmed(const UnicodeString& text) {
    return WideTrim(text);
}
} // namespace

// --- Radio catalogs ------------------------------------------------------------------------------

UnicodeString TZOLVRadioCatalogHelper::CatalogFileName() {
    // The data folder is the program's: it is known before a profile is.
    const UnicodeString folder =
        ConfigIsInitialized() ? ConfigGetPath(ZOLV_PATH_SYSTEM_DATA) : ConfigProgramPath() + u"System/Data/";
    // The name is appended without a separator, so the folder has to end in a slash, as the
    // literal above does.
    return folder + u"Catalogs-Radio.ini";
}

void TZOLVRadioCatalogHelper::LoadRadioCatalogs(TMenuItem* item, TCustomImageList* images) {
    LoadRadioCatalogs(item, images, CatalogFileName());
}

// Reads sections Catalog0, Catalog1 and so on. With Count=5 in a file holding Summary, Catalog0
// and Catalog1, the loop runs to min(5, 3) = 3 and skips the absent Catalog2. A missing or
// negative Count adds nothing. Children already in the item stay, so loading twice into one item
// lists the catalogs twice.
void TZOLVRadioCatalogHelper::LoadRadioCatalogs(TMenuItem* item, TCustomImageList* images,
                                                const UnicodeString& fileName) {
    if (item == nullptr) return;
    if (WideFileExists(fileName)) {
        TVUXIniFile ini(fileName);
        // Each catalog has a section of its own, so the count cannot exceed the file's sections.
        const Integer count = std::min(ini.ReadInteger(u"Summary", u"Count", 0), ini.GetSectionCount());
        for (Integer i = 0; i < count; ++i) {
            const UnicodeString section = u"Catalog" + IntToStr(i);
            if (!ini.ExistsSection(section)) continue;
            auto* child = new TCatalogMenuItem(item);
            child->SetCaption(ini.ReadString(section, u"Title", {}));
            child->URL = Trimmed(ini.ReadString(section, u"URL", {}));
            if (images != nullptr && ini.ExistsKey(section, u"Icon")) {
                // A broken icon leaves the item without one.
                TIcon icon;
                if (ini.ReadObject(section, u"Icon", [&](TStream* stream) { icon.LoadFromStream(stream); }) &&
                    !icon.Empty())
                    child->SetImageIndex(images->AddIcon(&icon));
            }
            item->Add(child);
        }
    }
    // Reached without a catalog file too, so a parent with no children gets hidden instead of
    // opening an empty menu.
    item->SetVisible(item->Count() > 0);
}

UnicodeString TZOLVRadioCatalogHelper::CatalogURL(TMenuItem* item) {
    // The cast gives null for a null pointer as well as for an item of another class, and both
    // yield the empty address.
    const auto* catalog = dynamic_cast<TCatalogMenuItem*>(item);
    return catalog != nullptr ? catalog->URL : UnicodeString();
}

// --- Add-URL dialog ----------------------------------------------------------------------------

UnicodeString AddLinkNormalize(const UnicodeString& link) {
    const UnicodeString text = Trimmed(link);
    if (text.empty() || IsUrlFileName(text)) return text;
    return u"http://" + text;
}

// Expects the result of AddLinkNormalize: a leading space or a missing scheme makes it answer
// false.
bool AddLinkIsPlayable(const UnicodeString& link) {
    return IsWebAddress(link);
}

// Builds the form in code. The client area is 462 by 163, and controls from 10 to 452 across and
// down to 153 leave a margin of 10. Each edit starts 18 below its label's top: 16 for the label
// and a gap of 2.
TZOLVAddLinkDialogForm::TZOLVAddLinkDialogForm(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"AddLinkDialog");
    SetCaption(u"Add Internet Stream");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetClientWidth(462);
    SetClientHeight(163);
    auto label = [this](const char16_t* name, const char16_t* caption, Integer top) {
        auto* l = rtl::New<TVUXLabel>(this);
        l->SetName(name);
        l->SetParent(this);
        l->SetBoundsRect(TRect(10, top, 452, top + 16));
        l->SetCaption(caption);
        return l;
    };
    auto edit = [this](const char16_t* name, Integer top) {
        auto* e = rtl::New<TVUXEdit>(this);
        e->SetName(name);
        e->SetParent(this);
        e->SetBoundsRect(TRect(10, top, 452, top + 24));
        return e;
    };
    lbLinkToStream = label(u"lbLinkToStream", u"Link To Stream:", 10);
    edLinkToStream = edit(u"edLinkToStream", 28);
    lbLinkName = label(u"lbLinkName", u"Name:", 62);
    edLinkName = edit(u"edLinkName", 80);
    // This name is returned by ExecuteAddLinkDialog if the user leaves it as it is.
    edLinkName->SetText(u"My Radio");

    ilIcons = new TImageList(this);
    ilIcons->SetName(u"ilIcons");
    ilIcons->SetColorDepth(cd32Bit);
    // A menu of the control library: it draws and runs itself (with the catalogs' icons).
    auto* catalogs = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    catalogs->SetImages(ilIcons);
    pmCatalogs = catalogs;
    pmCatalogs->SetName(u"pmCatalogs");
    // Needs the image list made above, since the catalogs' icons are added to it, and must run
    // before the button's enabled state is worked out from the item count.
    TZOLVRadioCatalogHelper::LoadRadioCatalogs(pmCatalogs->Items(), ilIcons);

    btnCatalogs = rtl::New<TVUXButton>(this);
    btnCatalogs->SetName(u"btnCatalogs");
    btnCatalogs->SetParent(this);
    btnCatalogs->SetKind(sbkDropDown);
    btnCatalogs->SetBoundsRect(TRect(10, 124, 190, 153));
    const UnicodeString catalogsCaption = LangGetMsg(125);
    // The literal stands in when the language file has no text for this message.
    btnCatalogs->SetCaption(catalogsCaption.empty() ? UnicodeString(u"Radio catalogs") : catalogsCaption);
    btnCatalogs->SetDropDownMenu(pmCatalogs);
    btnCatalogs->SetEnabled(pmCatalogs->Items()->Count() > 0);

    btnOk = rtl::New<TVUXButton>(this);
    btnOk->SetName(u"btnOk");
    btnOk->SetParent(this);
    btnOk->SetBoundsRect(TRect(352, 124, 452, 153));
    btnOk->SetCaption(u"Ok");
    // A click on the button closes the dialog even with an empty link; ExecuteAddLinkDialog then
    // returns false. Only the Enter key is held back, in Dispatch.
    btnOk->SetModalResult(mrOk);
    btnOk->SetDefault(true);

    dtLink = new TVUXDropTarget(this);
    dtLink->SetName(u"dtLink");
    dtLink->AllowReturnURLAsFiles = false;
    dtLink->SetTarget(edLinkToStream);
    dtLink->OnOver = TVUXDropTargetOverEvent(this, &TZOLVAddLinkDialogForm::LinkDragOver);
    dtLink->OnDrop = TVUXDropTargetDropEvent(this, &TZOLVAddLinkDialogForm::LinkDrop);

    // Writes into the link edit, so it has to come after the edit is made.
    TakeClipboard();
}

void TZOLVAddLinkDialogForm::TakeClipboard() {
    TClipboard* clipboard = Clipboard();
    if (!clipboard->HasFormat(CF_UNICODETEXT)) return;
    const UnicodeString text = Trimmed(clipboard->AsText());
    // Other text is ignored and the edit keeps what it has. The narrower test for http and https
    // is made only after the dialog closes.
    if (IsUrlFileName(text)) edLinkToStream->SetText(text);
}

bool TZOLVAddLinkDialogForm::AcceptsDrop(const UnicodeString& text) {
    return IsUrlFileName(Trimmed(text));
}

// Replaces the whole link and does not test the text itself; that test is AcceptsDrop, which
// LinkDragOver applies while the drag is over the edit.
void TZOLVAddLinkDialogForm::DropText(const UnicodeString& text) {
    edLinkToStream->SetText(Trimmed(text));
}

void TZOLVAddLinkDialogForm::LinkDragOver(TObject*, TShiftState, TPoint, UnicodeString&, bool& allow,
                                          TVUXDropAction& action) {
    UnicodeString text;
    allow = dtLink->GetText(text) && AcceptsDrop(text);
    action = daCopy;
}

void TZOLVAddLinkDialogForm::LinkDrop(TObject*, TShiftState, TPoint, TVUXDropAction) {
    UnicodeString text;
    if (dtLink->GetText(text)) DropText(text);
}

void TZOLVAddLinkDialogForm::Dispatch(TMessage& message) {
    // Enter ends the dialog only once there is a link.
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_RETURN) {
        if (!Trimmed(edLinkToStream->Text()).empty()) SetModalResult(mrOk);
        // Marked as handled whether or not there was a link, and the base class is not called, so
        // the default button cannot close the dialog on an empty edit.
        message.Result = 1;
        return;
    }
    TVUXLocalizableForm::Dispatch(message);
}

namespace {
TZOLVAddLinkDialogRunner& AddLinkRunner() {
    // Made on first use, so a runner can be set from another unit's static initialization. An
    // empty function selects the modal run.
    static TZOLVAddLinkDialogRunner runner;
    return runner;
}
} // namespace

TZOLVAddLinkDialogRunner SetAddLinkDialogRunner(TZOLVAddLinkDialogRunner runner) {
    // Hands back the previous runner so that the caller can restore it afterwards.
    return std::exchange(AddLinkRunner(), std::move(runner));
}

// The edits are read after the dialog has closed but while the form still exists; the unique_ptr
// frees it on each way out. On false, link and name keep the caller's values.
bool ExecuteAddLinkDialog(TComponent* owner, UnicodeString& link, UnicodeString& name) {
    std::unique_ptr<TZOLVAddLinkDialogForm> form(rtl::New<TZOLVAddLinkDialogForm>(owner));
    const TModalResult result = AddLinkRunner() ? AddLinkRunner()(form.get()) : form->ShowModal();
    const UnicodeString typed = AddLinkNormalize(form->edLinkToStream->Text());
    // A link of another scheme (file, ftp, ...) is nothing the player can stream: refused.
    if (result != mrOk || typed.empty() || !AddLinkIsPlayable(typed)) return false;
    link = typed;
    name = form->edLinkName->Text();
    return true;
}

// --- Playlist save dialog ------------------------------------------------------------------------

namespace {
TZOLVPlaylistSaveDialog::TRunner& SaveRunner() {
    static TZOLVPlaylistSaveDialog::TRunner runner;
    return runner;
}

// "*.m3u8;*.m3u" gives ".m3u8".
UnicodeString FirstExtension(const UnicodeString& mask) {
    const auto star = mask.find(u"*.");
    if (star == UnicodeString::npos) return {};
    // For "*.m3u8;*.m3u" star is 0 and end is 6, so 5 characters are taken from position 1.
    // Without a separator the rest of the mask is taken.
    const auto end = mask.find_first_of(u";|", star);
    UnicodeString ext =
        mask.substr(star + 1, end == UnicodeString::npos ? UnicodeString::npos : end - star - 1);
    // "*.*" would give ".*", which is no extension to put on a file, so the result is empty.
    return ext.find(u'*') == UnicodeString::npos ? ext : UnicodeString();
}
} // namespace

TZOLVPlaylistSaveDialog::TZOLVPlaylistSaveDialog() {
    Filter = PlaylistFormatManager()->CreateSaveDialogFilter();
    CheckBoxCaption = LangGet(u"PLS", u"N1", u"Save absolute file names");
    // The common setting is only the starting state: the box's final state goes to this one export
    // and is not written back here.
    CheckBoxState = PlaylistCommonSettings()->GetSaveAbsolutePaths();
}

// Splits at each bar and joins the parts in twos: "A|*.a|B|*.b" gives four parts and two rows. A
// part left over at the end is dropped, and an empty filter gives no rows.
std::vector<std::pair<UnicodeString, UnicodeString>> TZOLVPlaylistSaveDialog::FilterRows() const {
    std::vector<std::pair<UnicodeString, UnicodeString>> rows;
    std::vector<UnicodeString> parts;
    UnicodeString::size_type start = 0;
    while (start <= Filter.size()) {
        const auto bar = Filter.find(u'|', start);
        parts.push_back(Filter.substr(start, bar == UnicodeString::npos ? UnicodeString::npos : bar - start));
        if (bar == UnicodeString::npos) break;
        start = bar + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        rows.emplace_back(parts[i], parts[i + 1]);
    return rows;
}

TZOLVPlaylistSaveDialog::TRunner TZOLVPlaylistSaveDialog::SetRunner(TRunner runner) {
    return std::exchange(SaveRunner(), std::move(runner));
}

bool TZOLVPlaylistSaveDialog::Execute() {
    // The runner works on this object: it fills in FileName, FilterIndex and the check box. A true
    // answer with no name still counts as cancelled.
    if (!SaveRunner() || !SaveRunner()(*this) || FileName.empty()) return false;
    if (WideExtractFileExt(FileName).empty()) {
        const auto rows = FilterRows();
        // FilterIndex 1 means rows[0]. An index outside the rows, or a row whose mask has no
        // usable extension, leaves the name without one.
        if (FilterIndex >= 1 && FilterIndex <= Integer(rows.size()))
            FileName += FirstExtension(rows[size_t(FilterIndex - 1)].second);
    }
    return true;
}

bool SavePlaylistAs(TZOLVPlaylistStorage* playlist, TComponent*) {
    if (playlist == nullptr) return false;
    TZOLVPlaylistSaveDialog dialog;
    const UnicodeString current = playlist->GetFilePreimage();
    // A playlist that already has a file offers that full name and its folder; a new one offers
    // just its own name.
    dialog.FileName = current.empty() ? playlist->GetName() : current;
    if (!current.empty()) dialog.InitialDir = WideExtractFilePath(current);
    if (!dialog.Execute()) return false;
    // The rename comes before the export, so the new name stays even if writing the file fails.
    playlist->SetName(WideExtractFileNameWithoutExt(dialog.FileName));
    return playlist->ExportToFile(dialog.FileName, dialog.CheckBoxState);
}
