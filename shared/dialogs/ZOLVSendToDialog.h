#pragma once
// Send-to history (the ten most recent target folders, the default settings and the rename
// templates, kept in the main configuration) and the free routines the player calls.
//
// Threading story: main thread only.

#include "runtime/audioinfo/NUQ.Types.h"
#include "shared/dialogs/ZOLVSendToCopyDialog.h"

#include <functional>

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

// Copies with the application's main window as owner.
bool SendTo(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files);

// The settings dialog: fills the settings on OK. Until the dialog's window exists the procedure
// set here answers (none: cancelled). Returns the previous procedure.
using TZOLVSendToDialogProc = std::function<bool(HWND owner, TZOLVSendToSettings& settings)>;
TZOLVSendToDialogProc SetSendToDialogProc(TZOLVSendToDialogProc proc);
bool SendToDialog(HWND owner, TZOLVSendToSettings& settings);

// One file with the default settings into the most recent folder; the settings dialog first when
// that folder cannot be made.
bool SendToLastPath(const UnicodeString& file, HWND owner);

// Asked when the main window closes while copy threads run; true on OK.
bool CloseThreadsConfirmation(TCustomForm* window);
