// One real run of the option editors on a private Xvfb: real clicks open a combo box's popup
// and pick a row from it, and step a spin edit with its plus button; real typing goes into the
// spin edit and is rewritten within its limit.

#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/VUX.Editors.Spin.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <string>

namespace optioneditorsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 120, kTop = 90;

void ClickAt(TControl* c, int x, int y) {
    const TPoint p = c->ClientToScreen(TPoint{x, y});
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y), "click", "1"}), 0);
}

TEST(OptionEditorsOnXServer, ClicksOpenAndPickFromAComboAndStepAndTypeIntoASpinEdit) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = [] {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    };
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, 320, 200);
    auto* combo = rtl::New<TVUXComboBox>(static_cast<TComponent*>(form.get()));
    combo->SetParent(form.get());
    combo->SetBounds(10, 10, 200, 22);
    combo->SetMode(cbmList);
    for (const char16_t* item : {u"Low", u"Medium", u"High"})
        combo->AddItem(item);
    auto* spin = rtl::New<TVUXSpinEdit>(static_cast<TComponent*>(form.get()));
    spin->SetParent(form.get());
    spin->SetBounds(10, 60, 140, 22);
    spin->OptionsValue()->SetMaxValue(500);
    spin->OptionsValue()->SetIncCount(10);
    form->Show();
    pump();
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, pump));

    // The button opens the popup; a click on its second row picks it and closes it.
    const TRect b = combo->DropDownButton()->Bounds;
    ClickAt(combo, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
    ASSERT_TRUE(XServer::WaitUntil([&] { return combo->DroppedDown() && combo->PopupList()->Showing(); },
                                   15000, pump));
    TVUXComboBoxList* list = combo->PopupList();
    ClickAt(list, 20, 2 + list->RowHeight + list->RowHeight / 2);
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return combo->ItemIndex() == 1 && !combo->DroppedDown(); }, 15000, pump));
    EXPECT_EQ(combo->Text(), u"Medium");

    // The plus button steps once per click.
    const TRect plus = spin->PlusButton()->Bounds;
    ClickAt(spin, (plus.Left + plus.Right) / 2, (plus.Top + plus.Bottom) / 2);
    ASSERT_TRUE(XServer::WaitUntil([&] { return spin->Value().AsInteger() == 10; }, 15000, pump));
    // Typed text past the limit: held at 500, the text rewritten after the pause.
    ASSERT_TRUE(XServer::WaitUntil([&] { return spin->IsEditorFocused(); }, 15000, pump));
    ASSERT_EQ(RunTool({"xdotool", "key", "ctrl+a"}), 0);
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "30", "9x99"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return spin->Value().AsInteger() == 500; }, 15000, pump));
    ASSERT_TRUE(XServer::WaitUntil([&] { return spin->Text() == u"500"; }, 15000, pump));
    form.reset();
}

} // namespace optioneditorsxtest
