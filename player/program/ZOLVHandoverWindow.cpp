#include "player/program/ZOLVHandoverWindow.h"

#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "player/program/ZOLVCmdLineProcessor.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Instance.h"

TZOLVHandoverWindow::TZOLVHandoverWindow() {
    handle_ = WndCreate(
        [this](TMessage& m) {
            if (m.Msg == WM_COPYDATA) {
                // Another identifier gives an empty text, which the processor ignores.
                CommandProcessor()->ProcessCommandLine(SendDataGetData(m));
                m.Result = 1;
                return;
            }
            WndDefaultProc(handle_, m);
        },
        TZOLVCoreInstance::kPlayerWindowClass, TZOLVCoreInstance::kPlayerWindowTitle);
    if (handle_) win::PublishWindow(handle_);
}

TZOLVHandoverWindow::~TZOLVHandoverWindow() {
    if (handle_) WndFree(handle_);
}
