// What the companion programs' main functions share: --version, one window per user (a second
// start hands its command line to the running window), the core and plug-ins, the settings.
#pragma once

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

#include <cstdio>
#include <cstring>

namespace zolvtools {

// `params` holds the command line one parameter a line, as the running window takes it.
// `prepare`, when given, is called with true once this process is the running instance (the
// core and plug-ins ready, its window not made yet) and with false once the window is gone.
template <class TForm>
int RunCompanionProgram(const char* name, const char16_t* windowClass, int argc, char** argv,
                        const UnicodeString& params, void (*prepare)(bool start) = nullptr) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %d.%02d.%d\n", name, ZOLVVersionID / 1000, ZOLVVersionID % 1000 / 10,
                    ZOLVVersionBuild);
        return 0;
    }
    rtl::InitializeModule("ZOLV.Runtime");
    rtl::InitializeModule("ZOLV.Shared");
    int code = 0;
    if (!x11::InstallBackendFromEnvironment()) {
        std::fprintf(stderr, "%s: no X display\n", name);
        code = 1;
    } else if (!TZOLVCoreInstance::SendParamsToWindow(windowClass)) {
        TZOLVCore::Core()->Initialize();
        // The decoding library's add-ons and the other plug-ins.
        PluginManager()->ConfigLoad(GlobalConfig());
        if (prepare) prepare(true);
        Application->Initialize();
        Application->SetMainFormOnTaskBar(true);
        Application->SetTitle(rtl::Utf8ToUtf16(name));
        auto* form = rtl::New<TForm>();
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
        if (prepare) prepare(false);
    }
    rtl::FinalizeModule("ZOLV.Shared");
    rtl::FinalizeModule("ZOLV.Runtime");
    return code;
}

} // namespace zolvtools
