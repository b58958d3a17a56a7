/*
 * Lists the manager's plug-in libraries in a filtered table and lets the user switch them on and
 * off, delete them or open their settings. Most actions end in PostPopulatePlugins, whose message
 * comes back through Dispatch and runs PopulatePlugins with the tab, filter and search text of
 * that moment. A row's Data links it to its plug-in object, or is null when the library is not
 * loaded. Two bits in state_ keep events apart: Populating makes the check handler ignore checks
 * set by the filling, and BulkChange refuses a filling while several things change. The tabs must
 * exist before the view settings are loaded.
 */
#include "shared/core/ZOLVOptionFramePlugins.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVOptionsDialog.h"

#include <cstdint>
#include <vector>

ZOLV_CLASS_IMPL(TZOLVOptionsFramePlugins)

namespace {

// Replaces the global manager for every instance of the page while it is not null. The page does
// not own it, so it must outlive its use here.
TZOLVPluginManager* gPagePluginManager = nullptr;

constexpr const char16_t* kViewSection = u"Plugins.Settings";
// One bit for each of the four category tabs: 1 + 2 + 4 + 8. A fifth category would need a larger
// mask here.
constexpr Byte kAllCategories = 15;
constexpr Word kKeyF3 = 0x72;

// A language message, or ours where the language has none.
UnicodeString PluginsMsg(Integer number, const char16_t* fallback) {
    const UnicodeString text = LangGetMsg(number);
    return text.empty() ? UnicodeString(fallback) : text;
}

// The same fallback for a message made of parts: of message 92, part 0 is the "All" tab and parts
// 1 to 4 are the categories.
UnicodeString PluginsMsgPart(Integer number, Integer part, const char16_t* fallback) {
    const UnicodeString text = LangGetMsgPart(number, part);
    return text.empty() ? UnicodeString(fallback) : text;
}

// The plug-in of a row, or null for a library that is not loaded.
TZOLVPlugin* RowPlugin(TVUXListViewItem* item) {
    // Set by PopulatePlugins. The row does not own the object, so Data has to be cleared when the
    // plug-in goes before the row does, as lvPluginsButtonClick does.
    return static_cast<TZOLVPlugin*>(item->Data);
}

// 0 without a plug-in object, 1 initialized, 2 not (its initialization failed).
Integer RowKind(TZOLVPlugin* plugin) {
    return !plugin ? 0 : plugin->GetInitialized() ? 1 : 2;
}

Integer RowStateIndex(TZOLVPlugin* plugin) {
    // A library that is not loaded counts as normal, so it raises neither of the two warnings.
    if (!plugin) return ZOLV_PLUGIN_STATE_NORMAL;
    // Tested before the initialization, so a plug-in that is both switched off and not initialized
    // shows as disabled, not as failed. RowKind does not look at this switch, so the filter still
    // treats that plug-in as failed.
    if (!plugin->GetEnabled()) return ZOLV_PLUGIN_STATE_DISABLED;
    return plugin->GetInitialized() ? ZOLV_PLUGIN_STATE_NORMAL : ZOLV_PLUGIN_STATE_FAILED;
}

// Filter item 0: all; 1: loaded and working; 2: not loaded; 3: failed.
bool FilterAccepts(Integer filter, Integer kind) {
    switch (filter) {
    case 1:
        return kind == 1;
    case 2:
        return kind == 0;
    case 3:
        return kind == 2;
    // Item 0 ends here, and so does -1, when no filter item is selected.
    default:
        return true;
    }
}

// Clears a bit of the page's state when the scope ends, also by an exception.
class TZOLVPluginsStateScope {
public:
    // The destructor clears the bit and does not bring back the former state, so scopes for the
    // same bit must not be nested: the inner one would end the outer one's protection.
    TZOLVPluginsStateScope(Byte& state, Byte bit) : state_(state), bit_(bit) { state_ |= bit_; }
    ~TZOLVPluginsStateScope() { state_ &= Byte(~bit_); }
    // A copy would clear the bit a second time, possibly while the original scope is still
    // running.
    TZOLVPluginsStateScope(const TZOLVPluginsStateScope&) = delete;
    TZOLVPluginsStateScope& operator=(const TZOLVPluginsStateScope&) = delete;

private:
    Byte& state_;
    Byte bit_;
};

template <class T> T* PluginsControl(TComponent* owner, TWinControl* parent, const char16_t* name) {
    return vuxNewControl<T>(owner, parent, name);
}

} // namespace

void TZOLVOptionsFramePlugins::SetPluginManager(TZOLVPluginManager* manager) {
    gPagePluginManager = manager;
}

// Asked anew at each use, so a manager set later also takes effect on a page that already exists.
TZOLVPluginManager* TZOLVOptionsFramePlugins::Manager() {
    return gPagePluginManager ? gPagePluginManager : PluginManager();
}

std::function<void(const UnicodeString&)>& TZOLVOptionsFramePlugins::ShowFileProc() {
    // One function for all pages, created at first use and returned by reference so that a caller
    // can assign it. While it is empty, miFileFolderClick uses WideJumpToFile.
    static std::function<void(const UnicodeString&)> proc;
    return proc;
}

TZOLVOptionsFramePlugins::TZOLVOptionsFramePlugins(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner) {
    SetName(u"OptionsFramePlugins");
    SetCaption(u"Plug-ins");
    SetClientWidth(471);
    SetClientHeight(417);

    tcMain = PluginsControl<TVUXTabControl>(this, this, u"tcMain");
    tcMain->SetAlign(alClient);
    tcMain->OnTabChanged = TVUXTabsActiveChangeEvent(this, &TZOLVOptionsFramePlugins::tcMainTabChanged);

    pnlTop = PluginsControl<TVUXPanel>(this, tcMain, u"pnlTop");
    pnlTop->SetBounds(6, 6, 459, 26);
    pnlTop->SetAlign(alTop);
    cbFilter = PluginsControl<TVUXComboBox>(this, pnlTop, u"cbFilter");
    cbFilter->SetBounds(0, 2, 200, 21);
    cbFilter->SetMode(cbmList);
    for (const char16_t* item : {u"All plug-ins", u"Working", u"Not loaded", u"Failed to start"})
        cbFilter->AddItem(item);
    // Selected before OnSelect is attached, so the handler does not run while the page is being
    // built.
    cbFilter->SetItemIndex(0);
    cbFilter->OnSelect = TNotifyEvent(this, &TZOLVOptionsFramePlugins::cbFilterSelect);
    edSearch = PluginsControl<TVUXEdit>(this, pnlTop, u"edSearch");
    edSearch->SetBounds(208, 2, 251, 21);
    edSearch->SetAnchors({akLeft, akTop, akRight});
    edSearch->SearchMode()->SetActive(true);
    // Has to stay the first button: edSearchChange finds it by index 0.
    TVUXEditButton* clear = edSearch->Buttons()->Add(u"x");
    clear->SetVisible(false);
    clear->OnClick = TNotifyEvent(this, &TZOLVOptionsFramePlugins::edSearchButtons0Click);
    edSearch->OnChange = TNotifyEvent(this, &TZOLVOptionsFramePlugins::edSearchChange);

    pnlWarning = PluginsControl<TVUXPanel>(this, tcMain, u"pnlWarning");
    pnlWarning->SetBounds(6, 340, 459, 40);
    pnlWarning->SetAlign(alBottom);
    // Stays hidden until UpdateWarningLabels finds a disabled plug-in among the rows.
    pnlWarning->SetVisible(false);
    L4 = PluginsControl<TVUXValidationLabel>(this, pnlWarning, u"L4");
    L4->SetIcon(vliCriticalWarning);
    L4->Font()->SetColor(clRed);
    L4->Style()->SetWordWrap(true);
    L4->SetBounds(0, 0, 330, 40);
    L4->SetAlign(alClient);
    B1 = PluginsControl<TVUXButton>(this, pnlWarning, u"B1");
    B1->SetCaption(u"Restart now");
    B1->SetBounds(340, 8, 115, 25);
    B1->SetAlign(alRight);
    B1->OnClick = TNotifyEvent(this, &TZOLVOptionsFramePlugins::B1Click);

    L1 = PluginsControl<TVUXValidationLabel>(this, tcMain, u"L1");
    L1->SetIcon(vliError);
    L1->SetCaption(u"Some plug-ins could not start.");
    L1->SetBounds(6, 318, 459, 18);
    L1->SetAlign(alBottom);
    L1->SetVisible(false);

    VindelPopup = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    VindelPopup->SetName(u"VindelPopup");
    VindelPopup->OnPopup = TNotifyEvent(this, &TZOLVOptionsFramePlugins::VindelPopupPopup);
    TMenuItem* root = VindelPopup->Items();
    // Adds an entry to the end of the menu, so the calls and separators below give the order the
    // user sees.
    auto item = [&](const char16_t* name, const char16_t* caption, TNotifyEvent click) {
        TMenuItem* mi = TMenuItemHelper::AddItem(root, caption, click, 0);
        mi->SetName(name);
        return mi;
    };
    miFileFolder = item(u"miFileFolder", u"Show in folder",
                        TNotifyEvent(this, &TZOLVOptionsFramePlugins::miFileFolderClick));
    TMenuItemHelper::AddSeparator(root);
    N2 = item(u"N2", u"Switch on", TNotifyEvent(this, &TZOLVOptionsFramePlugins::N2Click));
    N3 = item(u"N3", u"Switch on all", TNotifyEvent(this, &TZOLVOptionsFramePlugins::N3Click));
    TMenuItemHelper::AddSeparator(root);
    N4 = item(u"N4", u"Switch off", TNotifyEvent(this, &TZOLVOptionsFramePlugins::N4Click));
    N5 = item(u"N5", u"Switch off all", TNotifyEvent(this, &TZOLVOptionsFramePlugins::N5Click));
    TMenuItemHelper::AddSeparator(root);
    N1 = item(u"N1", u"Delete from disk", TNotifyEvent(this, &TZOLVOptionsFramePlugins::N1Click));
    N1->SetShortCut(TShortCut(VK_DELETE));

    lvPlugins = PluginsControl<TZOLVPluginTableView>(this, tcMain, u"lvPlugins");
    lvPlugins->SetAlign(alClient);
    lvPlugins->SetDoubleBuffered(true);
    // The menu commands work on all selected rows, and N3Click and N5Click rely on SelectAll.
    lvPlugins->OptionsSelection()->MultiSelect = true;
    lvPlugins->SetPopupMenu(VindelPopup);
    lvPlugins->OnButtonClick =
        TZOLVPluginTableViewButtonClickEvent(this, &TZOLVOptionsFramePlugins::lvPluginsButtonClick);
    lvPlugins->OnCheck = TVUXListViewSelectItemEvent(this, &TZOLVOptionsFramePlugins::lvPluginsCheck);
    lvPlugins->OnKeyDown = TKeyEvent(this, &TZOLVOptionsFramePlugins::lvPluginsKeyDown);
}

TZOLVOptionsFramePlugins::~TZOLVOptionsFramePlugins() {
    // Before the components go: they hold the values.
    SaveViewSettings();
}

void TZOLVOptionsFramePlugins::AfterFormCreate() {
    TZOLVOptionsDialogCustomFrameWindow::AfterFormCreate();
    // The tabs come first: LoadViewSettings selects one of them by index.
    PopulateCategories();
    LoadViewSettings();
}

void TZOLVOptionsFramePlugins::LoadViewSettings() {
    // Without a configuration settingsLoaded_ stays false, and the destructor then writes nothing.
    if (!ConfigIsInitialized()) return;
    // Setting the tab and the filter can raise their events; with this bit set, PopulatePlugins
    // returns at once.
    TZOLVPluginsStateScope bulk(state_, BulkChange);
    tcMain->SetActiveIndex(GlobalConfig()->ReadInteger(kViewSection, u"ViewCategories", 0));
    cbFilter->SetItemIndexWithNotify(GlobalConfig()->ReadInteger(kViewSection, u"ViewFilter", 0), true);
    // Set only after both values are read, so an exception on the way cannot lead to half-loaded
    // settings being saved over the stored ones.
    settingsLoaded_ = true;
}

void TZOLVOptionsFramePlugins::SaveViewSettings() {
    if (!settingsLoaded_ || !ConfigIsInitialized()) return;
    // The last argument repeats the default 0 that LoadViewSettings reads with; the two have to
    // stay the same.
    GlobalConfig()->WriteInteger(kViewSection, u"ViewCategories", tcMain->ActiveIndex(), 0);
    GlobalConfig()->WriteInteger(kViewSection, u"ViewFilter", cbFilter->ItemIndex(), 0);
}

void TZOLVOptionsFramePlugins::Dispatch(TMessage& message) {
    if (message.Msg == WM_ZOLV_PLUGINS_POPULATE) {
        // A row's click may run a modal loop: its row and button live until the click returns.
        if (rowClicks_ > 0)
            populateDeferred_ = true;
        else
            PopulatePlugins(GetSelectedCategories(), edSearch->Text());
        message.Result = 0;
        return;
    }
    TZOLVOptionsDialogCustomFrameWindow::Dispatch(message);
}

void TZOLVOptionsFramePlugins::LangChange() {
    TZOLVOptionsDialogCustomFrameWindow::LangChange();
    miFileFolder->SetCaption(PluginsMsg(82, u"Show in folder"));
    edSearch->SetHint(PluginsMsg(33, u"Search (F3)"));
    edSearch->SetTextHint(PluginsMsg(33, u"Search (F3)"));
    L4->SetCaption(
        PluginsMsg(84, u"Plug-ins that were switched off stay loaded until the program starts again."));
    // The tab captions come from the language too, so the tabs are built again; the active one is
    // kept.
    PopulateCategories();
}

void TZOLVOptionsFramePlugins::PrepareData() {
    // Only an empty list is filled, so showing the page again keeps the rows, their selection and
    // the scroll position.
    if (lvPlugins->GetCount() == 0) PostPopulatePlugins();
}

void TZOLVOptionsFramePlugins::PopulateCategories() {
    TVUXTabsList* tabs = tcMain->Tabs();
    // Remembered because the tabs are cleared below; it stays valid since the number and order of
    // tabs are the same each time.
    const Integer active = tcMain->ActiveIndex();
    tabs->BeginUpdate();
    tabs->Clear();
    tabs->Add(PluginsMsgPart(92, 0, u"All"));
    const char16_t* names[] = {u"Add-ons", u"Decoders", u"Visualizations", u"Sound processing"};
    // Category n sits on tab n + 1 and travels in the tab's data. "Visualizations" is tab 3 with
    // data 2, from which GetSelectedCategories makes the mask 1 << 2 = 4.
    for (Integer category = 0; category < 4; ++category)
        tabs->Add(PluginsMsgPart(92, category + 1, names[category]),
                  reinterpret_cast<void*>(static_cast<std::uintptr_t>(category)));
    tabs->EndUpdate();
    tcMain->SetActiveIndex(active);
}

Byte TZOLVOptionsFramePlugins::GetSelectedCategories() {
    const Integer index = tcMain->ActiveIndex();
    // The "All" tab, no active tab (-1) and an index past the end all give the full mask, so the
    // data of tab 0 is never read.
    if (index <= 0 || index >= tcMain->Tabs()->Count()) return kAllCategories;
    const auto category =
        static_cast<Integer>(reinterpret_cast<std::uintptr_t>(tcMain->Tabs()->GetItem(index)->Data));
    return Byte(1 << category);
}

void TZOLVOptionsFramePlugins::PostPopulatePlugins() {
    // Posted and not called directly, so the event handler that asks for it can finish before the
    // rows are replaced. Without a window handle the request is dropped; PrepareData asks again
    // while the list is empty.
    if (HandleAllocated()) PostMessageW(Handle(), WM_ZOLV_PLUGINS_POPULATE, 0, 0);
}

void TZOLVOptionsFramePlugins::PopulatePlugins(Byte categories, const UnicodeString& searchText) {
    if (state_ & BulkChange) return;
    TZOLVPluginsStateScope populating(state_, Populating);
    TZOLVPluginManager* manager = Manager();
    const TVUXStringMask mask(searchText);
    const Integer filter = cbFilter->ItemIndex();
    // Scroll position and index are read before Clear, which would lose them.
    const Integer scroll = lvPlugins->ViewInfo()->ViewportY();
    const Integer index = lvPlugins->ItemIndex();
    lvPlugins->BeginUpdate();
    // Runs at the end of the filling, also after an exception, so the list is never left locked.
    // The rows are sorted before the index is set, because the index means a position in the
    // sorted list.
    struct Finally {
        TZOLVOptionsFramePlugins* page;
        Integer index, scroll;
        ~Finally() {
            TZOLVPluginTableView* lv = page->lvPlugins;
            lv->SortManual(0, lvsdAlphabetic, vlstHybrid);
            // A position and not a plug-in is kept: with index 7 and only five rows left nothing
            // is selected, and otherwise another plug-in may now stand there.
            lv->SetItemIndex(index < lv->GetCount() ? index : -1);
            lv->EndUpdate();
            lv->ViewInfo()->SetViewPortY(scroll);
        }
    } finally{this, index, scroll};
    lvPlugins->Clear();
    // A return inside this function skips one file only; the enumeration goes on with the next.
    manager->EnumPlugins([&](const UnicodeString& fileName) {
        if (!WideFileExists(fileName)) return;
        Byte rowCategories = 0;
        UnicodeString texts[4], identifier;
        // A loaded plug-in describes itself. For any other library the manager is asked for the
        // information, and without an answer the file gets no row.
        TZOLVPlugin* plugin = manager->Find(fileName);
        if (plugin) {
            rowCategories = Byte(PluginCategoriesToFlags(plugin->GetCategories()));
            for (Integer i = 0; i < 4; ++i)
                texts[i] = plugin->GetInfo(i);
            identifier = plugin->GetID();
        } else {
            TZOLVPluginCategories found;
            if (!manager->InfoGet(fileName, found, texts[0], texts[1], texts[2], texts[3])) return;
            rowCategories = Byte(PluginCategoriesToFlags(found));
            // Stands in for the identifier that only a loaded plug-in can report.
            identifier = WideExtractFileName(fileName);
        }
        // A plug-in without categories shows under every tab.
        if (rowCategories != 0 && (rowCategories & categories) == 0) return;
        // Every word somewhere in the texts: one may be in the name, another in the author.
        if (!mask.IsEmpty() && !mask.Compare(texts[3] + u"\n" + texts[2] + u"\n" + identifier + u"\n" +
                                             texts[0] + u"\n" + texts[1]))
            return;
        if (!FilterAccepts(filter, RowKind(plugin))) return;
        TZOLVPluginTableViewItem* row = lvPlugins->Add();
        row->SetCategories(rowCategories);
        row->HasSettingsDialog = plugin && plugin->CanShowDialog();
        row->Identifier = identifier;
        for (const UnicodeString& text : texts)
            row->Add(text);
        // This can call lvPluginsCheck, which would load or switch plug-ins; the Populating bit
        // makes it return at once.
        row->SetChecked(plugin && plugin->GetEnabled());
        row->Data = plugin;
        row->SetStateIndex(RowStateIndex(plugin));
    });
    // Counts the rows just listed, so a failed plug-in hidden by the tab, filter or search raises
    // no warning.
    UpdateWarningLabels();
}

void TZOLVOptionsFramePlugins::UpdateWarningLabels() {
    bool failed = false, disabled = false;
    for (Integer i = 0; i < lvPlugins->GetCount(); ++i) {
        failed = failed || lvPlugins->GetItem(i)->StateIndex() == ZOLV_PLUGIN_STATE_FAILED;
        disabled = disabled || lvPlugins->GetItem(i)->StateIndex() == ZOLV_PLUGIN_STATE_DISABLED;
    }
    L1->SetVisible(failed);
    pnlWarning->SetVisible(disabled);
    // The very bottom of the bottom-aligned controls.
    if (disabled) pnlWarning->SetTop(tcMain->ClientHeight());
}

void TZOLVOptionsFramePlugins::ApplyRowState(TZOLVPluginTableViewItem* item) {
    item->SetStateIndex(RowStateIndex(RowPlugin(item)));
    UpdateWarningLabels();
}

void TZOLVOptionsFramePlugins::lvPluginsCheck(TObject*, TVUXListViewItem* listItem) {
    // The filling sets the checks from the plug-ins' state; only later changes are requests.
    if (state_ & Populating) return;
    auto* item = static_cast<TZOLVPluginTableViewItem*>(listItem);
    // A switch acts at once: it does not enable the dialog's OK.
    TZOLVOptionsForm* dialog = OptionsDialog();
    if (dialog) dialog->LockModify(true);
    struct Unlock {
        TZOLVOptionsForm* dialog;
        ~Unlock() {
            // There may be no dialog, so the null test is needed here as it was for the lock.
            if (dialog) dialog->LockModify(false);
        }
    } unlock{dialog};
    if (TZOLVPlugin* plugin = RowPlugin(item)) {
        // Changes the switch only: the object stays and so does the row's Data, which is why the
        // row can show the disabled state.
        plugin->SetEnabled(item->Checked());
        ApplyRowState(item);
        return;
    }
    // A library that is not loaded has nothing to switch off.
    if (!item->Checked()) return;
    // Copied because PopulatePlugins clears the list, after which item must not be used.
    const UnicodeString identifier = item->Identifier;
    // Load comes first in the condition, so it also runs during a bulk change; only the filling is
    // then left to the message that LoadUnloadPlugins posts.
    if (!Manager()->Load(PluginGetFileName(identifier)) || (state_ & BulkChange)) return;
    // Called directly and not posted, because the next line looks for the new row.
    PopulatePlugins(GetSelectedCategories(), edSearch->Text());
    // Null when the row is no longer listed, for example under the "Not loaded" filter once the
    // library is loaded. The selection then stays as the filling left it.
    if (TZOLVPluginTableViewItem* loaded = lvPlugins->GetItemByID(identifier))
        lvPlugins->SetItemIndex(loaded->GetIndex());
}

void TZOLVOptionsFramePlugins::LoadUnloadPlugins(bool checked) {
    {
        // Each SetChecked can load a library through lvPluginsCheck. The bit keeps that from
        // filling the list, which would replace the rows this loop is walking through.
        TZOLVPluginsStateScope bulk(state_, BulkChange);
        for (Integer i = lvPlugins->GetCount() - 1; i >= 0; --i) {
            TZOLVPluginTableViewItem* item = lvPlugins->GetItem(i);
            // Rows already in the wanted state are passed over, so their plug-ins are not switched
            // again.
            if (item->GetSelected() && item->Checked() != checked) item->SetChecked(checked);
        }
    }
    PostPopulatePlugins();
}

void TZOLVOptionsFramePlugins::N3Click(TObject*) {
    // Selects the listed rows only: plug-ins hidden by the tab, filter or search are not switched.
    lvPlugins->SelectAll();
    LoadUnloadPlugins(true);
}

void TZOLVOptionsFramePlugins::N5Click(TObject*) {
    lvPlugins->SelectAll();
    LoadUnloadPlugins(false);
}

void TZOLVOptionsFramePlugins::VindelPopupPopup(TObject*) {
    bool anySelected = false, selectedUnloaded = false, selectedUnchecked = false, selectedChecked = false;
    bool anyUnchecked = false, anyChecked = false;
    // One pass gathers what the menu needs. With one checked and one unchecked row selected, both
    // "Switch on" and "Switch off" are enabled.
    for (Integer i = 0; i < lvPlugins->GetCount(); ++i) {
        TZOLVPluginTableViewItem* item = lvPlugins->GetItem(i);
        (item->Checked() ? anyChecked : anyUnchecked) = true;
        if (!item->GetSelected()) continue;
        anySelected = true;
        if (!RowPlugin(item)) selectedUnloaded = true;
        (item->Checked() ? selectedChecked : selectedUnchecked) = true;
    }
    // One unloaded library in the selection is enough; N1Click sorts out the loaded ones itself.
    N1->SetEnabled(selectedUnloaded);
    miFileFolder->SetEnabled(anySelected);
    N2->SetEnabled(selectedUnchecked);
    N4->SetEnabled(selectedChecked);
    N3->SetEnabled(anyUnchecked);
    N5->SetEnabled(anyChecked);
}

void TZOLVOptionsFramePlugins::miFileFolderClick(TObject*) {
    // Takes the focused row only, even when several are selected.
    auto* item = static_cast<TZOLVPluginTableViewItem*>(lvPlugins->FocusedItem());
    if (!item) return;
    const UnicodeString fileName = PluginGetFileName(item->Identifier);
    if (ShowFileProc())
        ShowFileProc()(fileName);
    else
        WideJumpToFile(fileName);
}

void TZOLVOptionsFramePlugins::N1Click(TObject*) {
    std::vector<TZOLVPluginTableViewItem*> selected;
    for (Integer i = 0; i < lvPlugins->GetCount(); ++i)
        if (lvPlugins->GetItem(i)->GetSelected()) selected.push_back(lvPlugins->GetItem(i));
    if (selected.empty()) return;
    // Cancel is the default button, so pressing Return by habit deletes nothing.
    if (ShowMessage(PluginsMsg(4, u"Delete the selected files?"),
                    MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK)
        return;
    UnicodeString kept;
    {
        TZOLVPluginsStateScope bulk(state_, BulkChange);
        for (TZOLVPluginTableViewItem* item : selected) {
            // Switches a loaded plug-in off, but its object remains in Data, so the test below
            // keeps its files and the name goes into the list of those not deleted.
            item->SetChecked(false);
            if (!RowPlugin(item) &&
                ShellDeleteDirectory(PluginGetWorkPath(item->Identifier), {sofCanUndo, sofNoConfirmation}))
                continue;
            // Also reached when the shell could not delete the folder. Every name brings its own
            // line break, so an empty text means that all were deleted.
            kept += u"\r\n" + item->Identifier;
        }
    }
    if (!kept.empty())
        ShowMessage(PluginsMsg(30, u"These plug-ins were not deleted:") + u"\r\n" + kept,
                    MB_OK | MB_ICONWARNING);
    PostPopulatePlugins();
}

void TZOLVOptionsFramePlugins::lvPluginsButtonClick(TObject*, TZOLVPluginTableViewItem* item) {
    // Counts the click down even if the plug-in's dialog raises. Clicks can nest through a modal
    // loop, so only the end of the outermost one posts the filling that Dispatch put off.
    struct ClickScope {
        TZOLVOptionsFramePlugins* page;
        ~ClickScope() {
            if (--page->rowClicks_ > 0 || !page->populateDeferred_) return;
            page->populateDeferred_ = false;
            page->PostPopulatePlugins();
        }
    } scope{this};
    ++rowClicks_;
    if (TZOLVPlugin* plugin = RowPlugin(item)) {
        // A plug-in whose dialog raises is quarantined and gone afterwards: the list is filled anew.
        const UnicodeString identifier = item->Identifier;
        plugin->ShowDialog(reinterpret_cast<uintptr_t>(Handle()));
        // Looked up by file name, because the plugin pointer may no longer be valid after the
        // dialog.
        if (!Manager()->Find(PluginGetFileName(identifier))) {
            // The row stays until the filling (this runs inside its button's click).
            item->Data = nullptr;
            item->HasSettingsDialog = false;
            // If this message arrives while a click is still running, Dispatch only notes it and
            // the click's end posts it again.
            PostPopulatePlugins();
        }
    }
}

void TZOLVOptionsFramePlugins::lvPluginsKeyDown(TObject*, Word& key, TShiftState shift) {
    if (key == kKeyF3) {
        edSearch->SetFocus();
        // A zero key marks the press as handled, so the list does not act on it as well.
        key = 0;
    } else if (key == VK_DELETE && shift.Empty()) {
        N1Click(nullptr);
        key = 0;
    }
}

void TZOLVOptionsFramePlugins::edSearchChange(TObject*) {
    edSearch->Buttons()->GetItem(0)->SetVisible(!edSearch->Text().empty());
    // Posted at each change; Dispatch reads the text when the message arrives, so a late message
    // still uses the newest text.
    PostPopulatePlugins();
}

void TZOLVOptionsFramePlugins::edSearchButtons0Click(TObject*) {
    // Hiding the button and filling the list are left to edSearchChange.
    edSearch->SetText(UnicodeString());
}

void TZOLVOptionsFramePlugins::B1Click(TObject*) {
    // Saved first, since the restart ends the program and with it the changes still held in the
    // dialog. The parameter passes on this page's number.
    if (TZOLVOptionsForm* dialog = OptionsDialog()) dialog->SaveChanges();
    Manager()->Core()->RestartApplication(u"/OPTIONFRAME=" + IntToStr(ZOLV_OPTIONS_PAGE_PLUGINS));
}

void ZOLVRegisterOptionsFramePlugins(TZOLVCustomOptionsDialogFrames* frames, bool isChild) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFramePlugins>(), isChild);
}
