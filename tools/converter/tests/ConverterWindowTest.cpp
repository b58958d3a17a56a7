// The converter's window headless: files from a command line become checked rows, a later one
// with only "OutPath" sets and enables the folder box, a run ends with its rows done and
// unchecked (so a second Start does nothing), a failed file ends in the error state with its
// report in one error dialog at the end, closing while converting asks first, and the settings
// (histories of at most five) come back after a save.

#include "tools/converter/ZOLVConverterMain.h"
#include "tools/converter/tests/ConverterTestSupport.h"

#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/dialogs/ZOLVErrorDialog.h"

using namespace convtest;
namespace zt = zolv::testing;

namespace {

class ConverterWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        EnsureEngine();
        dir = zt::MakeTempDir("window");
        previous = TZOLVErrorDialog::SetDisplayProc(
            [this](const UnicodeString&, const UnicodeString& report) { shown.push_back(S(report)); });
        form.reset(rtl::New<TZOLVConverterMainForm>());
        // The form's list of encoders follows the registration order.
        form->cbEncoder->SetItemIndex(form->cbEncoder->IndexOf(u"FLAC"));
    }
    void TearDown() override {
        form.reset();
        TZOLVErrorDialog::SetDisplayProc(previous);
    }
    bool RunUntilIdle() {
        return pumptest::PumpUntil([&] { return !form->Manager()->Active(); }, kBoundMs);
    }
    std::vector<std::string> States() const {
        std::vector<std::string> out;
        for (Integer i = 0; i < form->RowCount(); ++i)
            out.push_back(S(form->StatusText(i)));
        return out;
    }
    fs::path dir;
    std::unique_ptr<TZOLVConverterMainForm> form;
    std::vector<std::string> shown;
    TZOLVErrorDialog::TDisplayProc previous;
};

TEST_F(ConverterWindow, CommandLineRowsRunToDoneAndAFailureIsReportedOnce) {
    const fs::path a = MakeSource(dir / "in" / "a.flac", 44100, 2, 0.5, {"-c:a", "flac"});
    const fs::path b = MakeSource(dir / "in" / "b.wav", 48000, 1, 0.5, {"-c:a", "pcm_s16le"});
    const fs::path bad = dir / "in" / "c.flac";
    zt::WriteFileBytes(bad, std::string(2048, 'x'));
    form->ProcessCommandLine(U(a) + u"\r\n" + U(b) + u"\r\n" + U(bad) + u"\r\n" + U(dir / "missing.flac"));
    ASSERT_EQ(form->RowCount(), 3);
    EXPECT_TRUE(form->btnStart->Enabled());

    const fs::path out = dir / "out";
    form->ProcessCommandLine(u"-OutPath=" + U(out));
    EXPECT_EQ(form->RowCount(), 3);
    EXPECT_TRUE(form->cbUseTargetFolder->GetChecked());
    EXPECT_EQ(S(form->cbTargetFolder->Text()), out.string());
    EXPECT_TRUE(form->cbTargetFolder->Enabled());

    form->StartConversion();
    EXPECT_TRUE(form->Manager()->Active());
    EXPECT_FALSE(form->btnStart->Visible());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Done", "Error"}));
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"a.flac", "b.flac"}));
    // The converted rows are unchecked; the failed one stays for another try.
    EXPECT_FALSE(form->lvTable->Items()->GetItem(0)->Checked());
    EXPECT_TRUE(form->lvTable->Items()->GetItem(2)->Checked());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("c.flac"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(std::string(20, '-')), std::string::npos);

    // Only the failed row is queued again.
    form->StartConversion();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(States(), (std::vector<std::string>{"", "", "Error"}));
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(ConverterWindow, ClosingWhileConvertingAsksAndOkStopsWithoutAPartialFile) {
    const fs::path source = MakeSource(dir / "long.wav", 44100, 2, 60.0, {"-c:a", "pcm_s16le"});
    form->ProcessCommandLine(u"-OutPath=" + U(dir / "out") + u"\r\n-file=" + U(source));
    ASSERT_EQ(form->RowCount(), 1);
    std::vector<int> answers{IDCANCEL, IDOK};
    int asked = 0;
    form->AskToStop = [&](const UnicodeString&) { return answers[std::size_t(asked++)]; };
    EXPECT_TRUE(form->CloseQuery()) << "idle: no question";
    EXPECT_EQ(asked, 0);
    form->StartConversion();
    ASSERT_TRUE(
        pumptest::PumpUntil([&] { return S(form->StatusText(0)).find('%') != std::string::npos; }, kBoundMs));
    EXPECT_FALSE(form->CloseQuery());
    EXPECT_TRUE(form->Manager()->Active());
    EXPECT_TRUE(form->CloseQuery());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form->Manager()->Active());
    EXPECT_EQ(States(), std::vector<std::string>{"Cancelled"});
    EXPECT_EQ(FilesBelow(dir / "out"), std::vector<std::string>{});
    EXPECT_TRUE(shown.empty());
}

TEST_F(ConverterWindow, SettingsComeBackAndHistoriesKeepFive) {
    TVUXIniFile ini;
    form->ConfigLoad(&ini);
    // Defaults: three templates, no folders, both boxes off.
    EXPECT_EQ(form->cbTemplate->Count(), 3);
    EXPECT_EQ(form->cbTargetFolder->Count(), 0);
    EXPECT_FALSE(form->cbUseTargetFolder->GetChecked());
    const fs::path src = MakeSource(dir / "a.wav", 44100, 2, 0.2, {"-c:a", "pcm_s16le"});
    form->ProcessCommandLine(U(src));
    for (int i = 1; i <= 6; ++i) {
        form->ProcessCommandLine(u"-OutPath=" + U(dir / ("o" + std::to_string(i))));
        form->StartConversion();
        ASSERT_TRUE(RunUntilIdle());
        form->lvTable->Items()->GetItem(0)->SetChecked(true);
    }
    form->cbUncheckSuccessful->SetChecked(false);
    form->ConfigSave(&ini);
    EXPECT_EQ(ini.ReadInteger(u"Converter.Folders", u"Count", 0), 5);
    EXPECT_EQ(S(ini.ReadString(u"Converter.Folders", u"Item0", u"")), (dir / "o2").string());
    EXPECT_TRUE(ini.ReadBool(u"Converter.Folders", u"Enabled", false));

    form.reset(rtl::New<TZOLVConverterMainForm>());
    form->ConfigLoad(&ini);
    EXPECT_EQ(form->cbTargetFolder->Count(), 5);
    EXPECT_EQ(S(form->cbTargetFolder->Text()), (dir / "o6").string());
    EXPECT_TRUE(form->cbUseTargetFolder->GetChecked());
    EXPECT_FALSE(form->cbUncheckSuccessful->GetChecked());
}

} // namespace
