/*
 * Opens the audio library session for a folder and gives its statistics interface to the file
 * manager; closing undoes the steps in reverse order.
 */
#include "tools/library/ZOLV.AudioLib.h"

#include "platform/rtl/ModuleInit.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVAudioLibraryAPI.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

bool AudioLibOpen(const UnicodeString& folder, UnicodeString& error) {
    // The engine's units are the browser's as well: it is linked, not loaded.
    rtl::InitializeModule(ZOLVAudioLibraryEngineModule);
    ComPtr<IUnknown> session;
    ComPtr<IZOLVFileStatisticsLibrary> statistics;
    if (AudioLibOpenSession(folder.c_str(), session.Out()) == 0 || !Supports(session, statistics)) {
        error = AudioLibLastError();
        return false;
    }
    error.clear();
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) manager->SetStatisticsLibrary(statistics);
    return true;
}

void AudioLibClose() {
    // The file manager must let go of the statistics before the session they came from is closed
    // and the engine module is finalized.
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) manager->SetStatisticsLibrary(nullptr);
    AudioLibCloseSession();
    rtl::FinalizeModule(ZOLVAudioLibraryEngineModule);
}
