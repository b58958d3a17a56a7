#pragma once
// The loader of the audio library engine: the library "ZOLV3lib.so" in the program folder. When
// it loads and opens a session on the data folder, the file manager gets the engine's
// statistics (rating marks and play statistics of files) and the options dialog may get the
// engine's settings page. Without the engine (missing, a missing export, a failed session) all
// of this is simply absent: marks read 0, statistics report nothing, and no message is shown.
//
// The engine is a library of the system built on the two runtime packages; loading it runs its
// units' initialization (module "ZOLV3lib"), unloading their finalization.
//
// Threading story: main thread only (form construction and destruction).

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Types.h"

#include <cstdint>

struct IZOLVServiceOptionsDialog;

// The engine's exports. A Boolean is 32 bits with true as -1.
// "AudioLibOpenSession": non-zero when the session is open; statistics then offers
// IZOLVFileStatisticsLibrary (the caller releases it).
using TZOLVAudioLibOpenSession = int32_t (*)(const WideChar* dataFolder, IUnknown** statistics);
// "AudioLibDialogFrame": true registers the engine's settings page with the registry, false
// removes it.
using TZOLVAudioLibDialogFrame = void (*)(IZOLVServiceOptionsDialog* registry, int32_t enable);
// "AudioLibCloseSession".
using TZOLVAudioLibCloseSession = void (*)();

constexpr const char16_t* ZOLVAudioLibraryEngineFileName = u"ZOLV3lib.so";
constexpr const char* ZOLVAudioLibraryEngineModule = "ZOLV3lib";

// Loads the engine from the program folder and opens its session on the folder; the statistics
// go to the file manager. A missing export or a failed session unloads it again at once.
void AudioLibInitialize(const UnicodeString& dataFolder);
// The engine's page added (true) to or removed (false) from the registry; nothing without an
// engine or its export.
void AudioLibDialogFrame(IZOLVServiceOptionsDialog* registry, bool add);
// Clears the file manager's statistics; closes the session, finalizes and unloads the engine.
void AudioLibFinalize();
// Whether the engine is loaded.
bool AudioLibLoaded();
