// ZOLV3ate, the tag editor.

#include "platform/dbus/StatusNotifier.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLVAudioLibraryAPI.h"
#include "tools/CompanionProgram.h"
#include "tools/tageditor/zATEMain.h"

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
// System libraries keep these for the life of the process (as the test programs note).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:libfontconfig.so\n";
}
#endif

namespace {
// The parameters one a line; relative names of existing files and folders (also a "-path=" or
// "-list=" value) made absolute: the running window that may take them has a folder of its own.
UnicodeString Parameters(int argc, char** argv) {
    UnicodeString text;
    std::error_code ec;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string prefix;
        if (const auto eq = arg.find('=');
            (arg.rfind("-path=", 0) == 0 || arg.rfind("-list=", 0) == 0) && eq != std::string::npos) {
            prefix = arg.substr(0, eq + 1);
            arg = arg.substr(eq + 1);
        }
        if (!arg.empty() && (prefix.size() || arg[0] != '-') && std::filesystem::exists(arg, ec))
            arg = std::filesystem::absolute(arg, ec).string();
        if (!text.empty()) text += u"\r\n";
        text += rtl::Utf8ToUtf16(prefix + arg);
    }
    return text;
}
// The running instance's option pages, the audio library engine (the rating marks and play
// statistics of the edited files) and the desktop's launcher entry, which shows the window's
// progress (when a session bus is there).
void Prepare(bool start) {
    if (start) {
        ATERegisterOptionPages();
        AudioLibInitialize(ConfigGetPath(ZOLV_PATH_AUDIOLIBRARY));
        desktopbus::InstallTrayServices("ZOLV3ate", "ZOLV3ate");
    } else {
        desktopbus::RemoveTrayServices();
        AudioLibFinalize();
    }
}
} // namespace

int main(int argc, char** argv) {
    return zolvtools::RunCompanionProgram<TZOLVATEForm>("ZOLV3ate", ZOLVATEWindowClass, argc, argv,
                                                        Parameters(argc, argv), &Prepare);
}
