#pragma once
// The progress window of a long scan: shown at the first progress report more than a second
// after the scan started, it names the file being read, counts "[index/count]" in its title and
// offers Cancel. Closing it cancels the scan; the window stays until the scan has ended.
//
// The window itself waits for the visual class library's controls: this is its model (title,
// file name, progress, the Cancel button's state), which the form will show.
//
// Threading: main thread only (the helper's handlers run there).

#include "shared/playlists/ZOLV.FilesScanner.h"

#include <functional>
#include <memory>

class TfrmFilesScannerDialog : public TObject {
    ZOLV_CLASS(TfrmFilesScannerDialog, TObject)
public:
    static constexpr Integer ClientWidth = 502;
    static constexpr Integer ClientHeight = 87;

    // "[index/count] caption" in the title, the file name remembered, the bar at the percentage.
    void UpdateProgress(const UnicodeString& caption, const UnicodeString& fileName, Integer count,
                        Integer index);
    void Show() { Visible = true; }
    // The user closes the window: Cancel is pressed and disabled, the window stays.
    void FormClose();
    void btnCancelClick();

    std::function<void()> OnCancel;
    UnicodeString Title;
    UnicodeString FileName;
    Integer Progress = 0; // percent
    bool CancelEnabled = true;
    bool Visible = false;
};

class TfrmFilesScannerDialogHelper : public TZOLVFilesScannerUIReceiver {
    ZOLV_CLASS(TfrmFilesScannerDialogHelper, TZOLVFilesScannerUIReceiver)
public:
    static constexpr Cardinal ShowDelay = 1000;

    explicit TfrmFilesScannerDialogHelper(const UnicodeString& caption);
    // Frees the window in the main thread.
    ~TfrmFilesScannerDialogHelper() override;

    UnicodeString Caption;
    Cardinal StartTick = 0;
    TfrmFilesScannerDialog* Dialog() const { return dialog_.get(); }

protected:
    void HandleStarted(TVUXTaskHandle taskHandle) override;
    void HandleProgress(const UnicodeString& fileName, Integer index, Integer count) override;
    void HandleFinished(bool canceled) override;

private:
    // Asks the dispatcher to cancel the scan, without waiting.
    void CancelClick();

    std::unique_ptr<TfrmFilesScannerDialog> dialog_;
};
