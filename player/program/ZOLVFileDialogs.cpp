/*
 * Runs the class library's file dialog and folder browser for the playlist code and hands the
 * results back through in/out parameters. The dialog functions share no state; a cancel returns
 * false before any of the caller's values is written. ZOLVConnectFileDialogs is what makes them
 * reachable, so it has to run before the playlist manager or the save dialog needs one.
 */
#include "player/program/ZOLVFileDialogs.h"

#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/services/ZOLV.Services.Playlists.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include "platform/vcl/Forms.h"

bool ZOLVExecuteOpenFilesDialog(const UnicodeString& filter, UnicodeString& folder,
                                std::vector<UnicodeString>& files) {
    TVUXFileDialog dialog(nullptr);
    dialog.SetFilter(filter);
    dialog.SetInitialDir(folder);
    dialog.SetOptions(dialog.Options() + ofAllowMultiSelect + ofFileMustExist);
    if (!dialog.Execute(false)) return false;
    files.clear();
    for (Integer i = 0; i < dialog.Files()->GetCount(); ++i)
        files.push_back(dialog.Files()->GetString(i));
    if (files.empty()) return false;
    folder = WideExtractFileDir(files.front());
    return true;
}

bool ZOLVExecuteChooseFolderDialog(UnicodeString& folder) {
    UnicodeString chosen = folder;
    if (!acShellSelectPath(chosen, Application->MainFormHandle())) return false;
    // "/music/rock/" becomes "/music/rock"; the size check keeps the root "/" from being stripped
    // to nothing.
    while (chosen.size() > 1 && chosen.back() == u'/')
        chosen.pop_back();
    folder = chosen;
    return !folder.empty();
}

namespace {
bool ExecuteSaveDialog(TZOLVPlaylistSaveDialog& save) {
    TVUXFileDialog dialog(nullptr);
    dialog.SetFilter(save.Filter);
    dialog.SetFilterIndex(save.FilterIndex);
    // FileName and InitialDir clear each other: a bare name is put into the folder.
    if (!save.InitialDir.empty() && WideExtractFilePath(save.FileName).empty())
        dialog.SetFileName(WideIncludeTrailingPathDelimiter(save.InitialDir) + save.FileName);
    else if (!save.FileName.empty())
        dialog.SetFileName(save.FileName);
    else
        dialog.SetInitialDir(save.InitialDir);
    if (!dialog.Execute(true)) return false;
    save.FileName = dialog.FileName();
    save.FilterIndex = dialog.FilterIndex();
    return !save.FileName.empty();
}
} // namespace

void ZOLVConnectFileDialogs() {
    // Passing an empty set hands back the one installed so far. Only two members are replaced in
    // it before it goes back, which keeps the manager's other dialogs.
    TZOLVPlaylistManagerDialogs dialogs = TZOLVServicePlaylistManager::SetDialogs({});
    dialogs.OpenFiles = ZOLVExecuteOpenFilesDialog;
    dialogs.ChooseFolder = ZOLVExecuteChooseFolderDialog;
    TZOLVServicePlaylistManager::SetDialogs(std::move(dialogs));
    TZOLVPlaylistSaveDialog::SetRunner(ExecuteSaveDialog);
}
