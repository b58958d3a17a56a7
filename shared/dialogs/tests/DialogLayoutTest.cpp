// The dialogs built in code lay out inside their client area: a client size set before the
// window exists must not lose the frame's share (the buttons at the bottom were cut off).

#include "shared/dialogs/ZOLVAbout.h"
#include "shared/dialogs/ZOLVConfirmDialog.h"
#include "shared/dialogs/ZOLVErrorDialogForm.h"
#include "shared/dialogs/ZOLVSendToDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dialoglayouttest {

// Every visible control of the form, at any depth, inside the form's client rectangle.
void ExpectInside(TWinControl* parent, const TRect& client, TCustomForm* form) {
    for (Integer i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible()) continue;
        const TPoint tl = form->ScreenToClient(c->ClientToScreen(TPoint(0, 0)));
        const TRect r(tl.X, tl.Y, tl.X + c->Width(), tl.Y + c->Height());
        EXPECT_TRUE(r.Left >= client.Left && r.Top >= client.Top && r.Right <= client.Right &&
                    r.Bottom <= client.Bottom)
            << rtl::Utf16ToUtf8(form->Name()) << "." << rtl::Utf16ToUtf8(c->Name()) << " at " << r.Left << ","
            << r.Top << "-" << r.Right << "," << r.Bottom << " outside " << client.Right << "x"
            << client.Bottom;
        if (auto* w = dynamic_cast<TWinControl*>(c)) ExpectInside(w, client, form);
    }
}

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
        ExpectInside(form.get(), form->ClientRect(), form.get());
    }
    Application->ProcessMessages();
    win::SetWindowBackend(previous);
}

} // namespace dialoglayouttest
