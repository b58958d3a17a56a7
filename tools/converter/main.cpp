// ZOLV3ac, the audio converter.

#include "platform/dbus/StatusNotifier.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLVOptionFrameLang.h"
#include "shared/core/ZOLVOptionFramePlugins.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/dialogs/ZOLVAbout.h"
#include "tools/CompanionProgram.h"
#include "tools/converter/ZOLVConverterMain.h"
#include "tools/converter/ZOLVOptionFrameConversion.h"

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
// System libraries keep these for the life of the process (as the test programs note).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:libfontconfig.so\n"
           "leak:vorbis_encode_setup_init\n";
}
#endif

namespace {
// The parameters one a line, names of existing files made absolute: the running window that may
// take them has a current folder of its own.
UnicodeString Parameters(int argc, char** argv) {
    UnicodeString text;
    std::error_code ec;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.empty() && arg[0] != '-' && arg[0] != '/' && std::filesystem::exists(arg, ec))
            arg = std::filesystem::absolute(arg, ec).string();
        if (!text.empty()) text += u"\r\n";
        text += rtl::Utf8ToUtf16(arg);
    }
    return text;
}

// The options dialog's pages in the order of its menu, its About button, and the taskbar entry's
// progress (the desktop's launcher entry, when there is a session bus).
void PrepareProgram(bool start) {
    if (!start) return;
    TZOLVOptionsDialogFrames* frames = OptionsFrames();
    ZOLVRegisterOptionsFrameConvertor(frames);
    ZOLVRegisterOptionsFramePlugins(frames, false);
    ZOLVRegisterOptionsFrameLang(frames, false);
    SetAboutDialogExecuteProc(ShowAboutDialog);
    desktopbus::InstallTrayServices("ZOLV3ac", "ZOLV3ac");
}
} // namespace

int main(int argc, char** argv) {
    const int code = zolvtools::RunCompanionProgram<TZOLVConverterMainForm>(
        "ZOLV3ac", ZOLVConverterWindowClass, argc, argv, Parameters(argc, argv), PrepareProgram);
    desktopbus::RemoveTrayServices();
    return code;
}
