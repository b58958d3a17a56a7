#include "player/program/ZOLVProgram.h"

#include "player/legacy/ZOLV.Plugins.Remote.h"

#include "platform/com/ComBase.h"
#include "platform/dbus/DesktopServices.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Messages.h"
#include "platform/win/Sync.h"
#include "platform/win/WinUser.h"
#include "platform/x11/X11Backend.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLVMprisBridge.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/program/ZOLVCmdLineProcessor.h"
#include "player/program/ZOLVMainFormSeam.h"
#include "player/program/ZOLVPlaceholderForm.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Instance.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.Plugins.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {
constexpr UINT kDeferredStartupMessage = WM_USER + 3;
constexpr Cardinal kEventBeforeExit = 8211;

// --- Registration switches --------------------------------------------------------------------

TZOLVRegistrationHandler& RegistrationHandler() {
    static TZOLVRegistrationHandler handler;
    return handler;
}

// --- Shut-down signals ------------------------------------------------------------------------

// 0: nothing to save yet (a signal ends the process); 1: the main form exists (a signal closes
// it); 2: the close has begun or the form is gone (further signals are ignored).
std::atomic<int> signalState{0};
std::atomic<HWND> signalWindow{nullptr};
constexpr UINT kSignalClose = WM_USER + 1;

sigset_t ShutdownSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void* SignalThread(void*) {
    const sigset_t set = ShutdownSignalSet();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        int expected = 1;
        if (signalState.compare_exchange_strong(expected, 2)) {
            PostMessageW(signalWindow.load(), kSignalClose, WPARAM(sig), 0);
        } else if (expected == 0) {
            // Before the core and the main form there is nothing to save: end as the default
            // action would, with the shell's status for a signal.
            _exit(128 + sig);
        }
    }
    return nullptr;
}

// The main thread's end of the signals: closes the main form as its window's close would.
void SignalWindowProc(TMessage& m) {
    if (m.Msg != kSignalClose) {
        WndDefaultProc(signalWindow.load(), m);
        return;
    }
    if (TCustomForm* form = Application->MainForm()) {
        form->Close();
        // The close was refused (the user kept running copies): a later signal asks again.
        if (!Application->Terminated()) signalState.store(1);
    } else {
        Application->Terminate();
    }
}

// --- Unit initialization ----------------------------------------------------------------------

// The main thread's COM, for the whole life of the program's units.
void InitializeCom() {
    CoInitialize(nullptr);
}
void FinalizeCom() {
    CoUninitialize();
}

// --- Main form ----------------------------------------------------------------------------------

TForm* CreateMainForm() {
    if (const TZOLVMainFormFactory& factory = ZOLVMainFormFactory()) return factory();
    auto* form = rtl::New<TZOLVPlaceholderForm>(static_cast<TComponent*>(Application));
    form->SetUp();
    return form;
}
} // namespace

// --- Start-up check ---------------------------------------------------------------------------

void ZOLVSetRegistrationHandler(TZOLVRegistrationHandler handler) {
    RegistrationHandler() = std::move(handler);
}

bool ZOLVHasSwitch(const std::vector<UnicodeString>& args, const UnicodeString& name) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const UnicodeString& arg = args[i];
        if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) continue;
        const std::size_t equals = arg.find(u'=');
        if (WideSameText(arg.substr(1, equals == UnicodeString::npos ? UnicodeString::npos : equals - 1),
                         name))
            return true;
    }
    return false;
}

bool ZOLVHasSwitch(const UnicodeString& name) {
    return ZOLVHasSwitch(win::SplitCommandLine(GetCommandLineW()), name);
}

UnicodeString ZOLVProgramParameters(const std::vector<UnicodeString>& args, const UnicodeString& currentDir) {
    const UnicodeString folder = WideIncludeTrailingPathDelimiter(currentDir);
    UnicodeString text;
    bool afterSwitch = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        UnicodeString arg = args[i];
        const bool isSwitch = !arg.empty() && (arg[0] == u'/' || arg[0] == u'-');
        // The running copy has a folder of its own: names relative to ours must not reach it so.
        // Before any switch every argument is a name, missing ones too (they were looked for in
        // the running copy's folder); after one only what exists here is taken for a name, the
        // rest may be the switch's parameters. Addresses stay as they are.
        if (!arg.empty() && !isSwitch && arg.find(u"://") == UnicodeString::npos &&
            (!afterSwitch || WideFileExists(folder + arg) || WideDirectoryExists(folder + arg)))
            arg = WideExpandFileName(folder + arg);
        afterSwitch = afterSwitch || isSwitch;
        if (i > 1) text += u"\r\n";
        text += arg;
    }
    return text;
}

UnicodeString ZOLVProgramParameters() {
    return ZOLVProgramParameters(win::SplitCommandLine(GetCommandLineW()), WideGetCurrentDir());
}

bool HandleRegistrationSwitch() {
    const UnicodeString commandLine = GetCommandLineW();
    if (!ZOLVHasSwitch(u"REG") && !ZOLVHasSwitch(u"SHOWREGUI")) return false;
    if (const TZOLVRegistrationHandler& handler = RegistrationHandler())
        handler(commandLine);
    else
        std::fprintf(stderr, "ZOLV3: the file associations are not available in this build.\n");
    return true;
}

bool ZOLVCheckForRunningCopy() {
    if (TZOLVCoreAtom::Held() || !TZOLVCoreAtom::Exists()) return false;
    UnicodeString text = ZOLVProgramParameters();
    if (text.empty()) text = u"/RESTORE ";
    if (TZOLVCoreInstance::SendParamsToToolHelper(text)) return true;
    // Refused for its size: the running copy is there all the same.
    if (!TZOLVCoreInstance::RefusedReason().empty()) return false;
    TZOLVCoreAtom::Adopt();
    return false;
}

bool ShouldExitAtStartup() {
    if (HandleRegistrationSwitch()) return true;
    if (!ZOLVCheckForRunningCopy()) return false;
    return !ZOLVHasSwitch(u"DEBUG");
}

// --- The desktop's media-player interface ----------------------------------------------------

namespace {

// The MIME types of the program's desktop entry (its resource), as the types it opens.
std::vector<std::string> DesktopEntryMimeTypes() {
    std::vector<std::string> types;
    rtl::ResourceData data;
    if (!rtl::FindResourceData(rtl::MainInstance(), u"ZOLV3-DESKTOP", u"DATA", data)) return types;
    const std::string text(reinterpret_cast<const char*>(data.data), data.size);
    const std::size_t at = text.find("\nMimeType=");
    if (at == std::string::npos) return types;
    const std::size_t begin = at + 10, end = text.find('\n', begin);
    const std::string list = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    for (std::size_t from = 0; from < list.size();) {
        std::size_t semi = list.find(';', from);
        if (semi == std::string::npos) semi = list.size();
        if (semi > from) types.push_back(list.substr(from, semi - from));
        from = semi + 1;
    }
    return types;
}

} // namespace

std::unique_ptr<TZOLVMprisBridge> ZOLVCreateMprisBridge() {
    desktopbus::MprisIdentity identity;
    identity.identity = "ZOLV3";
    identity.desktopEntry = "ZOLV3";
    identity.uriSchemes = {"file", "http", "https"};
    identity.mimeTypes = DesktopEntryMimeTypes();
    TZOLVMprisHooks hooks;
    // As a file or address given on the command line.
    hooks.OpenUri = [](const UnicodeString& target) {
        CommandProcessor()->ProcessCommandLine(u"\"" + target + u"\"");
    };
    hooks.Raise = [] { CommandProcessor()->ProcessCommandLine(u"/RESTORE"); };
    hooks.Quit = [] { CommandProcessor()->ProcessCommandLine(u"/EXIT"); };
    auto bridge = std::make_unique<TZOLVMprisBridge>("ZOLV3", identity, std::move(hooks));
    if (!bridge->Published()) return nullptr;
    return bridge;
}

// --- Program block ----------------------------------------------------------------------------

int ZOLVProgramRun() {
    if (ShouldExitAtStartup()) return 0;
    x11::InstallBackendFromEnvironment();
    // The desktop's tray, bubbles, media-key grab and idle inhibit; without a session bus the
    // player runs without them.
    desktopbus::InstallDesktopServices("ZOLV3");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    TZOLVCore::Core()->Initialize();
    LoadPlayerConfigs(GlobalConfig());
    // Other programs of the desktop find and drive the player through it from here on.
    StartRemoteService();

    Application->Initialize();
    Application->SetMainFormOnTaskBar(TaskBarShowButton);
    Application->SetShowMainForm(false);
    Application->SetTitle(u"ZOLV3");

    HWND signals = WndCreate(&SignalWindowProc, u"TZOLV3ShutdownSignals", UnicodeString());
    signalWindow.store(signals);

    TForm* form = CreateMainForm();
    Application->SetMainForm(form);
    // The desktop's sound menus and playerctl see the player from here on.
    std::unique_ptr<TZOLVMprisBridge> mpris = ZOLVCreateMprisBridge();
    signalState.store(1);
    PostMessageW(form->Handle(), kDeferredStartupMessage, 0, 0);
    Application->Run();

    signalState.store(2);
    mpris.reset();
    FreeRemoteService();
    // The form goes before the units finalize (the playback controller, the core).
    rtl::Free(Application->MainForm());
    // The commands go with the form that registered them.
    if (TZOLVCommandProcessor* processor = CommandProcessorIfExists()) processor->Reset();
    if (signals) WndFree(signals);
    signalWindow.store(nullptr);
    desktopbus::RemoveDesktopServices();
    return 0;
}

void ZOLVShutdownSignalsInstall() {
    const sigset_t set = ShutdownSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &SignalThread, nullptr) == 0) pthread_detach(thread);
}

// --- Close steps ------------------------------------------------------------------------------

void ZOLVSavePlayerPosition(TVUXIniFile* ini) {
    TZOLVPlaybackController* controller = PlaybackControllerIfExists();
    if (!controller || !ini) return;
    TJEBPlayer& player = controller->Player();
    Integer state = 0;
    switch (player.GetState()) {
    case opsPause:
        state = 1;
        break;
    case opsPlay:
        state = 2;
        break;
    default:
        break;
    }
    ini->WriteInteger(u"Player", u"PlayerState", state);
    ini->WriteInteger(u"Player", u"TrackPosition", Integer(player.GetPosition() * 1000));
}

void ZOLVStopPlayerAndWait() {
    TZOLVPlaybackController* controller = PlaybackControllerIfExists();
    if (!controller) return;
    TJEBPlayer& player = controller->Player();
    // At once, as the main form's close does.
    player.Stop(true);
    // Other threads may need the main thread to finish stopping.
    while (player.GetState() != opsStop) {
        Application->ProcessMessages();
        Sleep(1);
    }
}

void ZOLVCloseFinally() {
    try {
        CoreSend(kEventBeforeExit, 0, nullptr);
        if (ConfigIsInitialized()) GlobalConfig()->UpdateFile();
    } catch (...) {
        TZOLVPluginManager::Finalize();
        throw;
    }
    TZOLVPluginManager::Finalize();
}

// First in, last out among the program's units.
RTL_REGISTER_UNIT("ZOLV3", 100, "ZOLVProgram", &InitializeCom, &FinalizeCom);
