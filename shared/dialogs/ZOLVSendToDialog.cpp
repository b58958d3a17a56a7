#include "shared/dialogs/ZOLVSendToDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {
std::unique_ptr<TZOLVSendToHistory>& HistoryHolder() {
    static std::unique_ptr<TZOLVSendToHistory> history;
    return history;
}

TZOLVSendToDialogProc& DialogProc() {
    static TZOLVSendToDialogProc proc;
    return proc;
}

bool MakeFolder(const UnicodeString& folder) {
    if (folder.empty()) return false;
    const std::string path = rtl::Utf16ToUtf8(folder);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

TZOLVSendToHistory::TZOLVSendToHistory()
    : TZOLVRecentPathList(10), RenameTemplates(kSendToDefaultRenameTemplates),
      settings_(std::make_unique<TZOLVSendToSettings>()) {}

TZOLVSendToHistory::~TZOLVSendToHistory() = default;

void TZOLVSendToHistory::ConfigLoad(TVUXIniFile* ini) {
    TZOLVRecentPathList::ConfigLoad(ini, u"SentToHistory");
    settings_->ConfigLoad(ini, u"SentToHistorySettings");
    RenameTemplates = ini->GetSectionData(u"SentToHistoryRenameTemplates");
    while (!RenameTemplates.empty() && (RenameTemplates.back() == u'\n' || RenameTemplates.back() == u'\r'))
        RenameTemplates.pop_back();
    if (RenameTemplates.empty()) RenameTemplates = kSendToDefaultRenameTemplates;
}

void TZOLVSendToHistory::ConfigSave(TVUXIniFile* ini) const {
    TZOLVRecentPathList::ConfigSave(ini, u"SentToHistory");
    settings_->ConfigSave(ini, u"SentToHistorySettings");
    ini->SetSectionData(u"SentToHistoryRenameTemplates", RenameTemplates);
}

TZOLVSendToHistory* SendToHistory() {
    if (!HistoryHolder()) HistoryHolder() = std::make_unique<TZOLVSendToHistory>();
    return HistoryHolder().get();
}

bool SendTo(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files) {
    return TZOLVSendTo::Run(settings, files, Application ? Application->MainFormHandle() : nullptr, false);
}

TZOLVSendToDialogProc SetSendToDialogProc(TZOLVSendToDialogProc proc) {
    std::swap(DialogProc(), proc);
    return proc;
}

bool SendToDialog(HWND owner, TZOLVSendToSettings& settings) {
    SendToHistory()->Validate();
    return DialogProc() ? DialogProc()(owner, settings) : false;
}

bool SendToLastPath(const UnicodeString& file, HWND owner) {
    TZOLVSendToHistory* history = SendToHistory();
    TZOLVSendToSettings settings;
    settings.Assign(history->Settings());
    const UnicodeString last = history->GetLastAdded();
    if (!last.empty()) settings.SetPath(last);
    if (!MakeFolder(settings.GetPath()) && !SendToDialog(owner, settings)) return false;
    return TZOLVSendTo::Run(settings, std::vector<UnicodeString>{file}, owner, false);
}

bool CloseThreadsConfirmation(TCustomForm* window) {
    const UnicodeString title = window ? window->Caption() : UnicodeString();
    return MessageBoxW(window ? window->Handle() : nullptr, LangGetMsg(62).c_str(), title.c_str(),
                       MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}
