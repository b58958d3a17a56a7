#include "shared/playlists/ZOLV.FilesScanner.Dialog.h"

#include "platform/rtl/Format.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TfrmFilesScannerDialog)
ZOLV_CLASS_IMPL(TfrmFilesScannerDialogHelper)

// --- TfrmFilesScannerDialog ---------------------------------------------------------------

void TfrmFilesScannerDialog::UpdateProgress(const UnicodeString& caption, const UnicodeString& fileName,
                                            Integer count, Integer index) {
    FileName = fileName;
    Title = Format(u"[%d/%d] %s", {index, count, caption});
    Progress = Integer(100 * Int64(index) / std::max<Integer>(1, count));
}

void TfrmFilesScannerDialog::FormClose() {
    if (CancelEnabled) btnCancelClick();
}

void TfrmFilesScannerDialog::btnCancelClick() {
    CancelEnabled = false;
    if (OnCancel) OnCancel();
}

// --- TfrmFilesScannerDialogHelper ---------------------------------------------------------

TfrmFilesScannerDialogHelper::TfrmFilesScannerDialogHelper(const UnicodeString& caption) : Caption(caption) {
    ProcessEnabled = false;
}

TfrmFilesScannerDialogHelper::~TfrmFilesScannerDialogHelper() {
    if (!dialog_) return;
    TfrmFilesScannerDialog* dialog = dialog_.release();
    RunInMainThread(TThreadMethod([dialog] { delete dialog; }), false);
}

void TfrmFilesScannerDialogHelper::HandleStarted(TVUXTaskHandle taskHandle) {
    TZOLVFilesScannerUIReceiver::HandleStarted(taskHandle);
    StartTick = Now();
}

void TfrmFilesScannerDialogHelper::HandleProgress(const UnicodeString& fileName, Integer index,
                                                  Integer count) {
    if (!dialog_ && Now() - StartTick > ShowDelay) {
        dialog_ = std::make_unique<TfrmFilesScannerDialog>();
        dialog_->OnCancel = [this] { CancelClick(); };
        dialog_->Show();
    }
    if (dialog_) dialog_->UpdateProgress(Caption, fileName, count, index);
}

void TfrmFilesScannerDialogHelper::HandleFinished(bool) {
    dialog_.reset();
}

void TfrmFilesScannerDialogHelper::CancelClick() {
    if (TaskHandle) TaskDispatcher()->Cancel(TaskHandle, false);
}
