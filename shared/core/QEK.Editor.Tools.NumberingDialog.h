#pragma once
// Track numbering: the commands of the tag editor's numbering menu (number the selected files
// 1, 2, 3 ... in a format, or only re-format the numbers they have), the batch that writes them,
// and a dialog that picks the command and format and previews every file's new track text.
//
// Threading: main thread only.

#include "shared/core/QEK.Editor.Tools.Forms.h"
#include "shared/core/QEK.Editor.Tools.h"

#include <memory>
#include <vector>

class TVUXCheckBox;
class TVUXComboBox;
class TVUXIniFile;
class TVUXListView;
class TVUXRadioBox;

struct TQEKNumberingCommand {
    TQEKEditorNumerationFormat Format = tnXX;
    // Running numbers from 1 with the number of files as the total; otherwise each file keeps its
    // own number and total and only the format changes.
    bool NumberFiles = true;
};

// The menu's commands by tag: 0 XX and 1 XX/XX number the files; 2 X, 3 XX, 4 XX/XX, 5 XXX and
// 6 XXX/XXX re-format. Other tags give the first.
TQEKNumberingCommand QEKNumberingCommandOf(Integer tag);

// Numbers the files in order; each new track text (empty when the file was not changed) goes to
// tracks when given. The progress may stop it. Returns how many files were written.
Integer QEKNumerateFiles(TVUXStringList* files, const TQEKNumberingCommand& command,
                         const TQEKToolsProgress& progress = {},
                         std::vector<UnicodeString>* tracks = nullptr);

class TQEKNumberingDialog : public TQEKToolDialog {
    ZOLV_CLASS(TQEKNumberingDialog, TQEKToolDialog)
public:
    explicit TQEKNumberingDialog(TComponent* owner);

    // The files' current tracks and what the chosen command makes of them.
    void FillPreview(TVUXStringList* files);
    void UpdatePreview();
    TQEKNumberingCommand GetCommand() const;
    void SetCommand(const TQEKNumberingCommand& command);
    void LoadSettings(TVUXIniFile* ini);
    void SaveSettings(TVUXIniFile* ini);

    TVUXRadioBox* rbNumber = nullptr;
    TVUXRadioBox* rbFormat = nullptr;
    TVUXComboBox* cbFormat = nullptr;
    TVUXCheckBox* cbConfirm = nullptr;
    TVUXListView* lvPreview = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ATENumberingDialog"; }

private:
    void Changed(TObject* sender);

    std::vector<std::unique_ptr<TQEKTag>> tags_;
};

// Shows the dialog over the files (settings from "ATEForm"); on OK asks message 26 first when
// confirmation is on, saves the settings and numbers the files. False when cancelled.
bool NumerateFilesExecute(TVUXIniFile* ini, TVUXStringList* files, const TQEKToolsProgress& progress,
                          TComponent* owner = nullptr);
