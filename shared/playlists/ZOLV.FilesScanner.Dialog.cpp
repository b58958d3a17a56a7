/*
 * Shows how far a scan has got and lets the user stop it. The helper's handlers drive the window:
 * the start event stamps the time, a later progress event creates the window once the delay has
 * passed, and the end event frees it. Pressing Cancel or closing the window takes one path,
 * through OnCancel to the helper, which asks the task dispatcher to cancel. The window itself
 * stays up until the end event arrives.
 */
#include "shared/playlists/ZOLV.FilesScanner.Dialog.h"

#include "platform/rtl/Format.h"
#include "platform/vcl/Canvas.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TfrmFilesScannerDialog)
ZOLV_CLASS_IMPL(TfrmFilesScannerDialogHelper)

// --- TfrmFilesScannerDialog ---------------------------------------------------------------

TfrmFilesScannerDialog::TfrmFilesScannerDialog(TComponent* owner) : TVUXForm(owner) {
    SetName(u"frmFilesScannerDialog");
    SetBorderStyle(bsToolWindow);
    SetPosition(poMainFormCenter);
    // The frame is known once the window exists: the client size then counts without it.
    HandleNeeded();
    SetClientWidth(DialogClientWidth);
    SetClientHeight(DialogClientHeight);
    constexpr Integer p = DialogPadding;
    constexpr Integer inner = DialogClientWidth - 2 * p;
    pbFileName = rtl::New<TVUXImage>(static_cast<TComponent*>(this));
    pbFileName->SetName(u"pbFileName");
    pbFileName->SetParent(this);
    pbFileName->SetBoundsRect(TRect(p, p, p + inner, p + 24));
    pbFileName->OnPaint = TNotifyEvent(this, &TfrmFilesScannerDialog::pbFileNamePaint);
    pbProgress = rtl::New<TVUXProgressBar>(static_cast<TComponent*>(this));
    pbProgress->SetName(u"pbProgress");
    pbProgress->SetParent(this);
    // The name box ends at 5 + 24 = 29 and the bar starts at 5 + 28 = 33, which leaves a gap of 4.
    pbProgress->SetBoundsRect(TRect(p, p + 28, p + inner, p + 28 + TVUXProgressBar::BarHeight));
    // UpdateProgress sets a percentage, so the range has to end at 100.
    pbProgress->SetMax(100);
    btnCancel = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    btnCancel->SetName(u"btnCancel");
    btnCancel->SetParent(this);
    btnCancel->SetBoundsRect(TRect(DialogClientWidth - p - 90, DialogClientHeight - p - 26,
                                   DialogClientWidth - p, DialogClientHeight - p));
    btnCancel->SetCaption(acLangButtonCancel);
    btnCancel->OnClick = TNotifyEvent(this, &TfrmFilesScannerDialog::btnCancelClick);
}

void TfrmFilesScannerDialog::UpdateProgress(const UnicodeString& caption, const UnicodeString& fileName,
                                            Integer count, Integer index) {
    fileName_ = fileName;
    SetCaption(Format(u"[%d/%d] %s", {index, count, caption}));
    // The product is taken in 64 bits because 100 * index can exceed an Integer, and a count of 0
    // divides by 1. Index 3 of 8 gives 300 / 8 = 37.
    pbProgress->SetProgress(Integer(100 * Int64(index) / std::max<Integer>(1, count)));
    pbFileName->Invalidate();
}

void TfrmFilesScannerDialog::btnCancelClick(TObject*) {
    // DoClose calls this too, so the disabled button is what keeps OnCancel from running a second
    // time.
    if (!btnCancel->Enabled()) return;
    btnCancel->SetEnabled(false);
    if (OnCancel) OnCancel();
}

void TfrmFilesScannerDialog::DoClose(TCloseAction& action) {
    TVUXForm::DoClose(action);
    btnCancelClick(btnCancel);
    // The helper frees the window when the scan has ended.
    action = caNone;
}

void TfrmFilesScannerDialog::pbFileNamePaint(TObject*) {
    TCanvas* canvas = pbFileName->Canvas();
    canvas->Font()->Assign(Font());
    // Fitting works on a copy, so fileName_ keeps the full name for the next paint.
    UnicodeString text = fileName_;
    vuxFitFileName(canvas, pbFileName->Width(), text);
    canvas->Brush()->SetStyle(bsClear);
    const Integer top = (pbFileName->Height() - canvas->TextHeight(text)) / 2;
    canvas->TextOut(0, std::max<Integer>(0, top), text);
}

// --- TfrmFilesScannerDialogHelper ---------------------------------------------------------

TfrmFilesScannerDialogHelper::TfrmFilesScannerDialogHelper(const UnicodeString& caption) : Caption(caption) {
    ProcessEnabled = false;
}

TfrmFilesScannerDialogHelper::~TfrmFilesScannerDialogHelper() {
    if (!dialog_) return;
    // The lambda takes the raw pointer and not this, because the call is not waited for and the
    // helper may be gone when it runs.
    TfrmFilesScannerDialog* dialog = dialog_.release();
    RunInMainThread(TThreadMethod([dialog] { delete dialog; }), false);
}

void TfrmFilesScannerDialogHelper::HandleStarted(TVUXTaskHandle taskHandle) {
    TZOLVFilesScannerUIReceiver::HandleStarted(taskHandle);
    StartTick = Now();
}

void TfrmFilesScannerDialogHelper::HandleProgress(const UnicodeString& fileName, Integer index,
                                                  Integer count) {
    // With StartTick 5000, a report at 6000 is still too early and one at 6001 opens the window.
    if (!dialog_ && Now() - StartTick > ShowDelay) {
        dialog_.reset(rtl::New<TfrmFilesScannerDialog>(static_cast<TComponent*>(nullptr)));
        dialog_->OnCancel = [this] { CancelClick(); };
        dialog_->Show();
    }
    if (dialog_) dialog_->UpdateProgress(Caption, fileName, count, index);
}

void TfrmFilesScannerDialogHelper::HandleFinished(bool) {
    // This runs in the main thread, so the window can be freed directly and the destructor then
    // finds nothing to do.
    dialog_.reset();
}

void TfrmFilesScannerDialogHelper::CancelClick() {
    // A zero handle means that no start event has come yet, so there is nothing to cancel.
    if (TaskHandle) TaskDispatcher()->Cancel(TaskHandle, false);
}
