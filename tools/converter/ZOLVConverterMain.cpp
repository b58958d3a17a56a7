#include "tools/converter/ZOLVConverterMain.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/ShortCuts.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.Core.Instance.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/sound/JEB.Encoders.h"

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

} // namespace

TZOLVConverterMainForm::TZOLVConverterMainForm() : TVUXLocalizableForm(static_cast<TComponent*>(nullptr)) {
    SetName(u"ConverterMainForm");
    SetPosition(poScreenCenter);
    HandleNeeded();
    SetClientSize(640, 420);
    SetKeyPreview(true);

    lvTable = Add<TVUXListView>(this, u"lvTable", TRect(8, 8, 632, 250));
    lvTable->OptionsView()->SetCheckBoxes(true);
    lvTable->AddColumn(u"Title", 270);
    lvTable->AddColumn(u"Format", 170);
    lvTable->AddColumn(u"Status", 110);
    lvTable->AddColumn(u"Track", 50);

    Add<TVUXLabel>(this, u"lbEncoder", TRect(8, 262, 120, 282))->SetCaption(u"Encoder:");
    cbEncoder = Add<TVUXComboBox>(this, u"cbEncoder", TRect(124, 258, 360, 282));
    cbEncoder->SetMode(cbmList);
    if (TJEBEncoderManager* encoders = EncoderManager())
        for (Integer i = 0; i < encoders->Count(); ++i)
            cbEncoder->AddItem(encoders->GetItem(i)->GetName());
    cbEncoder->SetItemIndex(0);

    cbUseTargetFolder = Add<TVUXCheckBox>(this, u"cbUseTargetFolder", TRect(8, 292, 150, 312));
    cbUseTargetFolder->SetCaption(u"Target Folder:");
    cbUseTargetFolder->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::BoxClick);
    cbTargetFolder = Add<TVUXComboBox>(this, u"cbTargetFolder", TRect(154, 290, 632, 314));
    cbUseTemplate = Add<TVUXCheckBox>(this, u"cbUseTemplate", TRect(8, 322, 150, 342));
    cbUseTemplate->SetCaption(u"Target FileName:");
    cbUseTemplate->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::BoxClick);
    cbTemplate = Add<TVUXComboBox>(this, u"cbTemplate", TRect(154, 320, 632, 344));
    cbUncheckSuccessful = Add<TVUXCheckBox>(this, u"cbUncheckSuccessful", TRect(8, 352, 230, 372));
    cbUncheckSuccessful->SetCaption(u"Uncheck successful");
    cbUncheckSuccessful->SetChecked(true);
    cbDeleteSource = Add<TVUXCheckBox>(this, u"cbDeleteSource", TRect(240, 352, 460, 372));
    cbDeleteSource->SetCaption(u"Delete source");

    pbTotal = Add<TVUXProgressBar>(this, u"pbTotal", TRect(8, 384, 300, 404));
    pbTotal->SetMax(100);
    lbTotal = Add<TVUXLabel>(this, u"lbTotal", TRect(308, 386, 420, 404));
    btnStart = Add<TVUXButton>(this, u"btnStart", TRect(432, 380, 632, 408));
    btnStart->SetCaption(u"Start (F9)");
    btnStart->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::StartClick);
    btnStop = Add<TVUXButton>(this, u"btnStop", TRect(432, 380, 632, 408));
    btnStop->SetCaption(u"Stop");
    btnStop->OnClick = TNotifyEvent(this, &TZOLVConverterMainForm::StopClick);

    CreateActions();
    errorDialog_ = std::make_unique<TZOLVErrorDialog>();
    ComPtr<IZOLVConversionManagerHandler> handler = rtl::New<TZOLVConverterHandler>(this);
    manager_ = std::make_unique<TZOLVConversionManager>(handler.Get());
    threadsNumber_ = Integer(win::ProcessorCount());
    LangChange();
    UpdateControls();
}

TZOLVConverterMainForm::~TZOLVConverterMainForm() {
    // The threads report to rows that go with the form.
    manager_.reset();
}

void TZOLVConverterMainForm::LangChange() {
    TVUXLocalizableForm::LangChange();
    caption_ = Text(u"Caption", u"Audio Converter");
    if (!manager_ || !manager_->Active()) SetCaption(caption_);
    for (Integer i = 0; i < RowCount(); ++i)
        UpdateRow(i);
}

// --- Settings ---------------------------------------------------------------------------------

void TZOLVConverterMainForm::ConfigLoad(TVUXIniFile* ini) {
    const Integer processors = Integer(win::ProcessorCount());
    threadsNumber_ = std::clamp(ini->ReadInteger(u"Converter", u"ThreadsNumber", processors), 1, processors);
    priority_ = std::clamp(ini->ReadInteger(u"Converter", u"Priority", 1), 0, 2);
    cbEncoder->SetItemIndex(ini->ReadInteger(u"Converter", u"EncoderIndex", 0));
    if (cbEncoder->ItemIndex() < 0) cbEncoder->SetItemIndex(0);
    cbUncheckSuccessful->SetChecked(ini->ReadBool(u"Converter", u"UncheckSuccessful", true));
    manager_->SavePathStructure = ini->ReadBool(u"Converter", u"SavePathStructure", false);
    manager_->Mode =
        TZOLVConversionMode(std::clamp(ini->ReadInteger(u"Converter", u"ConversionMode", 0), 0, 2));
    UnicodeString text;
    LoadHistory(ini, u"Converter.Folders", folderHistory_, text, {});
    FillCombo(cbTargetFolder, folderHistory_, text);
    cbUseTargetFolder->SetChecked(ini->ReadBool(u"Converter.Folders", u"Enabled", false));
    LoadHistory(ini, u"Converter.Templates", templateHistory_, text,
                {u"%R - %T", u"%tn. %T", u"%tn. %R - %T"});
    FillCombo(cbTemplate, templateHistory_, text);
    cbUseTemplate->SetChecked(ini->ReadBool(u"Converter.Templates", u"Enabled", false));
    if (TJEBEncoderManager* encoders = EncoderManager()) encoders->ConfigLoad(ini);
    UpdateControls();
}

void TZOLVConverterMainForm::ConfigSave(TVUXIniFile* ini) {
    ini->WriteInteger(u"Converter", u"ThreadsNumber", threadsNumber_);
    ini->WriteInteger(u"Converter", u"Priority", priority_);
    ini->WriteInteger(u"Converter", u"EncoderIndex", std::max<Integer>(cbEncoder->ItemIndex(), 0));
    ini->WriteBool(u"Converter", u"UncheckSuccessful", cbUncheckSuccessful->GetChecked());
    ini->WriteBool(u"Converter", u"SavePathStructure", manager_->SavePathStructure);
    ini->WriteInteger(u"Converter", u"ConversionMode", Integer(manager_->Mode));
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

void TZOLVConverterMainForm::AddFiles(const std::vector<UnicodeString>& files) {
    if (manager_->Active()) return;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    lvTable->BeginUpdate();
    for (const UnicodeString& name : files) {
        // A virtual file (a track of a container) is taken as it is; a real one must exist.
        if (!TZOLVFileURI::IsVirtual(name) && !WideFileExists(name)) continue;
        TNUQFileInfo info;
        UnicodeString title = WideExtractFileName(name), track;
        if (manager && manager->FileGetInfo(name, &info, AllFileGetInfoOptions())) {
            title = TNUQFileInfoUtils::GetFileTitle(&info);
            if (title.empty()) title = WideExtractFileName(name);
            track = info.GetTrackNumber();
        }
        auto row = std::make_unique<TZOLVConverterTableItem>();
        row->FileName = name;
        TVUXListViewItem* item = lvTable->Add({title, FormatText(name), UnicodeString(), track});
        item->Data = row.get();
        item->SetChecked(true);
        rows_.push_back(std::move(row));
    }
    lvTable->EndUpdate();
    UpdateControls();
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
    errors_.clear();
    manager_->DeleteSource = cbDeleteSource->GetChecked();
    manager_->UseTargetFolder = cbUseTargetFolder->GetChecked();
    manager_->UseFileNameTemplate = cbUseTemplate->GetChecked();
    manager_->TargetFolder = WideTrim(cbTargetFolder->Text());
    manager_->FileNameTemplate = cbTemplate->Text();
    manager_->SetThreadsNumber(threadsNumber_);
    manager_->SetPriority(priority_);
    manager_->TagsTransferOptions = TJEBEncodingTagsTransferOptions{ttoAlbumArt};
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
    manager_->Start(encoders->GetItem(index));
    UpdateControls();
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
    lbTotal->SetCaption(Percent(total));
    pbTotal->SetProgress(Integer(total));
    SetCaption(total >= 1 ? IntToStr(Integer(total)) + u"% - " + caption_ : caption_);
}

void TZOLVConverterMainForm::Finished() {
    for (Integer i = 0; i < RowCount(); ++i)
        if (Row(i).State == ZOLVRowWaiting || Row(i).State == ZOLVRowConverting) SetState(i, ZOLVRowNone);
    UpdateControls();
    lbTotal->SetCaption(UnicodeString());
    pbTotal->SetProgress(0);
    SetCaption(caption_);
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
    btnStart->SetVisible(!active);
    btnStart->SetEnabled(!active && any);
    btnStop->SetVisible(active);
    lvTable->SetEnabled(!active);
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
