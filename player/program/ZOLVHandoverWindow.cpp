/*
 * Takes command texts from other processes and runs them later on the same thread. WM_COPYDATA
 * only queues the text, posts kRunText and answers 1; each kRunText then takes one text from the
 * front, so texts run in arrival order.
 */
#include "player/program/ZOLVHandoverWindow.h"

#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "player/program/ZOLVCmdLineProcessor.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Instance.h"

namespace {
// Posted to itself: the next text taken runs.
constexpr UINT kRunText = WM_USER + 7;
} // namespace

TZOLVHandoverWindow::TZOLVHandoverWindow() {
    handle_ = WndCreate(
        [this](TMessage& m) {
            if (m.Msg == WM_COPYDATA) {
                // Another identifier gives an empty text, which the processor ignores.
                texts_.push_back(SendDataGetData(m));
                PostMessageW(handle_, kRunText, 0, 0);
                m.Result = 1;
                return;
            }
            if (m.Msg == kRunText && !texts_.empty()) {
                // The text leaves the queue before it runs, because a command that opens a dialog
                // pumps messages and can re-enter this handler.
                const UnicodeString text = std::move(texts_.front());
                texts_.pop_front();
                CommandProcessor()->ProcessCommandLine(text);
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
