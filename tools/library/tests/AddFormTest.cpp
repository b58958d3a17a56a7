// The scan folders dialog headless: the file types of the known formats, first use with every
// type ticked, the scan button off without a type, filters in KB and seconds, folders ticked and
// unticked in the shell tree becoming search paths and exclusions, always recursive.

#include "tools/library/ZOLVLib.AddForm.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "tools/library/ZOLVLib.Workers.h"
#include "tools/library/mediagrid/tests/GridTestSupport.h"
#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

namespace {
using librarytest::U;

class AddForm : public gridtest::GridFixture {
protected:
    // The manager and its formats are in place before the form is built, as the form's type list
    // comes from them.
    void SetUp() override {
        GridFixture::SetUp();
        manager = TZOLVFileManager::CreateInstance(&core);
        manager->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.wav;", ffcAudio);
        form.reset(rtl::New<TZOLVLibAddForm>(static_cast<TComponent*>(nullptr)));
    }
    // The reverse of SetUp: the form goes first, while the manager it takes its types from still
    // exists.
    void TearDown() override {
        form.reset();
        GridFixture::TearDown();
        TZOLVFileManager::FreeInstance();
    }
    // Finds a type by its exact caption, which is in upper case even though the formats were
    // registered in lower case. The result is null for an unknown caption, and the tests use it
    // unchecked.
    TVUXListViewItem* Type(const UnicodeString& caption) {
        for (Integer i = 0; i < form->lvTypes->GetCount(); ++i)
            if (form->lvTypes->Items()->GetItem(i)->GetString(0) == caption)
                return form->lvTypes->Items()->GetItem(i);
        return nullptr;
    }
    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    std::unique_ptr<TZOLVLibAddForm> form;
};

} // namespace

TEST_F(AddForm, TypesFiltersAndTheScanButton) {
    const std::vector<UnicodeString> types = TZOLVLibAddForm::FileTypes();
    ASSERT_FALSE(types.empty());
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    for (const char16_t* t : {u"*.MP3", u"*.FLAC", u"*.WAV"})
        EXPECT_NE(std::find(types.begin(), types.end(), UnicodeString(t)), types.end()) << librarytest::N(t);

    // First use: every type ticked.
    TZOLVPathScanSettings settings;
    form->Load(&settings);
    for (Integer i = 0; i < form->lvTypes->GetCount(); ++i)
        EXPECT_TRUE(form->lvTypes->Items()->GetItem(i)->Checked());
    EXPECT_TRUE(form->bScan->Enabled());
    // No size filter has been set yet, so its value can't be edited. The second Load below turns
    // it on.
    EXPECT_FALSE(form->seMinFS->Enabled());

    // A stored list ticks its own entries only ("*.MP3" is not "*.MP3X").
    settings.ExtList = u"*.mp3x;*.flac;";
    settings.SetSizeFilter(true, 512);
    settings.SetDurationFilter(true, 20);
    // Set to false on purpose, so that the true found after Store can only come from the dialog.
    settings.RecursiveScan = false;
    form->Load(&settings);
    // The list is matched entry by entry and without regard to case: "*.flac" ticks "*.FLAC",
    // while "*.mp3x" merely begins with "*.mp3" and leaves that type off.
    EXPECT_FALSE(Type(u"*.MP3")->Checked());
    EXPECT_TRUE(Type(u"*.FLAC")->Checked());
    EXPECT_TRUE(form->cbMinFS->GetChecked());
    EXPECT_TRUE(form->seMinFS->Enabled());
    EXPECT_EQ(form->seMinFS->Value().AsInt64(), 512);
    EXPECT_EQ(form->seMinFD->Value().AsInt64(), 20);

    // No type ticked: no scan.
    for (Integer i = 0; i < form->lvTypes->GetCount(); ++i)
        form->lvTypes->Items()->GetItem(i)->SetChecked(false);
    // The ticks were changed from code, so the button's state is brought up to date by hand.
    form->UpdateState();
    EXPECT_FALSE(form->bScan->Enabled());
    // Ticked in the opposite order to the stored result: Store follows the sorted list, not the
    // order of ticking.
    Type(u"*.WAV")->SetChecked(true);
    Type(u"*.MP3")->SetChecked(true);
    form->UpdateState();
    EXPECT_TRUE(form->bScan->Enabled());

    form->Store(&settings);
    // Entries are stored as captioned, in upper case, each closed by a semicolon, the last one
    // too.
    EXPECT_EQ(settings.ExtList, u"*.MP3;*.WAV;");
    EXPECT_TRUE(settings.RecursiveScan); // whatever was stored before
    EXPECT_TRUE(settings.SizeFilter);
    EXPECT_EQ(settings.SizeFilterValue, 512);
}

TEST_F(AddForm, TickedFoldersBecomeSearchPathsAndUntickedOnesExclusions) {
    const auto base = zolv::testing::MakeTempDir("scanform");
    for (const char* d : {"music/a", "music/b/skip", "other"})
        std::filesystem::create_directories(base / d);
    TZOLVPathScanSettings settings;
    settings.Paths->Add(U(base / "music"), true);
    settings.Paths->Excluded()->Add(U(base / "music" / "b" / "skip"));
    form->Show();
    Pump();
    form->Load(&settings);
    // A fresh object, so the paths in it can only come from the ticks in the tree.
    TZOLVPathScanSettings stored;
    form->Store(&stored);
    // Folders "a" and "b" are covered by their ticked parent and add no paths of their own. The
    // count is asserted because the first item is read next.
    ASSERT_EQ(stored.Paths->GetCount(), 1);
    // Stored paths end with "/", although the path put in had none.
    EXPECT_EQ(librarytest::N(stored.Paths->GetPath(0)), (base / "music").string() + "/");
    ASSERT_EQ(stored.Paths->Excluded()->GetCount(), 1);
    EXPECT_EQ(librarytest::N(stored.Paths->Excluded()->GetString(0)),
              (base / "music" / "b" / "skip").string() + "/");
    form->Hide();
}
