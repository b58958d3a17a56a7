/*
 * Binds an optional engine at run time, looking its exports up by name. gAudioLibEngine is the
 * only state here, and the other functions take a null handle to mean no engine.
 * AudioLibInitialize ends either with an open session or with the engine unloaded again.
 */
#include "shared/core/ZOLVAudioLibraryAPI.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/win/Modules.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/apiOptions.h"

namespace {

HMODULE gAudioLibEngine = nullptr;

// Null means either no engine or no such export, so callers need just one test.
template <class F> F AudioLibExport(const char* name) {
    return gAudioLibEngine ? reinterpret_cast<F>(GetProcAddress(gAudioLibEngine, name)) : nullptr;
}

void AudioLibSetStatistics(const ComPtr<IZOLVFileStatisticsLibrary>& statistics) {
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) manager->SetStatisticsLibrary(statistics);
}

} // namespace

bool AudioLibLoaded() {
    return gAudioLibEngine != nullptr;
}

void AudioLibInitialize(const UnicodeString& dataFolder) {
    if (gAudioLibEngine) return;
    const UnicodeString fileName = ConfigProgramPath() + ZOLVAudioLibraryEngineFileName;
    // A missing engine is the normal case on most installations: not even tried.
    if (!WideFileExists(fileName)) return;
    HMODULE module = LoadLibraryW(fileName.c_str());
    if (!module) return;
    // Set before the session is opened, because AudioLibExport looks names up through this handle.
    gAudioLibEngine = module;
    try {
        rtl::InitializeModule(ZOLVAudioLibraryEngineModule);
    } catch (...) {
        // Its units finalized themselves; nothing of it is used.
        gAudioLibEngine = nullptr;
        FreeLibrary(module);
        return;
    }
    bool opened = false;
    if (auto open = AudioLibExport<TZOLVAudioLibOpenSession>("AudioLibOpenSession")) {
        try {
            ComPtr<IUnknown> session;
            ComPtr<IZOLVFileStatisticsLibrary> statistics;
            // Both pointers are released when this block ends, before AudioLibFinalize below can
            // unload the code behind them.
            if (open(dataFolder.c_str(), session.Out()) != 0 && Supports(session, statistics)) {
                AudioLibSetStatistics(statistics);
                opened = true;
            }
        } catch (...) {
            opened = false;
        }
    }
    if (!opened) AudioLibFinalize();
}

void AudioLibDialogFrame(IZOLVServiceOptionsDialog* registry, bool add) {
    auto frame = AudioLibExport<TZOLVAudioLibDialogFrame>("AudioLibDialogFrame");
    if (!frame) return;
    try {
        frame(registry, add ? -1 : 0);
    } catch (...) {
        // The engine's page is its own business; the dialog goes on without it.
    }
}

void AudioLibFinalize() {
    // Comes first, so that the file manager lets go of the engine's object while its code is still
    // loaded. It also runs when there is no engine.
    AudioLibSetStatistics(nullptr);
    if (!gAudioLibEngine) return;
    if (auto close = AudioLibExport<TZOLVAudioLibCloseSession>("AudioLibCloseSession")) {
        try {
            close();
        } catch (...) {
        }
    }
    rtl::FinalizeModule(ZOLVAudioLibraryEngineModule);
    HMODULE module = gAudioLibEngine;
    // Cleared before the unload, so the global never holds a freed handle.
    gAudioLibEngine = nullptr;
    FreeLibrary(module);
}
