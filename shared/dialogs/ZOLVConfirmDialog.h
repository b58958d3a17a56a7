#pragma once
// The replace confirmation: what to do with a file about to be written that already exists, both
// files described side by side. B1..B6 answer Yes, Yes to all, No, No to all, OK (a free name)
// and Cancel; Enter answers Yes and Escape No; the close button counts as Cancel.
//
// Threading: main thread only (worker threads reach it through a synchronous call).

#include "runtime/controls/VUX.Forms.h"

class TVUXButton;
class TVUXGroupBox;
class TVUXLabel;

class TZOLVConfirmDialogForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVConfirmDialogForm, TVUXLocalizableForm)
public:
    explicit TZOLVConfirmDialogForm(TComponent* owner);
    void Dispatch(TMessage& message) override;

    TVUXGroupBox* gbFile1 = nullptr;
    TVUXGroupBox* gbFile2 = nullptr;
    TVUXLabel* lbFile1 = nullptr;
    TVUXLabel* lbFile2 = nullptr;
    TVUXButton* B1 = nullptr;
    TVUXButton* B2 = nullptr;
    TVUXButton* B3 = nullptr;
    TVUXButton* B4 = nullptr;
    TVUXButton* B5 = nullptr;
    TVUXButton* B6 = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ConfirmDialog"; }
};

// Three lines joined by CR LF: the full name; size, rate, bitrate and channels when the file
// manager reads the file (the size alone otherwise); message 65 and the last write time.
UnicodeString ConfirmDialogDescribeFile(const UnicodeString& fileName);

// Shows the dialog modally for the two files and returns its modal result.
TModalResult ReplaceConfirmation(const UnicodeString& existingFile, const UnicodeString& newFile);
