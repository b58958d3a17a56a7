// ZOLV3, the player program.

#include "platform/rtl/ModuleInit.h"
#include "player/program/ZOLVMainFormSeam.h"
#include "player/program/ZOLVProgram.h"

#ifdef ZOLV_HAVE_MAINFORM
// The skinned main form's library.
TForm* ZOLVCreateMainForm();
#endif

int main() {
    // Before any thread exists, so that every thread inherits the blocked signals.
    ZOLVShutdownSignalsInstall();
#ifdef ZOLV_HAVE_MAINFORM
    ZOLVSetMainFormFactory(&ZOLVCreateMainForm);
#endif
    rtl::InitializeModule("ZOLV.Runtime");
    rtl::InitializeModule("ZOLV.Shared");
    rtl::InitializeModule("ZOLV3");
    const int code = ZOLVProgramRun();
    rtl::FinalizeModule("ZOLV3");
    rtl::FinalizeModule("ZOLV.Shared");
    rtl::FinalizeModule("ZOLV.Runtime");
    return code;
}
