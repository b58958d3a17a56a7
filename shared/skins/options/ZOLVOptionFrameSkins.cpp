#include "shared/skins/options/ZOLVOptionFrameSkins.h"

#include "platform/rtl/ClassRegistry.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVOptionsDialogClassesUI.h"
#include "shared/skins/manager/RUK.Manager.h"

#include <algorithm>

namespace {
// Not among the platform's key names.
constexpr WORD keyF3 = 0x72;
constexpr WORD keyF5 = 0x74;
} // namespace

ZOLV_CLASS_IMPL(TZOLVOptionsFrameSkins)
ZOLV_REGISTER_CLASS(TZOLVOptionsFrameSkins)

TZOLVOptionsFrameSkins::TZOLVOptionsFrameSkins(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner), list_(std::make_unique<TZOLVSkinList>(RUKSkinManager())) {
    list_->OnSelectionChange = [this] { SelectionChange(); };
    ChooseFile = [](const UnicodeString& filter) {
        TVUXFileDialog dialog(nullptr);
        dialog.SetFilter(filter);
        dialog.SetOptions(dialog.Options() + ofFileMustExist);
        return dialog.Execute(false) ? dialog.FileName() : UnicodeString();
    };
    ConfirmDeletion = [this](const UnicodeString& fileName) {
        return WideFileDeletionQuery(fileName, Handle());
    };
    DeleteFile = [](const UnicodeString& fileName) { return ShellDeleteFile(fileName); };
    ShowFile = [](const UnicodeString& fileName) { WideJumpToFile(fileName); };
}

TZOLVOptionsFrameSkins::~TZOLVOptionsFrameSkins() {
    list_->OnSelectionChange = nullptr;
    list_.reset();
}

void TZOLVOptionsFrameSkins::Modified() {
    if (loading_ > 0 || ModificationLock() > 0) return;
    modified_ = true;
    TZOLVOptionsDialogCustomFrameWindow::Modified();
}

void TZOLVOptionsFrameSkins::LangChange() {
    TZOLVOptionsDialogCustomFrameWindow::LangChange();
    SearchHint = LangGetMsg(33);
}

void TZOLVOptionsFrameSkins::LoadConfig() {
    ++loading_;
    struct TDone {
        Integer& Loading;
        ~TDone() { --Loading; }
    } done{loading_};
    if (list_->Count() == 0) list_->Reload(SearchText);
    list_->SelectSkin(RUKManager()->SkinFileName());
    HueBarPosition = RUKManager()->ColorSchema.Hue;
    HueIntensityBarPosition = RUKManager()->ColorSchema.HueIntensivity;
    HueBarChange();
}

void TZOLVOptionsFrameSkins::SaveConfig() {
    if (modified_) ApplySkin();
}

void TZOLVOptionsFrameSkins::ApplySkin() {
    TZOLVSkinCachedInfo* selected = list_->GetSelected();
    if (!selected) return;
    TZOLVOptionsForm* dialog = OptionsDialog();
    // The dialog must not close under a skin change it started.
    if (dialog) dialog->LockModify(true);
    struct TUnlock {
        TZOLVOptionsForm* Dialog;
        ~TUnlock() {
            if (Dialog) Dialog->LockModify(false);
        }
    } unlock{dialog};
    modified_ = false;
    TRUKManager* manager = RUKManager();
    manager->ColorSchema.SetHue(static_cast<Byte>(std::clamp(HueBarPosition, 0, 255)));
    manager->ColorSchema.SetHueIntensivity(static_cast<Byte>(std::clamp(HueIntensityBarPosition, 0, 255)));
    manager->LoadSkin(selected->FileName, true);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TZOLVOptionsFrameSkins::HueBarChange() {
    HueIntensityBarEnabled = HueBarPosition > 0;
    Modified();
}

void TZOLVOptionsFrameSkins::HueIntensityBarChange() {
    Modified();
}

void TZOLVOptionsFrameSkins::SelectionChange() {
    TZOLVSkinCachedInfo* selected = list_->GetSelected();
    miApplyEnabled = selected != nullptr;
    miDeleteEnabled = miFileFolderEnabled = selected && !selected->FileName.empty();
    Modified();
}

void TZOLVOptionsFrameSkins::edSearchChange() {
    SearchClearButtonVisible = !SearchText.empty();
    list_->Reload(SearchText);
}

void TZOLVOptionsFrameSkins::edSearchButtons0Click() {
    SearchText.clear();
    edSearchChange();
}

UnicodeString TZOLVOptionsFrameSkins::InstallFilter() const {
    const UnicodeString exts = RUKSkinManager()->GetSupportsExts();
    return u"ZOLV Skins (" + exts + u")|" + exts;
}

bool TZOLVOptionsFrameSkins::InstallSkin(const UnicodeString& fileName) {
    if (!RUKSkinManager()->InstallSkin(fileName)) return false;
    list_->StopScan();
    list_->AddSkin(fileName);
    return true;
}

void TZOLVOptionsFrameSkins::miInstallClick() {
    const UnicodeString fileName = ChooseFile(InstallFilter());
    if (!fileName.empty()) InstallSkin(fileName);
}

void TZOLVOptionsFrameSkins::miDeleteClick() {
    if (!list_->GetCanDelete()) return;
    list_->StopScan();
    const UnicodeString fullName = RUKSkinManager()->GetFullFileName(list_->GetSelected()->FileName);
    if (!ConfirmDeletion(fullName)) return;
    // The item goes only with its file, so the list never hides a skin that is still there.
    if (DeleteFile(fullName) || !WideFileExists(fullName)) list_->DeleteSkin();
}

void TZOLVOptionsFrameSkins::miFileFolderClick() {
    TZOLVSkinCachedInfo* selected = list_->GetSelected();
    if (selected && !selected->FileName.empty())
        ShowFile(RUKSkinManager()->GetFullFileName(selected->FileName));
}

bool TZOLVOptionsFrameSkins::lvSkinsKeyDown(WORD key) {
    switch (key) {
    case VK_RETURN:
        ApplySkin();
        return true;
    case VK_DELETE:
        miDeleteClick();
        return true;
    case keyF5:
        list_->Reload(UnicodeString());
        return true;
    default:
        return false;
    }
}

bool TZOLVOptionsFrameSkins::PageKeyDown(WORD key) {
    if (key != keyF3) return false;
    FocusSearch = true;
    return true;
}

namespace {

TZOLVOptionsFrameSkins* OpenPage() {
    TZOLVOptionsForm* dialog = OptionsDialog();
    if (!dialog || !dialog->Menu) return nullptr;
    TZOLVOptionsMenuItem* item = dialog->Menu->Selected();
    if (!item || item->FrameID() != TZOLVOptionsFrameSkins::ClassFrameID(TZOLVOptionsFrameSkins::ClassId()))
        return nullptr;
    return dynamic_cast<TZOLVOptionsFrameSkins*>(item->Control());
}

} // namespace

bool ExecuteInstallSkin(const UnicodeString& fileName) {
    if (!ExecuteOptions(TZOLVOptionsFrameSkins::ClassFrameID(TZOLVOptionsFrameSkins::ClassId())))
        return false;
    if (TZOLVOptionsFrameSkins* page = OpenPage()) {
        page->SkinList().Reload(UnicodeString());
        page->SkinList().SelectSkin(fileName);
    }
    return true;
}

void ZOLVRegisterOptionsFrameSkins(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameSkins>(), false);
}
