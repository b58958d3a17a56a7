/*
 * Runs the tag editor's main window: it lists the files of a folder or of a collected list, loads
 * the selected ones into the edit page and runs batch commands on them. rows_ owns one record per
 * table row and the table items point at those rows, so items and controller lists must let go
 * before rows are freed. A change of selection goes through SelectionChanged into controller_, and
 * a save comes back through FileInfoChanged into ReadRow. Batch commands work on the selected
 * files and mostly end in AfterBatch, which rereads the table. busy_, selecting_ and
 * updatingPlayer_ hold back events the window causes itself.
 */
#include "tools/tageditor/zATEMain.h"

#include "platform/rtl/Format.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/ShortCuts.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/controls/VUX.AeroPeek.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Splitter.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/QEK.Editor.Tools.CaseDialog.h"
#include "shared/core/QEK.Editor.Tools.NumberingDialog.h"
#include "shared/core/QEK.Editor.Tools.RenameDialog.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.CommandLine.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLVOptionFrameLang.h"
#include "shared/core/ZOLVOptionFrameNet.h"
#include "shared/core/ZOLVOptionFramePlugins.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/dialogs/ZOLVConfirmDialog.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOut.h"
#include "tools/tageditor/zATEAnalysisResultDialog.h"
#include "tools/tageditor/zATEAutoTag.h"
#include "tools/tageditor/zATEUtils.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

ZOLV_CLASS_IMPL(TZOLVATEPage)
ZOLV_CLASS_IMPL(TZOLVATERow)
ZOLV_CLASS_IMPL(TZOLVATEForm)

// The shell folder tree that tells the window of a new selection.
class TZOLVATEFolderTree : public TVUXShellTreeView {
    ZOLV_CLASS(TZOLVATEFolderTree, TVUXShellTreeView)
public:
    explicit TZOLVATEFolderTree(TComponent* owner) : TVUXShellTreeView(owner) {}
    // Set by CreateControls and cleared by the form's destructor, so a selection change outside
    // that span stays within the tree.
    TZOLVATEForm* Form = nullptr;
    void DoSelectionChanged(TVUXTreeViewNode* node) override {
        // The base class handles the change first, because the form then asks the tree for its
        // selected path.
        TVUXShellTreeView::DoSelectionChanged(node);
        if (Form) Form->FolderSelected();
    }
};
ZOLV_CLASS_IMPL(TZOLVATEFolderTree)

// Hears the file-change notices of every process: a lock of the previewed file stops the
// preview, so that whoever locked it can write it.
class TZOLVATEPreviewLock : public TVUXUnknownObject, public INUQFileChangeNotification {
    ZOLV_CLASS(TZOLVATEPreviewLock, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, INUQFileChangeNotification)
public:
    explicit TZOLVATEPreviewLock(TZOLVATEForm* form) : form_(form) {
        FileChangeNotifier()->Listeners.Add(ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
    }
    ~TZOLVATEPreviewLock() override {
        // The pointer removed must be the one the constructor added, so both casts go to the same
        // interface.
        FileChangeNotifier()->Listeners.Remove(
            ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
    }
    // Names compare exactly: two names differing in case are two files here.
    void FileLocked(const UnicodeString& fileName) override {
        TJEBPlayer* player = form_->Player();
        if (!player || fileName.empty() || fileName != form_->playingFile_) return;
        // A stopped player that is still loading may hold the file too, so it does not count as
        // idle. The load is broken off before Stop, or it could start playback after the stop.
        if (player->GetState() == opsStop && !player->GetLoaderActive()) return;
        player->BreakLoading();
        player->Stop();
        form_->UpdatePlayer();
    }
    void FileRenamed(const UnicodeString& oldFileName, const UnicodeString& newFileName) override {
        // The stored name follows the rename, so a later lock notice under the new name still
        // matches the file being played.
        if (oldFileName == form_->playingFile_) form_->playingFile_ = newFileName;
    }
    void FileUnlocked(const UnicodeString&) override {}

private:
    TZOLVATEForm* form_;
};
ZOLV_CLASS_IMPL(TZOLVATEPreviewLock)

// The preview player as the core offers it to the sound output pages. The window owns it and
// unregisters it before the player goes, so nothing counts.
class TZOLVATEPlayerAccess final : public IJEBPlayerAccessibility {
public:
    explicit TZOLVATEPlayerAccess(TJEBPlayer* player) : player_(player) { Core()->RegisterService(this); }
    ~TZOLVATEPlayerAccess() { Core()->UnregisterService(this); }
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        if (iid != IJEBPlayerAccessibility::IID && iid != IUnknown::IID) return E_NOINTERFACE;
        *obj = static_cast<IJEBPlayerAccessibility*>(this);
        // No reference is added here, in step with the fixed counts below: a pointer got from this
        // call does not keep the object alive, playerAccess_ does.
        return S_OK;
    }
    Integer AddRef() noexcept override { return 1; }
    Integer Release() noexcept override { return 1; }
    TJEBPlayer* GetPlayer() override { return player_; }

private:
    TJEBPlayer* player_;
};

namespace {

// Posted to itself: a handed-over command line runs outside the sender's call.
constexpr UINT kRunCommandLine = WM_USER + 11;

// The order is shared. CreateControls gives its column list in it, LangChange looks captions up by
// position, and ReadRow reaches the six tag kinds as colID3v1 + k, so those six must stay together
// and in the order of its kinds array.
enum : Integer {
    colNumber,
    colDisk,
    colFileName,
    colTitle,
    colArtist,
    colAlbum,
    colYear,
    colGenre,
    colBitrate,
    colDuration,
    colFormat,
    colPicture,
    colID3v1,
    colID3v2,
    colAPE,
    colWMA,
    colVorbis,
    colM4A,
    colSize,
    colCount
};

UnicodeString Text(const char16_t* key, const char16_t* fallback) {
    return LangGet(u"ATEForm", key, fallback);
}

// The owner component frees the control, as is usual in the VCL, so the form's raw control
// pointers are not deleted by hand.
template <class T> T* Add(TComponent* owner, TWinControl* parent, const UnicodeString& name, const TRect& r) {
    T* control = rtl::New<T>(owner);
    control->SetName(name);
    control->SetParent(parent);
    control->SetBoundsRect(r);
    return control;
}

// The numbering menu's confirmation switch, after the seven commands.
constexpr NativeInt kNumberConfirmTag = 7;
// The table menu's commands.
constexpr NativeInt kTableGroupNone = 20, kTableGroupFolder = 21, kTableShowInFolder = 22, kTreeJumpTo = 23,
                    kTablePlay = 24;

bool Ask(HWND owner, const UnicodeString& text, UINT icon) {
    // Cancel is the default button, so pressing Enter without reading does not go ahead. Anything
    // but OK, closing the box included, counts as no.
    return MessageBoxW(owner, text.c_str(), u"ZOLV3ate", MB_OKCANCEL | icon | MB_DEFBUTTON2) == IDOK;
}

} // namespace

// Tag is filled from the start, so a row whose file gives no tags still has a record to carry its
// file name.
TZOLVATERow::TZOLVATERow() : Tag(std::make_unique<TQEKTag>()) {}
TZOLVATERow::~TZOLVATERow() = default;

// --- Edit page --------------------------------------------------------------------------------

TZOLVATEPage::TZOLVATEPage(TQEKQuickSetMask* mask, TZOLVQuickTagEditorController* controller,
                           TZOLVQTEAlbumArtDisplay* display, TVUXCheckBox* coverArt, TVUXCheckBox* embed)
    : TZOLVQuickTagEditorEditPage(mask), controller_(controller),
      albumArt_(std::make_unique<TZOLVQuickTagEditorAlbumArtField>(display, coverArt, embed)) {
    // Only the file's own picture is shown: one found beside it would look like the file's.
    albumArt_->AllowLoadFromFolder = false;
    // Multiple mode is read once, at construction, so the controller must be switched to it before
    // any page is created.
    albumArt_->Initialize(controller->GetMultipleMode());
}

TZOLVATEPage::~TZOLVATEPage() {
    // The display belongs to the form and outlives the page, so a task still running for this page
    // is cancelled rather than left to finish into the next one.
    if (albumArt_->Display()) albumArt_->Display()->CancelTask();
}

// This override and the three after it run the shared page first and the cover field second. The
// cover is not among the fields CreatePages adds, so the base class does not handle it.
void TZOLVATEPage::DoDataLoad() {
    TZOLVQuickTagEditorEditPage::DoDataLoad();
    albumArt_->DataLoad(controller_->Editor(), !GetLoadedOnce());
}

void TZOLVATEPage::DoDataSave() {
    TZOLVQuickTagEditorEditPage::DoDataSave();
    albumArt_->DataSave(controller_->Editor());
}

void TZOLVATEPage::PrepareToSaveToFile() {
    TZOLVQuickTagEditorEditPage::PrepareToSaveToFile();
    albumArt_->PrepareToSaveToFile(controller_->Editor());
}

void TZOLVATEPage::UpdateState() {
    TZOLVQuickTagEditorEditPage::UpdateState();
    albumArt_->UpdateState();
}

// --- Construction -----------------------------------------------------------------------------

TZOLVATEForm::TZOLVATEForm()
    : TVUXLocalizableForm(static_cast<TComponent*>(nullptr)), messages_(std::make_unique<TVUXStringList>()),
      files_(std::make_unique<TVUXStringList>()) {
    SetName(u"ATEForm");
    SetCaption(u"ZOLV3ate - Tag Editor");
    SetPosition(poScreenCenter);
    HandleNeeded();
    SetClientSize(980, 660);
    SetKeyPreview(true);
    // CreateActions attaches menus to the tree, the table and the numbering button, so the
    // controls have to exist before it runs.
    CreateControls();
    CreateActions();
    controller_ = std::make_unique<TZOLVQuickTagEditorController>(this);
    controller_->ProgressBox = pbProgress;
    // Set before any selection can create a page, as TZOLVATEPage passes this mode to its cover
    // field in its constructor.
    controller_->SetMultipleMode(true);
    adAlbumArt->SetPopupMenu(controller_->AlbumArtMenu());
    controller_->AlbumArtMenu()->SetPopupComponent(adAlbumArt);
    analyzer_ = std::make_unique<TATEFileAnalyzer>(this);
    player_ = std::make_unique<TJEBPlayer>();
    player_->OnStateChanged = TNotifyEvent(this, &TZOLVATEForm::PlayerStateChanged);
    player_->OnVolumeChanged = TNotifyEvent(this, &TZOLVATEForm::PlayerVolumeChanged);
    player_->OnFileLoading = TJEBPlayerFileLoadingEvent(this, &TZOLVATEForm::PlayerFileLoading);
    player_->OnError = TJEBPlayerErrorEvent(this, &TZOLVATEForm::PlayerError);
    // Both this object and playerAccess_ work with player_, so they are created after it and
    // destroyed before it.
    previewLock_ = std::make_unique<TZOLVATEPreviewLock>(this);
    playerAccess_ = std::make_unique<TZOLVATEPlayerAccess>(player_.get());
    // The progress box's position also shows on the taskbar entry.
    taskbar_ = std::make_unique<TVUXAeroPeek>(Handle());
    taskbar_->SetShowProgress(true);
    pbProgress->OnProgress = TNotifyEvent(this, &TZOLVATEForm::ProgressChanged);
    pbProgress->OnFinish = TNotifyEvent(this, &TZOLVATEForm::ProgressFinished);
    playerTimer_ = std::make_unique<TVUXTimer>();
    playerTimer_->SetInterval(500);
    playerTimer_->SetEnabled(false);
    playerTimer_->SetOnTimer(TNotifyEvent(this, &TZOLVATEForm::PlayerTimer));
    PopulateKnownTags(ccbApplyTo);
    PopulateKnownTags(ccbDeleteTag);
    // LangChange does nothing but call its base while controller_ is null, so the captions are set
    // by this call, once the controls, menus and controller exist.
    LangChange();
    UpdateActions();
}

TZOLVATEForm::~TZOLVATEForm() {
    // Clearing the table further down would otherwise report selection changes to a form that is
    // already partly taken apart.
    lvTable->OnSelectItem = nullptr;
    adAlbumArt->SetPopupMenu(nullptr);
    playerTimer_.reset();
    // FileLocked asks the form for its player, so the listener goes while player_ still exists.
    previewLock_.reset();
    pbProgress->OnProgress = TNotifyEvent();
    pbProgress->OnFinish = TNotifyEvent();
    taskbar_.reset();
    // No option page outlives the player it shows.
    if (TZOLVOptionsForm* options = OptionsDialog()) options->Close();
    // Messages left by closing the options dialog are handled now, while the player its pages show
    // is still there.
    Application->ProcessMessages();
    playerAccess_.reset();
    // Detached before Stop: a state change would call UpdatePlayer, which uses playerTimer_, and
    // that has been freed above.
    player_->OnStateChanged = TNotifyEvent();
    player_->OnVolumeChanged = TNotifyEvent();
    player_->OnFileLoading = TJEBPlayerFileLoadingEvent();
    player_->OnError = TJEBPlayerErrorEvent();
    player_->Stop();
    player_.reset();
    // Its destructor waits for the worker threads, and no analysis event can arrive at the form
    // afterwards.
    analyzer_.reset();
    // The pages point at the edit controls, which go with the form.
    controller_->ClearPages();
    controller_.reset();
    if (tvFolders) tvFolders->Form = nullptr;
    // The items' Data points into rows_, so they are removed before the rows are freed.
    lvTable->Clear();
    rows_.clear();
}

void TZOLVATEForm::CreateControls() {
    const TNotifyEvent run(this, &TZOLVATEForm::ActionExecute);
    // The toolbar buttons made here share one handler, which tells them apart by the sender's
    // address.
    auto button = [&](const char16_t* name, const UnicodeString& caption, Integer left, Integer width) {
        auto* b = Add<TVUXButton>(this, pnlTop, name, TRect(left, 6, left + width, 32));
        b->SetCaption(caption);
        b->OnClick = run;
        return b;
    };
    pnlTop = Add<TVUXPanel>(this, this, u"pnlTop", TRect(0, 0, 980, 36));
    pnlTop->SetBorders(0);
    pnlTop->SetAlign(alTop);
    btnSave = button(u"B3", u"Save (Ctrl+S)", 8, 110);
    btnRename = button(u"A2", u"Rename...", 122, 100);
    btnAutoTag = button(u"aTag", u"Auto-tag...", 226, 100);
    btnCase = button(u"B1", u"Case...", 330, 90);
    btnNumber = button(u"acAutoNum", u"Numbering", 424, 100);
    btnReplayGain = button(u"btnReplayGain", u"ReplayGain", 528, 100);
    btnBPM = button(u"btnBPM", u"BPM", 632, 70);
    btnSettings = button(u"B2", u"Settings...", 706, 90);

    // The folder side and the table side, each resized by its splitter.
    pnlLeft = Add<TVUXPanel>(this, this, u"pnlLeft", TRect(0, 36, 268, 660));
    pnlLeft->SetBorders(0);
    pnlLeft->SetAlign(alLeft);
    pnlLeft->Padding()->SetAll(4);
    spTree = Add<TVUXSplitter>(this, this, u"spTree", TRect(268, 36, 274, 660));
    spTree->SetAlign(alLeft);
    spTree->SetControl(pnlLeft);
    pnlRight = Add<TVUXPanel>(this, this, u"pnlRight", TRect(274, 36, 980, 660));
    pnlRight->SetBorders(0);
    pnlRight->SetAlign(alClient);
    pnlRight->Padding()->SetAll(4);

    tcMode = Add<TVUXTabControl>(this, pnlLeft, u"tcMode", TRect(4, 4, 264, 30));
    tcMode->SetAlign(alTop);
    // The order counts: wherever ActiveIndex() is read, 0 is the folder view and 1 the collected
    // file list. LangChange sets the captions by the same positions.
    tcMode->Tabs()->Add(u"Folder", nullptr);
    tcMode->Tabs()->Add(u"File list", nullptr);
    tcMode->SetActiveIndex(0);
    tcMode->OnTabChanged = TVUXTabsActiveChangeEvent(this, &TZOLVATEForm::TabChanged);
    cbSubfolders = Add<TVUXCheckBox>(this, pnlLeft, u"cbSubfolders", TRect(4, 596, 264, 620));
    cbSubfolders->SetAlign(alBottom);
    cbSubfolders->SetCaption(u"With subfolders");
    cbSubfolders->OnClick = TNotifyEvent(this, &TZOLVATEForm::SubfoldersClick);
    tvFolders = Add<TZOLVATEFolderTree>(this, pnlLeft, u"tvFolders", TRect(4, 30, 264, 596));
    tvFolders->SetAlign(alClient);
    tvFolders->Form = this;

    // Above the table the focused file's name, or the preview player while it plays.
    pnlHeader = Add<TVUXPanel>(this, pnlRight, u"pnlHeader", TRect(4, 4, 702, 32));
    pnlHeader->SetBorders(0);
    pnlHeader->SetAlign(alTop);
    lbAddress = Add<TVUXLabel>(this, pnlHeader, u"lbAddress", TRect(0, 4, 698, 24));
    lbAddress->SetAlign(alClient);
    pnlPlayer = Add<TVUXPanel>(this, pnlHeader, u"pnlPlayer", TRect(0, 0, 698, 28));
    pnlPlayer->SetBorders(0);
    pnlPlayer->SetAlign(alClient);
    pnlPlayer->SetVisible(false);
    btnPlayerPause = Add<TVUXButton>(this, pnlPlayer, u"btnPlayerPause", TRect(0, 2, 70, 26));
    btnPlayerPause->SetCaption(u"Pause");
    btnPlayerPause->OnClick = TNotifyEvent(this, &TZOLVATEForm::PlayerButtonClick);
    btnPlayerClose = Add<TVUXButton>(this, pnlPlayer, u"btnPlayerClose", TRect(74, 2, 134, 26));
    btnPlayerClose->SetCaption(u"Close");
    btnPlayerClose->OnClick = TNotifyEvent(this, &TZOLVATEForm::PlayerButtonClick);
    slPlayerVolume = Add<TVUXSlider>(this, pnlPlayer, u"slPlayerVolume", TRect(138, 4, 218, 24));
    slPlayerVolume->OnChange = TNotifyEvent(this, &TZOLVATEForm::PlayerSliderChange);
    slPlayerPosition = Add<TVUXSlider>(this, pnlPlayer, u"slPlayerPosition", TRect(222, 4, 422, 24));
    slPlayerPosition->OnChange = TNotifyEvent(this, &TZOLVATEForm::PlayerSliderChange);
    lbPlayerFile = Add<TVUXLabel>(this, pnlPlayer, u"lbPlayerFile", TRect(428, 4, 698, 24));

    pnlBottom = Add<TVUXPanel>(this, pnlRight, u"pnlBottom", TRect(4, 370, 702, 620));
    pnlBottom->SetBorders(0);
    pnlBottom->SetAlign(alBottom);
    spEdit = Add<TVUXSplitter>(this, pnlRight, u"spEdit", TRect(4, 364, 702, 370));
    spEdit->SetAlign(alBottom);
    spEdit->SetControl(pnlBottom);

    lvTable = Add<TVUXListView>(this, pnlRight, u"lvTable", TRect(4, 32, 702, 364));
    lvTable->SetAlign(alClient);
    lvTable->OptionsSelection()->MultiSelect = true;
    // Listed in the order of the column enum, because the loop below hides columns by index and
    // ReadRow fills them by index. The picture column has no caption.
    const std::pair<const char16_t*, Integer> columns[colCount] = {
        {u"Number", 50},  {u"Disk Number", 40}, {u"FileName", 160}, {u"Title", 170},
        {u"Artist", 130}, {u"Album", 130},      {u"Year", 50},      {u"Genre", 80},
        {u"Bitrate", 60}, {u"Duration", 60},    {u"Format", 120},   {u"", 24},
        {u"ID3v1", 40},   {u"ID3v2", 40},       {u"APE", 40},       {u"WMA", 40},
        {u"Vorbis", 44},  {u"M4A", 40},         {u"Size", 70}};
    for (Integer i = 0; i < colCount; ++i) {
        TVUXListViewColumn* c = lvTable->AddColumn(columns[i].first, columns[i].second);
        // Hidden columns are filled by ReadRow like the others, so showing one needs no new read
        // of the files.
        if (i == colFileName || i == colBitrate || i == colDuration || i == colFormat) c->SetVisible(false);
    }
    lvTable->OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVATEForm::TableSelect);
    lvTable->OnDblClick = TNotifyEvent(this, &TZOLVATEForm::TableDblClick);

    pnlEdit = Add<TVUXPanel>(this, pnlBottom, u"pnlEdit", TRect(0, 0, 698, 250));
    pnlEdit->SetAlign(alClient);
    lbNoData = Add<TVUXLabel>(this, pnlBottom, u"lbNoData", TRect(0, 0, 698, 24));
    lbNoData->SetAlign(alTop);
    lbNoData->SetCaption(u"No file is selected.");
    // box and edit point at the form's own member pointers, so the loop below can fill them. For
    // left 8 and width 260 the check box spans 8 to 88 and the edit control 92 to 352.
    struct FieldSpec {
        TVUXCheckBox** box;
        TVUXEdit** edit;
        const char16_t* boxName;
        const char16_t* editName;
        const char16_t* caption;
        Integer left, top, width;
    };
    const FieldSpec specs[] = {
        {&cbTitle, &eTitle, u"cbTitle", u"eTitle", u"Title", 8, 8, 260},
        {&cbArtist, &eArtist, u"cbArtist", u"eArtist", u"Artist", 8, 40, 260},
        {&cbAlbum, &eAlbum, u"cbAlbum", u"eAlbum", u"Album", 8, 72, 260},
        {&cbGenre, &eGenre, u"cbGenre", u"eGenre", u"Genre", 8, 104, 260},
        {&lbYear, &eYear, u"lbYear", u"eYear", u"Year", 8, 136, 120},
        {&cbTrack, &eTrack, u"cbTrack", u"eTrack", u"Track", 370, 8, 60},
        {&lbTrackTotal, &eTrackTotal, u"lbTrackTotal", u"eTrackTotal", u"of", 530, 8, 60},
        {&cbDiscLabel, &eDisk, u"cbDiscLabel", u"eDisk", u"Disc", 370, 40, 60},
        {&cbDiscTotal, &eDiskTotal, u"cbDiscTotal", u"eDiskTotal", u"of", 530, 40, 60},
    };
    for (const FieldSpec& s : specs) {
        *s.box = Add<TVUXCheckBox>(this, pnlEdit, s.boxName, TRect(s.left, s.top, s.left + 80, s.top + 24));
        (*s.box)->SetCaption(s.caption);
        *s.edit = Add<TVUXEdit>(this, pnlEdit, s.editName,
                                TRect(s.left + 84, s.top, s.left + 84 + s.width, s.top + 24));
    }
    cbComment = Add<TVUXCheckBox>(this, pnlEdit, u"cbComment", TRect(370, 72, 450, 96));
    cbComment->SetCaption(u"Comment");
    mComment = Add<TVUXMemo>(this, pnlEdit, u"mComment", TRect(454, 72, 560, 236));
    pnlAlbumArt = Add<TVUXPanel>(this, pnlEdit, u"pnlAlbumArt", TRect(566, 8, 688, 236));
    pnlAlbumArt->SetBorders(0);
    cbCoverArt = Add<TVUXCheckBox>(this, pnlAlbumArt, u"cbCoverArt", TRect(0, 0, 122, 20));
    cbCoverArt->SetAlign(alTop);
    cbCoverArt->SetCaption(u"Cover art");
    cbEmbedCover = Add<TVUXCheckBox>(this, pnlAlbumArt, u"cbEmbedCover", TRect(0, 208, 122, 228));
    cbEmbedCover->SetAlign(alBottom);
    cbEmbedCover->SetCaption(u"Embed");
    adAlbumArt = Add<TZOLVQTEAlbumArtDisplay>(this, pnlAlbumArt, u"adAlbumArt", TRect(0, 20, 122, 208));
    adAlbumArt->SetAlign(alClient);
    adAlbumArt->Padding()->SetAll(4);
    cbApplyTo = Add<TVUXCheckBox>(this, pnlEdit, u"cbApplyTo", TRect(8, 176, 160, 200));
    cbApplyTo->SetCaption(u"Change only these tags:");
    ccbApplyTo = Add<TVUXCheckComboBox>(this, pnlEdit, u"ccbApplyTo", TRect(164, 176, 360, 200));
    cbDeleteTag = Add<TVUXCheckBox>(this, pnlEdit, u"cbDeleteTag", TRect(8, 208, 160, 232));
    cbDeleteTag->SetCaption(u"Remove these tags:");
    ccbDeleteTag = Add<TVUXCheckComboBox>(this, pnlEdit, u"ccbDeleteTag", TRect(164, 208, 360, 232));

    // Covers the whole client area while shown; Resize keeps it that size.
    pbProgress = Add<TVUXProgressBox>(this, this, u"pbProgress", TRect(0, 0, 980, 660));
    pbProgress->SetVisible(false);
}

void TZOLVATEForm::CreateActions() {
    actions_ = rtl::New<TActionList>(static_cast<TComponent*>(this));
    actions_->SetName(u"Actions");
    // The tag selects the case in ActionExecute, so a new action needs a tag of its own there. The
    // name matters as well where an action is looked up by it.
    auto action = [&](const char16_t* name, TShortCut shortcut, NativeInt tag) {
        auto* a = rtl::New<TAction>(static_cast<TComponent*>(this));
        a->SetName(name);
        a->SetShortCut(shortcut);
        a->SetTag(tag);
        a->SetActionList(actions_);
        a->OnExecute = TNotifyEvent(this, &TZOLVATEForm::ActionExecute);
        return a;
    };
    action(u"aSave", ShortCut('S', TShiftState{ssCtrl}), 1);
    // TableDblClick finds this action by its name, so renaming it would leave double clicks
    // without effect.
    action(u"acEdit", ShortCut(VK_F4, {}), 2);
    action(u"acRename", ShortCut('R', TShiftState{ssAlt}), 3);
    action(u"acAutoTagAction", ShortCut('T', TShiftState{ssAlt}), 4);
    action(u"acNumber", ShortCut('3', TShiftState{ssAlt}), 5);
    action(u"acSelectAll", ShortCut('A', TShiftState{ssCtrl}), 6);
    action(u"miDelete", ShortCut(VK_DELETE, {}), 7);
    action(u"miDeletePhys", ShortCut(VK_DELETE, TShiftState{ssCtrl}), 8);
    action(u"acFileAdd", ShortCut(VK_INSERT, {}), 9);
    action(u"acFolderAdd", ShortCut(VK_INSERT, TShiftState{ssAlt}), 10);
    action(u"acFileFolder", ShortCut('O', TShiftState{ssAlt}), 11);
    action(u"acPlay", ShortCut(VK_RETURN, TShiftState{ssCtrl}), 12);

    auto menu = [&](const char16_t* name, std::initializer_list<std::pair<const char16_t*, NativeInt>> items,
                    void (TZOLVATEForm::*handler)(TObject*)) {
        auto* m = rtl::New<TPopupMenu>(static_cast<TComponent*>(this));
        m->SetName(name);
        for (const auto& [caption, tag] : items) {
            // Each item is owned by its menu. The handlers go by the item's tag, while ConfigLoad
            // and LangChange address items by position, so moving an item means changing those
            // places too.
            auto* item = rtl::New<TMenuItem>(static_cast<TComponent*>(m));
            item->SetCaption(caption);
            item->SetTag(tag);
            item->OnClick = TNotifyEvent(this, handler);
            m->Items()->Add(item);
        }
        return m;
    };
    // The first three tags are the mode values 0 to 2, which ReplayGainMenu casts straight back to
    // a mode; 10 and 11 lie clear of them and mean the skip switch and the removal.
    pmReplayGain = menu(u"pmReplayGain",
                        {{u"Per file", ateRGPerFile},
                         {u"As one album", ateRGOneAlbum},
                         {u"By albums", ateRGAlbums},
                         {u"Skip analysed files", 10},
                         {u"Remove ReplayGain", 11}},
                        &TZOLVATEForm::ReplayGainMenu);
    pmBPM = menu(u"pmBPM", {{u"Analyse", ateBPM}, {u"Skip analysed files", 10}}, &TZOLVATEForm::BPMMenu);
    // Entries 0-6 are the shared numbering commands by tag (captions in LangChange).
    pmNumber = menu(u"pmNumber",
                    {{u"", 0},
                     {u"", 1},
                     {u"", 2},
                     {u"", 3},
                     {u"", 4},
                     {u"", 5},
                     {u"", 6},
                     {u"Ask before numbering", kNumberConfirmTag}},
                    &TZOLVATEForm::NumberMenu);
    // The constant is used as tag and as position, which holds only while the switch is the eighth
    // item and the seven commands stand before it.
    pmNumber->Items()->Items(kNumberConfirmTag)->SetChecked(AutoNumConfirmation);
    pmTable = menu(u"pmTable",
                   {{u"Play", kTablePlay},
                    {u"Show in folder", kTableShowInFolder},
                    {u"Group by: none", kTableGroupNone},
                    {u"Group by: folder", kTableGroupFolder}},
                   &TZOLVATEForm::TableMenu);
    // Items 2 and 3 form one radio group. SetGroupByFolder relies on it: it checks the chosen item
    // and leaves unchecking the other to the group.
    for (Integer i = 2; i < 4; ++i) {
        pmTable->Items()->Items(i)->SetRadioItem(true);
        pmTable->Items()->Items(i)->SetGroupIndex(1);
    }
    pmTable->Items()->Items(2)->SetChecked(true);
    // The tree's menu shares the table menu's handler, so its tag has to differ from the table's
    // tags.
    pmTree = menu(u"pmTree", {{u"Jump to...", kTreeJumpTo}}, &TZOLVATEForm::TableMenu);
    tvFolders->SetPopupMenu(pmTree);
    dropTarget_ = rtl::New<TVUXDropTarget>(static_cast<TComponent*>(this));
    dropTarget_->SetName(u"dtTable");
    dropTarget_->AllowReturnURLAsFiles = false;
    dropTarget_->SetTarget(lvTable);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TZOLVATEForm::TableDrop);
    lvTable->SetPopupMenu(pmTable);
    btnNumber->SetKind(sbkDropDownButton);
    btnNumber->SetDropDownMenu(pmNumber);
}

void TZOLVATEForm::LangChange() {
    TVUXLocalizableForm::LangChange();
    // Until the constructor has made the controller there is nothing to translate, and it calls
    // this method itself near its end.
    if (!controller_) return;
    controller_->UpdateLocalizations();
    pbProgress->SetText(0, ATEMessage(73, u"Reading tags..."));
    pbProgress->SetText(1, ATEMessage(70, u"Cancel"));
    tcMode->Tabs()->GetItem(0)->SetCaption(Text(u"TM0", u"Folder"));
    tcMode->Tabs()->GetItem(1)->SetCaption(Text(u"TM1", u"File list"));
    const UnicodeString number = Text(u"A1", u"Number tracks (%s)");
    const UnicodeString format = Text(u"A3", u"Format numbers as %s");
    const char16_t* const patterns[] = {u"XX", u"XX/XX", u"X", u"XX", u"XX/XX", u"XXX", u"XXX/XXX"};
    // The first two patterns go into the numbering text and the others into the formatting text:
    // entry 1 reads "Number tracks (XX/XX)" and entry 5 "Format numbers as XXX" in English.
    for (Integer i = 0; i < Integer(std::size(patterns)); ++i)
        pmNumber->Items()->Items(i)->SetCaption(
            Format(i < 2 ? number : format, {UnicodeString(patterns[i])}));
    // The column captions the language file has; the others keep their English ones.
    if (TVUXLocalization* lang = LangFile())
        for (Integer i = 0; i < lvTable->GetColumns()->Count(); ++i) {
            UnicodeString caption;
            if (lang->ReadStringEx(u"ATEForm.lvTable", u"c[" + IntToStr(Int64(i)) + u"]", caption))
                lvTable->GetColumns()->GetItem(i)->SetCaption(caption);
        }
}

void TZOLVATEForm::Resize() {
    TVUXLocalizableForm::Resize();
    // The constructor sets the client size before it creates the controls, so a resize can come
    // while the progress box does not exist yet.
    if (pbProgress) pbProgress->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

// --- Settings ---------------------------------------------------------------------------------

void TZOLVATEForm::ConfigLoad(TVUXIniFile* ini) {
    SkipAnalyzedBPM = ini->ReadBool(u"ATEForm", u"SkipAnalyzedBPM", true);
    SkipAnalyzedRG = ini->ReadBool(u"ATEForm", u"SkipAnalyzedRG", true);
    AutoNumConfirmation = ini->ReadBool(u"ATEForm", u"AutoNumConfirmation", true);
    cbSubfolders->SetChecked(ini->ReadBool(u"ATEForm", u"WithSubfolders", false));
    // Called instead of setting the field, since the menu mark and the table's grouping handler
    // have to change with it.
    SetGroupByFolder(ini->ReadBool(u"ATEForm", u"GroupByFolder", true));
    spTree->ConfigLoad(ini, u"ATEForm", u"TreeSeparator");
    spEdit->ConfigLoad(ini, u"ATEForm", u"QuickEditorSeparator");
    lvTable->LoadSettings(ini, u"ATEForm", u"Table");
    player_->ConfigLoad(*ini);
    // The language page may change it; 8-bit tags without a marked code page are read in it.
    DefaultCodePage = Cardinal(ini->ReadInteger(u"System", u"AnsiCodePage", 0));
    // CreateActions ran before the settings were read, so the check marks are set here from the
    // loaded values. Position 3 is the skip switch of the ReplayGain menu, and position 1 that of
    // the BPM menu.
    pmReplayGain->Items()->Items(3)->SetChecked(SkipAnalyzedRG);
    pmBPM->Items()->Items(1)->SetChecked(SkipAnalyzedBPM);
    pmNumber->Items()->Items(kNumberConfirmTag)->SetChecked(AutoNumConfirmation);
}

void TZOLVATEForm::ConfigSave(TVUXIniFile* ini) {
    ini->WriteBool(u"ATEForm", u"SkipAnalyzedBPM", SkipAnalyzedBPM);
    ini->WriteBool(u"ATEForm", u"SkipAnalyzedRG", SkipAnalyzedRG);
    ini->WriteBool(u"ATEForm", u"AutoNumConfirmation", AutoNumConfirmation);
    ini->WriteBool(u"ATEForm", u"WithSubfolders", cbSubfolders->GetChecked());
    ini->WriteBool(u"ATEForm", u"GroupByFolder", groupByFolder_);
    spTree->ConfigSave(ini, u"ATEForm", u"TreeSeparator");
    spEdit->ConfigSave(ini, u"ATEForm", u"QuickEditorSeparator");
    lvTable->SaveSettings(ini, u"ATEForm", u"Table");
    player_->ConfigSave(*ini);
    ini->WriteInteger(u"System", u"AnsiCodePage", Integer(DefaultCodePage.load()));
    ini->WriteString(u"ATEForm", u"LastPath", SelectedFolder());
}

// --- Command line -----------------------------------------------------------------------------

void TZOLVATEForm::WndProc(TMessage& m) {
    if (m.Msg == WM_COPYDATA) {
        // The text is copied out now because WM_COPYDATA data is valid only while the message is
        // handled. Posting the work lets the sending process, which waits for the answer, go on
        // before any file is read.
        const UnicodeString text = SendDataGetData(m);
        if (!text.empty()) {
            pendingTexts_.push_back(text);
            PostMessageW(Handle(), kRunCommandLine, 0, 0);
        }
        m.Result = 1;
        return;
    }
    if (m.Msg == kRunCommandLine) {
        if (!pendingTexts_.empty()) {
            // Each posted message takes one text, oldest first. The text leaves the queue before
            // it is processed, because listing files can let further messages in, and a nested one
            // must not take the same text again.
            const UnicodeString text = std::move(pendingTexts_.front());
            pendingTexts_.erase(pendingTexts_.begin());
            ProcessCommandLine(text);
        }
        return;
    }
    TVUXLocalizableForm::WndProc(m);
}

void TZOLVATEForm::ProcessCommandLine(const UnicodeString& text) {
    const std::vector<UnicodeString> lines = ZOLVCommandLineLines(text);
    UnicodeString value;
    // A path switch wins over everything else on the line: the folder is shown and names given
    // with it are not added. With an empty value the line is treated like one without the switch.
    if (ZOLVCommandLineSwitch(lines, u"path", value) && !value.empty()) {
        SelectFolder(value);
        BringToFront();
        return;
    }
    std::vector<UnicodeString> names;
    if (ZOLVCommandLineSwitch(lines, u"list", value)) {
        TVUXStringList list;
        // A list file that cannot be loaded gives no names, and the command line then only brings
        // the window forward.
        if (!value.empty() && list.LoadFromFile(value)) names = ZOLVCommandLineLines(list.GetText());
    } else {
        for (const UnicodeString& line : lines)
            if (line[0] != u'-') names.push_back(line);
    }
    if (pbProgress->Running()) pbProgress->Cancel(false);
    if (names.empty()) {
        if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
        BringToFront();
        return;
    }
    // The names join whatever files_ already holds; folders are taken with their subfolders, and
    // names that occur twice are dropped in ShowFileList.
    for (const UnicodeString& name : names)
        AddPath(name, true);
    ShowFileList();
}

// --- Lists ------------------------------------------------------------------------------------

bool TZOLVATEForm::Editable(const UnicodeString& fileName) const {
    const UnicodeString ext = vuxLowerCase(WideExtractFileExt(fileName));
    if (ext.empty()) return false;
    // The supported types come as one string of masks. For "a.MP3" the search is for "*.mp3;", and
    // the star and semicolon keep ".mp" from matching "*.mp3;". So each mask, the last one
    // included, must end in a semicolon to be found.
    return vuxLowerCase(TagsManager()->GetSupportExtsForEditing()).find(u"*" + ext + u";") !=
           UnicodeString::npos;
}

void TZOLVATEForm::AddPath(const UnicodeString& path, bool recursive) {
    // A folder is searched for supported types only, while a single file has to pass Editable. A
    // path that is neither an existing folder nor an editable file is passed over without a
    // message. Duplicates may be added here.
    if (WideDirectoryExists(path)) {
        TVUXStringList found;
        TVUXSearch search(&found);
        search.Exts = TagsManager()->GetSupportExtsForEditing();
        search.SetPath(WideIncludeTrailingPathDelimiter(path));
        search.Start(recursive);
        for (Integer i = 0; i < found.GetCount(); ++i)
            files_->Add(found.GetString(i));
    } else if (WideFileExists(path) && Editable(path)) {
        files_->Add(path);
    }
}

void TZOLVATEForm::ClearTable() {
    // The controller's list and the table items both hold plain pointers to rows, so both are
    // emptied before rows_ frees them.
    controller_->Files()->Clear();
    lvTable->Clear();
    rows_.clear();
}

void TZOLVATEForm::AddRow(const UnicodeString& fileName) {
    if (!Editable(fileName)) return;
    auto row = std::make_unique<TZOLVATERow>();
    row->Tag->SetFileName(fileName);
    // The item starts with an empty cell for every column, so ReadRow can set any of them by
    // index.
    row->Item = lvTable->Add(std::vector<UnicodeString>(colCount));
    row->Item->Data = row.get();
    ReadRow(row.get());
    // Moving the owner into rows_ leaves the row where it is, so the pointer stored in the item's
    // Data stays right, also when the vector grows.
    rows_.push_back(std::move(row));
}

void TZOLVATEForm::ReadRow(TZOLVATERow* row) {
    const UnicodeString fileName = row->Tag->GetFileName();
    TVUXListViewItem* item = row->Item;
    std::unique_ptr<TQEKTagsContainer> container;
    if (TagsManager()->Find(fileName, container) && container) {
        // A new record is filled and put in place only when the file's tags could be opened;
        // otherwise the row keeps the values it had.
        auto tag = std::make_unique<TQEKTag>();
        container->GetMixedInfo(tag.get());
        row->Tag = std::move(tag);
        // Other methods take the row's file name from this record, so the replacement must carry
        // it.
        row->Tag->SetFileName(fileName);
    }
    // "+" a tag with values, "-" an empty one, nothing when the file has none of that kind.
    static const char16_t* const kinds[] = {u"ID3v1", u"ID3v2", u"APE", u"WMA", u"Vorbis", u"M4A"};
    for (Integer k = 0; k < Integer(std::size(kinds)); ++k) {
        TQEKTag* kind = nullptr;
        UnicodeString cell;
        // A kind that is present but has a size of 0 leaves the cell blank, like a missing one.
        if (container && container->GetTagByName(kinds[k], kind) && kind && kind->Size > 0)
            cell = kind->IsEmpty() ? u"-" : u"+";
        item->SetString(colID3v1 + k, cell);
    }
    TQEKTag* t = row->Tag.get();
    // Noted before the picture is dropped on the line after next; from then on this flag is the
    // record's only trace of it.
    row->HasAlbumArt = t->GetAlbumArt() != nullptr;
    // The table keeps no pictures.
    t->ClearAlbumArt();
    item->SetString(colNumber, t->GetTrack());
    item->SetString(colDisk, t->GetDisk());
    item->SetString(colFileName, WideExtractFileName(fileName));
    item->SetString(colTitle, t->GetTitle());
    item->SetString(colArtist, t->GetArtist());
    item->SetString(colAlbum, t->GetAlbum());
    item->SetString(colYear, t->GetDate());
    item->SetString(colGenre, t->GetGenre());
    item->SetString(colBitrate, IntToStr(Int64(t->StreamInfo().Bitrate)));
    // The division turns the stored duration into whole seconds: 245000 gives 245, shown as
    // "4:05", with the zero added for seconds below ten.
    const Integer seconds = Integer(t->StreamInfo().Duration / 1000);
    item->SetString(colDuration, IntToStr(Int64(seconds / 60)) + u":" + (seconds % 60 < 10 ? u"0" : u"") +
                                     IntToStr(Int64(seconds % 60)));
    // Drops the dot, so ".mp3" shows as "MP3". substr(1) needs at least that dot, and AddRow lets
    // in only names with an extension.
    item->SetString(colFormat, vuxUpperCase(WideExtractFileExt(fileName)).substr(1));
    item->SetString(colPicture, row->HasAlbumArt ? u"1" : u"0");
    // A negative size is shown as 0. A file of 5242880 bytes gives 5.00 MB.
    const Int64 size = std::max<Int64>(0, WideFileSize(fileName));
    item->SetString(colSize, FormatFloat(u"0.00", double(size) / 1048576.0) + u" MB");
}

void TZOLVATEForm::ShowFileList() {
    // Progress can let events in while the list is read, and switching the tab calls TabChanged;
    // with busy_ set neither starts a second listing on top of this one.
    if (busy_) return;
    busy_ = true;
    // Duplicates by exact name go; the first place stays.
    std::set<UnicodeString> seen;
    // The index moves on only when nothing was deleted, since the next name has slipped into the
    // freed place.
    for (Integer i = 0; i < files_->GetCount();)
        if (!seen.insert(files_->GetString(i)).second)
            files_->Delete(i);
        else
            ++i;
    pbProgress->SetText(0, ATEMessage(73, u"Reading tags..."));
    pbProgress->StartProgress(false, TVUXProgressBoxOptions{pboAllowCancel});
    lvTable->BeginUpdate();
    ClearTable();
    tcMode->SetActiveIndex(1);
    for (Integer i = 0; i < files_->GetCount(); ++i) {
        AddRow(files_->GetString(i));
        // Cancelling keeps the rows read so far. files_ still has all the names, so a later
        // refresh lists the rest.
        if (!pbProgress->Progress(i, files_->GetCount())) break;
    }
    lvTable->EndUpdate();
    pbProgress->StopProgress();
    // While busy_ was set TableSelect passed on no selection events, so the new state is handed
    // over once, by the call below.
    busy_ = false;
    SelectionChanged();
}

void TZOLVATEForm::ShowFolder() {
    if (busy_) return;
    busy_ = true;
    pbProgress->StartProgress(false, TVUXProgressBoxOptions{pboAllowCancel});
    lvTable->BeginUpdate();
    ClearTable();
    tcMode->SetActiveIndex(0);
    const UnicodeString folder = SelectedFolder();
    // Noted before the search, so that SelectFolder can tell whether the tree's own selection
    // event has already listed the folder.
    listedFolder_ = folder;
    // With no folder selected in the tree the table simply stays empty.
    if (!folder.empty()) {
        TVUXStringList found;
        TVUXSearch search(&found);
        search.Exts = TagsManager()->GetSupportExtsForEditing();
        search.SetPath(WideIncludeTrailingPathDelimiter(folder));
        search.Start(cbSubfolders->GetChecked());
        for (Integer i = 0; i < found.GetCount(); ++i) {
            AddRow(found.GetString(i));
            if (!pbProgress->Progress(i, found.GetCount())) break;
        }
    }
    lvTable->EndUpdate();
    pbProgress->StopProgress();
    busy_ = false;
    SelectionChanged();
}

void TZOLVATEForm::RefreshList() {
    if (tcMode->ActiveIndex() == 1)
        ShowFileList();
    else
        ShowFolder();
}

void TZOLVATEForm::SelectFolder(const UnicodeString& path) {
    UnicodeString folder = path;
    // The comparison with listedFolder_ below needs the tree's spelling, so "/music/rock//"
    // becomes "/music/rock"; a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == u'/')
        folder.pop_back();
    if (tcMode->ActiveIndex() != 0) tcMode->SetActiveIndex(0);
    tvFolders->SetSelectedPath(folder);
    // The tree's selection lists the folder; when it was selected already, list it again.
    if (listedFolder_ != folder || RowCount() == 0) ShowFolder();
}

UnicodeString TZOLVATEForm::SelectedFolder() const {
    return tvFolders->GetSelectedPath();
}

void TZOLVATEForm::FolderSelected() {
    // In file list mode the tree may move without touching the table, and during a listing its
    // events are ignored.
    if (tcMode->ActiveIndex() == 0 && !busy_) ShowFolder();
}

void TZOLVATEForm::TabChanged(TObject*, Integer) {
    if (!busy_) RefreshList();
}

void TZOLVATEForm::SubfoldersClick(TObject*) {
    if (tcMode->ActiveIndex() == 0) ShowFolder();
}

Integer TZOLVATEForm::Mode() const {
    return tcMode->ActiveIndex();
}

Integer TZOLVATEForm::RowCount() const {
    return lvTable->GetCount();
}

TZOLVATERow* TZOLVATEForm::Row(Integer index) const {
    // index is a position in the table, not in rows_. The way from one to the other is the item's
    // Data, so a caller must be ready for null when there is no such item.
    TVUXListViewItem* item = lvTable->Items()->GetItem(index);
    return item ? static_cast<TZOLVATERow*>(item->Data) : nullptr;
}

UnicodeString TZOLVATEForm::CellText(Integer row, Integer column) const {
    TVUXListViewItem* item = lvTable->Items()->GetItem(row);
    return item ? item->GetString(column) : UnicodeString();
}

// --- Selection --------------------------------------------------------------------------------

void TZOLVATEForm::SelectRows(const std::vector<Integer>& rows, Integer focused) {
    // Each Select call could report a change, and every report would reload the editor. They are
    // held back and answered by the one call at the end.
    selecting_ = true;
    lvTable->SelectNone();
    for (Integer r : rows)
        if (TVUXListViewItem* item = lvTable->Items()->GetItem(r)) lvTable->Select(item, true);
    if (TVUXListViewItem* item = lvTable->Items()->GetItem(focused)) lvTable->SetFocusedItem(item, true);
    // Moving the focus can alter the selection, so the rows are selected a second time after it.
    for (Integer r : rows)
        if (TVUXListViewItem* item = lvTable->Items()->GetItem(r)) lvTable->Select(item, true);
    selecting_ = false;
    SelectionChanged();
}

std::vector<Integer> TZOLVATEForm::SelectedRows() const {
    // Positions come in ascending order. Methods that delete rows depend on it and walk the result
    // backwards.
    std::vector<Integer> out;
    for (Integer i = 0; i < lvTable->GetCount(); ++i)
        if (lvTable->Items()->GetItem(i)->GetSelected()) out.push_back(i);
    return out;
}

void TZOLVATEForm::TableSelect(TObject*, TVUXListViewItem*) {
    if (!selecting_ && !busy_) SelectionChanged();
}

void TZOLVATEForm::SelectionChanged() {
    if (!controller_) return;
    TVUXListViewItem* focused = lvTable->FocusedItem();
    if (focused && focused->Data) {
        // The ticked fields are carried from the old selection to the new one. DataSave first
        // writes the page's state into the mask, and the mask is copied before FileLoad replaces
        // the pages.
        TQEKQuickSetMaskFields marks;
        bool remembered = false;
        if (controller_->GetFileIndex() >= 0) {
            if (TZOLVQuickTagEditorCustomPage* page = controller_->GetActivePage()) page->DataSave();
            if (TQEKQuickSetMask* mask = controller_->GetActivePageMask()) {
                marks = mask->Fields;
                remembered = true;
            }
        }
        TVUXStringList* list = controller_->Files();
        list->Clear();
        Integer index = 0;
        for (Integer r : SelectedRows()) {
            TZOLVATERow* row = Row(r);
            // Remembers where the focused file lands in the controller's list: with rows 2, 5 and
            // 7 selected and the focus on 5, index is 1. If the focused row is not selected, the
            // first selected file is loaded.
            if (row->Item == focused) index = list->GetCount();
            list->Add(row->Tag->GetFileName(), row);
        }
        // A focused row with nothing selected is edited on its own.
        if (list->GetCount() == 0)
            list->Add(static_cast<TZOLVATERow*>(focused->Data)->Tag->GetFileName(),
                      static_cast<TZOLVATERow*>(focused->Data));
        controller_->FileLoad(index);
        if (remembered)
            if (auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(controller_->GetActivePage())) {
                // The new page has a mask of its own, so the saved marks are put there and
                // DataLoad brings them into the check boxes.
                page->GetMask()->Fields = marks;
                page->DataLoad();
            }
    } else {
        // Without a focused row the pages go first and then the files they were built from.
        controller_->ClearPages();
        controller_->Files()->Clear();
    }
    lbAddress->SetCaption(controller_->Files()->GetCount() > 0 ? controller_->GetFileName()
                                                               : UnicodeString());
    UpdateActions();
}

void TZOLVATEForm::UpdateActions() {
    const bool selection = lvTable->GetHasSelection();
    for (TVUXButton* b : {btnRename, btnAutoTag, btnCase, btnReplayGain, btnBPM})
        b->SetEnabled(selection);
    btnNumber->SetEnabled(RowCount() > 0);
    // Saving depends on what the controller has loaded, not on the table's selection as the other
    // buttons do.
    btnSave->SetEnabled(controller_ && controller_->Files()->GetCount() > 0 && controller_->GetCanEdit());
    const bool focused = lvTable->FocusedItem() != nullptr;
    // The edit panel follows the focus and not the selection, as SelectionChanged loads a file
    // only when a row has the focus.
    pnlEdit->SetVisible(focused);
    lbNoData->SetVisible(!focused);
}

// --- Controller events ------------------------------------------------------------------------

void TZOLVATEForm::CreatePages() {
    TQEKEditor* editor = controller_->Editor();
    if (editor->GetPageCount() == 0) return;
    // In multiple mode one page serves the whole selection, so only the editor's first page is
    // used. The page borrows the form's edit controls, which is why pages have to be cleared
    // before those controls go.
    auto page = std::make_unique<TZOLVATEPage>(editor->GetPage(0), controller_.get(), adAlbumArt, cbCoverArt,
                                               cbEmbedCover);
    const std::tuple<TControl*, TVUXCheckBox*, TQEKQuickSetMaskField> fields[] = {
        {eAlbum, cbAlbum, qsAlbum},
        {eArtist, cbArtist, qsArtist},
        {eDisk, cbDiscLabel, qsDiskNumber},
        {eDiskTotal, cbDiscTotal, qsDiskTotal},
        {eGenre, cbGenre, qsGenre},
        {eTitle, cbTitle, qsTitle},
        {eTrack, cbTrack, qsTrackNumber},
        {eTrackTotal, lbTrackTotal, qsTrackTotal},
        {eYear, lbYear, qsYear},
        {mComment, cbComment, qsComment}};
    // Each entry ties an edit control to the check box that marks it for writing and to its mask
    // field; a new tag field needs an entry here before it can be loaded or saved.
    for (const auto& [control, box, type] : fields)
        page->Fields().Add(control, box, type);
    controller_->RegisterPage(std::move(page));
}

void TZOLVATEForm::FileIndexChanged() {
    UpdateActions();
}

void TZOLVATEForm::FileInfoChanged(TNUQCustomFileInfo*, TObject* fileObject) {
    // fileObject is the row that SelectionChanged put into the controller's list. It is only
    // compared by address with the rows still owned here, so an object no longer in the table is
    // passed over without being read.
    for (const auto& row : rows_)
        if (row.get() == fileObject) {
            ReadRow(row.get());
            row->Item->Invalidate();
        }
    lvTable->Invalidate();
}

void TZOLVATEForm::FileRenamed(const UnicodeString&, const UnicodeString& newName, TObject* fileObject) {
    for (const auto& row : rows_)
        if (row.get() == fileObject) {
            // The record carries the row's name for later reads and batch commands, so it changes
            // together with the visible cell.
            row->Tag->SetFileName(newName);
            row->Item->SetString(colFileName, WideExtractFileName(newName));
        }
    lbAddress->SetCaption(controller_->GetFileName());
    lvTable->Invalidate();
}

// --- Actions ----------------------------------------------------------------------------------

void TZOLVATEForm::ActionExecute(TObject* sender) {
    auto* component = dynamic_cast<TComponent*>(sender);
    if (!component) return;
    // Buttons are matched by address first, because CreateControls gives them no tag; what comes
    // from an action is sorted out by tag below.
    if (sender == btnSave) return SaveTags();
    if (sender == btnRename) return RenameSelected();
    if (sender == btnAutoTag) return AutoTagSelected();
    if (sender == btnCase) return ChangeCaseOfLoaded();
    // The button numbers with command 1, the "XX/XX" entry of its menu, while the keyboard action
    // further down uses command 0, the plain "XX" one.
    if (sender == btnNumber) return Numerate(1);
    if (sender == btnSettings) return ShowSettings();
    if (sender == btnReplayGain || sender == btnBPM) {
        TPopupMenu* menu = sender == btnBPM ? pmBPM : pmReplayGain;
        auto* b = static_cast<TVUXButton*>(sender);
        TPoint p = b->ClientToScreen(TPoint(0, b->Height()));
        menu->Popup(p.X, p.Y);
        return;
    }
    switch (component->Tag()) {
    case 1:
        return SaveTags();
    case 2: {
        // The shared quick tag editor: the selection when it is several rows, else every row.
        auto* list = rtl::New<TVUXStringList>();
        Integer index = 0;
        const std::vector<Integer> selected = SelectedRows();
        for (Integer r = 0; r < RowCount(); ++r) {
            const bool take =
                selected.size() > 1 ? std::find(selected.begin(), selected.end(), r) != selected.end() : true;
            if (!take) continue;
            // The editor opens on the focused file: index is its place among the files taken, or 0
            // when the focus is on a row left out.
            if (Row(r)->Item == lvTable->FocusedItem()) index = list->GetCount();
            list->Add(Row(r)->Tag->GetFileName());
        }
        if (list->GetCount() > 0) QuickTagEditorExecute(list, nullptr, false, index);
        // The list is freed as soon as the call returns, so the editor must be finished with it by
        // then. Any listed file may have changed, so the table is listed again afterwards.
        rtl::Free(list);
        RefreshList();
        return;
    }
    case 3:
        return RenameSelected();
    case 4:
        return AutoTagSelected();
    case 5:
        return Numerate(0);
    case 6:
        lvTable->SelectAll();
        return SelectionChanged();
    case 7:
        return RemoveSelectedFromList();
    case 8:
        return DeleteSelectedFiles();
    case 9:
        return AddFilesDialog();
    case 10:
        return AddFolderDialog();
    case 11:
        ShowInFolder();
        return;
    case 12:
        return PlayFocused();
    default:
        return;
    }
}

void TZOLVATEForm::AddFilesDialog() {
    TVUXFileDialog dialog(nullptr);
    UnicodeString exts = TagsManager()->GetSupportExtsForEditing();
    dialog.SetFilter(u"All Supported|" + exts);
    dialog.SetOptions(dialog.Options() + ofAllowMultiSelect + ofFileMustExist);
    if (!dialog.Execute(false)) return;
    for (Integer i = 0; i < dialog.Files()->GetCount(); ++i)
        AddPath(dialog.Files()->GetString(i), false);
    ShowFileList();
}

void TZOLVATEForm::AddFolderDialog() {
    // The dialog starts at the tree's folder and returns both the chosen folder and the subfolder
    // choice through these two variables.
    UnicodeString folder = SelectedFolder();
    bool recursive = true;
    if (!acShellSelectPath(folder, recursive, Handle())) return;
    AddPath(folder, recursive);
    ShowFileList();
}

void TZOLVATEForm::TableDblClick(TObject*) {
    if (lvTable->FocusedItem()) {
        // Goes through the action so that a double click and F4 take the same path.
        TAction* edit = static_cast<TAction*>(FindComponent(u"acEdit"));
        if (edit) ActionExecute(edit);
    }
}

void TZOLVATEForm::ShowMessages() {
    if (messages_->GetCount() == 0) return;
    UnicodeString text;
    for (Integer i = 0; i < messages_->GetCount(); ++i) {
        if (i) text += u"\r\n\r\n";
        text += messages_->GetString(i);
    }
    // Emptied before the dialog opens, so the reports shown are not repeated by a later command
    // that adds its own.
    messages_->Clear();
    ShowErrorDialog(text);
}

void TZOLVATEForm::SaveTags() {
    if (controller_->Files()->GetCount() == 0) return;
    // The number of edited files and the focused item are noted before saving, because they decide
    // below whether to move on to the next row.
    const Integer editing = controller_->Files()->GetCount();
    const TVUXListViewItem* focused = lvTable->FocusedItem();
    // The tag kinds are passed on as the combo boxes' text, together with the two switches that
    // say whether each list applies.
    controller_->ApplyToTags = cbApplyTo->GetChecked();
    controller_->ApplyToTagNames = ccbApplyTo->Text();
    controller_->RemoveTags = cbDeleteTag->GetChecked();
    controller_->RemoveTagNames = ccbDeleteTag->Text();
    // The save reloads the pages, which forgets the ticked fields: they stay for the next edit.
    if (TZOLVQuickTagEditorCustomPage* page = controller_->GetActivePage()) page->DataSave();
    TQEKQuickSetMask* mask = controller_->GetActivePageMask();
    // Without a mask there are no marks, and the empty optional makes restoreMarks do nothing.
    const std::optional<TQEKQuickSetMaskFields> marks =
        mask ? std::optional<TQEKQuickSetMaskFields>(mask->Fields) : std::nullopt;
    const UnicodeString failures = controller_->SaveChanges();
    auto restoreMarks = [&] {
        if (marks)
            if (auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(controller_->GetActivePage())) {
                page->GetMask()->Fields = *marks;
                page->DataLoad();
            }
    };
    // Done before the failures are looked at, so the ticks survive a failed save as well. After a
    // failure the selection and both tag switches stay as they are for another try.
    restoreMarks();
    if (!failures.empty()) {
        messages_->Clear();
        messages_->Add(failures);
        ShowMessages();
        return;
    }
    const Integer at = focused ? focused->GetIndex() : -1;
    // After saving a single file the next row is selected: with ten rows and the focus on row 3,
    // row 4 comes next. On the last row, or after saving several files, the same files are loaded
    // again, which forgets the marks, so they are restored once more.
    if (editing > 1 || at < 0 || at >= RowCount() - 1) {
        controller_->FileReload();
        restoreMarks();
    } else {
        SelectRows({at + 1}, at + 1);
    }
    // The two switches hold for one successful save. Left on, the removal would also hit the files
    // edited next.
    cbApplyTo->SetChecked(false);
    cbDeleteTag->SetChecked(false);
}

TVUXStringList* TZOLVATEForm::SelectedFileList() const {
    // The caller owns the list, but the objects in it are the rows' own records. ReadRow replaces
    // those records, so the list is not to be used after AfterBatch.
    auto* list = rtl::New<TVUXStringList>();
    for (Integer r : SelectedRows())
        list->Add(Row(r)->Tag->GetFileName(), Row(r)->Tag.get());
    return list;
}

void TZOLVATEForm::RemoveRow(Integer index) {
    TZOLVATERow* row = Row(index);
    if (!row) return;
    // Taken out of the collected names too, or the next ShowFileList would bring the file back.
    const Integer at = files_->IndexOf(row->Tag->GetFileName());
    if (at >= 0) files_->Delete(at);
    // Deleting the item can report a selection change. With Data cleared, SelectionChanged treats
    // the item as having no row and does not reach the one about to be freed.
    lvTable->Items()->GetItem(index)->Data = nullptr;
    lvTable->Delete(index);
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.get() == row; }),
                rows_.end());
}

void TZOLVATEForm::RemoveSelectedFromList() {
    // Only the collected list can lose entries this way; a folder view shows what is on disk.
    if (Mode() != 1) return;
    controller_->ClearPages();
    controller_->Files()->Clear();
    const std::vector<Integer> selected = SelectedRows();
    // From the last row to the first: removing row 1 before row 3 would turn row 3 into row 2, and
    // the wrong file would go.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        RemoveRow(*it);
    SelectionChanged();
}

void TZOLVATEForm::DeleteSelectedFiles() {
    const std::vector<Integer> selected = SelectedRows();
    if (selected.empty()) return;
    const UnicodeString question = ATEMessage(4, u"Delete the selected files?");
    if (!Ask(Handle(), question, MB_ICONWARNING)) return;
    // The edit page lets go of its files before any of them is deleted, and the controller's list
    // must not point at rows that RemoveRow frees.
    controller_->ClearPages();
    controller_->Files()->Clear();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const UnicodeString name = Row(*it)->Tag->GetFileName();
        // Other programs let go of the file first.
        FileChangeNotifier()->Lock(name);
        const bool deleted = ShellDeleteFile(name);
        // Every Lock has its Unlock, whether or not the deletion worked. The lock notice also
        // reaches this window's own listener, which stops the preview if it is playing this file.
        FileChangeNotifier()->Unlock(name);
        if (deleted)
            RemoveRow(*it);
        else
            messages_->Add(SystemErrorMessage(DWORD(ShellLastErrorCode())) + u" (" + name + u")");
    }
    SelectionChanged();
    ShowMessages();
}

// Rereads every row and not only the selected ones. reload is true when the loaded pages are still
// in place and should show the new values; callers that cleared the pages pass false and call
// SelectionChanged afterwards. The reports come last, so the table is up to date behind the
// dialog.
void TZOLVATEForm::AfterBatch(bool reload) {
    for (const auto& row : rows_)
        ReadRow(row.get());
    lvTable->Invalidate();
    if (reload && controller_->Files()->GetCount() > 0) controller_->FileReload();
    ShowMessages();
}

void TZOLVATEForm::Numerate(Integer tag) {
    const std::vector<Integer> selected = SelectedRows();
    if (selected.empty()) return;
    const TQEKNumberingCommand command = QEKNumberingCommandOf(tag);
    if (AutoNumConfirmation && !Ask(Handle(), ATEMessage(26, u"Number the selected files?"), MB_ICONQUESTION))
        return;
    std::unique_ptr<TVUXStringList> list(SelectedFileList());
    std::vector<UnicodeString> tracks;
    QEKNumerateFiles(list.get(), command, QEKProgressOf(pbProgress), &tracks);
    // tracks follows the order of the list, which was built from the same selection, so entry i
    // belongs to row selected[i]. An empty entry means no number to show. Both lengths are checked
    // because tracks can be the shorter one.
    for (std::size_t i = 0; i < tracks.size() && i < selected.size(); ++i)
        if (!tracks[i].empty()) Row(selected[i])->Item->SetString(colNumber, tracks[i]);
    AfterBatch(true);
}

void TZOLVATEForm::RenameSelected() {
    std::unique_ptr<TVUXStringList> list(SelectedFileList());
    if (list->GetCount() == 0) return;
    auto* dialog = rtl::New<TZOLVATERenameForm>(static_cast<TComponent*>(this));
    std::unique_ptr<TQEKFileNameGenerator> generator;
    const bool ok = dialog->Execute(list.get(), generator, GlobalConfig());
    TQEKRenameOptions options;
    // The choices are copied out before the dialog is freed, because the renaming starts after it
    // has gone.
    options.MoveToFolder = dialog->GetMoveToFolder();
    options.MoveTo = dialog->GetMoveToFolderPath();
    options.WorkWithCopies = dialog->GetWorkWithCopies();
    rtl::Free(dialog);
    if (!ok || !generator) return;
    // The edit page and the controller's list hold the old names, so they are emptied before any
    // file is renamed; SelectionChanged or the new listing loads them again.
    controller_->ClearPages();
    controller_->Files()->Clear();
    // files_ is passed only in file list mode, where the collected names have to follow the
    // renaming. The callback gets the new name first and ReplaceConfirmation takes the old one
    // first, hence the swap.
    TZOLVATEFileHelper::RenameFiles(list.get(), options, Mode() == 1 ? files_.get() : nullptr,
                                    messages_.get(), QEKProgressOf(pbProgress), generator.get(),
                                    [this](const UnicodeString& newFile, const UnicodeString& oldFile) {
                                        return ReplaceConfirmation(oldFile, newFile);
                                    });
    // Files moved away may no longer belong in the folder shown, so the table is listed again as a
    // whole. Copies leave the originals in place, and rereading the rows is enough.
    if (options.MoveToFolder && !options.WorkWithCopies) {
        ShowMessages();
        RefreshList();
        return;
    }
    AfterBatch(false);
    SelectionChanged();
}

void TZOLVATEForm::AutoTagSelected() {
    std::unique_ptr<TVUXStringList> list(SelectedFileList());
    if (list->GetCount() == 0) return;
    // The table is reread only when the dialog reports that it saved; otherwise no file has
    // changed.
    if (ATEAutoTagExecute(this, list.get(), pbProgress, GlobalConfig())) AfterBatch(true);
}

void TZOLVATEForm::ChangeCaseOfLoaded() {
    if (controller_->Files()->GetCount() == 0) return;
    std::unique_ptr<TVUXStringList> list(SelectedFileList());
    if (ChangeCaseOfFiles(GlobalConfig(), list.get(), QEKProgressOf(pbProgress), this)) AfterBatch(true);
}

void TZOLVATEForm::ReplayGainMenu(TObject* sender) {
    const NativeInt tag = static_cast<TComponent*>(sender)->Tag();
    if (tag == 10) {
        SkipAnalyzedRG = !SkipAnalyzedRG;
        static_cast<TMenuItem*>(sender)->SetChecked(SkipAnalyzedRG);
    } else if (tag == 11) {
        RemoveReplayGain();
    } else {
        Analyze(TATEFileAnalyzerMode(tag));
    }
}

void TZOLVATEForm::BPMMenu(TObject* sender) {
    const NativeInt tag = static_cast<TComponent*>(sender)->Tag();
    if (tag == 10) {
        SkipAnalyzedBPM = !SkipAnalyzedBPM;
        static_cast<TMenuItem*>(sender)->SetChecked(SkipAnalyzedBPM);
    } else {
        Analyze(ateBPM);
    }
}

void TZOLVATEForm::NumberMenu(TObject* sender) {
    const NativeInt tag = static_cast<TComponent*>(sender)->Tag();
    if (tag == kNumberConfirmTag) {
        AutoNumConfirmation = !AutoNumConfirmation;
        static_cast<TMenuItem*>(sender)->SetChecked(AutoNumConfirmation);
    } else {
        Numerate(Integer(tag));
    }
}

void TZOLVATEForm::TableMenu(TObject* sender) {
    switch (static_cast<TComponent*>(sender)->Tag()) {
    case kTableGroupNone:
        return SetGroupByFolder(false);
    case kTableGroupFolder:
        return SetGroupByFolder(true);
    case kTableShowInFolder:
        ShowInFolder();
        return;
    case kTreeJumpTo:
        return JumpTo();
    case kTablePlay:
        return PlayFocused();
    default:
        return;
    }
}

// --- Preview player -----------------------------------------------------------------------------

void TZOLVATEForm::PlayFocused() {
    const TVUXListViewItem* item = lvTable->FocusedItem();
    const auto* row = item ? static_cast<const TZOLVATERow*>(item->Data) : nullptr;
    if (!row) return;
    // Stored before the file is opened, because the player's events can call UpdatePlayer from
    // inside OpenFile, and FileLocked compares against this name.
    playingFile_ = row->Tag->GetFileName();
    player_->OpenFile(playingFile_, true, opsPlay, 0, nullptr, false);
    UpdatePlayer();
}

void TZOLVATEForm::UpdatePlayer() {
    // A player that is still loading reports itself as stopped, so the loader is asked as well;
    // otherwise the panel would vanish while a file is being opened.
    const bool active = player_ && (player_->GetState() != opsStop || player_->GetLoaderActive());
    pnlPlayer->SetVisible(active);
    lbAddress->SetVisible(!active);
    // The timer only moves the position slider, so it runs while sound is playing and rests during
    // a pause or a load.
    playerTimer_->SetEnabled(active && player_->GetState() == opsPlay);
    if (!active) return;
    // Setting the sliders raises their change events. Without this flag each refresh would write
    // the rounded position back and make the player seek.
    updatingPlayer_ = true;
    lbPlayerFile->SetCaption(WideExtractFileName(playingFile_));
    btnPlayerPause->SetCaption(player_->GetState() == opsPause ? Text(u"Resume", u"Resume")
                                                               : Text(u"Pause", u"Pause"));
    slPlayerVolume->SetPosition(Integer(std::lround(player_->VolumeSettings().Level() * 100)));
    const double duration = player_->GetDuration();
    // The slider counts in percent: 30 seconds into a file of 120 give 25. An unknown length of 0
    // leaves it at the start instead of dividing by zero.
    slPlayerPosition->SetPosition(duration > 0 ? Integer(std::lround(player_->GetPosition() * 100 / duration))
                                               : 0);
    updatingPlayer_ = false;
}

void TZOLVATEForm::PlayerButtonClick(TObject* sender) {
    if (sender == btnPlayerClose) {
        // The load is ended before the stop, so a file still being opened does not begin to play
        // after the panel was closed.
        player_->BreakLoading();
        player_->Stop();
    } else if (player_->GetState() == opsPlay) {
        player_->Pause();
    } else {
        player_->Play();
    }
    UpdatePlayer();
}

void TZOLVATEForm::PlayerSliderChange(TObject* sender) {
    if (updatingPlayer_) return;
    if (sender == slPlayerVolume) {
        player_->VolumeSettings().SetLevel(float(slPlayerVolume->Position()) / 100.0f);
    } else if (sender == slPlayerPosition) {
        const double duration = player_->GetDuration();
        // The reverse of the sum in UpdatePlayer: 25 on a file of 120 seconds seeks to second 30.
        // Without a known length the move is ignored.
        if (duration > 0) player_->SetPosition(duration * slPlayerPosition->Position() / 100.0);
    }
}

void TZOLVATEForm::PlayerStateChanged(TObject*) {
    UpdatePlayer();
}

void TZOLVATEForm::PlayerVolumeChanged(TObject*) {
    UpdatePlayer();
}

void TZOLVATEForm::PlayerFileLoading(TObject*, const UnicodeString& fileName, IUnknown*) {
    // The name is taken from the player, so the label and the lock check follow the file it is
    // really opening.
    playingFile_ = fileName;
    UpdatePlayer();
}

void TZOLVATEForm::PlayerTimer(TObject*) {
    UpdatePlayer();
}

// Every report goes to one dialog that stays open; a hidden one starts a new report.
void TZOLVATEForm::PlayerError(TObject*, TJEBErrorLog* log, const UnicodeString&, IUnknown*) {
    if (!log) return;
    // The dialog is created with the first error and then kept. The form owns it, so it goes with
    // the form.
    if (!playerErrors_) {
        playerErrors_ = rtl::New<TZOLVErrorDialog>(static_cast<TComponent*>(this));
        playerErrors_->SetCaption(u"ZOLV3ate");
    }
    if (!playerErrors_->GetVisible()) playerErrors_->SetReport(UnicodeString());
    playerErrors_->SetReport(playerErrors_->GetReport() + log->MakeReport() + u"\r\n\r\n");
    playerErrors_->Show();
    UpdatePlayer();
}

void ATERegisterOptionPages() {
    TZOLVOptionsDialogFrames* frames = OptionsFrames();
    ZOLVRegisterOptionsFrameSoundOut(frames);
    ZOLVRegisterOptionsFrameNet(frames, false);
    ZOLVRegisterOptionsFramePlugins(frames, false);
    ZOLVRegisterOptionsFrameLang(frames, false);
}

void TZOLVATEForm::ShowSettings() {
    ExecuteOptions(-1);
}

void TZOLVATEForm::ProgressChanged(TObject*) {
    // The box's progress value is passed as a part of 100.
    taskbar_->UpdateProgress(pbProgress->GetProgressValue(), 100);
}

void TZOLVATEForm::ProgressFinished(TObject*) {
    taskbar_->UpdateProgress(0, 0);
}

bool TZOLVATEForm::ShowInFolder() {
    const TVUXListViewItem* item = lvTable->FocusedItem();
    const auto* row = item ? static_cast<const TZOLVATERow*>(item->Data) : nullptr;
    // Without a focused row nothing is opened and the answer is false.
    return row && ShellJumpToFile(row->Tag->GetFileName());
}

void TZOLVATEForm::JumpTo() {
    // The box starts with the current folder for editing. Cancelling it or leaving only blanks
    // keeps the present folder.
    UnicodeString path = SelectedFolder();
    if (!WideInputQuery(Text(u"JumpTo", u"Jump to"), Text(u"JumpToPrompt", u"Folder:"), path, this)) return;
    path = WideTrim(path);
    if (!path.empty()) SelectFolder(path);
}

void TZOLVATEForm::TableDrop(TObject*, TShiftState, TPoint, TVUXDropAction) {
    TVUXStringList* files = nullptr;
    if (!dropTarget_->GetFiles(files) || !files) return;
    // The list handed out by GetFiles becomes this method's to free. DropFiles only borrows it.
    std::unique_ptr<TVUXStringList> owned(files);
    DropFiles(owned.get());
}

// Dropped names join those already collected, and the window changes to the file list even when a
// folder was shown, because ShowFileList switches the tab.
void TZOLVATEForm::DropFiles(TVUXStringList* files) {
    if (!files || files->GetCount() == 0) return;
    if (pbProgress->Running()) pbProgress->Cancel(false);
    for (Integer i = 0; i < files->GetCount(); ++i)
        AddPath(files->GetString(i), true);
    ShowFileList();
}

void TZOLVATEForm::SetGroupByFolder(bool value) {
    groupByFolder_ = value;
    pmTable->Items()->Items(value ? 3 : 2)->SetChecked(true);
    // Grouping is on exactly while this handler is set. Regroup comes after it, so the table is
    // arranged by the new choice.
    lvTable->OnGetItemGroupName = value
                                      ? TVUXListViewGetItemGroupNameEvent(this, &TZOLVATEForm::TableGroupName)
                                      : TVUXListViewGetItemGroupNameEvent();
    lvTable->Regroup();
}

bool TZOLVATEForm::TableGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    const auto* row = item ? static_cast<TZOLVATERow*>(item->Data) : nullptr;
    if (!row) return false;
    // Files in the same folder get the same group name: "/music/rock/a.mp3" goes into
    // "/music/rock". The trailing slash is dropped unless it is the whole path.
    name = WideExtractFilePath(row->Tag->GetFileName());
    if (name.size() > 1 && name.back() == u'/') name.pop_back();
    return true;
}

void TZOLVATEForm::Analyze(TATEFileAnalyzerMode mode) {
    analyzer_->Files.clear();
    for (Integer r : SelectedRows())
        analyzer_->Files.push_back(TATEFileAnalyzerFileInfo::FromRecord(*Row(r)->Tag));
    if (analyzer_->Files.empty()) return;
    pbProgress->SetText(0, u"");
    // Start returns while the workers are still busy, so the progress box is opened before it and
    // stays up until AnalysisFinished closes it.
    pbProgress->StartProgress(false, TVUXProgressBoxOptions{pboAllowCancel});
    analyzer_->Start(mode, mode == ateBPM ? SkipAnalyzedBPM : SkipAnalyzedRG);
}

void TZOLVATEForm::AnalysisProgress(const UnicodeString& text, Integer totalPercent, bool& goOn) {
    pbProgress->SetText(0, text);
    // A cancelled box gives false here; the analyzer then stops its workers and calls
    // AnalysisFinished with terminated set.
    goOn = pbProgress->Progress(totalPercent);
}

void TZOLVATEForm::AnalysisFinished(bool terminated) {
    pbProgress->StopProgress();
    // A cancelled run shows no results and writes nothing, so the tags stay as they were.
    if (terminated) return;
    for (const UnicodeString& failure : analyzer_->Failures())
        messages_->Add(failure);
    if (ATEShowAnalysisResults(this, analyzer_->Files, analyzer_->Mode())) {
        // The pages go before the tags are written, so the editor does not keep values read before
        // the change; SelectionChanged loads them anew once the rows are reread.
        controller_->ClearPages();
        // Failures to write join the failures to decode already in messages_, and AfterBatch shows
        // them in one report.
        ATEWriteAnalysisResults(analyzer_->Files, analyzer_->Mode(), messages_.get(),
                                QEKProgressOf(pbProgress));
        analyzer_->Files.clear();
        AfterBatch(false);
        SelectionChanged();
    } else {
        ShowMessages();
    }
}

void TZOLVATEForm::RemoveReplayGain() {
    // Only names are gathered here, so the list does not depend on the row records, which
    // AfterBatch replaces.
    std::vector<UnicodeString> names;
    for (Integer r : SelectedRows())
        names.push_back(Row(r)->Tag->GetFileName());
    if (names.empty()) return;
    // As after an analysis, the pages are dropped before the files change and SelectionChanged
    // builds them again at the end.
    controller_->ClearPages();
    ATERemoveReplayGain(names, messages_.get(), QEKProgressOf(pbProgress));
    AfterBatch(false);
    SelectionChanged();
}
