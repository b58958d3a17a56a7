// The macro legend and the template presets dialog headless: the legend's items come from the
// language's "Templates" section and the chosen macro reaches its receiver (an edit, a memo) or a
// plug-in's sink; the presets dialog, run modally by scripted steps, adds, renames and deletes
// presets that its caller keeps in the configuration, and Cancel changes none.

#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/core/ZOLVFileInfoPresetsEditor.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/tests/OptionsPageFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace legendtest {
using namespace optionspagetest;

class TMacroSink : public TInterfacedObject, public IZOLVActionEvent {
    ZOLV_CLASS(TMacroSink, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVActionEvent)
public:
    void OnExecute(IUnknown* sender) noexcept override {
        ComPtr<IZOLVString> text;
        if (Supports(sender, text)) chosen.push_back(TZOLVStringHelper::GetData(text.Get()));
    }
    std::vector<UnicodeString> chosen;
};

// Runs each step once per idle turn of the dialog's modal loop, until a step ends it.
struct TIdleScript {
    std::vector<std::function<void(TZOLVFileInfoPresetsEditDialog*)>> steps;
    std::size_t next = 0;
    void Idle(TObject*, bool& done) {
        // Never waits: the headless back end has no input to wake it.
        done = false;
        TZOLVFileInfoPresetsEditDialog* dialog = nullptr;
        for (Integer i = 0; i < Screen->CustomFormCount() && !dialog; ++i)
            dialog = dynamic_cast<TZOLVFileInfoPresetsEditDialog*>(Screen->CustomForms(i));
        if (dialog && dialog->Showing() && next < steps.size()) steps[next++](dialog);
    }
};

class LegendAndPresets : public OptionsPageFixture {
protected:
    void SetUp() override {
        OptionsPageFixture::SetUp();
        LangFile()->LoadFromString(u"[Templates]\r\n%A=&Album\r\n%R=Artist\r\n%%=Per&cent\r\n");
    }
    void TearDown() override {
        LangFile()->Clear();
        OptionsPageFixture::TearDown();
    }
    bool Run(TStrings* presets, std::vector<std::function<void(TZOLVFileInfoPresetsEditDialog*)>> steps) {
        TIdleScript script{std::move(steps)};
        const TIdleEvent previous = Application->OnIdle;
        Application->OnIdle = TIdleEvent(&script, &TIdleScript::Idle);
        const bool accepted = TZOLVFileInfoPresetsEditDialog::Execute(presets, nullptr);
        Application->OnIdle = previous;
        EXPECT_EQ(script.next, script.steps.size());
        return accepted;
    }
};

} // namespace legendtest

ZOLV_CLASS_IMPL(legendtest::TMacroSink)

namespace legendtest {

TEST_F(LegendAndPresets, TheLegendPutsTheChosenMacroIntoItsReceiverOrItsSink) {
    TZOLVFileInfoFormatterLegend* legend = FileInfoFormatterLegend();
    legend->PopulateMenu();
    ASSERT_EQ(legend->Items()->Count(), 3);
    EXPECT_EQ(legend->Items()->Items(0)->Caption(), u"&Album");
    EXPECT_EQ(legend->Items()->Items(0)->Hint(), u"%A");

    std::unique_ptr<BareRoot> root = std::make_unique<BareRoot>();
    root->SetBounds(0, 0, 300, 200);
    auto* edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(root.get()));
    edit->SetParent(root.get());
    edit->SetText(u"ab");
    edit->SetSelection(WideMakeSelection(1, 0));
    legend->SetReceiver(edit);
    legend->DoSelect(legend->Items()->Items(0));
    EXPECT_EQ(edit->Text(), u"a%Ab") << "inserted at the caret";
    edit->SetSelection(WideMakeSelection(0, 1));
    legend->DoSelect(legend->Items()->Items(2));
    EXPECT_EQ(edit->Text(), u"%%%Ab") << "the selection replaced";

    // A plug-in's sink gets the macro as a string.
    ComPtr<TMacroSink> sink = rtl::New<TMacroSink>();
    legend->SetReceiver(nullptr);
    legend->SetSink(sink.Get());
    legend->DoSelect(legend->Items()->Items(1));
    legend->SetSink(nullptr);
    EXPECT_EQ(sink->chosen, std::vector<UnicodeString>{u"%R"});

    // A receiver that goes is forgotten.
    legend->SetReceiver(edit);
    root.reset();
    EXPECT_EQ(legend->Receiver(), nullptr);
}

TEST_F(LegendAndPresets, ThePresetsDialogAddsRenamesAndDeletesPresetsKeptInTheConfiguration) {
    // The caller keeps its presets as numbered keys.
    for (auto [key, value] : {std::pair{u"0", u"%R - %T"}, {u"1", u"%tn. %T"}, {u"2", u"%tn. %R - %T"}})
        GlobalConfig()->WriteString(u"Presets", key, value);
    auto load = [] {
        auto list = std::make_unique<TStringList>();
        for (Integer i = 0; GlobalConfig()->ExistsKey(u"Presets", IntToStr(i)); ++i)
            list->Add(GlobalConfig()->ReadString(u"Presets", IntToStr(i), UnicodeString()));
        return list;
    };
    auto save = [](TStrings* list) {
        GlobalConfig()->DeleteSection(u"Presets");
        for (Integer i = 0; i < list->Count(); ++i)
            GlobalConfig()->WriteString(u"Presets", IntToStr(i), list->Strings(i));
    };

    std::unique_ptr<TStringList> presets = load();
    Integer width = 0;
    ASSERT_TRUE(Run(presets.get(), {[&](TZOLVFileInfoPresetsEditDialog* d) {
                        EXPECT_EQ(d->Caption(), u"Template presets");
                        EXPECT_EQ(d->ClientWidth(), 417);
                        EXPECT_EQ(d->ClientHeight(), 262);
                        TStrings* lines = d->mePresets->GetLines();
                        ASSERT_EQ(lines->Count(), 3);
                        lines->Put(0, u"%A - %T"); // renamed
                        lines->Delete(1);          // deleted
                        lines->Add(u"%Y");         // added
                        d->SetClientWidth(500);
                        width = d->ClientWidth();
                        d->btnOk->Click();
                    }}));
    save(presets.get());
    EXPECT_EQ(GlobalConfig()->ReadString(u"Presets", u"0", u""), u"%A - %T");
    EXPECT_EQ(GlobalConfig()->ReadString(u"Presets", u"1", u""), u"%tn. %R - %T");
    EXPECT_EQ(GlobalConfig()->ReadString(u"Presets", u"2", u""), u"%Y");
    EXPECT_FALSE(GlobalConfig()->ExistsKey(u"Presets", u"3"));

    // Cancelled: nothing changes; the dialog came back at its last size.
    presets = load();
    EXPECT_FALSE(Run(presets.get(), {[&](TZOLVFileInfoPresetsEditDialog* d) {
                         EXPECT_EQ(d->ClientWidth(), width);
                         d->mePresets->GetLines()->Clear();
                         d->btnCancel->Click();
                     }}));
    EXPECT_EQ(presets->Count(), 3);
    EXPECT_EQ(presets->Strings(2), u"%Y");
}

} // namespace legendtest
