// The catalogs file and the web searches it opens, through a recording stand-in for xdg-open.
#include "AlbumArtTestSupport.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.BuiltInExtensions.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace aatest;

namespace {

// xdg-open on PATH replaced by a script that logs its argument, one line a call.
class TRecordingOpener {
public:
    TRecordingOpener() : dir_(MakeTempDir("opener")), log_(dir_ / "log") {
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
        WriteFileBytes(dir_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
        fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    }
    ~TRecordingOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
    std::string Log() { return fs::exists(log_) ? ReadFileBytes(log_) : std::string(); }

private:
    fs::path dir_, log_;
    std::string oldPath_;
};

class Catalogs : public ::testing::Test {
protected:
    void SetUp() override {
        manager =
            ComPtr<TZOLVAlbumArtManager>(new TZOLVAlbumArtManager(&core, U(MakeTempDir("db") / "a.db")));
    }
    void TearDown() override { manager->Unregister(); }
    TZOLVAlbumArtCatalogList* Load(const std::string& ini) {
        const fs::path file = MakeTempDir("cat") / "Catalogs-AlbumArt.ini";
        WriteFileBytes(file, ini);
        TZOLVAlbumArtManagerBuiltInExtensions::Register(&core, U(file));
        return manager->GetCatalogs();
    }
    TZOLVCore core;
    ComPtr<TZOLVAlbumArtManager> manager;
};

} // namespace

TEST_F(Catalogs, OpenOnlyWebAddressesWithThePercentEncodedSearch) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path png = MakeTempDir("icon") / "i.png";
    MakePicture(png, 16, 16);
    std::string hex;
    for (unsigned char c : ReadFileBytes(png)) {
        static const char kHex[] = "0123456789ABCDEF";
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    TZOLVAlbumArtCatalogList* list =
        Load("[Summary]\nCount=4\n"
             "[Catalog0]\nTitle=Web\nLink=https://search.example/?q=%query%&a=%artist%&b=%album%\nIcon=" +
             hex +
             "\n"
             "[Catalog1]\nTitle=Shell\nLink=file:///bin/sh\nIcon=zz\n"
             "[Catalog2]\nTitle=Program\nLink=/usr/bin/xterm\n"
             "[Catalog3]\nTitle=Plain\nLink=http://plain.example/%filename%\n");
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Get(0)->GetName(), u"Web");
    EXPECT_EQ(list->Get(3)->GetName(), u"Plain");
    std::unique_ptr<TZOLVAlbumArtCatalogIcon> icon;
    EXPECT_TRUE(list->Get(0)->CreateIcon(icon));
    EXPECT_TRUE(icon && icon->Handle());
    EXPECT_FALSE(list->Get(1)->CreateIcon(icon)); // hex that does not decode
    EXPECT_FALSE(list->Get(2)->CreateIcon(icon)); // none

    TRecordingOpener opener;
    TNUQFileInfo track;
    track.SetFileName(u"/music/AC-DC/01 Hells Bells.mp3");
    track.SetArtist(u"AC/DC & Co");
    track.SetAlbum(u"Back in Black? é");
    ComPtr<IZOLVImageContainer> none;
    EXPECT_TRUE(list->Get(0)->Show(&track, none));
    EXPECT_FALSE(none);
    // A link that names a program or a local file opens nothing.
    EXPECT_FALSE(list->Get(1)->Show(&track, none));
    EXPECT_FALSE(list->Get(2)->Show(&track, none));
    // Without an artist the query is the file's name.
    track.SetArtist(u"");
    track.SetAlbumArtist(u"");
    EXPECT_TRUE(list->Get(3)->Show(&track, none));
    auto* engine = dynamic_cast<TZOLVAlbumArtManagerExtensionCatalogSearchEngine*>(list->Get(3)->Extension());
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->BuildURL(u"", u"", u"/m/x y.mp3", u"T"), u"http://plain.example/%2Fm%2Fx%20y.mp3");
    EXPECT_EQ(opener.Log(), "https://search.example/?q=AC%2FDC%20%26%20Co%20Back%20in%20Black%3F%20%C3%A9"
                            "&a=AC%2FDC%20%26%20Co&b=Back%20in%20Black%3F%20%C3%A9\n"
                            "http://plain.example/%2Fmusic%2FAC-DC%2F01%20Hells%20Bells.mp3\n");
    // The text form is not offered by the built-in engines.
    EXPECT_FALSE(list->Get(0)->Show(u"/m/a.mp3", u"A", u"B", none));

    // A plug-in's catalog joins the list; unregistering removes it.
    manager->Service()->UnregisterExtension(list->Get(1)->Extension());
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Get(1)->GetName(), u"Program");
}

TEST_F(Catalogs, TheShippedFileAndBrokenFiles) {
    TZOLVAlbumArtManagerBuiltInExtensions::Register(&core,
                                                    ZOLV_DIST_DIR u"/System/Data/Catalogs-AlbumArt.ini");
    TZOLVAlbumArtCatalogList* list = manager->GetCatalogs();
    ASSERT_GE(list->Count(), 1);
    for (Integer i = 0; i < list->Count(); ++i) {
        auto* engine =
            dynamic_cast<TZOLVAlbumArtManagerExtensionCatalogSearchEngine*>(list->Get(i)->Extension());
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->Link.substr(0, 8), u"https://");
        EXPECT_NE(engine->Link.find(u"%query%"), UnicodeString::npos);
        EXPECT_FALSE(list->Get(i)->GetName().empty());
    }
    const Integer shipped = list->Count();
    // No summary, or a count far beyond the file: no catalogs, or only as many as it could hold.
    EXPECT_EQ(Load("[Catalog0]\nLink=https://a/\n")->Count(), shipped);
    EXPECT_LE(Load("[Summary]\nCount=2000000000\n[Catalog0]\nLink=https://a/\n")->Count(), shipped + 2);
    // Each registration also brought one folder provider.
    EXPECT_TRUE(manager->HasProvidersInCategory(ZOLV_ALBUMART_CATEGORY_FOLDER));
}
