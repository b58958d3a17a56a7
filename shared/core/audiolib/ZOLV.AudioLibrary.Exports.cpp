// The engine's exports, as the loader of the shared library calls them (ZOLVAudioLibraryAPI.h).

#include "platform/rtl/ModuleInit.h"
#include "shared/core/ZOLVAudioLibraryAPI.h"
#include "shared/core/ZOLVOptionsDialogClasses.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.Options.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

#define ZOLV_AUDIOLIB_EXPORT extern "C" ZOLV_AUDIOLIB_API

namespace {

// The one session held open here, kept by reference until CloseOpenSession; the caller of
// AudioLibOpenSession gets a reference of its own.
ComPtr<TZOLVAudioLibrarySession> gOpenSession;
// The registry the page went to, and the page.
ComPtr<IZOLVServiceAttrExtendable> gPageRegistry;
ComPtr<IZOLVOptionsDialogFrame> gPage;

// Both globals are moved to locals before the registry is called, so a second call finds no page
// and does nothing.
void RemovePage() {
    ComPtr<IZOLVServiceAttrExtendable> registry = std::move(gPageRegistry);
    ComPtr<IZOLVOptionsDialogFrame> page = std::move(gPage);
    if (registry && page) registry->UnregisterExtension(page.Get());
}

// The page goes first because it shows the session's library; after that the session unhooks
// itself and gives up its database.
void CloseOpenSession() {
    RemovePage();
    if (ComPtr<TZOLVAudioLibrarySession> session = std::move(gOpenSession)) session->Close();
}

} // namespace

// Returns 1 and a counted reference the caller has to release, or 0 with a null result. An earlier
// session is closed first, even when the new one then fails to open.
ZOLV_AUDIOLIB_EXPORT int32_t AudioLibOpenSession(const WideChar* dataFolder, IUnknown** statistics) {
    if (!statistics) return 0;
    *statistics = nullptr;
    try {
        CloseOpenSession();
        ComPtr<TZOLVAudioLibrarySession> session(
            rtl::New<TZOLVAudioLibrarySession>(dataFolder ? UnicodeString(dataFolder) : UnicodeString()));
        // A session without a library failed in its constructor and has hooked nothing yet, so
        // dropping it is enough.
        if (!session->Library()) return 0;
        session->Open();
        gOpenSession = session;
        *statistics = static_cast<IZOLVFileStatisticsLibrary*>(session.Get());
        (*statistics)->AddRef();
        return 1;
    } catch (...) {
        return 0;
    }
}

ZOLV_AUDIOLIB_EXPORT void AudioLibDialogFrame(IZOLVServiceOptionsDialog* registry, int32_t enable) {
    try {
        if (enable == 0) {
            RemovePage();
            return;
        }
        if (gPage || !registry) return;
        ComPtr<IZOLVServiceAttrExtendable> extendable;
        if (!Supports(registry, extendable)) return;
        ComPtr<IZOLVOptionsDialogFrame> page(static_cast<IZOLVOptionsDialogFrame*>(
            rtl::New<TZOLVOptionsDialogFrame>(OptionsFrameClass<TZOLVAudioLibraryOptionsFrame>(), false)));
        if (FAILED(extendable->RegisterExtension(page.Get()))) return;
        // Kept only after the registration succeeded, so RemovePage never unregisters a page the
        // registry refused.
        gPageRegistry = extendable;
        gPage = page;
    } catch (...) {
    }
}

ZOLV_AUDIOLIB_EXPORT void AudioLibCloseSession() {
    try {
        CloseOpenSession();
    } catch (...) {
    }
}

// Nothing of a session may outlive the library's code.
RTL_REGISTER_UNIT("ZOLV3lib", 100, "ZOLV.AudioLibrary", nullptr, [] { CloseOpenSession(); });
