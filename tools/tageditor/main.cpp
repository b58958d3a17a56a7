// ZOLV3ate, the tag editor.

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinUser.h"
#include "platform/x11/X11Backend.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Instance.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.Plugins.h"
#include "tools/tageditor/zATEMain.h"

#include <cstdio>
#include <cstring>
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
} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ZOLV3ate %d.%02d.%d\n", ZOLVVersionID / 1000, ZOLVVersionID % 1000 / 10,
                    ZOLVVersionBuild);
        return 0;
    }
    rtl::InitializeModule("ZOLV.Runtime");
    rtl::InitializeModule("ZOLV.Shared");
    int code = 0;
    const UnicodeString params = Parameters(argc, argv);
    if (!x11::InstallBackendFromEnvironment()) {
        std::fprintf(stderr, "ZOLV3ate: no X display\n");
        code = 1;
    } else if (!TZOLVCoreInstance::SendParamsToWindow(ZOLVATEWindowClass)) {
        TZOLVCore::Core()->Initialize();
        // The decoding library's add-ons (the analyser decodes with them) and the other plug-ins.
        PluginManager()->ConfigLoad(GlobalConfig());
        Application->Initialize();
        Application->SetMainFormOnTaskBar(true);
        Application->SetTitle(u"ZOLV3ate");
        auto* form = rtl::New<TZOLVATEForm>();
        Application->SetMainForm(form);
        form->ConfigLoad(GlobalConfig());
        win::PublishWindow(form->Handle());
        form->Show();
        // The start-up's own command line takes the same way as a second start's.
        SendDataToHandle(form->Handle(), params);
        Application->Run();
        form->ConfigSave(GlobalConfig());
        PluginManager()->ConfigSave(GlobalConfig());
        GlobalConfig()->UpdateFile();
        rtl::Free(form);
    }
    rtl::FinalizeModule("ZOLV.Shared");
    rtl::FinalizeModule("ZOLV.Runtime");
    return code;
}
