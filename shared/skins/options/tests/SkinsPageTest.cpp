// The skins page in a temporary profile: loading and applying with the tint, installing,
// deleting, searching and keys through the page's controls; opening the dialog on the page for a
// new skin. The page's controls measure text (fontconfig), so this file stays out of the
// ThreadSanitizer pass.

#include "shared/skins/options/tests/SkinsPageTestSupport.h"

#include "runtime/controls/VUX.Dialogs.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVOptionsDialogClassesUI.h"

namespace zolvskinspagetest {
namespace {

// Follows one skin and its tint both ways: from the manager into the page's controls with
// InternalLoadConfig, then back with SaveConfig and with the Return key. SkinFileName and
// ColorSchema on the manager are what prove that something was applied; moving the selection or a
// slider alone only marks the page as modified.
TEST_F(ZolvSkinsPageTest, LoadingShowsTheCurrentSkinAndApplyingLoadsTheSelectedOneWithItsTint) {
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(U(root_ / "profile" / "Skins" / "beta.tuz3"), false));
    m->ColorSchema.SetHue(0);
    m->ColorSchema.SetHueIntensivity(60);
    TZOLVOptionsFrameSkins& page = Page();
    page.InternalLoadConfig();
    EXPECT_EQ(page.SkinList().GetSelected()->FileName, u"beta.tuz3");
    EXPECT_EQ(page.HueIntensityBar->Position(), 60);
    EXPECT_FALSE(page.HueIntensityBar->Enabled()) << "hue 0 disables the intensity";
    EXPECT_FALSE(page.PageModified()) << "loading is no change";
    EXPECT_TRUE(page.miApply->Enabled() && page.miDelete->Enabled() && page.miFileFolder->Enabled());
    EXPECT_EQ(page.lvSkins->ItemIndex(), page.SkinList().ItemIndex()) << "the view shows the selection";

    page.SkinList().SelectSkin(u"Alpha.tuz3");
    EXPECT_TRUE(page.PageModified());
    // The slider is still disabled here because the hue is 0, yet a position set from code counts:
    // the 60 loaded above becomes 70, and SaveConfig has to pass it on.
    page.HueIntensityBar->SetPosition(70);
    page.SaveConfig();
    EXPECT_FALSE(page.PageModified());
    EXPECT_EQ(m->SkinFileName(), u"Alpha.tuz3");
    EXPECT_EQ(m->ColorSchema.Hue, 0);
    EXPECT_EQ(m->ColorSchema.HueIntensivity, 70) << "kept although hue 0 does not use it";

    // Any hue other than 0 brings the intensity slider back, and this 40 stays pending until
    // Return applies it together with the built-in skin.
    page.HueBar->SetPosition(40);
    EXPECT_TRUE(page.HueIntensityBar->Enabled());
    page.SkinList().SelectSkin(u"");
    EXPECT_FALSE(page.miDelete->Enabled() || page.miFileFolder->Enabled()) << "the built-in skin";
    EXPECT_TRUE(page.lvSkinsKeyDown(VK_RETURN));
    EXPECT_EQ(m->SkinFileName(), u"");
    EXPECT_EQ(m->ColorSchema.Hue, 40);
}

// Covers three outcomes of an install: a file from elsewhere is copied and listed, a file already
// in the skins folder is only selected, and a file that is no skin is refused without leaving a
// copy behind.
TEST_F(ZolvSkinsPageTest, InstallingCopiesIntoTheProfileAndSelectsWithoutReloading) {
    TZOLVOptionsFrameSkins& page = Page();
    page.InternalLoadConfig();
    const Integer count = page.SkinList().Count();
    const fs::path outside = root_ / "Downloads" / "Gamma.tuz3";
    fs::create_directories(outside.parent_path());
    WriteSkin(outside, u"Gamma", u"", u"");
    UnicodeString filter;
    // The page's own chooser is copied before the replacement below overwrites it, so that the
    // real one can still be called later in this test.
    const auto byDefault = page.ChooseFile;
    page.ChooseFile = [&](const UnicodeString& f) {
        filter = f;
        return U(outside);
    };
    page.miInstallClick();
    EXPECT_EQ(filter, u"ZOLV Skins (*.tuz3;*.tuz2;)|*.tuz3;*.tuz2;");
    EXPECT_TRUE(fs::exists(root_ / "profile" / "Skins" / "Gamma.tuz3"));

    // By default the page asks the file dialog for one existing file of the skin types.
    const fs::path delta = root_ / "Downloads" / "Delta.tuz3";
    WriteSkin(delta, u"Delta", u"", u"");
    shell::FileDialogRequest asked;
    // The runner is set on the class, not on one dialog, and it refers to locals of this test. It
    // therefore has to be taken out again before they go out of scope.
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        asked = r;
        result.files = {U(delta)};
        return shell::FileDialogOutcome::Chosen;
    });
    // Only the choice is tested here: the chooser returns Delta's path and nothing installs it.
    // That is why the count below has grown by one, for Gamma alone.
    EXPECT_EQ(byDefault(page.InstallFilter()), U(delta));
    TVUXFileDialog::SetRunner(nullptr);
    EXPECT_FALSE(asked.save);
    EXPECT_FALSE(asked.multiSelect);
    ASSERT_EQ(asked.filters.size(), 1u);
    // The filter text ends its pattern list with a semicolon; that must yield two patterns and no
    // empty third one.
    EXPECT_EQ(asked.filters[0].patterns, (std::vector<UnicodeString>{u"*.tuz3", u"*.tuz2"}));
    EXPECT_EQ(page.SkinList().Count(), count + 1);
    EXPECT_EQ(page.SkinList().GetSelected()->FileName, u"Gamma.tuz3");

    // A file already in the skins folder is kept as it is and selected.
    const fs::path alpha = root_ / "profile" / "Skins" / "Alpha.tuz3";
    const std::string bytes = zolv::testing::ReadFileBytes(alpha);
    EXPECT_TRUE(page.InstallSkin(U(alpha)));
    EXPECT_EQ(zolv::testing::ReadFileBytes(alpha), bytes);
    EXPECT_EQ(page.SkinList().GetSelected()->FileName, u"Alpha.tuz3");
    EXPECT_EQ(page.SkinList().Count(), count + 1);

    const fs::path text = root_ / "Downloads" / "notes.txt";
    zolv::testing::WriteFileBytes(text, "no skin");
    EXPECT_FALSE(page.InstallSkin(U(text)));
    EXPECT_FALSE(fs::exists(root_ / "profile" / "Skins" / "notes.txt"));
}

// Both questions the page would put to the outside, the confirmation and the deletion itself, are
// answered by callbacks, so the test sees the full path each of them receives.
TEST_F(ZolvSkinsPageTest, DeletingAsksFirstAndNeverTouchesTheBuiltInSkin) {
    TZOLVOptionsFrameSkins& page = Page();
    page.InternalLoadConfig();
    std::vector<std::string> asked;
    bool consent = false;
    // The answer is read through a reference at the time of the call, so setting consent to true
    // later turns the same callback from refusing into agreeing.
    page.ConfirmDeletion = [&](const UnicodeString& fileName) {
        asked.push_back(Utf8(fileName));
        return consent;
    };
    page.SkinList().SelectSkin(u"");
    page.miDeleteClick();
    EXPECT_TRUE(asked.empty());

    const std::string beta = (root_ / "profile" / "Skins" / "beta.tuz3").string();
    page.SkinList().SelectSkin(u"beta.tuz3");
    // Starts a scan so that the deletion below may meet a running thread; the list has to stop it
    // before it removes the item.
    page.SkinList().SkinInfoNeeded();
    EXPECT_TRUE(page.lvSkinsKeyDown(VK_DELETE));
    EXPECT_EQ(asked, (std::vector<std::string>{beta}));
    EXPECT_TRUE(fs::exists(beta)) << "refused";
    EXPECT_NE(page.SkinList().Find(u"beta.tuz3"), -1);

    consent = true;
    // The refusal left beta.tuz3 selected, so the menu command acts on the same file without
    // selecting it again.
    page.miDeleteClick();
    EXPECT_EQ(deleted_, (std::vector<std::string>{beta}));
    EXPECT_FALSE(fs::exists(beta));
    EXPECT_EQ(page.SkinList().Find(u"beta.tuz3"), -1);
    EXPECT_NE(page.SkinList().GetSelected(), nullptr) << "its neighbour is selected";

    std::vector<std::string> shown;
    page.ShowFile = [&](const UnicodeString& fileName) { shown.push_back(Utf8(fileName)); };
    page.SkinList().SelectSkin(u"Shipped.tuz3");
    page.miFileFolderClick();
    page.SkinList().SelectSkin(u"");
    page.miFileFolderClick();
    // One entry for two clicks: the shipped skin resolves to the program's folder instead of the
    // profile's, and the built-in skin, having no file, never reaches the callback.
    EXPECT_EQ(shown, (std::vector<std::string>{(root_ / "program" / "Skins" / "Shipped.tuz3").string()}));
}

TEST_F(ZolvSkinsPageTest, SearchAndKeys) {
    TZOLVOptionsFrameSkins& page = Page();
    page.InternalLoadConfig();
    // Of the names only Shipped.tuz3 contains "sh", and none of the other packages' details do, so
    // the result is the same whether or not a scan has read them.
    page.edSearch->SetText(u"sh");
    TVUXEditButton* clear = page.edSearch->Buttons()->GetItem(0);
    EXPECT_TRUE(clear->Visible());
    EXPECT_EQ(Names(page.SkinList()), (std::vector<std::string>{"Shipped.tuz3"}));
    EXPECT_EQ(page.lvSkins->GetCount(), 1) << "the view follows the list";
    page.edSearchButtons0Click();
    EXPECT_FALSE(clear->Visible());
    // The built-in skin plus the four packages of the fixture.
    EXPECT_EQ(page.SkinList().Count(), 5);
    EXPECT_EQ(page.lvSkins->GetCount(), 5);
    EXPECT_TRUE(page.PageKeyDown(0x72));
    // The file disappears without the page being told; the entry can only go if F5 enumerates the
    // folders again.
    fs::remove(root_ / "program" / "Skins" / "Shipped.tuz3");
    EXPECT_TRUE(page.lvSkinsKeyDown(0x74)) << "F5";
    EXPECT_EQ(page.SkinList().Find(u"Shipped.tuz3"), -1);
    // A key the list has no use for must be reported as not handled.
    EXPECT_FALSE(page.lvSkinsKeyDown('A'));
}

// The page here is the one the dialog creates, not the fixture's Page(), so the fixture's
// replacement for DeleteFile is not in place.
TEST_F(ZolvSkinsPageTest, InstallingFromOutsideOpensTheDialogOnThePageWithTheSkinSelected) {
    OptionsDialogInitialize(Core());
    ZOLVRegisterOptionsFrameSkins(OptionsFrames());
    // The package has to be in the profile before the dialog opens, because the page finds it by
    // enumerating. The folder in the path passed below plays no part in the selection: only the
    // file name is matched.
    WriteSkin(root_ / "profile" / "Skins" / "Delta.tuz3", u"Delta", u"", u"");
    ASSERT_TRUE(ExecuteInstallSkin(u"/media/stick/Delta.tuz3"));
    ASSERT_NE(OptionsDialog(), nullptr);
    TZOLVOptionsMenuItem* item = OptionsDialog()->Menu->Selected();
    ASSERT_NE(item, nullptr);
    auto* page = dynamic_cast<TZOLVOptionsFrameSkins*>(item->Control());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetLangSection(), u"OptionsFrameSkins");
    ASSERT_NE(page->SkinList().GetSelected(), nullptr);
    EXPECT_EQ(page->SkinList().GetSelected()->FileName, u"Delta.tuz3");
    // Laid out in the dialog, the sliders end inside their panel, clear of its frame (they ran
    // over its right edge).
    Pump();
    // The right edge is measured in the panel's client coordinates, with 4 pixels kept free; the
    // minimum width rules out a slider that fits only because it collapsed.
    for (TVUXSlider* bar : {page->HueBar, page->HueIntensityBar}) {
        EXPECT_GT(bar->Width(), 100);
        EXPECT_LE(bar->BoundsRect().Right, page->pnlHue->ClientWidth() - 4);
    }
    OptionsDialogFinalize();
    Pump();
}

} // namespace
} // namespace zolvskinspagetest
