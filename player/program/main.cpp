// ZOLV3, the player program.

#include "platform/rtl/ModuleInit.h"
#include "player/program/ZOLVMainFormSeam.h"
#include "player/program/ZOLVProgram.h"

#include "player/app/ZOLVQuickTagEditorConnection.h"
#include "player/app/services/ZOLV.Services.Skins.h"
#include "player/dialogs/ZOLVTrackListExport.h"
#include "player/mainform/ZOLVDropWheel.h"
#include "player/mainform/ZOLVMain.h"
#include "player/options/ZOLVOptionFrameSortTemplates.h"
#include "player/options/ZOLVOptionFrames.h"
#include "player/program/ZOLVCmdLineProcessor.h"
#include "player/program/ZOLVFileDialogs.h"
#include "player/shell/ZOLVFileAssociations.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLVAudioLibraryAPI.h"
#include "shared/core/ZOLVOptionFrameLang.h"
#include "shared/core/ZOLVOptionFrameNet.h"
#include "shared/core/ZOLVOptionFramePlugins.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/dialogs/ZOLVAbout.h"
#include "shared/dialogs/hotkeys/ZOLVOptionFrameHotkeys.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"
#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/options/ZOLVOptionFrameSkins.h"
#include "shared/skins/scene/RUK.Controls.Playlist.h"
#include "shared/skins/scene/RUK.Controls.PlaylistTabs.h"
#include "shared/sound/options/ZOLVOptionFrameRadioCap.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOut.h"

namespace {
// The commands that reach the skinned main form: the skins page at an installed package, a
// skin applied (with its error shown), an options page, and the form brought back from the tray.
void ConnectFormCommands() {
    TZOLVBuiltInCommands::ShowSkinOptionsProc() = [](const UnicodeString& fileName) {
        ExecuteInstallSkin(fileName);
    };
    TZOLVBuiltInCommands::ApplySkinProc() = [](const UnicodeString& skinName) {
        RUKManager()->LoadSkin(skinName, true);
    };
    TZOLVBuiltInCommands::ShowOptionsProc() = [](Integer page) { ExecuteOptions(page); };
    TZOLVBuiltInCommands::RestoreProc() = [] {
        TZOLVMainForm* form = ZOLVMainForm();
        if (!form) return;
        SetCoreProperty(prop::HiddenToTray, 0);
        form->SwitchToForm();
    };
}

// The skinned main form reaches the command processor and the skin runtime manager through its
// hooks; the player's commands are callbacks while the form registers no actions for them.
void ConnectMainForm() {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    hooks.ProcessCommandLine = [](const UnicodeString& text) {
        // The deferred start-up hands over the process's own parameters: with relative names made
        // absolute, so that the playlists keep names that hold from any folder.
        CommandProcessor()->ProcessCommandLine(
            text == WideExpandCommandLineParameters() ? ZOLVProgramParameters() : text);
    };
    hooks.HasQueuedFileCommands = [] { return CommandProcessor()->HasQueuedFileCommands(); };
    hooks.RunQueuedCommands = [] { CommandProcessor()->RunQueuedCommands(); };
    // A drop that asks first shows the wheel at the pointer.
    hooks.ChooseDropAction = [](const TPoint&, Integer& action) { return ZOLVChooseDropAction(action); };
    ZOLVConnectFileDialogs();
    // "Open folder in a new playlist" asks the same folder browser as the playlists' "open folder".
    hooks.SelectFolders = [](const UnicodeString& startFolder, TVUXStringList* folders) {
        UnicodeString folder = startFolder;
        if (!folders || !ZOLVExecuteChooseFolderDialog(folder)) return false;
        folders->Add(folder);
        return true;
    };
    ZOLVSetRegistrationHandler(ZOLVRunRegistrationSwitch);
    // The playlist finds its context menu among the skin's components.
    TRUKPlaylist::ComponentFinder() = [](const UnicodeString& name) {
        return RUKManager()->FindComponent(name);
    };
    hooks.SkinLoad = [](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& layout) {
        RUKManager()->ConfigLoad(ini, section, layout);
        TRUKPlaylistTabs::AnimateScrolling() = UseTabCtrlAnimateScrolling;
    };
    hooks.SkinSave = [](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& layout) {
        RUKManager()->ConfigSave(ini, section);
        RUKManager()->ConfigSaveLayout(layout);
    };
    hooks.SkinUnload = [] { RUKManager()->UnloadSkin(); };
    // The playlist's quick tag editor is the shared dialog.
    ZOLVConnectQuickTagEditorDialog();
    // The audio library engine (when the program folder has one) and its options page.
    hooks.AudioLibInitialize = [](const UnicodeString& folder) {
        AudioLibInitialize(folder);
        AudioLibDialogFrame(OptionsFrames(), true);
    };
    hooks.AudioLibFinalize = [] {
        AudioLibDialogFrame(OptionsFrames(), false);
        AudioLibFinalize();
    };
    hooks.ApplySkinTheme = [](TVUXPopup* menu) { RUKManager()->Theme().ApplyTo(menu); };
    hooks.TrayIconImage = [](Integer index, TIcon* icon) {
        return RUKManager()->Theme().QueryTrayIcon(index, icon);
    };
    // The sorting page is the player's own (above the main form).
    hooks.Dialogs[TZOLVMainFormDialog::SortingPage] = [](Integer) {
        ExecuteOptions(TZOLVOptionsFrameSort::ClassFrameID(TZOLVOptionsFrameSort::ClassId()));
    };
    // The main form's and the player dialogs' folder choices go to the folder browser.
    hooks.SelectFolders = [](const UnicodeString& startFolder, TVUXStringList* folders) {
        UnicodeString folder = startFolder;
        if (!folders || !ZOLVExecuteChooseFolderDialog(folder)) return false;
        folders->Add(folder);
        return true;
    };
    ZOLVSetMainFormFactory([] {
        TForm* form = ZOLVCreateMainForm();
        TZOLVBuiltInCommands::RegisterPlayerCommands(CommandProcessor());
        ConnectFormCommands();
        return form;
    });
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build's leak report leaves out what system libraries keep for the life of the
// process (as the test programs do): glibc's parsed LOCPATH, fontconfig's configuration.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:libfontconfig.so\n";
}
#endif

int main() {
    // Before any thread exists, so that every thread inherits the blocked signals.
    ZOLVShutdownSignalsInstall();
    ConnectMainForm();
    rtl::InitializeModule("ZOLV.Runtime");
    rtl::InitializeModule("ZOLV.Shared");
    rtl::InitializeModule("ZOLV3");
    // Plug-ins ask the core for the skins service from their first call on.
    TZOLVServiceSkinsManager::Register(TZOLVCore::Core());
    // The options dialog's pages in the order of its menu: the sound engine's first; the shared
    // network (a sub-page), plug-ins and language (a sub-page) pages in their places.
    TZOLVOptionsDialogFrames* frames = OptionsFrames();
    ZOLVRegisterOptionsFrameSoundOut(frames);
    ZOLVRegisterOptionsFramesPlayer(frames);
    ZOLVRegisterOptionsFrameNet(frames, true);
    ZOLVRegisterOptionsFrameRadioCap(frames);
    ZOLVRegisterOptionsFrameHotkeys(frames);
    ZOLVRegisterOptionsFrameAlbumArtManager(frames);
    ZOLVRegisterOptionsFramesPlaylists(frames);
    ZOLVRegisterOptionsFrameTrackList(frames);
    ZOLVRegisterOptionsFrameSort(frames);
    ZOLVRegisterOptionsFramesSystem(frames);
    ZOLVRegisterOptionsFramePlugins(frames, false);
    ZOLVRegisterOptionsFrameVisual(frames);
    ZOLVRegisterOptionsFramesInterface(frames);
    ZOLVRegisterOptionsFrameSkins(frames);
    ZOLVRegisterOptionsFrameLang(frames, true);
    // After the shared module made the options dialog's globals.
    SetAboutDialogExecuteProc(ShowAboutDialog);
    const int code = ZOLVProgramRun();
    rtl::FinalizeModule("ZOLV3");
    rtl::FinalizeModule("ZOLV.Shared");
    rtl::FinalizeModule("ZOLV.Runtime");
    return code;
}
