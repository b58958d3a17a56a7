#include "tools/converter/ZOLVConverterMain.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/ShortCuts.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/Threads.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/controls/VUX.AeroPeek.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.Core.Instance.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVFileInfoPresetsEditor.h"
#include "shared/core/ZOLVOptionFrameLang.h"
#include "shared/core/ZOLVOptionFramePlugins.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVShutdownDialog.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/dialogs/ZOLVMacrosMenu.h"
#include "shared/playlists/ZOLV.FilesScanner.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/sound/JEB.Encoders.h"
#include "tools/converter/ZOLVOptionFrameConversion.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVConverterMainForm)

namespace {

// Posted to itself: the next handed-over command line runs (not inside the sender's call).
constexpr UINT kRunCommandLine = WM_USER + 11;

// The manager's counted reference to the window.
class TZOLVConverterHandler : public TInterfacedObject, public IZOLVConversionManagerHandler {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVConversionManagerHandler)
public:
    explicit TZOLVConverterHandler(TZOLVConverterMainForm* form) : form_(form) {}
    void ItemStatusChanged(void* item, Byte status) override { form_->ItemStatusChanged(item, status); }
    void ItemError(const UnicodeString& report, void* item) override { form_->ItemError(report, item); }
    void ItemProgress(void* item, float progress) override { form_->ItemProgress(item, progress); }
    void Finished() override { form_->Finished(); }

private:
    TZOLVConverterMainForm* form_;
};

template <class T> T* Add(TVUXLocalizableForm* form, const UnicodeString& name, const TRect& bounds) {
    T* control = rtl::New<T>(static_cast<TComponent*>(form));
    control->SetName(name);
    control->SetParent(form);
    control->SetBoundsRect(bounds);
    return control;
}

UnicodeString Text(const char16_t* key, const char16_t* fallback) {
    return LangGet(u"Converter", key, fallback);
}

UnicodeString Percent(float value) {
    return FormatFloat(u"0.0", value) + u"%";
}

void LoadHistory(TVUXIniFile* ini, const UnicodeString& section, std::vector<UnicodeString>& history,
                 UnicodeString& text, std::initializer_list<const char16_t*> defaults) {
    history.clear();
    const Integer count = ini ? ini->ReadInteger(section, u"Count", 0) : 0;
    if (count <= 0) {
        for (const char16_t* d : defaults)
            history.emplace_back(d);
        text.clear();
        return;
    }
    for (Integer i = 0; i < count; ++i) {
        const UnicodeString item = ini->ReadString(section, u"Item" + IntToStr(i), UnicodeString());
        if (!item.empty()) history.push_back(item);
    }
    text = ini->ReadString(section, u"Text", UnicodeString());
}

void SaveHistory(TVUXIniFile* ini, const UnicodeString& section, const std::vector<UnicodeString>& history,
                 const UnicodeString& text) {
    ini->ClearSection(section);
    ini->WriteString(section, u"Text", text);
    ini->WriteInteger(section, u"Count", Integer(history.size()));
    for (std::size_t i = 0; i < history.size(); ++i)
        ini->WriteString(section, u"Item" + IntToStr(Integer(i)), history[i]);
}

void FillCombo(TVUXComboBox* combo, const std::vector<UnicodeString>& history, const UnicodeString& text) {
    combo->Items()->Clear();
    for (const UnicodeString& item : history)
        combo->AddItem(item);
    combo->SetText(text);
}

// Posted to itself: the patented-codecs notice.
constexpr UINT kPatentedCodecsNotice = WM_USER + 1;
constexpr const char16_t* kAllowVirtualFilesFormat = u"ZOLV:AllowVirtualFiles";
// The status cell's bar and the background of failed and cancelled rows.
constexpr TColor kStatusBarColor = TColor(16754278);
constexpr TColor kFailedRowColor = TColor(14014207);

// The audio extensions the add actions scan for.
UnicodeString ConverterAudioExts() {
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    return files ? files->KnownFormats()->GetExts({ffcAudio, ffcCompactDisk}) : UnicodeString();
}

} // namespace

// Fills the table from a scan, on the main thread: the progress box while it runs (cancelling
// it cancels the scan), a row for each file.
class TZOLVConverterTablePopulateHelper : public TZOLVFilesScannerUIReceiver {
public:
    explicit TZOLVConverterTablePopulateHelper(TZOLVConverterMainForm* form) : form_(form) {}
    // The form goes first: nothing reaches it after this.
    void Detach() { form_ = nullptr; }

protected:
    void HandleStarted(TVUXTaskHandle taskHandle) override {
        TZOLVFilesScannerUIReceiver::HandleStarted(taskHandle);
        if (form_)
            form_->pbProgress->StartProgress(false, TVUXProgressBoxOptions{pboAllowCancel, pboWaitingMode});
    }
    void HandleProgress(const UnicodeString& fileName, Integer, Integer) override {
        if (form_) form_->pbProgress->SetText(0, fileName);
    }
    void HandleProcess(const UnicodeString& fileName, INUQFileInfo* info) override {
        if (!form_) return;
        form_->pbProgress->SetText(0, fileName);
        form_->AddRow(fileName, info);
    }
    void HandleFinished(bool) override {
        if (form_) form_->ScanFinished();
    }

private:
    TZOLVConverterMainForm* form_;
};

TZOLVConverterMainForm::TZOLVConverterMainForm() : TVUXLocalizableForm(static_cast<TComponent*>(nullptr)) {
    SetName(u"ConverterMainForm");
    SetPosition(poScreenCenter);
    HandleNeeded();
    SetClientSize(640, 480);
    SetKeyPreview(true);

    btnAddFiles = Add<TVUXButton>(this, u"btnAddFiles", TRect(8, 8, 108, 32));
    btnAddFiles->SetCaption(u"Add files");
    btnAddFiles->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::AddFilesClick);
    btnAddFolders = Add<TVUXButton>(this, u"btnAddFolders", TRect(112, 8, 212, 32));
    btnAddFolders->SetCaption(u"Add folders");
    btnAddFolders->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::AddFoldersClick);
    btnAddPlaylist = Add<TVUXButton>(this, u"btnAddPlaylist", TRect(216, 8, 316, 32));
    btnAddPlaylist->SetCaption(u"Add playlist");
    btnAddPlaylist->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::AddPlaylistClick);
    btnMode = Add<TVUXButton>(this, u"btnMode", TRect(320, 8, 520, 32));
    btnMode->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::ModeButtonClick);
    btnSettings = Add<TVUXButton>(this, u"btnSettings", TRect(524, 8, 632, 32));
    btnSettings->SetCaption(u"Settings");
    btnSettings->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::SettingsClick);

    lvTable = Add<TVUXListView>(this, u"lvTable", TRect(8, 38, 632, 270));
    lvTable->OptionsView()->SetCheckBoxes(true);
    lvTable->OptionsSelection()->MultiSelect = true;
    lvTable->OptionsBehavior()->DragDropReordering = true;

    lvTable->OnGetItemGroupName =
        TVUXListViewGetItemGroupNameEvent(this, &TZOLVConverterMainForm::GetItemGroupName);
    lvTable->OnGetItemBackground =
        TVUXListViewGetItemBackgroundEvent(this, &TZOLVConverterMainForm::GetItemBackground);
    lvTable->OnDrawCell = TVUXListViewDrawCellEvent(this, &TZOLVConverterMainForm::DrawStatusCell);
    lvTable->AddColumn(u"Title", 270);
    lvTable->AddColumn(u"Format", 170);
    lvTable->AddColumn(u"Status", 110);
    lvTable->AddColumn(u"Track", 50);

    Add<TVUXLabel>(this, u"lbEncoder", TRect(8, 282, 120, 302))->SetCaption(u"Encoder:");
    cbEncoder = Add<TVUXComboBox>(this, u"cbEncoder", TRect(124, 278, 360, 302));
    cbEncoder->SetMode(cbmList);
    if (TJEBEncoderManager* encoders = EncoderManager())
        for (Integer i = 0; i < encoders->Count(); ++i)
            cbEncoder->AddItem(encoders->GetItem(i)->GetName());
    cbEncoder->SetItemIndex(0);

    cbUseTargetFolder = Add<TVUXCheckBox>(this, u"cbUseTargetFolder", TRect(8, 312, 150, 332));
    cbUseTargetFolder->SetCaption(u"Target Folder:");
    cbUseTargetFolder->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::BoxClick);
    cbTargetFolder = Add<TVUXComboBox>(this, u"cbTargetFolder", TRect(154, 310, 632, 334));
    cbUseTemplate = Add<TVUXCheckBox>(this, u"cbUseTemplate", TRect(8, 342, 150, 362));
    cbUseTemplate->SetCaption(u"Target FileName:");
    cbUseTemplate->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::BoxClick);
    cbTemplate = Add<TVUXComboBox>(this, u"cbTemplate", TRect(154, 340, 572, 364));
    cbTemplate->OnKeyDown = TKeyEvent(this, &TZOLVConverterMainForm::TemplateKeyDown);
    cbTemplate->OnContextPopup = TContextPopupEvent(this, &TZOLVConverterMainForm::TemplateContextPopup);
    btnTemplatePresets = Add<TVUXButton>(this, u"btnTemplatePresets", TRect(576, 340, 602, 364));
    btnTemplatePresets->SetCaption(u"...");
    btnTemplatePresets->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::PresetsClick);
    btnTemplateLegend = Add<TVUXButton>(this, u"btnTemplateLegend", TRect(606, 340, 632, 364));
    btnTemplateLegend->SetCaption(u"?");
    btnTemplateLegend->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::LegendClick);
    pmMacros = rtl::New<TZOLVMacrosMenu>(static_cast<TComponent*>(this), cbTemplate);
    pmMacros->SetFormatterLegend();
    cbUncheckSuccessful = Add<TVUXCheckBox>(this, u"cbUncheckSuccessful", TRect(8, 372, 180, 392));
    cbUncheckSuccessful->SetCaption(u"Uncheck successful");
    cbUncheckSuccessful->SetChecked(true);
    cbDeleteSource = Add<TVUXCheckBox>(this, u"cbDeleteSource", TRect(184, 372, 320, 392));
    cbDeleteSource->SetCaption(u"Delete source");
    cbSavePathStructure = Add<TVUXCheckBox>(this, u"cbSavePathStructure", TRect(324, 372, 480, 392));
    cbSavePathStructure->SetCaption(u"Keep folder structure");
    cbAfterConversion = Add<TVUXComboBox>(this, u"cbAfterConversion", TRect(484, 370, 632, 394));
    cbAfterConversion->SetMode(cbmList);
    for (const char16_t* choice : {u"Do nothing", u"Shut down", u"Hibernate", u"Sleep"})
        cbAfterConversion->AddItem(choice);
    cbAfterConversion->SetItemIndex(0);

    pbTotal = Add<TVUXProgressBar>(this, u"pbTotal", TRect(8, 404, 300, 424));
    pbTotal->SetMax(100);
    lbTotal = Add<TVUXLabel>(this, u"lbTotal", TRect(308, 406, 420, 424));
    lbElapsed = Add<TVUXLabel>(this, u"lbElapsed", TRect(8, 430, 210, 448));
    lbTimeLeft = Add<TVUXLabel>(this, u"lbTimeLeft", TRect(214, 430, 420, 448));
    btnStart = Add<TVUXButton>(this, u"btnStart", TRect(432, 420, 632, 448));
    btnStart->SetCaption(u"Start (F9)");
    btnStart->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::StartClick);
    btnStop = Add<TVUXButton>(this, u"btnStop", TRect(432, 420, 632, 448));
    btnStop->SetCaption(u"Stop");
    btnStop->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::StopClick);

    // Over the whole client area while a scan runs.
    pbProgress = Add<TVUXProgressBox>(this, u"pbProgress", TRect(0, 0, 640, 480));
    pbProgress->SetVisible(false);
    pbProgress->OnCancel = TNotifyEvent(this, &TZOLVConverterMainForm::ProgressCancel);

    dropTarget = rtl::New<TVUXDropTarget>(static_cast<TComponent*>(this));
    dropTarget->SetTarget(lvTable);
    dropTarget->OnEnter = TNotifyEvent(this, &TZOLVConverterMainForm::DropEnter);
    dropTarget->OnLeave = TNotifyEvent(this, &TZOLVConverterMainForm::DropLeave);
    dropTarget->OnOver = TVUXDropTargetOverEvent(this, &TZOLVConverterMainForm::DropOver);
    dropTarget->OnDrop = TVUXDropTargetDropEvent(this, &TZOLVConverterMainForm::DropDrop);

    timer_ = std::make_unique<TVUXTimer>();
    timer_->SetEnabled(false);
    timer_->SetInterval(1000);
    timer_->SetOnTimer(TNotifyEvent(this, &TZOLVConverterMainForm::TimerTick));
    taskbar_ = std::make_unique<TVUXAeroPeek>(Handle());
    scanReceiver_ = ComPtr<TZOLVConverterTablePopulateHelper>(new TZOLVConverterTablePopulateHelper(this));

    // The playlist formats expand playlists for the scanner; the options dialog's pages.
    PlaylistFormatManager();
    OptionsDialogInitialize(TZOLVCore::Core());
    ZOLVRegisterOptionsFrameConvertor(OptionsFrames());

    CreateActions();
    CreateModeMenu();
    errorDialog_ = std::make_unique<TZOLVErrorDialog>();
    ComPtr<IZOLVConversionManagerHandler> handler = rtl::New<TZOLVConverterHandler>(this);
    manager_ = std::make_unique<TZOLVConversionManager>(handler.Get());
    LangChange();
    UpdateControls();
}

TZOLVConverterMainForm::~TZOLVConverterMainForm() {
    CancelScan();
    scanReceiver_->Detach();
    // The threads report to rows that go with the form.
    manager_.reset();
    taskbar_.reset();
}

void TZOLVConverterMainForm::LangChange() {
    TVUXLocalizableForm::LangChange();
    caption_ = Text(u"Caption", u"Audio Converter");
    if (!manager_ || !manager_->Active()) SetCaption(caption_);
    const UnicodeString modes = Text(u"Modes", u"One to one|All to one");
    const std::size_t bar = modes.find(u'|');
    modeCaptions_[0] = modes.substr(0, bar);
    modeCaptions_[1] = bar == UnicodeString::npos ? modeCaptions_[0] : modes.substr(bar + 1);
    modeCaptions_[2] = modeCaptions_[1] + u" (+ CUE)";
    UnicodeString scanning = LangGetMsg(73);
    pbProgress->SetText(0, scanning.empty() ? UnicodeString(u"Reading files...") : scanning);
    UnicodeString cancel = LangGetMsg(70);
    pbProgress->SetText(1, cancel.empty() ? UnicodeString(u"Cancel") : cancel);
    if (manager_) SetMode(Mode());
    if (pmMacros) pmMacros->SetFormatterLegend();
    for (Integer i = 0; i < RowCount(); ++i)
        UpdateRow(i);
}

// --- Settings ---------------------------------------------------------------------------------

void TZOLVConverterMainForm::ConfigLoad(TVUXIniFile* ini) {
    TZOLVConverterOptions& options = ConverterOptions();
    const Integer processors = ConverterMaxThreads();
    options.ThreadsNumber =
        std::clamp(ini->ReadInteger(u"Converter", u"ThreadsNumber", processors), 1, processors);
    options.Priority = std::clamp(ini->ReadInteger(u"Converter", u"Priority", 1), 0, 2);
    SplitFilesToSubTracks = ini->ReadBool(u"Converter", u"SplitFilesToSubTracks", true);
    lastPath_ = ini->ReadString(u"Converter", u"LastPath", UnicodeString());
    cbEncoder->SetItemIndex(ini->ReadInteger(u"Converter", u"EncoderIndex", 0));
    if (cbEncoder->ItemIndex() < 0) cbEncoder->SetItemIndex(0);
    cbUncheckSuccessful->SetChecked(ini->ReadBool(u"Converter", u"UncheckSuccessful", true));
    cbSavePathStructure->SetChecked(ini->ReadBool(u"Converter", u"SavePathStructure", false));
    SetMode(std::clamp(ini->ReadInteger(u"Converter", u"ConversionMode", 0), 0, 2));
    UnicodeString text;
    LoadHistory(ini, u"Converter.Folders", folderHistory_, text, {});
    FillCombo(cbTargetFolder, folderHistory_, text);
    cbUseTargetFolder->SetChecked(ini->ReadBool(u"Converter.Folders", u"Enabled", false));
    LoadHistory(ini, u"Converter.Templates", templateHistory_, text,
                {u"%R - %T", u"%tn. %T", u"%tn. %R - %T"});
    FillCombo(cbTemplate, templateHistory_, text);
    cbUseTemplate->SetChecked(ini->ReadBool(u"Converter.Templates", u"Enabled", false));
    if (TJEBEncoderManager* encoders = EncoderManager()) encoders->ConfigLoad(ini);
    // The notice once, while the MP3 encoder's library is missing.
    if (IsOneOfPatentedCodecsMissing && ini->ReadBool(u"Converter", u"PatentedCodecsWarning", true)) {
        ini->WriteBool(u"Converter", u"PatentedCodecsWarning", false);
        PostMessageW(Handle(), kPatentedCodecsNotice, 0, 0);
    }
    UpdateControls();
}

void TZOLVConverterMainForm::ConfigSave(TVUXIniFile* ini) {
    const TZOLVConverterOptions& options = ConverterOptions();
    ini->WriteInteger(u"Converter", u"ThreadsNumber", options.ThreadsNumber);
    ini->WriteInteger(u"Converter", u"Priority", options.Priority);
    ini->WriteBool(u"Converter", u"SplitFilesToSubTracks", SplitFilesToSubTracks);
    ini->WriteString(u"Converter", u"LastPath", lastPath_);
    ini->WriteInteger(u"Converter", u"EncoderIndex", std::max<Integer>(cbEncoder->ItemIndex(), 0));
    ini->WriteBool(u"Converter", u"UncheckSuccessful", cbUncheckSuccessful->GetChecked());
    ini->WriteBool(u"Converter", u"SavePathStructure", cbSavePathStructure->GetChecked());
    ini->WriteInteger(u"Converter", u"ConversionMode", Mode());
    ZOLVHistoryAdd(folderHistory_, WideTrim(cbTargetFolder->Text()));
    SaveHistory(ini, u"Converter.Folders", folderHistory_, cbTargetFolder->Text());
    ini->WriteBool(u"Converter.Folders", u"Enabled", cbUseTargetFolder->GetChecked());
    ZOLVHistoryAdd(templateHistory_, cbTemplate->Text());
    SaveHistory(ini, u"Converter.Templates", templateHistory_, cbTemplate->Text());
    ini->WriteBool(u"Converter.Templates", u"Enabled", cbUseTemplate->GetChecked());
    if (TJEBEncoderManager* encoders = EncoderManager()) encoders->ConfigSave(ini);
}

// --- Rows -------------------------------------------------------------------------------------

Integer TZOLVConverterMainForm::RowCount() const {
    return lvTable->GetCount();
}

TVUXListViewItem* TZOLVConverterMainForm::ItemAt(Integer index) const {
    return lvTable->Items()->GetItem(index);
}

TZOLVConverterTableItem& TZOLVConverterMainForm::Row(Integer index) const {
    return *static_cast<TZOLVConverterTableItem*>(ItemAt(index)->Data);
}

Integer TZOLVConverterMainForm::IndexOf(void* item) const {
    for (Integer i = 0; i < RowCount(); ++i)
        if (ItemAt(i)->Data == item) return i;
    return -1;
}

UnicodeString TZOLVConverterMainForm::StatusText(Integer index) const {
    const TZOLVConverterTableItem& row = Row(index);
    switch (row.State) {
    case ZOLVRowWaiting:
        return Text(u"csWaiting", u"Waiting");
    case ZOLVRowConverting:
        return Percent(row.Progress);
    case ZOLVRowDone:
        return Text(u"csDone", u"Done");
    case ZOLVRowError:
        return Text(u"csError", u"Error");
    case ZOLVRowCancelled:
        return Text(u"csCancel", u"Cancelled");
    default:
        return UnicodeString();
    }
}

void TZOLVConverterMainForm::UpdateRow(Integer index) {
    ItemAt(index)->SetString(2, StatusText(index));
    ItemAt(index)->Invalidate();
}

void TZOLVConverterMainForm::SetState(Integer index, Byte state) {
    TZOLVConverterTableItem& row = Row(index);
    if (row.State == state) return;
    row.State = state;
    if (state <= ZOLVRowWaiting) row.Progress = 0;
    if (state >= ZOLVRowDone) row.Progress = 100;
    UpdateRow(index);
}

void TZOLVConverterMainForm::SetProgress(Integer index, float progress) {
    TZOLVConverterTableItem& row = Row(index);
    progress = std::clamp(progress, 0.0f, 100.0f);
    if (row.Progress == progress) return;
    row.Progress = progress;
    UpdateRow(index);
}

UnicodeString TZOLVConverterMainForm::FormatText(const UnicodeString& fileName) const {
    TNUQFileInfo info;
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    if (!files || !files->FileGetInfo(fileName, &info, AllFileGetInfoOptions())) return u"-";
    const TNUQStreamInfo& s = info.StreamInfo();
    if (s.Bitrate == 0) return u"-";
    const Cardinal seconds = s.Duration / 1000;
    const UnicodeString channels = s.Channels == 1   ? u"Mono"
                                   : s.Channels == 2 ? u"Stereo"
                                                     : IntToStr(s.Channels) + u" ch";
    return FormatFloat(u"0.0", s.SampleRate / 1000.0) + u" kHz, " + IntToStr(Integer(s.Bitrate)) +
           u" kbps, " + channels + u", " + IntToStr(Integer(seconds / 60)) + u":" +
           (seconds % 60 < 10 ? u"0" : u"") + IntToStr(Integer(seconds % 60));
}

void TZOLVConverterMainForm::AddRow(const UnicodeString& fileName, INUQFileInfo* info) {
    // A virtual file (a track of a container) is taken as it is; a real one must exist.
    if (!TZOLVFileURI::IsVirtual(fileName) && !WideFileExists(fileName)) return;
    TNUQCustomFileInfo* record = info ? info->GetData() : nullptr;
    UnicodeString title, track;
    if (record) {
        title = TNUQFileInfoUtils::GetFileTitle(record);
        track = record->GetTrackNumber();
    }
    if (title.empty()) title = WideExtractFileName(fileName);
    auto row = std::make_unique<TZOLVConverterTableItem>();
    row->FileName = fileName;
    TVUXListViewItem* item = lvTable->Add({title, FormatText(fileName), UnicodeString(), track});
    item->Data = row.get();
    item->SetChecked(true);
    rows_.push_back(std::move(row));
    UpdateControls();
}

void TZOLVConverterMainForm::AddPaths(TVUXStringList* paths, TZOLVFileManagerExpandAttributes* attributes) {
    if (manager_->Active() || !paths || paths->GetCount() == 0) return;
    CancelScan();
    scanTask_ = TaskDispatcher()->Add(new TZOLVFilesScanner(scanReceiver_.Get(), attributes, paths));
    UpdateControls();
}

void TZOLVConverterMainForm::AddFiles(const std::vector<UnicodeString>& files) {
    TVUXStringList paths;
    paths.IgnoreCase = false;
    for (const UnicodeString& name : files)
        if (!name.empty()) paths.Add(name);
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(u"ScanForExts", Variant(ConverterAudioExts()));
    attributes.Add(u"Recursive", Variant(true));
    AddPaths(&paths, &attributes);
}

void TZOLVConverterMainForm::CancelScan() {
    if (scanTask_ == 0) return;
    const TVUXTaskHandle task = scanTask_;
    TaskDispatcher()->Cancel(task, true);
    // The receiver's end ran while waiting, or the task never started.
    if (scanTask_ == task) ScanFinished();
}

void TZOLVConverterMainForm::ScanFinished() {
    scanTask_ = 0;
    if (pbProgress->Running()) pbProgress->StopProgress();
    // The groups' headers of rows added one by one.
    lvTable->Invalidate();
    UpdateControls();
}

void TZOLVConverterMainForm::ProgressCancel(TObject*) {
    // The receiver knows the task from its start on (the box exists only from then).
    if (const TVUXTaskHandle task = scanReceiver_->TaskHandle) TaskDispatcher()->Cancel(task, false);
}

void TZOLVConverterMainForm::AddFilesDialog() {
    if (manager_->Active()) return;
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    AddChosenFiles(files ? files->KnownFormats()->GetDialogFilter({ffcAudio, ffcCompactDisk}, true)
                         : UnicodeString());
}

void TZOLVConverterMainForm::AddChosenFiles(const UnicodeString& filter) {
    TVUXFileDialog dialog(nullptr);
    dialog.SetFilter(filter);
    dialog.SetOptions(dialog.Options() + ofAllowMultiSelect + ofFileMustExist);
    if (!dialog.Execute(false, Handle())) return;
    std::vector<UnicodeString> chosen;
    for (Integer i = 0; i < dialog.Files()->GetCount(); ++i)
        chosen.push_back(dialog.Files()->GetString(i));
    AddFiles(chosen);
}

void TZOLVConverterMainForm::AddPlaylistDialog() {
    if (manager_->Active()) return;
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    // The playlist formats appear only in a summary row: the one row of their extensions.
    const UnicodeString exts = files ? files->KnownFormats()->GetExts({ffcPlaylist}) : UnicodeString();
    AddChosenFiles(LangGet(u"Converter", u"Playlists", u"Playlists") + u"|" + exts + u"|");
}

void TZOLVConverterMainForm::AddFoldersDialog() {
    if (manager_->Active()) return;
    TVUXShellTreePaths chosen;
    bool recursive = true;
    if (!acShellSelectPath(lastPath_, &chosen, recursive, Handle(),
                           {ssoRecursive, ssoMultiPath, ssoCustomPath}))
        return;
    std::vector<std::pair<UnicodeString, bool>> folders;
    TVUXStringList paths;
    paths.IgnoreCase = false;
    for (Integer i = 0; i < chosen.GetCount(); ++i) {
        folders.emplace_back(chosen.GetPath(i), chosen.GetRecursive(i));
        paths.Add(chosen.GetPath(i));
    }
    if (paths.GetCount() == 0) return;
    lastPath_ = paths.GetString(0);
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(folders, recursive, ConverterAudioExts());
    AddPaths(&paths, &attributes);
}

// --- Dropping files ---------------------------------------------------------------------------

bool TZOLVConverterMainForm::CanDrop() const {
    return !manager_->Active();
}

void TZOLVConverterMainForm::DropEnter(TObject* sender) {
    if (auto* target = dynamic_cast<TVUXDropTarget*>(sender)) target->SetData(kAllowVirtualFilesFormat, u"1");
}

void TZOLVConverterMainForm::DropLeave(TObject* sender) {
    if (auto* target = dynamic_cast<TVUXDropTarget*>(sender)) target->SetData(kAllowVirtualFilesFormat, u"0");
}

void TZOLVConverterMainForm::DropOver(TObject* sender, TShiftState, TPoint, UnicodeString&, bool& allow,
                                      TVUXDropAction& action) {
    auto* target = dynamic_cast<TVUXDropTarget*>(sender);
    allow = CanDrop() && target && target->HasData(CF_HDROP);
    action = daCopy;
}

void TZOLVConverterMainForm::DropDrop(TObject* sender, TShiftState, TPoint, TVUXDropAction) {
    auto* target = dynamic_cast<TVUXDropTarget*>(sender);
    TVUXStringList* files = nullptr;
    if (!CanDrop() || !target || !target->GetFiles(files)) return;
    std::unique_ptr<TVUXStringList> owned(files);
    DropFiles(owned.get());
}

void TZOLVConverterMainForm::DropFiles(TVUXStringList* files) {
    std::vector<UnicodeString> names;
    for (Integer i = 0; files && i < files->GetCount(); ++i)
        names.push_back(files->GetString(i));
    AddFiles(names);
}

// --- Table drawing ----------------------------------------------------------------------------

bool TZOLVConverterMainForm::GetItemGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    auto* row = item ? static_cast<TZOLVConverterTableItem*>(item->Data) : nullptr;
    if (!row) return false;
    name = WideExtractFileDir(TZOLVFileURI::GetContainerFileName(row->FileName));
    return true;
}

void TZOLVConverterMainForm::GetItemBackground(TObject*, Integer index, TColor& color) {
    if (index < 0 || index >= RowCount()) return;
    const Byte state = Row(index).State;
    if ((state == ZOLVRowError || state == ZOLVRowCancelled) && !ItemAt(index)->GetSelected())
        color = kFailedRowColor;
}

bool TZOLVConverterMainForm::DrawStatusCell(TObject*, const TRect& r, Integer itemIndex, Integer column) {
    if (column != 2 || itemIndex < 0 || itemIndex >= RowCount()) return false;
    const TZOLVConverterTableItem& row = Row(itemIndex);
    if (row.State != ZOLVRowConverting) return false;
    TCanvas* canvas = lvTable->Canvas();
    TRect bar = r;
    bar.Right = r.Left + Integer(r.Width() * row.Progress / 100);
    canvas->Brush()->SetColor(kStatusBarColor);
    canvas->FillRect(bar);
    canvas->Brush()->SetStyle(bsClear);
    RECT text{r.Left, r.Top, r.Right, r.Bottom};
    const UnicodeString caption = Percent(row.Progress);
    DrawTextW(canvas->Handle(), caption.c_str(), Integer(caption.size()), &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    canvas->Brush()->SetStyle(bsSolid);
    return true;
}

// --- Command line -----------------------------------------------------------------------------

void TZOLVConverterMainForm::ProcessCommandLine(const UnicodeString& text) {
    const TZOLVConverterCommandLine line = ZOLVParseConverterCommandLine(text);
    if (line.HasOutPath) {
        cbUseTargetFolder->SetChecked(true);
        cbTargetFolder->SetText(line.OutPath);
    }
    if (!line.Files.empty()) AddFiles(line.Files);
    UpdateControls();
}

void TZOLVConverterMainForm::WndProc(TMessage& m) {
    if (m.Msg == WM_COPYDATA) {
        const UnicodeString text = SendDataGetData(m);
        if (!text.empty()) {
            pendingTexts_.push_back(text);
            PostMessageW(Handle(), kRunCommandLine, 0, 0);
        }
        m.Result = 1;
        return;
    }
    if (m.Msg == kPatentedCodecsNotice) {
        ShowPatentedCodecsNotice();
        return;
    }
    if (m.Msg == kRunCommandLine) {
        if (!pendingTexts_.empty()) {
            const UnicodeString text = std::move(pendingTexts_.front());
            pendingTexts_.erase(pendingTexts_.begin());
            ProcessCommandLine(text);
        }
        return;
    }
    TVUXLocalizableForm::WndProc(m);
}

void TZOLVConverterMainForm::CreateActions() {
    actions_ = rtl::New<TActionList>(static_cast<TComponent*>(this));
    actions_->SetName(u"Actions");
    auto action = [&](const char16_t* name, TShortCut shortcut,
                      void (TZOLVConverterMainForm::*run)(TObject*)) {
        auto* a = rtl::New<TAction>(static_cast<TComponent*>(this));
        a->SetName(name);
        a->SetShortCut(shortcut);
        a->SetActionList(actions_);
        a->OnExecute = TNotifyEvent(this, run);
        return a;
    };
    action(u"acStart", ShortCut(VK_F9, {}), &TZOLVConverterMainForm::StartClick);
    action(u"acAddFiles", ShortCut(VK_INSERT, {}), &TZOLVConverterMainForm::AddFilesClick);
    action(u"acAddFolders", ShortCut(VK_INSERT, TShiftState{ssCtrl}),
           &TZOLVConverterMainForm::AddFoldersClick);
    action(u"acAddPlaylist", 0, &TZOLVConverterMainForm::AddPlaylistClick);
    action(u"acDeleteSelected", ShortCut(VK_DELETE, {}), &TZOLVConverterMainForm::DeleteSelectedClick);
    action(u"acDeleteAll", ShortCut(VK_DELETE, TShiftState{ssCtrl}), &TZOLVConverterMainForm::DeleteAllClick);
}

void TZOLVConverterMainForm::DeleteSelectedClick(TObject*) {
    if (manager_->Active()) return;
    lvTable->DeleteSelected();
    UpdateControls();
}

void TZOLVConverterMainForm::DeleteAllClick(TObject*) {
    if (manager_->Active()) return;
    lvTable->Clear();
    rows_.clear();
    UpdateControls();
}

// --- Mode, template, options ------------------------------------------------------------------

void TZOLVConverterMainForm::CreateModeMenu() {
    pmMode = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmMode->SetName(u"pmMode");
    for (Integer mode = 0; mode < 3; ++mode) {
        TMenuItem* item =
            TMenuItemHelper::AddItem(pmMode->Items(), ModeCaption(mode),
                                     TNotifyEvent(this, &TZOLVConverterMainForm::ModeMenuClick), mode);
        item->SetRadioItem(true);
    }
    btnMode->SetKind(sbkDropDownButton);
    btnMode->SetDropDownMenu(pmMode);
}

UnicodeString TZOLVConverterMainForm::ModeCaption(Integer mode) const {
    return modeCaptions_[std::clamp<Integer>(mode, 0, 2)];
}

Integer TZOLVConverterMainForm::Mode() const {
    return Integer(manager_->Mode);
}

void TZOLVConverterMainForm::SetMode(Integer mode) {
    mode = std::clamp<Integer>(mode, 0, 2);
    manager_->Mode = TZOLVConversionMode(mode);
    btnMode->SetCaption(ModeCaption(mode));
    btnMode->SetImageIndex(mode);
    if (pmMode)
        for (Integer i = 0; i < pmMode->Items()->Count(); ++i) {
            TMenuItem* item = pmMode->Items()->Items(i);
            item->SetCaption(ModeCaption(Integer(item->Tag())));
            item->SetChecked(item->Tag() == mode);
        }
}

void TZOLVConverterMainForm::ModeButtonClick(TObject*) {
    if (manager_->Active()) return;
    SetMode((Mode() + 1) % 3);
}

void TZOLVConverterMainForm::ModeMenuClick(TObject* sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(sender)) SetMode(Integer(item->Tag()));
}

void TZOLVConverterMainForm::LegendClick(TObject*) {
    const TPoint p = btnTemplateLegend->ClientToScreen(TPoint(0, btnTemplateLegend->Height()));
    pmMacros->Popup(p.X, p.Y);
}

void TZOLVConverterMainForm::TemplateContextPopup(TObject*, TPoint mousePos, bool& handled) {
    const TPoint p = cbTemplate->ClientToScreen(mousePos);
    pmMacros->Popup(p.X, p.Y);
    handled = true;
}

void TZOLVConverterMainForm::TemplateKeyDown(TObject*, Word& key, TShiftState) {
    if (key != VK_RETURN) return;
    const UnicodeString text = cbTemplate->Text();
    if (text.empty() ||
        std::find(templateHistory_.begin(), templateHistory_.end(), text) != templateHistory_.end())
        return;
    ZOLVHistoryAdd(templateHistory_, text);
    FillCombo(cbTemplate, templateHistory_, text);
}

void TZOLVConverterMainForm::EditTemplatePresets() {
    TStringList presets;
    for (const UnicodeString& item : templateHistory_)
        presets.Add(item);
    if (!TZOLVFileInfoPresetsEditDialog::Execute(&presets, Handle())) return;
    templateHistory_.clear();
    for (Integer i = 0; i < presets.Count(); ++i)
        if (!presets.Get(i).empty()) templateHistory_.push_back(presets.Get(i));
    FillCombo(cbTemplate, templateHistory_, cbTemplate->Text());
}

void TZOLVConverterMainForm::SettingsClick(TObject*) {
    if (manager_->Active()) return;
    ExecuteOptions(-1);
}

Integer TZOLVConverterMainForm::AfterConversion() const {
    return std::max<Integer>(0, cbAfterConversion->ItemIndex());
}

void TZOLVConverterMainForm::ShowPatentedCodecsNotice() {
    errorDialog_->SetCaption(ConverterPatentedCodecsTitle());
    errorDialog_->SetReport(ConverterPatentedCodecsText(ConverterEncodersFolder()));
    errorDialog_->Show();
}

void TZOLVConverterMainForm::TimeCounterTick() {
    const Cardinal elapsed = Cardinal(win::GetClock().NowMs()) - startTick_;
    lbElapsed->SetCaption(ZOLVConverterElapsedText(Text(u"lbElapsed", u"Elapsed:"), elapsed));
    lbTimeLeft->SetCaption(
        ZOLVConverterTimeLeftText(Text(u"lbTimeLeft", u"Left:"), elapsed, pbTotal->Progress()));
}

// --- Running ----------------------------------------------------------------------------------

void TZOLVConverterMainForm::StartClick(TObject*) {
    StartConversion();
}

void TZOLVConverterMainForm::StopClick(TObject*) {
    StopConversion();
}

void TZOLVConverterMainForm::BoxClick(TObject*) {
    UpdateControls();
}

void TZOLVConverterMainForm::StartConversion() {
    if (manager_->Active() || RowCount() == 0) return;
    TJEBEncoderManager* encoders = EncoderManager();
    const Integer index = cbEncoder->ItemIndex();
    if (!encoders || index < 0 || index >= encoders->Count()) return;
    bool any = false;
    for (Integer i = 0; i < RowCount() && !any; ++i)
        any = ItemAt(i)->Checked();
    if (!any) return;
    CancelScan();
    errors_.clear();
    manager_->DeleteSource = cbDeleteSource->GetChecked();
    manager_->UseTargetFolder = cbUseTargetFolder->GetChecked();
    manager_->UseFileNameTemplate = cbUseTemplate->GetChecked();
    manager_->TargetFolder = WideTrim(cbTargetFolder->Text());
    manager_->FileNameTemplate = cbTemplate->Text();
    manager_->SetThreadsNumber(ConverterOptions().ThreadsNumber);
    manager_->SetPriority(ConverterOptions().Priority);
    manager_->TagsTransferOptions = TJEBEncodingTagsTransferOptions{ttoAlbumArt};
    if (!SplitFilesToSubTracks) manager_->TagsTransferOptions.Include(ttoCueSheet);
    manager_->SavePathStructure = cbSavePathStructure->GetChecked();
    if (manager_->UseTargetFolder && cbTargetFolder->IndexOf(manager_->TargetFolder) < 0) {
        ZOLVHistoryAdd(folderHistory_, manager_->TargetFolder);
        FillCombo(cbTargetFolder, folderHistory_, manager_->TargetFolder);
    }
    manager_->Items().clear();
    for (Integer i = 0; i < RowCount(); ++i) {
        TVUXListViewItem* item = ItemAt(i);
        if (item->Checked()) {
            manager_->AddItem(Row(i).FileName, item->Data);
            SetState(i, ZOLVRowWaiting);
        } else {
            SetState(i, ZOLVRowNone);
        }
    }
    startTick_ = Cardinal(win::GetClock().NowMs());
    manager_->Start(encoders->GetItem(index));
    UpdateControls();
    TimeCounterTick();
}

void TZOLVConverterMainForm::StopConversion() {
    manager_->Stop();
}

void TZOLVConverterMainForm::ItemStatusChanged(void* item, Byte status) {
    const Integer index = IndexOf(item);
    if (index < 0) return;
    SetState(index, ZOLVRowStateForJobStatus(status));
    if (status == ZOLVJobDone && cbUncheckSuccessful->GetChecked()) ItemAt(index)->SetChecked(false);
    UpdateTotal();
}

void TZOLVConverterMainForm::ItemError(const UnicodeString& report, void* item) {
    const Integer index = IndexOf(item);
    if (index >= 0) SetState(index, ZOLVRowError);
    errors_.push_back(report + u"\r\n" + UnicodeString(20, u'-'));
}

void TZOLVConverterMainForm::ItemProgress(void* item, float progress) {
    const Integer index = IndexOf(item);
    if (index < 0) return;
    SetState(index, ZOLVRowConverting);
    SetProgress(index, progress);
    UpdateTotal();
}

void TZOLVConverterMainForm::UpdateTotal() {
    float sum = 0;
    Integer count = 0;
    for (Integer i = 0; i < RowCount(); ++i)
        if (Row(i).State != ZOLVRowNone) {
            sum += Row(i).Progress;
            ++count;
        }
    const float total = count > 0 ? sum / float(count) : 0;
    lbTotal->SetCaption(Text(u"lbTotal", u"Total:") + u" " + Percent(total));
    pbTotal->SetProgress(Integer(total));
    taskbar_->UpdateProgress(pbTotal->Progress(), 100);
    SetCaption(total >= 1 ? IntToStr(Integer(total)) + u"% - " + caption_ : caption_);
}

void TZOLVConverterMainForm::Finished() {
    for (Integer i = 0; i < RowCount(); ++i)
        if (Row(i).State == ZOLVRowWaiting || Row(i).State == ZOLVRowConverting) SetState(i, ZOLVRowNone);
    UpdateControls();
    lbTotal->SetCaption(UnicodeString());
    lbElapsed->SetCaption(UnicodeString());
    lbTimeLeft->SetCaption(UnicodeString());
    pbTotal->SetProgress(0);
    taskbar_->UpdateProgress(0, 0);
    SetCaption(caption_);
    static const TShellShutdownMode modes[] = {sdPowerOff, sdHibernate, sdSleep};
    if (const Integer after = AfterConversion(); after > 0)
        ZOLVShutdownDialogShow(modes[std::min<Integer>(after, 3) - 1], false);
    if (!errors_.empty()) {
        UnicodeString text;
        for (const UnicodeString& e : errors_)
            text += e + u"\r\n";
        errorDialog_->SetCaption(caption_);
        errorDialog_->SetReport(text);
        errorDialog_->Show();
    }
}

void TZOLVConverterMainForm::UpdateControls() {
    const bool active = manager_ && manager_->Active();
    bool any = false;
    for (Integer i = 0; i < RowCount() && !any; ++i)
        any = ItemAt(i)->Checked();
    const bool idle = !active && scanTask_ == 0;
    actions_->SetState(active ? asSuspended : asNormal);
    timer_->SetEnabled(active);
    btnStart->SetVisible(!active);
    btnStart->SetEnabled(idle && any);
    btnStop->SetVisible(active);
    lvTable->SetEnabled(!active);
    for (TControl* control : std::initializer_list<TControl*>{
             btnAddFiles, btnAddFolders, btnAddPlaylist, btnMode, btnSettings, cbDeleteSource,
             cbUncheckSuccessful, cbSavePathStructure, cbAfterConversion})
        control->SetEnabled(!active);
    cbEncoder->SetEnabled(!active);
    cbTargetFolder->SetEnabled(!active && cbUseTargetFolder->GetChecked());
    cbTemplate->SetEnabled(!active && cbUseTemplate->GetChecked());
}

bool TZOLVConverterMainForm::CloseQuery() {
    if (manager_->Active()) {
        UnicodeString question = LangGetMsg(61);
        if (question.empty()) question = u"The conversion is still running. Stop it and close?";
        const int answer = AskToStop ? AskToStop(question)
                                     : MessageBoxW(Handle(), question.c_str(), Caption().c_str(),
                                                   MB_OKCANCEL | MB_ICONWARNING);
        if (answer != IDOK) return false;
        manager_->Stop();
    }
    return TVUXLocalizableForm::CloseQuery();
}
