// The dialogs built in code lay out inside their client area: a client size set before the
// window exists must not lose the frame's share (the buttons at the bottom were cut off).

#include "shared/dialogs/ZOLVAbout.h"
#include "shared/dialogs/ZOLVConfirmDialog.h"
#include "shared/dialogs/ZOLVErrorDialogForm.h"
#include "shared/dialogs/ZOLVSendToDialog.h"

#include "platform/win/WindowBackend.h"
#include "shared/dialogs/tests/DialogLayoutSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dialoglayouttest {

TEST(DialogLayout, EveryControlLiesInsideTheClientArea) {
    auto headless = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(headless);
    const std::function<TCustomForm*()> makers[] = {
        [] { return rtl::New<TZOLVConfirmDialogForm>(static_cast<TComponent*>(nullptr)); },
        [] { return rtl::New<TZOLVErrorDialogForm>(static_cast<TComponent*>(nullptr)); },
        [] { return rtl::New<TZOLVAboutForm>(static_cast<TComponent*>(nullptr)); },
        [] { return rtl::New<TZOLVSendToDialogForm>(HWND(nullptr)); },
    };
    for (const auto& make : makers) {
        std::unique_ptr<TCustomForm> form(make());
        form->HandleNeeded();
        dialoglayout::ExpectInside(form.get(), form.get());
    }
    Application->ProcessMessages();
    win::SetWindowBackend(previous);
}

} // namespace dialoglayouttest
