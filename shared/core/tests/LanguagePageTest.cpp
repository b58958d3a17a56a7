// The language page headless: the box lists the language files of a temporary Langs folder,
// grouped and sorted by kind and name, with the language in use selected; saving applies the
// selection (the whole dialog changes language) and the code page; the rows' drawing.

#include "shared/core/ZOLVOptionFrameLang.h"

#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/tests/OptionsPageFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace langpagetest {
using namespace optionspagetest;
using coretest::N;
using zolv::testing::WriteFileBytes;

// A 16 x 16 icon file of one colour (32-bit, BMP coded), as hexadecimal text.
std::string IconHex(std::uint32_t bgra) {
    std::string ico;
    auto put16 = [&](unsigned v) { ico += char(v & 0xFF), ico += char(v >> 8); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const std::uint32_t pixels = 16 * 16 * 4, mask = 16 * 4;
    put16(0), put16(1), put16(1);                               // icon directory, one image
    ico += char(16), ico += char(16), ico += '\0', ico += '\0'; // 16 x 16, no palette
    put16(1), put16(32), put32(40 + pixels + mask), put32(22);
    put32(40), put32(16), put32(32), put16(1), put16(32), put32(0), put32(pixels + mask);
    put32(0), put32(0), put32(0), put32(0);
    for (int i = 0; i < 256; ++i)
        put32(bgra);
    ico.append(mask, '\0');
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : ico)
        hex += digits[c >> 4], hex += digits[c & 15];
    return hex;
}

class LanguagePage : public OptionsPageFixture {
protected:
    void SetUp() override {
        OptionsPageFixture::SetUp();
        savedPath_ = LangFilePath;
        savedCodePage_ = DefaultCodePage.load();
        LangFilePath = ConfigGetPath(ZOLV_PATH_LANGS);
        OptionsFrames()->AddFrame(OptionsFrameClass<TZOLVOptionsFrameLang>(), false);
    }
    void TearDown() override {
        OptionsPageFixture::TearDown();
        LangFile()->Clear();
        LangFile()->SetFileName(UnicodeString());
        LangFilePath = savedPath_;
        DefaultCodePage = savedCodePage_;
    }
    void Lang(const std::string& name, const std::string& file, const std::string& more = {}) {
        WriteFileBytes(fs::path(N(LangFilePath)) / name, "[File]\r\n" + file + "\r\n" + more);
    }
    // The usual folder: one of each kind, names chosen so that name order and kind order differ.
    void UsualFolder() {
        Lang("english.lng", "Name=English\r\nAuthor=Team\r\nVersionId=3601\r\nIcon=" + IconHex(0xFFFF0000));
        Lang("Deutsch.lng", "Name=Deutsch\r\nAuthor=Hans\r\nVersionId=3601",
             "[Options]\r\nCaption=Optionen\r\n[OptionsFrameLang]\r\nCaption=Sprache\r\nL2=Offiziell\r\n"
             "L3=Inoffiziell\r\nL4=Veraltet\r\n");
        Lang("Alpha.lng", "Name=Alpha\r\nAuthor=A\r\nVersionId=3700\r\nANSICP=1250");
        Lang("Old.lng", "Name=Old\r\nAuthor=O"); // no version: outdated
        Lang("Russian.lng", "Name=Russian\r\nAuthor=R\r\nVersionId=3500");
    }
    TZOLVOptionsFrameLang* OpenPage() {
        Open(ZOLV_OPTIONS_PAGE_LANGUAGE);
        return Page<TZOLVOptionsFrameLang>();
    }
    std::vector<std::string> Rows(TZOLVLangBox* box) {
        std::vector<std::string> rows;
        for (Integer i = 0; i < box->GetCount(); ++i) {
            TZOLVLangBoxItem* item = box->Item(i);
            rows.push_back(N(item->ShortFileName) + "/" + std::to_string(item->Flags) + "/" +
                           N(item->Group() ? item->Group()->Caption() : UnicodeString()));
        }
        return rows;
    }

    UnicodeString savedPath_;
    Cardinal savedCodePage_ = 0;
};

TEST_F(LanguagePage, TheBoxGroupsAndSortsTheLanguageFilesWithTheOneInUseSelected) {
    UsualFolder();
    LangFile()->LoadFromFile(u"Russian.lng");
    TZOLVOptionsFrameLang* page = OpenPage();
    ASSERT_NE(page, nullptr);
    TZOLVLangBox* box = page->LangBox;
    EXPECT_EQ(Rows(box), (std::vector<std::string>{
                             "english.lng/0/Official translations", "Alpha.lng/2/Unofficial translations",
                             "Deutsch.lng/2/Unofficial translations", "Old.lng/3/Outdated translations",
                             "Russian.lng/1/Outdated translations"}));
    ASSERT_NE(box->GetSelected(), nullptr);
    EXPECT_EQ(box->GetSelected()->ShortFileName, u"Russian.lng");
    EXPECT_EQ(box->Item(0)->GetString(0), u"English");
    EXPECT_EQ(box->Item(0)->GetString(1), u"Team");
    EXPECT_FALSE(box->Item(0)->Icon()->Empty());
    EXPECT_TRUE(box->Item(1)->Icon()->Empty());
    // The current language selected: nothing to apply, whatever the folder or case.
    EXPECT_FALSE(box->CanApply(LangFilePath + u"russian.LNG"));
    EXPECT_TRUE(box->CanApply(u"English.lng"));
}

TEST_F(LanguagePage, ABoxOfOneIsNotSortedAndWithoutTheLanguageInUseTheFirstFileIsSelected) {
    UsualFolder();
    TVUXStringList files; // in this order: an outdated file before an official one
    files.Add(LangFilePath + u"Old.lng");
    files.Add(LangFilePath + u"english.lng");
    TZOLVLangBox box(nullptr);
    box.Populate(&files, 3601);
    ASSERT_EQ(box.GetCount(), 2);
    EXPECT_EQ(box.Item(0)->ShortFileName, u"english.lng");
    EXPECT_EQ(box.GetSelected()->ShortFileName, u"Old.lng") << "the first in list order";
    TZOLVLangBox single(nullptr);
    TVUXStringList one;
    one.Add(LangFilePath + u"Old.lng");
    single.Populate(&one, 3601);
    EXPECT_EQ(single.GetSelected()->ShortFileName, u"Old.lng");
    EXPECT_FALSE(single.CanApply(u"Old.lng"));
}

TEST_F(LanguagePage, SavingLoadsTheSelectedLanguageForTheWholeDialogAndSetsTheCodePage) {
    UsualFolder();
    LangFile()->LoadFromFile(u"english.lng");
    DefaultCodePage = 0;
    TZOLVOptionsFrameLang* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Loaded: nothing counts as a change, and saving loads no language and writes the same file.
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled());
    EXPECT_EQ(page->cbCodePage->ItemIndex(), 0);
    EXPECT_EQ(page->cbCodePage->Text(), u"Default");
    ExpectSaveWithoutChangeKeepsTheFile();
    EXPECT_EQ(LangFile()->GetShortFileName(), u"english.lng");
    EXPECT_EQ(DefaultCodePage.load(), 0u);

    // Going back to the language in use is no change; another one is.
    TZOLVLangBox* box = page->LangBox;
    auto select = [&](const char16_t* name) {
        for (Integer i = 0; i < box->GetCount(); ++i)
            if (box->Item(i)->ShortFileName == name) box->SetItemIndex(i);
    };
    select(u"english.lng");
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled());
    select(u"Deutsch.lng");
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());
    ASSERT_GT(page->cbCodePage->Count(), 1);
    page->cbCodePage->SetItemIndexWithNotify(1, false);
    const Cardinal chosen = CodePages()->GetID(0);
    OptionsDialog()->bOk->Click();
    EXPECT_EQ(LangFile()->GetShortFileName(), u"Deutsch.lng");
    EXPECT_EQ(DefaultCodePage.load(), chosen);
    // The dialog and the page speak the new language, groups included.
    EXPECT_EQ(OptionsDialog()->Caption(), u"Optionen");
    EXPECT_EQ(page->Caption(), u"Sprache");
    EXPECT_EQ(box->Item(0)->Group()->Caption(), u"Offiziell");
    EXPECT_EQ(page->cbCodePage->ItemIndex(), 1);

    // A code page the table does not list shows as "Default"; saving then stores 0.
    DefaultCodePage = 987654;
    page->UpdateCodePage();
    EXPECT_EQ(page->cbCodePage->ItemIndex(), 0);
    OptionsDialog()->SaveChanges();
    EXPECT_EQ(DefaultCodePage.load(), 0u);
}

TEST_F(LanguagePage, ReturnOrADoubleClickInTheBoxAppliesTheLanguageAtOnce) {
    UsualFolder();
    LangFile()->LoadFromFile(u"english.lng");
    TZOLVOptionsFrameLang* page = OpenPage();
    ASSERT_NE(page, nullptr);
    TZOLVLangBox* box = page->LangBox;
    box->SetItemIndex(1); // Alpha
    SendMessageW(box->Handle(), WM_KEYDOWN, VK_RETURN, 0);
    PumpMessages();
    EXPECT_EQ(LangFile()->GetShortFileName(), u"Alpha.lng");
    // No code page picked: the language's own one stays.
    EXPECT_EQ(DefaultCodePage.load(), 1250u);
    box->SetItemIndex(0);
    box->DblClick();
    EXPECT_EQ(LangFile()->GetShortFileName(), u"english.lng");
}

TEST_F(LanguagePage, ARowShowsItsIconAndEndsInAFadingLine) {
    UsualFolder();
    TVUXStringList files;
    files.Add(LangFilePath + u"english.lng");
    std::unique_ptr<BareRoot> root = std::make_unique<BareRoot>();
    root->SetBounds(0, 0, 300, 200);
    TZOLVLangBox* box = rtl::New<TZOLVLangBox>(static_cast<TComponent*>(root.get()));
    box->SetParent(root.get());
    box->SetBounds(0, 0, 300, 200);
    box->Populate(&files, 3601);
    box->HandleNeeded();
    DibSurface surface(300, 40, RGB(255, 255, 255));
    const TRect row(0, 0, 300, 36);
    box->ViewInfo()->Painter()->DrawLine(surface.dc(), row, 0);
    EXPECT_EQ(surface.At(5 + 8, 4 + 8), RGB(255, 0, 0)) << "the icon, 5 right and 4 down";
    EXPECT_EQ(surface.At(0, 35), RGB(200, 200, 200));
    EXPECT_GE(surface.At(299, 35) & 0xFF, 250u) << "fading to white";
    EXPECT_EQ(surface.At(150, 34), RGB(255, 255, 255)) << "one pixel only";
}

} // namespace langpagetest
