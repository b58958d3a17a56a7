// The auto-tag template dialog headless, run modally through the responder: the built-in
// templates of an empty list, a new template stored as the list's last line (a listed one not
// twice), Enter from the template box, cancelling that changes nothing, and a text that matches
// no item kept as it is.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.AutoTagDialog.h"

#include "platform/win/WinInput.h"
#include "runtime/audioinfo/QEK.Editor.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/dialogs/ZOLVMacrosMenu.h"

#include <gtest/gtest.h>

#include <optional>

namespace autotagdialogtest {

class AutoTagDialog : public HeadlessRootTest<BareRoot> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        previous_ = SetAutoTagConfigSource([this] { return &ini_; });
    }
    void TearDown() override {
        vcl::SetModalResponder(nullptr);
        SetAutoTagConfigSource(previous_);
        HeadlessRootTest::TearDown();
    }
    // The dialog on the template and option with `act` done inside its modal loop.
    bool Run(UnicodeString& templ, bool& onlyEmpty, const std::function<void(TZOLVAutoTagForm*)>& act) {
        vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<TZOLVAutoTagForm*>(r.form);
            if (!form) return std::nullopt;
            act(form);
            return std::nullopt;
        });
        return AutoTagDialogExecute(nullptr, templ, onlyEmpty);
    }

    TVUXIniFile ini_;
    TZOLVAutoTagConfigSource previous_;
};

TEST_F(AutoTagDialog, AnEmptyListOffersTheBuiltInTemplates) {
    UnicodeString templ = u"%title%";
    bool onlyEmpty = true;
    std::vector<UnicodeString> items;
    Integer selected = -2;
    bool option = false;
    EXPECT_FALSE(Run(templ, onlyEmpty, [&](TZOLVAutoTagForm* f) {
        for (Integer i = 0; i < f->cbTemplates->Items()->GetCount(); ++i)
            items.push_back(f->cbTemplates->Items()->Strings(i));
        selected = f->cbTemplates->ItemIndex();
        option = f->CB1->GetChecked();
        EXPECT_EQ(f->cbTemplates->Text(), u"%title%");
        f->SetModalResult(mrCancel);
    }));
    EXPECT_EQ(items, (std::vector<UnicodeString>{u"%track%. %title%", u"%Artist%-%Title%"}));
    EXPECT_EQ(selected, -1); // the text matches no item: it stays, no item chosen
    EXPECT_TRUE(option);
    // Cancelled: nothing changed, nothing stored.
    EXPECT_EQ(templ, u"%title%");
    EXPECT_TRUE(onlyEmpty);
    EXPECT_FALSE(ini_.ExistsSection(u"AutoTagTemplates"));
}

TEST_F(AutoTagDialog, ANewTemplateIsStoredLastAndAListedOneNotTwice) {
    ini_.SetSectionData(u"AutoTagTemplates", u"%artist% - %title%\r\n%track% %title%");
    UnicodeString templ;
    bool onlyEmpty = false;
    EXPECT_TRUE(Run(templ, onlyEmpty, [&](TZOLVAutoTagForm* f) {
        EXPECT_EQ(f->cbTemplates->Items()->GetCount(), 2);
        f->cbTemplates->SetText(u"%album%\\%track%. %title%");
        f->CB1->SetChecked(true);
        // Enter, wherever the focus is.
        f->cbTemplates->SetFocus();
        backend_->InjectKey(VK_RETURN, true);
        backend_->InjectKey(VK_RETURN, false);
    }));
    EXPECT_EQ(templ, u"%album%\\%track%. %title%");
    EXPECT_TRUE(onlyEmpty);
    EXPECT_EQ(ini_.GetSectionData(u"AutoTagTemplates"),
              u"%artist% - %title%\r\n%track% %title%\r\n%album%\\%track%. %title%\r\n");

    // A listed template picked again adds nothing.
    templ = u"%track% %title%";
    EXPECT_TRUE(Run(templ, onlyEmpty, [&](TZOLVAutoTagForm* f) {
        EXPECT_EQ(f->cbTemplates->ItemIndex(), 1);
        f->bOk->Click();
    }));
    EXPECT_EQ(ini_.GetSectionData(u"AutoTagTemplates"),
              u"%artist% - %title%\r\n%track% %title%\r\n%album%\\%track%. %title%\r\n");
}

TEST_F(AutoTagDialog, TheObjectTakesTemplateAndOptionOnOkAndMacrosGoIntoTheText) {
    TQEKAutoTag autoTag;
    autoTag.Template = u"%track%. %title%";
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* f = dynamic_cast<TZOLVAutoTagForm*>(r.form);
        if (!f) return std::nullopt;
        f->cbTemplates->SetText(u"");
        f->pmTemplates->Choose(0); // "%artist%"
        f->cbTemplates->SetSelection(WideMakeSelection(8, 0));
        f->pmTemplates->Choose(3); // "%title%"
        f->CB1->SetChecked(true);
        return Integer(mrOk);
    });
    EXPECT_TRUE(AutoTagDialogExecute(nullptr, &autoTag));
    EXPECT_EQ(autoTag.Template, u"%artist%%title%");
    EXPECT_TRUE(autoTag.Mask->OnlyEmpty);
}

} // namespace autotagdialogtest
