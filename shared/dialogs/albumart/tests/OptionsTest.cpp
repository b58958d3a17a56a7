// The user's album-art options: the configuration section (only changes are written) and the
// property-list view providers are handed.
#include "AlbumArtTestSupport.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"

#include <gtest/gtest.h>

using namespace aatest;

// One options object goes through three stages: untouched defaults, changed values saved, and a
// second object loaded from the same ini.
TEST(AlbumArtOptions, TheSectionHoldsOnlyChangesAndReadsBack) {
    TVUXIniFile ini;
    TZOLVAlbumArtManagerOptions options;
    options.ConfigSave(&ini);
    EXPECT_FALSE(ini.ExistsSection(u"AlbumArtManager")) << "defaults are not written";

    options.Caching = false;
    options.CachingMaxAge = 7;
    // The line breaks are stored as semicolons, the trailing one included, so two masks come back
    // as "*front*;Art\*;".
    options.SetFindInFolderMasks(u"*front*\r\nArt\\*\r\n");
    options.SetFindInInternetMaxFileSize(-5);
    options.ConfigSave(&ini);
    // FindInFolder was left at its default, so its key stays out even though the section now
    // exists.
    EXPECT_FALSE(ini.ExistsKey(u"AlbumArtManager", u"FindInFolder"));
    EXPECT_EQ(ini.ReadString(u"AlbumArtManager", u"FindInFolderMasks", u""), u"*front*;Art\\*;");
    // The negative size was raised to 0. Reading with -1 as the fallback tells a stored 0 from a
    // missing key.
    EXPECT_EQ(ini.ReadInteger(u"AlbumArtManager", u"FindInInternetMaxFileSize", -1), 0);

    // A fresh object, so the values checked below must come from the ini or from the defaults.
    TZOLVAlbumArtManagerOptions loaded;
    loaded.ConfigLoad(&ini);
    EXPECT_FALSE(loaded.Caching);
    EXPECT_EQ(loaded.CachingMaxAge, 7);
    EXPECT_EQ(loaded.GetFindInFolderMasks(), u"*front*;Art\\*;");
    EXPECT_TRUE(loaded.FindInTags);
    EXPECT_EQ(loaded.FindInFolderExts, kAlbumArtDefaultExts);
    // A stored age outside 16 bits takes the default instead of wrapping.
    ini.WriteInteger(u"AlbumArtManager", u"CachingMaxAge", 70000);
    // The object still holds 7 from the first load, so this also shows that a rejected value
    // replaces the old one. Cut to 16 bits, 70000 would have become 4464.
    loaded.ConfigLoad(&ini);
    EXPECT_EQ(loaded.CachingMaxAge, kAlbumArtDefaultMaxAge);
}

TEST(AlbumArtOptions, ThePropertyListView) {
    TZOLVAlbumArtManagerOptions options;
    ComPtr<TZOLVAlbumArtManagerOptionsAdapter> view(new TZOLVAlbumArtManagerOptionsAdapter(&options));
    // Starts at a value the option cannot return, so the 1 below must have been written by the
    // call.
    Integer value = -1;
    EXPECT_EQ(view->GetValueAsInt32(ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER, &value), S_OK);
    EXPECT_EQ(value, 1);
    // A nonzero integer other than 1 also counts as true.
    EXPECT_EQ(view->SetValueAsInt32(ZOLV_ALBUMART_OPTION_FIND_IN_INTERNET, 5), S_OK);
    EXPECT_TRUE(options.FindInInternet);
    // The view applies the same lower limit of 0 as the setter.
    EXPECT_EQ(view->SetValueAsInt32(ZOLV_ALBUMART_OPTION_INTERNET_MAX_FILE_SIZE, -1), S_OK);
    EXPECT_EQ(options.GetFindInInternetMaxFileSize(), 0);
    EXPECT_EQ(view->GetValueAsInt32(99, &value), E_INVALIDARG);
    EXPECT_EQ(
        view->SetValueAsObject(ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_MASKS, MakeStringAdapter(u"a\r\nb").Get()),
        S_OK);
    // No line break at the end of the input, so no trailing semicolon here.
    EXPECT_EQ(options.GetFindInFolderMasks(), u"a;b");
    // Null is refused for a string option, and the read below shows that the extensions kept their
    // default.
    EXPECT_EQ(view->SetValueAsObject(ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_EXTS, nullptr), E_INVALIDARG);
    ComPtr<IZOLVString> exts;
    EXPECT_EQ(view->GetValueAsObject(ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_EXTS, IZOLVString::IID,
                                     reinterpret_cast<void**>(exts.Out())),
              S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(exts.Get()), kAlbumArtDefaultExts);
}
