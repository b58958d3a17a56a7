#pragma once
// Send-to history (the ten most recent target folders, the default settings and the rename
// templates, kept in the main configuration) and the free routines the player calls.
//
// Threading story: main thread only.

#include "runtime/audioinfo/NUQ.Types.h"
#include "shared/dialogs/ZOLVSendToCopyDialog.h"

#include <functional>

class TStrings;
class TVUXCheckBox;
class TVUXComboBox;
class TVUXEdit;
class TVUXGroupBox;
class TZOLVMacrosMenu;

class TZOLVSendToHistory : public TZOLVRecentPathList {
public:
    TZOLVSendToHistory();
    ~TZOLVSendToHistory() override;

    // Sections "SentToHistory" (folders), "SentToHistorySettings" and
    // "SentToHistoryRenameTemplates" (the three built-in templates when empty).
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini) const;

    TZOLVSendToSettings& Settings() { return *settings_; }
    UnicodeString RenameTemplates;

private:
    std::unique_ptr<TZOLVSendToSettings> settings_;
};

inline constexpr const char16_t* kSendToDefaultRenameTemplates = u"%R - %T\r\n%tn. %T\r\n%tn. %R - %T";

TZOLVSendToHistory* SendToHistory();

// Copies (or moves) with the application's main window as owner.
bool SendTo(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files, bool move = false);

// The settings dialog: the target folder (the history's folders to pick from, "..." for the
// folder browser; sending needs an existing folder, and a hint says when the folder is not
// there), the rename template with its list and the macro legend, the additional-files mask,
// moving instead of copying, and "use as default".
class TZOLVSendToDialogForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVSendToDialogForm, TVUXLocalizableForm)
public:
    explicit TZOLVSendToDialogForm(HWND ownerWindow);
    UnicodeString GetLangSection() override { return u"SendToDialog"; }

    // The history's default settings and folders; the folder text is the given folder when
    // there is one, else the most recent folder when the default has none, else the default's.
    void LoadSettings(TZOLVSendToHistory* history, const UnicodeString& folder);
    // Path, AdditionalFiles, AdditionalFilesMask, Rename and RenameTemplate.
    void StoreSettings(TZOLVSendToSettings& settings) const;
    // The template list, one a line (the built-in ones when the list is empty).
    UnicodeString GetTemplates() const;
    void UpdateSendState();

    TVUXComboBox* cbPaths = nullptr;
    TVUXLabel* lbPathHint = nullptr;
    TVUXGroupBox* gbRename = nullptr;
    TVUXComboBox* cbTemplates = nullptr;
    TVUXGroupBox* gbAdditionals = nullptr;
    TVUXLabel* lbAdditionals = nullptr;
    TVUXEdit* edAdditionals = nullptr;
    TVUXCheckBox* cbMove = nullptr;
    TVUXCheckBox* cbDefault = nullptr;
    TVUXButton* bSend = nullptr;
    TVUXButton* bCancel = nullptr;
    TZOLVMacrosMenu* pmMacros = nullptr;

    // How "..." chooses a folder (the folder in, the choice out) and how the template list is
    // edited (the lines in and out); both false when cancelled.
    std::function<bool(HWND owner, UnicodeString& folder)> BrowseFolder;
    std::function<bool(TStrings* lines)> EditTemplateList;

    void BrowseClick(TObject* sender);
    void EditTemplatesClick(TObject* sender);
    void MacrosClick(TObject* sender);

protected:
    bool CanCloseByEscape() override { return true; }

private:
    void PathsChange(TObject* sender);
    void SetTemplates(const UnicodeString& lines);
};

// Shows the settings dialog modally over the owner: on OK the given settings take the
// dialog's values (SaveSubPathStruct stays), the history keeps the template list, and with
// "use as default" the history's default settings take them too; `move`, when given, says
// whether the files are to be moved. True on OK only. A procedure set here answers instead
// (tests); returns the previous one, nil restores the dialog.
using TZOLVSendToDialogProc = std::function<bool(HWND owner, TZOLVSendToSettings& settings)>;
TZOLVSendToDialogProc SetSendToDialogProc(TZOLVSendToDialogProc proc);
bool SendToDialog(HWND owner, TZOLVSendToSettings& settings, bool* move = nullptr);

// One file with the default settings into the most recent folder; the settings dialog first when
// that folder cannot be made.
bool SendToLastPath(const UnicodeString& file, HWND owner);

// Asked when the main window closes while copy threads run; true on OK.
bool CloseThreadsConfirmation(TCustomForm* window);
