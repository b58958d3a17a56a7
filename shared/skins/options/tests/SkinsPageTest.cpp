// The skins page in a temporary profile: the list with the built-in skin first, searching by
// file name and, once the scan thread read them, by details; a damaged package read once; the
// page's apply, tint, install, delete and keys; opening the dialog on the page for a new skin.

#include "shared/skins/options/ZOLVOptionFrameSkins.h"

#include "runtime/controls/VUX.Dialogs.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/core/ZOLVOptionsDialogClassesUI.h"
#include "shared/skins/manager/tests/ManagerTestSupport.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zolvskinspagetest {
namespace {

namespace fs = std::filesystem;
using rukmanagertest::Utf8;

UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

TEST(ZolvSkinsPage, MasksMatchWhenEveryWordHasAnOccurrenceOfItsOwn) {
    struct Case {
        const char16_t* mask;
        const char16_t* text;
        bool matches;
    };
    const Case cases[] = {
        {u"", u"anything", true},
        {u"AQUA", u"Aqua Breeze", true},
        {u"breeze aqua", u"Aqua Breeze", true},
        {u"  aqua  ", u"aqua", true},
        {u"a a", u"a", false},
        {u"a a", u"aXa", true},
        {u"aqua night", u"Aqua", false},
        {u"x", u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOLVSkinMaskMatches(c.mask, c.text), c.matches) << Utf8(c.mask) << " in " << Utf8(c.text);
}

class ZolvSkinsPageTest : public rukmanagertest::RukManagerTest {
protected:
    void SetUp() override {
        RukManagerTest::SetUp();
        fs::create_directories(root_ / "program" / "Skins");
        fs::create_directories(root_ / "profile" / "Skins");
        ConfigSetProgramPath(U(root_ / "program") + u"/");
        ConfigInitialize(U(root_ / "profile") + u"/", {});
        WriteSkin(root_ / "profile" / "Skins" / "Alpha.tuz3", u"Aqua Breeze", u"Ann", u"calm blue");
        WriteSkin(root_ / "profile" / "Skins" / "beta.tuz3", u"Night", u"Bob", u"dark\nand quiet");
        zolv::testing::WriteFileBytes(root_ / "profile" / "Skins" / "Damaged.tuz3", "TUZ3\x06 no package");
        WriteSkin(root_ / "program" / "Skins" / "Shipped.tuz3", u"Shipped", u"Us", u"comes with the program");
        MakeMain();
    }
    void TearDown() override {
        page_.reset();
        ConfigFinalize();
        ConfigSetProgramPath(UnicodeString());
        fs::remove_all(root_);
        RukManagerTest::TearDown();
    }
    void WriteSkin(const fs::path& path, const UnicodeString& name, const UnicodeString& author,
                   const UnicodeString& info) {
        std::unique_ptr<TRUKSkin> skin =
            rukmanagertest::MakeSkin(R"(<skin><forms><form name="Main"/></forms></skin>)", 100);
        skin->Details().Name = name;
        skin->Details().Author = author;
        skin->Details().Info = info;
        TMemoryStream package;
        TRUKSkinFormatTUZ3v6().Save(&package, skin.get());
        zolv::testing::WriteFileBytes(
            path, std::string(static_cast<const char*>(package.Memory()), std::size_t(package.Size())));
    }
    std::vector<std::string> Names(TZOLVSkinList& list) {
        std::vector<std::string> names;
        for (Integer i = 0; i < list.Count(); ++i)
            names.push_back(Utf8(list.Item(i)->FileName));
        return names;
    }
    TZOLVOptionsFrameSkins& Page() {
        if (!page_) {
            page_.reset(rtl::New<TZOLVOptionsFrameSkins>(static_cast<TComponent*>(nullptr)));
            page_->DeleteFile = [this](const UnicodeString& fileName) {
                deleted_.push_back(Utf8(fileName));
                return fs::remove(Utf8(fileName));
            };
        }
        return *page_;
    }

    fs::path root_ = zolv::testing::MakeTempDir("skinspage");
    std::unique_ptr<TZOLVOptionsFrameSkins> page_;
    std::vector<std::string> deleted_;
};

TEST_F(ZolvSkinsPageTest, TheListFindsByFileNameFirstAndByDetailsOnceTheScanReadThem) {
    TZOLVSkinList list(RUKSkinManager());
    int repaints = 0;
    list.OnRepaint = [&] { ++repaints; };
    list.Reload(u"");
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"", "Alpha.tuz3", "beta.tuz3", "Damaged.tuz3", "Shipped.tuz3"}));
    EXPECT_EQ(list.ItemIndex(), 0) << "the built-in skin";
    EXPECT_FALSE(list.GetCanDelete());
    EXPECT_EQ(list.Find(u"ALPHA.TUZ3"), 1);
    EXPECT_EQ(list.Find(u"Gone.tuz3"), -1);

    list.Reload(u"breeze");
    EXPECT_EQ(list.Count(), 0) << "details not read yet: file names only";
    EXPECT_EQ(list.ItemIndex(), -1) << "no first item chosen under a mask";
    list.Reload(u"alp");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha.tuz3"}));

    list.Reload(u"");
    repaints = 0;
    list.SkinInfoNeeded();
    list.WaitForScan();
    EXPECT_GE(repaints, 5);
    for (Integer i = 0; i < list.Count(); ++i)
        EXPECT_TRUE(list.Item(i)->Queried) << Utf8(list.Item(i)->FileName);
    EXPECT_EQ(list.Item(1)->Details().Name, u"Aqua Breeze");
    EXPECT_EQ(list.Item(3)->Details().Name, u"Damaged.tuz3");
    EXPECT_EQ(list.Item(3)->Details().Info, u"Unsupported format");

    const std::vector<std::pair<const char16_t*, std::vector<std::string>>> searches = {
        {u"breeze", {"Alpha.tuz3"}},        {u"bob", {"beta.tuz3"}},        {u"QUIET dark", {"beta.tuz3"}},
        {u"unsupported", {"Damaged.tuz3"}}, {u"program", {"Shipped.tuz3"}}, {u"aqua night", {}}};
    for (const auto& [mask, names] : searches) {
        list.Reload(mask);
        EXPECT_EQ(Names(list), names) << Utf8(mask);
    }

    // Read once: a later good file under that name keeps the cached answer.
    WriteSkin(root_ / "profile" / "Skins" / "Damaged.tuz3", u"Fixed", u"", u"");
    list.Reload(u"");
    list.SkinInfoNeeded();
    EXPECT_FALSE(list.Scanning()) << "nothing left to read";
    EXPECT_EQ(list.Item(3)->Details().Info, u"Unsupported format");
}

TEST_F(ZolvSkinsPageTest, ReloadingStopsARunningScanAndKeepsTheSelection) {
    TZOLVSkinList list(RUKSkinManager());
    list.Reload(u"");
    list.SelectSkin(u"/somewhere/else/beta.tuz3");
    ASSERT_EQ(list.ItemIndex(), 2) << "the folder is ignored";
    list.SkinInfoNeeded();
    list.Reload(u"");
    EXPECT_FALSE(list.Scanning());
    EXPECT_EQ(list.GetSelected()->FileName, u"beta.tuz3");
    list.SkinInfoNeeded();
    // The list goes while its scan may still run: the destructor stops it.
}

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
    page.HueIntensityBar->SetPosition(70);
    page.SaveConfig();
    EXPECT_FALSE(page.PageModified());
    EXPECT_EQ(m->SkinFileName(), u"Alpha.tuz3");
    EXPECT_EQ(m->ColorSchema.Hue, 0);
    EXPECT_EQ(m->ColorSchema.HueIntensivity, 70) << "kept although hue 0 does not use it";

    page.HueBar->SetPosition(40);
    EXPECT_TRUE(page.HueIntensityBar->Enabled());
    page.SkinList().SelectSkin(u"");
    EXPECT_FALSE(page.miDelete->Enabled() || page.miFileFolder->Enabled()) << "the built-in skin";
    EXPECT_TRUE(page.lvSkinsKeyDown(VK_RETURN));
    EXPECT_EQ(m->SkinFileName(), u"");
    EXPECT_EQ(m->ColorSchema.Hue, 40);
}

TEST_F(ZolvSkinsPageTest, InstallingCopiesIntoTheProfileAndSelectsWithoutReloading) {
    TZOLVOptionsFrameSkins& page = Page();
    page.InternalLoadConfig();
    const Integer count = page.SkinList().Count();
    const fs::path outside = root_ / "Downloads" / "Gamma.tuz3";
    fs::create_directories(outside.parent_path());
    WriteSkin(outside, u"Gamma", u"", u"");
    UnicodeString filter;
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
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        asked = r;
        result.files = {U(delta)};
        return shell::FileDialogOutcome::Chosen;
    });
    EXPECT_EQ(byDefault(page.InstallFilter()), U(delta));
    TVUXFileDialog::SetRunner(nullptr);
    EXPECT_FALSE(asked.save);
    EXPECT_FALSE(asked.multiSelect);
    ASSERT_EQ(asked.filters.size(), 1u);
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

TEST_F(ZolvSkinsPageTest, DeletingAsksFirstAndNeverTouchesTheBuiltInSkin) {
    TZOLVOptionsFrameSkins& page = Page();
    page.InternalLoadConfig();
    std::vector<std::string> asked;
    bool consent = false;
    page.ConfirmDeletion = [&](const UnicodeString& fileName) {
        asked.push_back(Utf8(fileName));
        return consent;
    };
    page.SkinList().SelectSkin(u"");
    page.miDeleteClick();
    EXPECT_TRUE(asked.empty());

    const std::string beta = (root_ / "profile" / "Skins" / "beta.tuz3").string();
    page.SkinList().SelectSkin(u"beta.tuz3");
    page.SkinList().SkinInfoNeeded();
    EXPECT_TRUE(page.lvSkinsKeyDown(VK_DELETE));
    EXPECT_EQ(asked, (std::vector<std::string>{beta}));
    EXPECT_TRUE(fs::exists(beta)) << "refused";
    EXPECT_NE(page.SkinList().Find(u"beta.tuz3"), -1);

    consent = true;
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
    EXPECT_EQ(shown, (std::vector<std::string>{(root_ / "program" / "Skins" / "Shipped.tuz3").string()}));
}

TEST_F(ZolvSkinsPageTest, SearchAndKeys) {
    TZOLVOptionsFrameSkins& page = Page();
    page.InternalLoadConfig();
    page.edSearch->SetText(u"sh");
    TVUXEditButton* clear = page.edSearch->Buttons()->GetItem(0);
    EXPECT_TRUE(clear->Visible());
    EXPECT_EQ(Names(page.SkinList()), (std::vector<std::string>{"Shipped.tuz3"}));
    EXPECT_EQ(page.lvSkins->GetCount(), 1) << "the view follows the list";
    page.edSearchButtons0Click();
    EXPECT_FALSE(clear->Visible());
    EXPECT_EQ(page.SkinList().Count(), 5);
    EXPECT_EQ(page.lvSkins->GetCount(), 5);
    EXPECT_TRUE(page.PageKeyDown(0x72));
    fs::remove(root_ / "program" / "Skins" / "Shipped.tuz3");
    EXPECT_TRUE(page.lvSkinsKeyDown(0x74)) << "F5";
    EXPECT_EQ(page.SkinList().Find(u"Shipped.tuz3"), -1);
    EXPECT_FALSE(page.lvSkinsKeyDown('A'));
}

TEST_F(ZolvSkinsPageTest, InstallingFromOutsideOpensTheDialogOnThePageWithTheSkinSelected) {
    OptionsDialogInitialize(Core());
    ZOLVRegisterOptionsFrameSkins(OptionsFrames());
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
    OptionsDialogFinalize();
    Pump();
}

} // namespace
} // namespace zolvskinspagetest
