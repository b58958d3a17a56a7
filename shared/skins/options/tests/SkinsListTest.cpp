// The skins page's list in a temporary profile: the built-in skin first, searching by file name
// and, once the scan thread read them, by details; a damaged package read once; a reload stopping
// a running scan. Run under ThreadSanitizer too (nothing here draws text).

#include "shared/skins/options/tests/SkinsPageTestSupport.h"

namespace zolvskinspagetest {
namespace {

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

} // namespace
} // namespace zolvskinspagetest
