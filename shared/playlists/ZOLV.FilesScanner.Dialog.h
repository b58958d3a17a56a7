#pragma once
// The progress window of a long scan: shown at the first progress report more than a second
// after the scan started, it names the file being read, counts "[index/count]" in its title and
// offers Cancel. Closing it cancels the scan; the window stays until the scan has ended.
//
// Threading: main thread only (the helper's handlers run there).

#include "runtime/controls/VUX.Forms.h"
#include "shared/playlists/ZOLV.FilesScanner.h"

#include <functional>
#include <memory>

class TVUXButton;
class TVUXImage;
class TVUXProgressBar;

class TfrmFilesScannerDialog : public TVUXForm {
    ZOLV_CLASS(TfrmFilesScannerDialog, TVUXForm)
public:
    static constexpr Integer DialogClientWidth = 502;
    static constexpr Integer DialogClientHeight = 87;
    static constexpr Integer DialogPadding = 5;

    explicit TfrmFilesScannerDialog(TComponent* owner);

    // "[index/count] caption" in the title, the file name remembered and painted shortened to
    // the name box, the bar at the percentage.
    void UpdateProgress(const UnicodeString& caption, const UnicodeString& fileName, Integer count,
                        Integer index);
    // Cancel pressed once: the button is disabled and the scan told.
    void btnCancelClick(TObject* sender);
    const UnicodeString& FileName() const { return fileName_; }

    std::function<void()> OnCancel;

    TVUXImage* pbFileName = nullptr;
    TVUXProgressBar* pbProgress = nullptr;
    TVUXButton* btnCancel = nullptr;

protected:
    // The user closes the window: Cancel is pressed and disabled, and the window stays.
    void DoClose(TCloseAction& action) override;

private:
    void pbFileNamePaint(TObject* sender);

    UnicodeString fileName_;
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
